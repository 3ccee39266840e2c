// The hidden window as a real system window: where it stands, how its messages reach the
// replaceable WindowProc and come back, and that any message loop delivers them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_api.h"
#include "tests/win32/desktop.h"

namespace {

using platform::win32::ToSystem;
using win32test::DesktopTest;

class HiddenWindow : public DesktopTest {};

TEST_F(HiddenWindow, IsAnUnshownZeroSizeChildOfTheDesktopMadeOnFirstUse) {
    ::HWND handle = nullptr;
    {
        platform::HiddenWindow window(platform::GetDesktopWindow());
        EXPECT_FALSE(window.HandleAllocated());
        // The first call to Handle() creates the system window; until then HandleAllocated() has
        // to stay false.
        handle = ToSystem(window.Handle());
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(window.HandleAllocated());
        EXPECT_EQ(ToSystem(window.Handle()), handle) << "one handle for the window's life";

        EXPECT_TRUE(IsWindow(handle));
        EXPECT_EQ(GetAncestor(handle, GA_PARENT), ::GetDesktopWindow());
        EXPECT_FALSE(IsWindowVisible(handle));
        RECT rect{};
        ASSERT_TRUE(GetWindowRect(handle, &rect));
        EXPECT_EQ(rect.right - rect.left, 0);
        EXPECT_EQ(rect.bottom - rect.top, 0);
        EXPECT_EQ(GetWindowThreadProcessId(handle, nullptr), GetCurrentThreadId());
    }
    // The saved handle is checked outside the block, after the destructor has run.
    EXPECT_FALSE(IsWindow(handle)) << "destroyed with its HiddenWindow";
}

TEST_F(HiddenWindow, HandsEveryMessageToWindowProcAndReturnsItsResult) {
    platform::HiddenWindow window(platform::GetDesktopWindow());
    std::vector<platform::TMessage> seen;
    window.WindowProc = [&](platform::TMessage& message) {
        seen.push_back(message);
        if (message.Msg == WM_APP + 1)
            message.Result = 42;
        else
            window.DefaultHandler(message);
    };
    ::HWND handle = ToSystem(window.Handle());
    ASSERT_NE(handle, nullptr);
    seen.clear();  // the creation messages

    // Sending to a window of the same thread calls its procedure directly, so no message loop is
    // needed and the 42 set in Result comes straight back.
    EXPECT_EQ(SendMessageW(handle, WM_APP + 1, 7, 9), 42);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Msg, static_cast<UINT>(WM_APP + 1));
    EXPECT_EQ(seen[0].WParam, 7u);
    EXPECT_EQ(seen[0].LParam, 9);

    // Passed on to the default handling, which keeps the text and answers for it.
    EXPECT_TRUE(SendMessageW(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"hidden")));
    wchar_t text[16] = {};
    // WM_GETTEXT returns the characters copied without the terminating null: 6 for "hidden".
    EXPECT_EQ(SendMessageW(handle, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text)), 6);
    EXPECT_EQ(std::wstring(text), L"hidden");
    // One entry each for WM_APP + 1, WM_SETTEXT and WM_GETTEXT: the handler records a message
    // before it chooses who answers it.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(HiddenWindow, ReplacingWindowProcTakesEffectAtTheNextMessage) {
    platform::HiddenWindow window(platform::GetDesktopWindow());
    ::HWND handle = ToSystem(window.Handle());
    ASSERT_NE(handle, nullptr);

    int wrapped = 0;
    // Keeps the procedure in place so far, both for the wrapper to forward to and to be put back
    // afterwards.
    platform::TWndMethod old = window.WindowProc;
    window.WindowProc = [&](platform::TMessage& message) {
        ++wrapped;
        old(message);
    };
    SendMessageW(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"one"));
    EXPECT_EQ(wrapped, 1);

    window.WindowProc = old;
    SendMessageW(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"two"));
    EXPECT_EQ(wrapped, 1) << "given back: the wrapper sees nothing more";
    wchar_t text[8] = {};
    GetWindowTextW(handle, text, 8);
    EXPECT_EQ(std::wstring(text), L"two") << "and the default handling is back";
}

// Presses OK on a window of the dialog class #32770, the one message boxes use. The command is
// posted, not sent, so the box handles it from its own loop after the current handler has
// returned. TRUE keeps the enumeration going.
BOOL CALLBACK CloseIfMessageBox(::HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32770")
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

// Looking only at this thread's windows is enough, as the test opens its box on the same thread,
// and it leaves other programs' dialogs alone.
void CloseMessageBoxes() {
    EnumThreadWindows(GetCurrentThreadId(), CloseIfMessageBox, 0);
}

// A message box runs its own loop; the hotkey must arrive through it.
TEST_F(HiddenWindow, ReceivesWmHotKeyInsideAModalLoop) {
    platform::HiddenWindow window(platform::GetDesktopWindow());
    bool boxOpen = false;
    int hotKeysInBox = 0;
    // Counts a hotkey only while the box is open, and closes the box from there: MessageBoxW
    // blocks the test, so nothing after it could do so.
    window.WindowProc = [&](platform::TMessage& message) {
        if (message.Msg == WM_HOTKEY && boxOpen) {
            ++hotKeysInBox;
            CloseMessageBoxes();
        }
        window.DefaultHandler(message);
    };
    ASSERT_TRUE(platform::RegisterHotKey(window.Handle(), 0, 0, VK_F2));

    // Should the hotkey never come, a timer closes the box so that the test ends.
    const UINT_PTR timer =
        SetTimer(nullptr, 0, 15000, [](::HWND, UINT, UINT_PTR, DWORD) { CloseMessageBoxes(); });
    // The key is tapped before the box opens, since MessageBoxW does not return until the box
    // closes. WM_HOTKEY is posted to the thread's queue and nothing pumps in between, so it waits
    // there for the box's loop.
    win32test::TapKey(0, VK_F2);
    boxOpen = true;
    MessageBoxW(nullptr, L"waiting for F2", L"win32_tests", MB_OK);
    boxOpen = false;
    KillTimer(nullptr, timer);

    EXPECT_EQ(hotKeysInBox, 1);
}

}  // namespace
