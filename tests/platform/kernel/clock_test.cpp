#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(KernelClock, NeverGoesBack) {
    std::int64_t last = Platform::monotonicMilliseconds();
    for (int i = 0; i < 10000; ++i) {
        const std::int64_t now = Platform::monotonicMilliseconds();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(KernelClock, SleepLastsAtLeastTheGivenTime) {
    for (std::int32_t milliseconds : {1, 25}) {
        const std::int64_t before = Platform::monotonicMilliseconds();
        Platform::sleepMilliseconds(milliseconds);
        EXPECT_GE(Platform::monotonicMilliseconds() - before, milliseconds);
    }
}

TEST(KernelClock, ZeroOrNegativeSleepReturnsPromptly) {
    const std::int64_t before = Platform::monotonicMilliseconds();
    Platform::sleepMilliseconds(0);
    Platform::sleepMilliseconds(-5);
    EXPECT_LT(Platform::monotonicMilliseconds() - before, 1000);
}

}  // namespace
