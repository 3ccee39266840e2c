// The real program on labwc, which lends a program no F2 and Escape: the user binds
// tapwright --start and --stop to keys in labwc's rc.xml (scripts/lib/labwc-desktop.sh binds
// Super+F2 and Super+Escape), and the tests press those with wtype while the witness has the
// focus. The clicks go through the program's virtual pointer and reach the witness; the run
// is followed through the window's title. Every test skips outside that desktop.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktops/desktop_fixture.h"
#include "tests/support/process.h"

namespace wayland_test {
namespace {

using namespace std::chrono_literals;

class LabwcRunTest : public DesktopProgramTest {
  protected:
    void SetUp() override {
        // Never the user's own desktop: the tests press keys in whatever has the focus.
        const char* stack = std::getenv("LABWC_STACK_DIR");
        if (!stack || !*stack)
            GTEST_SKIP() << "runs only in the labwc desktop of scripts/test-desktops.sh 14";
        ProgramTest::SetUp();
    }

    void TearDown() override {
        titles_.reset();
        witness_.reset();
        ProgramTest::TearDown();
    }

    // The keys alone: labwc binds none of them for the program.
    void PressKey(Key key) override {
        const Result r = x11test::RunProgram({"wtype", "-k", key.name});
        ASSERT_TRUE(r.ok()) << r.error();
    }
    // Super with the key: the user's keybind, which runs the command.
    void PressBound(Key key) {
        const Result r = x11test::RunProgram({"wtype", "-M", "logo", "-k", key.name, "-m", "logo"});
        ASSERT_TRUE(r.ok()) << r.error();
    }
    void StartWithF2() override { PressBound(kF2); }
    // wtype's keyboard gives its keys codes of its own: a key is told by its XKB name.
    bool IsKey(const InputEvent& event, Key key) const override { return event.name == key.name; }
    // The seat may have no pointer yet: the program's virtual pointer makes one.
    void ShowWitness() override {
        std::string error;
        witness_ = Witness::Start(error, {.pointer = false});
        ASSERT_TRUE(witness_) << error;
    }
    Result ClickInWindow(e2e::Point point) override { return ClickAt(point); }
    // The runs here keep the window's defaults (100 clicks, 100 ms).
    Result Settings(const std::string&, const std::string&) override {
        return Result::Failure("the labwc tests type nothing into the window");
    }
};

// labwc's pid: the peer of a connection to its Wayland socket.
pid_t LabwcPid() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!runtime || !display)
        return 0;
    const std::string path = std::string(runtime) + "/" + display;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return 0;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known = fd >= 0 &&
                       connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    if (fd >= 0)
        close(fd);
    return known ? peer.pid : 0;
}

// The bound keys start a run with the defaults and stop it: the clicks reach the witness and
// none follows the stop. F2 and Escape themselves are nobody's and reach the witness. Then the
// user binds F2 and Escape themselves to the commands in rc.xml: F2 starts a run, whose clicks
// reach the witness, and Escape stops it; neither key reaches the witness.
TEST_F(LabwcRunTest, TheBoundCommandsStartAndStopARun) {
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
    ASSERT_TRUE(witness_->WaitForKeys(2, kPatience)) << "F2 reaches the focused window";
    EXPECT_FALSE(titles_->WaitForPrefix("3", 1500ms)) << "F2 alone starts nothing";

    ASSERT_NO_FATAL_FAILURE(StartWithF2());
    ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience)) << "the countdown";
    ASSERT_TRUE(witness_->WaitForButtons(10, kPatience)) << "it clicks on the witness";

    ASSERT_NO_FATAL_FAILURE(PressBound(kEscape));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ended";
    ASSERT_NO_FATAL_FAILURE(ExpectNoClickAfterTheStop());
    const std::vector<std::string> titles = titles_->Titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string("3")), 1) << "one run";
    EXPECT_LT(witness_->Buttons().size(), 200u) << "stopped before its 100 clicks";

    const std::string rc = std::string(std::getenv("LABWC_STACK_DIR")) + "/labwc/rc.xml";
    std::stringstream text;
    text << std::ifstream(rc).rdbuf();
    const std::string original = text.str();
    const std::string plain =
        std::regex_replace(original, std::regex(R"re(key="W-(F2|Escape)")re"), R"(key="$1")");
    ASSERT_NE(plain, original);
    const pid_t labwc = LabwcPid();
    ASSERT_GT(labwc, 0) << "labwc's pid is not known";
    std::ofstream(rc) << plain;
    ASSERT_EQ(kill(labwc, SIGHUP), 0);   // labwc reads rc.xml again
    std::this_thread::sleep_for(500ms);  // and says nothing when it has: a pause
    witness_->Clear();
    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
    // The second run's countdown.
    bool again = false;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         !again && std::chrono::steady_clock::now() < deadline;) {
        const std::vector<std::string> seen = titles_->Titles();
        again = std::count(seen.begin(), seen.end(), std::string("3")) == 2;
        if (!again)
            std::this_thread::sleep_for(20ms);
    }
    const bool clicked = again && witness_->WaitForButtons(10, kPatience);
    if (clicked) {
        ASSERT_NO_FATAL_FAILURE(PressKey(kEscape));
    }
    const bool stopped = clicked && titles_->WaitFor(kProgramTitle, kPatience);
    std::ofstream(rc) << original;
    ASSERT_EQ(kill(labwc, SIGHUP), 0);
    ASSERT_TRUE(again) << "F2 bound to the start command started no run";
    ASSERT_TRUE(clicked) << "no click on the witness";
    ASSERT_TRUE(stopped) << "Escape bound to the stop command did not stop the run";
    ASSERT_NO_FATAL_FAILURE(ExpectNoClickAfterTheStop());
    EXPECT_TRUE(witness_->Keys().empty()) << "F2 and Escape are labwc's keybinds";
    std::this_thread::sleep_for(500ms);  // labwc has its own keybinds again
}

}  // namespace
}  // namespace wayland_test
