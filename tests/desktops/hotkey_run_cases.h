#pragma once
// The run cases every desktop that lends the program F2 and Escape shares, each written once:
// a typed suite over the desktop's fixture (a DesktopProgramTest), instantiated by each
// desktop family's run tests. The fixture says how a key is pressed, the witness shown, a run
// started with F2 and a place of the window clicked; it also says, as kKeysFreeOnceGone,
// whether the desktop gives F2 and Escape back to the focused window once the program has gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/desktops/desktop_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/process.h"

namespace wayland_test {

template <class DesktopFixture>
class HotkeyRunTest : public DesktopFixture {};

TYPED_TEST_SUITE_P(HotkeyRunTest);

// F2 pressed in another window starts a run with the defaults: 100 clicks of the left button
// reach that window, and F2 itself does not. Afterwards Escape is nobody's key and reaches the
// window.
TYPED_TEST_P(HotkeyRunTest, F2WithTheDefaultsClicksTheLeftButton100Times) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(this->StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(this->WatchTitles());
    ASSERT_NO_FATAL_FAILURE(this->ShowWitness());

    ASSERT_NO_FATAL_FAILURE(this->StartWithF2());
    ASSERT_TRUE(this->titles_->WaitForPrefix("100 [100]", 60s));
    ASSERT_TRUE(this->titles_->WaitFor(kProgramTitle, kPatience));
    ASSERT_TRUE(this->witness_->WaitForButtons(200, kPatience));
    EXPECT_FALSE(this->witness_->WaitForButtons(201, 1s)) << "no click after the last";
    ExpectClicks(this->witness_->Buttons(), 100, kEvdevLeft);
    EXPECT_FALSE(this->HasKey(this->witness_->Keys(), kF2, true)) << "F2 was the program's hotkey";

    this->witness_->Clear();
    ASSERT_NO_FATAL_FAILURE(this->PressKey(kEscape));
    ASSERT_TRUE(this->witness_->WaitForKeys(2, kPatience));
    const std::vector<InputEvent> keys = this->witness_->Keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(this->IsKey(keys[0], kEscape) && keys[0].pressed) << "Escape pressed first";
    EXPECT_TRUE(this->IsKey(keys[1], kEscape) && !keys[1].pressed) << "then released";
}

// Escape pressed in another window stops a run of 1000 clicks at 20 ms: no click follows, and
// the clicks match the progress shown. F2 during the run is nobody's key and reaches the
// window. One run only, and it stopped early: the countdown came once, and "Stopped at N" names
// the click the stop came at, the last one made or the one after it (the title shows
// "Stopped at " for as long as the display frame lets it, which may be not at all).
TYPED_TEST_P(HotkeyRunTest, EscapeStopsTheRunAndF2DuringItStartsNoOther) {
    ASSERT_TRUE(this->StartProgram().ok());
    const Result settings = this->Settings("1000", "20");
    ASSERT_TRUE(settings.ok()) << settings.error();
    ASSERT_NO_FATAL_FAILURE(this->WatchTitles());
    ASSERT_NO_FATAL_FAILURE(this->ShowWitness());

    ASSERT_NO_FATAL_FAILURE(this->StartWithF2());
    // Ten clicks or more: a title shown for 20 ms may be missed by the recorder.
    ASSERT_TRUE(this->titles_->WaitForProgress(10, 1000, kPatience))
        << ::testing::PrintToString(this->titles_->Titles());
    const std::size_t keys = this->witness_->Keys().size();
    ASSERT_NO_FATAL_FAILURE(this->PressKey(kF2));
    ASSERT_TRUE(this->witness_->WaitForKeys(keys + 2, kPatience));
    EXPECT_TRUE(this->HasKey(this->witness_->Keys(), kF2, true)) << "F2 is free during a run";

    ASSERT_NO_FATAL_FAILURE(this->PressKey(kEscape));
    ASSERT_TRUE(this->titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_FALSE(this->HasKey(this->witness_->Keys(), kEscape, true)) << "Escape was the program's";
    ASSERT_NO_FATAL_FAILURE(this->ExpectNoClickAfterTheStop());

    const std::size_t clicks = this->witness_->Buttons().size() / 2;
    const std::vector<std::string> titles = this->titles_->Titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string("3")), 1);
    // The last progress shown: "Stopped at N" follows progress N at once, and a title followed
    // at once by another may be missed by the recorder, so the stop's text counts as shown too.
    int lastShown = 0;
    bool stopShown = false;
    for (const std::string& t : titles) {
        int n = 0;
        if (std::sscanf(t.c_str(), "%d [1000]", &n) == 1 ||
            std::sscanf(t.c_str(), "Stopped at %d", &n) == 1)
            lastShown = std::max(lastShown, n);
        if (t.rfind("Stopped at ", 0) == 0) {
            stopShown = true;
            const int at = std::atoi(t.c_str() + 11);
            EXPECT_TRUE(at == static_cast<int>(clicks) || at == static_cast<int>(clicks) + 1)
                << t << " after " << clicks << " clicks";
        }
    }
    EXPECT_GE(lastShown, 10);
    EXPECT_LT(lastShown, 1000) << "the run stopped early";
    EXPECT_GE(static_cast<int>(clicks), lastShown - 1);
    // The recorder reads the title after it is told of a change: a title overwritten before
    // then is never seen. Under load the last progress and the stop's text, set one after the
    // other and followed by the program's title, can both go unseen (the witness had 11 clicks
    // and the last title seen was "10 [1000]"), so the clicks are bounded from above by what
    // was shown only where the stop's text was seen.
    if (stopShown) {
        EXPECT_LE(static_cast<int>(clicks), lastShown);
    }
}

// The middle and right buttons arrive as such.
TYPED_TEST_P(HotkeyRunTest, TheChosenButtonReachesTheWitness) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        int item;
        int code;
    };
    const Case cases[] = {{"middle", 1, kEvdevMiddle}, {"right", 2, kEvdevRight}};
    ASSERT_TRUE(this->StartProgram().ok());
    const Result settings = this->Settings("3", "50");
    ASSERT_TRUE(settings.ok()) << settings.error();
    ASSERT_NO_FATAL_FAILURE(this->WatchTitles());
    bool first = true;  // a desktop that asks, asks once a program run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->HideWitness();
        ASSERT_TRUE(this->ClickInWindow(e2e::places::ButtonItem(c.item)).ok());
        ASSERT_NO_FATAL_FAILURE(this->ShowWitness());
        if (first) {
            ASSERT_NO_FATAL_FAILURE(this->StartWithF2());
        } else {
            ASSERT_NO_FATAL_FAILURE(this->StartAgainWithF2());
        }
        first = false;
        ASSERT_TRUE(this->titles_->WaitForPrefix("3 [3]", kPatience))
            << ::testing::PrintToString(this->titles_->Titles());
        ASSERT_TRUE(this->titles_->WaitFor(kProgramTitle, kPatience));
        ASSERT_TRUE(this->witness_->WaitForButtons(6, kPatience));
        EXPECT_FALSE(this->witness_->WaitForButtons(7, 500ms));
        ExpectClicks(this->witness_->Buttons(), 3, c.code);
    }
}

// The window closed while the program clicks as fast as it can: the program ends, and every
// press that reached the witness was followed by its release. Where the desktop gives the keys
// back with the program, F2 and Escape then reach the focused window.
TYPED_TEST_P(HotkeyRunTest, ClosedMidRunLeavesNoButtonPressed) {
    ASSERT_TRUE(this->StartProgram().ok());
    const Result settings = this->Settings("1000000", "0");
    ASSERT_TRUE(settings.ok()) << settings.error();
    ASSERT_NO_FATAL_FAILURE(this->ShowWitness());
    ASSERT_NO_FATAL_FAILURE(this->StartWithF2());
    ASSERT_TRUE(this->witness_->WaitForButtons(200, kPatience)) << "it clicks";

    ASSERT_TRUE(x11test::RunXdotool({"windowclose", std::to_string(this->Window())}).ok());
    int status = -1;
    ASSERT_TRUE(this->WaitForExit(status)) << "the program still runs with its window closed";
    EXPECT_EQ(status, 0);
    // What the desktop took before the program ended is delivered; then nothing more comes.
    ASSERT_NO_FATAL_FAILURE(this->ExpectTheLastPressReleased());
    const std::vector<InputEvent> buttons = this->witness_->Buttons();
    ExpectClicks(buttons, buttons.size() / 2, kEvdevLeft);

    if constexpr (TypeParam::kKeysFreeOnceGone) {
        ASSERT_NO_FATAL_FAILURE(this->ExpectEscapeAndF2Free());
    }
}

REGISTER_TYPED_TEST_SUITE_P(HotkeyRunTest, F2WithTheDefaultsClicksTheLeftButton100Times,
                            EscapeStopsTheRunAndF2DuringItStartsNoOther,
                            TheChosenButtonReachesTheWitness, ClosedMidRunLeavesNoButtonPressed);

}  // namespace wayland_test
