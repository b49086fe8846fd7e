#include "platform/kernel/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"

namespace {

using Platform::Event;
using Platform::Mutex;
using Platform::Semaphore;
using Platform::Waitable;

// Waits until `count` threads wait for the object (a state nothing signals), at most
// five seconds.
bool syncAwaitWaiters(const Waitable& object, std::int32_t count) {
    const std::int64_t deadline = Platform::monotonicMilliseconds() + 5000;
    while (object.waitingThreads() != count) {
        if (Platform::monotonicMilliseconds() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Threads that each wait once for an object and count themselves out.
class SyncWaiters {
public:
    SyncWaiters(Waitable& object, int count) {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this, &object] {
                if (object.wait(5000)) released.fetch_add(1);
                done.release();
            });
        }
    }
    ~SyncWaiters() {
        for (auto& thread : threads)
            thread.join();
    }
    // Waits until `count` more waiters have given up or been released.
    bool finish(int count) {
        for (int i = 0; i < count; ++i) {
            if (!done.wait(5000)) return false;
        }
        return true;
    }

    std::atomic<int> released{0};

private:
    Semaphore done{0, 1000};
    std::vector<std::thread> threads;
};

TEST(SyncEvent, ManualResetReleasesEveryWaiterAndStaysSet) {
    Event event(true);
    SyncWaiters waiters(event, 3);
    ASSERT_TRUE(syncAwaitWaiters(event, 3));
    event.set();
    ASSERT_TRUE(waiters.finish(3));
    EXPECT_EQ(waiters.released.load(), 3);
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(SyncEvent, AutoResetSetWithoutWaiterServesExactlyOneWait) {
    Event event(false);
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
}

TEST(SyncEvent, AutoResetSetReleasesOneOfTwoWaitersEvenWhenResetAtOnce) {
    Event event(false);
    SyncWaiters waiters(event, 2);
    ASSERT_TRUE(syncAwaitWaiters(event, 2));
    event.set();
    event.reset();  // the waiter was handed the event already
    ASSERT_TRUE(waiters.finish(1));
    EXPECT_EQ(waiters.released.load(), 1);
    EXPECT_EQ(event.waitingThreads(), 1);
    event.set();
    ASSERT_TRUE(waiters.finish(1));
    EXPECT_EQ(waiters.released.load(), 2);
    EXPECT_FALSE(event.wait(0));
}

TEST(SyncEvent, PulseWithoutWaiterLeavesItUnset) {
    for (bool manual : {false, true}) {
        Event event(manual);
        event.pulse();
        EXPECT_FALSE(event.wait(0)) << "manual " << manual;
    }
}

TEST(SyncEvent, PulseReleasesThePresentWaitersAndLeavesItUnset) {
    struct Case {
        bool manual;
        int released;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 3}}) {
        Event event(c.manual);
        SyncWaiters waiters(event, 3);
        ASSERT_TRUE(syncAwaitWaiters(event, 3));
        event.pulse();
        ASSERT_TRUE(waiters.finish(c.released));
        EXPECT_EQ(waiters.released.load(), c.released) << "manual " << c.manual;
        EXPECT_EQ(event.waitingThreads(), 3 - c.released);
        EXPECT_FALSE(event.wait(0));
        // Let the rest go.
        if (c.manual) continue;
        event.pulse();
        ASSERT_TRUE(waiters.finish(1));
        event.pulse();
        ASSERT_TRUE(waiters.finish(1));
        EXPECT_EQ(waiters.released.load(), 3);
    }
}

TEST(SyncEvent, WaitTimesOutAfterTheLimit) {
    Event event(false);
    const std::int64_t before = Platform::monotonicMilliseconds();
    EXPECT_FALSE(event.wait(30));
    EXPECT_GE(Platform::monotonicMilliseconds() - before, 30);
}

TEST(SyncSemaphore, BadConstructionIsInvalidAndFailsEveryOperation) {
    struct Case {
        const char* label;
        std::int32_t initial;
        std::int32_t maximum;
    };
    const Case cases[] = {
        {"zero maximum", 0, 0},
        {"negative maximum", 0, -5},
        {"negative initial", -1, 10},
        {"initial above maximum", 11, 10},
    };
    for (const Case& c : cases) {
        Semaphore semaphore(c.initial, c.maximum);
        EXPECT_FALSE(semaphore.isValid()) << c.label;
        EXPECT_FALSE(semaphore.release(1)) << c.label;
        EXPECT_FALSE(semaphore.wait(0)) << c.label;
        Waitable* list[] = {&semaphore};
        EXPECT_EQ(Platform::waitForObjects(list, 1, false, 0), Platform::kWaitFailed) << c.label;
    }
}

TEST(SyncSemaphore, ReleaseReportsThePreviousCountAndRespectsTheMaximum) {
    Semaphore semaphore(1, 3);
    ASSERT_TRUE(semaphore.isValid());
    std::int32_t previous = -1;
    EXPECT_TRUE(semaphore.release(2, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(semaphore.release(1, &previous));  // would be 4
    EXPECT_FALSE(semaphore.release(0));
    EXPECT_FALSE(semaphore.release(-1));
    int taken = 0;
    while (semaphore.wait(0))
        ++taken;
    EXPECT_EQ(taken, 3);
}

TEST(SyncSemaphore, RacingProducersAndConsumersLoseNoUnit) {
    constexpr int kThreads = 4;
    constexpr int kUnitsEach = 5000;
    Semaphore semaphore(0, 0x7FFFFFFF);
    std::atomic<int> consumed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kUnitsEach; ++n)
                semaphore.release(1);
        });
        threads.emplace_back([&] {
            for (int n = 0; n < kUnitsEach; ++n) {
                if (semaphore.wait(5000)) consumed.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(consumed.load(), kThreads * kUnitsEach);
    EXPECT_FALSE(semaphore.wait(0));
}

TEST(SyncMutex, OwnerReentersAndOthersWaitUntilTheLastUnlock) {
    Mutex mutex;
    ASSERT_TRUE(mutex.wait(0));
    ASSERT_TRUE(mutex.wait(0));
    auto otherTakes = [&mutex] {
        bool took = false;
        std::thread other([&] {
            took = mutex.wait(0);
            if (took) mutex.unlock();
        });
        other.join();
        return took;
    };
    EXPECT_FALSE(otherTakes());
    EXPECT_TRUE(mutex.unlock());
    EXPECT_FALSE(otherTakes());
    EXPECT_TRUE(mutex.unlock());
    EXPECT_TRUE(otherTakes());
    EXPECT_FALSE(mutex.unlock());  // no longer owned
}

TEST(SyncMutex, UnlockByAnotherThreadFailsAndKeepsOwnership) {
    Mutex mutex;
    ASSERT_TRUE(mutex.wait(0));
    bool unlocked = true;
    std::thread other([&] { unlocked = mutex.unlock(); });
    other.join();
    EXPECT_FALSE(unlocked);
    EXPECT_TRUE(mutex.unlock());
}

TEST(SyncMutex, RacingThreadsAreMutuallyExcluded) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    Mutex mutex;
    int counter = 0;  // guarded by mutex
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kRounds; ++n) {
                mutex.wait();
                ++counter;
                mutex.unlock();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(SyncWaitForObjects, AnyTakesTheLowestAvailableObject) {
    Event first(false);
    Semaphore second(1, 5);
    Event third(true, true);
    Waitable* list[] = {&first, &second, &third};
    EXPECT_EQ(Platform::waitForObjects(list, 3, false, 0), 1);
    EXPECT_EQ(Platform::waitForObjects(list, 3, false, 0), 2);
    first.set();
    EXPECT_EQ(Platform::waitForObjects(list, 3, false, 0), 0);
    EXPECT_EQ(Platform::waitForObjects(list, 3, false, 0), 2);  // manual event stays set
}

TEST(SyncWaitForObjects, AllTakesNothingUntilItCanTakeEverything) {
    Event event(false, true);
    Semaphore semaphore(0, 5);
    Waitable* list[] = {&event, &semaphore};
    EXPECT_EQ(Platform::waitForObjects(list, 2, true, 0), Platform::kWaitTimedOut);
    EXPECT_EQ(Platform::waitForObjects(list, 2, true, 20), Platform::kWaitTimedOut);
    EXPECT_TRUE(event.wait(0)) << "a failed wait for all took the event";
    event.set();
    semaphore.release(2);
    EXPECT_EQ(Platform::waitForObjects(list, 2, true, 0), 0);
    EXPECT_FALSE(event.wait(0));
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
}

TEST(SyncWaitForObjects, WaitingForAllLeavesAPartialSetToOthers) {
    Event first(false);
    Event second(false);
    std::atomic<std::int32_t> result{99};
    std::thread waiter([&] {
        Waitable* list[] = {&first, &second};
        result = Platform::waitForObjects(list, 2, true, 5000);
    });
    ASSERT_TRUE(syncAwaitWaiters(first, 1));
    first.set();
    // The waiter holds nothing yet: the set event is still there for another thread.
    EXPECT_TRUE(first.wait(0));
    EXPECT_EQ(second.waitingThreads(), 1);
    first.set();
    second.set();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(first.wait(0));
    EXPECT_FALSE(second.wait(0));
}

TEST(SyncWaitForObjects, BadListsFail) {
    Event a(false, true);
    Event b(false, true);
    Waitable* duplicate[] = {&a, &a};
    Waitable* withNull[] = {&a, nullptr};
    std::vector<Waitable*> tooMany(Platform::kMaxWaitObjects + 1, nullptr);
    std::deque<Event> events;
    for (auto& slot : tooMany)
        slot = &events.emplace_back(false, true);
    Waitable* good[] = {&a, &b};

    EXPECT_EQ(Platform::waitForObjects(nullptr, 1, false, 0), Platform::kWaitFailed);
    EXPECT_EQ(Platform::waitForObjects(good, 0, false, 0), Platform::kWaitFailed);
    EXPECT_EQ(Platform::waitForObjects(duplicate, 2, true, 0), Platform::kWaitFailed);
    EXPECT_EQ(Platform::waitForObjects(withNull, 2, false, 0), Platform::kWaitFailed);
    EXPECT_EQ(Platform::waitForObjects(tooMany.data(), Platform::kMaxWaitObjects + 1, false, 0),
              Platform::kWaitFailed);
    EXPECT_EQ(Platform::waitForObjects(tooMany.data(), Platform::kMaxWaitObjects, true, 0), 0);
    // Nothing was taken by the failed waits.
    EXPECT_EQ(Platform::waitForObjects(good, 2, true, 0), 0);
}

}  // namespace
