#include "platform/x11/keymap.h"

#include <cstdlib>
#include <optional>

namespace platform::x11 {
namespace {

constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kScrollLock = 0xff14;

std::optional<std::uint16_t> gLockMask;  // main thread only

// The modifier bit that keysym's key is mapped to, or 0.
std::uint16_t ModifierBitOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = symbols ? xcb_key_symbols_get_keycode(symbols, keysym) : nullptr;
    std::uint16_t bit = 0;
    auto cookie = xcb_get_modifier_mapping(connection);
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection, cookie, nullptr);
    if (reply && codes) {
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int mod = 0; mod < 8 && !bit; ++mod) {
            for (int k = 0; k < perModifier && !bit; ++k) {
                const xcb_keycode_t code = map[mod * perModifier + k];
                for (const xcb_keycode_t* c = codes; code && *c; ++c) {
                    if (*c == code)
                        bit = static_cast<std::uint16_t>(1U << mod);
                }
            }
        }
    }
    std::free(reply);
    std::free(codes);
    if (symbols)
        xcb_key_symbols_free(symbols);
    return bit;
}

}  // namespace

xcb_keysym_t KeysymForVirtualKey(UINT vk) {
    if (vk >= 'A' && vk <= 'Z')
        return vk - 'A' + 'a';
    if (vk >= '0' && vk <= '9')
        return vk;
    if (vk >= 112 && vk <= 135)
        return 0xffbe + (vk - 112);  // F1 .. F24
    if (vk >= 96 && vk <= 105)
        return 0xffb0 + (vk - 96);  // keypad 0 .. 9
    switch (vk) {
        case 8:
            return 0xff08;  // Backspace
        case 9:
            return 0xff09;  // Tab
        case 13:
            return 0xff0d;  // Enter
        case 19:
            return 0xff13;  // Pause
        case 27:
            return 0xff1b;  // Escape
        case 32:
            return 0x0020;  // Space
        case 33:
            return 0xff55;  // Page Up
        case 34:
            return 0xff56;  // Page Down
        case 35:
            return 0xff57;  // End
        case 36:
            return 0xff50;  // Home
        case 37:
            return 0xff51;  // Left
        case 38:
            return 0xff52;  // Up
        case 39:
            return 0xff53;  // Right
        case 40:
            return 0xff54;  // Down
        case 45:
            return 0xff63;  // Insert
        case 46:
            return 0xffff;  // Delete
        case 106:
            return 0xffaa;  // keypad *
        case 107:
            return 0xffab;  // keypad +
        case 108:
            return 0xffac;  // keypad separator
        case 109:
            return 0xffad;  // keypad -
        case 110:
            return 0xffae;  // keypad .
        case 111:
            return 0xffaf;  // keypad /
        default:
            return 0;
    }
}

xcb_keycode_t KeycodeForVirtualKey(xcb_key_symbols_t* symbols, UINT vk) {
    const xcb_keysym_t keysym = KeysymForVirtualKey(vk);
    if (!keysym || !symbols)
        return 0;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
}

std::uint16_t LockModifierMask(xcb_connection_t* connection) {
    if (!gLockMask) {
        gLockMask =
            static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | ModifierBitOf(connection, kNumLock) |
                                       ModifierBitOf(connection, kScrollLock));
    }
    return *gLockMask;
}

std::vector<std::uint16_t> LockModifierCombinations(xcb_connection_t* connection) {
    const std::uint16_t mask = LockModifierMask(connection);
    std::vector<std::uint16_t> combinations;
    // Walk the subsets of mask: 0, then each next subset in increasing order.
    std::uint16_t subset = 0;
    do {
        combinations.push_back(subset);
        subset = static_cast<std::uint16_t>((subset - mask) & mask);
    } while (subset != 0);
    return combinations;
}

void ForgetLockModifiers() {
    gLockMask.reset();
}

}  // namespace platform::x11
