#include "frame/source/collect/fblockpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

void blockPoolTestFill(void* block, std::size_t size, std::uint32_t tag) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(tag * 13 + i);
}
bool blockPoolTestCheck(const void* block, std::size_t size, std::uint32_t tag) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(tag * 13 + i)) return false;
    }
    return true;
}

const unsigned char* blockPoolTestBytes(const void* address) {
    return static_cast<const unsigned char*>(address);
}

TEST(BlockPool, ChunksOfFiveHundredAutomationBlocks) {
    FBlockPool pool(500, 104);
    EXPECT_EQ(pool.getChunkCount(), 0);
    EXPECT_EQ(pool.getChunkBytes(), 52000u);

    std::vector<void*> blocks;
    for (int i = 0; i < 500; ++i) {
        blocks.push_back(pool.allocate());
        ASSERT_NE(blocks.back(), nullptr);
        ASSERT_EQ(pool.getChunkCount(), 1) << "allocation " << i;
    }
    // The chunk's blocks are handed out in address order, side by side.
    const unsigned char* chunk = blockPoolTestBytes(pool.getChunk(0));
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(blockPoolTestBytes(blocks[i]), chunk + i * 104);
    for (void* block : blocks)
        blockPoolTestFill(block, 104, 3);
    for (void* block : blocks)
        ASSERT_TRUE(blockPoolTestCheck(block, 104, 3));

    void* next = pool.allocate();
    EXPECT_EQ(pool.getChunkCount(), 2);
    EXPECT_EQ(next, pool.getChunk(1));
    blockPoolTestFill(next, 104, 4);
}

TEST(BlockPool, FreedBlocksComeBackNewestFirst) {
    FBlockPool pool(4, 32);
    void* a = pool.allocate();
    void* b = pool.allocate();
    void* c = pool.allocate();
    pool.free(a);
    pool.free(c);
    EXPECT_EQ(pool.allocate(), c);
    EXPECT_EQ(pool.allocate(), a);
    // The chunk's untouched fourth block follows, and only then a new chunk.
    EXPECT_EQ(blockPoolTestBytes(pool.allocate()), blockPoolTestBytes(pool.getChunk(0)) + 96);
    EXPECT_EQ(pool.getChunkCount(), 1);
    pool.free(b);
    EXPECT_EQ(pool.allocate(), b);
    EXPECT_EQ(pool.getChunkCount(), 1);
    EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_EQ(pool.getChunkCount(), 2);
}

TEST(BlockPool, SizesAreRoundedToHoldAlignedLinks) {
    struct Row {
        Krelthorn::uint32 perChunk;
        Krelthorn::uint32 size;
        Krelthorn::uint32 perChunkUsed;
        std::size_t sizeUsed;
    };
    const Row rows[] = {
        {500, 104, 500, 104}, {10, 0, 10, 8}, {10, 1, 10, 8}, {10, 8, 10, 8},
        {10, 9, 10, 16},      {3, 13, 3, 16}, {0, 40, 1, 40}, {7, 152, 7, 152},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.perChunk << " x " << row.size);
        FBlockPool pool(row.perChunk, row.size);
        EXPECT_EQ(pool.getBlocksPerChunk(), row.perChunkUsed);
        EXPECT_EQ(pool.getBlockSize(), row.sizeUsed);
        EXPECT_EQ(pool.getChunkBytes(), row.perChunkUsed * row.sizeUsed);
        // Fill a whole chunk and one more block: every block is 8-byte aligned and
        // usable for its requested size; a short chunk shows as a sanitizer report.
        std::vector<void*> blocks;
        for (Krelthorn::uint32 i = 0; i <= row.perChunkUsed; ++i) {
            void* block = pool.allocate();
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
            blockPoolTestFill(block, row.sizeUsed, i);
            blocks.push_back(block);
        }
        for (Krelthorn::uint32 i = 0; i <= row.perChunkUsed; ++i)
            EXPECT_TRUE(blockPoolTestCheck(blocks[i], row.sizeUsed, i));
        EXPECT_EQ(pool.getChunkCount(), 2);
        for (void* block : blocks)
            pool.free(block);
    }
}

TEST(BlockPool, FreeOfNullChangesNothing) {
    FBlockPool pool(2, 16);
    void* a = pool.allocate();
    pool.free(nullptr);
    void* b = pool.allocate();
    EXPECT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(pool.getChunkCount(), 1);
}

TEST(BlockPool, ChunkOutOfRangeIsNull) {
    FBlockPool pool(2, 16);
    EXPECT_EQ(pool.getChunk(0), nullptr);
    pool.allocate();
    EXPECT_NE(pool.getChunk(0), nullptr);
    EXPECT_EQ(pool.getChunk(1), nullptr);
    EXPECT_EQ(pool.getChunk(-1), nullptr);
}

TEST(BlockPool, ThreadsNeverShareABlock) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    constexpr int kBatch = 8;
    constexpr Krelthorn::uint32 kPerChunk = 10;
    constexpr std::size_t kSize = 104;
    FBlockPool pool(kPerChunk, kSize);
    std::atomic<bool> go{false};
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            void* held[kBatch];
            for (int round = 0; round < kRounds; ++round) {
                const int count = 1 + (round * 3 + t) % kBatch;
                for (int i = 0; i < count; ++i) {
                    held[i] = pool.allocate();
                    if (!held[i]) {
                        ++failures[t];
                        return;
                    }
                    blockPoolTestFill(held[i], kSize, static_cast<std::uint32_t>(t * 1000 + i));
                }
                for (int i = 0; i < count; ++i) {
                    if (!blockPoolTestCheck(held[i], kSize,
                                            static_cast<std::uint32_t>(t * 1000 + i)))
                        ++failures[t];
                    pool.free(held[i]);
                }
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    // A chunk is made only when every block is handed out, and never more than
    // kThreads * kBatch are out at once; a lost free would make more.
    EXPECT_LE(pool.getChunkCount(), (kThreads * kBatch + kPerChunk - 1) / kPerChunk);
}

}  // namespace
