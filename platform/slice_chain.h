#pragma once
// Where each sleep of a thread's chain of short slices ends (the click worker waits in 10 ms
// slices, ten for a 100 ms interval, with a little work between them: showing the progress
// and clicking). Shared by the backends; times are in whatever unit the backend counts in.
//
// Sleeping each slice relative to "now" would add every oversleep and the work between the
// slices to the period. Instead the chain keeps a schedule: each slice is due at the previous
// slice's due time plus its length, so the period stays exact and nothing drifts over a long
// run. A wake-up that comes late, up to a catch-up limit, is made up by the slices after it:
// they end sooner, until the chain is back on time. But no slice ends sooner than half its
// length after it was asked for, so a wait of k slices lasts at least half of k slices even
// while the chain catches up: two clicks never come closer together than half the interval,
// and a lateness is made up over several clicks instead of in a burst of clicks without a wait
// between them. A call that comes later than the catch-up limit after the slice that was due
// (the thread was held up for longer than any scheduling hiccup, or this is a new wait) starts
// afresh from now, so the thread never works off a long backlog.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform {

class SliceChain {
  public:
    // The catch-up limit the backends use: longer than the late wake-ups a loaded machine
    // shows (a few tens of milliseconds).
    static constexpr std::int64_t kCatchUpMs = 50;

    // The deadline of a slice of `length` asked for at `now`: when it is due by the chain's
    // schedule, but not sooner than half its length after `now`. `catchUp` is how late after
    // the previous slice was due a call may come and still continue the schedule.
    std::int64_t Next(std::int64_t now, std::int64_t length, std::int64_t catchUp) {
        const bool chained = due_ != kNone && now - due_ <= catchUp;
        due_ = (chained ? due_ : now) + length;
        return std::max(due_, now + length / 2);
    }

  private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::int64_t due_ = kNone;  // plain data: nothing to destroy when a thread ends
};

}  // namespace platform
