#include "frame/source/gui/utextwidth.h"

#include <atomic>

namespace {

std::atomic<UTextWidthMeasurer> gTextWidthMeasurer{nullptr};

}  // namespace

void setTextWidthMeasurer(UTextWidthMeasurer measurer) noexcept {
    gTextWidthMeasurer.store(measurer, std::memory_order_release);
}

UTextWidthMeasurer getTextWidthMeasurer() noexcept {
    return gTextWidthMeasurer.load(std::memory_order_acquire);
}

std::int32_t measureSchemeTextWidth(const char* text, std::int32_t schemeFont, bool bold) {
    if (!text || !*text) return 0;
    const UTextWidthMeasurer measurer = getTextWidthMeasurer();
    if (!measurer) return 0;
    const std::int32_t width = measurer(text, schemeFont, bold);
    return width > 0 ? width : 0;
}
