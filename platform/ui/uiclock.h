#pragma once
// The clock of the UI thread's event loop: timers, idle passes and delayed messages
// read time only through it, so that tests can put a clock of their own in its place.
//
// Milliseconds are 64-bit and monotonic: they never wrap in the program's lifetime and
// changes of the wall clock do not move them.
//
// Threading: uiMilliseconds and uiSleep may be called from any thread. Install a clock
// before the UI controller is made and take it out after the controller is gone; the
// installed clock must outlive its installation.

#include <cstdint>

namespace Platform {

class UiClock {
public:
    virtual ~UiClock() = default;

    // The current time in milliseconds; never smaller than an earlier reading.
    virtual std::int64_t milliseconds() = 0;

    // How long (real milliseconds, at most INT32_MAX; a negative value waits until
    // woken) a loop that has nothing to do for `span` milliseconds of this clock sleeps.
    // The system clock answers the span itself; a virtual clock, whose time moves only
    // when its owner moves it, decides for itself (not at all, a bounded wait, or
    // advancing its own time by the span first).
    virtual std::int32_t realWaitFor(std::int64_t span);

    // Suspends the calling thread for `span` milliseconds of this clock (nothing for
    // zero or less). The system clock really sleeps; a virtual clock moves its time on.
    virtual void sleep(std::int32_t span);
};

// CLOCK_MONOTONIC in milliseconds. Lives for the whole process.
UiClock& systemUiClock() noexcept;

// The clock in force: the system clock unless another is installed.
UiClock& uiClock() noexcept;
std::int64_t uiMilliseconds() noexcept;
// uiClock().sleep(span).
void uiSleep(std::int32_t span) noexcept;

// Installs a clock (null puts the system clock back) and returns the one installed
// before (null when that was the system clock).
UiClock* installUiClock(UiClock* clock) noexcept;

}  // namespace Platform
