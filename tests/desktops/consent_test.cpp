// What the desktop's questions do to the real program: refused consent to its clicks starts
// no run and says why; given, "GO !" and "STOP" with the mouse run and stop a run, which is
// all a desktop without hotkeys (GNOME 43 to 47) leaves the user.

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "tests/desktops/portal_fixture.h"
#include "tests/desktops/window_ping.h"
#include "tests/e2e/window_places.h"
#include "tests/support/process.h"

namespace wayland_test {
namespace {

using namespace std::chrono_literals;

class ConsentTest : public PortalProgramTest {};

// "GO !" with consent refused: no countdown, and the program goes on. GNOME's dialog is
// answered with its "Cancel", the user's own no, which shows no error box; Plasma's refusal
// comes from its permission store.
TEST_F(ConsentTest, RefusedConsentStartsNoRun) {
    if (!AsksConsent())
        GTEST_SKIP() << "this desktop asks nobody";
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_TRUE(AnswersPing(Window(), kPatience)) << "the idle window answers a ping";
    ASSERT_NO_FATAL_FAILURE(PrepareConsent(false));
    const Result clicked = ClickInWindow(e2e::places::kGoButton);
    ASSERT_TRUE(clicked.ok()) << clicked.error();
    ASSERT_NO_FATAL_FAILURE(AnswerConsent(false));
    EXPECT_FALSE(titles_->WaitForPrefix("3", 1500ms)) << "no countdown";
    if (Kind() == Desktop::Gnome) {
        EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE)
            << "an error box for the user's Cancel";
    }
    int status = 0;
    EXPECT_FALSE(Program().Wait(0ms, status)) << "the program still runs";
}

class MouseRunTest : public PortalProgramTest {
  protected:
    void SetUp() override {
        PortalProgramTest::SetUp();
        // KWin 5.27 moves its own pointer with Xwayland's, onto the program's window, where
        // the run would click; the F2 cases cover that desktop.
        if (!IsSkipped() && !HasFatalFailure() && Kind() == Desktop::Kde && Version() < 6)
            GTEST_SKIP() << "the mouse on the window moves Plasma 5.27's pointer there";
    }
};

// Where the desktop binds no hotkeys, F2 is nobody's. "GO !" clicked with the mouse starts a run
// once the desktop has asked, its clicks reach the witness, and "STOP" ends it with no click
// afterwards. The witness stays over the program's window meanwhile: the mouse reaches that through
// Xwayland, the clicks go where the desktop's pointer stands, on the witness.
TEST_F(MouseRunTest, GoAndStopWithTheMouseRunAndEndARun) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("100000", "20").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    Screenshot("mouse-run-start");  // for a person: the status line says what is missing
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    if (!HasHotkeys()) {
        ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
        ASSERT_TRUE(witness_->WaitForKeys(2, kPatience)) << "F2 reaches the focused window";
    }

    ASSERT_NO_FATAL_FAILURE(PrepareConsent(true));
    Result clicked = ClickInWindow(e2e::places::kGoButton);
    ASSERT_TRUE(clicked.ok()) << clicked.error();
    ASSERT_NO_FATAL_FAILURE(AnswerConsent(true));
    ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience)) << "the countdown";
    ASSERT_TRUE(witness_->WaitForButtons(20, kPatience)) << "it clicks on the witness";

    clicked = ClickInWindow(e2e::places::kStopButton);
    ASSERT_TRUE(clicked.ok()) << clicked.error();
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ended";
    ASSERT_NO_FATAL_FAILURE(ExpectNoClickAfterTheStop());
    const std::vector<std::string> titles = titles_->Titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string("3")), 1) << "one run";
}

}  // namespace
}  // namespace wayland_test
