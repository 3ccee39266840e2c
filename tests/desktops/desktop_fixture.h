#pragma once
// The real program on a Wayland desktop of the tests' own: its window on Xwayland found and
// driven like the end-to-end tests do, keys pressed on the desktop's keyboard (as if on the
// keyboard, into whichever window has the focus), buttons and keys seen by the witness, the
// run followed through the window's title. Each desktop's fixture says how it presses a key,
// shows the witness, starts a run with F2 and clicks in the window; the run cases that every
// desktop with hotkeys shares are written once over it (hotkey_run_cases.h).

#include <memory>
#include <string>
#include <vector>

#include "tests/desktops/witness.h"
#include "tests/e2e/program_fixture.h"
#include "tests/e2e/x_window.h"

namespace wayland_test {

using e2e::kPatience;
using e2e::kProgramTitle;
using x11test::Result;

// Evdev codes of the buttons the witness reports.
constexpr int kEvdevLeft = 272;
constexpr int kEvdevRight = 273;
constexpr int kEvdevMiddle = 274;

// A key the tests press: its evdev code and its XKB name. A keyboard that gives its keys codes
// of its own (wtype's) is told the key by its name.
struct Key {
    int code;
    const char* name;
};
inline constexpr Key kF2{60, "F2"};
inline constexpr Key kEscape{1, "Escape"};

class DesktopProgramTest : public e2e::ProgramTest {
  protected:
    // Presses and releases key on the desktop's keyboard.
    virtual void PressKey(Key key) = 0;
    // Starts the witness (full screen, focused): from then on the program's window is hidden
    // behind it.
    virtual void ShowWitness() = 0;
    // Ends the witness, so that the program's window can be used again.
    void HideWitness() { witness_.reset(); }
    // F2 on the desktop's keyboard at the first start of a program run, with the desktop's
    // consent where it asks for it.
    virtual void StartWithF2() = 0;
    // F2 on the desktop's keyboard to start a later run of the same program run.
    virtual void StartAgainWithF2() { PressKey(kF2); }
    // Clicks at a place of the program's window.
    virtual Result ClickInWindow(e2e::Point point) = 0;
    // Types the run's settings into the window.
    virtual Result Settings(const std::string& clicks, const std::string& interval) = 0;
    // Whether a key the witness saw is key.
    virtual bool IsKey(const InputEvent& event, Key key) const = 0;

    bool HasKey(const std::vector<InputEvent>& keys, Key key, bool pressed) const;
    // Watches the program window's titles; call after StartProgram.
    void WatchTitles();

    // After a stop: no click follows, the last press was released, and every click was of
    // the left button.
    void ExpectNoClickAfterTheStop();
    // Once nothing more reaches the witness (a second without a button): it saw a button, and
    // the last was a release.
    void ExpectTheLastPressReleased();
    // Escape and then F2 pressed reach the witness: nobody holds them.
    void ExpectEscapeAndF2Free();

    std::unique_ptr<Witness> witness_;
    std::unique_ptr<e2e::TitleRecorder> titles_;
};

}  // namespace wayland_test
