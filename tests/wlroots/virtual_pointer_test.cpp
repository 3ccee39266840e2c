// The virtual pointer against a stand-in compositor (libwayland-server on a socket of the
// test's own) that stops reading: what reaches it once it reads again.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <wayland-server.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wlroots/virtual_pointer.h"
#include "wlr-virtual-pointer-unstable-v1-server-protocol.h"

namespace platform::wlroots {
namespace {

using namespace std::chrono_literals;

// Offers the virtual-pointer manager and records every button of its pointers; while paused
// it reads nothing, as a compositor that hangs.
class FakeCompositor {
  public:
    FakeCompositor() {
        std::string folder =
            (std::filesystem::temp_directory_path() / "wlr-pointer-test-XXXXXX").string();
        folder_ = mkdtemp(folder.data());
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        display_ = wl_display_create();
        const char* name = wl_display_add_socket_auto(display_);
        EXPECT_NE(name, nullptr);
        name_ = name ? name : "";
        wl_global_create(display_, &zwlr_virtual_pointer_manager_v1_interface, 1, this,
                         &FakeCompositor::BindManager);
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                if (paused_) {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                wl_event_loop_dispatch(loop, 10);
                wl_display_flush_clients(display_);
            }
        });
    }
    ~FakeCompositor() {
        stop_ = true;
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
        std::filesystem::remove_all(folder_);
    }

    const std::string& Name() const { return name_; }
    void Pause(bool paused) { paused_ = paused; }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Buttons() {
        std::lock_guard lock(mutex_);
        return buttons_;
    }
    int Clients() const { return clients_; }

  private:
    static void BindManager(wl_client* client, void* data, std::uint32_t version,
                            std::uint32_t id) {
        wl_resource* manager = wl_resource_create(
            client, &zwlr_virtual_pointer_manager_v1_interface, static_cast<int>(version), id);
        static const struct zwlr_virtual_pointer_manager_v1_interface kManager = {
            .create_virtual_pointer = &FakeCompositor::CreatePointer,
            .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
        };
        wl_resource_set_implementation(manager, &kManager, data, nullptr);
    }

    static void CreatePointer(wl_client* client, wl_resource* manager, wl_resource*,
                              std::uint32_t id) {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(manager));
        wl_resource* pointer = wl_resource_create(client, &zwlr_virtual_pointer_v1_interface,
                                                  wl_resource_get_version(manager), id);
        static const struct zwlr_virtual_pointer_v1_interface kPointer = {
            .motion = [](wl_client*, wl_resource*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
            .motion_absolute = [](wl_client*, wl_resource*, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint32_t, std::uint32_t) {},
            .button =
                [](wl_client*, wl_resource* resource, std::uint32_t, std::uint32_t button,
                   std::uint32_t state) {
                    auto* me = static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
                    std::lock_guard lock(me->mutex_);
                    me->buttons_.emplace_back(button, state);
                },
            .axis = [](wl_client*, wl_resource*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
            .frame = [](wl_client*, wl_resource*) {},
            .axis_source = [](wl_client*, wl_resource*, std::uint32_t) {},
            .axis_stop = [](wl_client*, wl_resource*, std::uint32_t, std::uint32_t) {},
            .axis_discrete = [](wl_client*, wl_resource*, std::uint32_t, std::uint32_t, wl_fixed_t,
                                std::int32_t) {},
            .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
        };
        wl_resource_set_implementation(pointer, &kPointer, self, nullptr);
    }

    std::string folder_;
    std::string name_;
    wl_display* display_ = nullptr;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> clients_{0};
    std::mutex mutex_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> buttons_;
    std::thread thread_;
};

constexpr std::uint32_t kLeft = 272;

// A compositor that stops reading while clicks go on: the call that finds the connection
// full fails, and whatever of it still goes out once the compositor reads again ends with
// the button up. The case that matters is a press that fails: it is waited for (each
// connection's socket fills at a press or at a release, as its size falls).
TEST(VirtualPointerTest, APressThatCannotBeFlushedStillGetsItsRelease) {
    bool seenAPressFail = false;
    for (int attempt = 0; attempt < 12 && !seenAPressFail; ++attempt) {
        FakeCompositor compositor;
        setenv("WAYLAND_DISPLAY", compositor.Name().c_str(), 1);
        std::string error;
        std::unique_ptr<VirtualPointer> pointer = VirtualPointer::Create(error);
        ASSERT_TRUE(pointer) << error;

        compositor.Pause(true);
        bool failedOnPress = false;
        for (int click = 0; click < 1000000; ++click) {
            if (!pointer->Button(kLeft, true)) {
                failedOnPress = true;
                break;
            }
            if (!pointer->Button(kLeft, false))
                break;
        }
        EXPECT_FALSE(pointer->Button(kLeft, false)) << "broken for good";
        compositor.Pause(false);
        EXPECT_FALSE(pointer->Finish());
        // What went out has arrived once the compositor has read for a while; the device is
        // closed after that (its last flush goes out then, as when a new start replaces it),
        // and what that sent arrives too unless the compositor sees the hang-up first.
        const auto settled = [&compositor] {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> buttons = compositor.Buttons();
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(20ms);
                const auto now = compositor.Buttons();
                if (now.size() == buttons.size())
                    break;
                buttons = now;
            }
            return buttons;
        };
        const auto beforeClose = settled();
        pointer.reset();
        const auto afterClose = settled();
        if (!failedOnPress)
            continue;
        seenAPressFail = true;
        for (const auto& buttons : {beforeClose, afterClose}) {
            ASSERT_FALSE(buttons.empty());
            EXPECT_EQ(buttons.back(),
                      std::make_pair(kLeft, std::uint32_t{WL_POINTER_BUTTON_STATE_RELEASED}))
                << "the button is left down after " << buttons.size() << " events";
        }
    }
    EXPECT_TRUE(seenAPressFail) << "no attempt failed at a press";
}

}  // namespace
}  // namespace platform::wlroots
