/*
 * Prepares the keyboard and a marker window before each test, then lets a test press keys and wait
 * until the marker's count has grown. The grab checks work apart from that, trying each lock
 * combination on the test's own connection.
 */
#include "tests/x11/hotkey_fixture.h"

#include <X11/keysym.h>

#include "tests/support/process.h"

namespace x11test {

void HotkeyTest::SetUp() {
    X11Test::SetUp();
    // A skip or fatal failure in the base only leaves the base's SetUp; going on would let X()
    // dereference a null connection.
    if (IsSkipped() || HasFatalFailure())
        return;
    autoRepeat_.emplace(X());
    ASSERT_TRUE(autoRepeat_->Status()) << autoRepeat_->Status().error();
    locks_.emplace(X());
    ASSERT_TRUE(locks_->Status()) << locks_->Status().error();
    marker_ = std::make_unique<HotkeyWindow>();
    ASSERT_TRUE(platform::RegisterHotKey(marker_->Handle(), 0, 0, kVkF12))
        << "F12, the marker key, is held by another program";
}

void HotkeyTest::TearDown() {
    marker_.reset();
    // The lock and auto-repeat keepers put the server back when the fixture is destroyed.
}

Result HotkeyTest::Press(std::vector<std::string> args) {
    // Taken before the keys go out, so that markers from earlier presses cannot end the wait.
    const std::size_t markers = marker_->Count();
    args.insert(args.end(), {"key", "F12"});
    if (Result pressed = RunXdotool(args); !pressed)
        return pressed;
    if (!PumpUntil([&] { return marker_->Count() > markers; }))
        return Result::Failure("the marker key F12 did not arrive");
    return Result::Ok();
}

xcb_keycode_t HotkeyTest::KeycodeOf(xcb_keysym_t keysym) {
    const std::vector<xcb_keycode_t> codes = KeycodesOf(X(), keysym);
    return codes.empty() ? 0 : codes.front();
}

std::vector<std::uint16_t> HotkeyTest::LockVariants() {
    const std::uint16_t locks = static_cast<std::uint16_t>(
        XCB_MOD_MASK_LOCK | ModifierBitOf(X(), XK_Num_Lock) | ModifierBitOf(X(), XK_Scroll_Lock));
    std::vector<std::uint16_t> variants;
    for (std::uint16_t v = 0; v <= locks; ++v) {
        // Keeps v only if it has no bit outside locks: locks 0x12 gives 0, 0x02, 0x10 and 0x12.
        if ((v & ~locks) == 0)
            variants.push_back(v);
    }
    return variants;
}

bool HotkeyTest::NoVariantHeld(xcb_keycode_t keycode, std::uint16_t base) {
    for (std::uint16_t variant : LockVariants()) {
        if (!CanGrabKey(X(), keycode, static_cast<std::uint16_t>(base | variant)))
            return false;
    }
    return true;
}

}  // namespace x11test
