// The desktop's permission kept between launches (RemoteDesktop version 2): the first launch
// asks the permission to last and keeps the token the desktop hands back; the next launch
// passes it and is let in without being asked. A token the desktop has forgotten, refuses or
// never handed out means the dialog of a first start, once, with no error; its new token
// replaces the old. A portal of version 1 is asked as before, and nothing is kept.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/e2e/window_places.h"
#include "tests/portal/stand_in_fixture.h"
#include "tests/support/process.h"

namespace portal_test {
namespace {

using namespace std::chrono_literals;
namespace places = e2e::places;

class KeptPermissionTest : public StandInTest {
  protected:
    std::string StateHome() const { return BusFolder() + "/state"; }
    std::string TokenFile() const { return StateHome() + "/tapwright/remote-desktop-token"; }
    std::string Kept() const {
        std::ifstream in(TokenFile());
        std::string line;
        std::getline(in, line);
        return line;
    }
    static unsigned Mode(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::string LogText() {
        std::string text;
        for (const std::string& line : Log()) {
            if (line.rfind("button ", 0) != 0)
                text += line + "\n";
        }
        return text;
    }

    // A launch of the program with the test's own state folder.
    void Launch() { ASSERT_NO_FATAL_FAILURE(StartTapwright({"XDG_STATE_HOME=" + StateHome()})); }
    // "GO !", a session started (answering the desktop's dialog with yes when answer is set;
    // none when the launch has one already), the countdown, then "STOP".
    void RunOnce(bool answerTheDialog, bool newSession = true) {
        const std::size_t starts = Count("RemoteDesktop.Start");
        ASSERT_TRUE(ClickAt(places::kGoButton).ok());
        if (newSession) {
            ASSERT_TRUE(WaitForLog("RemoteDesktop.Start", starts + 1)) << LogText();
        }
        if (answerTheDialog) {
            ASSERT_FALSE(titles_->WaitForPrefix("3", 1s)) << "no countdown before the answer";
            ASSERT_TRUE(AnswerStart(0)) << "the desktop asked nothing\n" << LogText();
        }
        ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience)) << "no countdown\n" << LogText();
        ASSERT_TRUE(ClickAt(places::kStopButton).ok());
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run did not end";
        EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE) << "an error box";
    }
    // Closes the window and checks that nothing the program wrote carries the token.
    void Close() {
        ASSERT_TRUE(ClickAt(places::kCloseButton).ok());
        int status = -1;
        ASSERT_TRUE(WaitForExit(status));
        EXPECT_EQ(status, 0);
        const std::string said = Program().ReadRest(x11test::ChildProcess::Stream::Err, 1s) +
                                 Program().ReadRest(x11test::ChildProcess::Stream::Out, 1s);
        EXPECT_EQ(said.find("standin-token"), std::string::npos) << said;
    }
};

TEST_F(KeptPermissionTest, TheNextLaunchIsLetInWithoutBeingAsked) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    Set("rd_version", "2");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(RunOnce(false));
    EXPECT_EQ(Count("RemoteDesktop.SelectDevices types=2 persist=2"), 1u) << LogText();
    EXPECT_EQ(Count("RemoteDesktop.SelectDevices types=2 persist=2 token"), 0u) << "none yet";
    ASSERT_NO_FATAL_FAILURE(Close());
    EXPECT_EQ(Kept(), "standin-token-1");
    EXPECT_EQ(Mode(TokenFile()), 0600U);
    EXPECT_EQ(Mode(StateHome() + "/tapwright"), 0700U);

    // The desktop would ask now; the token lets the session in without it.
    Set("start", "hold");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(RunOnce(false));
    EXPECT_EQ(Count("RemoteDesktop.SelectDevices types=2 persist=2 token=known"), 1u) << LogText();
    EXPECT_EQ(Count("RemoteDesktop.Start restored"), 1u);
    EXPECT_EQ(Kept(), "standin-token-2") << "each token is used once, the new one kept";
    // Later runs of the same launch use the session they have: nothing more is asked.
    ASSERT_NO_FATAL_FAILURE(RunOnce(false, false));
    EXPECT_EQ(Count("RemoteDesktop.Start"), 2u);
    ASSERT_NO_FATAL_FAILURE(Close());
}

// What a desktop may do with the kept token, set between the two launches (or before the
// first): each time the second launch's first start asks as a first start does, once, with no
// error box, and keeps what the desktop handed out then.
struct DroppedCase {
    const char* name;
    const char* firstRestore;   // the stand-in's "restore" at the first launch
    bool forget;                // the desktop forgets its tokens between the launches
    const char* secondRestore;  // and its "restore" at the second
    const char* passed;         // a selection's line of the second launch, after "persist=2"
    std::size_t passedLines;    // how many of the whole log's selections show it
    std::size_t selections;     // the second launch's selections
    const char* keptAtLast;     // the token file's line at the end ("": none)
};
void PrintTo(const DroppedCase& c, std::ostream* os) {
    *os << c.name;
}

class DroppedTokenTest : public KeptPermissionTest,
                         public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedTokenTest, AsksAsAtAFirstStartOnceAndKeepsTheNewToken) {
    const DroppedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    Set("rd_version", "2");
    Set("restore", c.firstRestore);
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(RunOnce(false));
    ASSERT_NO_FATAL_FAILURE(Close());
    const std::size_t selected = Count("RemoteDesktop.SelectDevices");

    Set("start", "hold");
    if (c.forget) {
        ASSERT_NO_FATAL_FAILURE(ForgetTokens());
    }
    Set("restore", c.secondRestore);
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(RunOnce(true));
    EXPECT_EQ(Count("RemoteDesktop.SelectDevices"), selected + c.selections) << LogText();
    EXPECT_EQ(Count(std::string("RemoteDesktop.SelectDevices types=2 persist=2") + c.passed),
              c.passedLines)
        << LogText();
    EXPECT_EQ(Count("RemoteDesktop.Start hold"), 1u) << "asked once";
    EXPECT_EQ(Count("RemoteDesktop.Start restored"), 0u);
    EXPECT_EQ(Kept(), c.keptAtLast);
    ASSERT_NO_FATAL_FAILURE(Close());
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DroppedTokenTest,
    ::testing::Values(
        // GNOME's may not survive a log-out: the token is unknown to the desktop.
        DroppedCase{"Forgotten", "keep", true, "keep", " token=unknown", 1, 1, "standin-token-2"},
        // A desktop that lets in without handing out a token: nothing kept, nothing passed.
        DroppedCase{"NeverHandedOut", "none", false, "none", "", 2, 1, ""},
        // A desktop that fails a selection carrying a token: selected again without it, and
        // the token it then hands out is kept.
        DroppedCase{"Refused", "keep", false, "refuse", " token=known", 1, 2, "standin-token-2"}),
    [](const auto& test) { return std::string(test.param.name); });

// A portal of version 1 takes neither persistence nor a token: it is asked as before, and
// the program keeps nothing.
TEST_F(KeptPermissionTest, APortalOfVersion1IsAskedAsBeforeAndNothingIsKept) {
    ASSERT_NO_FATAL_FAILURE(StartPortal());
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(RunOnce(false));
    ASSERT_NO_FATAL_FAILURE(Close());
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "RemoteDesktop.SelectDevices types=2"), log.end())
        << LogText();
    EXPECT_EQ(Count("RemoteDesktop.SelectDevices types=2 "), 0u) << "no persistence asked";
    EXPECT_FALSE(std::filesystem::exists(StateHome())) << "nothing written";
}

}  // namespace
}  // namespace portal_test
