/*
 * Asks an X11 window whether its client still handles events, by sending it a client message and
 * looking for the same message on the root window. Atom turns names into the numbers the message
 * needs, and the root's events are selected before the send, so that even an instant answer is
 * queued. The calling thread is held until the answer, an error or the deadline, and each way out
 * closes the connection through its owner.
 */
#include "tests/desktops/window_ping.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace wayland_test {
namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Blocks for the server's reply. With only-if-exists at 0 the server creates a name it does not
// know yet; a failed request gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

}  // namespace

bool AnswersPing(xcb_window_t window, std::chrono::milliseconds timeout) {
    // A connection of its own: the answer is an event, and nobody else's queue sees it.
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, and that one must be disconnected too.
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> owned(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* c = owned.get();
    if (xcb_connection_has_error(c))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
    // The answer goes to the root window, for those who listen to its own changes.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);

    constexpr std::uint32_t kStamp = 0x7a9e;  // tells our ping from the window manager's
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = kStamp;
    message.data.data32[2] = window;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            bool answered = false;
            // The server sets the top bit on events a client sent: a ClientMessage is 33 and
            // arrives as 161, and 161 & 0x7f is 33 again.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
                answered = m->type == protocols && m->data.data32[0] == ping &&
                           m->data.data32[1] == kStamp && m->data.data32[2] == window;
            }
            std::free(event);
            if (answered)
                return true;
        }
        if (xcb_connection_has_error(c))
            return false;
        // Sleeps 50 ms at most before the deadline is looked at again, so the wait can overrun
        // timeout by about that much.
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, 50);
    }
    return false;
}

}  // namespace wayland_test
