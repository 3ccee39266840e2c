#pragma once
// One key bound through the desktop portal's GlobalShortcuts interface, in a portal session
// of its own. Its session token and its shortcut id are the same in every program run and
// differ between keys, because the desktops store a binding per application and token or id:
// a new one each time would leave the last run's entry owning the key, and one shared by two
// keys would give the second the first one's key.

#include <memory>
#include <string>

#include "platform/wayland/portal_bus.h"

namespace platform::wayland {

inline constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";

class GlobalShortcut {
  public:
    // Runs once when the desktop has answered: bound or not, and a text for the status line
    // when the key was refused or put on another trigger (empty otherwise).
    using Bound = std::function<void(bool bound, const std::string& notice)>;

    // Binds trigger (the portal's form: "F2", "CTRL+SHIFT+a") on bus. Nothing waits: the
    // steps go on from bus.Process, and done runs from there. Where the portal takes the
    // shortcuts from the session's options (portals from before the application registry),
    // a shortcut the new session already lists is not bound again; everywhere else every
    // new session binds.
    static std::unique_ptr<GlobalShortcut> Begin(PortalBus& bus, const std::string& trigger,
                                                 const std::string& description, Bound done);
    // Closes the session, which releases the key.
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    // The portal that held the session has gone: the destructor closes nothing.
    void Forget() { forgotten_ = true; }

    // Whether an Activated signal (already known to come from the portal) is this key's.
    bool IsActivation(sd_bus_message* activated) const;

    // The stable id of the key's one shortcut.
    static std::string ShortcutId(const std::string& trigger);

  private:
    GlobalShortcut(PortalBus& bus, std::string trigger, std::string description, Bound done);
    void CreateSession();
    void ListShortcuts();
    void BindShortcuts();
    void Finish(bool bound, const std::string& notice);
    // Whether results (an a{sv} with "shortcuts") list this key; trigger gets what the
    // desktop says its trigger is.
    bool Lists(sd_bus_message* results, std::string& trigger) const;
    std::string NoticeFor(const std::string& given) const;

    PortalBus& bus_;
    std::string trigger_;
    std::string description_;
    std::string id_;
    Bound done_;
    std::unique_ptr<PortalBus::PendingRequest> step_;
    std::string session_;
    bool forgotten_ = false;
};

}  // namespace platform::wayland
