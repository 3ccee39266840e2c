#pragma once
// The hotkeys registered by this process and the key grabs that stand for them. A hotkey is
// remembered by its key symbol, so that a change of the keyboard mapping can move its grabs
// to whatever key code produces the symbol afterwards.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hotkey_id.h"
#include "platform/hotkey_table.h"
#include "platform/platform.h"
#include "platform/x11/connection.h"
#include "platform/x11/keymap.h"

namespace platform::x11 {

// A registration that a key press belongs to.
struct HotkeyHit {
    HotkeyId id;
    UINT fsModifiers;
    UINT vk;
};

class HotkeyRegistry {
  public:
    explicit HotkeyRegistry(Connection& connection)
        : connection_(connection), keymap_(connection.get()) {}
    HotkeyRegistry(const HotkeyRegistry&) = delete;
    HotkeyRegistry& operator=(const HotkeyRegistry&) = delete;

    // Grabs fsModifiers+vk for id. False, with nothing grabbed, when id is taken, a modifier
    // bit is unknown, vk has no key symbol or no key code on this keyboard, one of our own
    // registrations already has the combination, or the server refuses any grab variant.
    bool Register(HotkeyId id, UINT fsModifiers, UINT vk);

    // Releases exactly what id's registration holds. False when id is not registered.
    bool Unregister(HotkeyId id);

    // Releases every registration of window.
    void UnregisterWindow(HWND window);

    // Reads the keyboard and modifier mapping anew and moves each registration's grabs to
    // its key symbol's current key code and lock modifiers. A registration whose key is
    // gone, or whose new grabs are refused, stays registered but inactive; each later
    // mapping change tries it again.
    void Remap();

    // The registration that a press of keycode under modifier state belongs to; the lock
    // modifiers in state are ignored.
    std::optional<HotkeyHit> Match(xcb_keycode_t keycode, std::uint16_t state) const;

    bool IsRegistered(HotkeyId id) const { return registrations_.Contains(id); }

  private:
    // What a registration holds on the server.
    struct Grabs {
        xcb_keysym_t keysym;
        std::uint16_t base;                // the X modifiers of fsModifiers
        std::uint16_t ignored;             // the lock bits the grabs allow for
        xcb_keycode_t keycode;             // 0 while inactive
        std::vector<std::uint16_t> masks;  // empty while inactive
    };

    std::optional<std::uint16_t> XModifiers(UINT fsModifiers);
    bool HeldByUs(xcb_keycode_t keycode, std::uint16_t base) const;
    void Release(Grabs& r);
    void Activate(Grabs& r, xcb_keycode_t keycode);

    Connection& connection_;
    Keymap keymap_;
    HotkeyTable<Grabs> registrations_;
};

}  // namespace platform::x11
