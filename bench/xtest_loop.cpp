// The ceiling of the X server: presses and releases button 1 through XTEST as fast as one
// client can, with nothing else in the loop.
//   xtest_loop CLICKS

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    const long clicks = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "xtest_loop: cannot open the X display\n");
        return 1;
    }
    for (long i = 0; i < clicks; ++i) {
        xcb_test_fake_input(connection.get(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        xcb_flush(connection.get());
        xcb_test_fake_input(connection.get(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        xcb_flush(connection.get());
    }
    // A round trip, so every request has reached the server before we leave.
    std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()),
                                        nullptr));
    return 0;
}
