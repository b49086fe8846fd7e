#include "frame/source/collect/cmlinkedtree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/cmclassregistry.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "tests/support/containerprobe.h"

namespace {

using TestSupport::Probe;
using TestSupport::valuesBackwardsOf;
using TestSupport::valuesOf;

// Values of the tree R{A{A1,A2},B}.
enum LinkedTreeValue { kTreeR = 1, kTreeA = 10, kTreeA1 = 11, kTreeA2 = 12, kTreeB = 20 };

// R{A{A1,A2},B} of probes the test holds.
struct LinkedTreeSample {
    CmRef<Probe> r{new Probe(kTreeR)};
    CmRef<Probe> a{new Probe(kTreeA)};
    CmRef<Probe> a1{new Probe(kTreeA1)};
    CmRef<Probe> a2{new Probe(kTreeA2)};
    CmRef<Probe> b{new Probe(kTreeB)};

    void fill(CmLinkedTree& tree) {
        ASSERT_TRUE(tree.addUnder(r.get(), nullptr));
        ASSERT_TRUE(tree.addUnder(a.get(), r.get()));
        ASSERT_TRUE(tree.addUnder(a1.get(), a.get()));
        ASSERT_TRUE(tree.addUnder(a2.get(), a.get()));
        ASSERT_TRUE(tree.addUnder(b.get(), r.get()));
    }

    // Fills the tree in the mode; an owning tree adopts a reference, so each probe gets
    // one extra for it to take.
    void fillInMode(CmLinkedTree& tree, std::uint16_t mode) {
        tree.setOwnership(mode);
        if (mode == kCmOwning) {
            for (Probe* p : {r.get(), a.get(), a1.get(), a2.get(), b.get()})
                p->addRefCount();
        }
        fill(tree);
    }
};

// An element with sub-elements of its own, for addHierarchy.
class LinkedTreeGroup : public Probe, public CmTreeElement {
public:
    explicit LinkedTreeGroup(int value) : Probe(value) {}
    std::vector<CmObject*> parts;
    std::int32_t countSubElements() const override {
        return static_cast<std::int32_t>(parts.size());
    }
    CmObject* subElementAt(std::int32_t index) const override {
        return index >= 0 && index < countSubElements() ? parts[index] : nullptr;
    }
};

// The smallest archive that the tree can be handed.
class LinkedTreeNullArchive : public FBinaryArchive {
public:
    LinkedTreeNullArchive() : FBinaryArchive(nullptr, true) {}
    using FBinaryArchive::readObject;
    using FBinaryArchive::writeObject;
    bool writeObject(CmObject*, bool) override { return true; }
    CmObject* readObject(const char*, bool) override { return nullptr; }
};

TEST(LinkedTree, NextWalksDepthFirstAndPreviousWalksBack) {
    LinkedTreeSample sample;
    CmLinkedTree tree;
    sample.fill(tree);
    EXPECT_EQ(tree.getCount(), 5);
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{kTreeR, kTreeA, kTreeA1, kTreeA2, kTreeB}));
    EXPECT_EQ(valuesBackwardsOf(tree),
              (std::vector<int>{kTreeB, kTreeA2, kTreeA1, kTreeA, kTreeR}));
    std::unique_ptr<CmIterator> iterator = tree.newIterator();
    iterator->last();
    EXPECT_EQ(iterator->current(), sample.b.get());
    // In the middle: from A2 back to A1 and on to A.
    iterator->first();
    iterator->next();
    iterator->next();
    iterator->next();
    EXPECT_EQ(iterator->previous(), sample.a2.get());
    EXPECT_EQ(iterator->previous(), sample.a1.get());
    EXPECT_EQ(iterator->current(), sample.a.get());
    TestSupport::expectWalksAgree(tree);
}

TEST(LinkedTree, RemovingASubtreeInAnOwningTreeReleasesItsElements) {
    std::vector<int> destroyed;
    CmLinkedTree tree;
    tree.setOwnership(kCmOwning);
    auto* r = new Probe(kTreeR, 0, &destroyed);
    auto* a = new Probe(kTreeA, 0, &destroyed);
    ASSERT_TRUE(tree.addUnder(r, nullptr));
    ASSERT_TRUE(tree.addUnder(a, r));
    ASSERT_TRUE(tree.addUnder(new Probe(kTreeA1, 0, &destroyed), a));
    ASSERT_TRUE(tree.addUnder(new Probe(kTreeA2, 0, &destroyed), a));
    ASSERT_TRUE(tree.addUnder(new Probe(kTreeB, 0, &destroyed), r));
    EXPECT_TRUE(tree.remove(a));
    EXPECT_EQ(tree.getCount(), 2);
    EXPECT_EQ(destroyed, (std::vector<int>{kTreeA, kTreeA1, kTreeA2}));
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{kTreeR, kTreeB}));
    EXPECT_EQ(tree.countChildren(r), 1);
    tree.removeAll();
    EXPECT_EQ(destroyed.size(), 5u);
    EXPECT_EQ(tree.getRootNode(), nullptr);
}

TEST(LinkedTree, RemovalsFollowTheMode) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        LinkedTreeSample sample;
        {
            CmLinkedTree tree;
            sample.fillInMode(tree, mode.mode);
            const int held = 1 + (mode.mode == kCmReferencesOnly ? 0 : 1);
            EXPECT_EQ(sample.a1->getRefCount(), held);
            EXPECT_TRUE(tree.remove(sample.a.get()));
            EXPECT_EQ(sample.a->getRefCount(), 1);
            EXPECT_EQ(sample.a1->getRefCount(), 1);
            EXPECT_EQ(sample.a2->getRefCount(), 1);
            EXPECT_EQ(sample.b->getRefCount(), held);
        }
        EXPECT_EQ(sample.r->getRefCount(), 1);
        EXPECT_EQ(sample.b->getRefCount(), 1);
    }
}

TEST(LinkedTree, AddUnderNeedsAParentUnlessTheTreeIsEmpty) {
    CmRef<Probe> root(new Probe(1));
    CmRef<Probe> loose(new Probe(2));
    CmRef<Probe> stranger(new Probe(3));
    CmLinkedTree tree;
    EXPECT_FALSE(tree.addUnder(nullptr, nullptr));
    EXPECT_TRUE(tree.addUnder(root.get(), stranger.get()));  // empty: becomes the root
    EXPECT_EQ(tree.getRootNode()->getElement(), root.get());
    EXPECT_FALSE(tree.addUnder(loose.get(), nullptr));
    EXPECT_FALSE(tree.addUnder(loose.get(), stranger.get()));
    EXPECT_TRUE(tree.addUnder(loose.get(), root.get()));
    EXPECT_EQ(tree.getCount(), 2);
    EXPECT_EQ(loose->getRefCount(), 1);
}

TEST(LinkedTree, AddGoesBesideTheLastNodeOrUnderTheRoot) {
    CmLinkedTree tree;
    std::vector<CmRef<Probe>> p = TestSupport::makeProbes({1, 2, 3, 4, 5});
    ASSERT_TRUE(tree.add(p[0].get()));  // the root
    ASSERT_TRUE(tree.add(p[1].get()));  // the last node is the root: under it
    ASSERT_TRUE(tree.add(p[2].get()));  // beside 2
    ASSERT_TRUE(tree.addUnder(p[3].get(), p[2].get()));
    ASSERT_TRUE(tree.add(p[4].get()));  // the last node is 4: beside it, under 3
    EXPECT_EQ(tree.getParent(p[1].get()), p[0].get());
    EXPECT_EQ(tree.getParent(p[2].get()), p[0].get());
    EXPECT_EQ(tree.getParent(p[4].get()), p[2].get());
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(tree.add(nullptr));
}

TEST(LinkedTree, QueriesAboutParentsAndChildren) {
    LinkedTreeSample sample;
    CmRef<Probe> stranger(new Probe(99));
    CmLinkedTree tree;
    sample.fill(tree);
    EXPECT_EQ(tree.getParent(sample.a2.get()), sample.a.get());
    EXPECT_EQ(tree.getParent(sample.r.get()), nullptr);
    EXPECT_EQ(tree.getParent(stranger.get()), nullptr);
    EXPECT_EQ(tree.countChildren(sample.a.get()), 2);
    EXPECT_EQ(tree.countChildren(sample.b.get()), 0);
    EXPECT_EQ(tree.countChildren(stranger.get()), 0);

    struct ChildCase {
        CmObject* element;
        std::int32_t index;
        CmObject* expected;
    };
    const ChildCase cases[] = {
        {sample.r.get(), 0, sample.a.get()},  {sample.r.get(), 1, sample.b.get()},
        {sample.r.get(), 2, nullptr},         {sample.r.get(), -1, nullptr},
        {sample.a.get(), 1, sample.a2.get()}, {sample.b.get(), 0, nullptr},
        {stranger.get(), 0, nullptr},
    };
    for (const ChildCase& c : cases)
        EXPECT_EQ(tree.childAt(c.element, c.index), c.expected) << c.index;

    CmLinkedList children;
    EXPECT_TRUE(tree.collectChildren(children, sample.a.get()));
    EXPECT_EQ(valuesOf(children), (std::vector<int>{kTreeA1, kTreeA2}));
    EXPECT_TRUE(tree.collectChildren(children, stranger.get()));
    EXPECT_TRUE(tree.collectChildren(children, sample.b.get()));
    EXPECT_EQ(children.getCount(), 2);
}

TEST(LinkedTree, RemovingTheRootEmptiesTheTree) {
    LinkedTreeSample sample;
    CmLinkedTree tree;
    sample.fill(tree);
    CmRef<Probe> stranger(new Probe(99));
    EXPECT_FALSE(tree.remove(stranger.get()));
    EXPECT_FALSE(tree.remove(nullptr));
    EXPECT_TRUE(tree.remove(sample.r.get()));
    EXPECT_EQ(tree.getCount(), 0);
    EXPECT_EQ(tree.getRootNode(), nullptr);
    TestSupport::expectEmptyWalk(tree);
    // Still usable.
    EXPECT_TRUE(tree.add(sample.b.get()));
    EXPECT_EQ(tree.getCount(), 1);
}

TEST(LinkedTree, RemoveAtIteratorSkipsTheRemovedSubtree) {
    LinkedTreeSample sample;
    CmLinkedTree tree;
    sample.fill(tree);
    std::unique_ptr<CmIterator> iterator = tree.newIterator();
    iterator->next();  // on A
    EXPECT_TRUE(tree.removeAtIterator(*iterator));
    EXPECT_EQ(iterator->current(), sample.b.get());
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{kTreeR, kTreeB}));
    EXPECT_TRUE(tree.removeAt(1));
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{kTreeR}));
    EXPECT_FALSE(tree.removeAt(1));
    iterator->first();
    EXPECT_TRUE(tree.removeAtIterator(*iterator));
    EXPECT_TRUE(iterator->isDone());
    EXPECT_FALSE(tree.removeAtIterator(*iterator));
    EXPECT_TRUE(tree.isEmpty());
}

TEST(LinkedTree, CloneIsATreeOfItsOwnWithTheSameShape) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        LinkedTreeSample sample;
        CmLinkedTree tree;
        sample.fillInMode(tree, mode.mode);
        CmRef<CmObject> made(tree.clone());
        auto* clone = dynamic_cast<CmLinkedTree*>(made.get());
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->getCount(), 5);
        EXPECT_EQ(clone->getOwnership(), mode.mode);
        EXPECT_EQ(valuesOf(*clone), valuesOf(tree));
        EXPECT_EQ(clone->at(1) == sample.a.get(), mode.mode != kCmOwning);
        EXPECT_NE(clone->getRootNode(), tree.getRootNode());
        // Emptying the original leaves the clone whole.
        tree.removeAll();
        EXPECT_EQ(valuesOf(*clone), (std::vector<int>{kTreeR, kTreeA, kTreeA1, kTreeA2, kTreeB}));
        CmLinkedTree assigned;
        assigned = *clone;
        EXPECT_EQ(assigned.getCount(), 5);
        made.reset();
        EXPECT_EQ(valuesOf(assigned).size(), 5u);
        assigned.removeAll();
        EXPECT_EQ(sample.a1->getRefCount(), 1);
    }
}

TEST(LinkedTree, AddHierarchyAddsSubElementsBelowTheirElement) {
    CmRef<LinkedTreeGroup> top(new LinkedTreeGroup(1));
    CmRef<LinkedTreeGroup> middle(new LinkedTreeGroup(2));
    CmRef<Probe> leafA(new Probe(3));
    CmRef<Probe> leafB(new Probe(4));
    middle->parts = {leafA.get()};
    top->parts = {middle.get(), leafB.get()};
    CmLinkedTree tree;
    EXPECT_TRUE(tree.addHierarchy(top.get(), nullptr));
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(tree.getParent(leafA.get()), middle.get());
    EXPECT_EQ(tree.getParent(leafB.get()), top.get());
    // A null sub-element fails the whole, the rest is still added.
    CmLinkedTree other;
    middle->parts = {nullptr, leafA.get()};
    EXPECT_FALSE(other.addHierarchy(middle.get(), nullptr));
    EXPECT_EQ(valuesOf(other), (std::vector<int>{2, 3}));
}

TEST(LinkedTree, IsNotStoredInBinaryArchives) {
    LinkedTreeSample sample;
    CmLinkedTree tree;
    sample.fill(tree);
    LinkedTreeNullArchive archive;
    EXPECT_FALSE(tree.writeBinary(archive));
    EXPECT_FALSE(tree.readBinary(archive));
    EXPECT_EQ(tree.getCount(), 5);
}

TEST(LinkedTree, ClassRecordsAndCreationByName) {
    CmRef<CmObject> made(createObjectByName("CmLinkedTree"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("CmLinkedTree"));
    EXPECT_TRUE(made->isA("CmTree"));
    EXPECT_TRUE(made->isA("CmContainer"));
    EXPECT_FALSE(made->isTypeOf("CmTree"));
    EXPECT_EQ(static_cast<CmLinkedTree*>(made.get())->getCount(), 0);
    CmClassRecord* tree = findClassRecord("CmTree");
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->getParent(), nullptr);
    EXPECT_STREQ(tree->getParent()->getName(), "CmContainer");
    EXPECT_EQ(createObjectByName("CmTree"), nullptr);  // abstract
}

}  // namespace
