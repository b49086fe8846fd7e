#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mroot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fdependencies.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mrootupdater.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"

// A part-like event of the tree: times of its own and an array node for its children.
class RootPartEvent : public PartTestEvent {
    CM_DECLARE_CLASS(RootPartEvent, MEvent)
public:
    RootPartEvent() = default;
    RootPartEvent(const RootPartEvent&) = default;
};

CM_DEFINE_CLASS(RootPartEvent, MEvent);

namespace {

FDependencies& rootRegistry() { return *FDependencies::getInstance(); }

// A node of the project that reports a change while it leaves its root.
class RootLeavingNode : public MDataNode {
public:
    void setRoot(MRoot* newRoot) override {
        if (!newRoot && getRoot()) {
            addChangeFlags(kChangeName);
            extendExtent(0.0, 5.0, true);
            changed(kCmChanged);
            changesAfterLeaving = getChangeFlags();
        }
        MDataNode::setRoot(newRoot);
    }
    std::uint32_t changesAfterLeaving = 0xFFFFFFFFu;
};

// A node that joins the root for the test's life and leaves it before the root goes.
class RootMember {
public:
    explicit RootMember(MRoot& root, const char* name = "member") : node(new MDataNode(name)) {
        node->setRoot(&root);
    }
    ~RootMember() { node->setRoot(nullptr); }
    RootMember(const RootMember&) = delete;
    RootMember& operator=(const RootMember&) = delete;
    MDataNode* operator->() const { return node.get(); }
    MDataNode* get() const { return node.get(); }

private:
    CmRef<MDataNode> node;
};

// One change of a node as an edit makes it.
void rootChangeNode(MDataNode* node, std::uint32_t bits) {
    node->addChangeFlags(bits);
    node->changed(kCmChanged);
}

}  // namespace

TEST(MRoot, NewRootHasItsTrackListAndIsNotActivated) {
    CmRef<MRoot> root(new MRoot(nullptr));

    ASSERT_NE(root->getNode(), nullptr);
    EXPECT_EQ(root->getNode()->getRoot(), root.get());
    EXPECT_EQ(root->getNode()->getPrimaryReferrer(), root.get());
    EXPECT_EQ(root->getRoot(), root.get());
    ASSERT_NE(root->getUpdater(), nullptr);
    EXPECT_TRUE(root->isBuildingOrDestroying());
    EXPECT_NE(root->getFlags() & MRoot::kRootNotActivated, 0u);
    EXPECT_EQ(root->getRootFlags(), 0u);
    // The root listens to its updater from the start.
    EXPECT_EQ(rootRegistry().countDependents(root->getUpdater()), 1);
}

TEST(MRoot, ClassRecordMakesARootWithoutTrackList) {
    CmRef<CmObject> made(MRoot::classRecord.create());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("MRoot"));
    EXPECT_TRUE(made->isA("MEvent"));
    EXPECT_TRUE(made->isA("CmObject"));
    auto* root = static_cast<MRoot*>(made.get());
    EXPECT_EQ(root->getNode(), nullptr);
    EXPECT_TRUE(root->isBuildingOrDestroying());
    EXPECT_NE(root->getUpdater(), nullptr);
    EXPECT_EQ(root->clone(), nullptr);
}

TEST(MRoot, ReportsBeforeTheFirstActivationReachNobody) {
    CmRef<MRoot> root(new MRoot(nullptr));
    RootMember node(*root);
    NodeWatcher watcher;
    NodeWatching watching(node.get(), watcher);

    EXPECT_FALSE(root->noteNodeChanged(node.get(), kCmChanged));
    node->extendExtent(1.0, 4.0, true);
    rootChangeNode(node.get(), MDataNode::kChangeName);
    rootRegistry().flushDeferred();

    EXPECT_EQ(root->getUpdater()->getQueueCount(), 0);
    EXPECT_FALSE(node->isQueued());
    EXPECT_TRUE(watcher.seen.empty());
    // The dropped report leaves nothing to show up in a later notification.
    EXPECT_EQ(node->getChangeFlags(), 0u);
    EXPECT_FALSE(node->hasExtent());
}

TEST(MRoot, FirstActivationLetsReportsThrough) {
    CmRef<MRoot> root(new MRoot(nullptr));
    RootMember node(*root);
    NodeWatcher watcher;
    NodeWatching watching(node.get(), watcher);

    EXPECT_TRUE(root->activate());
    EXPECT_FALSE(root->isBuildingOrDestroying());
    EXPECT_EQ(root->getFlags() & MRoot::kRootNotActivated, 0u);
    rootChangeNode(node.get(), MDataNode::kChangeName);
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 1);
    rootRegistry().flushDeferred();

    ASSERT_EQ(watcher.countFor(node.get()), 1);
    EXPECT_EQ(watcher.seen[0].mask, MDataNode::kChangeName);
    EXPECT_EQ(node->getChangeFlags(), 0u);
}

TEST(MRoot, NodeChangedTwiceInOneProjectChangeIsQueuedOnceAndToldOnce) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    RootMember node(*root);
    NodeWatcher watcher;
    NodeWatching watching(node.get(), watcher);

    root->setChanging(false);
    EXPECT_TRUE(root->isChanging());
    rootChangeNode(node.get(), MDataNode::kChangeName);
    rootChangeNode(node.get(), MDataNode::kChangeEvents);
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 1);
    // Nothing is delivered while the change is open.
    rootRegistry().flushDeferred();
    EXPECT_TRUE(watcher.seen.empty());
    EXPECT_TRUE(node->isQueued());

    root->setChanging(true);
    EXPECT_FALSE(root->isChanging());
    rootRegistry().flushDeferred();

    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].sender, node.get());
    EXPECT_EQ(watcher.seen[0].mask, MDataNode::kChangeName | MDataNode::kChangeEvents);
    EXPECT_FALSE(node->isQueued());
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 0);
    EXPECT_EQ(node->getChangeFlags(), 0u);
}

TEST(MRoot, ChangeBracketsDoNotNest) {
    CmRef<MRoot> root(new MRoot(nullptr));
    MRootUpdater* updater = root->getUpdater();

    root->setChanging(false);
    root->setChanging(false);
    EXPECT_EQ(rootRegistry().countDependents(updater), 0);
    root->setChanging(true);
    EXPECT_EQ(rootRegistry().countDependents(updater), 1);
    EXPECT_FALSE(root->isChanging());
    // An end without a begin must not register the root twice (it would be told twice).
    root->setChanging(true);
    EXPECT_EQ(rootRegistry().countDependents(updater), 1);
}

TEST(MRoot, EndOfChangeWithoutQueuedNodesSendsNothing) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    const std::int32_t before = rootRegistry().countDeferred();

    root->setChanging(false);
    root->setChanging(true);

    EXPECT_EQ(rootRegistry().countDeferred(), before);
}

TEST(MRoot, RootReportsItsOwnChangeWhenItsTrackListChanged) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    NodeWatcher watcher;
    NodeWatching watchRoot(root.get(), watcher);
    RootMember other(*root);

    // A change elsewhere leaves the root quiet.
    rootChangeNode(other.get(), MDataNode::kChangeName);
    rootRegistry().flushDeferred();
    EXPECT_EQ(watcher.countFor(root.get()), 0);

    rootChangeNode(root->getNode(), MDataNode::kChangeEvents);
    rootRegistry().flushDeferred();
    EXPECT_EQ(watcher.countFor(root.get()), 1);
}

TEST(MRoot, NodeLeavingItsRootIsTakenOffTheQueue) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    CmRef<MDataNode> node(new MDataNode("n"));
    node->setRoot(root.get());
    NodeWatcher watcher;
    NodeWatching watching(node.get(), watcher);
    const std::int32_t before = node->getRefCount();
    root->setChanging(false);
    rootChangeNode(node.get(), MDataNode::kChangeName);
    ASSERT_TRUE(node->isQueued());

    node->setRoot(nullptr);
    root->setChanging(true);
    rootRegistry().flushDeferred();

    EXPECT_FALSE(node->isQueued());
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 0);
    EXPECT_EQ(node->getRefCount(), before);
    EXPECT_EQ(watcher.countFor(node.get()), 0);
}

TEST(MRoot, ForgetNodeAndClearUpdaterDropQueuedNodes) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    RootMember first(*root, "a");
    RootMember second(*root, "b");
    NodeWatcher watcher;
    NodeWatching watchFirst(first.get(), watcher);
    NodeWatching watchSecond(second.get(), watcher);

    root->setChanging(false);
    rootChangeNode(first.get(), MDataNode::kChangeName);
    rootChangeNode(second.get(), MDataNode::kChangeName);
    root->forgetNode(first.get());
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 1);
    EXPECT_FALSE(first->isQueued());
    root->clearUpdater();
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 0);
    EXPECT_EQ(second->getChangeFlags(), 0u);
    root->setChanging(true);
    rootRegistry().flushDeferred();

    EXPECT_TRUE(watcher.seen.empty());
}

TEST(MRoot, DestroyedRootLetsGoOfItsQueuedNodesUnannounced) {
    CmRef<MDataNode> trackList;
    NodeWatcher watcher;
    {
        CmRef<MRoot> root(new MRoot(nullptr));
        root->activate();
        trackList = CmRef<MDataNode>::share(root->getNode());
        trackList->addDependent(&watcher);
        root->setChanging(false);
        rootChangeNode(trackList.get(), MDataNode::kChangeEvents);
        ASSERT_TRUE(trackList->isQueued());
    }
    rootRegistry().flushDeferred();
    trackList->removeDependent(&watcher);

    EXPECT_TRUE(watcher.seen.empty());
    EXPECT_EQ(trackList->getRoot(), nullptr);
    EXPECT_FALSE(trackList->isQueued());
    EXPECT_EQ(trackList->getChangeFlags(), 0u);
    EXPECT_EQ(trackList->getReferrers().getCount(), 0);
    // Free of the old queue's mark, it can report to another root.
    CmRef<MRoot> other(new MRoot(nullptr));
    other->activate();
    trackList->setRoot(other.get());
    rootChangeNode(trackList.get(), MDataNode::kChangeName);
    EXPECT_EQ(other->getUpdater()->getQueueCount(), 1);
    trackList->setRoot(nullptr);
}

TEST(MRoot, ChangesWhileTheRootIsDestroyedReachNobody) {
    CmRef<RootLeavingNode> node(new RootLeavingNode);
    NodeWatcher watcher;
    NodeWatching watching(node.get(), watcher);
    {
        CmRef<MRoot> root(new MRoot(nullptr));
        root->activate();
        ASSERT_TRUE(root->setNode(node.get()));
        ASSERT_EQ(node->getRoot(), root.get());
    }
    rootRegistry().flushDeferred();

    EXPECT_EQ(node->changesAfterLeaving, 0u);
    EXPECT_TRUE(watcher.seen.empty());
    EXPECT_FALSE(node->hasExtent());
}

TEST(MRoot, SetNodeMovesTheTrackListOwnership) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MDataNode> old = CmRef<MDataNode>::share(root->getNode());
    CmRef<MDataNode> replacement(new MDataNode("tracks"));
    const std::int32_t before = replacement->getRefCount();

    EXPECT_TRUE(root->setNode(replacement.get()));

    EXPECT_EQ(root->getNode(), replacement.get());
    EXPECT_EQ(replacement->getRoot(), root.get());
    EXPECT_EQ(replacement->getPrimaryReferrer(), root.get());
    EXPECT_EQ(replacement->getRefCount(), before + 1);
    EXPECT_EQ(old->getRoot(), nullptr);
    EXPECT_EQ(old->getReferrers().getCount(), 0);
    EXPECT_EQ(old->getRefCount(), 1);
}

TEST(MRoot, LengthIsClampedToThirtyDays) {
    struct Case {
        double given;
        double stored;
    };
    const Case cases[] = {
        {0.0, 0.0}, {125.0, 125.0}, {MRoot::kMaxLength, MRoot::kMaxLength}, {3000000.0, 2592000.0}};
    CmRef<MRoot> root(new MRoot(nullptr));
    for (const Case& c : cases) {
        root->setLength(c.given);
        EXPECT_EQ(root->getLength(), c.stored) << c.given;
    }
}

TEST(MRoot, RootFlagsSetAndClearSingleBits) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->setRootFlags(MRoot::kRootManipulating | MRoot::kRootModified, true);
    root->setRootFlags(MRoot::kRootModified, false);
    EXPECT_EQ(root->getRootFlags(), MRoot::kRootManipulating);
}

TEST(MRoot, NodesDeepInTheTreeReportOnceAndLeaveWithTheRoot) {
    CmRef<MDataNode> content;
    NodeWatcher watcher;
    {
        CmRef<MRoot> root(new MRoot(nullptr));
        root->activate();
        auto* part = new RootPartEvent;
        ASSERT_TRUE(root->getNode()->addEvent(part));  // the track list takes the reference
        content = CmRef<MDataNode>::share(part->getNode());
        ASSERT_EQ(content->getRoot(), root.get());
        EXPECT_EQ(part->getRoot(), root.get());
        content->addDependent(&watcher);

        root->setChanging(false);
        rootChangeNode(content.get(), MDataNode::kChangeName);
        content->extendExtent(2.0, 3.0, true);
        content->changed(kCmChanged);
        root->setChanging(true);
        rootRegistry().flushDeferred();

        ASSERT_EQ(watcher.countFor(content.get()), 1);
        EXPECT_EQ(watcher.seen.back().mask, MDataNode::kChangeName | MDataNode::kChangeContent);
        EXPECT_FALSE(content->hasExtent());

        // Queued when the root goes: dropped, not told later.
        rootChangeNode(content.get(), MDataNode::kChangeName);
        ASSERT_TRUE(content->isQueued());
    }
    rootRegistry().flushDeferred();
    content->removeDependent(&watcher);

    EXPECT_EQ(watcher.countFor(content.get()), 1);
    EXPECT_EQ(content->getRoot(), nullptr);
    EXPECT_FALSE(content->isQueued());
}

// Nodes reported from a worker thread while the UI thread flushes: each is told exactly
// once, none is lost between the queue and the flush.
TEST(MRoot, ReportsFromAnotherThreadDuringFlushesAreToldExactlyOnce) {
    constexpr int kNodes = 2000;
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    std::vector<CmRef<MDataNode>> nodes;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i)
        nodes.emplace_back(new MDataNode("n"));
    NodeWatcher watcher;
    for (const auto& node : nodes)
        node->addDependent(&watcher);
    MRootUpdater* updater = root->getUpdater();

    std::atomic<bool> reported{false};
    std::thread reporter([&] {
        for (const auto& node : nodes)
            EXPECT_TRUE(root->noteNodeChanged(node.get(), kCmChanged));
        reported = true;
    });
    // The UI thread flushes while the reports arrive.
    while (updater->getQueueCount() == 0 && !reported) std::this_thread::yield();
    for (int round = 0; round < 200; ++round)
        updater->flush(root.get(), kCmChanged);
    reporter.join();
    updater->flush(root.get(), kCmChanged);

    for (const auto& node : nodes) {
        EXPECT_EQ(watcher.countFor(node.get()), 1);
        EXPECT_FALSE(node->isQueued());
        node->removeDependent(&watcher);
    }
    EXPECT_EQ(updater->getQueueCount(), 0);
    root->clearUpdater();
}

TEST(MRoot, ContentChangeIsPassedUpThroughTheContainers) {
    struct Case {
        bool manipulating;
        std::int32_t trackListTold;
        std::int32_t rootTold;
    };
    // While an editor drags, a change goes one level up only.
    const Case cases[] = {{false, 1, 1}, {true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manipulating);
        CmRef<MRoot> root(new MRoot(nullptr));
        root->activate();
        auto* outer = new RootPartEvent;
        ASSERT_TRUE(root->getNode()->addEvent(outer));
        auto* inner = new RootPartEvent;
        inner->setStart(4.0);
        ASSERT_TRUE(outer->getNode()->addEvent(inner));
        ASSERT_EQ(inner->getContainerNode(), outer->getNode());
        ASSERT_TRUE(inner->isInProject());
        // The insertions' own changes are announced and delivered first.
        root->getNode()->changed(kCmChanged);
        outer->getNode()->changed(kCmChanged);
        rootRegistry().flushDeferred();
        ASSERT_FALSE(root->getNode()->hasChanges());

        NodeWatcher watcher;
        NodeWatching watchRoot(root.get(), watcher);
        NodeWatching watchTracks(root->getNode(), watcher);
        NodeWatching watchOuter(outer->getNode(), watcher);
        NodeWatching watchInner(inner->getNode(), watcher);
        root->setRootFlags(MRoot::kRootManipulating, c.manipulating);
        inner->getNode()->extendExtent(0.0, 0.5, true);
        inner->getNode()->changed(kCmChanged);
        rootRegistry().flushDeferred();

        EXPECT_EQ(watcher.countFor(inner->getNode()), 1);
        ASSERT_EQ(watcher.countFor(outer->getNode()), 1);
        for (const NodeSeen& s : watcher.seen) {
            if (s.sender == outer->getNode()) {
                EXPECT_NE(s.mask & MDataNode::kChangeContent, 0u);
            }
        }
        EXPECT_EQ(watcher.countFor(root->getNode()), c.trackListTold);
        EXPECT_EQ(watcher.countFor(root.get()), c.rootTold);
        // Everything told was cleared afterwards.
        EXPECT_FALSE(outer->getNode()->hasExtent());
        EXPECT_EQ(outer->getNode()->getChangeFlags(), 0u);
        EXPECT_FALSE(root->getNode()->hasExtent());
    }
}

TEST(MRoot, ChangeIsNotPassedToAContainerOutsideTheProject) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    // An event that refers to a node of the project but lies in a node outside it.
    CmRef<MDataNode> outside(new MDataNode("outside"));
    CmRef<RootPartEvent> loose(new RootPartEvent);
    loose->setContainerNode(outside.get());
    ASSERT_FALSE(loose->isInProject());
    RootMember content(*root, "content");
    content->addReferrer(loose.get());
    NodeWatcher watcher;
    NodeWatching watchOutside(outside.get(), watcher);

    content->extendExtent(0.0, 1.0, true);
    content->changed(kCmChanged);
    rootRegistry().flushDeferred();

    EXPECT_EQ(watcher.countFor(outside.get()), 0);
    EXPECT_FALSE(outside->hasExtent());
    content->removeReferrer(loose.get());
}

// --- the root as group event ---

TEST(MRoot, IsAGroupEventWhoseNodeIsItsTrackList) {
    CmRef<MRoot> root(new MRoot(nullptr));
    const char* chain[] = {"MRoot", "MGroupEvent", "MPartEvent", "MEvent", "CmIDLink", "CmObject"};
    for (const char* name : chain)
        EXPECT_TRUE(root->isA(name)) << name;
    ASSERT_NE(root->getNode(), nullptr);
    EXPECT_TRUE(root->getNode()->isA("MTrackList"));
    EXPECT_EQ(root->getNode()->getRefCount(), 1) << "the root holds the list's only reference";
    EXPECT_EQ(root->getVirtualGroups().getCount(), 0);
}

TEST(MRoot, RemovingNodesFollowsRootFlag0x20) {
    CmRef<MRoot> root(new MRoot(nullptr));
    EXPECT_FALSE(root->isRemovingNodes());
    root->setRootFlags(MRoot::kRootRemovingNodes, true);
    EXPECT_TRUE(root->isRemovingNodes());
    root->setRootFlags(MRoot::kRootChanging | MRoot::kRootModified, true);
    root->setRootFlags(MRoot::kRootRemovingNodes, false);
    EXPECT_FALSE(root->isRemovingNodes()) << "no other flag answers it";
}

TEST(MRoot, ForEachTrackWalksItsTrackList) {
    CmRef<MRoot> root(new MRoot(nullptr));
    auto* folder = new MTestFolderTrackEvent("Folder");
    ASSERT_TRUE(folder->addTrack(new MTestTrackEvent("Inside")));
    ASSERT_TRUE(root->getNode()->addEvent(folder));
    ASSERT_TRUE(root->getNode()->addEvent(new MTestTrackEvent("Last")));
    ASSERT_EQ(folder->getRoot(), root.get());

    CmArray tracks;
    root->forEachTrack(tracks, true, false);
    // The project-wide tempo, signature and marker tracks follow the track list.
    ASSERT_EQ(tracks.getCount(), 6);
    EXPECT_STREQ(static_cast<MEvent*>(tracks.at(0))->getName(), "Folder");
    EXPECT_STREQ(static_cast<MEvent*>(tracks.at(1))->getName(), "Inside");
    EXPECT_STREQ(static_cast<MEvent*>(tracks.at(2))->getName(), "Last");
    EXPECT_EQ(tracks.at(3), root->getTempoTrack());
    EXPECT_EQ(tracks.at(4), root->getSignatureTrack());
    EXPECT_EQ(tracks.at(5), static_cast<CmObject*>(root->getMarkerTrack()));

}

TEST(MRoot, BinaryFormKeepsTheGroupPartAndTheRootsTrackList) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->setLength(90.0);
    ASSERT_TRUE(root->getNode()->addEvent(new MTestTrackEvent("Lead")));
    CmRef<CmObject> read = TestSupport::objectRoundTrip(root.get(), 0, "MRoot");
    ASSERT_TRUE(read);
    auto* restored = static_cast<MRoot*>(read.get());
    EXPECT_DOUBLE_EQ(restored->getLength(), 90.0);
    ASSERT_NE(restored->getNode(), nullptr);
    EXPECT_EQ(restored->getNode()->getRoot(), restored);
    EXPECT_EQ(restored->getNode()->getPrimaryReferrer(), restored);
    ASSERT_EQ(restored->getNode()->getEventCount(), 1);
    EXPECT_STREQ(restored->getNode()->getEvent(0)->getName(), "Lead");
    EXPECT_EQ(restored->getNode()->getEvent(0)->getRoot(), restored);
}

TEST(MRoot, IsNoPartOnTheContextPath) {
    CmRef<MRoot> root(new MRoot(nullptr));
    EXPECT_FALSE(root->isPart());
    EXPECT_FALSE(root->isKind("part"));
    CmRef<MGroupEvent> group(new MGroupEvent("Inner"));
    EXPECT_TRUE(group->isPart()) << "other groups are parts";
}
