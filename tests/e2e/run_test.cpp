// Click runs of the real program on an X server: started with F2 or "GO !", stopped with
// Escape, watched through the task-bar title (which ShowStatus sets together with the status
// line) and through every button event the server handles. The clicks land on a click
// target away from the window.

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tests/e2e/watched_program.h"
#include "tests/support/button_recorder.h"
#include "tests/support/click_target.h"
#include "tests/support/keyboard.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

using namespace places;

using x11test::ButtonEvent;
using x11test::RunXdotool;

class RunTest : public WatchedProgramTest {
  protected:
    void SetUp() override {
        WatchedProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(StartProgram().ok());
        ASSERT_NO_FATAL_FAILURE(Watch());
    }

    // Types the run's settings into the window and parks the pointer again.
    Result Settings(const std::string& clicks, const std::string& interval) {
        if (Result r = TypeInto(kClicksField, clicks); !r)
            return r;
        if (Result r = TypeInto(kIntervalField, interval); !r)
            return r;
        return Park();
    }

    // Waits for a run that has shown title to end (the program title back).
    bool RunEnds(const std::string& title, std::chrono::milliseconds patience = kPatience) {
        return titles_->WaitForPrefix(title, patience) &&
               titles_->WaitFor(kProgramTitle, kPatience);
    }
};

// Presses and releases alternate, all of one button.
void ExpectClicks(const std::vector<ButtonEvent>& events, std::size_t clicks,
                  std::uint32_t button) {
    ASSERT_EQ(events.size(), 2 * clicks);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].button, button) << "event " << i;
        EXPECT_EQ(events[i].press, i % 2 == 0) << "event " << i;
    }
}

TEST_F(RunTest, F2WithTheDefaultsClicksTheLeftButton100Times) {
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(RunEnds("100 [100]", 60s));
    ASSERT_TRUE(recorder_->WaitFor(200, kPatience));
    ExpectClicks(recorder_->Events(), 100, 1);

    // The countdown a second a step, then the progress, then the program title again. The
    // status line shows each of these texts with the title; the last stays there.
    const std::vector<std::string> titles = titles_->Titles();
    ASSERT_GE(titles.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 5),
              (std::vector<std::string>{kProgramTitle, "3", "2", "1", "0"}));
    EXPECT_EQ(titles[titles.size() - 2], "100 [100]");
    EXPECT_EQ(titles.back(), kProgramTitle);
    int last = 0;
    for (std::size_t i = 5; i + 1 < titles.size(); ++i) {
        int n = 0;
        ASSERT_EQ(std::sscanf(titles[i].c_str(), "%d [100]", &n), 1) << titles[i];
        EXPECT_GT(n, last) << "progress goes forward";
        last = n;
    }
}

TEST_F(RunTest, EscapeStopsTheRunAndF2StartsTheNext) {
    ASSERT_TRUE(Settings("1000", "20").ok());
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    // Ten clicks made (not every progress title reaches the server: at most one a frame).
    ASSERT_TRUE(recorder_->WaitFor(20, kPatience));
    ASSERT_TRUE(RunXdotool({"key", "Escape"}).ok());
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    // Once the stop is noticed, no click follows.
    const std::size_t count = recorder_->Count();
    EXPECT_FALSE(recorder_->WaitFor(count + 1, 1s));
    const std::vector<ButtonEvent> events = recorder_->Events();
    ASSERT_GE(events.size(), 18u);
    EXPECT_LT(events.size(), 2000u);
    ExpectClicks(events, events.size() / 2, 1);

    // F2 starts a new run; Escape in its countdown stops it before any click.
    const std::size_t before = titles_->Titles().size();
    ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
    ASSERT_TRUE(titles_->WaitFor("3", kPatience));
    ASSERT_TRUE(RunXdotool({"key", "Escape"}).ok());
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_FALSE(recorder_->WaitFor(count + 1, 1500ms));
    const std::vector<std::string> titles = titles_->Titles();
    for (std::size_t i = before; i < titles.size(); ++i)
        EXPECT_EQ(titles[i].find('['), std::string::npos) << "no progress after the stop";
}

// The right and middle buttons, and a change of button during the countdown.
TEST_F(RunTest, TheChosenButtonReachesTheServer) {
    struct Case {
        const char* name;
        int chosen;
        int changedTo;  // during the countdown; -1: unchanged
        std::uint32_t button;
    };
    const Case cases[] = {
        {"middle", 1, -1, 2},
        {"right", 2, -1, 3},
        {"left, then right in the countdown", 0, 2, 3},
    };
    ASSERT_TRUE(Settings("3", "50").ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ClickAt(ButtonItem(c.chosen)).ok());
        ASSERT_TRUE(Park().ok());
        recorder_->Clear();
        ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
        if (c.changedTo >= 0) {
            ASSERT_TRUE(titles_->WaitFor("3", kPatience));
            ASSERT_TRUE(ClickAt(ButtonItem(c.changedTo)).ok());
            ASSERT_TRUE(Park().ok());
            recorder_->Clear();  // the click on the window's radio button
        }
        ASSERT_TRUE(RunEnds("3 [3]"));
        ASSERT_TRUE(recorder_->WaitFor(6, kPatience));
        ExpectClicks(recorder_->Events(), 3, c.button);
    }
}

// Letters in "Number of clicks" and an empty "Click interval": the error box, no run, and the
// hotkeys as before (F2 reserved, Escape free).
TEST_F(RunTest, InvalidNumbersAreRefused) {
    struct Case {
        const char* name;
        const char* clicks;
        const char* interval;
        bool byF2;
    };
    const Case cases[] = {
        {"letters in Number of clicks, F2", "abc", "100", true},
        {"empty Click interval, GO !", "5", "", false},
    };
    const std::vector<xcb_keycode_t> f2 = x11test::KeycodesOf(X(), XK_F2);
    const std::vector<xcb_keycode_t> escape = x11test::KeycodesOf(X(), XK_Escape);
    ASSERT_FALSE(f2.empty());
    ASSERT_FALSE(escape.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Settings(c.clicks, c.interval).ok());
        recorder_->Clear();
        if (c.byF2) {
            ASSERT_TRUE(RunXdotool({"key", "F2"}).ok());
        } else {
            ASSERT_TRUE(ClickAt(kGoButton).ok());
            ASSERT_TRUE(Park().ok());
            recorder_->Clear();  // the click on "GO !"
        }
        xcb_window_t box = XCB_NONE;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (box == XCB_NONE && std::chrono::steady_clock::now() < deadline) {
            box = FindWindow(X(), Program().pid(), "Error");
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_NE(box, XCB_NONE) << "no error box";
        EXPECT_FALSE(x11test::CanGrabKey(X(), f2.front(), 0)) << "F2 stays reserved";
        EXPECT_TRUE(x11test::CanGrabKey(X(), escape.front(), 0)) << "Escape is free";
        ASSERT_TRUE(RunXdotool({"windowactivate", "--sync", std::to_string(box)}).ok());
        ASSERT_TRUE(RunXdotool({"key", "Return"}).ok());
        while (FindWindow(X(), Program().pid(), "Error") != XCB_NONE &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(FindWindow(X(), Program().pid(), "Error"), XCB_NONE) << "the box closed";
        EXPECT_FALSE(titles_->WaitForPrefix("3", 1500ms)) << "no run";
        EXPECT_EQ(recorder_->Count(), 0u);
    }
}

}  // namespace
}  // namespace e2e
