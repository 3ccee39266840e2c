// Sleeping for the click worker's waits: each slice ends where the thread's chain of slices
// says (see slice_chain.h), on the monotonic clock, with the least timer slack.

#include <sys/prctl.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/platform.h"
#include "platform/slice_chain.h"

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
    SliceChain chain;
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
    const std::int64_t deadline = clock.chain.Next(
        MonotonicNs(), static_cast<std::int64_t>(ms) * kNsPerMs, SliceChain::kCatchUpMs * kNsPerMs);

    const timespec until{static_cast<time_t>(deadline / kNsPerSecond),
                         static_cast<long>(deadline % kNsPerSecond)};
    // Absolute, so that the time between reading the clock and going to sleep is not added.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace platform
