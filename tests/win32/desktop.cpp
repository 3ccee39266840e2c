/*
 * Decides whether tests can have windows and input, pumps messages until a condition holds, and
 * injects key strokes. Both public pumps run one loop that differs only in how it empties the
 * queue: straight through the Windows API or through the platform layer. Keys injected here are
 * seen by a window only once its thread pumps, so a test taps first and then waits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/win32_api.h"
#include "tests/win32/desktop.h"

namespace win32test {

bool DesktopAvailable() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool underWine = ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    if (!underWine)
        return true;
    // Only the presence of a value matters, so two characters suffice: for ":0" the call returns
    // the needed size, 3, while an unset variable gives 0.
    wchar_t display[2];
    return GetEnvironmentVariableW(L"DISPLAY", display, 2) > 0;
}

namespace {

bool Pump(const std::function<bool()>& done, DWORD timeoutMs, const std::function<void()>& drain) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= end)
            return false;
        // Waking after at most 20 ms rechecks done() and the deadline even when no message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        drain();
    }
    return true;
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    return Pump(done, timeoutMs, [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    });
}

bool PumpHiddenWindowsUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    return Pump(done, timeoutMs, [] { platform::DispatchPendingEvents(); });
}

void TapKey(UINT fsModifiers, WORD vk) {
    std::vector<WORD> held;
    if (fsModifiers & MOD_CONTROL)
        held.push_back(VK_CONTROL);
    if (fsModifiers & MOD_SHIFT)
        held.push_back(VK_SHIFT);
    if (fsModifiers & MOD_ALT)
        held.push_back(VK_MENU);
    auto key = [](WORD code, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = flags;
        return input;
    };
    std::vector<INPUT> inputs;
    for (WORD code : held)
        inputs.push_back(key(code, 0));
    inputs.push_back(key(vk, 0));
    inputs.push_back(key(vk, KEYEVENTF_KEYUP));
    // Modifiers go up in reverse order: Ctrl+Shift+A becomes Ctrl, Shift, A down, then A, Shift,
    // Ctrl up.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        inputs.push_back(key(*it, KEYEVENTF_KEYUP));
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void DesktopTest::SetUp() {
    if (!DesktopAvailable())
        GTEST_SKIP() << "Wine without an X display: no windows and no input";
}

}  // namespace win32test
