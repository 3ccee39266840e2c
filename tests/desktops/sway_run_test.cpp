// Click runs of the real program on sway: F2 and Escape pressed with wtype while the witness
// has the focus, the clicks (the program's virtual pointer) seen by the witness, the run
// followed through the window's title (the task-bar title, which shows the status texts).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/desktops/hotkey_run_cases.h"
#include "tests/desktops/sway_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/child_process.h"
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

// Runs "tapwright --start" or "--stop" for each line ("--start", "--stop") written into a
// FIFO by a process of another user, on the bus of env, as the tests' user.
class CommandRelay {
  public:
    static std::unique_ptr<CommandRelay> Start(const std::string& path, std::string env,
                                               std::string& error) {
        std::remove(path.c_str());
        if (mkfifo(path.c_str(), 0666) != 0 || chmod(path.c_str(), 0666) != 0) {
            error = "cannot make the FIFO " + path;
            return nullptr;
        }
        // Read and write: it never sees an end while no writer has it open.
        const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open the FIFO " + path;
            return nullptr;
        }
        return std::unique_ptr<CommandRelay>(new CommandRelay(path, fd, std::move(env)));
    }
    ~CommandRelay() {
        stop_ = true;
        thread_.join();
        close(fd_);
        std::remove(path_.c_str());
    }

  private:
    CommandRelay(std::string path, int fd, std::string env)
        : path_(std::move(path)), fd_(fd), env_(std::move(env)), thread_([this] { Serve(); }) {}

    void Serve() {
        std::string pending;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0)
                pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line == "--start" || line == "--stop")
                    x11test::RunCommand(TAPWRIGHT_PATH, line, {env_}, std::chrono::seconds(20));
            }
        }
    }

    std::string path_;
    int fd_;
    std::string env_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The start and stop commands, as a user binds them on a desktop without its own hotkeys, do
// what F2 and Escape do here too: the program holds the keys through sway's IPC and takes a
// command as a press of the key it holds at that moment.
TEST_F(SwayRunTest, TheStartAndStopCommandsRunAndEndARun) {
    std::string error;
    const std::unique_ptr<x11test::PrivateBus> bus = x11test::PrivateBus::Start(error);
    ASSERT_TRUE(bus) << error;
    ASSERT_TRUE(StartProgram({bus->Env()}).ok());
    const Result settings = Settings("1000000", "10");
    ASSERT_TRUE(settings.ok()) << settings.error();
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
// bound in sway; while idle (F2 bound), with F2 unbound as well.
TEST_F(SwayRunTest, AnEndSignalEndsItAsAClosedWindowAndLeavesNoBinding) {
    for (const bool midRun : {true, false}) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (midRun ? ", mid-run" : ", idle"));
            ASSERT_TRUE(StartProgram().ok());
            ASSERT_NO_FATAL_FAILURE(ShowWitness());
            if (midRun) {
                const Result settings = Settings("1000000", "0");
                ASSERT_TRUE(settings.ok()) << settings.error();
                ASSERT_NO_FATAL_FAILURE(ShowWitness());
                ASSERT_NO_FATAL_FAILURE(StartWithF2());
                ASSERT_TRUE(witness_->WaitForButtons(200, kPatience)) << "it clicks";
            } else {
                // F2 is the program's: it reaches no window.
                ASSERT_NO_FATAL_FAILURE(WatchTitles());
                ASSERT_NO_FATAL_FAILURE(PressKey(kEscape));
                ASSERT_TRUE(witness_->WaitForKeys(2, kPatience)) << "Escape is free";
                ASSERT_NO_FATAL_FAILURE(StartWithF2());
                ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience)) << "F2 is bound";
                ASSERT_NO_FATAL_FAILURE(PressKey(kEscape));
                ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "Escape stopped it";
                titles_.reset();
            }

            ASSERT_EQ(kill(Program().pid(), signal), 0);
            int status = -1;
            ASSERT_TRUE(WaitForExit(status)) << "the program still runs";
            EXPECT_EQ(status, 0);
            if (midRun) {
                ASSERT_NO_FATAL_FAILURE(ExpectTheLastPressReleased());
            }
            ASSERT_NO_FATAL_FAILURE(ExpectEscapeAndF2Free());
            witness_.reset();
        }
    }
}

// The user's configuration binds F2 and Escape to the two commands: the program leaves the
// keys to it, and F2 starts a run with the defaults, whose clicks reach the witness, and
// Escape stops it. The commands reach the program on a bus of the test's own through a
// stand-in for the installed tapwright; where sway runs its commands as another user (sway
// 1.7 refuses to run as root), the stand-in hands them to the tests' user, which runs them.
TEST_F(SwayRunTest, F2AndEscapeBoundToTheCommandsByTheConfigurationStartAndStopARun) {
    std::string error;
    const std::unique_ptr<x11test::PrivateBus> bus = x11test::PrivateBus::Start(error);
    ASSERT_TRUE(bus) << error;
    const std::string shared = std::string(std::getenv("SWAY_STACK_DIR")) + "/shared";
    std::filesystem::create_directories(shared);
    struct stat socket {};
    ASSERT_EQ(stat(std::getenv("SWAYSOCK"), &socket), 0);
    const bool sameUser = socket.st_uid == geteuid();
    const std::string standIn = shared + "/tapwright";
    const std::string relay = shared + "/commands";
    std::unique_ptr<CommandRelay> relayed;
    if (sameUser) {
        std::ofstream(standIn) << "#!/bin/sh\nDBUS_SESSION_BUS_ADDRESS='" << bus->Address()
                               << "' exec " << TAPWRIGHT_PATH << " \"$@\"\n";
    } else {
        relayed = CommandRelay::Start(relay, bus->Env(), error);
        ASSERT_TRUE(relayed) << error;
        std::ofstream(standIn) << "#!/bin/sh\necho \"$1\" > " << relay << "\n";
    }
    std::filesystem::permissions(standIn, std::filesystem::perms::all);
    ASSERT_NO_FATAL_FAILURE(AddToConfiguration("bindsym F2 exec " + standIn + " --start"));
    ASSERT_NO_FATAL_FAILURE(AddToConfiguration("bindsym Escape exec " + standIn + " --stop"));

    ASSERT_TRUE(StartProgram({bus->Env()}).ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    // The program has the name once it answers a command: a stop while idle is refused.
    x11test::Sent sent;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         sent.status != 1 && std::chrono::steady_clock::now() < deadline;) {
        sent = x11test::RunCommand(TAPWRIGHT_PATH, "--stop", {bus->Env()}, kPatience);
        if (sent.err.find("nothing to stop") == std::string::npos)
            sent.status = -1;
    }
    ASSERT_EQ(sent.status, 1) << sent.err;

    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
    ASSERT_TRUE(titles_->WaitForPrefix("3 [100]", kPatience)) << "F2 started no run";
    ASSERT_TRUE(witness_->WaitForButtons(10, kPatience)) << "it clicks on the witness";
    EXPECT_TRUE(witness_->Keys().empty()) << "F2 is sway's binding";
    ASSERT_NO_FATAL_FAILURE(PressKey(kEscape));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "Escape did not stop the run";
    ASSERT_NO_FATAL_FAILURE(ExpectNoClickAfterTheStop());
    EXPECT_LT(witness_->Buttons().size(), 200u) << "stopped before its 100 clicks";
    const std::vector<std::string> titles = titles_->Titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string("3")), 1) << "one run";

    ASSERT_TRUE(x11test::RunXdotool({"windowclose", std::to_string(Window())}).ok());
    int status = -1;
    ASSERT_TRUE(WaitForExit(status));
    ResetConfiguration();
    std::remove(standIn.c_str());
}

// Two programs on one bus: the second finds F2 the first's and waits for the commands. Once
// the first has ended, the second has the commands and takes F2: F2 starts its run, whose
// clicks reach the witness, and the stop command stops it.
TEST_F(SwayRunTest, ASecondProgramTakesF2OnceTheFirstHasEnded) {
    std::string error;
    const std::unique_ptr<x11test::PrivateBus> bus = x11test::PrivateBus::Start(error);
    ASSERT_TRUE(bus) << error;
    ASSERT_TRUE(StartProgram({bus->Env()}).ok());
    std::unique_ptr<x11test::ChildProcess> second =
        x11test::ChildProcess::Start({TAPWRIGHT_PATH}, error, {bus->Env()});
    ASSERT_TRUE(second) << error;
    std::string line;
    bool waits = false;
    while (!waits && second->ReadLine(x11test::ChildProcess::Stream::Err, line, kPatience))
        waits = line.find("started before this one") != std::string::npos;
    ASSERT_TRUE(waits) << "the second program does not wait for the commands";

    ASSERT_EQ(kill(Program().pid(), SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(WaitForExit(status));
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    // The second takes F2 once the bus has told it: until then F2 is the witness's.
    bool started = false;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         !started && std::chrono::steady_clock::now() < deadline;) {
        ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
        started = witness_->WaitForButtons(2, 1500ms);
    }
    ASSERT_TRUE(started) << "F2 started no run of the second program";
    const x11test::Sent sent =
        x11test::RunCommand(TAPWRIGHT_PATH, "--stop", {bus->Env()}, kPatience);
    EXPECT_EQ(sent.status, 0) << sent.err;
    ASSERT_NO_FATAL_FAILURE(ExpectNoClickAfterTheStop());
    ASSERT_TRUE(second->Signal(SIGTERM).ok());
    ASSERT_TRUE(second->Wait(kPatience, status));
    ASSERT_NO_FATAL_FAILURE(ExpectEscapeAndF2Free());
}

// sway drops the bindings made at run time when it loads its configuration again: the
// program binds F2 again, and Escape during a run.
TEST_F(SwayRunTest, F2AndEscapeStillWorkAfterSwayReloads) {
    ASSERT_TRUE(StartProgram().ok());
    const Result settings = Settings("1000000", "10");
    ASSERT_TRUE(settings.ok()) << settings.error();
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

// F2 bound by the user's configuration before the program starts, in the file itself, in a
// file it includes, or in the last of more files than the program reads: the program leaves it
// to the user's binding and starts without an error box, "GO !" still starts a run, and once
// the program has ended F2 is still the user's.
TEST_F(SwayRunTest, F2OfTheConfigurationIsLeftToItAndGoStillWorks) {
    const std::string shared = std::string(std::getenv("SWAY_STACK_DIR")) + "/shared";
    const std::string ran = shared + "/f2-ran";
    std::filesystem::create_directories(shared + "/keys.d");
    std::ofstream(shared + "/keys.d/start.conf") << "bindsym F2 exec touch " << ran << "\n";
    std::filesystem::create_directories(shared + "/many");
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.conf", i);
        std::ofstream(shared + "/many/" + name)
            << (i == 299 ? "bindsym F2 exec touch " + ran + "\n" : std::string("# more\n"));
    }
    // Relative to the configuration's folder, as sway takes it, and through a glob.
    for (const std::string& line :
         {"bindsym F2 exec touch " + ran, std::string("include shared/keys.d/*.conf"),
          std::string("include shared/many/*.conf")}) {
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

        const Result settings = Settings("3", "50");
        ASSERT_TRUE(settings.ok()) << settings.error();
        ASSERT_TRUE(ClickAt(e2e::places::kGoButton).ok());
        ASSERT_NO_FATAL_FAILURE(ShowWitness());
        ASSERT_TRUE(titles_->WaitForPrefix("3 [3]", kPatience));
        ASSERT_TRUE(witness_->WaitForButtons(6, kPatience));
        ExpectClicks(witness_->Buttons(), 3, kEvdevLeft);

        ASSERT_TRUE(x11test::RunXdotool({"windowclose", std::to_string(Window())}).ok());
        int status = -1;
        ASSERT_TRUE(WaitForExit(status));
        std::remove(ran.c_str());
        ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
        const auto after = std::chrono::steady_clock::now() + kPatience;
        while (std::system(("test -e " + ran).c_str()) != 0 &&
               std::chrono::steady_clock::now() < after)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(std::system(("test -e " + ran).c_str()), 0) << "F2 is still the user's";
        titles_.reset();
        witness_.reset();
        ResetConfiguration();
    }
    std::filesystem::remove_all(shared + "/many");
}

}  // namespace
}  // namespace wayland_test
