#pragma once
// Waitable kernel objects: events, counting semaphores and recursive mutexes, and a wait
// on one or several of them at once (the first that becomes available, or all of them
// together, taken in one step).
//
// A state change hands the object straight to the threads that wait for it, in the
// order they started waiting: a set auto-reset event releases exactly one waiter even
// when it is reset again at once, a pulse releases the waiters present at that moment
// and leaves the event unset, and a wait for several objects together takes none of
// them until it can take all.
//
// Threading: every operation is safe from any thread. All objects share one internal
// lock, held only for the short bookkeeping of a change or a wait, never while a thread
// sleeps. An object must outlive every wait on it.

#include <cstdint>
#include <vector>

namespace Platform {

// A negative time limit means no limit.
constexpr std::int32_t kWaitForever = -1;
// Results of waitForObjects besides the index of the object that was taken.
constexpr std::int32_t kWaitTimedOut = -1;
constexpr std::int32_t kWaitFailed = -2;
// The most objects one wait may name.
constexpr std::int32_t kMaxWaitObjects = 64;

struct WaitRecord;

class Waitable {
public:
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable();

    // Waits for this object alone; true when it was taken within the time.
    bool wait(std::int32_t milliseconds = kWaitForever);
    // How many threads are waiting for this object now (for diagnostics and tests).
    std::int32_t waitingThreads() const;

protected:
    Waitable() = default;

    // Each of these runs under the shared lock.
    virtual bool isUsable() const { return true; }
    virtual bool isAvailableTo(std::uint64_t thread) const = 0;
    virtual void takeFor(std::uint64_t thread) = 0;
    // Hands the object to waiting threads for as long as it stays available.
    void serveWaiters();

private:
    friend struct WaitEngine;
    std::vector<WaitRecord*> waiters;  // in the order the waits began
};

// Set or reset. A waiter takes a set auto-reset event and so resets it; a manual-reset
// event stays set for every waiter until reset.
class Event final : public Waitable {
public:
    explicit Event(bool manualReset, bool initiallySet = false);

    void set();
    void reset();
    // Releases the threads waiting at this moment (one for an auto-reset event, all for
    // a manual-reset one) and leaves the event unset, whether or not anyone waited.
    void pulse();

private:
    bool isAvailableTo(std::uint64_t thread) const override;
    void takeFor(std::uint64_t thread) override;

    const bool manualReset;
    bool signaled;
};

// A count between 0 and a maximum; a waiter takes one unit.
class Semaphore final : public Waitable {
public:
    // Invalid (every operation fails) when the maximum is not positive or the initial
    // count lies outside 0 to maximum.
    Semaphore(std::int32_t initialCount, std::int32_t maximumCount);

    bool isValid() const noexcept { return valid; }
    // Adds units; fails, changing nothing, for a count below 1 or one that would pass
    // the maximum. Reports the count before the release.
    bool release(std::int32_t count = 1, std::int32_t* previousCount = nullptr);

private:
    bool isUsable() const override { return valid; }
    bool isAvailableTo(std::uint64_t thread) const override;
    void takeFor(std::uint64_t thread) override;

    const bool valid;
    const std::int32_t maximum;
    std::int32_t units;
};

// Owned by one thread at a time; the owner may take it again and must release it as
// often as it took it.
class Mutex final : public Waitable {
public:
    Mutex() = default;

    // False, changing nothing, when the calling thread does not own the mutex.
    bool unlock();

private:
    bool isAvailableTo(std::uint64_t thread) const override;
    void takeFor(std::uint64_t thread) override;

    std::uint64_t owner = 0;
    std::int32_t depth = 0;
};

// Waits for any (waitAll false) or all of 1 to kMaxWaitObjects distinct objects. Returns
// the index of the object taken (the lowest available one) when waiting for any, 0
// when all were taken, kWaitTimedOut, or kWaitFailed for a bad list or an invalid
// object.
std::int32_t waitForObjects(Waitable* const* objects, std::int32_t count, bool waitAll,
                            std::int32_t milliseconds);

}  // namespace Platform
