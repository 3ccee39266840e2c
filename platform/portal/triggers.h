#pragma once
// Virtual-key codes with modifiers in the shortcut form of the desktop portals: the XKB key
// name, after CTRL+, ALT+ and SHIFT+ as held ("F2", "Escape", "CTRL+SHIFT+a").

#include <string>

#include "platform/platform.h"

namespace platform::portal {

// Empty for a key or a modifier bit that has no such form.
std::string TriggerFor(UINT fsModifiers, UINT vk);

// The trigger with its '+' as '_': a name fit for a portal session token ("CTRL_SHIFT_a").
std::string TokenNameFor(const std::string& trigger);

}  // namespace platform::portal
