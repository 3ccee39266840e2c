#pragma once
// The keys' choreography on a desktop whose shortcuts come from the GlobalShortcuts portal:
// which of the program's key sessions binds which keys when, what a start waits for before
// its answer reaches the window, and what the program's exit closes. Decided here, carried
// out by the portal backend through KeyDesk; no bus and no clock in here.
//
// Each registered key has a portal session of its own (see GlobalShortcut). The desktops
// differ in what a bind leaves bound:
// - EverySession (Plasma 6 and the other portals): a session binds its own key, and holds it
//   until it closes; from Plasma 6.7.4 a key works only once bound in that session, so every
//   new session binds. (Portals from before the application registry take the shortcuts from
//   the session's options and list them at once: see BindsAfterListing.)
// - KeptSet (GNOME 48 and later): the desktop keeps, of an application, exactly the
//   shortcuts of its last bind, asks the user ("Add Keyboard Shortcuts") when a bind carries
//   one it has not kept, and grabs a key for the first session that binds it (mutter grabs
//   an accelerator once). So one bind is under way at a time; a new session carries, beside
//   its own key, the keys the program's other sessions hold, so that no bind drops another
//   key's shortcut; and a key given up stays open, muted, while a bind that carries it is
//   under way, so that the new session cannot grab it. Where the new key is not kept and no
//   start waits (the desktop will ask while nothing waits for it), the bind carries its own
//   key alone, and nothing is held while the user is asked.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::portal {

enum class ShortcutRule { EverySession, KeptSet };

// The rule of the session's desktop, from its names (XDG_CURRENT_DESKTOP, colon-separated;
// null: none): GNOME's kept set where GNOME is named.
ShortcutRule ShortcutRuleFor(const char* desktopNames);

// Whether a session that already lists its key binds it all the same: everywhere but on
// portals that take the shortcuts from the session's options (those without the application
// registry, which the program's name did not reach).
bool BindsAfterListing(bool listed, bool named);

// How a key's bind ended.
enum class BindOutcome {
    Bound,        // the desktop lists the key for its session
    Declined,     // the user said no in the desktop's dialog
    Refused,      // the desktop said no, or did not answer in time
    Unavailable,  // no shortcuts here at all: no such portal, or the program is unnamed
};

using KeySessionId = std::uint64_t;

// What the backend carries out for the choreography.
class KeyDesk {
  public:
    virtual ~KeyDesk() = default;
    // Opens a session for trigger and binds it, with the companions' shortcuts beside its own.
    virtual void Bind(KeySessionId id, const std::string& trigger,
                      const std::vector<std::string>& companions) = 0;
    // Gives the key back: the session closes once its bind has ended (at once when none is
    // under way: a desktop may still bind a key for a session closed while it was binding).
    // Closed follows once the close is answered.
    virtual void GiveBack(KeySessionId id) = 0;
    // Withdraws a GiveBack whose bind is still under way: the key is the program's again.
    virtual void Keep(KeySessionId id) = 0;
    // The process ends: the session's request under way and the session are closed now.
    virtual void Abandon(KeySessionId id) = 0;
    // The portal has gone with the session: nothing is left to close.
    virtual void Forget(KeySessionId id) = 0;
};

// What a start is waiting for, and what it came to.
enum class StartPhase {
    Idle,        // no start under way
    ForSession,  // the desktop's answer to the input session's Start
    ForKeys,     // the run's keys' binds
    ForEis,      // the session's EIS sender
};

struct StartVerdict {
    enum class Kind {
        Wait,      // nothing due yet
        AskEis,    // ask the session for its EIS sender, then EisAnswered
        Ready,     // the start's answer: clicks ready, keys bound
        Refused,   // the start's answer: a message box with text
        Declined,  // the start's answer: no box, the status line says text
        Lost,      // the start's answer: the session went away meanwhile (the box)
    };
    Kind kind = Kind::Wait;
    std::string text;
};

class Choreography {
  public:
    Choreography(ShortcutRule rule, KeyDesk& desk) : rule_(rule), desk_(desk) {}
    Choreography(const Choreography&) = delete;
    Choreography& operator=(const Choreography&) = delete;

    ShortcutRule Rule() const { return rule_; }

    // --- keys -----------------------------------------------------------------------------
    // The program registers trigger, or gives it up. Registered again while its last session
    // is still open (held, or given up while the desktop binds it), it takes that session
    // back; while that session's close is on its way it waits for it (the new session takes
    // the same token).
    // Neither sends anything: Settle does, so that a key given up and another registered in
    // one go are weighed together.
    void Register(const std::string& trigger);
    void Unregister(const std::string& trigger);
    // Whether Settle has something to do: the backend's loop runs it at once then.
    bool Unsettled() const { return unsettled_; }
    // Sends the binds that may go now and gives back what no longer needs holding.
    void Settle();
    // What the desk reports.
    void BindEnded(KeySessionId id, BindOutcome outcome);
    void Closed(KeySessionId id);
    // The portal has gone: its sessions with it; every registered key is bound again in the
    // portal that comes next.
    void PortalWent();
    // The process ends: every session open is abandoned.
    void Exit();

    // The registered key whose session id is (its activations are the program's); empty for
    // a held or given-up session, or none.
    std::string RegisteredTrigger(KeySessionId id) const;
    // The keys whose binds a start waits for now ("Escape", "F2 and Escape"), or empty.
    std::string KeysBinding() const;
    // How trigger's last bind ended (none: not registered, or not ended).
    std::optional<BindOutcome> Outcome(const std::string& trigger) const;

    // --- a start --------------------------------------------------------------------------
    // A start command: with a live input session (eisAsked: that session has asked for its
    // EIS sender already) it waits for the run's keys, else for the desktop to start one.
    void BeginStart(bool sessionLive, bool eisAsked);
    // The desktop answered the session's Start.
    StartVerdict SessionAnswered(const std::string& refusal, bool declined);
    // What the start comes to now; sessionLive is the input session's health.
    StartVerdict Advance(bool sessionLive);
    // The EIS sender is ready or the portal refused it (usable: the button calls serve), or
    // it failed with text.
    StartVerdict EisAnswered(bool usable, const std::string& text, bool sessionLive);
    // The start is withdrawn; true when the desktop had allowed its session (kept for the
    // next start).
    bool CancelStart();
    StartPhase Phase() const { return phase_; }

  private:
    enum class KeyPhase {
        Queued,   // not yet sent: waits for another bind, or for its trigger's last session
        Binding,  // the desk binds it
        Ended,    // the bind ended (see outcome)
        Closing,  // given back: its close is on its way
    };
    enum class KeyRole {
        Registered,  // the program's
        Held,        // given up, kept open and muted while a bind that carries it is under way
        GivenBack,   // given up: closes once its bind has ended
    };
    struct KeySession {
        KeySessionId id;
        std::string trigger;
        KeyPhase phase = KeyPhase::Queued;
        KeyRole role = KeyRole::Registered;
        BindOutcome outcome = BindOutcome::Refused;
        std::vector<std::string> companions;  // what its bind carried
    };

    KeySession* Find(KeySessionId id);
    const KeySession* RegisteredOf(const std::string& trigger) const;
    void Release(KeySession& s);
    std::vector<std::string> CompanionsOf(const std::string& trigger) const;
    bool Kept(const std::string& trigger) const;
    bool StartWaits() const {
        return phase_ == StartPhase::ForSession || phase_ == StartPhase::ForKeys;
    }
    StartVerdict Finish(StartVerdict verdict);

    const ShortcutRule rule_;
    KeyDesk& desk_;
    std::vector<KeySession> sessions_;
    KeySessionId nextId_ = 1;
    // What the desktop keeps of the program's shortcuts, as its binds' answers showed (none:
    // not known yet); KeptSet only.
    std::optional<std::set<std::string>> kept_;
    StartPhase phase_ = StartPhase::Idle;
    bool eisAsked_ = false;
    bool unsettled_ = false;
};

}  // namespace platform::portal
