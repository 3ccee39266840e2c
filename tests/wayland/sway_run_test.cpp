// Click runs of the real program on sway: F2 and Escape pressed with wtype while the witness
// has the focus, the clicks (the program's virtual pointer) seen by the witness, the run
// followed through the window's title (the task-bar title, which shows the status texts).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/e2e/window_places.h"
#include "tests/support/process.h"
#include "tests/wayland/sway_fixture.h"

namespace wayland_test {
namespace {

using namespace std::chrono_literals;

class SwayRunTest : public SwayProgramTest {};

// F2 pressed in another window starts a run with the defaults: 100 clicks of the left button
// reach that window, and F2 itself does not. Afterwards Escape is nobody's key and reaches
// the window.
TEST_F(SwayRunTest, F2WithTheDefaultsClicksTheLeftButton100Times) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    ASSERT_NO_FATAL_FAILURE(PressKey("F2"));
    ASSERT_TRUE(titles_->WaitForPrefix("100 [100]", 60s));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    ASSERT_TRUE(witness_->WaitForButtons(200, kPatience));
    EXPECT_FALSE(witness_->WaitForButtons(201, 1s)) << "no click after the last";
    ExpectClicks(witness_->Buttons(), 100, kEvdevLeft);
    EXPECT_FALSE(HasKey(witness_->Keys(), "F2", true)) << "F2 was the program's hotkey";

    witness_->Clear();
    ASSERT_NO_FATAL_FAILURE(PressKey("Escape"));
    ASSERT_TRUE(witness_->WaitForKeys(2, kPatience));
    const std::vector<InputEvent> keys = witness_->Keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(HasKey(keys, "Escape", true));
    EXPECT_TRUE(HasKey(keys, "Escape", false));
}

// Escape pressed in another window stops a run: no click follows, and the last press was
// released. F2 during the run is nobody's key and starts nothing.
TEST_F(SwayRunTest, EscapeStopsTheRunAndF2DuringItStartsNoOther) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("1000", "20").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    ASSERT_NO_FATAL_FAILURE(PressKey("F2"));
    ASSERT_TRUE(titles_->WaitForPrefix("10 [1000]", kPatience))
        << ::testing::PrintToString(titles_->Titles());
    const std::size_t keys = witness_->Keys().size();
    ASSERT_NO_FATAL_FAILURE(PressKey("F2"));
    ASSERT_TRUE(witness_->WaitForKeys(keys + 2, kPatience));
    EXPECT_TRUE(HasKey(witness_->Keys(), "F2", true)) << "F2 is free during a run";

    ASSERT_NO_FATAL_FAILURE(PressKey("Escape"));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_FALSE(HasKey(witness_->Keys(), "Escape", true)) << "Escape was the program's";

    const std::size_t count = witness_->Buttons().size();
    EXPECT_FALSE(witness_->WaitForButtons(count + 1, 1s)) << "no click after the stop";
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ASSERT_EQ(buttons.size() % 2, 0u) << "the last press was released";
    ExpectClicks(buttons, buttons.size() / 2, kEvdevLeft);

    int lastShown = 0;
    for (const std::string& t : titles_->Titles()) {
        int n = 0;
        if (std::sscanf(t.c_str(), "%d [1000]", &n) == 1)
            lastShown = n;
    }
    EXPECT_GE(lastShown, 10);
    EXPECT_LT(lastShown, 1000) << "the run stopped early";
    EXPECT_GE(static_cast<int>(buttons.size() / 2), lastShown - 1);
    EXPECT_LE(static_cast<int>(buttons.size() / 2), lastShown);
}

// The middle and right buttons arrive as such.
TEST_F(SwayRunTest, TheChosenButtonReachesTheWitness) {
    struct Case {
        const char* name;
        int item;
        int code;
    };
    const Case cases[] = {{"middle", 1, kEvdevMiddle}, {"right", 2, kEvdevRight}};
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("3", "50").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HideWitness();
        ASSERT_TRUE(ClickAt(e2e::places::ButtonItem(c.item)).ok());
        ASSERT_NO_FATAL_FAILURE(ShowWitness());
        ASSERT_NO_FATAL_FAILURE(PressKey("F2"));
        ASSERT_TRUE(titles_->WaitForPrefix("3 [3]", kPatience))
            << ::testing::PrintToString(titles_->Titles());
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
        ASSERT_TRUE(witness_->WaitForButtons(6, kPatience));
        EXPECT_FALSE(witness_->WaitForButtons(7, 500ms));
        ExpectClicks(witness_->Buttons(), 3, c.code);
    }
}

// The window closed while the program clicks as fast as it can: the program ends, every
// press that reached the witness was followed by its release, and F2 is free again: the
// program's binding went with it.
TEST_F(SwayRunTest, ClosedMidRunLeavesNoButtonPressedAndNoBinding) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("1000000", "0").ok());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    ASSERT_NO_FATAL_FAILURE(PressKey("F2"));
    ASSERT_TRUE(witness_->WaitForButtons(200, kPatience)) << "it clicks";

    ASSERT_TRUE(x11test::RunXdotool({"windowclose", std::to_string(Window())}).ok());
    int status = -1;
    ASSERT_TRUE(WaitForExit(status)) << "the program still runs with its window closed";
    EXPECT_EQ(status, 0);
    std::size_t count = 0;
    while (witness_->WaitForButtons(count + 1, 1s))
        count = witness_->Buttons().size();
    const std::vector<InputEvent> buttons = witness_->Buttons();
    ASSERT_FALSE(buttons.empty());
    EXPECT_FALSE(buttons.back().pressed) << "a button was left pressed";
    ExpectClicks(buttons, buttons.size() / 2, kEvdevLeft);

    witness_->Clear();
    ASSERT_NO_FATAL_FAILURE(PressKey("Escape"));
    ASSERT_NO_FATAL_FAILURE(PressKey("F2"));
    ASSERT_TRUE(witness_->WaitForKeys(4, kPatience)) << "Escape or F2 still bound";
    EXPECT_TRUE(HasKey(witness_->Keys(), "F2", true));
}

// F2 bound by the user's configuration before the program starts: the program leaves it to
// the user's binding and starts without a word, and "GO !" still starts a run.
TEST_F(SwayRunTest, F2OfTheConfigurationIsLeftToItAndGoStillWorks) {
    const std::string ran = std::string(std::getenv("SWAY_STACK_DIR")) + "/shared/f2-ran";
    ASSERT_NO_FATAL_FAILURE(AddToConfiguration("bindsym F2 exec touch " + ran));
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE) << "it starts quietly";

    ASSERT_NO_FATAL_FAILURE(PressKey("F2"));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::system(("test -e " + ran).c_str()) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(std::system(("test -e " + ran).c_str()), 0) << "the user's binding of F2 ran";
    EXPECT_FALSE(titles_->WaitForPrefix("3", 2s)) << "F2 started a run";

    ASSERT_TRUE(Settings("3", "50").ok());
    ASSERT_TRUE(ClickAt(e2e::places::kGoButton).ok());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    ASSERT_TRUE(titles_->WaitForPrefix("3 [3]", kPatience));
    ASSERT_TRUE(witness_->WaitForButtons(6, kPatience));
    ExpectClicks(witness_->Buttons(), 3, kEvdevLeft);
}

}  // namespace
}  // namespace wayland_test
