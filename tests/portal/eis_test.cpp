// The clicks through EIS against the stand-in portal's EIS server (eis_server.c, on libeis):
// ConnectToEIS answered with a connection to it, and the faults a compositor can give there
// (the device paused, removed, never resumed; the connection ended; nothing read). Built
// where libeis is and the program sends through EIS (the Debian 13 and 14 roots).

#include <cstdio>
#include <thread>

#include "tests/e2e/window_places.h"
#include "tests/portal/stand_in_fixture.h"

namespace portal_test {
namespace {

using namespace std::chrono_literals;
namespace places = e2e::places;

class EisTest : public StandInTest {
  protected:
    // The stand-in hands out its EIS server's connections from the start.
    void StartServed() {
        ASSERT_NO_FATAL_FAILURE(StartPortal());
        Set("eis", "serve");
        ASSERT_NO_FATAL_FAILURE(StartTapwright());
    }

    // The buttons the EIS server took, in order ("272 1", "272 0", ...).
    std::vector<std::string> EisButtons() {
        std::vector<std::string> buttons;
        for (const std::string& line : Log()) {
            if (line.rfind("eis button ", 0) == 0)
                buttons.push_back(line.substr(11));
        }
        return buttons;
    }

    std::size_t EisPresses() {
        std::size_t n = 0;
        for (const std::string& b : EisButtons())
            n += b == "272 1";
        return n;
    }

    // The highest click number the window showed: progress "N [count]" or "Stopped at N".
    int LastShown(const std::string& count) {
        int last = 0;
        for (const std::string& t : titles_->Titles()) {
            int n = 0;
            if (std::sscanf(t.c_str(), ("%d [" + count + "]").c_str(), &n) == 1 ||
                std::sscanf(t.c_str(), "Stopped at %d", &n) == 1)
                last = std::max(last, n);
        }
        return last;
    }

    std::string Everything() {
        std::string text;
        for (const std::string& line : Log())
            text += line + "\n";
        return text;
    }

    // The buttons the server took on its connection number n (from 1), in order.
    std::vector<std::string> EisButtonsOf(std::size_t n) {
        std::vector<std::string> buttons;
        std::size_t connected = 0;
        for (const std::string& line : Log()) {
            connected += line.rfind("eis connected", 0) == 0;
            if (connected == n && line.rfind("eis button ", 0) == 0)
                buttons.push_back(line.substr(11));
        }
        return buttons;
    }

    // After a start or a run that lost its sender, with the box still up: F2 starts a run on
    // a new session and connection, whose clicks all reach the server in order and none as a
    // button call, and Escape ends it. The next session's bus and connection get the numbers
    // just freed (the kernel hands out the lowest): a stale number taken out of the loop's
    // set would leave this start waiting or its run without its connection watched.
    void StartsAgainWhole() {
        ASSERT_TRUE(WaitForLog("BindShortcuts tapwright_F2", 2)) << Everything();
        std::this_thread::sleep_for(200ms);  // the answer on its way back
        ASSERT_TRUE(Press("F2")) << Everything();
        ASSERT_TRUE(WaitForLog("eis connected", 2)) << Everything();
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (EisButtonsOf(2).size() < 40 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        ASSERT_GE(EisButtonsOf(2).size(), 40u) << "no run on the new connection\n" << Everything();
        ASSERT_TRUE(Press("Escape")) << Everything();
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "Escape did not end the run";
        std::this_thread::sleep_for(500ms);  // anything still on its way
        const std::vector<std::string> buttons = EisButtonsOf(2);
        for (std::size_t i = 0; i < buttons.size(); ++i)
            ASSERT_EQ(buttons[i], i % 2 == 0 ? "272 1" : "272 0") << "at " << i;
        EXPECT_EQ(buttons.size() % 2, 0u) << "a press without its release";
        EXPECT_EQ(Count("ConnectToEIS"), 2u) << Everything();
        EXPECT_EQ(Count("button "), 0u) << "a click went as a button call";
    }
};

// Each click is a press and a release that reach the server in order, as many as the run
// shows, and none as a button call; a second run on the kept session sends through the same
// connection.
TEST_F(EisTest, ClicksArriveAtTheServerInOrderAndCount) {
    ASSERT_NO_FATAL_FAILURE(StartServed());
    ASSERT_TRUE(Settings("300", "0").ok());
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("eis button 272 0", 300)) << Everything();
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    ASSERT_TRUE(Settings("20", "10").ok());
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("eis button 272 0", 320)) << Everything();
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    std::this_thread::sleep_for(500ms);  // anything more on its way

    const std::vector<std::string> buttons = EisButtons();
    ASSERT_EQ(buttons.size(), 640u);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        ASSERT_EQ(buttons[i], i % 2 == 0 ? "272 1" : "272 0") << "at " << i;
    EXPECT_EQ(Count("button "), 0u) << "a click went as a button call";
    EXPECT_EQ(Count("ConnectToEIS"), 1u) << Everything();
    EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE);
}

// What the compositor does to a sender in the middle of a run: pause or remove its device,
// end its connection, or read nothing more from it. The run ends at once with the box and the
// program says where it was lost. Where the device went, every click the window showed was
// taken by the server but one that crossed the server's order on its way: none is counted
// once the program could know that the device would not take it. (A stalled server has clicks
// written and unread, which went with the connection.) A new start then connects again.
struct EisFault {
    const char* name;
    const char* order;
    const char* said;  // in the program's error output
    bool countsTaken;  // every click shown reached the server
    const char* mend;  // the order that puts the server right again (null: none needed)
};

class EisFaultTest : public EisTest, public ::testing::WithParamInterface<EisFault> {};

TEST_P(EisFaultTest, EndsTheRunWithTheLossAndShowsOnlyClicksTheServerTook) {
    ASSERT_NO_FATAL_FAILURE(StartServed());
    ASSERT_TRUE(Settings("100000", "20").ok());
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("eis button 272 0", 10)) << Everything();
    if (!EisOrder(GetParam().order))
        GTEST_SKIP() << "this libeis cannot " << GetParam().order << " a device in use";
    ASSERT_TRUE(ErrorBoxShows()) << Everything();
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    std::this_thread::sleep_for(500ms);  // anything still on its way
    if (GetParam().countsTaken) {
        // One click may cross the server's order on the wire (sent before it arrived); the
        // next one already sees it.
        EXPECT_LE(LastShown("100000"), static_cast<int>(EisPresses()) + 1)
            << "the window showed clicks the server never took\n"
            << Everything();
    }
    EXPECT_EQ(Count("button "), 0u) << "a click went as a button call";
    const std::string said = Program().ReadRest(x11test::ChildProcess::Stream::Err, 1s);
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
    if (GetParam().mend) {
        ASSERT_TRUE(EisOrder(GetParam().mend));
    }
    StartsAgainWhole();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EisFaultTest,
    ::testing::Values(
        EisFault{"Paused", "pause", "the compositor paused the EIS device", true, "resume"},
        EisFault{"Removed", "remove", "the compositor removed the EIS device", true, nullptr},
        // libei tells the device's removal before the connection's end.
        EisFault{"Disconnected", "disconnect", "the compositor removed the EIS device", true,
                 nullptr},
        EisFault{"Stalled", "stall", "stopped reading Tapwright's clicks on its input connection",
                 false, "read"}),
    [](const auto& c) { return std::string(c.param.name); });

// A device the compositor adds and never resumes: no countdown, no click anywhere, the start
// ends with the box once the wait for it is over; the next start makes a new session whose
// device is resumed, and clicks through it.
TEST_F(EisTest, ADeviceNeverResumedStartsNoRun) {
    ASSERT_NO_FATAL_FAILURE(StartServed());
    ASSERT_TRUE(Settings("100000", "20").ok());
    ASSERT_TRUE(EisOrder("hold"));
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("eis bound")) << Everything();
    EXPECT_FALSE(titles_->WaitForPrefix("3", 2s)) << "a countdown before the device resumed";
    ASSERT_TRUE(ErrorBoxShows()) << Everything();
    EXPECT_TRUE(EisButtons().empty());
    EXPECT_EQ(Count("button "), 0u);
    ASSERT_TRUE(EisOrder("resume"));
    StartsAgainWhole();
}

// A start withdrawn while the device is not yet resumed lets go of its connection; the next
// start's connections are watched as before: it clicks through a new one, with no box.
TEST_F(EisTest, AStartWithdrawnBeforeTheDeviceResumesLeavesTheNextOneWhole) {
    ASSERT_NO_FATAL_FAILURE(StartServed());
    ASSERT_TRUE(Settings("3", "0").ok());
    ASSERT_TRUE(EisOrder("hold"));
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("eis bound")) << Everything();
    ASSERT_TRUE(ClickAt(places::kStopButton).ok());
    ASSERT_TRUE(WaitForLog("eis disconnected")) << Everything();
    ASSERT_TRUE(EisOrder("resume"));
    ASSERT_TRUE(ClickAt(places::kGoButton).ok());
    ASSERT_TRUE(WaitForLog("eis button 272 0", 3)) << Everything();
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience));
    EXPECT_EQ(EisPresses(), 3u);
    EXPECT_EQ(Count("ConnectToEIS"), 2u) << Everything();
    EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE);
}

}  // namespace
}  // namespace portal_test
