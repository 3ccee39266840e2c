// System-wide hotkeys on the real system: injected keys arrive as WM_HOTKEY at the registering
// hidden window, a key held by one window is refused to another, and the hotkey component
// works end to end and gives its window back its procedure before the window goes.

#include "hotkey/globalHotKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_api.h"
#include "tests/win32/desktop.h"

namespace {

using platform::win32::ToSystem;
using win32test::PumpHiddenWindowsUntil;
using win32test::TapKey;

// A hidden window that keeps the WM_HOTKEY messages it receives and passes every message on.
class RecordingWindow {
  public:
    RecordingWindow() : window_(platform::GetDesktopWindow()) {
        window_.WindowProc = [this](platform::TMessage& message) {
            if (message.Msg == WM_HOTKEY)
                hotKeys.push_back(message);
            window_.DefaultHandler(message);
        };
    }
    platform::HWND Handle() { return window_.Handle(); }

    std::vector<platform::TMessage> hotKeys;

  private:
    platform::HiddenWindow window_;
};

class SystemHotKey : public win32test::DesktopTest {};

struct KeyCase {
    const char* name;
    UINT modifiers;
    WORD vk;
};

TEST_F(SystemHotKey, AnInjectedKeyArrivesAsWmHotKeyAtTheRegisteringWindow) {
    const KeyCase cases[] = {
        {"F2", 0, VK_F2},
        {"Escape", 0, VK_ESCAPE},
        {"Ctrl+Shift+A", MOD_CONTROL | MOD_SHIFT, 'A'},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWindow window;
        const int id = 5;
        ASSERT_TRUE(platform::RegisterHotKey(window.Handle(), id, c.modifiers, c.vk));
        TapKey(c.modifiers, c.vk);
        ASSERT_TRUE(PumpHiddenWindowsUntil([&] { return !window.hotKeys.empty(); }));
        EXPECT_EQ(window.hotKeys.size(), 1u) << "one press, one message";
        EXPECT_EQ(window.hotKeys[0].WParam, static_cast<WPARAM>(id));
        EXPECT_EQ(window.hotKeys[0].LParam, MAKELPARAM(c.modifiers, c.vk));
        EXPECT_TRUE(platform::UnregisterHotKey(window.Handle(), id));
    }
}

TEST_F(SystemHotKey, AReleasedKeyNoLongerArrives) {
    RecordingWindow window;
    RecordingWindow sentinel;  // its key, pressed after F2, shows that F2 has been handled
    ASSERT_TRUE(platform::RegisterHotKey(window.Handle(), 0, 0, VK_F2));
    ASSERT_TRUE(platform::RegisterHotKey(sentinel.Handle(), 0, 0, VK_F3));
    ASSERT_TRUE(platform::UnregisterHotKey(window.Handle(), 0));
    EXPECT_FALSE(platform::UnregisterHotKey(window.Handle(), 0)) << "nothing left to release";

    TapKey(0, VK_F2);
    TapKey(0, VK_F3);
    ASSERT_TRUE(PumpHiddenWindowsUntil([&] { return !sentinel.hotKeys.empty(); }));
    EXPECT_TRUE(window.hotKeys.empty());
}

TEST_F(SystemHotKey, ASecondRegistrationOfAHeldKeyFailsAndLeavesTheFirst) {
    RecordingWindow first;
    RecordingWindow second;
    ASSERT_TRUE(platform::RegisterHotKey(first.Handle(), 0, 0, VK_F2));

    SetLastError(0);
    EXPECT_FALSE(platform::RegisterHotKey(second.Handle(), 0, 0, VK_F2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
    SetLastError(0);
    EXPECT_FALSE(platform::RegisterHotKey(first.Handle(), 0, 0, VK_F2)) << "same window, same id";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));

    TapKey(0, VK_F2);
    ASSERT_TRUE(PumpHiddenWindowsUntil([&] { return !first.hotKeys.empty(); }));
    EXPECT_EQ(first.hotKeys.size(), 1u);
    EXPECT_TRUE(second.hotKeys.empty());

    // One release frees the key: the refusals left nothing behind.
    ASSERT_TRUE(platform::UnregisterHotKey(first.Handle(), 0));
    EXPECT_TRUE(platform::RegisterHotKey(second.Handle(), 0, 0, VK_F2));
}

TEST_F(SystemHotKey, AWindowWithoutAHandleIsRefused) {
    EXPECT_FALSE(platform::RegisterHotKey(nullptr, 0, 0, VK_F2));
}

TEST_F(SystemHotKey, DestroyingAWindowReleasesItsKeys) {
    {
        RecordingWindow holder;
        ASSERT_TRUE(platform::RegisterHotKey(holder.Handle(), 0, 0, VK_F2));
        ASSERT_TRUE(platform::RegisterHotKey(holder.Handle(), 1, 0, VK_ESCAPE));
    }
    RecordingWindow next;
    EXPECT_TRUE(platform::RegisterHotKey(next.Handle(), 0, 0, VK_F2));
    EXPECT_TRUE(platform::RegisterHotKey(next.Handle(), 1, 0, VK_ESCAPE));
}

// Whether another window could take F2 now; the probe gives it back at once.
bool F2IsFree() {
    RecordingWindow probe;
    return platform::RegisterHotKey(probe.Handle(), 0, 0, VK_F2);
}

class GlobalHotKey : public win32test::DesktopTest {};

TEST_F(GlobalHotKey, RaisesOnHotKeyForAnInjectedKeyAndMovesTheRegistration) {
    TGlobalHotKey hotKey;
    std::vector<TGlobalHotKey*> senders;
    hotKey.SetOnHotKey([&](TGlobalHotKey* sender) { senders.push_back(sender); });
    hotKey.SetEnabled(false);
    hotKey.SetKey(VK_F2);
    EXPECT_FALSE(hotKey.Registered());
    hotKey.SetEnabled(true);
    ASSERT_TRUE(hotKey.Registered());
    EXPECT_FALSE(F2IsFree());

    TapKey(0, VK_F2);
    ASSERT_TRUE(PumpHiddenWindowsUntil([&] { return !senders.empty(); }));
    EXPECT_EQ(senders, std::vector<TGlobalHotKey*>{&hotKey});

    hotKey.SetKey(VK_ESCAPE);  // moves the registration
    EXPECT_TRUE(hotKey.Registered());
    EXPECT_TRUE(F2IsFree());
    TapKey(0, VK_ESCAPE);
    ASSERT_TRUE(PumpHiddenWindowsUntil([&] { return senders.size() == 2; }));

    hotKey.SetEnabled(false);
    EXPECT_FALSE(hotKey.Registered());
}

TEST_F(GlobalHotKey, AKeyHeldByAnotherComponentIsNotTakenAndTheHolderKeepsIt) {
    TGlobalHotKey holder;
    int held = 0;
    holder.SetOnHotKey([&](TGlobalHotKey*) { ++held; });
    holder.SetKey(VK_F2);
    ASSERT_TRUE(holder.Registered());

    TGlobalHotKey latecomer;
    int late = 0;
    latecomer.SetOnHotKey([&](TGlobalHotKey*) { ++late; });
    latecomer.SetKey(VK_F2);
    EXPECT_FALSE(latecomer.Registered());

    TapKey(0, VK_F2);
    ASSERT_TRUE(PumpHiddenWindowsUntil([&] { return held == 1; }));
    EXPECT_EQ(late, 0);
}

TEST_F(GlobalHotKey, DestroyingAnEnabledComponentReleasesTheKey) {
    auto hotKey = std::make_unique<TGlobalHotKey>();
    hotKey->SetKey(VK_F2);
    ASSERT_TRUE(hotKey->Registered());
    hotKey.reset();
    EXPECT_TRUE(F2IsFree());
}

// Watches the windows of this thread being created and destroyed; while `hotKeyOnDestroy` is
// set, it sends WM_HOTKEY to a window as its destruction begins.
class WindowWatch {
  public:
    WindowWatch() {
        active_ = this;
        hook_ =
            SetWindowsHookExW(WH_CALLWNDPROC, &WindowWatch::Hook, nullptr, GetCurrentThreadId());
    }
    ~WindowWatch() {
        if (hook_)
            UnhookWindowsHookEx(hook_);
        active_ = nullptr;
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool Installed() const { return hook_ != nullptr; }

    std::vector<::HWND> created;
    std::vector<::HWND> destroyed;
    bool hotKeyOnDestroy = false;

  private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HC_ACTION && active_) {
            const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
            if (call->message == WM_CREATE)
                active_->created.push_back(call->hwnd);
            if (call->message == WM_DESTROY) {
                active_->destroyed.push_back(call->hwnd);
                if (active_->hotKeyOnDestroy)
                    SendMessageW(call->hwnd, WM_HOTKEY, 0, MAKELPARAM(0, VK_F2));
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline WindowWatch* active_ = nullptr;
    HHOOK hook_ = nullptr;
};

std::wstring ClassName(::HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

TEST_F(GlobalHotKey, GivesTheWindowBackItsProcedureBeforeTheWindowIsDestroyed) {
    // The system may make windows of its own (an input method's) beside ours.
    const std::wstring hiddenClass = [] {
        platform::HiddenWindow sample(platform::GetDesktopWindow());
        return ClassName(ToSystem(sample.Handle()));
    }();
    WindowWatch watch;
    ASSERT_TRUE(watch.Installed());
    int raised = 0;
    auto hotKey = std::make_unique<TGlobalHotKey>();
    hotKey->SetOnHotKey([&](TGlobalHotKey*) { ++raised; });
    hotKey->SetKey(VK_F2);  // makes the hidden window's handle
    std::vector<::HWND> hidden;
    for (::HWND created : watch.created) {
        if (ClassName(created) == hiddenClass)
            hidden.push_back(created);
    }
    ASSERT_EQ(hidden.size(), 1u);
    ::HWND window = hidden[0];

    SendMessageW(window, WM_HOTKEY, 0, MAKELPARAM(0, VK_F2));
    ASSERT_EQ(raised, 1) << "while the component lives, its procedure is the window's";

    // A message that reaches the window during its destruction must find the window's own
    // procedure again, not the component that is going away.
    watch.hotKeyOnDestroy = true;
    hotKey.reset();
    EXPECT_EQ(std::count(watch.destroyed.begin(), watch.destroyed.end(), window), 1);
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
