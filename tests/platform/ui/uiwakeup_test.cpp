#include "platform/ui/uiwakeup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"

namespace {

TEST(UiWakeup, WaitWithoutWakeTimesOut) {
    Platform::UiWakeup wakeup;
    const std::int64_t before = Platform::monotonicMilliseconds();
    EXPECT_FALSE(wakeup.wait(0));
    EXPECT_FALSE(wakeup.wait(3));
    EXPECT_GE(Platform::monotonicMilliseconds() - before, 3);
}

TEST(UiWakeup, WakeBeforeTheWaitIsKeptAndSeveralCountAsOne) {
    Platform::UiWakeup wakeup;
    wakeup.wake();
    wakeup.wake();
    wakeup.wake();
    EXPECT_TRUE(wakeup.wait(0));
    EXPECT_FALSE(wakeup.wait(0));
}

TEST(UiWakeup, WakeFromAnotherThreadEndsAWaitWithoutLimit) {
    Platform::UiWakeup wakeup;
    std::thread waker([&] {
        Platform::sleepMilliseconds(2);
        wakeup.wake();
    });
    const std::int64_t before = Platform::monotonicMilliseconds();
    EXPECT_TRUE(wakeup.wait(-1));
    EXPECT_LT(Platform::monotonicMilliseconds() - before, 5000);
    waker.join();
}

// Ping-pong between two threads: every wake must end exactly one wait, or a round hangs
// (bounded by the 5 s limit) or a wait returns without a wake.
TEST(UiWakeup, NoWakeIsLostUnderRacingThreads) {
    Platform::UiWakeup toLoop;
    Platform::UiWakeup toWaker;
    constexpr int kRounds = 20000;
    std::atomic<int> round{0};
    std::thread waker([&] {
        for (int i = 0; i < kRounds; ++i) {
            round.store(i + 1);
            toLoop.wake();
            if (!toWaker.wait(5000)) return;
        }
    });
    int seen = 0;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(toLoop.wait(5000)) << "round " << i;
        ASSERT_EQ(round.load(), i + 1);
        ++seen;
        toWaker.wake();
    }
    waker.join();
    EXPECT_EQ(seen, kRounds);
    EXPECT_FALSE(toLoop.wait(0));
}

TEST(UiWakeup, ProgramWakeupIsOneObject) {
    EXPECT_EQ(&Platform::uiWakeup(), &Platform::uiWakeup());
    Platform::uiWakeup().wait(0);
    Platform::wakeUiThread();
    EXPECT_TRUE(Platform::uiWakeup().wait(0));
}

}  // namespace
