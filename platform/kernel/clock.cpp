#include "platform/kernel/clock.h"

#include <cerrno>
#include <ctime>

#include <sched.h>

namespace Platform {

std::int64_t monotonicMilliseconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMilliseconds(std::int32_t milliseconds) noexcept {
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal handler interrupts the sleep; sleep on for the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace Platform
