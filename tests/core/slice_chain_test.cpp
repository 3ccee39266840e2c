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
    {"a late wake-up is made up by the slices after it, none shorter than half a slice",
     {{1000, 1010},
      {1036, 1041},
      {1041, 1046},
      {1046, 1051},
      {1051, 1056},
      {1056, 1061},
      {1061, 1070},
      {1070, 1080}}},
    {"a call just within the catch-up limit continues the chain", {{1000, 1010}, {1060, 1065}}},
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
// limit): once the last of those has been made up, the n-th deadline is still exactly n
// slices after the first call.
TEST(SliceChainTest, NoDriftOverALongRun) {
    platform::SliceChain chain;
    std::int64_t now = 0;
    std::int64_t deadline = chain.Next(now, kSlice, kCatchUp);
    for (std::int64_t n = 2; n <= 10000; ++n) {
        const std::int64_t late = n % 100 == 50 ? 40 : n % 3;
        now = std::max(now, deadline) + late;  // the wake-up, and the next call right after it
        deadline = chain.Next(now, kSlice, kCatchUp);
    }
    EXPECT_EQ(deadline, 10000 * kSlice);
}

// The click worker's use of a chain in miniature: a one-second countdown step, the lock step,
// then clicks, each followed by its interval in slices. Clicking takes no time; one wake-up
// may come late.
struct ClickCase {
    const char* name;
    std::int64_t interval;  // a multiple of the slice
    std::int64_t lockStep;  // from the end of the countdown to the first click
    int lateSlice;          // which slice after the countdown wakes late (from 1; 0: none)
    std::int64_t late;      // by how much
    std::vector<std::int64_t> clicks;  // when each click is made; the countdown ends at 1000
};

const ClickCase kClickCases[] = {
    {"a stall at an interval of one slice is made up half an interval at a time",
     kSlice,
     0,
     3,
     40,
     {1000, 1010, 1020, 1070, 1075, 1080, 1085, 1090, 1095, 1100, 1105, 1110, 1120, 1130}},
    {"a stall at an interval of two slices is made up half an interval at a time",
     2 * kSlice,
     0,
     3,
     40,
     {1000, 1020, 1075, 1085, 1095, 1105, 1120, 1140}},
    {"a lock step longer than a slice: the second click still waits half an interval",
     kSlice,
     30,
     0,
     0,
     {1030, 1035, 1040, 1045, 1050, 1055, 1060, 1070, 1080}},
    {"a lock step longer than a slice at an interval of two slices",
     2 * kSlice,
     30,
     0,
     0,
     {1030, 1040, 1050, 1060, 1080, 1100}},
};

TEST(SliceChainTest, ClickTimesAfterAHoldUp) {
    for (const ClickCase& c : kClickCases) {
        SCOPED_TRACE(c.name);
        platform::SliceChain chain;
        std::int64_t now = chain.Next(0, 1000, kCatchUp) + c.lockStep;
        int slice = 0;
        std::vector<std::int64_t> clicks;
        for (std::size_t i = 0; i < c.clicks.size(); ++i) {
            clicks.push_back(now);
            for (std::int64_t k = c.interval / kSlice; k > 0; --k) {
                now = std::max(now, chain.Next(now, kSlice, kCatchUp));
                if (++slice == c.lateSlice)
                    now += c.late;
            }
        }
        EXPECT_EQ(clicks, c.clicks);
        for (std::size_t i = 1; i < clicks.size(); ++i)
            EXPECT_GE(clicks[i] - clicks[i - 1], c.interval / 2) << "clicks " << i << ", " << i + 1;
    }
}

}  // namespace
