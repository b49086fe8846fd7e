#pragma once
// A UI clock whose time moves only when the test moves it. Installed for the life of
// the object (make it before the UI controller, end it after).
//
// A loop that waits on it does not move its time: it sleeps the real time the test
// chose (none by default), so a loop pass never blocks unless the test wants it to; the
// clock records each wait it is asked about. A sleep on it (the idle pass's throttle,
// the service interface's sleep) moves the time on without blocking and is recorded.

#include <atomic>
#include <cstdint>

#include "platform/ui/uiclock.h"
#include "platform/ui/virtualuiclock.h"

namespace TestSupport {

class FakeUiClock final : public Platform::VirtualUiClock {
public:
    explicit FakeUiClock(std::int64_t start = 1000) : VirtualUiClock(start) {
        previous = Platform::installUiClock(this);
    }
    ~FakeUiClock() override { Platform::installUiClock(previous); }
    FakeUiClock(const FakeUiClock&) = delete;
    FakeUiClock& operator=(const FakeUiClock&) = delete;

    // Sets the time, also backwards (tests that start each case at another time).
    void set(std::int64_t milliseconds) { resetTime(milliseconds); }

    // The real milliseconds a waiting loop sleeps (negative: until woken).
    void setRealWait(std::int32_t milliseconds) { realWait = milliseconds; }
    std::int32_t realWaitFor(std::int64_t span) override {
        lastSpan = span;
        ++waits;
        return realWait.load();
    }
    // The span of the last wait asked about, and how many waits were asked about.
    std::int64_t lastWaitSpan() const { return lastSpan.load(); }
    std::int32_t waitsAsked() const { return waits.load(); }

    void sleep(std::int32_t span) override {
        ++sleeps;
        if (span > 0) slept += span;
        VirtualUiClock::sleep(span);
    }
    // How many sleeps were asked for, and the milliseconds they moved the clock.
    std::int32_t sleepsAsked() const { return sleeps.load(); }
    std::int64_t sleptMilliseconds() const { return slept.load(); }

private:
    std::atomic<std::int32_t> realWait{0};
    std::atomic<std::int64_t> lastSpan{-1};
    std::atomic<std::int32_t> waits{0};
    std::atomic<std::int32_t> sleeps{0};
    std::atomic<std::int64_t> slept{0};
    Platform::UiClock* previous = nullptr;
};

// Runs loop passes while the clock moves on in steps, one pass per step (the first
// step's pass runs after the first advance).
template <typename Loop>
void runLoopFor(Loop& loop, FakeUiClock& clock, std::int64_t total, std::int64_t step) {
    for (std::int64_t done = 0; done < total; done += step) {
        clock.advance(step);
        loop.processMessage();
    }
}

}  // namespace TestSupport
