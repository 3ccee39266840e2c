// Injected mouse buttons through XTEST, and the bell.

#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/linux/button_flags.h"
#include "platform/x11/backend.h"
#include "platform/x11/connection.h"

namespace platform::x11 {
namespace {

// The core protocol's button numbers.
std::uint8_t ButtonNumber(session::MouseButton button) {
    switch (button) {
        case session::MouseButton::Left:
            return 1;
        case session::MouseButton::Middle:
            return 2;
        case session::MouseButton::Right:
            return 3;
    }
    return 1;
}

}  // namespace

void InjectButtons(DWORD dwFlags) {
    Connection& connection = InjectionConnection();
    bool sent = false;
    for (const session::ButtonAction& b : session::kButtonActions) {
        if (!(dwFlags & b.flag))
            continue;
        // Root XCB_NONE and no motion: the event happens where the pointer is.
        xcb_test_fake_input(connection.get(), b.pressed ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                            ButtonNumber(b.button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sent = true;
    }
    if (sent)
        connection.Flush();
}

bool FinishInjectedInput() {
    Connection* connection = OpenedInjectionConnection();
    if (!connection)
        return true;  // nothing was ever injected
    xcb_connection_t* c = connection->get();
    // The server answers a request only after it has carried out every earlier one.
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c);
    if (xcb_flush(c) <= 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!xcb_connection_has_error(c) && std::chrono::steady_clock::now() < deadline) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, cookie.sequence, &reply, &error)) {
            const bool answered = reply != nullptr;
            std::free(reply);
            std::free(error);
            return answered;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool MessageBeep(UINT) {
    Connection& connection = HotkeyConnection();
    xcb_bell(connection.get(), 0);
    connection.Flush();
    return true;
}

}  // namespace platform::x11
