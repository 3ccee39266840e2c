/*
 * Opens an xcb connection to the display in DISPLAY and finds the root window of the screen that
 * name selects. The object owns the connection and closes it when destroyed. Sync makes a round
 * trip to the server, whereas Check only looks at the connection's local error state.
 */
#include "tests/support/x_connection.h"

#include <cstdlib>

namespace x11test {

std::unique_ptr<XConnection> XConnection::Open(std::string& error) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = "DISPLAY is not set";
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that object must be disconnected too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        error = std::string("cannot connect to the X display ") + display;
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // For ":0.1" screenNumber is 1, so one step is taken. Running out of screens leaves rem at 0,
    // which is reported below.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        error = std::string("the X display ") + display + " has no such screen";
        return nullptr;
    }
    return std::unique_ptr<XConnection>(new XConnection(connection, it.data->root));
}

XConnection::~XConnection() {
    xcb_disconnect(connection_);
}

Result XConnection::Sync() {
    // The server handles one client's requests in order, so the answer to this cheap one shows
    // that the earlier ones are done.
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    std::free(reply);
    if (!reply)
        return Result::Failure("the X server did not answer");
    return Result::Ok();
}

Result XConnection::Check() const {
    if (xcb_connection_has_error(connection_))
        return Result::Failure("the connection to the X server broke");
    return Result::Ok();
}

}  // namespace x11test
