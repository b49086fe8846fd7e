#pragma once
// The program's locks.
//
// FLock (and FRecursiveLock, the same lock under a second class name): a recursive
// critical section. The owning thread may lock again and must unlock as often; tryLock
// never waits.
//
// FRwLock: many readers or one writer. The writer may lock again and may also take the
// shared side while it writes. There is no fairness: a steady flow of readers keeps a
// writer waiting. A thread that holds the shared side must not ask for the exclusive
// side (the writer waits until no reader is inside, itself included); debug builds stop
// the program with a message instead of deadlocking.
//
// Threading: every operation may be called from any thread.

#include <mutex>

#include "frame/source/base/ftypes.h"
#include "platform/kernel/sync.h"

class FLock {
public:
    // The name only labels the lock where it is created; it is not kept.
    explicit FLock(const char* name = "FLock");
    FLock(const FLock&) = delete;
    FLock& operator=(const FLock&) = delete;

    void lock() { section.lock(); }
    void unlock() { section.unlock(); }
    // Enters without waiting when the lock is free or already the caller's.
    bool tryLock() { return section.try_lock(); }

private:
    std::recursive_mutex section;
};

class FRecursiveLock : public FLock {
public:
    explicit FRecursiveLock(const char* name = "FRecursiveLock") : FLock(name) {}
};

// Holds an FLock for the life of the scope.
class FLockGuard {
public:
    explicit FLockGuard(FLock& held) : target(held) { target.lock(); }
    FLockGuard(const FLockGuard&) = delete;
    FLockGuard& operator=(const FLockGuard&) = delete;
    ~FLockGuard() { target.unlock(); }

private:
    FLock& target;
};

class FRwLock {
public:
    // The name only labels the lock where it is created; it is not kept.
    explicit FRwLock(const char* name = "FRwLock");
    FRwLock(const FRwLock&) = delete;
    FRwLock& operator=(const FRwLock&) = delete;

    void lockShared();
    void unlockShared();
    void lockExclusive();
    void unlockExclusive();
    bool isValid() const noexcept { return readers.isValid(); }

private:
    // The writer holds `mutex` from lockExclusive to unlockExclusive; readers hold it
    // only while they count themselves in or out. `readers` counts the readers inside;
    // `noReaders` is set while that count is 0.
    Platform::Mutex mutex;
    Platform::Event noReaders{true, true};
    Platform::Semaphore readers{0, 0x7FFFFFFF};
};

class FSharedLockGuard {
public:
    explicit FSharedLockGuard(FRwLock& held) : target(held) { target.lockShared(); }
    FSharedLockGuard(const FSharedLockGuard&) = delete;
    FSharedLockGuard& operator=(const FSharedLockGuard&) = delete;
    ~FSharedLockGuard() { target.unlockShared(); }

private:
    FRwLock& target;
};

class FExclusiveLockGuard {
public:
    explicit FExclusiveLockGuard(FRwLock& held) : target(held) { target.lockExclusive(); }
    FExclusiveLockGuard(const FExclusiveLockGuard&) = delete;
    FExclusiveLockGuard& operator=(const FExclusiveLockGuard&) = delete;
    ~FExclusiveLockGuard() { target.unlockExclusive(); }

private:
    FRwLock& target;
};

// Holds one side of a reader-writer lock for a scope, chosen at run time; no lock (null)
// holds nothing.
class FRwLockScope {
public:
    FRwLockScope(FRwLock* held, bool exclusive) : target(held), writing(exclusive) {
        if (!target) return;
        if (writing)
            target->lockExclusive();
        else
            target->lockShared();
    }
    FRwLockScope(const FRwLockScope&) = delete;
    FRwLockScope& operator=(const FRwLockScope&) = delete;
    ~FRwLockScope() {
        if (!target) return;
        if (writing)
            target->unlockExclusive();
        else
            target->unlockShared();
    }

private:
    FRwLock* target;
    bool writing;
};
