#pragma once
// The services that differ between the kinds of Linux desktop session, one backend per kind:
// X11 (XTEST clicks, key grabs), Wayland (the desktop portals). Each backend is a static
// library of its own on top of this folder's base library (hidden windows, sleep, the
// button-flag table, the session's kind); the dispatch (dispatch.cpp) links them all and picks
// one at start-up, from its table of backends. A wlroots desktop's backend is put together
// there from a click service and a key service (desktop_services.h, composed_backend.h).

#include <string>

#include "platform/linux/desktop_services.h"
#include "platform/platform.h"

namespace platform::session {

// A whole backend: its keys (KeyService, whose DispatchPendingEvents and EventFileDescriptor
// here cover everything the backend waits for), and the clicks and the sound beside them.
class DesktopBackend : public KeyService {
  public:
    // What platform.h promises for the call of the same name; hWnd is always a live hidden
    // window of this process. Everything but InjectButtons and FinishInjectedInput is called
    // on the main thread.
    virtual void InjectButtons(DWORD flags) = 0;
    virtual bool FinishInjectedInput() = 0;
    virtual std::string DesktopLimitations() = 0;
    virtual void SetInjectionLostHandler(InjectionLostHandler handler) = 0;
    virtual bool MessageBeep(UINT type) = 0;

    // Makes injected input ready for a run and calls done exactly once with the answer:
    // before returning where it is known at once, else later from DispatchPendingEvents
    // (while the desktop asks the user). One preparation at a time.
    virtual void PrepareInjectedInput(InjectedInputReady done) = 0;
    // Withdraws the pending preparation, if any: its done never runs.
    virtual void CancelInjectedInputPreparation() = 0;
};

// The backend the dispatch chose, which the hidden windows tell when one goes away; null
// until the choice.
DesktopBackend* BackendInUse();
void UseBackend(DesktopBackend& backend);

}  // namespace platform::session
