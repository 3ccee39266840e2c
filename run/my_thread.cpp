#include "run/my_thread.h"

#include <algorithm>
#include <exception>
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

void TMyThread::ShowStopAt(std::int64_t click) {
    StatusText = "Stopped at " + std::to_string(click);
    Synchronize(WindowSteps().ShowStatus);
}

void TMyThread::Execute() {
    FreeOnTerminate = true;
    // Every way out ends with UnlockControls: the end of the run, a stop, and a window step
    // that failed on the main thread (Synchronize raises its error here). Otherwise MyThread
    // would stay set, and "GO !" and F2 would stay dead, until the program is restarted.
    std::exception_ptr failure;
    try {
        CountdownAndClicks();
    } catch (...) {
        failure = std::current_exception();
    }
    Synchronize(WindowSteps().UnlockControls);
    // What failed is kept by the thread framework, as anything else that escapes Execute.
    if (failure)
        std::rethrow_exception(failure);
}

void TMyThread::CountdownAndClicks() {
    const TWindowSteps& steps = WindowSteps();

    for (std::int32_t n = 3; n >= 0; --n) {
        if (Terminated()) {
            StatusText = "Stopped";
            Synchronize(steps.ShowStatus);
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
            return ShowStopAt(i);

        Click();
        if (!WaitSlices(ClickInterval))
            return ShowStopAt(i);

        if (PauseDueAfter(i)) {
            CurrentPause = DrawPause();
            if (!WaitSlices(CurrentPause))
                return ShowStopAt(i);
        }
    }
}
