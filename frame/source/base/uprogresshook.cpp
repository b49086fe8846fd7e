#include "frame/source/base/uprogresshook.h"

#include <utility>

#include "frame/source/base/fdependencies.h"
#include "platform/kernel/clock.h"

namespace {

// Input is processed at most this often (a mouse button at once), deferred changes
// delivered and windows painted at most this often, in milliseconds.
constexpr std::uint32_t kUphMessageInterval = 250;
constexpr std::int32_t kUphFlushInterval = 30;

}  // namespace

// ---------------------------------------------------------------------------------
// UBusyPump

UBusyPump::UBusyPump(TickSource ticks, FDependencies* deliveringRegistry)
    : tickSource(std::move(ticks)), registry(deliveringRegistry) {}

UBusyPump& UBusyPump::program() {
    static UBusyPump pump;
    return pump;
}

void UBusyPump::setController(UBusyPumpController* uiController) noexcept {
    controller.store(uiController, std::memory_order_release);
}

UBusyPumpController* UBusyPump::getController() const noexcept {
    return controller.load(std::memory_order_acquire);
}

std::uint32_t UBusyPump::readTicks() const {
    if (tickSource) return tickSource();
    // The tick count wraps like the system's 32-bit one; the comparisons below are
    // written for that.
    return static_cast<std::uint32_t>(Platform::monotonicMilliseconds());
}

void UBusyPump::pumpWhileBusy() {
    const std::uint32_t now = readTicks();
    UBusyPumpController* ui = getController();
    const bool wasInIdle = ui ? ui->setInIdle(true) : false;

    const std::uint32_t sincePump = now - lastPump.load(std::memory_order_relaxed);
    if (ui && (sincePump > kUphMessageInterval || ui->isMouseButtonQueued())) {
        ui->processMessage();
        lastPump.store(now, std::memory_order_relaxed);
    } else {
        // Signed, so that a last flush "in the future" (the first call, with the tick
        // count past the half of its range) flushes too.
        const auto sinceFlush =
            static_cast<std::int32_t>(now - lastFlush.load(std::memory_order_relaxed));
        if (sinceFlush > kUphFlushInterval || sinceFlush < 0) {
            FDependencies* deps = registry ? registry : FDependencies::getInstance();
            if (deps) deps->flushDeferred();
            if (ui) ui->idleAndPaint();
            lastFlush.store(now, std::memory_order_relaxed);
        }
    }

    if (ui) ui->setInIdle(wasInIdle);
}

void UBusyPump::idleAndPaint() {
    if (UBusyPumpController* ui = getController()) ui->idleAndPaint();
}

// ---------------------------------------------------------------------------------
// UProgressHook

bool UProgressHook::isActive() { return depth.load(std::memory_order_relaxed) > 0; }

bool UProgressHook::isCanceled() {
    bool* flag = cancelFlag.load(std::memory_order_acquire);
    return flag && std::atomic_ref<bool>(*flag).load();
}

void UProgressHook::begin() { depth.fetch_add(1, std::memory_order_relaxed); }

void UProgressHook::end() { depth.fetch_sub(1, std::memory_order_relaxed); }

void UProgressHook::setText(const char* /*text*/) {}

void UProgressHook::setCancelFlag(bool* flag) { cancelFlag.store(flag, std::memory_order_release); }

bool* UProgressHook::getCancelFlag() { return cancelFlag.load(std::memory_order_acquire); }

void UProgressHook::setMinimum(std::int32_t /*minimum*/) {}

void UProgressHook::setMaximum(std::int32_t /*maximum*/) {}

void UProgressHook::setProgress(std::int32_t /*progress*/) {}

std::int32_t UProgressHook::getProgress() { return 0; }

void UProgressHook::advance(std::int32_t /*step*/) {}

void UProgressHook::setOption(bool on) { option.store(on, std::memory_order_relaxed); }

bool UProgressHook::getOption() { return option.load(std::memory_order_relaxed); }

std::int32_t UProgressHook::getScale() { return scale.load(std::memory_order_relaxed); }

void UProgressHook::cancel() {
    if (bool* flag = cancelFlag.load(std::memory_order_acquire))
        std::atomic_ref<bool>(*flag).store(true);
}

void UProgressHook::pumpWhileBusy() { UBusyPump::program().pumpWhileBusy(); }

void UProgressHook::idleAndPaint() { UBusyPump::program().idleAndPaint(); }
