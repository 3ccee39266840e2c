// Click runs of the real program in a Wayland session (KDE Plasma, GNOME): F2 and Escape
// pressed on the desktop's keyboard while the witness has the focus, the clicks seen by the
// witness, the run followed through the window's title (the task-bar title, which shows the
// status texts). Where the desktop asks before the program may click, the test answers at the
// first start of each program run.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/e2e/window_places.h"
#include "tests/support/process.h"
#include "tests/wayland/kde_fixture.h"

namespace wayland_test {
namespace {

using namespace std::chrono_literals;
using platform::wayland::kButtonLeft;
using platform::wayland::kButtonMiddle;
using platform::wayland::kButtonRight;

bool HasKey(const std::vector<InputEvent>& keys, int code, bool pressed) {
    for (const InputEvent& k : keys) {
        if (k.code == code && k.pressed == pressed)
            return true;
    }
    return false;
}

class KdeRunTest : public KdeProgramTest {
  protected:
    void SetUp() override {
        KdeProgramTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure() && !HasHotkeys())
            GTEST_SKIP() << "the desktop binds no hotkeys (see MouseRunTest)";
    }
    // F2 on the desktop's keyboard, with the desktop's consent where it asks for it.
    void StartWithF2() {
        ASSERT_NO_FATAL_FAILURE(PrepareConsent(true));
        ASSERT_NO_FATAL_FAILURE(PressKey(kKeyF2));
        ASSERT_NO_FATAL_FAILURE(AnswerConsent(true));
    }
};

// F2 pressed in another window starts a run with the defaults: 100 clicks of the left button
// reach that window. Afterwards Escape is nobody's hotkey and reaches the window itself.
TEST_F(KdeRunTest, F2WithTheDefaultsClicksTheLeftButton100Times) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(titles_->WaitForPrefix("100 [100]", 60s));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    ASSERT_TRUE(witness_->WaitForButtons(200, kPatience));
    EXPECT_FALSE(witness_->WaitForButtons(201, 1s)) << "no click after the last";
    ExpectClicks(witness_->Buttons(), 100, kButtonLeft);
    EXPECT_FALSE(HasKey(witness_->Keys(), kKeyF2, true)) << "F2 was the program's hotkey";

    witness_->Clear();
    ASSERT_NO_FATAL_FAILURE(PressKey(kKeyEscape));
    ASSERT_TRUE(witness_->WaitForKeys(2, kPatience));
    EXPECT_EQ(witness_->Keys(),
              (std::vector<InputEvent>{{false, kKeyEscape, true}, {false, kKeyEscape, false}}));
}

// Escape pressed in another window stops a run: no click follows. F2 during the run is not
// bound and starts nothing.
TEST_F(KdeRunTest, EscapeStopsTheRunAndF2DuringItStartsNoOther) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("1000", "20").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(titles_->WaitForPrefix("10 [1000]", kPatience));
    const std::size_t keys = witness_->Keys().size();
    ASSERT_NO_FATAL_FAILURE(PressKey(kKeyF2));
    ASSERT_TRUE(witness_->WaitForKeys(keys + 2, kPatience));
    EXPECT_TRUE(HasKey(witness_->Keys(), kKeyF2, true)) << "F2 is free during a run";

    ASSERT_NO_FATAL_FAILURE(PressKey(kKeyEscape));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_FALSE(HasKey(witness_->Keys(), kKeyEscape, true)) << "Escape was the program's";

    const std::size_t count = witness_->Buttons().size();
    EXPECT_FALSE(witness_->WaitForButtons(count + 1, 1s)) << "no click after the stop";
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ASSERT_EQ(buttons.size() % 2, 0u) << "the last press was released";
    ExpectClicks(buttons, buttons.size() / 2, kButtonLeft);

    // One run only, and it stopped early: the countdown came once, the progress went on to
    // far less than 1000, and the stop came at the click after the last one shown (the title
    // shows "Stopped at " for as long as the display frame lets it, which may be not at all).
    const std::vector<std::string> titles = titles_->Titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string("3")), 1);
    int lastShown = 0;
    for (const std::string& t : titles) {
        int n = 0;
        if (std::sscanf(t.c_str(), "%d [1000]", &n) == 1)
            lastShown = n;
        if (t.rfind("Stopped at ", 0) == 0) {
            EXPECT_LE(std::atoi(t.c_str() + 11), lastShown + 1) << t;
        }
    }
    EXPECT_GE(lastShown, 10);
    EXPECT_LT(lastShown, 1000);
    EXPECT_GE(static_cast<int>(buttons.size() / 2), lastShown - 1);
    EXPECT_LE(static_cast<int>(buttons.size() / 2), lastShown);
}

// The middle and right buttons arrive as such.
TEST_F(KdeRunTest, TheChosenButtonReachesTheWitness) {
    struct Case {
        const char* name;
        int item;
        int code;
    };
    const Case cases[] = {{"middle", 1, kButtonMiddle}, {"right", 2, kButtonRight}};
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("3", "50").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    bool first = true;  // the desktop asks once a program run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HideWitness();
        ASSERT_TRUE(ClickInWindow(e2e::places::ButtonItem(c.item)).ok());
        ASSERT_NO_FATAL_FAILURE(ShowWitness());
        if (first) {
            ASSERT_NO_FATAL_FAILURE(StartWithF2());
        } else {
            ASSERT_NO_FATAL_FAILURE(PressKey(kKeyF2));
        }
        first = false;
        ASSERT_TRUE(titles_->WaitForPrefix("3 [3]", kPatience));
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
        ASSERT_TRUE(witness_->WaitForButtons(6, kPatience));
        EXPECT_FALSE(witness_->WaitForButtons(7, 500ms));
        ExpectClicks(witness_->Buttons(), 3, c.code);
    }
}

// The window destroyed while the program clicks as fast as it can: the program ends, and
// every press that reached the witness was followed by its release.
TEST_F(KdeRunTest, ClosedMidRunLeavesNoButtonPressed) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("1000000", "0").ok());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(witness_->WaitForButtons(200, kPatience)) << "it clicks";

    ASSERT_TRUE(x11test::RunXdotool({"windowclose", std::to_string(Window())}).ok());
    int status = -1;
    ASSERT_TRUE(WaitForExit(status)) << "the program still runs with its window closed";
    EXPECT_EQ(status, 0);
    // What the portal took before the program ended is delivered; then nothing more comes.
    std::size_t count = 0;
    while (witness_->WaitForButtons(count + 1, 1s))
        count = witness_->Buttons().size();
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ASSERT_FALSE(buttons.empty());
    EXPECT_FALSE(buttons.back().pressed) << "a button was left pressed";
    ExpectClicks(buttons, buttons.size() / 2, kButtonLeft);
}

// The desktop's portal service killed while the program clicks: the run ends with one message
// box, and the last button that reached the witness was released.
TEST_F(KdeRunTest, PortalKilledMidRunEndsTheRunWithAMessage) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("100000", "20").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(witness_->WaitForButtons(20, kPatience)) << "it clicks";

    std::ifstream pidFile(std::string(std::getenv("TAPWRIGHT_DESKTOP_DIR")) + "/portal.pid");
    pid_t portal = 0;
    ASSERT_TRUE(pidFile >> portal) << "the desktop script names its portal";
    ASSERT_EQ(kill(portal, SIGKILL), 0);

    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ended";
    bool box = false;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!box && std::chrono::steady_clock::now() < deadline) {
        box = e2e::FindWindow(X(), Program().pid(), "Error") != XCB_NONE;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(box) << "no message box";
    // One box: the clicks that failed after the first do not bring more.
    const xcb_window_t first = e2e::FindWindow(X(), Program().pid(), "Error");
    ASSERT_TRUE(x11test::RunXdotool({"windowactivate", "--sync", std::to_string(first)}).ok());
    ASSERT_TRUE(x11test::RunXdotool({"key", "Return"}).ok());
    while (e2e::FindWindow(X(), Program().pid(), "Error") != XCB_NONE &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE) << "the box closed";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE) << "a second box";
    std::size_t count = 0;
    while (witness_->WaitForButtons(count + 1, 1s))
        count = witness_->Buttons().size();
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ASSERT_FALSE(buttons.empty());
    EXPECT_FALSE(buttons.back().pressed) << "a button was left pressed";
    int status = 0;
    EXPECT_FALSE(Program().Wait(0ms, status)) << "the program still runs";
}

}  // namespace
}  // namespace wayland_test
