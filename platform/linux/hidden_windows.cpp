// Hidden windows are plain records here: no kind of Linux session gives a window to a hotkey,
// so the handle only names the window that its hotkeys are delivered to. A window that goes
// away tells the backend in use, which releases its hotkeys.

#include "platform/linux/hidden_windows.h"

#include <map>

#include "platform/linux/desktop_backend.h"

namespace platform {

struct WindowHandle {};

struct HiddenWindow::Impl {
    WindowHandle handle;
};

namespace {

std::map<HWND, HiddenWindow*>& Windows() {
    static auto* windows = new std::map<HWND, HiddenWindow*>;  // a late message may still come
    return *windows;
}

WindowHandle gDesktop;

session::DesktopBackend* gBackendInUse = nullptr;

}  // namespace

namespace session {

DesktopBackend* BackendInUse() {
    return gBackendInUse;
}

void UseBackend(DesktopBackend& backend) {
    gBackendInUse = &backend;
}

bool IsHiddenWindow(HWND hWnd) {
    return hWnd && Windows().count(hWnd) != 0;
}

void DeliverHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    auto it = Windows().find(hWnd);
    if (it == Windows().end())
        return;
    // A copy: the handler may replace the window procedure or free the window.
    TWndMethod procedure = it->second->WindowProc;
    if (!procedure)
        return;
    TMessage message;
    message.Msg = WM_HOTKEY;
    message.WParam = static_cast<WPARAM>(id);
    message.LParam = static_cast<LPARAM>((vk << 16) | fsModifiers);
    procedure(message);
}

}  // namespace session

HWND GetDesktopWindow() {
    return &gDesktop;
}

HiddenWindow::HiddenWindow(HWND parent) : parent_(parent) {
    WindowProc = [this](TMessage& message) { DefaultHandler(message); };
}

HiddenWindow::~HiddenWindow() {
    if (!impl_)
        return;
    HWND handle = &impl_->handle;
    if (session::DesktopBackend* backend = session::BackendInUse())
        backend->ForgetWindow(handle);
    Windows().erase(handle);
}

HWND HiddenWindow::Handle() {
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
        Windows()[&impl_->handle] = this;
    }
    return &impl_->handle;
}

bool HiddenWindow::HandleAllocated() const {
    return impl_ != nullptr;
}

void HiddenWindow::DefaultHandler(TMessage& message) {
    message.Result = 0;
}

}  // namespace platform
