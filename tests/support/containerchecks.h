#pragma once
// Checks that several container kinds must pass alike, written once and run against each
// kind by its own test file: class records, the ownership tables (insertion, removal,
// copies) with the operations they share, removal by identity and during a walk, and the
// intrusive lists' refusal of elements that are linked already.
//
// Each check builds its probes and containers itself and releases them before it
// returns, also when an assertion ends it early.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "tests/support/containerprobe.h"

namespace TestSupport {

template <class List>
CmRef<List> newContainer() {
    return CmRef<List>(new List);
}

template <class Container>
CmContainer* newSource() {
    return new Container;
}

// A container just created by name or by its record: the record names `className` and
// its parent, and the container is of exactly that class, empty and in mode 0.
inline void expectFreshContainer(const CmObject& created, const CmClassRecord& record,
                                 const char* className, const char* parentName) {
    EXPECT_STREQ(record.getName(), className);
    ASSERT_NE(record.getParent(), nullptr);
    EXPECT_STREQ(record.getParent()->getName(), parentName);
    EXPECT_STREQ(created.getClassName(), className);
    EXPECT_TRUE(created.isTypeOf(className));
    EXPECT_FALSE(created.isTypeOf(parentName));
    EXPECT_TRUE(created.isA(className));
    EXPECT_TRUE(created.isA(parentName));
    EXPECT_TRUE(created.isA("CmContainer"));
    EXPECT_TRUE(created.isA("CmObject"));
    auto* container = dynamic_cast<const CmContainer*>(&created);
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->isEmpty());
    EXPECT_EQ(container->getOwnership(), kCmReferencesOnly);
}

// --- operation tables ---------------------------------------------------------------

// An insertion of `element` into a container that holds `anchor`.
template <class List, class P = Probe>
using InsertOp = NamedOp<bool(List& list, P* anchor, P* element)>;

// A removal of `element`, which stands at index 1 of the container; it may destroy the
// container or put `spare` in the element's place.
template <class List, class P = Probe>
using RemoveOp = NamedOp<void(CmRef<List>& list, P* element, P* spare)>;

template <class Op>
std::vector<Op> joined(std::vector<Op> ops, std::initializer_list<Op> more) {
    ops.insert(ops.end(), more.begin(), more.end());
    return ops;
}

// The insertions both node lists offer.
template <class List>
std::vector<InsertOp<List>> nodeListInsertions() {
    return {
        {"Add", [](List& l, Probe*, Probe* e) { return l.add(e); }},
        {"Append", [](List& l, Probe*, Probe* e) { return l.append(e); }},
        {"Prepend", [](List& l, Probe*, Probe* e) { return l.prepend(e); }},
        {"InsertAt", [](List& l, Probe*, Probe* e) { return l.insertAt(0, e); }},
        {"InsertBefore", [](List& l, Probe* a, Probe* e) { return l.insertBefore(a, e); }},
        {"InsertAfter", [](List& l, Probe* a, Probe* e) { return l.insertAfter(a, e); }},
        {"ReplaceAt", [](List& l, Probe*, Probe* e) { return l.replaceAt(0, e); }},
    };
}

// Where removeAtIterator's iterator starts on its way to the element: from the first
// element by one next, or on the last one, which the element then has to be.
enum class IteratorStart { Front, Back };

// The removals every container kind offers.
template <class List, class P = Probe>
std::vector<RemoveOp<List, P>> commonRemovals(IteratorStart start) {
    const RemoveOp<List, P> atIterator =
        start == IteratorStart::Front
            ? RemoveOp<List, P>{"RemoveAtIterator",
                                [](CmRef<List>& l, P*, P*) {
                                    std::unique_ptr<CmIterator> iterator = l->newIterator();
                                    iterator->next();
                                    EXPECT_TRUE(l->removeAtIterator(*iterator));
                                }}
            : RemoveOp<List, P>{"RemoveAtIterator", [](CmRef<List>& l, P*, P*) {
                                    std::unique_ptr<CmIterator> iterator = l->newIterator();
                                    iterator->last();
                                    EXPECT_TRUE(l->removeAtIterator(*iterator));
                                }};
    return {
        {"Remove", [](CmRef<List>& l, P* e, P*) { EXPECT_TRUE(l->remove(e)); }},
        {"RemoveAt", [](CmRef<List>& l, P*, P*) { EXPECT_TRUE(l->removeAt(1)); }},
        atIterator,
        {"RemoveAll", [](CmRef<List>& l, P*, P*) { l->removeAll(); }},
        {"Destroy", [](CmRef<List>& l, P*, P*) { l.reset(); }},
    };
}

// For containers that replace in place: `spare` goes where the element was.
template <class List, class P = Probe>
RemoveOp<List, P> replaceAtRemoval() {
    return {"ReplaceAt",
            [](CmRef<List>& l, P*, P* spare) { EXPECT_TRUE(l->replaceAt(1, handIn(*l, spare))); }};
}

// For arrays: shrinking the block below the count drops the tail.
template <class List, class P = Probe>
RemoveOp<List, P> resizeBelowCountRemoval() {
    return {"ResizeBelowCount", [](CmRef<List>& l, P*, P*) { EXPECT_TRUE(l->resize(1)); }};
}

// --- node lists and arrays ----------------------------------------------------------

// One insertion under a mode into a container that holds the anchor (value 10):
// `insert(container, anchor, element)` puts in the element (value 20). The element's
// count moves by the mode's insertDelta, the container holds it, and the container's
// destruction gives every reference back.
template <class MakeContainer, class Insert, class Check>
void expectInsertionFollowsMode(const ModeCase& mode, MakeContainer makeContainer, Insert insert,
                                Check expectConsistent) {
    CmRef<Probe> anchor = makeProbe(10);
    CmRef<Probe> element = makeProbe(20);
    auto container = makeContainer();
    container->setOwnership(mode.mode);
    ASSERT_TRUE(container->add(handIn(*container, anchor.get())));
    Probe* handed = handIn(*container, element.get());
    const std::int32_t before = element->getRefCount();
    ASSERT_TRUE(insert(*container, anchor.get(), handed));
    EXPECT_EQ(element->getRefCount() - before, mode.insertDelta);
    EXPECT_TRUE(container->contains(element.get()));
    expectConsistent(*container);
    container.reset();
    // Whatever the container took, it gave back on destruction; nothing was over-released.
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(anchor->getRefCount(), 1);
}

// One removal under a mode from a container that holds `other` (value 10) then `element`
// (value 20): `removeElement(container, element, spare)` takes the element out and may
// destroy the container or put `spare` (value 30) in its place. The element's count
// moves by the mode's removeDelta and nothing is destroyed while the test holds it.
template <class MakeContainer, class Remove, class Check>
void expectRemovalFollowsMode(const ModeCase& mode, MakeContainer makeContainer,
                              Remove removeElement, Check expectConsistent) {
    int destroyed = 0;
    CmRef<Probe> spare = makeProbe(30, &destroyed);
    CmRef<Probe> other = makeProbe(10, &destroyed);
    CmRef<Probe> element = makeProbe(20, &destroyed);
    auto container = makeContainer();
    container->setOwnership(mode.mode);
    ASSERT_TRUE(container->add(handIn(*container, other.get())));
    ASSERT_TRUE(container->add(handIn(*container, element.get())));
    const std::int32_t before = element->getRefCount();

    removeElement(container, element.get(), spare.get());

    EXPECT_EQ(element->getRefCount() - before, mode.removeDelta);
    EXPECT_EQ(destroyed, 0);
    if (container) {
        EXPECT_FALSE(container->contains(element.get()));
        expectConsistent(*container);
    }
    container.reset();
    EXPECT_EQ(element->getRefCount(), 1);
    EXPECT_EQ(other->getRefCount(), 1);
    EXPECT_EQ(spare->getRefCount(), 1);
}

// Copies: mode, whether the copy holds clones, the change of the source element's count
// while the copy exists, and how many objects the copy's destruction destroys.
struct CopyCase {
    const char* label;
    std::uint16_t mode;
    bool clones;
    int heldDelta;
    int destroyedWithCopy;
};

// Parameter names in test listings instead of raw bytes.
inline void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.label; }

inline constexpr CopyCase kCopyCases[] = {
    {"ReferencesOnly", kCmReferencesOnly, false, 0, 0},
    {"Owning", kCmOwning, true, 0, 1},
    {"Sharing", kCmSharing, false, 1, 0},
};

// A way to copy a container: the kind of source it reads and how it makes the copy.
template <class List>
struct CopyWay {
    const char* label;
    CmContainer* (*makeSource)();
    List* (*copy)(const CmContainer& source);
};

template <class List>
void PrintTo(const CopyWay<List>& way, std::ostream* os) {
    *os << way.label;
}

// The copy of a source holding one element (value 7) takes the source's mode, holds a
// clone only in mode 1, and gives back on destruction what it took.
template <class List>
void expectCopyFollowsMode(const CopyCase& copyCase, const CopyWay<List>& way) {
    int destroyed = 0;
    CmRef<Probe> element = makeProbe(7, &destroyed);
    CmRef<CmContainer> source(way.makeSource());
    source->setOwnership(copyCase.mode);
    ASSERT_TRUE(source->add(handIn(*source, element.get())));
    const std::int32_t before = element->getRefCount();

    CmRef<List> copy(way.copy(*source));
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->getClassName(), List::classRecord.getName());
    EXPECT_EQ(copy->getOwnership(), copyCase.mode);
    ASSERT_EQ(copy->getCount(), 1);
    CmObject* copied = copy->at(0);
    EXPECT_EQ(copied != element.get(), copyCase.clones);
    EXPECT_TRUE(copied->isEqual(element.get()));
    EXPECT_EQ(element->getRefCount() - before, copyCase.heldDelta);
    copy.reset();
    EXPECT_EQ(destroyed, copyCase.destroyedWithCopy);
    EXPECT_EQ(element->getRefCount(), before);
}

// removeAtIterator during a walk takes out the even values, and the walk goes on to the
// others, which stay in order.
template <class Container, class Check>
void expectWalkRemovalKeepsTheRest(Check expectConsistent) {
    Container container;
    std::vector<CmRef<Probe>> probes = addNew(container, {1, 2, 3, 4, 5, 6});
    removeWhileWalking(container, isEven);
    EXPECT_EQ(valuesOf(container), (std::vector<int>{1, 3, 5}));
    expectConsistent(container);
}

// --- node lists ---------------------------------------------------------------------

// Look-ups find an equal object, but only that very object is removed.
template <class List>
void expectRemoveNeedsTheSameObject() {
    CmRef<Probe> held = makeProbe(5);
    CmRef<Probe> equal = makeProbe(5);
    List list;
    list.setOwnership(kCmSharing);
    ASSERT_TRUE(list.add(held.get()));
    EXPECT_EQ(list.findEqual(equal.get()), held.get());
    EXPECT_TRUE(list.containsEqual(equal.get()));
    EXPECT_EQ(list.countEqual(equal.get()), 1);
    EXPECT_FALSE(list.contains(equal.get()));
    EXPECT_FALSE(list.remove(equal.get()));
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(held->getRefCount(), 2);
    EXPECT_TRUE(list.remove(held.get()));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(list.remove(held.get()));
    EXPECT_FALSE(list.remove(nullptr));
    EXPECT_EQ(held->getRefCount(), 1);
}

// removeAt takes the object at the index out of the first node that holds it.
template <class List, class Check>
void expectRemoveAtTakesTheFirstNodeOfTheObject(Check expectConsistent) {
    CmRef<Probe> a = makeProbe(1);
    CmRef<Probe> b = makeProbe(2);
    List list;
    ASSERT_TRUE(list.append(a.get()));
    ASSERT_TRUE(list.append(b.get()));
    ASSERT_TRUE(list.append(a.get()));
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_TRUE(list.removeAt(2));  // the object at index 2 is first held at index 0
    EXPECT_EQ(valuesOf(list), (std::vector<int>{2, 1}));
    expectConsistent(list);
}

// --- intrusive lists ----------------------------------------------------------------
// `expectConsistent` checks the list's own links; `expectFree` checks that an element is
// in no list any more.

// One linking under a mode into a list that holds `heldValues` (the last one the
// anchor): `insert(list, anchor, element)` links the element (value 20). The element's
// count moves by the mode's insertDelta, and the list's destruction gives back every
// reference and frees the element.
template <class List, class P, class Insert, class Check, class Free>
void expectLinkingFollowsMode(const ModeCase& mode, std::initializer_list<int> heldValues,
                              Insert insert, Check expectConsistent, Free expectFree) {
    std::vector<CmRef<P>> held = makeProbes<P>(heldValues);
    CmRef<P> element = makeProbe<P>(20);
    {
        List list;
        list.setOwnership(mode.mode);
        for (const CmRef<P>& probe : held)
            ASSERT_TRUE(list.append(handIn(list, probe.get())));
        P* handed = handIn(list, element.get());
        const std::int32_t before = element->getRefCount();
        ASSERT_TRUE(insert(list, held.back().get(), handed));
        EXPECT_EQ(element->getRefCount() - before, mode.insertDelta);
        EXPECT_EQ(list.getCount(), static_cast<std::int32_t>(held.size()) + 1);
        EXPECT_TRUE(list.contains(element.get()));
        EXPECT_TRUE(element->isLinked());
        expectConsistent(list);
    }
    // Whatever the list took, it gave back on destruction; nothing was over-released.
    EXPECT_EQ(element->getRefCount(), 1);
    for (const CmRef<P>& probe : held)
        EXPECT_EQ(probe->getRefCount(), 1) << probe->value;
    expectFree(*element);
}

// One removal under a mode from a list that holds `heldValues`, among them the element
// (value 20): `removeElement(list, element, spare)` takes it out and may destroy the list
// or put `spare` (value 40) in its place. The element's count moves by the mode's
// removeDelta, it is free again, and nothing is destroyed while the test holds it.
template <class List, class P, class Remove, class Check, class Free>
void expectUnlinkingFollowsMode(const ModeCase& mode, std::initializer_list<int> heldValues,
                                Remove removeElement, Check expectConsistent, Free expectFree) {
    int destroyed = 0;
    CmRef<P> spare = makeProbe<P>(40, &destroyed);
    std::vector<CmRef<P>> held;
    P* element = nullptr;
    for (int value : heldValues) {
        held.push_back(makeProbe<P>(value, &destroyed));
        if (value == 20) element = held.back().get();
    }
    ASSERT_NE(element, nullptr);
    CmRef<List> list(new List);
    list->setOwnership(mode.mode);
    for (const CmRef<P>& probe : held)
        ASSERT_TRUE(list->append(handIn(*list, probe.get())));
    const std::int32_t before = element->getRefCount();

    removeElement(list, element, spare.get());

    EXPECT_EQ(element->getRefCount() - before, mode.removeDelta);
    EXPECT_EQ(destroyed, 0);
    expectFree(*element);
    if (list) {
        EXPECT_FALSE(list->contains(element));
        expectConsistent(*list);
    }
    list.reset();
    for (const CmRef<P>& probe : held)
        EXPECT_EQ(probe->getRefCount(), 1) << probe->value;
    EXPECT_EQ(spare->getRefCount(), 1);
}

// Where an element already stands in another list (the one valued 0 of `otherValues`).
struct LinkedPlace {
    const char* label;
    std::vector<int> otherValues;
};

// Parameter names in test listings instead of raw bytes.
inline void PrintTo(const LinkedPlace& c, std::ostream* os) { *os << c.label; }

// An element linked into a list must not be linked into another (or the same) one: its
// links would be overwritten and the first list broken. `insert(list, anchor, element)`
// must refuse it, and both lists stay as they were. The list holds `heldValues`, the
// last one the anchor.
template <class List, class P, class Insert, class Check>
void expectLinkedElementRefused(const ModeCase& mode, std::initializer_list<int> heldValues,
                                const LinkedPlace& place, Insert insert, Check expectConsistent) {
    const std::vector<int> listValues(heldValues);
    std::vector<CmRef<P>> held = makeProbes<P>(listValues);
    std::vector<CmRef<P>> otherProbes = makeProbes<P>(place.otherValues);
    P* element = nullptr;
    for (const CmRef<P>& probe : otherProbes) {
        if (probe->value == 0) element = probe.get();
    }
    ASSERT_NE(element, nullptr);
    List list;
    list.setOwnership(mode.mode);
    for (const CmRef<P>& probe : held)
        ASSERT_TRUE(list.append(handIn(list, probe.get())));
    List other;
    appendEach(other, otherProbes);
    const std::int32_t before = element->getRefCount();

    EXPECT_FALSE(insert(list, held.back().get(), element));

    EXPECT_EQ(element->getRefCount(), before);
    EXPECT_EQ(valuesOf(list), listValues);
    EXPECT_EQ(valuesOf(other), place.otherValues);
    expectConsistent(list);
    expectConsistent(other);
    // Nor may an element go into its own list a second time.
    EXPECT_FALSE(insert(list, held.back().get(), handIn(list, held.front().get())));
    if (list.getOwnership() == kCmOwning) held.front()->releaseCount();
    EXPECT_EQ(valuesOf(list), listValues);
    expectConsistent(list);
}

struct IntrusiveCopyCase {
    const char* label;
    std::uint16_t mode;
    bool intrusiveSource;  // else the elements come from a CmLinkedList, unlinked
    bool copied;           // whether the copy holds an element afterwards
    bool clones;
    int heldDelta;  // change of the source element's count while the copy exists
};

// Parameter names in test listings instead of raw bytes.
inline void PrintTo(const IntrusiveCopyCase& c, std::ostream* os) { *os << c.label; }

// Copying another intrusive list would link its very elements into a second list in
// modes 0 and 2: those elements are refused and the copy stays empty.
inline const IntrusiveCopyCase kIntrusiveCopyCases[] = {
    {"IntrusiveReferencesOnly", kCmReferencesOnly, true, false, false, 0},
    {"IntrusiveOwning", kCmOwning, true, true, true, 0},
    {"IntrusiveSharing", kCmSharing, true, false, false, 0},
    {"PlainReferencesOnly", kCmReferencesOnly, false, true, false, 0},
    {"PlainOwning", kCmOwning, false, true, true, 0},
    {"PlainSharing", kCmSharing, false, true, false, 1},
};

// Every case, by the copy-from-container constructor and by copyFrom.
inline auto intrusiveCopyParams() {
    return ::testing::Combine(::testing::ValuesIn(kIntrusiveCopyCases), ::testing::Bool());
}

struct IntrusiveCopyNames {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return std::string(std::get<0>(info.param).label) +
               (std::get<1>(info.param) ? "Constructor" : "CopyFrom");
    }
};

// A copy (by the copy-from-container constructor or by copyFrom) of a source holding one
// element (value 7) takes the source's mode, clones or refuses as the case says, leaves
// the source untouched, and gives back on destruction what it took.
template <class List, class P, class Check>
void expectIntrusiveCopyFollowsMode(const IntrusiveCopyCase& copyCase, bool useConstructor,
                                    Check expectConsistent) {
    int destroyed = 0;
    CmRef<P> element = makeProbe<P>(7, &destroyed);
    CmRef<CmContainer> source;
    if (copyCase.intrusiveSource)
        source.reset(new List);
    else
        source.reset(new CmLinkedList);
    source->setOwnership(copyCase.mode);
    ASSERT_TRUE(source->add(handIn(*source, element.get())));
    const std::int32_t before = element->getRefCount();
    {
        CmRef<List> copy;
        if (useConstructor) {
            copy.reset(new List(*source));
        } else {
            copy.reset(new List);
            EXPECT_EQ(copy->copyFrom(*source), copyCase.copied);
        }
        EXPECT_EQ(copy->getOwnership(), copyCase.mode);
        ASSERT_EQ(copy->getCount(), copyCase.copied ? 1 : 0);
        if (copyCase.copied) {
            EXPECT_EQ(copy->at(0) != element.get(), copyCase.clones);
            EXPECT_TRUE(copy->at(0)->isEqual(element.get()));
        }
        EXPECT_EQ(element->getRefCount() - before, copyCase.heldDelta);
        expectConsistent(*copy);
        // The source is untouched.
        EXPECT_EQ(source->getCount(), 1);
        EXPECT_EQ(source->at(0), element.get());
        EXPECT_EQ(valuesOf(*source), (std::vector<int>{7}));
        if (copyCase.intrusiveSource) expectConsistent(static_cast<List&>(*source));
        copy.reset();
        EXPECT_EQ(destroyed, copyCase.clones ? 1 : 0);
        EXPECT_EQ(element->getRefCount(), before);
    }
    source.reset();
    EXPECT_EQ(element->getRefCount(), 1);
}

// Assigning an owning list releases what the target held and links clones of the
// source's elements; assigning a list to itself changes nothing. A clone holds clones too.
template <class List, class P, class Check>
void expectOwningAssignmentReplaces(Check expectConsistent) {
    int destroyed = 0;
    List source;
    source.setOwnership(kCmOwning);
    ASSERT_TRUE(source.append(new P(1, &destroyed)));
    ASSERT_TRUE(source.append(new P(2, &destroyed)));
    List target;
    target.setOwnership(kCmOwning);
    ASSERT_TRUE(target.append(new P(9, &destroyed)));
    target = source;
    EXPECT_EQ(destroyed, 1);  // the old element went with removeAll
    EXPECT_EQ(valuesOf(target), (std::vector<int>{1, 2}));
    EXPECT_NE(target.at(0), source.at(0));
    EXPECT_TRUE(target.assign(target));
    EXPECT_EQ(valuesOf(target), (std::vector<int>{1, 2}));
    expectConsistent(target);

    CmRef<CmObject> clone(source.clone());
    EXPECT_STREQ(clone->getClassName(), List::classRecord.getName());
    EXPECT_EQ(valuesOf(*static_cast<List*>(clone.get())), (std::vector<int>{1, 2}));
    clone.reset();
    EXPECT_EQ(destroyed, 3);
}

// An owning list destroys each element that removeAtIterator takes out during a walk,
// and the walk goes on to the end.
template <class List, class P, class Check>
void expectOwningWalkRemovalDestroys(Check expectConsistent) {
    int destroyed = 0;
    List list;
    list.setOwnership(kCmOwning);
    for (int value = 1; value <= 6; ++value)
        ASSERT_TRUE(list.append(new P(value, &destroyed)));
    removeWhileWalking(list, isEven);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(valuesOf(list), (std::vector<int>{1, 3, 5}));
    expectConsistent(list);
}

}  // namespace TestSupport
