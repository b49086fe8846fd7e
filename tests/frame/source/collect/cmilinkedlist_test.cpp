#include "frame/source/collect/cmilinkedlist.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"

namespace {

// A counted element: equal by its value, counts its destructions.
class IlProbe : public CmILink {
public:
    IlProbe(int probeValue, int* destroyedCounter)
        : value(probeValue), destroyed(destroyedCounter) {}
    ~IlProbe() override {
        if (destroyed) ++*destroyed;
    }
    CmObject* clone() const override { return new IlProbe(*this); }
    bool isEqual(const CmObject* other) const override {
        auto* probe = dynamic_cast<const IlProbe*>(other);
        return probe && probe->value == value;
    }

    int value;
    int* destroyed;
};

// A key whose isEqual accepts every object: shows which side of a look-up is asked.
class IlWildcard : public CmObject {
public:
    bool isEqual(const CmObject*) const override { return true; }
};

CmRef<IlProbe> ilMake(int value, int* destroyed = nullptr) {
    return CmRef<IlProbe>(new IlProbe(value, destroyed));
}

// Elements must outlive the lists that link them, so tests make them first.
std::vector<CmRef<IlProbe>> ilMakeAll(std::initializer_list<int> values) {
    std::vector<CmRef<IlProbe>> probes;
    for (int value : values)
        probes.push_back(ilMake(value));
    return probes;
}

void ilAppendAll(CmILinkedList& list, const std::vector<CmRef<IlProbe>>& probes) {
    for (const auto& probe : probes)
        EXPECT_TRUE(list.append(probe.get()));
}

std::vector<int> ilValues(const CmContainer& list) {
    std::vector<int> values;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    while (!iterator->isDone())
        values.push_back(static_cast<IlProbe*>(iterator->next())->value);
    return values;
}

std::vector<int> ilValuesBackwards(const CmContainer& list) {
    std::vector<int> values;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->last();
    while (!iterator->isDone())
        values.push_back(static_cast<IlProbe*>(iterator->previous())->value);
    return values;
}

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
    EXPECT_EQ(list.isEmpty(), list.getCount() == 0);
    std::vector<int> forwards = ilValues(list);
    std::vector<int> backwards = ilValuesBackwards(list);
    EXPECT_EQ(std::vector<int>(backwards.rbegin(), backwards.rend()), forwards);
}

// --- ownership table ---------------------------------------------------------------

struct IlModeCase {
    const char* label;
    std::uint16_t mode;
    int insertDelta;  // change of the element's count on insertion
    int removeDelta;  // change on removal
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IlModeCase& c, std::ostream* os) { *os << c.label; }

const IlModeCase kIlModes[] = {
    {"ReferencesOnly", kCmReferencesOnly, 0, 0},
    {"Owning", kCmOwning, 0, -1},
    {"Sharing", kCmSharing, 1, -1},
};

// The test keeps one reference to every probe; in mode 1 it hands the list another,
// which the list takes over.
IlProbe* ilHandIn(const CmILinkedList& list, IlProbe* probe) {
    if (list.getOwnership() == kCmOwning) probe->addRefCount();
    return probe;
}

struct IlInsertOp {
    const char* label;
    // The list holds `first` (value 10) and `anchor` (value 11) when called.
    bool (*insert)(CmILinkedList& list, IlProbe* anchor, IlProbe* element);
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IlInsertOp& c, std::ostream* os) { *os << c.label; }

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
    : public ::testing::TestWithParam<std::tuple<IlModeCase, IlInsertOp>> {};

TEST_P(ILinkedListInsertOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    CmRef<IlProbe> first = ilMake(10);
    CmRef<IlProbe> anchor = ilMake(11);
    CmRef<IlProbe> element = ilMake(20);
    {
        CmILinkedList list;
        list.setOwnership(mode.mode);
        ASSERT_TRUE(list.append(ilHandIn(list, first.get())));
        ASSERT_TRUE(list.append(ilHandIn(list, anchor.get())));
        IlProbe* handed = ilHandIn(list, element.get());
        const std::int32_t before = element->getRefCount();
        ASSERT_TRUE(op.insert(list, anchor.get(), handed));
        EXPECT_EQ(element->getRefCount() - before, mode.insertDelta);
        EXPECT_EQ(list.getCount(), 3);
        EXPECT_TRUE(list.contains(element.get()));
        ilExpectConsistent(list);
    }
    // Whatever the list took, it gave back on destruction; nothing was over-released.
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(anchor->getRefCount(), 1);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_FALSE(element->isLinked());
    EXPECT_EQ(element->getNextLink(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertions, ILinkedListInsertOwnership,
                         ::testing::Combine(::testing::ValuesIn(kIlModes),
                                            ::testing::ValuesIn(kIlInsertOps)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label;
                         });

struct IlRemoveOp {
    const char* label;
    // The list holds `other` (value 10), `element` (value 20) and `last` (value 30);
    // may destroy the list.
    void (*removeElement)(CmRef<CmILinkedList>& list, IlProbe* element, IlProbe* spare);
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IlRemoveOp& c, std::ostream* os) { *os << c.label; }

const IlRemoveOp kIlRemoveOps[] = {
    {"Remove", [](CmRef<CmILinkedList>& l, IlProbe* e, IlProbe*) { EXPECT_TRUE(l->remove(e)); }},
    {"RemoveChecked",
     [](CmRef<CmILinkedList>& l, IlProbe* e, IlProbe*) { EXPECT_TRUE(l->removeChecked(e)); }},
    {"RemoveAt", [](CmRef<CmILinkedList>& l, IlProbe*, IlProbe*) { EXPECT_TRUE(l->removeAt(1)); }},
    {"RemoveAtIterator",
     [](CmRef<CmILinkedList>& l, IlProbe*, IlProbe*) {
         std::unique_ptr<CmIterator> iterator = l->newIterator();
         iterator->next();
         EXPECT_TRUE(l->removeAtIterator(*iterator));
     }},
    {"ReplaceAt", [](CmRef<CmILinkedList>& l, IlProbe*,
                     IlProbe* spare) { EXPECT_TRUE(l->replaceAt(1, ilHandIn(*l, spare))); }},
    {"RemoveAll", [](CmRef<CmILinkedList>& l, IlProbe*, IlProbe*) { l->removeAll(); }},
    {"Destroy", [](CmRef<CmILinkedList>& l, IlProbe*, IlProbe*) { l.reset(); }},
};

class ILinkedListRemoveOwnership
    : public ::testing::TestWithParam<std::tuple<IlModeCase, IlRemoveOp>> {};

TEST_P(ILinkedListRemoveOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    int destroyed = 0;
    CmRef<IlProbe> spare = ilMake(40, &destroyed);
    CmRef<IlProbe> other = ilMake(10, &destroyed);
    CmRef<IlProbe> element = ilMake(20, &destroyed);
    CmRef<IlProbe> last = ilMake(30, &destroyed);
    CmRef<CmILinkedList> list(new CmILinkedList);
    list->setOwnership(mode.mode);
    ASSERT_TRUE(list->append(ilHandIn(*list, other.get())));
    ASSERT_TRUE(list->append(ilHandIn(*list, element.get())));
    ASSERT_TRUE(list->append(ilHandIn(*list, last.get())));
    const std::int32_t before = element->getRefCount();

    op.removeElement(list, element.get(), spare.get());

    EXPECT_EQ(element->getRefCount() - before, mode.removeDelta);
    EXPECT_EQ(destroyed, 0);
    EXPECT_FALSE(element->isLinked());
    EXPECT_EQ(element->getNextLink(), nullptr);
    if (list) {
        EXPECT_FALSE(list->contains(element.get()));
        ilExpectConsistent(*list);
    }
    list.reset();
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(other->getRefCount(), 1);
    EXPECT_EQ(last->getRefCount(), 1);
    EXPECT_EQ(spare->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, ILinkedListRemoveOwnership,
                         ::testing::Combine(::testing::ValuesIn(kIlModes),
                                            ::testing::ValuesIn(kIlRemoveOps)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label;
                         });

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
    for (const IlModeCase& mode : kIlModes) {
        SCOPED_TRACE(mode.label);
        auto probes = ilMakeAll({1, 2, 3});
        CmILinkedList list;
        list.setOwnership(mode.mode);
        for (const auto& probe : probes)
            ASSERT_TRUE(list.append(ilHandIn(list, probe.get())));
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
        EXPECT_EQ(ilValues(list), (std::vector<int>{3, 1}));
        ilExpectConsistent(list);
    }
}

TEST(ILinkedListOwnership, RemovingTheTailMakesItsPredecessorTheTail) {
    auto probes = ilMakeAll({1, 2, 3});
    CmRef<IlProbe> added = ilMake(4);
    CmILinkedList list;
    ilAppendAll(list, probes);
    EXPECT_TRUE(list.remove(probes[2].get()));
    EXPECT_EQ(list.getTail(), probes[1].get());
    EXPECT_EQ(probes[1]->getNextLink(), nullptr);
    ASSERT_TRUE(list.append(added.get()));
    EXPECT_EQ(ilValues(list), (std::vector<int>{1, 2, 4}));
    // The only element, then nothing.
    EXPECT_TRUE(list.remove(probes[0].get()));
    EXPECT_TRUE(list.remove(added.get()));
    EXPECT_TRUE(list.remove(probes[1].get()));
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(list.getTail(), nullptr);
    EXPECT_TRUE(list.isEmpty());
    ASSERT_TRUE(list.append(probes[2].get()));
    EXPECT_EQ(ilValues(list), (std::vector<int>{3}));
    ilExpectConsistent(list);
}

// --- copies -------------------------------------------------------------------------

struct IlCopyCase {
    const char* label;
    std::uint16_t mode;
    bool intrusiveSource;  // else the elements come from a CmLinkedList, unlinked
    bool copied;           // whether the copy holds an element afterwards
    bool clones;
    int heldDelta;  // change of the source element's count while the copy exists
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IlCopyCase& c, std::ostream* os) { *os << c.label; }

// Copying another intrusive list would link its very elements into a second list in
// modes 0 and 2: those elements are refused and the copy stays empty.
const IlCopyCase kIlCopyCases[] = {
    {"IntrusiveReferencesOnly", kCmReferencesOnly, true, false, false, 0},
    {"IntrusiveOwning", kCmOwning, true, true, true, 0},
    {"IntrusiveSharing", kCmSharing, true, false, false, 0},
    {"PlainReferencesOnly", kCmReferencesOnly, false, true, false, 0},
    {"PlainOwning", kCmOwning, false, true, true, 0},
    {"PlainSharing", kCmSharing, false, true, false, 1},
};

class ILinkedListCopy : public ::testing::TestWithParam<std::tuple<IlCopyCase, bool>> {};

TEST_P(ILinkedListCopy, CopyTakesModeAndClonesOrRefusesLinkedElements) {
    const auto& [copyCase, useConstructor] = GetParam();
    int destroyed = 0;
    CmRef<IlProbe> element = ilMake(7, &destroyed);
    CmRef<CmContainer> source;
    if (copyCase.intrusiveSource)
        source.reset(new CmILinkedList);
    else
        source.reset(new CmLinkedList);
    source->setOwnership(copyCase.mode);
    if (copyCase.mode == kCmOwning) element->addRefCount();
    ASSERT_TRUE(source->add(element.get()));
    const std::int32_t before = element->getRefCount();
    {
        CmRef<CmILinkedList> copy;
        if (useConstructor) {
            copy.reset(new CmILinkedList(*source));
        } else {
            copy.reset(new CmILinkedList);
            EXPECT_EQ(copy->copyFrom(*source), copyCase.copied);
        }
        EXPECT_EQ(copy->getOwnership(), copyCase.mode);
        ASSERT_EQ(copy->getCount(), copyCase.copied ? 1 : 0);
        if (copyCase.copied) {
            EXPECT_EQ(copy->at(0) != element.get(), copyCase.clones);
            EXPECT_TRUE(copy->at(0)->isEqual(element.get()));
        }
        EXPECT_EQ(element->getRefCount() - before, copyCase.heldDelta);
        ilExpectConsistent(*copy);
        // The source is untouched.
        EXPECT_EQ(ilValues(*source), (std::vector<int>{7}));
        if (copyCase.intrusiveSource) ilExpectConsistent(static_cast<CmILinkedList&>(*source));
        copy.reset();
        EXPECT_EQ(destroyed, copyCase.clones ? 1 : 0);
        EXPECT_EQ(element->getRefCount(), before);
    }
    source.reset();
    EXPECT_EQ(element->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesCopies, ILinkedListCopy,
                         ::testing::Combine(::testing::ValuesIn(kIlCopyCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "Constructor" : "CopyFrom");
                         });

TEST(ILinkedListCopy, AssignReplacesContentAndIgnoresItself) {
    int destroyed = 0;
    CmILinkedList source;
    source.setOwnership(kCmOwning);
    ASSERT_TRUE(source.append(new IlProbe(1, &destroyed)));
    ASSERT_TRUE(source.append(new IlProbe(2, &destroyed)));
    CmILinkedList target;
    target.setOwnership(kCmOwning);
    ASSERT_TRUE(target.append(new IlProbe(9, &destroyed)));
    target = source;
    EXPECT_EQ(destroyed, 1);  // the old element went with removeAll
    EXPECT_EQ(ilValues(target), (std::vector<int>{1, 2}));
    EXPECT_NE(target.at(0), source.at(0));
    EXPECT_TRUE(target.assign(target));
    EXPECT_EQ(ilValues(target), (std::vector<int>{1, 2}));
    ilExpectConsistent(target);

    CmRef<CmObject> clone(source.clone());
    EXPECT_STREQ(clone->getClassName(), "CmILinkedList");
    EXPECT_EQ(ilValues(*static_cast<CmILinkedList*>(clone.get())), (std::vector<int>{1, 2}));
    clone.reset();
    EXPECT_EQ(destroyed, 3);
}

// --- class records and elements -----------------------------------------------------

TEST(ILinkedListClass, RecordsNameTheChain) {
    EXPECT_STREQ(CmILink::classRecord.getName(), "CmILink");
    EXPECT_STREQ(CmILink::classRecord.getParent()->getName(), "CmObject");
    EXPECT_STREQ(CmILinkedList::classRecord.getName(), "CmILinkedList");
    EXPECT_STREQ(CmILinkedList::classRecord.getParent()->getName(), "CmContainer");

    CmRef<CmObject> link(createObjectByName("CmILink"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isA("CmILink"));
    EXPECT_TRUE(link->isA("CmObject"));
    EXPECT_FALSE(link->isA("CmContainer"));
    EXPECT_EQ(link->getRefCount(), 1);
    EXPECT_EQ(static_cast<CmILink*>(link.get())->getNextLink(), nullptr);

    CmRef<CmObject> created(createObjectByName("CmILinkedList"));
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isA("CmILinkedList"));
    EXPECT_TRUE(created->isA("CmContainer"));
    EXPECT_TRUE(created->isA("CmObject"));
    EXPECT_FALSE(created->isTypeOf("CmContainer"));
    auto* list = static_cast<CmILinkedList*>(created.get());
    EXPECT_TRUE(list->isEmpty());
    EXPECT_EQ(list->getOwnership(), kCmReferencesOnly);
}

TEST(ILinkedListElement, CloneIsOutsideEveryList) {
    auto probes = ilMakeAll({1, 2});
    CmILinkedList list;
    ilAppendAll(list, probes);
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
    auto probes = ilMakeAll({1, 2, 3});
    CmRef<IlProbe> loose = ilMake(9);
    CmILinkedList list;
    ilAppendAll(list, probes);
    *probes[1] = *loose;
    *loose = *probes[0];
    EXPECT_EQ(probes[1]->getNextLink(), probes[2].get());
    EXPECT_FALSE(loose->isLinked());
    EXPECT_EQ(loose->getNextLink(), nullptr);
    EXPECT_EQ(ilValues(list), (std::vector<int>{1, 9, 3}));
    EXPECT_FALSE(list.remove(loose.get()));
    ilExpectConsistent(list);
}

// --- insertion ----------------------------------------------------------------------

TEST(ILinkedListInsert, PrependOnEmptyListSetsHeadAndTail) {
    CmRef<IlProbe> a = ilMake(1);
    CmRef<IlProbe> b = ilMake(2);
    CmILinkedList list;
    ASSERT_TRUE(list.prepend(a.get()));
    EXPECT_EQ(list.getHead(), a.get());
    EXPECT_EQ(list.getTail(), a.get());
    ASSERT_TRUE(list.append(b.get()));
    EXPECT_EQ(ilValues(list), (std::vector<int>{1, 2}));
    ilExpectConsistent(list);
}

TEST(ILinkedListInsert, InsertAtCannotAppend) {
    auto probes = ilMakeAll({1, 3, 0, 2});
    CmILinkedList list;
    EXPECT_FALSE(list.insertAt(0, probes[0].get()));  // an empty list has no index 0
    ASSERT_TRUE(list.append(probes[1].get()));
    EXPECT_TRUE(list.insertAt(0, probes[0].get()));
    EXPECT_EQ(list.getHead(), probes[0].get());
    EXPECT_FALSE(list.insertAt(2, probes[2].get()));  // the count
    EXPECT_FALSE(list.insertAt(-1, probes[2].get()));
    EXPECT_TRUE(list.insertAt(1, probes[3].get()));
    EXPECT_EQ(ilValues(list), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(probes[2]->isLinked());
    ilExpectConsistent(list);
}

TEST(ILinkedListInsert, KeysAnchorAtTheFirstEqualElementAndMoveTheEnds) {
    auto probes = ilMakeAll({2, 4, 2, 6});
    auto added = ilMakeAll({1, 7, 3, 9});
    CmRef<IlProbe> key = ilMake(2);  // equal to probes[0] and probes[2], neither of them
    CmRef<IlProbe> absent = ilMake(42);
    CmILinkedList list;
    EXPECT_FALSE(list.insertAfter(key.get(), added[0].get()));  // empty
    EXPECT_FALSE(list.insertBefore(key.get(), added[0].get()));
    ilAppendAll(list, probes);
    EXPECT_TRUE(list.insertBefore(key.get(), added[0].get()));  // before the head
    EXPECT_EQ(list.getHead(), added[0].get());
    EXPECT_TRUE(list.insertAfter(key.get(), added[2].get()));
    EXPECT_TRUE(list.insertAfter(probes[3].get(), added[1].get()));
    EXPECT_EQ(ilValues(list), (std::vector<int>{1, 2, 3, 4, 2, 6, 7}));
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
    auto probes = ilMakeAll({1, 3});
    auto added = ilMakeAll({2, 4, 0, 9});
    auto theirs = ilMakeAll({8});
    CmILinkedList list;
    ilAppendAll(list, probes);
    CmILinkedList other;
    ilAppendAll(other, theirs);
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_TRUE(list.insertAfter(*iterator, added[0].get()));
    iterator->last();
    EXPECT_TRUE(list.insertAfter(*iterator, added[1].get()));
    EXPECT_EQ(list.getTail(), added[1].get());
    iterator->first();
    EXPECT_TRUE(list.insertBefore(*iterator, added[2].get()));
    EXPECT_EQ(list.getHead(), added[2].get());
    EXPECT_EQ(ilValues(list), (std::vector<int>{0, 1, 2, 3, 4}));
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
    auto probes = ilMakeAll({1, 2, 3});
    auto added = ilMakeAll({5, 6});
    CmILinkedList list;
    list.setOwnership(kCmSharing);
    ilAppendAll(list, probes);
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
    EXPECT_EQ(ilValues(list), (std::vector<int>{1, 6, 5}));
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

// An element in a list must not be linked into another (or the same) one: its link
// would be overwritten and the first list broken. Every insertion refuses it.
struct IlLinkedPlace {
    const char* label;
    std::vector<int> otherValues;  // the other list; the element is the one valued 0
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IlLinkedPlace& c, std::ostream* os) { *os << c.label; }

// A tail's link is empty like a free element's: the cases a link test could not catch.
const IlLinkedPlace kIlLinkedPlaces[] = {
    {"OnlyElement", {0}},
    {"Head", {0, 31, 32}},
    {"Tail", {31, 32, 0}},
};

class ILinkedListAlreadyLinked
    : public ::testing::TestWithParam<std::tuple<IlModeCase, IlInsertOp, IlLinkedPlace>> {};

TEST_P(ILinkedListAlreadyLinked, InsertionIsRefusedAndBothListsStayIntact) {
    const auto& [mode, op, place] = GetParam();
    CmRef<IlProbe> first = ilMake(10);
    CmRef<IlProbe> anchor = ilMake(11);
    std::vector<CmRef<IlProbe>> otherProbes;
    IlProbe* element = nullptr;
    for (int value : place.otherValues) {
        otherProbes.push_back(ilMake(value));
        if (value == 0) element = otherProbes.back().get();
    }
    CmILinkedList list;
    list.setOwnership(mode.mode);
    ASSERT_TRUE(list.append(ilHandIn(list, first.get())));
    ASSERT_TRUE(list.append(ilHandIn(list, anchor.get())));
    CmILinkedList other;
    ilAppendAll(other, otherProbes);
    const std::int32_t before = element->getRefCount();

    EXPECT_FALSE(op.insert(list, anchor.get(), element));

    EXPECT_EQ(element->getRefCount(), before);
    EXPECT_EQ(ilValues(list), (std::vector<int>{10, 11}));
    EXPECT_EQ(ilValues(other), place.otherValues);
    ilExpectConsistent(list);
    ilExpectConsistent(other);
    // Nor may an element go into its own list a second time.
    EXPECT_FALSE(op.insert(list, anchor.get(), ilHandIn(list, first.get())));
    if (list.getOwnership() == kCmOwning) first->releaseCount();
    EXPECT_EQ(ilValues(list), (std::vector<int>{10, 11}));
    ilExpectConsistent(list);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertionsTimesPlaces, ILinkedListAlreadyLinked,
                         ::testing::Combine(::testing::ValuesIn(kIlModes),
                                            ::testing::ValuesIn(kIlInsertOps),
                                            ::testing::ValuesIn(kIlLinkedPlaces)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label + std::get<2>(info.param).label;
                         });

// --- removal ------------------------------------------------------------------------

TEST(ILinkedListRemove, ElementOfAnotherListChangesNeitherList) {
    auto mine = ilMakeAll({1, 2});
    auto theirs = ilMakeAll({2, 5});
    CmILinkedList list;
    list.setOwnership(kCmSharing);
    ilAppendAll(list, mine);
    CmILinkedList other;
    other.setOwnership(kCmSharing);
    ilAppendAll(other, theirs);
    for (const auto& foreign : theirs) {
        EXPECT_FALSE(list.remove(foreign.get()));
        // Equal to an element of this list, but not in it.
        EXPECT_FALSE(list.removeChecked(foreign.get()));
        EXPECT_EQ(foreign->getRefCount(), 2);
    }
    EXPECT_FALSE(list.removeAtIterator(*other.newIterator()));
    CmRef<IlProbe> loose = ilMake(1);
    EXPECT_FALSE(list.remove(loose.get()));
    EXPECT_FALSE(list.remove(nullptr));
    EXPECT_FALSE(list.removeChecked(nullptr));
    CmILinkedList empty;
    EXPECT_FALSE(empty.remove(mine[0].get()));
    EXPECT_EQ(ilValues(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(ilValues(other), (std::vector<int>{2, 5}));
    ilExpectConsistent(list);
    ilExpectConsistent(other);
}

TEST(ILinkedListRemove, RemoveCheckedNeedsAnEqualElement) {
    auto probes = ilMakeAll({1, 2});
    CmRef<CmObject> plain(new CmObject);
    CmILinkedList list;
    ilAppendAll(list, probes);
    EXPECT_FALSE(list.removeChecked(plain.get()));
    EXPECT_TRUE(list.removeChecked(probes[1].get()));
    EXPECT_EQ(ilValues(list), (std::vector<int>{1}));
    ilExpectConsistent(list);
}

TEST(ILinkedListRemove, IndexesOutsideTheListAreRefused) {
    auto probes = ilMakeAll({1, 2, 3});
    CmILinkedList list;
    ilAppendAll(list, probes);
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
    int destroyed = 0;
    CmILinkedList list;
    list.setOwnership(kCmOwning);
    for (int value = 1; value <= 6; ++value)
        ASSERT_TRUE(list.append(new IlProbe(value, &destroyed)));
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    while (!iterator->isDone()) {
        if (static_cast<IlProbe*>(iterator->current())->value % 2 == 0)
            EXPECT_TRUE(list.removeAtIterator(*iterator));  // destroys the element
        else
            iterator->next();
    }
    EXPECT_EQ(destroyed, 3);
    EXPECT_FALSE(list.removeAtIterator(*iterator));  // done: nothing current
    EXPECT_EQ(ilValues(list), (std::vector<int>{1, 3, 5}));
    ilExpectConsistent(list);
}

// --- look-up and iteration ----------------------------------------------------------

TEST(ILinkedListAccess, EqualitySearchOnlyThroughTheListsOwnOperations) {
    auto probes = ilMakeAll({4, 8, 4, 2});
    CmRef<IlProbe> four = ilMake(4);
    CmRef<IlProbe> absent = ilMake(3);
    CmRef<IlWildcard> wildcard(new IlWildcard);
    CmILinkedList list;
    ilAppendAll(list, probes);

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
    auto probes = ilMakeAll({1, 2, 3});
    CmILinkedList list;
    ilAppendAll(list, probes);
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_EQ(iterator->getContainer(), &list);
    std::vector<CmObject*> forwards;
    while (!iterator->isDone())
        forwards.push_back(iterator->next());
    EXPECT_EQ(forwards,
              (std::vector<CmObject*>{probes[0].get(), probes[1].get(), probes[2].get()}));
    EXPECT_EQ(iterator->next(), nullptr);

    iterator->last();
    std::vector<CmObject*> backwards;
    while (!iterator->isDone())
        backwards.push_back(iterator->previous());
    EXPECT_EQ(backwards,
              (std::vector<CmObject*>{probes[2].get(), probes[1].get(), probes[0].get()}));
    EXPECT_EQ(iterator->previous(), nullptr);

    iterator->first();
    EXPECT_EQ(iterator->previous(), probes[0].get());  // from the head the walk ends
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->current(), nullptr);
    EXPECT_EQ(list.lastThat([](CmObject*, void*) { return true; }, nullptr), probes[2].get());
}

TEST(ILinkedListIteration, EmptyListIteratorIsDoneAtOnce) {
    CmILinkedList list;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->previous(), nullptr);
    iterator->last();
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(list.at(0), nullptr);
    EXPECT_FALSE(list.removeAt(0));
}

}  // namespace
