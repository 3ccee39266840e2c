// Sleeping for the click worker's waits, which come as a chain of short slices (ten 10 ms
// slices for a 100 ms interval) with a little work between them: showing the progress and
// clicking. Sleeping each slice relative to "now" would add every oversleep and every piece
// of that work to the period. Instead each slice ends at the previous slice's deadline plus
// its length, so the period stays exact and nothing drifts over a long run. A call that
// comes a whole slice or more after the previous deadline starts afresh from now, so a
// thread that has been busy elsewhere does not rush to catch up.

#include <sys/prctl.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

struct SliceClock {
    bool timerSlackSet = false;
    std::int64_t lastDeadlineNs = 0;  // 0: no earlier slice on this thread
};

thread_local SliceClock tSliceClock;

}  // namespace

void Sleep(DWORD ms) {
    SliceClock& clock = tSliceClock;
    if (!clock.timerSlackSet) {
        // The kernel may otherwise let each wake-up slip by its default 50 us of slack.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        clock.timerSlackSet = true;
    }
    const std::int64_t length = static_cast<std::int64_t>(ms) * kNsPerMs;
    const std::int64_t now = MonotonicNs();
    const bool chained = clock.lastDeadlineNs != 0 && now - clock.lastDeadlineNs < length;
    const std::int64_t deadline = (chained ? clock.lastDeadlineNs : now) + length;
    clock.lastDeadlineNs = deadline;

    const timespec until{static_cast<time_t>(deadline / kNsPerSecond),
                         static_cast<long>(deadline % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace platform
