#include "platform/ui/uiclock.h"

#include <atomic>
#include <limits>

#include "platform/kernel/clock.h"

namespace Platform {

namespace {

class SystemUiClock final : public UiClock {
public:
    std::int64_t milliseconds() override { return monotonicMilliseconds(); }
};

SystemUiClock uiclockSystem;
std::atomic<UiClock*> uiclockInstalled{nullptr};

}  // namespace

std::int32_t UiClock::realWaitFor(std::int64_t span) {
    if (span <= 0) return 0;
    constexpr std::int64_t longest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(span < longest ? span : longest);
}

void UiClock::sleep(std::int32_t span) {
    if (span > 0) sleepMilliseconds(span);
}

UiClock& systemUiClock() noexcept { return uiclockSystem; }

UiClock& uiClock() noexcept {
    UiClock* clock = uiclockInstalled.load(std::memory_order_acquire);
    return clock ? *clock : uiclockSystem;
}

std::int64_t uiMilliseconds() noexcept { return uiClock().milliseconds(); }

void uiSleep(std::int32_t span) noexcept { uiClock().sleep(span); }

UiClock* installUiClock(UiClock* clock) noexcept {
    if (clock == &uiclockSystem) clock = nullptr;
    return uiclockInstalled.exchange(clock, std::memory_order_acq_rel);
}

}  // namespace Platform
