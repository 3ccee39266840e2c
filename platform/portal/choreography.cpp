/*
 * Turns registered triggers into portal sessions and sends their binds and closes through `desk_`,
 * while a small state machine decides when a start gets its answer. Register and Unregister change
 * only the program's side of `sessions_` where they can, and Settle weighs the whole list and
 * sends what is due. BindEnded and Closed feed the desk's reports back and raise `unsettled_`, so
 * that Settle runs again. The start side reads the same list: Advance looks at each session's
 * phase and outcome before it lets a start go on to EIS. Nothing here locks, so calls must not
 * overlap.
 */
#include "platform/portal/choreography.h"

#include <algorithm>

namespace platform::portal {
namespace {

// Joins keys for a sentence: two give "F2 and Escape", three give "F1, F2 and Escape", and none
// gives an empty text.
std::string Listed(const std::vector<std::string>& keys) {
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i)
        text += (i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + keys[i];
    return text;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

ShortcutRule ShortcutRuleFor(const char* desktopNames) {
    if (!desktopNames)
        return ShortcutRule::EverySession;
    const std::string list = desktopNames;
    // Compares whole names between colons: "ubuntu:GNOME" matches at its second name, while
    // "GNOME-Classic" alone does not. After the last name `at` becomes size + 1, which ends the
    // loop.
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(':', at);
        if (end == std::string::npos)
            end = list.size();
        if (list.compare(at, end - at, "GNOME") == 0)
            return ShortcutRule::KeptSet;
        at = end + 1;
    }
    return ShortcutRule::EverySession;
}

bool BindsAfterListing(bool listed, bool named) {
    return !listed || named;
}

// The pointer goes stale once `sessions_` grows or shrinks, so it must not be kept across a call
// that may do either.
Choreography::KeySession* Choreography::Find(KeySessionId id) {
    for (KeySession& s : sessions_) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

// At most one session per trigger is Registered, as Register returns early when it finds one; the
// first match is therefore the only one.
const Choreography::KeySession* Choreography::RegisteredOf(const std::string& trigger) const {
    for (const KeySession& s : sessions_) {
        if (s.trigger == trigger && s.role == KeyRole::Registered)
            return &s;
    }
    return nullptr;
}

void Choreography::Register(const std::string& trigger) {
    if (RegisteredOf(trigger))
        return;
    unsettled_ = true;
    for (KeySession& s : sessions_) {
        if (s.trigger != trigger)
            continue;
        // A held session was never reported to the desk as given back, so changing its role is
        // enough. Its phase and outcome stay, and a key already bound needs no new bind.
        if (s.role == KeyRole::Held) {
            s.role = KeyRole::Registered;
            return;
        }
        // Here GiveBack has already been sent, so the desk must be told to keep the session. Once
        // the phase is Closing it is too late, and a new session is queued below instead.
        if (s.role == KeyRole::GivenBack && s.phase == KeyPhase::Binding) {
            s.role = KeyRole::Registered;
            desk_.Keep(s.id);
            return;
        }
    }
    sessions_.push_back(KeySession{
        nextId_++, trigger, KeyPhase::Queued, KeyRole::Registered, BindOutcome::Refused, {}});
}

void Choreography::Unregister(const std::string& trigger) {
    for (KeySession& s : sessions_) {
        if (s.trigger == trigger && s.role == KeyRole::Registered) {
            unsettled_ = true;
            Release(s);
            break;
        }
    }
    // Runs after the loop because Release works on a reference into `sessions_`. A queued session
    // is unknown to the desk, so it can vanish without a call.
    std::erase_if(sessions_, [](const KeySession& s) {
        return s.phase == KeyPhase::Queued && s.role != KeyRole::Registered;
    });
}

// Where the desktop keeps a set, a key that is bound or still binding stays open for now;
// Settle gives it back once no bind carries it.
void Choreography::Release(KeySession& s) {
    if (s.phase == KeyPhase::Queued) {
        s.role = KeyRole::GivenBack;  // removed by the caller: it was never sent
        return;
    }
    // A bind that ended without binding the key has nothing worth holding, so such a session is
    // closed even under KeptSet.
    const bool holds = s.phase == KeyPhase::Binding ||
                       (s.phase == KeyPhase::Ended && s.outcome == BindOutcome::Bound);
    if (rule_ == ShortcutRule::KeptSet && holds) {
        s.role = KeyRole::Held;
        return;
    }
    s.role = KeyRole::GivenBack;
    // A session still binding keeps its phase, so that BindEnded accepts the coming report and
    // moves it to Closing then.
    if (s.phase == KeyPhase::Ended)
        s.phase = KeyPhase::Closing;
    desk_.GiveBack(s.id);
}

void Choreography::BindEnded(KeySessionId id, BindOutcome outcome) {
    KeySession* s = Find(id);
    // Reports for sessions already removed, or whose bind has already ended, are dropped.
    if (!s || s->phase != KeyPhase::Binding)
        return;
    unsettled_ = true;
    s->outcome = outcome;
    s->phase = s->role == KeyRole::GivenBack ? KeyPhase::Closing : KeyPhase::Ended;
    // A successful bind replaces the set rather than adding to it: F2 bound with Escape as
    // companion leaves {Escape, F2}, and F3 then bound alone leaves {F3}. Any other outcome leaves
    // the last known set as it was.
    if (rule_ == ShortcutRule::KeptSet && outcome == BindOutcome::Bound) {
        std::set<std::string> kept(s->companions.begin(), s->companions.end());
        kept.insert(s->trigger);
        kept_ = std::move(kept);
    }
}

void Choreography::Closed(KeySessionId id) {
    const auto before = sessions_.size();
    std::erase_if(sessions_, [id](const KeySession& s) { return s.id == id; });
    // A queued session with the same trigger may have been waiting for this close.
    if (sessions_.size() != before)
        unsettled_ = true;
}

void Choreography::PortalWent() {
    std::vector<std::string> registered;
    for (const KeySession& s : sessions_) {
        if (s.phase != KeyPhase::Queued)
            desk_.Forget(s.id);
        if (s.role == KeyRole::Registered)
            registered.push_back(s.trigger);
    }
    // Held and given-back sessions end here; registered triggers are queued again under fresh ids,
    // so a late report for an old id finds no session.
    sessions_.clear();
    for (const std::string& trigger : registered)
        sessions_.push_back(KeySession{
            nextId_++, trigger, KeyPhase::Queued, KeyRole::Registered, BindOutcome::Refused, {}});
    unsettled_ = true;
}

void Choreography::Exit() {
    for (const KeySession& s : sessions_) {
        if (s.phase != KeyPhase::Queued)
            desk_.Abandon(s.id);
    }
    sessions_.clear();
    unsettled_ = false;
}

// Until a first bind has succeeded the set is unknown and every trigger counts as kept, so that
// bind carries its companions.
bool Choreography::Kept(const std::string& trigger) const {
    return !kept_ || kept_->count(trigger) != 0;
}

// The keys the program's other sessions hold, where the desktop keeps a set: unless the
// desktop will ask about the new key while nothing waits for its answer, when holding them
// would keep them grabbed for as long as the user takes.
std::vector<std::string> Choreography::CompanionsOf(const std::string& trigger) const {
    std::vector<std::string> companions;
    if (rule_ != ShortcutRule::KeptSet || !(StartWaits() || Kept(trigger)))
        return companions;
    for (const KeySession& s : sessions_) {
        // Held sessions count as well as registered ones, provided their bind succeeded; this is
        // what lets a new bind carry a key that was just given up.
        if (s.trigger == trigger || s.phase != KeyPhase::Ended || s.outcome != BindOutcome::Bound ||
            s.role == KeyRole::GivenBack || Contains(companions, s.trigger))
            continue;
        companions.push_back(s.trigger);
    }
    return companions;
}

void Choreography::Settle() {
    // Cleared before any desk call, so that a report arriving during one can raise it again and is
    // not lost.
    unsettled_ = false;
    const auto binding = [this] {
        return std::any_of(sessions_.begin(), sessions_.end(),
                           [](const KeySession& s) { return s.phase == KeyPhase::Binding; });
    };
    // What goes now: a key whose last session has closed, and where the desktop keeps a set,
    // one bind at a time. Sent after the look, since a desk may answer at once.
    std::vector<KeySessionId> due;
    for (KeySession& s : sessions_) {
        if (s.phase != KeyPhase::Queued)
            continue;
        // Any other session with the same trigger holds this one back until Closed removes it;
        // later triggers may still go.
        const bool closing = std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& o) {
            return o.trigger == s.trigger && o.id != s.id;
        });
        if (closing)
            continue;
        if (rule_ == ShortcutRule::KeptSet && (binding() || !due.empty()))
            break;
        s.companions = CompanionsOf(s.trigger);
        // Set before the bind is sent, since BindEnded ignores sessions that are not Binding.
        s.phase = KeyPhase::Binding;
        due.push_back(s.id);
    }
    // What is held and no bind under way or to come carries.
    std::vector<KeySessionId> back;
    const bool queued = std::any_of(sessions_.begin(), sessions_.end(), [](const KeySession& s) {
        return s.phase == KeyPhase::Queued;
    });
    for (KeySession& s : sessions_) {
        if (s.role != KeyRole::Held || s.phase != KeyPhase::Ended)
            continue;
        // Say F2 is held and F3 is new. If a start waits for keys, F3's bind carries F2, and F2
        // stays until a Settle after that bind. If no start waits and F3 is not in the kept set,
        // F3 goes alone and F2 is given back now. A session still queued also keeps F2, as its
        // bind may yet carry it.
        const bool carried =
            s.outcome == BindOutcome::Bound &&
            (queued || std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& o) {
                 return o.phase == KeyPhase::Binding && Contains(o.companions, s.trigger);
             }));
        if (carried)
            continue;
        s.role = KeyRole::GivenBack;
        s.phase = KeyPhase::Closing;
        back.push_back(s.id);
    }
    // Closes go out before binds, so a key not carried is let go before the new bind is sent.
    for (const KeySessionId id : back)
        desk_.GiveBack(id);
    for (const KeySessionId id : due) {
        // Looked up again, because a desk answering within an earlier call may have removed or
        // changed the session. The trigger and companions are copied for the same reason: Bind
        // must not be handed references into a list that can change under it.
        if (const KeySession* s = Find(id); s && s->phase == KeyPhase::Binding) {
            const std::string trigger = s->trigger;
            const std::vector<std::string> companions = s->companions;
            desk_.Bind(id, trigger, companions);
        }
    }
}

std::string Choreography::RegisteredTrigger(KeySessionId id) const {
    for (const KeySession& s : sessions_) {
        if (s.id == id)
            return s.role == KeyRole::Registered ? s.trigger : std::string();
    }
    return {};
}

std::string Choreography::KeysBinding() const {
    std::vector<std::string> keys;
    for (const KeySession& s : sessions_) {
        const bool under = s.phase == KeyPhase::Queued || s.phase == KeyPhase::Binding;
        // Held sessions are listed too, since under KeptSet their pending binds also delay the
        // start in Advance.
        if (under && s.role != KeyRole::GivenBack && !Contains(keys, s.trigger))
            keys.push_back(s.trigger);
    }
    return Listed(keys);
}

std::optional<BindOutcome> Choreography::Outcome(const std::string& trigger) const {
    const KeySession* s = RegisteredOf(trigger);
    if (!s || s->phase != KeyPhase::Ended)
        return std::nullopt;
    return s->outcome;
}

void Choreography::BeginStart(bool sessionLive, bool eisAsked) {
    phase_ = sessionLive ? StartPhase::ForKeys : StartPhase::ForSession;
    eisAsked_ = eisAsked;
}

StartVerdict Choreography::SessionAnswered(const std::string& refusal, bool declined) {
    // An answer that comes after the start was cancelled changes nothing. Past this check, an
    // empty refusal means the session was allowed, whatever `declined` says.
    if (phase_ != StartPhase::ForSession)
        return {};
    if (!refusal.empty())
        return Finish(
            {declined ? StartVerdict::Kind::Declined : StartVerdict::Kind::Refused, refusal});
    phase_ = StartPhase::ForKeys;
    // The session is new, so its EIS sender has yet to be asked for.
    eisAsked_ = false;
    return {};
}

// A run starts only with its keys bound: Escape is its stop key. Keys the desktop offers no
// way to bind at all are no reason to refuse the start ("GO !" and "STOP" serve).
StartVerdict Choreography::Advance(bool sessionLive) {
    if (phase_ == StartPhase::Idle || phase_ == StartPhase::ForSession)
        return {};
    if (!sessionLive)
        return Finish({StartVerdict::Kind::Lost, {}});
    if (phase_ == StartPhase::ForEis)
        return {};
    for (const KeySession& s : sessions_) {
        const bool under = s.phase == KeyPhase::Queued || s.phase == KeyPhase::Binding;
        // Under EverySession a given-up key that is still binding does not delay the start; under
        // KeptSet any pending bind does, whatever its role.
        if (under && (s.role == KeyRole::Registered || rule_ == ShortcutRule::KeptSet))
            return {};
    }
    for (const KeySession& s : sessions_) {
        // The first failed key in list order supplies the text. Unavailable matches neither test
        // below and lets the start go on.
        if (s.role != KeyRole::Registered || s.phase != KeyPhase::Ended)
            continue;
        if (s.outcome == BindOutcome::Declined)
            return Finish({StartVerdict::Kind::Declined,
                           "Not started: " + s.trigger + " was not added in the desktop's dialog"});
        if (s.outcome == BindOutcome::Refused)
            return Finish({StartVerdict::Kind::Declined,
                           "Not started: the desktop did not bind " + s.trigger});
    }
    // With the sender already asked for, the start is Ready as soon as the keys are settled;
    // otherwise it waits in ForEis, where only EisAnswered, a lost session or a cancel ends it.
    if (!eisAsked_) {
        eisAsked_ = true;
        phase_ = StartPhase::ForEis;
        return {StartVerdict::Kind::AskEis, {}};
    }
    return Finish({StartVerdict::Kind::Ready, {}});
}

StartVerdict Choreography::EisAnswered(bool usable, const std::string& text, bool sessionLive) {
    if (phase_ != StartPhase::ForEis)
        return {};
    // A lost session outranks the answer, even a usable one.
    if (!sessionLive)
        return Finish({StartVerdict::Kind::Lost, {}});
    if (usable)
        return Finish({StartVerdict::Kind::Ready, {}});
    return Finish({StartVerdict::Kind::Refused, text});
}

bool Choreography::CancelStart() {
    // Read before the phase is reset, since these two phases are reached only with a session that
    // is live or was just allowed.
    const bool allowed = phase_ == StartPhase::ForKeys || phase_ == StartPhase::ForEis;
    phase_ = StartPhase::Idle;
    return allowed;
}

// Final verdicts pass through here, so each start is answered once: back in Idle, Advance returns
// Wait.
StartVerdict Choreography::Finish(StartVerdict verdict) {
    phase_ = StartPhase::Idle;
    return verdict;
}

}  // namespace platform::portal
