#include "run/my_thread.h"

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "rtl/convert.h"
#include "rtl/random.h"
#include "run/click_guard.h"
#include "run/run_state.h"
#include "run/window_steps.h"

namespace {

constexpr platform::DWORD kCountdownStepMs = 1000;
constexpr platform::DWORD kSliceMs = 10;

// One press and its release at once. Held under the click guard so that the process never
// ends between the two and leaves the button down.
void Click() {
    std::lock_guard guard(ClickGuard());
    platform::mouse_event(ButtonDownEvent, 0, 0, 0, platform::GetMessageExtraInfo());
    platform::mouse_event(ButtonUpEvent, 0, 0, 0, platform::GetMessageExtraInfo());
}

// A pause is due after click i when i is a multiple of AutostopEvery. 0 divides no click
// number, so "every 0 clicks" never pauses instead of dividing by zero.
bool PauseDueAfter(std::int64_t click) {
    return AutostopEnabled && AutostopEvery != 0 && click % AutostopEvery == 0;
}

std::int32_t DrawPause() {
    if (!UseRandomPauses)
        return FixedPause;
    const auto size = static_cast<std::int32_t>(RandomPauses.size());
    const std::int32_t count = std::min(RandomPauseCount, size);
    return count > 0 ? RandomPauses[static_cast<std::size_t>(Random(count))] : 0;
}

}  // namespace

bool TMyThread::WaitSlices(std::int32_t ms) {
    for (std::int32_t k = ms / 10; k > 0; --k) {
        platform::Sleep(kSliceMs);
        if (Terminated())
            return false;
    }
    return true;
}

void TMyThread::StopAt(std::int64_t click) {
    StatusText = "Stopped at " + std::to_string(click);
    Synchronize(WindowSteps().ShowStatus);
    Synchronize(WindowSteps().UnlockControls);
}

void TMyThread::Execute() {
    FreeOnTerminate = true;
    const TWindowSteps& steps = WindowSteps();

    for (std::int32_t n = 3; n >= 0; --n) {
        if (Terminated()) {
            StatusText = "Stopped";
            Synchronize(steps.ShowStatus);
            Synchronize(steps.UnlockControls);
            return;
        }
        StatusText = IntToStr(n);
        Synchronize(steps.ShowStatus);
        platform::Sleep(kCountdownStepMs);
    }

    // No stop check here: a stop in the last countdown second is noticed at the first click.
    Synchronize(steps.LockControls);

    const std::int32_t count = ClickCount;
    const std::string suffix = " [" + IntToStr(count) + "]";
    // 64-bit counter: a count of 2147483647 must not overflow after its last click.
    for (std::int64_t i = 1; i <= count; ++i) {
        StatusText = std::to_string(i);
        StatusText += suffix;
        Synchronize(steps.ShowStatus);
        if (Terminated())
            return StopAt(i);

        Click();
        if (!WaitSlices(ClickInterval))
            return StopAt(i);

        if (PauseDueAfter(i)) {
            CurrentPause = DrawPause();
            if (!WaitSlices(CurrentPause))
                return StopAt(i);
        }
    }
    Synchronize(steps.UnlockControls);
}
