#pragma once
// The Windows headers for this backend, always after platform.h: <windows.h> defines the names
// of platform.h's constants (MOUSEEVENTF_*, MOD_*, VK_*, WM_HOTKEY) as macros, so platform.h
// must be read first, and past this header only the Win32 macros of those names may be used.

#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform::win32 {

// platform::HWND is opaque; on this backend it is the system's window handle itself.
inline ::HWND ToSystem(platform::HWND window) {
    return reinterpret_cast<::HWND>(window);
}
inline platform::HWND FromSystem(::HWND window) {
    return reinterpret_cast<platform::HWND>(window);
}

// Releases every hotkey that RegisterHotKey reserved for window (before it is destroyed).
void ReleaseHotKeysOf(::HWND window);

}  // namespace platform::win32
