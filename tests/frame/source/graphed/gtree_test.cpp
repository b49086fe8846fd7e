#include "frame/source/graphed/gtree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/graphed/gtreeinformer.h"
#include "frame/source/graphed/gtreeiterator.h"
#include "frame/source/gui/gmodel.h"
#include "tests/frame/source/graphed/treetestinformer.h"

namespace {

using TreeTest::childTexts;
using TreeTest::entryText;
using TreeTest::Informer;
using TreeTest::ModelPool;
using Strings = std::vector<std::string>;

TEST(GTreeClasses, RecordsVersionsAndIsAChains) {
    struct Row {
        const char* name;
        std::uint16_t version;
        std::vector<const char*> ancestors;
    };
    const Row rows[] = {
        {"GTree", 2, {"GTree", "CmObject"}},
        {"GContainerTree", 0, {"GContainerTree", "GTree", "CmObject"}},
        {"GTreeEntry", 3, {"GTreeEntry", "CmIDLink", "CmObject"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CmClassRecord* record = findClassRecord(row.name);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getVersion(), row.version);
        CmRef<CmObject> made(createObjectByName(row.name));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getClassName(), row.name);
        for (const char* ancestor : row.ancestors)
            EXPECT_TRUE(made->isA(ancestor)) << ancestor;
        EXPECT_FALSE(made->isA("GModel"));
    }
    CmRef<CmObject> tree(createObjectByName("GContainerTree"));
    auto* made = static_cast<GTree*>(tree.get());
    ASSERT_NE(made->getRoot(), nullptr);
    EXPECT_EQ(made->getFlags(), 0u);
    EXPECT_STREQ(made->getRoot()->getName(), "");
    EXPECT_EQ(made->getRoot()->getDataObject(), nullptr);
    EXPECT_EQ(made->getRoot()->getFlags(), 0x260);
    CmRef<CmObject> copy(tree->clone());
    EXPECT_STREQ(copy->getClassName(), "GContainerTree");
}

TEST(GTreeModel, RootFlagsFollowTheTreeFlags) {
    struct Row {
        std::uint32_t treeFlags;
        std::uint16_t rootFlags;
    };
    const Row rows[] = {
        {0x0, 0x260}, {0x4, 0x262}, {0x8, 0x660}, {0xC, 0x662}, {0x10, 0xA60}, {0x100, 0x260},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.treeFlags);
        CmRef<GTree> tree(new GTree("Top", nullptr, row.treeFlags));
        EXPECT_EQ(tree->getRoot()->getFlags(), row.rootFlags);
        EXPECT_EQ(tree->getRoot()->getParentEntry(), nullptr);
        EXPECT_EQ(tree->getRoot()->getParent(), tree.get());
        EXPECT_EQ(tree->getRoot()->getTree(), tree.get());
        EXPECT_EQ(tree->getRoot()->getRowSpan(), -1);
        EXPECT_EQ(tree->getNextId(), 0);
    }
}

TEST(GTreeModel, DataObjectReferencesFollowTheTreeFlags) {
    struct Row {
        std::uint32_t treeFlags;
        bool handOver;  // the caller gives the entry a reference
        bool owns;
        std::int32_t countWithEntry;  // the model's count while the entry lives
    };
    // 0x2 (tested first): a reference of its own; 0x1: the caller's is taken over.
    const Row rows[] = {{0x0, false, false, 1},
                        {0x1, true, true, 2},
                        {0x2, false, true, 2},
                        {0x3, false, true, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.treeFlags);
        CmRef<GModel> model(new GModel("M"));
        {
            CmRef<GTree> tree(new GTree(nullptr, nullptr, row.treeFlags));
            if (row.handOver) model->addRefCount();
            GTreeEntry* entry = tree->addEntry(tree->getRoot(), model.get());
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->hasFlag(GTreeEntry::kOwnsObject), row.owns);
            EXPECT_EQ(model->getRefCount(), row.countWithEntry);
        }
        EXPECT_EQ(model->getRefCount(), 1);
    }
}

TEST(GTreeModel, AddChildAtIndexOneOnEmptyParentFailsButUsesAnId) {
    CmRef<GTree> tree(new GTree);
    GTreeEntry* root = tree->getRoot();
    EXPECT_EQ(tree->addEntry(root, "late", 1), nullptr);
    EXPECT_EQ(tree->getNextId(), 1);
    EXPECT_FALSE(root->hasChildren());
    EXPECT_FALSE(tree->isModified());

    GTreeEntry* first = tree->addEntry(root, "first", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getId(), 2);
    EXPECT_TRUE(tree->isModified());
    EXPECT_EQ(first->getParentEntry(), root);
    EXPECT_EQ(first->getDepth(), 1);
}

TEST(GTreeModel, AddChildPositions) {
    CmRef<GTree> tree(new GTree);
    GTreeEntry* root = tree->getRoot();
    ASSERT_NE(tree->addEntry(root, "b"), nullptr);       // the end
    ASSERT_NE(tree->addEntry(root, "a", 0), nullptr);    // in front
    ASSERT_NE(tree->addEntry(root, "d", 2), nullptr);    // index == count: the end
    ASSERT_NE(tree->addEntry(root, "c", 2), nullptr);    // before d
    EXPECT_EQ(tree->addEntry(root, "x", 5), nullptr);    // beyond the count
    EXPECT_EQ(childTexts(*tree, root), (Strings{"a", "b", "c", "d"}));
    EXPECT_EQ(root->childAt(2), root->lastChild()->previousSibling());
    EXPECT_EQ(root->childAt(4), nullptr);
    EXPECT_EQ(tree->getNextId(), 5);
}

TEST(GTreeModel, SortedInsertionOrdersEqualChildren) {
    // An entry equal to the first goes in front of it; one equal to others in the middle
    // or at the end goes behind them.
    struct Row {
        Strings existing;
        std::string added;
        Strings expected;
    };
    const Row rows[] = {
        {{}, "m", {"m"}},
        {{"b", "c"}, "a", {"a", "b", "c"}},
        {{"b", "c"}, "d", {"b", "c", "d"}},
        {{"b", "d"}, "c", {"b", "c", "d"}},
        {{"b", "c"}, "C", {"b", "c", "C"}},  // equal to the last: behind it
    };
    struct CaseDefault {
        CaseDefault() : saved(Krelthorn::isCaseSensitiveDefault()) {
            Krelthorn::setCaseSensitiveDefault(false);
        }
        ~CaseDefault() { Krelthorn::setCaseSensitiveDefault(saved); }
        bool saved;
    } caseInsensitive;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.added);
        CmRef<GTree> tree(new GTree(nullptr, nullptr, GTree::kSortedTree));
        for (const std::string& text : row.existing)
            tree->addEntry(tree->getRoot(), text.c_str());
        GTreeEntry* added = tree->addEntry(tree->getRoot(), row.added.c_str());
        ASSERT_NE(added, nullptr);
        EXPECT_TRUE(added->hasFlag(GTreeEntry::kSorted));
        EXPECT_EQ(childTexts(*tree, tree->getRoot()), row.expected);
    }
    // Equal to the first child (and less than the last): in front of it.
    CmRef<GTree> tree(new GTree(nullptr, nullptr, GTree::kSortedTree));
    GTreeEntry* first = tree->addEntry(tree->getRoot(), "b");
    tree->addEntry(tree->getRoot(), "c");
    GTreeEntry* twin = tree->addEntry(tree->getRoot(), "B");
    EXPECT_EQ(tree->getRoot()->firstChild(), twin);
    EXPECT_EQ(twin->nextSibling(), first);
}

// Children A1, B, A2 (A1 and A2 equal) and then sortCount - 3 more, all later in order.
class GTreeSortFixture : public ::testing::Test {
protected:
    void build(int childCount) {
        tree.reset(new GTree);
        informer.reset(new Informer(tree.get()));
        parent = tree->getRoot();
        std::vector<std::string> names = {"a", "b", "A"};
        for (int i = 3; i < childCount; ++i) {
            char text[8];
            std::snprintf(text, sizeof text, "c%02d", i);
            names.push_back(text);
        }
        for (const std::string& name : names) {
            GModel* model = pool.make(name.c_str());
            informer->leaves.insert(model);
            models.push_back(model);
            tree->addEntry(parent, model);
        }
        a1 = parent->childAt(0);
        a2 = parent->childAt(2);
        parent->setFlags(GTreeEntry::kSorted, true);
        informer->compareCalls = 0;
    }
    ModelPool pool;
    CmRef<GTree> tree;
    CmRef<Informer> informer;
    GTreeEntry* parent = nullptr;
    GTreeEntry* a1 = nullptr;
    GTreeEntry* a2 = nullptr;
    std::vector<GModel*> models;
};

TEST_F(GTreeSortFixture, FortyChildrenSortByInsertion) {
    build(40);
    parent->setRowSpan(12);
    parent->sortChildren(tree.get());
    // A2 compares equal to the first child (A1) and goes in front of it.
    EXPECT_EQ(parent->childAt(0), a2);
    EXPECT_EQ(parent->childAt(1), a1);
    EXPECT_EQ(entryText(*tree, parent->childAt(2)), "b");
    EXPECT_EQ(entryText(*tree, parent->lastChild()), "c39");
    EXPECT_EQ(parent->countChildren(false), 40);
    EXPECT_EQ(parent->getRowSpan(), -1);
    // One compare for each child that goes to the end, two for the one that goes in front.
    EXPECT_EQ(informer->compareCalls, 38 + 2);
}

TEST_F(GTreeSortFixture, FortyOneChildrenTakeTheGeneralSort) {
    build(41);
    parent->sortChildren(tree.get());
    // The general sort keeps equal children in their order, unlike sorted insertion.
    EXPECT_EQ(parent->childAt(0), a1);
    EXPECT_EQ(parent->childAt(1), a2);
    EXPECT_EQ(entryText(*tree, parent->childAt(2)), "b");
    for (GTreeEntry* child = parent->firstChild(); child->nextSibling();
         child = child->nextSibling())
        EXPECT_LE(tree->compareEntries(child, child->nextSibling()), 0);
    EXPECT_EQ(parent->countChildren(false), 41);
    // The list still owns each child exactly once.
    for (GTreeEntry* child = parent->firstChild(); child; child = child->nextSibling())
        EXPECT_EQ(child->getRefCount(), 1);
}

TEST_F(GTreeSortFixture, UnsortedParentIsLeftAlone) {
    build(5);
    parent->setFlags(GTreeEntry::kSorted, false);
    parent->sortChildren(tree.get());
    EXPECT_EQ(parent->childAt(0), a1);
    EXPECT_EQ(informer->compareCalls, 0);
}

TEST_F(GTreeSortFixture, ReverseOrderNegatesTheSortOrderAndFlipsTheChildren) {
    build(4);
    parent->sortChildren(tree.get());
    Strings before = childTexts(*tree, parent);
    parent->setSortOrder(2);
    EXPECT_EQ(parent->getSortColumn(), 1);
    parent->reverseOrder();
    EXPECT_EQ(parent->getSortOrder(), -2);
    EXPECT_EQ(parent->getSortColumn(), 1);
    Strings after = childTexts(*tree, parent);
    EXPECT_EQ(after, Strings(before.rbegin(), before.rend()));
    // Descending: a new child goes in by the reversed compare.
    GModel* model = pool.make("c02x");
    informer->leaves.insert(model);
    tree->addEntry(parent, model);
    EXPECT_EQ(entryText(*tree, parent->firstChild()), "c03");
    EXPECT_EQ(entryText(*tree, parent->childAt(1)), "c02x");
}

TEST(GTreeCompare, FolderAfterPlainEntryInBothDirections) {
    CmRef<GTree> tree(new GTree);
    GTreeEntry* root = tree->getRoot();
    GTreeEntry* folder = tree->addEntry(root, "a");  // 0x200: may have children
    GTreeEntry* plain = tree->addEntry(root, "z");
    plain->setFlags(GTreeEntry::kMayHaveChildren, false);
    GTreeEntry* withChildren = tree->addEntry(root, "b");
    withChildren->setFlags(GTreeEntry::kMayHaveChildren, false);
    tree->addEntry(withChildren, "inner");
    for (std::int16_t order : {std::int16_t(0), std::int16_t(1), std::int16_t(-1)}) {
        SCOPED_TRACE(order);
        root->setSortOrder(order);
        EXPECT_EQ(tree->compareEntries(folder, plain), 1);
        EXPECT_EQ(tree->compareEntries(plain, folder), -1);
        EXPECT_EQ(tree->compareEntries(withChildren, plain), 1);
        EXPECT_EQ(tree->compareEntries(plain, withChildren), -1);
    }
}

TEST(GTreeCompare, RemovableAfterFixedAndNamesByDirection) {
    CmRef<GTree> tree(new GTree);
    GTreeEntry* root = tree->getRoot();
    GTreeEntry* a = tree->addEntry(root, "a");
    GTreeEntry* b = tree->addEntry(root, "b");
    GTreeEntry* unnamed = tree->addEntry(root, static_cast<const char*>(nullptr));
    EXPECT_EQ(tree->compareEntries(a, b), -1);
    EXPECT_EQ(tree->compareEntries(unnamed, a), -1);  // unnamed first
    EXPECT_EQ(tree->compareEntries(a, unnamed), 1);
    root->setSortOrder(-1);
    EXPECT_EQ(tree->compareEntries(a, b), 1);
    EXPECT_EQ(tree->compareEntries(a, a), 0);
    b->setFlags(GTreeEntry::kRemovable, false);
    EXPECT_EQ(tree->compareEntries(a, b), 1);  // removable after fixed, whatever the names
    EXPECT_EQ(tree->compareEntries(b, a), -1);
}

class GTreeFillFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tree.reset(new GTree);
        informer.reset(new Informer(tree.get()));
        folderModel = pool.make("folder");
        folder = tree->addEntry(tree->getRoot(), folderModel);
        ASSERT_NE(folder, nullptr);
    }
    ModelPool pool;
    CmRef<GTree> tree;
    CmRef<Informer> informer;
    GModel* folderModel = nullptr;
    GTreeEntry* folder = nullptr;
};

TEST_F(GTreeFillFixture, EmptyAnswerMarksFilledAndIsNotAskedAgainUntilReload) {
    informer->subObjects[folderModel] = {};
    EXPECT_TRUE(tree->fillEntry(folder));
    EXPECT_TRUE(folder->hasFlag(GTreeEntry::kFilled));
    EXPECT_FALSE(folder->hasChildren());
    EXPECT_TRUE(tree->fillEntry(folder));
    EXPECT_FALSE(tree->expandEntry(folder, true));
    EXPECT_FALSE(folder->hasFlag(GTreeEntry::kOpen));
    EXPECT_EQ(informer->fillCalls[folderModel], 1);

    GModel* late = pool.make("late");
    informer->subObjects[folderModel] = {late};
    EXPECT_TRUE(tree->reloadEntry(folder));
    EXPECT_EQ(informer->fillCalls[folderModel], 2);
    ASSERT_TRUE(folder->hasChildren());
    EXPECT_EQ(folder->firstChild()->getDataObject(), late);

    folder->unloadChildren();
    EXPECT_FALSE(folder->hasChildren());
    EXPECT_FALSE(folder->hasFlag(GTreeEntry::kFilled));
    EXPECT_TRUE(tree->fillEntry(folder));
    EXPECT_EQ(informer->fillCalls[folderModel], 3);
}

TEST_F(GTreeFillFixture, FillRefusals) {
    GTreeEntry* named = tree->addEntry(tree->getRoot(), "plain");
    GModel* leafModel = pool.make("leaf");
    informer->leaves.insert(leafModel);
    GTreeEntry* leaf = tree->addEntry(tree->getRoot(), leafModel);
    GModel* fullModel = pool.make("full");
    GTreeEntry* full = tree->addEntry(tree->getRoot(), fullModel);
    tree->addEntry(full, "child");
    informer->subObjects[leafModel] = {pool.make("x")};
    informer->subObjects[fullModel] = {pool.make("y")};
    struct Row {
        const char* label;
        GTreeEntry* entry;
    };
    const Row rows[] = {
        {"no data object", named},
        {"cannot have children", leaf},
        {"has children", full},
        {"informer does not answer", folder},  // no sub-objects configured
        {"null", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_FALSE(tree->fillEntry(row.entry));
        if (row.entry) {
            EXPECT_FALSE(row.entry->hasFlag(GTreeEntry::kFilled));
        }
    }
    EXPECT_EQ(full->countChildren(false), 1);
    CmRef<GTree> bare(new GTree);
    GTreeEntry* object = bare->addEntry(bare->getRoot(), folderModel);
    EXPECT_FALSE(bare->fillEntry(object));  // no informer
}

TEST_F(GTreeFillFixture, FillFlagsDecideTheSortedFlag) {
    GModel* z = pool.make("z");
    GModel* a = pool.make("a");
    informer->leaves = {z, a};
    informer->subObjects[folderModel] = {z, a};
    struct Row {
        std::uint32_t treeFlags;
        std::int32_t fillFlags;
        bool sortedAfter;
        Strings order;
    };
    const Row rows[] = {
        {0x0, 0x0, false, {"z", "a"}},
        {0x4, 0x0, true, {"a", "z"}},
        {0x4, 0x1, false, {"z", "a"}},
        {0x0, 0x1, true, {"a", "z"}},
        {0x4, 0x2, true, {"z", "a"}},  // the final order, then sorted for later entries
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.treeFlags << "/" << row.fillFlags);
        tree->setFlags(~0u, false);
        tree->setFlags(row.treeFlags, true);
        informer->answerFillFlags = row.fillFlags;
        EXPECT_TRUE(tree->reloadEntry(folder));
        EXPECT_EQ(folder->hasFlag(GTreeEntry::kSorted), row.sortedAfter);
        EXPECT_EQ(childTexts(*tree, folder), row.order);
        for (GTreeEntry* child = folder->firstChild(); child; child = child->nextSibling()) {
            EXPECT_GT(child->getId(), 0);
            EXPECT_FALSE(child->hasFlag(GTreeEntry::kMayHaveChildren));
        }
    }
}

TEST_F(GTreeFillFixture, HasChildrenAsksTheCountBeforeFilling) {
    informer->counts[folderModel] = 3;
    EXPECT_TRUE(tree->hasChildren(folder, false));
    EXPECT_EQ(informer->fillCalls[folderModel], 0);
    informer->counts[folderModel] = 0;
    EXPECT_FALSE(tree->hasChildren(folder, false));
    informer->counts.clear();  // -1: the tree fills to find out
    GModel* leafModel = pool.make("leaf");
    informer->leaves.insert(leafModel);
    informer->subObjects[folderModel] = {leafModel};
    EXPECT_TRUE(tree->hasChildren(folder, false));
    EXPECT_EQ(informer->fillCalls[folderModel], 1);
    EXPECT_FALSE(tree->hasChildren(folder, true));  // the only child cannot have children
}

TEST_F(GTreeFillFixture, ExpandAndReloadKeepTheOpenState) {
    GModel* childModel = pool.make("child");
    informer->leaves.insert(childModel);
    informer->subObjects[folderModel] = {childModel};
    tree->getRoot()->setRowSpan(5);
    EXPECT_TRUE(tree->expandEntry(folder, true));
    EXPECT_TRUE(folder->hasFlag(GTreeEntry::kOpen));
    EXPECT_EQ(tree->getRoot()->getRowSpan(), -1);
    EXPECT_TRUE(tree->reloadEntry(folder));
    EXPECT_TRUE(folder->hasFlag(GTreeEntry::kOpen));
    informer->subObjects[folderModel] = {};
    EXPECT_TRUE(tree->reloadEntry(folder));
    EXPECT_FALSE(folder->hasFlag(GTreeEntry::kOpen));  // nothing to show after the reload
    EXPECT_TRUE(tree->markFolder(folder, true));
    EXPECT_TRUE(folder->hasFlag(GTreeEntry::kFolderMark));
    EXPECT_TRUE(tree->markFolder(folder, false));
    EXPECT_FALSE(folder->hasFlag(GTreeEntry::kFolderMark));
}

TEST(GTreeRemove, RootAndTopLevelCannotBeRemoved) {
    CmRef<GTree> tree(new GTree);
    EXPECT_FALSE(tree->removeEntry(tree->getRoot()));
    EXPECT_FALSE(tree->removeEntry(nullptr));
    EXPECT_FALSE(tree->canRemoveEntry(tree->getRoot(), false));
    GTreeEntry* child = tree->addEntry(tree->getRoot(), "child");
    tree->setModified(false);
    EXPECT_TRUE(tree->removeEntry(child));
    EXPECT_TRUE(tree->isModified());
    EXPECT_FALSE(tree->getRoot()->hasChildren());
}

TEST(GTreeRemove, InformerDecidesAndHandlesObjectRemovals) {
    ModelPool pool;
    CmRef<GTree> tree(new GTree);
    CmRef<Informer> informer(new Informer(tree.get()));
    GModel* parentModel = pool.make("p");
    GTreeEntry* parent = tree->addEntry(tree->getRoot(), parentModel);
    GTreeEntry* child = tree->addEntry(parent, pool.make("c"));
    GTreeEntry* named = tree->addEntry(parent, "n");
    tree->setModified(false);
    informer->allowRemove = false;
    EXPECT_FALSE(tree->removeEntry(child));
    EXPECT_EQ(parent->countChildren(false), 2);
    EXPECT_EQ(informer->lastListCount, 1);
    informer->allowRemove = true;
    EXPECT_TRUE(tree->removeEntry(child));
    EXPECT_FALSE(tree->isModified());  // the informer handled it
    EXPECT_TRUE(tree->removeEntry(named));  // no data object: the tree's own change
    EXPECT_TRUE(tree->isModified());
    EXPECT_FALSE(parent->hasChildren());
}

TEST(GTreeRemove, RemoveEntriesNeedsOneParentAndNoRoot) {
    CmRef<GTree> tree(new GTree);
    GTreeEntry* root = tree->getRoot();
    GTreeEntry* a = tree->addEntry(root, "a");
    GTreeEntry* b = tree->addEntry(root, "b");
    GTreeEntry* inner = tree->addEntry(a, "inner");
    CmLinkedList mixed;
    mixed.add(b);
    mixed.add(inner);
    EXPECT_FALSE(tree->removeEntries(&mixed));
    CmLinkedList withRoot;
    withRoot.add(root);
    EXPECT_FALSE(tree->removeEntries(&withRoot));
    CmLinkedList empty;
    EXPECT_FALSE(tree->removeEntries(&empty));
    EXPECT_EQ(root->countChildren(true), 3);

    CmLinkedList twice;  // the same entry twice: removed once, the second is a no-op
    twice.add(a);
    twice.add(b);
    twice.add(a);
    EXPECT_TRUE(tree->removeEntries(&twice));
    EXPECT_FALSE(root->hasChildren());
}

TEST(GTreeRemove, CanRemoveAsksForEveryDescendant) {
    ModelPool pool;
    CmRef<GTree> tree(new GTree);
    CmRef<Informer> informer(new Informer(tree.get()));
    GTreeEntry* top = tree->addEntry(tree->getRoot(), pool.make("top"));
    GTreeEntry* middle = tree->addEntry(top, "middle");
    GModel* fixed = pool.make("fixed");
    tree->addEntry(middle, fixed);
    EXPECT_TRUE(tree->canRemoveEntry(top, false));
    informer->fixedObjects.insert(fixed);
    EXPECT_FALSE(tree->canRemoveEntry(top, false));
    EXPECT_FALSE(tree->canRemoveEntry(middle, false));
    top->setFlags(GTreeEntry::kRemovable, false);
    informer->fixedObjects.clear();
    EXPECT_FALSE(tree->canRemoveEntry(top, false));
}

class GTreeMoveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tree.reset(new GTree);
        root = tree->getRoot();
        a = tree->addEntry(root, "a");
        b = tree->addEntry(root, "b");
        a1 = tree->addEntry(a, "a1");
        a11 = tree->addEntry(a1, "a11");
        tree->setModified(false);
    }
    CmRef<GTree> tree;
    GTreeEntry* root = nullptr;
    GTreeEntry* a = nullptr;
    GTreeEntry* b = nullptr;
    GTreeEntry* a1 = nullptr;
    GTreeEntry* a11 = nullptr;
};

TEST_F(GTreeMoveFixture, CanMoveEntryRefusals) {
    struct Row {
        const char* label;
        GTreeEntry* entry;
        GTreeEntry* target;
        bool expected;
    };
    const Row rows[] = {
        {"into the own parent", a1, a, false},
        {"into itself", a, a, false},
        {"into a child", a, a1, false},
        {"into a grandchild", a, a11, false},
        {"the root", root, b, false},
        {"no target", a, nullptr, false},
        {"into a sibling", a, b, true},
        {"up to the root", a1, root, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(tree->canMoveEntry(row.entry, row.target), row.expected);
    }
    b->setFlags(GTreeEntry::kAcceptsChildren, false);
    EXPECT_FALSE(tree->canMoveEntry(a, b));
    b->setFlags(GTreeEntry::kAcceptsChildren, true);
    a->setFlags(GTreeEntry::kRemovable, false);
    EXPECT_FALSE(tree->canMoveEntry(a, b));
    a->setFlags(GTreeEntry::kRemovable, true);

    CmRef<Informer> informer(new Informer(tree.get()));
    informer->refusedInserts.insert(a);  // the entry stands for itself without data object
    EXPECT_FALSE(tree->canMoveEntry(a, b));
    informer->refusedInserts.clear();
    EXPECT_TRUE(tree->canMoveEntry(a, b));
    informer.reset();
    CmRef<Informer> noMoves(new Informer(tree.get(), GTreeInformer::kNoMoves));
    EXPECT_FALSE(tree->canMoveEntry(a, b));
}

TEST_F(GTreeMoveFixture, MoveEntryRelinksAndRefusesItsOwnSubtree) {
    EXPECT_TRUE(tree->moveEntry(a1, b));
    EXPECT_TRUE(tree->isModified());
    EXPECT_EQ(a1->getParentEntry(), b);
    EXPECT_EQ(a1->getDepth(), 2);
    EXPECT_EQ(a11->getDepth(), 3);
    EXPECT_FALSE(a->hasChildren());
    EXPECT_EQ(a1->getRefCount(), 1);

    // Below itself the entry would drop out of the tree with its subtree.
    EXPECT_FALSE(tree->moveEntry(b, a11));
    EXPECT_FALSE(tree->moveEntry(b, b));
    EXPECT_FALSE(tree->moveEntry(root, a));
    EXPECT_EQ(root->countChildren(true), 4);
    EXPECT_EQ(b->getParentEntry(), root);
}

TEST_F(GTreeMoveFixture, MoveEntriesTakesSiblingsTogether) {
    GTreeEntry* a2 = tree->addEntry(a, "a2");
    CmLinkedList both;
    both.add(a1);
    both.add(a2);
    CmLinkedList intoOwn;
    intoOwn.add(a);
    EXPECT_FALSE(tree->moveEntries(&intoOwn, a11));  // newParent below the moved entry
    CmLinkedList mixed;
    mixed.add(a1);
    mixed.add(b);
    EXPECT_FALSE(tree->moveEntries(&mixed, root));
    EXPECT_TRUE(tree->moveEntries(&both, b));
    EXPECT_EQ(childTexts(*tree, b), (Strings{"a1", "a2"}));
    EXPECT_FALSE(a->hasChildren());
    EXPECT_EQ(a2->getParentEntry(), b);
}

TEST_F(GTreeMoveFixture, InformerRefusalLeavesTheObjectsInPlace) {
    ModelPool pool;
    CmRef<Informer> informer(new Informer(tree.get()));
    GTreeEntry* from = tree->addEntry(root, pool.make("from"));
    GTreeEntry* to = tree->addEntry(root, pool.make("to"));
    GTreeEntry* moved = tree->addEntry(from, pool.make("moved"));
    informer->subObjects[to->getDataObject()] = {};
    informer->allowMove = false;
    EXPECT_FALSE(tree->moveEntry(moved, to));
    EXPECT_EQ(moved->getParentEntry(), from);
    EXPECT_TRUE(to->hasFlag(GTreeEntry::kFilled));  // filled before the informer was asked
    informer->allowMove = true;
    EXPECT_TRUE(tree->moveEntry(moved, to));
    EXPECT_EQ(moved->getParentEntry(), to);
    EXPECT_EQ(informer->moveCalls, 2);
}

TEST(GTreeMoveObjects, InformerFilledParentsAreReloadedInsteadOfRelinked) {
    ModelPool pool;
    for (std::uint32_t treeFlags : {0x0u, GTree::kObservesObjects}) {
        SCOPED_TRACE(treeFlags);
        CmRef<GTree> tree(new GTree(nullptr, nullptr, treeFlags));
        CmRef<Informer> informer(new Informer(tree.get()));
        GModel* fromModel = pool.make("from");
        GModel* toModel = pool.make("to");
        GModel* itemModel = pool.make("item");
        informer->leaves.insert(itemModel);
        informer->subObjects[fromModel] = {itemModel};
        informer->subObjects[toModel] = {};
        GTreeEntry* from = tree->addEntry(tree->getRoot(), fromModel);
        GTreeEntry* to = tree->addEntry(tree->getRoot(), toModel);
        ASSERT_TRUE(tree->fillEntry(from));
        GTreeEntry* item = from->firstChild();
        CmLinkedList moved;
        moved.add(item);
        tree->setModified(false);
        EXPECT_TRUE(tree->moveEntries(&moved, to));
        EXPECT_TRUE(to->hasFlag(GTreeEntry::kFilled));
        EXPECT_EQ(informer->moveCalls, 1);
        // The entry stays where it was: the informer's reload or report moves it.
        EXPECT_EQ(item->getParentEntry(), from);
        if (treeFlags) {
            EXPECT_TRUE(tree->isModified());
            EXPECT_TRUE(informer->updates.empty());
        } else {
            ASSERT_EQ(informer->updates.size(), 2u);
            EXPECT_EQ(informer->updates[0].first, to);
            EXPECT_EQ(informer->updates[0].second, 2);  // reload, no repaint
            EXPECT_EQ(informer->updates[1].first, from);
        }
        informer->allowMove = false;
        EXPECT_FALSE(tree->moveEntries(&moved, to));
    }
}

TEST(GTreeStructure, InsertEntryRefusesAnEntryAboveTheParent) {
    CmRef<GTree> tree(new GTree);
    GTreeEntry* outer = tree->addEntry(tree->getRoot(), "outer");
    GTreeEntry* inner = tree->addEntry(outer, "inner");
    CmRef<GTreeEntry> held = CmRef<GTreeEntry>::share(outer);
    ASSERT_TRUE(tree->removeEntry(outer));
    EXPECT_FALSE(tree->insertEntry(inner, outer));  // would hang outer below itself
    EXPECT_FALSE(tree->insertEntry(outer, outer));
    EXPECT_FALSE(tree->insertEntry(outer, tree->getRoot()));  // a root is no child
    EXPECT_TRUE(tree->insertEntry(tree->getRoot(), held.detach(), 0));
    EXPECT_EQ(outer->getParentEntry(), tree->getRoot());
    EXPECT_EQ(inner->getDepth(), 2);
    EXPECT_FALSE(tree->insertEntry(tree->getRoot(), inner));  // still linked below outer
}

TEST(GTreeStructure, InsertObjectsNeedsAnObjectParentAndTheInformersConsent) {
    ModelPool pool;
    CmRef<GTree> tree(new GTree);
    GTreeEntry* named = tree->addEntry(tree->getRoot(), "named");
    CmLinkedList objects;
    objects.add(pool.make("x"));
    objects.add(pool.make("y"));
    EXPECT_FALSE(tree->insertObjects(named, &objects));  // no informer
    CmRef<Informer> informer(new Informer(tree.get()));
    GTreeEntry* holder = tree->addEntry(tree->getRoot(), pool.make("holder"));
    EXPECT_FALSE(tree->insertObjects(named, &objects));  // no data object
    informer->acceptObjects = false;
    EXPECT_FALSE(tree->insertObjects(holder, &objects));
    informer->acceptObjects = true;
    CmLinkedList none;
    EXPECT_FALSE(tree->insertObjects(holder, &none));
    EXPECT_TRUE(tree->insertObjects(holder, &objects));
    EXPECT_EQ(childTexts(*tree, holder), (Strings{"x", "y"}));
}

TEST(GTreeStructure, CountsAndQueries) {
    ModelPool pool;
    CmRef<GTree> tree(new GTree);
    GTreeEntry* root = tree->getRoot();
    GTreeEntry* folder = tree->addEntry(root, "folder");
    GModel* model = pool.make("m");
    GTreeEntry* object = tree->addEntry(folder, model);
    object->setFlags(GTreeEntry::kMayHaveChildren, false);
    tree->addEntry(folder, "sub");
    EXPECT_EQ(root->countChildren(false), 1);
    EXPECT_EQ(root->countChildren(true), 3);
    EXPECT_EQ(root->countObjectChildren(true), 1);
    EXPECT_EQ(root->countObjectChildren(false), 0);
    EXPECT_EQ(root->countFolderChildren(true), 2);
    EXPECT_TRUE(root->containsEqual(model, true));
    EXPECT_FALSE(root->containsEqual(model, false));
    EXPECT_TRUE(root->isAncestorOf(object, true));
    EXPECT_FALSE(root->isAncestorOf(object, false));
    EXPECT_TRUE(folder->isAncestorOf(object, false));
    EXPECT_EQ(folder->findChildByObject(model), object);
    EXPECT_FALSE(object->isLast());
    EXPECT_TRUE(folder->lastChild()->isLast());
    EXPECT_EQ(object->getName(), nullptr);
    EXPECT_FALSE(object->setName("renamed"));
    EXPECT_TRUE(folder->setName("Folder"));
    EXPECT_STREQ(folder->getName(), "Folder");
    EXPECT_EQ(tree->getEntryText(object), nullptr);  // no informer for the object
}

TEST(GTreeStructure, GetPathJoinsTextsUpToStopAt) {
    CmRef<GTree> tree(new GTree("top"));
    GTreeEntry* a = tree->addEntry(tree->getRoot(), "a");
    GTreeEntry* b = tree->addEntry(a, "b");
    FString path;
    ASSERT_TRUE(tree->getPath(b, path, '\\'));
    EXPECT_STREQ(path.getText(), "top\\a\\b");
    ASSERT_TRUE(tree->getPath(b, path, '/', a));
    EXPECT_STREQ(path.getText(), "b");
    ASSERT_TRUE(tree->getPath(b, path, '/', tree->getRoot()));
    EXPECT_STREQ(path.getText(), "a/b");
    GTreeEntry* other = tree->addEntry(tree->getRoot(), "other");
    ASSERT_TRUE(tree->getPath(b, path, '/', other));  // not an ancestor: up to the root
    EXPECT_STREQ(path.getText(), "top/a/b");
    ModelPool pool;
    GTreeEntry* object = tree->addEntry(b, pool.make("m"));
    path.assignChars("kept");
    EXPECT_FALSE(tree->getPath(object, path, '/'));  // an object's text needs the informer
    EXPECT_STREQ(path.getText(), "kept");
}

TEST(GTreeEntryEquality, EqualityRules) {
    ModelPool pool;
    CmRef<GTree> tree(new GTree);
    GModel* model = pool.make("m");
    GTreeEntry* one = tree->addEntry(tree->getRoot(), model);
    GTreeEntry* two = tree->addEntry(tree->getRoot(), model);
    GTreeEntry* named = tree->addEntry(tree->getRoot(), "n");
    GTreeEntry* namedToo = tree->addEntry(tree->getRoot(), "n");
    EXPECT_TRUE(one->isEqual(one));
    EXPECT_TRUE(one->isEqual(two));
    EXPECT_TRUE(one->isEqual(model));  // not an entry: the data object decides
    EXPECT_FALSE(one->isEqual(named));
    EXPECT_FALSE(named->isEqual(namedToo));  // neither has a data object
    EXPECT_FALSE(named->isEqual(model));
    tree->addEntry(one, "child");
    EXPECT_FALSE(one->isEqual(two));  // child counts differ
    EXPECT_TRUE(two->isEqual(one));   // only the asking entry's children count
}

TEST(GTreeLifetime, ClonesShareRootAndChildren) {
    CmRef<GTree> tree(new GTree("top", nullptr, GTree::kSortedTree));
    GTreeEntry* child = tree->addEntry(tree->getRoot(), "child");
    tree->addEntry(child, "grandchild");
    CmRef<GTree> copy(static_cast<GTree*>(tree->clone()));
    EXPECT_EQ(copy->getRoot(), tree->getRoot());
    EXPECT_EQ(copy->getFlags(), tree->getFlags());
    EXPECT_EQ(copy->getNextId(), 2);
    EXPECT_EQ(copy->getInformer(), nullptr);
    CmRef<GTreeEntry> entryCopy(static_cast<GTreeEntry*>(child->clone()));
    EXPECT_EQ(entryCopy->firstChild(), child->firstChild());
    EXPECT_EQ(entryCopy->getId(), 0);
    EXPECT_EQ(entryCopy->nextSibling(), nullptr);
    EXPECT_EQ(entryCopy->getFlags(), child->getFlags());
    // The original goes first; the copy's root and the shared children stay usable.
    tree.reset();
    EXPECT_EQ(copy->getRoot()->countChildren(true), 2);
    EXPECT_EQ(copy->getRoot()->getTree(), nullptr);
    entryCopy.reset();
    EXPECT_EQ(copy->getRoot()->firstChild()->countChildren(false), 1);
}

TEST(GTreeLifetime, SetRootObjectAndTakeRoot) {
    ModelPool pool;
    CmRef<GTree> tree(new GTree);
    tree->addEntry(tree->getRoot(), "old");
    GModel* model = pool.make("new root");
    tree->setModified(false);
    tree->setRootObject(model);
    EXPECT_EQ(tree->getNextId(), 0);
    EXPECT_TRUE(tree->isModified());
    EXPECT_EQ(tree->getRoot()->getDataObject(), model);
    EXPECT_FALSE(tree->getRoot()->hasChildren());

    CmRef<GTree> other(new GTree("theirs", nullptr, GTree::kSortedTree));
    other->addEntry(other->getRoot(), "x");
    other->addEntry(other->getRoot(), "y");
    tree->takeRoot(other.get());
    EXPECT_EQ(other->getRoot(), nullptr);
    EXPECT_EQ(tree->getNextId(), 2);
    EXPECT_EQ(tree->getFlags(), GTree::kSortedTree | GTree::kModified);
    EXPECT_EQ(tree->getRoot()->getTree(), tree.get());
    EXPECT_TRUE(tree->getRoot()->hasFlag(GTreeEntry::kOpen));
    EXPECT_EQ(entryText(*tree, tree->getRoot()), "theirs");
    // A tree without a root answers nothing and breaks nothing.
    EXPECT_EQ(other->countEntries(GTreeIterator::kAllEntries), 0);
    EXPECT_EQ(other->findEntryByPath("theirs", '\\'), nullptr);
    other->unloadRoot();
    other->expandAll(true);
    other->resortAll();
}

TEST(GTreeChanges, ObservedObjectChangesReachTheInformer) {
    ModelPool pool;
    CmRef<GTree> tree(new GTree(nullptr, nullptr, GTree::kObservesObjects));
    CmRef<Informer> informer(new Informer(tree.get()));
    GModel* model = pool.make("watched");
    GTreeEntry* entry = tree->addEntry(tree->getRoot(), model);
    ASSERT_TRUE(entry->hasFlag(GTreeEntry::kObserves));
    model->changed(kCmChanged);
    ASSERT_EQ(informer->updates.size(), 1u);
    EXPECT_EQ(informer->updates[0].first, model);
    EXPECT_EQ(informer->updates[0].second, 3);
    GModel* unrelated = pool.make("other");
    entry->update(unrelated, kCmChanged);
    EXPECT_EQ(informer->updates.size(), 1u);
}

TEST(GTreeChanges, DestroyedObjectTakesItsEntryOutWithoutBeingTouchedAgain) {
    // Owning and observing: the entry must neither release nor notify the dying object.
    for (std::uint32_t ownership : {0x0u, 0x1u}) {
        SCOPED_TRACE(ownership);
        CmRef<GTree> tree(new GTree(nullptr, nullptr, GTree::kObservesObjects | ownership));
        CmRef<Informer> informer(new Informer(tree.get()));
        GTreeEntry* parent = tree->addEntry(tree->getRoot(), "parent");
        auto* dying = new TreeTest::DyingModel("dying");
        if (ownership) dying->addRefCount();  // handed to the entry
        GTreeEntry* entry = tree->addEntry(parent, dying);
        CmRef<GTreeEntry> held = CmRef<GTreeEntry>::share(entry);  // as a command would
        // Destroyed while the entry (maybe) still owns a reference: only a forced end.
        if (ownership) dying->releaseCount();
        delete dying;
        EXPECT_EQ(held->getDataObject(), nullptr);
        EXPECT_FALSE(held->hasFlag(GTreeEntry::kOwnsObject));
        EXPECT_FALSE(parent->hasChildren());
        ASSERT_EQ(informer->updates.size(), 1u);
        EXPECT_EQ(informer->updates[0].first, parent);
        EXPECT_EQ(informer->updates[0].second, 3);
        held.reset();  // the entry goes without touching the freed object
    }
}

TEST(GTreeChanges, DestroyedObjectWithoutInformerLeavesTheEntryEmpty) {
    CmRef<GTree> tree(new GTree(nullptr, nullptr, GTree::kObservesObjects));
    auto* dying = new TreeTest::DyingModel("dying");
    GTreeEntry* entry = tree->addEntry(tree->getRoot(), dying);
    delete dying;
    // Nobody to tell: the entry stays, but lets go of the object.
    EXPECT_EQ(tree->getRoot()->firstChild(), entry);
    EXPECT_EQ(entry->getDataObject(), nullptr);
}

TEST(GTreeChanges, DestroyedRootObjectIsForgotten) {
    CmRef<GTree> tree(new GTree(nullptr, nullptr, GTree::kObservesObjects));
    CmRef<Informer> informer(new Informer(tree.get()));
    auto* dying = new TreeTest::DyingModel("root");
    tree->setRootObject(dying);
    delete dying;
    EXPECT_EQ(tree->getRoot()->getDataObject(), nullptr);
    EXPECT_TRUE(informer->updates.empty());
}

TEST(GTreeInformerLink, FirstInformerIsTheTreesAndEitherEndClearsIt) {
    CmRef<GTree> tree(new GTree);
    auto* first = new Informer(tree.get());
    EXPECT_EQ(tree->getInformer(), first);
    EXPECT_EQ(tree->getRefCount(), 2);
    auto* second = new Informer(tree.get());
    EXPECT_EQ(tree->getInformer(), first);
    EXPECT_TRUE(first->isA("GTreeInformer"));
    EXPECT_TRUE(first->isA("CmObject"));
    second->releaseCount();
    EXPECT_EQ(tree->getInformer(), nullptr);
    first->releaseCount();
    EXPECT_EQ(tree->getInformer(), nullptr);
    EXPECT_EQ(tree->getRefCount(), 1);
}

TEST(GTreeInformerLink, CollectSelectionAndEntryTexts) {
    ModelPool pool;
    CmRef<GTree> tree(new GTree);
    CmLinkedList selected;
    EXPECT_FALSE(tree->collectSelection(&selected));
    CmRef<Informer> informer(new Informer(tree.get()));
    GModel* model = pool.make("Shown");
    GTreeEntry* entry = tree->addEntry(tree->getRoot(), model);
    EXPECT_EQ(entryText(*tree, entry), "Shown");
    EXPECT_EQ(entryText(*tree, tree->getRoot()), "");
    informer->selection = {entry};
    EXPECT_TRUE(tree->collectSelection(&selected));
    EXPECT_EQ(selected.getCount(), 1);
}

}  // namespace
