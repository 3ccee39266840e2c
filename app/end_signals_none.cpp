#include "app/end_signals.h"

// Windows ends a program with a window through the window's own messages (WM_CLOSE,
// WM_ENDSESSION), which the window already handles: there is nothing to hook.

struct TEndSignals::State {};

TEndSignals::TEndSignals(std::function<void()>) {}

TEndSignals::~TEndSignals() = default;
