// Hidden windows as real windows of the system: a child of the desktop window, of zero size,
// never shown. The system's window procedure hands every message to the C++ WindowProc of its
// HiddenWindow and returns the message's Result, so replacing WindowProc replaces the window
// procedure. Messages reach it through whatever message loop runs on the creating thread,
// modal loops included.

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/win32/win32_api.h"

namespace platform {

struct HiddenWindow::Impl {
    HiddenWindow* owner = nullptr;
    ::HWND handle = nullptr;
};

namespace {

constexpr wchar_t kClassName[] = L"TapwrightHiddenWindow";

// The handles of the live hidden windows, for DispatchPendingEvents.
struct WindowList {
    std::mutex mutex;
    std::vector<::HWND> handles;
};

WindowList& Windows() {
    static auto* list = new WindowList;  // never destroyed: windows may outlive statics
    return *list;
}

void AddWindow(::HWND handle) {
    WindowList& list = Windows();
    std::lock_guard lock(list.mutex);
    list.handles.push_back(handle);
}

void RemoveWindow(::HWND handle) {
    WindowList& list = Windows();
    std::lock_guard lock(list.mutex);
    list.handles.erase(std::remove(list.handles.begin(), list.handles.end(), handle),
                       list.handles.end());
}

std::vector<::HWND> WindowsSnapshot() {
    WindowList& list = Windows();
    std::lock_guard lock(list.mutex);
    return list.handles;
}

LRESULT CALLBACK HiddenWindowProc(::HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* impl = static_cast<HiddenWindow::Impl*>(create->lpCreateParams);
        impl->handle = hwnd;  // DefaultHandler needs it before CreateWindowExW returns
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    }
    auto* impl = reinterpret_cast<HiddenWindow::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!impl)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        // The last message: from here on the handle is gone.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        impl->handle = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // A copy, so that a handler which replaces WindowProc does not destroy the one running.
    TWndMethod proc = impl->owner->WindowProc;
    if (!proc)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    proc(message);
    return message.Result;
}

// Registers the window class once per process; false when the system refused it.
bool ClassRegistered() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = HiddenWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

HiddenWindow::HiddenWindow(HWND parent) : parent_(parent) {
    WindowProc = [this](TMessage& message) { DefaultHandler(message); };
}

HiddenWindow::~HiddenWindow() {
    if (!impl_ || !impl_->handle)
        return;
    ::HWND handle = impl_->handle;
    win32::ReleaseHotKeysOf(handle);
    RemoveWindow(handle);
    // The messages of the destruction still go to WindowProc, which is why an owner that
    // replaced it gives the old one back first.
    DestroyWindow(handle);
}

HWND HiddenWindow::Handle() {
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
        impl_->owner = this;
    }
    if (!impl_->handle && ClassRegistered()) {
        ::HWND handle =
            CreateWindowExW(0, kClassName, L"", WS_CHILD, 0, 0, 0, 0, win32::ToSystem(parent_),
                            nullptr, GetModuleHandleW(nullptr), impl_.get());
        if (handle)
            AddWindow(handle);
        else
            impl_->handle = nullptr;  // creation failed after WM_NCCREATE
    }
    return win32::FromSystem(impl_->handle);
}

bool HiddenWindow::HandleAllocated() const {
    return impl_ && impl_->handle;
}

void HiddenWindow::DefaultHandler(TMessage& message) {
    message.Result = HandleAllocated() ? DefWindowProcW(impl_->handle, message.Msg, message.WParam,
                                                        message.LParam)
                                       : 0;
}

// The toolkit's own message loop dispatches WM_HOTKEY on this system: nothing to watch.
int EventFileDescriptor() {
    return -1;
}

// For loops that are not a system message loop (tests, tools): dispatches what is queued for
// the hidden windows of the calling thread. Other windows' messages are left to their loop.
void DispatchPendingEvents() {
    for (::HWND handle : WindowsSnapshot()) {
        MSG msg;
        while (PeekMessageW(&msg, handle, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // it belongs to the main loop
                return;
            }
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace platform
