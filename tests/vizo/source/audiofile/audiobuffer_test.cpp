#include "vizo/source/audiofile/audiobuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/collect/fallocator.h"

namespace {

bool audioBufferAligned(const void* data) {
    return (reinterpret_cast<std::uintptr_t>(data) & 15u) == 0;
}

bool audioBufferAllZero(const AudioBuffer& buffer) {
    const auto* bytes = static_cast<const unsigned char*>(buffer.getData());
    for (std::uint32_t i = 0; i < buffer.getSize(); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

void audioBufferFill(AudioBuffer& buffer, unsigned char value) {
    std::memset(buffer.getData(), value, buffer.getSize());
}

bool audioBufferAllEqual(const AudioBuffer& buffer, unsigned char value) {
    const auto* bytes = static_cast<const unsigned char*>(buffer.getData());
    for (std::uint32_t i = 0; i < buffer.getSize(); ++i)
        if (bytes[i] != value) return false;
    return true;
}

// A heap block of that size with bytes that are not zero, freed again: the allocator is
// then likely to hand the same memory to the next request, so a missing clear shows.
void audioBufferDirtyHeap(std::uint32_t size) {
    void* block = FSharedAllocator::program().allocate(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, size);
    FSharedAllocator::program().free(block);
}

std::vector<std::uint32_t> poolSizeList(const AudioBufferPool& pool) {
    std::vector<std::uint32_t> sizes;
    for (std::int32_t i = 0; i < pool.getPooledCount(); ++i)
        sizes.push_back(pool.getPooledSize(i));
    return sizes;
}

// Recycles blocks of the given sizes in order and answers their addresses.
std::vector<void*> poolFill(AudioBufferPool& pool, const std::vector<std::uint32_t>& sizes) {
    std::vector<void*> blocks;
    for (std::uint32_t size : sizes) {
        AudioBuffer buffer(size);
        blocks.push_back(buffer.getData());
        pool.recycle(buffer);
    }
    return blocks;
}

// Lets every allocation succeed again when a test ends, whatever it left pending.
struct AudioBufferFailureReset {
    ~AudioBufferFailureReset() { AudioBuffer::failNextAllocations(0); }
};

}  // namespace

TEST(AudioBuffer, NewBlocksAreAlignedAndZeroed) {
    for (std::uint32_t size : {1u, 15u, 16u, 17u, 1000u, 4096u, 65536u}) {
        audioBufferDirtyHeap(size);
        AudioBuffer buffer(size);
        ASSERT_NE(buffer.getData(), nullptr) << size;
        EXPECT_EQ(buffer.getSize(), size);
        EXPECT_EQ(buffer.getUsed(), 0);
        EXPECT_TRUE(audioBufferAligned(buffer.getData())) << size;
        EXPECT_TRUE(audioBufferAllZero(buffer)) << size;

        AudioBuffer grown(8);
        grown.setUsed(3);
        audioBufferDirtyHeap(size + 8);
        grown.resize(size + 8);
        EXPECT_EQ(grown.getSize(), size + 8);
        EXPECT_EQ(grown.getUsed(), 0);
        EXPECT_TRUE(audioBufferAligned(grown.getData())) << size;
        EXPECT_TRUE(audioBufferAllZero(grown)) << size;
    }
}

TEST(AudioBuffer, SizeZeroHasNoBlock) {
    AudioBuffer buffer;
    EXPECT_EQ(buffer.getData(), nullptr);
    EXPECT_EQ(buffer.getSize(), 0u);
    buffer.resize(0);
    EXPECT_EQ(buffer.getData(), nullptr);
}

TEST(AudioBuffer, ResizeKeepsABlockThatIsLargeEnough) {
    AudioBuffer buffer(512);
    void* const block = buffer.getData();
    audioBufferFill(buffer, 0x5C);
    buffer.setUsed(100);
    for (std::uint32_t request : {0u, 1u, 256u, 512u}) {
        buffer.resize(request);
        EXPECT_EQ(buffer.getData(), block) << request;
        EXPECT_EQ(buffer.getSize(), 512u) << request;
        EXPECT_EQ(buffer.getUsed(), 100) << request;
        EXPECT_TRUE(audioBufferAllEqual(buffer, 0x5C)) << request;
    }
}

TEST(AudioBuffer, GrowingGivesAFreshZeroedBlockAndLosesTheContents) {
    AudioBuffer buffer(512);
    audioBufferFill(buffer, 0x5C);
    buffer.setUsed(100);
    buffer.resize(513);
    EXPECT_EQ(buffer.getSize(), 513u);  // exactly the request, no rounding
    EXPECT_EQ(buffer.getUsed(), 0);
    EXPECT_TRUE(audioBufferAllZero(buffer));
}

TEST(AudioBuffer, TakeFromMovesTheBlockAndClearsBothCounts) {
    AudioBuffer taker(100);
    AudioBuffer giver(200);
    audioBufferFill(giver, 0x11);
    void* const block = giver.getData();
    taker.setUsed(7);
    giver.setUsed(9);

    taker.takeFrom(giver);
    EXPECT_EQ(taker.getData(), block);
    EXPECT_EQ(taker.getSize(), 200u);
    EXPECT_TRUE(audioBufferAllEqual(taker, 0x11));
    EXPECT_EQ(giver.getData(), nullptr);
    EXPECT_EQ(giver.getSize(), 0u);
    EXPECT_EQ(taker.getUsed(), 0);
    EXPECT_EQ(giver.getUsed(), 0);
    // The taker's old block was freed: LeakSanitizer would name it otherwise.
}

TEST(AudioBuffer, TakeFromItselfKeepsTheBlock) {
    AudioBuffer buffer(64);
    audioBufferFill(buffer, 0x22);
    void* const block = buffer.getData();
    buffer.setUsed(5);
    buffer.takeFrom(buffer);
    EXPECT_EQ(buffer.getData(), block);
    EXPECT_EQ(buffer.getSize(), 64u);
    EXPECT_EQ(buffer.getUsed(), 0);
    EXPECT_TRUE(audioBufferAllEqual(buffer, 0x22));
}

TEST(AudioBuffer, CloneHasItsOwnCopyOfTheBytesAndTheSameUsed) {
    AudioBuffer original(300);
    auto* bytes = static_cast<unsigned char*>(original.getData());
    for (std::uint32_t i = 0; i < original.getSize(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    original.setUsed(123);

    CmRef<CmObject> copy(original.clone());
    ASSERT_TRUE(copy->isA("AudioBuffer"));
    const auto& cloned = static_cast<const AudioBuffer&>(*copy);
    EXPECT_NE(cloned.getData(), original.getData());
    EXPECT_TRUE(audioBufferAligned(cloned.getData()));
    ASSERT_EQ(cloned.getSize(), 300u);
    EXPECT_EQ(std::memcmp(cloned.getData(), original.getData(), 300), 0);
    EXPECT_EQ(cloned.getUsed(), 123);
    EXPECT_EQ(copy->getRefCount(), 1);

    AudioBuffer empty;
    empty.setUsed(4);
    CmRef<CmObject> emptyCopy(empty.clone());
    EXPECT_EQ(static_cast<const AudioBuffer&>(*emptyCopy).getData(), nullptr);
    EXPECT_EQ(static_cast<const AudioBuffer&>(*emptyCopy).getUsed(), 4);
}

TEST(AudioBuffer, FailedAllocationLeavesTheBufferEmpty) {
    AudioBufferFailureReset reset;

    AudioBuffer::failNextAllocations(1);
    AudioBuffer made(100);
    EXPECT_EQ(made.getData(), nullptr);
    EXPECT_EQ(made.getSize(), 0u);

    AudioBuffer grown(16);
    grown.setUsed(5);
    AudioBuffer::failNextAllocations(1);
    grown.resize(32);
    EXPECT_EQ(grown.getData(), nullptr);
    EXPECT_EQ(grown.getSize(), 0u);
    EXPECT_EQ(grown.getUsed(), 0);
    // The next attempt works again.
    grown.resize(32);
    EXPECT_EQ(grown.getSize(), 32u);

    AudioBuffer original(48);
    original.setUsed(6);
    AudioBuffer::failNextAllocations(1);
    CmRef<CmObject> copy(original.clone());
    EXPECT_EQ(static_cast<const AudioBuffer&>(*copy).getData(), nullptr);
    EXPECT_EQ(static_cast<const AudioBuffer&>(*copy).getSize(), 0u);
    EXPECT_EQ(static_cast<const AudioBuffer&>(*copy).getUsed(), 0);
}

TEST(AudioBufferPool, AcquireTakesTheLastPooledBlockLargeEnough) {
    struct Row {
        const char* label;
        std::vector<std::uint32_t> pooled;
        std::uint32_t request;
        int taken;  // index into `pooled`, -1 for a fresh block
        std::uint32_t size;
        std::vector<std::uint32_t> left;
    };
    const Row rows[] = {
        {"last fitting one, not the best fit", {100, 4000, 2000}, 1500, 2, 2000, {100, 4000}},
        {"only one fits", {100, 4000, 2000}, 3000, 1, 4000, {100, 2000}},
        {"exact size fits", {100, 4000, 2000}, 4000, 1, 4000, {100, 2000}},
        {"small request still takes from the end", {100, 4000, 2000}, 100, 2, 2000, {100, 4000}},
        {"equal sizes: the later one", {256, 256}, 10, 1, 256, {256}},
        {"none fits", {100, 4000, 2000}, 4001, -1, 4001, {100, 4000, 2000}},
        {"empty pool", {}, 64, -1, 64, {}},
    };
    for (const Row& row : rows) {
        AudioBufferPool pool;
        const std::vector<void*> blocks = poolFill(pool, row.pooled);
        AudioBuffer buffer;
        pool.acquire(buffer, row.request);
        EXPECT_EQ(buffer.getSize(), row.size) << row.label;
        EXPECT_EQ(buffer.getUsed(), 0) << row.label;
        if (row.taken >= 0) {
            EXPECT_EQ(buffer.getData(), blocks[static_cast<std::size_t>(row.taken)]) << row.label;
        } else {
            for (void* block : blocks)
                EXPECT_NE(buffer.getData(), block) << row.label;
            EXPECT_TRUE(audioBufferAllZero(buffer)) << row.label;
        }
        EXPECT_TRUE(audioBufferAligned(buffer.getData())) << row.label;
        EXPECT_EQ(poolSizeList(pool), row.left) << row.label;
    }
}

TEST(AudioBufferPool, BufferWithABlockResizesWithoutThePool) {
    AudioBufferPool pool;
    const std::vector<void*> blocks = poolFill(pool, {4096});

    AudioBuffer buffer(512);
    void* const own = buffer.getData();
    audioBufferFill(buffer, 0x77);
    buffer.setUsed(40);
    pool.acquire(buffer, 256);
    EXPECT_EQ(buffer.getData(), own);
    EXPECT_EQ(buffer.getUsed(), 40);
    EXPECT_TRUE(audioBufferAllEqual(buffer, 0x77));
    EXPECT_EQ(poolSizeList(pool), (std::vector<std::uint32_t>{4096}));

    pool.acquire(buffer, 1024);
    EXPECT_NE(buffer.getData(), blocks[0]);  // the pooled block would have done, unused
    EXPECT_EQ(buffer.getSize(), 1024u);
    EXPECT_EQ(buffer.getUsed(), 0);
    EXPECT_TRUE(audioBufferAllZero(buffer));
    EXPECT_EQ(poolSizeList(pool), (std::vector<std::uint32_t>{4096}));
}

TEST(AudioBufferPool, SizeZeroAndEmptyBuffersChangeNothing) {
    AudioBufferPool pool;
    poolFill(pool, {128});
    AudioBuffer empty;
    pool.acquire(empty, 0);
    EXPECT_EQ(empty.getData(), nullptr);
    pool.recycle(empty);
    EXPECT_EQ(poolSizeList(pool), (std::vector<std::uint32_t>{128}));
}

TEST(AudioBufferPool, RecycleLeavesTheBufferEmptyAndPoolsItsBlock) {
    AudioBufferPool pool;
    AudioBuffer buffer(300);
    void* const block = buffer.getData();
    buffer.setUsed(12);
    pool.recycle(buffer);
    EXPECT_EQ(buffer.getData(), nullptr);
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(buffer.getUsed(), 0);
    EXPECT_EQ(poolSizeList(pool), (std::vector<std::uint32_t>{300}));

    // The same buffer can borrow again, and gets its old block back.
    pool.acquire(buffer, 300);
    EXPECT_EQ(buffer.getData(), block);
    EXPECT_EQ(pool.getPooledCount(), 0);
}

TEST(AudioBufferPool, RecycleBeyondTheLimitFreesTheSmallestBlock) {
    struct Row {
        const char* label;
        std::int32_t maxBuffers;
        std::vector<std::uint32_t> pooled;
        std::uint32_t recycled;
        std::vector<std::uint32_t> left;
    };
    const Row rows[] = {
        {"smallest pooled block goes", 2, {300, 200}, 500, {300, 500}},
        {"the recycled block itself is the smallest", 2, {300, 200}, 100, {300, 200}},
        {"equal sizes: the earliest goes", 2, {200, 300}, 200, {300, 200}},
        {"within the limit", 3, {300, 200}, 100, {300, 200, 100}},
        {"limit 1 keeps the larger", 1, {300}, 400, {400}},
        {"no limit at 0", 0, {300, 200}, 100, {300, 200, 100}},
        {"no limit when negative", -1, {300, 200, 100, 50}, 10, {300, 200, 100, 50, 10}},
    };
    for (const Row& row : rows) {
        AudioBufferPool pool(row.maxBuffers);
        poolFill(pool, row.pooled);
        poolFill(pool, {row.recycled});
        EXPECT_EQ(poolSizeList(pool), row.left) << row.label;
    }
}

TEST(AudioBufferPool, TrimReleasesFromTheEnd) {
    AudioBufferPool pool;
    poolFill(pool, {100, 200, 300, 400});
    pool.trim(-1);
    EXPECT_EQ(poolSizeList(pool), (std::vector<std::uint32_t>{100, 200, 300, 400}));
    pool.trim(5);
    EXPECT_EQ(poolSizeList(pool), (std::vector<std::uint32_t>{100, 200, 300, 400}));
    pool.trim(2);
    EXPECT_EQ(poolSizeList(pool), (std::vector<std::uint32_t>{100, 200}));
    pool.trim(0);
    EXPECT_EQ(pool.getPooledCount(), 0);
}

TEST(AudioBufferPool, PreallocateFillsUpToTheCountWithZeroedBlocks) {
    AudioBufferPool pool;
    poolFill(pool, {1000});
    pool.preallocate(3, 256);
    EXPECT_EQ(poolSizeList(pool), (std::vector<std::uint32_t>{1000, 256, 256}));
    pool.preallocate(2, 64);  // already more than that
    EXPECT_EQ(pool.getPooledCount(), 3);

    AudioBuffer buffer;
    pool.acquire(buffer, 200);
    EXPECT_EQ(buffer.getSize(), 256u);
    EXPECT_TRUE(audioBufferAligned(buffer.getData()));
    EXPECT_TRUE(audioBufferAllZero(buffer));
}

TEST(AudioBufferPool, FailedAllocationsPoolNoEmptyBlock) {
    AudioBufferFailureReset reset;
    AudioBufferPool pool;

    AudioBuffer::failNextAllocations(1);
    pool.preallocate(4, 128);
    EXPECT_EQ(pool.getPooledCount(), 0);
    pool.preallocate(0, 128);
    pool.preallocate(2, 0);
    EXPECT_EQ(pool.getPooledCount(), 0);

    poolFill(pool, {64});
    AudioBuffer buffer;
    AudioBuffer::failNextAllocations(1);
    pool.acquire(buffer, 100);  // nothing pooled fits: a fresh block, refused
    EXPECT_EQ(buffer.getData(), nullptr);
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(poolSizeList(pool), (std::vector<std::uint32_t>{64}));
}

TEST(AudioBufferPool, RacingThreadsLoseNoBlockAndNeverShareOne) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    constexpr std::uint32_t kLarge = 4096;
    AudioBufferPool pool(15);
    // Eight blocks large enough for any request and six smaller ones: with at most four
    // held at a time a large one is always pooled, so no block is ever made and exactly
    // these must come back. The small ones make the scans and removals vary.
    const std::vector<std::uint32_t> sizes = {kLarge, 256,    kLarge, 512,    kLarge,
                                              1024,   kLarge, 2048,   kLarge, 3000,
                                              kLarge, 100,    kLarge, kLarge};
    const std::vector<void*> blocks = poolFill(pool, sizes);
    const std::set<void*> initial(blocks.begin(), blocks.end());
    ASSERT_EQ(initial.size(), sizes.size());

    std::atomic<int> faults{0};
    std::atomic<int> strangers{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::minstd_rand random(static_cast<std::uint32_t>(t + 1));
            std::uniform_int_distribution<std::uint32_t> requests(1, kLarge);
            AudioBuffer buffer;
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                const std::uint32_t request = requests(random);
                pool.acquire(buffer, request);
                if (buffer.getSize() < request) faults.fetch_add(1);
                if (initial.count(buffer.getData()) == 0) strangers.fetch_add(1);
                // A stamp no other thread writes: a block handed to two threads at once
                // would show a foreign stamp (and a data race under a thread sanitizer).
                const std::uint32_t stamp =
                    static_cast<std::uint32_t>(t) << 24 | static_cast<std::uint32_t>(round);
                auto* words = static_cast<std::uint32_t*>(buffer.getData());
                const std::uint32_t last = buffer.getSize() / 4 - 1;
                words[0] = stamp;
                words[last] = stamp;
                if (words[0] != stamp || words[last] != stamp) faults.fetch_add(1);
                pool.recycle(buffer);
                if (buffer.getData() != nullptr) faults.fetch_add(1);
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(strangers.load(), 0);
    ASSERT_EQ(pool.getPooledCount(), static_cast<std::int32_t>(sizes.size()));
    std::set<void*> after;
    std::vector<AudioBuffer> held(sizes.size());
    for (AudioBuffer& buffer : held) {
        pool.acquire(buffer, 1);
        after.insert(buffer.getData());
    }
    EXPECT_EQ(after, initial);
}

TEST(AudioBufferPool, RacingThreadsWithEvictionKeepTheLimit) {
    // Threads that hold two blocks at once and ask for sizes the pool rarely has: blocks
    // are made and evicted all the time. Sanitizers see any block freed twice or lost.
    constexpr int kThreads = 4;
    AudioBufferPool pool(3);
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::minstd_rand random(static_cast<std::uint32_t>(100 + t));
            std::uniform_int_distribution<std::uint32_t> sizes(16, 20000);
            AudioBuffer first;
            AudioBuffer second;
            for (int round = 0; round < 5000; ++round) {
                pool.acquire(first, sizes(random));
                pool.acquire(second, sizes(random));
                if (!first.getData() || !second.getData() || first.getData() == second.getData())
                    faults.fetch_add(1);
                static_cast<unsigned char*>(first.getData())[first.getSize() - 1] = 1;
                static_cast<unsigned char*>(second.getData())[second.getSize() - 1] = 2;
                pool.recycle(second);
                pool.recycle(first);
                if (pool.getPooledCount() > 3) faults.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_LE(pool.getPooledCount(), 3);
}

TEST(AudioBufferPool, ConversionBlockPoolIsOneProgramWidePoolOfFifteen) {
    AudioBufferPool& pool = getConversionBlockPool();
    EXPECT_EQ(&pool, &getConversionBlockPool());
    EXPECT_EQ(pool.getMaxBuffers(), 15);
}
