// Clicks go through one virtual pointer, made at the first start command and kept to the end
// of the process; the worker's requests are its alone. Hotkeys go to sway's IPC when
// $SWAYSOCK names a socket that answers as sway; otherwise to the portal's GlobalShortcuts
// (the Wayland backend's), which a desktop such as Hyprland offers but binds only to the key
// its user names in the configuration, by the program's id and the shortcut's.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/hotkey_table.h"
#include "platform/linux/backends.h"
#include "platform/linux/button_flags.h"
#include "platform/linux/command_hints.h"
#include "platform/linux/desktop_backend.h"
#include "platform/linux/hidden_windows.h"
#include "platform/portal/global_shortcut.h"
#include "platform/portal/triggers.h"
#include "platform/wlroots/sway_hotkeys.h"
#include "platform/wlroots/virtual_pointer.h"

namespace platform::session {
namespace {

using wlroots::SwayHotkeys;
using wlroots::VirtualPointer;

// The evdev code of each button (linux/input-event-codes.h).
std::uint32_t ButtonCode(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return 272;
        case MouseButton::Right:
            return 273;
        case MouseButton::Middle:
            return 274;
    }
    return 272;
}

constexpr const char* kAppId = "example.norvane.Tapwright";

class Wlroots final : public DesktopBackend {
  public:
    Wlroots() {
        // $SWAYSOCK is the environment's: SwayHotkeys takes only an absolute socket path that
        // answers sway's version request.
        const char* socket = std::getenv("SWAYSOCK");
        if (socket && *socket) {
            std::string error;
            sway_ = SwayHotkeys::Connect(socket, error);
            if (!sway_)
                std::fprintf(stderr, "tapwright: no hotkeys through sway: %s\n", error.c_str());
        }
    }

    void InjectButtons(DWORD flags) override {
        const std::shared_ptr<VirtualPointer> pointer = Pointer();
        if (!pointer)
            return;  // the start command found no way to click and started no run
        for (const ButtonAction& b : kButtonActions) {
            if ((flags & b.flag) && !pointer->Button(ButtonCode(b.button), b.pressed)) {
                if (!lossNoted_.exchange(true, std::memory_order_acq_rel))
                    injectionLost_.store(true, std::memory_order_release);
                return;
            }
        }
    }

    // Called as the process ends: the compositor has every release once it has answered, and
    // sway's bindings of this process go, or they would swallow F2 and Escape after it.
    bool FinishInjectedInput() override {
        if (sway_)
            sway_->UnbindAll();
        const std::shared_ptr<VirtualPointer> pointer = Pointer();
        return !pointer || pointer->Finish();
    }

    // No consent is asked: the answer is known at once (one Wayland roundtrip).
    void PrepareInjectedInput(InjectedInputReady done) override {
        std::shared_ptr<VirtualPointer> pointer = Pointer();
        if (pointer && pointer->Healthy()) {
            done({});
            return;
        }
        std::string error;
        pointer = VirtualPointer::Create(error);
        if (!pointer) {
            done("Tapwright cannot click on this desktop: " + error + ".");
            return;
        }
        {
            std::lock_guard lock(pointerMutex_);
            pointer_ = std::move(pointer);
        }
        lossNoted_.store(false, std::memory_order_release);
        done({});
    }

    void CancelInjectedInputPreparation() override {}

    // The portal's hotkeys have notices of their own where they serve.
    void SetDesktopNoticeHandler(DesktopNoticeHandler handler) override {
        if (!sway_)
            PortalBackend().SetDesktopNoticeHandler(std::move(handler));
    }

    void SetInjectionLostHandler(InjectionLostHandler handler) override {
        injectionLostHandler_ = std::move(handler);
    }

    // Known at once, without asking the bus: Hyprland names its own IPC in the environment
    // of the programs it starts, as sway does.
    std::string DesktopLimitations() override {
        if (sway_)
            return {};
        const char* hyprland = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
        if (hyprland && *hyprland) {
            const std::string app = kAppId;
            return "For F2 and Escape add to hyprland.conf: bind = , F2, global, " + app + ":" +
                   portal::GlobalShortcut::ShortcutId("F2") + " and bind = , Escape, global, " +
                   app + ":" + portal::GlobalShortcut::ShortcutId("Escape") +
                   " (the portal may name the program otherwise: hyprctl globalshortcuts "
                   "lists the names to use)";
        }
        return BindCommandsHint();
    }

    bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) override {
        if (!sway_)
            return PortalBackend().RegisterHotKey(hWnd, id, fsModifiers, vk);
        return swayKeys_.Register({hWnd, id}, fsModifiers, vk, 0, [&](auto& entry) {
            entry.extra = nextKey_++;
            return sway_->Bind(entry.extra, portal::TriggerFor(fsModifiers, vk));
        }) != nullptr;
    }

    bool UnregisterHotKey(HWND hWnd, int id) override {
        if (!sway_)
            return PortalBackend().UnregisterHotKey(hWnd, id);
        return swayKeys_.Unregister({hWnd, id},
                                    [this](auto& entry) { sway_->Unbind(entry.extra); });
    }

    void ForgetWindow(HWND hWnd) override {
        if (!sway_) {
            PortalBackend().ForgetWindow(hWnd);
            return;
        }
        swayKeys_.ForgetWindow(hWnd, [this](auto& entry) { sway_->Unbind(entry.extra); });
    }

    bool MessageBeep(UINT type) override { return PortalBackend().MessageBeep(type); }

    int EventFileDescriptor() override {
        return sway_ ? sway_->Descriptor() : PortalBackend().EventFileDescriptor();
    }

    void DispatchPendingEvents() override {
        if (!sway_)
            PortalBackend().DispatchPendingEvents();
        if (injectionLost_.exchange(false, std::memory_order_acq_rel) && injectionLostHandler_) {
            const InjectionLostHandler handler = injectionLostHandler_;  // it may replace itself
            handler(
                "The compositor no longer takes Tapwright's clicks, and the run was stopped. "
                "A new start connects again.");
        }
        if (!sway_)
            return;
        for (const int key : sway_->Pressed()) {
            const auto* entry = swayKeys_.FindIf([&](const auto& e) { return e.extra == key; });
            if (!entry)
                continue;  // released by a handler of an earlier press
            const auto hit = *entry;
            DeliverHotKey(hit.id.window, hit.id.id, hit.fsModifiers, hit.vk);
        }
    }

  private:
    std::shared_ptr<VirtualPointer> Pointer() {
        std::lock_guard lock(pointerMutex_);
        return pointer_;
    }

    // Main thread only.
    std::optional<SwayHotkeys> sway_;
    HotkeyTable<int> swayKeys_;  // the extra: the key's number in SwayHotkeys
    int nextKey_ = 1;
    InjectionLostHandler injectionLostHandler_;

    // Made on the main thread, used by the click worker.
    std::mutex pointerMutex_;
    std::shared_ptr<VirtualPointer> pointer_;
    std::atomic<bool> injectionLost_{false};
    std::atomic<bool> lossNoted_{false};
};

}  // namespace

DesktopBackend& WlrootsBackend() {
    static auto* backend = new Wlroots;
    return *backend;
}

bool WlrootsOffered() {
    return wlroots::CompositorOffersVirtualPointer();
}

}  // namespace platform::session
