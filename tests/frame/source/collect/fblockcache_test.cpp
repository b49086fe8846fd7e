#include "frame/source/collect/fblockcache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Fills a block with bytes derived from a tag and checks them back.
void blockCacheTestFill(void* block, std::size_t size, std::uint32_t tag) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(tag * 31 + i);
}
bool blockCacheTestCheck(const void* block, std::size_t size, std::uint32_t tag) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(tag * 31 + i)) return false;
    }
    return true;
}

TEST(BlockCache, KeepsUpToItsMaximumAndHandsOutNewestFirst) {
    FBlockCache cache(2, 64);
    void* first = cache.allocate();
    void* second = cache.allocate();
    void* third = cache.allocate();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(cache.getCachedCount(), 0u);

    cache.free(first);
    cache.free(second);
    EXPECT_EQ(cache.getCachedCount(), 2u);
    cache.free(third);  // the cache is full: back to the C heap
    EXPECT_EQ(cache.getCachedCount(), 2u);

    EXPECT_EQ(cache.allocate(), second);
    EXPECT_EQ(cache.getCachedCount(), 1u);
    EXPECT_EQ(cache.allocate(), first);
    EXPECT_EQ(cache.getCachedCount(), 0u);
    void* fresh = cache.allocate();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, first);
    EXPECT_NE(fresh, second);

    cache.free(first);
    cache.free(second);
    cache.free(fresh);
}

TEST(BlockCache, BlocksHoldTheirWholeSize) {
    // 152 and 128 are the sizes of the MIDI event and automation view caches.
    for (Krelthorn::uint32 size : {152u, 128u, 8u}) {
        SCOPED_TRACE(size);
        FBlockCache cache(4, size);
        EXPECT_EQ(cache.getBlockSize(), size);
        void* block = cache.allocate();
        ASSERT_NE(block, nullptr);
        blockCacheTestFill(block, size, 7);
        cache.free(block);
        void* again = cache.allocate();
        EXPECT_EQ(again, block);
        blockCacheTestFill(again, size, 9);
        EXPECT_TRUE(blockCacheTestCheck(again, size, 9));
        cache.free(again);
    }
}

TEST(BlockCache, TinyBlocksAreWideEnoughForTheLink) {
    // A cached block keeps its link in its first 8 bytes; a 1-byte block would be
    // overrun by it.
    for (Krelthorn::uint32 size : {0u, 1u, 7u}) {
        SCOPED_TRACE(size);
        FBlockCache cache(4, size);
        EXPECT_EQ(cache.getBlockSize(), 8u);
        void* a = cache.allocate();
        void* b = cache.allocate();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        cache.free(a);
        cache.free(b);
        EXPECT_EQ(cache.allocate(), b);
        EXPECT_EQ(cache.allocate(), a);
        cache.free(a);
        cache.free(b);
    }
}

TEST(BlockCache, FreeOfNullCachesNothing) {
    FBlockCache cache(4, 32);
    cache.free(nullptr);
    EXPECT_EQ(cache.getCachedCount(), 0u);
    void* block = cache.allocate();
    ASSERT_NE(block, nullptr);
    cache.free(block);
    EXPECT_EQ(cache.getCachedCount(), 1u);
}

TEST(BlockCache, ZeroMaximumCachesNothing) {
    FBlockCache cache(0, 32);
    void* block = cache.allocate();
    ASSERT_NE(block, nullptr);
    cache.free(block);
    EXPECT_EQ(cache.getCachedCount(), 0u);
}

TEST(BlockCache, DestructionGivesCachedBlocksBack) {
    // The leak checker fails this test if any of the cached blocks stays behind.
    auto* cache = new FBlockCache(2000, 152);
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i)
        blocks.push_back(cache->allocate());
    for (void* block : blocks)
        cache->free(block);
    EXPECT_EQ(cache->getCachedCount(), 100u);
    delete cache;
}

class BlockCacheRace : public ::testing::TestWithParam<Krelthorn::uint32> {};

TEST_P(BlockCacheRace, ThreadsNeverShareABlock) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    constexpr int kBatch = 8;
    constexpr Krelthorn::uint32 kSize = 152;
    const Krelthorn::uint32 maxCached = GetParam();
    FBlockCache cache(maxCached, kSize);
    std::atomic<bool> go{false};
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            void* held[kBatch];
            for (int round = 0; round < kRounds; ++round) {
                const int count = 1 + (round + t) % kBatch;
                for (int i = 0; i < count; ++i) {
                    held[i] = cache.allocate();
                    if (!held[i]) {
                        ++failures[t];
                        return;
                    }
                    const auto tag = static_cast<std::uint32_t>((t << 24) | (round << 3) | i);
                    blockCacheTestFill(held[i], kSize, tag);
                }
                // A block handed to two threads at once shows as another thread's bytes.
                for (int i = 0; i < count; ++i) {
                    const auto tag = static_cast<std::uint32_t>((t << 24) | (round << 3) | i);
                    if (!blockCacheTestCheck(held[i], kSize, tag)) ++failures[t];
                    cache.free(held[i]);
                }
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    // Racing frees may each pass the check of a count just below the maximum.
    EXPECT_LE(cache.getCachedCount(), maxCached + kThreads - 1);
    if (maxCached >= kThreads * kBatch) {
        EXPECT_LE(cache.getCachedCount(), Krelthorn::uint32{kThreads * kBatch});
    }
}

// A large cache that never fills, and a small one whose frees often go to the C heap.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockCacheRace, ::testing::Values(2000u, 6u));

}  // namespace
