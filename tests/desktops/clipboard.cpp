/*
 * Fetches the clipboard's text by an X selection transfer: a tiny window asks for the conversion,
 * the owner puts the text in a property of that window, and a loop waits for the notice and reads
 * the property. One deadline bounds the wait for the notice, and the caller's text changes only on
 * success.
 */
#include "tests/desktops/clipboard.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "tests/support/x_connection.h"

namespace wayland_test {
namespace {

// xcb allocates replies and events with malloc, so they are released with free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::string(name).size()), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

x11test::Result ReadClipboard(std::string& text, std::chrono::milliseconds patience) {
    using x11test::Result;
    std::string error;
    const std::unique_ptr<x11test::XConnection> x = x11test::XConnection::Open(error);
    if (!x)
        return Result::Failure(error);
    xcb_connection_t* c = x->get();
    const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    const xcb_atom_t property = Atom(c, "TAPWRIGHT_TEST_CLIPBOARD");
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    // Requests sit in xcb's buffer until flushed; without this the loop would wait for an answer
    // to a request the server never got.
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Empties xcb's own queue before poll, which would not wake for events already read off
        // the socket.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            const Reply<xcb_generic_event_t> event(raw);
            // The high bit marks an event sent by a client, as an owner's answer is: 159 & 0x7f
            // gives 31, XCB_SELECTION_NOTIFY.
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(raw);
            if (notify->property == XCB_ATOM_NONE)
                return Result::Failure("the clipboard's owner gave no text");
            // The length counts 4-byte units, so 1 << 16 allows 262144 bytes.
            const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                nullptr));
            if (!reply)
                return Result::Failure("the clipboard's text could not be read");
            text.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
            return Result::Ok();
        }
        if (xcb_connection_has_error(c))
            return Result::Failure("the X connection broke");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond truncates to 0 and ends the wait, so poll never gets a negative
        // timeout, which would block without limit.
        if (left.count() <= 0)
            return Result::Failure("the clipboard's owner did not answer");
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        (void)poll(&p, 1, static_cast<int>(left.count()));
    }
}

}  // namespace wayland_test
