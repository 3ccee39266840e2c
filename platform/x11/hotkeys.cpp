// System-wide hotkeys as passive key grabs on the root window, delivered as WM_HOTKEY to the
// registering hidden window when the main loop calls DispatchPendingEvents.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/connection.h"
#include "platform/x11/keymap.h"

namespace platform {

struct WindowHandle {};

struct HiddenWindow::Impl {
    WindowHandle handle;
};

namespace {

struct Grab {
    xcb_keycode_t keycode;
    std::uint16_t modifiers;  // X modifier mask, lock bits included
};

struct Registration {
    UINT fsModifiers;
    UINT vk;
    std::uint16_t baseModifiers;  // X mask of fsModifiers
    std::vector<Grab> grabs;
};

// All of it is touched on the main thread only.
struct HotkeyState {
    std::map<HWND, HiddenWindow*> windows;
    std::map<std::pair<HWND, int>, Registration> registrations;
    xcb_key_symbols_t* symbols = nullptr;
};

HotkeyState& State() {
    static auto* state = new HotkeyState;
    return *state;
}

WindowHandle gDesktop;

xcb_key_symbols_t* Symbols() {
    HotkeyState& s = State();
    if (!s.symbols)
        s.symbols = xcb_key_symbols_alloc(x11::HotkeyConnection().get());
    return s.symbols;
}

std::uint16_t XModifiers(UINT fsModifiers) {
    std::uint16_t mask = 0;
    if (fsModifiers & MOD_SHIFT)
        mask |= XCB_MOD_MASK_SHIFT;
    if (fsModifiers & MOD_CONTROL)
        mask |= XCB_MOD_MASK_CONTROL;
    if (fsModifiers & MOD_ALT)
        mask |= XCB_MOD_MASK_1;
    return mask;
}

void Ungrab(const std::vector<Grab>& grabs) {
    x11::Connection& connection = x11::HotkeyConnection();
    for (const Grab& g : grabs) {
        xcb_ungrab_key(connection.get(), g.keycode, connection.root(), g.modifiers);
    }
    connection.Flush();
}

// Grabs keycode with every combination of the lock modifiers added to base. On any refusal
// the variants already taken are released and the result is empty.
std::vector<Grab> GrabAllVariants(xcb_keycode_t keycode, std::uint16_t base) {
    x11::Connection& connection = x11::HotkeyConnection();
    const std::vector<std::uint16_t> variants = x11::LockModifierCombinations(connection.get());
    std::vector<xcb_void_cookie_t> cookies;
    std::vector<Grab> grabs;
    for (std::uint16_t locks : variants) {
        const std::uint16_t mask = static_cast<std::uint16_t>(base | locks);
        cookies.push_back(xcb_grab_key_checked(connection.get(), 1, connection.root(), mask,
                                               keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        grabs.push_back({keycode, mask});
    }
    bool refused = false;
    std::vector<Grab> taken;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(connection.get(), cookies[i])) {
            refused = true;
            std::free(error);
        } else {
            taken.push_back(grabs[i]);
        }
    }
    connection.CheckAlive();
    if (refused) {
        Ungrab(taken);
        return {};
    }
    return grabs;
}

void Deliver(HWND window, int id, const Registration& r) {
    HotkeyState& s = State();
    auto it = s.windows.find(window);
    if (it == s.windows.end() || !it->second->WindowProc)
        return;
    TMessage message;
    message.Msg = WM_HOTKEY;
    message.WParam = static_cast<WPARAM>(id);
    message.LParam = static_cast<LPARAM>((r.vk << 16) | r.fsModifiers);
    it->second->WindowProc(message);
}

void HandleKeyPress(const xcb_key_press_event_t* event) {
    x11::Connection& connection = x11::HotkeyConnection();
    const std::uint16_t locks = x11::LockModifierMask(connection.get());
    const std::uint16_t state = static_cast<std::uint16_t>(event->state & ~locks);
    // Copy first: a handler may register or unregister keys while we deliver.
    std::vector<std::pair<std::pair<HWND, int>, Registration>> matches;
    for (const auto& [key, r] : State().registrations) {
        for (const Grab& g : r.grabs) {
            if (g.keycode == event->detail && r.baseModifiers == state) {
                matches.emplace_back(key, r);
                break;
            }
        }
    }
    for (const auto& [key, r] : matches)
        Deliver(key.first, key.second, r);
}

}  // namespace

HWND GetDesktopWindow() {
    return &gDesktop;
}

bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    HotkeyState& s = State();
    if (!hWnd || !s.windows.count(hWnd) || s.registrations.count({hWnd, id}))
        return false;
    const xcb_keycode_t keycode = x11::KeycodeForVirtualKey(Symbols(), vk);
    if (keycode == 0)
        return false;
    const std::uint16_t base = XModifiers(fsModifiers);
    std::vector<Grab> grabs = GrabAllVariants(keycode, base);
    if (grabs.empty())
        return false;
    s.registrations[{hWnd, id}] = Registration{fsModifiers, vk, base, std::move(grabs)};
    return true;
}

bool UnregisterHotKey(HWND hWnd, int id) {
    HotkeyState& s = State();
    auto it = s.registrations.find({hWnd, id});
    if (it == s.registrations.end())
        return false;
    Ungrab(it->second.grabs);
    s.registrations.erase(it);
    return true;
}

HiddenWindow::HiddenWindow(HWND parent) : parent_(parent) {
    WindowProc = [this](TMessage& message) { DefaultHandler(message); };
}

HiddenWindow::~HiddenWindow() {
    if (!impl_)
        return;
    HotkeyState& s = State();
    HWND handle = &impl_->handle;
    for (auto it = s.registrations.begin(); it != s.registrations.end();) {
        if (it->first.first == handle) {
            Ungrab(it->second.grabs);
            it = s.registrations.erase(it);
        } else {
            ++it;
        }
    }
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
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_KEY_PRESS) {
            HandleKeyPress(reinterpret_cast<xcb_key_press_event_t*>(event));
        } else if (type == XCB_MAPPING_NOTIFY) {
            if (State().symbols) {
                xcb_refresh_keyboard_mapping(State().symbols,
                                             reinterpret_cast<xcb_mapping_notify_event_t*>(event));
            }
            x11::ForgetLockModifiers();
        }
        std::free(event);
    }
    connection.CheckAlive();
}

}  // namespace platform
