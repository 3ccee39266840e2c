// System-wide hotkeys as passive key grabs on the root window, delivered as WM_HOTKEY to the
// registering hidden window when the main loop calls DispatchPendingEvents.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/linux/hidden_windows.h"
#include "platform/platform.h"
#include "platform/x11/backend.h"
#include "platform/x11/connection.h"
#include "platform/x11/hotkey_registry.h"

namespace platform::x11 {
namespace {

// All of it is touched on the main thread only.
struct HotkeyState {
    std::unique_ptr<HotkeyRegistry> registry;  // made with the connection, on first use
    bool remapPending = false;  // a MappingNotify came and the grabs were not moved yet
};

HotkeyState& State() {
    static auto* state = new HotkeyState;  // never destroyed: a late message may still come
    return *state;
}

HotkeyRegistry& Registry() {
    HotkeyState& s = State();
    if (!s.registry)
        s.registry = std::make_unique<HotkeyRegistry>(HotkeyConnection());
    return *s.registry;
}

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
    const std::optional<HotkeyHit> hit = s.registry->Match(event.detail, event.state);
    if (hit)
        session::DeliverHotKey(hit->id.window, hit->id.id, hit->fsModifiers, hit->vk);
}

}  // namespace

bool RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    return Registry().Register({hWnd, id}, fsModifiers, vk);
}

bool UnregisterHotKey(HWND hWnd, int id) {
    HotkeyState& s = State();
    if (!s.registry)
        return false;
    return s.registry->Unregister({hWnd, id});
}

void ForgetWindow(HWND hWnd) {
    HotkeyState& s = State();
    if (s.registry)
        s.registry->UnregisterWindow(hWnd);
}

int EventFileDescriptor() {
    return xcb_get_file_descriptor(HotkeyConnection().get());
}

void DispatchPendingEvents() {
    Connection& connection = HotkeyConnection();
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

}  // namespace platform::x11
