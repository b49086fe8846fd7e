#include "vizo/source/project/msplitcommand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

struct SplcCounts {
    int live = 0;
    int splits = 0;
};

SplcCounts& splcCounts() {
    static SplcCounts counts;
    return counts;
}

// A leaf event that counts its instances and every split asked of it (its pieces are
// clones and count on).
class SplcEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(SplcEvent, MEvent)
public:
    SplcEvent() { ++splcCounts().live; }
    SplcEvent(double startTime, double lengthTime) : TimedTestEvent(startTime, lengthTime) {
        ++splcCounts().live;
    }
    SplcEvent(const SplcEvent& other) : TimedTestEvent(other) { ++splcCounts().live; }
    ~SplcEvent() override { --splcCounts().live; }

    bool split(MContext* context, double position, MEvent*& left, MEvent*& right) override {
        ++splcCounts().splits;
        return MEvent::split(context, position, left, right);
    }
    void forceFlags(std::uint32_t value) { setFlags(value); }
};
CM_DEFINE_CLASS(SplcEvent, MEvent);

struct SplcPiece {
    double start;
    double length;
};

class SplitCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        before = splcCounts();
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->activate();
        node = CmRef<MArrayNode>(new MArrayNode("track"));
        node->setRoot(root.get());
        context = CmRef<MContext>(new MContext(root.get(), node.get()));
        event = new SplcEvent(0.0, 400.0);
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(access->add(event));
    }
    void TearDown() override {
        MReplaceCommand::runEndOfChange(root.get());
        context = CmRef<MContext>();
        node->setRoot(nullptr);
        node = CmRef<MArrayNode>();
        root = CmRef<MRoot>();
        EXPECT_EQ(splcCounts().live, before.live) << "events leaked or released twice";
    }

    std::vector<SplcPiece> pieces() const {
        std::vector<SplcPiece> seen;
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            MEvent* piece = node->getEvent(i);
            seen.push_back({piece->getStart(), piece->getLength()});
        }
        return seen;
    }
    bool nodeHolds(const MEvent* wanted) const {
        for (std::int32_t i = 0; i < node->getEventCount(); ++i)
            if (node->getEvent(i) == wanted) return true;
        return false;
    }
    int splitsSinceStart() const { return splcCounts().splits - before.splits; }
    int liveSinceStart() const { return splcCounts().live - before.live; }

    SplcCounts before;
    CmRef<MRoot> root;
    CmRef<MArrayNode> node;
    CmRef<MContext> context;
    SplcEvent* event = nullptr;  // the node's
};

TEST_F(SplitCommandTest, PositionsAreKeptAscendingWithoutDuplicates) {
    struct Case {
        std::vector<double> added;
        std::vector<double> stored;
    };
    const Case cases[] = {
        {{300.0, 100.0, 200.0}, {100.0, 200.0, 300.0}},
        {{100.0, 100.0}, {100.0}},
        {{200.0, 300.0, 250.0, 50.0, 300.0}, {50.0, 200.0, 250.0, 300.0}},
        {{150.0, 120.0, 120.0, 150.0}, {120.0, 150.0}},
    };
    for (const Case& c : cases) {
        CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), c.added.front()));
        for (std::size_t i = 1; i < c.added.size(); ++i) command->addPosition(c.added[i]);
        std::vector<double> stored;
        auto walk = command->getSplitPositions()->newIterator();
        while (!walk->isDone()) stored.push_back(*walk->next());
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(SplitCommandTest, PositionsAddedOutOfOrderCutInOrderIntoFourPieces) {
    CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), 300.0));
    command->addPosition(100.0);
    command->addPosition(200.0);
    command->executeWithoutUndo();

    ASSERT_TRUE(command->isUndoable());
    EXPECT_FALSE(nodeHolds(event));
    const std::vector<SplcPiece> seen = pieces();
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_DOUBLE_EQ(seen[i].start, 100.0 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(seen[i].length, 100.0);
    }
    EXPECT_EQ(splitsSinceStart(), 3) << "the original once, then each right piece";
    EXPECT_EQ(liveSinceStart(), 5) << "four pieces and the original, which the command holds; "
                                      "the intermediate right pieces are gone";
}

TEST_F(SplitCommandTest, TheSamePositionTwiceCutsOnce) {
    CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), 150.0));
    command->addPosition(150.0);
    command->executeWithoutUndo();
    const std::vector<SplcPiece> seen = pieces();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_DOUBLE_EQ(seen[0].length, 150.0);
    EXPECT_DOUBLE_EQ(seen[1].start, 150.0);
    EXPECT_DOUBLE_EQ(seen[1].length, 250.0);
    EXPECT_EQ(splitsSinceStart(), 1);
}

TEST_F(SplitCommandTest, OnlyTheRightPieceOfOneCutOfASelectedEventIsSelected) {
    struct Case {
        bool selected;
        std::vector<double> positions;
        std::vector<bool> piecesSelected;
    };
    const Case cases[] = {
        {true, {100.0}, {false, true}},
        {false, {100.0}, {false, false}},
        {true, {100.0, 200.0}, {false, false, false}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        event->forceFlags(c.selected ? MEvent::kSelected : 0u);
        CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), c.positions[0]));
        for (std::size_t i = 1; i < c.positions.size(); ++i) command->addPosition(c.positions[i]);
        command->executeWithoutUndo();
        ASSERT_EQ(node->getEventCount(), static_cast<std::int32_t>(c.piecesSelected.size()));
        for (std::int32_t i = 0; i < node->getEventCount(); ++i)
            EXPECT_EQ(node->getEvent(i)->isSelectedFlag(), c.piecesSelected[i]) << "piece " << i;
    }
}

TEST_F(SplitCommandTest, APositionTheEventRefusesRecordsNothingAndLeavesNoPieces) {
    const std::vector<std::vector<double>> cases = {
        {500.0},                // outside
        {0.0},                  // on the start: no piece would be left of it
        {100.0, 200.0, 450.0},  // the last cut fails after two pieces were made
    };
    for (const std::vector<double>& positions : cases) {
        CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), positions[0]));
        for (std::size_t i = 1; i < positions.size(); ++i) command->addPosition(positions[i]);
        node->clearChangeFlags(~0u);
        command->executeWithoutUndo();

        EXPECT_FALSE(command->isUndoable());
        EXPECT_FALSE(command->hasOption(MCommand::kOwnsEvent));
        EXPECT_TRUE(command->getNewEvents().isEmpty());
        ASSERT_EQ(node->getEventCount(), 1);
        EXPECT_TRUE(nodeHolds(event));
        EXPECT_EQ(node->getChangeFlags(), 0u) << "the node was not touched";
        EXPECT_EQ(liveSinceStart(), 1) << "only the original remains";
        EXPECT_EQ(MReplaceCommand::registeredCount(), 0);
    }
}

TEST_F(SplitCommandTest, UndoRestoresTheEventAndRedoReinsertsTheRecordedPiecesWithoutSplitting) {
    CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), 100.0));
    command->addPosition(300.0);
    command->executeWithoutUndo();
    std::vector<MEvent*> recorded;
    for (std::int32_t i = 0; i < node->getEventCount(); ++i) recorded.push_back(node->getEvent(i));
    ASSERT_EQ(recorded.size(), 3u);
    const int splitsAfterFirstRun = splitsSinceStart();

    command->undoWithoutHistory();
    ASSERT_EQ(node->getEventCount(), 1);
    EXPECT_TRUE(nodeHolds(event));
    EXPECT_DOUBLE_EQ(event->getLength(), 400.0) << "the cut event itself is never changed";

    command->redo();
    command->setState(MCommand::kStatePerformed);
    ASSERT_EQ(node->getEventCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(node->getEvent(i), recorded[i]);
    EXPECT_EQ(splitsSinceStart(), splitsAfterFirstRun);
    EXPECT_FALSE(nodeHolds(event));
    EXPECT_EQ(liveSinceStart(), 4) << "the command holds the original while it is out";
}

TEST_F(SplitCommandTest, ASplitLeavesTheContentChangeBitAsItFoundIt) {
    struct Case {
        std::uint32_t flagsBefore;
        bool markExtent;
        bool bitAfter;
    };
    const Case cases[] = {
        {0u, false, false},
        {MDataNode::kChangeContent, false, true},
        {0u, true, true},  // the same command told to mark
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), 100.0));
        EXPECT_FALSE(command->getMarkExtent()) << "a split never marks by default";
        command->setMarkExtent(c.markExtent);
        node->clearChangeFlags(~0u);
        node->addChangeFlags(c.flagsBefore);
        command->executeWithoutUndo();
        ASSERT_EQ(node->getEventCount(), 2);
        EXPECT_EQ((node->getChangeFlags() & MDataNode::kChangeContent) != 0, c.bitAfter);
        EXPECT_NE(node->getChangeFlags() & MDataNode::kChangeEvents, 0u)
            << "the exchange itself is still reported";
    }
}

TEST_F(SplitCommandTest, PiecesCutByTheCallerAreExchangedAsAReplacement) {
    auto* left = new SplcEvent(0.0, 250.0);
    auto* right = new SplcEvent(250.0, 150.0);
    CmRef<MSplitCommand> command(new MSplitCommand(node.get(), event, left, right));
    EXPECT_EQ(command->getContext(), nullptr);
    EXPECT_EQ(command->getSplitPositions()->getCount(), 0);
    command->executeWithoutUndo();
    EXPECT_EQ(splitsSinceStart(), 0);
    ASSERT_EQ(node->getEventCount(), 2);
    EXPECT_TRUE(nodeHolds(left));
    EXPECT_TRUE(nodeHolds(right));
    command->undoWithoutHistory();
    EXPECT_TRUE(nodeHolds(event));
    EXPECT_EQ(node->getEventCount(), 1);
}

TEST_F(SplitCommandTest, ACopiedCommandHoldsItsOwnReferencesInEveryState) {
    for (const bool undone : {false, true}) {
        TearDown();
        SetUp();
        CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), 200.0));
        command->executeWithoutUndo();
        if (undone) command->undoWithoutHistory();
        CmRef<MSplitCommand> copy(static_cast<MSplitCommand*>(command->clone()));
        EXPECT_EQ(copy->getContext(), command->getContext());
        EXPECT_EQ(copy->getSplitPositions()->getCount(), 1);
        command = CmRef<MSplitCommand>();
        EXPECT_EQ(liveSinceStart(), 3) << "the copy still holds what lies outside";
        copy = CmRef<MSplitCommand>();
        MReplaceCommand::runEndOfChange(root.get());
        EXPECT_EQ(liveSinceStart(), undone ? 1 : 2);
    }
}

// --- virtual-group members ---

class SplitGroupTest : public SplitCommandTest {
protected:
    void SetUp() override {
        SplitCommandTest::SetUp();
        partner = new SplcEvent(0.0, 400.0);
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(access->add(partner));
        access = CmRef<MAccessor>();
        group = new MVirtualGroupEvent(nullptr);
        group->setRoot(root.get());
        ASSERT_TRUE(root->getVirtualGroups().append(group));
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(group->getNode()->addEvent(event));
        ASSERT_TRUE(group->getNode()->addEvent(partner));
    }

    std::vector<std::vector<MEvent*>> listedGroups() const { return listedVirtualGroups(*root); }
    std::vector<MEvent*> newEventsOf(const MSplitCommand& command) const {
        std::vector<MEvent*> seen;
        for (std::int32_t i = 0; i < command.getNewEvents().getCount(); ++i)
            seen.push_back(static_cast<MEvent*>(command.getNewEvents().at(i)));
        return seen;
    }

    SplcEvent* partner = nullptr;
    MVirtualGroupEvent* group = nullptr;
};

TEST_F(SplitGroupTest, BothMembersCutAtOnePositionFallIntoTheGroupsOfTheirIntervals) {
    CmRef<MSplitCommand> one(new MSplitCommand(event, context.get(), 200.0));
    CmRef<MSplitCommand> two(new MSplitCommand(partner, context.get(), 200.0));
    one->executeWithoutUndo();
    two->executeWithoutUndo();
    EXPECT_EQ(one->getCreatedGroups().getCount(), 2) << "one group per interval";
    const std::vector<MEvent*> left = {newEventsOf(*one)[0], newEventsOf(*two)[0]};
    const std::vector<MEvent*> right = {newEventsOf(*one)[1], newEventsOf(*two)[1]};

    MReplaceCommand::runEndOfChange(root.get());
    const auto groups = listedGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], left);
    EXPECT_EQ(groups[1], right);
    auto* interval = static_cast<MVirtualGroupEvent*>(one->getCreatedGroups().at(0));
    EXPECT_FALSE(interval->hasAttributeById(MReplaceCommand::kGroupBeginId));
    EXPECT_FALSE(interval->hasAttributeById(MReplaceCommand::kGroupEndId));
}

TEST_F(SplitGroupTest, IntervalGroupsOfOneMemberAreDroppedAtTheEndOfTheChange) {
    CmRef<MSplitCommand> one(new MSplitCommand(event, context.get(), 100.0));
    one->addPosition(300.0);
    one->executeWithoutUndo();
    EXPECT_EQ(one->getCreatedGroups().getCount(), 3);
    MReplaceCommand::runEndOfChange(root.get());
    EXPECT_TRUE(listedGroups().empty());
    EXPECT_EQ(one->getCreatedGroups().getCount(), 0);
    EXPECT_EQ(partner->getFlags() & MEvent::kGroupMember, 0u);
}

TEST_F(SplitGroupTest, AMemberCutOutsideItselfIsReplacedByACopy) {
    CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), 500.0));
    command->executeWithoutUndo();
    ASSERT_TRUE(command->isUndoable());
    EXPECT_EQ(splitsSinceStart(), 1);
    ASSERT_EQ(command->getNewEvents().getCount(), 1);
    MEvent* copied = newEventsOf(*command)[0];
    EXPECT_NE(copied, event);
    EXPECT_TRUE(nodeHolds(copied));
    EXPECT_FALSE(nodeHolds(event));
    EXPECT_DOUBLE_EQ(copied->getStart(), 0.0);
    EXPECT_DOUBLE_EQ(copied->getLength(), 400.0);
    command->undoWithoutHistory();
    EXPECT_TRUE(nodeHolds(event));
    EXPECT_FALSE(nodeHolds(copied));
}

TEST_F(SplitGroupTest, AMemberRefusingACutInsideOrAtItsEdgesStaysUncut) {
    struct Case {
        std::vector<double> positions;
    };
    // The event's own split refuses its edges; with two positions no copy is made.
    const Case cases[] = {{{0.0}}, {{400.0}}, {{100.0, 500.0}}};
    for (const Case& c : cases) {
        CmRef<MSplitCommand> command(new MSplitCommand(event, context.get(), c.positions[0]));
        for (std::size_t i = 1; i < c.positions.size(); ++i) command->addPosition(c.positions[i]);
        command->executeWithoutUndo();
        EXPECT_FALSE(command->isUndoable());
        EXPECT_TRUE(nodeHolds(event));
        EXPECT_EQ(node->getEventCount(), 2);
        EXPECT_EQ(liveSinceStart(), 2) << "no piece and no copy remains";
    }
}

}  // namespace
