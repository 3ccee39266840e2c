#pragma once
// Where each sleep of a thread's chain of short slices ends (the click worker waits in 10 ms
// slices, ten for a 100 ms interval, with a little work between them: showing the progress
// and clicking). Shared by the backends; times are in whatever unit the backend counts in.
//
// Sleeping each slice relative to "now" would add every oversleep and the work between the
// slices to the period. Instead each slice ends at the previous slice's deadline plus its
// length, so the period stays exact and nothing drifts over a long run. A wake-up that comes
// late, up to a catch-up limit, is made up by the slices after it: they end sooner, or at
// once, until the chain is back on time. A call that comes later than that after the previous
// deadline (the thread was held up for longer than any scheduling hiccup, or this is a new
// wait) starts afresh from now, so the thread never rushes through a long backlog.

#include <cstdint>
#include <limits>

namespace platform {

class SliceChain {
  public:
    // The catch-up limit the backends use: longer than the late wake-ups a loaded machine
    // shows (a few tens of milliseconds), too short to be felt as a burst of clicks.
    static constexpr std::int64_t kCatchUpMs = 50;

    // The deadline of a slice of `length` asked for at `now`; it may lie before `now` while
    // the chain makes up a late wake-up. `catchUp` is how late after the previous deadline a
    // call may come and still continue the chain.
    std::int64_t Next(std::int64_t now, std::int64_t length, std::int64_t catchUp) {
        const bool chained = lastDeadline_ != kNone && now - lastDeadline_ <= catchUp;
        lastDeadline_ = (chained ? lastDeadline_ : now) + length;
        return lastDeadline_;
    }

  private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::int64_t lastDeadline_ = kNone;  // plain data: nothing to destroy when a thread ends
};

}  // namespace platform
