/*
 * Decides between X11 and Wayland from three strings, with the environment read in a separate
 * step, so the decision depends on its arguments alone.
 */
#include "platform/linux/session_kind.h"

#include <cstdlib>
#include <cstring>

namespace platform::session {
namespace {

bool Set(const char* value) {
    return value && *value;
}

}  // namespace

SessionChoice ChooseSession(const char* xdgSessionType, const char* waylandDisplay,
                            const char* display) {
    SessionChoice choice;
    const bool saysX11 = Set(xdgSessionType) && std::strcmp(xdgSessionType, "x11") == 0;
    const bool saysWayland = Set(xdgSessionType) && std::strcmp(xdgSessionType, "wayland") == 0;
    // Any other type, such as "tty", counts as unset: with WAYLAND_DISPLAY at "wayland-0" the
    // session is Wayland, without it X11.
    if (saysX11 || (!saysWayland && !Set(waylandDisplay))) {
        // Without any display the X11 connection reports it, as it always has.
        choice.kind = SessionKind::X11;
        return choice;
    }
    choice.kind = SessionKind::Wayland;
    // The kind stays Wayland beside a problem; the dispatch prints the text and exits before it
    // picks a backend.
    if (!Set(display))
        choice.problem =
            "this Wayland session has no Xwayland (DISPLAY is not set), and Tapwright's window "
            "needs it: start Xwayland, or the desktop's X11 support, and try again";
    return choice;
}

SessionChoice ChooseSessionFromEnvironment() {
    return ChooseSession(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"),
                         std::getenv("DISPLAY"));
}

}  // namespace platform::session
