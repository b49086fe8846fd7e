#include "vizo/source/project/mdatanode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/tempfolder.h"
#include "tests/vizo/source/transport/testtempotrack.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootupdater.h"

namespace {

// An event with a start and length, optionally owning a node (one reference) and
// optionally answering as a track; it counts the updates it receives.
class MdnTestEvent : public MEvent {
public:
    explicit MdnTestEvent(double startAt = 0.0, double lengthOf = 1.0, bool track = false)
        : start(startAt), length(lengthOf), trackKind(track) {}
    MdnTestEvent(const MdnTestEvent& other)
        : MEvent(other), start(other.start), length(other.length), trackKind(other.trackKind) {}
    ~MdnTestEvent() override { setNode(nullptr); }

    CmObject* clone() const override { return new MdnTestEvent(*this); }
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    bool isTrack() const override { return trackKind; }
    bool setNode(MDataNode* node) override {
        if (node) node->addRefCount();
        if (own) own->releaseCount();
        own = node;
        return true;
    }
    MDataNode* getNode() const override { return own; }
    void update(CmObject* sender, std::int32_t message) override {
        updates.push_back({sender, message});
    }

    std::vector<std::pair<CmObject*, std::int32_t>> updates;

private:
    double start;
    double length;
    bool trackKind;
    MDataNode* own = nullptr;
};

class MdnTestNode;

// Walks a test node's children in order; remembers the mode it was made with.
class MdnTestAccessor : public MAccessor {
public:
    MdnTestAccessor(MdnTestNode& walked, std::int32_t accessMode)
        : MAccessor(accessMode), node(walked) {}
    MEvent* next() override;
    void first() override { index = 0; }
    bool isDone() override;

private:
    MdnTestNode& node;
    std::size_t index = 0;
};

// A node kind with storage for the tests: events held with a reference each.
class MdnTestNode : public MDataNode {
public:
    explicit MdnTestNode(const char* nodeName = nullptr) : MDataNode(nodeName) {}
    ~MdnTestNode() override {
        for (MEvent* event : children)
            event->releaseCount();
    }

    std::int32_t getEventCount() const override {
        return static_cast<std::int32_t>(children.size());
    }
    MEvent* getEvent(std::int32_t index) const override {
        return index >= 0 && index < getEventCount() ? children[static_cast<std::size_t>(index)]
                                                      : nullptr;
    }
    MAccessor* createAccessor(std::int32_t mode) override {
        accessorModes.push_back(mode);
        return new MdnTestAccessor(*this, mode);
    }
    // Takes the caller's reference.
    void adopt(MEvent* event) { children.push_back(event); }

    std::vector<MEvent*> children;
    std::vector<std::int32_t> accessorModes;
};

MEvent* MdnTestAccessor::next() {
    if (index >= node.children.size()) return nullptr;
    return node.children[index++];
}

bool MdnTestAccessor::isDone() { return index >= node.children.size(); }

// Counts the notices it receives and what the node showed at that moment.
class MdnWatcher : public CmObject {
public:
    explicit MdnWatcher(MDataNode& watched) : node(watched) { node.addDependent(this); }
    ~MdnWatcher() override { node.removeDependent(this); }

    void update(CmObject* sender, std::int32_t message) override {
        if (sender != &node) return;
        ++notices;
        lastMessage = message;
        maskSeen = node.getChangeFlags();
        extentSeen = node.getExtent(startSeen, endSeen);
    }

    MDataNode& node;
    int notices = 0;
    std::int32_t lastMessage = 0;
    std::uint32_t maskSeen = 0;
    bool extentSeen = false;
    double startSeen = 0.0;
    double endSeen = 0.0;
};

void mdnPump() { FDependencies::getInstance()->flushDeferred(); }

// An event owning a fresh test node; the node is returned borrowed.
MdnTestEvent* mdnPartOf(MdnTestNode* content, double start = 0.0) {
    auto* event = new MdnTestEvent(start, 10.0);
    event->setNode(content);
    return event;
}

// A signature track for musical domains that converts nothing; the tempo is the fixed
// test tempo track.
class MdnSignatureTrack : public TestSignatureTrackBase {
public:
    bool getBarInfo(double, Krelthorn::BarInfo&) override { return false; }
    double barToPpq(Krelthorn::int64, Krelthorn::int32, double) override { return 0.0; }
};

// The bytes an archive of that kind holds after writing the node.
std::vector<unsigned char> mdnWritten(MDataNode& node, bool inProcess) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive archive(stream.get(), true);
    std::vector<unsigned char> bytes;
    if (inProcess) {
        FInProcessCopyScope copying(archive);
        EXPECT_TRUE(node.writeBinary(archive));
    } else {
        EXPECT_TRUE(node.writeBinary(archive));
    }
    const auto* data = static_cast<const unsigned char*>(stream->getData());
    bytes.assign(data, data + stream->getSize());
    return bytes;
}

// --- construction, copy, class ---

TEST(MDataNode, StartsEmptyInSecondsAndIsMadeByItsClassRecord) {
    CmRef<CmObject> made(createObjectByName("MDataNode"));
    ASSERT_TRUE(made);
    auto* node = static_cast<MDataNode*>(made.get());
    EXPECT_STREQ(node->getClassName(), "MDataNode");
    EXPECT_TRUE(node->isA("MDataNode"));
    EXPECT_TRUE(node->isA("GModel"));
    EXPECT_TRUE(node->isA("CmObject"));
    EXPECT_STREQ(node->getName().getText() ? node->getName().getText() : "", "");
    EXPECT_EQ(node->getFlags(), 0u);
    EXPECT_EQ(node->getChangeFlags(), 0u);
    EXPECT_FALSE(node->hasChanges());
    EXPECT_EQ(node->getUseCount(), 0);
    EXPECT_EQ(node->getRoot(), nullptr);
    EXPECT_EQ(node->getDomain().getType(), TTimeDomain::kSeconds);
    EXPECT_EQ(node->getDomain().getPeriod(), 1.0);
    EXPECT_EQ(node->getPrimaryReferrer(), nullptr);
    EXPECT_FALSE(node->hasExtent());
    // The base holds no children.
    EXPECT_EQ(node->getEventCount(), 0);
    EXPECT_EQ(node->getEvent(0), nullptr);
    EXPECT_EQ(node->createAccessor(MDataNode::kAccessRead), nullptr);
    EXPECT_FALSE(node->addEvent(nullptr));
    EXPECT_FALSE(node->removeEvent(nullptr));
    EXPECT_EQ(node->nextPriority(), 0);
    EXPECT_TRUE(node->connectChildren());
    EXPECT_TRUE(node->disconnectChildren());
}

TEST(MDataNode, CopyTakesNameRootDomainAndOnlyFlag4) {
    CmRef<MRoot> root(new MRoot(nullptr));
    MDataNode source("Verse");
    source.setDomain(TTimeDomain(TTimeDomain::kSamples, 48000.0));
    source.setRoot(root.get());
    source.addFlags(0x1 | 0x2 | 0x4 | 0x10);
    source.addChangeFlags(0x9);
    source.extendExtent(1.0, 2.0, false);
    MdnTestEvent owner;
    source.addReferrer(&owner);
    source.addUse(nullptr);

    CmRef<MDataNode> copy(static_cast<MDataNode*>(source.clone()));
    EXPECT_STREQ(copy->getName().getText(), "Verse");
    EXPECT_EQ(copy->getFlags(), 0x4u);
    EXPECT_EQ(copy->getRoot(), root.get());
    EXPECT_TRUE(copy->getDomain().isSameAs(source.getDomain()));
    EXPECT_EQ(copy->getChangeFlags(), 0u);
    EXPECT_FALSE(copy->hasExtent());
    EXPECT_EQ(copy->getUseCount(), 0);
    EXPECT_EQ(copy->getPrimaryReferrer(), nullptr);

    source.removeFlags(0x4);
    CmRef<MDataNode> plain(static_cast<MDataNode*>(source.clone()));
    EXPECT_EQ(plain->getFlags(), 0u);

    copy->setRoot(nullptr);
    source.removeUse(nullptr);
    source.setRoot(nullptr);
    source.removeReferrer(&owner);
}

// --- changed range and change bits ---

TEST(MDataNode, ExtentGrowsOnlyOutwardsAndFlagSetsContentBit) {
    MDataNode node;
    double start = -1.0;
    double end = -1.0;
    EXPECT_FALSE(node.getExtent(start, end));
    EXPECT_EQ(start, MDataNode::kEmptyStart);
    EXPECT_EQ(end, MDataNode::kEmptyEnd);

    node.extendExtent(10.0, 20.0, false);
    EXPECT_TRUE(node.hasExtent());
    ASSERT_TRUE(node.getExtent(start, end));
    EXPECT_EQ(start, 10.0);
    EXPECT_EQ(end, 20.0);
    EXPECT_EQ(node.getChangeFlags() & MDataNode::kChangeContent, 0u);

    node.extendExtent(12.0, 18.0, false);  // inside: no change
    node.getExtent(start, end);
    EXPECT_EQ(start, 10.0);
    EXPECT_EQ(end, 20.0);

    node.extendExtent(5.0, 15.0, true);
    node.getExtent(start, end);
    EXPECT_EQ(start, 5.0);
    EXPECT_EQ(end, 20.0);
    EXPECT_EQ(node.getChangeFlags(), MDataNode::kChangeContent);

    node.resetExtent();
    EXPECT_FALSE(node.hasExtent());
    EXPECT_FALSE(node.getExtent(start, end));
    EXPECT_TRUE(node.hasChanges()) << "resetting the range keeps the mask";

    node.markAllChanged(false);
    node.getExtent(start, end);
    EXPECT_EQ(start, -1e100);
    EXPECT_EQ(end, 1e100);

    node.afterChanged();
    EXPECT_FALSE(node.hasExtent());
    EXPECT_EQ(node.getChangeFlags(), 0u);
}

TEST(MDataNode, ASinglePointRangeCountsAsPresent) {
    MDataNode node;
    node.extendExtent(7.0, 7.0, false);
    double start = 0.0;
    double end = 0.0;
    EXPECT_TRUE(node.getExtent(start, end));
    EXPECT_EQ(start, 7.0);
    EXPECT_EQ(end, 7.0);
}

TEST(MDataNode, ChangeFlagsAddAndClearSingleBits) {
    MDataNode node;
    node.addChangeFlags(0x8 | 0x100);
    node.addChangeFlags(0x2);
    EXPECT_EQ(node.getChangeFlags(), 0x10Au);
    node.clearChangeFlags(0x8);
    EXPECT_EQ(node.getChangeFlags(), 0x102u);
    EXPECT_TRUE(node.hasChanges());
    node.clearChangeFlags(0x102);
    EXPECT_FALSE(node.hasChanges());
}

TEST(MDataNode, ExtendByEventTakesTheEventRangeAndMarksTrackNodes) {
    struct Case {
        const char* label;
        bool ownerIsTrack;
        bool flag;
        std::uint32_t expectedMask;
    };
    const Case cases[] = {
        {"part owner, no flag", false, false, 0},
        {"part owner, flag", false, true, MDataNode::kChangeContent},
        {"track owner, no flag", true, false, MDataNode::kChangeTrackEvent},
        {"track owner, flag", true, true,
         MDataNode::kChangeContent | MDataNode::kChangeTrackEvent},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        MDataNode node;
        MdnTestEvent owner(0.0, 100.0, row.ownerIsTrack);
        node.addReferrer(&owner);
        MdnTestEvent child(30.0, 12.5);
        // The event base takes no part in the range: the answer is the base's false.
        EXPECT_FALSE(node.extendByEvent(&child, row.flag));
        double start = 0.0;
        double end = 0.0;
        ASSERT_TRUE(node.getExtent(start, end));
        EXPECT_EQ(start, 30.0);
        EXPECT_EQ(end, 42.5);
        EXPECT_EQ(node.getChangeFlags(), row.expectedMask);
        node.removeReferrer(&owner);
    }
    MDataNode node;
    EXPECT_FALSE(node.extendByEvent(nullptr, true));
    EXPECT_FALSE(node.hasExtent());
    EXPECT_EQ(node.getChangeFlags(), 0u);
}

// --- name ---

TEST(MDataNode, SetNameWithTheSameTextIsSilent) {
    MDataNode node("Chorus");
    MdnWatcher watcher(node);
    node.setName("Chorus");
    EXPECT_EQ(node.getChangeFlags(), 0u);
    mdnPump();
    EXPECT_EQ(watcher.notices, 0);

    node.setName("Bridge");
    EXPECT_STREQ(node.getName().getText(), "Bridge");
    EXPECT_EQ(node.getChangeFlags(), MDataNode::kChangeName);
    EXPECT_EQ(watcher.notices, 0) << "a node never notifies at once";
    mdnPump();
    EXPECT_EQ(watcher.notices, 1);
    EXPECT_EQ(watcher.lastMessage, kCmChanged);
    EXPECT_EQ(watcher.maskSeen, MDataNode::kChangeName);
    EXPECT_EQ(node.getChangeFlags(), 0u) << "cleared after the notification";
}

TEST(MDataNode, EmptyAndMissingNamesCountAsTheSame) {
    MDataNode node;
    MdnWatcher watcher(node);
    node.setName(nullptr);
    node.setName("");
    EXPECT_EQ(node.getChangeFlags(), 0u);
    mdnPump();
    EXPECT_EQ(watcher.notices, 0);
}

// --- referrers ---

TEST(MDataNode, ReferrersAreKeptByIdentityAndTheFirstIsPrimary) {
    MDataNode node;
    MdnTestEvent first(5.0);
    MdnTestEvent equalToFirst(5.0);  // compares equal, is another object
    node.addReferrer(&first);
    node.addReferrer(&equalToFirst);
    EXPECT_EQ(node.getPrimaryReferrer(), &first);
    EXPECT_EQ(node.getReferrers().getCount(), 2);

    node.removeReferrer(&equalToFirst);
    EXPECT_EQ(node.getPrimaryReferrer(), &first);
    EXPECT_EQ(node.getReferrers().getCount(), 1);
    node.addReferrer(&equalToFirst);
    node.removeReferrer(&first);
    EXPECT_EQ(node.getPrimaryReferrer(), &equalToFirst);
    node.removeReferrer(&equalToFirst);
    EXPECT_EQ(node.getPrimaryReferrer(), nullptr);
    EXPECT_EQ(first.getRefCount(), 1) << "referrers are not referenced";
}

TEST(MDataNode, TrackReferrerIsToldOnlyWhenATrackOwnsTheNode) {
    MDataNode node;
    MdnTestEvent part(0.0, 1.0, false);
    MdnTestEvent track(0.0, 1.0, true);
    node.addReferrer(&part);
    node.addReferrer(&track);
    node.notifyTrackReferrer();
    EXPECT_TRUE(part.updates.empty());
    EXPECT_TRUE(track.updates.empty()) << "only the primary referrer counts";

    node.removeReferrer(&part);
    node.notifyTrackReferrer();
    ASSERT_EQ(track.updates.size(), 1u);
    EXPECT_EQ(track.updates[0].first, &node);
    EXPECT_EQ(track.updates[0].second, kCmChanged);
    node.removeReferrer(&track);
    node.notifyTrackReferrer();  // no referrer: nothing
    EXPECT_EQ(track.updates.size(), 1u);
}

// --- use counts ---

TEST(MDataNode, SharedPartReachedTwiceCountsTwiceAndPassesItDown) {
    // track node -> two part events sharing one part node -> an event whose own node is
    // nested inside the part.
    CmRef<MdnTestNode> trackNode(new MdnTestNode("Track"));
    CmRef<MdnTestNode> partNode(new MdnTestNode("Part"));
    CmRef<MdnTestNode> innerNode(new MdnTestNode("Inner"));
    trackNode->adopt(mdnPartOf(partNode.get(), 0.0));
    trackNode->adopt(mdnPartOf(partNode.get(), 20.0));
    partNode->adopt(mdnPartOf(innerNode.get()));

    mdnPump();
    MdnWatcher trackWatcher(*trackNode);
    MdnWatcher partWatcher(*partNode);
    MdnWatcher innerWatcher(*innerNode);
    EXPECT_TRUE(trackNode->addUse(nullptr));
    EXPECT_EQ(trackNode->getUseCount(), 1);
    EXPECT_EQ(partNode->getUseCount(), 2);
    EXPECT_EQ(innerNode->getUseCount(), 2);
    mdnPump();
    for (MdnWatcher* watcher : {&trackWatcher, &partWatcher, &innerWatcher}) {
        EXPECT_EQ(watcher->notices, 1) << watcher->node.getName().getText();
        EXPECT_EQ(watcher->maskSeen, MDataNode::kChangeUse) << watcher->node.getName().getText();
    }
    // The walk reads under the root's lock.
    ASSERT_FALSE(trackNode->accessorModes.empty());
    EXPECT_EQ(trackNode->accessorModes.back(), MDataNode::kAccessRead);

    EXPECT_TRUE(trackNode->removeUse(nullptr));
    EXPECT_EQ(trackNode->getUseCount(), 0);
    EXPECT_EQ(partNode->getUseCount(), 0);
    EXPECT_EQ(innerNode->getUseCount(), 0);
}

TEST(MDataNode, NodeHeldThroughAHolderOfUseCountTwoGainsTwo) {
    CmRef<MdnTestNode> holder(new MdnTestNode);
    CmRef<MdnTestNode> held(new MdnTestNode);
    holder->adopt(mdnPartOf(held.get()));
    ASSERT_TRUE(holder->addUse(nullptr));
    ASSERT_TRUE(holder->addUse(nullptr));
    EXPECT_EQ(holder->getUseCount(), 2);
    EXPECT_EQ(held->getUseCount(), 2) << "1 + 1 from two top-level uses of the holder";

    CmRef<MdnTestNode> other(new MdnTestNode);
    EXPECT_TRUE(other->addUse(holder.get()));
    EXPECT_EQ(other->getUseCount(), 2);
    EXPECT_EQ(holder->getUseCount(), 2) << "the holder's count is restored after the walk";
    EXPECT_TRUE(other->removeUse(holder.get()));
    EXPECT_EQ(other->getUseCount(), 0);
}

// A chain of `depth` nodes, each holding one event whose node is the next.
std::vector<CmRef<MdnTestNode>> mdnChain(int depth) {
    std::vector<CmRef<MdnTestNode>> chain;
    for (int i = 0; i < depth; ++i)
        chain.emplace_back(new MdnTestNode);
    for (int i = 0; i + 1 < depth; ++i)
        chain[static_cast<std::size_t>(i)]->adopt(mdnPartOf(chain[static_cast<std::size_t>(i) + 1].get()));
    return chain;
}

TEST(MDataNode, NestingUpToTheCapIsWalkedAndDeeperIsRefusedWithCountsUnchanged) {
    struct Case {
        int depth;
        bool accepted;
    };
    const Case cases[] = {{MDataNode::kMaxUseDepth, true}, {MDataNode::kMaxUseDepth + 1, false},
                          {1000, false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.depth);
        std::vector<CmRef<MdnTestNode>> chain = mdnChain(row.depth);
        EXPECT_EQ(chain.front()->addUse(nullptr), row.accepted);
        const std::int32_t expected = row.accepted ? 1 : 0;
        EXPECT_EQ(chain.front()->getUseCount(), expected);
        EXPECT_EQ(chain.back()->getUseCount(), expected);
        EXPECT_EQ(chain[chain.size() / 2]->getUseCount(), expected);
        if (row.accepted) {
            EXPECT_TRUE(chain.front()->removeUse(nullptr));
        }
        EXPECT_EQ(chain.back()->getUseCount(), 0);
        // A later, shallow use on the same thread is not affected by the refusal.
        CmRef<MdnTestNode> lone(new MdnTestNode);
        EXPECT_TRUE(lone->addUse(nullptr));
        EXPECT_EQ(lone->getUseCount(), 1);
    }
}

TEST(MDataNode, NodeNestedInItselfIsRefusedWithoutRunningAway) {
    CmRef<MdnTestNode> loop(new MdnTestNode);
    MdnTestEvent* self = mdnPartOf(loop.get());
    loop->adopt(self);
    EXPECT_FALSE(loop->addUse(nullptr));
    EXPECT_EQ(loop->getUseCount(), 0);
    EXPECT_FALSE(loop->removeUse(nullptr));
    EXPECT_EQ(loop->getUseCount(), 0);
    // The event holds the node that holds the event: cut the cycle.
    self->setNode(nullptr);
}

// --- root: queueing through the updater ---

class MDataNodeRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        mdnPump();
        root.reset(new MRoot(nullptr));
        node.reset(new MdnTestNode("Node"));
    }
    void TearDown() override {
        node->setRoot(nullptr);
        mdnPump();
    }

    CmRef<MRoot> root;
    CmRef<MdnTestNode> node;
};

TEST_F(MDataNodeRootTest, TwoChangesInOneProjectChangeAreQueuedAndToldOnce) {
    root->activate();
    node->setRoot(root.get());
    MdnWatcher watcher(*node);

    root->setChanging(false);
    node->extendExtent(10.0, 20.0, true);
    node->changed(kCmChanged);
    node->setName("Renamed");
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 1);
    EXPECT_TRUE(node->isQueued());
    EXPECT_EQ(node->getChangeFlags(), MDataNode::kChangeContent | MDataNode::kChangeName);
    mdnPump();
    EXPECT_EQ(watcher.notices, 0) << "nothing is told inside the project change";

    root->setChanging(true);
    mdnPump();
    EXPECT_EQ(watcher.notices, 1);
    EXPECT_EQ(watcher.maskSeen, MDataNode::kChangeContent | MDataNode::kChangeName);
    EXPECT_TRUE(watcher.extentSeen);
    EXPECT_EQ(watcher.startSeen, 10.0);
    EXPECT_EQ(watcher.endSeen, 20.0);
    EXPECT_FALSE(node->isQueued());
    EXPECT_EQ(node->getChangeFlags(), 0u);
    EXPECT_FALSE(node->hasExtent());
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 0);
}

TEST_F(MDataNodeRootTest, ChangesBeforeTheFirstActivationReachNobody) {
    node->setRoot(root.get());
    MdnWatcher watcher(*node);
    node->extendExtent(1.0, 2.0, true);
    node->addChangeFlags(MDataNode::kChangeEvents);
    node->changed(kCmChanged);
    node->setName("Early");
    EXPECT_EQ(node->getChangeFlags(), 0u);
    EXPECT_FALSE(node->hasExtent());
    EXPECT_FALSE(node->isQueued());
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 0);
    mdnPump();
    EXPECT_EQ(watcher.notices, 0);

    root->activate();
    node->extendExtent(1.0, 2.0, true);
    node->changed(kCmChanged);
    EXPECT_TRUE(node->isQueued()) << "after activation the same change is queued";
    mdnPump();
    EXPECT_EQ(watcher.notices, 1);
}

// A node kind that reports a change whenever it is given a root, as nodes do that
// rebuild something of their own when they move.
class MdnReportingNode : public MdnTestNode {
public:
    void setRoot(MRoot* newRoot) override {
        if (!newRoot && getRoot()) {
            extendExtent(3.0, 4.0, true);
            changed(kCmChanged);
            maskAfterReport = getChangeFlags();
            extentAfterReport = hasExtent();
            queuedAfterReport = isQueued();
        }
        MdnTestNode::setRoot(newRoot);
    }

    std::uint32_t maskAfterReport = 0xFFFFFFFF;
    bool extentAfterReport = true;
    bool queuedAfterReport = true;
};

TEST(MDataNodeRootTeardown, ChangesWhileTheRootIsDestroyedReachNobody) {
    mdnPump();
    CmRef<MdnReportingNode> tracks(new MdnReportingNode);
    MdnWatcher watcher(*tracks);
    {
        CmRef<MRoot> root(new MRoot(nullptr));
        root->activate();
        root->setNode(tracks.get());
        ASSERT_EQ(tracks->getRoot(), root.get());
    }
    EXPECT_EQ(tracks->getRoot(), nullptr);
    EXPECT_EQ(tracks->maskAfterReport, 0u);
    EXPECT_FALSE(tracks->extentAfterReport);
    EXPECT_FALSE(tracks->queuedAfterReport);
    mdnPump();
    EXPECT_EQ(watcher.notices, 0);
}

TEST_F(MDataNodeRootTest, LeavingTheRootTakesTheNodeOffTheQueue) {
    root->activate();
    node->setRoot(root.get());
    MdnWatcher watcher(*node);
    root->setChanging(false);
    node->extendExtent(0.0, 5.0, true);
    node->changed(kCmChanged);
    ASSERT_TRUE(node->isQueued());

    node->setRoot(nullptr);
    EXPECT_FALSE(node->isQueued());
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 0);
    EXPECT_EQ(node->getChangeFlags(), 0u) << "pending changes are dropped";
    EXPECT_FALSE(node->hasExtent());
    root->setChanging(true);
    mdnPump();
    EXPECT_EQ(watcher.notices, 0);
}

TEST_F(MDataNodeRootTest, MovingToAnotherRootQueuesTheNodeThereAfterwards) {
    CmRef<MRoot> second(new MRoot(nullptr));
    root->activate();
    second->activate();
    node->setRoot(root.get());
    root->setChanging(false);
    second->setChanging(false);
    node->changed(kCmChanged);
    ASSERT_EQ(root->getUpdater()->getQueueCount(), 1);

    node->setRoot(second.get());
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 0) << "the old root no longer holds it";
    EXPECT_FALSE(node->isQueued());
    node->setName("Moved");
    EXPECT_EQ(second->getUpdater()->getQueueCount(), 1);
    EXPECT_TRUE(second->getUpdater()->isQueued(node.get()));
    root->setChanging(true);
    second->setChanging(true);
    node->setRoot(nullptr);
}

TEST_F(MDataNodeRootTest, SetRootReachesTheWholeSubtreeWithoutLocking) {
    CmRef<MdnTestNode> part(new MdnTestNode);
    CmRef<MdnTestNode> inner(new MdnTestNode);
    node->adopt(mdnPartOf(part.get()));
    part->adopt(mdnPartOf(inner.get()));
    node->setRoot(root.get());
    EXPECT_EQ(part->getRoot(), root.get());
    EXPECT_EQ(inner->getRoot(), root.get());
    ASSERT_FALSE(node->accessorModes.empty());
    EXPECT_EQ(node->accessorModes.back(), MDataNode::kAccessNoLock);

    node->setRoot(nullptr);
    EXPECT_EQ(part->getRoot(), nullptr);
    EXPECT_EQ(inner->getRoot(), nullptr);
}

TEST(MDataNodeOutside, ChangeWithoutRootGoesTheDeferredWay) {
    mdnPump();
    MDataNode node;
    MdnWatcher watcher(node);
    node.extendExtent(2.0, 3.0, true);
    node.changed(kCmChanged);
    node.changed(kCmChanged);
    EXPECT_EQ(watcher.notices, 0);
    EXPECT_EQ(node.getChangeFlags(), MDataNode::kChangeContent);
    mdnPump();
    EXPECT_EQ(watcher.notices, 1) << "deferred changes of one object merge";
    EXPECT_EQ(watcher.maskSeen, MDataNode::kChangeContent);
    EXPECT_FALSE(node.hasExtent());
}

// --- stored forms ---

TEST(MDataNodeArchive, AttributesRoundTripThroughAFile) {
    TestSupport::TempFolder folder("mdatanode");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder.path() + "/nodes.xml";
    {
        MDataNode named("Drums");
        named.setDomain(TTimeDomain(TTimeDomain::kSamples, 44100.0));
        MDataNode unnamed;
        unnamed.setDomain(TTimeDomain(TTimeDomain::kFps25));
        FAttributes root;
        ASSERT_TRUE(root.queueMember("Nodes", &named, false));
        ASSERT_TRUE(root.queueMember("Nodes", &unnamed, false));
        ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(path, "Nodes", root));
    }
    FAttributes root;
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(path, "Nodes", root));
    MDataNode first("Before");
    ASSERT_TRUE(root.unqueueMember("Nodes", &first));
    EXPECT_STREQ(first.getName().getText(), "Drums");
    EXPECT_TRUE(first.getDomain().isSameAs(TTimeDomain(TTimeDomain::kSamples, 44100.0)));
    MDataNode second("Before");
    ASSERT_TRUE(root.unqueueMember("Nodes", &second));
    EXPECT_EQ(second.getName().length(), 0) << "a missing \"Name\" restores as empty";
    EXPECT_EQ(second.getDomain().getType(), TTimeDomain::kFps25);
}

TEST(MDataNodeArchive, UnnamedNodeStoresNoName) {
    MDataNode unnamed;
    FAttributes stored;
    ASSERT_TRUE(unnamed.storeAttributes(stored));
    EXPECT_FALSE(stored.hasAttribute("Name"));
    EXPECT_TRUE(stored.hasAttribute("Domain"));

    MDataNode named("Keys");
    FAttributes other;
    ASSERT_TRUE(named.storeAttributes(other));
    EXPECT_STREQ(other.getStringChars("Name"), "Keys");
}

TEST(MDataNodeArchive, BinaryFormRoundTripsAndTruncationFails) {
    MDataNode written("Bass");
    written.setDomain(TTimeDomain(TTimeDomain::kSamples, 96000.0));
    const std::vector<unsigned char> bytes = mdnWritten(written, false);
    ASSERT_GT(bytes.size(), 12u);
    {
        CmRef<FMemoryStream> stream(
            new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true));
        FBinaryObjectArchive reader(stream.get(), false);
        MDataNode read;
        ASSERT_TRUE(read.readBinary(reader));
        EXPECT_STREQ(read.getName().getText(), "Bass");
        EXPECT_TRUE(read.getDomain().isSameAs(written.getDomain()));
    }
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        CmRef<FMemoryStream> stream(
            new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(cut), true));
        FBinaryObjectArchive reader(stream.get(), false);
        MDataNode read;
        EXPECT_FALSE(read.readBinary(reader));
        EXPECT_NE(reader.getError(), kArchiveOk);
    }
}

TEST(MDataNodeArchive, InProcessCopyRebuildsTheSameMusicalDomain) {
    CmRef<TestTempoTrack> tempo(new TestTempoTrack);
    CmRef<MdnSignatureTrack> signature(new MdnSignatureTrack);
    MDataNode written("Shared");
    written.setDomain(TTimeDomain(tempo.get(), signature.get()));

    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        FInProcessCopyScope copying(writer);
        ASSERT_TRUE(written.writeBinary(writer));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    {
        FInProcessCopyScope copying(reader);
        MDataNode read;
        ASSERT_TRUE(read.readBinary(reader));
        EXPECT_STREQ(read.getName().getText(), "Shared");
        ASSERT_TRUE(read.getDomain().isMusical());
        EXPECT_EQ(read.getDomain().getTempoTrack(), static_cast<Krelthorn::ITempoTrack*>(tempo.get()));
        EXPECT_EQ(read.getDomain().getSignatureTrack(),
                  static_cast<Krelthorn::ISignatureTrack*>(signature.get()));
    }
    EXPECT_FALSE(reader.isInProcessCopy()) << "the scope restores the archive";
    written.setDomain(TTimeDomain());
}

TEST(MDataNodeArchive, InProcessCopyOfALinearDomainKeepsItsRate) {
    MDataNode written("Clip");
    written.setDomain(TTimeDomain(TTimeDomain::kSamples, 22050.0));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        FInProcessCopyScope copying(writer);
        ASSERT_TRUE(written.writeBinary(writer));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    FInProcessCopyScope copying(reader);
    MDataNode read;
    ASSERT_TRUE(read.readBinary(reader));
    EXPECT_TRUE(read.getDomain().isSameAs(written.getDomain()));
}

TEST(MDataNodeArchive, ArchivesWrittenDuringACopyKeepTheFileForm) {
    MDataNode node("File");
    node.setDomain(TTimeDomain(TTimeDomain::kSamples, 48000.0));
    const std::vector<unsigned char> fileForm = mdnWritten(node, false);
    const std::vector<unsigned char> copyForm = mdnWritten(node, true);
    EXPECT_NE(fileForm, copyForm) << "the two forms differ, so the check below can fail";

    // Another archive is in the middle of a copy meanwhile: a file written now must not
    // receive the in-process form.
    CmRef<FMemoryStream> copyStream(new FMemoryStream);
    FBinaryObjectArchive copyArchive(copyStream.get(), true);
    FInProcessCopyScope copying(copyArchive);
    EXPECT_TRUE(copyArchive.isInProcessCopy());
    EXPECT_EQ(mdnWritten(node, false), fileForm);
    {
        // Nested scopes restore what was there before.
        FInProcessCopyScope again(copyArchive);
    }
    EXPECT_TRUE(copyArchive.isInProcessCopy());
}

TEST(MDataNodeArchive, CopyFormReadByAFileReaderFailsInsteadOfTakingHandles) {
    CmRef<TestTempoTrack> tempo(new TestTempoTrack);
    CmRef<MdnSignatureTrack> signature(new MdnSignatureTrack);
    MDataNode node("Handles");
    node.setDomain(TTimeDomain(tempo.get(), signature.get()));
    const std::vector<unsigned char> copyForm = mdnWritten(node, true);
    CmRef<FMemoryStream> stream(
        new FMemoryStream(copyForm.data(), static_cast<Krelthorn::int32>(copyForm.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    MDataNode read;
    read.readBinary(reader);
    // Whatever a file reader makes of the bytes, it never adopts the raw addresses.
    EXPECT_NE(read.getDomain().getTempoTrack(), static_cast<Krelthorn::ITempoTrack*>(tempo.get()));
    node.setDomain(TTimeDomain());
}

}  // namespace
