/*
 * Looks up keys, grabs them and temporarily changes the server's keyboard settings. Keysym rows,
 * the modifier map and auto-repeat are shared by all clients, so KeymapEditor and
 * ModifierMapEditor save the original before their first change and write it back in Restore,
 * which their destructors also call. AutoRepeatKeeper reads its one flag on construction and sets
 * it again on destruction, leaving changes in between to others. Requests without a reply of their
 * own pass through Checked, which waits for the server's verdict.
 */
#include "tests/support/keyboard.h"

#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace x11test {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

// The cookie must come from a _checked request, or the error would arrive as an event instead. A
// null error alone does not prove success, since a broken connection yields null as well; hence
// the Check at the end.
Result Checked(XConnection& connection, xcb_void_cookie_t cookie, const char* what) {
    Owned<xcb_generic_error_t> error(xcb_request_check(connection.get(), cookie));
    if (error) {
        return Result::Failure(std::string(what) + " refused with X error " +
                               std::to_string(error->error_code));
    }
    return connection.Check();
}

}  // namespace

// Builds the symbol table afresh on each call, so that a mapping changed in the meantime is seen.
// The result is empty both when no key has the keysym and when the lookup fails.
std::vector<xcb_keycode_t> KeycodesOf(XConnection& connection, xcb_keysym_t keysym) {
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(
        xcb_key_symbols_alloc(connection.get()));
    std::vector<xcb_keycode_t> result;
    if (!symbols)
        return result;
    Owned<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    // The list ends with a zero code and is null when nothing was found. Only neighbours are
    // compared for duplicates, so 38, 38, 45 becomes 38, 45.
    for (const xcb_keycode_t* c = codes.get(); c && *c != XCB_NO_SYMBOL; ++c) {
        if (result.empty() || result.back() != *c)
            result.push_back(*c);
    }
    return result;
}

// Returns 0 both when the keysym is on no modifier and when the map cannot be read. If its keys
// sit on several modifiers, the lowest one wins.
std::uint16_t ModifierBitOf(XConnection& connection, xcb_keysym_t keysym) {
    const std::vector<xcb_keycode_t> codes = KeycodesOf(connection, keysym);
    xcb_connection_t* c = connection.get();
    Owned<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!map)
        return 0;
    const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map.get());
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < map->keycodes_per_modifier; ++k) {
            // The map is eight rows, Shift, Lock, Control and Mod1 to Mod5, stored end to end and
            // padded with zeros. With 4 keys per row, index 17 is in row 4, which gives the bit
            // 0x10.
            const xcb_keycode_t key = keys[mod * map->keycodes_per_modifier + k];
            for (xcb_keycode_t code : codes) {
                if (key != 0 && key == code)
                    return static_cast<std::uint16_t>(1U << mod);
            }
        }
    }
    return 0;
}

// The grab holds for exactly these modifiers, so an active Num Lock makes it a different
// combination. When another client already has the combination, the server answers with an Access
// error, which comes back as a failure. The asynchronous modes keep keyboard and pointer events
// flowing while the grab is active.
Result GrabKey(XConnection& connection, xcb_keycode_t keycode, std::uint16_t modifiers) {
    return Checked(connection,
                   xcb_grab_key_checked(connection.get(), 1, connection.root(), modifiers, keycode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                   "grabbing the key");
}

Result UngrabKey(XConnection& connection, xcb_keycode_t keycode, std::uint16_t modifiers) {
    return Checked(connection,
                   xcb_ungrab_key_checked(connection.get(), keycode, connection.root(), modifiers),
                   "releasing the key");
}

// Tests by really taking the grab and giving it back. Use it only for a combination that this
// connection does not hold itself, because the release would drop that grab too.
bool CanGrabKey(XConnection& connection, xcb_keycode_t keycode, std::uint16_t modifiers) {
    if (!GrabKey(connection, keycode, modifiers))
        return false;
    return UngrabKey(connection, keycode, modifiers).ok();
}

// Asks for a single key code, so the whole reply is that key's row, one keysym per column. On
// failure keysyms is left as it was.
Result GetKeysyms(XConnection& connection, xcb_keycode_t keycode,
                  std::vector<xcb_keysym_t>& keysyms) {
    xcb_connection_t* c = connection.get();
    Owned<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, keycode, 1), nullptr));
    if (!reply)
        return Result::Failure("reading the keyboard mapping of key code " +
                               std::to_string(keycode) + " failed");
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
    // The symbols lie inside the reply, which is freed on return, so they have to be copied.
    keysyms.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return Result::Ok();
}

xcb_keycode_t UnusedKeycode(XConnection& connection) {
    xcb_connection_t* c = connection.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends are included: codes 8 to 255 make 248, which still fits the 8-bit count of the
    // request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Owned<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    if (!reply || reply->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perKey = reply->keysyms_per_keycode;
    // Runs from the highest code down and takes the first row whose columns are all empty. With a
    // lowest code of 8 and 7 columns per key, k = 200 starts at symbol 1400 and returns key code
    // 208. A return of 0 can mean "none", as X key codes begin at 8.
    for (int k = count - 1; k >= 0; --k) {
        bool empty = true;
        for (int j = 0; j < perKey; ++j)
            empty = empty && symbols[k * perKey + j] == XCB_NO_SYMBOL;
        if (empty)
            return static_cast<xcb_keycode_t>(setup->min_keycode + k);
    }
    return 0;
}

// Failures are lost here; a caller who needs to know calls Restore first.
KeymapEditor::~KeymapEditor() {
    (void)Restore();
}

Result KeymapEditor::Set(xcb_keycode_t keycode, const std::vector<xcb_keysym_t>& keysyms) {
    // Only the first change of a key code saves its row. Saving again on a second Set would take
    // the test's own row for the original.
    if (!saved_.count(keycode)) {
        std::vector<xcb_keysym_t> original;
        if (Result read = GetKeysyms(connection_, keycode, original); !read)
            return read;
        saved_[keycode] = std::move(original);
    }
    std::vector<xcb_keysym_t> row = keysyms;
    // An empty list stands for a key without symbols, sent as one NoSymbol column so that the row
    // is not zero columns wide.
    if (row.empty())
        row.push_back(XCB_NO_SYMBOL);
    return Checked(
        connection_,
        xcb_change_keyboard_mapping_checked(connection_.get(), 1, keycode,
                                            static_cast<std::uint8_t>(row.size()), row.data()),
        "changing the keyboard mapping");
}

// Carries on after a failure so that the other keys still get their rows back, and returns the
// first failure. The saved rows are forgotten in either case: the destructor does not try again,
// and a later Set saves afresh.
Result KeymapEditor::Restore() {
    Result result = Result::Ok();
    for (const auto& [keycode, row] : saved_) {
        Result restored = Checked(
            connection_,
            xcb_change_keyboard_mapping_checked(connection_.get(), 1, keycode,
                                                static_cast<std::uint8_t>(row.size()), row.data()),
            "restoring the keyboard mapping");
        if (!restored && result)
            result = restored;
    }
    saved_.clear();
    return result;
}

ModifierMapEditor::~ModifierMapEditor() {
    (void)Restore();
}

// Delivers the map as one flat list of 8 * perModifier codes, with 0 for an empty slot.
Result ModifierMapEditor::Read(std::vector<xcb_keycode_t>& keys, int& perModifier) {
    xcb_connection_t* c = connection_.get();
    Owned<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!map)
        return Result::Failure("reading the modifier map failed");
    perModifier = map->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    keys.assign(codes, codes + 8 * perModifier);
    return Result::Ok();
}

// Tries at least once and repeats only on Busy, every 10 ms until the deadline. A missing reply or
// any other status fails at once.
Result ModifierMapEditor::Write(const std::vector<xcb_keycode_t>& keys, int perModifier) {
    xcb_connection_t* c = connection_.get();
    // The server answers Busy while a key of a changed modifier is held down; xdotool may
    // have released it an instant ago on its own connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        Owned<xcb_set_modifier_mapping_reply_t> reply(xcb_set_modifier_mapping_reply(
            c, xcb_set_modifier_mapping(c, static_cast<std::uint8_t>(perModifier), keys.data()),
            nullptr));
        if (!reply)
            return Result::Failure("changing the modifier map failed");
        if (reply->status == XCB_MAPPING_STATUS_SUCCESS)
            return Result::Ok();
        if (reply->status != XCB_MAPPING_STATUS_BUSY ||
            std::chrono::steady_clock::now() >= deadline) {
            return Result::Failure("the server refused the modifier map (status " +
                                   std::to_string(reply->status) + ")");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Takes every key that produces keysym out of all eight rows and puts it into the row of modifier,
// counted from 0 for Shift to 7 for Mod5. The other keys keep their modifiers.
Result ModifierMapEditor::Move(xcb_keysym_t keysym, int modifier) {
    if (modifier < 0 || modifier > 7)
        return Result::Failure("no such modifier");
    std::vector<xcb_keycode_t> keys;
    int perModifier = 0;
    if (Result read = Read(keys, perModifier); !read)
        return read;
    // Saved on the first Move only, so that Restore goes back to the state before a whole series
    // of moves.
    if (!savedKeys_) {
        savedKeys_ = keys;
        savedPerModifier_ = perModifier;
    }
    const std::vector<xcb_keycode_t> moved = KeycodesOf(connection_, keysym);
    if (moved.empty())
        return Result::Failure("no key produces that symbol");
    // Wider by the moved keys, so that the target row surely has room for them.
    const int width = perModifier + static_cast<int>(moved.size());
    // With 4 keys per modifier and 2 moved keys the width is 6, so 48 slots, all starting as
    // empty.
    std::vector<xcb_keycode_t> rows(static_cast<std::size_t>(8 * width), 0);
    for (int mod = 0; mod < 8; ++mod) {
        // Counts the slots filled in the new row, which closes the gaps: 37, 0, 105, 0 with 105
        // moved away becomes 37 followed by zeros. At most perModifier old keys and the moved ones
        // are written, so column never exceeds width.
        int column = 0;
        for (int k = 0; k < perModifier; ++k) {
            const xcb_keycode_t key = keys[static_cast<std::size_t>(mod * perModifier + k)];
            bool isMoved = false;
            for (xcb_keycode_t m : moved)
                isMoved = isMoved || m == key;
            if (key != 0 && !isMoved)
                rows[static_cast<std::size_t>(mod * width + column++)] = key;
        }
        if (mod == modifier) {
            for (xcb_keycode_t m : moved)
                rows[static_cast<std::size_t>(mod * width + column++)] = m;
        }
    }
    return Write(rows, width);
}

// Does nothing if no Move got as far as saving a map. The saved map is dropped even when writing
// it fails, so the destructor does not go through the Busy wait a second time.
Result ModifierMapEditor::Restore() {
    if (!savedKeys_)
        return Result::Ok();
    // Goes back with its original number of keys per modifier, undoing the widening done by Move.
    Result restored = Write(*savedKeys_, savedPerModifier_);
    savedKeys_.reset();
    return restored;
}

Result GetAutoRepeat(XConnection& connection, bool& on) {
    xcb_connection_t* c = connection.get();
    Owned<xcb_get_keyboard_control_reply_t> reply(
        xcb_get_keyboard_control_reply(c, xcb_get_keyboard_control(c), nullptr));
    if (!reply)
        return Result::Failure("reading the keyboard control failed");
    // This is the global switch only; the server also keeps a repeat setting for each key, which
    // is not looked at.
    on = reply->global_auto_repeat != XCB_AUTO_REPEAT_MODE_OFF;
    return Result::Ok();
}

Result SetAutoRepeat(XConnection& connection, bool on) {
    const std::uint32_t mode = on ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF;
    return Checked(
        connection,
        xcb_change_keyboard_control_checked(connection.get(), XCB_KB_AUTO_REPEAT_MODE, &mode),
        "switching auto-repeat");
}

// The outcome of the read is kept in status_, because it decides whether there is a value to put
// back.
AutoRepeatKeeper::AutoRepeatKeeper(XConnection& connection) : connection_(connection) {
    status_ = GetAutoRepeat(connection_, on_);
}

AutoRepeatKeeper::~AutoRepeatKeeper() {
    // If the read failed, on_ holds no setting from the server, so nothing is written.
    if (status_)
        (void)SetAutoRepeat(connection_, on_);
}

}  // namespace x11test
