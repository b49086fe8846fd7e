#include "frame/source/base/cmarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmorderedarray.h"
#include "tests/support/containerchecks.h"
#include "tests/support/containerprobe.h"

namespace {

// Sees the block behind the count, and can refuse the block allocations.
class ArPeekArray : public CmArray {
public:
    using CmArray::CmArray;

    bool freedSlotsAreNull() const {
        for (std::int32_t i = count; i < slotCount; ++i) {
            if (slots[i]) return false;
        }
        return true;
    }
    bool refuseAllocations = false;

protected:
    CmObject** allocateSlots(std::int32_t n) override {
        return refuseAllocations ? nullptr : CmArray::allocateSlots(n);
    }
};

// A list that claims two elements more than it yields.
class ArLyingList : public CmLinkedList {
public:
    std::int32_t getCount() const override { return CmLinkedList::getCount() + 2; }
};

// Walks, positions and counts agree; freed slots hold null.
void arExpectConsistent(const ArPeekArray& array) {
    TestSupport::expectWalksAgree(array);
    EXPECT_LE(array.getCount(), array.capacity());
    EXPECT_TRUE(array.freedSlotsAreNull());
}

// --- ownership table ---------------------------------------------------------------

using ArInsertOp = TestSupport::InsertOp<CmArray>;

const ArInsertOp kArInsertOps[] = {
    {"Add", [](CmArray& a, TestSupport::Probe*, TestSupport::Probe* e) { return a.add(e); }},
    {"InsertAt",
     [](CmArray& a, TestSupport::Probe*, TestSupport::Probe* e) { return a.insertAt(0, e); }},
    {"AddSorted",
     [](CmArray& a, TestSupport::Probe*, TestSupport::Probe* e) { return a.addSorted(e); }},
    {"AddAllSorted",
     [](CmArray& a, TestSupport::Probe*, TestSupport::Probe* e) {
         CmLinkedList source;  // mode 0: hands over nothing
         return source.add(e) && a.addAllSorted(source);
     }},
};

class ArrayInsertOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, ArInsertOp>> {};

TEST_P(ArrayInsertOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    // Holding one element, the array is full: the insertion grows it.
    TestSupport::expectInsertionFollowsMode(
        mode, [] { return CmRef<ArPeekArray>(new ArPeekArray(1, 1)); }, op.run, arExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertions, ArrayInsertOwnership,
                         TestSupport::modesTimes(kArInsertOps), TestSupport::LabelNames());

using ArRemoveOp = TestSupport::RemoveOp<ArPeekArray>;

std::vector<ArRemoveOp> arRemoveOps() {
    return TestSupport::joined(
        TestSupport::commonRemovals<ArPeekArray>(TestSupport::IteratorStart::Front),
        {TestSupport::replaceAtRemoval<ArPeekArray>(),
         TestSupport::resizeBelowCountRemoval<ArPeekArray>(),
         {"ResizeToZero", [](CmRef<ArPeekArray>& a, TestSupport::Probe*, TestSupport::Probe*) {
              EXPECT_TRUE(a->resize(0));
          }}});
}

class ArrayRemoveOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, ArRemoveOp>> {};

TEST_P(ArrayRemoveOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    TestSupport::expectRemovalFollowsMode(
        mode, [] { return CmRef<ArPeekArray>(new ArPeekArray(4, 4)); }, op.run, arExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, ArrayRemoveOwnership,
                         TestSupport::modesTimes(arRemoveOps()), TestSupport::LabelNames());

CmContainer* arNewSource() { return new CmArray(3, 5); }

const TestSupport::CopyWay<CmArray> kArCopyWays[] = {
    {"CopyConstructor", arNewSource,
     [](const CmContainer& s) { return new CmArray(static_cast<const CmArray&>(s)); }},
    {"FromContainer", arNewSource, [](const CmContainer& s) { return new CmArray(s); }},
    {"Clone", arNewSource, [](const CmContainer& s) { return static_cast<CmArray*>(s.clone()); }},
    {"Assign", arNewSource,
     [](const CmContainer& s) {
         auto* copy = new CmArray(1, 1);
         EXPECT_TRUE(copy->assign(static_cast<const CmArray&>(s)));
         return copy;
     }},
};

class ArrayCopyOwnership : public ::testing::TestWithParam<
                               std::tuple<TestSupport::CopyCase, TestSupport::CopyWay<CmArray>>> {};

TEST_P(ArrayCopyOwnership, CopyTakesModeAndClonesOnlyWhenOwning) {
    const auto& [copyCase, way] = GetParam();
    TestSupport::expectCopyFollowsMode(copyCase, way);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesCopies, ArrayCopyOwnership,
                         ::testing::Combine(::testing::ValuesIn(TestSupport::kCopyCases),
                                            ::testing::ValuesIn(kArCopyWays)),
                         TestSupport::LabelNames());

// --- class records ------------------------------------------------------------------

TEST(ArrayClass, RecordNamesTheChainAndCreatesStepTen) {
    CmRef<CmObject> created(CmArray::classRecord.create());
    ASSERT_TRUE(created);
    TestSupport::expectFreshContainer(*created, CmArray::classRecord, "CmArray", "CmContainer");
    EXPECT_FALSE(created->isA("CmOrderedArray"));
    auto* array = static_cast<CmArray*>(created.get());
    EXPECT_EQ(array->capacity(), 0);
    EXPECT_EQ(array->getGrowthStep(), 10);

    // The first insertion allocates ten slots, the eleventh grows to twenty.
    std::vector<CmRef<TestSupport::Probe>> probes;
    for (int i = 0; i < 11; ++i) {
        probes.push_back(TestSupport::makeProbe(i));
        ASSERT_TRUE(array->add(probes.back().get()));
        EXPECT_EQ(array->capacity(), i < 10 ? 10 : 20) << i;
    }
}

// --- capacity and growth ------------------------------------------------------------

struct ArGrowthCase {
    const char* label;
    std::int32_t initialCapacity;
    std::int32_t step;
    int adds;
    int accepted;
    std::vector<std::int32_t> capacities;  // after each accepted add
};

TEST(ArrayGrowth, CapacityFollowsTheGrowthStep) {
    const ArGrowthCase cases[] = {
        {"FixedRefusesPastCapacity", 2, 0, 3, 2, {2, 2}},
        {"ZeroCapacityZeroStepRefusesAll", 0, 0, 2, 0, {}},
        {"GrowsByStep", 1, 3, 5, 5, {1, 4, 4, 4, 7}},
        {"StartsEmpty", 0, 2, 3, 3, {2, 2, 4}},
        {"NegativeCapacityAndStepActAsZero", -5, -3, 1, 0, {}},
        {"NegativeStepNeverShrinks", 1, -1, 2, 1, {1}},
        {"StepPastTheLimitIsRefused", 1, std::numeric_limits<std::int32_t>::max(), 2, 1, {1}},
    };
    for (const ArGrowthCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<CmRef<TestSupport::Probe>> probes;
        ArPeekArray array(c.initialCapacity, c.step);
        std::vector<std::int32_t> capacities;
        int accepted = 0;
        for (int i = 0; i < c.adds; ++i) {
            probes.push_back(TestSupport::makeProbe(i));
            if (array.add(probes.back().get())) {
                ++accepted;
                capacities.push_back(array.capacity());
            }
        }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(capacities, c.capacities);
        EXPECT_EQ(array.getCount(), c.accepted);
        arExpectConsistent(array);
    }
}

TEST(ArrayGrowth, FullFixedArrayRefusesEveryInsertion) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto c = TestSupport::makeProbe(3);
    CmArray array(2, 0);
    array.setOwnership(kCmSharing);
    ASSERT_TRUE(array.add(a.get()));
    ASSERT_TRUE(array.add(c.get()));
    EXPECT_FALSE(array.add(b.get()));
    EXPECT_FALSE(array.insertAt(1, b.get()));
    EXPECT_FALSE(array.addSorted(b.get()));
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{1, 3}));
    // An explicit merge sizes the block itself.
    CmLinkedList more;
    ASSERT_TRUE(more.add(b.get()));
    EXPECT_TRUE(array.addAllSorted(more));
    EXPECT_EQ(array.capacity(), 3);
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{1, 2, 3}));
}

TEST(ArrayGrowth, ArrayFromContainerIsFullUntilResized) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto extra = TestSupport::makeProbe(3);
    CmLinkedList list;
    ASSERT_TRUE(list.add(a.get()));
    ASSERT_TRUE(list.add(b.get()));
    CmArray array(static_cast<const CmContainer&>(list));
    EXPECT_EQ(array.capacity(), 2);
    EXPECT_EQ(array.getGrowthStep(), 0);
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{1, 2}));
    EXPECT_FALSE(array.add(extra.get()));
    EXPECT_FALSE(array.insertAt(0, extra.get()));
    ASSERT_TRUE(array.resize(3));
    EXPECT_TRUE(array.add(extra.get()));
    EXPECT_FALSE(array.add(extra.get()));
}

TEST(ArrayGrowth, ResizeBelowCountReleasesTheTailInAscendingOrder) {
    for (std::uint16_t mode : {kCmOwning, kCmSharing}) {
        SCOPED_TRACE(mode);
        std::vector<int> destroyed;
        std::vector<CmRef<TestSupport::Probe>> kept;
        ArPeekArray array(5, 5);
        array.setOwnership(mode);
        for (int key = 0; key < 5; ++key) {
            auto probe = TestSupport::makeProbe(key, 0, &destroyed);
            // Owning: the array alone holds the tail; sharing: the test keeps its own.
            ASSERT_TRUE(array.add(mode == kCmOwning ? probe.detach() : probe.get()));
            if (probe) kept.push_back(probe);
        }
        ASSERT_TRUE(array.resize(2));
        EXPECT_EQ(array.getCount(), 2);
        EXPECT_EQ(array.capacity(), 2);
        EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{0, 1}));
        if (mode == kCmOwning) {
            EXPECT_EQ(destroyed, (std::vector<int>{2, 3, 4}));
        } else {
            EXPECT_TRUE(destroyed.empty());
            for (int key = 0; key < 5; ++key)
                EXPECT_EQ(kept[key]->getRefCount(), key < 2 ? 2 : 1) << key;
        }
        arExpectConsistent(array);
    }
}

TEST(ArrayGrowth, ResizeToZeroFreesAndTheNextAddAllocatesAStep) {
    auto a = TestSupport::makeProbe(1);
    CmArray array(8, 3);
    array.setOwnership(kCmSharing);
    ASSERT_TRUE(array.add(a.get()));
    ASSERT_TRUE(array.resize(0));
    EXPECT_EQ(array.capacity(), 0);
    EXPECT_TRUE(array.isEmpty());
    EXPECT_EQ(a->getRefCount(), 1);
    ASSERT_TRUE(array.add(a.get()));
    EXPECT_EQ(array.capacity(), 3);
    EXPECT_FALSE(array.resize(-1));
    EXPECT_EQ(array.capacity(), 3);
    // Growing keeps the elements.
    ASSERT_TRUE(array.resize(7));
    EXPECT_EQ(array.at(0), a.get());
    EXPECT_EQ(array.capacity(), 7);
}

TEST(ArrayGrowth, RefusedAllocationLeavesTheArrayUnchanged) {
    std::vector<int> destroyed;
    auto a = TestSupport::makeProbe(1, 0, &destroyed);
    auto c = TestSupport::makeProbe(3, 0, &destroyed);
    auto b = TestSupport::makeProbe(2, 0, &destroyed);
    ArPeekArray array(2, 4);
    array.setOwnership(kCmSharing);
    ASSERT_TRUE(array.add(a.get()));
    ASSERT_TRUE(array.add(c.get()));
    CmLinkedList more;
    ASSERT_TRUE(more.add(b.get()));

    array.refuseAllocations = true;
    EXPECT_FALSE(array.add(b.get()));
    EXPECT_FALSE(array.insertAt(0, b.get()));
    EXPECT_FALSE(array.addSorted(b.get()));
    EXPECT_FALSE(array.addAllSorted(more));
    EXPECT_FALSE(array.resize(10));
    EXPECT_FALSE(array.resize(1));  // shrinking needs a block too
    EXPECT_EQ(array.capacity(), 2);
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{1, 3}));
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(c->getRefCount(), 2);
    EXPECT_TRUE(destroyed.empty());
    arExpectConsistent(array);

    EXPECT_TRUE(array.resize(0));  // needs no block
    array.refuseAllocations = false;
    EXPECT_TRUE(array.add(b.get()));
    EXPECT_EQ(array.capacity(), 4);
}

// --- insertion and replacement ------------------------------------------------------

TEST(ArrayInsert, InsertAtCountAppendsAndOutsideIsRefused) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto c = TestSupport::makeProbe(3);
    auto d = TestSupport::makeProbe(4);
    ArPeekArray array(0, 2);
    EXPECT_TRUE(array.insertAt(0, b.get()));   // empty: count is 0
    EXPECT_TRUE(array.insertAt(1, d.get()));   // at the count: appends
    EXPECT_TRUE(array.insertAt(0, a.get()));   // in front, growing
    EXPECT_TRUE(array.insertAt(2, c.get()));   // moves the tail up
    EXPECT_FALSE(array.insertAt(5, a.get()));  // count + 1
    EXPECT_FALSE(array.insertAt(-1, a.get()));
    EXPECT_FALSE(array.insertAt(0, nullptr));
    EXPECT_FALSE(array.add(nullptr));
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{1, 2, 3, 4}));
    arExpectConsistent(array);
}

TEST(ArrayInsert, ReplaceAtChecksIndexAndElement) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    CmArray array;
    array.setOwnership(kCmSharing);
    ASSERT_TRUE(array.add(a.get()));
    EXPECT_FALSE(array.replaceAt(1, b.get()));
    EXPECT_FALSE(array.replaceAt(-1, b.get()));
    EXPECT_FALSE(array.replaceAt(0, nullptr));
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_TRUE(array.replaceAt(0, a.get()));  // the same object: still held once
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_TRUE(array.replaceAt(0, b.get()));
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(array.at(0), b.get());
}

struct ArSortedCase {
    const char* label;
    std::vector<int> held;
    int inserted;
    int newIndex;
};

TEST(ArrayInsert, AddSortedTieBreaks) {
    const ArSortedCase cases[] = {
        {"EqualToFirstBelowLastGoesFirst", {5, 7}, 5, 0},
        {"EqualToLastGoesLast", {5, 7}, 7, 2},
        {"AllEqualGoesLast", {5, 5}, 5, 2},
        {"EqualInsideGoesAfterRun", {1, 5, 5, 9}, 5, 3},
        {"BetweenGoesBetween", {1, 5, 9}, 6, 2},
        {"SmallestGoesFirst", {5, 7}, 2, 0},
        {"Empty", {}, 3, 0},
    };
    for (const ArSortedCase& c : cases) {
        SCOPED_TRACE(c.label);
        ArPeekArray array;
        auto probes = TestSupport::addNew(array, c.held);
        auto inserted = TestSupport::makeProbe(c.inserted, 99);
        ASSERT_TRUE(array.addSorted(inserted.get()));
        EXPECT_EQ(array.at(c.newIndex), inserted.get());
        std::vector<int> keys = TestSupport::valuesOf(array);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        arExpectConsistent(array);
    }
    CmArray array;
    EXPECT_FALSE(array.addSorted(nullptr));
}

struct ArPositionCase {
    const char* label;
    int key;
    std::int32_t low;
    std::int32_t hint;
    std::int32_t expected;
};

TEST(ArrayInsert, FindInsertPositionWithBounds) {
    CmArray array;
    auto probes = TestSupport::addNew(array, {10, 20, 20, 30, 40});
    const ArPositionCase cases[] = {
        {"BelowFirst", 5, 0, 4, 0},
        {"EqualToFirstFromZero", 10, 0, 4, 0},
        {"EqualToFirstFromOne", 10, 1, 4, 1},
        {"AfterEqualRun", 20, 0, 4, 3},
        {"Between", 25, 0, 4, 3},
        {"EqualToLast", 40, 0, 4, 5},
        {"AboveLast", 45, 0, 4, 5},
        {"NarrowedBounds", 25, 2, 3, 3},
        {"HintBelowThePlace", 35, 0, 1, 4},
        {"HintZeroMeansNone", 35, 0, 0, 4},
        {"NegativeLowActsAsZero", 25, -7, 99, 3},
    };
    for (const ArPositionCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto probe = TestSupport::makeProbe(c.key);
        EXPECT_EQ(array.findInsertPosition(probe.get(), c.low, c.hint), c.expected);
    }
    auto probe = TestSupport::makeProbe(25);
    // Bounds beyond the array are pulled in rather than read past the block.
    const std::int32_t position = array.findInsertPosition(probe.get(), 99, -3);
    EXPECT_GE(position, 0);
    EXPECT_LE(position, array.getCount());
    EXPECT_EQ(array.findInsertPosition(nullptr, 0, 4), -1);
    CmArray empty;
    EXPECT_EQ(empty.findInsertPosition(probe.get(), 0, 0), 0);
}

// --- sorted merge -------------------------------------------------------------------

// What addAllSorted must produce. The new elements keep their order. When the first of
// them is not below the last existing element they are appended; when the last of them
// is not above the first existing element they all go in front. Otherwise each goes
// where findInsertPosition puts it: to 0 when it is below the last existing element and
// not above the first, else after every existing element of equal key. Pairs are
// (key, tag).
std::vector<std::pair<int, int>> arMergeModel(const std::vector<std::pair<int, int>>& existing,
                                              const std::vector<std::pair<int, int>>& incoming) {
    std::vector<std::pair<int, int>> result;
    if (existing.empty() || incoming.empty() || incoming.front().first >= existing.back().first) {
        result = existing;
        result.insert(result.end(), incoming.begin(), incoming.end());
        return result;
    }
    if (incoming.back().first <= existing.front().first) {
        result = incoming;
        result.insert(result.end(), existing.begin(), existing.end());
        return result;
    }
    std::vector<std::size_t> places;
    for (const auto& element : incoming) {
        if (element.first < existing.back().first && element.first <= existing.front().first) {
            places.push_back(0);
        } else {
            auto bound = std::upper_bound(
                existing.begin(), existing.end(), element.first,
                [](int key, const std::pair<int, int>& stored) { return key < stored.first; });
            places.push_back(static_cast<std::size_t>(bound - existing.begin()));
        }
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i <= existing.size(); ++i) {
        while (next < incoming.size() && places[next] == i)
            result.push_back(incoming[next++]);
        if (i < existing.size()) result.push_back(existing[i]);
    }
    return result;
}

struct ArMergeCase {
    const char* label;
    std::vector<int> held;
    std::vector<int> incoming;
    std::vector<int> expectedTags;  // held tags are 0.., incoming tags 100..
};

TEST(ArraySortedMerge, BranchesAndTies) {
    const ArMergeCase cases[] = {
        {"AppendsWhenFirstNewIsAtLeastLast", {1, 3}, {3, 4}, {0, 1, 100, 101}},
        {"AllEqualAppends", {5, 5}, {5}, {0, 1, 100}},
        {"PrependsWhenLastNewIsAtMostFirst", {3, 5}, {1, 3}, {100, 101, 0, 1}},
        {"EqualToFirstGoesBeforeOthersAfterEqualRuns",
         {2, 4, 6},
         {2, 4, 7},
         {100, 0, 1, 101, 2, 102}},
        {"Interleaves", {10, 20, 30, 40}, {15, 25, 26, 35}, {0, 100, 1, 101, 102, 2, 103, 3}},
        {"IntoEmpty", {}, {1, 2}, {100, 101}},
        {"NothingToMerge", {1, 2}, {}, {0, 1}},
    };
    for (const ArMergeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<CmRef<TestSupport::Probe>> probes;
        CmArray array;
        CmLinkedList source;
        for (std::size_t i = 0; i < c.held.size(); ++i) {
            probes.push_back(TestSupport::makeProbe(c.held[i], static_cast<int>(i)));
            ASSERT_TRUE(array.add(probes.back().get()));
        }
        for (std::size_t i = 0; i < c.incoming.size(); ++i) {
            probes.push_back(TestSupport::makeProbe(c.incoming[i], 100 + static_cast<int>(i)));
            ASSERT_TRUE(source.add(probes.back().get()));
        }
        EXPECT_TRUE(array.addAllSorted(source));
        EXPECT_EQ(TestSupport::tagsOf(array), c.expectedTags);
    }
}

TEST(ArraySortedMerge, MatchesTheMergeModelOnRandomInputs) {
    std::mt19937 random(116);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int heldCount = static_cast<int>(random() % 40);
        const int newCount = static_cast<int>(random() % 25);
        const int keyRange = 1 + static_cast<int>(random() % 12);  // many duplicates
        std::vector<int> heldKeys(static_cast<std::size_t>(heldCount));
        std::vector<int> newKeys(static_cast<std::size_t>(newCount));
        for (int& key : heldKeys)
            key = static_cast<int>(random() % static_cast<unsigned>(keyRange));
        for (int& key : newKeys)
            key = static_cast<int>(random() % static_cast<unsigned>(keyRange));
        std::sort(heldKeys.begin(), heldKeys.end());
        std::sort(newKeys.begin(), newKeys.end());

        std::vector<CmRef<TestSupport::Probe>> probes;
        std::vector<std::pair<int, int>> heldPairs;
        std::vector<std::pair<int, int>> newPairs;
        // Step 0 included: the merge must size the block itself.
        const std::int32_t initialCapacity = static_cast<std::int32_t>(random() % 70);
        ArPeekArray array(initialCapacity, static_cast<std::int32_t>(random() % 5));
        array.setOwnership(kCmSharing);
        if (array.capacity() < heldCount) {
            ASSERT_TRUE(array.resize(heldCount));
        }
        for (int i = 0; i < heldCount; ++i) {
            probes.push_back(TestSupport::makeProbe(heldKeys[static_cast<std::size_t>(i)], i));
            heldPairs.emplace_back(heldKeys[static_cast<std::size_t>(i)], i);
            ASSERT_TRUE(array.add(probes.back().get()));
        }
        // The source kind varies: a list, an array, an ordered array.
        CmRef<CmContainer> source;
        if (round % 3 == 0) {
            source.reset(new CmLinkedList);
        } else if (round % 3 == 1) {
            source.reset(new CmArray);
        } else {
            source.reset(new CmOrderedArray);
        }
        for (int i = 0; i < newCount; ++i) {
            probes.push_back(
                TestSupport::makeProbe(newKeys[static_cast<std::size_t>(i)], 1000 + i));
            newPairs.emplace_back(newKeys[static_cast<std::size_t>(i)], 1000 + i);
            ASSERT_TRUE(source->add(probes.back().get()));
        }
        const std::int32_t capacityBefore = array.capacity();

        ASSERT_TRUE(array.addAllSorted(*source));

        EXPECT_EQ(TestSupport::pairsOf(array), arMergeModel(heldPairs, newPairs));
        EXPECT_EQ(array.capacity(), std::max(capacityBefore, heldCount + newCount));
        for (const CmRef<TestSupport::Probe>& probe : probes)
            EXPECT_EQ(probe->getRefCount(), 2);
        arExpectConsistent(array);
    }
}

TEST(ArraySortedMerge, MergingItselfDoublesEachKey) {
    std::vector<CmRef<TestSupport::Probe>> probes = TestSupport::makeProbes({1, 2, 3});
    CmArray array(3, 0);
    array.setOwnership(kCmSharing);
    TestSupport::addEach(array, probes);
    EXPECT_TRUE(array.addAllSorted(array));
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(probes[0]->getRefCount(), 3);
}

TEST(ArraySortedMerge, ShortContainerIsRefusedWithNothingChanged) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    ArLyingList source;
    ASSERT_TRUE(source.add(b.get()));
    ArPeekArray array(1, 0);
    array.setOwnership(kCmSharing);
    ASSERT_TRUE(array.add(a.get()));
    EXPECT_FALSE(array.addAllSorted(source));
    EXPECT_EQ(array.capacity(), 1);
    EXPECT_EQ(array.getCount(), 1);
    EXPECT_EQ(b->getRefCount(), 1);
}

TEST(ArraySortedMerge, UnsortedContainerStillLeavesEveryElementOnce) {
    ArPeekArray array;
    auto probes = TestSupport::addNew(array, {2, 4, 6});
    CmLinkedList source;
    for (const auto& probe : TestSupport::addNew(source, {5, 1, 9, 3, 0}))
        probes.push_back(probe);
    EXPECT_TRUE(array.addAllSorted(source));
    std::vector<int> keys = TestSupport::valuesOf(array);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 9}));
    arExpectConsistent(array);
}

// --- removal ------------------------------------------------------------------------

TEST(ArrayRemove, RemoveAtClearsTheFreedSlotAndKeepsCapacity) {
    ArPeekArray array(4, 0);
    auto probes = TestSupport::addNew(array, {1, 2, 3});
    EXPECT_FALSE(array.removeAt(3));
    EXPECT_FALSE(array.removeAt(-1));
    EXPECT_TRUE(array.removeAt(2));  // the last one
    EXPECT_EQ(array.capacity(), 4);
    EXPECT_TRUE(array.removeAt(0));
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{2}));
    arExpectConsistent(array);
    array.removeAll();
    EXPECT_EQ(array.capacity(), 4);
    arExpectConsistent(array);
}

TEST(ArrayRemove, RemoveTakesTheFirstPositionOfThatVeryObject) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto equalToA = TestSupport::makeProbe(1);
    CmArray array;
    ASSERT_TRUE(array.add(a.get()));
    ASSERT_TRUE(array.add(b.get()));
    ASSERT_TRUE(array.add(a.get()));
    EXPECT_FALSE(array.remove(equalToA.get()));
    EXPECT_FALSE(array.remove(nullptr));
    EXPECT_TRUE(array.remove(a.get()));
    EXPECT_EQ(array.at(0), b.get());
    EXPECT_EQ(array.at(1), a.get());
    CmArray empty;
    EXPECT_FALSE(empty.remove(a.get()));
}

TEST(ArrayRemove, RemoveAtIteratorLetsTheWalkContinue) {
    TestSupport::expectWalkRemovalKeepsTheRest<ArPeekArray>(arExpectConsistent);
}

TEST(ArrayRemove, RemoveAtIteratorOfAnEarlierDuplicateKeepsTheIteratorOnItsElement) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto c = TestSupport::makeProbe(3);
    CmArray array;
    for (TestSupport::Probe* p : {a.get(), b.get(), a.get(), c.get()})
        ASSERT_TRUE(array.add(p));
    std::unique_ptr<CmIterator> iterator = array.newIterator();
    iterator->next();
    iterator->next();
    ASSERT_EQ(iterator->current(), a.get());         // the second a
    EXPECT_TRUE(array.removeAtIterator(*iterator));  // removes the first a
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(iterator->current(), a.get());
    EXPECT_EQ(iterator->next(), a.get());
    EXPECT_EQ(iterator->next(), c.get());
}

TEST(ArrayRemove, RemoveAtIteratorOfAnotherContainerRemovesByIdentity) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    CmArray array;
    ASSERT_TRUE(array.add(a.get()));
    ASSERT_TRUE(array.add(b.get()));
    CmLinkedList list;
    ASSERT_TRUE(list.add(b.get()));
    std::unique_ptr<CmIterator> walker = list.newIterator();
    EXPECT_EQ(array.indexOfIteratorElement(*walker), 1);
    EXPECT_TRUE(array.removeAtIterator(*walker));
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{1}));
    EXPECT_EQ(list.getCount(), 1);
    walker->next();
    EXPECT_EQ(array.indexOfIteratorElement(*walker), -1);
    EXPECT_FALSE(array.removeAtIterator(*walker));
}

// --- look-ups, order ----------------------------------------------------------------

TEST(ArrayLookUp, ArrayLookUpsAskTheElementAndBaseIndexOfAsksTheProbe) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    CmRef<TestSupport::AcceptingKey> wildcard(new TestSupport::AcceptingKey);
    CmArray array;
    ASSERT_TRUE(array.add(a.get()));
    ASSERT_TRUE(array.add(b.get()));

    EXPECT_EQ(array.indexOf(wildcard.get()), -1);
    EXPECT_EQ(array.findEqual(wildcard.get()), nullptr);
    EXPECT_FALSE(array.containsEqual(wildcard.get()));
    EXPECT_EQ(array.countEqual(wildcard.get()), 0);

    const CmContainer& container = array;
    EXPECT_EQ(container.CmContainer::indexOf(wildcard.get()), 0);
    EXPECT_EQ(container.indexOf(wildcard.get()), 0);
    EXPECT_EQ(array.CmContainer::findEqual(wildcard.get()), a.get());
    EXPECT_EQ(array.CmContainer::countEqual(wildcard.get()), 2);
}

TEST(ArrayLookUp, ByEqualityAndByIdentity) {
    CmArray array;
    auto probes = TestSupport::addNew(array, {4, 8, 4, 2});
    auto four = TestSupport::makeProbe(4);
    auto absent = TestSupport::makeProbe(3);
    EXPECT_EQ(array.indexOf(four.get()), 0);
    EXPECT_EQ(array.indexOf(absent.get()), -1);
    EXPECT_EQ(array.indexOf(static_cast<CmObject*>(nullptr)), -1);
    EXPECT_EQ(array.indexOfIdentical(probes[2].get()), 2);
    EXPECT_EQ(array.indexOfIdentical(four.get()), -1);
    EXPECT_EQ(array.findEqual(four.get()), probes[0].get());
    EXPECT_TRUE(array.containsEqual(four.get()));
    EXPECT_FALSE(array.contains(four.get()));
    EXPECT_TRUE(array.contains(probes[3].get()));
    EXPECT_EQ(array.countEqual(four.get()), 2);
    EXPECT_EQ(array.countEqual(nullptr), 0);
    for (std::int32_t index : {-1, 4, 1000})
        EXPECT_EQ(array.at(index), nullptr) << index;
    CmArray empty;
    EXPECT_EQ(empty.indexOf(four.get()), -1);
    EXPECT_EQ(empty.countEqual(four.get()), 0);
}

TEST(ArrayOrder, SortOrdersByCompareWithoutTouchingCounts) {
    std::mt19937 random(7);
    std::vector<CmRef<TestSupport::Probe>> probes;
    ArPeekArray array;
    array.setOwnership(kCmSharing);
    for (int i = 0; i < 200; ++i) {
        probes.push_back(TestSupport::makeProbe(static_cast<int>(random() % 50), i));
        ASSERT_TRUE(array.add(probes.back().get()));
    }
    array.sort();
    std::vector<int> keys = TestSupport::valuesOf(array);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), 200u);
    for (const CmRef<TestSupport::Probe>& probe : probes) {
        EXPECT_EQ(probe->getRefCount(), 2);
        EXPECT_TRUE(array.contains(probe.get()));
    }
    arExpectConsistent(array);
}

TEST(ArrayOrder, SwapChecksBothIndexes) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto c = TestSupport::makeProbe(3);
    CmArray array;
    array.setOwnership(kCmSharing);
    for (TestSupport::Probe* p : {a.get(), b.get(), c.get()})
        ASSERT_TRUE(array.add(p));
    EXPECT_TRUE(array.swap(0, 2));
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(array.swap(1, 1));
    EXPECT_FALSE(array.swap(-1, 0));
    EXPECT_FALSE(array.swap(0, 3));
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(a->getRefCount(), 2);
}

// --- iteration ----------------------------------------------------------------------

TEST(ArrayIteration, NextWalksForwardsAndPreviousBackwards) {
    CmArray array;
    auto probes = TestSupport::addNew(array, {1, 2, 3});
    std::unique_ptr<CmIterator> iterator = array.newIterator();
    EXPECT_EQ(iterator->getContainer(), &array);
    TestSupport::expectWalksBothWays(*iterator, TestSupport::pointersOf(probes));
    iterator->first();
    EXPECT_EQ(iterator->current(), probes[0].get());
}

TEST(ArrayIteration, EmptyArrayIteratorIsDone) {
    CmArray array;
    TestSupport::expectEmptyWalk(array);
}

TEST(ArrayIteration, BaseSearchesWalkTheArray) {
    CmArray array;
    auto probes = TestSupport::addNew(array, {3, 6, 9});
    int limit = 5;
    auto* above = TestSupport::valueAbove;
    EXPECT_EQ(array.firstThat(above, &limit), probes[1].get());
    EXPECT_EQ(array.lastThat(above, &limit), probes[2].get());
    CmRef<CmLinkedList> matches = array.collectWhere(above, &limit);
    EXPECT_EQ(TestSupport::valuesOf(*matches), (std::vector<int>{6, 9}));
}

}  // namespace
