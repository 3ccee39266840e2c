#pragma once
// An invisible window under the pointer that receives a test's injected clicks. Without it
// the clicks land on the desktop, where a window manager opens its root menus on the middle
// and right button and grabs pointer and keyboard for them.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/result.h"
#include "tests/support/x_connection.h"

namespace x11test {

struct PointerPosition {
    std::int16_t x;
    std::int16_t y;
    bool operator==(const PointerPosition&) const = default;
};

// Where the pointer is on the root window.
Result QueryPointer(XConnection& connection, PointerPosition& position);

// Moves the pointer to x, y of the root window (with xdotool) and returns once the server has
// it there; a failure when it has not moved within timeout. Not xdotool's --sync: that waits
// for a motion, which never comes when the pointer is there already.
Result MovePointer(XConnection& connection, int x, int y, std::chrono::milliseconds timeout);

// The buttons the server holds pressed right now (bit n - 1 for button n).
Result PressedButtons(XConnection& connection, unsigned& buttons);

class ClickTarget {
  public:
    // Maps an input-only, override-redirect window centred on the pointer (which is not
    // moved) that takes button presses and releases; returns once the server shows it.
    // Null, with the reason in error, when that fails.
    static std::unique_ptr<ClickTarget> Create(XConnection& connection, std::string& error);
    // Destroys the window.
    ~ClickTarget();
    ClickTarget(const ClickTarget&) = delete;
    ClickTarget& operator=(const ClickTarget&) = delete;

    xcb_window_t window() const { return window_; }

  private:
    ClickTarget(XConnection& connection, xcb_window_t window)
        : connection_(connection), window_(window) {}

    XConnection& connection_;
    xcb_window_t window_;
};

}  // namespace x11test
