#include "vizo/source/project/mtrackcommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/gactionprocessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"
#include "tests/vizo/source/project/commandprobes.h"
#include "tests/vizo/source/project/testtracks.h"

namespace {

int& trkCmdLiveTracks() {
    static int live = 0;
    return live;
}

// A track that counts what a command tells it and whether it still lives.
class TrkCmdProbeTrack : public CommandCountingEvent<MTestTrackEvent> {
    MTRACK_DECLARE_CLASS(TrkCmdProbeTrack, MTestTrackEvent)
public:
    TrkCmdProbeTrack() { ++trkCmdLiveTracks(); }
    explicit TrkCmdProbeTrack(const char* name) : CommandCountingEvent(name) { ++trkCmdLiveTracks(); }
    ~TrkCmdProbeTrack() override { --trkCmdLiveTracks(); }

    int told() const { return activations + deactivations + attaches + detaches; }
};

CmClassRecord TrkCmdProbeTrack::classRecord(
    "TrkCmdProbeTrack", &MTestTrackEvent::classRecord, []() -> CmObject* { return new TrkCmdProbeTrack; },
    static_cast<std::uint16_t>(sizeof(TrkCmdProbeTrack)), MTrackEvent::kClassVersion);

// A node that never grants write access (the base node has no storage).
class TrkCmdLockedNode : public MDataNode {
    CM_DECLARE_CLASS(TrkCmdLockedNode, MDataNode)
public:
    TrkCmdLockedNode() = default;
};

CM_DEFINE_CLASS(TrkCmdLockedNode, MDataNode);

Krelthorn::FUnknown* trkCmdReceiver(MTrackEvent* track) {
    return static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(track));
}

class TrackCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore = trkCmdLiveTracks();
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->activate();
        list = root->getNode();
        MRoot::setActiveRootSource(&source);
        previousGlobal = GActionProcessorBase::getGlobalProcessor();
        GActionProcessorBase::setGlobalProcessor(root->getActionProcessor());
    }
    void TearDown() override {
        GActionProcessorBase::setGlobalProcessor(previousGlobal);
        MRoot::setActiveRootSource(nullptr);
        root = CmRef<MRoot>();
        if (gMessenger) gMessenger->deliverPosted();
        EXPECT_EQ(trkCmdLiveTracks(), liveBefore) << "tracks leaked or over-released";
    }

    // New tracks appended to the node directly (the node takes the references).
    std::vector<TrkCmdProbeTrack*> fill(MDataNode* node, const std::vector<std::string>& names) {
        std::vector<TrkCmdProbeTrack*> made;
        for (const std::string& name : names) {
            auto* track = new TrkCmdProbeTrack(name.c_str());
            EXPECT_TRUE(node->addEvent(track));
            made.push_back(track);
        }
        return made;
    }
    // The names of the node's tracks in list order, joined by blanks.
    static std::string order(MDataNode* node) {
        std::string text;
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            if (!text.empty()) text += ' ';
            const char* name = node->getEvent(i)->getName();
            text += name ? name : "?";
        }
        return text;
    }
    bool recorded() const { return root->getActionProcessor()->getLastUndoable() != nullptr; }

    int liveBefore = 0;
    CmRef<MRoot> root;
    MDataNode* list = nullptr;
    TestActiveRootSource source;
    GActionProcessor* previousGlobal = nullptr;
};

}  // namespace

// --- insert ---

TEST_F(TrackCommandTest, InsertGoesBeforeThePositionOrAppendsPastTheEnd) {
    struct Case {
        std::int32_t position;
        const char* expected;
    };
    const Case cases[] = {
        {0, "X A B C"}, {1, "A X B C"}, {2, "A B X C"}, {3, "A B C X"}, {99, "A B C X"}, {-1, "A B C X"},
    };
    fill(list, {"A", "B", "C"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        auto* track = new TrkCmdProbeTrack("X");
        CmRef<MInsertTrackCommand> command(new MInsertTrackCommand(track, list, c.position));
        command->executeWithoutUndo();
        EXPECT_TRUE(command->isUndoable());
        EXPECT_EQ(order(list), c.expected);
        EXPECT_EQ(track->getContainerNode(), list);
        EXPECT_FALSE(command->holdsTrack());
        EXPECT_EQ(track->refCount(), 1) << "the list alone holds it";

        command->undoWithoutHistory();
        EXPECT_EQ(order(list), "A B C");
        EXPECT_TRUE(command->holdsTrack());
        EXPECT_EQ(track->getContainerNode(), nullptr);
        // Dropping the undone command releases the track.
    }
}

TEST_F(TrackCommandTest, InsertIntoTheActiveProjectActivatesAttachesAndPostsUpdateState) {
    struct Case {
        bool active;
        int activations;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.active);
        source.active = c.active ? root.get() : nullptr;
        auto* track = new TrkCmdProbeTrack("Drums");
        CmRef<MInsertTrackCommand> command(new MInsertTrackCommand(track, list, 0));
        command->executeWithoutUndo();
        EXPECT_EQ(track->activations, c.activations);
        EXPECT_EQ(track->attaches, 1);
        EXPECT_EQ(gMessenger->isPending(trkCmdReceiver(track)), c.active);
        gMessenger->deliverPosted();

        command->undoWithoutHistory();
        EXPECT_EQ(track->deactivations, c.activations);
        EXPECT_EQ(track->detaches, 1);
        EXPECT_EQ(list->getEventCount(), 0);
    }
}

TEST_F(TrackCommandTest, InsertThatCannotHappenChangesNothingAndIsNotRecorded) {
    CmRef<TrkCmdLockedNode> locked(new TrkCmdLockedNode);
    CmRef<TrkCmdProbeTrack> host(new TrkCmdProbeTrack("Host"));  // its node is no track list
    CmRef<MTestFolderTrackEvent> folder(new MTestFolderTrackEvent("Folder"));
    fill(list, {"A"});
    auto* elsewhere = fill(folder->getNode(), {"Inner"})[0];

    struct Case {
        const char* label;
        MDataNode* node;
        bool placedElsewhere;  // the track already lies in another list
        bool aborts;
    };
    const Case cases[] = {
        {"no node", nullptr, false, false},
        {"no write access", locked.get(), false, false},
        {"no track list", host->getNode(), false, true},
        {"already in a list", list, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::int32_t hostCount = host->getNode()->getEventCount();
        CmRef<TrkCmdProbeTrack> fresh(new TrkCmdProbeTrack("X"));
        TrkCmdProbeTrack* track = c.placedElsewhere ? elsewhere : fresh.get();
        track->addRefCount();  // the command takes this one over
        CmRef<MInsertTrackCommand> command(new MInsertTrackCommand(track, c.node, 0));
        command->setOption(MInsertTrackCommand::kUniqueName, true);
        command->submit("Add Track", root.get());

        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(command->isAbortingMacro(), c.aborts);
        EXPECT_FALSE(recorded());
        EXPECT_EQ(order(list), "A");
        EXPECT_EQ(host->getNode()->getEventCount(), hostCount);
        EXPECT_EQ(track->told(), 0) << "neither attached nor activated";
        EXPECT_FALSE(gMessenger->isPending(trkCmdReceiver(track)));
        EXPECT_STREQ(track->getName(), c.placedElsewhere ? "Inner" : "X") << "not renamed";
        EXPECT_EQ(elsewhere->getContainerNode(), folder->getNode());
    }
}

TEST_F(TrackCommandTest, AMacroWithAnInsertIntoANonListIsUndoneAndNotRecorded) {
    CmRef<TrkCmdProbeTrack> host(new TrkCmdProbeTrack("Host"));
    auto* first = new TrkCmdProbeTrack("First");
    CmRef<TrkCmdProbeTrack> second(new TrkCmdProbeTrack("Second"));
    second->addRefCount();  // the command takes this one over
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(new MInsertTrackCommand(first, list, 0));
    macro->addCommand(new MInsertTrackCommand(second.get(), host->getNode(), 0));
    macro->submit("Add Tracks", root.get());

    EXPECT_FALSE(recorded());
    EXPECT_EQ(list->getEventCount(), 0) << "the first insert was taken back";
    EXPECT_EQ(host->getNode()->getEventCount(), 0);
    EXPECT_EQ(second->told(), 0);
    EXPECT_EQ(second->refCount(), 1) << "the released command gave its reference back";
}

TEST_F(TrackCommandTest, UniqueNameIsGivenOnceAndKeptOnRedo) {
    struct Case {
        std::vector<std::string> existing;
        const char* expected;
    };
    // Two probe tracks in the project: numbering starts at 3 and skips taken names.
    const Case cases[] = {
        {{"Bass", "Keys"}, "Bass 03"},
        {{"Bass 03", "Keys"}, "Bass 04"},
        {{"Bass 04", "Bass 03"}, "Bass 05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->activate();
        list = root->getNode();
        GActionProcessorBase::setGlobalProcessor(root->getActionProcessor());
        fill(list, c.existing);
        auto* track = new TrkCmdProbeTrack("Bass");
        CmRef<MInsertTrackCommand> command(new MInsertTrackCommand(track, list, 99));
        command->setOption(MInsertTrackCommand::kUniqueName, true);
        command->executeWithoutUndo();
        EXPECT_STREQ(track->getName(), c.expected);
        EXPECT_FALSE(command->hasOption(MInsertTrackCommand::kUniqueName));

        command->undoWithoutHistory();
        command->setState(MCommand::kStateUndone);
        command->redo();
        EXPECT_STREQ(track->getName(), c.expected) << "renamed once only";
    }
}

TEST_F(TrackCommandTest, WithoutTheBitTheNameStays) {
    fill(list, {"Bass"});
    auto* track = new TrkCmdProbeTrack("Bass");
    CmRef<MInsertTrackCommand> command(new MInsertTrackCommand(track, list, 0));
    command->executeWithoutUndo();
    EXPECT_STREQ(track->getName(), "Bass");
}

TEST_F(TrackCommandTest, ProjectWideTracksKeepTheirNames) {
    fill(list, {"Markers"});
    CmRef<TrkCmdProbeTrack> track(new TrkCmdProbeTrack("Markers"));
    track->setTrackFlagBits(MTrackEvent::kTrackProjectWide, true);
    root->makeUniqueTrackName(track.get());
    EXPECT_STREQ(track->getName(), "Markers");
}

// --- remove ---

TEST_F(TrackCommandTest, UndoingARemovalRestoresTheIndexOrAppendsWhenItIsGone) {
    struct Case {
        const char* removed;
        std::vector<const char*> removedAfterwards;  // by commands executed later
        std::int32_t position;
        const char* afterUndo;
    };
    const Case cases[] = {
        {"A", {}, 0, "A B C D"},
        {"C", {}, 2, "A B C D"},
        {"D", {}, 3, "A B C D"},
        {"D", {"B"}, 3, "A C D"},
        {"C", {"A", "B"}, 2, "D C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterUndo);
        auto tracks = fill(list, {"A", "B", "C", "D"});
        auto named = [&](const char* name) {
            for (TrkCmdProbeTrack* track : tracks)
                if (std::string(track->getName()) == name) return track;
            return static_cast<TrkCmdProbeTrack*>(nullptr);
        };
        TrkCmdProbeTrack* track = named(c.removed);
        CmRef<MRemoveTrackCommand> command(new MRemoveTrackCommand(track, list));
        EXPECT_EQ(command->getPosition(), -1);
        command->executeWithoutUndo();
        EXPECT_EQ(command->getPosition(), c.position);
        EXPECT_TRUE(command->holdsTrack());
        EXPECT_EQ(track->getContainerNode(), nullptr);
        EXPECT_EQ(track->refCount(), 1) << "the command alone holds it";

        std::vector<CmRef<MRemoveTrackCommand>> later;
        for (const char* name : c.removedAfterwards) {
            later.emplace_back(new MRemoveTrackCommand(named(name), list));
            later.back()->executeWithoutUndo();
        }
        command->undoWithoutHistory();
        EXPECT_EQ(order(list), c.afterUndo);
        EXPECT_FALSE(command->holdsTrack());
        EXPECT_EQ(track->getContainerNode(), list);
        EXPECT_EQ(track->attaches, 1);
        EXPECT_EQ(track->detaches, 1);

        // Empty the list for the next case (the later commands release their tracks).
        later.clear();
        while (list->getEventCount() > 0) {
            MEvent* left = list->getEvent(0);
            ASSERT_TRUE(list->removeEvent(left));
            left->releaseCount();
        }
    }
}

TEST_F(TrackCommandTest, RemovedTrackGoesWithTheCommandAndStaysWhenUndone) {
    auto* kept = fill(list, {"Kept"})[0];
    auto* gone = fill(list, {"Gone"})[0];
    const int live = trkCmdLiveTracks();
    {
        CmRef<MRemoveTrackCommand> undone(new MRemoveTrackCommand(kept, list));
        undone->executeWithoutUndo();
        undone->undoWithoutHistory();
    }
    EXPECT_EQ(trkCmdLiveTracks(), live);
    EXPECT_EQ(kept->refCount(), 1);
    {
        CmRef<MRemoveTrackCommand> performed(new MRemoveTrackCommand(gone, list));
        performed->executeWithoutUndo();
    }
    EXPECT_EQ(trkCmdLiveTracks(), live - 1);
    EXPECT_EQ(order(list), "Kept");
}

TEST_F(TrackCommandTest, RemovalThatCannotHappenIsNotRecordedAndItsUndoAddsNothing) {
    CmRef<TrkCmdLockedNode> locked(new TrkCmdLockedNode);
    CmRef<MTrackList> otherList(new MTrackList("Other"));
    CmRef<TrkCmdProbeTrack> host(new TrkCmdProbeTrack("Host"));
    auto* track = fill(list, {"A"})[0];
    struct Case {
        const char* label;
        MDataNode* node;
    };
    const Case cases[] = {
        {"no node", nullptr},
        {"no write access", locked.get()},
        {"not in that list", otherList.get()},
        {"no track list", host->getNode()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MRemoveTrackCommand> command(new MRemoveTrackCommand(track, c.node));
        command->submit("Remove Track", root.get());
        EXPECT_FALSE(command->isUndoable());
        EXPECT_FALSE(command->holdsTrack());
        EXPECT_FALSE(recorded());
        EXPECT_EQ(command->getPosition(), -1);
        command->undoWithoutHistory();  // what a history holding it would do
        EXPECT_EQ(order(list), "A") << "the track is neither lost nor duplicated";
        EXPECT_EQ(otherList->getEventCount(), 0);
        EXPECT_EQ(track->told(), 0);
        EXPECT_EQ(track->getContainerNode(), list);
    }
    EXPECT_EQ(track->refCount(), 1);
}

TEST_F(TrackCommandTest, RemovalFromTheActiveProjectRoundTripsThroughTheHistory) {
    source.active = root.get();
    auto* track = fill(list, {"A", "B"})[1];
    CmRef<MRemoveTrackCommand> command(new MRemoveTrackCommand(track, list));
    command->submit("Remove Track", root.get());
    ASSERT_TRUE(recorded());
    EXPECT_EQ(order(list), "A");
    EXPECT_EQ(track->deactivations, 1);

    root->getActionProcessor()->undo();
    EXPECT_EQ(order(list), "A B");
    EXPECT_EQ(track->activations, 1);
    EXPECT_TRUE(gMessenger->isPending(trkCmdReceiver(track)));
    gMessenger->deliverPosted();

    root->getActionProcessor()->redo();
    EXPECT_EQ(order(list), "A");
}

// --- move ---

TEST_F(TrackCommandTest, MovingTwiceRestoresTheOrder) {
    struct Case {
        std::int32_t from;
        std::int32_t to;
        const char* moved;
    };
    const Case cases[] = {
        {0, 2, "B C A D"}, {0, 0, "A B C D"}, {3, 0, "D A B C"},
        {1, 99, "A C D B"}, {2, 1, "A C B D"}, {0, 3, "B C D A"},
    };
    auto tracks = fill(list, {"A", "B", "C", "D"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        CmRef<MMoveTrackCommand> command(new MMoveTrackCommand(tracks[c.from], list, c.to));
        command->executeWithoutUndo();
        EXPECT_TRUE(command->isUndoable());
        EXPECT_EQ(order(list), c.moved);
        command->undoWithoutHistory();
        EXPECT_EQ(order(list), "A B C D");
        command->redo();
        EXPECT_EQ(order(list), c.moved);
        command->undo();
        EXPECT_EQ(order(list), "A B C D");
    }
    for (TrkCmdProbeTrack* track : tracks) EXPECT_EQ(track->refCount(), 1);
}

TEST_F(TrackCommandTest, MoveIntoAFolderAndBackThroughTheHistory) {
    auto* folder = new MTestFolderTrackEvent("Folder");
    auto tracks = fill(list, {"A"});
    ASSERT_TRUE(list->addEvent(folder));
    fill(list, {"B"});
    fill(folder->getNode(), {"Inner"});

    CmRef<MMoveTrackCommand> command(new MMoveTrackCommand(tracks[0], folder->getNode(), 1));
    command->submit("Move Track", root.get());
    ASSERT_TRUE(recorded());
    EXPECT_EQ(order(list), "Folder B");
    EXPECT_EQ(order(folder->getNode()), "Inner A");
    EXPECT_EQ(tracks[0]->getContainerNode(), folder->getNode());

    root->getActionProcessor()->undo();
    EXPECT_EQ(order(list), "A Folder B");
    EXPECT_EQ(order(folder->getNode()), "Inner");
    EXPECT_EQ(tracks[0]->getContainerNode(), list);
    root->getActionProcessor()->redo();
    EXPECT_EQ(order(folder->getNode()), "Inner A");
}

TEST_F(TrackCommandTest, MoveThatCannotHappenChangesNothing) {
    auto* outer = new MTestFolderTrackEvent("Outer");
    ASSERT_TRUE(list->addEvent(outer));
    auto* inner = new MTestFolderTrackEvent("Inner");
    ASSERT_TRUE(outer->addTrack(inner));
    auto* a = fill(list, {"A"})[0];
    CmRef<TrkCmdLockedNode> locked(new TrkCmdLockedNode);
    CmRef<TrkCmdProbeTrack> loose(new TrkCmdProbeTrack("Loose"));

    struct Case {
        const char* label;
        MTrackEvent* track;
        MDataNode* destination;
    };
    const Case cases[] = {
        {"into its own list", outer, outer->getNode()},
        {"into a folder inside it", outer, inner->getNode()},
        {"no write access", a, locked.get()},
        {"no track list", a, loose->getNode()},
        {"track in no list", loose.get(), list},
        {"no destination", a, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MMoveTrackCommand> command(new MMoveTrackCommand(c.track, c.destination, 0));
        command->submit("Move Track", root.get());
        EXPECT_FALSE(command->isUndoable());
        EXPECT_FALSE(recorded());
        EXPECT_EQ(order(list), "Outer A");
        EXPECT_EQ(order(outer->getNode()), "Inner");
        EXPECT_EQ(inner->getNode()->getEventCount(), 0);
    }
}

TEST_F(TrackCommandTest, AffectedAreTheListAndTheTrack) {
    auto* track = fill(list, {"A"})[0];
    CmRef<MTestFolderTrackEvent> folder(new MTestFolderTrackEvent("Folder"));
    CmRef<MRemoveTrackCommand> remove(new MRemoveTrackCommand(track, list));
    CmRef<MMoveTrackCommand> move(new MMoveTrackCommand(track, folder->getNode(), 0));
    for (MCommand* command : {static_cast<MCommand*>(remove.get()), static_cast<MCommand*>(move.get())}) {
        SCOPED_TRACE(command->getClassName());
        CmArray nodes(0, 4);
        CmArray events(0, 4);
        command->collectAffected(&nodes, &events);
        ASSERT_EQ(nodes.getCount(), 1);
        ASSERT_EQ(events.getCount(), 1);
        EXPECT_EQ(nodes.at(0), command == remove.get() ? list : folder->getNode());
        EXPECT_EQ(events.at(0), track);
    }
}
