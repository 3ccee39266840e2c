// WM_HOTKEY delivery on a real X server: one message per press, through the main loop's
// DispatchPendingEvents, whatever the lock keys; none for releases or after unregistering.

#include <X11/keysym.h>

#include <algorithm>
#include <string>

#include "hotkey/globalHotKey.h"
#include "tests/support/process.h"
#include "tests/x11/hotkey_fixture.h"

namespace x11test {
namespace {

using platform::MOD_ALT;
using platform::MOD_CONTROL;
using platform::MOD_SHIFT;
using platform::VK_F2;

// Presses keys with xdotool on an X server and checks which WM_HOTKEY messages reach the windows
// that registered them. A test registers a combination through RegisterHotKey or TGlobalHotKey,
// sends keys, and compares the recorded ids, key codes and counts. Counts are read straight after
// Press, so the tests rely on it having dispatched what the keys caused. Auto-repeat and the lock
// keys are server state, not window state, so tests that depend on them set them first. Grab
// probes such as NoVariantHeld check that releasing a hotkey also frees the key on the server.
struct LockCase {
    const char* name;
    bool capsLock;
    bool numLock;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its name instead of
// raw bytes.
void PrintTo(const LockCase& c, std::ostream* out) {
    *out << c.name;
}

class HotkeyDelivery : public HotkeyTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(HotkeyDelivery, EachPressDeliversOneMessageAndReleasesNone) {
    ASSERT_TRUE(SetAutoRepeat(X(), false)) << "a held key must not repeat in this test";
    // Both locks are set explicitly, off as well as on, so a state left from earlier cannot leak
    // into the case.
    ASSERT_TRUE(SetLock(X(), LockKey::CapsLock, GetParam().capsLock));
    ASSERT_TRUE(SetLock(X(), LockKey::NumLock, GetParam().numLock));
    HotkeyWindow window;
    ASSERT_TRUE(platform::RegisterHotKey(window.Handle(), 7, 0, VK_F2));

    // Only the key-down is sent, so the first message must come from the press, before any release
    // exists.
    ASSERT_TRUE(RunXdotool({"keydown", "F2"}));
    ASSERT_TRUE(PumpUntil([&] { return window.Count() == 1; }));
    const platform::TMessage& message = window.Hotkeys().front();
    EXPECT_EQ(message.Msg, platform::WM_HOTKEY);
    EXPECT_EQ(message.WParam, 7u) << "the hotkey's id";
    // With VK_F2 being 113, the expected value is 113 << 16 = 7405568.
    EXPECT_EQ(message.LParam, static_cast<platform::LPARAM>(VK_F2 << 16))
        << "the key in the high word, no modifiers in the low one";

    Result released = Press({"keyup", "F2"});
    ASSERT_TRUE(released) << released.error();
    EXPECT_EQ(window.Count(), 1u) << "a release is no hotkey";

    // Three full presses on top of the first one give 1 + 3 = 4; a message for a release would
    // push the count higher.
    Result pressed = Press({"key", "F2", "F2", "F2"});
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ(window.Count(), 4u);

    // Read back at the end, because a lock that changed along the way would leave the case passing
    // under the wrong state.
    bool capsLock = false;
    bool numLock = false;
    ASSERT_TRUE(ReadLock(X(), LockKey::CapsLock, capsLock));
    ASSERT_TRUE(ReadLock(X(), LockKey::NumLock, numLock));
    EXPECT_EQ(capsLock, GetParam().capsLock) << "the presses ran under the lock state asked for";
    EXPECT_EQ(numLock, GetParam().numLock);
}

// The last argument supplies the test name suffix, so each case name must be unique and usable in
// an identifier.
INSTANTIATE_TEST_SUITE_P(LockStates, HotkeyDelivery,
                         ::testing::Values(LockCase{"NoLock", false, false},
                                           LockCase{"NumLock", false, true},
                                           LockCase{"CapsLock", true, false},
                                           LockCase{"CapsAndNumLock", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

using HotkeyRepeat = HotkeyTest;

TEST_F(HotkeyRepeat, AutoRepeatedPressesOfAHeldKeyEachDeliverAMessage) {
    ASSERT_TRUE(SetAutoRepeat(X(), true));
    HotkeyWindow window;
    ASSERT_TRUE(platform::RegisterHotKey(window.Handle(), 0, 0, VK_F2));

    // Held until the server has repeated it twice, however long that takes on this machine.
    ASSERT_TRUE(RunXdotool({"keydown", "F2"}));
    // Three messages are the initial press plus two repeats. The result is kept and checked only
    // after the key-up, so a timeout does not leave F2 held down.
    const bool repeated = PumpUntil([&] { return window.Count() >= 3; });
    Result released = Press({"keyup", "F2"});
    ASSERT_TRUE(released) << released.error();
    EXPECT_TRUE(repeated) << "only " << window.Count() << " message(s) for a held F2";
    for (const platform::TMessage& message : window.Hotkeys())
        EXPECT_EQ(message.LParam, static_cast<platform::LPARAM>(VK_F2 << 16));
}

// The program's start and stop commands swap F2 for Escape and back inside the handlers,
// while the message for the key being swapped out is still being delivered.
using HotkeySwap = HotkeyTest;

// Id 0 stands for F2 and id 1 for Escape, and exactly one of them is registered between messages.
// Each handler run replaces its own registration with the other one.
TEST_F(HotkeySwap, HandlersMaySwapTheirHotkeysWhileTheirMessageIsDelivered) {
    ASSERT_TRUE(SetAutoRepeat(X(), false));
    std::vector<std::string> seen;
    platform::HiddenWindow window(platform::GetDesktopWindow());
    window.WindowProc = [&](platform::TMessage& message) {
        if (message.Msg != platform::WM_HOTKEY)
            return;
        const platform::HWND self = window.Handle();
        if (message.WParam == 0) {
            seen.push_back("F2");
            // The new key is registered before the old one is released, so both exist for a
            // moment; that works because they use different ids.
            EXPECT_TRUE(platform::RegisterHotKey(self, 1, 0, platform::VK_ESCAPE));
            EXPECT_TRUE(platform::UnregisterHotKey(self, 0));
        } else {
            seen.push_back("Escape");
            EXPECT_TRUE(platform::RegisterHotKey(self, 0, 0, VK_F2));
            EXPECT_TRUE(platform::UnregisterHotKey(self, 1));
        }
    };
    ASSERT_TRUE(platform::RegisterHotKey(window.Handle(), 0, 0, VK_F2));

    // Traced: Escape is not registered yet and is ignored; F2 fires and swaps to Escape; the
    // second F2 is ignored; Escape fires and swaps back; the second Escape is ignored; F2 fires.
    // That leaves three entries out of six presses.
    for (const char* key : {"Escape", "F2", "F2", "Escape", "Escape", "F2"}) {
        Result pressed = Press({"key", key});
        ASSERT_TRUE(pressed) << pressed.error();
    }
    const std::vector<std::string> expected{"F2", "Escape", "F2"};
    EXPECT_EQ(seen, expected) << "each key fires only while it is the registered one";
}

using HotkeyUnregister = HotkeyTest;

TEST_F(HotkeyUnregister, AnUnregisteredKeyRaisesNothingAndIsFreeForOthers) {
    const xcb_keycode_t f2 = KeycodeOf(XK_F2);
    // Keycode 0 means the keyboard has no such key, and the grab probes below would then prove
    // nothing.
    ASSERT_NE(f2, 0);
    HotkeyWindow window;
    ASSERT_TRUE(platform::RegisterHotKey(window.Handle(), 0, 0, VK_F2));
    // The registration named no modifiers, yet a grab with Lock must be refused too, or the hotkey
    // would stop working under Caps Lock.
    EXPECT_FALSE(CanGrabKey(X(), f2, XCB_MOD_MASK_LOCK)) << "registered with the lock variants";

    EXPECT_TRUE(platform::UnregisterHotKey(window.Handle(), 0));
    EXPECT_FALSE(platform::UnregisterHotKey(window.Handle(), 0)) << "nothing left to release";
    EXPECT_TRUE(NoVariantHeld(f2));

    Result pressed = Press({"key", "F2"});
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ(window.Count(), 0u);
}

TEST_F(HotkeyUnregister, DestroyingTheWindowReleasesItsHotkeys) {
    const xcb_keycode_t f2 = KeycodeOf(XK_F2);
    ASSERT_NE(f2, 0);
    {
        HotkeyWindow window;
        ASSERT_TRUE(platform::RegisterHotKey(window.Handle(), 0, 0, VK_F2));
        ASSERT_TRUE(platform::RegisterHotKey(window.Handle(), 1, MOD_SHIFT, VK_F2));
    }
    EXPECT_TRUE(NoVariantHeld(f2));
    // The Shift combination is a separate set of grabs, so it needs its own probe.
    EXPECT_TRUE(NoVariantHeld(f2, XCB_MOD_MASK_SHIFT));
}

using HotkeyModifiers = HotkeyTest;

// All three windows use id 0, which shows that ids are counted per window. The final shift+F2
// belongs to none of them, so it must leave the plain window at one message.
TEST_F(HotkeyModifiers, ModifiersMustMatchExactlyAndArriveInTheLowWord) {
    ASSERT_TRUE(SetAutoRepeat(X(), false));
    HotkeyWindow plain;
    HotkeyWindow ctrlShift;
    HotkeyWindow alt;
    ASSERT_TRUE(platform::RegisterHotKey(plain.Handle(), 0, 0, VK_F2));
    ASSERT_TRUE(platform::RegisterHotKey(ctrlShift.Handle(), 0, MOD_CONTROL | MOD_SHIFT, VK_F2));
    ASSERT_TRUE(platform::RegisterHotKey(alt.Handle(), 0, MOD_ALT, VK_F2));

    Result pressed = Press({"key", "ctrl+shift+F2", "alt+F2", "F2", "shift+F2"});
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ(plain.Count(), 1u);
    ASSERT_EQ(ctrlShift.Count(), 1u);
    EXPECT_EQ(ctrlShift.Hotkeys()[0].LParam,
              static_cast<platform::LPARAM>((VK_F2 << 16) | MOD_CONTROL | MOD_SHIFT));
    ASSERT_EQ(alt.Count(), 1u);
    EXPECT_EQ(alt.Hotkeys()[0].LParam, static_cast<platform::LPARAM>((VK_F2 << 16) | MOD_ALT));
}

// Two separate rules are checked: a combination has one owner across windows, and an id is used
// once within a window. The last call succeeds because neither refusal kept anything: the second
// window's id 0 and plain F2 are both still free.
TEST_F(HotkeyModifiers, OneCombinationCanBeRegisteredOnlyOnce) {
    HotkeyWindow first;
    HotkeyWindow second;
    ASSERT_TRUE(platform::RegisterHotKey(first.Handle(), 0, MOD_CONTROL, VK_F2));
    EXPECT_FALSE(platform::RegisterHotKey(second.Handle(), 0, MOD_CONTROL, VK_F2));
    EXPECT_FALSE(platform::RegisterHotKey(first.Handle(), 0, 0, VK_F2)) << "id 0 is taken";
    EXPECT_TRUE(platform::RegisterHotKey(second.Handle(), 0, 0, VK_F2));
}

using GlobalHotKeyOnX11 = HotkeyTest;

TEST_F(GlobalHotKeyOnX11, KeyF2EnabledRaisesOnHotKeyOncePerPress) {
    ASSERT_TRUE(SetAutoRepeat(X(), false));
    const xcb_keycode_t f2 = KeycodeOf(XK_F2);
    {
        TGlobalHotKey hotKey;
        std::vector<TGlobalHotKey*> senders;
        hotKey.SetOnHotKey([&](TGlobalHotKey* sender) { senders.push_back(sender); });
        // 113 is F2's virtual-key code. Setting the key is enough to register it, as the component
        // has not been disabled.
        hotKey.SetKey(113);
        ASSERT_TRUE(hotKey.Registered());

        Result pressed = Press({"key", "F2"});
        ASSERT_TRUE(pressed) << pressed.error();
        ASSERT_EQ(senders.size(), 1u);
        EXPECT_EQ(senders[0], &hotKey);

        hotKey.SetEnabled(false);
        Result again = Press({"key", "F2"});
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(senders.size(), 1u) << "disabled";
        // Enabled again so that the destructor has a live registration to release; left disabled,
        // the check after the block would pass without testing it.
        hotKey.SetEnabled(true);
    }
    EXPECT_TRUE(NoVariantHeld(f2)) << "destroying the component releases F2";
}

// The virtual-key codes a hotkey can name, each pressed by its X key name.
struct KeyCase {
    platform::UINT vk;
    const char* keyName;
};

// Letters and digits use their character codes as virtual keys, so 'A' is 65 and '0' is 48. A
// row's index serves as its hotkey id, and the rows are pressed from top to bottom.
constexpr KeyCase kKeys[] = {
    {'A', "a"},          {'Q', "q"},           {'Z', "z"},         {'0', "0"},
    {'5', "5"},          {'9', "9"},           {112, "F1"},        {118, "F7"},
    {122, "F11"},        {27, "Escape"},       {32, "space"},      {13, "Return"},
    {9, "Tab"},          {8, "BackSpace"},     {37, "Left"},       {38, "Up"},
    {39, "Right"},       {40, "Down"},         {45, "Insert"},     {46, "Delete"},
    {36, "Home"},        {35, "End"},          {33, "Prior"},      {34, "Next"},
    {19, "Pause"},       {93, "Menu"},         {96, "KP_0"},       {101, "KP_5"},
    {105, "KP_9"},       {106, "KP_Multiply"}, {107, "KP_Add"},    {109, "KP_Subtract"},
    {110, "KP_Decimal"}, {111, "KP_Divide"},   {186, "semicolon"}, {187, "equal"},
    {188, "comma"},      {189, "minus"},       {190, "period"},    {191, "slash"},
    {192, "grave"},      {219, "bracketleft"}, {220, "backslash"}, {221, "bracketright"},
    {222, "apostrophe"},
};

using HotkeyKeys = HotkeyTest;

TEST_F(HotkeyKeys, EveryKindOfMappedKeyFiresWithItsVirtualKey) {
    ASSERT_TRUE(SetAutoRepeat(X(), false));
    HotkeyWindow window;
    std::vector<std::string> args{"key"};
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        EXPECT_TRUE(platform::RegisterHotKey(window.Handle(), static_cast<int>(i), 0, kKeys[i].vk))
            << "virtual key " << kKeys[i].vk;
        args.push_back(kKeys[i].keyName);
    }
    Result pressed = Press(args);
    ASSERT_TRUE(pressed) << pressed.error();
    // Matched by id, so that a failure names the key; then the order.
    std::vector<std::size_t> order;
    for (const platform::TMessage& message : window.Hotkeys()) {
        // The id is used as an index on the next line, so it is bounded first.
        ASSERT_LT(message.WParam, std::size(kKeys));
        const KeyCase& key = kKeys[message.WParam];
        EXPECT_EQ(message.LParam, static_cast<platform::LPARAM>(key.vk << 16)) << key.keyName;
        order.push_back(message.WParam);
    }
    // Counting catches a missing or doubled key, which the sorted check alone would let through:
    // 0, 2, 2 is sorted as well.
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        EXPECT_EQ(std::count(order.begin(), order.end(), i), 1) << kKeys[i].keyName;
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "in the order pressed";
}

TEST_F(HotkeyKeys, AKeyThisKeyboardLacksOrNoKeyAtAllIsRefused) {
    KeymapEditor editor(X());
    // F24 normally has no key; should this keyboard have one, it loses it for the test.
    for (xcb_keycode_t code : KeycodesOf(X(), XK_F24))
        ASSERT_TRUE(editor.Set(code, {}));
    // Registration has to see the changed keymap; before that, F24 could still resolve to a key.
    // If the keyboard had no F24, this holds at once.
    ASSERT_TRUE(PumpUntil([&] { return KeycodesOf(X(), XK_F24).empty(); }));

    HotkeyWindow window;
    EXPECT_FALSE(platform::RegisterHotKey(window.Handle(), 0, 0, 135)) << "F24";
    EXPECT_FALSE(platform::RegisterHotKey(window.Handle(), 1, 0, 0)) << "no key";
    EXPECT_FALSE(platform::RegisterHotKey(window.Handle(), 2, 0, 255)) << "a code with no key";
    // The key itself is valid here, so the modifier alone causes the refusal.
    EXPECT_FALSE(platform::RegisterHotKey(window.Handle(), 3, 0x0008, VK_F2))
        << "a modifier this layer does not know";
    EXPECT_FALSE(platform::UnregisterHotKey(window.Handle(), 0)) << "nothing was registered";
    // The unknown modifier must not be dropped and F2 grabbed without it.
    EXPECT_TRUE(NoVariantHeld(KeycodeOf(XK_F2)));
    // Id 0 was used in the refused F24 call, so this shows that a failed registration does not
    // reserve its id.
    EXPECT_TRUE(platform::RegisterHotKey(window.Handle(), 0, 0, VK_F2)) << "the id is free";
}

}  // namespace
}  // namespace x11test
