// The bookkeeping of registered hotkeys that every backend keeps its grabs in: which grabs and
// releases the backend is asked for, and what the table holds afterwards.

#include "platform/hotkey_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using platform::HotkeyId;
using platform::HWND;
using platform::MOD_CONTROL;
using platform::UINT;
using platform::VK_ESCAPE;
using platform::VK_F2;

// A table whose extra names each registration, with a backend that records its grabs and
// releases by that name.
class HotkeyTable : public ::testing::Test {
  protected:
    HWND A() { return a_.Handle(); }
    HWND B() { return b_.Handle(); }

    // Returns whether the table kept the registration. granted is the backend's answer; the name
    // is recorded before that answer, so grabbed_ lists attempts, including refused ones.
    bool Register(HWND window, int id, UINT modifiers, UINT vk, const std::string& name,
                  bool granted = true) {
        return table_.Register({window, id}, modifiers, vk, name, [&](auto& entry) {
            grabbed_.push_back(entry.extra);
            return granted;
        }) != nullptr;
    }
    // The callback runs only for an entry the table really held, so released_ shows what the
    // backend would be told to let go.
    bool Unregister(HWND window, int id) {
        return table_.Unregister({window, id},
                                 [&](auto& entry) { released_.push_back(entry.extra); });
    }
    void Forget(HWND window) {
        table_.ForgetWindow(window, [&](auto& entry) { released_.push_back(entry.extra); });
    }
    // Names the registration that currently answers for a key. "nobody" stands for a null holder,
    // so no test may use it as a registration's name.
    std::string Holder(UINT modifiers, UINT vk) const {
        const auto* holder = table_.Holder(modifiers, vk);
        return holder ? holder->extra : "nobody";
    }

    platform::HiddenWindow a_{nullptr};
    platform::HiddenWindow b_{nullptr};
    // Declared after the windows and so destroyed before them: its entries never outlast the
    // handles they are filed under.
    platform::HotkeyTable<std::string> table_;
    std::vector<std::string> grabbed_;
    std::vector<std::string> released_;
};

// The second call asks for a different key under the same id, so an overwritten entry would show
// up as Control and Escape in place of plain F2.
TEST_F(HotkeyTable, AnIdRegisteredTwiceIsRefusedWithoutAGrabAndKeepsItsFirstKey) {
    ASSERT_TRUE(Register(A(), 1, 0, VK_F2, "first"));
    EXPECT_FALSE(Register(A(), 1, MOD_CONTROL, VK_ESCAPE, "second"));
    EXPECT_EQ(grabbed_, std::vector<std::string>{"first"}) << "the backend was asked again";
    const auto* entry = table_.Find({A(), 1});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fsModifiers, 0u);
    EXPECT_EQ(entry->vk, VK_F2);
    EXPECT_EQ(entry->extra, "first");
    // The same id of another window is another registration.
    EXPECT_TRUE(Register(B(), 1, MOD_CONTROL, VK_ESCAPE, "other"));
    EXPECT_TRUE(released_.empty());
}

// The entry must vanish along with the refusal. If it stayed, Unregister or Forget would release a
// key that was never granted, and the id would remain taken.
TEST_F(HotkeyTable, AGrabTheBackendRefusesLeavesNothingToRelease) {
    EXPECT_FALSE(Register(A(), 1, 0, VK_F2, "refused", false));
    EXPECT_FALSE(table_.Contains({A(), 1}));
    EXPECT_EQ(Holder(0, VK_F2), "nobody");
    EXPECT_FALSE(Unregister(A(), 1));
    Forget(A());
    EXPECT_TRUE(released_.empty());
    // The id is free for the next try.
    EXPECT_TRUE(Register(A(), 1, 0, VK_F2, "granted"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(grabbed_, (std::vector<std::string>{"refused", "granted"}));
}

// The table accepts the same key from two windows and the earlier registration holds it.
// Forgetting A releases only "a", and "b" takes over without being registered again.
TEST_F(HotkeyTable, TheSameKeyFromTwoWindowsPassesToTheLaterWhenTheEarlierGoes) {
    ASSERT_TRUE(Register(A(), 0, 0, VK_F2, "a"));
    ASSERT_TRUE(Register(B(), 0, 0, VK_F2, "b"));
    EXPECT_EQ(Holder(0, VK_F2), "a");
    EXPECT_EQ(Holder(MOD_CONTROL, VK_F2), "nobody") << "the modifiers are part of the key";
    Forget(A());
    EXPECT_EQ(released_, std::vector<std::string>{"a"});
    EXPECT_EQ(Holder(0, VK_F2), "b");
    EXPECT_TRUE(Unregister(B(), 0));
    EXPECT_EQ(Holder(0, VK_F2), "nobody");
}

// The ids are registered as 2, 1, 3 so that order of arrival differs from order of id. a3 goes
// first through Unregister; Forget then releases a2 before a1, and B's entry, which came between
// them, stays.
TEST_F(HotkeyTable, ForgettingAWindowReleasesEachOfItsKeysOnceInTheOrderTheyCame) {
    ASSERT_TRUE(Register(A(), 2, 0, VK_F2, "a2"));
    ASSERT_TRUE(Register(B(), 1, 0, VK_ESCAPE, "b1"));
    ASSERT_TRUE(Register(A(), 1, MOD_CONTROL, VK_F2, "a1"));
    ASSERT_TRUE(Register(A(), 3, MOD_CONTROL, VK_ESCAPE, "a3"));
    ASSERT_TRUE(Unregister(A(), 3));
    Forget(A());
    EXPECT_EQ(released_, (std::vector<std::string>{"a3", "a2", "a1"}));
    // Nothing of A is left, so neither this call nor the Unregister after it may reach the
    // backend; the count stays at 3.
    Forget(A());
    EXPECT_FALSE(Unregister(A(), 2));
    EXPECT_EQ(released_.size(), 3u) << "a key released twice";
    EXPECT_TRUE(table_.Contains({B(), 1}));
    EXPECT_EQ(Holder(0, VK_ESCAPE), "b1");
}

// An entry is found by window and id together. Each case gets at least one of the two wrong, and
// none may disturb the entry that exists.
TEST_F(HotkeyTable, UnregisteringWhatIsNotRegisteredReleasesNothing) {
    ASSERT_TRUE(Register(A(), 1, 0, VK_F2, "a1"));
    const struct {
        const char* what;
        HWND window;
        int id;
    } cases[] = {
        {"an id the window never registered", A(), 2},
        {"the id under another window", B(), 1},
        {"the id under no window", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Unregister(c.window, c.id));
        EXPECT_TRUE(released_.empty());
        EXPECT_TRUE(table_.Contains({A(), 1}));
    }
    // The correct pair still works after the misses, and only once: the second try finds no entry
    // and releases nothing.
    EXPECT_TRUE(Unregister(A(), 1));
    EXPECT_FALSE(Unregister(A(), 1)) << "unregistered twice";
    EXPECT_EQ(released_, std::vector<std::string>{"a1"});
    EXPECT_TRUE(table_.Empty());
}

}  // namespace
