#include "platform/slice_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kSlice = 10;
constexpr std::int64_t kCatchUp = 50;

struct ChainCase {
    const char* name;
    // (when the call comes, the deadline it must get), in order, all with 10-unit slices
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
};

const ChainCase kCases[] = {
    {"the first slice starts from now", {{1000, 1010}}},
    {"oversleep and the work between slices do not add up",
     {{1000, 1010}, {1011, 1020}, {1023, 1030}, {1031, 1040}}},
    {"a late wake-up is made up by the slices after it",
     {{1000, 1010}, {1036, 1020}, {1036, 1030}, {1036, 1040}, {1040, 1050}}},
    {"a call just within the catch-up limit continues the chain", {{1000, 1010}, {1060, 1020}}},
    {"a call beyond the catch-up limit starts afresh", {{1000, 1010}, {1061, 1071}, {1072, 1081}}},
    {"a new wait long after the last starts afresh", {{1000, 1010}, {900000, 900010}}},
};

TEST(SliceChainTest, DeadlinesOfEachCall) {
    for (const ChainCase& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::SliceChain chain;
        for (const auto& [now, expected] : c.calls)
            EXPECT_EQ(chain.Next(now, kSlice, kCatchUp), expected) << "call at " << now;
    }
}

// A one-second countdown step followed by a click's slices: the slices continue from the
// step's deadline, whatever the lengths.
TEST(SliceChainTest, SlicesOfOtherLengthsChainToo) {
    platform::SliceChain chain;
    EXPECT_EQ(chain.Next(0, 1000, kCatchUp), 1000);
    EXPECT_EQ(chain.Next(1004, kSlice, kCatchUp), 1010);
}

// A long run of wake-ups that come a little late, and now and then much later (within the
// limit): the n-th deadline is still exactly n slices after the first call.
TEST(SliceChainTest, NoDriftOverALongRun) {
    platform::SliceChain chain;
    std::int64_t now = 0;
    std::int64_t deadline = chain.Next(now, kSlice, kCatchUp);
    for (std::int64_t n = 2; n <= 10000; ++n) {
        const std::int64_t late = n % 100 == 0 ? 40 : n % 3;
        now = std::max(now, deadline) + late;  // the wake-up, and the next call right after it
        deadline = chain.Next(now, kSlice, kCatchUp);
    }
    EXPECT_EQ(deadline, 10000 * kSlice);
}

}  // namespace
