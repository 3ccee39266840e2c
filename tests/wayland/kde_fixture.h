#pragma once
// The real program in a Wayland session: its window on Xwayland found and driven like the
// end-to-end tests do, keys pressed through a remote-desktop session of the test's own (as
// if on the keyboard, into whichever window has the focus), buttons seen by the witness.
// Every test skips outside the private desktop of scripts/with-kde.sh.

#include <memory>
#include <string>

#include "platform/wayland/remote_desktop.h"
#include "tests/e2e/program_fixture.h"
#include "tests/e2e/x_window.h"
#include "tests/wayland/witness.h"

namespace wayland_test {

using e2e::kPatience;
using e2e::kProgramTitle;
using x11test::Result;

// Evdev key codes.
constexpr int kKeyEscape = 1;
constexpr int kKeyF2 = 60;

class KdeProgramTest : public e2e::ProgramTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Presses and releases key on the desktop's keyboard.
    void PressKey(int code);

    // Starts the witness (full screen, focused, under the pointer): from then on the
    // program's window is hidden behind it.
    void ShowWitness();
    // Ends the witness, so that the program's window can be used again.
    void HideWitness() { witness_.reset(); }

    // Moves the pointer to a place of the program's window and clicks there. Xwayland learns
    // where the desktop's pointer is when it enters one of its windows, which may undo a move
    // made just before: the move is made again until it holds.
    Result ClickInWindow(e2e::Point point);

    // Watches the program window's titles; call after StartProgram.
    void WatchTitles();

    // Types the run's settings into the window.
    Result Settings(const std::string& clicks, const std::string& interval);

    std::unique_ptr<platform::wayland::RemoteDesktop> keyboard_;
    std::unique_ptr<Witness> witness_;
    std::unique_ptr<e2e::TitleRecorder> titles_;
};

}  // namespace wayland_test
