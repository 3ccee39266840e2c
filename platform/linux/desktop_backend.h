#pragma once
// The services that differ between the kinds of Linux desktop session, one backend per kind:
// X11 (XTEST clicks, key grabs), Wayland (the desktop portals). Each backend is a static
// library of its own on top of this folder's base library (hidden windows, sleep, the
// button-flag table, the session's kind); the dispatch (dispatch.cpp) links them all and picks
// one at start-up, from its table of backends.

#include <string>

#include "platform/platform.h"

namespace platform::session {

class DesktopBackend {
  public:
    virtual ~DesktopBackend() = default;

    // What platform.h promises for the call of the same name; hWnd is always a live hidden
    // window of this process. Everything but InjectButtons and FinishInjectedInput is called
    // on the main thread.
    virtual void InjectButtons(DWORD flags) = 0;
    virtual bool FinishInjectedInput() = 0;
    virtual std::string DesktopLimitations() = 0;
    virtual void SetInjectionLostHandler(InjectionLostHandler handler) = 0;
    virtual bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) = 0;
    virtual bool UnregisterHotKey(HWND hWnd, int id) = 0;
    virtual bool MessageBeep(UINT type) = 0;
    virtual int EventFileDescriptor() = 0;
    virtual void DispatchPendingEvents() = 0;

    // Makes injected input ready for a run and calls done exactly once with the answer:
    // before returning where it is known at once, else later from DispatchPendingEvents
    // (while the desktop asks the user). One preparation at a time.
    virtual void PrepareInjectedInput(InjectedInputReady done) = 0;
    // Withdraws the pending preparation, if any: its done never runs.
    virtual void CancelInjectedInputPreparation() = 0;

    // Where notices for the status line go (null: nowhere); they are delivered from
    // DispatchPendingEvents. Replaces the previous handler.
    virtual void SetDesktopNoticeHandler(DesktopNoticeHandler handler) = 0;

    // Releases every hotkey of a hidden window that is going away.
    virtual void ForgetWindow(HWND hWnd) = 0;
};

// The backend the dispatch chose, which the hidden windows tell when one goes away; null
// until the choice.
DesktopBackend* BackendInUse();
void UseBackend(DesktopBackend& backend);

}  // namespace platform::session
