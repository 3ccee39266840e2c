#include "platform/x11/connection.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace platform::x11 {
namespace {

std::atomic<Connection*> gOpenedInjectionConnection{nullptr};

// Writing to a connection the server has closed raises SIGPIPE, whose default action ends
// the process without a word. Ignored, the write fails instead, xcb marks the connection
// broken, and FatalServerError says what happened. A handler someone else installed stays.
void IgnoreBrokenPipes() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void FatalServerError(const char* what) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "tapwright: %s (DISPLAY=%s)\n", what, display ? display : "");
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

Connection::Connection() {
    IgnoreBrokenPipes();
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (!connection_ || xcb_connection_has_error(connection_)) {
        FatalServerError("cannot open the X display");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        FatalServerError("the X display has no such screen");
    root_ = it.data->root;
}

Connection::~Connection() {
    if (connection_)
        xcb_disconnect(connection_);
}

void Connection::Flush() {
    if (xcb_flush(connection_) <= 0)
        FatalServerError("lost the connection to the X server");
}

void Connection::CheckAlive() {
    if (xcb_connection_has_error(connection_)) {
        FatalServerError("lost the connection to the X server");
    }
}

// Both live until the process ends: the worker may inject while the main thread is exiting.
Connection& InjectionConnection() {
    static auto* connection = [] {
        auto* opened = new Connection;
        gOpenedInjectionConnection.store(opened, std::memory_order_release);
        return opened;
    }();
    return *connection;
}

Connection* OpenedInjectionConnection() {
    return gOpenedInjectionConnection.load(std::memory_order_acquire);
}

Connection& HotkeyConnection() {
    static auto* connection = new Connection;
    return *connection;
}

}  // namespace platform::x11
