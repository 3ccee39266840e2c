#pragma once
// The backend of each kind of session, each defined by its own library, made on first use and
// kept to the end of the process (a late call may still come). The dispatch's table lists them.

#include "platform/linux/desktop_backend.h"
#include "platform/linux/desktop_services.h"

namespace platform::session {

DesktopBackend& X11Backend();
DesktopBackend& PortalBackend();

// The pieces of a wlroots desktop's backend (sway, Hyprland and the others built on wlroots):
// clicks through the virtual pointer, keys through sway's IPC or else the portal's
// GlobalShortcuts (the same service as PortalBackend's), and the portal's event sound.
ClickService& VirtualPointerClicks();
KeyService& SwayKeys();
KeyService& PortalKeys();
bool PortalMessageBeep(UINT type);

// Whether this Wayland session's compositor offers the wlroots virtual pointer.
bool WlrootsOffered();
// Whether $SWAYSOCK names a sway that takes bindings, for SwayKeys; asked on first use.
bool SwayKeysOffered();

}  // namespace platform::session
