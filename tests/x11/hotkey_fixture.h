#pragma once
// Hotkey tests press keys with xdotool and end every burst with F12, a hotkey of a marker
// window: the server delivers one device's keys in order, so once the marker has arrived,
// every WM_HOTKEY the burst caused has been dispatched, and counts can be compared exactly.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/keyboard.h"
#include "tests/support/lock_keys.h"
#include "tests/x11/x11_fixture.h"

namespace x11test {

constexpr platform::UINT kVkF12 = 123;

class HotkeyTest : public X11Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs xdotool with args followed by "key F12" and dispatches until the marker's
    // WM_HOTKEY has come.
    Result Press(std::vector<std::string> args);

    // The key code of keysym on the server's keyboard, 0 when none.
    xcb_keycode_t KeycodeOf(xcb_keysym_t keysym);

    // Every combination of the server's lock modifiers (Lock, NumLock's and ScrollLock's
    // ModN), the empty one first.
    std::vector<std::uint16_t> LockVariants();

    // Whether this test's connection can grab keycode under base with every lock variant:
    // then nobody, the backend included, holds any of them.
    bool NoVariantHeld(xcb_keycode_t keycode, std::uint16_t base = 0);

    std::optional<AutoRepeatKeeper> autoRepeat_;
    std::optional<LockStateKeeper> locks_;

  private:
    std::unique_ptr<HotkeyWindow> marker_;
};

}  // namespace x11test
