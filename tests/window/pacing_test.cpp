// The frame pacer's schedule, the swap's verdict and the tick counter's deadlines, on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/qt/pacing.h"
#include "tests/window/case_name.h"

namespace tam {
namespace {

// Not a whole number of nanoseconds (16,666,666.67), so the tests below can tell a schedule that
// keeps the fraction from one that adds up rounded periods.
constexpr double kPeriod = 1e9 / 60.0;

// Rounds once, after multiplying, so the error stays within about half a nanosecond however large
// k is: k = 3 gives exactly 50,000,000 past the anchor, where three rounded periods would give
// 50,000,001. A fractional k gives a moment between two boundaries.
std::int64_t gridPoint(std::int64_t anchor, double k) { return anchor + std::llround(k * kPeriod); }

TEST(FramePacer, WaitsForTheNextBoundaryOfAnAbsoluteSchedule) {
    FramePacer pacer(kPeriod);
    const std::int64_t anchor = 5'000'000'000;
    // The first call fixes the schedule: the time passed in becomes the anchor and the answer is
    // one period later.
    EXPECT_EQ(pacer.nextBoundary(anchor), gridPoint(anchor, 1));
    // Frames finishing anywhere within a period keep to the grid: over 10000 frames nothing drifts.
    std::int64_t boundary = gridPoint(anchor, 1);
    for (int k = 1; k <= 10000; ++k) {
        // The offset stays below 16,000,000, less than a period, so no boundary is skipped. It
        // sweeps the range and wraps: k = 2020 gives 15,996,380 and k = 2021 gives 4,299.
        const std::int64_t now = boundary + (k * 7919) % 16'000'000;  // somewhere before the next one
        boundary = pacer.nextBoundary(now);
        ASSERT_EQ(boundary, gridPoint(anchor, k + 1)) << "frame " << k;
    }
}

TEST(FramePacer, ALateFrameTakesTheBoundaryAfter) {
    FramePacer pacer(kPeriod);
    const std::int64_t anchor = 1'000;
    pacer.nextBoundary(anchor);
    // Boundaries 1 and 2 have already gone by at 2.5 periods; they are dropped, not made up with
    // shortened waits.
    EXPECT_EQ(pacer.nextBoundary(gridPoint(anchor, 2.5)), gridPoint(anchor, 3));
    // Exactly on a boundary is not before it.
    EXPECT_EQ(pacer.nextBoundary(gridPoint(anchor, 3)), gridPoint(anchor, 4));
}

TEST(FramePacer, ANewPeriodStartsANewSchedule) {
    FramePacer pacer(kPeriod);
    pacer.nextBoundary(0);
    pacer.setPeriod(1e9 / 120.0);
    // The new anchor is the time of this call, giving 9,333,333. A grid still anchored at 0 would
    // give 8,333,333.
    EXPECT_EQ(pacer.nextBoundary(1'000'000), 1'000'000 + std::llround(1e9 / 120.0));
    EXPECT_DOUBLE_EQ(pacer.periodNs(), 1e9 / 120.0);
}

struct SwapCase {
    const char* what;
    std::int64_t durationNs;
    bool throttled;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SwapCase.
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.what; }

class SwapVerdict : public testing::TestWithParam<SwapCase> {};

TEST_P(SwapVerdict, ComesAfterTheSamplesFromTheirMedian) {
    const SwapCase& c = GetParam();
    SwapMonitor monitor(9);
    // Eight of the nine samples leave the verdict open; add() returns true on the ninth, which
    // settles it.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(monitor.add(c.durationNs, kPeriod)) << c.what;
    EXPECT_FALSE(monitor.decided());
    EXPECT_TRUE(monitor.add(c.durationNs, kPeriod));
    EXPECT_TRUE(monitor.decided());
    EXPECT_EQ(monitor.throttled(), c.throttled) << c.what;
}

// The two middle cases bracket the limit: 0.36 of a period counts as throttled, 0.12 does not.
INSTANTIATE_TEST_SUITE_P(Swaps, SwapVerdict,
                         testing::Values(SwapCase{"waits for the blank", 15'000'000, true},
                                         SwapCase{"a third of a period", 6'000'000, true},
                                         SwapCase{"returns at once", 200'000, false},
                                         SwapCase{"copies but does not wait", 2'000'000, false}),
                         nameOf<SwapCase>);

TEST(SwapMonitor, OneSlowSwapDoesNotMakeAThrottledVerdict) {
    SwapMonitor monitor(5);
    // The median is 300,000. The mean, 8,228,000, would exceed the 6,000,000 that counts as
    // throttled above.
    for (std::int64_t d : {300'000, 40'000'000, 250'000, 310'000, 280'000}) monitor.add(d, kPeriod);
    ASSERT_TRUE(monitor.decided());
    EXPECT_FALSE(monitor.throttled());
}

TEST(RefreshRate, UnknownOrAbsurdRatesCountAsSixtyHertz) {
    EXPECT_DOUBLE_EQ(sanitizedRefreshRate(0), 60);
    // NaN makes every ordered comparison false, so a check that only rejects values too low or too
    // high would let it through.
    EXPECT_DOUBLE_EQ(sanitizedRefreshRate(std::nan("")), 60);
    EXPECT_DOUBLE_EQ(sanitizedRefreshRate(1e6), 60);
    EXPECT_DOUBLE_EQ(sanitizedRefreshRate(59.94), 59.94);
    EXPECT_DOUBLE_EQ(sanitizedRefreshRate(144), 144);
}

// The moment the game's tick counter (milliseconds of the monotonic clock, wrapping at 2^32)
// reads a tick: the start of that millisecond, or now once it has, across the wrap too.
TEST(TickDue, IsTheStartOfThatMillisecondOrNowOnceItHasCome) {
    // The wrap is counted in milliseconds, and the 64-bit one is needed because shifting a 32-bit
    // int by 32 is undefined.
    constexpr std::int64_t ms = 1000000, wrap = std::int64_t{1} << 32;
    struct Case {
        const char* what;
        std::int64_t now;
        std::uint32_t tick;
        std::int64_t due;
    };
    // Across the wrap, the counter at wrap - 10 is 29 ticks short of 19, so the deadline is wrap +
    // 19. At wrap + 5 it reads 5, and 0xFFFFFFF0 lies 21 ticks back, not billions ahead, so the
    // answer is now.
    const Case cases[] = {
        {"ahead", 5000 * ms + 300, 5029, 5029 * ms},
        {"the next millisecond", 5000 * ms + 999999, 5001, 5001 * ms},
        {"this millisecond", 5000 * ms + 300, 5000, 5000 * ms + 300},
        {"behind", 5000 * ms + 300, 4990, 5000 * ms + 300},
        {"ahead across the wrap", (wrap - 10) * ms + 7, 19, (wrap + 19) * ms},
        {"behind across the wrap", (wrap + 5) * ms + 7, 0xFFFFFFF0u, (wrap + 5) * ms + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tickDueNs(c.now, c.tick), c.due);
    }
}

}  // namespace
}  // namespace tam
