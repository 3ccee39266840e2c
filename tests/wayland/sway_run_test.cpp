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

// The cases every desktop with hotkeys shares: see DesktopProgramTest.
TEST_F(SwayRunTest, F2WithTheDefaultsClicksTheLeftButton100Times) {
    F2WithTheDefaultsClicksTheLeftButton100Times();
}

TEST_F(SwayRunTest, EscapeStopsTheRunAndF2DuringItStartsNoOther) {
    EscapeStopsTheRunAndF2DuringItStartsNoOther();
}

TEST_F(SwayRunTest, TheChosenButtonReachesTheWitness) {
    TheChosenButtonReachesTheWitness();
}

// Also F2 is free again once the program has gone: its binding went with it.
TEST_F(SwayRunTest, ClosedMidRunLeavesNoButtonPressedAndNoBinding) {
    ASSERT_NO_FATAL_FAILURE(ClosedMidRunLeavesNoButtonPressed());
    witness_->Clear();
    ASSERT_NO_FATAL_FAILURE(PressKey(kEscape));
    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
    ASSERT_TRUE(witness_->WaitForKeys(4, kPatience)) << "Escape or F2 still bound";
    EXPECT_TRUE(HasKey(witness_->Keys(), kF2, true));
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

    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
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
