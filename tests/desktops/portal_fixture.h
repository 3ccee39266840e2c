#pragma once
// The real program in a Wayland session with desktop portals (see DesktopProgramTest), keys
// pressed through a remote-desktop session of the test's own. The desktop is one of the
// tests' own: KDE Plasma (scripts/env/with-kde.sh, scripts/env/with-debian.sh 13 kde) or GNOME
// (scripts/env/with-gnome.sh, scripts/env/with-debian.sh 13 gnome); every test skips elsewhere.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/portal/remote_desktop.h"
#include "tests/desktops/desktop_bus.h"
#include "tests/desktops/desktop_fixture.h"
#include "tests/desktops/shortcut_binds.h"

namespace wayland_test {

// The program's application id, under which a desktop keeps what the user allowed it.
inline const std::string kAppId = "example.norvane.Tapwright";

class PortalProgramTest : public DesktopProgramTest {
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

    // Starts the program as e2e::ProgramTest does, with a state folder of the test's own (what
    // the program keeps of the desktop's permission lasts for the test's launches alone); on
    // GNOME with hotkeys, then waits a while for the desktop's "Add Keyboard Shortcuts" dialog
    // to be answered, before anything else takes the focus from it.
    Result StartProgram(const std::vector<std::string>& extraEnv = {});
    // Closes the program's window as a user does and waits for the program to end.
    void CloseProgram();
    // The version of the portal's RemoteDesktop (0: none).
    unsigned RemoteDesktopVersion() const;
    // Where the session lets the desktop's Qt Quick dialogs show (Plasma 6.4 and later in the
    // tests' roots): the tests answer them with the keyboard, as a user can.
    bool KdeDialogsShow() const { return kdeDialogs_; }
    // The file the program keeps the desktop's permission in, for this test.
    std::string KeptTokenFile() const { return stateHome_ + "/tapwright/remote-desktop-token"; }

    void PressKey(Key key) override;
    bool IsKey(const InputEvent& event, Key key) const override { return event.code == key.code; }
    void StartWithF2() override;
    // Where the desktop binds keys through the portal's BindShortcuts alone (Plasma 6), F2 is
    // pressed only once the desktop has bound it for the program again: the program gives it
    // up for a run and asks for it anew as the run ends.
    void StartAgainWithF2() override;

    // Consent to the program's clicks, before the first start of a program run: where the
    // desktop keeps the answer ahead (Plasma 6's permission store), it is set now. With
    // ahead false on Plasma, nothing is kept there, and the desktop's own dialog asks (or the
    // token the program kept answers).
    void PrepareConsent(bool accept, bool ahead = true);
    // After the start command: where the desktop shows its dialog (GNOME), waits for it,
    // checks that the program's window still answers meanwhile, and answers the dialog as a
    // user would, with the pointer; then the pointer goes back to where it rests (the
    // bottom-right corner, on the witness). On Plasma where its dialog shows and the answer
    // was not kept ahead: Return (its "Allow") or Escape (its "Deny") once it has come up.
    void AnswerConsent(bool accept);
    // On Plasma where its dialogs show: F2's id forgotten by the desktop before the program
    // starts, so that the program's first bind meets the shortcut confirmation, which is
    // answered with Return (its "OK") once it has had three seconds to show; the test then
    // waits until F2 is bound.
    void ForgetF2();
    void ConfirmF2();
    // How many consent dialogs the test has answered.
    int ConsentDialogs() const { return consentDialogs_; }
    // How many "Add Keyboard Shortcuts" dialogs the test has answered (GNOME).
    int ShortcutDialogs() const { return shortcuts_added_; }

    // The witness is also under the pointer.
    void ShowWitness() override;

    // On GNOME, with TAPWRIGHT_SCREENSHOTS naming a folder: the screen as name.png there.
    void Screenshot(const std::string& name);

    // Moves the pointer to a place of the program's window and clicks there. Xwayland learns
    // where the desktop's pointer is when it enters one of its windows, which may undo a move
    // made just before: the move is made again until it holds.
    Result ClickInWindow(e2e::Point point) override;

    // Types both fields, then reads each back (Ctrl+A, Ctrl+C, the clipboard): a failure when
    // the window does not hold what was typed.
    Result Settings(const std::string& clicks, const std::string& interval) override;

    std::unique_ptr<platform::portal::RemoteDesktop> keyboard_;  // Plasma's
    std::unique_ptr<GnomeShell> shell_;                          // GNOME's

  private:
    // Whether the X input focus is in the program's window.
    bool HasInputFocus();
    // Replaces the text of the field at point, as typed, the click there held (ClickInWindow).
    Result TypeIntoField(e2e::Point point, const std::string& text);
    // Whether the field at point holds text, read back through the clipboard.
    Result FieldHolds(e2e::Point point, const std::string& text);

    // On GNOME: waits until no "Add Keyboard Shortcuts" dialog has shown for a moment, so that
    // the test's keys and clicks do not land in one (the fixture's thread answers it). GNOME 48
    // asks at each bind of a key: as the program starts, as a run starts (Escape) and as it
    // ends (F2).
    void WaitUntilNoShortcutsDialog();
    // On GNOME, at the end of a test: answers a shortcuts dialog still shown, then closes the
    // program's window and waits a while for the program to end.
    void EndProgramWhenSettled();
    // On GNOME, answers the desktop's "Add Keyboard Shortcuts" dialog with "Add" whenever it
    // shows, as a user who wants the program's keys would, until stop_dialogs_.
    void AddShortcutsWhenAsked();
    // On Plasma 6: waits until the desktop has bound F2 for the program.
    void WaitUntilF2IsBound();

    // Held for each gesture of the pointer: the dialogs' thread and the test share it.
    std::mutex pointer_;
    std::atomic<bool> stop_dialogs_{false};
    std::atomic<int> shortcuts_added_{0};
    std::thread dialogs_;
    std::unique_ptr<ShortcutBinds> binds_;  // Plasma 6's binds
    Desktop desktop_ = Desktop::Kde;
    int version_ = 0;
    bool hotkeys_ = false;
    bool kdeDialogs_ = false;
    bool kdeAsks_ = false;  // Plasma's dialog asks at the next start: no answer kept ahead
    int consentDialogs_ = 0;
    std::string stateHome_;
};

}  // namespace wayland_test
