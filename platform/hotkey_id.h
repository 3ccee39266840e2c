#pragma once
// A registered hotkey's name: the window it belongs to and the id the window gave it, as
// RegisterHotKey takes them. Ordered, so that tables of registrations can be kept by it.

#include "platform/platform.h"

namespace platform {

struct HotkeyId {
    HWND window;
    int id;
    auto operator<=>(const HotkeyId&) const = default;
};

}  // namespace platform
