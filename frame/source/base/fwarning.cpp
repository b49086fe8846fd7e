#include "frame/source/base/fwarning.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<FWarningSink> warningSinkOfProgram{nullptr};

}  // namespace

void showWarning(const char* text) {
    if (!text) text = "";
    if (const FWarningSink sink = warningSinkOfProgram.load(std::memory_order_acquire)) {
        sink(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

FWarningSink setWarningSink(FWarningSink sink) noexcept {
    return warningSinkOfProgram.exchange(sink, std::memory_order_acq_rel);
}
