#include "frame/source/collect/cmdlinkedlist.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <new>
#include <tuple>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "tests/support/containerchecks.h"
#include "tests/support/containerprobe.h"

// Lets the allocation-failure test refuse the list's node allocations. Forwarding to the
// ordinary operator new keeps allocation and release matched for the sanitizers.
namespace {
bool dlinkedListFailNothrowNew = false;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (dlinkedListFailNothrowNew) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Both link directions and the count agree.
void dlExpectConsistent(const CmDLinkedList& list) { TestSupport::expectWalksAgree(list); }

// --- ownership table ---------------------------------------------------------------

using DlInsertOp = TestSupport::InsertOp<CmDLinkedList>;

std::vector<DlInsertOp> dlInsertOps() {
    return TestSupport::joined(
        TestSupport::nodeListInsertions<CmDLinkedList>(),
        {{"InsertBeforeIterator",
          [](CmDLinkedList& l, TestSupport::Probe*, TestSupport::Probe* e) {
              return l.insertBefore(*l.newIterator(), e);
          }},
         {"InsertAfterIterator", [](CmDLinkedList& l, TestSupport::Probe*, TestSupport::Probe* e) {
              return l.insertAfter(*l.newIterator(), e);
          }}});
}

class DLinkedListInsertOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, DlInsertOp>> {};

TEST_P(DLinkedListInsertOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    TestSupport::expectInsertionFollowsMode(mode, TestSupport::newContainer<CmDLinkedList>, op.run,
                                            dlExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertions, DLinkedListInsertOwnership,
                         TestSupport::modesTimes(dlInsertOps()), TestSupport::LabelNames());

using DlRemoveOp = TestSupport::RemoveOp<CmDLinkedList>;

std::vector<DlRemoveOp> dlRemoveOps() {
    return TestSupport::joined(
        TestSupport::commonRemovals<CmDLinkedList>(TestSupport::IteratorStart::Back),
        {TestSupport::replaceAtRemoval<CmDLinkedList>()});
}

class DLinkedListRemoveOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, DlRemoveOp>> {};

TEST_P(DLinkedListRemoveOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    TestSupport::expectRemovalFollowsMode(mode, TestSupport::newContainer<CmDLinkedList>, op.run,
                                          dlExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, DLinkedListRemoveOwnership,
                         TestSupport::modesTimes(dlRemoveOps()), TestSupport::LabelNames());

// Any container will do as a source: FromLinkedList copies a CmLinkedList.
const TestSupport::CopyWay<CmDLinkedList> kDlCopyWays[] = {
    {"CopyConstructor", TestSupport::newSource<CmDLinkedList>,
     [](const CmContainer& s) { return new CmDLinkedList(static_cast<const CmDLinkedList&>(s)); }},
    {"FromLinkedList", TestSupport::newSource<CmLinkedList>,
     [](const CmContainer& s) { return new CmDLinkedList(s); }},
    {"Clone", TestSupport::newSource<CmDLinkedList>,
     [](const CmContainer& s) { return static_cast<CmDLinkedList*>(s.clone()); }},
    {"CopyFrom", TestSupport::newSource<CmDLinkedList>,
     [](const CmContainer& s) {
         auto* copy = new CmDLinkedList;
         EXPECT_TRUE(copy->copyFrom(s));
         return copy;
     }},
};

class DLinkedListCopyOwnership
    : public ::testing::TestWithParam<
          std::tuple<TestSupport::CopyCase, TestSupport::CopyWay<CmDLinkedList>>> {};

TEST_P(DLinkedListCopyOwnership, CopyTakesModeAndClonesOnlyWhenOwning) {
    const auto& [copyCase, way] = GetParam();
    TestSupport::expectCopyFollowsMode(copyCase, way);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesCopies, DLinkedListCopyOwnership,
                         ::testing::Combine(::testing::ValuesIn(TestSupport::kCopyCases),
                                            ::testing::ValuesIn(kDlCopyWays)),
                         TestSupport::LabelNames());

// --- class record -------------------------------------------------------------------

TEST(DLinkedListClass, RecordCreatesAnEmptyList) {
    CmRef<CmObject> created(CmDLinkedList::classRecord.create());
    ASSERT_TRUE(created);
    TestSupport::expectFreshContainer(*created, CmDLinkedList::classRecord, "CmDLinkedList",
                                      "CmContainer");
    EXPECT_FALSE(created->isA("CmLinkedList"));
}

// --- replacement in sharing mode ----------------------------------------------------

TEST(DLinkedListReplace, SharingListTakesReferenceOnReplacement) {
    int destroyed = 0;
    auto old = TestSupport::makeProbe(1, &destroyed);
    auto replacement = TestSupport::makeProbe(2, &destroyed);
    {
        CmDLinkedList list;
        list.setOwnership(kCmSharing);
        ASSERT_TRUE(list.add(old.get()));
        ASSERT_TRUE(list.replaceAt(0, replacement.get()));
        EXPECT_EQ(old->getRefCount(), 1);
        // Without its own reference the list would release the caller's below.
        EXPECT_EQ(replacement->getRefCount(), 2);
        ASSERT_TRUE(list.remove(replacement.get()));
        EXPECT_EQ(replacement->getRefCount(), 1);
        ASSERT_TRUE(list.add(replacement.get()));
        ASSERT_TRUE(list.replaceAt(0, replacement.get()));  // the same object
        EXPECT_EQ(replacement->getRefCount(), 2);
    }
    EXPECT_EQ(replacement->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST(DLinkedListReplace, ReplaceAtOutOfRangeOrNullIsRefused) {
    CmDLinkedList list;
    list.setOwnership(kCmSharing);
    auto probes = TestSupport::appendNew(list, {1, 2});
    auto replacement = TestSupport::makeProbe(3);
    EXPECT_FALSE(list.replaceAt(2, replacement.get()));
    EXPECT_FALSE(list.replaceAt(-1, replacement.get()));
    EXPECT_FALSE(list.replaceAt(0, nullptr));
    EXPECT_EQ(replacement->getRefCount(), 1);
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2}));
    EXPECT_TRUE(list.replaceAt(1, replacement.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(probes[1]->getRefCount(), 1);  // released by the replacement
    EXPECT_EQ(probes[0]->getRefCount(), 2);
    dlExpectConsistent(list);
}

// --- insertion ----------------------------------------------------------------------

TEST(DLinkedListInsert, InsertAtAcceptsOnlyExistingIndices) {
    CmDLinkedList list;
    auto x = TestSupport::makeProbe(9);
    EXPECT_FALSE(list.insertAt(0, x.get()));  // empty: nothing to insert before
    auto probes = TestSupport::appendNew(list, {1, 2, 3});
    EXPECT_FALSE(list.insertAt(3, x.get()));  // count
    EXPECT_FALSE(list.insertAt(4, x.get()));  // count + 1
    EXPECT_FALSE(list.insertAt(-1, x.get()));
    EXPECT_FALSE(list.insertAt(1, nullptr));
    EXPECT_EQ(x->getRefCount(), 1);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_TRUE(list.insertAt(0, x.get()));
    EXPECT_EQ(list.at(0), x.get());
    EXPECT_TRUE(list.insertAt(3, x.get()));  // before the last
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{9, 1, 2, 9, 3}));
    dlExpectConsistent(list);
}

TEST(DLinkedListInsert, InsertBeforeAndAfterReferenceUseFirstEqualElement) {
    CmDLinkedList list;
    auto before = TestSupport::makeProbe(5);
    auto after = TestSupport::makeProbe(6);
    auto key = TestSupport::makeProbe(2);
    EXPECT_FALSE(list.insertBefore(key.get(), before.get()));  // empty
    EXPECT_FALSE(list.insertAfter(key.get(), after.get()));
    auto probes = TestSupport::appendNew(list, {1, 2, 2});
    EXPECT_TRUE(list.insertBefore(key.get(), before.get()));
    EXPECT_TRUE(list.insertAfter(key.get(), after.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 5, 2, 6, 2}));

    auto absent = TestSupport::makeProbe(42);
    EXPECT_FALSE(list.insertBefore(absent.get(), before.get()));
    EXPECT_FALSE(list.insertAfter(absent.get(), after.get()));
    EXPECT_FALSE(list.insertAfter(nullptr, after.get()));
    EXPECT_FALSE(list.insertBefore(key.get(), nullptr));
    EXPECT_EQ(list.getCount(), 5);

    auto tailKey = TestSupport::makeProbe(6);
    auto last = TestSupport::makeProbe(7);
    ASSERT_TRUE(list.removeLast() == probes[2].get());
    EXPECT_TRUE(list.insertAfter(tailKey.get(), last.get()));  // after the tail: new tail
    EXPECT_EQ(TestSupport::valuesBackwardsOf(list), (std::vector<int>{7, 6, 2, 5, 1}));
    dlExpectConsistent(list);
}

TEST(DLinkedListInsert, IteratorFormsAnchorAtTheIteratorsNode) {
    CmDLinkedList list;
    auto probes = TestSupport::appendNew(list, {1, 2, 2, 3});
    auto before = TestSupport::makeProbe(5);
    auto after = TestSupport::makeProbe(6);
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->next();
    iterator->next();  // on the second 2, which an equality search would not pick
    EXPECT_TRUE(list.insertBefore(*iterator, before.get()));
    EXPECT_TRUE(list.insertAfter(*iterator, after.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 5, 2, 6, 3}));
    EXPECT_EQ(iterator->current(), probes[2].get());

    iterator->last();
    auto last = TestSupport::makeProbe(7);
    EXPECT_TRUE(list.insertAfter(*iterator, last.get()));
    auto first = TestSupport::makeProbe(0);
    iterator->first();
    EXPECT_TRUE(list.insertBefore(*iterator, first.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{0, 1, 2, 5, 2, 6, 3, 7}));
    dlExpectConsistent(list);
}

TEST(DLinkedListInsert, IteratorFormsRefuseDoneOrForeignIterators) {
    CmDLinkedList list;
    CmDLinkedList otherList;
    auto probes = TestSupport::appendNew(list, {1});
    auto others = TestSupport::appendNew(otherList, {2});
    auto element = TestSupport::makeProbe(9);

    std::unique_ptr<CmIterator> done = list.newIterator();
    done->next();
    EXPECT_FALSE(list.insertAfter(*done, element.get()));
    EXPECT_FALSE(list.insertBefore(*done, element.get()));

    std::unique_ptr<CmIterator> foreign = otherList.newIterator();
    EXPECT_FALSE(list.insertAfter(*foreign, element.get()));
    EXPECT_FALSE(list.insertBefore(*foreign, element.get()));

    CmDLinkedList empty;
    std::unique_ptr<CmIterator> onEmpty = empty.newIterator();
    EXPECT_FALSE(empty.insertAfter(*onEmpty, element.get()));

    std::unique_ptr<CmIterator> valid = list.newIterator();
    EXPECT_FALSE(list.insertAfter(*valid, nullptr));
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(otherList.getCount(), 1);
    dlExpectConsistent(list);
    dlExpectConsistent(otherList);
}

TEST(DLinkedListInsert, NodeAllocationFailureLeavesListUnchanged) {
    CmDLinkedList list;
    list.setOwnership(kCmSharing);
    auto held = TestSupport::makeProbe(1);
    auto refused = TestSupport::makeProbe(2);
    ASSERT_TRUE(list.add(held.get()));
    std::unique_ptr<CmIterator> iterator = list.newIterator();

    dlinkedListFailNothrowNew = true;
    const bool results[] = {
        list.add(refused.get()),
        list.prepend(refused.get()),
        list.insertAt(0, refused.get()),
        list.insertAfter(held.get(), refused.get()),
        list.insertBefore(*iterator, refused.get()),
    };
    dlinkedListFailNothrowNew = false;

    for (bool result : results)
        EXPECT_FALSE(result);
    EXPECT_EQ(refused->getRefCount(), 1);
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1}));
    dlExpectConsistent(list);
}

// --- removal ------------------------------------------------------------------------

TEST(DLinkedListRemove, RemoveFirstAndLastOfOneElementLeaveListEmpty) {
    for (bool fromTail : {false, true}) {
        SCOPED_TRACE(fromTail ? "removeLast" : "removeFirst");
        CmDLinkedList list;
        list.setOwnership(kCmSharing);
        auto only = TestSupport::makeProbe(1);
        ASSERT_TRUE(list.add(only.get()));
        CmObject* removed = fromTail ? list.removeLast() : list.removeFirst();
        EXPECT_EQ(removed, only.get());
        EXPECT_EQ(only->getRefCount(), 2);  // the list's reference is now the caller's
        only->releaseCount();
        EXPECT_TRUE(list.isEmpty());
        EXPECT_EQ(list.removeFirst(), nullptr);
        EXPECT_EQ(list.removeLast(), nullptr);
        // Stale end pointers would show here.
        auto a = TestSupport::makeProbe(2);
        auto b = TestSupport::makeProbe(3);
        ASSERT_TRUE(list.prepend(a.get()));
        ASSERT_TRUE(list.append(b.get()));
        EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{2, 3}));
        dlExpectConsistent(list);
    }
}

TEST(DLinkedListRemove, FindEqualFindsEqualObjectButRemoveNeedsTheSameOne) {
    TestSupport::expectRemoveNeedsTheSameObject<CmDLinkedList>();
}

TEST(DLinkedListRemove, RemoveAtIteratorTakesTheIteratorsNodeAndWalksOn) {
    CmDLinkedList list;
    auto probes = TestSupport::appendNew(list, {1, 2, 3, 4});
    ASSERT_TRUE(list.append(probes[0].get()));  // 1 again, at the end
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->last();
    EXPECT_TRUE(list.removeAtIterator(*iterator));  // the last node, not the first 1
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3, 4}));

    iterator->first();
    TestSupport::removeWhileWalking(list, *iterator, TestSupport::isOdd);
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{2, 4}));
    dlExpectConsistent(list);
}

TEST(DLinkedListRemove, RemoveAtIteratorOfAnotherContainerRemovesByIdentity) {
    CmDLinkedList list;
    auto probes = TestSupport::appendNew(list, {1, 2, 3});
    CmLinkedList other;
    ASSERT_TRUE(other.add(probes[1].get()));
    std::unique_ptr<CmIterator> iterator = other.newIterator();
    EXPECT_TRUE(list.removeAtIterator(*iterator));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(other.getCount(), 1);
    EXPECT_FALSE(list.removeAtIterator(*iterator));  // no longer held
}

TEST(DLinkedListRemove, RemoveAtRemovesByIdentityOfTheIndexedElement) {
    TestSupport::expectRemoveAtTakesTheFirstNodeOfTheObject<CmDLinkedList>(dlExpectConsistent);
}

TEST(DLinkedListRemove, OwningListDestroysWhatLeavesIt) {
    int destroyed = 0;
    {
        CmDLinkedList list;
        list.setOwnership(kCmOwning);
        ASSERT_TRUE(list.add(new TestSupport::Probe(1, &destroyed)));
        ASSERT_TRUE(list.add(new TestSupport::Probe(2, &destroyed)));
        ASSERT_TRUE(list.add(new TestSupport::Probe(3, &destroyed)));
        ASSERT_TRUE(list.removeAt(0));
        EXPECT_EQ(destroyed, 1);
        ASSERT_TRUE(list.replaceAt(0, new TestSupport::Probe(4, &destroyed)));
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{4, 3}));
    }
    EXPECT_EQ(destroyed, 4);
}

TEST(DLinkedListRemove, AssignEmptiesThenCopies) {
    CmDLinkedList source;
    source.setOwnership(kCmSharing);
    auto kept = TestSupport::makeProbe(1);
    ASSERT_TRUE(source.add(kept.get()));
    CmDLinkedList target;
    target.setOwnership(kCmSharing);
    auto dropped = TestSupport::makeProbe(2);
    ASSERT_TRUE(target.add(dropped.get()));
    target = source;
    EXPECT_EQ(dropped->getRefCount(), 1);
    EXPECT_EQ(kept->getRefCount(), 3);
    EXPECT_EQ(TestSupport::valuesOf(target), (std::vector<int>{1}));
    EXPECT_TRUE(target.assign(target));
    EXPECT_EQ(kept->getRefCount(), 3);
}

// --- access and iteration -----------------------------------------------------------

TEST(DLinkedListAccess, AtOutsideTheListIsNull) {
    CmDLinkedList list;
    EXPECT_EQ(list.at(0), nullptr);
    auto probes = TestSupport::appendNew(list, {1, 2});
    for (std::int32_t index : {-1, 2, 1000})
        EXPECT_EQ(list.at(index), nullptr) << index;
    EXPECT_EQ(list.at(1), probes[1].get());
}

TEST(DLinkedListAccess, IndexOfEqualByValueAndByIteratorIdentity) {
    CmDLinkedList list;
    auto probes = TestSupport::appendNew(list, {4, 8, 4});
    auto four = TestSupport::makeProbe(4);
    auto absent = TestSupport::makeProbe(3);
    EXPECT_EQ(list.indexOfEqual(four.get()), 0);
    EXPECT_EQ(list.indexOfEqual(absent.get()), -1);
    EXPECT_EQ(list.indexOfEqual(static_cast<const CmObject*>(nullptr)), -1);
    EXPECT_EQ(list.countEqual(four.get()), 2);

    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->last();
    EXPECT_EQ(list.indexOfEqual(*iterator), 2);  // identity: not the equal one at 0
    iterator->previous();
    EXPECT_EQ(list.indexOfEqual(*iterator), 1);
    iterator->previous();
    iterator->previous();
    EXPECT_EQ(list.indexOfEqual(*iterator), -1);  // done

    CmLinkedList other;
    ASSERT_TRUE(other.add(four.get()));
    EXPECT_EQ(list.indexOfEqual(*other.newIterator()), -1);  // equal is not enough
}

TEST(DLinkedListIteration, NextWalksForwardsAndPreviousBackwards) {
    CmDLinkedList list;
    auto probes = TestSupport::appendNew(list, {1, 2, 3});
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_EQ(iterator->getContainer(), &list);
    TestSupport::expectWalksBothWays(*iterator, TestSupport::pointersOf(probes));

    CmDLinkedList emptyList;
    TestSupport::expectEmptyWalk(emptyList);
}

TEST(DLinkedListIteration, BaseSearchesWalkTheList) {
    CmDLinkedList list;
    auto probes = TestSupport::appendNew(list, {3, 6, 9});
    int limit = 5;
    auto* above = TestSupport::valueAbove;
    EXPECT_EQ(list.firstThat(above, &limit), probes[1].get());
    EXPECT_EQ(list.lastThat(above, &limit), probes[2].get());
    EXPECT_TRUE(list.contains(probes[0].get()));
    EXPECT_EQ(list.indexOf(probes[2].get()), 2);
}

}  // namespace
