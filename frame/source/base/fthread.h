#pragma once
// Krelthorn::FThread: the base of every background thread of the program. A thread class
// overrides run (and usually getName), keeps its own stop flag and is stopped by its
// owner: set the flag, wake the thread, waitForEnd with a time limit, then delete the
// object. The object must outlive its thread.
//
// Priority levels 0 (idle) to 5 (time critical) map to system priorities through a
// table chosen by the process's priority class:
//
//   level                 0    1    2    3    4    5
//   normal class        -15   -1    0    1    2   15
//   any other class     -15   -2   -1    0    1   15
//
// An exception that escapes run is reported through the crash report hook and ends the
// thread; the body is never run again on state the exception may have left broken.
//
// Threading: start, setPriority, setProcessor, waitForEnd and terminate are for the
// owner (any one thread at a time); the getters may be called from any thread.
// setProAudio and setProAudioForCurrentThread act on the calling thread.
//
// FThreadSnapshot lists the process's threads before and after an outside library
// starts its own, so that the program can find and tune that thread.

#include <atomic>

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

namespace Platform {
struct ThreadHandle;
struct ProAudioRegistration;
}  // namespace Platform

namespace Krelthorn {

class FThread {
public:
    FThread() = default;
    FThread(const FThread&) = delete;
    FThread& operator=(const FThread&) = delete;
    // Releases the handle and a "Pro Audio" registration. It does not stop the thread.
    virtual ~FThread();

    // Stores the level. Without a thread yet: true (start applies it). With one: false
    // for a level outside 0 to 5 (still stored), else whether the system accepted the
    // level's system priority.
    virtual bool setPriority(int32 level);
    // The thread body; its result is the thread's exit code.
    virtual uint32 run();
    // The stored name, or an empty text; thread classes return their own fixed name.
    virtual const char* getName() const;

    // Stores the name, creates the thread held, applies the stored priority level and
    // lets it run. False when the object already has a thread or none can be created.
    bool start(const char* threadName);
    // Stores the index and binds the running thread to that processor (-1: every
    // processor of the process). False without a thread, for another negative index,
    // for a processor outside the process's set, or when the system refuses.
    bool setProcessor(int32 index);
    // On the thread itself: ends its current "Pro Audio" registration and, when enabled,
    // registers it anew (critical or high); then applies the stored processor.
    void setProAudio(bool enable, bool critical);
    // True when the thread has ended within the time (-1: no limit), or never started.
    bool waitForEnd(int32 milliseconds);
    // Gives up on a thread that did not end. A thread is never killed, since it may hold
    // a lock: an ended thread's handle is released; a running one is reported on
    // standard error and left running, and the object must then stay alive until the
    // thread ends (waitForEnd still tells when).
    void terminate();

    Platform::ThreadHandle* getHandle() const noexcept {
        return handle.load(std::memory_order_acquire);
    }
    uint32 getThreadId() const noexcept { return threadId.load(std::memory_order_acquire); }
    int32 getPriority() const noexcept { return priority.load(std::memory_order_acquire); }
    int32 getProcessor() const noexcept { return processor.load(std::memory_order_acquire); }
    bool isStarted() const noexcept { return started.load(std::memory_order_acquire); }
    Platform::ProAudioRegistration* getProAudioTask() const noexcept { return proAudioTask; }

    // Whether threads can be registered for "Pro Audio" scheduling; when not, callers
    // raise the priority of such threads instead.
    static bool isProAudioAvailable();
    // For threads that are not FThread objects, on the thread itself: ends the previous
    // registration when given, then registers the calling thread as setProAudio does.
    // Returns the new registration (null when disabled or refused); the caller ends it
    // with a later call.
    [[nodiscard]] static Platform::ProAudioRegistration* setProAudioForCurrentThread(
        bool enable, bool critical, Platform::ProAudioRegistration* previous);
    // Puts the process into the high (true) or normal priority class; returns true.
    static bool setProcessPriorityHigh(bool high);
    // The system's dynamic priority boost: this system has none, so always false.
    static bool setProcessPriorityBoost(bool enable);

    // The crash report's hook, called on the failing thread with a description of what
    // escaped its body. Without one, the report goes to standard error.
    using CrashReportHook = void (*)(FThread& thread, const char* description);
    static void setCrashReportHook(CrashReportHook hook) noexcept;
    // The exit code of a thread whose body ended through an exception.
    static constexpr uint32 kCrashedExitCode = 0xFFFFFFFFu;

protected:
    // Writes the crash report for this thread (the hook, or standard error).
    static void reportCrash(FThread& thread, const char* description);

private:
    static uint32 threadProcedure(void* argument);
    bool applyProcessor(int32 index);

    std::atomic<int32> priority{2};
    std::atomic<int32> processor{-1};
    std::atomic<bool> started{false};
    String name;  // written by start before the thread exists
    std::atomic<Platform::ThreadHandle*> handle{nullptr};
    std::atomic<uint32> threadId{0};
    Platform::ProAudioRegistration* proAudioTask = nullptr;  // only the thread itself
};

}  // namespace Krelthorn

// Lists the process's threads, then finds those that appeared since.
class FThreadSnapshot {
public:
    static constexpr Krelthorn::int32 kMaxIds = 256;
    static constexpr Krelthorn::int32 kMaxNewIds = 32;

    FThreadSnapshot() = default;

    // Up to kMaxIds ids of the process's threads; -1 when they cannot be listed.
    static Krelthorn::int32 enumerate(Krelthorn::uint32 (&threadIds)[kMaxIds]);
    // Lists the threads now; true when that worked.
    bool take();
    // Lists again; when there are more threads than at take, records the ids that were
    // not there then (each once, at most kMaxNewIds). When threads ended meanwhile so
    // that the number did not grow, nothing is found.
    void findNew();
    // A handle to the recorded new thread at the index, for setting its priority and
    // affinity; the caller closes it with Platform::closeThread. Null for a bad index
    // or when that thread has gone.
    [[nodiscard]] Platform::ThreadHandle* openNew(Krelthorn::int32 index) const;

    Krelthorn::int32 getCount() const noexcept { return count; }
    Krelthorn::int32 getNewCount() const noexcept { return newCount; }
    Krelthorn::uint32 getNewId(Krelthorn::int32 index) const noexcept {
        return index >= 0 && index < newCount ? newIds[index] : 0;
    }

private:
    Krelthorn::uint32 ids[kMaxIds] = {};
    Krelthorn::int32 count = 0;
    Krelthorn::uint32 newIds[kMaxNewIds] = {};
    Krelthorn::int32 newCount = 0;
};

// Suspends the calling thread for that many milliseconds; 0 yields the processor.
void sleepMilliseconds(Krelthorn::int32 milliseconds);
