#pragma once
// What the tests on a real X server share: skipping without a display, the test's own
// connection, a hidden window that keeps the WM_HOTKEY messages it receives, and the main
// loop's share of the backend (wait on its descriptor, dispatch) until something happened.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "tests/support/x_connection.h"

namespace x11test {

using namespace std::chrono_literals;

// Generous: only there so that a lost event fails the test instead of hanging it.
constexpr std::chrono::milliseconds kPatience = 10s;

class X11Test : public ::testing::Test {
  protected:
    void SetUp() override;
    XConnection& X() { return *connection_; }

  private:
    std::unique_ptr<XConnection> connection_;
};

// A hidden window of the backend that keeps every WM_HOTKEY it is sent.
class HotkeyWindow {
  public:
    HotkeyWindow();
    platform::HWND Handle() { return window_.Handle(); }
    const std::vector<platform::TMessage>& Hotkeys() const { return hotkeys_; }
    std::size_t Count() const { return hotkeys_.size(); }

  private:
    platform::HiddenWindow window_{platform::GetDesktopWindow()};
    std::vector<platform::TMessage> hotkeys_;
};

// Runs the backend's part of the main loop as the program's loop does: dispatch what has
// arrived, then block on EventFileDescriptor until it is readable, until done() holds.
// False when timeout passed first.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);

}  // namespace x11test
