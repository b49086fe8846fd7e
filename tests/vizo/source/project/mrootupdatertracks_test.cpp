// The root's traversal tasks and what the flush tells the tracks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fdependencies.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "tests/vizo/source/project/testtracks.h"

namespace {

// An event with a start and a length.
class UtkTimedEvent : public MEvent {
    CM_DECLARE_CLASS(UtkTimedEvent, MEvent)
public:
    UtkTimedEvent() = default;
    UtkTimedEvent(double startTime, double lengthTime) : start(startTime), length(lengthTime) {}
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    MDataNode* getContainerNode() const override { return container; }
    void setContainerNode(MDataNode* node) override { container = node; }

private:
    double start = 0.0;
    double length = 0.0;
    MDataNode* container = nullptr;
};
CM_DEFINE_CLASS(UtkTimedEvent, MEvent);

// A device record that remembers what the flush told it.
class UtkRecord : public MTrack {
public:
    bool rangeChanged(double from, double to) override {
        ranges.emplace_back(from, to);
        return true;
    }
    void resetPlayback() override { ++resets; }

    std::vector<std::pair<double, double>> ranges;
    std::int32_t resets = 0;
};

class UtkAutomationTrack : public MTestTrackEvent {
public:
    explicit UtkAutomationTrack(const char* name) : MTestTrackEvent(name) {}
    bool isAutomationTrack() const override { return true; }
};

std::string utkNameOf(MEvent* event) {
    MDataNode* node = event ? event->getNode() : nullptr;
    return node ? std::string(node->getName().getText()) : std::string("?");
}

std::vector<std::string> utkNames(const CmLinkedList& list) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < list.getCount(); ++i)
        names.push_back(utkNameOf(static_cast<MEvent*>(list.at(i))));
    return names;
}

// An activated root whose track list holds folder "F" (with "t1" and "t2"), "track"
// and the automation track "A".
struct UtkProject : TestFolderTracks {
    UtkProject() {
        root->activate();
        EXPECT_TRUE(root->setNode(list.get()));
        automation = new UtkAutomationTrack("A");
        EXPECT_TRUE(list->addEvent(folder));
        EXPECT_TRUE(list->addEvent(track));
        EXPECT_TRUE(list->addEvent(automation));
    }
    ~UtkProject() {
        root->getUpdater()->clear();
        root->setNode(nullptr);
    }
    MRootUpdater& updater() const { return *root->getUpdater(); }

    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MTrackList> list{new MTrackList("root tracks")};
    UtkAutomationTrack* automation = nullptr;
};

// Adds an event to the node through a write accessor, which announces the change.
void utkAddThroughAccessor(MDataNode* node, MEvent* event) {
    CmRef<MAccessor> writer(node->createAccessor(MAccessor::kWrite));
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add(event));
}

void utkFlushNow() { FDependencies::getInstance()->flushDeferred(); }

}  // namespace

// --- traversal tasks ---

TEST(RootTrackTasks, GlobalCollectorMakesAContextForEachPlainTrack) {
    UtkProject project;
    for (std::uint16_t ownership : {kCmSharing, kCmOwning}) {
        CmLinkedList contexts;
        contexts.setOwnership(ownership);
        MGlobalTrackCollector collector(contexts);
        CmRef<MContext> top(new MContext(project.root.get(), project.list.get()));
        EXPECT_TRUE(visitNode(project.list.get(), top.get(), collector));
        ASSERT_EQ(contexts.getCount(), 3) << "folders and automation tracks get none";
        std::vector<MEvent*> events;
        for (std::int32_t i = 0; i < contexts.getCount(); ++i) {
            auto* context = static_cast<MContext*>(contexts.at(i));
            events.push_back(context->getEvent());
            EXPECT_EQ(context->getRoot(), project.root.get());
            EXPECT_EQ(context->getRefCount(), 1) << "the list holds the only reference";
        }
        EXPECT_EQ(events, (std::vector<MEvent*>{project.t1, project.t2, project.track}));
    }
    // Without a context the track's own is made from its list.
    CmLinkedList contexts;
    contexts.setOwnership(kCmSharing);
    MGlobalTrackCollector collector(contexts);
    EXPECT_TRUE(visitNodeWithoutContext(collector, project.list.get()));
    ASSERT_EQ(contexts.getCount(), 3);
    EXPECT_EQ(static_cast<MContext*>(contexts.at(0))->getEvent(), project.t1);
    UtkTimedEvent plain(0, 1);
    EXPECT_EQ(collector.visit(&plain, nullptr), MTraversalTask::kSkip);
}

TEST(RootTrackTasks, FolderAndMusicalCollectorSortsTracksIntoTwoLists) {
    UtkProject project;
    const TTimeDomain musical(nullptr, nullptr);
    project.folder->getNode()->setDomain(musical);
    project.t2->getNode()->setDomain(musical);
    CmLinkedList folders;
    CmLinkedList musicalTracks;
    MFolderTrackAndPPQTrackCollector collector(folders, musicalTracks);
    EXPECT_TRUE(visitNodeWithoutContext(collector, project.list.get()));
    EXPECT_EQ(utkNames(folders), (std::vector<std::string>{"F"}));
    EXPECT_EQ(utkNames(musicalTracks), (std::vector<std::string>{"F", "t2"}));
    UtkTimedEvent plain(0, 1);
    EXPECT_EQ(collector.visit(&plain, nullptr), MTraversalTask::kSkip);
}

TEST(RootTrackTasks, ResetEditSoloClearsEveryMark) {
    UtkProject project;
    for (MEvent* track : std::vector<MEvent*>{project.folder, project.t1, project.track})
        track->getNode()->addFlags(MDataNode::kFlagEditSolo | MDataNode::kFlagCopied);
    MResetEditSolo reset;
    EXPECT_TRUE(visitNodeWithoutContext(reset, project.list.get()));
    for (MEvent* track : std::vector<MEvent*>{project.folder, project.t1, project.track}) {
        EXPECT_EQ(track->getNode()->getFlags() & MDataNode::kFlagEditSolo, 0u) << utkNameOf(track);
        EXPECT_NE(track->getNode()->getFlags() & MDataNode::kFlagCopied, 0u) << "other flags stay";
    }
    UtkTimedEvent bare(0, 1);
    EXPECT_EQ(reset.visit(&bare, nullptr), MTraversalTask::kSkip) << "an event without a node";
}

// --- the flush and the tracks' records ---

TEST(RootUpdaterTracks, FlushTellsTheRecordOfAChangedTrackItsRange) {
    CmRef<UtkRecord> record(new UtkRecord);
    CmRef<UtkRecord> quiet(new UtkRecord);
    UtkProject project;
    auto* changed = new MTestTrackEvent("changed", record.get());
    auto* untouched = new MTestTrackEvent("untouched", quiet.get());
    ASSERT_TRUE(project.list->addEvent(changed));
    ASSERT_TRUE(project.list->addEvent(untouched));
    utkFlushNow();
    record->ranges.clear();

    utkAddThroughAccessor(changed->getNode(), new UtkTimedEvent(2, 3));
    utkAddThroughAccessor(changed->getNode(), new UtkTimedEvent(10, 1));
    ASSERT_TRUE(changed->getNode()->isQueued());
    utkFlushNow();

    ASSERT_EQ(record->ranges.size(), 1u) << "once per flush, however often it changed";
    EXPECT_EQ(record->ranges[0], (std::pair<double, double>{2.0, 11.0}));
    EXPECT_TRUE(quiet->ranges.empty());
    EXPECT_EQ(quiet->resets, 0);
}

TEST(RootUpdaterTracks, NoRecordIsToldWhileDraggingOrWithoutAContentChange) {
    struct QuietCase {
        const char* label;
        bool dragging;
        bool contentChange;
    };
    const QuietCase cases[] = {
        {"an editor drags", true, true},
        {"a rename only", false, false},
    };
    for (const QuietCase& c : cases) {
        CmRef<UtkRecord> record(new UtkRecord);
        UtkProject project;
        auto* changed = new MTestTrackEvent("changed", record.get());
        ASSERT_TRUE(project.list->addEvent(changed));
        utkFlushNow();
        record->ranges.clear();
        if (c.dragging) project.root->setRootFlags(MRoot::kRootManipulating, true);

        NodeWatcher watcher;
        NodeWatching watching(changed->getNode(), watcher);
        if (c.contentChange)
            utkAddThroughAccessor(changed->getNode(), new UtkTimedEvent(2, 3));
        else
            changed->getNode()->setName("renamed");
        utkFlushNow();

        EXPECT_TRUE(record->ranges.empty()) << c.label;
        EXPECT_EQ(record->resets, 0) << c.label;
        EXPECT_EQ(watcher.countFor(changed->getNode()), 1) << "its dependents are still told: " << c.label;
    }
}

TEST(RootUpdaterTracks, AnAutomationTracksChangeReachesTheProjectsTrackList) {
    UtkProject project;
    // The automation node lies below "track" and names it as its owner.
    CmRef<MTrackList> automationNode(new MTrackList("automation"));
    auto* lane = new UtkAutomationTrack("lane");
    ASSERT_TRUE(automationNode->addEvent(lane));
    project.track->setAutomationNode(automationNode.get());
    automationNode->addReferrer(project.track);
    automationNode->setRoot(project.root.get());
    ASSERT_TRUE(lane->isInProject());
    utkFlushNow();

    NodeWatcher watcher;
    NodeWatching watchList(project.list.get(), watcher);
    NodeWatching watchAutomation(automationNode.get(), watcher);
    utkAddThroughAccessor(lane->getNode(), new UtkTimedEvent(4, 2));
    utkFlushNow();

    ASSERT_EQ(watcher.countFor(project.list.get()), 1);
    EXPECT_EQ(watcher.countFor(automationNode.get()), 0) << "the change skips the automation node";
    for (const NodeSeen& seen : watcher.seen)
        EXPECT_NE(seen.mask & MDataNode::kChangeTrackEvent, 0u) << "bit 0x20 is passed on";

    automationNode->removeReferrer(project.track);
    project.track->setAutomationNode(nullptr);
    automationNode->setRoot(nullptr);
}
