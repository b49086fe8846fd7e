#include "frame/source/base/cmlinkedlist.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "tests/support/containerchecks.h"
#include "tests/support/containerprobe.h"

// Lets the allocation-failure test refuse the list's node allocations. Forwarding to the
// ordinary operator new keeps allocation and release matched for the sanitizers.
namespace {
bool linkedListFailNothrowNew = false;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (linkedListFailNothrowNew) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Walks, positions and count agree, and the head is the first element.
void llExpectConsistent(const CmLinkedList& list) {
    TestSupport::expectWalksAgree(list);
    EXPECT_EQ(list.getFirst(), list.at(0));
}

// --- ownership table ---------------------------------------------------------------

using LlInsertOp = TestSupport::InsertOp<CmLinkedList>;

std::vector<LlInsertOp> llInsertOps() {
    return TestSupport::joined(
        TestSupport::nodeListInsertions<CmLinkedList>(),
        {{"InsertSorted", [](CmLinkedList& l, TestSupport::Probe*, TestSupport::Probe* e) {
              return l.insertSorted(e);
          }}});
}

class LinkedListInsertOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, LlInsertOp>> {};

TEST_P(LinkedListInsertOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    TestSupport::expectInsertionFollowsMode(mode, TestSupport::newContainer<CmLinkedList>, op.run,
                                            llExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertions, LinkedListInsertOwnership,
                         TestSupport::modesTimes(llInsertOps()), TestSupport::LabelNames());

using LlRemoveOp = TestSupport::RemoveOp<CmLinkedList>;

std::vector<LlRemoveOp> llRemoveOps() {
    return TestSupport::joined(
        TestSupport::commonRemovals<CmLinkedList>(TestSupport::IteratorStart::Front),
        {TestSupport::replaceAtRemoval<CmLinkedList>()});
}

class LinkedListRemoveOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, LlRemoveOp>> {};

TEST_P(LinkedListRemoveOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    TestSupport::expectRemovalFollowsMode(mode, TestSupport::newContainer<CmLinkedList>, op.run,
                                          llExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, LinkedListRemoveOwnership,
                         TestSupport::modesTimes(llRemoveOps()), TestSupport::LabelNames());

// The copy-from form fills a list that already holds an element: that one stays, and
// is not released under the mode the copy brings.
class LinkedListCopyOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::CopyCase, bool>> {};

TEST_P(LinkedListCopyOwnership, CopyTakesModeAndClonesOnlyWhenOwning) {
    const auto& [copyCase, useConstructor] = GetParam();
    int destroyed = 0;
    auto element = TestSupport::makeProbe(7, &destroyed);
    CmLinkedList source;
    source.setOwnership(copyCase.mode);
    ASSERT_TRUE(source.add(TestSupport::handIn(source, element.get())));
    const std::int32_t before = element->getRefCount();
    {
        auto existing = TestSupport::makeProbe(1, &destroyed);
        CmRef<CmLinkedList> copy;
        if (useConstructor) {
            copy.reset(new CmLinkedList(source));
        } else {
            copy.reset(new CmLinkedList);
            ASSERT_TRUE(copy->add(existing.get()));  // mode 0: existing elements stay
            ASSERT_TRUE(copy->copyFrom(source));
        }
        EXPECT_EQ(copy->getOwnership(), copyCase.mode);
        CmObject* copied = copy->at(copy->getCount() - 1);
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied != element.get(), copyCase.clones);
        EXPECT_TRUE(copied->isEqual(element.get()));
        EXPECT_EQ(element->getRefCount() - before, copyCase.heldDelta);
        EXPECT_EQ(copy->getCount(), useConstructor ? 1 : 2);
        if (!useConstructor) {
            EXPECT_EQ(copy->at(0), existing.get());
            // The list was in mode 0 when `existing` went in; it must not be released
            // under the copied mode.
            ASSERT_TRUE(copy->removeFirst() == existing.get());
        }
        copy.reset();
        EXPECT_EQ(destroyed, copyCase.destroyedWithCopy);
        EXPECT_EQ(element->getRefCount(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(ModesTimesCopies, LinkedListCopyOwnership,
                         ::testing::Combine(::testing::ValuesIn(TestSupport::kCopyCases),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "CopyConstructor" : "CopyFrom");
                         });

// --- class records ------------------------------------------------------------------

TEST(LinkedListClass, RecordsNameTheChain) {
    EXPECT_STREQ(CmContainer::classRecord.getName(), "CmContainer");
    EXPECT_STREQ(CmContainer::classRecord.getParent()->getName(), "CmObject");
    EXPECT_EQ(CmContainer::classRecord.getCreateFunction(), nullptr);

    CmRef<CmObject> created(CmLinkedList::classRecord.create());
    ASSERT_TRUE(created);
    TestSupport::expectFreshContainer(*created, CmLinkedList::classRecord, "CmLinkedList",
                                      "CmContainer");
}

TEST(LinkedListClass, CloneOfOwningListClonesElements) {
    int destroyed = 0;
    CmLinkedList list;
    list.setOwnership(kCmOwning);
    ASSERT_TRUE(list.add(new TestSupport::Probe(3, &destroyed)));
    CmRef<CmObject> clone(list.clone());
    auto* copy = static_cast<CmLinkedList*>(clone.get());
    EXPECT_STREQ(clone->getClassName(), "CmLinkedList");
    EXPECT_EQ(copy->getOwnership(), kCmOwning);
    ASSERT_EQ(copy->getCount(), 1);
    EXPECT_NE(copy->at(0), list.at(0));
    clone.reset();
    EXPECT_EQ(destroyed, 1);
}

// --- ownership edges ----------------------------------------------------------------

TEST(LinkedListOwnership, OwningListDestroysOnRemovalAndDestruction) {
    int destroyed = 0;
    {
        CmLinkedList list;
        list.setOwnership(kCmOwning);
        auto* first = new TestSupport::Probe(1, &destroyed);
        ASSERT_TRUE(list.add(first));
        ASSERT_TRUE(list.add(new TestSupport::Probe(2, &destroyed)));
        ASSERT_TRUE(list.remove(first));
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(LinkedListOwnership, RemoveFirstAndLastHandTheReferenceOver) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        auto a = TestSupport::makeProbe(1);
        auto b = TestSupport::makeProbe(2);
        CmLinkedList list;
        list.setOwnership(mode.mode);
        ASSERT_TRUE(list.add(TestSupport::handIn(list, a.get())));
        ASSERT_TRUE(list.add(TestSupport::handIn(list, b.get())));
        const std::int32_t aBefore = a->getRefCount();
        const std::int32_t bBefore = b->getRefCount();
        EXPECT_EQ(list.removeLast(), b.get());
        EXPECT_EQ(list.removeFirst(), a.get());
        EXPECT_EQ(a->getRefCount(), aBefore);
        EXPECT_EQ(b->getRefCount(), bBefore);
        EXPECT_EQ(list.removeFirst(), nullptr);
        EXPECT_EQ(list.removeLast(), nullptr);
        // The caller now holds what the list held.
        if (mode.mode != kCmReferencesOnly) {
            a->releaseCount();
            b->releaseCount();
        }
    }
}

TEST(LinkedListOwnership, AddAllClonesByTargetModeAndAddAllFromNeverClones) {
    int destroyed = 0;
    auto element = TestSupport::makeProbe(4, &destroyed);
    CmLinkedList source;  // mode 0
    ASSERT_TRUE(source.add(element.get()));

    CmLinkedList owning;
    owning.setOwnership(kCmOwning);
    EXPECT_TRUE(owning.addAll(source));
    EXPECT_EQ(owning.getOwnership(), kCmOwning);
    ASSERT_EQ(owning.getCount(), 1);
    EXPECT_NE(owning.at(0), element.get());

    CmLinkedList sharing;
    sharing.setOwnership(kCmSharing);
    EXPECT_TRUE(sharing.addAllFrom(source));
    EXPECT_EQ(sharing.at(0), element.get());
    EXPECT_EQ(element->getRefCount(), 2);
    EXPECT_EQ(sharing.getOwnership(), kCmSharing);

    owning.removeAll();
    EXPECT_EQ(destroyed, 1);  // the clone only
}

TEST(LinkedListOwnership, AddingAListToItselfDoublesItOnce) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    CmLinkedList list;
    list.setOwnership(kCmSharing);
    ASSERT_TRUE(list.add(a.get()));
    ASSERT_TRUE(list.add(b.get()));
    EXPECT_TRUE(list.addAll(list));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(a->getRefCount(), 3);
    EXPECT_TRUE(list.removeAllOf(list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(b->getRefCount(), 1);
}

TEST(LinkedListOwnership, AssignReplacesContentAndModeButNotItself) {
    auto kept = TestSupport::makeProbe(1);
    auto dropped = TestSupport::makeProbe(2);
    CmLinkedList source;
    source.setOwnership(kCmSharing);
    ASSERT_TRUE(source.add(kept.get()));
    CmLinkedList target;
    target.setOwnership(kCmSharing);
    ASSERT_TRUE(target.add(dropped.get()));

    EXPECT_TRUE(target.assign(source));
    EXPECT_EQ(dropped->getRefCount(), 1);
    EXPECT_EQ(target.getOwnership(), kCmSharing);
    EXPECT_EQ(TestSupport::valuesOf(target), (std::vector<int>{1}));
    EXPECT_EQ(kept->getRefCount(), 3);

    EXPECT_TRUE(target.assign(target));
    EXPECT_EQ(TestSupport::valuesOf(target), (std::vector<int>{1}));
    EXPECT_EQ(kept->getRefCount(), 3);
}

TEST(LinkedListOwnership, NodeAllocationFailureLeavesListUnchanged) {
    auto held = TestSupport::makeProbe(1);
    auto refused = TestSupport::makeProbe(2);
    CmLinkedList list;
    list.setOwnership(kCmSharing);
    ASSERT_TRUE(list.add(held.get()));

    linkedListFailNothrowNew = true;
    const bool appended = list.append(refused.get());
    const bool prepended = list.prepend(refused.get());
    const bool sorted = list.insertSorted(refused.get());
    const bool after = list.insertAfter(held.get(), refused.get());
    linkedListFailNothrowNew = false;

    EXPECT_FALSE(appended);
    EXPECT_FALSE(prepended);
    EXPECT_FALSE(sorted);
    EXPECT_FALSE(after);
    EXPECT_EQ(refused->getRefCount(), 1);
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1}));
    llExpectConsistent(list);
}

// --- insertion ----------------------------------------------------------------------

struct LlSortedCase {
    const char* label;
    std::vector<int> held;
    int inserted;
    std::vector<int> expected;
    int newIndex;
};

TEST(LinkedListInsert, SortedInsertionKeepsEqualKeysInArrivalOrder) {
    const LlSortedCase cases[] = {
        {"EqualToHeadGoesFirst", {5, 7}, 5, {5, 5, 7}, 0},
        {"EqualToTailGoesLast", {5, 7}, 7, {5, 7, 7}, 2},
        {"BetweenGoesBetween", {5, 7}, 6, {5, 6, 7}, 1},
        {"EqualInsideGoesAfter", {1, 5, 9}, 5, {1, 5, 5, 9}, 2},
        {"EqualRunInsideGoesAfterRun", {1, 5, 5, 9}, 5, {1, 5, 5, 5, 9}, 3},
        {"SmallestGoesFirst", {5, 7}, 2, {2, 5, 7}, 0},
        {"EmptyList", {}, 3, {3}, 0},
    };
    for (const LlSortedCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<CmRef<TestSupport::Probe>> probes = TestSupport::makeProbes(c.held);
        CmLinkedList list;
        for (const auto& probe : probes)
            ASSERT_TRUE(list.insertSorted(probe.get()));
        auto inserted = TestSupport::makeProbe(c.inserted);
        ASSERT_TRUE(list.insertSorted(inserted.get()));
        EXPECT_EQ(TestSupport::valuesOf(list), c.expected);
        EXPECT_EQ(list.at(c.newIndex), inserted.get());
        llExpectConsistent(list);
    }
}

TEST(LinkedListInsert, InsertAtCountAppendsAndBeyondIsRefused) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto c = TestSupport::makeProbe(3);
    auto d = TestSupport::makeProbe(4);
    CmLinkedList list;
    EXPECT_TRUE(list.insertAt(0, b.get()));   // empty: count is 0
    EXPECT_TRUE(list.insertAt(1, d.get()));   // at the count: appends
    EXPECT_TRUE(list.insertAt(0, a.get()));   // prepends
    EXPECT_TRUE(list.insertAt(2, c.get()));   // before the third
    EXPECT_FALSE(list.insertAt(5, a.get()));  // count + 1
    EXPECT_FALSE(list.insertAt(-1, a.get()));
    EXPECT_FALSE(list.insertAt(0, nullptr));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3, 4}));
    auto e = TestSupport::makeProbe(5);
    EXPECT_TRUE(list.insertAt(4, e.get()));
    EXPECT_TRUE(list.append(a.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3, 4, 5, 1}));
    llExpectConsistent(list);
}

TEST(LinkedListInsert, InsertAtGoesBeforeFirstNodeHoldingThatObject) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto x = TestSupport::makeProbe(9);
    CmLinkedList list;
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.insertAt(2, x.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{9, 1, 2, 1}));
}

TEST(LinkedListInsert, InsertBeforeAndAfterAnchorOnFirstEqualElement) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto key = TestSupport::makeProbe(2);  // equal to b, not b
    auto before = TestSupport::makeProbe(5);
    auto after = TestSupport::makeProbe(6);
    auto last = TestSupport::makeProbe(7);
    CmLinkedList list;
    EXPECT_FALSE(list.insertBefore(key.get(), before.get()));  // empty
    EXPECT_FALSE(list.insertAfter(key.get(), after.get()));
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    EXPECT_TRUE(list.insertBefore(key.get(), before.get()));
    EXPECT_TRUE(list.insertAfter(key.get(), after.get()));  // after the tail: new tail
    EXPECT_TRUE(list.append(last.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 5, 2, 6, 7}));

    auto absent = TestSupport::makeProbe(42);
    EXPECT_FALSE(list.insertBefore(absent.get(), before.get()));
    EXPECT_FALSE(list.insertAfter(absent.get(), before.get()));
    EXPECT_FALSE(list.insertBefore(nullptr, before.get()));
    EXPECT_FALSE(list.insertAfter(key.get(), nullptr));
    EXPECT_EQ(list.getCount(), 5);
    llExpectConsistent(list);
}

TEST(LinkedListInsert, NullElementsAreNeverInserted) {
    CmLinkedList list;
    EXPECT_FALSE(list.add(nullptr));
    EXPECT_FALSE(list.append(nullptr));
    EXPECT_FALSE(list.prepend(nullptr));
    EXPECT_FALSE(list.insertSorted(nullptr));
    EXPECT_TRUE(list.isEmpty());
    auto a = TestSupport::makeProbe(1);
    ASSERT_TRUE(list.add(a.get()));
    EXPECT_FALSE(list.replaceAt(0, nullptr));
    EXPECT_EQ(list.at(0), a.get());
}

TEST(LinkedListInsert, ReplaceAtOutOfRangeIsRefused) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    CmLinkedList list;
    list.setOwnership(kCmSharing);
    ASSERT_TRUE(list.add(a.get()));
    EXPECT_FALSE(list.replaceAt(1, b.get()));
    EXPECT_FALSE(list.replaceAt(-1, b.get()));
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_TRUE(list.replaceAt(0, a.get()));  // the same object: still held once
    EXPECT_EQ(a->getRefCount(), 2);
}

// --- removal ------------------------------------------------------------------------

TEST(LinkedListRemove, RemoveLastOfOneElementLeavesListEmptyAndUsable) {
    auto only = TestSupport::makeProbe(1);
    auto next = TestSupport::makeProbe(2);
    CmLinkedList list;
    ASSERT_TRUE(list.add(only.get()));
    EXPECT_EQ(list.removeLast(), only.get());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.getFirst(), nullptr);
    EXPECT_TRUE(list.newIterator()->isDone());
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->last();
    EXPECT_TRUE(iterator->isDone());
    // A stale tail would link the next element after a freed node.
    ASSERT_TRUE(list.append(next.get()));
    ASSERT_TRUE(list.insertAfter(next.get(), only.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{2, 1}));
    llExpectConsistent(list);
}

TEST(LinkedListRemove, RemoveLastWalksToNewTail) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto c = TestSupport::makeProbe(3);
    CmLinkedList list;
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    ASSERT_TRUE(list.append(c.get()));
    EXPECT_EQ(list.removeLast(), c.get());
    ASSERT_TRUE(list.append(c.get()));
    EXPECT_EQ(list.removeFirst(), a.get());
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{2, 3}));
    llExpectConsistent(list);
}

TEST(LinkedListRemove, FindEqualFindsEqualObjectButRemoveNeedsTheSameOne) {
    TestSupport::expectRemoveNeedsTheSameObject<CmLinkedList>();
}

TEST(LinkedListRemove, RemoveAtTakesFirstNodeHoldingTheObject) {
    TestSupport::expectRemoveAtTakesTheFirstNodeOfTheObject<CmLinkedList>(llExpectConsistent);
}

TEST(LinkedListRemove, RemoveAtIteratorLetsTheWalkContinue) {
    TestSupport::expectWalkRemovalKeepsTheRest<CmLinkedList>(llExpectConsistent);
}

TEST(LinkedListRemove, RemoveAllOfRemovesByIdentity) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    auto equalToA = TestSupport::makeProbe(1);
    CmLinkedList list;
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    CmLinkedList doomed;
    ASSERT_TRUE(doomed.append(b.get()));
    ASSERT_TRUE(doomed.append(equalToA.get()));
    EXPECT_TRUE(list.removeAllOf(doomed));
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.at(0), a.get());
}

// --- access, look-up, iteration -----------------------------------------------------

TEST(LinkedListAccess, AtOutsideTheListIsNull) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    CmLinkedList list;
    EXPECT_EQ(list.at(0), nullptr);
    EXPECT_EQ(list.CmContainer::at(0), nullptr);
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    for (std::int32_t index : {-1, 2, 1000}) {
        EXPECT_EQ(list.at(index), nullptr) << index;
        EXPECT_EQ(list.CmContainer::at(index), nullptr) << index;
    }
    EXPECT_EQ(list.at(1), b.get());
    EXPECT_EQ(list.CmContainer::at(1), b.get());
    EXPECT_EQ(list.capacity(), 2);
}

TEST(LinkedListAccess, BaseLookUpsAskTheKeyAndListLookUpsAskTheElement) {
    auto a = TestSupport::makeProbe(1);
    auto b = TestSupport::makeProbe(2);
    CmRef<TestSupport::AcceptingKey> wildcard(new TestSupport::AcceptingKey);
    CmLinkedList list;
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));

    EXPECT_EQ(list.CmContainer::findEqual(wildcard.get()), a.get());
    EXPECT_EQ(list.CmContainer::countEqual(wildcard.get()), 2);
    EXPECT_EQ(list.indexOf(wildcard.get()), 0);
    EXPECT_EQ(list.collectEqual(wildcard.get())->getCount(), 2);

    EXPECT_EQ(list.findEqual(wildcard.get()), nullptr);
    EXPECT_FALSE(list.containsEqual(wildcard.get()));
    EXPECT_EQ(list.countEqual(wildcard.get()), 0);
    EXPECT_EQ(list.indexOfEqual(wildcard.get()), -1);
}

TEST(LinkedListAccess, LookUpsByValue) {
    CmLinkedList list;
    auto probes = TestSupport::appendNew(list, {4, 8, 4, 2});
    auto four = TestSupport::makeProbe(4);
    auto absent = TestSupport::makeProbe(3);
    EXPECT_EQ(list.countEqual(four.get()), 2);
    EXPECT_EQ(list.CmContainer::countEqual(four.get()), 2);
    EXPECT_EQ(list.indexOf(probes[3].get()), 3);
    EXPECT_EQ(list.indexOfEqual(probes[1].get()), 1);
    EXPECT_EQ(list.indexOf(absent.get()), -1);
    EXPECT_EQ(list.indexOfEqual(absent.get()), -1);
    EXPECT_EQ(list.indexOf(nullptr), -1);
    EXPECT_EQ(list.findEqual(nullptr), nullptr);
    EXPECT_EQ(list.CmContainer::findEqual(absent.get()), nullptr);
    EXPECT_TRUE(list.CmContainer::contains(probes[2].get()));
    EXPECT_FALSE(list.CmContainer::contains(four.get()));

    CmRef<CmLinkedList> fours = list.collectEqual(four.get());
    EXPECT_EQ(fours->getOwnership(), kCmReferencesOnly);
    ASSERT_EQ(fours->getCount(), 2);
    EXPECT_EQ(fours->at(0), probes[0].get());
    EXPECT_EQ(fours->at(1), probes[2].get());
    EXPECT_EQ(probes[0]->getRefCount(), 1);
}

TEST(LinkedListAccess, CallbackSearchesAndVisits) {
    CmLinkedList list;
    auto probes = TestSupport::appendNew(list, {3, 6, 9, 12});
    int limit = 5;
    auto* above = TestSupport::valueAbove;
    auto* below = TestSupport::valueBelow;
    EXPECT_EQ(list.firstThat(above, &limit), probes[1].get());
    EXPECT_EQ(list.lastThat(above, &limit), probes[3].get());
    EXPECT_EQ(list.lastThat(below, &limit), probes[0].get());
    limit = 100;
    EXPECT_EQ(list.firstThat(above, &limit), nullptr);
    EXPECT_EQ(list.lastThat(above, &limit), nullptr);

    limit = 7;
    CmRef<CmLinkedList> small = list.collectWhere(below, &limit);
    EXPECT_EQ(TestSupport::valuesOf(*small), (std::vector<int>{3, 6}));

    // Visits in order and stops at the first false.
    std::vector<int> visited;
    list.forEach(
        [](CmObject* element, void* user) {
            auto* seen = static_cast<std::vector<int>*>(user);
            seen->push_back(TestSupport::valueOf(element));
            return seen->size() < 3;
        },
        &visited);
    EXPECT_EQ(visited, (std::vector<int>{3, 6, 9}));
}

TEST(LinkedListIteration, NextWalksForwardsAndPreviousBackwards) {
    CmLinkedList list;
    auto probes = TestSupport::appendNew(list, {1, 2, 3});
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_EQ(iterator->getContainer(), &list);
    TestSupport::expectWalksBothWays(*iterator, TestSupport::pointersOf(probes));

    iterator->first();
    EXPECT_EQ(iterator->current(), probes[0].get());
    EXPECT_EQ(iterator->previous(), probes[0].get());
    EXPECT_TRUE(iterator->isDone());  // before the head
}

TEST(LinkedListIteration, EmptyListIteratorIsDone) {
    CmLinkedList list;
    TestSupport::expectEmptyWalk(list);
}

}  // namespace
