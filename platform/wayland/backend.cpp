// The Wayland session's services, through the desktop portals on the session bus: clicks
// through a RemoteDesktop session made at the first start command and kept to the end of
// the process, hotkeys through one GlobalShortcuts session per key, whose Activated signals
// become WM_HOTKEY when the main loop calls DispatchPendingEvents.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/session/backends.h"
#include "platform/session/button_flags.h"
#include "platform/session/desktop_backend.h"
#include "platform/session/hidden_windows.h"
#include "platform/wayland/event_sound.h"
#include "platform/wayland/global_shortcut.h"
#include "platform/wayland/portal_bus.h"
#include "platform/wayland/remote_desktop.h"
#include "platform/wayland/triggers.h"

namespace platform::session {
namespace {

using wayland::GlobalShortcut;
using wayland::PortalBus;
using wayland::RemoteDesktop;

// The evdev code of each button.
int ButtonCode(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return wayland::kButtonLeft;
        case MouseButton::Middle:
            return wayland::kButtonMiddle;
        case MouseButton::Right:
            return wayland::kButtonRight;
    }
    return wayland::kButtonLeft;
}

struct HotkeyId {
    HWND window;
    int id;
    auto operator<=>(const HotkeyId&) const = default;
};

struct Registration {
    UINT fsModifiers;
    UINT vk;
    std::unique_ptr<GlobalShortcut> shortcut;
};

class Wayland final : public DesktopBackend {
  public:
    void InjectButtons(DWORD flags) override {
        const std::shared_ptr<RemoteDesktop> desktop = Desktop();
        if (!desktop)
            return;  // the start command found no way to click and started no run
        for (const ButtonAction& b : kButtonActions) {
            if ((flags & b.flag) && !desktop->PointerButton(ButtonCode(b.button), b.pressed)) {
                // Told once per session, on the main thread: the next DispatchPendingEvents
                // (which the main loop runs at every step of the worker) hands it on.
                if (!lossNoted_.exchange(true, std::memory_order_acq_rel))
                    injectionLost_.store(true, std::memory_order_release);
                return;
            }
        }
    }

    // Each button was a call the portal answered, so it has taken all of them by now.
    bool FinishInjectedInput() override {
        const std::shared_ptr<RemoteDesktop> desktop = Desktop();
        return !desktop || desktop->Healthy();
    }

    void PrepareInjectedInput(InjectedInputReady done) override {
        std::shared_ptr<RemoteDesktop> desktop = Desktop();
        if (desktop && desktop->Healthy()) {
            done({});
            return;
        }
        std::string error;
        desktop = RemoteDesktop::Start(RemoteDesktop::kPointer, error);
        if (!desktop) {
            done("Tapwright cannot click on this desktop: " + error + ".");
            return;
        }
        {
            std::lock_guard lock(desktopMutex_);
            desktop_ = std::move(desktop);
        }
        lossNoted_.store(false, std::memory_order_release);
        done({});
    }

    void CancelInjectedInputPreparation() override {}

    void SetDesktopNoticeHandler(DesktopNoticeHandler handler) override {
        noticeHandler_ = std::move(handler);
    }

    void SetInjectionLostHandler(InjectionLostHandler handler) override {
        injectionLostHandler_ = std::move(handler);
    }

    std::string DesktopLimitations() override {
        PortalBus* bus = HotkeyBus();
        const bool shortcuts = bus && bus->HasInterface(wayland::kGlobalShortcuts);
        const bool clicks = bus && bus->HasInterface("org.freedesktop.portal.RemoteDesktop");
        if (!shortcuts && !clicks)
            return "No F2, Escape or clicking here (no desktop portals)";
        if (!clicks)
            return "Clicking unavailable here (no RemoteDesktop portal)";
        if (!shortcuts)
            return "F2 and Escape unavailable here: use \"GO !\" and \"STOP\"";
        return {};
    }

    bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) override {
        const HotkeyId key{hWnd, id};
        if (registrations_.count(key))
            return false;
        const std::string trigger = wayland::TriggerFor(fsModifiers, vk);
        PortalBus* bus = HotkeyBus();
        if (trigger.empty() || !bus || !WatchActivations())
            return false;
        std::string error;
        std::unique_ptr<GlobalShortcut> shortcut = GlobalShortcut::Bind(
            *bus, wayland::TokenNameFor(trigger), trigger, "Tapwright: " + trigger, error);
        if (!shortcut)
            return false;
        registrations_.emplace(key, Registration{fsModifiers, vk, std::move(shortcut)});
        return true;
    }

    bool UnregisterHotKey(HWND hWnd, int id) override {
        return registrations_.erase({hWnd, id}) != 0;
    }

    void ForgetWindow(HWND hWnd) override {
        std::erase_if(registrations_, [&](const auto& r) { return r.first.window == hWnd; });
    }

    bool MessageBeep(UINT) override { return wayland::PlayInformationSound(); }

    int EventFileDescriptor() override {
        PortalBus* bus = HotkeyBus();
        return bus ? sd_bus_get_fd(bus->get()) : -1;
    }

    void DispatchPendingEvents() override {
        PortalBus* bus = HotkeyBus();
        if (!bus)
            return;
        for (;;) {
            const int r = sd_bus_process(bus->get(), nullptr);
            if (r < 0) {
                std::fprintf(stderr, "tapwright: lost the session bus\n");
                std::fflush(stderr);
                std::_Exit(EXIT_FAILURE);
            }
            if (r == 0)
                break;
        }
        if (injectionLost_.exchange(false, std::memory_order_acq_rel) && injectionLostHandler_) {
            const InjectionLostHandler handler = injectionLostHandler_;  // it may replace itself
            handler(
                "The desktop's remote-control service went away: Tapwright's clicks no longer "
                "reach it, and the run was stopped. A new start connects again.");
        }
        if (portalGone_) {
            portalGone_ = false;
            RebindHotKeys();
        }
        // Delivered only here, never from inside a portal call that happened to read them.
        std::vector<std::string> activated = std::move(activated_);
        activated_.clear();
        for (const std::string& session : activated) {
            for (const auto& [key, r] : registrations_) {
                if (r.shortcut->Session() == session) {
                    const HotkeyId hit = key;
                    const UINT fsModifiers = r.fsModifiers;
                    const UINT vk = r.vk;
                    DeliverHotKey(hit.window, hit.id, fsModifiers, vk);
                    break;  // the handler may have changed the registrations
                }
            }
        }
    }

  private:
    std::shared_ptr<RemoteDesktop> Desktop() {
        std::lock_guard lock(desktopMutex_);
        return desktop_;
    }

    // The main thread's connection, opened on first use; null without a session bus.
    PortalBus* HotkeyBus() {
        if (!hotkeyBusTried_) {
            hotkeyBusTried_ = true;
            std::string error;
            hotkeyBus_ = PortalBus::Open(error);
            if (!hotkeyBus_)
                std::fprintf(stderr, "tapwright: %s\n", error.c_str());
        }
        return hotkeyBus_.get();
    }

    bool WatchActivations() {
        if (activatedMatch_)
            return true;
        sd_bus_slot* slot = nullptr;
        int r = sd_bus_match_signal(hotkeyBus_->get(), &slot, nullptr, wayland::kPortalPath,
                                    wayland::kGlobalShortcuts, "Activated", OnActivated, this);
        if (r < 0)
            return false;
        activatedMatch_.reset(slot);
        // A portal that ends takes its sessions with it.
        slot = nullptr;
        r = sd_bus_match_signal(hotkeyBus_->get(), &slot, "org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                OnOwnerChanged, this);
        if (r >= 0)
            ownerMatch_.reset(slot);
        return true;
    }

    // Binds every registered key anew after the portal has gone (the bus starts a new one);
    // a key that the new portal refuses stays registered but silent.
    void RebindHotKeys() {
        for (auto& [key, r] : registrations_) {
            r.shortcut->Forget();
            const std::string trigger = wayland::TriggerFor(r.fsModifiers, r.vk);
            std::string error;
            std::unique_ptr<GlobalShortcut> shortcut =
                GlobalShortcut::Bind(*hotkeyBus_, wayland::TokenNameFor(trigger), trigger,
                                     "Tapwright: " + trigger, error);
            if (shortcut) {
                r.shortcut = std::move(shortcut);
            } else {
                std::fprintf(stderr, "tapwright: %s could not be bound again: %s\n",
                             trigger.c_str(), error.c_str());
            }
        }
    }

    static int OnOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        // When it has gone: binding again starts a new one through the bus.
        if (sd_bus_message_read(m, "sss", &name, &before, &after) >= 0 && name && before && after &&
            std::strcmp(name, wayland::kPortalService) == 0 && *before && !*after)
            static_cast<Wayland*>(userdata)->portalGone_ = true;
        return 0;
    }

    static int OnActivated(sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char* session = nullptr;
        const char* id = nullptr;
        if (sd_bus_message_read(m, "os", &session, &id) >= 0 && session)
            static_cast<Wayland*>(userdata)->activated_.emplace_back(session);
        return 0;
    }

    // Main thread only.
    bool hotkeyBusTried_ = false;
    std::unique_ptr<PortalBus> hotkeyBus_;
    wayland::SlotPtr activatedMatch_;
    wayland::SlotPtr ownerMatch_;
    bool portalGone_ = false;
    InjectionLostHandler injectionLostHandler_;
    DesktopNoticeHandler noticeHandler_;
    std::map<HotkeyId, Registration> registrations_;
    std::vector<std::string> activated_;  // sessions whose shortcut fired, in order

    // Made on the main thread, used by the click worker.
    std::mutex desktopMutex_;
    std::shared_ptr<RemoteDesktop> desktop_;
    std::atomic<bool> injectionLost_{false};  // to be handed to the window
    std::atomic<bool> lossNoted_{false};      // the session's loss was noted already
};

}  // namespace

DesktopBackend& WaylandBackend() {
    static auto* backend = new Wayland;
    return *backend;
}

}  // namespace platform::session
