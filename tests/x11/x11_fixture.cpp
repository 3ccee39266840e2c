#include "tests/x11/x11_fixture.h"

#include <poll.h>

#include <cstdlib>
#include <string>

namespace x11test {

void X11Test::SetUp() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "needs an X server: DISPLAY is not set";
    std::string error;
    connection_ = XConnection::Open(error);
    ASSERT_TRUE(connection_) << error;
}

HotkeyWindow::HotkeyWindow() {
    window_.WindowProc = [this](platform::TMessage& message) {
        if (message.Msg == platform::WM_HOTKEY)
            hotkeys_.push_back(message);
        window_.DefaultHandler(message);
    };
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int fd = platform::EventFileDescriptor();
    for (;;) {
        platform::DispatchPendingEvents();
        if (done())
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Only a readable descriptor wakes the loop: an event left in xcb's queue by
        // DispatchPendingEvents would wait here until the time-out and fail the test.
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
}

}  // namespace x11test
