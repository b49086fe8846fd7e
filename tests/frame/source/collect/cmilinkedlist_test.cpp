#include "frame/source/collect/cmilinkedlist.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "tests/support/containerchecks.h"
#include "tests/support/containerprobe.h"

namespace {

// A counted element that links itself: equal by its value.
using IlProbe = TestSupport::CountingProbe<CmILink>;

// Count, head and tail agree with the chain, the tail ends it, every element counts as
// linked, and the iterator sees the same both ways.
void ilExpectConsistent(const CmILinkedList& list) {
    EXPECT_EQ(list.getHead() == nullptr, list.getCount() == 0);
    EXPECT_EQ(list.getTail() == nullptr, list.getCount() == 0);
    std::int32_t walked = 0;
    CmILink* last = nullptr;
    for (CmILink* link = list.getHead(); link && walked <= list.getCount();
         link = link->getNextLink()) {
        EXPECT_TRUE(link->isLinked());
        last = link;
        ++walked;
    }
    EXPECT_EQ(walked, list.getCount());
    EXPECT_EQ(last, list.getTail());
    TestSupport::expectWalksAgree(list);
}

// In no list, with nothing behind it.
void ilExpectFree(const IlProbe& element) {
    EXPECT_FALSE(element.isLinked());
    EXPECT_EQ(element.getNextLink(), nullptr);
}

// --- ownership table ---------------------------------------------------------------

// The list holds `first` (value 10) and `anchor` (value 11) when called.
using IlInsertOp = TestSupport::InsertOp<CmILinkedList, IlProbe>;

const IlInsertOp kIlInsertOps[] = {
    {"Add", [](CmILinkedList& l, IlProbe*, IlProbe* e) { return l.add(e); }},
    {"Append", [](CmILinkedList& l, IlProbe*, IlProbe* e) { return l.append(e); }},
    {"Prepend", [](CmILinkedList& l, IlProbe*, IlProbe* e) { return l.prepend(e); }},
    {"InsertAt", [](CmILinkedList& l, IlProbe*, IlProbe* e) { return l.insertAt(1, e); }},
    {"InsertAfterKey",
     [](CmILinkedList& l, IlProbe* a, IlProbe* e) { return l.insertAfter(a, e); }},
    {"InsertBeforeKey",
     [](CmILinkedList& l, IlProbe* a, IlProbe* e) { return l.insertBefore(a, e); }},
    {"InsertAfterIterator",
     [](CmILinkedList& l, IlProbe*, IlProbe* e) { return l.insertAfter(*l.newIterator(), e); }},
    {"InsertBeforeIterator",
     [](CmILinkedList& l, IlProbe*, IlProbe* e) { return l.insertBefore(*l.newIterator(), e); }},
};

class ILinkedListInsertOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, IlInsertOp>> {};

TEST_P(ILinkedListInsertOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    TestSupport::expectLinkingFollowsMode<CmILinkedList, IlProbe>(mode, {10, 11}, op.run,
                                                                  ilExpectConsistent, ilExpectFree);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertions, ILinkedListInsertOwnership,
                         TestSupport::modesTimes(kIlInsertOps), TestSupport::LabelNames());

// The list holds `other` (value 10), `element` (value 20) and `last` (value 30); may
// destroy the list.
using IlRemoveOp = TestSupport::RemoveOp<CmILinkedList, IlProbe>;

std::vector<IlRemoveOp> ilRemoveOps() {
    return TestSupport::joined(
        TestSupport::commonRemovals<CmILinkedList, IlProbe>(TestSupport::IteratorStart::Front),
        {TestSupport::replaceAtRemoval<CmILinkedList, IlProbe>(),
         {"RemoveChecked", [](CmRef<CmILinkedList>& l, IlProbe* e, IlProbe*) {
              EXPECT_TRUE(l->removeChecked(e));
          }}});
}

class ILinkedListRemoveOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, IlRemoveOp>> {};

TEST_P(ILinkedListRemoveOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    TestSupport::expectUnlinkingFollowsMode<CmILinkedList, IlProbe>(
        mode, {10, 20, 30}, op.run, ilExpectConsistent, ilExpectFree);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, ILinkedListRemoveOwnership,
                         TestSupport::modesTimes(ilRemoveOps()), TestSupport::LabelNames());

TEST(ILinkedListOwnership, OwningListReleasesOnRemovalClearingAndDestruction) {
    int destroyed = 0;
    {
        CmILinkedList list;
        list.setOwnership(kCmOwning);
        auto* first = new IlProbe(1, &destroyed);
        ASSERT_TRUE(list.append(first));
        ASSERT_TRUE(list.append(new IlProbe(2, &destroyed)));
        ASSERT_TRUE(list.append(new IlProbe(3, &destroyed)));
        ASSERT_TRUE(list.remove(first));
        EXPECT_EQ(destroyed, 1);
        list.removeAll();
        EXPECT_EQ(destroyed, 3);
        EXPECT_EQ(list.getHead(), nullptr);
        EXPECT_EQ(list.getTail(), nullptr);
        ASSERT_TRUE(list.append(new IlProbe(4, &destroyed)));
    }
    EXPECT_EQ(destroyed, 4);
}

TEST(ILinkedListOwnership, RemoveFirstAndLastHandTheReferenceOver) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        auto probes = TestSupport::makeProbes<IlProbe>({1, 2, 3});
        CmILinkedList list;
        list.setOwnership(mode.mode);
        for (const auto& probe : probes)
            ASSERT_TRUE(list.append(TestSupport::handIn(list, probe.get())));
        const std::int32_t held = probes[0]->getRefCount();
        EXPECT_EQ(list.removeLast(), probes[2].get());
        EXPECT_EQ(list.getTail(), probes[1].get());
        EXPECT_EQ(probes[1]->getNextLink(), nullptr);
        EXPECT_EQ(list.removeFirst(), probes[0].get());
        EXPECT_EQ(probes[0]->getNextLink(), nullptr);
        // Removing the only element empties the list and still does not release it.
        EXPECT_EQ(list.removeFirst(), probes[1].get());
        EXPECT_EQ(list.getHead(), nullptr);
        EXPECT_EQ(list.getTail(), nullptr);
        EXPECT_EQ(list.getCount(), 0);
        for (const auto& probe : probes) {
            EXPECT_EQ(probe->getRefCount(), held);
            EXPECT_FALSE(probe->isLinked());
        }
        EXPECT_EQ(list.removeFirst(), nullptr);
        EXPECT_EQ(list.removeLast(), nullptr);
        // The caller now holds what the list held.
        if (mode.mode != kCmReferencesOnly) {
            for (const auto& probe : probes)
                probe->releaseCount();
        }
        // Appending afterwards works.
        list.setOwnership(kCmReferencesOnly);
        ASSERT_TRUE(list.append(probes[2].get()));
        ASSERT_TRUE(list.append(probes[0].get()));
        EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{3, 1}));
        ilExpectConsistent(list);
    }
}

TEST(ILinkedListOwnership, RemovingTheTailMakesItsPredecessorTheTail) {
    auto probes = TestSupport::makeProbes<IlProbe>({1, 2, 3});
    auto added = TestSupport::makeProbe<IlProbe>(4);
    CmILinkedList list;
    TestSupport::appendEach(list, probes);
    EXPECT_TRUE(list.remove(probes[2].get()));
    EXPECT_EQ(list.getTail(), probes[1].get());
    EXPECT_EQ(probes[1]->getNextLink(), nullptr);
    ASSERT_TRUE(list.append(added.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 4}));
    // The only element, then nothing.
    EXPECT_TRUE(list.remove(probes[0].get()));
    EXPECT_TRUE(list.remove(added.get()));
    EXPECT_TRUE(list.remove(probes[1].get()));
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(list.getTail(), nullptr);
    EXPECT_TRUE(list.isEmpty());
    ASSERT_TRUE(list.append(probes[2].get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{3}));
    ilExpectConsistent(list);
}

// --- copies -------------------------------------------------------------------------

class ILinkedListCopy
    : public ::testing::TestWithParam<std::tuple<TestSupport::IntrusiveCopyCase, bool>> {};

TEST_P(ILinkedListCopy, CopyTakesModeAndClonesOrRefusesLinkedElements) {
    const auto& [copyCase, useConstructor] = GetParam();
    TestSupport::expectIntrusiveCopyFollowsMode<CmILinkedList, IlProbe>(copyCase, useConstructor,
                                                                        ilExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesCopies, ILinkedListCopy, TestSupport::intrusiveCopyParams(),
                         TestSupport::IntrusiveCopyNames());

TEST(ILinkedListCopy, AssignReplacesContentAndIgnoresItself) {
    TestSupport::expectOwningAssignmentReplaces<CmILinkedList, IlProbe>(ilExpectConsistent);
}

// --- class records and elements -----------------------------------------------------

TEST(ILinkedListClass, RecordsNameTheChain) {
    EXPECT_STREQ(CmILink::classRecord.getName(), "CmILink");
    EXPECT_STREQ(CmILink::classRecord.getParent()->getName(), "CmObject");

    CmRef<CmObject> link(createObjectByName("CmILink"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isA("CmILink"));
    EXPECT_TRUE(link->isA("CmObject"));
    EXPECT_FALSE(link->isA("CmContainer"));
    EXPECT_EQ(link->getRefCount(), 1);
    EXPECT_EQ(static_cast<CmILink*>(link.get())->getNextLink(), nullptr);

    CmRef<CmObject> created(createObjectByName("CmILinkedList"));
    ASSERT_TRUE(created);
    TestSupport::expectFreshContainer(*created, CmILinkedList::classRecord, "CmILinkedList",
                                      "CmContainer");
}

TEST(ILinkedListElement, CloneIsOutsideEveryList) {
    auto probes = TestSupport::makeProbes<IlProbe>({1, 2});
    CmILinkedList list;
    TestSupport::appendEach(list, probes);
    CmRef<CmObject> copy(probes[0]->clone());
    auto* clone = static_cast<IlProbe*>(copy.get());
    EXPECT_EQ(clone->value, 1);
    EXPECT_EQ(clone->getNextLink(), nullptr);
    EXPECT_FALSE(clone->isLinked());
    EXPECT_FALSE(list.remove(clone));
    CmILinkedList other;
    EXPECT_TRUE(other.append(clone));
    ilExpectConsistent(list);
    ilExpectConsistent(other);
}

TEST(ILinkedListElement, AssigningContentLeavesTheLinkAlone) {
    auto probes = TestSupport::makeProbes<IlProbe>({1, 2, 3});
    auto loose = TestSupport::makeProbe<IlProbe>(9);
    CmILinkedList list;
    TestSupport::appendEach(list, probes);
    *probes[1] = *loose;
    *loose = *probes[0];
    EXPECT_EQ(probes[1]->getNextLink(), probes[2].get());
    EXPECT_FALSE(loose->isLinked());
    EXPECT_EQ(loose->getNextLink(), nullptr);
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 9, 3}));
    EXPECT_FALSE(list.remove(loose.get()));
    ilExpectConsistent(list);
}

// --- insertion ----------------------------------------------------------------------

TEST(ILinkedListInsert, PrependOnEmptyListSetsHeadAndTail) {
    auto a = TestSupport::makeProbe<IlProbe>(1);
    auto b = TestSupport::makeProbe<IlProbe>(2);
    CmILinkedList list;
    ASSERT_TRUE(list.prepend(a.get()));
    EXPECT_EQ(list.getHead(), a.get());
    EXPECT_EQ(list.getTail(), a.get());
    ASSERT_TRUE(list.append(b.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2}));
    ilExpectConsistent(list);
}

TEST(ILinkedListInsert, InsertAtCannotAppend) {
    auto probes = TestSupport::makeProbes<IlProbe>({1, 3, 0, 2});
    CmILinkedList list;
    EXPECT_FALSE(list.insertAt(0, probes[0].get()));  // an empty list has no index 0
    ASSERT_TRUE(list.append(probes[1].get()));
    EXPECT_TRUE(list.insertAt(0, probes[0].get()));
    EXPECT_EQ(list.getHead(), probes[0].get());
    EXPECT_FALSE(list.insertAt(2, probes[2].get()));  // the count
    EXPECT_FALSE(list.insertAt(-1, probes[2].get()));
    EXPECT_TRUE(list.insertAt(1, probes[3].get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(probes[2]->isLinked());
    ilExpectConsistent(list);
}

TEST(ILinkedListInsert, KeysAnchorAtTheFirstEqualElementAndMoveTheEnds) {
    auto probes = TestSupport::makeProbes<IlProbe>({2, 4, 2, 6});
    auto added = TestSupport::makeProbes<IlProbe>({1, 7, 3, 9});
    auto key =
        TestSupport::makeProbe<IlProbe>(2);  // equal to probes[0] and probes[2], neither of them
    auto absent = TestSupport::makeProbe<IlProbe>(42);
    CmILinkedList list;
    EXPECT_FALSE(list.insertAfter(key.get(), added[0].get()));  // empty
    EXPECT_FALSE(list.insertBefore(key.get(), added[0].get()));
    TestSupport::appendEach(list, probes);
    EXPECT_TRUE(list.insertBefore(key.get(), added[0].get()));  // before the head
    EXPECT_EQ(list.getHead(), added[0].get());
    EXPECT_TRUE(list.insertAfter(key.get(), added[2].get()));
    EXPECT_TRUE(list.insertAfter(probes[3].get(), added[1].get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3, 4, 2, 6, 7}));
    EXPECT_EQ(list.getTail(), added[1].get());  // after the tail: new tail
    EXPECT_FALSE(list.insertBefore(absent.get(), added[3].get()));
    EXPECT_FALSE(list.insertAfter(absent.get(), added[3].get()));
    EXPECT_FALSE(list.insertBefore(nullptr, added[3].get()));
    EXPECT_FALSE(list.insertAfter(key.get(), nullptr));
    EXPECT_EQ(list.getCount(), 7);
    EXPECT_FALSE(added[3]->isLinked());
    ilExpectConsistent(list);
}

TEST(ILinkedListInsert, IteratorsAnchorAtTheirCurrentElementOfThisList) {
    auto probes = TestSupport::makeProbes<IlProbe>({1, 3});
    auto added = TestSupport::makeProbes<IlProbe>({2, 4, 0, 9});
    auto theirs = TestSupport::makeProbes<IlProbe>({8});
    CmILinkedList list;
    TestSupport::appendEach(list, probes);
    CmILinkedList other;
    TestSupport::appendEach(other, theirs);
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_TRUE(list.insertAfter(*iterator, added[0].get()));
    iterator->last();
    EXPECT_TRUE(list.insertAfter(*iterator, added[1].get()));
    EXPECT_EQ(list.getTail(), added[1].get());
    iterator->first();
    EXPECT_TRUE(list.insertBefore(*iterator, added[2].get()));
    EXPECT_EQ(list.getHead(), added[2].get());
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list.indexOfIterator(*iterator), 1);

    // Another list's iterator, or one that is done, anchors nothing.
    EXPECT_FALSE(list.insertAfter(*other.newIterator(), added[3].get()));
    EXPECT_FALSE(list.insertBefore(*other.newIterator(), added[3].get()));
    iterator->last();
    iterator->next();
    EXPECT_FALSE(list.insertAfter(*iterator, added[3].get()));
    EXPECT_FALSE(list.insertBefore(*iterator, added[3].get()));
    EXPECT_EQ(list.indexOfIterator(*iterator), -1);
    EXPECT_EQ(list.indexOfIterator(*other.newIterator()), -1);
    EXPECT_FALSE(added[3]->isLinked());
    ilExpectConsistent(list);
    ilExpectConsistent(other);
}

TEST(ILinkedListInsert, ReplaceAtSparesTheHeadAndMovesTheTail) {
    auto probes = TestSupport::makeProbes<IlProbe>({1, 2, 3});
    auto added = TestSupport::makeProbes<IlProbe>({5, 6});
    CmILinkedList list;
    list.setOwnership(kCmSharing);
    TestSupport::appendEach(list, probes);
    EXPECT_FALSE(list.replaceAt(0, added[0].get()));
    EXPECT_FALSE(list.replaceAt(3, added[0].get()));
    EXPECT_FALSE(list.replaceAt(-1, added[0].get()));
    EXPECT_FALSE(list.replaceAt(1, nullptr));
    EXPECT_FALSE(list.replaceAt(1, probes[2].get()));  // already in the list
    EXPECT_EQ(added[0]->getRefCount(), 1);
    EXPECT_TRUE(list.replaceAt(2, added[0].get()));
    EXPECT_EQ(list.getTail(), added[0].get());
    EXPECT_FALSE(probes[2]->isLinked());
    EXPECT_EQ(probes[2]->getRefCount(), 1);
    EXPECT_TRUE(list.replaceAt(1, added[1].get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 6, 5}));
    EXPECT_EQ(list.getCount(), 3);
    ilExpectConsistent(list);
}

TEST(ILinkedListInsert, NullAndNonLinkElementsAreRefused) {
    CmRef<CmObject> plain(new CmObject);
    CmILinkedList list;
    EXPECT_FALSE(list.add(plain.get()));
    EXPECT_FALSE(list.add(nullptr));
    EXPECT_FALSE(list.append(nullptr));
    EXPECT_FALSE(list.prepend(nullptr));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(plain->getRefCount(), 1);
}

// A tail's link is empty like a free element's: the cases a link test could not catch.
const TestSupport::LinkedPlace kIlLinkedPlaces[] = {
    {"OnlyElement", {0}},
    {"Head", {0, 31, 32}},
    {"Tail", {31, 32, 0}},
};

class ILinkedListAlreadyLinked
    : public ::testing::TestWithParam<
          std::tuple<TestSupport::ModeCase, IlInsertOp, TestSupport::LinkedPlace>> {};

TEST_P(ILinkedListAlreadyLinked, InsertionIsRefusedAndBothListsStayIntact) {
    const auto& [mode, op, place] = GetParam();
    TestSupport::expectLinkedElementRefused<CmILinkedList, IlProbe>(mode, {10, 11}, place, op.run,
                                                                    ilExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertionsTimesPlaces, ILinkedListAlreadyLinked,
                         TestSupport::modesTimes(kIlInsertOps, kIlLinkedPlaces),
                         TestSupport::LabelNames());

// --- removal ------------------------------------------------------------------------

TEST(ILinkedListRemove, ElementOfAnotherListChangesNeitherList) {
    auto mine = TestSupport::makeProbes<IlProbe>({1, 2});
    auto theirs = TestSupport::makeProbes<IlProbe>({2, 5});
    CmILinkedList list;
    list.setOwnership(kCmSharing);
    TestSupport::appendEach(list, mine);
    CmILinkedList other;
    other.setOwnership(kCmSharing);
    TestSupport::appendEach(other, theirs);
    for (const auto& foreign : theirs) {
        EXPECT_FALSE(list.remove(foreign.get()));
        // Equal to an element of this list, but not in it.
        EXPECT_FALSE(list.removeChecked(foreign.get()));
        EXPECT_EQ(foreign->getRefCount(), 2);
    }
    EXPECT_FALSE(list.removeAtIterator(*other.newIterator()));
    auto loose = TestSupport::makeProbe<IlProbe>(1);
    EXPECT_FALSE(list.remove(loose.get()));
    EXPECT_FALSE(list.remove(nullptr));
    EXPECT_FALSE(list.removeChecked(nullptr));
    CmILinkedList empty;
    EXPECT_FALSE(empty.remove(mine[0].get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(TestSupport::valuesOf(other), (std::vector<int>{2, 5}));
    ilExpectConsistent(list);
    ilExpectConsistent(other);
}

TEST(ILinkedListRemove, RemoveCheckedNeedsAnEqualElement) {
    auto probes = TestSupport::makeProbes<IlProbe>({1, 2});
    CmRef<CmObject> plain(new CmObject);
    CmILinkedList list;
    TestSupport::appendEach(list, probes);
    EXPECT_FALSE(list.removeChecked(plain.get()));
    EXPECT_TRUE(list.removeChecked(probes[1].get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1}));
    ilExpectConsistent(list);
}

TEST(ILinkedListRemove, IndexesOutsideTheListAreRefused) {
    auto probes = TestSupport::makeProbes<IlProbe>({1, 2, 3});
    CmILinkedList list;
    TestSupport::appendEach(list, probes);
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_EQ(list.at(2), probes[2].get());
    EXPECT_TRUE(list.removeAt(2));
    EXPECT_EQ(list.getTail(), probes[1].get());
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.capacity(), 2);
    ilExpectConsistent(list);
}

TEST(ILinkedListRemove, RemoveAtIteratorLetsTheWalkGoOnInOwningList) {
    TestSupport::expectOwningWalkRemovalDestroys<CmILinkedList, IlProbe>(ilExpectConsistent);
}

// --- look-up and iteration ----------------------------------------------------------

TEST(ILinkedListAccess, EqualitySearchOnlyThroughTheListsOwnOperations) {
    auto probes = TestSupport::makeProbes<IlProbe>({4, 8, 4, 2});
    auto four = TestSupport::makeProbe<IlProbe>(4);
    auto absent = TestSupport::makeProbe<IlProbe>(3);
    CmRef<TestSupport::AcceptingKey> wildcard(new TestSupport::AcceptingKey);
    CmILinkedList list;
    TestSupport::appendEach(list, probes);

    EXPECT_EQ(list.findEqual(four.get()), nullptr);
    EXPECT_FALSE(list.containsEqual(four.get()));
    EXPECT_EQ(list.countEqual(four.get()), 0);

    EXPECT_EQ(list.findEqualLink(four.get()), probes[0].get());
    EXPECT_TRUE(list.containsEqualLink(four.get()));
    EXPECT_EQ(list.countEqualLinks(four.get()), 2);
    EXPECT_EQ(list.indexOfEqual(probes[1].get()), 1);
    EXPECT_EQ(list.indexOfEqual(absent.get()), -1);
    EXPECT_EQ(list.findEqualLink(absent.get()), nullptr);
    EXPECT_FALSE(list.containsEqualLink(absent.get()));
    EXPECT_EQ(list.findEqualLink(nullptr), nullptr);
    EXPECT_FALSE(list.containsEqualLink(nullptr));
    EXPECT_EQ(list.countEqualLinks(nullptr), 0);
    EXPECT_EQ(list.indexOfEqual(nullptr), -1);
    // The elements are asked, not the key.
    EXPECT_EQ(list.findEqualLink(wildcard.get()), nullptr);

    // The base's identity and key searches.
    EXPECT_TRUE(list.contains(probes[2].get()));
    EXPECT_FALSE(list.contains(four.get()));
    EXPECT_EQ(list.indexOf(probes[3].get()), 3);
    EXPECT_EQ(list.indexOf(wildcard.get()), 0);
}

TEST(ILinkedListIteration, LastThenPreviousVisitsAllInReverse) {
    auto probes = TestSupport::makeProbes<IlProbe>({1, 2, 3});
    CmILinkedList list;
    TestSupport::appendEach(list, probes);
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_EQ(iterator->getContainer(), &list);
    TestSupport::expectWalksBothWays(*iterator, TestSupport::pointersOf(probes));

    iterator->first();
    EXPECT_EQ(iterator->previous(), probes[0].get());  // from the head the walk ends
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->current(), nullptr);
    EXPECT_EQ(list.lastThat([](CmObject*, void*) { return true; }, nullptr), probes[2].get());
}

TEST(ILinkedListIteration, EmptyListIteratorIsDoneAtOnce) {
    CmILinkedList list;
    TestSupport::expectEmptyWalk(list);
    EXPECT_EQ(list.at(0), nullptr);
    EXPECT_FALSE(list.removeAt(0));
}

}  // namespace
