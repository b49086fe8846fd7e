#include "frame/source/base/cmidlinkedlist.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"

namespace {

// A counted element: equal and ordered by its value; the tag tells equal ones apart.
class IdlProbe : public CmIDLink {
public:
    IdlProbe(int probeValue, int* destroyedCounter, int probeTag = 0)
        : value(probeValue), tag(probeTag), destroyed(destroyedCounter) {}
    ~IdlProbe() override {
        if (destroyed) ++*destroyed;
    }
    CmObject* clone() const override { return new IdlProbe(*this); }
    bool isEqual(const CmObject* other) const override {
        auto* probe = dynamic_cast<const IdlProbe*>(other);
        return probe && probe->value == value;
    }
    std::int32_t compare(const CmObject* other) const override {
        auto* probe = dynamic_cast<const IdlProbe*>(other);
        if (!probe) return CmObject::compare(other);
        return value < probe->value ? -1 : (value > probe->value ? 1 : 0);
    }

    int value;
    int tag;
    int* destroyed;
};

// The way the project's event lists supply the equality search the base list leaves
// out, which makes the container interface's remove work.
class IdlSearchList : public CmIDLinkedList {
public:
    bool containsEqual(const CmObject* key) const override { return containsEqualElement(key); }
};

CmRef<IdlProbe> idlMake(int value, int* destroyed = nullptr, int tag = 0) {
    return CmRef<IdlProbe>(new IdlProbe(value, destroyed, tag));
}

std::vector<int> idlValues(const CmContainer& list) {
    std::vector<int> values;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    while (!iterator->isDone())
        values.push_back(static_cast<IdlProbe*>(iterator->next())->value);
    return values;
}

std::vector<int> idlTags(const CmContainer& list) {
    std::vector<int> tags;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    while (!iterator->isDone())
        tags.push_back(static_cast<IdlProbe*>(iterator->next())->tag);
    return tags;
}

std::vector<int> idlValuesBackwards(const CmContainer& list) {
    std::vector<int> values;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->last();
    while (!iterator->isDone())
        values.push_back(static_cast<IdlProbe*>(iterator->previous())->value);
    return values;
}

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
    EXPECT_EQ(list.isEmpty(), list.getCount() == 0);
    std::vector<int> forwards = idlValues(list);
    std::vector<int> backwards = idlValuesBackwards(list);
    EXPECT_EQ(std::vector<int>(backwards.rbegin(), backwards.rend()), forwards);
}

// Elements must outlive the lists that link them, so tests make them first.
std::vector<CmRef<IdlProbe>> idlMakeAll(std::initializer_list<int> values) {
    std::vector<CmRef<IdlProbe>> probes;
    for (int value : values)
        probes.push_back(idlMake(value));
    return probes;
}

void idlAppendAll(CmIDLinkedList& list, const std::vector<CmRef<IdlProbe>>& probes) {
    for (const auto& probe : probes)
        EXPECT_TRUE(list.append(probe.get()));
}

// --- ownership table ---------------------------------------------------------------

struct IdlModeCase {
    const char* label;
    std::uint16_t mode;
    int insertDelta;  // change of the element's count on insertion
    int removeDelta;  // change on removal
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IdlModeCase& c, std::ostream* os) { *os << c.label; }

const IdlModeCase kIdlModes[] = {
    {"ReferencesOnly", kCmReferencesOnly, 0, 0},
    {"Owning", kCmOwning, 0, -1},
    {"Sharing", kCmSharing, 1, -1},
};

// The test keeps one reference to every probe; in mode 1 it hands the list another,
// which the list takes over.
IdlProbe* idlHandIn(const CmIDLinkedList& list, IdlProbe* probe) {
    if (list.getOwnership() == kCmOwning) probe->addRefCount();
    return probe;
}

struct IdlInsertOp {
    const char* label;
    // The list holds `anchor` (value 10) when called.
    bool (*insert)(CmIDLinkedList& list, IdlProbe* anchor, IdlProbe* element);
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IdlInsertOp& c, std::ostream* os) { *os << c.label; }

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
    : public ::testing::TestWithParam<std::tuple<IdlModeCase, IdlInsertOp>> {};

TEST_P(IDLinkedListInsertOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    CmRef<IdlProbe> anchor = idlMake(10);
    CmRef<IdlProbe> element = idlMake(20);
    {
        CmIDLinkedList list;
        list.setOwnership(mode.mode);
        ASSERT_TRUE(list.append(idlHandIn(list, anchor.get())));
        IdlProbe* handed = idlHandIn(list, element.get());
        const std::int32_t before = element->getRefCount();
        ASSERT_TRUE(op.insert(list, anchor.get(), handed));
        EXPECT_EQ(element->getRefCount() - before, mode.insertDelta);
        EXPECT_EQ(list.getCount(), 2);
        EXPECT_TRUE(list.contains(element.get()));
        EXPECT_TRUE(element->isLinked());
        idlExpectConsistent(list);
    }
    // Whatever the list took, it gave back on destruction; nothing was over-released.
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(anchor->getRefCount(), 1);
    EXPECT_FALSE(element->isLinked());
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertions, IDLinkedListInsertOwnership,
                         ::testing::Combine(::testing::ValuesIn(kIdlModes),
                                            ::testing::ValuesIn(kIdlInsertOps)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label;
                         });

struct IdlRemoveOp {
    const char* label;
    // The list holds `other` (value 10) then `element` (value 20); may destroy the list.
    void (*removeElement)(CmRef<IdlSearchList>& list, IdlProbe* element);
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IdlRemoveOp& c, std::ostream* os) { *os << c.label; }

const IdlRemoveOp kIdlRemoveOps[] = {
    {"Unlink", [](CmRef<IdlSearchList>& l, IdlProbe* e) { EXPECT_TRUE(l->unlink(e)); }},
    {"Remove", [](CmRef<IdlSearchList>& l, IdlProbe* e) { EXPECT_TRUE(l->remove(e)); }},
    {"RemoveEqual", [](CmRef<IdlSearchList>& l, IdlProbe* e) { EXPECT_TRUE(l->removeEqual(e)); }},
    {"RemoveAt", [](CmRef<IdlSearchList>& l, IdlProbe*) { EXPECT_TRUE(l->removeAt(1)); }},
    {"RemoveAtIterator",
     [](CmRef<IdlSearchList>& l, IdlProbe*) {
         std::unique_ptr<CmIterator> iterator = l->newIterator();
         iterator->last();
         EXPECT_TRUE(l->removeAtIterator(*iterator));
     }},
    {"RemoveAll", [](CmRef<IdlSearchList>& l, IdlProbe*) { l->removeAll(); }},
    {"Destroy", [](CmRef<IdlSearchList>& l, IdlProbe*) { l.reset(); }},
};

class IDLinkedListRemoveOwnership
    : public ::testing::TestWithParam<std::tuple<IdlModeCase, IdlRemoveOp>> {};

TEST_P(IDLinkedListRemoveOwnership, ElementCountChangesAsTheModeSays) {
    const auto& [mode, op] = GetParam();
    int destroyed = 0;
    CmRef<IdlProbe> other = idlMake(10, &destroyed);
    CmRef<IdlProbe> element = idlMake(20, &destroyed);
    CmRef<IdlSearchList> list(new IdlSearchList);
    list->setOwnership(mode.mode);
    ASSERT_TRUE(list->append(idlHandIn(*list, other.get())));
    ASSERT_TRUE(list->append(idlHandIn(*list, element.get())));
    const std::int32_t before = element->getRefCount();

    op.removeElement(list, element.get());

    EXPECT_EQ(element->getRefCount() - before, mode.removeDelta);
    EXPECT_EQ(destroyed, 0);
    EXPECT_FALSE(element->isLinked());
    if (list) {
        EXPECT_FALSE(list->contains(element.get()));
        idlExpectConsistent(*list);
    }
    list.reset();
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(other->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesRemovals, IDLinkedListRemoveOwnership,
                         ::testing::Combine(::testing::ValuesIn(kIdlModes),
                                            ::testing::ValuesIn(kIdlRemoveOps)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label;
                         });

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
    for (const IdlModeCase& mode : kIdlModes) {
        SCOPED_TRACE(mode.label);
        CmRef<IdlProbe> a = idlMake(1);
        CmRef<IdlProbe> b = idlMake(2);
        CmRef<IdlProbe> c = idlMake(3);
        CmIDLinkedList list;
        list.setOwnership(mode.mode);
        ASSERT_TRUE(list.append(idlHandIn(list, a.get())));
        ASSERT_TRUE(list.append(idlHandIn(list, b.get())));
        ASSERT_TRUE(list.append(idlHandIn(list, c.get())));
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
    CmRef<IdlProbe> only = idlMake(1);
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

struct IdlCopyCase {
    const char* label;
    std::uint16_t mode;
    bool intrusiveSource;  // else the elements come from a CmLinkedList, unlinked
    bool copied;           // whether the copy holds an element afterwards
    bool clones;
    int heldDelta;  // change of the source element's count while the copy exists
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IdlCopyCase& c, std::ostream* os) { *os << c.label; }

// Copying another intrusive list would link its very elements into a second list in
// modes 0 and 2: those elements are refused and the copy stays empty.
const IdlCopyCase kIdlCopyCases[] = {
    {"IntrusiveReferencesOnly", kCmReferencesOnly, true, false, false, 0},
    {"IntrusiveOwning", kCmOwning, true, true, true, 0},
    {"IntrusiveSharing", kCmSharing, true, false, false, 0},
    {"PlainReferencesOnly", kCmReferencesOnly, false, true, false, 0},
    {"PlainOwning", kCmOwning, false, true, true, 0},
    {"PlainSharing", kCmSharing, false, true, false, 1},
};

class IDLinkedListCopy : public ::testing::TestWithParam<std::tuple<IdlCopyCase, bool>> {};

TEST_P(IDLinkedListCopy, CopyTakesModeAndClonesOrRefusesLinkedElements) {
    const auto& [copyCase, useConstructor] = GetParam();
    int destroyed = 0;
    CmRef<IdlProbe> element = idlMake(7, &destroyed);
    CmRef<CmContainer> source;
    if (copyCase.intrusiveSource)
        source.reset(new CmIDLinkedList);
    else
        source.reset(new CmLinkedList);
    source->setOwnership(copyCase.mode);
    if (copyCase.mode == kCmOwning) element->addRefCount();
    ASSERT_TRUE(source->add(element.get()));
    const std::int32_t before = element->getRefCount();
    {
        CmRef<CmIDLinkedList> copy;
        if (useConstructor) {
            copy.reset(new CmIDLinkedList(*source));
        } else {
            copy.reset(new CmIDLinkedList);
            EXPECT_EQ(copy->copyFrom(*source), copyCase.copied);
        }
        EXPECT_EQ(copy->getOwnership(), copyCase.mode);
        ASSERT_EQ(copy->getCount(), copyCase.copied ? 1 : 0);
        if (copyCase.copied) {
            EXPECT_EQ(copy->at(0) != element.get(), copyCase.clones);
            EXPECT_TRUE(copy->at(0)->isEqual(element.get()));
        }
        EXPECT_EQ(element->getRefCount() - before, copyCase.heldDelta);
        idlExpectConsistent(*copy);
        // The source is untouched.
        EXPECT_EQ(source->getCount(), 1);
        EXPECT_EQ(source->at(0), element.get());
        if (copyCase.intrusiveSource) idlExpectConsistent(static_cast<CmIDLinkedList&>(*source));
        copy.reset();
        EXPECT_EQ(destroyed, copyCase.clones ? 1 : 0);
        EXPECT_EQ(element->getRefCount(), before);
    }
    source.reset();
    EXPECT_EQ(element->getRefCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesCopies, IDLinkedListCopy,
                         ::testing::Combine(::testing::ValuesIn(kIdlCopyCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "Constructor" : "CopyFrom");
                         });

TEST(IDLinkedListCopy, AssignReplacesContentAndIgnoresItself) {
    int destroyed = 0;
    CmIDLinkedList source;
    source.setOwnership(kCmOwning);
    ASSERT_TRUE(source.append(new IdlProbe(1, &destroyed)));
    ASSERT_TRUE(source.append(new IdlProbe(2, &destroyed)));
    CmIDLinkedList target;
    target.setOwnership(kCmOwning);
    ASSERT_TRUE(target.append(new IdlProbe(9, &destroyed)));
    target = source;
    EXPECT_EQ(destroyed, 1);  // the old element went with removeAll
    EXPECT_EQ(idlValues(target), (std::vector<int>{1, 2}));
    EXPECT_NE(target.at(0), source.at(0));
    EXPECT_TRUE(target.assign(target));
    EXPECT_EQ(idlValues(target), (std::vector<int>{1, 2}));
    idlExpectConsistent(target);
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
    EXPECT_EQ(idlValues(*copy), (std::vector<int>{3, 4}));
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
    EXPECT_STREQ(CmIDLinkedList::classRecord.getName(), "CmIDLinkedList");
    EXPECT_STREQ(CmIDLinkedList::classRecord.getParent()->getName(), "CmContainer");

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
    EXPECT_TRUE(created->isTypeOf("CmIDLinkedList"));
    EXPECT_FALSE(created->isTypeOf("CmContainer"));
    EXPECT_TRUE(created->isA("CmContainer"));
    EXPECT_TRUE(created->isA("CmObject"));
    auto* list = static_cast<CmIDLinkedList*>(created.get());
    EXPECT_TRUE(list->isEmpty());
    EXPECT_EQ(list->getOwnership(), kCmReferencesOnly);
}

TEST(IDLinkedListElement, CloneKeepsLinkValuesButBelongsToNoList) {
    auto probes = idlMakeAll({1, 2, 3});
    CmRef<CmObject> copy(probes[1]->clone());
    auto* clone = static_cast<IdlProbe*>(copy.get());
    EXPECT_EQ(clone->getNextLink(), nullptr);  // cloned before linking
    CmIDLinkedList list;
    idlAppendAll(list, probes);
    copy.reset(probes[1]->clone());
    clone = static_cast<IdlProbe*>(copy.get());
    EXPECT_EQ(clone->getNextLink(), probes[2].get());
    EXPECT_EQ(clone->getPreviousLink(), probes[0].get());
    EXPECT_FALSE(clone->isLinked());
    // Its stale links must not let the original's list take it out.
    EXPECT_FALSE(list.unlink(clone));
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 2, 3}));
    // Another list links it, overwriting the links.
    CmIDLinkedList other;
    EXPECT_TRUE(other.append(clone));
    EXPECT_EQ(clone->getNextLink(), nullptr);
    EXPECT_EQ(clone->getPreviousLink(), nullptr);
    idlExpectConsistent(list);
    idlExpectConsistent(other);
}

TEST(IDLinkedListElement, AssigningContentLeavesLinksAlone) {
    auto probes = idlMakeAll({1, 2, 3});
    CmRef<IdlProbe> loose = idlMake(9);
    CmIDLinkedList list;
    idlAppendAll(list, probes);
    *probes[1] = *loose;  // a linked element takes a loose one's content
    EXPECT_EQ(probes[1]->value, 9);
    EXPECT_TRUE(probes[1]->isLinked());
    EXPECT_EQ(probes[1]->getPreviousLink(), probes[0].get());
    *loose = *probes[2];  // and a loose one a linked one's
    EXPECT_FALSE(loose->isLinked());
    EXPECT_EQ(loose->getNextLink(), nullptr);
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 9, 3}));
    idlExpectConsistent(list);
    EXPECT_FALSE(list.unlink(loose.get()));
    EXPECT_TRUE(list.unlink(probes[1].get()));
    idlExpectConsistent(list);
}

// --- linking ------------------------------------------------------------------------

TEST(IDLinkedListLink, AppendToEmptyMakesTheOnlyElementAndUnlinkEmpties) {
    CmRef<IdlProbe> only = idlMake(1);
    CmRef<IdlProbe> next = idlMake(2);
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
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 2}));
    idlExpectConsistent(list);
}

TEST(IDLinkedListLink, NullAndNonLinkElementsAreRefused) {
    CmRef<CmObject> plain(new CmObject);
    CmRef<IdlProbe> a = idlMake(1);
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
    auto probes = idlMakeAll({1, 2, 3, 4, 5});
    CmIDLinkedList list;
    EXPECT_FALSE(list.insertAt(1, probes[1].get()));  // count + 1 on an empty list
    EXPECT_TRUE(list.insertAt(0, probes[1].get()));   // the only element
    EXPECT_EQ(list.getHead(), probes[1].get());
    EXPECT_EQ(list.getTail(), probes[1].get());
    EXPECT_TRUE(list.insertAt(1, probes[3].get()));  // at the count: appends
    EXPECT_TRUE(list.insertAt(0, probes[0].get()));  // prepends
    EXPECT_TRUE(list.insertAt(2, probes[2].get()));  // in front of the third
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(list.insertAt(5, probes[4].get()));  // count + 1
    EXPECT_FALSE(list.insertAt(-1, probes[4].get()));
    EXPECT_EQ(list.getCount(), 4);
    EXPECT_FALSE(probes[4]->isLinked());
    idlExpectConsistent(list);
}

TEST(IDLinkedListLink, InsertNextToAnchorsMovesTheEnds) {
    auto probes = idlMakeAll({2, 4});
    auto added = idlMakeAll({1, 5, 3, 0});
    CmIDLinkedList list;
    idlAppendAll(list, probes);
    EXPECT_TRUE(list.insertBefore(probes[0].get(), added[0].get()));
    EXPECT_EQ(list.getHead(), added[0].get());
    EXPECT_TRUE(list.insertAfter(probes[1].get(), added[1].get()));
    EXPECT_EQ(list.getTail(), added[1].get());
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    iterator->next();  // now on 2
    EXPECT_TRUE(list.insertAfterIterator(*iterator, added[2].get()));
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 2, 3, 4, 5}));
    idlExpectConsistent(list);

    iterator->first();
    EXPECT_TRUE(list.insertBeforeIterator(*iterator, added[3].get()));
    EXPECT_EQ(list.getHead(), added[3].get());
    EXPECT_EQ(list.indexOfIteratorElement(*iterator), 1);
    EXPECT_EQ(idlValues(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    idlExpectConsistent(list);
}

TEST(IDLinkedListLink, AnchorsMustBeInThisList) {
    auto mine = idlMakeAll({1, 2});
    auto theirs = idlMakeAll({8, 9});
    CmRef<IdlProbe> loose = idlMake(5);
    CmRef<IdlProbe> element = idlMake(7);
    CmIDLinkedList list;
    idlAppendAll(list, mine);
    CmIDLinkedList elsewhere;
    idlAppendAll(elsewhere, theirs);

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
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(idlValues(elsewhere), (std::vector<int>{8, 9}));
    idlExpectConsistent(list);
    idlExpectConsistent(elsewhere);
}

// An element linked into a list must not be linked into another (or the same) one: its
// links would be overwritten and the first list broken. Every insertion refuses it.
struct IdlLinkedPlace {
    const char* label;
    std::vector<int> otherValues;  // the other list; the element is the one valued 0
};

// Parameter names in test listings instead of raw bytes.
void PrintTo(const IdlLinkedPlace& c, std::ostream* os) { *os << c.label; }

const IdlLinkedPlace kIdlLinkedPlaces[] = {
    {"OnlyElement", {0}},
    {"Head", {0, 31, 32}},
    {"Middle", {31, 0, 32}},
    {"Tail", {31, 32, 0}},
};

class IDLinkedListAlreadyLinked
    : public ::testing::TestWithParam<std::tuple<IdlModeCase, IdlInsertOp, IdlLinkedPlace>> {};

TEST_P(IDLinkedListAlreadyLinked, InsertionIsRefusedAndBothListsStayIntact) {
    const auto& [mode, op, place] = GetParam();
    CmRef<IdlProbe> anchor = idlMake(10);
    std::vector<CmRef<IdlProbe>> otherProbes;
    IdlProbe* element = nullptr;
    for (int value : place.otherValues) {
        otherProbes.push_back(idlMake(value));
        if (value == 0) element = otherProbes.back().get();
    }
    CmIDLinkedList list;
    list.setOwnership(mode.mode);
    ASSERT_TRUE(list.append(idlHandIn(list, anchor.get())));
    CmIDLinkedList other;
    idlAppendAll(other, otherProbes);
    const std::int32_t before = element->getRefCount();

    EXPECT_FALSE(op.insert(list, anchor.get(), element));

    EXPECT_EQ(element->getRefCount(), before);
    EXPECT_EQ(idlValues(list), (std::vector<int>{10}));
    EXPECT_EQ(idlValues(other), place.otherValues);
    idlExpectConsistent(list);
    idlExpectConsistent(other);
    // Nor may an element go into its own list a second time.
    EXPECT_FALSE(op.insert(list, anchor.get(), idlHandIn(list, anchor.get())));
    if (list.getOwnership() == kCmOwning) anchor->releaseCount();
    EXPECT_EQ(idlValues(list), (std::vector<int>{10}));
    idlExpectConsistent(list);
}

INSTANTIATE_TEST_SUITE_P(ModesTimesInsertionsTimesPlaces, IDLinkedListAlreadyLinked,
                         ::testing::Combine(::testing::ValuesIn(kIdlModes),
                                            ::testing::ValuesIn(kIdlInsertOps),
                                            ::testing::ValuesIn(kIdlLinkedPlaces)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::get<1>(info.param).label + std::get<2>(info.param).label;
                         });

TEST(IDLinkedListLink, AddSortedKeepsAscendingOrderWithTheTieBreaks) {
    std::vector<CmRef<IdlProbe>> probes;
    // value, tag: equal values are told apart by their tags.
    const std::pair<int, int> inserted[] = {{5, 1}, {1, 2}, {9, 3}, {5, 4}, {9, 5},
                                            {1, 6}, {3, 7}, {5, 8}, {7, 9}};
    for (auto [value, tag] : inserted)
        probes.push_back(idlMake(value, nullptr, tag));
    CmIDLinkedList list;
    for (const auto& probe : probes)
        ASSERT_TRUE(list.addSorted(probe.get()));
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 1, 3, 5, 5, 5, 7, 9, 9}));
    // Equal to the tail: behind it. Equal to the head and less than the tail: in front.
    // In between: behind all equal elements.
    EXPECT_EQ(idlTags(list), (std::vector<int>{6, 2, 7, 1, 4, 8, 9, 3, 5}));
    idlExpectConsistent(list);
}

// --- unlinking ----------------------------------------------------------------------

TEST(IDLinkedListUnlink, UnlinkOfNeverLinkedElementFails) {
    auto probes = idlMakeAll({1, 2, 3});
    CmRef<IdlProbe> loose = idlMake(2);
    CmIDLinkedList list;
    list.setOwnership(kCmSharing);
    idlAppendAll(list, probes);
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
        auto mine = idlMakeAll({1, 2, 3});
        auto theirs = idlMakeAll({2, 5, 6});
        IdlSearchList list;
        list.setOwnership(kCmSharing);
        idlAppendAll(list, mine);
        IdlSearchList other;
        other.setOwnership(kCmSharing);
        idlAppendAll(other, theirs);
        IdlProbe* foreign = theirs[position].get();
        const std::int32_t held = foreign->getRefCount();
        EXPECT_FALSE(list.unlink(foreign));
        EXPECT_FALSE(list.remove(foreign));
        EXPECT_FALSE(list.removeEqual(foreign));
        EXPECT_FALSE(list.removeAtIterator(*other.newIterator()));
        EXPECT_EQ(foreign->getRefCount(), held);
        EXPECT_EQ(idlValues(list), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(idlValues(other), (std::vector<int>{2, 5, 6}));
        idlExpectConsistent(list);
        idlExpectConsistent(other);
    }
}

TEST(IDLinkedListUnlink, ContainerRemoveOfPlainListIsRefusedWhileUnlinkWorks) {
    auto probes = idlMakeAll({1, 2});
    CmIDLinkedList list;
    idlAppendAll(list, probes);
    EXPECT_FALSE(list.remove(probes[0].get()));
    EXPECT_FALSE(list.remove(nullptr));
    CmLinkedList doomed;
    ASSERT_TRUE(doomed.append(probes[0].get()));
    EXPECT_TRUE(list.removeAllOf(doomed));  // goes through remove, so nothing goes
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_TRUE(list.unlink(probes[0].get()));
    EXPECT_EQ(idlValues(list), (std::vector<int>{2}));
    idlExpectConsistent(list);
}

TEST(IDLinkedListUnlink, RemoveNeedsTheLinkedElementNotAnEqualOne) {
    auto probes = idlMakeAll({1, 2, 3});
    CmRef<IdlProbe> equal = idlMake(2);
    CmRef<IdlProbe> absent = idlMake(7);
    IdlSearchList list;
    idlAppendAll(list, probes);
    EXPECT_FALSE(list.remove(equal.get()));
    EXPECT_FALSE(list.removeEqual(equal.get()));
    EXPECT_FALSE(list.removeEqual(absent.get()));
    EXPECT_FALSE(list.removeEqual(nullptr));
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_TRUE(list.removeEqual(probes[1].get()));
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 3}));
    idlExpectConsistent(list);
}

TEST(IDLinkedListUnlink, RemoveAtOutsideTheListIsRefused) {
    auto probes = idlMakeAll({1, 2, 3});
    CmIDLinkedList list;
    idlAppendAll(list, probes);
    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_TRUE(list.removeAt(2));
    EXPECT_TRUE(list.removeAt(0));
    EXPECT_EQ(idlValues(list), (std::vector<int>{2}));
    EXPECT_FALSE(probes[0]->isLinked());
    EXPECT_FALSE(probes[2]->isLinked());
    idlExpectConsistent(list);
}

TEST(IDLinkedListUnlink, RemoveAtIteratorLetsTheWalkGoOnInOwningList) {
    int destroyed = 0;
    CmIDLinkedList list;
    list.setOwnership(kCmOwning);
    for (int value = 1; value <= 6; ++value)
        ASSERT_TRUE(list.append(new IdlProbe(value, &destroyed)));
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    while (!iterator->isDone()) {
        if (static_cast<IdlProbe*>(iterator->current())->value % 2 == 0)
            EXPECT_TRUE(list.removeAtIterator(*iterator));  // destroys the element
        else
            iterator->next();
    }
    EXPECT_EQ(destroyed, 3);
    EXPECT_FALSE(list.removeAtIterator(*iterator));  // done: nothing current
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 3, 5}));
    idlExpectConsistent(list);
}

TEST(IDLinkedListUnlink, ElementsDroppedByRemoveAllAreFreeAgain) {
    auto probes = idlMakeAll({1, 2, 3});
    CmRef<IdlProbe> fresh = idlMake(4);
    CmIDLinkedList list;
    idlAppendAll(list, probes);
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
    EXPECT_EQ(idlValues(other), (std::vector<int>{3, 1}));
    idlExpectConsistent(list);
    idlExpectConsistent(other);
}

// --- whole lists --------------------------------------------------------------------

TEST(IDLinkedListWhole, AppendListOfEmptyListChangesNothing) {
    auto probes = idlMakeAll({1, 2});
    CmIDLinkedList list;
    list.setOwnership(kCmSharing);
    idlAppendAll(list, probes);
    CmIDLinkedList empty;
    empty.setOwnership(kCmOwning);
    EXPECT_TRUE(list.appendList(empty));
    EXPECT_TRUE(list.prependList(empty));
    EXPECT_EQ(list.getOwnership(), kCmSharing);
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 2}));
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
        EXPECT_EQ(idlValues(list), (std::vector<int>{1, 2}));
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
    auto mine = idlMakeAll({3, 4});
    auto before = idlMakeAll({1, 2});
    auto after = idlMakeAll({5, 6});
    CmIDLinkedList list;
    list.setOwnership(kCmSharing);
    idlAppendAll(list, mine);
    CmIDLinkedList front;
    front.setOwnership(kCmOwning);  // releases as mode 2 does: compatible
    for (auto& probe : before)
        probe->addRefCount();  // the reference mode 1 takes over
    idlAppendAll(front, before);
    CmIDLinkedList back;
    back.setOwnership(kCmSharing);
    idlAppendAll(back, after);

    EXPECT_TRUE(list.appendList(back));
    EXPECT_TRUE(list.prependList(front));
    EXPECT_EQ(idlValues(list), (std::vector<int>{1, 2, 3, 4, 5, 6}));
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
    CmRef<IdlProbe> own = idlMake(1);
    CmRef<IdlProbe> moved = idlMake(2);
    {
        CmIDLinkedList list;
        list.setOwnership(mix.receiving);
        ASSERT_TRUE(list.append(idlHandIn(list, own.get())));
        CmIDLinkedList other;
        other.setOwnership(mix.moved);
        ASSERT_TRUE(other.append(idlHandIn(other, moved.get())));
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
    auto theirs = idlMakeAll({5, 6});
    CmIDLinkedList list;
    list.setOwnership(kCmOwning);
    ASSERT_TRUE(list.append(new IdlProbe(1, &destroyed)));
    CmIDLinkedList other;  // mode 0
    idlAppendAll(other, theirs);
    EXPECT_FALSE(list.takeOver(list));
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_TRUE(list.takeOver(other));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.getOwnership(), kCmReferencesOnly);
    EXPECT_EQ(idlValues(list), (std::vector<int>{5, 6}));
    EXPECT_TRUE(other.isEmpty());
    EXPECT_EQ(theirs[0]->getRefCount(), 1);
    EXPECT_FALSE(other.unlink(theirs[0].get()));
    EXPECT_TRUE(list.unlink(theirs[0].get()));
    idlExpectConsistent(list);
    idlExpectConsistent(other);
}

TEST(IDLinkedListWhole, SwapContentsExchangesElementsAndModes) {
    auto mine = idlMakeAll({1, 2});
    auto theirs = idlMakeAll({7});
    CmIDLinkedList list;
    list.setOwnership(kCmSharing);
    idlAppendAll(list, mine);
    CmIDLinkedList other;
    idlAppendAll(other, theirs);
    EXPECT_FALSE(list.swapContents(list));
    EXPECT_TRUE(list.swapContents(other));
    EXPECT_EQ(idlValues(list), (std::vector<int>{7}));
    EXPECT_EQ(idlValues(other), (std::vector<int>{1, 2}));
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
    auto probes = idlMakeAll({1, 2});
    auto theirs = idlMakeAll({1});
    CmIDLinkedList list;
    EXPECT_EQ(list.at(0), nullptr);
    idlAppendAll(list, probes);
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
    idlAppendAll(other, theirs);
    EXPECT_EQ(list.indexOfIteratorElement(*other.newIterator()), -1);
}

TEST(IDLinkedListAccess, EqualitySearchOnlyThroughTheListsOwnOperations) {
    auto probes = idlMakeAll({4, 8, 4, 2});
    CmRef<IdlProbe> four = idlMake(4);
    CmRef<IdlProbe> absent = idlMake(3);
    CmIDLinkedList list;
    idlAppendAll(list, probes);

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
    auto probes = idlMakeAll({1, 2, 3});
    CmIDLinkedList list;
    idlAppendAll(list, probes);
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
    EXPECT_EQ(list.lastThat([](CmObject*, void*) { return true; }, nullptr), probes[2].get());
}

TEST(IDLinkedListIteration, EmptyListIteratorIsDoneAtOnce) {
    CmIDLinkedList list;
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->previous(), nullptr);
    iterator->first();
    EXPECT_TRUE(iterator->isDone());
    iterator->last();
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->current(), nullptr);
}

}  // namespace
