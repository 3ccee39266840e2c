/*
 * Keeps one process-wide table of the hotkeys now held, changed as keys are registered and
 * released, and searched by modifiers and virtual key.
 */
#include "platform/linux/held_keys.h"

#include "platform/hotkey_table.h"

namespace platform::session {
namespace {

HotkeyTable<>& Held() {
    static auto* held = new HotkeyTable<>;  // a late call may still come
    return *held;
}

}  // namespace

void HoldKey(HWND window, int id, UINT modifiers, UINT vk) {
    ReleaseHeldKey(window, id);
    // The backend has already accepted the key, so the callback that could refuse it agrees.
    Held().Register({window, id}, modifiers, vk, {}, [](const auto&) { return true; });
}

void ReleaseHeldKey(HWND window, int id) {
    Held().Unregister({window, id}, [](const auto&) {});
}

void ReleaseHeldKeys(HWND window) {
    Held().ForgetWindow(window, [](const auto&) {});
}

std::optional<HeldKey> FindHeldKey(UINT modifiers, UINT vk) {
    const auto* holder = Held().Holder(modifiers, vk);
    if (!holder)
        return std::nullopt;
    // A copy, so the press delivered from it may change the table.
    return HeldKey{holder->id.window, holder->id.id, holder->fsModifiers, holder->vk};
}

}  // namespace platform::session
