#pragma once
// The program's millisecond clock and sleep.
//
// Threading: safe from any thread.

#include <cstdint>

namespace Platform {

// Milliseconds of a clock that only moves forward: changes of the wall clock do not
// affect it, so differences of two readings measure elapsed time.
std::int64_t monotonicMilliseconds() noexcept;

// Suspends the calling thread for at least that long; 0 (or a negative value) only
// yields the processor to another ready thread.
void sleepMilliseconds(std::int32_t milliseconds) noexcept;

}  // namespace Platform
