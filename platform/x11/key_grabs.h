#pragma once
// Passive grabs of one key on the root window, taken all together or not at all.

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/x11/connection.h"

namespace platform::x11 {

// The modifier masks a hotkey with base modifiers is grabbed under: base alone and base with
// every combination of the lock modifiers in lockMask, so that CapsLock, NumLock and
// ScrollLock do not keep it from firing.
std::vector<std::uint16_t> GrabMasks(std::uint16_t base, std::uint16_t lockMask);

// Grabs keycode under every mask, each as a checked request. When the server refuses any of
// them (another client holds it), the grabs already taken are released and the result is
// false: nothing of the key is left grabbed.
bool TakeKeyGrabs(Connection& connection, xcb_keycode_t keycode,
                  const std::vector<std::uint16_t>& masks);

// Releases the grabs that TakeKeyGrabs took.
void ReleaseKeyGrabs(Connection& connection, xcb_keycode_t keycode,
                     const std::vector<std::uint16_t>& masks);

}  // namespace platform::x11
