#pragma once
// One key bound through the desktop portal's GlobalShortcuts interface, in a portal session
// of its own. Its session token is the same in every program run, because the desktop stores
// a binding per application and session token: a new token each time would leave the last
// run's entry owning the key.

#include <memory>
#include <string>

#include "platform/wayland/portal_bus.h"

namespace platform::wayland {

class GlobalShortcut {
  public:
    // Binds trigger (the portal's form: "F2", "CTRL+SHIFT+a") under the stable name
    // keyName, which is also the id of the session's one shortcut: desktops keep shortcuts
    // by application and shortcut id (Hyprland's user binds "APPID:keyName" to a key), so
    // each key needs an id of its own. Null when the desktop has no such portal or refuses the
    // binding; error says which.
    static std::unique_ptr<GlobalShortcut> Bind(PortalBus& bus, const std::string& keyName,
                                                const std::string& trigger,
                                                const std::string& description, std::string& error);
    // Closes the session, which releases the key.
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    // The portal that held the session has gone: the destructor closes nothing.
    void Forget() { forgotten_ = true; }

    // The session's object path, which Activated carries.
    const std::string& Session() const { return session_; }

  private:
    GlobalShortcut(PortalBus& bus, std::string session) : bus_(bus), session_(std::move(session)) {}

    PortalBus& bus_;
    std::string session_;
    bool forgotten_ = false;
};

inline constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";

}  // namespace platform::wayland
