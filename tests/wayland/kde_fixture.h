#pragma once
// The real program in a Wayland session: its window on Xwayland found and driven like the
// end-to-end tests do, keys pressed on the desktop's keyboard by the test itself (as if on the
// keyboard, into whichever window has the focus), buttons seen by the witness. The desktop is
// one of the tests' own: KDE Plasma (scripts/with-kde.sh, scripts/with-debian13.sh kde) or
// GNOME (scripts/with-gnome.sh, scripts/with-debian13.sh gnome); every test skips elsewhere.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/wayland/remote_desktop.h"
#include "tests/e2e/program_fixture.h"
#include "tests/e2e/x_window.h"
#include "tests/wayland/desktop_bus.h"
#include "tests/wayland/witness.h"

namespace wayland_test {

using e2e::kPatience;
using e2e::kProgramTitle;
using x11test::Result;

// Evdev key codes.
constexpr int kKeyEscape = 1;
constexpr int kKeyF2 = 60;

// The program's application id, under which a desktop keeps what the user allowed it.
inline const std::string kAppId = "example.norvane.Tapwright";

class KdeProgramTest : public e2e::ProgramTest {
  protected:
    enum class Desktop { Kde, Gnome };

    void SetUp() override;
    void TearDown() override;

    Desktop Kind() const { return desktop_; }
    // The desktop's major version (5 for Plasma 5.27, 48 for GNOME 48).
    int Version() const { return version_; }
    // Whether the desktop binds F2 and Escape for the program (a GlobalShortcuts portal).
    bool HasHotkeys() const { return hotkeys_; }
    // Whether the desktop asks the user before the program may click.
    bool AsksConsent() const { return desktop_ == Desktop::Gnome || version_ >= 6; }

    // Starts the program as e2e::ProgramTest does; on GNOME with hotkeys, then waits a while
    // for the desktop's "Add Keyboard Shortcuts" dialog to be answered, before anything else
    // takes the focus from it.
    Result StartProgram(const std::vector<std::string>& extraEnv = {});

    // Presses and releases key on the desktop's keyboard.
    void PressKey(int code);

    // Consent to the program's clicks, before the first start of a program run: where the
    // desktop keeps the answer ahead (Plasma 6's permission store), it is set now.
    void PrepareConsent(bool accept);
    // After the start command: where the desktop shows its dialog (GNOME), waits for it,
    // checks that the program's window still answers meanwhile, and answers the dialog as a
    // user would, with the pointer; then the pointer goes back to where it rests (the
    // bottom-right corner, on the witness).
    void AnswerConsent(bool accept);

    // Starts the witness (full screen, focused, under the pointer): from then on the
    // program's window is hidden behind it.
    void ShowWitness();
    // Ends the witness, so that the program's window can be used again.
    void HideWitness() { witness_.reset(); }

    // On GNOME, with TAPWRIGHT_SCREENSHOTS naming a folder: the screen as name.png there.
    void Screenshot(const std::string& name);

    // Moves the pointer to a place of the program's window and clicks there. Xwayland learns
    // where the desktop's pointer is when it enters one of its windows, which may undo a move
    // made just before: the move is made again until it holds.
    Result ClickInWindow(e2e::Point point);

    // Watches the program window's titles; call after StartProgram.
    void WatchTitles();

    // Types the run's settings into the window.
    Result Settings(const std::string& clicks, const std::string& interval);

    // Whether the program's error box shows within the patience.
    bool ErrorBoxShows();

    std::unique_ptr<platform::wayland::RemoteDesktop> keyboard_;  // Plasma's
    std::unique_ptr<GnomeShell> shell_;                           // GNOME's
    std::unique_ptr<Witness> witness_;
    std::unique_ptr<e2e::TitleRecorder> titles_;

  private:
    // On GNOME: waits until no "Add Keyboard Shortcuts" dialog has shown for a moment, so that
    // the test's keys and clicks do not land in one (the fixture's thread answers it). GNOME 48
    // keeps, per program, only the shortcuts of its last bind, so it asks again each time the
    // program binds the other key: as a run starts (Escape) and as it ends (F2).
    void WaitUntilNoShortcutsDialog();
    // On GNOME, at the end of a test: answers a shortcuts dialog still shown, then closes the
    // program's window and waits a while for the program to end.
    void EndProgramWhenSettled();
    // On GNOME, answers the desktop's "Add Keyboard Shortcuts" dialog with "Add" whenever it
    // shows, as a user who wants the program's keys would, until stop_dialogs_.
    void AddShortcutsWhenAsked();

    // Held for each gesture of the pointer: the dialogs' thread and the test share it.
    std::mutex pointer_;
    std::atomic<bool> stop_dialogs_{false};
    std::atomic<int> shortcuts_added_{0};
    std::thread dialogs_;
    Desktop desktop_ = Desktop::Kde;
    int version_ = 0;
    bool hotkeys_ = false;
};

}  // namespace wayland_test
