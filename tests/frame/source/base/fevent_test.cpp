#include "frame/source/base/fevent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"

namespace {

TEST(FEvent, SignalWithoutWaiterStaysSetForOneWait) {
    FEvent event;
    EXPECT_FALSE(event.waitFor(0));
    event.signal();
    EXPECT_TRUE(event.waitFor(0));
    EXPECT_FALSE(event.waitFor(0)) << "auto-reset: one wait takes it";
    event.signal();
    event.reset();
    EXPECT_FALSE(event.waitFor(0));
}

TEST(FEvent, SignalWakesAThreadWaitingWithoutLimit) {
    FEvent event;
    FEvent woke;
    std::thread waiter([&] {
        event.wait();
        woke.signal();
    });
    event.signal();
    EXPECT_TRUE(woke.waitFor(5000));
    waiter.join();
    EXPECT_FALSE(event.waitFor(0));
}

TEST(FEvent, PulseReleasesAWaiterAndLeavesTheEventUnset) {
    FEvent event;
    event.pulse();
    EXPECT_FALSE(event.waitFor(0)) << "a pulse nobody waits for is lost";

    std::atomic<bool> released{false};
    std::thread waiter([&] {
        event.wait();
        released = true;
    });
    // The waiter's arrival cannot be seen from here: pulse until it has been released.
    const std::int64_t deadline = Platform::monotonicMilliseconds() + 5000;
    while (!released && Platform::monotonicMilliseconds() < deadline) {
        event.pulse();
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_TRUE(released);
    EXPECT_FALSE(event.waitFor(0));
}

TEST(FEvent, WaitForTimesOut) {
    FEvent event;
    const std::int64_t before = Platform::monotonicMilliseconds();
    EXPECT_FALSE(event.waitFor(20));
    EXPECT_GE(Platform::monotonicMilliseconds() - before, 20);
}

TEST(FSemaphore, InitialCountIsTakenThenWaitsTimeOut) {
    FSemaphore semaphore(2);
    ASSERT_TRUE(semaphore.isValid());
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(10));
}

TEST(FSemaphore, NegativeWaitHasNoLimit) {
    FSemaphore semaphore;
    FEvent done;
    std::thread waiter([&] {
        if (semaphore.wait(-1)) done.signal();
    });
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(done.waitFor(5000));
    waiter.join();
}

TEST(FSemaphore, ReleaseStopsAtTheMaximum) {
    FSemaphore semaphore(0x7FFFFFFE);
    EXPECT_TRUE(semaphore.release(1));
    EXPECT_FALSE(semaphore.release(1));
    EXPECT_FALSE(semaphore.release(0));
    FSemaphore fresh;
    EXPECT_TRUE(fresh.release(3));
    int taken = 0;
    while (fresh.wait(0))
        ++taken;
    EXPECT_EQ(taken, 3);
}

TEST(FSemaphore, NegativeInitialCountIsInvalid) {
    FSemaphore semaphore(-1);
    EXPECT_FALSE(semaphore.isValid());
    EXPECT_FALSE(semaphore.release());
    EXPECT_FALSE(semaphore.wait(0));
}

// Shared by the barrier's participants; held by shared_ptr so that a hung round cannot
// leave a thread pointing into a finished test.
struct FeventBarrierRun {
    static constexpr int kThreads = 4;
    static constexpr int kRounds = 1000;
    FBarrier barrier{kThreads};
    std::atomic<int> arrivals[kRounds] = {};
    std::atomic<int> early{0};
    FSemaphore finished{0};
};

TEST(FBarrier, FourThreadsMeetInEveryRoundWithoutLostWakeUps) {
    auto run = std::make_shared<FeventBarrierRun>();
    std::vector<std::thread> threads;
    for (int i = 0; i < FeventBarrierRun::kThreads; ++i) {
        threads.emplace_back([run] {
            for (int round = 0; round < FeventBarrierRun::kRounds; ++round) {
                run->arrivals[round].fetch_add(1);
                run->barrier.wait();
                // Everyone has arrived in this round before anyone leaves it.
                if (run->arrivals[round].load() != FeventBarrierRun::kThreads) {
                    run->early.fetch_add(1);
                }
            }
            run->finished.release();
        });
    }
    bool allFinished = true;
    for (int i = 0; i < FeventBarrierRun::kThreads; ++i) {
        allFinished = allFinished && run->finished.wait(20000);
    }
    if (!allFinished) {
        for (auto& thread : threads)
            thread.detach();
        FAIL() << "a participant never left its round (lost wake-up)";
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(run->early.load(), 0);
}

}  // namespace
