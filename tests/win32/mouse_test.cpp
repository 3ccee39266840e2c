// Injected mouse buttons on the real system: each press and release reaches the window under
// the pointer as that button, where the pointer stands, with the extra information given.

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/win32_api.h"
#include "tests/win32/desktop.h"

namespace {

struct ButtonMessage {
    UINT msg;
    POINT at;  // client coordinates
    LPARAM extraInfo;
};

// Global because a window procedure is a plain function and gets no test object. It keeps messages
// in order of arrival, and the test empties it before each button.
std::vector<ButtonMessage> gButtonMessages;

LRESULT CALLBACK TargetProc(::HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            // The two halves of lParam are signed 16-bit coordinates, so they pass through short:
            // 0xFFFF must read as -1, not 65535. The extra information belongs to the message the
            // thread retrieved last, so it is read here, while that message is handled, and not
            // later in the test.
            gButtonMessages.push_back(
                {msg,
                 {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))},
                 GetMessageExtraInfo()});
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// A shown, topmost window with the pointer over its middle.
class TargetWindow {
  public:
    TargetWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = TargetProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Win32TestsTarget";
        RegisterClassExW(&wc);
        // A popup without a frame has a client area as large as the window, so client coordinates
        // count from 200, 200 on the screen.
        handle_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"target", WS_POPUP | WS_VISIBLE,
                                  200, 200, 300, 300, nullptr, nullptr, wc.hInstance, nullptr);
        if (handle_) {
            SetForegroundWindow(handle_);
            // The middle of the window: 200 + 300 / 2 = 350 in both directions.
            SetCursorPos(350, 350);
        }
    }
    ~TargetWindow() {
        if (handle_)
            DestroyWindow(handle_);
    }
    TargetWindow(const TargetWindow&) = delete;
    TargetWindow& operator=(const TargetWindow&) = delete;

    ::HWND handle() const { return handle_; }

    // Whether the system now sees this window under the pointer.
    bool UnderPointer() const {
        // Asks the system rather than comparing rectangles, so another window lying on top at that
        // point gives false.
        POINT p;
        return GetCursorPos(&p) && WindowFromPoint(p) == handle_;
    }

  private:
    ::HWND handle_ = nullptr;
};

struct ButtonCase {
    const char* name;
    DWORD press;
    DWORD release;
    UINT pressMessage;
    UINT releaseMessage;
};

class InjectedMouse : public win32test::DesktopTest {};

TEST_F(InjectedMouse, EachButtonReachesTheWindowUnderThePointerAsThatButton) {
    TargetWindow target;
    ASSERT_NE(target.handle(), nullptr);
    // Input goes to whatever window is under the pointer, so nothing may be injected before this
    // holds.
    ASSERT_TRUE(win32test::PumpUntil([&] { return target.UnderPointer(); }))
        << "the target window never came under the pointer";

    const ButtonCase cases[] = {
        {"left", MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, WM_LBUTTONDOWN, WM_LBUTTONUP},
        {"middle", MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, WM_MBUTTONDOWN, WM_MBUTTONUP},
        {"right", MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, WM_RBUTTONDOWN, WM_RBUTTONUP},
    };
    // Raised before each use, so the six events carry 0x5A01 to 0x5A06 and a value left over from
    // an earlier event cannot pass for the right one.
    std::uintptr_t extraInfo = 0x5A00;
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        gButtonMessages.clear();
        POINT before;
        ASSERT_TRUE(GetCursorPos(&before));
        const std::uintptr_t pressInfo = ++extraInfo;
        const std::uintptr_t releaseInfo = ++extraInfo;

        // Neither call has the move flag, so the zero offsets leave the pointer where it is.
        platform::mouse_event(c.press, 0, 0, 0, pressInfo);
        platform::mouse_event(c.release, 0, 0, 0, releaseInfo);
        // Waits for two or more, and the exact count below then fails on a surplus message.
        ASSERT_TRUE(win32test::PumpUntil([] { return gButtonMessages.size() >= 2; }));

        ASSERT_EQ(gButtonMessages.size(), 2u);
        EXPECT_EQ(gButtonMessages[0].msg, c.pressMessage);
        EXPECT_EQ(gButtonMessages[1].msg, c.releaseMessage);
        EXPECT_EQ(static_cast<std::uintptr_t>(gButtonMessages[0].extraInfo), pressInfo);
        EXPECT_EQ(static_cast<std::uintptr_t>(gButtonMessages[1].extraInfo), releaseInfo);

        POINT after;
        ASSERT_TRUE(GetCursorPos(&after));
        EXPECT_EQ(after.x, before.x) << "nothing is moved";
        EXPECT_EQ(after.y, before.y);
        // The pointer position is in screen coordinates and the messages are in client ones: 350,
        // 350 becomes 150, 150 in this window.
        POINT client = before;
        ScreenToClient(target.handle(), &client);
        for (const ButtonMessage& m : gButtonMessages) {
            EXPECT_EQ(m.at.x, client.x);
            EXPECT_EQ(m.at.y, client.y);
        }
    }
}

}  // namespace
