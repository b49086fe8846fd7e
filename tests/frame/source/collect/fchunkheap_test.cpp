#include "frame/source/collect/fchunkheap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

unsigned char* chunkHeapTestBytes(void* address) { return static_cast<unsigned char*>(address); }
const unsigned char* chunkHeapTestBytes(const void* address) {
    return static_cast<const unsigned char*>(address);
}

void chunkHeapTestFill(void* block, std::size_t size, std::uint32_t tag) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(tag * 17 + i);
}
bool chunkHeapTestCheck(const void* block, std::size_t size, std::uint32_t tag) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(tag * 17 + i)) return false;
    }
    return true;
}

TEST(ChunkHeap, LargeFirstRequestDoublesTheChunk) {
    FChunkHeap heap(0x30000);
    EXPECT_EQ(heap.getChunkCount(), 0);
    void* big = heap.allocate(0x20000);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(heap.getChunkCount(), 1);
    EXPECT_EQ(heap.getChunkBytes(0), 0x60000u);
    EXPECT_EQ(heap.getChunkSize(), 0x60000u);
    EXPECT_EQ(chunkHeapTestBytes(big), chunkHeapTestBytes(heap.getChunkAddress(0)) + 8);

    void* small = heap.allocate(16);
    EXPECT_EQ(chunkHeapTestBytes(small), chunkHeapTestBytes(big) + 0x20000 + 8);
    EXPECT_EQ(heap.getChunkCount(), 1);
    chunkHeapTestFill(big, 0x20000, 1);
    chunkHeapTestFill(small, 16, 2);
    EXPECT_TRUE(chunkHeapTestCheck(big, 0x20000, 1));
}

TEST(ChunkHeap, FreedNeighboursMergeForALargerRequest) {
    FChunkHeap heap(0x30000);
    void* first = heap.allocate(16);
    void* second = heap.allocate(16);
    ASSERT_EQ(chunkHeapTestBytes(second), chunkHeapTestBytes(first) + 24);
    EXPECT_TRUE(heap.free(first));
    EXPECT_TRUE(heap.free(second));

    void* merged = heap.allocate(30);
    EXPECT_EQ(merged, first);
    chunkHeapTestFill(merged, 40, 3);  // the two blocks and the header between them
    // The second block is part of the first now: the next request goes past it.
    void* after = heap.allocate(16);
    EXPECT_EQ(chunkHeapTestBytes(after), chunkHeapTestBytes(second) + 24);
    EXPECT_TRUE(chunkHeapTestCheck(merged, 40, 3));
}

TEST(ChunkHeap, BlocksInUseSeparateFreeOnes) {
    FChunkHeap heap(0x30000);
    void* a = heap.allocate(16);
    void* b = heap.allocate(16);
    void* c = heap.allocate(16);
    EXPECT_TRUE(heap.free(a));
    EXPECT_TRUE(heap.free(c));
    // a and c are free but not neighbours: nothing merges, the request goes to the
    // untouched rest.
    void* wide = heap.allocate(30);
    EXPECT_EQ(chunkHeapTestBytes(wide), chunkHeapTestBytes(c) + 24);
    // A request that fits takes the first free block.
    EXPECT_EQ(heap.allocate(12), a);
    EXPECT_EQ(heap.allocate(16), c);
    EXPECT_TRUE(heap.free(b));
}

TEST(ChunkHeap, FreeBlockIsSplitOnlyWhenMoreThanTwiceTheRequest) {
    struct Row {
        std::size_t freed;       // size of the block made and freed
        std::size_t request;     // size asked for afterwards
        std::size_t nextOffset;  // where an 8-byte request lands, from the block's data
    };
    const Row rows[] = {
        {104, 16, 16 + 8},  // split: the rest follows the 16 bytes taken
        {104, 48, 48 + 8},  // 104 > 96: split
        {96, 48, 96 + 8},   // exactly twice: taken whole
        {40, 24, 40 + 8},   // taken whole
        {40, 40, 40 + 8},   // exact fit
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.freed << " then " << row.request);
        FChunkHeap heap(0x30000);
        void* block = heap.allocate(row.freed);
        ASSERT_TRUE(heap.free(block));
        EXPECT_EQ(heap.allocate(row.request), block);
        EXPECT_EQ(chunkHeapTestBytes(heap.allocate(8)), chunkHeapTestBytes(block) + row.nextOffset);
    }
}

TEST(ChunkHeap, FullChunkMakesAnotherOfTheSameSize) {
    FChunkHeap heap(64);
    void* a = heap.allocate(16);
    void* b = heap.allocate(16);
    EXPECT_EQ(chunkHeapTestBytes(b), chunkHeapTestBytes(a) + 24);
    EXPECT_EQ(heap.getChunkCount(), 1);
    // 16 bytes are left in the first chunk: too few for a header and 16 bytes of data.
    void* c = heap.allocate(16);
    ASSERT_EQ(heap.getChunkCount(), 2);
    EXPECT_EQ(heap.getChunkBytes(1), 64u);
    EXPECT_EQ(chunkHeapTestBytes(c), chunkHeapTestBytes(heap.getChunkAddress(1)) + 8);
    // An 8-byte request still fits at the end of the first chunk.
    EXPECT_EQ(chunkHeapTestBytes(heap.allocate(8)), chunkHeapTestBytes(b) + 24);
}

TEST(ChunkHeap, RequestLargerThanTheChunkGrowsIt) {
    FChunkHeap heap(64);
    void* block = heap.allocate(100);  // rounded to 104: 64 -> 128 -> 256
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap.getChunkBytes(0), 256u);
    EXPECT_EQ(heap.getChunkSize(), 256u);
    chunkHeapTestFill(block, 100, 5);
    // Later chunks keep the grown size.
    heap.allocate(100);
    heap.allocate(100);
    ASSERT_EQ(heap.getChunkCount(), 2);
    EXPECT_EQ(heap.getChunkBytes(1), 256u);
}

TEST(ChunkHeap, TinyAndZeroChunkSizesStillWork) {
    for (Krelthorn::uint32 size : {0u, 1u, 15u}) {
        SCOPED_TRACE(size);
        FChunkHeap heap(size);
        EXPECT_EQ(heap.getChunkSize(), 16u);
        void* block = heap.allocate(8);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(heap.getChunkBytes(0), 16u);
        chunkHeapTestFill(block, 8, 1);
    }
}

TEST(ChunkHeap, ZeroAndOddRequestsGetAlignedDistinctBlocks) {
    FChunkHeap heap(0x30000);
    std::vector<void*> blocks;
    for (std::size_t size = 0; size <= 40; ++size) {
        void* block = heap.allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << size;
        chunkHeapTestFill(block, size, static_cast<std::uint32_t>(size));
        blocks.push_back(block);
    }
    // Two zero-size requests never share a block.
    EXPECT_NE(blocks[0], heap.allocate(0));
    for (std::size_t size = 0; size <= 40; ++size)
        EXPECT_TRUE(chunkHeapTestCheck(blocks[size], size, static_cast<std::uint32_t>(size)));
}

TEST(ChunkHeap, RequestsBeyondTheLimitAreRefused) {
    const std::size_t sizes[] = {
        std::numeric_limits<std::size_t>::max(),
        0xFFFFFFFFu,  // would wrap when rounded
        FChunkHeap::kMaxRequest + 1,
        FChunkHeap::kMaxRequest,  // needs a chunk beyond 32 bits
        0x80000000u,
    };
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        FChunkHeap heap(0x30000);
        EXPECT_EQ(heap.allocate(size), nullptr);
        EXPECT_EQ(heap.getChunkCount(), 0);
        EXPECT_EQ(heap.getChunkSize(), 0x30000u);
        EXPECT_NE(heap.allocate(16), nullptr);
    }
}

TEST(ChunkHeap, FreeRefusesWhatItDidNotHandOut) {
    FChunkHeap heap(0x30000);
    EXPECT_FALSE(heap.free(nullptr));
    void* block = heap.allocate(32);
    int local = 0;
    EXPECT_FALSE(heap.free(&local));
    EXPECT_FALSE(heap.free(chunkHeapTestBytes(block) + 1));
    EXPECT_FALSE(heap.free(chunkHeapTestBytes(block) + 32 + 8));  // the untouched rest
    EXPECT_TRUE(heap.free(block));
    EXPECT_FALSE(heap.free(block));  // a second free
    EXPECT_EQ(heap.allocate(32), block);
}

TEST(ChunkHeap, ThreadsNeverShareABlock) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 6000;
    constexpr int kHeld = 12;
    FChunkHeap heap(0x8000);
    std::atomic<bool> go{false};
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            void* held[kHeld] = {};
            std::size_t sizes[kHeld] = {};
            std::uint32_t tags[kHeld] = {};
            std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                state = state * 1664525u + 1013904223u;
                const int slot = static_cast<int>((state >> 8) % kHeld);
                if (held[slot]) {
                    if (!chunkHeapTestCheck(held[slot], sizes[slot], tags[slot])) ++failures[t];
                    if (!heap.free(held[slot])) ++failures[t];
                    held[slot] = nullptr;
                }
                sizes[slot] = 1 + (state >> 16) % 300;
                tags[slot] = static_cast<std::uint32_t>(t * 100000 + round);
                held[slot] = heap.allocate(sizes[slot]);
                if (!held[slot]) {
                    ++failures[t];
                    continue;
                }
                chunkHeapTestFill(held[slot], sizes[slot], tags[slot]);
            }
            for (int slot = 0; slot < kHeld; ++slot) {
                if (!held[slot]) continue;
                if (!chunkHeapTestCheck(held[slot], sizes[slot], tags[slot])) ++failures[t];
                heap.free(held[slot]);
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
