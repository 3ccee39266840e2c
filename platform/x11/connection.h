#pragma once
// The X server connections of the backend. Input injection (the click worker) and hotkeys
// (the main thread) use separate connections, so that clicking never waits behind the
// main thread's event handling and a hotkey reply never waits behind a burst of clicks.

#include <xcb/xcb.h>

#include <memory>

namespace platform::x11 {

class Connection {
  public:
    // Opens a connection to the display named by DISPLAY; ends the program with a message
    // on standard error when there is none.
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // Sends what is buffered; a broken connection ends the program.
    void Flush();

    // Ends the program when the connection has broken.
    void CheckAlive();

  private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
};

// Each opened on first use, from any thread.
Connection& InjectionConnection();
Connection& HotkeyConnection();

// The injection connection if it has been opened, without opening it.
Connection* OpenedInjectionConnection();

// Reports a lost or unusable X server on standard error and ends the process at once,
// without running destructors that another thread may still depend on.
[[noreturn]] void FatalServerError(const char* what);

}  // namespace platform::x11
