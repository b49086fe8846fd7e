#include "frame/source/gui/cmbufferpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// Buffers handed to a pool, each with an extra reference of the test's own, so that the
// test sees when the pool releases one (the count drops back to 1).
struct PoolWatched {
    std::vector<CmRef<CmBuffer>> buffers;

    CmBuffer* make(Krelthorn::uint32 size) {
        buffers.emplace_back(new CmBuffer(size));
        buffers.back()->addRefCount();  // the reference the pool takes over
        return buffers.back().get();
    }
    std::vector<std::int32_t> counts() const {
        std::vector<std::int32_t> result;
        for (const CmRef<CmBuffer>& buffer : buffers)
            result.push_back(buffer->getRefCount());
        return result;
    }
};

std::vector<Krelthorn::uint32> poolSizes(const CmBufferPool& pool) {
    std::vector<Krelthorn::uint32> sizes;
    for (Krelthorn::int32 i = 0; i < pool.getPooledCount(); ++i)
        sizes.push_back(pool.getPooledSize(i));
    return sizes;
}

}  // namespace

TEST(BufferPoolTest, FillTakesTheFirstBlockLargeEnough) {
    CmBufferPool pool;
    PoolWatched watched;
    pool.giveBack(watched.make(4096));
    pool.giveBack(watched.make(65536));
    const Krelthorn::uint8* large = watched.buffers[1]->getData();

    CmBuffer buffer;
    EXPECT_TRUE(pool.fill(buffer, 5000));
    EXPECT_EQ(buffer.getSize(), 65536u);
    EXPECT_EQ(buffer.getData(), large);  // the block moved; nothing was allocated
    EXPECT_EQ(poolSizes(pool), (std::vector<Krelthorn::uint32>{4096}));
    // The emptied pooled buffer was released.
    EXPECT_EQ(watched.counts(), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(watched.buffers[1]->getData(), nullptr);
}

TEST(BufferPoolTest, FillCases) {
    struct Row {
        const char* label;
        Krelthorn::uint32 ownSize;  // 0: no block
        Krelthorn::uint32 request;
        Krelthorn::uint32 sizeAfter;
        std::vector<Krelthorn::uint32> poolAfter;
    };
    // The pool holds 4096 and 65536 at the start of every row.
    const Row rows[] = {
        {"zero changes nothing", 0, 0, 0, {4096, 65536}},
        {"first fit, not best fit", 0, 100, 4096, {65536}},
        {"nothing fits: grows its own", 0, 70000, 70000, {4096, 65536}},
        {"own block grows, pool untouched", 100, 5000, 5000, {4096, 65536}},
        {"own block large enough stays", 9000, 5000, 9000, {4096, 65536}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmBufferPool pool;
        pool.giveBack(new CmBuffer(4096));
        pool.giveBack(new CmBuffer(65536));
        CmBuffer buffer(row.ownSize);
        EXPECT_TRUE(pool.fill(buffer, row.request));
        EXPECT_EQ(buffer.getSize(), row.sizeAfter);
        EXPECT_EQ(poolSizes(pool), row.poolAfter);
    }
}

TEST(BufferPoolTest, TakeFirstFitOrNew) {
    CmBufferPool pool;
    pool.giveBack(new CmBuffer(65536));
    pool.giveBack(new CmBuffer(4096));
    CmRef<CmBuffer> first(pool.take(100));
    EXPECT_EQ(first->getSize(), 65536u);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(poolSizes(pool), (std::vector<Krelthorn::uint32>{4096}));

    CmRef<CmBuffer> fresh(pool.take(10000));
    EXPECT_EQ(fresh->getSize(), 10000u);
    EXPECT_EQ(poolSizes(pool), (std::vector<Krelthorn::uint32>{4096}));

    CmRef<CmBuffer> empty(pool.take(0));
    EXPECT_EQ(empty->getSize(), 0u);
    EXPECT_EQ(pool.getPooledCount(), 1);

    // Returned buffers go to the end.
    pool.giveBack(first.detach());
    EXPECT_EQ(poolSizes(pool), (std::vector<Krelthorn::uint32>{4096, 65536}));
}

TEST(BufferPoolTest, GiveBackReleasesABufferWithoutBlock) {
    CmBufferPool pool;
    PoolWatched watched;
    pool.giveBack(watched.make(0));
    EXPECT_EQ(pool.getPooledCount(), 0);
    EXPECT_EQ(watched.counts(), (std::vector<std::int32_t>{1}));
    pool.giveBack(nullptr);
    EXPECT_EQ(pool.getPooledCount(), 0);
}

TEST(BufferPoolTest, RecycleMovesTheBlockIntoThePool) {
    CmBufferPool pool;
    CmBuffer buffer(3000);
    const Krelthorn::uint8* block = buffer.getData();
    pool.recycle(buffer);
    EXPECT_EQ(buffer.getData(), nullptr);
    EXPECT_EQ(buffer.getSize(), 0u);
    ASSERT_EQ(poolSizes(pool), (std::vector<Krelthorn::uint32>{3000}));
    CmRef<CmBuffer> again(pool.take(3000));
    EXPECT_EQ(again->getData(), block);

    CmBuffer none;
    pool.recycle(none);
    EXPECT_EQ(pool.getPooledCount(), 0);
}

TEST(BufferPoolTest, TrimReleasesFromTheEnd) {
    struct Row {
        Krelthorn::int32 keep;
        std::vector<std::int32_t> countsAfter;
    };
    const Row rows[] = {
        {0, {1, 1, 1}},
        {1, {2, 1, 1}},
        {3, {2, 2, 2}},
        {7, {2, 2, 2}},
        {-1, {2, 2, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keep);
        CmBufferPool pool;
        PoolWatched watched;
        for (Krelthorn::uint32 size : {100u, 200u, 300u})
            pool.giveBack(watched.make(size));
        pool.trim(row.keep);
        EXPECT_EQ(watched.counts(), row.countsAfter);
        // Trimming leaves the pool not owning: what remains is taken out unreleased.
        if (pool.getPooledCount() > 0) {
            CmRef<CmBuffer> taken(pool.take(1));
            EXPECT_EQ(taken.get(), watched.buffers[0].get());
        }
    }
}

TEST(BufferPoolTest, DestructionReleasesEveryPooledBuffer) {
    PoolWatched watched;
    {
        CmBufferPool pool;
        pool.giveBack(watched.make(10));
        pool.giveBack(watched.make(20));
        CmBuffer buffer(30);
        pool.recycle(buffer);
    }
    EXPECT_EQ(watched.counts(), (std::vector<std::int32_t>{1, 1}));
}

TEST(BufferPoolTest, RacingThreadsLoseNoBufferAndNeverShareOne) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 100000;
    CmBufferPool pool;
    // As many buffers as threads: a take always finds one, so after the race the pool
    // must hold exactly these again.
    std::set<CmBuffer*> original;
    for (int i = 0; i < kThreads; ++i) {
        CmBuffer* buffer = new CmBuffer(65536);
        original.insert(buffer);
        pool.giveBack(buffer);
    }
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &faults, t] {
            for (int round = 0; round < kRounds; ++round) {
                CmBuffer* buffer = pool.take(4096);
                if (!buffer || buffer->getSize() < 4096) {
                    ++faults;
                    if (buffer) buffer->releaseCount();
                    continue;
                }
                // A stamp no other thread writes: a buffer handed to two threads at once
                // shows as a changed stamp.
                const std::uint64_t stamp = (static_cast<std::uint64_t>(t) << 32) | static_cast<std::uint32_t>(round);
                std::memcpy(buffer->getData(), &stamp, sizeof stamp);
                std::memcpy(buffer->getData() + 4000, &stamp, sizeof stamp);
                std::uint64_t front = 0;
                std::uint64_t back = 0;
                std::memcpy(&front, buffer->getData(), sizeof front);
                std::memcpy(&back, buffer->getData() + 4000, sizeof back);
                if (front != stamp || back != stamp) ++faults;
                pool.giveBack(buffer);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
    ASSERT_EQ(pool.getPooledCount(), kThreads);
    std::set<CmBuffer*> after;
    for (int i = 0; i < kThreads; ++i) {
        CmBuffer* buffer = pool.take(1);
        after.insert(buffer);
        buffer->releaseCount();
    }
    EXPECT_EQ(after, original);
}

TEST(BufferPoolTest, RacingThreadsWithFewerBuffersGrowThePoolWithoutLeaks) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    CmBufferPool pool;
    pool.giveBack(new CmBuffer(8192));
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &faults] {
            for (int round = 0; round < kRounds; ++round) {
                CmBuffer* buffer = pool.take(4096);
                if (buffer->getSize() < 4096) ++faults;
                pool.giveBack(buffer);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
    // New buffers were made only while every pooled one was out.
    EXPECT_GE(pool.getPooledCount(), 1);
    EXPECT_LE(pool.getPooledCount(), kThreads);
    pool.trim(0);
    EXPECT_EQ(pool.getPooledCount(), 0);
}
