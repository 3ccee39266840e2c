#pragma once
// The services of a wlroots desktop (sway, Hyprland, and the others built on wlroots): clicks
// through the virtual-pointer protocol, F2 and Escape through sway's IPC where sway runs,
// else through the portal's GlobalShortcuts where the desktop's portal has it (Hyprland).

#include "platform/session/desktop_backend.h"

namespace platform::session {

// Made on first use and kept to the end of the process.
DesktopBackend& WlrootsBackend();

// Whether this Wayland session's compositor offers the virtual pointer, which makes it one
// for WlrootsBackend.
bool WlrootsOffered();

}  // namespace platform::session
