// Injected mouse buttons through XTEST, and the bell.

#include <xcb/xtest.h>

#include "platform/platform.h"
#include "platform/x11/connection.h"

namespace platform {
namespace {

struct ButtonFlag {
    DWORD flag;
    std::uint8_t eventType;
    std::uint8_t button;
};

// In the order a combined flag word is carried out: each press before its release.
constexpr ButtonFlag kButtonFlags[] = {
    {MOUSEEVENTF_LEFTDOWN, XCB_BUTTON_PRESS, 1},   {MOUSEEVENTF_LEFTUP, XCB_BUTTON_RELEASE, 1},
    {MOUSEEVENTF_RIGHTDOWN, XCB_BUTTON_PRESS, 3},  {MOUSEEVENTF_RIGHTUP, XCB_BUTTON_RELEASE, 3},
    {MOUSEEVENTF_MIDDLEDOWN, XCB_BUTTON_PRESS, 2}, {MOUSEEVENTF_MIDDLEUP, XCB_BUTTON_RELEASE, 2},
};

}  // namespace

void mouse_event(DWORD dwFlags, DWORD, DWORD, DWORD, std::uintptr_t) {
    x11::Connection& connection = x11::InjectionConnection();
    bool sent = false;
    for (const ButtonFlag& b : kButtonFlags) {
        if (!(dwFlags & b.flag))
            continue;
        // Root XCB_NONE and no motion: the event happens where the pointer is.
        xcb_test_fake_input(connection.get(), b.eventType, b.button, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        sent = true;
    }
    if (sent)
        connection.Flush();
}

// X has no per-event extra information.
std::uintptr_t GetMessageExtraInfo() {
    return 0;
}

bool MessageBeep(UINT) {
    x11::Connection& connection = x11::HotkeyConnection();
    xcb_bell(connection.get(), 0);
    connection.Flush();
    return true;
}

}  // namespace platform
