#include "platform/x11/key_grabs.h"

#include <cstdlib>

#include "platform/x11/keymap.h"

namespace platform::x11 {

std::vector<std::uint16_t> GrabMasks(std::uint16_t base, std::uint16_t lockMask) {
    std::vector<std::uint16_t> masks;
    // A lock bit that is also one of the requested modifiers is required, not ignored.
    for (std::uint16_t locks : SubsetsOf(static_cast<std::uint16_t>(lockMask & ~base)))
        masks.push_back(static_cast<std::uint16_t>(base | locks));
    return masks;
}

bool TakeKeyGrabs(Connection& connection, xcb_keycode_t keycode,
                  const std::vector<std::uint16_t>& masks) {
    // All requests go out before the first answer is awaited: one round trip in all.
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(masks.size());
    for (std::uint16_t mask : masks) {
        cookies.push_back(xcb_grab_key_checked(connection.get(), 1, connection.root(), mask,
                                               keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::vector<std::uint16_t> taken;
    bool refused = false;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(connection.get(), cookies[i])) {
            refused = true;
            std::free(error);
        } else {
            taken.push_back(masks[i]);
        }
    }
    // A broken connection answers every check with "no error".
    connection.CheckAlive();
    if (refused) {
        ReleaseKeyGrabs(connection, keycode, taken);
        return false;
    }
    return true;
}

void ReleaseKeyGrabs(Connection& connection, xcb_keycode_t keycode,
                     const std::vector<std::uint16_t>& masks) {
    if (masks.empty())
        return;
    for (std::uint16_t mask : masks)
        xcb_ungrab_key(connection.get(), keycode, connection.root(), mask);
    connection.Flush();
}

}  // namespace platform::x11
