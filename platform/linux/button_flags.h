#pragma once
// What a mouse_event flag word asks of the Linux backends: which button goes down or up, in
// the order the backends carry a combined word out (each press before its release).

#include "platform/platform.h"

namespace platform::session {

enum class MouseButton { Left, Right, Middle };

struct ButtonAction {
    DWORD flag;
    MouseButton button;
    bool pressed;
};

inline constexpr ButtonAction kButtonActions[] = {
    {MOUSEEVENTF_LEFTDOWN, MouseButton::Left, true},
    {MOUSEEVENTF_LEFTUP, MouseButton::Left, false},
    {MOUSEEVENTF_RIGHTDOWN, MouseButton::Right, true},
    {MOUSEEVENTF_RIGHTUP, MouseButton::Right, false},
    {MOUSEEVENTF_MIDDLEDOWN, MouseButton::Middle, true},
    {MOUSEEVENTF_MIDDLEUP, MouseButton::Middle, false},
};

}  // namespace platform::session
