#pragma once
// Pointer buttons sent straight to the compositor on the socket that the RemoteDesktop portal's
// ConnectToEIS hands out, as a libei sender: the seat is bound for the pointer and its
// buttons, the device with buttons is kept, and once the compositor resumes it each press and
// each release is one button event and a frame, written without waiting for any answer.
// Builds without libei get a stand-in whose Supported() is false (the portal's D-Bus calls
// are used there).
//
// Process runs on the main thread's loop when Fd() is readable; PointerButton and Drain on
// the click worker, where PointerButton first takes in what the compositor has sent, so that
// no button goes into a device already paused or removed. The two take turns under a lock held
// only while a few messages are written or read, never while waiting.

#include <chrono>
#include <memory>
#include <string>

namespace platform::portal {

class EisInput {
  public:
    // Whether this build can send through EIS at all.
    static bool Supported();

    // A sender on fd, which it owns from here on (closed with it, also on failure). Null, with
    // the reason in error, when the library refuses the descriptor or the build has none.
    static std::unique_ptr<EisInput> Connect(int fd, std::string& error);

    ~EisInput();
    EisInput(const EisInput&) = delete;
    EisInput& operator=(const EisInput&) = delete;

    enum class State {
        Greeting,  // connected, waiting for a device with buttons to be resumed
        Ready,     // emulating on that device
        Lost,      // disconnected, or the device paused or removed: nothing more is sent
    };

    // Handles what the compositor sent; the state afterwards. Main thread.
    State Process();
    State Current() const;
    // Words for the log on what ended it (empty while it lasts).
    std::string Why() const;
    // Whether it ended because the compositor stopped reading what was written (see
    // PointerButton), not because the compositor ended or paused anything.
    bool Stalled() const;

    // The descriptor the loop watches for reading.
    int Fd() const;

    // One button event and a frame. While the compositor has not read what came before (about
    // ten clicks behind), it first waits until it has, for a second at most;
    // then the compositor is taken as stuck, and the sender as lost.
    // False when the device is not ready (also when the compositor has just paused or removed
    // it) or the write failed; a release of a button this object pressed is still sent while
    // the device is there.
    bool PointerButton(int code, bool pressed);

    // Waits until the compositor has read everything written, for patience at most; false
    // when it did not.
    bool Drain(std::chrono::milliseconds patience);

  private:
    struct Impl;
    explicit EisInput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::portal
