#pragma once
// One key bound through the desktop portal's GlobalShortcuts interface, in a portal session
// of its own. Its session token and its shortcut id are the same in every program run and
// differ between keys, because the desktops store a binding per application and token or id:
// a new one each time would leave the last run's entry owning the key, and one shared by two
// keys would give the second the first one's key.

#include <memory>
#include <string>
#include <vector>

#include "platform/portal/choreography.h"
#include "platform/portal/portal_bus.h"

namespace platform::portal {

inline constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";

class GlobalShortcut {
  public:
    // Runs once when the bind has ended: how, and a text for the status line when the key
    // was refused or put on another trigger (empty otherwise). For a key given up meanwhile
    // it runs as the session closes, as Refused with no text.
    using Bound = std::function<void(BindOutcome outcome, const std::string& notice)>;

    // Another key of the program, whose shortcut a bind carries beside this key's own.
    struct Companion {
        std::string trigger;
        std::string description;
    };

    // Binds trigger (the portal's form: "F2", "CTRL+SHIFT+a") on bus. Nothing waits: the
    // steps go on from bus.Process, and done runs from there. Where the portal takes the
    // shortcuts from the session's options (portals from before the application registry),
    // a shortcut the new session already lists is not bound again; everywhere else every
    // new session binds. The bind carries the companions' shortcuts too (their ids as their
    // own sessions use them), for desktops that keep of an application exactly what its
    // last bind carried; their activations in this session are not this key's.
    static std::unique_ptr<GlobalShortcut> Begin(PortalBus& bus, const std::string& trigger,
                                                 const std::string& description, Bound done,
                                                 std::vector<Companion> companions = {});
    // Closes the session, which releases the key; a step still under way is withdrawn.
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    // The portal that held the session has gone: the destructor closes nothing.
    void Forget() { forgotten_ = true; }

    // Gives the key back to the desktop. A step under way is let finish first and the session
    // closed after it: a desktop may still bind the key for a session closed while it was
    // binding (GNOME 48 takes the key when its dialog is answered, whatever became of the
    // session), and then nobody could give the key back. Bound no longer runs.
    void Release();
    // Whether the portal has answered the close that Release sent (or there was nothing to
    // close): from then on a new session of the same key may take its token.
    bool Released() const { return released_ && *released_; }
    // Takes the key back after Release, while its close has not been sent (the desktop is
    // still binding it): done runs with the desktop's answer, as if never given up. False
    // when the session is closing or closed.
    bool Reclaim(Bound done);
    // Whether a step is under way: the desktop has not yet said whether the key is bound.
    bool Binding() const { return step_ != nullptr; }
    // Whether the desktop bound the key for this session, which still holds it.
    bool Holds() const { return bound_ && !forgotten_ && !closeSent_; }

    const std::string& Trigger() const { return trigger_; }

    // Whether an Activated signal (already known to come from the portal) is this key's.
    bool IsActivation(sd_bus_message* activated) const;

    // The stable id of the key's one shortcut.
    static std::string ShortcutId(const std::string& trigger);

  private:
    GlobalShortcut(PortalBus& bus, std::string trigger, std::string description, Bound done,
                   std::vector<Companion> companions);
    void CreateSession();
    void ListShortcuts();
    void BindShortcuts();
    void Finish(BindOutcome outcome, const std::string& notice);
    // After a step's answer: when the key is being released, closes the session instead of
    // going on, and says so.
    bool Releasing();
    void CloseSession();
    // Whether results (an a{sv} with "shortcuts") list this key; trigger gets what the
    // desktop says its trigger is.
    bool Lists(sd_bus_message* results, std::string& trigger) const;
    std::string NoticeFor(const std::string& given) const;

    PortalBus& bus_;
    std::string trigger_;
    std::string description_;
    std::string id_;
    std::vector<Companion> companions_;
    Bound done_;
    std::unique_ptr<PortalBus::PendingRequest> step_;
    std::string session_;
    bool forgotten_ = false;
    bool bound_ = false;
    bool closeSent_ = false;
    bool releasing_ = false;
    // Set by the close's reply, which may come after this object is gone.
    std::shared_ptr<bool> released_;
};

}  // namespace platform::portal
