#pragma once
// The two halves a desktop backend can be put together from, where a desktop's clicks and its
// keys come from different services (a wlroots compositor clicks through its virtual pointer,
// and hears keys through sway's IPC or the portal's GlobalShortcuts): ComposedBackend joins
// one of each. The calls mean what platform.h promises for the call of the same name.

#include <string>

#include "platform/platform.h"

namespace platform::session {

// Injected clicks.
class ClickService {
  public:
    virtual ~ClickService() = default;

    virtual void InjectButtons(DWORD flags) = 0;  // on the click worker's thread
    virtual bool FinishInjectedInput() = 0;       // as the process ends
    virtual void PrepareInjectedInput(InjectedInputReady done) = 0;
    virtual void CancelInjectedInputPreparation() = 0;
    virtual void SetInjectionLostHandler(InjectionLostHandler handler) = 0;
    // Tells what became of the clicks since the last call (their loss) on the main thread.
    virtual void DispatchPendingEvents() = 0;
};

// System-wide hotkeys, delivered as WM_HOTKEY from DispatchPendingEvents.
class KeyService {
  public:
    virtual ~KeyService() = default;

    // hWnd is always a live hidden window of this process.
    virtual bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) = 0;
    virtual bool UnregisterHotKey(HWND hWnd, int id) = 0;
    // Releases every hotkey of a hidden window that is going away.
    virtual void ForgetWindow(HWND hWnd) = 0;
    virtual int EventFileDescriptor() = 0;
    virtual void DispatchPendingEvents() = 0;
    // Where notices for the status line go (null: nowhere); they are delivered from
    // DispatchPendingEvents. Replaces the previous handler.
    virtual void SetDesktopNoticeHandler(DesktopNoticeHandler handler) = 0;
    // What of the keys this desktop cannot offer, known at once (see DesktopLimitations).
    virtual std::string KeyLimitations() = 0;
    // The process ends: gives back what the desktop would otherwise keep after it.
    virtual void ReleaseAllKeys() = 0;
};

}  // namespace platform::session
