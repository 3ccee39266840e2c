#pragma once
// The services that differ between the two kinds of Linux desktop session: an X11 session
// (XTEST clicks, key grabs) and a Wayland session (the desktop portals). The program links
// both; the one for the session it runs in is chosen once, at start-up (choice.cpp). Sleeping,
// the extra information and the hidden windows are the same for both (this folder).

#include <string>

#include "platform/platform.h"

namespace platform::session {

class DesktopBackend {
  public:
    virtual ~DesktopBackend() = default;

    // What platform.h promises for the call of the same name; hWnd is always a live hidden
    // window of this process.
    virtual void InjectButtons(DWORD flags) = 0;
    virtual bool FinishInjectedInput() = 0;
    virtual std::string PrepareInjectedInput() = 0;
    virtual std::string DesktopLimitations() = 0;
    virtual void SetInjectionLostHandler(InjectionLostHandler handler) = 0;
    virtual bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) = 0;
    virtual bool UnregisterHotKey(HWND hWnd, int id) = 0;
    virtual bool MessageBeep(UINT type) = 0;
    virtual int EventFileDescriptor() = 0;
    virtual void DispatchPendingEvents() = 0;

    // Releases every hotkey of a hidden window that is going away.
    virtual void ForgetWindow(HWND hWnd) = 0;
};

// Each made on first use and kept to the end of the process (a late call may still come).
DesktopBackend& X11Backend();
DesktopBackend& WaylandBackend();

// The backend of this session.
DesktopBackend& Chosen();

}  // namespace platform::session
