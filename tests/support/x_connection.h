#pragma once
// A test's own connection to the X server named by DISPLAY.

#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "tests/support/result.h"

namespace x11test {

class XConnection {
  public:
    // Null, with the reason in error, when there is no display to connect to.
    static std::unique_ptr<XConnection> Open(std::string& error);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // Returns once the server has handled every request sent on this connection so far.
    Result Sync();

    // Failure when the connection has broken.
    Result Check() const;

  private:
    XConnection(xcb_connection_t* connection, xcb_window_t root)
        : connection_(connection), root_(root) {}

    xcb_connection_t* connection_;
    xcb_window_t root_;
};

}  // namespace x11test
