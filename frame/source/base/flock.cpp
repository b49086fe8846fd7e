#include "frame/source/base/flock.h"

#include <cstdio>
#include <cstdlib>

FLock::FLock(const char*) {}

namespace {

#ifndef NDEBUG
// Debug builds remember which FRwLocks each thread holds on the shared side, to stop a
// request for the exclusive side that could only deadlock. A thread that holds more
// locks at once than there are slots goes unchecked for the extra ones.
struct FLockSharedHolds {
    static constexpr int kSlots = 16;
    const FRwLock* lock[kSlots] = {};
    Krelthorn::int32 depth[kSlots] = {};

    int find(const FRwLock* target) const {
        for (int i = 0; i < kSlots; ++i) {
            if (lock[i] == target) return i;
        }
        return -1;
    }
    void enter(const FRwLock* target) {
        int slot = find(target);
        if (slot < 0) slot = find(nullptr);
        if (slot < 0) return;
        lock[slot] = target;
        ++depth[slot];
    }
    void leave(const FRwLock* target) {
        const int slot = find(target);
        if (slot >= 0 && --depth[slot] == 0) lock[slot] = nullptr;
    }
};

thread_local FLockSharedHolds flockSharedHolds;

[[noreturn]] void flockFatal(const char* message) {
    std::fprintf(stderr, "FRwLock: %s\n", message);
    std::fflush(stderr);
    std::abort();
}
#endif

}  // namespace

FRwLock::FRwLock(const char*) {}

void FRwLock::lockShared() {
    mutex.wait();
    Krelthorn::int32 before = 0;
    readers.release(1, &before);
    if (before == 0) noReaders.reset();
    mutex.unlock();
#ifndef NDEBUG
    flockSharedHolds.enter(this);
#endif
}

void FRwLock::unlockShared() {
#ifndef NDEBUG
    flockSharedHolds.leave(this);
#endif
    // Taking the mutex and one reader unit in one step keeps the count and the event in
    // agreement for every other thread.
    Platform::Waitable* both[2] = {&mutex, &readers};
    Platform::waitForObjects(both, 2, true, Platform::kWaitForever);
    Krelthorn::int32 left = 0;
    readers.release(1, &left);
    readers.wait(0);
    if (left == 0) noReaders.set();
    mutex.unlock();
}

void FRwLock::lockExclusive() {
#ifndef NDEBUG
    if (flockSharedHolds.find(this) >= 0) {
        flockFatal(
            "lockExclusive by a thread that holds the shared side would wait for itself "
            "forever");
    }
#endif
    Platform::Waitable* both[2] = {&mutex, &noReaders};
    Platform::waitForObjects(both, 2, true, Platform::kWaitForever);
}

void FRwLock::unlockExclusive() {
    const bool owned = mutex.unlock();
#ifndef NDEBUG
    if (!owned) flockFatal("unlockExclusive by a thread that does not hold the exclusive side");
#else
    (void)owned;
#endif
}
