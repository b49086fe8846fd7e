#include "vizo/source/project/mreplacecommand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mvirtualgroup.h"
#include "tests/vizo/source/project/commandprobes.h"
#include "tests/vizo/source/project/testevents.h"

namespace {

int& replLive() {
    static int live = 0;
    return live;
}

// Counts its instances and what the command tells it.
class ReplEvent : public CommandCountingEvent<TimedTestEvent> {
    CM_DECLARE_CLASS(ReplEvent, MEvent)
public:
    ReplEvent() { ++replLive(); }
    ReplEvent(double startTime, double lengthTime)
        : CommandCountingEvent(startTime, lengthTime) {
        ++replLive();
    }
    ReplEvent(const ReplEvent& other) : CommandCountingEvent(other) { ++replLive(); }
    ~ReplEvent() override { --replLive(); }

};
CM_DEFINE_CLASS(ReplEvent, MEvent);

// A node without storage: it grants no write access.
class ReplClosedNode : public MDataNode {
    CM_DECLARE_CLASS(ReplClosedNode, MDataNode)
public:
    ReplClosedNode() = default;
};
CM_DEFINE_CLASS(ReplClosedNode, MDataNode);

// Aborts the macro it runs in.
class ReplAbortCommand : public MCommand {
    CM_DECLARE_CLASS(ReplAbortCommand, MCommand)
public:
    void collectAffected(CmContainer*, CmContainer*) override {}
    void execute() override { setOption(kAbortMacro, true); }
    void undo() override {}
};
CM_DEFINE_CLASS(ReplAbortCommand, MCommand);

class ReplaceCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore = replLive();
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->activate();
        source.active = root.get();
        MRoot::setActiveRootSource(&source);
        node = CmRef<MArrayNode>(new MArrayNode("track"));
        node->setRoot(root.get());
    }
    void TearDown() override {
        MReplaceCommand::runEndOfChange(root.get());
        MRoot::setActiveRootSource(nullptr);
        node->setRoot(nullptr);
        node = CmRef<MArrayNode>();
        root = CmRef<MRoot>();
        EXPECT_EQ(replLive(), liveBefore) << "events leaked or released twice";
    }

    // Puts a new event into the node (which takes the reference).
    ReplEvent* place(double start, double length) {
        auto* event = new ReplEvent(start, length);
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(access->add(event));
        return event;
    }
    bool nodeHolds(const MEvent* wanted) const {
        for (std::int32_t i = 0; i < node->getEventCount(); ++i)
            if (node->getEvent(i) == wanted) return true;
        return false;
    }

    int liveBefore = 0;
    CmRef<MRoot> root;
    CmRef<MArrayNode> node;
    TestActiveRootSource source;
};

TEST_F(ReplaceCommandTest, ExchangesTheEventsAndTellsThemWhereTheyAre) {
    ReplEvent* oldEvent = place(0.0, 10.0);
    auto* first = new ReplEvent(0.0, 4.0);
    auto* second = new ReplEvent(4.0, 6.0);
    CmRef<MReplaceCommand> command(new MReplaceCommand(node.get(), oldEvent, first));
    command->addNewEvent(second);

    command->executeWithoutUndo();
    ASSERT_TRUE(command->isUndoable());
    EXPECT_FALSE(nodeHolds(oldEvent));
    EXPECT_TRUE(nodeHolds(first));
    EXPECT_TRUE(nodeHolds(second));
    EXPECT_EQ(oldEvent->deactivations, 1);
    EXPECT_EQ(oldEvent->detaches, 1);
    EXPECT_EQ(first->activations, 1);
    EXPECT_EQ(second->attaches, 1);

    command->undoWithoutHistory();
    EXPECT_TRUE(nodeHolds(oldEvent));
    EXPECT_EQ(node->getEventCount(), 1);
    EXPECT_EQ(first->deactivations, 1);
    EXPECT_EQ(oldEvent->activations, 1);
    EXPECT_EQ(oldEvent->attaches, 1);

    command->redo();
    command->setState(MCommand::kStatePerformed);
    EXPECT_EQ(node->getEventCount(), 2);
    EXPECT_FALSE(nodeHolds(oldEvent));
}

TEST_F(ReplaceCommandTest, AnInactiveProjectIsNeitherActivatedNorDeactivated) {
    source.active = nullptr;
    ReplEvent* oldEvent = place(0.0, 10.0);
    auto* replacement = new ReplEvent(0.0, 10.0);
    CmRef<MReplaceCommand> command(new MReplaceCommand(node.get(), oldEvent, replacement));
    command->executeWithoutUndo();
    EXPECT_TRUE(nodeHolds(replacement));
    EXPECT_EQ(oldEvent->deactivations, 0);
    EXPECT_EQ(replacement->activations, 0);
    EXPECT_EQ(oldEvent->detaches, 1);
    EXPECT_EQ(replacement->attaches, 1);
}

TEST_F(ReplaceCommandTest, ANewEventTakesTheRootOfTheFirstOldEvent) {
    ReplEvent* oldEvent = place(0.0, 10.0);
    CmRef<MArrayNode> own(new MArrayNode("own"));
    oldEvent->setNode(own.get());
    own->setRoot(root.get());
    auto* replacement = new ReplEvent(0.0, 10.0);
    CmRef<MArrayNode> replacementNode(new MArrayNode("replacement"));
    replacement->setNode(replacementNode.get());
    CmRef<MReplaceCommand> command(new MReplaceCommand(node.get(), oldEvent, replacement));
    EXPECT_EQ(replacement->getRoot(), root.get());
    own->setRoot(nullptr);
    replacementNode->setRoot(nullptr);
}

TEST_F(ReplaceCommandTest, WithoutWriteAccessNothingChangesAndNothingIsRecorded) {
    CmRef<ReplClosedNode> closed(new ReplClosedNode);
    closed->setRoot(root.get());
    // The old event lives in the array node; the command is pointed at the closed one.
    ReplEvent* oldEvent = place(0.0, 10.0);
    auto* replacement = new ReplEvent(0.0, 10.0);
    auto* command = new MReplaceCommand(closed.get(), oldEvent, replacement);
    command->executeWithoutUndo();

    EXPECT_FALSE(command->isUndoable());
    EXPECT_EQ(oldEvent->deactivations, 0);
    EXPECT_EQ(oldEvent->detaches, 0);
    EXPECT_EQ(MReplaceCommand::registeredCount(), 0);
    EXPECT_EQ(replLive() - liveBefore, 1) << "the new event went with the no-op";
    command->releaseCount();
    EXPECT_TRUE(nodeHolds(oldEvent)) << "the project's event is not released";
    closed->setRoot(nullptr);
}

TEST_F(ReplaceCommandTest, AnOldEventTheContainerDoesNotHoldMakesANoOp) {
    auto* stray = new ReplEvent(0.0, 10.0);
    auto* replacement = new ReplEvent(0.0, 10.0);
    {
        CmRef<MReplaceCommand> command(new MReplaceCommand(node.get(), stray, replacement));
        command->executeWithoutUndo();
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(node->getEventCount(), 0);
        EXPECT_EQ(stray->detaches, 0);
    }
    EXPECT_EQ(replLive() - liveBefore, 1) << "the stray event stays its caller's";
    stray->releaseCount();
}

TEST_F(ReplaceCommandTest, ReleasesWhatLiesOutsideTheProjectInEachState) {
    struct Case {
        int undos;      // after one execution
        bool executed;
        int liveAfterCommand;  // the node's events plus nothing the command held
    };
    const Case cases[] = {
        {0, false, 1},  // never run: the new event goes, the old stays in the node
        {0, true, 1},   // performed: the old event goes, the new one stays
        {1, true, 1},   // undone: the new event goes
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ReplEvent* oldEvent = place(0.0, 10.0);
        auto* command = new MReplaceCommand(node.get(), oldEvent, new ReplEvent(0.0, 10.0));
        if (c.executed) command->executeWithoutUndo();
        for (int i = 0; i < c.undos; ++i) command->undoWithoutHistory();
        command->releaseCount();
        MReplaceCommand::runEndOfChange(root.get());  // the registry gives its reference back
        EXPECT_EQ(replLive() - liveBefore, c.liveAfterCommand);
        EXPECT_EQ(node->getEventCount(), 1);
    }
}

TEST_F(ReplaceCommandTest, FindReplacementsMapsBothWaysWithinTheChangeOnly) {
    ReplEvent* oldEvent = place(0.0, 10.0);
    auto* replacement = new ReplEvent(0.0, 10.0);
    CmRef<MReplaceCommand> command(new MReplaceCommand(node.get(), oldEvent, replacement));
    command->executeWithoutUndo();

    CmArray found(0, 10);
    EXPECT_TRUE(MReplaceCommand::findReplacements(replacement, found));
    ASSERT_EQ(found.getCount(), 1);
    EXPECT_EQ(found.at(0), oldEvent);
    found.removeAll();
    EXPECT_FALSE(MReplaceCommand::findReplacements(oldEvent, found))
        << "a performed command maps its new events only";

    command->undoWithoutHistory();
    EXPECT_TRUE(MReplaceCommand::findReplacements(oldEvent, found));
    ASSERT_EQ(found.getCount(), 1);
    EXPECT_EQ(found.at(0), replacement);
    EXPECT_EQ(MReplaceCommand::registeredCount(), 1) << "registered once for both runs";

    MReplaceCommand::runEndOfChange(root.get());
    found.removeAll();
    EXPECT_FALSE(MReplaceCommand::findReplacements(oldEvent, found));
    EXPECT_EQ(found.getCount(), 0);
}

TEST_F(ReplaceCommandTest, TheRootsChangeNoticeEndsTheChange) {
    ReplEvent* oldEvent = place(0.0, 10.0);
    CmRef<MReplaceCommand> command(new MReplaceCommand(node.get(), oldEvent, new ReplEvent(0.0, 10.0)));
    command->executeWithoutUndo();
    ASSERT_EQ(MReplaceCommand::registeredCount(), 1);

    root->changed(kCmChanged);
    EXPECT_EQ(MReplaceCommand::registeredCount(), 0);
    CmArray found(0, 10);
    EXPECT_FALSE(MReplaceCommand::findReplacements(oldEvent, found));
}

TEST_F(ReplaceCommandTest, AnAbortedMacroReleasesItsReplaceCommandOnlyAfterTheChange) {
    ReplEvent* oldEvent = place(0.0, 10.0);
    auto* replacement = new ReplEvent(0.0, 10.0);
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(new MReplaceCommand(node.get(), oldEvent, replacement));
    macro->addCommand(new ReplAbortCommand);
    macro->execute();

    EXPECT_TRUE(macro->isAbortingMacro());
    EXPECT_TRUE(macro->isEmpty());
    EXPECT_TRUE(nodeHolds(oldEvent));
    EXPECT_EQ(node->getEventCount(), 1);
    CmArray found(0, 10);
    EXPECT_TRUE(MReplaceCommand::findReplacements(oldEvent, found))
        << "the released command is still valid for the rest of the change";
    EXPECT_EQ(found.at(0), replacement);

    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(replLive() - liveBefore, 1) << "the replacement went with its command";
}

TEST_F(ReplaceCommandTest, CollectsTheContainerAndEveryEvent) {
    ReplEvent* oldEvent = place(0.0, 10.0);
    auto* replacement = new ReplEvent(0.0, 10.0);
    CmRef<MReplaceCommand> command(new MReplaceCommand(node.get(), oldEvent, replacement));
    CmArray nodes(0, 10);
    CmArray events(0, 10);
    command->collectAffected(&nodes, &events);
    ASSERT_EQ(nodes.getCount(), 1);
    EXPECT_EQ(nodes.at(0), node.get());
    EXPECT_EQ(events.getCount(), 2);
    EXPECT_TRUE(events.contains(oldEvent));
    EXPECT_TRUE(events.contains(replacement));
}

// --- virtual groups ---

class ReplaceGroupTest : public ReplaceCommandTest {
protected:
    void SetUp() override {
        ReplaceCommandTest::SetUp();
        first = place(0.0, 10.0);
        partner = place(0.0, 10.0);
        group = new MVirtualGroupEvent(nullptr);
        group->setRoot(root.get());
        ASSERT_TRUE(root->getVirtualGroups().append(group));
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(group->getNode()->addEvent(first));
        ASSERT_TRUE(group->getNode()->addEvent(partner));
    }

    // The events of the root's listed groups, group by group.
    std::vector<std::vector<MEvent*>> listedGroups() const { return listedVirtualGroups(*root); }
    static bool marked(const MEvent* event) {
        return (event->getFlags() & MEvent::kGroupMember) != 0;
    }
    // A replacement of the event by two pieces cut at `cut` (submitted as one command).
    MReplaceCommand* replaceByTwo(ReplEvent* event, double cut, ReplEvent*& left,
                                  ReplEvent*& right) {
        left = new ReplEvent(event->getStart(), cut - event->getStart());
        right = new ReplEvent(cut, event->getStart() + event->getLength() - cut);
        auto* command = new MReplaceCommand(node.get(), event, left);
        command->addNewEvent(right);
        return command;
    }

    ReplEvent* first = nullptr;
    ReplEvent* partner = nullptr;
    MVirtualGroupEvent* group = nullptr;  // the root's list holds it
};

TEST_F(ReplaceGroupTest, PiecesOfBothPartnersAreRegroupedByLargestOverlap) {
    ReplEvent *a1, *a2, *b1, *b2;
    CmRef<MReplaceCommand> one(replaceByTwo(first, 4.0, a1, a2));
    CmRef<MReplaceCommand> two(replaceByTwo(partner, 3.0, b1, b2));
    one->executeWithoutUndo();
    two->executeWithoutUndo();
    EXPECT_EQ(one->getCreatedGroups().getCount(), 2) << "a group for each piece of the first";
    EXPECT_EQ(two->getCreatedGroups().getCount(), 0) << "the partner's pieces join those";
    EXPECT_EQ(one->getDissolvedGroups().getCount(), 1);

    MReplaceCommand::runEndOfChange(root.get());
    const auto groups = listedGroups();
    ASSERT_EQ(groups.size(), 2u) << "the old group is gone, the two new ones stay";
    EXPECT_EQ(groups[0], (std::vector<MEvent*>{a1, b1}));  // [0,3] meets [0,4] most
    EXPECT_EQ(groups[1], (std::vector<MEvent*>{a2, b2}));  // [3,10] meets [4,10] most
    for (const MEvent* piece : {a1, a2, b1, b2}) EXPECT_TRUE(marked(piece));
    EXPECT_FALSE(marked(first));
    EXPECT_FALSE(marked(partner));

    // Taken back after the change: the old group returns, the new ones leave.
    two->undoWithoutHistory();
    one->undoWithoutHistory();
    const auto restored = listedGroups();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0], (std::vector<MEvent*>{first, partner}));
    EXPECT_TRUE(marked(first));
    EXPECT_TRUE(marked(partner));
    for (const MEvent* piece : {a1, a2, b1, b2}) EXPECT_FALSE(marked(piece));

    // And done again: the same new groups come back.
    one->redo();
    one->setState(MCommand::kStatePerformed);
    two->redo();
    two->setState(MCommand::kStatePerformed);
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_EQ(listedGroups(), groups);
}

TEST_F(ReplaceGroupTest, GroupsLeftWithOneMemberEndWithTheChange) {
    ReplEvent *a1, *a2;
    CmRef<MReplaceCommand> one(replaceByTwo(first, 4.0, a1, a2));
    one->executeWithoutUndo();
    EXPECT_EQ(listedGroups().size(), 3u) << "until the change ends";

    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_TRUE(listedGroups().empty());
    EXPECT_EQ(one->getCreatedGroups().getCount(), 0);
    for (const MEvent* event : {static_cast<MEvent*>(a1), static_cast<MEvent*>(a2),
                                static_cast<MEvent*>(partner)})
        EXPECT_FALSE(marked(event));

    one->undoWithoutHistory();
    const auto restored = listedGroups();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0], (std::vector<MEvent*>{first, partner}));
}

TEST_F(ReplaceGroupTest, AnAbortedMacroKeepsTheOldGroupAndIsClean) {
    ReplEvent *a1, *a2;
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(replaceByTwo(first, 4.0, a1, a2));
    macro->addCommand(new ReplAbortCommand);
    macro->execute();
    ASSERT_TRUE(macro->isAbortingMacro());
    macro = CmRef<MMacroCommand>();

    MReplaceCommand::runEndOfChange(root.get());
    const auto groups = listedGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (std::vector<MEvent*>{first, partner}));
    EXPECT_TRUE(marked(first));
    EXPECT_TRUE(nodeHolds(first));
    EXPECT_EQ(node->getEventCount(), 2);
    EXPECT_EQ(replLive() - liveBefore, 2) << "the pieces went with the command";
}

TEST_F(ReplaceGroupTest, AnEventOutsideEveryGroupLeavesGroupingAlone) {
    ReplEvent* loner = place(20.0, 5.0);
    ReplEvent *l1, *l2;
    CmRef<MReplaceCommand> command(replaceByTwo(loner, 22.0, l1, l2));
    command->executeWithoutUndo();
    EXPECT_EQ(command->getCreatedGroups().getCount(), 0);
    EXPECT_EQ(command->getDissolvedGroups().getCount(), 0);
    MReplaceCommand::runEndOfChange(root.get());
    ASSERT_EQ(listedGroups().size(), 1u);
    EXPECT_FALSE(marked(l1));
}

}  // namespace
