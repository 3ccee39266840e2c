/*
 * Turns hotkey requests into X key grabs and maps key presses back to the registration they belong
 * to. A table entry records the key symbol, base modifiers and grab masks it holds on the server,
 * with key code 0 marking one that holds nothing. Register and Remap ask HeldByUs before Activate,
 * and Release gives back what Activate recorded. Match reads these records alone, so they must
 * mirror the server's grabs.
 */
#include "platform/x11/hotkey_registry.h"

#include "platform/x11/key_grabs.h"

namespace platform::x11 {
namespace {

// Shift, Lock, Control and Mod1..Mod5; a key event's state also carries the pointer buttons.
constexpr std::uint16_t kKeyModifierBits = 0x00FF;

}  // namespace

std::optional<std::uint16_t> HotkeyRegistry::XModifiers(UINT fsModifiers) {
    if (fsModifiers & ~(MOD_ALT | MOD_CONTROL | MOD_SHIFT))
        return std::nullopt;
    std::uint16_t mask = 0;
    if (fsModifiers & MOD_SHIFT)
        mask |= XCB_MOD_MASK_SHIFT;
    if (fsModifiers & MOD_CONTROL)
        mask |= XCB_MOD_MASK_CONTROL;
    if (fsModifiers & MOD_ALT)
        mask |= keymap_.AltMask();
    return mask;
}

// Inactive entries never match, since both callers rule out key code 0 first.
bool HotkeyRegistry::HeldByUs(xcb_keycode_t keycode, std::uint16_t base) const {
    // The server would let a second grab of ours replace the first without complaint.
    for (const auto& e : registrations_) {
        if (e.extra.keycode == keycode && e.extra.base == base)
            return true;
    }
    return false;
}

bool HotkeyRegistry::Register(HotkeyId id, UINT fsModifiers, UINT vk) {
    return registrations_.Register(id, fsModifiers, vk, {}, [&](auto& entry) {
        const std::optional<std::uint16_t> base = XModifiers(fsModifiers);
        const xcb_keysym_t keysym = KeysymForVirtualKey(vk);
        if (!base || keysym == 0)
            return false;
        const xcb_keycode_t keycode = keymap_.KeycodeOf(keysym);
        connection_.CheckAlive();
        if (keycode == 0 || HeldByUs(keycode, *base))
            return false;
        entry.extra = Grabs{keysym, *base, 0, 0, {}};
        Activate(entry.extra, keycode);
        // Activate reports a refusal only by leaving the key code at 0.
        return entry.extra.keycode != 0;
    }) != nullptr;
}

// With base 0x04 (Control) and lock mask 0x12 (Lock and Mod2), the grabs are 0x04, 0x06, 0x14 and
// 0x16, and ignored becomes 0x12.
void HotkeyRegistry::Activate(Grabs& r, xcb_keycode_t keycode) {
    const std::uint16_t lockMask = keymap_.LockMask();
    std::vector<std::uint16_t> masks = GrabMasks(r.base, lockMask);
    if (!TakeKeyGrabs(connection_, keycode, masks))
        return;
    r.keycode = keycode;
    r.masks = std::move(masks);
    r.ignored = static_cast<std::uint16_t>(lockMask & ~r.base);
}

// On an inactive entry the mask list is empty, so nothing is sent to the server.
void HotkeyRegistry::Release(Grabs& r) {
    ReleaseKeyGrabs(connection_, r.keycode, r.masks);
    r.keycode = 0;
    r.masks.clear();
    r.ignored = 0;
}

bool HotkeyRegistry::Unregister(HotkeyId id) {
    return registrations_.Unregister(id, [this](auto& entry) { Release(entry.extra); });
}

void HotkeyRegistry::UnregisterWindow(HWND window) {
    registrations_.ForgetWindow(window, [this](auto& entry) { Release(entry.extra); });
}

void HotkeyRegistry::Remap() {
    if (!keymap_.Reload())
        connection_.CheckAlive();
    const std::uint16_t lockMask = keymap_.LockMask();
    // First let go of every grab that no longer fits, then take the new ones, so that two
    // registrations trading key codes never meet on one.
    std::vector<std::pair<Grabs*, xcb_keycode_t>> moves;
    for (auto& entry : registrations_) {
        Grabs& r = entry.extra;
        const std::optional<std::uint16_t> base = XModifiers(entry.fsModifiers);
        const xcb_keycode_t keycode = keymap_.KeycodeOf(r.keysym);
        // The base can differ although fsModifiers did not, when Alt has moved to another modifier
        // bit.
        const bool unchanged = r.keycode != 0 && r.keycode == keycode && base == r.base &&
                               r.masks == GrabMasks(r.base, lockMask);
        if (unchanged)
            continue;
        if (r.keycode != 0)
            Release(r);
        r.base = base.value_or(r.base);
        // The pointer stays valid because no entry is added or removed before the second loop.
        moves.emplace_back(&r, keycode);
    }
    connection_.CheckAlive();
    for (auto& [r, keycode] : moves) {
        // If two symbols now share a key code and base, the first entry takes it; the other stays
        // at key code 0 and is retried by the next Remap.
        if (keycode != 0 && !HeldByUs(keycode, r->base))
            Activate(*r, keycode);
    }
}

std::optional<HotkeyHit> HotkeyRegistry::Match(xcb_keycode_t keycode, std::uint16_t state) const {
    for (const auto& entry : registrations_) {
        const Grabs& r = entry.extra;
        if (r.keycode == 0 || r.keycode != keycode)
            continue;
        // State 0x0114 (button 1, Mod2, Control) with ignored 0x12 reduces to 0x04, which matches
        // a Control hotkey.
        const std::uint16_t modifiers =
            static_cast<std::uint16_t>(state & kKeyModifierBits & ~r.ignored);
        if (modifiers == r.base)
            return HotkeyHit{entry.id, entry.fsModifiers, entry.vk};
    }
    return std::nullopt;
}

}  // namespace platform::x11
