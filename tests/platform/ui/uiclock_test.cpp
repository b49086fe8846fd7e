#include "platform/ui/uiclock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/kernel/clock.h"
#include "tests/support/fakeuiclock.h"

namespace {

TEST(UiClock, SystemClockIsTheKernelsMonotonicClock) {
    const std::int64_t before = Platform::monotonicMilliseconds();
    const std::int64_t reading = Platform::uiMilliseconds();
    const std::int64_t after = Platform::monotonicMilliseconds();
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, after);
    EXPECT_EQ(&Platform::uiClock(), &Platform::systemUiClock());
}

TEST(UiClock, InstalledClockReplacesTheSystemClockUntilItEnds) {
    {
        TestSupport::FakeUiClock fake(0x1'0000'0005LL);
        EXPECT_EQ(&Platform::uiClock(), &fake);
        EXPECT_EQ(Platform::uiMilliseconds(), 0x1'0000'0005LL);
        fake.advance(7);
        EXPECT_EQ(Platform::uiMilliseconds(), 0x1'0000'000CLL);
        {
            TestSupport::FakeUiClock inner(42);
            EXPECT_EQ(Platform::uiMilliseconds(), 42);
        }
        EXPECT_EQ(&Platform::uiClock(), &fake);
    }
    EXPECT_EQ(&Platform::uiClock(), &Platform::systemUiClock());
}

TEST(UiClock, InstallingTheSystemClockOrNullMeansTheSystemClock) {
    TestSupport::FakeUiClock fake(5);
    EXPECT_EQ(Platform::installUiClock(&Platform::systemUiClock()), &fake);
    EXPECT_EQ(&Platform::uiClock(), &Platform::systemUiClock());
    EXPECT_EQ(Platform::installUiClock(&fake), nullptr);
    EXPECT_EQ(Platform::installUiClock(nullptr), &fake);
    EXPECT_EQ(&Platform::uiClock(), &Platform::systemUiClock());
    Platform::installUiClock(&fake);  // the fake takes itself out when it ends
}

TEST(UiClock, SystemClockWaitsTheSpanClampedToThirtyTwoBits) {
    const struct {
        std::int64_t span;
        std::int32_t wait;
    } cases[] = {
        {-5, 0},
        {0, 0},
        {1, 1},
        {10, 10},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()},
        {std::int64_t{1} << 40, std::numeric_limits<std::int32_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        EXPECT_EQ(Platform::systemUiClock().realWaitFor(c.span), c.wait);
    }
}

TEST(UiClock, SystemClockSleepReallySleeps) {
    const std::int64_t before = Platform::monotonicMilliseconds();
    Platform::uiSleep(3);
    EXPECT_GE(Platform::monotonicMilliseconds() - before, 3);
    const std::int64_t again = Platform::monotonicMilliseconds();
    Platform::systemUiClock().sleep(0);
    Platform::systemUiClock().sleep(-50);
    EXPECT_LT(Platform::monotonicMilliseconds() - again, 40);
}

TEST(UiClock, FakeClockRecordsSleepsAndMovesWithThem) {
    TestSupport::FakeUiClock fake(100);
    Platform::uiSleep(5);
    Platform::uiSleep(0);
    EXPECT_EQ(fake.sleepsAsked(), 2);
    EXPECT_EQ(fake.sleptMilliseconds(), 5);
    EXPECT_EQ(Platform::uiMilliseconds(), 105);
    // Waits do not move it; a test moves it back when it wants to.
    EXPECT_EQ(fake.realWaitFor(50), 0);
    EXPECT_EQ(Platform::uiMilliseconds(), 105);
    fake.set(7);
    EXPECT_EQ(Platform::uiMilliseconds(), 7);
}

}  // namespace
