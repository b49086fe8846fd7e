#include "frame/source/base/flock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "frame/source/base/fevent.h"
#include "platform/kernel/clock.h"

namespace {

// Whether another thread could enter the lock without waiting right now.
bool flockOtherThreadEnters(FLock& lock) {
    bool entered = false;
    std::thread other([&] {
        entered = lock.tryLock();
        if (entered) lock.unlock();
    });
    other.join();
    return entered;
}

TEST(FLock, OwnerReentersAndOthersEnterOnlyAfterTheLastUnlock) {
    FLock plain;
    FRecursiveLock recursive;
    for (FLock* lock : {&plain, static_cast<FLock*>(&recursive)}) {
        lock->lock();
        EXPECT_TRUE(lock->tryLock());  // recursive for the owner
        lock->lock();
        EXPECT_FALSE(flockOtherThreadEnters(*lock));
        lock->unlock();
        lock->unlock();
        EXPECT_FALSE(flockOtherThreadEnters(*lock));
        lock->unlock();
        EXPECT_TRUE(flockOtherThreadEnters(*lock));
    }
}

TEST(FLock, TryLockNeverWaits) {
    FLock lock;
    FEvent held;
    FEvent release;
    std::thread holder([&] {
        lock.lock();
        held.signal();
        release.wait();
        lock.unlock();
    });
    ASSERT_TRUE(held.waitFor(5000));
    const std::int64_t before = Platform::monotonicMilliseconds();
    EXPECT_FALSE(lock.tryLock());
    EXPECT_LT(Platform::monotonicMilliseconds() - before, 1000);
    release.signal();
    holder.join();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(FLock, GuardHoldsForItsScope) {
    FLock lock;
    {
        FLockGuard guard(lock);
        EXPECT_FALSE(flockOtherThreadEnters(lock));
    }
    EXPECT_TRUE(flockOtherThreadEnters(lock));
}

TEST(FLock, RacingThreadsAreMutuallyExcluded) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    FLock lock;
    long counter = 0;  // guarded by lock
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kRounds; ++n) {
                FLockGuard guard(lock);
                FLockGuard again(lock);  // re-entry inside the race as well
                ++counter;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// A thread that takes the shared side, reports it and holds it until told to leave.
class FlockReader {
public:
    explicit FlockReader(FRwLock& lock)
        : thread([this, &lock] {
              lock.lockShared();
              inside.signal();
              leave.wait();
              lock.unlockShared();
          }) {}
    ~FlockReader() {
        leave.signal();
        if (thread.joinable()) thread.join();
    }
    void release() {
        leave.signal();
        thread.join();
    }

    FEvent inside;

private:
    FEvent leave;
    std::thread thread;
};

// A thread that asks for the exclusive side and reports when it has it.
class FlockWriter {
public:
    explicit FlockWriter(FRwLock& lock)
        : thread([this, &lock] {
              lock.lockExclusive();
              inside.signal();
              leave.wait();
              lock.unlockExclusive();
          }) {}
    ~FlockWriter() {
        leave.signal();
        if (thread.joinable()) thread.join();
    }
    void release() {
        leave.signal();
        thread.join();
    }

    FEvent inside;

private:
    FEvent leave;
    std::thread thread;
};

TEST(FRwLock, IsValidOnceConstructed) {
    FRwLock lock;
    FRwLock named("owner's lock");
    EXPECT_TRUE(lock.isValid());
    EXPECT_TRUE(named.isValid());
}

TEST(FRwLock, WriterWaitsForTheLastOfTwoReaders) {
    FRwLock lock;
    FlockReader first(lock);
    FlockReader second(lock);
    ASSERT_TRUE(first.inside.waitFor(5000));
    ASSERT_TRUE(second.inside.waitFor(5000));  // both inside at once

    FlockWriter writer(lock);
    EXPECT_FALSE(writer.inside.waitFor(50));
    first.release();
    EXPECT_FALSE(writer.inside.waitFor(50)) << "the writer went in beside a reader";
    second.release();
    EXPECT_TRUE(writer.inside.waitFor(5000));
}

TEST(FRwLock, WriterKeepsReadersOut) {
    FRwLock lock;
    FlockWriter writer(lock);
    ASSERT_TRUE(writer.inside.waitFor(5000));
    FlockReader reader(lock);
    EXPECT_FALSE(reader.inside.waitFor(50));
    writer.release();
    EXPECT_TRUE(reader.inside.waitFor(5000));
}

TEST(FRwLock, WriterMayReenterAndTakeTheSharedSide) {
    FRwLock lock;
    lock.lockExclusive();
    lock.lockExclusive();
    lock.lockShared();
    lock.lockShared();
    lock.unlockShared();
    lock.unlockShared();
    lock.unlockExclusive();
    {
        FlockWriter other(lock);
        EXPECT_FALSE(other.inside.waitFor(50)) << "still held once";
        lock.unlockExclusive();
        EXPECT_TRUE(other.inside.waitFor(5000));
    }
    FSharedLockGuard shared(lock);  // free again
}

TEST(FRwLock, GuardsTakeAndLeaveTheirSide) {
    FRwLock lock;
    {
        FExclusiveLockGuard exclusive(lock);
        FSharedLockGuard sharedInside(lock);
    }
    {
        FSharedLockGuard shared(lock);
        FlockReader other(lock);
        EXPECT_TRUE(other.inside.waitFor(5000));
    }
    FlockWriter writer(lock);
    EXPECT_TRUE(writer.inside.waitFor(5000));
}

TEST(FRwLockDeathTest, SharedHolderAskingForTheExclusiveSideIsCaught) {
#ifdef NDEBUG
    GTEST_SKIP() << "checked in debug builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            FRwLock lock;
            lock.lockShared();
            lock.lockExclusive();
        },
        "FRwLock: lockExclusive by a thread that holds the shared side");
    EXPECT_DEATH(
        {
            FRwLock lock;
            lock.lockExclusive();
            lock.lockShared();
            lock.lockExclusive();  // re-entry while also a reader
        },
        "holds the shared side");
#endif
}

TEST(FRwLockDeathTest, UnlockingAnExclusiveSideNotHeldIsCaught) {
#ifdef NDEBUG
    GTEST_SKIP() << "checked in debug builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            FRwLock lock;
            lock.unlockExclusive();
        },
        "FRwLock: unlockExclusive by a thread that does not hold");
#endif
}

TEST(FRwLockDeathTest, ReaderThreadAskingForTheExclusiveSideIsCaughtBesideOtherReaders) {
#ifdef NDEBUG
    GTEST_SKIP() << "checked in debug builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            FRwLock lock;
            FlockReader bystander(lock);  // another thread inside on the shared side
            bystander.inside.wait();
            std::thread upgrader([&lock] {
                lock.lockShared();
                lock.lockShared();
                lock.unlockShared();  // still a reader once
                lock.lockExclusive();
            });
            upgrader.join();
        },
        "FRwLock: lockExclusive by a thread that holds the shared side");
#endif
}

TEST(FRwLock, SharedHoldsAreCountedPerThreadAndPerLock) {
    FRwLock first;
    FRwLock second;
    std::atomic<int> steps{0};
    std::thread worker([&] {
        // Nested reads fully given back: the thread may write afterwards.
        first.lockShared();
        first.lockShared();
        first.unlockShared();
        first.unlockShared();
        first.lockExclusive();
        first.unlockExclusive();
        steps.fetch_add(1);
        // Reading one lock does not forbid writing another.
        first.lockShared();
        second.lockExclusive();
        second.unlockExclusive();
        first.unlockShared();
        steps.fetch_add(1);
    });
    worker.join();
    EXPECT_EQ(steps.load(), 2);

    // A reader on another thread does not count for this one: the writer waits for it
    // instead of being stopped, and goes in once it has left.
    FlockReader reader(first);
    ASSERT_TRUE(reader.inside.waitFor(5000));
    FlockWriter writer(first);
    EXPECT_FALSE(writer.inside.waitFor(50));
    reader.release();
    EXPECT_TRUE(writer.inside.waitFor(5000));
}

TEST(FRwLock, RacingReadersAndWritersNeverOverlap) {
    constexpr int kReaders = 4;
    constexpr int kWriters = 2;
    constexpr int kRounds = 1000;
    FRwLock lock;
    std::atomic<int> readersIn{0};
    std::atomic<int> writersIn{0};
    std::atomic<int> violations{0};
    long value = 0;  // written under the exclusive side, read under the shared side
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kRounds; ++n) {
                lock.lockExclusive();
                if (writersIn.fetch_add(1) != 0 || readersIn.load() != 0) violations.fetch_add(1);
                ++value;
                writersIn.fetch_sub(1);
                lock.unlockExclusive();
            }
        });
    }
    for (int i = 0; i < kReaders; ++i) {
        threads.emplace_back([&] {
            long last = 0;
            for (int n = 0; n < kRounds; ++n) {
                lock.lockShared();
                readersIn.fetch_add(1);
                if (writersIn.load() != 0 || value < last) violations.fetch_add(1);
                last = value;
                readersIn.fetch_sub(1);
                lock.unlockShared();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(value, long{kWriters} * kRounds);
}

}  // namespace
