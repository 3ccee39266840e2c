#pragma once
// Records every mouse-button press and release that the X server handles, from any program,
// as XInput 2 raw events. Raw events are selected for the master devices only: selected for
// all devices, the server reports each event twice, once for the slave device it came from
// (the XTEST pointer for injected events) and once for the master pointer.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x_connection.h"

namespace x11test {

struct ButtonEvent {
    std::int64_t monotonicNs;    // std::chrono::steady_clock when the event was read
    std::uint32_t serverMs;      // the X server's time stamp of the event
    std::uint32_t button;        // 1 left, 2 middle, 3 right, ...
    bool press;                  // false: release
    std::uint16_t sourceDevice;  // the slave device it came from
    bool keyPress = false;       // a key press (button holds the key code), when asked for
};

class ButtonRecorder {
  public:
    // Connects, selects the raw button events and starts reading them on a thread of its
    // own. Every event the server handles after Start returns is recorded. Null, with the
    // reason in error, when there is no display or it lacks XInput 2.2.
    // With alsoKeyPresses, raw key presses are recorded too, in the same stream, so that a
    // benchmark can time a button event against the key that stopped it.
    static std::unique_ptr<ButtonRecorder> Start(std::string& error, bool alsoKeyPresses = false);
    // Stops the reading thread and closes the connection.
    ~ButtonRecorder();
    ButtonRecorder(const ButtonRecorder&) = delete;
    ButtonRecorder& operator=(const ButtonRecorder&) = delete;

    // Waits until at least count events have been recorded or timeout has passed; true in
    // the first case.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) const;

    // The events so far, in the order the server reported them.
    std::vector<ButtonEvent> Events() const;
    std::size_t Count() const;
    void Clear();

    // Why reading stopped before the recorder was destroyed; empty while it reads.
    std::string Error() const;

  private:
    ButtonRecorder(std::unique_ptr<XConnection> connection, std::uint8_t xinputOpcode, int wakeRead,
                   int wakeWrite);
    void Read();
    void Fail(std::string error);

    std::unique_ptr<XConnection> connection_;
    const std::uint8_t xinputOpcode_;
    const int wakeRead_;  // a pipe whose write end wakes the reader to stop
    const int wakeWrite_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ButtonEvent> events_;
    std::string error_;
    std::thread reader_;
};

}  // namespace x11test
