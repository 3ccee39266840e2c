#include "platform/linux/held_keys.h"

#include <algorithm>
#include <vector>

namespace platform::session {
namespace {

std::vector<HeldKey>& Held() {
    static auto* held = new std::vector<HeldKey>;  // a late call may still come
    return *held;
}

}  // namespace

void HoldKey(HWND window, int id, UINT modifiers, UINT vk) {
    ReleaseHeldKey(window, id);
    Held().push_back({window, id, modifiers, vk});
}

void ReleaseHeldKey(HWND window, int id) {
    std::erase_if(Held(), [&](const HeldKey& k) { return k.window == window && k.id == id; });
}

void ReleaseHeldKeys(HWND window) {
    std::erase_if(Held(), [&](const HeldKey& k) { return k.window == window; });
}

std::optional<HeldKey> FindHeldKey(UINT modifiers, UINT vk) {
    const auto it = std::find_if(Held().begin(), Held().end(), [&](const HeldKey& k) {
        return k.modifiers == modifiers && k.vk == vk;
    });
    if (it == Held().end())
        return std::nullopt;
    return *it;
}

}  // namespace platform::session
