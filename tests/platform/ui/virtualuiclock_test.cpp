#include "platform/ui/virtualuiclock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/ui/uiclock.h"

namespace {

TEST(VirtualUiClock, MovesOnlyForwardAndOnlyWhenTold) {
    Platform::VirtualUiClock clock(500);
    EXPECT_EQ(clock.milliseconds(), 500);
    const struct {
        const char* label;
        void (*step)(Platform::VirtualUiClock&);
        std::int64_t after;
    } steps[] = {
        {"advance", [](Platform::VirtualUiClock& c) { c.advance(20); }, 520},
        {"advance zero", [](Platform::VirtualUiClock& c) { c.advance(0); }, 520},
        {"advance negative", [](Platform::VirtualUiClock& c) { c.advance(-100); }, 520},
        {"move on", [](Platform::VirtualUiClock& c) { c.moveTo(600); }, 600},
        {"move back", [](Platform::VirtualUiClock& c) { c.moveTo(100); }, 600},
        {"sleep", [](Platform::VirtualUiClock& c) { c.sleep(5); }, 605},
        {"sleep negative", [](Platform::VirtualUiClock& c) { c.sleep(-5); }, 605},
        {"past 32 bits", [](Platform::VirtualUiClock& c) { c.advance(std::int64_t{1} << 32); },
         605 + (std::int64_t{1} << 32)},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        s.step(clock);
        EXPECT_EQ(clock.milliseconds(), s.after);
    }
}

TEST(VirtualUiClock, SleepMovesTheClockWithoutBlocking) {
    Platform::VirtualUiClock clock(0);
    Platform::UiClock* previous = Platform::installUiClock(&clock);
    const std::int64_t before = Platform::monotonicMilliseconds();
    Platform::uiSleep(60 * 60 * 1000);  // an hour of the clock
    EXPECT_LT(Platform::monotonicMilliseconds() - before, 1000);
    EXPECT_EQ(Platform::uiMilliseconds(), 60 * 60 * 1000);
    Platform::installUiClock(previous);
}

// A waiting loop jumps to its due time and does not sleep; a loop that waits for a wake
// only still waits for it.
TEST(VirtualUiClock, WaitJumpsToTheDueTime) {
    Platform::VirtualUiClock clock(1000);
    const struct {
        std::int64_t span;
        std::int32_t realWait;
        std::int64_t after;
    } cases[] = {{10, 0, 1010}, {0, 0, 1010}, {1, 0, 1011}, {-1, -1, 1011},
                 {std::int64_t{1} << 40, 0, 1011 + (std::int64_t{1} << 40)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        EXPECT_EQ(clock.realWaitFor(c.span), c.realWait);
        EXPECT_EQ(clock.milliseconds(), c.after);
    }
}

TEST(VirtualUiClock, ThreadsMovingTheClockLoseNoStep) {
    Platform::VirtualUiClock clock(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                if (i % 2)
                    clock.advance(1);
                else
                    clock.sleep(1);
            }
        });
    }
    // Meanwhile readers must never see the time go back.
    std::int64_t last = 0;
    for (int i = 0; i < 10000; ++i) {
        const std::int64_t now = clock.milliseconds();
        ASSERT_GE(now, last);
        last = now;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clock.milliseconds(), 40000);
}

TEST(VirtualUiClock, ConcurrentMovesToKeepTheLatestTime) {
    Platform::VirtualUiClock clock(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i)
                clock.moveTo(i * 4 + t);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clock.milliseconds(), 4999 * 4 + 3);
}

}  // namespace
