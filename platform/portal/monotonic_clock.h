#pragma once
// The clock every deadline of the portal backend counts on: requests' patience, the buttons'
// answers, the EIS sender's pacing and the main loop's timer. Monotonic, so that a change of
// the wall clock moves none of them; in microseconds, as sd-bus takes its time-outs.

#include <time.h>

#include <cstdint>

namespace platform::portal {

inline std::uint64_t NowUsec() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000U +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000U;
}

}  // namespace platform::portal
