// The one place where the program tells a Wayland session from an X11 one: a Wayland
// compositor names its socket in WAYLAND_DISPLAY for the programs it starts. A compositor
// that offers the wlroots virtual pointer gets the wlroots services, any other the portals'.
// Everything of platform.h that differs between them is handed to the backend chosen here.

#include <cstdlib>
#include <utility>

#include "platform/platform.h"
#include "platform/session/desktop_backend.h"
#include "platform/session/hidden_windows.h"
#include "platform/wlroots/backend.h"

namespace platform {

namespace session {

DesktopBackend& Chosen() {
    static DesktopBackend* backend = [] {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!wayland || !*wayland)
            return &X11Backend();
        return WlrootsOffered() ? &WlrootsBackend() : &WaylandBackend();
    }();
    return *backend;
}

}  // namespace session

void mouse_event(DWORD dwFlags, DWORD, DWORD, DWORD, std::uintptr_t) {
    session::Chosen().InjectButtons(dwFlags);
}

// Neither kind of session carries extra information with an injected event.
std::uintptr_t GetMessageExtraInfo() {
    return 0;
}

bool FinishInjectedInput() {
    return session::Chosen().FinishInjectedInput();
}

std::string PrepareInjectedInput() {
    return session::Chosen().PrepareInjectedInput();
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
    return session::Chosen().EventFileDescriptor();
}

void DispatchPendingEvents() {
    session::Chosen().DispatchPendingEvents();
}

}  // namespace platform
