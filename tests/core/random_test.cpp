#include "rtl/random.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace {

TEST(SharedRandom, SameSeedSameSequence) {
    Randomize(1234);
    std::vector<std::int32_t> first;
    for (int i = 0; i < 50; ++i)
        first.push_back(Random(1000));
    Randomize(1234);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(Random(1000), first[static_cast<std::size_t>(i)]);
}

TEST(SharedRandom, DrawsStayInRangeAndDegenerateRangesGiveZero) {
    Randomize(99);
    for (std::int32_t n : {1, 2, 3, 7, 1000, INT32_MAX}) {
        for (int i = 0; i < 2000; ++i) {
            const std::int32_t r = Random(n);
            ASSERT_GE(r, 0);
            ASSERT_LT(r, n);
        }
    }
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
}

// With n just above 2^31 a modulo draw would give the low half twice as often as the high
// half; rejection keeps both halves even. Fixed seed, so the test is deterministic.
TEST(SharedRandom, LargeRangesHaveNoModuloBias) {
    Randomize(7);
    const std::int32_t n = 0x60000000;  // 1.5 * 2^30: 2^32 holds two whole blocks and 2^30 over
    int low = 0;
    const int draws = 60000;
    for (int i = 0; i < draws; ++i) {
        if (Random(n) < n / 2)
            ++low;
    }
    // Unbiased: 50%; a modulo draw would put 56.25% in the low half.
    EXPECT_NEAR(static_cast<double>(low) / draws, 0.5, 0.02);
}

TEST(SharedRandom, SmallRangesAreUniform) {
    Randomize(42);
    std::array<int, 3> counts{};
    const int draws = 30000;
    for (int i = 0; i < draws; ++i)
        ++counts[static_cast<std::size_t>(Random(3))];
    for (int c : counts)
        EXPECT_NEAR(c, draws / 3, draws / 30);
}

TEST(SharedRandom, CanBeDrawnFromTwoThreadsAtOnce) {
    Randomize(5);
    auto draw = [] {
        for (int i = 0; i < 20000; ++i) {
            const std::int32_t r = Random(10);
            if (r < 0 || r >= 10)
                std::abort();
        }
    };
    std::thread other(draw);
    draw();
    other.join();
}

}  // namespace
