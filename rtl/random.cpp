#include "rtl/random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace {

struct SharedGenerator {
    std::mutex mutex;
    std::mt19937 engine{0};
};

// Never destroyed: the worker may still draw while the process is ending.
SharedGenerator& Generator() {
    static auto* generator = new SharedGenerator;
    return *generator;
}

}  // namespace

void Randomize(std::uint32_t seed) {
    SharedGenerator& g = Generator();
    std::lock_guard lock(g.mutex);
    g.engine.seed(seed);
}

std::uint32_t SeedFromClock() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks));
}

std::int32_t Random(std::int32_t n) {
    if (n < 1)
        return 0;
    const auto range = static_cast<std::uint32_t>(n);
    // Rejection sampling: draws from the top partial block of 2^32 would favour low values.
    const std::uint32_t limit = 0xFFFFFFFFU - (0xFFFFFFFFU % range + 1) % range;
    SharedGenerator& g = Generator();
    std::lock_guard lock(g.mutex);
    std::uint32_t draw;
    do {
        draw = static_cast<std::uint32_t>(g.engine());
    } while (draw > limit);
    return static_cast<std::int32_t>(draw % range);
}
