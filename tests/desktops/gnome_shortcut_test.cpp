// GNOME 43 to 47 lend the program no F2 and Escape; a user binds tapwright --start and --stop
// to keys as custom shortcuts instead, which gnome-settings-daemon's media-keys plugin runs.
// Here the test binds them through gsettings, as Settings does, and presses them on GNOME's
// keyboard while the witness has the focus: the run starts and stops, its clicks reach the
// witness, and the keys themselves do not.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktops/portal_fixture.h"
#include "tests/support/process.h"

namespace wayland_test {
namespace {

using namespace std::chrono_literals;
using x11test::RunProgram;

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustomBinding =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const std::string kStartPath =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tapwright-start/";
const std::string kStopPath =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tapwright-stop/";

// Evdev codes of the modifiers the shortcuts take: Ctrl and Shift (Super alone would open
// the overview, and Ctrl+Alt with a function key switches sessions).
constexpr int kLeftCtrl = 29;
constexpr int kLeftShift = 42;

class GnomeShortcutTest : public PortalProgramTest {
  protected:
    void SetUp() override {
        PortalProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (Kind() != Desktop::Gnome || HasHotkeys())
            GTEST_SKIP() << "for GNOME without a GlobalShortcuts portal (43 to 47)";
        ASSERT_TRUE(
            RunProgram({"dbus-send", "--session", "--print-reply",
                        "--dest=org.gnome.SettingsDaemon.MediaKeys",
                        "/org/gnome/SettingsDaemon/MediaKeys", "org.freedesktop.DBus.Peer.Ping"})
                .ok())
            << "gsd-media-keys does not run in the session";
    }

    void TearDown() override {
        (void)RunProgram({"gsettings", "reset", kMediaKeys, "custom-keybindings"});
        for (const std::string& path : {kStartPath, kStopPath}) {
            for (const char* key : {"name", "command", "binding"})
                (void)RunProgram(
                    {"gsettings", "reset", std::string(kCustomBinding) + ":" + path, key});
        }
        PortalProgramTest::TearDown();
    }

    static Result Bind(const std::string& path, const std::string& name, const std::string& command,
                       const std::string& binding) {
        const std::string schema = std::string(kCustomBinding) + ":" + path;
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"name", name}, {"command", command}, {"binding", binding}}) {
            if (Result r = RunProgram({"gsettings", "set", schema, key, value}); !r)
                return r;
        }
        return Result::Ok();
    }

    // Ctrl+Shift+key on GNOME's keyboard.
    void PressShortcut(Key key) {
        std::string error;
        ASSERT_TRUE(shell_->Key(kLeftCtrl, true, error)) << error;
        ASSERT_TRUE(shell_->Key(kLeftShift, true, error)) << error;
        ASSERT_TRUE(shell_->Tap(key.code, error)) << error;
        ASSERT_TRUE(shell_->Key(kLeftShift, false, error)) << error;
        ASSERT_TRUE(shell_->Key(kLeftCtrl, false, error)) << error;
    }
};

TEST_F(GnomeShortcutTest, CustomShortcutsStartAndStopARun) {
    ASSERT_TRUE(Bind(kStartPath, "Tapwright start", std::string(TAPWRIGHT_PATH) + " --start",
                     "<Primary><Shift>F2")
                    .ok());
    ASSERT_TRUE(Bind(kStopPath, "Tapwright stop", std::string(TAPWRIGHT_PATH) + " --stop",
                     "<Primary><Shift>Escape")
                    .ok());
    ASSERT_TRUE(RunProgram({"gsettings", "set", kMediaKeys, "custom-keybindings",
                            "['" + kStartPath + "', '" + kStopPath + "']"})
                    .ok());

    ASSERT_TRUE(StartProgram().ok());
    ASSERT_TRUE(Settings("100000", "20").ok());
    ASSERT_NO_FATAL_FAILURE(WatchTitles());
    ASSERT_NO_FATAL_FAILURE(ShowWitness());

    // Bound before the program started: the plugin has grabbed the keys by now.
    ASSERT_NO_FATAL_FAILURE(PressShortcut(kF2));
    ASSERT_NO_FATAL_FAILURE(AnswerConsent(true));
    ASSERT_TRUE(titles_->WaitForPrefix("3", kPatience)) << "the countdown";
    ASSERT_TRUE(witness_->WaitForButtons(20, kPatience)) << "it clicks on the witness";

    ASSERT_NO_FATAL_FAILURE(PressShortcut(kEscape));
    ASSERT_TRUE(titles_->WaitFor(kProgramTitle, kPatience)) << "the run ended";
    ASSERT_NO_FATAL_FAILURE(ExpectNoClickAfterTheStop());
    const std::vector<std::string> titles = titles_->Titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), std::string("3")), 1) << "one run";
    // The desktop takes the shortcut's presses (a release may still reach the focused window).
    for (const InputEvent& key : witness_->Keys()) {
        EXPECT_FALSE(key.pressed && (key.code == kF2.code || key.code == kEscape.code))
            << "the shortcut's key " << key.code << " reached the focused window";
    }
}

}  // namespace
}  // namespace wayland_test
