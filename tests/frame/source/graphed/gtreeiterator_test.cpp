#include "frame/source/graphed/gtreeiterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/graphed/gtree.h"
#include "frame/source/graphed/gtreeinformer.h"
#include "frame/source/gui/gmodel.h"
#include "tests/frame/source/graphed/treetestinformer.h"

namespace {

using TreeTest::entryText;
using TreeTest::Informer;
using TreeTest::ModelPool;
using WalkTexts = std::vector<std::string>;

// root
//   a            folder (0x200), open
//     a1         plain
//       a1x      plain
//     a2         folder, closed, with a child
//       a2x      plain
//   b            plain, open
//     b1         folder
//   c            folder, no children
class GTreeWalkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tree.reset(new GTree("root"));
        root = tree->getRoot();
        a = add(root, "a", true);
        a1 = add(a, "a1", false);
        a1x = add(a1, "a1x", false);
        a2 = add(a, "a2", true);
        a2x = add(a2, "a2x", false);
        b = add(root, "b", false);
        b1 = add(b, "b1", true);
        c = add(root, "c", true);
        for (GTreeEntry* open : {root, a, a1, b})
            open->setFlags(GTreeEntry::kOpen, true);
    }
    GTreeEntry* add(GTreeEntry* parent, const char* name, bool folder) {
        GTreeEntry* entry = tree->addEntry(parent, name);
        entry->setFlags(GTreeEntry::kMayHaveChildren, folder);
        return entry;
    }
    WalkTexts forward(GTreeIterator& walk) {
        WalkTexts texts;
        while (!walk.isDone())
            texts.push_back(entryText(*tree, walk.next()));
        return texts;
    }
    WalkTexts walkAll(std::uint32_t flags) {
        GTreeIterator walk(tree.get(), flags);
        return forward(walk);
    }
    CmRef<GTree> tree;
    GTreeEntry* root = nullptr;
    GTreeEntry* a = nullptr;
    GTreeEntry* a1 = nullptr;
    GTreeEntry* a1x = nullptr;
    GTreeEntry* a2 = nullptr;
    GTreeEntry* a2x = nullptr;
    GTreeEntry* b = nullptr;
    GTreeEntry* b1 = nullptr;
    GTreeEntry* c = nullptr;
};

TEST_F(GTreeWalkFixture, FlagsDecideWhatTheWalkYields) {
    struct Row {
        std::uint32_t flags;
        WalkTexts expected;
    };
    const Row rows[] = {
        {0x0, {"root"}},  // the root has no siblings
        {0x1, {"root"}},  // other bits change nothing
        {0x8, {"root", "a", "a1", "a1x", "a2", "a2x", "b", "b1", "c"}},
        // Folders only, the children of plain entries still walked.
        {0xA, {"root", "a", "a2", "b1", "c"}},
        // With 0x20 a plain entry's subtree is skipped too.
        {0x2A, {"root", "a", "a2", "c"}},
        // Only into open entries: a2 is closed.
        {0x18, {"root", "a", "a1", "a1x", "a2", "b", "b1", "c"}},
        {0x1A, {"root", "a", "a2", "b1", "c"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        EXPECT_EQ(walkAll(row.flags), row.expected);
        EXPECT_EQ(tree->countEntries(row.flags), static_cast<std::int32_t>(row.expected.size()));
    }
}

TEST_F(GTreeWalkFixture, BackwardWalkIsTheForwardWalkReversed) {
    for (std::uint32_t flags : {0x8u, 0x18u, 0xAu, 0x1Au, 0x0u}) {
        SCOPED_TRACE(flags);
        WalkTexts ahead = walkAll(flags);
        GTreeIterator walk(tree.get(), flags);
        walk.last();
        WalkTexts back;
        while (!walk.isDone())
            back.push_back(entryText(*tree, walk.previous()));
        EXPECT_EQ(back, WalkTexts(ahead.rbegin(), ahead.rend()));
    }
}

TEST_F(GTreeWalkFixture, DepthCountsEnteredBranches) {
    GTreeIterator walk(tree.get(), a, 0x8);
    std::vector<std::pair<std::string, std::int32_t>> seen;
    while (!walk.isDone()) {
        std::int32_t depth = walk.depth();
        seen.emplace_back(entryText(*tree, walk.next()), depth);
    }
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"a1", 0}, {"a1x", 1}, {"a2", 0}, {"a2x", 1}};
    EXPECT_EQ(seen, expected);
    GTreeIterator fromRoot(tree.get(), 0x8);
    EXPECT_EQ(fromRoot.depth(), 0);
    fromRoot.next();
    EXPECT_EQ(fromRoot.depth(), 1);
}

TEST_F(GTreeWalkFixture, ChildrenWalksStayBelowTheStart) {
    GTreeIterator empty(tree.get(), c, 0x8);
    EXPECT_TRUE(empty.isDone());
    EXPECT_EQ(empty.next(), nullptr);
    GTreeIterator flat(tree.get(), a, 0x0);
    EXPECT_EQ(forward(flat), (WalkTexts{"a1", "a2"}));
    // last without 0x8 stays at the start's last child.
    GTreeIterator lastOnly(tree.get(), a, 0x0);
    lastOnly.last();
    EXPECT_EQ(lastOnly.current(), a2);
    lastOnly.first();
    EXPECT_EQ(lastOnly.current(), a1);
    GTreeIterator nested(tree.get(), a, 0x8);
    nested.last();
    EXPECT_EQ(nested.current(), a2x);
}

TEST_F(GTreeWalkFixture, PreviousFromTheFirstEntryEndsTheWalk) {
    GTreeIterator walk(tree.get(), 0x8);
    EXPECT_EQ(walk.previous(), root);
    EXPECT_TRUE(walk.isDone());
    GTreeIterator children(tree.get(), root, 0x8);
    EXPECT_EQ(children.previous(), a);
    EXPECT_TRUE(children.isDone());
}

TEST_F(GTreeWalkFixture, InformerFilterHidesSubtrees) {
    CmRef<Informer> informer(new Informer(tree.get()));
    informer->hidden.insert(a);
    EXPECT_EQ(walkAll(0x28), (WalkTexts{"root", "b", "b1", "c"}));
    // Without 0x20 the informer is not asked.
    EXPECT_EQ(walkAll(0x8).size(), 9u);
    GTreeIterator walk(tree.get(), 0x28);
    EXPECT_FALSE(walk.accepts(a));
    EXPECT_TRUE(walk.accepts(b));
    EXPECT_FALSE(walk.accepts(nullptr));
}

TEST_F(GTreeWalkFixture, IndexAndPositionQueries) {
    EXPECT_EQ(tree->indexOfEntry(a2x, 0x8), 5);
    EXPECT_EQ(tree->indexOfEntry(a2x, 0x18), -1);  // hidden in a closed branch
    EXPECT_EQ(tree->indexOfEntry(a1, 0xA), -1);    // not a folder
    const std::int32_t count = tree->countEntries(0x18);
    EXPECT_EQ(tree->entryAt(count - 1, 0x18), c);
    EXPECT_EQ(tree->entryAt(count, 0x18), nullptr);
    EXPECT_EQ(tree->entryAt(-1, 0x18), nullptr);
    EXPECT_EQ(tree->entryAt(0, 0x8), root);
    for (std::int32_t i = 0; i < count; ++i)
        EXPECT_EQ(tree->indexOfEntry(tree->entryAt(i, 0x18), 0x18), i);
    ModelPool pool;
    GModel* model = pool.make("m");
    GTreeEntry* object = tree->addEntry(b1, model);
    EXPECT_EQ(tree->objectAt(tree->indexOfEntry(object, 0x8), 0x8), model);
    EXPECT_EQ(tree->indexOfObject(model, 0x8), tree->indexOfEntry(object, 0x8));
    EXPECT_EQ(tree->indexOfObject(model, 0x18), -1);  // b1 is closed
    EXPECT_EQ(tree->objectAt(0, 0x8), nullptr);
    EXPECT_EQ(tree->countEntries(0xC), 1);
}

TEST_F(GTreeWalkFixture, FindEntryByPathFollowsTheFirstMatchOnly) {
    EXPECT_EQ(tree->findEntryByPath("root", '\\'), root);
    EXPECT_EQ(tree->findEntryByPath("root\\a\\a2\\a2x", '\\'), a2x);
    {
        // Texts match in the program-wide default compare mode.
        const bool saved = Krelthorn::isCaseSensitiveDefault();
        Krelthorn::setCaseSensitiveDefault(true);
        EXPECT_EQ(tree->findEntryByPath("ROOT\\A", '\\'), nullptr);
        Krelthorn::setCaseSensitiveDefault(false);
        EXPECT_EQ(tree->findEntryByPath("ROOT\\A", '\\'), a);
        Krelthorn::setCaseSensitiveDefault(saved);
    }
    EXPECT_EQ(tree->findEntryByPath("other", '\\'), nullptr);
    EXPECT_EQ(tree->findEntryByPath("root\\a\\", '\\'), nullptr);  // ends with a separator
    EXPECT_EQ(tree->findEntryByPath("", '\\'), nullptr);
    EXPECT_EQ(tree->findEntryByPath(nullptr, '\\'), nullptr);
    EXPECT_EQ(tree->findEntryByPath("a1\\a1x", '\\', a), a1x);
    // Two children named "a": only the first is searched.
    GTreeEntry* second = add(root, "a", true);
    GTreeEntry* only = add(second, "only", false);
    EXPECT_EQ(tree->findEntryByPath("root\\a\\a1", '\\'), a1);
    EXPECT_EQ(tree->findEntryByPath("root\\a\\only", '\\'), nullptr);
    FString path;
    ASSERT_TRUE(tree->getPath(only, path, '/'));
    EXPECT_EQ(tree->findEntryByPath(path.getText(), '/'), nullptr);
    ASSERT_TRUE(tree->getPath(a2x, path, '/'));
    EXPECT_EQ(tree->findEntryByPath(path.getText(), '/'), a2x);
}

TEST_F(GTreeWalkFixture, FindEntryByPathFillsUnlessAskedNotTo) {
    ModelPool pool;
    CmRef<Informer> informer(new Informer(tree.get()));
    GModel* folderModel = pool.make("store");
    GModel* itemModel = pool.make("item");
    informer->leaves.insert(itemModel);
    informer->subObjects[folderModel] = {itemModel};
    GTreeEntry* store = tree->addEntry(root, folderModel);
    EXPECT_EQ(tree->findEntryByPath("root\\store\\item", '\\', nullptr, true), nullptr);
    GTreeEntry* item = tree->findEntryByPath("root\\store\\item", '\\');
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getParentEntry(), store);
    EXPECT_EQ(item->getDataObject(), itemModel);
}

TEST_F(GTreeWalkFixture, FindersAndCollectors) {
    ModelPool pool;
    GModel* model = pool.make("m");
    GTreeEntry* object = tree->addEntry(a2, model);
    EXPECT_EQ(tree->findEntryByData(model), object);
    EXPECT_EQ(tree->findEntryEqualTo(model), object);
    EXPECT_EQ(tree->findParentEntryEqualTo(model), a2);
    EXPECT_EQ(tree->findEntryById(object->getId()), object);
    EXPECT_EQ(tree->findEntryById(a1->getId()), a1);
    EXPECT_EQ(tree->findEntryById(999), nullptr);
    EXPECT_TRUE(tree->containsEqual(model));
    GModel* stranger = pool.make("s");
    EXPECT_FALSE(tree->containsEqual(stranger));
    EXPECT_EQ(tree->findEntryByData(stranger), nullptr);
    EXPECT_EQ(tree->findEntryByData(nullptr), nullptr);
    CmLinkedList folders;
    EXPECT_TRUE(tree->collectEntries(
        [](GTreeEntry* entry) { return entry->hasFlag(GTreeEntry::kMayHaveChildren); }, &folders));
    EXPECT_EQ(folders.getCount(), 6);  // root, a, a2, b1, c and the object entry
    CmLinkedList none;
    EXPECT_FALSE(tree->collectEntries([](GTreeEntry*) { return false; }, &none));
    EXPECT_FALSE(tree->removeObject(stranger));
    EXPECT_TRUE(tree->removeObject(model));
    EXPECT_FALSE(a2->findChildByObject(model));
    EXPECT_EQ(tree->findEntryEqualTo(model), nullptr);
    EXPECT_FALSE(tree->removeObjectEqualTo(model));
}

TEST_F(GTreeWalkFixture, ExpandAllAndInvalidateRows) {
    tree->expandAll(true);
    for (GTreeEntry* entry : {root, a, a1, a2, b})
        EXPECT_TRUE(entry->hasFlag(GTreeEntry::kOpen));
    EXPECT_FALSE(c->hasFlag(GTreeEntry::kOpen));  // nothing to show
    tree->expandAll(false);
    EXPECT_TRUE(root->hasFlag(GTreeEntry::kOpen));
    for (GTreeEntry* entry : {a, a1, a2, b})
        EXPECT_FALSE(entry->hasFlag(GTreeEntry::kOpen));
    ModelPool pool;
    GTreeEntry* object = tree->addEntry(a1x, pool.make("m"));
    for (GTreeEntry* entry : {root, a, a1, a1x, object, b})
        entry->setRowSpan(3);
    tree->invalidateRows();
    for (GTreeEntry* entry : {root, a, a1, a1x, object})
        EXPECT_EQ(entry->getRowSpan(), -1);
    EXPECT_EQ(b->getRowSpan(), 3);  // not above an object
}

TEST_F(GTreeWalkFixture, ResortAllGivesEveryoneTheRootsOrder) {
    for (GTreeEntry* entry : {root, a, b})
        entry->setFlags(GTreeEntry::kSorted, true);
    add(root, "d", false);  // plain and childless: the only non-folder at the top
    root->setSortOrder(-1);
    tree->resortAll();
    EXPECT_EQ(a->getSortOrder(), -1);
    EXPECT_EQ(a2x->getSortOrder(), -1);
    // Descending: folders still after plain entries, names reversed.
    EXPECT_EQ(TreeTest::childTexts(*tree, root), (WalkTexts{"d", "c", "b", "a"}));
    EXPECT_EQ(entryText(*tree, a->firstChild()), "a2");
}

class GTreeLoadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tree.reset(new GTree);
        informer.reset(new Informer(tree.get()));
        top = pool.make("top");
        mid = pool.make("mid");
        leaf = pool.make("leaf");
        informer->leaves.insert(leaf);
        informer->subObjects[top] = {mid};
        informer->subObjects[mid] = {leaf};
        tree->setRootObject(top);
    }
    ModelPool pool;
    CmRef<GTree> tree;
    CmRef<Informer> informer;
    GModel* top = nullptr;
    GModel* mid = nullptr;
    GModel* leaf = nullptr;
};

TEST_F(GTreeLoadFixture, FillAllLoadsEverythingAndUnloadAllDropsIt) {
    tree->fillAll();
    EXPECT_EQ(tree->countEntries(GTreeIterator::kAllEntries), 3);
    GTreeEntry* midEntry = tree->findEntryByData(mid);
    ASSERT_NE(midEntry, nullptr);
    tree->expandAll(true);
    EXPECT_TRUE(midEntry->hasFlag(GTreeEntry::kOpen));
    tree->unloadAll();
    EXPECT_EQ(tree->countEntries(GTreeIterator::kAllEntries), 1);
    EXPECT_FALSE(tree->getRoot()->hasFlag(GTreeEntry::kFilled));
    EXPECT_FALSE(tree->getRoot()->hasFlag(GTreeEntry::kOpen));
    EXPECT_EQ(informer->fillCalls[top], 1);
    tree->expandAll(true);  // fills again on the way
    EXPECT_EQ(tree->countEntries(0x18), 3);
    EXPECT_EQ(informer->fillCalls[top], 2);
}

// Changes made while a walk is under way.
TEST_F(GTreeWalkFixture, RemovingTheEnteredEntryGoesOnWithItsSibling) {
    GTreeIterator walk(tree.get(), GTreeIterator::kAllEntries);
    WalkTexts seen;
    while (!walk.isDone()) {
        GTreeEntry* entry = walk.next();  // the walk has already stepped into a's children
        seen.push_back(entryText(*tree, entry));
        if (entry == a) {
            ASSERT_TRUE(tree->removeEntry(a));
        }
    }
    EXPECT_EQ(seen, (WalkTexts{"root", "a", "b", "b1", "c"}));
}

TEST_F(GTreeWalkFixture, RemovalsAroundTheCurrentEntry) {
    struct Row {
        const char* label;
        const char* removed;
        const char* current;  // the walk stands here when it happens
        WalkTexts rest;       // what the walk yields afterwards
    };
    const Row rows[] = {
        {"the current entry", "root\\a\\a2", "root\\a\\a2", {"b", "b1", "c"}},
        {"its parent", "root\\a\\a1", "root\\a\\a1\\a1x", {"a2", "a2x", "b", "b1", "c"}},
        {"its grandparent", "root\\a", "root\\a\\a1\\a1x", {"b", "b1", "c"}},
        {"an entry ahead", "root\\b", "root\\a\\a2\\a2x", {"a2x", "c"}},
        {"an entry behind", "root\\a\\a1", "root\\b", {"b", "b1", "c"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetUp();
        GTreeEntry* removed = tree->findEntryByPath(row.removed, '\\');
        GTreeEntry* current = tree->findEntryByPath(row.current, '\\');
        ASSERT_NE(removed, nullptr);
        ASSERT_NE(current, nullptr);
        GTreeIterator walk(tree.get(), GTreeIterator::kAllEntries);
        while (!walk.isDone() && walk.current() != current)
            walk.next();
        ASSERT_FALSE(walk.isDone());
        ASSERT_TRUE(tree->removeEntry(removed));
        EXPECT_EQ(forward(walk), row.rest);
    }
}

TEST_F(GTreeWalkFixture, BackwardWalkSkipsWhatLeaves) {
    GTreeIterator walk(tree.get(), GTreeIterator::kAllEntries);
    walk.last();
    while (walk.current() != a2x)
        walk.previous();
    ASSERT_TRUE(tree->removeEntry(a2));
    WalkTexts back;
    while (!walk.isDone())
        back.push_back(entryText(*tree, walk.previous()));
    EXPECT_EQ(back, (WalkTexts{"a1x", "a1", "a", "root"}));
}

TEST_F(GTreeWalkFixture, UnloadingAndMovingDuringAWalk) {
    ModelPool pool;
    CmRef<Informer> informer(new Informer(tree.get()));
    GModel* holderModel = pool.make("holder");
    GModel* itemModel = pool.make("item");
    informer->leaves.insert(itemModel);
    informer->subObjects[holderModel] = {itemModel};
    GTreeEntry* holder = tree->addEntry(b1, holderModel);
    ASSERT_TRUE(tree->fillEntry(holder));
    GTreeIterator walk(tree.get(), GTreeIterator::kAllEntries);
    while (walk.current() != holder->firstChild())
        walk.next();
    holder->unloadChildren();
    EXPECT_EQ(forward(walk), (WalkTexts{"c"}));

    GTreeIterator again(tree.get(), GTreeIterator::kAllEntries);
    while (again.current() != a1x)
        again.next();
    ASSERT_TRUE(tree->moveEntry(a1, c));  // a1 leaves a and ends up under c
    EXPECT_EQ(forward(again), (WalkTexts{"a2", "a2x", "b", "b1", "holder", "c", "a1", "a1x"}));
}

TEST_F(GTreeWalkFixture, WalksEndWhenTheirStartOrTreeGoes) {
    GTreeIterator children(tree.get(), a, 0x8);
    children.next();
    ASSERT_TRUE(tree->removeEntry(a));
    EXPECT_TRUE(children.isDone());
    children.first();
    EXPECT_TRUE(children.isDone());

    GTreeIterator whole(tree.get(), 0x8);
    whole.next();
    tree->setRootObject(nullptr);
    EXPECT_TRUE(whole.isDone());

    auto* heapWalk = new GTreeIterator(tree.get(), 0x8);
    tree.reset();
    EXPECT_TRUE(heapWalk->isDone());
    EXPECT_EQ(heapWalk->getTree(), nullptr);
    heapWalk->first();
    EXPECT_TRUE(heapWalk->isDone());
    delete heapWalk;
}

}  // namespace
