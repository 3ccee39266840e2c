// Click runs of the real program on sway: F2 and Escape pressed with wtype while the witness
// has the focus, the clicks (the program's virtual pointer) seen by the witness, the run
// followed through the window's title (the task-bar title, which shows the status texts).

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/desktops/hotkey_run_cases.h"
#include "tests/desktops/sway_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/private_bus.h"
#include "tests/support/process.h"

namespace wayland_test {

class SwayRunTest : public SwayProgramTest {
  public:
    // sway keeps a binding made at run time until it is unbound: the program unbinds its keys
    // as it ends.
    static constexpr bool kKeysFreeOnceGone = true;
};

// The cases every desktop with hotkeys shares.
INSTANTIATE_TYPED_TEST_SUITE_P(SwayRunTest, HotkeyRunTest, SwayRunTest);

namespace {

using namespace std::chrono_literals;

// The start and stop commands, as a user binds them on a desktop without its own hotkeys, do
// what F2 and Escape do here too: the program holds the keys through sway's IPC and takes a
// command as a press of the key it holds at that moment.
TEST_F(SwayRunTest, TheStartAndStopCommandsRunAndEndARun) {
    std::string error;
    const std::unique_ptr<x11test::PrivateBus> bus = x11test::PrivateBus::Start(error);
    ASSERT_TRUE(bus) << error;
    ASSERT_TRUE(StartProgram({bus->Env()}).ok());
    ASSERT_TRUE(Settings("1000000", "10").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    x11test::Sent sent = x11test::RunCommand(TAPWRIGHT_PATH, "--start", {bus->Env()}, kPatience);
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience)) << "the countdown";
    ASSERT_TRUE(witness_->WaitForButtons(20, kPatience)) << "it clicks on the witness";

    sent = x11test::RunCommand(TAPWRIGHT_PATH, "--stop", {bus->Env()}, kPatience);
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ended";
    ASSERT_NO_FATAL_FAILURE(ExpectNoClickAfterTheStop());
    const std::vector<std::string> titles = titles_->Titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string("3")), 1) << "one run";
}

// A request to end by signal (a log-out, Ctrl+C, a closed terminal) ends the program as a
// closed window does: mid-run, with no button left pressed, and neither F2 nor Escape left
// bound in sway.
TEST_F(SwayRunTest, AnEndSignalEndsItAsAClosedWindowAndLeavesNoBinding) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ASSERT_TRUE(StartProgram().ok());
        ASSERT_TRUE(Settings("1000000", "0").ok());
        ASSERT_NO_FATAL_FAILURE(ShowWitness());
        ASSERT_NO_FATAL_FAILURE(StartWithF2());
        ASSERT_TRUE(witness_->WaitForButtons(200, kPatience)) << "it clicks";

        ASSERT_EQ(kill(Program().pid(), signal), 0);
        int status = -1;
        ASSERT_TRUE(WaitForExit(status)) << "the program still runs";
        EXPECT_EQ(status, 0);
        ASSERT_NO_FATAL_FAILURE(ExpectTheLastPressReleased());
        ASSERT_NO_FATAL_FAILURE(ExpectEscapeAndF2Free());
        witness_.reset();
    }
}

// sway drops the bindings made at run time when it loads its configuration again: the
// program binds F2 again, and Escape during a run.
TEST_F(SwayRunTest, F2AndEscapeStillWorkAfterSwayReloads) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("1000000", "10").ok());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    ASSERT_TRUE(x11test::RunProgram({"swaymsg", "-q", "reload"}).ok());
    // The program binds again once it has the reload's event; until then F2 is the focused
    // window's.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
        ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
        started = witness_->WaitForButtons(2, 500ms);
    }
    ASSERT_TRUE(started) << "F2 started no run after the reload";

    ASSERT_TRUE(x11test::RunProgram({"swaymsg", "-q", "reload"}).ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());  // from the run's progress on
    bool stopped = false;
    while (!stopped && std::chrono::steady_clock::now() < deadline) {
        ASSERT_NO_FATAL_FAILURE(PressKey(kEscape));
        stopped = titles_->WaitFor(kProgramTitle, 500ms);
    }
    EXPECT_TRUE(stopped) << "Escape did not stop the run after the reload";
}

// F2 bound by the user's configuration before the program starts, in the file itself or in a
// file it includes: the program leaves it to the user's binding and starts without a word,
// and "GO !" still starts a run.
TEST_F(SwayRunTest, F2OfTheConfigurationIsLeftToItAndGoStillWorks) {
    const std::string shared = std::string(std::getenv("SWAY_STACK_DIR")) + "/shared";
    const std::string ran = shared + "/f2-ran";
    std::filesystem::create_directories(shared + "/keys.d");
    std::ofstream(shared + "/keys.d/start.conf") << "bindsym F2 exec touch " << ran << "\n";
    // Relative to the configuration's folder, as sway takes it, and through a glob.
    for (const std::string& line :
         {"bindsym F2 exec touch " + ran, std::string("include shared/keys.d/*.conf")}) {
        SCOPED_TRACE(line);
        std::remove(ran.c_str());
        ASSERT_NO_FATAL_FAILURE(AddToConfiguration(line));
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

        ASSERT_TRUE(x11test::RunXdotool({"windowclose", std::to_string(Window())}).ok());
        int status = -1;
        ASSERT_TRUE(WaitForExit(status));
        titles_.reset();
        witness_.reset();
        ResetConfiguration();
    }
}

}  // namespace
}  // namespace wayland_test
