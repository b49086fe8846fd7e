#include "platform/ui/uithread.h"

#include <atomic>
#include <cstdint>

#include "platform/kernel/thread.h"

namespace Platform {

namespace {

// The kernel's id of the UI thread; 0 (no thread has it) when none is noted.
std::atomic<std::uint32_t> uithreadId{0};

}  // namespace

void markUiThread() noexcept { uithreadId.store(currentThreadId(), std::memory_order_release); }

void clearUiThread() noexcept { uithreadId.store(0, std::memory_order_release); }

bool hasUiThread() noexcept { return uithreadId.load(std::memory_order_acquire) != 0; }

bool isUiThread() noexcept {
    const std::uint32_t id = uithreadId.load(std::memory_order_acquire);
    return id != 0 && id == currentThreadId();
}

}  // namespace Platform
