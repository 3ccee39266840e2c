#pragma once
// Whether a program's X11 window is served by a running event loop: the window manager's
// ping (_NET_WM_PING), which a toolkit answers from its event loop, sent by the test.

#include <xcb/xcb.h>

#include <chrono>

namespace wayland_test {

// Sends window a ping and waits for its answer on the root window; false when none comes
// within timeout (the program's event loop is blocked, or it does not take pings).
bool AnswersPing(xcb_window_t window, std::chrono::milliseconds timeout);

}  // namespace wayland_test
