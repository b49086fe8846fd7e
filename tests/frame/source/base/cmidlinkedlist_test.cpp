#include "frame/source/base/cmidlinkedlist.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "tests/support/containerchecks.h"
#include "tests/support/containerprobe.h"

namespace {

// A counted element that links itself: equal and ordered by its value; the tag tells
// equal ones apart.
using IdlProbe = TestSupport::CountingProbe<CmIDLink>;

// The way the project's event lists supply the equality search the base list leaves
// out, which makes the container interface's remove work.
class IdlSearchList : public CmIDLinkedList {
public:
    bool containsEqual(const CmObject* key) const override { return containsEqualElement(key); }
};

// The links agree in both directions, the ends have null outward links, the count
// matches, every element counts as linked, and the iterator sees the same both ways.
void idlExpectConsistent(const CmIDLinkedList& list) {
    EXPECT_EQ(list.getHead() == nullptr, list.getTail() == nullptr);
    if (list.getHead()) {
        EXPECT_EQ(list.getHead()->getPreviousLink(), nullptr);
        EXPECT_EQ(list.getTail()->getNextLink(), nullptr);
    }
    std::int32_t walked = 0;
    CmIDLink* previous = nullptr;
    for (CmIDLink* link = list.getHead(); link && walked <= list.getCount();
         link = link->getNextLink()) {
        EXPECT_EQ(link->getPreviousLink(), previous);
        EXPECT_TRUE(link->isLinked());
        previous = link;
        ++walked;
    }
    EXPECT_EQ(previous, list.getTail());
    EXPECT_EQ(walked, list.getCount());
    TestSupport::expectWalksAgree(list);
}

void idlExpectFree(const IdlProbe& element) { EXPECT_FALSE(element.isLinked()); }

// --- ownership table ---------------------------------------------------------------

// The list holds `anchor` (value 10) when called.
using IdlInsertOp = TestSupport::InsertOp<CmIDLinkedList, IdlProbe>;

const IdlInsertOp kIdlInsertOps[] = {
    {"Add", [](CmIDLinkedList& l, IdlProbe*, IdlProbe* e) { return l.add(e); }},
    {"Append", [](CmIDLinkedList& l, IdlProbe*, IdlProbe* e) { return l.append(e); }},
    {"Prepend", [](CmIDLinkedList& l, IdlProbe*, IdlProbe* e) { return l.prepend(e); }},
    {"InsertAtFront", [](CmIDLinkedList& l, IdlProbe*, IdlProbe* e) { return l.insertAt(0, e); }},
    {"InsertAtEnd",
     [](CmIDLinkedList& l, IdlProbe*, IdlProbe* e) { return l.insertAt(l.getCount(), e); }},
    {"InsertAfter",
     [](CmIDLinkedList& l, IdlProbe* a, IdlProbe* e) { return l.insertAfter(a, e); }},
    {"InsertBefore",
     [](CmIDLinkedList& l, IdlProbe* a, IdlProbe* e) { return l.insertBefore(a, e); }},
    {"InsertAfterIterator", [](CmIDLinkedList& l, IdlProbe*,
                               IdlProbe* e) { return l.insertAfterIterator(*l.newIterator(), e); }},
    {"InsertBeforeIterator",
     [](CmIDLinkedList& l, IdlProbe*, IdlProbe* e) {
         return l.insertBeforeIterator(*l.newIterator(), e);
     }},
    {"AddSorted", [](CmIDLinkedList& l, IdlProbe*, IdlProbe* e) { return l.addSorted(e); }},
};

class IDLinkedListInsertOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, IdlInsertOp>> {};

TEST_P(IDLinkedListInsertOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    TestSupport::expectLinkingFollowsMode<CmIDLinkedList, IdlProbe>(
        mode, {10}, op.run, idlExpectConsistent, idlExpectFree);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertions, IDLinkedListInsertOwnership,
                         TestSupport::modesTimes(kIdlInsertOps), TestSupport::LabelNames());

// The list holds `other` (value 10) then `element` (value 20); may destroy the list.
using IdlRemoveOp = TestSupport::RemoveOp<IdlSearchList, IdlProbe>;

std::vector<IdlRemoveOp> idlRemoveOps() {
    return TestSupport::joined(
        TestSupport::commonRemovals<IdlSearchList, IdlProbe>(TestSupport::IteratorStart::Back),
        {{"Unlink",
          [](CmRef<IdlSearchList>& l, IdlProbe* e, IdlProbe*) { EXPECT_TRUE(l->unlink(e)); }},
         {"RemoveEqual", [](CmRef<IdlSearchList>& l, IdlProbe* e, IdlProbe*) {
              EXPECT_TRUE(l->removeEqual(e));
          }}});
}

class IDLinkedListRemoveOwnership
    : public ::testing::TestWithParam<std::tuple<TestSupport::ModeCase, IdlRemoveOp>> {};

TEST_P(IDLinkedListRemoveOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    TestSupport::expectUnlinkingFollowsMode<IdlSearchList, IdlProbe>(
        mode, {10, 20}, op.run, idlExpectConsistent, idlExpectFree);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, IDLinkedListRemoveOwnership,
                         TestSupport::modesTimes(idlRemoveOps()), TestSupport::LabelNames());

TEST(IDLinkedListOwnership, OwningListDestroysOnUnlinkAndDestruction) {
    int destroyed = 0;
    {
        CmIDLinkedList list;
        list.setOwnership(kCmOwning);
        auto* first = new IdlProbe(1, &destroyed);
        ASSERT_TRUE(list.append(first));
        ASSERT_TRUE(list.append(new IdlProbe(2, &destroyed)));
        ASSERT_TRUE(list.append(new IdlProbe(3, &destroyed)));
        ASSERT_TRUE(list.unlink(first));
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(IDLinkedListOwnership, RemoveFirstAndLastHandTheReferenceOver) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        auto a = TestSupport::makeProbe<IdlProbe>(1);
        auto b = TestSupport::makeProbe<IdlProbe>(2);
        auto c = TestSupport::makeProbe<IdlProbe>(3);
        CmIDLinkedList list;
        list.setOwnership(mode.mode);
        ASSERT_TRUE(list.append(TestSupport::handIn(list, a.get())));
        ASSERT_TRUE(list.append(TestSupport::handIn(list, b.get())));
        ASSERT_TRUE(list.append(TestSupport::handIn(list, c.get())));
        const std::int32_t held = b->getRefCount();
        EXPECT_EQ(list.removeLast(), c.get());
        EXPECT_EQ(list.removeFirst(), a.get());
        EXPECT_EQ(list.getTail()->getNextLink(), nullptr);
        EXPECT_EQ(list.getHead()->getPreviousLink(), nullptr);
        // Removing the only element empties the list and still does not release it.
        EXPECT_EQ(list.removeFirst(), b.get());
        EXPECT_EQ(list.getHead(), nullptr);
        EXPECT_EQ(list.getTail(), nullptr);
        EXPECT_EQ(list.getCount(), 0);
        EXPECT_EQ(b->getRefCount(), held);
        EXPECT_EQ(a->getRefCount(), held);
        EXPECT_EQ(c->getRefCount(), held);
        EXPECT_EQ(list.removeFirst(), nullptr);
        EXPECT_EQ(list.removeLast(), nullptr);
        // The dropped elements are free again: another list may link them.
        CmIDLinkedList again;
        EXPECT_TRUE(again.append(a.get()));
        EXPECT_TRUE(again.append(b.get()));
        EXPECT_TRUE(again.append(c.get()));
        idlExpectConsistent(again);
        // The caller now holds what the list held.
        if (mode.mode != kCmReferencesOnly) {
            a->releaseCount();
            b->releaseCount();
            c->releaseCount();
        }
    }
}

TEST(IDLinkedListOwnership, RemoveLastOfOnlyElementEmptiesWithoutRelease) {
    auto only = TestSupport::makeProbe<IdlProbe>(1);
    CmIDLinkedList list;
    list.setOwnership(kCmOwning);
    ASSERT_TRUE(list.append(only.get()));  // the list takes over the test's reference
    CmRef<CmIDLink> handedBack(list.removeLast());
    EXPECT_EQ(handedBack.get(), only.get());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(list.getTail(), nullptr);
    EXPECT_EQ(only->getRefCount(), 1);
    (void)only.detach();  // the one reference is handedBack's now
}

// --- copies -------------------------------------------------------------------------

class IDLinkedListCopy
    : public ::testing::TestWithParam<std::tuple<TestSupport::IntrusiveCopyCase, bool>> {};

TEST_P(IDLinkedListCopy, CopyTakesModeAndClonesOrRefusesLinkedElements) {
    const auto& [copyCase, useConstructor] = GetParam();
    TestSupport::expectIntrusiveCopyFollowsMode<CmIDLinkedList, IdlProbe>(copyCase, useConstructor,
                                                                          idlExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesCopies, IDLinkedListCopy, TestSupport::intrusiveCopyParams(),
                         TestSupport::IntrusiveCopyNames());

TEST(IDLinkedListCopy, AssignReplacesContentAndIgnoresItself) {
    TestSupport::expectOwningAssignmentReplaces<CmIDLinkedList, IdlProbe>(idlExpectConsistent);
}

TEST(IDLinkedListCopy, CloneOfOwningListClonesElements) {
    int destroyed = 0;
    CmIDLinkedList list;
    list.setOwnership(kCmOwning);
    ASSERT_TRUE(list.append(new IdlProbe(3, &destroyed)));
    ASSERT_TRUE(list.append(new IdlProbe(4, &destroyed)));
    CmRef<CmObject> clone(list.clone());
    auto* copy = static_cast<CmIDLinkedList*>(clone.get());
    EXPECT_STREQ(clone->getClassName(), "CmIDLinkedList");
    EXPECT_EQ(copy->getOwnership(), kCmOwning);
    EXPECT_EQ(TestSupport::valuesOf(*copy), (std::vector<int>{3, 4}));
    EXPECT_NE(copy->at(0), list.at(0));
    idlExpectConsistent(*copy);
    idlExpectConsistent(list);
    clone.reset();
    EXPECT_EQ(destroyed, 2);
}

// --- class records and elements -----------------------------------------------------

TEST(IDLinkedListClass, RecordsNameTheChain) {
    EXPECT_STREQ(CmIDLink::classRecord.getName(), "CmIDLink");
    EXPECT_STREQ(CmIDLink::classRecord.getParent()->getName(), "CmObject");

    CmRef<CmObject> link(createObjectByName("CmIDLink"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isTypeOf("CmIDLink"));
    EXPECT_FALSE(link->isTypeOf("CmObject"));
    EXPECT_TRUE(link->isA("CmIDLink"));
    EXPECT_TRUE(link->isA("CmObject"));
    auto* element = static_cast<CmIDLink*>(link.get());
    EXPECT_EQ(element->getNextLink(), nullptr);
    EXPECT_EQ(element->getPreviousLink(), nullptr);
    EXPECT_FALSE(element->isLinked());
    EXPECT_EQ(link->getRefCount(), 1);

    CmRef<CmObject> created(createObjectByName("CmIDLinkedList"));
    ASSERT_TRUE(created);
    TestSupport::expectFreshContainer(*created, CmIDLinkedList::classRecord, "CmIDLinkedList",
                                      "CmContainer");
}

TEST(IDLinkedListElement, CloneKeepsLinkValuesButBelongsToNoList) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2, 3});
    CmRef<CmObject> copy(probes[1]->clone());
    auto* clone = static_cast<IdlProbe*>(copy.get());
    EXPECT_EQ(clone->getNextLink(), nullptr);  // cloned before linking
    CmIDLinkedList list;
    TestSupport::appendEach(list, probes);
    copy.reset(probes[1]->clone());
    clone = static_cast<IdlProbe*>(copy.get());
    EXPECT_EQ(clone->getNextLink(), probes[2].get());
    EXPECT_EQ(clone->getPreviousLink(), probes[0].get());
    EXPECT_FALSE(clone->isLinked());
    // Its stale links must not let the original's list take it out.
    EXPECT_FALSE(list.unlink(clone));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3}));
    // Another list links it, overwriting the links.
    CmIDLinkedList other;
    EXPECT_TRUE(other.append(clone));
    EXPECT_EQ(clone->getNextLink(), nullptr);
    EXPECT_EQ(clone->getPreviousLink(), nullptr);
    idlExpectConsistent(list);
    idlExpectConsistent(other);
}

TEST(IDLinkedListElement, AssigningContentLeavesLinksAlone) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2, 3});
    auto loose = TestSupport::makeProbe<IdlProbe>(9);
    CmIDLinkedList list;
    TestSupport::appendEach(list, probes);
    *probes[1] = *loose;  // a linked element takes a loose one's content
    EXPECT_EQ(probes[1]->value, 9);
    EXPECT_TRUE(probes[1]->isLinked());
    EXPECT_EQ(probes[1]->getPreviousLink(), probes[0].get());
    *loose = *probes[2];  // and a loose one a linked one's
    EXPECT_FALSE(loose->isLinked());
    EXPECT_EQ(loose->getNextLink(), nullptr);
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 9, 3}));
    idlExpectConsistent(list);
    EXPECT_FALSE(list.unlink(loose.get()));
    EXPECT_TRUE(list.unlink(probes[1].get()));
    idlExpectConsistent(list);
}

// --- linking ------------------------------------------------------------------------

TEST(IDLinkedListLink, AppendToEmptyMakesTheOnlyElementAndUnlinkEmpties) {
    auto only = TestSupport::makeProbe<IdlProbe>(1);
    auto next = TestSupport::makeProbe<IdlProbe>(2);
    CmIDLinkedList list;
    ASSERT_TRUE(list.append(only.get()));
    EXPECT_EQ(list.getHead(), only.get());
    EXPECT_EQ(list.getTail(), only.get());
    EXPECT_EQ(only->getNextLink(), nullptr);
    EXPECT_EQ(only->getPreviousLink(), nullptr);
    EXPECT_TRUE(only->isLinked());
    EXPECT_TRUE(list.unlink(only.get()));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(list.getTail(), nullptr);
    EXPECT_FALSE(only->isLinked());
    EXPECT_FALSE(list.unlink(only.get()));  // twice
    // A stale tail would link after the removed element.
    ASSERT_TRUE(list.append(next.get()));
    ASSERT_TRUE(list.prepend(only.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2}));
    idlExpectConsistent(list);
}

TEST(IDLinkedListLink, NullAndNonLinkElementsAreRefused) {
    CmRef<CmObject> plain(new CmObject);
    auto a = TestSupport::makeProbe<IdlProbe>(1);
    CmIDLinkedList list;
    EXPECT_FALSE(list.add(plain.get()));
    EXPECT_FALSE(list.add(nullptr));
    EXPECT_FALSE(list.append(nullptr));
    EXPECT_FALSE(list.prepend(nullptr));
    EXPECT_FALSE(list.insertAt(0, nullptr));
    EXPECT_FALSE(list.addSorted(nullptr));
    ASSERT_TRUE(list.append(a.get()));
    EXPECT_FALSE(list.insertAfter(a.get(), nullptr));
    EXPECT_FALSE(list.insertBefore(a.get(), nullptr));
    EXPECT_FALSE(list.insertAfterIterator(*list.newIterator(), nullptr));
    EXPECT_FALSE(list.insertBeforeIterator(*list.newIterator(), nullptr));
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(plain->getRefCount(), 1);
    idlExpectConsistent(list);
}

TEST(IDLinkedListLink, InsertAtAcceptsZeroToCount) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2, 3, 4, 5});
    CmIDLinkedList list;
    EXPECT_FALSE(list.insertAt(1, probes[1].get()));  // count + 1 on an empty list
    EXPECT_TRUE(list.insertAt(0, probes[1].get()));   // the only element
    EXPECT_EQ(list.getHead(), probes[1].get());
    EXPECT_EQ(list.getTail(), probes[1].get());
    EXPECT_TRUE(list.insertAt(1, probes[3].get()));  // at the count: appends
    EXPECT_TRUE(list.insertAt(0, probes[0].get()));  // prepends
    EXPECT_TRUE(list.insertAt(2, probes[2].get()));  // in front of the third
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(list.insertAt(5, probes[4].get()));  // count + 1
    EXPECT_FALSE(list.insertAt(-1, probes[4].get()));
    EXPECT_EQ(list.getCount(), 4);
    EXPECT_FALSE(probes[4]->isLinked());
    idlExpectConsistent(list);
}

TEST(IDLinkedListLink, InsertNextToAnchorsMovesTheEnds) {
    auto probes = TestSupport::makeProbes<IdlProbe>({2, 4});
    auto added = TestSupport::makeProbes<IdlProbe>({1, 5, 3, 0});
    CmIDLinkedList list;
    TestSupport::appendEach(list, probes);
    EXPECT_TRUE(list.insertBefore(probes[0].get(), added[0].get()));
    EXPECT_EQ(list.getHead(), added[0].get());
    EXPECT_TRUE(list.insertAfter(probes[1].get(), added[1].get()));
    EXPECT_EQ(list.getTail(), added[1].get());
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->next();  // now on 2
    EXPECT_TRUE(list.insertAfterIterator(*iterator, added[2].get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3, 4, 5}));
    idlExpectConsistent(list);

    iterator->first();
    EXPECT_TRUE(list.insertBeforeIterator(*iterator, added[3].get()));
    EXPECT_EQ(list.getHead(), added[3].get());
    EXPECT_EQ(list.indexOfIteratorElement(*iterator), 1);
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    idlExpectConsistent(list);
}

TEST(IDLinkedListLink, AnchorsMustBeInThisList) {
    auto mine = TestSupport::makeProbes<IdlProbe>({1, 2});
    auto theirs = TestSupport::makeProbes<IdlProbe>({8, 9});
    auto loose = TestSupport::makeProbe<IdlProbe>(5);
    auto element = TestSupport::makeProbe<IdlProbe>(7);
    CmIDLinkedList list;
    TestSupport::appendEach(list, mine);
    CmIDLinkedList elsewhere;
    TestSupport::appendEach(elsewhere, theirs);

    EXPECT_FALSE(list.insertAfter(theirs[0].get(), element.get()));
    EXPECT_FALSE(list.insertBefore(theirs[1].get(), element.get()));
    EXPECT_FALSE(list.insertAfter(loose.get(), element.get()));
    EXPECT_FALSE(list.insertBefore(nullptr, element.get()));
    EXPECT_FALSE(list.insertAfterIterator(*elsewhere.newIterator(), element.get()));
    EXPECT_FALSE(list.insertBeforeIterator(*elsewhere.newIterator(), element.get()));
    std::unique_ptr<CmIterator> done = list.newIterator();
    done->last();
    done->next();
    EXPECT_FALSE(list.insertAfterIterator(*done, element.get()));
    CmIDLinkedList empty;
    EXPECT_FALSE(empty.insertAfter(mine[0].get(), element.get()));
    EXPECT_FALSE(empty.insertBeforeIterator(*empty.newIterator(), element.get()));

    EXPECT_FALSE(element->isLinked());
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(TestSupport::valuesOf(elsewhere), (std::vector<int>{8, 9}));
    idlExpectConsistent(list);
    idlExpectConsistent(elsewhere);
}

const TestSupport::LinkedPlace kIdlLinkedPlaces[] = {
    {"OnlyElement", {0}},
    {"Head", {0, 31, 32}},
    {"Middle", {31, 0, 32}},
    {"Tail", {31, 32, 0}},
};

class IDLinkedListAlreadyLinked
    : public ::testing::TestWithParam<
          std::tuple<TestSupport::ModeCase, IdlInsertOp, TestSupport::LinkedPlace>> {};

TEST_P(IDLinkedListAlreadyLinked, InsertionIsRefusedAndBothListsStayIntact) {
    const auto& [mode, op, place] = GetParam();
    TestSupport::expectLinkedElementRefused<CmIDLinkedList, IdlProbe>(mode, {10}, place, op.run,
                                                                      idlExpectConsistent);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertionsTimesPlaces, IDLinkedListAlreadyLinked,
                         TestSupport::modesTimes(kIdlInsertOps, kIdlLinkedPlaces),
                         TestSupport::LabelNames());

TEST(IDLinkedListLink, AddSortedKeepsAscendingOrderWithTheTieBreaks) {
    std::vector<CmRef<IdlProbe>> probes;
    // value, tag: equal values are told apart by their tags.
    const std::pair<int, int> inserted[] = {{5, 1}, {1, 2}, {9, 3}, {5, 4}, {9, 5},
                                            {1, 6}, {3, 7}, {5, 8}, {7, 9}};
    for (auto [value, tag] : inserted)
        probes.push_back(TestSupport::makeProbe<IdlProbe>(value, nullptr, tag));
    CmIDLinkedList list;
    for (const auto& probe : probes)
        ASSERT_TRUE(list.addSorted(probe.get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 1, 3, 5, 5, 5, 7, 9, 9}));
    // Equal to the tail: behind it. Equal to the head and less than the tail: in front.
    // In between: behind all equal elements.
    EXPECT_EQ(TestSupport::tagsOf(list), (std::vector<int>{6, 2, 7, 1, 4, 8, 9, 3, 5}));
    idlExpectConsistent(list);
}

// --- unlinking ----------------------------------------------------------------------

TEST(IDLinkedListUnlink, UnlinkOfNeverLinkedElementFails) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2, 3});
    auto loose = TestSupport::makeProbe<IdlProbe>(2);
    CmIDLinkedList list;
    list.setOwnership(kCmSharing);
    TestSupport::appendEach(list, probes);
    EXPECT_FALSE(list.unlink(loose.get()));
    EXPECT_FALSE(list.unlink(nullptr));
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(loose->getRefCount(), 1);
    EXPECT_EQ(probes[1]->getRefCount(), 2);
    CmIDLinkedList empty;
    EXPECT_FALSE(empty.unlink(loose.get()));
    idlExpectConsistent(list);
}

TEST(IDLinkedListUnlink, ElementOfAnotherListIsRefusedByEveryRemoval) {
    // Every position: the head or tail of another list would pass a test by
    // neighbours alone and break both lists.
    for (std::size_t position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        auto mine = TestSupport::makeProbes<IdlProbe>({1, 2, 3});
        auto theirs = TestSupport::makeProbes<IdlProbe>({2, 5, 6});
        IdlSearchList list;
        list.setOwnership(kCmSharing);
        TestSupport::appendEach(list, mine);
        IdlSearchList other;
        other.setOwnership(kCmSharing);
        TestSupport::appendEach(other, theirs);
        IdlProbe* foreign = theirs[position].get();
        const std::int32_t held = foreign->getRefCount();
        EXPECT_FALSE(list.unlink(foreign));
        EXPECT_FALSE(list.remove(foreign));
        EXPECT_FALSE(list.removeEqual(foreign));
        EXPECT_FALSE(list.removeAtIterator(*other.newIterator()));
        EXPECT_EQ(foreign->getRefCount(), held);
        EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(TestSupport::valuesOf(other), (std::vector<int>{2, 5, 6}));
        idlExpectConsistent(list);
        idlExpectConsistent(other);
    }
}

TEST(IDLinkedListUnlink, ContainerRemoveOfPlainListIsRefusedWhileUnlinkWorks) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2});
    CmIDLinkedList list;
    TestSupport::appendEach(list, probes);
    EXPECT_FALSE(list.remove(probes[0].get()));
    EXPECT_FALSE(list.remove(nullptr));
    CmLinkedList doomed;
    ASSERT_TRUE(doomed.append(probes[0].get()));
    EXPECT_TRUE(list.removeAllOf(doomed));  // goes through remove, so nothing goes
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_TRUE(list.unlink(probes[0].get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{2}));
    idlExpectConsistent(list);
}

TEST(IDLinkedListUnlink, RemoveNeedsTheLinkedElementNotAnEqualOne) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2, 3});
    auto equal = TestSupport::makeProbe<IdlProbe>(2);
    auto absent = TestSupport::makeProbe<IdlProbe>(7);
    IdlSearchList list;
    TestSupport::appendEach(list, probes);
    EXPECT_FALSE(list.remove(equal.get()));
    EXPECT_FALSE(list.removeEqual(equal.get()));
    EXPECT_FALSE(list.removeEqual(absent.get()));
    EXPECT_FALSE(list.removeEqual(nullptr));
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_TRUE(list.removeEqual(probes[1].get()));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 3}));
    idlExpectConsistent(list);
}

TEST(IDLinkedListUnlink, RemoveAtOutsideTheListIsRefused) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2, 3});
    CmIDLinkedList list;
    TestSupport::appendEach(list, probes);
    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_TRUE(list.removeAt(2));
    EXPECT_TRUE(list.removeAt(0));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{2}));
    EXPECT_FALSE(probes[0]->isLinked());
    EXPECT_FALSE(probes[2]->isLinked());
    idlExpectConsistent(list);
}

TEST(IDLinkedListUnlink, RemoveAtIteratorLetsTheWalkGoOnInOwningList) {
    TestSupport::expectOwningWalkRemovalDestroys<CmIDLinkedList, IdlProbe>(idlExpectConsistent);
}

TEST(IDLinkedListUnlink, ElementsDroppedByRemoveAllAreFreeAgain) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2, 3});
    auto fresh = TestSupport::makeProbe<IdlProbe>(4);
    CmIDLinkedList list;
    TestSupport::appendEach(list, probes);
    list.removeAll();
    EXPECT_TRUE(list.isEmpty());
    // The links keep stale values, but the elements belong to no list any more.
    EXPECT_EQ(probes[1]->getNextLink(), probes[2].get());
    for (const auto& probe : probes)
        EXPECT_FALSE(probe->isLinked());
    ASSERT_TRUE(list.append(fresh.get()));
    // A stale middle element has both neighbours; it must still not unlink.
    EXPECT_FALSE(list.unlink(probes[1].get()));
    EXPECT_EQ(list.getCount(), 1);
    CmIDLinkedList other;
    EXPECT_TRUE(other.append(probes[2].get()));
    EXPECT_TRUE(other.append(probes[0].get()));
    EXPECT_EQ(TestSupport::valuesOf(other), (std::vector<int>{3, 1}));
    idlExpectConsistent(list);
    idlExpectConsistent(other);
}

// --- whole lists --------------------------------------------------------------------

TEST(IDLinkedListWhole, AppendListOfEmptyListChangesNothing) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2});
    CmIDLinkedList list;
    list.setOwnership(kCmSharing);
    TestSupport::appendEach(list, probes);
    CmIDLinkedList empty;
    empty.setOwnership(kCmOwning);
    EXPECT_TRUE(list.appendList(empty));
    EXPECT_TRUE(list.prependList(empty));
    EXPECT_EQ(list.getOwnership(), kCmSharing);
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(probes[0]->getRefCount(), 2);
    idlExpectConsistent(list);
}

TEST(IDLinkedListWhole, AppendingOntoEmptyListTakesTheOtherMode) {
    for (bool prepending : {false, true}) {
        SCOPED_TRACE(prepending ? "prependList" : "appendList");
        int destroyed = 0;
        CmIDLinkedList list;  // mode 0
        CmIDLinkedList other;
        other.setOwnership(kCmOwning);
        auto* a = new IdlProbe(1, &destroyed);
        ASSERT_TRUE(other.append(a));
        ASSERT_TRUE(other.append(new IdlProbe(2, &destroyed)));
        EXPECT_TRUE(prepending ? list.prependList(other) : list.appendList(other));
        EXPECT_EQ(list.getOwnership(), kCmOwning);
        EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2}));
        EXPECT_TRUE(other.isEmpty());
        EXPECT_EQ(other.getHead(), nullptr);
        EXPECT_EQ(other.getTail(), nullptr);
        // The elements now belong to this list: it releases them, the other refuses them.
        EXPECT_FALSE(other.unlink(a));
        EXPECT_TRUE(list.unlink(a));
        EXPECT_EQ(destroyed, 1);
        idlExpectConsistent(list);
        idlExpectConsistent(other);
    }
}

TEST(IDLinkedListWhole, AppendAndPrependListJoinTheChains) {
    auto mine = TestSupport::makeProbes<IdlProbe>({3, 4});
    auto before = TestSupport::makeProbes<IdlProbe>({1, 2});
    auto after = TestSupport::makeProbes<IdlProbe>({5, 6});
    CmIDLinkedList list;
    list.setOwnership(kCmSharing);
    TestSupport::appendEach(list, mine);
    CmIDLinkedList front;
    front.setOwnership(kCmOwning);  // releases as mode 2 does: compatible
    for (auto& probe : before)
        probe->addRefCount();  // the reference mode 1 takes over
    TestSupport::appendEach(front, before);
    CmIDLinkedList back;
    back.setOwnership(kCmSharing);
    TestSupport::appendEach(back, after);

    EXPECT_TRUE(list.appendList(back));
    EXPECT_TRUE(list.prependList(front));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(list.getCount(), 6);
    EXPECT_EQ(list.getOwnership(), kCmSharing);
    EXPECT_TRUE(front.isEmpty());
    EXPECT_TRUE(back.isEmpty());
    idlExpectConsistent(list);
    idlExpectConsistent(front);
    idlExpectConsistent(back);
    EXPECT_FALSE(back.unlink(after[1].get()));
    EXPECT_TRUE(list.unlink(after[1].get()));
    EXPECT_EQ(after[1]->getRefCount(), 1);
    EXPECT_FALSE(list.appendList(list));
    EXPECT_FALSE(list.prependList(list));
    EXPECT_EQ(list.getCount(), 5);
    // Emptying the list releases each moved element exactly once.
    list.removeAll();
    for (auto* group : {&mine, &before, &after}) {
        for (auto& probe : *group)
            EXPECT_EQ(probe->getRefCount(), 1) << probe->value;
    }
}

struct IdlMixCase {
    const char* label;
    std::uint16_t receiving;
    std::uint16_t moved;
    bool accepted;
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IdlMixCase& c, std::ostream* os) { *os << c.label; }

// The receiving list keeps its mode; moved elements whose references the two modes
// account for differently would leak or be released once too often.
const IdlMixCase kIdlMixCases[] = {
    {"ReferencesOnlyTakesReferencesOnly", kCmReferencesOnly, kCmReferencesOnly, true},
    {"OwningTakesSharing", kCmOwning, kCmSharing, true},
    {"SharingTakesOwning", kCmSharing, kCmOwning, true},
    {"ReferencesOnlyRefusesOwning", kCmReferencesOnly, kCmOwning, false},
    {"ReferencesOnlyRefusesSharing", kCmReferencesOnly, kCmSharing, false},
    {"OwningRefusesReferencesOnly", kCmOwning, kCmReferencesOnly, false},
    {"SharingRefusesReferencesOnly", kCmSharing, kCmReferencesOnly, false},
};

class IDLinkedListMixedModes : public ::testing::TestWithParam<std::tuple<IdlMixCase, bool>> {};

TEST_P(IDLinkedListMixedModes, JoiningNonEmptyListsNeedsMatchingReferences) {
    const auto& [mix, prepending] = GetParam();
    auto own = TestSupport::makeProbe<IdlProbe>(1);
    auto moved = TestSupport::makeProbe<IdlProbe>(2);
    {
        CmIDLinkedList list;
        list.setOwnership(mix.receiving);
        ASSERT_TRUE(list.append(TestSupport::handIn(list, own.get())));
        CmIDLinkedList other;
        other.setOwnership(mix.moved);
        ASSERT_TRUE(other.append(TestSupport::handIn(other, moved.get())));
        EXPECT_EQ(prepending ? list.prependList(other) : list.appendList(other), mix.accepted);
        EXPECT_EQ(list.getCount(), mix.accepted ? 2 : 1);
        EXPECT_EQ(other.getCount(), mix.accepted ? 0 : 1);
        EXPECT_EQ(list.getOwnership(), mix.receiving);
        idlExpectConsistent(list);
        idlExpectConsistent(other);
    }
    // Whichever list ended up with the element gave back exactly what was taken.
    EXPECT_EQ(own->getRefCount(), 1);
    EXPECT_EQ(moved->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModePairs, IDLinkedListMixedModes,
                         ::testing::Combine(::testing::ValuesIn(kIdlMixCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "Prepend" : "Append");
                         });

TEST(IDLinkedListWhole, TakeOverReleasesOwnElementsThenTakesTheOthers) {
    int destroyed = 0;
    auto theirs = TestSupport::makeProbes<IdlProbe>({5, 6});
    CmIDLinkedList list;
    list.setOwnership(kCmOwning);
    ASSERT_TRUE(list.append(new IdlProbe(1, &destroyed)));
    CmIDLinkedList other;  // mode 0
    TestSupport::appendEach(other, theirs);
    EXPECT_FALSE(list.takeOver(list));
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_TRUE(list.takeOver(other));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.getOwnership(), kCmReferencesOnly);
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{5, 6}));
    EXPECT_TRUE(other.isEmpty());
    EXPECT_EQ(theirs[0]->getRefCount(), 1);
    EXPECT_FALSE(other.unlink(theirs[0].get()));
    EXPECT_TRUE(list.unlink(theirs[0].get()));
    idlExpectConsistent(list);
    idlExpectConsistent(other);
}

TEST(IDLinkedListWhole, SwapContentsExchangesElementsAndModes) {
    auto mine = TestSupport::makeProbes<IdlProbe>({1, 2});
    auto theirs = TestSupport::makeProbes<IdlProbe>({7});
    CmIDLinkedList list;
    list.setOwnership(kCmSharing);
    TestSupport::appendEach(list, mine);
    CmIDLinkedList other;
    TestSupport::appendEach(other, theirs);
    EXPECT_FALSE(list.swapContents(list));
    EXPECT_TRUE(list.swapContents(other));
    EXPECT_EQ(TestSupport::valuesOf(list), (std::vector<int>{7}));
    EXPECT_EQ(TestSupport::valuesOf(other), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.getOwnership(), kCmReferencesOnly);
    EXPECT_EQ(other.getOwnership(), kCmSharing);
    EXPECT_FALSE(list.unlink(mine[0].get()));
    EXPECT_FALSE(other.unlink(theirs[0].get()));
    EXPECT_TRUE(other.unlink(mine[0].get()));  // releases the sharing reference
    EXPECT_EQ(mine[0]->getRefCount(), 1);
    idlExpectConsistent(list);
    idlExpectConsistent(other);
}

// --- access, look-up, iteration -----------------------------------------------------

TEST(IDLinkedListAccess, AtAndIndexesOutsideTheListAreNull) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2});
    auto theirs = TestSupport::makeProbes<IdlProbe>({1});
    CmIDLinkedList list;
    EXPECT_EQ(list.at(0), nullptr);
    TestSupport::appendEach(list, probes);
    for (std::int32_t index : {-1, 2, 1000})
        EXPECT_EQ(list.at(index), nullptr) << index;
    EXPECT_EQ(list.at(1), probes[1].get());
    EXPECT_EQ(list.capacity(), 2);
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->last();
    EXPECT_EQ(list.indexOfIteratorElement(*iterator), 1);
    iterator->next();
    EXPECT_EQ(list.indexOfIteratorElement(*iterator), -1);
    CmIDLinkedList other;
    TestSupport::appendEach(other, theirs);
    EXPECT_EQ(list.indexOfIteratorElement(*other.newIterator()), -1);
}

TEST(IDLinkedListAccess, EqualitySearchOnlyThroughTheListsOwnOperations) {
    auto probes = TestSupport::makeProbes<IdlProbe>({4, 8, 4, 2});
    auto four = TestSupport::makeProbe<IdlProbe>(4);
    auto absent = TestSupport::makeProbe<IdlProbe>(3);
    CmIDLinkedList list;
    TestSupport::appendEach(list, probes);

    EXPECT_EQ(list.findEqual(four.get()), nullptr);
    EXPECT_FALSE(list.containsEqual(four.get()));
    EXPECT_EQ(list.countEqual(four.get()), 0);

    EXPECT_EQ(list.findEqualElement(four.get()), probes[0].get());
    EXPECT_TRUE(list.containsEqualElement(four.get()));
    EXPECT_EQ(list.countEqualElements(four.get()), 2);
    EXPECT_EQ(list.indexOfEqual(probes[1].get()), 1);
    EXPECT_EQ(list.indexOfEqual(absent.get()), -1);
    EXPECT_EQ(list.findEqualElement(absent.get()), nullptr);
    EXPECT_EQ(list.countEqualElements(absent.get()), 0);
    EXPECT_EQ(list.findEqualElement(nullptr), nullptr);
    EXPECT_EQ(list.countEqualElements(nullptr), 0);
    EXPECT_EQ(list.indexOfEqual(nullptr), -1);

    // The base's identity and key searches still work.
    EXPECT_TRUE(list.contains(probes[2].get()));
    EXPECT_FALSE(list.contains(four.get()));
    EXPECT_EQ(list.indexOf(probes[3].get()), 3);
    EXPECT_EQ(list.indexOf(four.get()), 0);

    CmIDLinkedList empty;
    EXPECT_EQ(empty.findEqualElement(four.get()), nullptr);
}

TEST(IDLinkedListIteration, NextWalksForwardsAndPreviousBackwards) {
    auto probes = TestSupport::makeProbes<IdlProbe>({1, 2, 3});
    CmIDLinkedList list;
    TestSupport::appendEach(list, probes);
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_EQ(iterator->getContainer(), &list);
    TestSupport::expectWalksBothWays(*iterator, TestSupport::pointersOf(probes));

    iterator->first();
    EXPECT_EQ(iterator->current(), probes[0].get());
    EXPECT_EQ(iterator->previous(), probes[0].get());
    EXPECT_TRUE(iterator->isDone());  // before the head
    EXPECT_EQ(list.lastThat([](CmObject*, void*) { return true; }, nullptr), probes[2].get());
}

TEST(IDLinkedListIteration, EmptyListIteratorIsDoneAtOnce) {
    CmIDLinkedList list;
    TestSupport::expectEmptyWalk(list);
}

}  // namespace
