#pragma once
// Threads of this process: creation in a held state, waiting for the end, system
// priorities, processor affinity, the list of the process's threads, and real-time
// ("Pro Audio") scheduling of the calling thread.
//
// System priorities are the relative thread priorities the program uses (kThreadPriority…
// below). Each maps to a nice value of the thread; "time critical" asks for real-time
// FIFO scheduling and, where the system does not permit it, silently falls back to the
// strongest nice value. Raising a thread above normal needs the privilege to do so
// (root, CAP_SYS_NICE or a nice/real-time resource limit); without it the system
// refuses and the thread keeps its scheduling.
//
// Threading: every function is safe from any thread. A handle belongs to whoever
// created or opened it; it must not be used after closeThread.

#include <cstdint>

namespace Platform {

struct ThreadHandle;

// A thread body; its result is the thread's exit code.
using ThreadProcedure = std::uint32_t (*)(void* argument);

// Creates a thread that is held before its body until resumeThread. Null when the
// system cannot create one. The thread's id is known at once.
ThreadHandle* createSuspendedThread(ThreadProcedure procedure, void* argument);
// Lets a held thread run its body; false for a thread that is not held.
bool resumeThread(ThreadHandle* thread);
// True when the thread's body has returned within the time (negative: no limit). False
// for a handle from openThread, whose end cannot be awaited.
bool waitForThread(ThreadHandle* thread, std::int32_t milliseconds);
// A handle to another thread of this process by id, for setting its scheduling and
// affinity; null when the process has no such thread.
ThreadHandle* openThread(std::uint32_t threadId);
// Gives the handle back. A thread still held never runs its body. A running thread is
// not stopped: it goes on and frees its resources when it ends.
void closeThread(ThreadHandle* thread);

std::uint32_t threadIdOf(const ThreadHandle* thread);
std::uint32_t currentThreadId();

// System thread priorities.
constexpr std::int32_t kThreadPriorityIdle = -15;
constexpr std::int32_t kThreadPriorityLowest = -2;
constexpr std::int32_t kThreadPriorityBelowNormal = -1;
constexpr std::int32_t kThreadPriorityNormal = 0;
constexpr std::int32_t kThreadPriorityAboveNormal = 1;
constexpr std::int32_t kThreadPriorityHighest = 2;
constexpr std::int32_t kThreadPriorityTimeCritical = 15;

// How the system schedules a thread: a nice value under the normal policy, or a FIFO
// real-time priority.
struct ThreadScheduling {
    bool realtime = false;
    std::int32_t realtimePriority = 0;  // 1 to 99 when realtime
    std::int32_t nice = 0;              // -20 to 19 when not realtime
    bool operator==(const ThreadScheduling&) const = default;
};

// What setThreadPriority applies first for a system priority; false for a value that is
// not one of the priorities above.
bool schedulingForPriority(std::int32_t priority, ThreadScheduling& scheduling);
// What "time critical" falls back to where real-time scheduling is refused.
ThreadScheduling timeCriticalFallback();

// Applies a system priority to the thread. False for an unknown priority or when the
// system refused it (the thread then keeps its scheduling). `applied`, when given,
// receives what is now in effect.
bool setThreadPriority(ThreadHandle* thread, std::int32_t priority,
                       ThreadScheduling* applied = nullptr);
// The system's view of a thread's scheduling; false when there is no such thread.
bool queryThreadScheduling(std::uint32_t threadId, ThreadScheduling& scheduling);

// The process's priority class, normal or high. It decides which table the framework's
// thread priority levels map through.
void setProcessPriorityClassHigh(bool high);
bool isProcessPriorityClassHigh();

// Processor masks hold bit n for processor n, for the first 64 processors.
bool getProcessAffinity(std::uint64_t& mask);
// False for an empty mask or when the system refuses it.
bool setThreadAffinity(ThreadHandle* thread, std::uint64_t mask);
bool getThreadAffinity(std::uint32_t threadId, std::uint64_t& mask);

// Stores the ids of up to `capacity` of this process's threads. Returns how many were
// stored, or -1 when the list cannot be read or is empty.
std::int32_t listProcessThreads(std::uint32_t* ids, std::int32_t capacity);

// "Pro Audio" scheduling of the calling thread: real-time FIFO scheduling at a high (or,
// for critical threads, higher) priority, where the system permits it.
struct ProAudioRegistration;
// Whether this process may use real-time scheduling at all.
bool isProAudioAvailable();
// Null when the system refuses; the thread's scheduling is then unchanged.
ProAudioRegistration* registerProAudioThread(bool critical);
// Gives the registered thread back the scheduling it had before and frees the record.
void revertProAudioThread(ProAudioRegistration* registration);
// Frees the record without touching the thread (for a thread that has ended).
void discardProAudioRegistration(ProAudioRegistration* registration);
// What registerProAudioThread applies.
ThreadScheduling proAudioScheduling(bool critical);

}  // namespace Platform
