// The real program on a Wayland desktop whose session bus has no portals (as on sway): it
// starts, F2 is nobody's hotkey, and a start is refused with a message box instead of a run
// that clicks nothing.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/desktops/portal_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/process.h"

namespace wayland_test {
namespace {

using namespace std::chrono_literals;

// A session bus of the test's own, on which nothing offers a portal.
class EmptyBus {
  public:
    static std::unique_ptr<EmptyBus> Start(std::string& error) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tapwright-bus-XXXXXX").string();
        const char* folder = mkdtemp(pattern.data());
        if (!folder) {
            error = "no temporary folder";
            return nullptr;
        }
        const std::string config = std::string(folder) + "/bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type>"
                              << "<listen>unix:dir=" << folder << "</listen>"
                              << "<policy context=\"default\"><allow send_destination=\"*\"/>"
                              << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                              << "</busconfig>";
        std::unique_ptr<x11test::ChildProcess> daemon = x11test::ChildProcess::Start(
            {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config}, error);
        if (!daemon)
            return nullptr;
        std::unique_ptr<EmptyBus> bus(new EmptyBus(folder, std::move(daemon)));
        if (!bus->daemon_->ReadLine(x11test::ChildProcess::Stream::Out, bus->address_, 10s)) {
            error = "the bus daemon gave no address";
            return nullptr;
        }
        return bus;
    }
    ~EmptyBus() {
        daemon_.reset();
        std::error_code ignored;  // the folder holds the configuration and the bus's socket
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Address() const { return address_; }

  private:
    EmptyBus(std::string folder, std::unique_ptr<x11test::ChildProcess> daemon)
        : folder_(std::move(folder)), daemon_(std::move(daemon)) {}

    std::string folder_;
    std::unique_ptr<x11test::ChildProcess> daemon_;
    std::string address_;
};

class WithoutPortalsTest : public PortalProgramTest {};

TEST_F(WithoutPortalsTest, F2IsFreeAndAStartIsRefusedWithAMessage) {
    std::string error;
    const std::unique_ptr<EmptyBus> bus = EmptyBus::Start(error);
    ASSERT_TRUE(bus) << error;
    ASSERT_TRUE(StartProgram({"DBUS_SESSION_BUS_ADDRESS=" + bus->Address()}).ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());

    // F2 reaches the focused window: the program could not bind it.
    ASSERT_NO_FATAL_FAILURE(ShowWitness());
    ASSERT_NO_FATAL_FAILURE(PressKey(kF2));
    ASSERT_TRUE(witness_->WaitForKeys(2, kPatience));
    EXPECT_EQ(witness_->Keys(),
              (std::vector<InputEvent>{{false, kF2.code, true}, {false, kF2.code, false}}));
    HideWitness();

    const Result clicked = ClickInWindow(e2e::places::kGoButton);
    ASSERT_TRUE(clicked.ok()) << clicked.error();
    ASSERT_TRUE(ErrorBoxShows()) << "no message box";
    EXPECT_FALSE(titles_->WaitForPrefix("3", 1500ms)) << "no run";
    int status = 0;
    EXPECT_FALSE(Program().Wait(0ms, status)) << "the program still runs";
}

}  // namespace
}  // namespace wayland_test
