// A key that another X client holds: the registration fails as a whole, leaves no grab
// variant behind, and succeeds once the other client lets go.

#include <X11/keysym.h>

#include <string>

#include "hotkey/globalHotKey.h"
#include "tests/x11/hotkey_fixture.h"

namespace x11test {
namespace {

struct ConflictCase {
    const char* name;
    platform::UINT vk;
    xcb_keysym_t keysym;
    std::size_t heldVariant;  // index into LockVariants(): which grab the other client holds
};

void PrintTo(const ConflictCase& c, std::ostream* out) {
    *out << c.name << " with lock variant " << c.heldVariant << " held";
}

class HotkeyHeldByAnotherClient : public HotkeyTest,
                                  public ::testing::WithParamInterface<ConflictCase> {
  protected:
    void SetUp() override {
        HotkeyTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string error;
        other_ = XConnection::Open(error);
        ASSERT_TRUE(other_) << error;
        keycode_ = KeycodeOf(GetParam().keysym);
        ASSERT_NE(keycode_, 0);
        const std::vector<std::uint16_t> variants = LockVariants();
        ASSERT_LT(GetParam().heldVariant, variants.size());
        held_ = variants[GetParam().heldVariant];
        ASSERT_TRUE(GrabKey(*other_, keycode_, held_));
    }

    void LetGo() { ASSERT_TRUE(UngrabKey(*other_, keycode_, held_)); }

    std::unique_ptr<XConnection> other_;
    xcb_keycode_t keycode_ = 0;
    std::uint16_t held_ = 0;
};

TEST_P(HotkeyHeldByAnotherClient, RegistrationFailsWholeAndSucceedsOnceFree) {
    HotkeyWindow window;
    EXPECT_FALSE(platform::RegisterHotKey(window.Handle(), 0, 0, GetParam().vk));
    EXPECT_FALSE(platform::UnregisterHotKey(window.Handle(), 0)) << "nothing was registered";

    LetGo();
    // Had the failed registration kept any variant, one of these grabs would be refused.
    EXPECT_TRUE(NoVariantHeld(keycode_));

    EXPECT_TRUE(platform::RegisterHotKey(window.Handle(), 0, 0, GetParam().vk))
        << "a later registration tries again";
    EXPECT_FALSE(CanGrabKey(X(), keycode_, held_));
}

TEST_P(HotkeyHeldByAnotherClient, ComponentStaysSilentThenEnablesOnceFree) {
    TGlobalHotKey hotKey;
    int raised = 0;
    hotKey.SetOnHotKey([&](TGlobalHotKey*) { ++raised; });
    hotKey.SetEnabled(false);
    hotKey.SetKey(static_cast<TShortCut>(GetParam().vk));

    hotKey.SetEnabled(true);
    EXPECT_FALSE(hotKey.Registered());

    LetGo();
    hotKey.SetEnabled(true);
    EXPECT_TRUE(hotKey.Registered());
    ASSERT_TRUE(SetAutoRepeat(X(), false));
    Result pressed = Press({"key", GetParam().name});
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ(raised, 1);
}

// Variants 0 .. 3 are none, Lock, NumLock and both: whichever the other client holds, the
// variants granted before or after it are given back.
INSTANTIATE_TEST_SUITE_P(
    Keys, HotkeyHeldByAnotherClient,
    ::testing::Values(ConflictCase{"F2", platform::VK_F2, XK_F2, 0},
                      ConflictCase{"F2", platform::VK_F2, XK_F2, 1},
                      ConflictCase{"F2", platform::VK_F2, XK_F2, 2},
                      ConflictCase{"F2", platform::VK_F2, XK_F2, 3},
                      ConflictCase{"Escape", platform::VK_ESCAPE, XK_Escape, 0},
                      ConflictCase{"Escape", platform::VK_ESCAPE, XK_Escape, 3}),
    [](const auto& p) {
        return std::string(p.param.name) + "Variant" + std::to_string(p.param.heldVariant);
    });

}  // namespace
}  // namespace x11test
