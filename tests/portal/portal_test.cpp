// The real program against a stand-in desktop portal that can do what the desktops do: ask
// the user at Start for as long as it likes, refuse, fail, bind shortcuts or not, keep what an
// application bound before, lose a session, stall a button, be replaced; and against
// programs on the bus that pretend to be the portal.

#include <thread>

#include "tests/e2e/window_places.h"
#include "tests/portal/stand_in_fixture.h"
#include "tests/support/process.h"

namespace portal_test {
namespace {

using namespace std::chrono_literals;
namespace places = e2e::places;

constexpr const char* kAppId = "example.norvane.Tapwright";

std::string Joined(const std::vector<std::string>& log) {
    std::string text;
    for (const std::string& line : log) {
        if (line.rfind("button ", 0) != 0)
            text += line + "\n";
    }
    return text;
}

std::size_t Buttons(const std::vector<std::string>& log) {
    std::size_t n = 0;
    for (const std::string& line : log)
        n += line.rfind("button ", 0) == 0;
    return n;
}

// While the desktop asks about a start, the window answers (a double click on its caption
// rolls it up, a second one brings it back) and Escape withdraws the start after none, one or
// two of them: the desktop's request is closed, and its late yes makes no run.
class WithdrawTest : public StandInTest, public ::testing::WithParamInterface<int> {
  protected:
    // Double-clicks the caption times over, each time until the window has rolled up or come
    // back.
    void DoubleClickCaption(int times) {
        e2e::Place place;
        ASSERT_TRUE(e2e::WindowPlace(X(), Window(), place).ok());
        const int fullHeight = place.height;
        ASSERT_GT(fullHeight, 100);
        for (int n = 1; n <= times; ++n) {
            SCOPED_TRACE(n);
            const bool up = n % 2 == 1;
            ASSERT_TRUE(PointAt({100, 15}).ok());
            ASSERT_TRUE(x11test::RunXdotool({"click", "--repeat", "2", "--delay", "80", "1"}).ok());
            bool done = false;
            for (auto until = std::chrono::steady_clock::now() + kPatience;
                 !done && std::chrono::steady_clock::now() < until;
                 std::this_thread::sleep_for(20ms)) {
                ASSERT_TRUE(e2e::WindowPlace(X(), Window(), place).ok());
                done = up ? place.height < 100 : place.height == fullHeight;
            }
            EXPECT_TRUE(done) << "the window did not answer while the desktop asked";
            // Past the double-click time: the next clicks make a double-click of their own.
            std::this_thread::sleep_for(600ms);
        }
    }

    // F2 asks for a start the desktop holds; the window answers the caption's double clicks
    // while it asks, and Escape withdraws the start: the desktop's request is closed.
    void WithdrawAHeldStart() {
        ASSERT_TRUE(Press("F2"));
        ASSERT_TRUE(WaitForLog("RemoteDesktop.Start hold"));
        ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_Escape"));
        std::this_thread::sleep_for(200ms);  // the answer on its way back
        ASSERT_NO_FATAL_FAILURE(DoubleClickCaption(GetParam()));
        ASSERT_TRUE(Press("Escape")) << "Escape is bound to nothing";
        EXPECT_TRUE(WaitForLog("Request.Close")) << Joined(Log());
    }
};

TEST_P(WithdrawTest, EscapeWithdrawsTheStartAfterRollUps) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
    Set("start", "hold");
    ASSERT_NO_FATAL_FAILURE(WithdrawAHeldStart());
    EXPECT_TRUE(AnswerStart(0)) << "the desktop's late yes was not sent";
    EXPECT_FALSE(titles_->WaitForPrefix("3", 2s)) << "no countdown after the withdrawn start";
    EXPECT_EQ(Buttons(Log()), 0u);
    // F2 starts again, and this time the desktop says yes at once.
    ASSERT_NO_FATAL_FAILURE(PressF2AgainAllowed());
    EXPECT_TRUE(titles_->WaitForPrefix("100 [100]", 60s));
}

INSTANTIATE_TEST_SUITE_P(DoubleClicks, WithdrawTest, ::testing::Values(0, 1, 2),
                         [](const auto& c) { return std::to_string(c.param); });

// As a user meets it: the run's settings typed into the window first, and a desktop that says
// yes by itself a few seconds after the start. Escape after the roll-ups still withdraws the
// start before that yes.
TEST_P(WithdrawTest, EscapeWithdrawsTypedSettingsBeforeTheDesktopsOwnYes) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
    ASSERT_TRUE(Settings("5", "20").ok());
    Set("start", "hold");
    Set("hold_for", "8000");
    ASSERT_NO_FATAL_FAILURE(WithdrawAHeldStart());
    // Past the desktop's own yes, which a withdrawn start no longer gets.
    std::this_thread::sleep_for(9s);
    EXPECT_EQ(Count("yes after the hold"), 0u) << Joined(Log());
    EXPECT_FALSE(titles_->WaitForPrefix("3", 1s)) << "no countdown after the withdrawn start";
    EXPECT_EQ(Buttons(Log()), 0u);
}

// Closing the window while the desktop asks closes the desktop's request with it.
TEST_F(StandInTest, ClosingTheWindowWhileTheDesktopAsksClosesTheRequest) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    Set("start", "hold");
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("RemoteDesktop.Start hold"));
    ASSERT_TRUE(ClickAt(places::kCloseButton).ok());
    int status = -1;
    ASSERT_TRUE(WaitForExit(status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(WaitForLog("Request.Close"));
}

// What the desktop answers at Start: a yes starts the run; the desktop's no or an error is a
// message box and no run; the user's Cancel in the dialog is no error: no box, no run, and the
// status line says so. F2 is back for the next start in every case.
struct StartCase {
    const char* name;
    const char* start;
    bool runs;
    bool box;
};

class StartAnswerTest : public StandInTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartAnswerTest, DecidesTheRun) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(Settings("3", "0").ok());
    Set("start", GetParam().start);
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    if (GetParam().runs) {
        EXPECT_TRUE(WaitForLog("button 272 0", 3));
        EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
        EXPECT_EQ(Buttons(Log()), 6u);
    } else if (GetParam().box) {
        EXPECT_TRUE(ErrorBoxShows());
        EXPECT_EQ(Buttons(Log()), 0u);
    } else {
        // F2 is back and starts again; the desktop says yes this time. A box for the Cancel
        // would still be open by then.
        ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2", 2));
        EXPECT_EQ(Buttons(Log()), 0u);
        Set("start", "allow");
        std::this_thread::sleep_for(200ms);  // the answer on its way back
        ASSERT_TRUE(Press("F2"));
        EXPECT_TRUE(WaitForLog("button 272 0", 3));
        EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
        EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, StartAnswerTest,
                         ::testing::Values(StartCase{"Allowed", "allow", true, false},
                                           StartCase{"RefusedByTheDesktop", "refuse", false, true},
                                           StartCase{"CancelledByTheUser", "cancel", false, false},
                                           StartCase{"Failed", "error", false, true}),
                         [](const auto& c) { return std::string(c.param.name); });

// An Activated that another program sends, with the F2 session's path, starts nothing; the
// portal's own does.
TEST_F(StandInTest, ActivatedFromAnotherProgramStartsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
    std::string sender;
    for (const std::string& line : Log()) {
        const auto at = line.find("sender=");
        if (line.rfind("GlobalShortcuts.CreateSession", 0) == 0 && at != std::string::npos)
            sender = line.substr(at + 8);
    }
    ASSERT_FALSE(sender.empty());
    for (char& c : sender)
        c = c == '.' ? '_' : c;
    const std::string session = "/org/freedesktop/portal/desktop/session/" + sender;
    for (const char* id : {"tapwright_F2", "hotkey"}) {
        sd_bus_message* m = nullptr;
        ASSERT_GE(sd_bus_message_new_signal(Bus(), &m, "/org/freedesktop/portal/desktop",
                                            "org.freedesktop.portal.GlobalShortcuts", "Activated"),
                  0);
        ASSERT_GE(sd_bus_message_append(m, "ost", (session + "/tapwright_F2").c_str(), id,
                                        std::uint64_t{0}),
                  0);
        ASSERT_GE(sd_bus_message_append(m, "a{sv}", 0), 0);
        ASSERT_GE(sd_bus_send(Bus(), m, nullptr), 0);
        sd_bus_message_unref(m);
    }
    sd_bus_flush(Bus());
    EXPECT_FALSE(titles_->WaitForPrefix("3", 2s)) << "a forged Activated started a run";
    EXPECT_EQ(Count("RemoteDesktop.CreateSession"), 0u);
    ASSERT_TRUE(Press("F2"));
    EXPECT_TRUE(titles_->WaitForPrefix("3", kPatience));
}

// How a desktop binds: GNOME 48 refuses a program without an app id and answers 2 although
// it bound the keys; Plasma 6 and GNOME keep a binding per app id and shortcut id, and from
// 6.7.4 a stored key works only once bound again. In every case F2 starts the first run and,
// after it, a second; Escape stops a run.
struct BindCase {
    const char* name;
    const char* bind;
    std::vector<std::string> portalArgs;
};

class BindTest : public StandInTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindTest, F2StartsEachRunAndEscapeStopsIt) {
    ASSERT_NO_FATAL_FAILURE(StartPortal(GetParam().portalArgs));
    Set("bind", GetParam().bind);
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(Settings("1000", "20").ok());
    std::size_t before = 0;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2", run) ||
                    WaitForLog("ListShortcuts tapwright_F2", run));
        std::this_thread::sleep_for(200ms);  // the answer on its way back
        const std::size_t titles = titles_->Titles().size();
        ASSERT_TRUE(Press("F2")) << "F2 is bound to nothing";
        // This run's own countdown and clicks, not the last one's.
        ASSERT_TRUE(WaitForNewTitle("10 [1000]", titles)) << Joined(Log());
        ASSERT_TRUE(WaitForButtons(before + 20)) << "the run does not click";
        ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_Escape", run));
        EXPECT_TRUE(Press("Escape"));
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << Joined(Log());
        const std::size_t buttons = Buttons(Log());
        EXPECT_LT(buttons - before, 2000u) << "Escape did not stop the run";
        before = buttons;
    }
    for (const std::string& line : Log()) {
        if (line.rfind("RemoteDesktop.CreateSession", 0) == 0 ||
            line.rfind("GlobalShortcuts.CreateSession", 0) == 0) {
            EXPECT_NE(line.find(std::string("app=") + kAppId), std::string::npos) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, BindTest,
                         ::testing::Values(BindCase{"RefusesWithoutAppId", "noappid", {}},
                                           BindCase{"AnswersCode2WithTheShortcuts", "code2", {}},
                                           BindCase{"KeepsBindingsPerAppAndShortcutId",
                                                    "bound",
                                                    {"--app-id-for-all", kAppId}}),
                         [](const auto& c) { return std::string(c.param.name); });

// A key given up while the desktop is still binding it (a desktop asks the user at a key's
// first bind, and binds it once answered, whatever became of the session meanwhile) keeps its
// session until that answer. A start waits for Escape's bind; withdrawn meanwhile, and asked
// for again, its Escape takes that session back instead of waiting for it: once the user
// answers, the run begins, Escape stops it, and the session closes, giving the key back.
TEST_F(StandInTest, AKeyRegisteredAgainWhileTheDesktopStillBindsItTakesItsSessionBack) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(Settings("100000", "20").ok());
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
    std::this_thread::sleep_for(200ms);  // the answer on its way back
    Set("bind", "hold");
    ASSERT_TRUE(Press("F2"));
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_Escape"));
    EXPECT_FALSE(titles_->WaitForPrefix("3", 1s)) << "a countdown before Escape was bound";
    Set("bind", "bound");
    ASSERT_TRUE(ClickAt(places::kStopButton).ok());
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2", 2));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Count("Session.Close shortcuts tapwright_Escape"), 0u) << "closed while binding";

    ASSERT_TRUE(Press("F2"));
    EXPECT_FALSE(titles_->WaitForPrefix("3", 1s)) << "a countdown before Escape was bound";
    EXPECT_EQ(Buttons(Log()), 0u);
    ASSERT_TRUE(AnswerBinds());
    ASSERT_TRUE(WaitForButtons(20)) << "the run does not click once Escape is bound";
    EXPECT_EQ(Count("Session.Close shortcuts tapwright_Escape"), 0u)
        << "the session the new run needs was closed";
    EXPECT_TRUE(Press("Escape"));
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "Escape stopped the run";
    EXPECT_EQ(Count("GlobalShortcuts.CreateSession tapwright_Escape"), 1u) << Joined(Log());
    ASSERT_TRUE(WaitForLog("Session.Close shortcuts tapwright_Escape"));
    EXPECT_FALSE(Press("Escape")) << "Escape is still somebody's after the run";
    EXPECT_EQ(Count("taken"), 0u) << Joined(Log());
}

// GNOME 48 and later keep of an application exactly the shortcuts of its last bind, ask
// ("Add Keyboard Shortcuts") about any id a bind carries that they do not keep, and grab a
// key for the first session that binds it. The start-up asks once (F2); the first run asks
// (Escape) before its countdown, and the runs after it ask nothing; F2 reaches other programs
// during a run, Escape after it.
TEST_F(StandInTest, OnGnomeTheDesktopAsksBeforeTheCountdownAndNotAfterTheFirstRun) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    Set("provider", "sets");
    ASSERT_NO_FATAL_FAILURE(StartTapwright({"XDG_CURRENT_DESKTOP=ubuntu:GNOME"}));
    ASSERT_TRUE(Settings("100000", "20").ok());
    ASSERT_TRUE(WaitForLog("dialog tapwright_F2"));
    ASSERT_TRUE(AnswerBinds());
    ASSERT_TRUE(WaitForLog("grab F2"));
    std::this_thread::sleep_for(200ms);  // the answer on its way back

    ASSERT_TRUE(Press("F2"));
    ASSERT_TRUE(WaitForLog("dialog tapwright_Escape")) << Joined(Log());
    EXPECT_FALSE(titles_->WaitForPrefix("3", 2s)) << "the countdown began while the desktop asks";
    EXPECT_EQ(Buttons(Log()), 0u);
    ASSERT_TRUE(AnswerBinds());
    ASSERT_TRUE(titles_->WaitForPrefix("10 [100000]", kPatience)) << Joined(Log());
    ASSERT_TRUE(WaitForLog("Session.Close shortcuts tapwright_F2"));
    EXPECT_FALSE(Press("F2")) << "F2 is held during the run";
    for (std::size_t run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 2) {
            const std::size_t before = Buttons(Log());
            ASSERT_TRUE(Press("F2"));
            ASSERT_TRUE(WaitForLog("grab Escape", 2)) << Joined(Log());
            ASSERT_TRUE(WaitForButtons(before + 20)) << "the second run does not click";
        }
        EXPECT_TRUE(Press("Escape")) << Joined(Log());
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
        ASSERT_TRUE(WaitForLog("Session.Close shortcuts tapwright_Escape", run));
        EXPECT_FALSE(Press("Escape")) << "Escape is held after the run";
        ASSERT_TRUE(WaitForLog("grab F2", run + 1));
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(Count("dialog"), 2u) << Joined(Log());
}

// A run starts only with its stop key: where the user cancels Escape's "Add Keyboard
// Shortcuts" (GNOME) or the desktop refuses it, the start ends quietly (no countdown, no
// click, no box) and F2 starts again; bound the next time, Escape stops that run.
struct StopKeyCase {
    const char* name;
    bool gnome;
};

class StopKeyTest : public StandInTest, public ::testing::WithParamInterface<StopKeyCase> {};

TEST_P(StopKeyTest, NoRunWithoutEscape) {
    const bool gnome = GetParam().gnome;
    if (gnome) {
        ASSERT_NO_FATAL_FAILURE(StartPortal({"--gnome"}));
        ASSERT_NO_FATAL_FAILURE(StartTapwright({"XDG_CURRENT_DESKTOP=GNOME"}));
        ASSERT_TRUE(WaitForLog("dialog tapwright_F2"));
        ASSERT_TRUE(AnswerBinds());
        ASSERT_TRUE(WaitForLog("grab F2"));
    } else {
        ASSERT_NO_FATAL_FAILURE(StartPortal());
        ASSERT_NO_FATAL_FAILURE(StartTapwright());
        ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
        Set("refuse", "tapwright_Escape");
    }
    ASSERT_TRUE(Settings("100000", "20").ok());
    std::this_thread::sleep_for(200ms);  // the answer on its way back
    ASSERT_TRUE(Press("F2"));
    if (gnome) {
        ASSERT_TRUE(WaitForLog("dialog tapwright_Escape"));
        ASSERT_TRUE(CancelBinds());
    } else {
        ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_Escape"));
    }
    EXPECT_FALSE(titles_->WaitForPrefix("3", 2s)) << "a countdown without Escape";
    EXPECT_EQ(Buttons(Log()), 0u) << "clicks without Escape";
    EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE);

    // F2 is back: the next start asks again, and runs once Escape is bound.
    if (!gnome) {
        ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2", 2));
        Set("refuse", "");
    }
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Press("F2")) << "F2 did not come back";
    if (gnome) {
        ASSERT_TRUE(WaitForLog("dialog tapwright_Escape", 2));
        ASSERT_TRUE(AnswerBinds());
    }
    ASSERT_TRUE(WaitForButtons(20)) << Joined(Log());
    EXPECT_TRUE(Press("Escape"));
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
}

INSTANTIATE_TEST_SUITE_P(Binds, StopKeyTest,
                         ::testing::Values(StopKeyCase{"CancelledInGnomesDialog", true},
                                           StopKeyCase{"RefusedByTheDesktop", false}),
                         [](const auto& c) { return std::string(c.param.name); });

// On GNOME, no Escape grabbed while no run is active and F2 bound when it is: a start asked
// for while F2's first dialog shows (the user answers whatever dialog is on top), after F2's
// first dialog was cancelled, and after the portal restarted during a run (the desktop keeps
// its shortcuts meanwhile).
enum class IdleCase { GoWhileF2sDialogShows, F2sDialogCancelled, PortalRestartsDuringARun };

class IdleKeysTest : public StandInTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleKeysTest, EscapeFreeAndF2BoundAfterTheRun) {
    const std::string kept = BusFolder() + "/kept.json";
    ASSERT_NO_FATAL_FAILURE(StartPortal({"--gnome", "--kept", kept}));
    ASSERT_NO_FATAL_FAILURE(StartTapwright({"XDG_CURRENT_DESKTOP=GNOME"}));
    ASSERT_TRUE(Settings("100000", "20").ok());
    ASSERT_TRUE(WaitForLog("dialog tapwright_F2"));
    switch (GetParam()) {
        case IdleCase::GoWhileF2sDialogShows: {
            ASSERT_TRUE(ClickAt(places::kGoButton).ok());
            const auto until = std::chrono::steady_clock::now() + kPatience;
            while (Buttons(Log()) < 20 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(500ms);
                if (!AnswerDialogFor("tapwright_Escape"))
                    AnswerDialogFor("tapwright_F2");
            }
            ASSERT_GE(Buttons(Log()), 20u) << Joined(Log());
            break;
        }
        case IdleCase::F2sDialogCancelled:
            ASSERT_TRUE(CancelBinds());
            std::this_thread::sleep_for(200ms);
            ASSERT_TRUE(ClickAt(places::kGoButton).ok());
            ASSERT_TRUE(WaitForLog("dialog tapwright_Escape"));
            ASSERT_TRUE(AnswerBinds());
            ASSERT_TRUE(WaitForButtons(20)) << Joined(Log());
            break;
        case IdleCase::PortalRestartsDuringARun:
            ASSERT_TRUE(AnswerBinds());
            ASSERT_TRUE(WaitForLog("grab F2"));
            std::this_thread::sleep_for(200ms);
            ASSERT_TRUE(Press("F2"));
            ASSERT_TRUE(WaitForLog("dialog tapwright_Escape"));
            ASSERT_TRUE(AnswerBinds());
            ASSERT_TRUE(WaitForButtons(20)) << Joined(Log());
            // The run ends with the box: its input session went with the portal.
            ASSERT_NO_FATAL_FAILURE(StartPortal({"--replace", "--gnome", "--kept", kept}));
            ASSERT_TRUE(ErrorBoxShows());
            break;
    }
    if (GetParam() != IdleCase::PortalRestartsDuringARun) {
        EXPECT_TRUE(Press("Escape"));
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    }
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2")) << Joined(Log());
    std::this_thread::sleep_for(500ms);  // the binds and closes of the run's end
    EXPECT_FALSE(Press("Escape")) << "Escape held while no run is active\n" << Joined(Log());
    AnswerBinds();  // F2 asked for again, where the desktop no longer keeps it
    ASSERT_TRUE(WaitForLog("grab F2")) << Joined(Log());
    std::this_thread::sleep_for(200ms);
    if (GetParam() != IdleCase::PortalRestartsDuringARun) {
        const std::size_t before = Buttons(Log());
        ASSERT_TRUE(Press("F2")) << "F2 dead after the run\n" << Joined(Log());
        // Escape asked for again where F2 was (the desktop keeps one set).
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (Buttons(Log()) < before + 20 && std::chrono::steady_clock::now() < until) {
            AnswerBinds();
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_GE(Buttons(Log()), before + 20) << Joined(Log());
        EXPECT_TRUE(Press("Escape"));
        EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    }
    EXPECT_EQ(Count("taken"), 0u) << Joined(Log());
}

INSTANTIATE_TEST_SUITE_P(Gnome, IdleKeysTest,
                         ::testing::Values(IdleCase::GoWhileF2sDialogShows,
                                           IdleCase::F2sDialogCancelled,
                                           IdleCase::PortalRestartsDuringARun),
                         [](const auto& c) {
                             switch (c.param) {
                                 case IdleCase::GoWhileF2sDialogShows:
                                     return std::string("GoWhileF2sDialogShows");
                                 case IdleCase::F2sDialogCancelled:
                                     return std::string("F2sDialogCancelled");
                                 default:
                                     return std::string("PortalRestartsDuringARun");
                             }
                         });

// The window closed while GNOME's "Add Keyboard Shortcuts" shows, for F2 as the program
// starts or for Escape at a start: the program closes the bind's request and every session
// before it ends, so that the dialog, answered after it has gone, binds nothing.
class ExitTest : public StandInTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitTest, LeavesNoKeyTakenForNobody) {
    const bool atStart = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartPortal({"--gnome"}));
    ASSERT_NO_FATAL_FAILURE(StartTapwright({"XDG_CURRENT_DESKTOP=GNOME"}));
    ASSERT_TRUE(WaitForLog("dialog tapwright_F2"));
    if (atStart) {
        ASSERT_TRUE(AnswerBinds());
        ASSERT_TRUE(WaitForLog("grab F2"));
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(Press("F2"));
        ASSERT_TRUE(WaitForLog("dialog tapwright_Escape"));
    }
    ASSERT_TRUE(ClickAt(places::kCloseButton).ok());
    int status = -1;
    ASSERT_TRUE(WaitForExit(status));
    EXPECT_EQ(status, 0);
    std::this_thread::sleep_for(200ms);  // the portal hears that the program has gone
    AnswerBinds();
    EXPECT_EQ(Count("taken"), 0u) << Joined(Log());
    EXPECT_FALSE(Press("F2")) << "F2 taken after the exit";
    EXPECT_FALSE(Press("Escape")) << "Escape taken after the exit";
    EXPECT_GE(Count("Request.Close"), 1u) << Joined(Log());
    if (atStart) {
        EXPECT_EQ(Count("Session.Close input"), 1u) << Joined(Log());
    }
}

INSTANTIATE_TEST_SUITE_P(Gnome, ExitTest, ::testing::Bool(), [](const auto& c) {
    return std::string(c.param ? "WhileEscapesDialogShows" : "WhileF2sDialogShows");
});

// A kept input session the desktop ends while a later start waits for Escape's bind: that
// start ends with the box, no countdown, no run that counts clicks it cannot send.
TEST_F(StandInTest, AKeptSessionLostWhileTheStartWaitsEndsTheStartWithTheBox) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright({"XDG_CURRENT_DESKTOP=GNOME"}));
    ASSERT_TRUE(Settings("20", "20").ok());
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Press("F2"));
    ASSERT_TRUE(WaitForButtons(40));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2", 2));
    std::this_thread::sleep_for(200ms);
    Set("bind", "hold");
    const std::size_t titles = titles_->Titles().size();
    ASSERT_TRUE(Press("F2"));
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_Escape", 2));
    ASSERT_TRUE(CloseSessions("input"));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(AnswerBinds());
    EXPECT_TRUE(ErrorBoxShows());
    EXPECT_FALSE(WaitForNewTitle("3", titles, 1s)) << "a countdown on a lost session";
    EXPECT_EQ(Buttons(Log()), 40u);
}

// The desktop ends the input session while its consent dialog shows: the user's yes that
// follows starts no run, and the box says why.
TEST_F(StandInTest, ASessionEndedWhileItsDialogShowsStartsNoRun) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    Set("start", "hold");
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("RemoteDesktop.Start hold"));
    ASSERT_TRUE(CloseSessions("input"));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(AnswerStart(0));
    EXPECT_TRUE(ErrorBoxShows());
    EXPECT_FALSE(titles_->WaitForPrefix("3", 1s));
    EXPECT_EQ(Buttons(Log()), 0u);
}

// A button the portal refuses (every button, or the press alone): the run stops at once with
// the box, after one click, and the press is followed by its release all the same. A press
// the portal never answers: the run stops with the box, and no release follows, which could
// reach the desktop before the press still under way there; the session is closed instead,
// which releases it.
struct UntakenCase {
    const char* buttons;
    bool released;
};

class UntakenButtonTest : public StandInTest, public ::testing::WithParamInterface<UntakenCase> {};

TEST_P(UntakenButtonTest, StopsTheRunAndLeavesNoButtonDown) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    Set("buttons", GetParam().buttons);
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(ErrorBoxShows());
    EXPECT_EQ(Count("button 272 1"), 1u);
    if (GetParam().released) {
        EXPECT_EQ(Count("button 272 0"), 1u) << "the press was left without its release";
        return;
    }
    ASSERT_TRUE(WaitForLog("Session.Close input")) << Joined(Log());
    const std::vector<std::string> log = Log();
    EXPECT_EQ(Buttons(log), 1u) << "a release that may overtake its press";
}

INSTANTIATE_TEST_SUITE_P(Answers, UntakenButtonTest,
                         ::testing::Values(UntakenCase{"stall", false}, UntakenCase{"fail", true},
                                           UntakenCase{"failpress", true}),
                         [](const auto& c) { return std::string(c.param.buttons); });

// A desktop that takes each press in a second and a half is slow, not gone: the run makes
// every click, no box shows, and the next start uses the same session.
TEST_F(StandInTest, ASlowDesktopKeepsItsSession) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(Settings("2", "0").ok());
    Set("buttons", "slowpress");
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("button 272 0", 2));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    Set("buttons", "take");
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("button 272 0", 4));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_EQ(Buttons(Log()), 8u);
    EXPECT_EQ(Count("RemoteDesktop.CreateSession"), 1u) << "the slow session was given up";
    EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE);
}

// A session the desktop ends during a long wait stops the run at once with the box; one that
// ends while no run uses it is made again at the next start, before its countdown.
TEST_F(StandInTest, ALostSessionStopsTheRunAtOnceAndIsMadeAgainWhenIdle) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(Settings("2", "0").ok());
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("button 272 0", 2));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    ASSERT_TRUE(CloseSessions("input"));  // while idle
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("button 272 0", 4));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_EQ(Count("RemoteDesktop.CreateSession"), 2u);
    EXPECT_EQ(Buttons(Log()), 8u);
    EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE);

    ASSERT_TRUE(Settings("5", "60000").ok());
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(titles_->WaitForPrefix("1 [5]", kPatience));
    ASSERT_TRUE(WaitForLog("button 272 0", 5));
    ASSERT_TRUE(CloseSessions("input"));  // in the minute's wait
    EXPECT_TRUE(ErrorBoxShows());
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
}

// While the worker clicks without pause the input connection is its own; a session the
// desktop ends then still stops the run at once with the box, by its Closed signal alone:
// the portal here goes on taking the buttons of the ended session.
TEST_F(StandInTest, ASessionEndedWhileClickingWithoutPauseStopsTheRun) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    Set("after_end", "take");
    ASSERT_TRUE(Settings("1000000", "0").ok());
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("button 272 0", 20));
    ASSERT_TRUE(CloseSessions("input"));
    EXPECT_TRUE(ErrorBoxShows());
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
}

// A portal replaced by another (xdg-desktop-portal -r): F2 is bound again in the new one,
// which hears the program's app id first, and starts a run there.
TEST_F(StandInTest, AReplacedPortalGetsF2Again) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
    ASSERT_NO_FATAL_FAILURE(StartPortal({"--replace"}));
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
    const std::vector<std::string> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), std::string("Register ") + kAppId);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Press("F2"));
    EXPECT_TRUE(titles_->WaitForPrefix("3", kPatience));
}

// A portal that names its requests itself (from before handle_token) says where in its reply:
// the program follows that path for the answer, and closes that one when it withdraws.
TEST_F(StandInTest, ARequestIsFollowedWhereThePortalPutIt) {
    ASSERT_NO_FATAL_FAILURE(StartPortal({"--own-request-tokens"}));
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(Settings("3", "0").ok());
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
    Set("start", "hold");
    std::this_thread::sleep_for(200ms);  // the answer on its way back
    ASSERT_TRUE(Press("F2")) << "F2 is bound to nothing";
    ASSERT_TRUE(WaitForLog("RemoteDesktop.Start hold"));
    ASSERT_TRUE(ClickAt(places::kStopButton).ok());
    EXPECT_TRUE(WaitForLog("Request.Close standin")) << Joined(Log());
    ASSERT_NO_FATAL_FAILURE(PressF2AgainAllowed());
    EXPECT_TRUE(WaitForLog("button 272 0", 3));
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
}

// A portal replaced while the program tells it its name (the answer never comes): the next
// portal hears the name before any other call, which it would refuse after one, and F2 works
// there.
TEST_F(StandInTest, APortalReplacedWhileItHearsTheNameLetsTheNextOneHearItFirst) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2"));
    ASSERT_NO_FATAL_FAILURE(StartPortal({"--replace", "--hold-register"}));
    ASSERT_TRUE(WaitForLog("Register"));
    ASSERT_NO_FATAL_FAILURE(StartPortal({"--replace"}));
    ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2")) << Joined(Log());
    const std::vector<std::string> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), std::string("Register ") + kAppId) << Joined(log);
    std::this_thread::sleep_for(200ms);  // the answer on its way back
    ASSERT_TRUE(Press("F2"));
    EXPECT_TRUE(titles_->WaitForPrefix("3", kPatience));
}

// A registry that takes 11 s to answer (a portal starting up): the calls queued behind it
// get their own patience from when they go out, and F2 is bound.
TEST_F(StandInTest, ACallsPatienceStartsWhenItIsSent) {
    ASSERT_NO_FATAL_FAILURE(StartPortal({"--slow-register", "11000"}));
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    ASSERT_TRUE(WaitForLog("Register"));
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (Count("BindShortcuts tapwright_F2") == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(Count("BindShortcuts tapwright_F2"), 1u) << Joined(Log());
    std::this_thread::sleep_for(200ms);  // the answer on its way back
    ASSERT_TRUE(Press("F2"));
    EXPECT_TRUE(titles_->WaitForPrefix("3", kPatience));
}

// A session bus that refuses the program's watches (here by a limit on each connection's
// match rules): none at all, so that the portal's name cannot be followed; none past the
// first, so that F2's presses and every answer cannot be heard; none past the second, so that
// the end of the input session cannot be heard. The program goes on, and a start shows why
// it cannot click, instead of taking an unheard watch for a working one.
class RefusedWatchTest : public StandInTest, public ::testing::WithParamInterface<int> {
  protected:
    RefusedWatchTest() { matchRuleLimit_ = GetParam(); }
};

TEST_P(RefusedWatchTest, AStartSaysItCannotClick) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(StartTapwright());
    std::this_thread::sleep_for(500ms);  // the bus's refusals on their way back
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    EXPECT_TRUE(ErrorBoxShows()) << Joined(Log());
    EXPECT_EQ(Count("RemoteDesktop.Start"), 0u) << Joined(Log());
    EXPECT_EQ(Buttons(Log()), 0u);
}

INSTANTIATE_TEST_SUITE_P(MatchRules, RefusedWatchTest, ::testing::Values(0, 1, 2),
                         [](const auto& c) { return std::to_string(c.param); });

// Both connections go to the bus found first: here only the runtime folder names it.
TEST_F(StandInTest, ClicksGoToTheBusTheHotkeysFound) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(
        StartTapwright({"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + BusFolder()}));
    ASSERT_TRUE(Settings("2", "0").ok());
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("button 272 0", 2));
    EXPECT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_EQ(Buttons(Log()), 4u);
}

// A Wayland session without Xwayland: the program says why and ends with status 1.
TEST(SessionChoiceProgramTest, AWaylandSessionWithoutXwaylandIsRefusedWithAMessage) {
    std::string error;
    auto program = x11test::ChildProcess::Start(
        {TAPWRIGHT_PATH}, error,
        {"DISPLAY=", "WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"});
    ASSERT_TRUE(program) << error;
    const std::string message = program->ReadRest(x11test::ChildProcess::Stream::Err, kPatience);
    int status = -1;
    ASSERT_TRUE(program->Wait(kPatience, status));
    EXPECT_EQ(status, 1);
    EXPECT_NE(message.find("Xwayland"), std::string::npos) << message;
}

}  // namespace
}  // namespace portal_test
