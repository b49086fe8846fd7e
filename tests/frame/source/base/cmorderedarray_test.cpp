#include "frame/source/base/cmorderedarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmlinkedlist.h"
#include "tests/support/containerchecks.h"
#include "tests/support/containerprobe.h"

namespace {

// Ordered by value; equal (isEqual) only when value and tag both match, so that look-ups
// by ordering key and by equality can be told apart.
class OaProbe : public TestSupport::Probe {
public:
    using TestSupport::Probe::Probe;

    CmObject* clone() const override { return new OaProbe(*this); }
    bool isEqual(const CmObject* other) const override {
        auto* probe = dynamic_cast<const OaProbe*>(other);
        return probe && probe->value == value && probe->tag == tag;
    }
};

// Places every element at the front, or refuses with a position it makes up.
class OaPlacingArray : public CmOrderedArray {
public:
    std::int32_t answer = 0;

    std::int32_t findInsertPosition(const CmObject*) const override { return answer; }
};

CmRef<OaProbe> oaMake(int key, int tag = 0, std::vector<int>* destroyed = nullptr) {
    return TestSupport::makeProbe<OaProbe>(key, tag, destroyed);
}

// Holds probes of the given keys, tagged by arrival (0, 1, ...).
struct OaFilled {
    explicit OaFilled(std::initializer_list<int> keys, std::uint16_t mode = kCmReferencesOnly) {
        array.setOwnership(mode);
        int tag = 0;
        for (int key : keys) {
            probes.push_back(oaMake(key, tag++));
            EXPECT_TRUE(array.add(probes.back().get()));
        }
    }
    std::vector<CmRef<OaProbe>> probes;
    CmOrderedArray array;
};

// --- class record -------------------------------------------------------------------

TEST(OrderedArrayClass, DerivesFromTheContainerNotFromTheArray) {
    CmRef<CmObject> created(CmOrderedArray::classRecord.create());
    ASSERT_TRUE(created);
    TestSupport::expectFreshContainer(*created, CmOrderedArray::classRecord, "CmOrderedArray",
                                      "CmContainer");
    EXPECT_FALSE(created->isA("CmArray"));
    EXPECT_EQ(dynamic_cast<CmArray*>(created.get()), nullptr);
    auto* array = static_cast<CmOrderedArray*>(created.get());
    EXPECT_EQ(array->capacity(), 0);
    EXPECT_EQ(array->getGrowthStep(), 10);

    CmRef<OaProbe> probe = oaMake(1);
    ASSERT_TRUE(array->add(probe.get()));
    EXPECT_EQ(array->capacity(), 10);
    CmRef<CmObject> copy(array->clone());
    EXPECT_STREQ(copy->getClassName(), "CmOrderedArray");
    EXPECT_EQ(static_cast<CmOrderedArray*>(copy.get())->at(0), probe.get());
}

// --- ordered insertion --------------------------------------------------------------

TEST(OrderedArrayAdd, KeepsAscendingOrderAndArrivalOrderOfEqualKeys) {
    std::mt19937 random(1116);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::vector<CmRef<OaProbe>> probes;
        std::vector<std::pair<int, int>> model;
        CmOrderedArray array(0, 1 + static_cast<std::int32_t>(random() % 7));
        const int elements = static_cast<int>(random() % 120);
        const unsigned keyRange = 1 + random() % 20;
        for (int tag = 0; tag < elements; ++tag) {
            const int key = static_cast<int>(random() % keyRange);
            probes.push_back(oaMake(key, tag));
            model.emplace_back(key, tag);
            ASSERT_TRUE(array.add(probes.back().get()));
        }
        std::stable_sort(model.begin(), model.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        EXPECT_EQ(TestSupport::pairsOf(array), model);
    }
}

TEST(OrderedArrayAdd, FindInsertPositionGoesAfterEqualKeys) {
    OaFilled filled({10, 20, 20, 30});
    CmOrderedArray& array = filled.array;
    ASSERT_TRUE(array.resize(8));
    const std::pair<int, std::int32_t> cases[] = {
        {5, 0}, {10, 1}, {15, 1}, {20, 3}, {25, 3}, {30, 4}, {35, 4},
    };
    for (const auto& [key, expected] : cases) {
        CmRef<OaProbe> probe = oaMake(key);
        EXPECT_EQ(array.findInsertPosition(probe.get()), expected) << key;
    }
    EXPECT_EQ(array.findInsertPosition(nullptr), -1);
    ASSERT_TRUE(array.resize(4));  // full: the add grows before asking
    CmRef<OaProbe> probe = oaMake(25);
    EXPECT_EQ(array.findInsertPosition(probe.get()), -1);
}

TEST(OrderedArrayAdd, FullArrayWithoutGrowthRefuses) {
    CmRef<OaProbe> a = oaMake(1);
    CmRef<OaProbe> b = oaMake(2);
    CmRef<OaProbe> c = oaMake(3);
    CmOrderedArray array(2, 0);
    array.setOwnership(kCmSharing);
    EXPECT_FALSE(array.add(nullptr));
    ASSERT_TRUE(array.add(c.get()));
    ASSERT_TRUE(array.add(a.get()));
    EXPECT_FALSE(array.add(b.get()));
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{1, 3}));
}

TEST(OrderedArrayAdd, SubclassPositionIsUsedAndNonsenseRefused) {
    CmRef<OaProbe> a = oaMake(1);
    CmRef<OaProbe> b = oaMake(2);
    OaPlacingArray array;
    array.setOwnership(kCmSharing);
    ASSERT_TRUE(array.add(a.get()));
    ASSERT_TRUE(array.add(b.get()));  // put in front by the subclass
    EXPECT_EQ(TestSupport::valuesOf(array), (std::vector<int>{2, 1}));
    for (std::int32_t answer : {-1, 3, 1000}) {
        array.answer = answer;
        EXPECT_FALSE(array.add(a.get())) << answer;
    }
    EXPECT_EQ(array.getCount(), 2);
    EXPECT_EQ(a->getRefCount(), 2);
}

// --- look-up by key and by equality -------------------------------------------------

TEST(OrderedArrayLookUp, EqualKeysFindTheFirstAndRemoveScansWithIsEqual) {
    OaFilled filled({1, 5, 5, 5, 9});  // the 5s are a, b, c with tags 1, 2, 3
    CmOrderedArray& array = filled.array;
    CmRef<OaProbe> keyOnly = oaMake(5, 77);  // equal key, equal to none
    CmRef<OaProbe> likeB = oaMake(5, 2);

    EXPECT_EQ(array.indexOf(keyOnly.get()), 1);
    EXPECT_EQ(array.findEqual(keyOnly.get()), filled.probes[1].get());
    EXPECT_TRUE(array.containsEqual(keyOnly.get()));
    EXPECT_EQ(array.indexOf(likeB.get()), 1);  // by key: a's index

    EXPECT_FALSE(array.remove(keyOnly.get()));
    EXPECT_TRUE(array.remove(likeB.get()));  // starts at a, asks isEqual
    EXPECT_EQ(TestSupport::pairsOf(array),
              (std::vector<std::pair<int, int>>{{1, 0}, {5, 1}, {5, 3}, {9, 4}}));
    CmRef<OaProbe> absent = oaMake(6);
    EXPECT_EQ(array.indexOf(absent.get()), -1);
    EXPECT_EQ(array.findEqual(absent.get()), nullptr);
    EXPECT_FALSE(array.remove(absent.get()));
    EXPECT_EQ(array.indexOf(static_cast<CmObject*>(nullptr)), -1);
}

TEST(OrderedArrayLookUp, TwoElementsFindOnlyByIsEqualThreeByKey) {
    OaFilled two({4, 8});
    CmRef<OaProbe> sameKey = oaMake(8, 99);
    CmRef<OaProbe> equalToSecond = oaMake(8, 1);
    EXPECT_EQ(two.array.indexOf(sameKey.get()), -1);
    EXPECT_FALSE(two.array.containsEqual(sameKey.get()));
    EXPECT_EQ(two.array.indexOf(equalToSecond.get()), 1);

    OaFilled three({4, 8, 9});
    EXPECT_EQ(three.array.indexOf(sameKey.get()), 1);
    EXPECT_EQ(three.array.findEqual(sameKey.get()), three.probes[1].get());
}

TEST(OrderedArrayLookUp, RemoveScansPastTheRunOfEqualKeys) {
    // A key changed after insertion leaves the element out of place; the scan from the
    // found index still reaches it.
    OaFilled filled({1, 5, 7, 9});
    filled.probes[3]->value = 5;  // now {1, 5, 7, 5}
    CmRef<OaProbe> likeMoved = oaMake(5, 3);
    EXPECT_TRUE(filled.array.remove(likeMoved.get()));
    EXPECT_EQ(TestSupport::valuesOf(filled.array), (std::vector<int>{1, 5, 7}));
}

TEST(OrderedArrayLookUp, RemoveIdenticalNeedsThatVeryObject) {
    OaFilled filled({2, 5, 5, 8}, kCmSharing);
    CmRef<OaProbe> twin = oaMake(5, 2);  // equal to the second 5, not it
    EXPECT_FALSE(filled.array.removeIdentical(twin.get()));
    EXPECT_FALSE(filled.array.removeIdentical(nullptr));
    EXPECT_TRUE(filled.array.removeIdentical(filled.probes[2].get()));
    EXPECT_EQ(filled.probes[2]->getRefCount(), 1);
    EXPECT_EQ(TestSupport::pairsOf(filled.array),
              (std::vector<std::pair<int, int>>{{2, 0}, {5, 1}, {8, 3}}));
    EXPECT_FALSE(filled.array.removeIdentical(filled.probes[2].get()));
}

TEST(OrderedArrayLookUp, IdentityAndCountingLikeTheArray) {
    OaFilled filled({3, 3, 4});
    CmRef<OaProbe> likeFirst = oaMake(3, 0);
    EXPECT_TRUE(filled.array.contains(filled.probes[1].get()));
    EXPECT_FALSE(filled.array.contains(likeFirst.get()));
    EXPECT_EQ(filled.array.countEqual(likeFirst.get()), 1);  // isEqual, not key
    EXPECT_EQ(filled.array.indexOfIdentical(filled.probes[2].get()), 2);
    std::unique_ptr<CmIterator> iterator = filled.array.newIterator();
    iterator->last();
    EXPECT_EQ(filled.array.indexOfIteratorElement(*iterator), 2);
    EXPECT_TRUE(filled.array.removeAtIterator(*iterator));
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(TestSupport::valuesOf(filled.array), (std::vector<int>{3, 3}));
}

// --- copies -------------------------------------------------------------------------

TEST(OrderedArrayCopy, CopiesRebuildTheOrderThroughTheOrderedAdd) {
    CmRef<OaProbe> a = oaMake(1);
    CmRef<OaProbe> b = oaMake(2);
    CmRef<OaProbe> c = oaMake(3);
    CmLinkedList unsorted;
    unsorted.setOwnership(kCmSharing);
    for (OaProbe* p : {c.get(), a.get(), b.get()})
        ASSERT_TRUE(unsorted.add(p));

    CmOrderedArray fromList(static_cast<const CmContainer&>(unsorted));
    EXPECT_EQ(TestSupport::valuesOf(fromList), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(fromList.getOwnership(), kCmSharing);
    EXPECT_EQ(fromList.capacity(), 3);
    EXPECT_EQ(fromList.getGrowthStep(), 0);
    EXPECT_FALSE(fromList.add(a.get()));  // full

    CmOrderedArray grown(5, 4);
    ASSERT_TRUE(grown.add(b.get()));
    CmOrderedArray copy(grown);
    EXPECT_EQ(copy.capacity(), 5);
    EXPECT_EQ(copy.getGrowthStep(), 4);

    EXPECT_TRUE(copy.assign(fromList));
    EXPECT_EQ(TestSupport::valuesOf(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(copy.capacity(), 3);
    EXPECT_EQ(copy.getGrowthStep(), 0);
    EXPECT_TRUE(copy.assign(copy));
    EXPECT_EQ(copy.getCount(), 3);
    EXPECT_EQ(a->getRefCount(), 4);  // the test, the list and two arrays
}

// --- ownership table ---------------------------------------------------------------

// The array holds `other` (key 10) then `element` (key 20); may destroy the array.
using OaRemoveOp = TestSupport::RemoveOp<CmOrderedArray, OaProbe>;

std::vector<OaRemoveOp> oaRemoveOps() {
    return TestSupport::joined(
        TestSupport::commonRemovals<CmOrderedArray, OaProbe>(TestSupport::IteratorStart::Back),
        {{"RemoveIdentical", [](CmRef<CmOrderedArray>& a, OaProbe* e,
                                OaProbe*) { EXPECT_TRUE(a->removeIdentical(e)); }},
         TestSupport::resizeBelowCountRemoval<CmOrderedArray, OaProbe>()});
}

class OrderedArrayOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, OaRemoveOp>> {};

TEST_P(OrderedArrayOwnership, InsertionAndRemovalChangeCountsAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    std::vector<int> destroyed;
    CmRef<OaProbe> other = oaMake(10, 0, &destroyed);
    CmRef<OaProbe> element = oaMake(20, 0, &destroyed);
    CmRef<CmOrderedArray> array(new CmOrderedArray(0, 1));
    array->setOwnership(mode.mode);
    ASSERT_TRUE(array->add(TestSupport::handIn(*array, element.get())));
    CmObject* handed = TestSupport::handIn(*array, other.get());
    const std::int32_t otherBefore = other->getRefCount();
    ASSERT_TRUE(array->add(handed));  // goes in front, growing
    EXPECT_EQ(other->getRefCount() - otherBefore, mode.insertDelta);
    ASSERT_EQ(TestSupport::valuesOf(*array), (std::vector<int>{10, 20}));
    const std::int32_t before = element->getRefCount();

    op.run(array, element.get(), nullptr);

    EXPECT_EQ(element->getRefCount() - before, mode.removeDelta);
    EXPECT_TRUE(destroyed.empty());
    if (array) {
        EXPECT_FALSE(array->contains(element.get()));
    }
    array.reset();
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(other->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, OrderedArrayOwnership,
                         TestSupport::modesTimes(oaRemoveOps()), TestSupport::LabelNames());

TEST(OrderedArrayCopy, OwningCopyHoldsClonesInOrder) {
    std::vector<int> destroyed;
    {
        CmOrderedArray array;
        array.setOwnership(kCmOwning);
        ASSERT_TRUE(array.add(new OaProbe(2, 0, &destroyed)));
        ASSERT_TRUE(array.add(new OaProbe(1, 0, &destroyed)));
        CmRef<CmObject> clone(array.clone());
        auto* copy = static_cast<CmOrderedArray*>(clone.get());
        EXPECT_EQ(copy->getOwnership(), kCmOwning);
        EXPECT_EQ(TestSupport::valuesOf(*copy), (std::vector<int>{1, 2}));
        EXPECT_NE(copy->at(0), array.at(0));
        clone.reset();
        EXPECT_EQ(destroyed.size(), 2u);
    }
    EXPECT_EQ(destroyed.size(), 4u);
}

}  // namespace
