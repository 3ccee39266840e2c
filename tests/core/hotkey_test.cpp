// The hotkey component's registration state machine and message handling, on the recording
// platform.

#include "hotkey/globalHotKey.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/fake/fake_platform.h"

namespace {

namespace fake = platform::fake;
using fake::CallKind;
using platform::MOD_ALT;
using platform::MOD_CONTROL;
using platform::MOD_SHIFT;

// Without modifier bits a shortcut is the bare virtual key code, so 113 and 27 come back as vk in
// the recorded calls.
constexpr TShortCut kF2 = 113;
constexpr TShortCut kEscape = 27;

class GlobalHotKey : public ::testing::Test {
  protected:
    // The recorded calls and held keys are shared by all tests in the process, so each test has to
    // start from a cleared platform.
    void SetUp() override { fake::Reset(); }

    // Counts the calls made, not the keys held: a refused registration is counted too.
    static std::size_t Registrations() { return fake::CallsOf(CallKind::RegisterHotKey).size(); }
    static std::size_t Unregistrations() {
        return fake::CallsOf(CallKind::UnregisterHotKey).size();
    }
};

TEST_F(GlobalHotKey, StartsEnabledWithNoKeyAndRegistersNothingUntilLoaded) {
    TGlobalHotKey hotKey;
    EXPECT_TRUE(hotKey.Enabled());
    EXPECT_EQ(hotKey.Key(), 0);
    EXPECT_EQ(Registrations(), 0u);
    EXPECT_EQ(fake::LiveWindowCount(), 0u) << "the window's handle is made on first use";
}

// Disabling comes first because a new component is enabled and SetKey would register at once.
// While disabled, SetKey and Loaded only store; the first enable registers, and the second finds
// the key held and makes no further call.
TEST_F(GlobalHotKey, StoredDisabledThenEnabledRegistersOnceOnItsOwnWindow) {
    TGlobalHotKey hotKey;
    hotKey.SetEnabled(false);
    hotKey.SetKey(kF2);
    hotKey.Loaded();
    EXPECT_EQ(Registrations(), 0u);

    hotKey.SetEnabled(true);
    hotKey.SetEnabled(true);
    const auto calls = fake::CallsOf(CallKind::RegisterHotKey);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 0);
    EXPECT_EQ(calls[0].vk, 113u);
    EXPECT_EQ(calls[0].modifiers, 0u);
    EXPECT_TRUE(hotKey.Registered());
    EXPECT_TRUE(fake::IsRegistered(0, 113));
}

// Loaded must not register a key that SetKey has already registered; a second call would raise the
// count to 2.
TEST_F(GlobalHotKey, LoadedRegistersWhenEnabled) {
    TGlobalHotKey hotKey;
    hotKey.SetKey(kEscape);  // enabled from creation: registers right here
    EXPECT_TRUE(fake::IsRegistered(0, 27));
    hotKey.Loaded();
    EXPECT_EQ(Registrations(), 1u);
}

// The release is tied to a held registration, so disabling twice gives one call, not two.
TEST_F(GlobalHotKey, DisablingReleasesTheKey) {
    TGlobalHotKey hotKey;
    hotKey.SetKey(kF2);
    hotKey.SetEnabled(false);
    EXPECT_FALSE(fake::IsRegistered(0, 113));
    EXPECT_FALSE(hotKey.Registered());
    hotKey.SetEnabled(false);
    EXPECT_EQ(Unregistrations(), 1u) << "nothing more to release";
}

// Both halves matter: the new key must be held, and the old one must be free again for other
// programs.
TEST_F(GlobalHotKey, ChangingTheKeyWhileEnabledMovesTheRegistration) {
    TGlobalHotKey hotKey;
    hotKey.SetKey(kF2);
    hotKey.SetKey(kEscape);
    EXPECT_FALSE(fake::IsRegistered(0, 113));
    EXPECT_TRUE(fake::IsRegistered(0, 27));
}

// With nothing registered there is nothing to release either, so a key change here makes no
// platform call at all.
TEST_F(GlobalHotKey, ChangingTheKeyWhileDisabledOnlyStoresIt) {
    TGlobalHotKey hotKey;
    hotKey.SetEnabled(false);
    hotKey.SetKey(kF2);
    EXPECT_EQ(hotKey.Key(), kF2);
    EXPECT_EQ(Registrations(), 0u);
    EXPECT_EQ(Unregistrations(), 0u);
}

// SetKey compares with the stored key, not with whether it is registered. F2 is stored although it
// was refused, so setting it again does not retry, even once the other program has let go.
TEST_F(GlobalHotKey, SettingTheSameKeyDoesNothingEvenAfterAFailedRegistration) {
    fake::HoldByOtherProgram(0, 113);
    TGlobalHotKey hotKey;
    hotKey.SetKey(kF2);
    EXPECT_FALSE(hotKey.Registered());
    fake::HoldByOtherProgram(0, 113, false);
    hotKey.SetKey(kF2);
    EXPECT_EQ(Registrations(), 1u);
    EXPECT_FALSE(hotKey.Registered());
}

// Enabling, unlike setting the same key, does retry. Enabled is already true at the second call,
// but the key is not registered, so the call goes out again and now succeeds.
TEST_F(GlobalHotKey, ARefusedKeyNeverFiresAndALaterEnableTriesAgain) {
    fake::HoldByOtherProgram(0, 113);
    TGlobalHotKey hotKey;
    int fired = 0;
    hotKey.SetOnHotKey([&](TGlobalHotKey*) { ++fired; });
    hotKey.SetEnabled(false);
    hotKey.SetKey(kF2);
    hotKey.SetEnabled(true);
    EXPECT_FALSE(hotKey.Registered());
    // False means that no registration took the key press.
    EXPECT_FALSE(fake::PressHotKey(0, 113));

    fake::HoldByOtherProgram(0, 113, false);
    hotKey.SetEnabled(true);
    EXPECT_TRUE(hotKey.Registered());
    EXPECT_TRUE(fake::PressHotKey(0, 113));
    EXPECT_EQ(fired, 1);
}

// The modifier bits are split off the shortcut and the rest is the key: scCtrl | scShift | 'A'
// gives vk 65 with modifiers 2 + 4 = 6.
TEST_F(GlobalHotKey, ModifiersMapToTheHotkeyWord) {
    struct Case {
        TShortCut key;
        platform::UINT vk;
        platform::UINT modifiers;
    };
    const Case cases[] = {
        {static_cast<TShortCut>(scCtrl | scShift | 'A'), 65, MOD_CONTROL | MOD_SHIFT},  // 6
        {static_cast<TShortCut>(scAlt | 'Q'), 'Q', MOD_ALT},
        {static_cast<TShortCut>(scShift | 113), 113, MOD_SHIFT},
        {static_cast<TShortCut>(scCtrl | scAlt | scShift | 27), 27,
         MOD_CONTROL | MOD_ALT | MOD_SHIFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each component is destroyed at the end of its round, which releases its key; resetting
        // here drops those calls, so every round sees exactly one registration.
        fake::Reset();
        TGlobalHotKey hotKey;
        hotKey.SetKey(c.key);
        const auto calls = fake::CallsOf(CallKind::RegisterHotKey);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].vk, c.vk);
        EXPECT_EQ(calls[0].modifiers, c.modifiers);
    }
    EXPECT_EQ(MOD_CONTROL | MOD_SHIFT, 6u);
}

// Both components use id 0. The registrations stay apart only because each belongs to a different
// window.
TEST_F(GlobalHotKey, EachComponentHasItsOwnWindow) {
    TGlobalHotKey escape;
    TGlobalHotKey f2;
    escape.SetKey(kEscape);
    f2.SetKey(kF2);
    const auto calls = fake::CallsOf(CallKind::RegisterHotKey);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].window, calls[1].window);
    EXPECT_TRUE(calls[0].result && calls[1].result) << "id 0 on both does not collide";
}

TEST_F(GlobalHotKey, RaisesOnHotKeyAndPassesEveryMessageOn) {
    TGlobalHotKey hotKey;
    std::vector<TGlobalHotKey*> senders;
    hotKey.SetOnHotKey([&](TGlobalHotKey* sender) { senders.push_back(sender); });
    hotKey.SetKey(kF2);
    // The handle is taken from the recorded registration, so the messages below go to the window
    // that receives the hotkey.
    const platform::HWND window = fake::CallsOf(CallKind::RegisterHotKey)[0].window;

    EXPECT_TRUE(fake::PressHotKey(0, 113));
    EXPECT_TRUE(fake::PressHotKey(0, 113));
    EXPECT_EQ(senders, (std::vector<TGlobalHotKey*>{&hotKey, &hotKey}));

    // A hotkey message with any id raises the event; other messages do not.
    platform::TMessage other{0x0010, 0, 0, 123};
    EXPECT_TRUE(fake::SendMessageTo(window, other));
    platform::TMessage foreignId{platform::WM_HOTKEY, 7, 0, 123};
    EXPECT_TRUE(fake::SendMessageTo(window, foreignId));
    // Two key presses and the message with id 7 make three; the other message adds none.
    EXPECT_EQ(senders.size(), 3u);
    // Both reached the window's own handling, which set the result.
    EXPECT_EQ(other.Result, 0);
    EXPECT_EQ(foreignId.Result, 0);
}

// The result starts at 55, so a 0 afterwards can only come from the window's own handling. An
// unset handler must neither be called nor stop the message there.
TEST_F(GlobalHotKey, WithoutAHandlerMessagesStillReachTheWindow) {
    TGlobalHotKey hotKey;
    hotKey.SetKey(kF2);
    const platform::HWND window = fake::CallsOf(CallKind::RegisterHotKey)[0].window;
    platform::TMessage message{platform::WM_HOTKEY, 0, 0, 55};
    EXPECT_TRUE(fake::SendMessageTo(window, message));
    EXPECT_EQ(message.Result, 0);
}

// The component is on the heap so that it can be destroyed inside the test, while the records can
// still be read.
TEST_F(GlobalHotKey, DestroyingAnEnabledComponentReleasesTheKey) {
    auto hotKey = std::make_unique<TGlobalHotKey>();
    hotKey->SetKey(kF2);
    ASSERT_TRUE(fake::IsRegistered(0, 113));
    hotKey.reset();
    EXPECT_FALSE(fake::IsRegistered(0, 113));
    const auto calls = fake::CallsOf(CallKind::UnregisterHotKey);
    ASSERT_EQ(calls.size(), 1u);
    // The release must succeed as a call of its own, which shows that the key did not merely
    // vanish with its window.
    EXPECT_TRUE(calls[0].result);
    EXPECT_EQ(fake::LiveWindowCount(), 0u);
}

}  // namespace
