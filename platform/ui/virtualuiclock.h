#pragma once
// A UI clock whose time moves only when told: by its owner (advance, moveTo), by a
// sleep on it, and by a loop that waits on it, whose wait jumps the time to the loop's
// next due time instead of sleeping. Headless runs use it so that hours of timers and
// idle passes run in no real time, with the same order of events as on the system clock.
//
// Its time never goes back: moveTo an earlier time is ignored.
//
// Threading: every member may be called from any thread; the time is one atomic value.
// Installing it (installUiClock) is the owner's business.

#include <atomic>
#include <cstdint>

#include "platform/ui/uiclock.h"

namespace Platform {

class VirtualUiClock : public UiClock {
public:
    explicit VirtualUiClock(std::int64_t start = 0) noexcept : now(start) {}
    VirtualUiClock(const VirtualUiClock&) = delete;
    VirtualUiClock& operator=(const VirtualUiClock&) = delete;

    std::int64_t milliseconds() override { return now.load(std::memory_order_acquire); }

    // Moves the time on by `span` (nothing for zero or less).
    void advance(std::int64_t span) noexcept;
    // Moves the time on to `time`; an earlier time changes nothing.
    void moveTo(std::int64_t time) noexcept;

    // A loop with nothing to do for `span`: the time jumps by the span and the loop does
    // not sleep (0), so it only takes a wake that is already pending. A loop that would
    // wait until woken (negative span) does wait for the wake (-1): no due time exists
    // that the clock could jump to.
    std::int32_t realWaitFor(std::int64_t span) override;
    // Moves the time on by `span` without blocking.
    void sleep(std::int32_t span) override;

protected:
    // Sets the time, also backwards: for test clocks that rewind between cases.
    void resetTime(std::int64_t time) noexcept { now.store(time, std::memory_order_release); }

private:
    std::atomic<std::int64_t> now;
};

}  // namespace Platform
