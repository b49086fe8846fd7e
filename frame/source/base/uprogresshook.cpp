#include "frame/source/base/uprogresshook.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "frame/source/base/fdependencies.h"
#include "frame/source/gui/uvalue.h"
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

void UBusyPump::setTickSource(TickSource ticks) {
    tickSource = std::move(ticks);
    lastPump.store(0, std::memory_order_relaxed);
    lastFlush.store(0, std::memory_order_relaxed);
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

UProgressHook::UProgressHook() : option(new UValue) {}

UProgressHook::~UProgressHook() {
    if (progress) progress->releaseCount();
    if (textOutput) textOutput->releaseCount();
    option->releaseCount();
}

void UProgressHook::setProgressValue(UValue* value) {
    if (value) value->addRefCount();
    UValue* old = std::exchange(progress, value);
    if (old) old->releaseCount();
}

void UProgressHook::setTextOutput(UValue* value) {
    if (value) value->addRefCount();
    UValue* old = std::exchange(textOutput, value);
    if (old) old->releaseCount();
}

bool UProgressHook::isActive() { return depth.load(std::memory_order_relaxed) > 0; }

bool UProgressHook::isCanceled() {
    bool* flag = cancelFlag.load(std::memory_order_acquire);
    return flag && std::atomic_ref<bool>(*flag).load();
}

void UProgressHook::begin() { depth.fetch_add(1, std::memory_order_relaxed); }

void UProgressHook::end() { depth.fetch_sub(1, std::memory_order_relaxed); }

void UProgressHook::setText(const char* text) {
    if (textOutput) static_cast<Krelthorn::IValue*>(textOutput)->setText(text ? text : "");
}

void UProgressHook::setCancelFlag(bool* flag) { cancelFlag.store(flag, std::memory_order_release); }

bool* UProgressHook::getCancelFlag() { return cancelFlag.load(std::memory_order_acquire); }

void UProgressHook::setMinimum(std::int32_t minimum) {
    if (progress) progress->setMin(minimum);
}

void UProgressHook::setMaximum(std::int32_t maximum) {
    if (progress) progress->setMax(maximum);
}

void UProgressHook::setProgress(std::int32_t value) {
    if (progress) progress->setInt(value);
}

std::int32_t UProgressHook::getProgress() { return progress ? progress->getInt() : 0; }

void UProgressHook::advance(std::int32_t step) {
    if (!progress) return;
    // In 64 bits: a step past the 32-bit range ends at its edge instead of wrapping.
    const std::int64_t next = static_cast<std::int64_t>(progress->getInt()) + step;
    progress->setInt(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(next, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max())));
}

void UProgressHook::setOption(bool on) { option->setInt(on ? 1 : 0); }

bool UProgressHook::getOption() { return option->getInt() != 0; }

std::int32_t UProgressHook::getScale() { return scale.load(std::memory_order_relaxed); }

void UProgressHook::cancel() {
    if (bool* flag = cancelFlag.load(std::memory_order_acquire))
        std::atomic_ref<bool>(*flag).store(true);
}

void UProgressHook::pumpWhileBusy() { UBusyPump::program().pumpWhileBusy(); }

void UProgressHook::idleAndPaint() { UBusyPump::program().idleAndPaint(); }
