#include "frame/source/collect/fallocator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "frame/source/base/cmclassrecord.h"

namespace {

// One aligned kind as the tests see it.
struct AllocatorTestKind {
    const char* name;
    void* (*allocate)(std::size_t);
    void* (*reallocate)(void*, std::size_t);
    bool (*free)(void*);
};

const AllocatorTestKind allocatorTestKinds[] = {
    {"FSharedAllocator",
     [](std::size_t size) { return FSharedAllocator::program().allocate(size); },
     [](void* block, std::size_t size) {
         return FSharedAllocator::program().reallocate(block, size);
     },
     [](void* block) { return FSharedAllocator::program().free(block); }},
    {"FLockedAllocator",
     [](std::size_t size) { return FLockedAllocator::program().allocate(size); },
     [](void* block, std::size_t size) {
         return FLockedAllocator::program().reallocate(block, size);
     },
     [](void* block) { return FLockedAllocator::program().free(block); }},
};

bool allocatorTestAligned(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % 16 == 0;
}

unsigned char allocatorTestByte(std::size_t blockIndex, std::size_t offset) {
    return static_cast<unsigned char>(blockIndex * 131 + offset * 7 + 1);
}

TEST(AllocatorClasses, RecordsCreateAndCloneByName) {
    struct Row {
        const char* name;
        const char* parent;
    };
    const Row rows[] = {{"FAllocator", "CmObject"},
                        {"FSharedAllocator", "FAllocator"},
                        {"FLockedAllocator", "FAllocator"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CmRef<CmObject> made(createObjectByName(row.name));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getClassName(), row.name);
        EXPECT_STREQ(made->getClassRecord()->getParent()->getName(), row.parent);
        EXPECT_TRUE(made->isA("FAllocator"));
        EXPECT_TRUE(made->isA("CmObject"));
        CmRef<CmObject> copy(made->clone());
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), made.get());
        EXPECT_STREQ(copy->getClassName(), row.name);
    }
    EXPECT_FALSE(FSharedAllocator().isA("FLockedAllocator"));
}

TEST(AllocatorClasses, BaseHandsOutNothing) {
    FAllocator plain;
    EXPECT_EQ(plain.allocate(64), nullptr);
    int local = 0;
    EXPECT_EQ(plain.reallocate(&local, 64), nullptr);
    EXPECT_FALSE(plain.free(&local));
    EXPECT_FALSE(plain.free(nullptr));
}

TEST(AllocatorClasses, ProgramInstancesStayTheSame) {
    EXPECT_EQ(&FSharedAllocator::program(), &FSharedAllocator::program());
    EXPECT_EQ(&FLockedAllocator::program(), &FLockedAllocator::program());
    EXPECT_STREQ(FSharedAllocator::program().getClassName(), "FSharedAllocator");
    EXPECT_STREQ(FLockedAllocator::program().getClassName(), "FLockedAllocator");
}

TEST(AlignedAllocator, BlocksAreAlignedDisjointAndWholeUsable) {
    const std::size_t sizes[] = {0, 1, 7, 15, 16, 17, 31, 32, 33, 100, 4096, 65537, 1u << 20};
    for (const AllocatorTestKind& kind : allocatorTestKinds) {
        SCOPED_TRACE(kind.name);
        std::vector<unsigned char*> blocks;
        for (std::size_t size : sizes) {
            auto* block = static_cast<unsigned char*>(kind.allocate(size));
            ASSERT_NE(block, nullptr) << size;
            EXPECT_TRUE(allocatorTestAligned(block)) << size;
            blocks.push_back(block);
        }
        // Every byte of every block is written while all are alive, then checked: an
        // overlap or a short block shows as a changed byte or a sanitizer report.
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            for (std::size_t i = 0; i < sizes[b]; ++i)
                blocks[b][i] = allocatorTestByte(b, i);
        }
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            for (std::size_t i = 0; i < sizes[b]; ++i) {
                ASSERT_EQ(blocks[b][i], allocatorTestByte(b, i)) << "block " << b << " byte " << i;
            }
        }
        for (unsigned char* block : blocks)
            EXPECT_TRUE(kind.free(block));
    }
}

TEST(AlignedAllocator, EveryAddressOfManyIsAligned) {
    for (const AllocatorTestKind& kind : allocatorTestKinds) {
        SCOPED_TRACE(kind.name);
        std::vector<void*> blocks;
        for (std::size_t size = 1; size <= 600; ++size) {
            void* block = kind.allocate(size);
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(allocatorTestAligned(block)) << size;
            blocks.push_back(block);
        }
        for (void* block : blocks)
            kind.free(block);
    }
}

TEST(AlignedAllocator, ReallocateRefusesAndLeavesTheBlock) {
    for (const AllocatorTestKind& kind : allocatorTestKinds) {
        SCOPED_TRACE(kind.name);
        auto* block = static_cast<unsigned char*>(kind.allocate(32));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, 32);
        EXPECT_EQ(kind.reallocate(block, 64), nullptr);
        EXPECT_EQ(kind.reallocate(nullptr, 64), nullptr);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(block[i], 0x5A);
        EXPECT_TRUE(kind.free(block));
    }
}

TEST(AlignedAllocator, FreeOfNullIsHarmless) {
    for (const AllocatorTestKind& kind : allocatorTestKinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_TRUE(kind.free(nullptr));
    }
}

TEST(AlignedAllocator, SizeThatWouldWrapIsRefused) {
    // size + 32 wraps to a few bytes for these; handing out such a block would let the
    // caller write far past it.
    const std::size_t top = std::numeric_limits<std::size_t>::max();
    for (const AllocatorTestKind& kind : allocatorTestKinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(kind.allocate(top), nullptr);
        EXPECT_EQ(kind.allocate(top - 31), nullptr);
    }
}

TEST(AlignedAllocator, ThreadsAllocateAndFreeAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 4000;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const AllocatorTestKind& kind = allocatorTestKinds[t % 2];
            for (int round = 0; round < kRounds; ++round) {
                const std::size_t size = 16 + static_cast<std::size_t>((round * 37 + t) % 200);
                auto* block = static_cast<unsigned char*>(kind.allocate(size));
                if (!block || !allocatorTestAligned(block)) {
                    ++failures[t];
                    continue;
                }
                std::memset(block, t + 1, size);
                for (std::size_t i = 0; i < size; ++i) {
                    if (block[i] != t + 1) ++failures[t];
                }
                kind.free(block);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
