#pragma once
// The kind of desktop session the program runs in, read from what the session puts into the
// environment of the programs it starts.

#include <string>

namespace platform::session {

enum class SessionKind {
    X11,      // an X server's session: XTEST and key grabs reach every window
    Wayland,  // a Wayland compositor's: the window runs on its Xwayland, input goes elsewhere
};

struct SessionChoice {
    SessionKind kind = SessionKind::X11;
    // Why the program cannot open its window in this session; empty when it can, or when the
    // X11 services say so themselves (no display at all).
    std::string problem;
};

// From XDG_SESSION_TYPE, WAYLAND_DISPLAY and DISPLAY as found (null or empty: unset). A
// session that calls itself x11 is one; otherwise a Wayland display, or a session that calls
// itself wayland, makes a Wayland session, whose window needs Xwayland's DISPLAY.
SessionChoice ChooseSession(const char* xdgSessionType, const char* waylandDisplay,
                            const char* display);

// The same from this process's environment.
SessionChoice ChooseSessionFromEnvironment();

}  // namespace platform::session
