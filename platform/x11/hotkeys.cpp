// System-wide hotkeys as passive key grabs on the root window, delivered as WM_HOTKEY to the
// registering hidden window when the main loop calls DispatchPendingEvents.

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "platform/platform.h"
#include "platform/x11/connection.h"
#include "platform/x11/hotkey_registry.h"

namespace platform {

struct WindowHandle {};

struct HiddenWindow::Impl {
    WindowHandle handle;
};

namespace {

// All of it is touched on the main thread only.
struct HotkeyState {
    std::map<HWND, HiddenWindow*> windows;
    std::unique_ptr<x11::HotkeyRegistry> registry;  // made with the connection, on first use
    bool remapPending = false;  // a MappingNotify came and the grabs were not moved yet
};

HotkeyState& State() {
    static auto* state = new HotkeyState;  // never destroyed: a late message may still come
    return *state;
}

x11::HotkeyRegistry& Registry() {
    HotkeyState& s = State();
    if (!s.registry)
        s.registry = std::make_unique<x11::HotkeyRegistry>(x11::HotkeyConnection());
    return *s.registry;
}

WindowHandle gDesktop;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

void ApplyRemap() {
    HotkeyState& s = State();
    s.remapPending = false;
    if (s.registry)
        s.registry->Remap();
}

void HandleKeyPress(const xcb_key_press_event_t& event) {
    HotkeyState& s = State();
    if (!s.registry)
        return;
    const std::optional<x11::HotkeyHit> hit = s.registry->Match(event.detail, event.state);
    if (!hit)
        return;
    auto it = s.windows.find(hit->id.window);
    if (it == s.windows.end())
        return;
    // A copy: the handler may replace the window procedure or free the window.
    TWndMethod procedure = it->second->WindowProc;
    if (!procedure)
        return;
    TMessage message;
    message.Msg = WM_HOTKEY;
    message.WParam = static_cast<WPARAM>(hit->id.id);
    message.LParam = static_cast<LPARAM>((hit->vk << 16) | hit->fsModifiers);
    procedure(message);
}

}  // namespace

HWND GetDesktopWindow() {
    return &gDesktop;
}

bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    HotkeyState& s = State();
    if (!hWnd || !s.windows.count(hWnd))
        return false;
    return Registry().Register({hWnd, id}, fsModifiers, vk);
}

bool UnregisterHotKey(HWND hWnd, int id) {
    HotkeyState& s = State();
    if (!s.registry)
        return false;
    return s.registry->Unregister({hWnd, id});
}

HiddenWindow::HiddenWindow(HWND parent) : parent_(parent) {
    WindowProc = [this](TMessage& message) { DefaultHandler(message); };
}

HiddenWindow::~HiddenWindow() {
    if (!impl_)
        return;
    HotkeyState& s = State();
    HWND handle = &impl_->handle;
    if (s.registry)
        s.registry->UnregisterWindow(handle);
    s.windows.erase(handle);
}

HWND HiddenWindow::Handle() {
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
        State().windows[&impl_->handle] = this;
    }
    return &impl_->handle;
}

bool HiddenWindow::HandleAllocated() const {
    return impl_ != nullptr;
}

void HiddenWindow::DefaultHandler(TMessage& message) {
    message.Result = 0;
}

int EventFileDescriptor() {
    return xcb_get_file_descriptor(x11::HotkeyConnection().get());
}

void DispatchPendingEvents() {
    x11::Connection& connection = x11::HotkeyConnection();
    HotkeyState& s = State();
    for (;;) {
        std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(
            xcb_poll_for_event(connection.get()));
        if (!event) {
            if (!s.remapPending)
                break;
            // One move per burst of mapping notifications. Its round trips may queue more
            // events without the descriptor turning readable, so the queue is read again.
            ApplyRemap();
            continue;
        }
        switch (event->response_type & 0x7F) {
            case XCB_MAPPING_NOTIFY: {
                const auto* notify = reinterpret_cast<xcb_mapping_notify_event_t*>(event.get());
                if (notify->request != XCB_MAPPING_POINTER)
                    s.remapPending = true;
                break;
            }
            case XCB_KEY_PRESS:
                // A press that follows a mapping change is matched against the new key codes.
                if (s.remapPending)
                    ApplyRemap();
                HandleKeyPress(*reinterpret_cast<xcb_key_press_event_t*>(event.get()));
                break;
            default:
                // Key releases (never a hotkey) and errors of unchecked requests.
                break;
        }
    }
    connection.CheckAlive();
}

}  // namespace platform
