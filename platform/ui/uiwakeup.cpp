#include "platform/ui/uiwakeup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/kernel/clock.h"

namespace Platform {

UiWakeup::UiWakeup() {
    eventDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventDescriptor < 0)
        std::fprintf(stderr, "UI wakeup: no event descriptor (%s); the loop only polls\n",
                     std::strerror(errno));
}

UiWakeup::~UiWakeup() {
    if (eventDescriptor >= 0) ::close(eventDescriptor);
}

void UiWakeup::wake() noexcept {
    if (eventDescriptor < 0) return;
    const std::uint64_t one = 1;
    // EAGAIN means the counter is full, which is as woken as it gets; write(2) is
    // async-signal-safe.
    const int saved = errno;
    while (::write(eventDescriptor, &one, sizeof one) < 0 && errno == EINTR) {
    }
    errno = saved;
}

bool UiWakeup::wait(std::int32_t milliseconds) noexcept {
    if (eventDescriptor < 0) {
        // Without a descriptor nobody can wake us; sleep the time out in short steps
        // so a forever wait still comes back to the loop.
        sleepMilliseconds(milliseconds < 0 || milliseconds > 10 ? 10 : milliseconds);
        return false;
    }
    const std::int64_t start = monotonicMilliseconds();
    for (;;) {
        std::int32_t left = -1;
        if (milliseconds >= 0) {
            const std::int64_t elapsed = monotonicMilliseconds() - start;
            left = elapsed >= milliseconds ? 0 : static_cast<std::int32_t>(milliseconds - elapsed);
        }
        pollfd entry{eventDescriptor, POLLIN, 0};
        const int ready = ::poll(&entry, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        std::uint64_t count = 0;
        // Reading resets the counter: every wake so far is taken at once.
        if (::read(eventDescriptor, &count, sizeof count) == sizeof count) return true;
        if (errno == EINTR) continue;
        // Another reader took it (EAGAIN): wait on for the rest of the time.
        if (left == 0) return false;
    }
}

UiWakeup& uiWakeup() noexcept {
    // Never destroyed: threads may still wake the loop while statics are torn down.
    static UiWakeup* const instance = new UiWakeup;
    return *instance;
}

void wakeUiThread() noexcept { uiWakeup().wake(); }

}  // namespace Platform
