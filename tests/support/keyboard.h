#pragma once
// Keyboard helpers for tests on a real X server: the core keyboard and modifier mapping, key
// grabs held by the test itself (standing in for another program), edits of the keyboard
// mapping that are undone afterwards, and the auto-repeat switch.

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tests/support/result.h"
#include "tests/support/x_connection.h"

namespace x11test {

// The key codes that produce keysym in any column of the keyboard mapping, lowest first.
std::vector<xcb_keycode_t> KeycodesOf(XConnection& connection, xcb_keysym_t keysym);

// The modifier bit (1 << n) that the modifier map puts keysym's key on, or 0.
std::uint16_t ModifierBitOf(XConnection& connection, xcb_keysym_t keysym);

// Grabs keycode under modifiers on the root window for this connection, as a checked
// request. Failure when the server refuses (another client holds it). A grant lasts until
// UngrabKey or until the connection closes.
Result GrabKey(XConnection& connection, xcb_keycode_t keycode, std::uint16_t modifiers);
Result UngrabKey(XConnection& connection, xcb_keycode_t keycode, std::uint16_t modifiers);

// Whether this connection could grab keycode under modifiers now; a grant is given back.
bool CanGrabKey(XConnection& connection, xcb_keycode_t keycode, std::uint16_t modifiers);

// The symbols of one key code in the core keyboard mapping, NoSymbol columns included.
Result GetKeysyms(XConnection& connection, xcb_keycode_t keycode,
                  std::vector<xcb_keysym_t>& keysyms);

// The highest key code that produces no symbol at all, 0 when every key has one.
xcb_keycode_t UnusedKeycode(XConnection& connection);

// Changes rows of the keyboard mapping, and puts back the first-seen row of every key code
// it changed when Restore is called or it is destroyed.
class KeymapEditor {
  public:
    explicit KeymapEditor(XConnection& connection) : connection_(connection) {}
    ~KeymapEditor();
    KeymapEditor(const KeymapEditor&) = delete;
    KeymapEditor& operator=(const KeymapEditor&) = delete;

    // keycode produces keysyms from now on (an empty list: nothing).
    Result Set(xcb_keycode_t keycode, const std::vector<xcb_keysym_t>& keysyms);
    Result Restore();

  private:
    XConnection& connection_;
    std::map<xcb_keycode_t, std::vector<xcb_keysym_t>> saved_;
};

// Changes the modifier map, and puts back the original when Restore is called or it is
// destroyed.
class ModifierMapEditor {
  public:
    explicit ModifierMapEditor(XConnection& connection) : connection_(connection) {}
    ~ModifierMapEditor();
    ModifierMapEditor(const ModifierMapEditor&) = delete;
    ModifierMapEditor& operator=(const ModifierMapEditor&) = delete;

    // Puts the keys that produce keysym on modifier (0 Shift, 1 Lock, 2 Control, 3 Mod1 ..
    // 7 Mod5) and off every other one.
    Result Move(xcb_keysym_t keysym, int modifier);
    Result Restore();

  private:
    Result Read(std::vector<xcb_keycode_t>& keys, int& perModifier);
    Result Write(const std::vector<xcb_keycode_t>& keys, int perModifier);

    XConnection& connection_;
    std::optional<std::vector<xcb_keycode_t>> savedKeys_;
    int savedPerModifier_ = 0;
};

// The server-wide key auto-repeat switch.
Result GetAutoRepeat(XConnection& connection, bool& on);
Result SetAutoRepeat(XConnection& connection, bool on);

// Remembers the auto-repeat switch and sets it back when destroyed.
class AutoRepeatKeeper {
  public:
    explicit AutoRepeatKeeper(XConnection& connection);
    ~AutoRepeatKeeper();
    AutoRepeatKeeper(const AutoRepeatKeeper&) = delete;
    AutoRepeatKeeper& operator=(const AutoRepeatKeeper&) = delete;

    // Failure when the state could not be read at construction.
    const Result& Status() const { return status_; }

  private:
    XConnection& connection_;
    bool on_ = true;
    Result status_ = Result::Ok();
};

}  // namespace x11test
