// tapwright --start and --stop against the real program on an X server, both on a session
// bus of the test's own: the command reaches the program running there and does what F2 and
// Escape do, whatever keys the program holds; where they would do nothing the command says
// why and ends with 1. A second program waits for the name and takes the commands and the keys
// once the first has ended; without a program, a bus or the same user the command says so and
// ends with 1.

#include <X11/keysym.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/e2e/watched_program.h"
#include "tests/support/child_process.h"
#include "tests/support/keyboard.h"
#include "tests/support/private_bus.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using x11test::ChildProcess;

using x11test::PrivateBus;
using x11test::Sent;

// Runs tapwright with one argument (and prefix before it, such as a change of user) and
// waits for it to end.
Sent RunCommand(const std::string& argument, const std::vector<std::string>& env,
                const std::vector<std::string>& prefix = {}) {
    return x11test::RunCommand(TAPWRIGHT_PATH, argument, env, kPatience, prefix);
}

// How many runs' countdowns the titles show.
std::size_t Countdowns(const TitleRecorder& titles) {
    std::size_t countdowns = 0;
    for (const std::string& title : titles.Titles())
        countdowns += title == "3";
    return countdowns;
}

// Whether the titles show n countdowns within patience.
bool WaitForCountdowns(const TitleRecorder& titles, std::size_t n,
                       std::chrono::milliseconds patience) {
    for (auto deadline = std::chrono::steady_clock::now() + patience;
         Countdowns(titles) < n && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    return Countdowns(titles) >= n;
}

class CommandsTest : public WatchedProgramTest {
  protected:
    void SetUp() override {
        WatchedProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string error;
        bus_ = PrivateBus::Start(error);
        ASSERT_TRUE(bus_) << error;
    }
    void TearDown() override {
        WatchedProgramTest::TearDown();
        bus_.reset();
    }

    void StartWatched() {
        ASSERT_TRUE(StartProgram({bus_->Env()}).ok());
        ASSERT_NO_FATAL_FAILURE(Watch());
        ASSERT_TRUE(TypeInto(places::kClicksField, "1000").ok());
        ASSERT_TRUE(TypeInto(places::kIntervalField, "20").ok());
        ASSERT_TRUE(Park().ok());
    }

    std::unique_ptr<PrivateBus> bus_;
};

TEST_F(CommandsTest, StartAndStopDoWhatF2AndEscapeDo) {
    ASSERT_NO_FATAL_FAILURE(StartWatched());

    // Stop while idle: refused, with the reason, and nothing happens.
    Sent sent = RunCommand("--stop", {bus_->Env()});
    EXPECT_EQ(sent.status, 1) << sent.err;
    EXPECT_NE(sent.err.find("tapwright: nothing to stop: no run"), std::string::npos) << sent.err;

    sent = RunCommand("--start", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitForProgress(3, 1000, kPatience));  // clicking

    // Start during the run: refused, and the run goes on without a new countdown.
    sent = RunCommand("--start", {bus_->Env()});
    EXPECT_EQ(sent.status, 1) << sent.err;
    EXPECT_NE(sent.err.find("tapwright: not started: a run is going on"), std::string::npos)
        << sent.err;
    ASSERT_TRUE(titles_->WaitForProgress(20, 1000, kPatience));

    sent = RunCommand("--stop", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));

    EXPECT_EQ(Countdowns(*titles_), 1u) << "one run, one countdown";
    // Stopped by the command, well before its 1000 clicks.
    EXPECT_LT(recorder_->Events().size(), 2000u);
    EXPECT_EQ(recorder_->Events().size() % 2, 0u) << "every press has its release";

    // And again: the next start starts once the run has ended.
    sent = RunCommand("--start", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(WaitForCountdowns(*titles_, 2, kPatience));
    sent = RunCommand("--stop", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
}

// Another client grabbed F2 and Escape before the program started: the program holds no key,
// and the commands start and stop it all the same.
TEST_F(CommandsTest, TheCommandsWorkWhileAnotherClientHoldsTheKeys) {
    std::string error;
    std::unique_ptr<x11test::XConnection> other = x11test::XConnection::Open(error);
    ASSERT_TRUE(other) << error;
    for (const xcb_keysym_t sym : {XK_F2, XK_Escape}) {
        for (const xcb_keycode_t code : x11test::KeycodesOf(*other, sym))
            ASSERT_TRUE(x11test::GrabKey(*other, code, 0).ok());
    }
    ASSERT_NO_FATAL_FAILURE(StartWatched());

    Sent sent = RunCommand("--start", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitForProgress(3, 1000, kPatience)) << "clicking";
    sent = RunCommand("--stop", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_EQ(recorder_->Events().size() % 2, 0u) << "every press has its release";
}

TEST_F(CommandsTest, WithoutAProgramOrABusTheCommandSaysSoAndFails) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
    };
    const std::vector<Case> cases = {
        {"no program on the bus", {bus_->Env()}},
        {"no session bus", {"DBUS_SESSION_BUS_ADDRESS="}},
    };
    for (const Case& c : cases) {
        for (const char* argument : {"--start", "--stop"}) {
            const Sent sent = RunCommand(argument, c.env);
            EXPECT_EQ(sent.status, 1) << c.name << ", " << argument;
            EXPECT_NE(sent.err.find("tapwright: "), std::string::npos)
                << c.name << ", " << argument << ": " << sent.err;
        }
    }
}

TEST_F(CommandsTest, ACallerOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to call as another user";
    ASSERT_NO_FATAL_FAILURE(StartWatched());
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    Sent sent = RunCommand("--start", {bus_->Env()}, nobody);
    EXPECT_EQ(sent.status, 1) << sent.err;
    EXPECT_NE(sent.err.find("another user"), std::string::npos) << sent.err;
    std::this_thread::sleep_for(1500ms);  // a countdown would have shown by now
    EXPECT_EQ(titles_->Titles(), std::vector<std::string>{kProgramTitle});

    // The program's own user still reaches it.
    sent = RunCommand("--start", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience));
    sent = RunCommand("--stop", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
}

// Calls org.freedesktop.Application.method on the program with the arguments append writes;
// whether it answered without an error.
bool CallApplication(const std::string& address, const char* method,
                     const std::function<int(sd_bus_message*)>& append) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return false;
    const std::unique_ptr<sd_bus, void (*)(sd_bus*)> bus(
        raw, [](sd_bus* b) { sd_bus_flush_close_unref(b); });
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_start(raw) < 0)
        return false;
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(raw, &m, "example.norvane.Tapwright",
                                       "/example/norvane/Tapwright", "org.freedesktop.Application",
                                       method) < 0)
        return false;
    const std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)> call(
        m, sd_bus_message_unref);
    if (append(m) < 0)
        return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call(raw, m, 10'000'000, &error, nullptr);
    sd_bus_error_free(&error);
    return r >= 0;
}

// An empty a{sv}, the platform data of every method.
int NoPlatformData(sd_bus_message* m) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// ActivateAction(action, parameters, {}), with one string parameter when given.
std::function<int(sd_bus_message*)> Action(const char* action, const char* parameter = nullptr) {
    return [=](sd_bus_message* m) {
        int r = sd_bus_message_append(m, "s", action);
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'a', "v");
        if (r >= 0 && parameter)
            r = sd_bus_message_append(m, "v", "s", parameter);
        if (r >= 0)
            r = sd_bus_message_close_container(m);
        return r < 0 ? r : NoPlatformData(m);
    };
}

// What the desktop sends for its menus and docks, and calls that are not the commands.
TEST_F(CommandsTest, TheInterfaceTakesTheActionsAndRefusesAnythingElse) {
    ASSERT_NO_FATAL_FAILURE(StartWatched());
    const std::string address = bus_->Address();
    struct Case {
        const char* name;
        const char* method;
        std::function<int(sd_bus_message*)> append;
    };
    const std::vector<Case> refused = {
        {"no such action", "ActivateAction", Action("quit")},
        {"an action with a parameter", "ActivateAction", Action("start", "x")},
        {"the wrong arguments", "ActivateAction",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "start"); }},
        {"files to open", "Open",
         [](sd_bus_message* m) {
             const int r = sd_bus_message_append(m, "as", 1, "file:///etc/passwd");
             return r < 0 ? r : NoPlatformData(m);
         }},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(CallApplication(address, c.method, c.append)) << c.name;
    EXPECT_TRUE(CallApplication(address, "Activate", NoPlatformData));
    std::this_thread::sleep_for(1500ms);  // a countdown would have shown by now
    EXPECT_EQ(titles_->Titles(), std::vector<std::string>{kProgramTitle});

    // The desktop entry's actions, as a launcher that calls them directly would.
    ASSERT_TRUE(CallApplication(address, "ActivateAction", Action("start")));
    ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience));
    ASSERT_TRUE(CallApplication(address, "ActivateAction", Action("stop")));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
}

TEST_F(CommandsTest, ASecondProgramTakesTheCommandsOnceTheFirstHasEnded) {
    ASSERT_NO_FATAL_FAILURE(StartWatched());
    std::string error;
    std::unique_ptr<ChildProcess> second =
        ChildProcess::Start({TAPWRIGHT_PATH}, error, {bus_->Env()});
    ASSERT_TRUE(second) << error;
    std::string line;
    bool waits = false;
    while (!waits && second->ReadLine(ChildProcess::Stream::Err, line, kPatience))
        waits = line.find("started before this one") != std::string::npos;
    EXPECT_TRUE(waits) << "the second program does not say that it waits for the name";
    xcb_window_t secondWindow = XCB_NONE;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         secondWindow == XCB_NONE && std::chrono::steady_clock::now() < deadline;)
        secondWindow = FindWindow(X(), second->pid(), kProgramTitle);
    ASSERT_NE(secondWindow, XCB_NONE);
    std::unique_ptr<TitleRecorder> secondTitles = TitleRecorder::Start(secondWindow, error);
    ASSERT_TRUE(secondTitles) << error;

    // The first one takes the command; the second stays idle.
    Sent sent = RunCommand("--start", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience));
    sent = RunCommand("--stop", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_EQ(secondTitles->Titles(), std::vector<std::string>{kProgramTitle});

    // Once the first has ended, the second owns the name and F2: both start its run, and
    // the stop command stops it. (On X11 the second found F2 taken by the first at its start.)
    ASSERT_TRUE(Program().Signal(SIGKILL).ok());
    int status = 0;
    ASSERT_TRUE(Program().Wait(kPatience, status));
    sent = {};
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         sent.status != 0 && std::chrono::steady_clock::now() < deadline;) {
        sent = RunCommand("--start", {bus_->Env()});
        if (sent.status != 0)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(secondTitles->WaitForPrefix("3", kPatience)) << "--start started the second";
    sent = RunCommand("--stop", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(secondTitles->WaitFor(kProgramTitle, kPatience));

    // Its own F2, which it takes once it has the name.
    bool started = false;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         !started && std::chrono::steady_clock::now() < deadline;) {
        ASSERT_TRUE(x11test::RunXdotool({"key", "F2"}).ok());
        started = WaitForCountdowns(*secondTitles, 2, 1s);
    }
    ASSERT_TRUE(started) << "F2 did not start the second program";
    sent = RunCommand("--stop", {bus_->Env()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(secondTitles->WaitFor(kProgramTitle, kPatience));
    EXPECT_EQ(Countdowns(*secondTitles), 2u) << "two runs of the second program";

    ASSERT_TRUE(second->Signal(SIGKILL).ok());
    ASSERT_TRUE(second->Wait(kPatience, status));
    sent = RunCommand("--stop", {bus_->Env()});
    EXPECT_EQ(sent.status, 1) << "no program left: " << sent.err;
}

}  // namespace
}  // namespace e2e
