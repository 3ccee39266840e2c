// The keys' choreography against a small model of each desktop's rule: sequences of what a
// user does (launch, "GO !", answer a dialog, the run's end, a portal restart, closing the
// window), and after every step what the desktop then grabs, asks and keeps.

#include "platform/portal/choreography.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::portal::BindOutcome;
using platform::portal::BindsAfterListing;
using platform::portal::Choreography;
using platform::portal::KeyDesk;
using platform::portal::KeySessionId;
using platform::portal::ShortcutRule;
using platform::portal::ShortcutRuleFor;
using platform::portal::StartPhase;
using platform::portal::StartVerdict;
using Kind = StartVerdict::Kind;

// A desktop's shortcut service as the program meets it. GNOME 48 and later (kept): the last
// bind's set is kept, a bind carrying an id not kept waits for the user's dialog, a key is
// grabbed for the first open session that binds it, and a dialog answered after its session
// closed still binds (the key then taken for nobody) unless its request was closed. Plasma 6
// (every session): a bind is answered at once and its session holds its own key.
class DesktopModel final : public KeyDesk {
  public:
    explicit DesktopModel(ShortcutRule rule) : rule_(rule) {}

    struct Session {
        std::string trigger;
        std::vector<std::string> carried;
        bool open = true;
        bool binding = false;
        bool giveBack = false;  // close once the bind has ended
        bool requestClosed = false;
    };

    void Bind(KeySessionId id, const std::string& trigger,
              const std::vector<std::string>& companions) override {
        Session& s = sessions_[id];
        s = Session{trigger, companions};
        s.carried.insert(s.carried.begin(), trigger);
        s.binding = true;
        ++binds_;
        if (rule_ == ShortcutRule::KeptSet) {
            for (const std::string& t : s.carried) {
                if (!kept_.count(t)) {
                    dialogs_.push_back(id);
                    ++dialogsShown_;
                    return;
                }
            }
        }
        answers_.push_back(id);
    }
    void GiveBack(KeySessionId id) override {
        Session& s = sessions_.at(id);
        if (s.binding) {
            s.giveBack = true;
            return;
        }
        Close(id);
        closes_.push_back(id);
    }
    void Keep(KeySessionId id) override { sessions_.at(id).giveBack = false; }
    void Abandon(KeySessionId id) override {
        Session& s = sessions_.at(id);
        if (s.binding)
            s.requestClosed = true;
        Close(id);
    }
    void Forget(KeySessionId) override {}

    // The portal restarts: its sessions go, and with them their grabs; what the desktop
    // keeps stays, and a dialog shown for a session that went binds nothing.
    void Restart() {
        for (auto& [id, s] : sessions_) {
            s.open = false;
            s.requestClosed = true;
        }
        grabs_.clear();
        answers_.clear();
        dialogs_.clear();
    }

    // The user answers the oldest dialog; false when none shows.
    bool AnswerDialog(Choreography& c, BindOutcome how) {
        if (dialogs_.empty())
            return false;
        const KeySessionId id = dialogs_.front();
        dialogs_.erase(dialogs_.begin());
        Finish(c, id, how);
        return true;
    }

    // Delivers the answers and closes the desktop has ready, and settles, until quiet.
    void Run(Choreography& c) {
        for (int round = 0; round < 100; ++round) {
            if (c.Unsettled()) {
                c.Settle();
                continue;
            }
            if (!answers_.empty()) {
                const KeySessionId id = answers_.front();
                answers_.erase(answers_.begin());
                Finish(c, id, BindOutcome::Bound);
                continue;
            }
            if (!closes_.empty()) {
                const KeySessionId id = closes_.front();
                closes_.erase(closes_.begin());
                c.Closed(id);
                continue;
            }
            return;
        }
        ADD_FAILURE() << "the choreography does not settle";
    }

    // The key's grab: the session that holds it (0: nobody); a grab for a closed session is
    // a key taken for nobody.
    KeySessionId GrabOf(const std::string& trigger) const {
        const auto it = grabs_.find(trigger);
        return it == grabs_.end() ? 0 : it->second;
    }
    bool TakenForNobody() const {
        for (const auto& [trigger, id] : grabs_) {
            if (!sessions_.at(id).open)
                return true;
        }
        return false;
    }
    bool DialogShows() const { return !dialogs_.empty(); }
    int DialogsShown() const { return dialogsShown_; }

  private:
    void Finish(Choreography& c, KeySessionId id, BindOutcome how) {
        Session& s = sessions_.at(id);
        s.binding = false;
        const bool bound = how == BindOutcome::Bound && !s.requestClosed;
        if (bound) {
            if (rule_ == ShortcutRule::KeptSet)
                kept_ = std::set<std::string>(s.carried.begin(), s.carried.end());
            const std::vector<std::string> grabbing =
                rule_ == ShortcutRule::KeptSet ? s.carried : std::vector<std::string>{s.trigger};
            for (const std::string& t : grabbing) {
                if (!grabs_.count(t))
                    grabs_[t] = id;
            }
        }
        if (s.requestClosed)
            return;
        if (s.giveBack) {
            Close(id);
            closes_.push_back(id);
        }
        c.BindEnded(id, how);
    }
    void Close(KeySessionId id) {
        Session& s = sessions_.at(id);
        if (!s.open)
            return;
        s.open = false;
        std::erase_if(grabs_, [id](const auto& g) { return g.second == id; });
    }

    const ShortcutRule rule_;
    std::map<KeySessionId, Session> sessions_;
    std::set<std::string> kept_;
    std::map<std::string, KeySessionId> grabs_;
    std::vector<KeySessionId> dialogs_;
    std::vector<KeySessionId> answers_;
    std::vector<KeySessionId> closes_;
    int binds_ = 0;
    int dialogsShown_ = 0;
};

// What a user does; each step is followed by everything the desktop answers at once.
enum class Step {
    Launch,   // the window opens: F2 registered
    Go,       // "GO !" or F2: Escape registered, F2 given up, a start (its session allowed)
    Add,      // the oldest dialog answered "Add"
    Cancel,   // the oldest dialog answered "Cancel"
    TimeOut,  // the oldest dialog's bind passes its deadline
    RunEnds,  // Escape given up, F2 registered
    Restart,  // the portal restarts
    Exit,     // the window closes
    AddLate,  // after the exit, the user answers what still shows
};

struct Sequence {
    const char* name;
    ShortcutRule rule;
    std::vector<Step> steps;
    int runs;     // starts answered ready
    int refused;  // starts ended with a reason in the status line
    int dialogs;  // dialogs the desktop showed in all
};

class ChoreographyTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(ChoreographyTest, KeepsEachKeyWhereItBelongs) {
    const Sequence& seq = GetParam();
    DesktopModel desktop(seq.rule);
    Choreography c(seq.rule, desktop);
    int runs = 0;
    int refused = 0;
    bool running = false;
    bool exited = false;
    const auto regard = [&](const StartVerdict& v) {
        if (v.kind == Kind::AskEis) {
            const StartVerdict e = c.EisAnswered(true, {}, true);
            ASSERT_EQ(e.kind, Kind::Ready);
            ++runs;
            running = true;
        } else if (v.kind == Kind::Ready) {
            ++runs;
            running = true;
        } else if (v.kind == Kind::Declined) {
            ++refused;
            // The window gives the keys their idle roles back.
            c.Unregister("Escape");
            c.Register("F2");
        } else {
            ASSERT_EQ(v.kind, Kind::Wait) << v.text;
        }
    };
    for (std::size_t i = 0; i < seq.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        switch (seq.steps[i]) {
            case Step::Launch:
                c.Register("F2");
                break;
            case Step::Go:
                c.Register("Escape");
                c.Unregister("F2");
                c.BeginStart(true, true);
                break;
            case Step::Add:
                ASSERT_TRUE(desktop.AnswerDialog(c, BindOutcome::Bound));
                break;
            case Step::Cancel:
                ASSERT_TRUE(desktop.AnswerDialog(c, BindOutcome::Declined));
                break;
            case Step::TimeOut:
                ASSERT_TRUE(desktop.AnswerDialog(c, BindOutcome::Refused));
                break;
            case Step::RunEnds:
                ASSERT_TRUE(running);
                running = false;
                c.Unregister("Escape");
                c.Register("F2");
                break;
            case Step::Restart:
                desktop.Restart();
                c.PortalWent();
                break;
            case Step::Exit:
                c.CancelStart();
                c.Exit();
                exited = true;
                break;
            case Step::AddLate:
                while (desktop.AnswerDialog(c, BindOutcome::Bound)) {
                }
                break;
        }
        for (int round = 0; round < 4; ++round) {
            desktop.Run(c);
            ASSERT_NO_FATAL_FAILURE(regard(c.Advance(true)));
        }
        if (exited) {
            EXPECT_EQ(desktop.GrabOf("F2"), 0u);
            EXPECT_EQ(desktop.GrabOf("Escape"), 0u);
            continue;
        }
        const bool waits = c.Phase() != StartPhase::Idle;
        if (running) {
            // A run has its stop key, grabbed for the program's Escape; F2 is free.
            EXPECT_NE(desktop.GrabOf("Escape"), 0u);
            EXPECT_EQ(c.RegisteredTrigger(desktop.GrabOf("Escape")), "Escape");
            EXPECT_EQ(desktop.GrabOf("F2"), 0u) << "F2 held during the run";
        } else if (!waits) {
            // Idle: Escape is free, and F2 the program's unless the desktop still asks or the
            // user said no.
            EXPECT_EQ(desktop.GrabOf("Escape"), 0u) << "Escape held while idle";
            const bool asked = desktop.DialogShows();
            const auto f2 = c.Outcome("F2");
            if (!asked && f2 == BindOutcome::Bound) {
                EXPECT_EQ(c.RegisteredTrigger(desktop.GrabOf("F2")), "F2");
            }
            if (!asked && !f2) {
                ADD_FAILURE() << "F2 neither bound, nor refused, nor asked about";
            }
        }
    }
    EXPECT_FALSE(desktop.TakenForNobody()) << "a key taken for nobody";
    EXPECT_EQ(runs, seq.runs);
    EXPECT_EQ(refused, seq.refused);
    EXPECT_EQ(desktop.DialogsShown(), seq.dialogs);
}

using S = Step;
constexpr ShortcutRule kGnome = ShortcutRule::KeptSet;
constexpr ShortcutRule kPlasma = ShortcutRule::EverySession;

INSTANTIATE_TEST_SUITE_P(
    Desktops, ChoreographyTest,
    ::testing::Values(
        // GNOME asks for F2 at the launch and for Escape at the first run, never after.
        Sequence{
            "GnomeAsksTwiceThenNever",
            kGnome,
            {S::Launch, S::Add, S::Go, S::Add, S::RunEnds, S::Go, S::RunEnds, S::Go, S::RunEnds},
            3,
            0,
            2},
        // "GO !" while F2's first dialog shows: Escape's bind waits for it, and carries F2,
        // so that no dialog follows the run.
        Sequence{"GnomeGoWhileF2sDialogShows",
                 kGnome,
                 {S::Launch, S::Go, S::Add, S::Add, S::RunEnds, S::Go, S::RunEnds},
                 2,
                 0,
                 2},
        // F2's first dialog cancelled, then "GO !": after the run F2 is asked for alone,
        // Escape free meanwhile (and so the next run asks for Escape again).
        Sequence{
            "GnomeF2CancelledThenGo",
            kGnome,
            {S::Launch, S::Cancel, S::Go, S::Add, S::RunEnds, S::Add, S::Go, S::Add, S::RunEnds},
            2,
            0,
            4},
        // "GO !" while F2's first dialog shows, which is then cancelled.
        Sequence{
            "GnomeGoThenF2Cancelled",
            kGnome,
            {S::Launch, S::Go, S::Cancel, S::Add, S::RunEnds, S::Add, S::Go, S::Add, S::RunEnds},
            2,
            0,
            4},
        // Escape's dialog cancelled or timed out: no run, F2 back at once.
        Sequence{"GnomeEscapeCancelled",
                 kGnome,
                 {S::Launch, S::Add, S::Go, S::Cancel, S::Go, S::Add, S::RunEnds},
                 1,
                 1,
                 3},
        Sequence{"GnomeEscapeTimedOut",
                 kGnome,
                 {S::Launch, S::Add, S::Go, S::TimeOut, S::Go, S::Add, S::RunEnds},
                 1,
                 1,
                 3},
        // The portal restarts during a run: Escape bound again alone; after the run F2 is
        // asked for again, Escape free meanwhile, and the next run asks for Escape.
        Sequence{"GnomePortalRestartsDuringARun",
                 kGnome,
                 {S::Launch, S::Add, S::Go, S::Add, S::Restart, S::RunEnds, S::Add, S::Go, S::Add,
                  S::RunEnds},
                 2,
                 0,
                 4},
        // The window closed while F2's or Escape's dialog shows: answered afterwards, it
        // binds nothing.
        Sequence{"GnomeExitWhileF2sDialogShows", kGnome, {S::Launch, S::Exit, S::AddLate}, 0, 0, 1},
        Sequence{"GnomeExitWhileEscapesDialogShows",
                 kGnome,
                 {S::Launch, S::Add, S::Go, S::Exit, S::AddLate},
                 0,
                 0,
                 2},
        Sequence{"PlasmaBindsInEverySession",
                 kPlasma,
                 {S::Launch, S::Go, S::RunEnds, S::Go, S::RunEnds},
                 2,
                 0,
                 0},
        Sequence{"PlasmaPortalRestartsDuringARun",
                 kPlasma,
                 {S::Launch, S::Go, S::Restart, S::RunEnds, S::Go, S::RunEnds},
                 2,
                 0,
                 0},
        Sequence{"PlasmaExitDuringARun", kPlasma, {S::Launch, S::Go, S::Exit}, 1, 0, 0}),
    [](const auto& c) { return std::string(c.param.name); });

// What a start waits for and what it comes to, the keys bound at once (Plasma's rule).
struct StartCase {
    const char* name;
    bool sessionLive;    // a session kept from before
    bool eisAsked;       // which has asked for its sender
    const char* answer;  // the desktop's answer to Start ("" yes, "cancel", "refuse")
    bool lostForKeys;    // the session lost while the keys bind
    bool lostForEis;     // the session lost while its sender is asked for
    bool eisUsable;
    Kind verdict;
    bool asksEis;
};

class StartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartTest, AnswersOnlyOnALiveSessionWithItsKeysBound) {
    const StartCase& sc = GetParam();
    DesktopModel desktop(ShortcutRule::EverySession);
    Choreography c(ShortcutRule::EverySession, desktop);
    c.Register("F2");
    desktop.Run(c);
    c.Register("Escape");
    c.Unregister("F2");
    c.BeginStart(sc.sessionLive, sc.eisAsked);
    StartVerdict v;
    if (!sc.sessionLive) {
        EXPECT_EQ(c.Advance(true).kind, Kind::Wait);
        v = c.SessionAnswered(std::string(sc.answer) == "" ? "" : sc.answer,
                              std::string(sc.answer) == "cancel");
    }
    bool askedEis = false;
    if (v.kind == Kind::Wait) {
        // Escape's bind not yet answered: the start waits.
        EXPECT_EQ(c.Advance(true).kind, Kind::Wait);
        EXPECT_EQ(c.KeysBinding(), "Escape");
        if (!sc.lostForKeys)
            desktop.Run(c);
        v = c.Advance(!sc.lostForKeys);
        if (v.kind == Kind::AskEis) {
            askedEis = true;
            EXPECT_EQ(c.Advance(true).kind, Kind::Wait);
            v = c.EisAnswered(sc.eisUsable, sc.eisUsable ? "" : "no sender", !sc.lostForEis);
        }
    }
    EXPECT_EQ(v.kind, sc.verdict) << v.text;
    EXPECT_EQ(askedEis, sc.asksEis);
    EXPECT_EQ(c.Phase(), StartPhase::Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartTest,
    ::testing::Values(
        StartCase{"NewSessionAsksEis", false, false, "", false, false, true, Kind::Ready, true},
        StartCase{"KeptSessionWithItsSender", true, true, "", false, false, true, Kind::Ready,
                  false},
        // A session kept from a withdrawn start has not asked yet: it asks now.
        StartCase{"KeptSessionWithoutItsSenderAsks", true, false, "", false, false, true,
                  Kind::Ready, true},
        StartCase{"UserCancelledTheSession", false, false, "cancel", false, false, true,
                  Kind::Declined, false},
        StartCase{"DesktopRefusedTheSession", false, false, "refuse", false, false, true,
                  Kind::Refused, false},
        StartCase{"KeptSessionLostWhileTheKeysBind", true, true, "", true, false, true, Kind::Lost,
                  false},
        // The portal's error for a lost session's ConnectToEIS is no refusal to fall back on.
        StartCase{"SessionLostWhileItsSenderIsAskedFor", false, false, "", false, true, true,
                  Kind::Lost, true},
        StartCase{"SenderFailed", false, false, "", false, false, false, Kind::Refused, true}),
    [](const auto& c) { return std::string(c.param.name); });

// A start withdrawn while its keys bind keeps the session the desktop allowed; one withdrawn
// while the desktop still asks does not.
TEST(StartWithdrawTest, KeepsOnlyAnAllowedSession) {
    DesktopModel desktop(ShortcutRule::EverySession);
    Choreography c(ShortcutRule::EverySession, desktop);
    c.BeginStart(false, false);
    EXPECT_FALSE(c.CancelStart());
    c.Register("Escape");
    c.BeginStart(false, false);
    EXPECT_EQ(c.SessionAnswered("", false).kind, Kind::Wait);
    EXPECT_TRUE(c.CancelStart());
    EXPECT_EQ(c.Advance(true).kind, Kind::Wait) << "a withdrawn start answered";
}

TEST(ShortcutRuleTest, GnomeNamedAnywhereInTheListKeepsASet) {
    EXPECT_EQ(ShortcutRuleFor("ubuntu:GNOME"), ShortcutRule::KeptSet);
    EXPECT_EQ(ShortcutRuleFor("GNOME"), ShortcutRule::KeptSet);
    EXPECT_EQ(ShortcutRuleFor("GNOME-Classic:GNOME"), ShortcutRule::KeptSet);
    EXPECT_EQ(ShortcutRuleFor("GNOME-Flashback"), ShortcutRule::EverySession);
    EXPECT_EQ(ShortcutRuleFor("KDE"), ShortcutRule::EverySession);
    EXPECT_EQ(ShortcutRuleFor(nullptr), ShortcutRule::EverySession);
    // Portals from before the registry list what the session's options carried: no bind.
    EXPECT_FALSE(BindsAfterListing(true, false));
    EXPECT_TRUE(BindsAfterListing(true, true));
    EXPECT_TRUE(BindsAfterListing(false, false));
}

}  // namespace
