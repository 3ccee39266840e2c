/*
 * Reads a lock as a bit of the server's modifier state and switches it by pressing its key.
 * SetLock builds on ReadLock twice, first to see whether a press is needed and then to poll until
 * the press has taken effect. The keeper stores both states when constructed and passes them to
 * SetLock when destroyed.
 */
#include "tests/support/lock_keys.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "tests/support/keyboard.h"
#include "tests/support/process.h"

namespace x11test {
namespace {

// CapsLock has a fixed bit in the core protocol, while NumLock sits on whichever modifier the
// current map gives it, so its bit is looked up on each call.
Result LockBit(XConnection& connection, LockKey key, std::uint16_t& bit) {
    if (key == LockKey::CapsLock) {
        bit = XCB_MOD_MASK_LOCK;
        return Result::Ok();
    }
    bit = ModifierBitOf(connection, XK_Num_Lock);
    if (bit == 0)
        return Result::Failure("Num_Lock is on no modifier of this keyboard");
    return Result::Ok();
}

const char* KeyName(LockKey key) {
    return key == LockKey::CapsLock ? "Caps_Lock" : "Num_Lock";
}

}  // namespace

Result ReadLock(XConnection& connection, LockKey key, bool& on) {
    std::uint16_t bit = 0;
    if (Result found = LockBit(connection, key, bit); !found)
        return found;
    xcb_connection_t* c = connection.get();
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection.root()), nullptr);
    if (!reply)
        return Result::Failure("the X server did not report the modifier state");
    // The mask also carries other modifiers and the pointer buttons. With NumLock on Mod2 the bit
    // is 16, so a mask of 18 (Lock and Mod2) counts as on.
    on = (reply->mask & bit) != 0;
    std::free(reply);
    return Result::Ok();
}

Result SetLock(XConnection& connection, LockKey key, bool on) {
    bool current = false;
    if (Result read = ReadLock(connection, key, current); !read)
        return read;
    // A press toggles the lock, so pressing a key that is already in the wanted state would switch
    // it away.
    if (current == on)
        return Result::Ok();
    if (Result pressed = RunXdotool({"key", KeyName(key)}); !pressed)
        return pressed;
    // xdotool's requests reach the server on its own connection; wait until they are done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Result read = ReadLock(connection, key, current); !read)
            return read;
        if (current == on)
            return Result::Ok();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Result::Failure(std::string("pressing ") + KeyName(key) + " did not switch it");
}

LockStateKeeper::LockStateKeeper(XConnection& connection) : connection_(connection) {
    status_ = ReadLock(connection_, LockKey::CapsLock, capsLock_);
    // Read only after the first success, so that an error from CapsLock is not overwritten.
    if (status_)
        status_ = ReadLock(connection_, LockKey::NumLock, numLock_);
}

LockStateKeeper::~LockStateKeeper() {
    // Without both readings the stored values are mere defaults, and restoring them could switch a
    // lock that nobody touched.
    if (!status_)
        return;
    (void)SetLock(connection_, LockKey::CapsLock, capsLock_);
    (void)SetLock(connection_, LockKey::NumLock, numLock_);
}

}  // namespace x11test
