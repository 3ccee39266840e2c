#pragma once
// The hidden windows of the process, as the backends see them: which handles are live, and
// the delivery of WM_HOTKEY to one of them. Main thread only.

#include "platform/platform.h"

namespace platform::session {

// Whether hWnd is the handle of a live hidden window.
bool IsHiddenWindow(HWND hWnd);

// Hands WM_HOTKEY for registration id (modifiers and virtual key as registered) to whatever
// window procedure hWnd holds now; nothing when the window has gone.
void DeliverHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);

}  // namespace platform::session
