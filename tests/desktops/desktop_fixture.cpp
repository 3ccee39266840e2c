/*
 * Holds the parts of a desktop run that do not depend on which desktop it is: helpers that judge
 * what the witness recorded, and whole run cases built on them. A case starts the program, shows
 * the witness, starts a run with F2, then compares the window's titles with the button and key
 * events the witness saw. Pressing keys and showing the witness go through virtual methods of each
 * desktop's fixture. A click is two events, a press and a release, so event counts are twice the
 * click counts.
 */
#include "tests/desktops/desktop_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/e2e/window_places.h"
#include "tests/support/process.h"

namespace wayland_test {

using namespace std::chrono_literals;

bool DesktopProgramTest::HasKey(const std::vector<InputEvent>& keys, Key key, bool pressed) const {
    for (const InputEvent& k : keys) {
        if (IsKey(k, key) && k.pressed == pressed)
            return true;
    }
    return false;
}

// The recorder is tied to the current window, so a program started later needs a new one. The
// ASSERT leaves only this method, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
void DesktopProgramTest::WatchTitles() {
    std::string error;
    titles_ = e2e::TitleRecorder::Start(Window(), error);
    ASSERT_TRUE(titles_) << error;
}

void DesktopProgramTest::ExpectNoClickAfterTheStop() {
    // Taken first, so that one more event than this within a second means a click after the stop.
    // The events are read again afterwards, so a late one is judged too.
    const std::size_t count = witness_->Buttons().size();
    EXPECT_FALSE(witness_->WaitForButtons(count + 1, 1s)) << "no click after the stop";
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ASSERT_EQ(buttons.size() % 2, 0u) << "the last press was released";
    ExpectClicks(buttons, buttons.size() / 2, kEvdevLeft);
}

void DesktopProgramTest::ExpectTheLastPressReleased() {
    std::size_t count = 0;
    // Each new event restarts the one-second wait with the new total, so the loop ends only after
    // a full second of silence.
    while (witness_->WaitForButtons(count + 1, 1s))
        count = witness_->Buttons().size();
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ASSERT_FALSE(buttons.empty());
    EXPECT_FALSE(buttons.back().pressed) << "a button was left pressed";
}

void DesktopProgramTest::F2WithTheDefaultsClicksTheLeftButton100Times() {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(titles_->WaitForPrefix("100 [100]", 60s));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    ASSERT_TRUE(witness_->WaitForButtons(200, kPatience));
    // This wait is meant to time out: 100 clicks make exactly 200 events, and a 201st would be an
    // extra press.
    EXPECT_FALSE(witness_->WaitForButtons(201, 1s)) << "no click after the last";
    ExpectClicks(witness_->Buttons(), 100, kEvdevLeft);
    EXPECT_FALSE(HasKey(witness_->Keys(), kF2, true)) << "F2 was the program's hotkey";

    // Starts the count afresh, so that the two events awaited next are Escape's press and release
    // and nothing from the run.
    witness_->Clear();
    ASSERT_NO_FATAL_FAILURE(PressKey(kEscape));
    ASSERT_TRUE(witness_->WaitForKeys(2, kPatience));
    const std::vector<InputEvent> keys = witness_->Keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(IsKey(keys[0], kEscape) && keys[0].pressed) << "Escape pressed first";
    EXPECT_TRUE(IsKey(keys[1], kEscape) && !keys[1].pressed) << "then released";
}

void DesktopProgramTest::EscapeStopsTheRunAndF2DuringItStartsNoOther() {
    ASSERT_TRUE(StartProgram().ok());
    // At 20 ms a click, 1000 clicks take about 20 seconds, which leaves time to press F2 and
    // Escape while the run is still going.
    ASSERT_TRUE(Settings("1000", "20").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(titles_->WaitForPrefix("10 [1000]", kPatience))
        << ::testing::PrintToString(titles_->Titles());
    // Counted before F2 is pressed, because the witness may already hold key events; the press and
    // the release then make two more.
    const std::size_t keys = witness_->Keys().size();
    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
    ASSERT_TRUE(witness_->WaitForKeys(keys + 2, kPatience));
    EXPECT_TRUE(HasKey(witness_->Keys(), kF2, true)) << "F2 is free during a run";

    ASSERT_NO_FATAL_FAILURE(PressKey(kEscape));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_FALSE(HasKey(witness_->Keys(), kEscape, true)) << "Escape was the program's";
    ASSERT_NO_FATAL_FAILURE(ExpectNoClickAfterTheStop());

    // The last progress shown: "Stopped at N" follows progress N at once, and a title followed
    // at once by another may be missed by the recorder, so the stop's text counts as shown too.
    const std::size_t clicks = witness_->Buttons().size() / 2;
    int lastShown = 0;
    for (const std::string& t : titles_->Titles()) {
        int n = 0;
        // sscanf returns the number of values converted, so a bare countdown title such as 3
        // passes as well; taking the maximum keeps it from lowering the result.
        if (std::sscanf(t.c_str(), "%d [1000]", &n) == 1 ||
            std::sscanf(t.c_str(), "Stopped at %d", &n) == 1)
            lastShown = std::max(lastShown, n);
    }
    EXPECT_GE(lastShown, 10);
    EXPECT_LT(lastShown, 1000) << "the run stopped early";
    // The stop may come at a click already shown but not yet made. If 37 was shown last, 36 or 37
    // clicks are right.
    EXPECT_GE(static_cast<int>(clicks), lastShown - 1);
    EXPECT_LE(static_cast<int>(clicks), lastShown);
}

void DesktopProgramTest::TheChosenButtonReachesTheWitness() {
    struct Case {
        const char* name;
        int item;
        int code;
    };
    const Case cases[] = {{"middle", 1, kEvdevMiddle}, {"right", 2, kEvdevRight}};
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("3", "50").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    bool first = true;  // a desktop that asks, asks once a program run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The full-screen witness covers the program's window, so it has to go before the button
        // can be chosen. In the first round there is none, and resetting the empty pointer does
        // nothing.
        HideWitness();
        ASSERT_TRUE(ClickInWindow(e2e::places::ButtonItem(c.item)).ok());
        ASSERT_NO_FATAL_FAILURE(ShowWitness());
        if (first) {
            ASSERT_NO_FATAL_FAILURE(StartWithF2());
        } else {
            ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
        }
        first = false;
        ASSERT_TRUE(titles_->WaitForPrefix("3 [3]", kPatience))
            << ::testing::PrintToString(titles_->Titles());
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
        // Three clicks are six events, counted from zero because each round shows a new witness.
        ASSERT_TRUE(witness_->WaitForButtons(6, kPatience));
        EXPECT_FALSE(witness_->WaitForButtons(7, 500ms));
        ExpectClicks(witness_->Buttons(), 3, c.code);
    }
}

void DesktopProgramTest::ClosedMidRunLeavesNoButtonPressed() {
    ASSERT_TRUE(StartProgram().ok());
    // A million clicks with no interval cannot be done by the time 200 events have arrived, so the
    // window closes in the middle of the run.
    ASSERT_TRUE(Settings("1000000", "0").ok());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(witness_->WaitForButtons(200, kPatience)) << "it clicks";

    ASSERT_TRUE(x11test::RunXdotool({"windowclose", std::to_string(Window())}).ok());
    int status = -1;
    ASSERT_TRUE(WaitForExit(status)) << "the program still runs with its window closed";
    EXPECT_EQ(status, 0);
    // What the desktop took before the program ended is delivered; then nothing more comes.
    ASSERT_NO_FATAL_FAILURE(ExpectTheLastPressReleased());
    // How many clicks got through depends on timing, so the expected number is taken from the
    // events themselves; what is checked is that they form left clicks.
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ExpectClicks(buttons, buttons.size() / 2, kEvdevLeft);
}

}  // namespace wayland_test
