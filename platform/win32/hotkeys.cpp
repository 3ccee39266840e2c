// System-wide hotkeys: RegisterHotKey and UnregisterHotKey of user32. The system posts
// WM_HOTKEY to the registering window's thread, where whatever message loop runs dispatches it.

#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "platform/win32/win32_api.h"

namespace platform {
namespace {

// The (window, id) pairs this process holds. Like the other backends, one window holds one
// registration per id, so UnregisterHotKey always releases all of it.
struct HotKeyTable {
    std::mutex mutex;
    std::set<std::pair<::HWND, int>> held;
};

HotKeyTable& Table() {
    static auto* table = new HotKeyTable;  // never destroyed: windows may outlive statics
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
    HotKeyTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (table.held.count({window, id})) {
        SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
        return false;
    }
    if (!::RegisterHotKey(window, id, fsModifiers, vk))
        return false;
    table.held.insert({window, id});
    return true;
}

bool UnregisterHotKey(HWND hWnd, int id) {
    ::HWND window = win32::ToSystem(hWnd);
    HotKeyTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.held.erase({window, id});
    return ::UnregisterHotKey(window, id) != FALSE;
}

namespace win32 {

void ReleaseHotKeysOf(::HWND window) {
    HotKeyTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.held.lower_bound({window, std::numeric_limits<int>::min()});
    while (it != table.held.end() && it->first == window) {
        ::UnregisterHotKey(window, it->second);
        it = table.held.erase(it);
    }
}

}  // namespace win32
}  // namespace platform
