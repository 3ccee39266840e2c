/*
 * Locates and moves the pointer, reads its pressed buttons and puts a window beneath it to catch
 * clicks. Both queries use the same request on the root window, so positions are in root
 * coordinates. MovePointer leaves the motion to xdotool and then asks the server until the
 * position matches. ClickTarget keeps a reference to the caller's connection and uses it again on
 * destruction, so the connection must outlive it.
 */
#include "tests/support/click_target.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/process.h"

namespace x11test {

namespace {

// The server's answer to a pointer query on the root window; null when it gave none.
std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> AskPointer(
    XConnection& connection) {
    xcb_connection_t* c = connection.get();
    return {xcb_query_pointer_reply(c, xcb_query_pointer(c, connection.root()), nullptr),
            &std::free};
}

}  // namespace

Result QueryPointer(XConnection& connection, PointerPosition& position) {
    const auto reply = AskPointer(connection);
    if (!reply)
        return Result::Failure("the X server did not report the pointer");
    position = {reply->root_x, reply->root_y};
    return Result::Ok();
}

Result MovePointer(XConnection& connection, int x, int y, std::chrono::milliseconds timeout) {
    // Cast to the 16-bit coordinates that the server reports, so that the two compare directly. A
    // target off the screen never matches, because the server confines the pointer, and the call
    // then ends in the timeout failure.
    const PointerPosition wanted{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    PointerPosition now{};
    if (Result r = QueryPointer(connection, now); !r)
        return r;
    if (now == wanted)
        return Result::Ok();
    if (Result r = RunXdotool({"mousemove", std::to_string(x), std::to_string(y)}); !r)
        return r;
    // The timeout covers only the wait after RunXdotool has returned, not its running time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Result r = QueryPointer(connection, now); !r)
            return r;
        if (now == wanted)
            return Result::Ok();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Result::Failure("the pointer did not move");
}

Result PressedButtons(XConnection& connection, unsigned& buttons) {
    const auto reply = AskPointer(connection);
    if (!reply)
        return Result::Failure("the X server did not report the pointer");
    // The low eight bits of the mask are modifiers such as Shift. With buttons 1 and 3 held the
    // mask has 0x500, which becomes 0x5.
    buttons = (reply->mask >> 8) & 0x1Fu;  // Button1Mask .. Button5Mask
    return Result::Ok();
}

std::unique_ptr<ClickTarget> ClickTarget::Create(XConnection& connection, std::string& error) {
    PointerPosition pointer{};
    if (Result queried = QueryPointer(connection, pointer); !queried) {
        error = queried.error();
        return nullptr;
    }
    constexpr std::uint16_t kSize = 64;
    xcb_connection_t* c = connection.get();
    const xcb_window_t window = xcb_generate_id(c);
    // The values must stand in the order of their flag bits, override-redirect before the event
    // mask. The 1 switches on override-redirect, which keeps window managers from placing or
    // framing the window.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    // An input-only window must have no border and a depth of zero, which is what
    // XCB_COPY_FROM_PARENT amounts to here. For a pointer at 100, 50 the corner lands at 68, 18.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection.root(),
                      static_cast<std::int16_t>(pointer.x - kSize / 2),
                      static_cast<std::int16_t>(pointer.y - kSize / 2), kSize, kSize, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    const std::uint32_t onTop[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, onTop);
    // Takes ownership before the Sync, so that the failure path below also destroys the window.
    std::unique_ptr<ClickTarget> target(new ClickTarget(connection, window));
    if (Result synced = connection.Sync(); !synced) {
        error = synced.error();
        return nullptr;
    }
    return target;
}

// The Sync result is dropped because a destructor has no way to report it.
ClickTarget::~ClickTarget() {
    xcb_destroy_window(connection_.get(), window_);
    (void)connection_.Sync();
}

}  // namespace x11test
