// Injected mouse buttons, the extra-information value, the desktop window and the beep: the
// user32 functions themselves.

#include "platform/win32/win32_api.h"

namespace platform {

void mouse_event(DWORD dwFlags, DWORD dx, DWORD dy, DWORD dwData, std::uintptr_t dwExtraInfo) {
    ::mouse_event(dwFlags, dx, dy, dwData, static_cast<ULONG_PTR>(dwExtraInfo));
}

// mouse_event hands its input to the system's input stream before it returns.
bool FinishInjectedInput() {
    return true;
}

// Injection needs no permission on Windows, and every service is there.
void PrepareInjectedInput(InjectedInputReady done) {
    done({});
}

void CancelInjectedInputPreparation() {}

// Windows refuses nothing that the window would show.
void SetDesktopNoticeHandler(DesktopNoticeHandler) {}

std::string DesktopLimitations() {
    return {};
}

// mouse_event cannot lose its way to the system's input stream.
void SetInjectionLostHandler(InjectionLostHandler) {}

std::uintptr_t GetMessageExtraInfo() {
    return static_cast<std::uintptr_t>(::GetMessageExtraInfo());
}

HWND GetDesktopWindow() {
    return win32::FromSystem(::GetDesktopWindow());
}

bool MessageBeep(UINT type) {
    return ::MessageBeep(type) != FALSE;
}

}  // namespace platform
