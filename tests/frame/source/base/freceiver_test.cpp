#include "frame/source/base/freceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "frame/source/base/cmclassrecord.h"

TEST(FReceiver, FreshIdsAreUniqueFromThousandAndReused) {
    CmRef<FReceiver> first(new FReceiver(Krelthorn::int64{5}));
    CmRef<FReceiver> second(new FReceiver);
    EXPECT_GE(first->getId(), 1000);
    EXPECT_GE(second->getId(), 1000);
    EXPECT_NE(first->getId(), second->getId());
    EXPECT_EQ(first->getValue(), 5);
    EXPECT_EQ(second->getValue(), 0);
    const Krelthorn::int32 freed = first->getId();
    first.reset();
    // The lowest free id is handed out again.
    CmRef<FReceiver> third(new FReceiver);
    EXPECT_EQ(third->getId(), freed);
}

TEST(FReceiver, ManyReceiversGrowTheIdSet) {
    std::vector<CmRef<FReceiver>> receivers;
    std::set<Krelthorn::int32> ids;
    for (int i = 0; i < 300; ++i) {
        receivers.emplace_back(new FReceiver);
        ids.insert(receivers.back()->getId());
    }
    EXPECT_EQ(ids.size(), 300u);
    EXPECT_GE(*ids.begin(), 1000);
}

TEST(FReceiver, CloneCopiesIdAndValueButLeavesTheIdToTheOriginal) {
    CmRef<FReceiver> original(new FReceiver(Krelthorn::int64{42}));
    const Krelthorn::int32 id = original->getId();
    CmRef<CmObject> copy(original->clone());
    auto* cloned = static_cast<FReceiver*>(copy.get());
    EXPECT_EQ(cloned->getId(), id);
    EXPECT_EQ(cloned->getValue(), 42);
    EXPECT_EQ(cloned->compare(original.get()), 0);
    copy.reset();
    // Had the clone given the id back, a new receiver would share it with the original.
    CmRef<FReceiver> next(new FReceiver);
    EXPECT_NE(next->getId(), id);
}

TEST(FReceiver, ExplicitIdIsNeitherDrawnNorGivenBack) {
    CmRef<FReceiver> probe(new FReceiver);
    const Krelthorn::int32 taken = probe->getId();
    {
        // An explicit receiver with a live receiver's id must not free that id.
        CmRef<FReceiver> explicitOne(new FReceiver(FReceiver::ExplicitId{}, taken));
        EXPECT_EQ(explicitOne->getId(), taken);
        EXPECT_EQ(explicitOne->getValue(), 0);
    }
    CmRef<FReceiver> next(new FReceiver);
    EXPECT_NE(next->getId(), taken);
}

TEST(FReceiver, CompareOrdersById) {
    struct Row {
        Krelthorn::int32 left;
        Krelthorn::int32 right;
        std::int32_t expected;
    };
    const Row rows[] = {{5, 5, 0}, {4, 5, -1}, {6, 5, 1}, {-3, 2, -1}};
    for (const Row& row : rows) {
        CmRef<FReceiver> left(new FReceiver(FReceiver::ExplicitId{}, row.left));
        CmRef<FReceiver> right(new FReceiver(FReceiver::ExplicitId{}, row.right));
        EXPECT_EQ(left->compare(right.get()), row.expected) << row.left << " vs " << row.right;
    }
}

TEST(FReceiver, CreatedByNameWithFreshIdAndValueZero) {
    CmRef<CmObject> made(createObjectByName("FReceiver"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("FReceiver"));
    EXPECT_GE(static_cast<FReceiver*>(made.get())->getId(), 1000);
    EXPECT_EQ(static_cast<FReceiver*>(made.get())->getValue(), 0);
}

TEST(FReceiver, ThreadsDrawDistinctIds) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<CmRef<FReceiver>>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i)
                made[t].emplace_back(new FReceiver);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<Krelthorn::int32> ids;
    for (const auto& list : made)
        for (const auto& receiver : list)
            ids.insert(receiver->getId());
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
}
