#pragma once
// The real program on a sway desktop: its window on Xwayland found and driven like the
// end-to-end tests do, keys pressed with wtype (a virtual keyboard, as if on the keyboard,
// into whichever window has the focus), buttons seen by the witness. Every test skips outside
// the private desktop of scripts/with-sway.sh.

#include <memory>
#include <string>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/x_window.h"
#include "tests/wayland/witness.h"

namespace wayland_test {

using e2e::kPatience;
using e2e::kProgramTitle;
using x11test::Result;

// Evdev codes of the buttons the witness reports. Keys are told by their names: wtype's
// keyboard gives them codes of its own.
constexpr int kEvdevLeft = 272;
constexpr int kEvdevRight = 273;
constexpr int kEvdevMiddle = 274;

class SwayProgramTest : public e2e::ProgramTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Presses and releases the key of this XKB name ("F2", "Escape").
    void PressKey(const std::string& name);

    // Starts the witness (full screen, focused): from then on the program's window is hidden
    // behind it. The seat may have no pointer yet: the program's virtual pointer makes one.
    void ShowWitness();
    void HideWitness() { witness_.reset(); }

    void WatchTitles();
    // Replaces the text of the edit at point, typed with wtype: Xwayland's keymap is the one
    // of the virtual keyboard that typed last, and xdotool's keys may be missing from it.
    Result TypeIntoField(e2e::Point point, const std::string& text);
    Result Settings(const std::string& clicks, const std::string& interval);

    // Adds line to sway's configuration and has sway load it again; undone after the test.
    void AddToConfiguration(const std::string& line);

    std::unique_ptr<Witness> witness_;
    std::unique_ptr<e2e::TitleRecorder> titles_;

  private:
    void Reload();
    std::string originalConfiguration_;
    bool configurationChanged_ = false;
};

// Whether keys holds the key of this XKB name, pressed or released.
bool HasKey(const std::vector<InputEvent>& keys, const std::string& name, bool pressed);

}  // namespace wayland_test
