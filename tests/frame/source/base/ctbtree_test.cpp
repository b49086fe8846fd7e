#include "frame/source/base/ctbtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Looks inside a tree to check its shape; only the tests use it.
struct CmTBTreeTestAccess {
    // The keys in brackets by node, e.g. "((1)2(3))4((5)6(7))".
    template <typename T, typename O, typename Print>
    static std::string shape(const CmTBTree<T, O>& tree, Print print) {
        return tree.root ? nodeShape<T, O>(tree.root, print) : std::string();
    }

    // Checks the structure: every leaf at one depth, one or two keys per node (the root
    // may hold one), parent links, keys in order, the count. Empty string when sound.
    template <typename T, typename O>
    static std::string problems(const CmTBTree<T, O>& tree) {
        using Node = typename CmTBTree<T, O>::Node;
        if (!tree.root) return tree.count == 0 ? "" : "no root but a count";
        if (tree.root->parent) return "root has a parent";
        std::string found;
        int leafDepth = -1;
        std::int32_t keys = 0;
        const T* previous = nullptr;
        auto walk = [&](auto& self, const Node* node, int depth) -> void {
            if (node->count < 1 || node->count > 2) found += "bad key count;";
            keys += node->count;
            for (int i = 0; i <= node->count; ++i) {
                const Node* child = node->children[i];
                if (node->isLeaf() != (child == nullptr)) found += "mixed children;";
                if (child) {
                    if (child->parent != node) found += "bad parent;";
                    self(self, child, depth + 1);
                }
                if (i < node->count) {
                    if (previous && tree.keyOrder(*previous, node->keys[i]) > 0) found += "order;";
                    previous = &node->keys[i];
                }
            }
            for (int i = node->count + 1; i <= 3; ++i) {
                if (node->children[i]) found += "stale child;";
            }
            if (node->isLeaf()) {
                if (leafDepth < 0) leafDepth = depth;
                if (leafDepth != depth) found += "uneven leaves;";
            }
        };
        walk(walk, tree.root, 0);
        if (keys != tree.count) found += "count;";
        return found;
    }

private:
    template <typename T, typename O, typename Node, typename Print>
    static std::string nodeShape(const Node* node, Print print) {
        std::string text;
        for (int i = 0; i <= node->count; ++i) {
            if (node->children[i]) text += "(" + nodeShape<T, O>(node->children[i], print) + ")";
            if (i < node->count) text += print(node->keys[i]);
        }
        return text;
    }
};

namespace {

// Values that compare by key only; the tag tells equal keys apart.
using CtbTagged = std::pair<int, int>;
struct CtbKeyOrder {
    int operator()(const CtbTagged& a, const CtbTagged& b) const {
        return a.first < b.first ? -1 : (b.first < a.first ? 1 : 0);
    }
};
using CtbTaggedTree = CmTBTree<CtbTagged, CtbKeyOrder>;

// An order with state, to see that create() carries it over.
struct CtbDirectedOrder {
    bool descending = false;
    int operator()(int a, int b) const {
        int relation = a < b ? -1 : (b < a ? 1 : 0);
        return descending ? -relation : relation;
    }
};

template <typename T, typename O>
std::vector<T> ctbForward(CmTBTree<T, O>& tree) {
    std::vector<T> values;
    std::unique_ptr<CmTIterator<T>> walker = tree.newIterator();
    while (!walker->isDone())
        values.push_back(*walker->next());
    return values;
}

template <typename T, typename O>
std::vector<T> ctbBackward(CmTBTree<T, O>& tree) {
    std::vector<T> values;
    std::unique_ptr<CmTIterator<T>> walker = tree.newIterator();
    walker->last();
    while (!walker->isDone())
        values.push_back(*walker->previous());
    return values;
}

std::string ctbPrintString(const std::string& value) { return value; }
std::string ctbPrintInt(int value) { return std::to_string(value); }

}  // namespace

TEST(CmTBTreeTest, KeysComeOutInAscendingOrder) {
    CmTBTree<std::string> tree;
    for (const char* key : {"C", "A", "B", "D", "E"})
        EXPECT_TRUE(tree.add(key));
    EXPECT_EQ(tree.getCount(), 5);
    const std::vector<std::string> ascending = {"A", "B", "C", "D", "E"};
    EXPECT_EQ(ctbForward(tree), ascending);
    const std::vector<std::string> descending = {"E", "D", "C", "B", "A"};
    EXPECT_EQ(ctbBackward(tree), descending);
    EXPECT_EQ(CmTBTreeTestAccess::problems(tree), "");
}

TEST(CmTBTreeTest, FullNodesSplitAtTheMiddleKey) {
    struct Case {
        std::vector<int> keys;
        const char* shape;
    };
    const Case cases[] = {
        {{1}, "1"},
        {{2, 1}, "12"},
        {{1, 2, 3}, "(1)2(3)"},
        {{3, 1, 2, 4, 5}, "(1)2(3)4(5)"},
        {{1, 2, 3, 4, 5, 6, 7}, "((1)2(3))4((5)6(7))"},
        {{7, 6, 5, 4, 3, 2, 1}, "((1)2(3))4((5)6(7))"},
        {{4, 2, 6, 1, 3, 5, 7}, "((1)2(3))4((5)6(7))"},
        {{1, 2, 3, 4, 5, 6}, "(1)2(3)4(56)"},
    };
    for (const Case& c : cases) {
        CmTBTree<int> tree;
        for (int key : c.keys)
            tree.add(key);
        EXPECT_EQ(CmTBTreeTestAccess::shape(tree, ctbPrintInt), c.shape);
        EXPECT_EQ(CmTBTreeTestAccess::problems(tree), "");
    }

    CmTBTree<std::string> letters;
    for (const char* key : {"C", "A", "B", "D", "E"})
        letters.add(key);
    EXPECT_EQ(CmTBTreeTestAccess::shape(letters, ctbPrintString), "(A)B(C)D(E)");
}

TEST(CmTBTreeTest, EqualKeysFollowInInsertionOrder) {
    CtbTaggedTree tree;
    const std::vector<CtbTagged> added = {{3, 0}, {2, 1}, {4, 2}, {2, 3},
                                          {1, 4}, {2, 5}, {5, 6}, {2, 7}};
    for (const CtbTagged& value : added)
        tree.add(value);
    const std::vector<CtbTagged> expected = {{1, 4}, {2, 1}, {2, 3}, {2, 5},
                                             {2, 7}, {3, 0}, {4, 2}, {5, 6}};
    EXPECT_EQ(ctbForward(tree), expected);
    EXPECT_EQ(tree.countEqual({2, -1}), 4);
    EXPECT_EQ(CmTBTreeTestAccess::problems(tree), "");
}

TEST(CmTBTreeTest, FindAnswersTheFirstEqualKeyOnTheWayDown) {
    // Three equal keys split into (a)b(c): the root's key is met first.
    CtbTaggedTree tree;
    tree.add({5, 0});
    tree.add({5, 1});
    tree.add({5, 2});
    ASSERT_EQ(CmTBTreeTestAccess::shape(
                  tree, [](const CtbTagged& v) { return std::to_string(v.second); }),
              "(0)1(2)");
    EXPECT_EQ(tree.find({5, -1})->second, 1);
    EXPECT_TRUE(tree.contains({5, -1}));
    EXPECT_EQ(tree.countEqual({5, -1}), 3);
}

TEST(CmTBTreeTest, FailedLookupsAnswerAFreshSpareElement) {
    CmTBTree<std::string> tree;
    for (const char* key : {"b", "d", "f"})
        tree.add(key);

    std::string* missing = tree.find("c");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(*missing, "");
    *missing = "scribbled";
    // The spare is not part of the tree and a later failure answers it clean.
    EXPECT_EQ(*tree.find("e"), "");
    EXPECT_EQ(tree.getCount(), 3);
    EXPECT_FALSE(tree.contains(""));
    EXPECT_EQ(tree.countEqual(""), 0);

    for (int index : {-1, 3, 100}) {
        std::string* element = tree.at(index);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(*element, "") << index;
    }
    EXPECT_EQ(*tree.at(0), "b");
    EXPECT_EQ(*tree.at(2), "f");
    EXPECT_EQ(*tree.find("d"), "d");
    EXPECT_EQ(tree.find("d"), tree.at(1));  // the stored element itself
}

TEST(CmTBTreeTest, IteratorStepsBothWaysAndStopsAtTheEnds) {
    CmTBTree<int> tree;
    std::unique_ptr<CmTIterator<int>> empty = tree.newIterator();
    EXPECT_TRUE(empty->isDone());
    EXPECT_EQ(empty->next(), nullptr);
    EXPECT_EQ(empty->current(), nullptr);
    empty->last();
    EXPECT_TRUE(empty->isDone());

    for (int key = 1; key <= 20; ++key)
        tree.add(key);
    std::unique_ptr<CmTIterator<int>> walker = tree.newIterator();
    EXPECT_EQ(walker->getContainer(), &tree);
    EXPECT_EQ(*walker->current(), 1);
    EXPECT_EQ(*walker->previous(), 1);
    EXPECT_TRUE(walker->isDone());  // nothing before the first key
    walker->last();
    EXPECT_EQ(*walker->next(), 20);
    EXPECT_TRUE(walker->isDone());
    walker->first();
    EXPECT_EQ(*walker->next(), 1);
    EXPECT_EQ(*walker->next(), 2);
    EXPECT_EQ(*walker->previous(), 3);
    EXPECT_EQ(*walker->current(), 2);
}

TEST(CmTBTreeTest, CountEqualFindsDuplicatesAcrossLevels) {
    CmTBTree<int> tree;
    for (int round = 0; round < 40; ++round) {
        tree.add(round % 9);
        tree.add(5);
    }
    EXPECT_EQ(tree.countEqual(5), 40 + 4);
    EXPECT_EQ(tree.countEqual(0), 5);
    EXPECT_EQ(tree.countEqual(9), 0);
    EXPECT_EQ(tree.countEqual(-1), 0);
    EXPECT_EQ(CmTBTreeTestAccess::problems(tree), "");
}

TEST(CmTBTreeTest, RemovalByValueIndexAndIterator) {
    CmTBTree<int> tree;
    for (int key = 0; key < 10; ++key)
        tree.add(key);

    EXPECT_FALSE(tree.remove(42));
    EXPECT_TRUE(tree.remove(4));
    EXPECT_FALSE(tree.removeAt(-1));
    EXPECT_FALSE(tree.removeAt(9));
    EXPECT_TRUE(tree.removeAt(0));  // the 0
    EXPECT_TRUE(tree.removeAt(7));  // the 9, last of eight
    EXPECT_EQ(ctbForward(tree), (std::vector<int>{1, 2, 3, 5, 6, 7, 8}));

    std::unique_ptr<CmTIterator<int>> walker = tree.newIterator();
    walker->next();
    walker->next();  // now on 3
    EXPECT_TRUE(tree.removeAtIterator(*walker));
    EXPECT_TRUE(walker->isDone());
    EXPECT_FALSE(tree.removeAtIterator(*walker));  // nothing current any more
    EXPECT_EQ(ctbForward(tree), (std::vector<int>{1, 2, 5, 6, 7, 8}));
    EXPECT_EQ(tree.getCount(), 6);

    CmTBTree<int> other;
    other.add(1);
    std::unique_ptr<CmTIterator<int>> foreign = other.newIterator();
    EXPECT_FALSE(tree.removeAtIterator(*foreign));
    EXPECT_EQ(tree.getCount(), 6);
    EXPECT_EQ(CmTBTreeTestAccess::problems(tree), "");

    tree.removeAll();
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_TRUE(tree.newIterator()->isDone());
    EXPECT_TRUE(tree.add(3));
    EXPECT_EQ(ctbForward(tree), std::vector<int>{3});
}

TEST(CmTBTreeTest, CreateMakesAnEmptyTreeWithTheSameOrder) {
    CmTBTree<int, CtbDirectedOrder> tree(CtbDirectedOrder{true});
    tree.add(1);
    std::unique_ptr<CmTContainer<int>> made = tree.create();
    EXPECT_TRUE(made->isEmpty());
    for (int key : {2, 9, 4})
        made->add(key);
    EXPECT_EQ(*made->at(0), 9);
    EXPECT_EQ(*made->at(2), 2);
    EXPECT_EQ(tree.getCount(), 1);
}

TEST(CmTBTreeTest, RandomChangesMatchAMultiset) {
    std::mt19937 random(20240611);
    CmTBTree<int> tree;
    std::multiset<int> reference;
    for (int step = 0; step < 20000; ++step) {
        int key = static_cast<int>(random() % 200);
        unsigned action = random() % 10;
        if (action < 5 || reference.empty()) {
            ASSERT_TRUE(tree.add(key));
            reference.insert(key);
        } else if (action < 8) {
            bool held = reference.count(key) > 0;
            ASSERT_EQ(tree.remove(key), held) << "step " << step;
            if (held) reference.erase(reference.find(key));
        } else {
            auto index = static_cast<std::int32_t>(random() % reference.size());
            ASSERT_TRUE(tree.removeAt(index));
            reference.erase(std::next(reference.begin(), index));
        }
        if (step % 97 == 0 || step > 19900) {
            ASSERT_EQ(CmTBTreeTestAccess::problems(tree), "") << "step " << step;
            ASSERT_EQ(ctbForward(tree), std::vector<int>(reference.begin(), reference.end()));
        }
        ASSERT_EQ(tree.getCount(), static_cast<std::int32_t>(reference.size()));
        ASSERT_EQ(tree.countEqual(key), static_cast<std::int32_t>(reference.count(key)));
    }
    // Empty it completely through removals, checking on the way.
    while (!reference.empty()) {
        int key = *std::next(reference.begin(), static_cast<long>(random() % reference.size()));
        ASSERT_TRUE(tree.remove(key));
        reference.erase(reference.find(key));
        ASSERT_EQ(CmTBTreeTestAccess::problems(tree), "");
    }
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_TRUE(tree.newIterator()->isDone());
}

TEST(CmTBTreeTest, RandomChangesKeepEqualKeysInInsertionOrder) {
    std::mt19937 random(7);
    CtbTaggedTree tree;
    std::vector<CtbTagged> reference;  // sorted by key, equal keys by insertion
    for (int step = 0; step < 6000; ++step) {
        int key = static_cast<int>(random() % 12);
        if (random() % 3 != 0 || reference.empty()) {
            CtbTagged value{key, step};
            tree.add(value);
            auto place = std::upper_bound(
                reference.begin(), reference.end(), value,
                [](const CtbTagged& a, const CtbTagged& b) { return a.first < b.first; });
            reference.insert(place, value);
        } else if (random() % 2 == 0) {
            CtbTagged* found = tree.find({key, -1});
            if (!tree.contains({key, -1})) continue;
            CtbTagged removed = *found;
            ASSERT_TRUE(tree.remove({key, -1}));
            reference.erase(std::find(reference.begin(), reference.end(), removed));
        } else {
            std::unique_ptr<CmTIterator<CtbTagged>> walker = tree.newIterator();
            auto index = static_cast<long>(random() % reference.size());
            for (long i = 0; i < index; ++i)
                walker->next();
            ASSERT_TRUE(tree.removeAtIterator(*walker));
            reference.erase(reference.begin() + index);
        }
        if (step % 50 == 0) {
            ASSERT_EQ(CmTBTreeTestAccess::problems(tree), "") << "step " << step;
            ASSERT_EQ(ctbForward(tree), reference) << "step " << step;
        }
    }
    EXPECT_EQ(ctbForward(tree), reference);
    std::vector<CtbTagged> backward = reference;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(ctbBackward(tree), backward);
}
