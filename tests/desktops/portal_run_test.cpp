// Click runs of the real program in a Wayland session (KDE Plasma, GNOME): F2 and Escape
// pressed on the desktop's keyboard while the witness has the focus, the clicks seen by the
// witness, the run followed through the window's title (the task-bar title, which shows the
// status texts). Where the desktop asks before the program may click, the test answers at the
// first start of each program run.

#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/desktops/hotkey_run_cases.h"
#include "tests/desktops/portal_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/process.h"

namespace wayland_test {

class PortalRunTest : public PortalProgramTest {
  public:
    // Whether the desktop gives F2 and Escape back as the program goes is its own affair.
    static constexpr bool kKeysFreeOnceGone = false;

  protected:
    void SetUp() override {
        PortalProgramTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure() && !HasHotkeys())
            GTEST_SKIP() << "the desktop binds no hotkeys (see MouseRunTest)";
    }
};

// The cases every desktop with hotkeys shares.
INSTANTIATE_TYPED_TEST_SUITE_P(PortalRunTest, HotkeyRunTest, PortalRunTest);

namespace {

using namespace std::chrono_literals;

// F2 starts every run of a program run, not only the first: the desktop may take a key for the
// program only after it was bound again in that session, or drop it as a run ends. Each run's
// clicks reach the witness, F2 never does, and each run ends before the next F2. The runs keep
// the window's defaults (100 clicks), so nothing is typed into the window.
TEST_F(PortalRunTest, F2StartsTheSecondAndThirdRunToo) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    for (std::size_t run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run == 1) {
            ASSERT_NO_FATAL_FAILURE(StartWithF2());
        } else {
            ASSERT_NO_FATAL_FAILURE(StartAgainWithF2());
        }
        ASSERT_TRUE(witness_->WaitForButtons(200 * run, 60s))
            << "F2 started no run; the witness saw " << witness_->Keys().size() << " keys";
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ended";
        EXPECT_FALSE(witness_->WaitForButtons(200 * run + 1, 500ms)) << "no click after the last";
        const std::vector<std::string> titles = titles_->Titles();
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                      titles.begin(), titles.end(),
                      [](const std::string& t) { return t.rfind("100 [100]", 0) == 0; })),
                  run)
            << ::testing::PrintToString(titles);
    }
    ExpectClicks(witness_->Buttons(), 300, kEvdevLeft);
    EXPECT_FALSE(HasKey(witness_->Keys(), kF2, true)) << "F2 was the program's at every run";
}

// A run at an interval of 0 writes far faster than any desktop reads: every click it counts
// reaches the witness, pressed and released, and none more.
TEST_F(PortalRunTest, EveryClickOfARunAtZeroReachesTheWitness) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("3000", "0").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    // The last count may show for no frame at all at this pace.
    EXPECT_TRUE(witness_->WaitForButtons(6000, 120s))
        << witness_->Buttons().size() << " of 6000 buttons";
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ended";
    EXPECT_FALSE(witness_->WaitForButtons(6001, 1s)) << "no click after the last";
    ExpectClicks(witness_->Buttons(), 3000, kEvdevLeft);
}

// The process id of the bus name's owner on the session bus; 0 when there is none.
pid_t OwnerPid(const char* name) {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0)
        return 0;
    const std::unique_ptr<sd_bus, SdBusDeleter> bus(raw);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint32_t pid = 0;
    if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID", &error, &reply,
                           "s", name) >= 0)
        (void)sd_bus_message_read(reply, "u", &pid);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return static_cast<pid_t>(pid);
}

// A service the program's clicks go through killed while the program clicks: the run ends
// with one message box, and the last button that reached the witness was released. The
// portal's front end holds the program's session; its backend holds the desktop's, and with it
// the compositor's EIS connection, which the compositor ends when the backend goes.
enum class Killed { Portal, PortalBackend };

class PortalServiceKilledTest : public PortalRunTest,
                                public ::testing::WithParamInterface<Killed> {};

TEST_P(PortalServiceKilledTest, MidRunEndsTheRunWithAMessage) {
    // Where the clicks go through the portal's button calls (Plasma 5: no EIS), the front end
    // keeps taking them with its backend gone, and the run goes on.
    if (GetParam() == Killed::PortalBackend && Kind() == Desktop::Kde && Version() < 6)
        GTEST_SKIP() << "no EIS connection on this desktop";
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("100000", "20").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(witness_->WaitForButtons(20, kPatience)) << "it clicks";

    pid_t victim = 0;
    if (GetParam() == Killed::Portal) {
        std::ifstream pidFile(std::string(std::getenv("TAPWRIGHT_DESKTOP_DIR")) + "/portal.pid");
        ASSERT_TRUE(pidFile >> victim) << "the desktop script names its portal";
    } else {
        victim = OwnerPid(Kind() == Desktop::Kde ? "org.freedesktop.impl.portal.desktop.kde"
                                                 : "org.freedesktop.impl.portal.desktop.gnome");
        ASSERT_GT(victim, 0) << "the portal's backend runs";
    }
    ASSERT_EQ(kill(victim, SIGKILL), 0);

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
    ASSERT_NO_FATAL_FAILURE(ExpectTheLastPressReleased());
    int status = 0;
    EXPECT_FALSE(Program().Wait(0ms, status)) << "the program still runs";
}

INSTANTIATE_TEST_SUITE_P(Services, PortalServiceKilledTest,
                         ::testing::Values(Killed::Portal, Killed::PortalBackend),
                         [](const ::testing::TestParamInfo<Killed>& p) {
                             return p.param == Killed::Portal ? "Portal" : "PortalBackend";
                         });

}  // namespace
}  // namespace wayland_test
