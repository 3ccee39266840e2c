/*
 * Turns virtual-key codes into X key symbols by arithmetic and a table, and answers key code and
 * modifier questions from a copy of the server's mapping. KeycodeOf, LockMask and AltMask get that
 * copy through EnsureLoaded, which fills the symbol table and both masks together on first use.
 * Reload marks the copy stale and reads it again at once. A failed read leaves loaded_ false, so
 * the next question tries again.
 */
#include "platform/x11/keymap.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace platform::x11 {
namespace {

// Virtual-key codes that are neither letters, digits, keypad digits nor function keys, with
// the key symbol of the key that carries them on a US keyboard.
constexpr std::pair<UINT, xcb_keysym_t> kNamedKeys[] = {
    {8, XK_BackSpace},
    {9, XK_Tab},
    {12, XK_Clear},
    {13, XK_Return},
    {19, XK_Pause},
    {27, XK_Escape},
    {32, XK_space},
    {33, XK_Prior},  // Page Up
    {34, XK_Next},   // Page Down
    {35, XK_End},
    {36, XK_Home},
    {37, XK_Left},
    {38, XK_Up},
    {39, XK_Right},
    {40, XK_Down},
    {41, XK_Select},
    {42, XK_Print},
    {43, XK_Execute},
    {44, XK_Print},  // Print Screen
    {45, XK_Insert},
    {46, XK_Delete},
    {47, XK_Help},
    {93, XK_Menu},  // Applications
    {95, XF86XK_Sleep},
    {106, XK_KP_Multiply},
    {107, XK_KP_Add},
    {108, XK_KP_Separator},
    {109, XK_KP_Subtract},
    {110, XK_KP_Decimal},
    {111, XK_KP_Divide},
    {166, XF86XK_Back},
    {167, XF86XK_Forward},
    {168, XF86XK_Refresh},
    {169, XF86XK_Stop},
    {170, XF86XK_Search},
    {171, XF86XK_Favorites},
    {172, XF86XK_HomePage},
    {173, XF86XK_AudioMute},
    {174, XF86XK_AudioLowerVolume},
    {175, XF86XK_AudioRaiseVolume},
    {176, XF86XK_AudioNext},
    {177, XF86XK_AudioPrev},
    {178, XF86XK_AudioStop},
    {179, XF86XK_AudioPlay},
    {180, XF86XK_Mail},
    {181, XF86XK_AudioMedia},
    {182, XF86XK_MyComputer},
    {183, XF86XK_Calculator},
    {186, XK_semicolon},
    {187, XK_equal},
    {188, XK_comma},
    {189, XK_minus},
    {190, XK_period},
    {191, XK_slash},
    {192, XK_grave},
    {219, XK_bracketleft},
    {220, XK_backslash},
    {221, XK_bracketright},
    {222, XK_apostrophe},
    {226, XK_less},  // the extra key beside the left Shift
};

// xcb replies and key code lists are allocated with malloc, so unique_ptr has to release them with
// free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

xcb_keysym_t KeysymForVirtualKey(UINT vk) {
    // Letters give the lower-case symbols because KeycodeOf looks in the unshifted column first:
    // 67 ('C') becomes XK_c.
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= 96 && vk <= 105)
        return XK_KP_0 + (vk - 96);
    if (vk >= 112 && vk <= 135)
        return XK_F1 + (vk - 112);
    for (const auto& [code, keysym] : kNamedKeys) {
        if (code == vk)
            return keysym;
    }
    return 0;
}

std::vector<std::uint16_t> SubsetsOf(std::uint16_t mask) {
    std::vector<std::uint16_t> subsets;
    // Counting in the bits of mask only: (s - mask) & mask is the next subset after s.
    std::uint16_t subset = 0;
    // The body runs before the test so that a mask of 0 still yields the empty subset. Mask 0x12
    // gives 0, 0x02, 0x10 and 0x12, then 0 again, which ends the loop.
    do {
        subsets.push_back(subset);
        subset = static_cast<std::uint16_t>((subset - mask) & mask);
    } while (subset != 0);
    return subsets;
}

Keymap::~Keymap() {
    if (symbols_)
        xcb_key_symbols_free(symbols_);
}

bool Keymap::Reload() {
    loaded_ = false;
    return EnsureLoaded();
}

bool Keymap::EnsureLoaded() {
    if (loaded_)
        return true;
    // On a reload or a retry the earlier table is still held here and would leak if the pointer
    // were overwritten.
    if (symbols_)
        xcb_key_symbols_free(symbols_);
    symbols_ = xcb_key_symbols_alloc(connection_);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, FreeDeleter> map(
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_),
                                       nullptr));
    // On failure the masks keep their previous values, at first Lock and Mod1, and a table already
    // allocated stays in symbols_ for the next attempt or the destructor to free.
    if (!symbols_ || !map)
        return false;
    lockMask_ =
        static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | ModifierBitOf(map.get(), XK_Num_Lock) |
                                   ModifierBitOf(map.get(), XK_Scroll_Lock));
    altMask_ = ModifierBitOf(map.get(), XK_Alt_L);
    if (!altMask_)
        altMask_ = ModifierBitOf(map.get(), XK_Alt_R);
    if (!altMask_)
        altMask_ = XCB_MOD_MASK_1;
    loaded_ = true;
    return true;
}

// The map is eight rows of perModifier key codes, and the number of the row holding a key that
// produces keysym is the bit number. With 4 codes per row, a match at index 17 lies in row 4 and
// gives 0x10. The result is 0 when no such key is a modifier. It reads symbols_, so EnsureLoaded
// calls it only after the table is there.
std::uint16_t Keymap::ModifierBitOf(const xcb_get_modifier_mapping_reply_t* map,
                                    xcb_keysym_t keysym) {
    std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(
        xcb_key_symbols_get_keycode(symbols_, keysym));
    if (!codes)
        return 0;
    const xcb_keycode_t* modifierKeys =
        xcb_get_modifier_mapping_keycodes(const_cast<xcb_get_modifier_mapping_reply_t*>(map));
    const int perModifier = map->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < perModifier; ++k) {
            const xcb_keycode_t code = modifierKeys[mod * perModifier + k];
            if (code == 0)
                continue;
            for (const xcb_keycode_t* c = codes.get(); *c != XCB_NO_SYMBOL; ++c) {
                if (*c == code)
                    return static_cast<std::uint16_t>(1U << mod);
            }
        }
    }
    return 0;
}

xcb_keycode_t Keymap::KeycodeOf(xcb_keysym_t keysym) {
    if (keysym == 0 || !EnsureLoaded())
        return 0;
    std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(
        xcb_key_symbols_get_keycode(symbols_, keysym));
    if (!codes || *codes == XCB_NO_SYMBOL)
        return 0;
    // Keypad digits and the keypad's decimal point are the NumLock level (column 1) of the
    // keypad keys; a key with the symbol in column 0 is some rarer key. Everything else is
    // best taken from the key that gives it unshifted.
    const bool keypad = keysym >= XK_KP_Space && keysym <= XK_KP_9;
    const int preferred = keypad ? 1 : 0;
    // Several keys may carry the symbol: XK_KP_1 is taken from a key that has it in column 1, XK_a
    // from one that has it in column 0.
    for (const xcb_keycode_t* c = codes.get(); *c != XCB_NO_SYMBOL; ++c) {
        if (xcb_key_symbols_get_keysym(symbols_, *c, preferred) == keysym)
            return *c;
    }
    // No key has the symbol in the preferred column, so the first key that has it in some other
    // column is used.
    return *codes;
}

// When the server does not answer, this is still the last mask read, or plain Lock if none was.
std::uint16_t Keymap::LockMask() {
    EnsureLoaded();
    return lockMask_;
}

std::uint16_t Keymap::AltMask() {
    EnsureLoaded();
    return altMask_;
}

}  // namespace platform::x11
