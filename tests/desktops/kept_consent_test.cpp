// The desktop's consent kept between launches, on the real desktops: the program launched,
// run, closed and launched again; the second launch's first run starts without the desktop
// asking. The first launch meets the desktop's real dialog where the session can show it
// (GNOME; Plasma 6.4 and later, whose Qt Quick dialogs, the consent and the confirmation of a
// shortcut it has not stored, are answered with the keyboard), and on
// Plasma 6.3 the first consent comes from the permission store, which the second launch no
// longer has: its token alone lets it in.

#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/desktops/portal_fixture.h"
#include "tests/e2e/window_places.h"
#include "tests/support/process.h"

namespace wayland_test {
namespace {

using namespace std::chrono_literals;

class KeptConsentTest : public PortalProgramTest {
  protected:
    // A launch's first run started with "GO !" and stopped with "STOP"; the consent dialog
    // answered with yes when the desktop asks.
    void RunOnce(bool answer) {
        ASSERT_NO_FATAL_FAILURE(WatchTitles());
        const Result clicked = ClickInWindow(e2e::places::kGoButton);
        ASSERT_TRUE(clicked.ok()) << clicked.error();
        if (answer) {
            ASSERT_NO_FATAL_FAILURE(AnswerConsent(true));
        }
        ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience)) << "no countdown";
        const Result stopped = ClickInWindow(e2e::places::kStopButton);
        ASSERT_TRUE(stopped.ok()) << stopped.error();
        ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run did not end";
        EXPECT_EQ(e2e::FindWindow(X(), Program().pid(), "Error"), XCB_NONE) << "an error box";
    }
};

TEST_F(KeptConsentTest, TheSecondLaunchAsksNoConsent) {
    if (!AsksConsent())
        GTEST_SKIP() << "this desktop asks nobody";
    if (RemoteDesktopVersion() < 2)
        GTEST_SKIP() << "the portal keeps no permission (RemoteDesktop version 1)";
    // The first launch: the desktop asks, the user says yes. On Plasma where its dialogs show,
    // F2 as never bound before: the shortcut confirmation as the program starts.
    ASSERT_NO_FATAL_FAILURE(PrepareConsent(true, !KdeDialogsShow()));
    if (KdeDialogsShow()) {
        ASSERT_NO_FATAL_FAILURE(ForgetF2());
    }
    ASSERT_TRUE(StartProgram().ok());
    if (KdeDialogsShow()) {
        ASSERT_NO_FATAL_FAILURE(ConfirmF2());
    }
    ASSERT_NO_FATAL_FAILURE(RunOnce(true));
    ASSERT_NO_FATAL_FAILURE(CloseProgram());
    const int first = ConsentDialogs();
    const int firstShortcuts = ShortcutDialogs();
    ASSERT_TRUE(std::filesystem::exists(KeptTokenFile())) << "the desktop's token is kept";

    // The second: nothing kept ahead in the desktop, nobody answers a dialog.
    ASSERT_NO_FATAL_FAILURE(PrepareConsent(false, false));
    ASSERT_TRUE(StartProgram().ok());
    ASSERT_NO_FATAL_FAILURE(RunOnce(false));
    if (Kind() == Desktop::Gnome) {
        std::vector<GnomeShell::ShellWindow> windows;
        std::string error;
        ASSERT_TRUE(shell_->Windows(windows, error)) << error;
        for (const GnomeShell::ShellWindow& w : windows)
            EXPECT_NE(w.title, "Remote Desktop") << "a consent dialog at the second launch";
    }
    ASSERT_NO_FATAL_FAILURE(CloseProgram());
    std::printf(
        "dialogs answered: first launch %d consent, %d shortcuts; second launch %d "
        "consent, %d shortcuts\n",
        first, firstShortcuts, ConsentDialogs() - first, ShortcutDialogs() - firstShortcuts);
    EXPECT_TRUE(std::filesystem::exists(KeptTokenFile())) << "the new token is kept";
}

}  // namespace
}  // namespace wayland_test
