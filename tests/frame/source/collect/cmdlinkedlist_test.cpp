#include "frame/source/collect/cmdlinkedlist.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstddef>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"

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

// A counted value: equal by its value, counts its destructions.
class DlProbe : public CmObject {
public:
    DlProbe(int probeValue, int* destroyedCounter)
        : value(probeValue), destroyed(destroyedCounter) {}
    ~DlProbe() override {
        if (destroyed) ++*destroyed;
    }
    CmObject* clone() const override { return new DlProbe(*this); }
    bool isEqual(const CmObject* other) const override {
        auto* probe = dynamic_cast<const DlProbe*>(other);
        return probe && probe->value == value;
    }
    std::int32_t compare(const CmObject* other) const override {
        auto* probe = dynamic_cast<const DlProbe*>(other);
        if (!probe) return CmObject::compare(other);
        return value < probe->value ? -1 : (value > probe->value ? 1 : 0);
    }

    int value;
    int* destroyed;
};

CmRef<DlProbe> dlMake(int value, int* destroyed = nullptr) {
    return CmRef<DlProbe>(new DlProbe(value, destroyed));
}

std::vector<int> dlValues(const CmContainer& list) {
    std::vector<int> values;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    while (!iterator->isDone())
        values.push_back(static_cast<DlProbe*>(iterator->next())->value);
    return values;
}

std::vector<int> dlValuesBackwards(const CmContainer& list) {
    std::vector<int> values;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->last();
    while (!iterator->isDone())
        values.push_back(static_cast<DlProbe*>(iterator->previous())->value);
    return values;
}

// Both link directions and the count agree.
void dlExpectConsistent(const CmDLinkedList& list) {
    std::vector<int> forwards = dlValues(list);
    std::vector<int> backwards = dlValuesBackwards(list);
    EXPECT_EQ(static_cast<std::int32_t>(forwards.size()), list.getCount());
    EXPECT_EQ(std::vector<int>(backwards.rbegin(), backwards.rend()), forwards);
    EXPECT_EQ(list.isEmpty(), list.getCount() == 0);
}

std::vector<CmRef<DlProbe>> dlFill(CmDLinkedList& list, std::initializer_list<int> values) {
    std::vector<CmRef<DlProbe>> probes;
    for (int value : values) {
        probes.push_back(dlMake(value));
        EXPECT_TRUE(list.append(probes.back().get()));
    }
    return probes;
}

// --- ownership table ---------------------------------------------------------------

struct DlModeCase {
    const char* label;
    std::uint16_t mode;
    int insertDelta;
    int removeDelta;
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const DlModeCase& c, std::ostream* os) { *os << c.label; }

const DlModeCase kDlModes[] = {
    {"ReferencesOnly", kCmReferencesOnly, 0, 0},
    {"Owning", kCmOwning, 0, -1},
    {"Sharing", kCmSharing, 1, -1},
};

// The test keeps one reference to every probe; in mode 1 it hands the list another.
CmObject* dlHandIn(const CmDLinkedList& list, DlProbe* probe) {
    if (list.getOwnership() == kCmOwning) probe->addRefCount();
    return probe;
}

struct DlInsertOp {
    const char* label;
    // The list holds `anchor` (value 10) when called.
    bool (*insert)(CmDLinkedList& list, DlProbe* anchor, CmObject* element);
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const DlInsertOp& c, std::ostream* os) { *os << c.label; }

const DlInsertOp kDlInsertOps[] = {
    {"Add", [](CmDLinkedList& l, DlProbe*, CmObject* e) { return l.add(e); }},
    {"Append", [](CmDLinkedList& l, DlProbe*, CmObject* e) { return l.append(e); }},
    {"Prepend", [](CmDLinkedList& l, DlProbe*, CmObject* e) { return l.prepend(e); }},
    {"InsertAt", [](CmDLinkedList& l, DlProbe*, CmObject* e) { return l.insertAt(0, e); }},
    {"InsertBefore",
     [](CmDLinkedList& l, DlProbe* a, CmObject* e) { return l.insertBefore(a, e); }},
    {"InsertAfter", [](CmDLinkedList& l, DlProbe* a, CmObject* e) { return l.insertAfter(a, e); }},
    {"InsertBeforeIterator",
     [](CmDLinkedList& l, DlProbe*, CmObject* e) { return l.insertBefore(*l.newIterator(), e); }},
    {"InsertAfterIterator",
     [](CmDLinkedList& l, DlProbe*, CmObject* e) { return l.insertAfter(*l.newIterator(), e); }},
    {"ReplaceAt", [](CmDLinkedList& l, DlProbe*, CmObject* e) { return l.replaceAt(0, e); }},
};

class DLinkedListInsertOwnership
    : public ::testing::TestWithParam<std::tuple<DlModeCase, DlInsertOp>> {};

TEST_P(DLinkedListInsertOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    CmRef<DlProbe> anchor = dlMake(10);
    CmRef<DlProbe> element = dlMake(20);
    {
        CmDLinkedList list;
        list.setOwnership(mode.mode);
        ASSERT_TRUE(list.add(dlHandIn(list, anchor.get())));
        CmObject* handed = dlHandIn(list, element.get());
        const std::int32_t before = element->getRefCount();
        ASSERT_TRUE(op.insert(list, anchor.get(), handed));
        EXPECT_EQ(element->getRefCount() - before, mode.insertDelta);
        EXPECT_TRUE(list.contains(element.get()));
        dlExpectConsistent(list);
    }
    // Whatever the list took, it gave back on destruction; nothing was over-released.
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(anchor->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertions, DLinkedListInsertOwnership,
                         ::testing::Combine(::testing::ValuesIn(kDlModes),
                                            ::testing::ValuesIn(kDlInsertOps)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label;
                         });

struct DlRemoveOp {
    const char* label;
    // The list holds `other` (value 10) then `element` (value 20); may destroy the list.
    void (*removeElement)(CmRef<CmDLinkedList>& list, CmObject* element, DlProbe* spare);
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const DlRemoveOp& c, std::ostream* os) { *os << c.label; }

const DlRemoveOp kDlRemoveOps[] = {
    {"Remove", [](CmRef<CmDLinkedList>& l, CmObject* e, DlProbe*) { EXPECT_TRUE(l->remove(e)); }},
    {"RemoveAt", [](CmRef<CmDLinkedList>& l, CmObject*, DlProbe*) { EXPECT_TRUE(l->removeAt(1)); }},
    {"RemoveAtIterator",
     [](CmRef<CmDLinkedList>& l, CmObject*, DlProbe*) {
         std::unique_ptr<CmIterator> iterator = l->newIterator();
         iterator->last();
         EXPECT_TRUE(l->removeAtIterator(*iterator));
     }},
    {"RemoveAll", [](CmRef<CmDLinkedList>& l, CmObject*, DlProbe*) { l->removeAll(); }},
    {"Destroy", [](CmRef<CmDLinkedList>& l, CmObject*, DlProbe*) { l.reset(); }},
    {"ReplaceAt", [](CmRef<CmDLinkedList>& l, CmObject*,
                     DlProbe* spare) { EXPECT_TRUE(l->replaceAt(1, dlHandIn(*l, spare))); }},
};

class DLinkedListRemoveOwnership
    : public ::testing::TestWithParam<std::tuple<DlModeCase, DlRemoveOp>> {};

TEST_P(DLinkedListRemoveOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    int destroyed = 0;
    CmRef<DlProbe> spare = dlMake(30, &destroyed);
    CmRef<DlProbe> other = dlMake(10, &destroyed);
    CmRef<DlProbe> element = dlMake(20, &destroyed);
    CmRef<CmDLinkedList> list(new CmDLinkedList);
    list->setOwnership(mode.mode);
    ASSERT_TRUE(list->add(dlHandIn(*list, other.get())));
    ASSERT_TRUE(list->add(dlHandIn(*list, element.get())));
    const std::int32_t before = element->getRefCount();

    op.removeElement(list, element.get(), spare.get());

    EXPECT_EQ(element->getRefCount() - before, mode.removeDelta);
    EXPECT_EQ(destroyed, 0);
    if (list) {
        EXPECT_FALSE(list->contains(element.get()));
        dlExpectConsistent(*list);
    }
    list.reset();
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(other->getRefCount(), 1);
    EXPECT_EQ(spare->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, DLinkedListRemoveOwnership,
                         ::testing::Combine(::testing::ValuesIn(kDlModes),
                                            ::testing::ValuesIn(kDlRemoveOps)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label;
                         });

struct DlCopyCase {
    const char* label;
    std::uint16_t mode;
    bool clones;
    int heldDelta;          // change of the source element's count while the copy exists
    int destroyedWithCopy;  // objects the copy's destruction destroys
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const DlCopyCase& c, std::ostream* os) { *os << c.label; }

const DlCopyCase kDlCopyCases[] = {
    {"ReferencesOnly", kCmReferencesOnly, false, 0, 0},
    {"Owning", kCmOwning, true, 0, 1},
    {"Sharing", kCmSharing, false, 1, 0},
};

enum class DlCopyWay { CopyConstructor, FromLinkedList, Clone, CopyFrom };

const char* dlCopyWayName(DlCopyWay way) {
    switch (way) {
        case DlCopyWay::CopyConstructor:
            return "CopyConstructor";
        case DlCopyWay::FromLinkedList:
            return "FromLinkedList";
        case DlCopyWay::Clone:
            return "Clone";
        case DlCopyWay::CopyFrom:
            return "CopyFrom";
    }
    return "";
}

void PrintTo(DlCopyWay way, std::ostream* os) { *os << dlCopyWayName(way); }

class DLinkedListCopyOwnership
    : public ::testing::TestWithParam<std::tuple<DlCopyCase, DlCopyWay>> {};

TEST_P(DLinkedListCopyOwnership, CopyTakesModeAndClonesOnlyWhenOwning) {
    const auto& [copyCase, way] = GetParam();
    int destroyed = 0;
    CmRef<DlProbe> element = dlMake(7, &destroyed);
    CmDLinkedList source;
    CmLinkedList singleSource;  // any container will do as a source
    source.setOwnership(copyCase.mode);
    singleSource.setOwnership(copyCase.mode);
    if (way == DlCopyWay::FromLinkedList) {
        if (copyCase.mode == kCmOwning) element->addRefCount();
        ASSERT_TRUE(singleSource.add(element.get()));
    } else {
        ASSERT_TRUE(source.add(dlHandIn(source, element.get())));
    }
    const std::int32_t before = element->getRefCount();

    CmRef<CmDLinkedList> copy;
    switch (way) {
        case DlCopyWay::CopyConstructor:
            copy.reset(new CmDLinkedList(source));
            break;
        case DlCopyWay::FromLinkedList:
            copy.reset(new CmDLinkedList(singleSource));
            break;
        case DlCopyWay::Clone:
            copy.reset(static_cast<CmDLinkedList*>(source.clone()));
            break;
        case DlCopyWay::CopyFrom:
            copy.reset(new CmDLinkedList);
            ASSERT_TRUE(copy->copyFrom(source));
            break;
    }
    EXPECT_STREQ(copy->getClassName(), "CmDLinkedList");
    EXPECT_EQ(copy->getOwnership(), copyCase.mode);
    ASSERT_EQ(copy->getCount(), 1);
    EXPECT_EQ(copy->at(0) != element.get(), copyCase.clones);
    EXPECT_TRUE(copy->at(0)->isEqual(element.get()));
    EXPECT_EQ(element->getRefCount() - before, copyCase.heldDelta);
    copy.reset();
    EXPECT_EQ(destroyed, copyCase.destroyedWithCopy);
    EXPECT_EQ(element->getRefCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    ModesTimesCopies, DLinkedListCopyOwnership,
    ::testing::Combine(::testing::ValuesIn(kDlCopyCases),
                       ::testing::Values(DlCopyWay::CopyConstructor, DlCopyWay::FromLinkedList,
                                         DlCopyWay::Clone, DlCopyWay::CopyFrom)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).label) + dlCopyWayName(std::get<1>(info.param));
    });

// --- class record -------------------------------------------------------------------

TEST(DLinkedListClass, RecordCreatesAnEmptyList) {
    EXPECT_STREQ(CmDLinkedList::classRecord.getName(), "CmDLinkedList");
    EXPECT_STREQ(CmDLinkedList::classRecord.getParent()->getName(), "CmContainer");
    CmRef<CmObject> created(CmDLinkedList::classRecord.create());
    ASSERT_TRUE(created);
    EXPECT_STREQ(created->getClassName(), "CmDLinkedList");
    EXPECT_TRUE(created->isA("CmContainer"));
    EXPECT_TRUE(created->isA("CmObject"));
    EXPECT_FALSE(created->isA("CmLinkedList"));
    auto* list = static_cast<CmDLinkedList*>(created.get());
    EXPECT_TRUE(list->isEmpty());
    EXPECT_EQ(list->getOwnership(), kCmReferencesOnly);
}

// --- replacement in sharing mode ----------------------------------------------------

TEST(DLinkedListReplace, SharingListTakesReferenceOnReplacement) {
    int destroyed = 0;
    CmRef<DlProbe> old = dlMake(1, &destroyed);
    CmRef<DlProbe> replacement = dlMake(2, &destroyed);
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
    auto probes = dlFill(list, {1, 2});
    CmRef<DlProbe> replacement = dlMake(3);
    EXPECT_FALSE(list.replaceAt(2, replacement.get()));
    EXPECT_FALSE(list.replaceAt(-1, replacement.get()));
    EXPECT_FALSE(list.replaceAt(0, nullptr));
    EXPECT_EQ(replacement->getRefCount(), 1);
    EXPECT_EQ(dlValues(list), (std::vector<int>{1, 2}));
    EXPECT_TRUE(list.replaceAt(1, replacement.get()));
    EXPECT_EQ(dlValues(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(probes[1]->getRefCount(), 1);  // released by the replacement
    EXPECT_EQ(probes[0]->getRefCount(), 2);
    dlExpectConsistent(list);
}

// --- insertion ----------------------------------------------------------------------

TEST(DLinkedListInsert, InsertAtAcceptsOnlyExistingIndices) {
    CmDLinkedList list;
    CmRef<DlProbe> x = dlMake(9);
    EXPECT_FALSE(list.insertAt(0, x.get()));  // empty: nothing to insert before
    auto probes = dlFill(list, {1, 2, 3});
    EXPECT_FALSE(list.insertAt(3, x.get()));  // count
    EXPECT_FALSE(list.insertAt(4, x.get()));  // count + 1
    EXPECT_FALSE(list.insertAt(-1, x.get()));
    EXPECT_FALSE(list.insertAt(1, nullptr));
    EXPECT_EQ(x->getRefCount(), 1);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_TRUE(list.insertAt(0, x.get()));
    EXPECT_EQ(list.at(0), x.get());
    EXPECT_TRUE(list.insertAt(3, x.get()));  // before the last
    EXPECT_EQ(dlValues(list), (std::vector<int>{9, 1, 2, 9, 3}));
    dlExpectConsistent(list);
}

TEST(DLinkedListInsert, InsertBeforeAndAfterReferenceUseFirstEqualElement) {
    CmDLinkedList list;
    CmRef<DlProbe> before = dlMake(5);
    CmRef<DlProbe> after = dlMake(6);
    CmRef<DlProbe> key = dlMake(2);
    EXPECT_FALSE(list.insertBefore(key.get(), before.get()));  // empty
    EXPECT_FALSE(list.insertAfter(key.get(), after.get()));
    auto probes = dlFill(list, {1, 2, 2});
    EXPECT_TRUE(list.insertBefore(key.get(), before.get()));
    EXPECT_TRUE(list.insertAfter(key.get(), after.get()));
    EXPECT_EQ(dlValues(list), (std::vector<int>{1, 5, 2, 6, 2}));

    CmRef<DlProbe> absent = dlMake(42);
    EXPECT_FALSE(list.insertBefore(absent.get(), before.get()));
    EXPECT_FALSE(list.insertAfter(absent.get(), after.get()));
    EXPECT_FALSE(list.insertAfter(nullptr, after.get()));
    EXPECT_FALSE(list.insertBefore(key.get(), nullptr));
    EXPECT_EQ(list.getCount(), 5);

    CmRef<DlProbe> tailKey = dlMake(6);
    CmRef<DlProbe> last = dlMake(7);
    ASSERT_TRUE(list.removeLast() == probes[2].get());
    EXPECT_TRUE(list.insertAfter(tailKey.get(), last.get()));  // after the tail: new tail
    EXPECT_EQ(dlValuesBackwards(list), (std::vector<int>{7, 6, 2, 5, 1}));
    dlExpectConsistent(list);
}

TEST(DLinkedListInsert, IteratorFormsAnchorAtTheIteratorsNode) {
    CmDLinkedList list;
    auto probes = dlFill(list, {1, 2, 2, 3});
    CmRef<DlProbe> before = dlMake(5);
    CmRef<DlProbe> after = dlMake(6);
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->next();
    iterator->next();  // on the second 2, which an equality search would not pick
    EXPECT_TRUE(list.insertBefore(*iterator, before.get()));
    EXPECT_TRUE(list.insertAfter(*iterator, after.get()));
    EXPECT_EQ(dlValues(list), (std::vector<int>{1, 2, 5, 2, 6, 3}));
    EXPECT_EQ(iterator->current(), probes[2].get());

    iterator->last();
    CmRef<DlProbe> last = dlMake(7);
    EXPECT_TRUE(list.insertAfter(*iterator, last.get()));
    CmRef<DlProbe> first = dlMake(0);
    iterator->first();
    EXPECT_TRUE(list.insertBefore(*iterator, first.get()));
    EXPECT_EQ(dlValues(list), (std::vector<int>{0, 1, 2, 5, 2, 6, 3, 7}));
    dlExpectConsistent(list);
}

TEST(DLinkedListInsert, IteratorFormsRefuseDoneOrForeignIterators) {
    CmDLinkedList list;
    CmDLinkedList otherList;
    auto probes = dlFill(list, {1});
    auto others = dlFill(otherList, {2});
    CmRef<DlProbe> element = dlMake(9);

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
    CmRef<DlProbe> held = dlMake(1);
    CmRef<DlProbe> refused = dlMake(2);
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
    EXPECT_EQ(dlValues(list), (std::vector<int>{1}));
    dlExpectConsistent(list);
}

// --- removal ------------------------------------------------------------------------

TEST(DLinkedListRemove, RemoveFirstAndLastOfOneElementLeaveListEmpty) {
    for (bool fromTail : {false, true}) {
        SCOPED_TRACE(fromTail ? "removeLast" : "removeFirst");
        CmDLinkedList list;
        list.setOwnership(kCmSharing);
        CmRef<DlProbe> only = dlMake(1);
        ASSERT_TRUE(list.add(only.get()));
        CmObject* removed = fromTail ? list.removeLast() : list.removeFirst();
        EXPECT_EQ(removed, only.get());
        EXPECT_EQ(only->getRefCount(), 2);  // the list's reference is now the caller's
        only->releaseCount();
        EXPECT_TRUE(list.isEmpty());
        EXPECT_EQ(list.removeFirst(), nullptr);
        EXPECT_EQ(list.removeLast(), nullptr);
        // Stale end pointers would show here.
        CmRef<DlProbe> a = dlMake(2);
        CmRef<DlProbe> b = dlMake(3);
        ASSERT_TRUE(list.prepend(a.get()));
        ASSERT_TRUE(list.append(b.get()));
        EXPECT_EQ(dlValues(list), (std::vector<int>{2, 3}));
        dlExpectConsistent(list);
    }
}

TEST(DLinkedListRemove, FindEqualFindsEqualObjectButRemoveNeedsTheSameOne) {
    CmDLinkedList list;
    list.setOwnership(kCmSharing);
    CmRef<DlProbe> held = dlMake(5);
    CmRef<DlProbe> equal = dlMake(5);
    ASSERT_TRUE(list.add(held.get()));
    EXPECT_EQ(list.findEqual(equal.get()), held.get());
    EXPECT_TRUE(list.containsEqual(equal.get()));
    EXPECT_EQ(list.countEqual(equal.get()), 1);
    EXPECT_FALSE(list.contains(equal.get()));
    EXPECT_FALSE(list.remove(equal.get()));
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(held->getRefCount(), 2);
    EXPECT_TRUE(list.remove(held.get()));
    EXPECT_FALSE(list.remove(held.get()));
    EXPECT_FALSE(list.remove(nullptr));
    EXPECT_EQ(held->getRefCount(), 1);
}

TEST(DLinkedListRemove, RemoveAtIteratorTakesTheIteratorsNodeAndWalksOn) {
    CmDLinkedList list;
    auto probes = dlFill(list, {1, 2, 3, 4});
    ASSERT_TRUE(list.append(probes[0].get()));  // 1 again, at the end
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->last();
    EXPECT_TRUE(list.removeAtIterator(*iterator));  // the last node, not the first 1
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(dlValues(list), (std::vector<int>{1, 2, 3, 4}));

    iterator->first();
    while (!iterator->isDone()) {
        if (static_cast<DlProbe*>(iterator->current())->value % 2 == 1)
            EXPECT_TRUE(list.removeAtIterator(*iterator));
        else
            iterator->next();
    }
    EXPECT_FALSE(list.removeAtIterator(*iterator));
    EXPECT_EQ(dlValues(list), (std::vector<int>{2, 4}));
    dlExpectConsistent(list);
}

TEST(DLinkedListRemove, RemoveAtIteratorOfAnotherContainerRemovesByIdentity) {
    CmDLinkedList list;
    auto probes = dlFill(list, {1, 2, 3});
    CmLinkedList other;
    ASSERT_TRUE(other.add(probes[1].get()));
    std::unique_ptr<CmIterator> iterator = other.newIterator();
    EXPECT_TRUE(list.removeAtIterator(*iterator));
    EXPECT_EQ(dlValues(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(other.getCount(), 1);
    EXPECT_FALSE(list.removeAtIterator(*iterator));  // no longer held
}

TEST(DLinkedListRemove, RemoveAtRemovesByIdentityOfTheIndexedElement) {
    CmDLinkedList list;
    auto probes = dlFill(list, {1, 2});
    ASSERT_TRUE(list.append(probes[0].get()));
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_TRUE(list.removeAt(2));  // the object at index 2 is first held at index 0
    EXPECT_EQ(dlValues(list), (std::vector<int>{2, 1}));
    dlExpectConsistent(list);
}

TEST(DLinkedListRemove, OwningListDestroysWhatLeavesIt) {
    int destroyed = 0;
    {
        CmDLinkedList list;
        list.setOwnership(kCmOwning);
        ASSERT_TRUE(list.add(new DlProbe(1, &destroyed)));
        ASSERT_TRUE(list.add(new DlProbe(2, &destroyed)));
        ASSERT_TRUE(list.add(new DlProbe(3, &destroyed)));
        ASSERT_TRUE(list.removeAt(0));
        EXPECT_EQ(destroyed, 1);
        ASSERT_TRUE(list.replaceAt(0, new DlProbe(4, &destroyed)));
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(dlValues(list), (std::vector<int>{4, 3}));
    }
    EXPECT_EQ(destroyed, 4);
}

TEST(DLinkedListRemove, AssignEmptiesThenCopies) {
    CmDLinkedList source;
    source.setOwnership(kCmSharing);
    CmRef<DlProbe> kept = dlMake(1);
    ASSERT_TRUE(source.add(kept.get()));
    CmDLinkedList target;
    target.setOwnership(kCmSharing);
    CmRef<DlProbe> dropped = dlMake(2);
    ASSERT_TRUE(target.add(dropped.get()));
    target = source;
    EXPECT_EQ(dropped->getRefCount(), 1);
    EXPECT_EQ(kept->getRefCount(), 3);
    EXPECT_EQ(dlValues(target), (std::vector<int>{1}));
    EXPECT_TRUE(target.assign(target));
    EXPECT_EQ(kept->getRefCount(), 3);
}

// --- access and iteration -----------------------------------------------------------

TEST(DLinkedListAccess, AtOutsideTheListIsNull) {
    CmDLinkedList list;
    EXPECT_EQ(list.at(0), nullptr);
    auto probes = dlFill(list, {1, 2});
    for (std::int32_t index : {-1, 2, 1000})
        EXPECT_EQ(list.at(index), nullptr) << index;
    EXPECT_EQ(list.at(1), probes[1].get());
}

TEST(DLinkedListAccess, IndexOfEqualByValueAndByIteratorIdentity) {
    CmDLinkedList list;
    auto probes = dlFill(list, {4, 8, 4});
    CmRef<DlProbe> four = dlMake(4);
    CmRef<DlProbe> absent = dlMake(3);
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
    auto probes = dlFill(list, {1, 2, 3});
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

    CmDLinkedList emptyList;
    std::unique_ptr<CmIterator> empty = emptyList.newIterator();
    EXPECT_TRUE(empty->isDone());
    empty->last();
    EXPECT_TRUE(empty->isDone());
}

TEST(DLinkedListIteration, BaseSearchesWalkTheList) {
    CmDLinkedList list;
    auto probes = dlFill(list, {3, 6, 9});
    int limit = 5;
    auto above = [](CmObject* element, void* user) {
        return static_cast<DlProbe*>(element)->value > *static_cast<int*>(user);
    };
    EXPECT_EQ(list.firstThat(above, &limit), probes[1].get());
    EXPECT_EQ(list.lastThat(above, &limit), probes[2].get());
    EXPECT_TRUE(list.contains(probes[0].get()));
    EXPECT_EQ(list.indexOf(probes[2].get()), 2);
}

}  // namespace
