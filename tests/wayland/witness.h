#pragma once
// The witness: a full-screen Wayland window of the test (wayland-witness) that records every
// pointer button and key that reaches it, read here line by line as it comes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace wayland_test {

struct InputEvent {
    bool button = false;  // a pointer button; else a key
    int code = 0;         // evdev code
    bool pressed = false;
    bool operator==(const InputEvent&) const = default;
};

class Witness {
  public:
    // Starts the witness and waits until it shows with the keyboard focus and the pointer
    // on it. Null, with the reason in error, when that does not happen.
    // With focus false, it waits for no keyboard focus: see WaitForFocus.
    static std::unique_ptr<Witness> Start(std::string& error, bool focus = true);
    // Waits until it has the keyboard focus; false after timeout.
    bool WaitForFocus(std::chrono::milliseconds timeout) const {
        return WaitForState("focus", timeout);
    }
    ~Witness();
    Witness(const Witness&) = delete;
    Witness& operator=(const Witness&) = delete;

    // The buttons and keys so far, in order.
    std::vector<InputEvent> Events() const;
    std::vector<InputEvent> Buttons() const;
    std::vector<InputEvent> Keys() const;
    void Clear();

    // Waits until at least n button events (or key events) have come; false after timeout.
    bool WaitForButtons(std::size_t n, std::chrono::milliseconds timeout) const;
    bool WaitForKeys(std::size_t n, std::chrono::milliseconds timeout) const;

  private:
    explicit Witness(std::unique_ptr<x11test::ChildProcess> process);
    void Read();
    bool WaitForState(const std::string& line, std::chrono::milliseconds timeout) const;
    std::size_t CountLocked(bool buttons) const;

    std::unique_ptr<x11test::ChildProcess> process_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<InputEvent> events_;
    std::vector<std::string> states_;  // ready, focus, pointer
    bool stop_ = false;
    std::thread reader_;
};

}  // namespace wayland_test
