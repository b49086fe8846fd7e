#include "platform/kernel/thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

// A handle either to a thread this layer created (`own`) or to any thread of the
// process opened by id. An own thread and its creator share the record: whichever lets
// go last frees it, so the creator may close the handle while the thread still runs.
struct ThreadHandle {
    enum class Gate { held, resumed, abandoned };

    bool own = false;
    std::uint32_t threadId = 0;

    // Own threads only; the fields below `references` change under `lock`.
    ThreadProcedure procedure = nullptr;
    void* argument = nullptr;
    pthread_t thread{};
    std::atomic<int> references{1};
    std::mutex lock;
    std::condition_variable changed;
    Gate gate = Gate::held;
    bool idKnown = false;
    bool ended = false;
};

namespace {

constexpr int kThreadTimeCriticalFifo = 40;
constexpr int kThreadProAudioFifo = 50;
constexpr int kThreadProAudioCriticalFifo = 60;
// CAP_SYS_NICE: the capability to raise priorities and use real-time scheduling.
constexpr int kThreadCapSysNiceBit = 23;

std::atomic<bool> threadProcessClassHigh{false};

void threadDropReference(ThreadHandle* handle) {
    if (handle->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete handle;
}

void* threadTrampoline(void* argument) {
    auto* handle = static_cast<ThreadHandle*>(argument);
    bool run = false;
    {
        std::unique_lock<std::mutex> guard(handle->lock);
        handle->threadId = static_cast<std::uint32_t>(gettid());
        handle->idKnown = true;
        handle->changed.notify_all();
        handle->changed.wait(guard, [handle] { return handle->gate != ThreadHandle::Gate::held; });
        run = handle->gate == ThreadHandle::Gate::resumed;
    }
    if (run) handle->procedure(handle->argument);
    {
        std::lock_guard<std::mutex> guard(handle->lock);
        handle->ended = true;
        handle->changed.notify_all();
    }
    threadDropReference(handle);
    return nullptr;
}

bool threadApplyScheduling(std::uint32_t threadId, const ThreadScheduling& wanted) {
    const pid_t id = static_cast<pid_t>(threadId);
    if (wanted.realtime) {
        sched_param parameter{};
        parameter.sched_priority = wanted.realtimePriority;
        return sched_setscheduler(id, SCHED_FIFO, &parameter) == 0;
    }
    const int policy = sched_getscheduler(id);
    if (policy < 0) return false;
    if ((policy & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) {
        sched_param parameter{};
        if (sched_setscheduler(id, SCHED_OTHER, &parameter) != 0) return false;
    }
    return setpriority(PRIO_PROCESS, static_cast<id_t>(id), wanted.nice) == 0;
}

// Tries the wanted scheduling; when the system refuses part of it, puts back what the
// thread had, so that a refusal changes nothing.
bool threadChangeScheduling(std::uint32_t threadId, const ThreadScheduling& wanted) {
    ThreadScheduling before;
    if (!queryThreadScheduling(threadId, before)) return false;
    if (threadApplyScheduling(threadId, wanted)) return true;
    threadApplyScheduling(threadId, before);
    return false;
}

bool threadReadCapSysNice() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    bool permitted = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "CapEff:", 7) == 0) {
            const unsigned long long caps = std::strtoull(line + 7, nullptr, 16);
            permitted = (caps >> kThreadCapSysNiceBit) & 1u;
            break;
        }
    }
    std::fclose(status);
    return permitted;
}

}  // namespace

struct ProAudioRegistration {
    std::uint32_t threadId;
    ThreadScheduling previous;
};

// --- Threads

ThreadHandle* createSuspendedThread(ThreadProcedure procedure, void* argument) {
    if (!procedure) return nullptr;
    auto* handle = new ThreadHandle;
    handle->own = true;
    handle->procedure = procedure;
    handle->argument = argument;
    handle->references.store(2, std::memory_order_relaxed);  // the creator and the thread
    if (pthread_create(&handle->thread, nullptr, &threadTrampoline, handle) != 0) {
        delete handle;
        return nullptr;
    }
    std::unique_lock<std::mutex> guard(handle->lock);
    handle->changed.wait(guard, [handle] { return handle->idKnown; });
    return handle;
}

bool resumeThread(ThreadHandle* handle) {
    if (!handle || !handle->own) return false;
    std::lock_guard<std::mutex> guard(handle->lock);
    if (handle->gate != ThreadHandle::Gate::held) return false;
    handle->gate = ThreadHandle::Gate::resumed;
    handle->changed.notify_all();
    return true;
}

bool waitForThread(ThreadHandle* handle, std::int32_t milliseconds) {
    if (!handle || !handle->own) return false;
    std::unique_lock<std::mutex> guard(handle->lock);
    auto ended = [handle] { return handle->ended; };
    if (milliseconds < 0) {
        handle->changed.wait(guard, ended);
        return true;
    }
    return handle->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ended);
}

ThreadHandle* openThread(std::uint32_t threadId) {
    if (threadId == 0) return nullptr;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u", threadId);
    struct stat info {};
    if (stat(path, &info) != 0) return nullptr;
    auto* handle = new ThreadHandle;
    handle->threadId = threadId;
    return handle;
}

void closeThread(ThreadHandle* handle) {
    if (!handle) return;
    if (!handle->own) {
        delete handle;
        return;
    }
    bool join = false;
    {
        std::lock_guard<std::mutex> guard(handle->lock);
        if (handle->gate == ThreadHandle::Gate::held) {
            handle->gate = ThreadHandle::Gate::abandoned;
            handle->changed.notify_all();
        }
        // An ended or abandoned thread is about to leave: collect it. A running one
        // (possibly the caller itself) frees its resources on its own when it ends.
        join = handle->ended || handle->gate == ThreadHandle::Gate::abandoned;
    }
    if (join) {
        pthread_join(handle->thread, nullptr);
    } else {
        pthread_detach(handle->thread);
    }
    threadDropReference(handle);
}

std::uint32_t threadIdOf(const ThreadHandle* handle) { return handle ? handle->threadId : 0; }

std::uint32_t currentThreadId() { return static_cast<std::uint32_t>(gettid()); }

// --- Priorities

bool schedulingForPriority(std::int32_t priority, ThreadScheduling& scheduling) {
    ThreadScheduling result;
    switch (priority) {
        case kThreadPriorityIdle:
            result.nice = 19;
            break;
        case kThreadPriorityLowest:
            result.nice = 10;
            break;
        case kThreadPriorityBelowNormal:
            result.nice = 5;
            break;
        case kThreadPriorityNormal:
            result.nice = 0;
            break;
        case kThreadPriorityAboveNormal:
            result.nice = -5;
            break;
        case kThreadPriorityHighest:
            result.nice = -10;
            break;
        case kThreadPriorityTimeCritical:
            result.realtime = true;
            result.realtimePriority = kThreadTimeCriticalFifo;
            break;
        default:
            return false;
    }
    scheduling = result;
    return true;
}

ThreadScheduling timeCriticalFallback() {
    ThreadScheduling result;
    result.nice = -20;
    return result;
}

bool setThreadPriority(ThreadHandle* handle, std::int32_t priority, ThreadScheduling* applied) {
    ThreadScheduling wanted;
    if (!handle || !schedulingForPriority(priority, wanted)) return false;
    bool ok = threadChangeScheduling(handle->threadId, wanted);
    if (!ok && wanted.realtime)
        ok = threadChangeScheduling(handle->threadId, timeCriticalFallback());
    if (applied) queryThreadScheduling(handle->threadId, *applied);
    return ok;
}

bool queryThreadScheduling(std::uint32_t threadId, ThreadScheduling& scheduling) {
    const pid_t id = static_cast<pid_t>(threadId);
    if (id <= 0) return false;
    const int policy = sched_getscheduler(id);
    if (policy < 0) return false;
    ThreadScheduling result;
    const int base = policy & ~SCHED_RESET_ON_FORK;
    if (base == SCHED_FIFO || base == SCHED_RR) {
        sched_param parameter{};
        if (sched_getparam(id, &parameter) != 0) return false;
        result.realtime = true;
        result.realtimePriority = parameter.sched_priority;
    } else {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
        if (nice == -1 && errno != 0) return false;
        result.nice = nice;
    }
    scheduling = result;
    return true;
}

void setProcessPriorityClassHigh(bool high) {
    threadProcessClassHigh.store(high, std::memory_order_release);
}

bool isProcessPriorityClassHigh() { return threadProcessClassHigh.load(std::memory_order_acquire); }

// --- Affinity

bool getProcessAffinity(std::uint64_t& mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(getpid(), sizeof set, &set) != 0) return false;
    std::uint64_t result = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) result |= std::uint64_t{1} << cpu;
    }
    mask = result;
    return true;
}

bool setThreadAffinity(ThreadHandle* handle, std::uint64_t mask) {
    if (!handle || mask == 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu) {
        if ((mask >> cpu) & 1u) CPU_SET(cpu, &set);
    }
    return sched_setaffinity(static_cast<pid_t>(handle->threadId), sizeof set, &set) == 0;
}

bool getThreadAffinity(std::uint32_t threadId, std::uint64_t& mask) {
    if (threadId == 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(static_cast<pid_t>(threadId), sizeof set, &set) != 0) return false;
    std::uint64_t result = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) result |= std::uint64_t{1} << cpu;
    }
    mask = result;
    return true;
}

// --- Thread list

std::int32_t listProcessThreads(std::uint32_t* ids, std::int32_t capacity) {
    if (!ids || capacity < 1) return -1;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    std::int32_t count = 0;
    while (count < capacity) {
        const dirent* entry = readdir(tasks);
        if (!entry) break;
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || id == 0) continue;  // "." and ".."
        ids[count++] = static_cast<std::uint32_t>(id);
    }
    closedir(tasks);
    return count > 0 ? count : -1;
}

// --- Pro Audio

bool isProAudioAvailable() {
    static const bool available = [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) return true;
        return threadReadCapSysNice();
    }();
    return available;
}

ThreadScheduling proAudioScheduling(bool critical) {
    ThreadScheduling result;
    result.realtime = true;
    result.realtimePriority = critical ? kThreadProAudioCriticalFifo : kThreadProAudioFifo;
    return result;
}

ProAudioRegistration* registerProAudioThread(bool critical) {
    const std::uint32_t self = currentThreadId();
    ThreadScheduling previous;
    if (!queryThreadScheduling(self, previous)) return nullptr;
    if (!threadApplyScheduling(self, proAudioScheduling(critical))) return nullptr;
    return new ProAudioRegistration{self, previous};
}

void revertProAudioThread(ProAudioRegistration* registration) {
    if (!registration) return;
    threadApplyScheduling(registration->threadId, registration->previous);
    delete registration;
}

void discardProAudioRegistration(ProAudioRegistration* registration) { delete registration; }

}  // namespace Platform
