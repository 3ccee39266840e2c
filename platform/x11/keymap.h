#pragma once
// Virtual-key codes to X key symbols, and the server's keyboard mapping as hotkeys need it:
// the key code of a key symbol, and the modifier bits that Alt and the lock keys sit on.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace platform::x11 {

// The key symbol standing for a virtual-key code, or 0 for a code without one.
xcb_keysym_t KeysymForVirtualKey(UINT vk);

// Every subset of mask, the empty one first.
std::vector<std::uint16_t> SubsetsOf(std::uint16_t mask);

class Keymap {
  public:
    // Nothing is read from the server until the first question.
    explicit Keymap(xcb_connection_t* connection) : connection_(connection) {}
    ~Keymap();
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    // Forgets what was read, so that the next question reads the mapping anew (after a
    // MappingNotify). Returns false when the server did not answer.
    bool Reload();

    // The key code that produces keysym, preferring the key that gives it unshifted (for
    // keypad symbols: with NumLock); 0 when no key of this keyboard produces it.
    xcb_keycode_t KeycodeOf(xcb_keysym_t keysym);

    // CapsLock, NumLock and ScrollLock as the server maps them: Lock, and whichever ModN the
    // modifier map puts Num_Lock and Scroll_Lock on (none when they are not mapped).
    std::uint16_t LockMask();

    // The modifier bit of Alt (Mod1 when the modifier map has no Alt key).
    std::uint16_t AltMask();

  private:
    bool EnsureLoaded();
    std::uint16_t ModifierBitOf(const xcb_get_modifier_mapping_reply_t* map, xcb_keysym_t keysym);

    xcb_connection_t* connection_;
    xcb_key_symbols_t* symbols_ = nullptr;
    bool loaded_ = false;
    std::uint16_t lockMask_ = XCB_MOD_MASK_LOCK;
    std::uint16_t altMask_ = XCB_MOD_MASK_1;
};

}  // namespace platform::x11
