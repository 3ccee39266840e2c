#pragma once
// The real program on a sway desktop (see DesktopProgramTest), keys pressed with wtype (a
// virtual keyboard). Every test skips outside the private desktop of scripts/env/with-sway.sh.

#include <string>

#include "tests/desktops/desktop_fixture.h"

namespace wayland_test {

class SwayProgramTest : public DesktopProgramTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    void PressKey(Key key) override;
    // wtype's keyboard gives its keys codes of its own: a key is told by its XKB name.
    bool IsKey(const InputEvent& event, Key key) const override { return event.name == key.name; }
    // sway asks nobody: F2 alone.
    void StartWithF2() override { PressKey(kF2); }

    // The seat may have no pointer yet: the program's virtual pointer makes one.
    void ShowWitness() override;
    Result ClickInWindow(e2e::Point point) override { return ClickAt(point); }

    // Replaces the text of the edit at point, typed with wtype: Xwayland's keymap is the one
    // of the virtual keyboard that typed last, and xdotool's keys may be missing from it.
    Result TypeIntoField(e2e::Point point, const std::string& text);
    // Whether the edit at point holds text, read back through the clipboard (Ctrl+A, Ctrl+C).
    Result FieldHolds(e2e::Point point, const std::string& text);
    // Types both fields, then reads each back: a failure when the window does not hold what
    // was typed.
    Result Settings(const std::string& clicks, const std::string& interval) override;

    // Adds line to sway's configuration and has sway load it again; undone after the test.
    void AddToConfiguration(const std::string& line);
    // Puts back the configuration the test found and has sway load it again.
    void ResetConfiguration();

  private:
    // After a failure: the titles, the witness's lines and the end of sway's log.
    void LogWhatWasSeen() const;
    void Reload();
    std::string originalConfiguration_;
    bool configurationChanged_ = false;
};

}  // namespace wayland_test
