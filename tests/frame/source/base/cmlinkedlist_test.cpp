#include "frame/source/base/cmlinkedlist.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstddef>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "frame/source/base/cmcontainer.h"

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

// A counted value: equal and ordered by its value, counts its destructions.
class LlProbe : public CmObject {
public:
    LlProbe(int probeValue, int* destroyedCounter)
        : value(probeValue), destroyed(destroyedCounter) {}
    ~LlProbe() override {
        if (destroyed) ++*destroyed;
    }
    CmObject* clone() const override { return new LlProbe(*this); }
    bool isEqual(const CmObject* other) const override {
        auto* probe = dynamic_cast<const LlProbe*>(other);
        return probe && probe->value == value;
    }
    std::int32_t compare(const CmObject* other) const override {
        auto* probe = dynamic_cast<const LlProbe*>(other);
        if (!probe) return CmObject::compare(other);
        return value < probe->value ? -1 : (value > probe->value ? 1 : 0);
    }

    int value;
    int* destroyed;
};

// A key whose isEqual accepts every object: shows which side of a look-up is asked.
class LlWildcard : public CmObject {
public:
    bool isEqual(const CmObject*) const override { return true; }
};

CmRef<LlProbe> llMake(int value, int* destroyed = nullptr) {
    return CmRef<LlProbe>(new LlProbe(value, destroyed));
}

std::vector<int> llValues(const CmContainer& list) {
    std::vector<int> values;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    while (!iterator->isDone())
        values.push_back(static_cast<LlProbe*>(iterator->next())->value);
    return values;
}

// Head, tail and count must agree: forwards and backwards walks see count elements,
// and the last element of the forward walk is the tail.
void llExpectConsistent(const CmLinkedList& list) {
    std::int32_t forwards = 0;
    CmObject* lastSeen = nullptr;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    while (!iterator->isDone()) {
        lastSeen = iterator->next();
        ++forwards;
    }
    EXPECT_EQ(forwards, list.getCount());
    iterator->last();
    EXPECT_EQ(iterator->current(), lastSeen);
    std::int32_t backwards = 0;
    while (!iterator->isDone()) {
        iterator->previous();
        ++backwards;
    }
    EXPECT_EQ(backwards, list.getCount());
    EXPECT_EQ(list.isEmpty(), list.getCount() == 0);
    EXPECT_EQ(list.getFirst(), list.at(0));
}

// --- ownership table ---------------------------------------------------------------

struct LlModeCase {
    const char* label;
    std::uint16_t mode;
    int insertDelta;  // change of the element's count on insertion
    int removeDelta;  // change on removal
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const LlModeCase& c, std::ostream* os) { *os << c.label; }

const LlModeCase kLlModes[] = {
    {"ReferencesOnly", kCmReferencesOnly, 0, 0},
    {"Owning", kCmOwning, 0, -1},
    {"Sharing", kCmSharing, 1, -1},
};

// The test keeps one reference to every probe. In mode 1 the list takes over the
// caller's reference, so the caller hands it one of its own first.
CmObject* llHandIn(const CmLinkedList& list, LlProbe* probe) {
    if (list.getOwnership() == kCmOwning) probe->addRefCount();
    return probe;
}

struct LlInsertOp {
    const char* label;
    // The list holds `anchor` (value 10) when called.
    bool (*insert)(CmLinkedList& list, LlProbe* anchor, CmObject* element);
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const LlInsertOp& c, std::ostream* os) { *os << c.label; }

const LlInsertOp kLlInsertOps[] = {
    {"Add", [](CmLinkedList& l, LlProbe*, CmObject* e) { return l.add(e); }},
    {"Append", [](CmLinkedList& l, LlProbe*, CmObject* e) { return l.append(e); }},
    {"Prepend", [](CmLinkedList& l, LlProbe*, CmObject* e) { return l.prepend(e); }},
    {"InsertAt", [](CmLinkedList& l, LlProbe*, CmObject* e) { return l.insertAt(0, e); }},
    {"InsertSorted", [](CmLinkedList& l, LlProbe*, CmObject* e) { return l.insertSorted(e); }},
    {"InsertBefore", [](CmLinkedList& l, LlProbe* a, CmObject* e) { return l.insertBefore(a, e); }},
    {"InsertAfter", [](CmLinkedList& l, LlProbe* a, CmObject* e) { return l.insertAfter(a, e); }},
    {"ReplaceAt", [](CmLinkedList& l, LlProbe*, CmObject* e) { return l.replaceAt(0, e); }},
};

class LinkedListInsertOwnership
    : public ::testing::TestWithParam<std::tuple<LlModeCase, LlInsertOp>> {};

TEST_P(LinkedListInsertOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    CmRef<LlProbe> anchor = llMake(10);
    CmRef<LlProbe> element = llMake(20);
    {
        CmLinkedList list;
        list.setOwnership(mode.mode);
        ASSERT_TRUE(list.add(llHandIn(list, anchor.get())));
        CmObject* handed = llHandIn(list, element.get());
        const std::int32_t before = element->getRefCount();
        ASSERT_TRUE(op.insert(list, anchor.get(), handed));
        EXPECT_EQ(element->getRefCount() - before, mode.insertDelta);
        EXPECT_TRUE(list.contains(element.get()));
        llExpectConsistent(list);
    }
    // Whatever the list took, it gave back on destruction.
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(anchor->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertions, LinkedListInsertOwnership,
                         ::testing::Combine(::testing::ValuesIn(kLlModes),
                                            ::testing::ValuesIn(kLlInsertOps)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label;
                         });

struct LlRemoveOp {
    const char* label;
    // The list holds `other` (value 10) then `element` (value 20); may destroy the list.
    void (*removeElement)(CmRef<CmLinkedList>& list, CmObject* element, LlProbe* spare);
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const LlRemoveOp& c, std::ostream* os) { *os << c.label; }

const LlRemoveOp kLlRemoveOps[] = {
    {"Remove", [](CmRef<CmLinkedList>& l, CmObject* e, LlProbe*) { EXPECT_TRUE(l->remove(e)); }},
    {"RemoveAt", [](CmRef<CmLinkedList>& l, CmObject*, LlProbe*) { EXPECT_TRUE(l->removeAt(1)); }},
    {"RemoveAtIterator",
     [](CmRef<CmLinkedList>& l, CmObject*, LlProbe*) {
         std::unique_ptr<CmIterator> iterator = l->newIterator();
         iterator->next();
         EXPECT_TRUE(l->removeAtIterator(*iterator));
     }},
    {"RemoveAll", [](CmRef<CmLinkedList>& l, CmObject*, LlProbe*) { l->removeAll(); }},
    {"Destroy", [](CmRef<CmLinkedList>& l, CmObject*, LlProbe*) { l.reset(); }},
    {"ReplaceAt", [](CmRef<CmLinkedList>& l, CmObject*,
                     LlProbe* spare) { EXPECT_TRUE(l->replaceAt(1, llHandIn(*l, spare))); }},
};

class LinkedListRemoveOwnership
    : public ::testing::TestWithParam<std::tuple<LlModeCase, LlRemoveOp>> {};

TEST_P(LinkedListRemoveOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    int destroyed = 0;
    CmRef<LlProbe> spare = llMake(30, &destroyed);
    CmRef<LlProbe> other = llMake(10, &destroyed);
    CmRef<LlProbe> element = llMake(20, &destroyed);
    CmRef<CmLinkedList> list(new CmLinkedList);
    list->setOwnership(mode.mode);
    ASSERT_TRUE(list->add(llHandIn(*list, other.get())));
    ASSERT_TRUE(list->add(llHandIn(*list, element.get())));
    const std::int32_t before = element->getRefCount();

    op.removeElement(list, element.get(), spare.get());

    EXPECT_EQ(element->getRefCount() - before, mode.removeDelta);
    EXPECT_EQ(destroyed, 0);
    if (list) {
        EXPECT_FALSE(list->contains(element.get()));
        llExpectConsistent(*list);
    }
    list.reset();
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(other->getRefCount(), 1);
    EXPECT_EQ(spare->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, LinkedListRemoveOwnership,
                         ::testing::Combine(::testing::ValuesIn(kLlModes),
                                            ::testing::ValuesIn(kLlRemoveOps)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label;
                         });

// Copies: mode, whether the copy holds clones, the change of the source element's
// count while the copy exists, and how many objects the copy's destruction destroys.
struct LlCopyCase {
    const char* label;
    std::uint16_t mode;
    bool clones;
    int heldDelta;
    int destroyedWithCopy;
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const LlCopyCase& c, std::ostream* os) { *os << c.label; }

const LlCopyCase kLlCopyCases[] = {
    {"ReferencesOnly", kCmReferencesOnly, false, 0, 0},
    {"Owning", kCmOwning, true, 0, 1},
    {"Sharing", kCmSharing, false, 1, 0},
};

class LinkedListCopyOwnership : public ::testing::TestWithParam<std::tuple<LlCopyCase, bool>> {};

TEST_P(LinkedListCopyOwnership, CopyTakesModeAndClonesOnlyWhenOwning) {
    const auto& [copyCase, useConstructor] = GetParam();
    int destroyed = 0;
    CmRef<LlProbe> element = llMake(7, &destroyed);
    CmLinkedList source;
    source.setOwnership(copyCase.mode);
    ASSERT_TRUE(source.add(llHandIn(source, element.get())));
    const std::int32_t before = element->getRefCount();
    {
        CmRef<LlProbe> existing = llMake(1, &destroyed);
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
                         ::testing::Combine(::testing::ValuesIn(kLlCopyCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "CopyConstructor" : "CopyFrom");
                         });

// --- class records ------------------------------------------------------------------

TEST(LinkedListClass, RecordsNameTheChain) {
    EXPECT_STREQ(CmContainer::classRecord.getName(), "CmContainer");
    EXPECT_STREQ(CmContainer::classRecord.getParent()->getName(), "CmObject");
    EXPECT_EQ(CmContainer::classRecord.getCreateFunction(), nullptr);
    EXPECT_STREQ(CmLinkedList::classRecord.getName(), "CmLinkedList");
    EXPECT_STREQ(CmLinkedList::classRecord.getParent()->getName(), "CmContainer");

    CmRef<CmObject> created(CmLinkedList::classRecord.create());
    ASSERT_TRUE(created);
    EXPECT_STREQ(created->getClassName(), "CmLinkedList");
    EXPECT_TRUE(created->isA("CmContainer"));
    EXPECT_TRUE(created->isA("CmObject"));
    EXPECT_FALSE(created->isTypeOf("CmContainer"));
    auto* list = static_cast<CmLinkedList*>(created.get());
    EXPECT_TRUE(list->isEmpty());
    EXPECT_EQ(list->getOwnership(), kCmReferencesOnly);
}

TEST(LinkedListClass, CloneOfOwningListClonesElements) {
    int destroyed = 0;
    CmLinkedList list;
    list.setOwnership(kCmOwning);
    ASSERT_TRUE(list.add(new LlProbe(3, &destroyed)));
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
        LlProbe* first = new LlProbe(1, &destroyed);
        ASSERT_TRUE(list.add(first));
        ASSERT_TRUE(list.add(new LlProbe(2, &destroyed)));
        ASSERT_TRUE(list.remove(first));
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(LinkedListOwnership, RemoveFirstAndLastHandTheReferenceOver) {
    for (const LlModeCase& mode : kLlModes) {
        SCOPED_TRACE(mode.label);
        CmRef<LlProbe> a = llMake(1);
        CmRef<LlProbe> b = llMake(2);
        CmLinkedList list;
        list.setOwnership(mode.mode);
        ASSERT_TRUE(list.add(llHandIn(list, a.get())));
        ASSERT_TRUE(list.add(llHandIn(list, b.get())));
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
    CmRef<LlProbe> element = llMake(4, &destroyed);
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
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
    CmLinkedList list;
    list.setOwnership(kCmSharing);
    ASSERT_TRUE(list.add(a.get()));
    ASSERT_TRUE(list.add(b.get()));
    EXPECT_TRUE(list.addAll(list));
    EXPECT_EQ(llValues(list), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(a->getRefCount(), 3);
    EXPECT_TRUE(list.removeAllOf(list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(b->getRefCount(), 1);
}

TEST(LinkedListOwnership, AssignReplacesContentAndModeButNotItself) {
    CmRef<LlProbe> kept = llMake(1);
    CmRef<LlProbe> dropped = llMake(2);
    CmLinkedList source;
    source.setOwnership(kCmSharing);
    ASSERT_TRUE(source.add(kept.get()));
    CmLinkedList target;
    target.setOwnership(kCmSharing);
    ASSERT_TRUE(target.add(dropped.get()));

    EXPECT_TRUE(target.assign(source));
    EXPECT_EQ(dropped->getRefCount(), 1);
    EXPECT_EQ(target.getOwnership(), kCmSharing);
    EXPECT_EQ(llValues(target), (std::vector<int>{1}));
    EXPECT_EQ(kept->getRefCount(), 3);

    EXPECT_TRUE(target.assign(target));
    EXPECT_EQ(llValues(target), (std::vector<int>{1}));
    EXPECT_EQ(kept->getRefCount(), 3);
}

TEST(LinkedListOwnership, NodeAllocationFailureLeavesListUnchanged) {
    CmRef<LlProbe> held = llMake(1);
    CmRef<LlProbe> refused = llMake(2);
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
    EXPECT_EQ(llValues(list), (std::vector<int>{1}));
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
        std::vector<CmRef<LlProbe>> probes;
        CmLinkedList list;
        for (int value : c.held) {
            probes.push_back(llMake(value));
            ASSERT_TRUE(list.insertSorted(probes.back().get()));
        }
        CmRef<LlProbe> inserted = llMake(c.inserted);
        ASSERT_TRUE(list.insertSorted(inserted.get()));
        EXPECT_EQ(llValues(list), c.expected);
        EXPECT_EQ(list.at(c.newIndex), inserted.get());
        llExpectConsistent(list);
    }
}

TEST(LinkedListInsert, InsertAtCountAppendsAndBeyondIsRefused) {
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
    CmRef<LlProbe> c = llMake(3);
    CmRef<LlProbe> d = llMake(4);
    CmLinkedList list;
    EXPECT_TRUE(list.insertAt(0, b.get()));   // empty: count is 0
    EXPECT_TRUE(list.insertAt(1, d.get()));   // at the count: appends
    EXPECT_TRUE(list.insertAt(0, a.get()));   // prepends
    EXPECT_TRUE(list.insertAt(2, c.get()));   // before the third
    EXPECT_FALSE(list.insertAt(5, a.get()));  // count + 1
    EXPECT_FALSE(list.insertAt(-1, a.get()));
    EXPECT_FALSE(list.insertAt(0, nullptr));
    EXPECT_EQ(llValues(list), (std::vector<int>{1, 2, 3, 4}));
    CmRef<LlProbe> e = llMake(5);
    EXPECT_TRUE(list.insertAt(4, e.get()));
    EXPECT_TRUE(list.append(a.get()));
    EXPECT_EQ(llValues(list), (std::vector<int>{1, 2, 3, 4, 5, 1}));
    llExpectConsistent(list);
}

TEST(LinkedListInsert, InsertAtGoesBeforeFirstNodeHoldingThatObject) {
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
    CmRef<LlProbe> x = llMake(9);
    CmLinkedList list;
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.insertAt(2, x.get()));
    EXPECT_EQ(llValues(list), (std::vector<int>{9, 1, 2, 1}));
}

TEST(LinkedListInsert, InsertBeforeAndAfterAnchorOnFirstEqualElement) {
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
    CmRef<LlProbe> key = llMake(2);  // equal to b, not b
    CmRef<LlProbe> before = llMake(5);
    CmRef<LlProbe> after = llMake(6);
    CmRef<LlProbe> last = llMake(7);
    CmLinkedList list;
    EXPECT_FALSE(list.insertBefore(key.get(), before.get()));  // empty
    EXPECT_FALSE(list.insertAfter(key.get(), after.get()));
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    EXPECT_TRUE(list.insertBefore(key.get(), before.get()));
    EXPECT_TRUE(list.insertAfter(key.get(), after.get()));  // after the tail: new tail
    EXPECT_TRUE(list.append(last.get()));
    EXPECT_EQ(llValues(list), (std::vector<int>{1, 5, 2, 6, 7}));

    CmRef<LlProbe> absent = llMake(42);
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
    CmRef<LlProbe> a = llMake(1);
    ASSERT_TRUE(list.add(a.get()));
    EXPECT_FALSE(list.replaceAt(0, nullptr));
    EXPECT_EQ(list.at(0), a.get());
}

TEST(LinkedListInsert, ReplaceAtOutOfRangeIsRefused) {
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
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
    CmRef<LlProbe> only = llMake(1);
    CmRef<LlProbe> next = llMake(2);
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
    EXPECT_EQ(llValues(list), (std::vector<int>{2, 1}));
    llExpectConsistent(list);
}

TEST(LinkedListRemove, RemoveLastWalksToNewTail) {
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
    CmRef<LlProbe> c = llMake(3);
    CmLinkedList list;
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    ASSERT_TRUE(list.append(c.get()));
    EXPECT_EQ(list.removeLast(), c.get());
    ASSERT_TRUE(list.append(c.get()));
    EXPECT_EQ(list.removeFirst(), a.get());
    EXPECT_EQ(llValues(list), (std::vector<int>{2, 3}));
    llExpectConsistent(list);
}

TEST(LinkedListRemove, FindEqualFindsEqualObjectButRemoveNeedsTheSameOne) {
    CmRef<LlProbe> held = llMake(5);
    CmRef<LlProbe> equal = llMake(5);
    CmLinkedList list;
    list.setOwnership(kCmSharing);
    ASSERT_TRUE(list.add(held.get()));
    EXPECT_EQ(list.findEqual(equal.get()), held.get());
    EXPECT_TRUE(list.containsEqual(equal.get()));
    EXPECT_FALSE(list.contains(equal.get()));
    EXPECT_FALSE(list.remove(equal.get()));
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(held->getRefCount(), 2);
    EXPECT_TRUE(list.remove(held.get()));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(list.remove(held.get()));
    EXPECT_FALSE(list.remove(nullptr));
}

TEST(LinkedListRemove, RemoveAtTakesFirstNodeHoldingTheObject) {
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
    CmLinkedList list;
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    ASSERT_TRUE(list.append(a.get()));
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_TRUE(list.removeAt(2));
    EXPECT_EQ(llValues(list), (std::vector<int>{2, 1}));
    llExpectConsistent(list);
}

TEST(LinkedListRemove, RemoveAtIteratorLetsTheWalkContinue) {
    std::vector<CmRef<LlProbe>> probes;
    CmLinkedList list;
    for (int value = 1; value <= 6; ++value) {
        probes.push_back(llMake(value));
        ASSERT_TRUE(list.append(probes.back().get()));
    }
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    while (!iterator->isDone()) {
        if (static_cast<LlProbe*>(iterator->current())->value % 2 == 0)
            EXPECT_TRUE(list.removeAtIterator(*iterator));
        else
            iterator->next();
    }
    EXPECT_FALSE(list.removeAtIterator(*iterator));  // done: nothing current
    EXPECT_EQ(llValues(list), (std::vector<int>{1, 3, 5}));
    llExpectConsistent(list);
}

TEST(LinkedListRemove, RemoveAllOfRemovesByIdentity) {
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
    CmRef<LlProbe> equalToA = llMake(1);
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
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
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
    CmRef<LlProbe> a = llMake(1);
    CmRef<LlProbe> b = llMake(2);
    CmRef<LlWildcard> wildcard(new LlWildcard);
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
    std::vector<CmRef<LlProbe>> probes;
    CmLinkedList list;
    for (int value : {4, 8, 4, 2}) {
        probes.push_back(llMake(value));
        ASSERT_TRUE(list.append(probes.back().get()));
    }
    CmRef<LlProbe> four = llMake(4);
    CmRef<LlProbe> absent = llMake(3);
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
    std::vector<CmRef<LlProbe>> probes;
    CmLinkedList list;
    for (int value : {3, 6, 9, 12}) {
        probes.push_back(llMake(value));
        ASSERT_TRUE(list.append(probes.back().get()));
    }
    int limit = 5;
    auto above = [](CmObject* element, void* user) {
        return static_cast<LlProbe*>(element)->value > *static_cast<int*>(user);
    };
    auto below = [](CmObject* element, void* user) {
        return static_cast<LlProbe*>(element)->value < *static_cast<int*>(user);
    };
    EXPECT_EQ(list.firstThat(above, &limit), probes[1].get());
    EXPECT_EQ(list.lastThat(above, &limit), probes[3].get());
    EXPECT_EQ(list.lastThat(below, &limit), probes[0].get());
    limit = 100;
    EXPECT_EQ(list.firstThat(above, &limit), nullptr);
    EXPECT_EQ(list.lastThat(above, &limit), nullptr);

    limit = 7;
    CmRef<CmLinkedList> small = list.collectWhere(below, &limit);
    EXPECT_EQ(llValues(*small), (std::vector<int>{3, 6}));

    // Visits in order and stops at the first false.
    std::vector<int> visited;
    list.forEach(
        [](CmObject* element, void* user) {
            auto* seen = static_cast<std::vector<int>*>(user);
            seen->push_back(static_cast<LlProbe*>(element)->value);
            return seen->size() < 3;
        },
        &visited);
    EXPECT_EQ(visited, (std::vector<int>{3, 6, 9}));
}

TEST(LinkedListIteration, NextWalksForwardsAndPreviousBackwards) {
    std::vector<CmRef<LlProbe>> probes;
    CmLinkedList list;
    for (int value : {1, 2, 3}) {
        probes.push_back(llMake(value));
        ASSERT_TRUE(list.append(probes.back().get()));
    }
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_EQ(iterator->getContainer(), &list);
    std::vector<CmObject*> forwards;
    while (!iterator->isDone())
        forwards.push_back(iterator->next());
    EXPECT_EQ(forwards,
              (std::vector<CmObject*>{probes[0].get(), probes[1].get(), probes[2].get()}));
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->current(), nullptr);

    iterator->last();
    std::vector<CmObject*> backwards;
    while (!iterator->isDone())
        backwards.push_back(iterator->previous());
    EXPECT_EQ(backwards,
              (std::vector<CmObject*>{probes[2].get(), probes[1].get(), probes[0].get()}));
    EXPECT_EQ(iterator->previous(), nullptr);

    iterator->first();
    EXPECT_EQ(iterator->current(), probes[0].get());
    EXPECT_EQ(iterator->previous(), probes[0].get());
    EXPECT_TRUE(iterator->isDone());  // before the head
}

TEST(LinkedListIteration, EmptyListIteratorIsDone) {
    CmLinkedList list;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_TRUE(iterator->isDone());
    iterator->first();
    EXPECT_TRUE(iterator->isDone());
    iterator->last();
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->current(), nullptr);
}

}  // namespace
