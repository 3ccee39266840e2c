// A change of the keyboard mapping moves the grabs: a hotkey follows its key symbol to a new
// key code, waits inactive while the symbol has no key or its new key is held by another
// client, and follows NumLock to another modifier.

#include <X11/keysym.h>

#include <optional>

#include "tests/support/keyboard_layout.h"
#include "tests/x11/hotkey_fixture.h"

namespace x11test {
namespace {

using platform::VK_F2;

class KeymapChange : public HotkeyTest {
  protected:
    void SetUp() override {
        HotkeyTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SetAutoRepeat(X(), false));
        f2_ = KeycodeOf(XK_F2);
        spare_ = UnusedKeycode(X());
        ASSERT_NE(f2_, 0);
        ASSERT_NE(spare_, 0) << "the keyboard has no key code without symbols";
        keymap_.emplace(X());
        ASSERT_TRUE(platform::RegisterHotKey(window_.Handle(), 0, 0, VK_F2));
    }

    // The backend moves its grabs when it handles the MappingNotify; the grabs themselves
    // show when that has happened.
    bool GrabbedByBackend(xcb_keycode_t keycode, std::uint16_t modifiers = 0) {
        return !CanGrabKey(X(), keycode, modifiers);
    }

    HotkeyWindow window_;
    std::optional<KeymapEditor> keymap_;  // puts the mapping back when the test ends
    xcb_keycode_t f2_ = 0;
    xcb_keycode_t spare_ = 0;
};

TEST_F(KeymapChange, GrabsFollowTheKeySymbolToItsNewKeyCodeAndBack) {
    ASSERT_TRUE(keymap_->Set(spare_, {XK_F2}));
    ASSERT_TRUE(keymap_->Set(f2_, {}));
    ASSERT_TRUE(PumpUntil([&] { return GrabbedByBackend(spare_); }));
    EXPECT_TRUE(NoVariantHeld(f2_)) << "the old key code is let go";
    EXPECT_FALSE(CanGrabKey(X(), spare_, XCB_MOD_MASK_LOCK)) << "with every lock variant";

    Result moved = Press({"key", "F2"});
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(window_.Count(), 1u) << "F2 at its new key code fires";

    ASSERT_TRUE(keymap_->Restore());
    ASSERT_TRUE(PumpUntil([&] { return GrabbedByBackend(f2_); }));
    EXPECT_TRUE(NoVariantHeld(spare_));
    Result back = Press({"key", "F2"});
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(window_.Count(), 2u);
    EXPECT_TRUE(platform::UnregisterHotKey(window_.Handle(), 0));
    EXPECT_TRUE(NoVariantHeld(f2_));
}

TEST_F(KeymapChange, AKeySymbolWithoutKeyWaitsInactiveUntilItReturns) {
    ASSERT_TRUE(keymap_->Set(f2_, {}));
    ASSERT_TRUE(PumpUntil([&] { return !GrabbedByBackend(f2_); }));
    EXPECT_TRUE(NoVariantHeld(f2_));

    ASSERT_TRUE(keymap_->Restore());
    ASSERT_TRUE(PumpUntil([&] { return GrabbedByBackend(f2_); }))
        << "the registration was kept and comes back with its key";
    Result pressed = Press({"key", "F2"});
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ(window_.Count(), 1u);
}

TEST_F(KeymapChange, ANewKeyCodeHeldByAnotherClientIsRetriedAtTheNextChange) {
    std::string error;
    std::unique_ptr<XConnection> other = XConnection::Open(error);
    ASSERT_TRUE(other) << error;
    ASSERT_TRUE(GrabKey(*other, spare_, XCB_MOD_MASK_LOCK));

    ASSERT_TRUE(keymap_->Set(spare_, {XK_F2}));
    ASSERT_TRUE(keymap_->Set(f2_, {}));
    ASSERT_TRUE(PumpUntil([&] { return !GrabbedByBackend(f2_); }));
    ASSERT_TRUE(UngrabKey(*other, spare_, XCB_MOD_MASK_LOCK));
    EXPECT_TRUE(NoVariantHeld(spare_)) << "a refused move takes nothing";

    // Any later change of the mapping tries again; this one touches an unrelated key code.
    const xcb_keycode_t another = UnusedKeycode(X());
    ASSERT_NE(another, 0);
    ASSERT_TRUE(keymap_->Set(another, {XK_F20}));
    ASSERT_TRUE(keymap_->Set(another, {}));
    ASSERT_TRUE(PumpUntil([&] { return GrabbedByBackend(spare_); }));
    Result pressed = Press({"key", "F2"});
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ(window_.Count(), 1u);
}

TEST_F(KeymapChange, GrabsFollowNumLockToAnotherModifier) {
    const std::uint16_t numLock = ModifierBitOf(X(), XK_Num_Lock);
    ASSERT_NE(numLock, 0) << "Num_Lock is on no modifier";
    // Mod3 is free on the usual layouts; any free one would do.
    const int target = numLock == XCB_MOD_MASK_3 ? 7 : 5;
    const std::uint16_t targetBit = static_cast<std::uint16_t>(1U << target);
    ASSERT_TRUE(SetLock(X(), LockKey::NumLock, false));
    {
        ModifierMapEditor modifiers(X());
        ASSERT_TRUE(modifiers.Move(XK_Num_Lock, target));
        ASSERT_TRUE(PumpUntil([&] { return GrabbedByBackend(f2_, targetBit); }));
        EXPECT_TRUE(CanGrabKey(X(), f2_, numLock)) << "the old NumLock variant is let go";

        ASSERT_TRUE(SetLock(X(), LockKey::NumLock, true));
        Result pressed = Press({"key", "F2"});
        ASSERT_TRUE(pressed) << pressed.error();
        EXPECT_EQ(window_.Count(), 1u) << "F2 with NumLock on its new modifier";
        ASSERT_TRUE(SetLock(X(), LockKey::NumLock, false));
        ASSERT_TRUE(modifiers.Restore());
    }
    ASSERT_TRUE(PumpUntil([&] { return GrabbedByBackend(f2_, numLock); }));
    EXPECT_TRUE(CanGrabKey(X(), f2_, targetBit));
}

// The user switches to a German layout, where Z sits on the key that gives Y in the US one.
TEST_F(KeymapChange, ALayoutSwitchMovesALetterToItsNewKey) {
    KeyboardLayoutKeeper keeper;
    if (!keeper.Status())
        GTEST_SKIP() << "cannot switch layouts here: " << keeper.Status().error();
    KeyboardLayout us = keeper.Original();
    us.layout = "us";
    us.variant = "";
    ASSERT_TRUE(SetKeyboardLayout(us));
    const xcb_keycode_t usZ = KeycodeOf(XK_z);
    const xcb_keycode_t usY = KeycodeOf(XK_y);
    HotkeyWindow letter;
    ASSERT_TRUE(platform::RegisterHotKey(letter.Handle(), 0, 0, 'Z'));
    // Had the server another layout before, the backend may still be on its way to "us".
    ASSERT_TRUE(PumpUntil([&] { return GrabbedByBackend(usZ); }));

    KeyboardLayout german = us;
    german.layout = "de";
    ASSERT_TRUE(SetKeyboardLayout(german));
    ASSERT_TRUE(PumpUntil([&] { return GrabbedByBackend(usY); }));
    EXPECT_EQ(KeycodeOf(XK_z), usY);
    EXPECT_TRUE(NoVariantHeld(usZ)) << "the key that gives Y now is let go";
    Result pressed = Press({"key", "z"});
    ASSERT_TRUE(pressed) << pressed.error();
    ASSERT_EQ(letter.Count(), 1u);
    EXPECT_EQ(letter.Hotkeys()[0].LParam, static_cast<platform::LPARAM>('Z' << 16));
    EXPECT_EQ(window_.Count(), 0u) << "F2 kept its key and was not pressed";
}

}  // namespace
}  // namespace x11test
