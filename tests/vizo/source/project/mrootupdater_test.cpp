#include "vizo/source/project/mrootupdater.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "frame/source/base/fdependencies.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mroot.h"
#include "tests/vizo/source/project/nodewatcher.h"

namespace {

FDependencies& updRegistry() { return *FDependencies::getInstance(); }

// A node that counts its own destruction.
class UpdCountedNode : public MDataNode {
public:
    explicit UpdCountedNode(std::int32_t& destroyedCount) : destroyed(destroyedCount) {}
    ~UpdCountedNode() override { ++destroyed; }

private:
    std::int32_t& destroyed;
};

// An activated root, so that its nodes' reports are queued.
struct UpdActiveRoot {
    UpdActiveRoot() { root->activate(); }
    CmRef<MRoot> root{new MRoot(nullptr)};
    MRootUpdater& updater() const { return *root->getUpdater(); }
};

}  // namespace

TEST(MRootUpdater, NodeAddedTwiceIsQueuedOnceWithOneReference) {
    CmRef<MRootUpdater> updater(new MRootUpdater);
    CmRef<MDataNode> node(new MDataNode("n"));
    const std::int32_t before = node->getRefCount();

    updater->addNode(node.get(), kCmChanged);
    updater->addNode(node.get(), kCmChanged);

    EXPECT_EQ(updater->getQueueCount(), 1);
    EXPECT_TRUE(node->isQueued());
    EXPECT_TRUE(updater->isQueued(node.get()));
    EXPECT_EQ(node->getRefCount(), before + 1);
    updater->clear();
}

TEST(MRootUpdater, NullNodeIsIgnored) {
    CmRef<MRootUpdater> updater(new MRootUpdater);
    updater->addNode(nullptr, kCmChanged);
    updater->removeNode(nullptr);
    EXPECT_EQ(updater->getQueueCount(), 0);
}

TEST(MRootUpdater, RemoveNodeTakesItOffAndGivesBackItsReference) {
    CmRef<MRootUpdater> updater(new MRootUpdater);
    CmRef<MDataNode> first(new MDataNode("a"));
    CmRef<MDataNode> second(new MDataNode("b"));
    const std::int32_t before = first->getRefCount();
    updater->addNode(first.get(), kCmChanged);
    updater->addNode(second.get(), kCmChanged);

    updater->removeNode(first.get());

    EXPECT_EQ(updater->getQueueCount(), 1);
    EXPECT_FALSE(first->isQueued());
    EXPECT_FALSE(updater->isQueued(first.get()));
    EXPECT_TRUE(updater->isQueued(second.get()));
    EXPECT_EQ(first->getRefCount(), before);
    // Queued again after removal: the flag no longer blocks it.
    updater->addNode(first.get(), kCmChanged);
    EXPECT_EQ(updater->getQueueCount(), 2);
    updater->clear();
}

TEST(MRootUpdater, ClearDropsQueuedChangesUnannounced) {
    UpdActiveRoot project;
    CmRef<MDataNode> node(new MDataNode("n"));
    NodeWatcher watcher;
    NodeWatching watching(node.get(), watcher);
    const std::int32_t before = node->getRefCount();
    node->addChangeFlags(MDataNode::kChangeName);
    node->extendExtent(1.0, 2.0, true);
    project.updater().addNode(node.get(), kCmChanged);

    project.updater().clear();
    updRegistry().flushDeferred();

    EXPECT_EQ(project.updater().getQueueCount(), 0);
    EXPECT_FALSE(node->isQueued());
    EXPECT_EQ(node->getRefCount(), before);
    EXPECT_TRUE(watcher.seen.empty());
    // The post-change step ran: nothing is left pending for a later notification.
    EXPECT_EQ(node->getChangeFlags(), 0u);
    EXPECT_FALSE(node->hasExtent());
}

TEST(MRootUpdater, FlushTellsEachNodeOnceWithItsChangesThenClearsThem) {
    UpdActiveRoot project;
    CmRef<MDataNode> first(new MDataNode("a"));
    CmRef<MDataNode> second(new MDataNode("b"));
    NodeWatcher watcher;
    NodeWatching watchFirst(first.get(), watcher);
    NodeWatching watchSecond(second.get(), watcher);

    first->addChangeFlags(MDataNode::kChangeName);
    project.updater().addNode(first.get(), 7);
    second->addChangeFlags(MDataNode::kChangeUse);
    project.updater().addNode(second.get(), 7);
    first->addChangeFlags(MDataNode::kChangeEvents);
    project.updater().addNode(first.get(), 7);
    updRegistry().flushDeferred();

    ASSERT_EQ(watcher.seen.size(), 2u);
    EXPECT_EQ(watcher.seen[0].sender, first.get());
    EXPECT_EQ(watcher.seen[0].message, 7);
    EXPECT_EQ(watcher.seen[0].mask, MDataNode::kChangeName | MDataNode::kChangeEvents);
    EXPECT_EQ(watcher.seen[1].sender, second.get());
    EXPECT_EQ(watcher.seen[1].mask, MDataNode::kChangeUse);
    EXPECT_EQ(project.updater().getQueueCount(), 0);
    EXPECT_FALSE(first->isQueued());
    EXPECT_EQ(first->getChangeFlags(), 0u);
    EXPECT_EQ(second->getChangeFlags(), 0u);
}

TEST(MRootUpdater, NodeChangedAgainWhileToldWaitsForTheNextFlushWithItsChanges) {
    UpdActiveRoot project;
    CmRef<MDataNode> node(new MDataNode("n"));
    NodeWatcher watcher;
    NodeWatching watching(node.get(), watcher);
    bool again = true;
    watcher.onUpdate = [&](CmObject*) {
        if (!again) return;
        again = false;
        node->addChangeFlags(MDataNode::kChangeDomain);
        project.updater().addNode(node.get(), kCmChanged);
    };
    node->addChangeFlags(MDataNode::kChangeName);
    project.updater().addNode(node.get(), kCmChanged);

    updRegistry().flushDeferred(project.root->getUpdater());
    // The flush that told the dependent left the new change pending.
    ASSERT_GE(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].mask, MDataNode::kChangeName);

    updRegistry().flushDeferred();
    ASSERT_EQ(watcher.seen.size(), 2u);
    EXPECT_NE(watcher.seen[1].mask & MDataNode::kChangeDomain, 0u);
    EXPECT_FALSE(node->isQueued());
    EXPECT_EQ(node->getChangeFlags(), 0u);
}

TEST(MRootUpdater, NodeReleasedByEveryoneElseWhileQueuedLivesUntilTheFlush) {
    UpdActiveRoot project;
    std::int32_t destroyed = 0;
    NodeWatcher watcher;
    auto* node = new UpdCountedNode(destroyed);
    node->addDependent(&watcher);
    project.updater().addNode(node, kCmChanged);
    node->releaseCount();  // only the queue holds it now
    EXPECT_EQ(destroyed, 0);

    // The dependent goes away with the node's last reference, during the flush.
    watcher.onUpdate = [&](CmObject* sender) { sender->removeDependent(&watcher); };
    updRegistry().flushDeferred();

    EXPECT_EQ(watcher.countFor(node), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(project.updater().getQueueCount(), 0);
}

TEST(MRootUpdater, DependentThatEmptiesTheQueueDuringTheFlushIsSafe) {
    UpdActiveRoot project;
    CmRef<MDataNode> first(new MDataNode("a"));
    CmRef<MDataNode> second(new MDataNode("b"));
    CmRef<MDataNode> late(new MDataNode("c"));
    NodeWatcher watcher;
    NodeWatching watchFirst(first.get(), watcher);
    NodeWatching watchSecond(second.get(), watcher);
    NodeWatching watchLate(late.get(), watcher);
    watcher.onUpdate = [&](CmObject* sender) {
        if (sender != first.get()) return;
        project.root->forgetNode(second.get());
        project.updater().addNode(late.get(), kCmChanged);
        project.root->clearUpdater();
    };
    project.updater().addNode(first.get(), kCmChanged);
    project.updater().addNode(second.get(), kCmChanged);

    updRegistry().flushDeferred();

    // Both nodes of the flush are told once; the one queued and cleared meanwhile never.
    EXPECT_EQ(watcher.countFor(first.get()), 1);
    EXPECT_EQ(watcher.countFor(second.get()), 1);
    EXPECT_EQ(watcher.countFor(late.get()), 0);
    EXPECT_EQ(project.updater().getQueueCount(), 0);
    EXPECT_FALSE(late->isQueued());
}

TEST(MRootUpdater, RootReleasedByADependentDuringTheFlushOutlivesTheFlush) {
    auto* root = new MRoot(nullptr);
    MRoot* const rootAddress = root;
    root->activate();
    // The registry runs the updater's own post-change hook after the root was told, so
    // the test keeps the updater; the root's last reference goes during the flush.
    CmRef<MRootUpdater> updater = CmRef<MRootUpdater>::share(root->getUpdater());
    CmRef<MDataNode> first(new MDataNode("a"));
    CmRef<MDataNode> trackList = CmRef<MDataNode>::share(root->getNode());
    MRoot* rootSeenLater = nullptr;
    NodeWatcher watcher;
    NodeWatching watchFirst(first.get(), watcher);
    NodeWatching watchTracks(trackList.get(), watcher);
    watcher.onUpdate = [&](CmObject* sender) {
        if (sender == first.get() && root) {
            root->releaseCount();
            root = nullptr;
        } else if (sender == trackList.get()) {
            rootSeenLater = trackList->getRoot();
        }
    };
    updater->addNode(first.get(), kCmChanged);
    updater->addNode(trackList.get(), kCmChanged);

    updRegistry().flushDeferred();

    // The nodes told after the release still belonged to a living root.
    EXPECT_EQ(rootSeenLater, rootAddress);
    EXPECT_EQ(watcher.countFor(first.get()), 1);
    EXPECT_EQ(watcher.countFor(trackList.get()), 1);
    // Afterwards the root is gone and has taken its tree with it.
    EXPECT_EQ(trackList->getRoot(), nullptr);
    EXPECT_FALSE(first->isQueued());
    EXPECT_FALSE(trackList->isQueued());
}

TEST(MRootUpdater, DestroyedUpdaterLeavesNoDeferredChangeBehind) {
    const std::int32_t before = updRegistry().countDeferred();
    CmRef<MDataNode> node(new MDataNode("n"));
    NodeWatcher rootStandIn;
    {
        CmRef<MRootUpdater> updater(new MRootUpdater);
        updater->addDependent(&rootStandIn);
        updater->addNode(node.get(), kCmChanged);
        EXPECT_EQ(updRegistry().countDeferred(), before + 1);
    }
    EXPECT_EQ(updRegistry().countDeferred(), before);
    updRegistry().flushDeferred();
    EXPECT_TRUE(rootStandIn.seen.empty());
}

TEST(MRootUpdater, CloneHoldsTheSameNodesWithReferencesOfItsOwn) {
    CmRef<MRootUpdater> updater(new MRootUpdater);
    CmRef<MDataNode> first(new MDataNode("a"));
    CmRef<MDataNode> second(new MDataNode("b"));
    updater->addNode(first.get(), kCmChanged);
    updater->addNode(second.get(), kCmChanged);
    const std::int32_t before = first->getRefCount();

    CmRef<MRootUpdater> copy(static_cast<MRootUpdater*>(updater->clone()));

    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getQueueCount(), 2);
    EXPECT_TRUE(copy->isQueued(first.get()));
    EXPECT_TRUE(copy->isQueued(second.get()));
    EXPECT_EQ(first->getRefCount(), before + 1);
    copy.reset();
    EXPECT_EQ(first->getRefCount(), before);
    // The original still holds both, marked as queued.
    EXPECT_TRUE(first->isQueued());
    EXPECT_EQ(updater->getQueueCount(), 2);
    updater->clear();
}
