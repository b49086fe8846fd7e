#include "vizo/source/project/mshufflecommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "tests/vizo/source/project/ctxfixtures.h"
#include "tests/vizo/source/project/testevents.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"

// A leaf event with a priority, a vertical place and settable flags.
class ShufEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(ShufEvent, MEvent)
public:
    ShufEvent() : TimedTestEvent(0.0, 1.0) {}
    ShufEvent(double startTime, double lengthTime, std::int32_t eventPriority = 0,
              std::int32_t eventVertical = 0)
        : TimedTestEvent(startTime, lengthTime), priority(eventPriority), vertical(eventVertical) {}
    ShufEvent(const ShufEvent&) = default;

    using MEvent::setPriority;
    using MEvent::setVertical;
    void setPriority(Krelthorn::int32 value) override { priority = value; }
    Krelthorn::int32 getPriority() override { return priority; }
    void setVertical(Krelthorn::int32 value) override { vertical = value; }
    Krelthorn::int32 getVertical() override { return vertical; }
    void markFlags(std::uint32_t bits) { setFlagBits(bits, true); }

    std::int32_t priority = 0;
    std::int32_t vertical = 0;
};
CM_DEFINE_CLASS(ShufEvent, MEvent);

namespace {

// The starts of the events, in the order given.
std::vector<double> shufStarts(const std::vector<ShufEvent*>& events) {
    std::vector<double> starts;
    for (const ShufEvent* event : events) starts.push_back(event->getStart());
    return starts;
}

// The moves a shuffle command recorded: event and the start each will apply next.
struct ShufRecorded {
    MEvent* event;
    double start;
};

std::vector<ShufRecorded> shufRecordedMoves(const MMacroCommand& macro) {
    std::vector<ShufRecorded> moves;
    for (auto it = macro.getCommands().newIterator(); !it->isDone();) {
        auto* command = static_cast<MCommand*>(it->next());
        if (!command->isA("MMoveInsideCommand")) continue;
        auto* move = static_cast<MMoveInsideCommand*>(command);
        moves.push_back({move->getEvent(), move->getStart()});
    }
    return moves;
}

}  // namespace

class ShuffleCommandTest : public ::testing::Test {
protected:
    void SetUp() override { node->setRoot(root.get()); }
    void TearDown() override { node->setRoot(nullptr); }

    // Starts a table row on an empty node.
    void freshNode() {
        node->setRoot(nullptr);
        node = CmRef<MArrayNode>(new MArrayNode("track"));
        node->setRoot(root.get());
    }

    // Hands the event to the node (which takes the reference).
    ShufEvent* place(double start, double length, std::int32_t priority = 0,
                     std::int32_t vertical = 0) {
        auto* event = new ShufEvent(start, length, priority, vertical);
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(access && access->add(event));
        return event;
    }
    // The node's events in their stored order.
    std::vector<MEvent*> order() const {
        std::vector<MEvent*> events;
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) events.push_back(node->getEvent(i));
        return events;
    }

    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MArrayNode> node{new MArrayNode("track")};
};

TEST_F(ShuffleCommandTest, ClassChainCreateFunctionsAndCopies) {
    ShufEvent* a = place(0, 2);
    ShufEvent* b = place(4, 2);
    struct Case {
        const char* name;
        std::function<MCommand*()> make;
    };
    const Case cases[] = {
        {"MShuffleMoveCommand", [&] { return new MShuffleMoveCommand(node.get(), b, 3, true); }},
        {"MShuffleMoveVCommand", [&] { return new MShuffleMoveVCommand(node.get(), 1, 3, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<MCommand> command(c.make());
        for (const char* name : {c.name, "MMacroCommand", "MCommand", "CmObject"})
            EXPECT_TRUE(command->isA(name)) << name;
        EXPECT_STREQ(command->getClassName(), c.name);

        CmRef<CmObject> made(command->getClassRecord()->create());
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->isTypeOf(c.name));
        EXPECT_TRUE(static_cast<MMacroCommand*>(made.get())->isEmpty());

        // A copy of a performed command holds its own clones of the recorded moves.
        command->executeWithoutUndo();
        auto* macro = static_cast<MMacroCommand*>(command.get());
        ASSERT_EQ(macro->getCount(), 1);
        CmRef<MMacroCommand> copy(static_cast<MMacroCommand*>(command->clone()));
        ASSERT_EQ(copy->getCount(), 1);
        EXPECT_NE(copy->getCommands().at(0), macro->getCommands().at(0));
        EXPECT_EQ(copy->getState(), MCommand::kStatePerformed);
        command->undoWithoutHistory();
    }
    EXPECT_DOUBLE_EQ(a->getStart(), 0);
    EXPECT_DOUBLE_EQ(b->getStart(), 4);

    MShuffleMoveCommand move(node.get(), a, -1.5, true);
    const MShuffleMoveCommand moveCopy(move);
    EXPECT_EQ(moveCopy.getNode(), node.get());
    EXPECT_EQ(moveCopy.getReferenceEvent(), a);
    EXPECT_DOUBLE_EQ(moveCopy.getDelta(), -1.5);
    EXPECT_TRUE(moveCopy.includesReference());

    MShuffleMoveVCommand opening(node.get(), 2.5, 7, a);
    opening.addExclusion(b);
    const MShuffleMoveVCommand openingCopy(opening);
    EXPECT_EQ(openingCopy.getNode(), node.get());
    EXPECT_DOUBLE_EQ(openingCopy.getPosition(), 2.5);
    EXPECT_DOUBLE_EQ(openingCopy.getDelta(), 7);
    ASSERT_EQ(openingCopy.getExclusions().getCount(), 2);
    EXPECT_EQ(openingCopy.getExclusions().at(0), static_cast<CmObject*>(a));
    EXPECT_EQ(openingCopy.getExclusions().at(1), static_cast<CmObject*>(b));
}

TEST_F(ShuffleCommandTest, ShuffleMoveTakesEverythingFromTheReferenceStartOn) {
    // c and d start together; the reference is c.
    struct Case {
        const char* label;
        double delta;
        bool includeReference;
        std::vector<double> after;  // a, b, c, d, e
    };
    const Case cases[] = {
        {"reference stays", 3, false, {0, 2, 5, 8, 9}},
        {"reference moves", 3, true, {0, 2, 8, 8, 9}},
        {"earlier", -2, false, {0, 2, 5, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        freshNode();
        std::vector<ShufEvent*> events = {place(0, 2), place(2, 3, 4, 7), place(5, 1), place(5, 1, 9, 2),
                                          place(6, 1)};
        CmRef<MShuffleMoveCommand> command(
            new MShuffleMoveCommand(node.get(), events[2], c.delta, c.includeReference));
        command->executeWithoutUndo();
        EXPECT_EQ(shufStarts(events), c.after);
        // Priority and vertical place stay.
        EXPECT_EQ(events[3]->priority, 9);
        EXPECT_EQ(events[3]->vertical, 2);
        // The node stays sorted by start.
        const std::vector<MEvent*> stored = order();
        for (std::size_t i = 1; i < stored.size(); ++i)
            EXPECT_LE(stored[i - 1]->getStart(), stored[i]->getStart());

        command->undoWithoutHistory();
        EXPECT_EQ(shufStarts(events), (std::vector<double>{0, 2, 5, 5, 6}));
    }
}

TEST_F(ShuffleCommandTest, OpeningMoveSkipsExclusionsAndEarlierEvents) {
    ShufEvent* a = place(0, 2);
    ShufEvent* b = place(3, 1);
    ShufEvent* c = place(3, 1);
    ShufEvent* d = place(7, 1);
    ShufEvent* e = place(9, 1);
    CmRef<MShuffleMoveVCommand> command(new MShuffleMoveVCommand(node.get(), 3, 10, c));
    command->addExclusion(e);
    command->executeWithoutUndo();
    EXPECT_EQ(shufStarts({a, b, c, d, e}), (std::vector<double>{0, 13, 3, 17, 9}));

    // Once performed, the exclusions are fixed.
    command->addExclusion(b);
    EXPECT_EQ(command->getExclusions().getCount(), 2);
    command->undoWithoutHistory();
    EXPECT_EQ(shufStarts({a, b, c, d, e}), (std::vector<double>{0, 3, 3, 7, 9}));
}

TEST_F(ShuffleCommandTest, RedoReplaysTheRecordedMovesWithoutDecidingAgain) {
    struct Case {
        const char* label;
        std::function<MMacroCommand*(ShufEvent* reference)> make;
    };
    const Case cases[] = {
        {"shuffle move", [&](ShufEvent* reference) { return new MShuffleMoveCommand(node.get(), reference, 5, false); }},
        {"opening move", [&](ShufEvent*) { return new MShuffleMoveVCommand(node.get(), 2, 5, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        freshNode();
        ShufEvent* a = place(0, 2);
        ShufEvent* b = place(2, 2);
        ShufEvent* d = place(4, 2);
        CmRef<MMacroCommand> edit(new MMacroCommand);
        MMacroCommand* shuffle = c.make(a);
        edit->addCommand(shuffle);
        edit->executeWithoutUndo();
        EXPECT_EQ(shufStarts({a, b, d}), (std::vector<double>{0, 7, 9}));
        edit->undoWithoutHistory();
        EXPECT_EQ(shufStarts({a, b, d}), (std::vector<double>{0, 2, 4}));

        // An event that arrived behind the point since is not part of the recorded edit.
        ShufEvent* late = place(3, 1);
        edit->redo();
        EXPECT_EQ(shufStarts({a, b, d, late}), (std::vector<double>{0, 7, 9, 3}));
        EXPECT_EQ(shuffle->getCount(), 2);
        edit->undoWithoutHistory();
        EXPECT_EQ(shufStarts({a, b, d, late}), (std::vector<double>{0, 2, 4, 3}));

        // A holder that redoes by executing again gets the same replay.
        edit->execute();
        EXPECT_EQ(shufStarts({a, b, d, late}), (std::vector<double>{0, 7, 9, 3}));
        EXPECT_EQ(shuffle->getCount(), 2);
        edit->undoWithoutHistory();
    }
}

TEST_F(ShuffleCommandTest, ShuffleMoveMeasuresFromTheReferenceAsTheEditLeftIt) {
    // The shuffle is made first, then the reference's start is resized from 4 to 7 by an
    // earlier command of the same edit: c (at 6) lies before the reference now.
    ShufEvent* a = place(0, 2);
    ShufEvent* reference = place(4, 4);
    ShufEvent* c = place(6, 1);
    ShufEvent* d = place(8, 1);
    CmRef<MContext> context(new MContext(root.get(), node.get()));
    CmRef<MShuffleMoveCommand> shuffle(new MShuffleMoveCommand(node.get(), reference, 2, false));

    CmRef<MMacroCommand> edit(new MMacroCommand);
    edit->addCommand(new MSizeStartCommand(reference, context.get(), 7));
    shuffle->addRefCount();
    edit->addCommand(shuffle.get());
    edit->executeWithoutUndo();
    EXPECT_EQ(shufStarts({a, reference, c, d}), (std::vector<double>{0, 7, 6, 10}));
    EXPECT_DOUBLE_EQ(reference->getLength(), 1);
    const std::vector<ShufRecorded> recorded = shufRecordedMoves(*shuffle);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].event, d);

    edit->undoWithoutHistory();
    EXPECT_EQ(shufStarts({a, reference, c, d}), (std::vector<double>{0, 4, 6, 8}));
    EXPECT_DOUBLE_EQ(reference->getLength(), 4);
}

TEST_F(ShuffleCommandTest, NodeWithoutAccessorMovesNothingAndDropsOut) {
    CmRef<MDataNode> bare(new MDataNode("bare"));
    ShufEvent* a = place(3, 1);
    CmRef<MMacroCommand> edit(new MMacroCommand);
    edit->addCommand(new MShuffleMoveCommand(bare.get(), a, 2, true));
    edit->addCommand(new MShuffleMoveVCommand(bare.get(), 0, 2, nullptr));
    edit->addCommand(new MShuffleMoveCommand(node.get(), nullptr, 2, true));
    edit->executeWithoutUndo();
    EXPECT_DOUBLE_EQ(a->getStart(), 3);
    // Nothing to undo: the edit leaves no history entry.
    EXPECT_TRUE(edit->isEmpty());
    EXPECT_FALSE(edit->isUndoable());
}

// --- planning ---

namespace {

// Answers a fixed length for every event, whatever its times.
class ShufFixedLengthStrategy : public MEditMethods {
public:
    explicit ShufFixedLengthStrategy(double fixed) : length(fixed) {}
    double getEventLength(const MContext* /*context*/, const MEvent* /*event*/) const override {
        return length;
    }
    double length;
};

// A part-like event whose content the tests edit, with an editing strategy of its own.
class ShufHostEvent : public TimedTestEvent {
public:
    ShufHostEvent(MDataNode* content, MEditMethods* methods) : TimedTestEvent(0.0, 1000.0), strategy(methods) {
        setNode(content);
    }
    CmObject* clone() const override { return new ShufHostEvent(*this); }
    MEditMethods* getEditMethods() const override { return strategy ? strategy : MEvent::getEditMethods(); }
    MEditMethods* strategy;
};

// A block in the user's order (the list borrows the events).
CmLinkedList shufBlock(std::initializer_list<MEvent*> events) {
    CmLinkedList block;
    for (MEvent* event : events) block.append(event);
    return block;
}

// The class names of the macro's commands in order.
std::vector<std::string> shufClassesOf(const MMacroCommand* macro) {
    std::vector<std::string> names;
    if (!macro) return names;
    for (auto it = macro->getCommands().newIterator(); !it->isDone();)
        names.push_back(it->next()->getClassName());
    return names;
}

}  // namespace

class ShufflePlanTest : public ShuffleCommandTest {
protected:
    void SetUp() override {
        ShuffleCommandTest::SetUp();
        context = CmRef<MContext>(new MContext(root.get(), node.get()));
    }
    void TearDown() override {
        context.reset();
        ShuffleCommandTest::TearDown();
    }
    // The preparer's edit, run, undone and run again; the starts after each run.
    struct ShufRuns {
        std::vector<double> done;
        std::vector<double> undone;
        std::vector<double> redone;
    };
    ShufRuns runEdit(MCommandPreparer& preparer, const std::vector<ShufEvent*>& events) {
        ShufRuns runs;
        MMacroCommand* edit = preparer.getMacro();
        edit->executeWithoutUndo();
        runs.done = shufStarts(events);
        edit->undoWithoutHistory();
        runs.undone = shufStarts(events);
        edit->redo();
        runs.redone = shufStarts(events);
        return runs;
    }

    CmRef<MContext> context;
};

TEST_F(ShufflePlanTest, DropPositionSnapsToTheNearerEdgeOfTheFoundEvent) {
    // a 0..2, b 10..14, c 20..22; the block is c alone (the look-up does not see it).
    place(0, 2);
    place(10, 4);
    ShufEvent* c = place(20, 2);
    const CmLinkedList block = shufBlock({c});
    struct Case {
        const char* label;
        double position;
        double expected;
    };
    const Case cases[] = {
        {"middle of b goes to its start", 12, 10},
        {"just past the middle goes to its end", 12.5, 14},
        {"after b's end", 16.5, 14},
        {"before b, nearer b", 8, 10},
        {"inside a, nearer its start", 0.75, 0},
        {"at a's end", 2, 2},
        {"between a and b, nearer a's end", 4.5, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_DOUBLE_EQ(findShufflePosition(row.position, context.get(), block, true, true), row.expected);
        // c starts after every candidate: the relative answer is the same.
        EXPECT_DOUBLE_EQ(findShufflePosition(row.position, context.get(), block, false, true), row.expected);
    }
}

TEST_F(ShufflePlanTest, DropBeforeTheFoundEventGoesToZeroWhenNearerZero) {
    ShufEvent* x = place(10, 2);
    ShufEvent* y = place(30, 1);
    const CmLinkedList block = shufBlock({y});
    const double cases[][2] = {{4, 0}, {4.99, 0}, {5, 10}, {6, 10}, {0, 0}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row[0]);
        EXPECT_DOUBLE_EQ(findShufflePosition(row[0], context.get(), block, false, true), row[1]);
    }
    // Without another event nothing is found: the block goes to 0.
    const CmLinkedList both = shufBlock({x, y});
    EXPECT_DOUBLE_EQ(findShufflePosition(17, context.get(), both, false, true), 0);
    // Left in the look-up, the block's own event can be the one found.
    EXPECT_DOUBLE_EQ(findShufflePosition(25, context.get(), block, true, true), 12);
    EXPECT_DOUBLE_EQ(findShufflePosition(25, context.get(), block, true, false), 30);
}

TEST_F(ShufflePlanTest, LaterTargetIsReducedByTheBlockLengthNeverBelowZero) {
    // a 0..1 and b 1..4 form the block (length 4); c 4..6, d 6..7, e 7..20.
    ShufEvent* a = place(0, 1);
    ShufEvent* b = place(1, 3);
    place(4, 2);
    place(6, 1);
    ShufEvent* e = place(7, 13);
    const CmLinkedList block = shufBlock({a, b});
    struct Case {
        const char* label;
        double position;
        bool absolute;
        double expected;
    };
    const Case cases[] = {
        {"at d's start", 6.2, false, 2},
        {"absolute keeps the candidate", 6.2, true, 6},
        {"at c's start: 4 - 4", 4.4, false, 0},
        {"after e's end", 25, false, 16},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_DOUBLE_EQ(findShufflePosition(row.position, context.get(), block, row.absolute, true),
                         row.expected);
    }
    // A block of length 16 would take the target below 0.
    const CmLinkedList longBlock = shufBlock({b, e});
    EXPECT_DOUBLE_EQ(findShufflePosition(6.2, context.get(), longBlock, false, true), 0);
}

TEST_F(ShufflePlanTest, BlockWithAnEventExcludedFromShufflingKeepsThePosition) {
    ShufEvent* a = place(0, 2);
    ShufEvent* b = place(5, 2);
    b->markFlags(MEvent::kNoShuffle);
    EXPECT_DOUBLE_EQ(findShufflePosition(5.5, context.get(), shufBlock({a, b}), false, true), 5.5);
    EXPECT_DOUBLE_EQ(findShufflePosition(5.5, context.get(), CmLinkedList(), false, true), 5.5);
}

TEST_F(ShufflePlanTest, BlockMovedLaterClosesItsGapAndOpensOneAtTheTarget) {
    // a 0..2, b 2..4, c 4..6, d 6..8; a dropped in the middle of c lands before c.
    std::vector<ShufEvent*> events = {place(0, 2, 1, 3), place(2, 2), place(4, 2), place(6, 2)};
    MCommandPreparer preparer(root.get(), nullptr, true);
    ASSERT_TRUE(shuffleMoveEvents(preparer, shufBlock({events[0]}), context.get(), 5, true, 0));
    EXPECT_EQ(shufClassesOf(preparer.getMacro()),
              (std::vector<std::string>{"MShuffleMoveCommand", "MShuffleMoveVCommand", "MMoveInsideCommand"}));
    const ShufRuns runs = runEdit(preparer, events);
    EXPECT_EQ(runs.done, (std::vector<double>{2, 0, 4, 6}));
    EXPECT_EQ(runs.undone, (std::vector<double>{0, 2, 4, 6}));
    EXPECT_EQ(runs.redone, runs.done);
    EXPECT_EQ(events[0]->priority, 1);
    EXPECT_EQ(events[0]->vertical, 3);
}

TEST_F(ShufflePlanTest, BlockMovedEarlierKeepsItsOrderAndVerticalDelta) {
    // a 0..2, b 2..4, c 4..5, d 5..8, e 8..9; c and d move before b, one lane down.
    std::vector<ShufEvent*> events = {place(0, 2), place(2, 2), place(4, 1, 0, 2), place(5, 3, 0, 4),
                                      place(8, 1)};
    MCommandPreparer preparer(root.get(), nullptr, true);
    ASSERT_TRUE(shuffleMoveEvents(preparer, shufBlock({events[2], events[3]}), context.get(), 2.5, true, 1));
    const ShufRuns runs = runEdit(preparer, events);
    EXPECT_EQ(runs.done, (std::vector<double>{0, 6, 2, 3, 8}));
    EXPECT_EQ(runs.undone, (std::vector<double>{0, 2, 4, 5, 8}));
    EXPECT_EQ(runs.redone, runs.done);
    EXPECT_EQ(events[2]->vertical, 3);
    EXPECT_EQ(events[3]->vertical, 5);
    EXPECT_EQ(events[1]->vertical, 0);
}

TEST_F(ShufflePlanTest, VerticalDeltaAloneMovesOnlyVertically) {
    std::vector<ShufEvent*> events = {place(0, 2, 4, 1), place(2, 2, 5, 6), place(4, 2)};
    const CmLinkedList block = shufBlock({events[0], events[1]});
    struct Case {
        std::int32_t delta;
        std::vector<std::string> commands;
        std::int32_t firstVertical;
        std::int32_t secondVertical;
    };
    const Case cases[] = {
        {0, {}, 1, 6},
        {2, {"MMoveInsideCommand", "MMoveInsideCommand"}, 3, 8},
        {-3, {"MMoveInsideCommand", "MMoveInsideCommand"}, 0, 3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.delta);
        MCommandPreparer preparer(root.get(), nullptr, true);
        // Dropped onto the block's own start: no move in time.
        ASSERT_TRUE(shuffleMoveEvents(preparer, block, context.get(), 0, false, row.delta));
        EXPECT_EQ(shufClassesOf(preparer.getMacro()), row.commands);
        if (row.commands.empty()) continue;
        preparer.getMacro()->executeWithoutUndo();
        EXPECT_EQ(shufStarts(events), (std::vector<double>{0, 2, 4}));
        EXPECT_EQ(events[0]->vertical, row.firstVertical);
        EXPECT_EQ(events[1]->vertical, row.secondVertical);
        EXPECT_EQ(events[0]->priority, 4);
        preparer.getMacro()->undoWithoutHistory();
        EXPECT_EQ(events[0]->vertical, 1);
        EXPECT_EQ(events[1]->vertical, 6);
    }
}

TEST_F(ShufflePlanTest, LockedOrUnshuffledEventRefusesTheWholeBlock) {
    struct Case {
        const char* label;
        std::uint32_t flags;
        bool accepted;
    };
    const Case cases[] = {
        {"position locked", MEvent::kPositionLocked, false},
        {"excluded from shuffling", MEvent::kNoShuffle, false},
        {"size locked", MEvent::kSizeLocked, true},
        {"edits locked", MEvent::kEditsLocked, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        freshNode();
        CmRef<MContext> here(new MContext(root.get(), node.get()));
        CmRef<MDataNode> other(new MArrayNode("other"));
        other->setRoot(root.get());
        CmRef<MContext> there(new MContext(root.get(), other.get()));
        ShufEvent* a = place(0, 2);
        ShufEvent* b = place(2, 2);
        place(4, 2);
        b->markFlags(row.flags);
        const CmLinkedList block = shufBlock({a, b});

        MCommandPreparer inside(root.get(), nullptr, true);
        EXPECT_EQ(shuffleMoveEvents(inside, block, here.get(), 6, false, 0), row.accepted);
        EXPECT_EQ(inside.isEmpty(), !row.accepted);
        MCommandPreparer across(root.get(), nullptr, true);
        EXPECT_EQ(shuffleMoveEventsTo(across, block, here.get(), there.get(), 0, false), row.accepted);
        EXPECT_EQ(across.isEmpty(), !row.accepted);
        other->setRoot(nullptr);
    }
}

TEST_F(ShufflePlanTest, ShuffleLengthIsTheStrategysAnswer) {
    ShufFixedLengthStrategy strategy(10);
    CmRef<MArrayNode> content(new MArrayNode("content"));
    content->setRoot(root.get());
    CmRef<ShufHostEvent> host(new ShufHostEvent(content.get(), &strategy));
    CmRef<MContext> rootContext(new MContext(root.get()));
    CmRef<MContext> hosted(new MContext(*rootContext, host.get()));
    ASSERT_EQ(hosted->getNode(), content.get());

    CmRef<ShufEvent> loose(new ShufEvent(3, 2));
    const CmLinkedList block = shufBlock({loose.get()});
    EXPECT_DOUBLE_EQ(mShuffleLength(hosted.get(), loose.get(), block), 10);
    EXPECT_DOUBLE_EQ(mShuffleLength(context.get(), loose.get(), block), 2);
    EXPECT_DOUBLE_EQ(mShuffleLength(nullptr, loose.get(), block), 2);

    // The gap opened at the target is the strategy's.
    auto* a = new ShufEvent(0, 2);
    auto* b = new ShufEvent(2, 2);
    {
        CmRef<MAccessor> access(content->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(access->add(a) && access->add(b));
    }
    MCommandPreparer preparer(root.get(), nullptr, true);
    ASSERT_TRUE(shuffleMoveEvents(preparer, shufBlock({a, b}), hosted.get(), 30, false, 0));
    CmLinkedList openings;
    preparer.getMacro()->collectCommands("MShuffleMoveVCommand", openings);
    ASSERT_EQ(openings.getCount(), 1);
    EXPECT_DOUBLE_EQ(static_cast<MShuffleMoveVCommand*>(openings.at(0))->getDelta(), 20);
    preparer.getMacro()->executeWithoutUndo();
    EXPECT_DOUBLE_EQ(a->getStart(), 30);
    EXPECT_DOUBLE_EQ(b->getStart(), 40);
    preparer.getMacro()->undoWithoutHistory();
    hosted.reset();
    content->setRoot(nullptr);
}

TEST_F(ShufflePlanTest, MoveIntoAMusicalContextCountsLengthsInTicks) {
    // 960 ticks a second up to 4 s, 480 after: a 2 s event at 3 s spans 1440 ticks.
    CmRef<CtxTempoTrack> tempo(new CtxTempoTrack);
    CmRef<MArrayNode> bars(new MArrayNode("bars"));
    bars->setDomain(TTimeDomain(tempo.get(), nullptr));
    bars->setRoot(root.get());
    CmRef<MContext> musical(new MContext(root.get(), bars.get()));
    ASSERT_TRUE(musical->getDomain().isMusical());

    ShufEvent* p = place(0, 1);
    ShufEvent* q = place(1, 2);
    ShufEvent* r = place(3, 2);
    ShufEvent* s = place(5, 1);
    auto* u = new ShufEvent(0, 960, 1);
    auto* v = new ShufEvent(960, 960, 2);
    {
        CmRef<MAccessor> access(bars->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(access->add(u) && access->add(v));
    }
    const std::vector<ShufEvent*> all = {p, q, r, s, u, v};

    MCommandPreparer preparer(root.get(), nullptr, true);
    ASSERT_TRUE(shuffleMoveEventsTo(preparer, shufBlock({q, r}), context.get(), musical.get(), 960, false));
    EXPECT_EQ(shufClassesOf(preparer.getMacro()),
              (std::vector<std::string>{"MShuffleMoveCommand", "MShuffleMoveCommand", "MShuffleMoveVCommand",
                                        "MMoveCommand", "MMoveCommand"}));
    const ShufRuns runs = runEdit(preparer, all);
    // s closes the gap behind p; q and r follow each other in ticks and push v on.
    EXPECT_EQ(runs.done, (std::vector<double>{0, 960, 2880, 1, 0, 4320}));
    EXPECT_EQ(runs.undone, (std::vector<double>{0, 1, 3, 5, 0, 960}));
    EXPECT_EQ(runs.redone, runs.done);
    EXPECT_EQ(q->getContainerNode(), bars.get());
    EXPECT_EQ(r->getContainerNode(), bars.get());
    EXPECT_EQ(q->priority, 3);
    EXPECT_EQ(r->priority, 4);

    preparer.getMacro()->undoWithoutHistory();

    // And back: w spans 1440 ticks from 3 s, which are 2 s.
    auto* w = new ShufEvent(2880, 1440);
    {
        CmRef<MAccessor> access(bars->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(access->add(w));
    }
    MCommandPreparer back(root.get(), nullptr, true);
    ASSERT_TRUE(shuffleMoveEventsTo(back, shufBlock({w}), musical.get(), context.get(), 1, false));
    back.getMacro()->executeWithoutUndo();
    EXPECT_EQ(shufStarts({p, q, r, s, u, v, w}), (std::vector<double>{0, 3, 5, 7, 0, 960, 1}));
    EXPECT_EQ(w->getContainerNode(), node.get());
    back.getMacro()->undoWithoutHistory();
    EXPECT_EQ(shufStarts({p, q, r, s, u, v, w}), (std::vector<double>{0, 1, 3, 5, 0, 960, 2880}));
    bars->setRoot(nullptr);
}
