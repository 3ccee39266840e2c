// System-wide hotkeys: RegisterHotKey and UnregisterHotKey of user32. The system posts
// WM_HOTKEY to the registering window's thread, where whatever message loop runs dispatches it.

#include <mutex>

#include "platform/hotkey_table.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

// The (window, id) pairs this process holds. Like the other backends, one window holds one
// registration per id, so UnregisterHotKey always releases all of it.
struct HeldHotKeys {
    std::mutex mutex;
    HotkeyTable<> held;
};

HeldHotKeys& Table() {
    static auto* table = new HeldHotKeys;  // never destroyed: windows may outlive statics
    return *table;
}

}  // namespace

bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    ::HWND window = win32::ToSystem(hWnd);
    if (!window) {
        // The system would tie a window-less hotkey to the thread instead; the callers of this
        // layer always mean a window.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    HeldHotKeys& table = Table();
    std::lock_guard lock(table.mutex);
    if (table.held.Contains({hWnd, id})) {
        SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
        return false;
    }
    return table.held.Register({hWnd, id}, fsModifiers, vk, {}, [&](const auto&) {
        return ::RegisterHotKey(window, id, fsModifiers, vk) != FALSE;
    }) != nullptr;
}

bool UnregisterHotKey(HWND hWnd, int id) {
    ::HWND window = win32::ToSystem(hWnd);
    HeldHotKeys& table = Table();
    std::lock_guard lock(table.mutex);
    // The system's answer, and its last error, also for an id the table does not hold.
    table.held.Unregister({hWnd, id}, [](const auto&) {});
    return ::UnregisterHotKey(window, id) != FALSE;
}

namespace win32 {

void ReleaseHotKeysOf(::HWND window) {
    HeldHotKeys& table = Table();
    std::lock_guard lock(table.mutex);
    table.held.ForgetWindow(FromSystem(window),
                            [&](const auto& entry) { ::UnregisterHotKey(window, entry.id.id); });
}

}  // namespace win32
}  // namespace platform
