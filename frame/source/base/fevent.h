#pragma once
// Signals between threads: FEvent (auto-reset event), FSemaphore (counting) and
// FBarrier (a fixed set of participants meeting once per round).
//
// Threading: every operation may be called from any thread.

#include <atomic>

#include "frame/source/base/ftypes.h"
#include "platform/kernel/sync.h"

// An auto-reset event, initially not set. Setting it releases one waiting thread and
// resets it; set while nobody waits, it stays set for the next wait.
class FEvent {
public:
    FEvent() = default;
    FEvent(const FEvent&) = delete;
    FEvent& operator=(const FEvent&) = delete;

    void signal() { event.set(); }
    void reset() { event.reset(); }
    // Releases one thread waiting at this moment, if any, and leaves the event unset.
    void pulse() { event.pulse(); }
    void wait() { event.wait(Platform::kWaitForever); }
    // False only on time-out.
    bool waitFor(Krelthorn::int32 milliseconds) { return event.wait(milliseconds); }

private:
    Platform::Event event{false, false};
};

// A counting semaphore with the maximum 0x7FFFFFFF.
class FSemaphore {
public:
    // Invalid for a negative initial count.
    explicit FSemaphore(Krelthorn::int32 initialCount = 0) : semaphore(initialCount, kMaximum) {}
    FSemaphore(const FSemaphore&) = delete;
    FSemaphore& operator=(const FSemaphore&) = delete;

    // True when a unit was taken within the time; a negative time means no limit.
    bool wait(Krelthorn::int32 milliseconds) { return semaphore.wait(milliseconds); }
    // False, changing nothing, for a count below 1 or one that would pass the maximum.
    bool release(Krelthorn::int32 count = 1) { return semaphore.release(count); }
    bool isValid() const noexcept { return semaphore.isValid(); }

private:
    static constexpr Krelthorn::int32 kMaximum = 0x7FFFFFFF;
    Platform::Semaphore semaphore;
};

// A fixed set of `count` participants that each call wait once per round; every wait
// returns when all have arrived, and the barrier is ready for the next round at once.
// A count below 2 never waits.
class FBarrier {
public:
    explicit FBarrier(Krelthorn::int32 participants);
    FBarrier(const FBarrier&) = delete;
    FBarrier& operator=(const FBarrier&) = delete;

    void wait();

private:
    static constexpr Krelthorn::uint32 kRoundBit = 0x80000000u;

    const Krelthorn::int32 count;
    // Arrivals of the current round, and the round's parity in the top bit.
    std::atomic<Krelthorn::uint32> arrived{0};
    // One gate per round parity: a participant released early that reaches the next
    // round cannot take a unit meant for a slower one of this round.
    Platform::Semaphore gates[2] = {{0, 0x7FFFFFFF}, {0, 0x7FFFFFFF}};
};
