// The dispatch of the Linux services: the kind of session is read once, at the first call,
// and the first backend of the table that serves it gets every call of platform.h that
// differs between sessions. A backend joins with its library and one entry in the table.

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/backends.h"
#include "platform/linux/composed_backend.h"
#include "platform/linux/desktop_backend.h"
#include "platform/linux/hidden_windows.h"
#include "platform/linux/offered_commands.h"
#include "platform/linux/session_kind.h"
#include "platform/platform.h"

namespace platform {

namespace session {

namespace {

struct Candidate {
    bool (*serves)(const SessionChoice& session);
    DesktopBackend& (*backend)();
};

// A wlroots compositor's clicks with keys, made once.
template <KeyService& (*Keys)()>
DesktopBackend& WithVirtualPointer() {
    static auto* backend = new ComposedBackend(VirtualPointerClicks(), Keys(), PortalMessageBeep);
    return *backend;
}

bool WlrootsSession(const SessionChoice& s) {
    return s.kind == SessionKind::Wayland && WlrootsOffered();
}

// In order of preference.
constexpr Candidate kBackends[] = {
    {[](const SessionChoice& s) { return WlrootsSession(s) && SwayKeysOffered(); },
     WithVirtualPointer<SwayKeys>},
    {WlrootsSession, WithVirtualPointer<PortalKeys>},
    {[](const SessionChoice& s) { return s.kind == SessionKind::Wayland; }, PortalBackend},
    {[](const SessionChoice& s) { return s.kind == SessionKind::X11; }, X11Backend},
};

DesktopBackend& Choose() {
    const SessionChoice session = ChooseSessionFromEnvironment();
    if (!session.problem.empty()) {
        // Before any window, worker or click: nothing to finish.
        std::fprintf(stderr, "tapwright: %s\n", session.problem.c_str());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    for (const Candidate& candidate : kBackends) {
        if (candidate.serves(session))
            return candidate.backend();
    }
    return X11Backend();
}

DesktopBackend& Chosen() {
    static DesktopBackend* backend = [] {
        DesktopBackend* chosen = &Choose();
        UseBackend(*chosen);
        return chosen;
    }();
    return *backend;
}

}  // namespace
}  // namespace session

void mouse_event(DWORD dwFlags, DWORD, DWORD, DWORD, std::uintptr_t) {
    session::Chosen().InjectButtons(dwFlags);
}

// No kind of session carries extra information with an injected event.
std::uintptr_t GetMessageExtraInfo() {
    return 0;
}

bool FinishInjectedInput() {
    return session::Chosen().FinishInjectedInput();
}

void PrepareInjectedInput(InjectedInputReady done) {
    session::Chosen().PrepareInjectedInput(std::move(done));
}

void CancelInjectedInputPreparation() {
    session::Chosen().CancelInjectedInputPreparation();
}

void SetDesktopNoticeHandler(DesktopNoticeHandler handler) {
    session::Chosen().SetDesktopNoticeHandler(std::move(handler));
}

void SetInjectionLostHandler(InjectionLostHandler handler) {
    session::Chosen().SetInjectionLostHandler(std::move(handler));
}

std::string DesktopLimitations() {
    return session::Chosen().DesktopLimitations();
}

bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    if (!session::IsHiddenWindow(hWnd))
        return false;
    return session::Chosen().RegisterHotKey(hWnd, id, fsModifiers, vk);
}

bool UnregisterHotKey(HWND hWnd, int id) {
    return session::Chosen().UnregisterHotKey(hWnd, id);
}

bool MessageBeep(UINT type) {
    return session::Chosen().MessageBeep(type);
}

int EventFileDescriptor() {
    const int commands = session::OfferedCommandsFd();  // covers the backend's
    return commands >= 0 ? commands : session::Chosen().EventFileDescriptor();
}

void DispatchPendingEvents() {
    session::Chosen().DispatchPendingEvents();
    session::DispatchOfferedCommands();
}

}  // namespace platform
