#include "platform/ui/virtualuiclock.h"

namespace Platform {

void VirtualUiClock::advance(std::int64_t span) noexcept {
    if (span > 0) now.fetch_add(span, std::memory_order_acq_rel);
}

void VirtualUiClock::moveTo(std::int64_t time) noexcept {
    std::int64_t current = now.load(std::memory_order_acquire);
    // Another thread may move the clock meanwhile; the later of the two times wins.
    while (current < time &&
           !now.compare_exchange_weak(current, time, std::memory_order_acq_rel)) {
    }
}

std::int32_t VirtualUiClock::realWaitFor(std::int64_t span) {
    if (span < 0) return -1;
    advance(span);
    return 0;
}

void VirtualUiClock::sleep(std::int32_t span) { advance(span); }

}  // namespace Platform
