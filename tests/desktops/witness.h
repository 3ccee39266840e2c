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
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace wayland_test {

struct InputEvent {
    InputEvent() = default;
    InputEvent(bool isButton, int evdevCode, bool isPressed, std::string keyName = {})
        : button(isButton), code(evdevCode), pressed(isPressed), name(std::move(keyName)) {}

    bool button = false;  // a pointer button; else a key
    int code = 0;         // evdev code
    bool pressed = false;
    std::string name;  // a key's XKB name in its keyboard's keymap; not compared
    bool operator==(const InputEvent& other) const {
        return button == other.button && code == other.code && pressed == other.pressed;
    }
};

// What Witness::Start waits for besides the window itself.
struct WitnessWaits {
    bool focus = true;
    bool pointer = true;
};

class Witness {
  public:
    // Starts the witness and waits until it shows with the keyboard focus and the pointer
    // on it, less what waits leaves out: no keyboard focus (see WaitForFocus), or no
    // pointer (a seat may have none yet). Null, with the reason in error, when that does not
    // happen.
    static std::unique_ptr<Witness> Start(std::string& error, WitnessWaits waits = {});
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
    // For a failed case: the witness's other lines in order (ready, focus, where the pointer
    // entered, what it left), how many buttons came, and every key.
    std::string Summary() const;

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
    std::vector<std::string> states_;  // ready, focus, pointer and its other lines
    bool stop_ = false;
    std::thread reader_;
};

// Presses and releases alternate, clicks of them, all of the button code.
void ExpectClicks(const std::vector<InputEvent>& events, std::size_t clicks, int code);

}  // namespace wayland_test
