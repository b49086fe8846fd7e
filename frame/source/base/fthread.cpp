#include "frame/source/base/fthread.h"

#include <cstdio>
#include <exception>

#include "platform/kernel/clock.h"
#include "platform/kernel/crashsignals.h"
#include "platform/kernel/thread.h"

namespace Krelthorn {

namespace {

constexpr int32 kThreadLevelCount = 6;

// System priority of each level, by the process's priority class.
constexpr int32 kThreadPriorityNormalClass[kThreadLevelCount] = {
    Platform::kThreadPriorityIdle,    Platform::kThreadPriorityBelowNormal,
    Platform::kThreadPriorityNormal,  Platform::kThreadPriorityAboveNormal,
    Platform::kThreadPriorityHighest, Platform::kThreadPriorityTimeCritical};
constexpr int32 kThreadPriorityOtherClass[kThreadLevelCount] = {
    Platform::kThreadPriorityIdle,        Platform::kThreadPriorityLowest,
    Platform::kThreadPriorityBelowNormal, Platform::kThreadPriorityNormal,
    Platform::kThreadPriorityAboveNormal, Platform::kThreadPriorityTimeCritical};

std::atomic<FThread::CrashReportHook> threadCrashHook{nullptr};

// The body of a thread, run under the crash guard.
struct ThreadGuardedBody {
    FThread* thread;
    uint32 result;
};

void threadRunGuardedBody(void* context) {
    auto* body = static_cast<ThreadGuardedBody*>(context);
    body->result = body->thread->run();
}

Platform::ProAudioRegistration* threadRegisterProAudio(bool enable, bool critical,
                                                       Platform::ProAudioRegistration* previous) {
    if (previous) Platform::revertProAudioThread(previous);
    return enable ? Platform::registerProAudioThread(critical) : nullptr;
}

}  // namespace

FThread::~FThread() {
    Platform::discardProAudioRegistration(proAudioTask);
    Platform::closeThread(handle.exchange(nullptr, std::memory_order_acq_rel));
}

bool FThread::setPriority(int32 level) {
    priority.store(level, std::memory_order_release);
    Platform::ThreadHandle* thread = getHandle();
    if (!thread) return true;
    if (level < 0 || level >= kThreadLevelCount) return false;
    const int32 system = Platform::isProcessPriorityClassHigh() ? kThreadPriorityOtherClass[level]
                                                                : kThreadPriorityNormalClass[level];
    return Platform::setThreadPriority(thread, system);
}

uint32 FThread::run() { return 0; }

const char* FThread::getName() const { return name.getText(); }

bool FThread::start(const char* threadName) {
    if (getHandle()) return false;
    name.assignChars(threadName ? threadName : "");
    Platform::ThreadHandle* thread = Platform::createSuspendedThread(&threadProcedure, this);
    if (!thread) return false;
    threadId.store(Platform::threadIdOf(thread), std::memory_order_release);
    handle.store(thread, std::memory_order_release);
    started.store(true, std::memory_order_release);
    setPriority(getPriority());
    Platform::resumeThread(thread);
    return true;
}

bool FThread::setProcessor(int32 index) {
    processor.store(index, std::memory_order_release);
    if (!getHandle()) return false;
    return applyProcessor(index);
}

bool FThread::applyProcessor(int32 index) {
    std::uint64_t processMask = 0;
    if (!Platform::getProcessAffinity(processMask)) return false;
    std::uint64_t mask;
    if (index == -1) {
        mask = processMask;
    } else if (index < 0) {
        return false;
    } else {
        mask = std::uint64_t{1} << (index % 64);
    }
    if ((mask & processMask) == 0) return false;
    return Platform::setThreadAffinity(getHandle(), mask);
}

void FThread::setProAudio(bool enable, bool critical) {
    proAudioTask = threadRegisterProAudio(enable, critical, proAudioTask);
    if (getHandle()) applyProcessor(getProcessor());
}

bool FThread::waitForEnd(int32 milliseconds) {
    Platform::ThreadHandle* thread = getHandle();
    if (!isStarted() || !thread) return true;
    return Platform::waitForThread(thread, milliseconds);
}

void FThread::terminate() {
    Platform::ThreadHandle* thread = getHandle();
    if (!thread) return;
    if (!Platform::waitForThread(thread, 0)) {
        std::fprintf(stderr, "FThread \"%s\" (thread %u) did not end; it is left running\n",
                     getName(), getThreadId());
        return;
    }
    Platform::closeThread(handle.exchange(nullptr, std::memory_order_acq_rel));
}

bool FThread::isProAudioAvailable() { return Platform::isProAudioAvailable(); }

Platform::ProAudioRegistration* FThread::setProAudioForCurrentThread(
    bool enable, bool critical, Platform::ProAudioRegistration* previous) {
    return threadRegisterProAudio(enable, critical, previous);
}

bool FThread::setProcessPriorityHigh(bool high) {
    Platform::setProcessPriorityClassHigh(high);
    return true;
}

bool FThread::setProcessPriorityBoost(bool) { return false; }

void FThread::setCrashReportHook(CrashReportHook hook) noexcept {
    threadCrashHook.store(hook, std::memory_order_release);
}

void FThread::reportCrash(FThread& thread, const char* description) {
    if (CrashReportHook hook = threadCrashHook.load(std::memory_order_acquire)) {
        hook(thread, description);
        return;
    }
    std::fprintf(stderr, "FThread \"%s\" (thread %u) ended by an exception: %s\n", thread.getName(),
                 thread.getThreadId(), description);
}

uint32 FThread::threadProcedure(void* argument) {
    auto* thread = static_cast<FThread*>(argument);
    // Once run has returned the object may already be gone (a thread class may hand
    // its own destruction to its thread): nothing here touches it afterwards.
    // A fault signal in the body ends it as an escaping exception does; the signal layer
    // has written its report by then.
    try {
        ThreadGuardedBody body{thread, 0};
        Platform::CrashRecord record;
        if (Platform::runGuarded(&threadRunGuardedBody, &body, record)) return body.result;
        const char* name = Platform::crashCodeName(record.code);
        char description[64];
        std::snprintf(description, sizeof description, "exception %08X %s", record.code,
                      name ? name : "");
        reportCrash(*thread, description);
    } catch (const std::exception& failure) {
        reportCrash(*thread, failure.what());
    } catch (...) {
        reportCrash(*thread, "unknown exception");
    }
    return kCrashedExitCode;
}

}  // namespace Krelthorn

// --- FThreadSnapshot

Krelthorn::int32 FThreadSnapshot::enumerate(Krelthorn::uint32 (&threadIds)[kMaxIds]) {
    return Platform::listProcessThreads(threadIds, kMaxIds);
}

bool FThreadSnapshot::take() {
    count = enumerate(ids);
    return count >= 0;
}

void FThreadSnapshot::findNew() {
    Krelthorn::uint32 now[kMaxIds];
    const Krelthorn::int32 nowCount = enumerate(now);
    if (count < 0 || count >= nowCount) return;
    for (Krelthorn::int32 i = 0; i < nowCount && newCount < kMaxNewIds; ++i) {
        bool known = false;
        for (Krelthorn::int32 j = 0; j < count && !known; ++j)
            known = ids[j] == now[i];
        for (Krelthorn::int32 j = 0; j < newCount && !known; ++j)
            known = newIds[j] == now[i];
        if (!known) newIds[newCount++] = now[i];
    }
}

Platform::ThreadHandle* FThreadSnapshot::openNew(Krelthorn::int32 index) const {
    if (index < 0 || index >= newCount) return nullptr;
    return Platform::openThread(newIds[index]);
}

void sleepMilliseconds(Krelthorn::int32 milliseconds) { Platform::sleepMilliseconds(milliseconds); }
