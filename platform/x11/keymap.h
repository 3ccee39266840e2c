#pragma once
// Virtual-key codes to X key codes, and the lock modifiers that a grab must allow for.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace platform::x11 {

// The key symbol standing for a virtual-key code, or 0 for a code without one.
xcb_keysym_t KeysymForVirtualKey(UINT vk);

// The key code producing that key symbol on the current keyboard, or 0 when none does.
xcb_keycode_t KeycodeForVirtualKey(xcb_key_symbols_t* symbols, UINT vk);

// CapsLock, NumLock and ScrollLock as the server maps them (NumLock and ScrollLock sit on
// whichever ModN the modifier map puts them).
std::uint16_t LockModifierMask(xcb_connection_t* connection);

// Every subset of the lock modifiers, the empty one first.
std::vector<std::uint16_t> LockModifierCombinations(xcb_connection_t* connection);

// Drops the cached modifier map after a mapping change.
void ForgetLockModifiers();

}  // namespace platform::x11
