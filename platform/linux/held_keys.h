#pragma once
// Which hidden window holds which key at the moment, as the dispatch saw the backend accept
// it: the start and stop commands that come from other processes are delivered as a press of
// the key they stand for, to the window that holds it, and to none while no window does (as
// the key itself would reach nobody then). Main thread only.

#include <optional>

#include "platform/platform.h"

namespace platform::session {

struct HeldKey {
    HWND window = nullptr;
    int id = 0;
    UINT modifiers = 0;
    UINT vk = 0;
};

// Records that window holds modifiers+vk under id (replacing what it held under id).
void HoldKey(HWND window, int id, UINT modifiers, UINT vk);
// Forgets what window held under id; nothing when it held nothing.
void ReleaseHeldKey(HWND window, int id);
// Forgets everything a window that goes away held.
void ReleaseHeldKeys(HWND window);
// The window holding modifiers+vk, the earliest such registration when several do.
std::optional<HeldKey> FindHeldKey(UINT modifiers, UINT vk);

}  // namespace platform::session
