#include "frame/source/collect/cmbtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/source/base/cmclassregistry.h"
#include "frame/source/collect/cmseek.h"
#include "tests/support/containerprobe.h"

namespace {

using TestSupport::Probe;
using TestSupport::valueOf;
using TestSupport::valuesOf;

// Checks every invariant of the tree in one pass over its nodes (linear in the
// count) and returns the number of keys; failures are reported with the depth. The
// checks are plain comparisons that reach the test framework only when one fails: the
// random test runs this after every one of its steps.
struct BTreeChecker {
    const CmBTree& tree;
    int leafDepth = -1;
    std::int32_t keys = 0;

    static void fail(const char* what, int depth) { FAIL() << what << " at depth " << depth; }

    void node(const CmBTreeNode* n, const CmBTreeNode* parent, int depth, const CmObject* low,
              const CmObject* high) {
        if (n->parent != parent) return fail("wrong parent link", depth);
        const std::int32_t order = tree.getOrder();
        if (n->keyCount < (parent ? tree.minimumKeys() : 1)) fail("too few keys", depth);
        if (n->keyCount > order - 1) return fail("too many keys", depth);
        keys += n->keyCount;
        for (std::int32_t i = 0; i < n->keyCount; ++i) {
            if (!n->keys[i]) return fail("null key", depth);
            if (i > 0 && n->keys[i - 1]->compare(n->keys[i]) > 0) fail("keys out of order", depth);
            if (low && low->compare(n->keys[i]) > 0) fail("key below its separator", depth);
            if (high && n->keys[i]->compare(high) > 0) fail("key above its separator", depth);
        }
        for (std::int32_t i = n->keyCount; i < order; ++i)
            if (n->keys[i]) fail("key slot past the count in use", depth);
        for (std::int32_t i = n->keyCount + 1; i <= order; ++i)
            if (n->children[i]) fail("child slot past the count in use", depth);
        if (n->isLeaf()) {
            for (std::int32_t i = 0; i <= n->keyCount; ++i)
                if (n->children[i]) fail("leaf with a child", depth);
            if (leafDepth < 0) leafDepth = depth;
            if (depth != leafDepth) fail("leaves at different depths", depth);
            return;
        }
        for (std::int32_t i = 0; i <= n->keyCount; ++i) {
            if (!n->children[i]) return fail("missing child", depth);
            node(n->children[i], n, depth + 1, i == 0 ? low : n->keys[i - 1],
                 i == n->keyCount ? high : n->keys[i]);
        }
    }

    void run() {
        if (!tree.getRootNode()) {
            EXPECT_EQ(tree.getCount(), 0);
            return;
        }
        node(tree.getRootNode(), nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(keys, tree.getCount());
    }
};

void expectValidBTree(const CmBTree& tree) {
    BTreeChecker checker{tree};
    checker.run();
}

// The key counts of every node, level by level.
void collectBTreeKeyCounts(const CmBTreeNode* node, std::vector<std::int32_t>& counts) {
    if (!node) return;
    counts.push_back(node->keyCount);
    if (node->isLeaf()) return;
    for (std::int32_t i = 0; i <= node->keyCount; ++i)
        collectBTreeKeyCounts(node->children[i], counts);
}

TEST(BTree, OrderThreeFilledAscendingIteratesInOrderWithOneOrTwoKeysANode) {
    CmBTree tree(3);
    tree.setOwnership(kCmOwning);
    for (int value = 1; value <= 7; ++value)
        ASSERT_TRUE(tree.add(new Probe(value)));
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(TestSupport::valuesBackwardsOf(tree), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
    std::vector<std::int32_t> counts;
    collectBTreeKeyCounts(tree.getRootNode(), counts);
    ASSERT_FALSE(counts.empty());
    for (std::int32_t keys : counts) {
        EXPECT_GE(keys, 1);
        EXPECT_LE(keys, 2);
    }
    expectValidBTree(tree);
    TestSupport::expectWalksAgree(tree);
}

TEST(BTree, OrdersBelowThreeBecomeThree) {
    for (std::int32_t asked : {-4, 0, 1, 2}) {
        CmBTree tree(asked);
        EXPECT_EQ(tree.getOrder(), 3) << asked;
    }
    EXPECT_EQ(CmBTree(4).getOrder(), 4);
}

TEST(BTree, MinimumKeysFollowTheOrder) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}};
    for (const auto& [order, minimum] : cases)
        EXPECT_EQ(CmBTree(order).minimumKeys(), minimum) << order;
}

TEST(BTree, CreatedByNameIsAnEmptyTreeOfOrderThree) {
    CmRef<CmObject> made(createObjectByName("CmBTree"));
    ASSERT_TRUE(made);
    auto* tree = dynamic_cast<CmBTree*>(made.get());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getOrder(), 3);
    EXPECT_TRUE(tree->isEmpty());
    EXPECT_EQ(tree->getRootNode(), nullptr);
    EXPECT_TRUE(tree->isA("CmContainer"));
    EXPECT_FALSE(tree->isTypeOf("CmContainer"));
}

TEST(BTree, EqualElementsAreAllKeptInOrderOfInsertion) {
    for (std::int32_t order : {3, 4, 5}) {
        CmBTree tree(order);
        tree.setOwnership(kCmOwning);
        // Many equal keys force splits among them.
        for (int tag = 0; tag < 20; ++tag) {
            ASSERT_TRUE(tree.add(new Probe(5, tag)));
            ASSERT_TRUE(tree.add(new Probe(tag % 2 == 0 ? 1 : 9, tag)));
        }
        std::vector<int> tagsOfFives;
        for (CmObject* element : TestSupport::elementsOf(tree)) {
            auto* probe = static_cast<Probe*>(element);
            if (probe->value == 5) tagsOfFives.push_back(probe->tag);
        }
        std::vector<int> expected(20);
        for (int i = 0; i < 20; ++i)
            expected[i] = i;
        EXPECT_EQ(tagsOfFives, expected) << "order " << order;
        Probe five(5);
        EXPECT_EQ(tree.countEqual(&five), 20);
        expectValidBTree(tree);
    }
}

TEST(BTree, LookUpsAskTheProbesCompare) {
    CmBTree tree;
    std::vector<CmRef<Probe>> probes = TestSupport::addNew(tree, {4, 8, 15, 16, 23, 42});
    Probe sixteen(16);
    Probe missing(17);
    EXPECT_EQ(tree.findEqual(&sixteen), probes[3].get());
    EXPECT_TRUE(tree.containsEqual(&sixteen));
    EXPECT_EQ(tree.findEqual(&missing), nullptr);
    EXPECT_FALSE(tree.containsEqual(&missing));
    EXPECT_EQ(tree.countEqual(&missing), 0);
    EXPECT_EQ(tree.findEqual(nullptr), nullptr);
    EXPECT_EQ(tree.countEqual(nullptr), 0);
    EXPECT_FALSE(tree.add(nullptr));
    EXPECT_FALSE(tree.remove(nullptr));
    EXPECT_FALSE(tree.remove(&missing));
    EXPECT_TRUE(tree.contains(probes[5].get()));
    EXPECT_FALSE(tree.contains(&sixteen));  // equal, but not that object
    EXPECT_EQ(tree.indexOf(&sixteen), 3);
    EXPECT_EQ(tree.getCount(), 6);
}

TEST(BTree, RemoveTakesAnEqualElementRemoveAtTheVeryObject) {
    CmBTree tree;
    CmRef<Probe> first(new Probe(3, 1));
    CmRef<Probe> second(new Probe(3, 2));
    std::vector<CmRef<Probe>> others = TestSupport::addNew(tree, {1, 2, 4, 5});
    ASSERT_TRUE(tree.add(first.get()));
    ASSERT_TRUE(tree.add(second.get()));
    // removeAt(3) names the second 3 (tag 2): that very object goes.
    EXPECT_EQ(tree.at(3), second.get());
    EXPECT_TRUE(tree.removeAt(3));
    EXPECT_EQ(TestSupport::tagsOf(tree), (std::vector<int>{0, 0, 1, 0, 0}));
    Probe three(3);
    EXPECT_TRUE(tree.remove(&three));
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_FALSE(tree.remove(&three));
    EXPECT_FALSE(tree.removeAt(4));
    EXPECT_FALSE(tree.removeAt(-1));
    expectValidBTree(tree);
}

TEST(BTree, RemovingEveryElementLeavesANullRoot) {
    for (std::int32_t order : {3, 4, 5, 8}) {
        int destroyed = 0;
        CmBTree tree(order);
        tree.setOwnership(kCmOwning);
        for (int value = 0; value < 50; ++value)
            ASSERT_TRUE(tree.add(new Probe((value * 37) % 50, &destroyed)));
        for (int value = 0; value < 50; ++value) {
            Probe probe((value * 11) % 50);
            ASSERT_TRUE(tree.remove(&probe)) << value;
            expectValidBTree(tree);
        }
        EXPECT_EQ(destroyed, 50);
        EXPECT_TRUE(tree.isEmpty());
        EXPECT_EQ(tree.getRootNode(), nullptr);
        TestSupport::expectEmptyWalk(tree);
    }
}

// 10,000 random insertions and removals agree with std::multiset after every step, and
// the tree stays valid throughout. Keys come from a small range, so the tree stays
// small, holds many equal keys and both grows and shrinks.
TEST(BTree, RandomInsertionsAndRemovalsAgreeWithMultiset) {
    for (std::int32_t order : {3, 4, 5, 6}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const int steps = order == 3 ? 10000 : 2500;
        std::mt19937 random(20261217u + static_cast<unsigned>(order));
        std::uniform_int_distribution<int> keyOf(0, 40);
        std::uniform_int_distribution<int> actionOf(0, 99);
        int destroyed = 0;
        int made = 0;
        CmBTree tree(order);
        tree.setOwnership(kCmOwning);
        std::multiset<int> model;
        for (int step = 0; step < steps; ++step) {
            const int action = actionOf(random);
            const int key = keyOf(random);
            if (action < 50 || model.empty()) {
                ASSERT_TRUE(tree.add(new Probe(key, &destroyed)));
                ++made;
                model.insert(key);
            } else if (action < 75) {
                Probe probe(key);
                const bool held = model.count(key) > 0;
                ASSERT_EQ(tree.remove(&probe), held) << "step " << step;
                if (held) model.erase(model.find(key));
            } else if (action < 90) {
                const std::int32_t index = key % tree.getCount();
                const int value = valueOf(tree.at(index));
                ASSERT_TRUE(tree.removeAt(index)) << "step " << step;
                model.erase(model.find(value));
            } else {
                std::unique_ptr<CmIterator> iterator = tree.newIterator();
                CmObject* target = advanceBy(*iterator, key % tree.getCount());
                const int value = valueOf(target);
                ASSERT_TRUE(tree.removeAtIterator(*iterator)) << "step " << step;
                model.erase(model.find(value));
            }
            ASSERT_NO_FATAL_FAILURE(expectValidBTree(tree)) << "step " << step;
            ASSERT_EQ(valuesOf(tree), std::vector<int>(model.begin(), model.end()))
                << "step " << step;
            ASSERT_EQ(made - destroyed, tree.getCount());
        }
        tree.removeAll();
        EXPECT_EQ(destroyed, made);
    }
}

TEST(BTree, RemoveAtIteratorMovesTheIteratorToTheFollowingElement) {
    CmBTree tree(3);
    std::vector<CmRef<Probe>> probes =
        TestSupport::addNew(tree, {9, 1, 8, 2, 7, 3, 6, 4, 5, 10, 12, 11, 14, 13});
    TestSupport::removeWhileWalking(tree, TestSupport::isEven);
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{1, 3, 5, 7, 9, 11, 13}));
    expectValidBTree(tree);
    // An iterator of another kind: the object is found by identity.
    CmBTree other;
    ASSERT_TRUE(other.add(probes[0].get()));
    std::unique_ptr<CmIterator> foreign = other.newIterator();
    EXPECT_TRUE(tree.removeAtIterator(*foreign));
    EXPECT_EQ(valuesOf(tree), (std::vector<int>{1, 3, 5, 7, 11, 13}));
}

TEST(BTree, OwnershipModesOnInsertionAndEveryRemoval) {
    using Remove = void (*)(CmBTree&, Probe*);
    const std::pair<const char*, Remove> removals[] = {
        {"Remove", [](CmBTree& t, Probe* e) { EXPECT_TRUE(t.remove(e)); }},
        {"RemoveAt", [](CmBTree& t, Probe*) { EXPECT_TRUE(t.removeAt(1)); }},
        {"RemoveAtIterator",
         [](CmBTree& t, Probe*) {
             std::unique_ptr<CmIterator> iterator = t.newIterator();
             iterator->next();
             EXPECT_TRUE(t.removeAtIterator(*iterator));
         }},
        {"RemoveAll", [](CmBTree& t, Probe*) { t.removeAll(); }},
    };
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        for (const auto& [label, removal] : removals) {
            SCOPED_TRACE(std::string(mode.label) + " " + label);
            CmRef<Probe> low(new Probe(10));
            CmRef<Probe> element(new Probe(20));
            {
                CmBTree tree;
                tree.setOwnership(mode.mode);
                ASSERT_TRUE(tree.add(TestSupport::handIn(tree, low.get())));
                ASSERT_TRUE(tree.add(TestSupport::handIn(tree, element.get())));
                EXPECT_EQ(element->getRefCount(),
                          1 + (mode.mode == kCmOwning ? 1 : 0) + mode.insertDelta);
                const int before = element->getRefCount();
                removal(tree, element.get());
                EXPECT_EQ(element->getRefCount(), before + mode.removeDelta);
            }
            // The tree's destruction gave back what it took.
            EXPECT_EQ(low->getRefCount(), 1);
            EXPECT_EQ(element->getRefCount(), 1);
        }
    }
}

TEST(BTree, CopiesKeepTheOrderAndFollowTheMode) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        CmBTree source(5);
        source.setOwnership(mode.mode);
        std::vector<CmRef<Probe>> probes = TestSupport::makeProbes({3, 1, 2});
        for (const CmRef<Probe>& probe : probes)
            ASSERT_TRUE(source.add(TestSupport::handIn(source, probe.get())));

        CmBTree copy(source);
        CmRef<CmObject> cloned(source.clone());
        auto* clone = dynamic_cast<CmBTree*>(cloned.get());
        ASSERT_NE(clone, nullptr);
        CmBTree assigned(7);
        assigned = source;
        CmBTree fromList(static_cast<const CmContainer&>(source));
        for (const CmBTree* made : {&copy, clone, &assigned}) {
            EXPECT_EQ(made->getOrder(), 5);
            EXPECT_EQ(made->getOwnership(), mode.mode);
            EXPECT_EQ(valuesOf(*made), (std::vector<int>{1, 2, 3}));
            // Clones only in mode 1.
            EXPECT_EQ(made->at(0) == probes[1].get(), mode.mode != kCmOwning);
        }
        EXPECT_EQ(fromList.getOrder(), 3);
        EXPECT_EQ(valuesOf(fromList), (std::vector<int>{1, 2, 3}));
        const CmBTree& same = assigned;
        assigned = same;  // self-assignment keeps everything
        EXPECT_EQ(valuesOf(assigned), (std::vector<int>{1, 2, 3}));
    }
}

}  // namespace
