#include "platform/wlroots/virtual_pointer.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace platform::wlroots {
namespace {

// How long a full socket may keep a request waiting before the device counts as lost.
constexpr int kFlushPatienceMs = 2000;

struct Globals {
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (!globals->manager &&
        std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// The compositor's clock for input events is milliseconds of the monotonic clock.
std::uint32_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace

bool CompositorOffersVirtualPointer() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    const bool answered = wl_display_roundtrip(display) >= 0;
    const bool offered = answered && globals.manager;
    if (globals.manager)
        zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

std::unique_ptr<VirtualPointer> VirtualPointer::Create(std::string& error) {
    std::unique_ptr<VirtualPointer> device(new VirtualPointer);
    device->display_ = wl_display_connect(nullptr);
    if (!device->display_) {
        error = "no Wayland compositor to connect to";
        return nullptr;
    }
    Globals globals;
    device->registry_ = wl_display_get_registry(device->display_);
    wl_registry_add_listener(device->registry_, &kRegistryListener, &globals);
    if (wl_display_roundtrip(device->display_) < 0) {
        error = "the Wayland compositor did not answer";
        return nullptr;
    }
    device->manager_ = globals.manager;
    if (!device->manager_) {
        error = "the compositor offers no virtual pointer (zwlr_virtual_pointer_manager_v1)";
        return nullptr;
    }
    // No seat named: the compositor's default seat, the one the user's own pointer is on.
    device->pointer_ =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(device->manager_, nullptr);
    if (!device->pointer_ || wl_display_roundtrip(device->display_) < 0) {
        error = "the compositor refused a virtual pointer";
        return nullptr;
    }
    return device;
}

VirtualPointer::~VirtualPointer() {
    if (pointer_)
        zwlr_virtual_pointer_v1_destroy(pointer_);
    if (manager_)
        zwlr_virtual_pointer_manager_v1_destroy(manager_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

bool VirtualPointer::Flush() {
    while (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            broken_ = true;
            return false;
        }
        // The compositor has not read the requests before: wait for room.
        pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
        const int ready = poll(&p, 1, kFlushPatienceMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP))) {
            broken_ = true;
            stalled_ = ready == 0;
            return false;
        }
    }
    return true;
}

bool VirtualPointer::Button(std::uint32_t code, bool pressed) {
    std::lock_guard lock(mutex_);
    if (broken_)
        return false;
    const std::uint32_t time = NowMs();
    if (!moved_) {
        // sway looks up what lies under the pointer on motion only, not before a press: a
        // motion of no length, once, puts the focus where the pointer stands.
        zwlr_virtual_pointer_v1_motion(pointer_, time, 0, 0);
        zwlr_virtual_pointer_v1_frame(pointer_);
        moved_ = true;
    }
    zwlr_virtual_pointer_v1_button(
        pointer_, time, code,
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    if (pressed)
        down_.insert(code);
    else
        down_.erase(code);
    if (Flush())
        return true;
    if (stalled_) {
        // The press may still go out once the compositor reads again (a later flush, or the
        // one as the connection closes): its release goes out after it, never apart from it.
        for (const std::uint32_t held : down_) {
            zwlr_virtual_pointer_v1_button(pointer_, time, held, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer_);
        }
    }
    down_.clear();
    return false;
}

bool VirtualPointer::Finish() {
    std::lock_guard lock(mutex_);
    if (broken_) {
        if (stalled_) {
            stalled_ = false;  // one more wait at most
            broken_ = false;
            (void)Flush();
            broken_ = true;
        }
        return false;
    }
    if (wl_display_roundtrip(display_) < 0) {
        broken_ = true;
        return false;
    }
    return true;
}

bool VirtualPointer::Healthy() const {
    std::lock_guard lock(mutex_);
    return !broken_;
}

}  // namespace platform::wlroots
