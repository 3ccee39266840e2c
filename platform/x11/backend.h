#pragma once
// The X11 session's services: XTEST clicks and the bell (input.cpp), key grabs delivered as
// WM_HOTKEY (hotkeys.cpp). backend.cpp hands them to the session's choice.

#include "platform/platform.h"

namespace platform::x11 {

void InjectButtons(DWORD dwFlags);
bool FinishInjectedInput();
bool MessageBeep(UINT type);

bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);
bool UnregisterHotKey(HWND hWnd, int id);
void ForgetWindow(HWND hWnd);
int EventFileDescriptor();
void DispatchPendingEvents();

}  // namespace platform::x11
