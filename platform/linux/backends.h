#pragma once
// The backend of each kind of session, each defined by its own library, made on first use and
// kept to the end of the process (a late call may still come). The dispatch's table lists them.

#include "platform/linux/desktop_backend.h"

namespace platform::session {

DesktopBackend& X11Backend();
DesktopBackend& PortalBackend();
DesktopBackend& WlrootsBackend();

// Whether this Wayland session's compositor offers the wlroots virtual pointer, which makes
// it one for WlrootsBackend (sway, Hyprland and the others built on wlroots).
bool WlrootsOffered();

}  // namespace platform::session
