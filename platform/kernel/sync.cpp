#include "platform/kernel/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Platform {

// One thread's wait, linked into the waiter list of every object it names. `taken` is
// set by whoever hands the objects over, under the shared lock.
struct WaitRecord {
    WaitRecord(Waitable* const* list, std::int32_t size, bool every, std::uint64_t self)
        : objects(list), count(size), all(every), thread(self) {}

    Waitable* const* objects;
    std::int32_t count;
    bool all;
    std::uint64_t thread;
    std::int32_t taken = kWaitTimedOut;
    std::condition_variable wakeUp;
};

namespace {

// Every object's state and waiter list lives under this lock, so that a wait for
// several objects can look at and take all of them in one step.
std::mutex syncStateLock;

std::atomic<std::uint64_t> syncNextThreadToken{1};

// A small number that no other living thread has; mutex ownership is recorded by it.
std::uint64_t syncThreadToken() {
    thread_local const std::uint64_t token =
        syncNextThreadToken.fetch_add(1, std::memory_order_relaxed);
    return token;
}

}  // namespace

struct WaitEngine {
    // Takes what the record waits for when it is available now. Under the lock.
    static bool tryTake(WaitRecord& record) {
        if (record.all) {
            for (std::int32_t i = 0; i < record.count; ++i) {
                if (!record.objects[i]->isAvailableTo(record.thread)) return false;
            }
            for (std::int32_t i = 0; i < record.count; ++i) {
                record.objects[i]->takeFor(record.thread);
            }
            record.taken = 0;
            return true;
        }
        for (std::int32_t i = 0; i < record.count; ++i) {
            if (record.objects[i]->isAvailableTo(record.thread)) {
                record.objects[i]->takeFor(record.thread);
                record.taken = i;
                return true;
            }
        }
        return false;
    }

    static void serve(Waitable& object) {
        for (WaitRecord* record : object.waiters) {
            if (record->taken < 0 && tryTake(*record)) record->wakeUp.notify_one();
        }
    }

    static void enlist(WaitRecord& record) {
        for (std::int32_t i = 0; i < record.count; ++i) {
            record.objects[i]->waiters.push_back(&record);
        }
    }

    static void delist(WaitRecord& record) {
        for (std::int32_t i = 0; i < record.count; ++i) {
            auto& list = record.objects[i]->waiters;
            list.erase(std::find(list.begin(), list.end(), &record));
        }
    }

    static std::int32_t wait(Waitable* const* objects, std::int32_t count, bool all,
                             std::int32_t milliseconds) {
        if (!objects || count < 1 || count > kMaxWaitObjects) return kWaitFailed;
        for (std::int32_t i = 0; i < count; ++i) {
            if (!objects[i]) return kWaitFailed;
            for (std::int32_t j = 0; j < i; ++j) {
                if (objects[j] == objects[i]) return kWaitFailed;
            }
        }
        WaitRecord record{objects, count, all, syncThreadToken()};
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));

        std::unique_lock<std::mutex> guard(syncStateLock);
        for (std::int32_t i = 0; i < count; ++i) {
            if (!objects[i]->isUsable()) return kWaitFailed;
        }
        if (tryTake(record)) return record.taken;
        if (milliseconds == 0) return kWaitTimedOut;

        enlist(record);
        while (record.taken < 0) {
            if (milliseconds < 0) {
                record.wakeUp.wait(guard);
            } else if (record.wakeUp.wait_until(guard, deadline) == std::cv_status::timeout) {
                break;  // a hand-over that raced with the time-out is checked below
            }
        }
        delist(record);
        return record.taken;
    }
};

Waitable::~Waitable() = default;

bool Waitable::wait(std::int32_t milliseconds) {
    Waitable* self = this;
    return WaitEngine::wait(&self, 1, false, milliseconds) == 0;
}

std::int32_t Waitable::waitingThreads() const {
    std::lock_guard<std::mutex> guard(syncStateLock);
    std::int32_t waiting = 0;
    for (const WaitRecord* record : waiters) {
        if (record->taken < 0) ++waiting;
    }
    return waiting;
}

void Waitable::serveWaiters() { WaitEngine::serve(*this); }

std::int32_t waitForObjects(Waitable* const* objects, std::int32_t count, bool waitAll,
                            std::int32_t milliseconds) {
    return WaitEngine::wait(objects, count, waitAll, milliseconds);
}

// --- Event

Event::Event(bool manual, bool initiallySet) : manualReset(manual), signaled(initiallySet) {}

void Event::set() {
    std::lock_guard<std::mutex> guard(syncStateLock);
    signaled = true;
    serveWaiters();
}

void Event::reset() {
    std::lock_guard<std::mutex> guard(syncStateLock);
    signaled = false;
}

void Event::pulse() {
    std::lock_guard<std::mutex> guard(syncStateLock);
    signaled = true;
    serveWaiters();
    signaled = false;
}

bool Event::isAvailableTo(std::uint64_t) const { return signaled; }

void Event::takeFor(std::uint64_t) {
    if (!manualReset) signaled = false;
}

// --- Semaphore

Semaphore::Semaphore(std::int32_t initialCount, std::int32_t maximumCount)
    : valid(maximumCount > 0 && initialCount >= 0 && initialCount <= maximumCount),
      maximum(maximumCount),
      units(valid ? initialCount : 0) {}

bool Semaphore::release(std::int32_t count, std::int32_t* previousCount) {
    std::lock_guard<std::mutex> guard(syncStateLock);
    if (!valid || count < 1 || count > maximum - units) return false;
    if (previousCount) *previousCount = units;
    units += count;
    serveWaiters();
    return true;
}

bool Semaphore::isAvailableTo(std::uint64_t) const { return units > 0; }

void Semaphore::takeFor(std::uint64_t) { --units; }

// --- Mutex

bool Mutex::unlock() {
    std::lock_guard<std::mutex> guard(syncStateLock);
    if (depth == 0 || owner != syncThreadToken()) return false;
    if (--depth == 0) {
        owner = 0;
        serveWaiters();
    }
    return true;
}

bool Mutex::isAvailableTo(std::uint64_t thread) const { return depth == 0 || owner == thread; }

void Mutex::takeFor(std::uint64_t thread) {
    owner = thread;
    ++depth;
}

}  // namespace Platform
