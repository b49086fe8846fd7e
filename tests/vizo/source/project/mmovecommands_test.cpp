#include "vizo/source/project/mmovecommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/ucontroller.h"
#include "tests/support/fakeuiclock.h"
#include "tests/vizo/source/project/commandprobes.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/ctxfixtures.h"
#include "tests/vizo/source/project/testevents.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"

// An event with a priority, a vertical place and an activation state of its own, that
// records the preserved values handed back to it.
class MovProbeEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(MovProbeEvent, MEvent)
public:
    MovProbeEvent() : TimedTestEvent(0.0, 1.0) {}
    MovProbeEvent(double startTime, double lengthTime, double offsetTime = 0.0)
        : TimedTestEvent(startTime, lengthTime, offsetTime) {}
    MovProbeEvent(const MovProbeEvent&) = default;

    using MEvent::setPriority;
    using MEvent::setVertical;
    void setPriority(Krelthorn::int32 value) override { priority = value; }
    Krelthorn::int32 getPriority() override { return priority; }
    void setVertical(Krelthorn::int32 value) override {
        vertical = value;
        ++verticalWrites;
    }
    Krelthorn::int32 getVertical() override { return vertical; }
    bool activate() override {
        active = true;
        ++activations;
        return true;
    }
    bool deactivate() override {
        active = false;
        ++deactivations;
        return true;
    }
    void endMove(double saved) override { handedBack.push_back(saved); }

    std::int32_t priority = 0;
    std::int32_t vertical = 0;
    int verticalWrites = 0;
    bool active = true;
    int activations = 0;
    int deactivations = 0;
    std::vector<double> handedBack;
};
CM_DEFINE_CLASS(MovProbeEvent, MEvent);

namespace {

struct MovValues {
    double start;
    double length;
    double offset;
};

MovValues movValuesOf(const MEvent* event) {
    return {event->getStart(), event->getLength(), event->getOffset()};
}

void movExpectValues(const MEvent* event, const MovValues& expected) {
    EXPECT_DOUBLE_EQ(event->getStart(), expected.start);
    EXPECT_DOUBLE_EQ(event->getLength(), expected.length);
    EXPECT_DOUBLE_EQ(event->getOffset(), expected.offset);
}

// The node's events in their stored order.
std::vector<MEvent*> movOrder(MDataNode* node) {
    std::vector<MEvent*> order;
    for (std::int32_t i = 0; i < node->getEventCount(); ++i) order.push_back(node->getEvent(i));
    return order;
}

std::int32_t movIndexOf(MDataNode* node, MEvent* event) {
    for (std::int32_t i = 0; i < node->getEventCount(); ++i)
        if (node->getEvent(i) == event) return i;
    return -1;
}

}  // namespace

class MoveCommandTest : public ProcessorFixture {
protected:
    ~MoveCommandTest() override { closeProcessor(); }
    void SetUp() override {
        root->activate();
        container->setRoot(root.get());
        noStorage->setRoot(root.get());
        event = place(container.get(), new MovProbeEvent(10.0, 8.0, 2.0));
        context.reset(new MContext(root.get(), container.get()));
    }
    void TearDown() override {
        MRoot::setActiveRootSource(nullptr);
        context.reset();
        container->setRoot(nullptr);
        other->setRoot(nullptr);
        noStorage->setRoot(nullptr);
    }

    // Hands the event to the node (which takes the reference).
    MovProbeEvent* place(MDataNode* node, MovProbeEvent* added) {
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(access && access->add(added));
        return added;
    }
    void makeRootActive() {
        source.active = root.get();
        MRoot::setActiveRootSource(&source);
    }

    TestActiveRootSource source;
    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MArrayNode> container{new MArrayNode("track")};
    CmRef<MArrayNode> other{new MArrayNode("other track")};
    CmRef<MDataNode> noStorage{new MDataNode("no storage")};  // grants no write access
    MovProbeEvent* event = nullptr;                           // the container holds it
    CmRef<MContext> context;  // seconds, origin 0, over the container
};

// --- class records and option bits --------------------------------------------------------

TEST_F(MoveCommandTest, EachCommandAnswersItsParentChainAndChangesItsOwnValues) {
    using S = MSizeCommand;
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
        std::vector<const char*> is;
        std::vector<const char*> isNot;
        std::uint16_t changeBits;
    };
    const Case cases[] = {
        {"size", [&] { return new MSizeCommand(event, container.get(), 1, 2, 3, false); },
         {"MSizeCommand", "MCommand", "CmObject"}, {"MSizeStartCommand"}, S::kChangeAll},
        {"size start", [&] { return new MSizeStartCommand(event, context.get(), 12); },
         {"MSizeStartCommand", "MSizeCommand"}, {"MMoveStartCommand"}, S::kChangeAll},
        {"move start", [&] { return new MMoveStartCommand(event, context.get(), 12); },
         {"MMoveStartCommand", "MSizeStartCommand", "MSizeCommand", "MCommand"}, {"MSizeEndCommand"},
         S::kChangeStart | S::kChangeLength},
        {"size end", [&] { return new MSizeEndCommand(event, context.get(), 15); },
         {"MSizeEndCommand", "MSizeCommand"}, {"MMoveEndCommand"}, S::kChangeLength},
        {"move end", [&] { return new MMoveEndCommand(event, context.get(), 15); },
         {"MMoveEndCommand", "MSizeEndCommand", "MSizeCommand", "MCommand", "CmObject"},
         {"MSizeStartCommand"}, S::kChangeLength | S::kChangeOffset},
        {"offset", [&] { return new MOffsetCommand(event, container.get(), 1); },
         {"MOffsetCommand", "MSizeCommand"}, {"MLengthCommand"}, S::kChangeOffset},
        {"length", [&] { return new MLengthCommand(event, container.get(), 1); },
         {"MLengthCommand", "MSizeCommand"}, {"MOffsetCommand"}, S::kChangeLength},
        {"move inside", [&] { return new MMoveInsideCommand(event, container.get(), 1, 0, -1); },
         {"MMoveInsideCommand", "MCommand"}, {"MSizeCommand", "MMoveCommand"}, 0},
        {"move", [&] { return new MMoveCommand(event, container.get(), other.get(), 1, 0); },
         {"MMoveCommand", "MCommand"}, {"MMoveInsideCommand"}, 0},
        {"simple move", [&] { return new MSimpleMoveCommand(event, container.get(), 1); },
         {"MSimpleMoveCommand", "MCommand"}, {"MShiftCommand"}, 0},
        {"shift", [&] { return new MShiftCommand(event, container.get(), 1); },
         {"MShiftCommand", "MCommand"}, {"MSimpleMoveCommand"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> command(c.make());
        for (const char* name : c.is) EXPECT_TRUE(command->containsClass(name)) << name;
        for (const char* name : c.isNot) EXPECT_FALSE(command->containsClass(name)) << name;
        EXPECT_EQ(command->getOptions() & S::kChangeAll, c.changeBits);
        EXPECT_TRUE(command->isUndoable());
        // The class record makes the same kind again.
        CmRef<CmObject> made(command->getClassRecord()->create());
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->isTypeOf(command->getClassName()));
    }
}

TEST_F(MoveCommandTest, AffectedObjectsAreTheContainersAndTheEvent) {
    CmLinkedList nodes;
    CmLinkedList events;
    CmRef<MMoveCommand> move(new MMoveCommand(event, container.get(), other.get(), 1, 0));
    move->collectAffected(&nodes, &events);
    ASSERT_EQ(nodes.getCount(), 2);
    EXPECT_EQ(nodes.at(0), other.get());
    EXPECT_EQ(nodes.at(1), container.get());
    ASSERT_EQ(events.getCount(), 1);
    EXPECT_EQ(events.at(0), event);

    CmLinkedList sizeNodes;
    CmRef<MSizeEndCommand> size(new MSizeEndCommand(event, context.get(), 15));
    size->collectAffected(&sizeNodes, nullptr);
    ASSERT_EQ(sizeNodes.getCount(), 1);
    EXPECT_EQ(sizeNodes.at(0), container.get());  // the context's node
}

// --- moving inside the container ------------------------------------------------------

TEST_F(MoveCommandTest, MoveInsideResortsAndExchangesStartPriorityAndVertical) {
    auto* middle = place(container.get(), new MovProbeEvent(15.0, 1.0));
    event->priority = 2;
    event->vertical = 1;
    CmRef<MMoveInsideCommand> command(new MMoveInsideCommand(event, container.get(), 20.0, 9, 4));
    command->executeWithoutUndo();
    EXPECT_TRUE(command->isUndoable());
    EXPECT_DOUBLE_EQ(event->getStart(), 20.0);
    EXPECT_EQ(event->priority, 9);
    EXPECT_EQ(event->vertical, 4);
    EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{middle, event}));
    EXPECT_NE(container->getChangeFlags() & MDataNode::kChangeEvents, 0u);

    command->undoWithoutHistory();
    EXPECT_DOUBLE_EQ(event->getStart(), 10.0);
    EXPECT_EQ(event->priority, 2);
    EXPECT_EQ(event->vertical, 1);
    EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{event, middle}));

    command->redo();
    EXPECT_DOUBLE_EQ(event->getStart(), 20.0);
    EXPECT_EQ(event->vertical, 4);
}

TEST_F(MoveCommandTest, MoveInsideWithVerticalMinusOneLeavesTheVerticalPlaceAloneBothWays) {
    event->vertical = 5;
    CmRef<MMoveInsideCommand> command(new MMoveInsideCommand(event, container.get(), 30.0, 0, -1));
    command->executeWithoutUndo();
    EXPECT_EQ(command->getVertical(), -1);
    command->undoWithoutHistory();
    EXPECT_EQ(command->getVertical(), -1);
    command->redo();
    EXPECT_DOUBLE_EQ(event->getStart(), 30.0);
    EXPECT_EQ(event->vertical, 5);
    EXPECT_EQ(event->verticalWrites, 0);
}

TEST_F(MoveCommandTest, MoveInsideDeactivatesAnEventOfTheActiveProjectOnlyMeanwhile) {
    makeRootActive();
    CmRef<MMoveInsideCommand> command(new MMoveInsideCommand(event, container.get(), 20.0, 0, -1));
    command->executeWithoutUndo();
    EXPECT_EQ(event->deactivations, 1);
    EXPECT_EQ(event->activations, 1);
    EXPECT_TRUE(event->active);
    EXPECT_DOUBLE_EQ(event->getStart(), 20.0);

    // Outside the active project activation is not touched.
    source.active = nullptr;
    command->undoWithoutHistory();
    EXPECT_EQ(event->deactivations, 1);
    EXPECT_DOUBLE_EQ(event->getStart(), 10.0);
}

TEST_F(MoveCommandTest, MoveInsideWithoutWriteAccessChangesNothingAndKeepsTheEventActive) {
    makeRootActive();
    auto* loose = new MovProbeEvent(3.0, 1.0);
    CmRef<MovProbeEvent> keep(loose);
    loose->priority = 4;
    CmRef<MMoveInsideCommand> command(new MMoveInsideCommand(loose, noStorage.get(), 7.0, 1, 2));
    command->submit("Move", nullptr);
    EXPECT_FALSE(command->isUndoable());
    EXPECT_EQ(processor.getUndoStack().getCount(), 0);
    EXPECT_TRUE(loose->active);
    EXPECT_EQ(loose->deactivations, 0);
    EXPECT_DOUBLE_EQ(loose->getStart(), 3.0);
    EXPECT_EQ(loose->priority, 4);
    EXPECT_EQ(loose->vertical, 0);
}

TEST_F(MoveCommandTest, AMoveOfAnEventMissingFromTheContainerDoesNotAddIt) {
    makeRootActive();
    struct Case {
        const char* label;
        std::function<MCommand*(MEvent*)> make;
    };
    const Case cases[] = {
        {"move inside", [&](MEvent* e) { return new MMoveInsideCommand(e, container.get(), 5, 0, -1); }},
        {"simple move", [&](MEvent* e) { return new MSimpleMoveCommand(e, container.get(), 5); }},
        {"size", [&](MEvent* e) { return new MSizeCommand(e, container.get(), 5, 1, 0, false); }},
        {"move", [&](MEvent* e) { return new MMoveCommand(e, container.get(), other.get(), 5, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MovProbeEvent> loose(new MovProbeEvent(1.0, 1.0));
        CmRef<MCommand> command(c.make(loose.get()));
        command->executeWithoutUndo();
        EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{event}));
        EXPECT_EQ(other->getEventCount(), 0);
        EXPECT_EQ(loose->getContainerNode(), nullptr);
        EXPECT_TRUE(loose->active);
    }
}

// --- moving to another container ------------------------------------------------------

TEST_F(MoveCommandTest, MoveTakesTheEventToTheDestinationAndUndoBringsItBack) {
    event->priority = 3;
    CmRef<MMoveCommand> command(new MMoveCommand(event, container.get(), other.get(), 40.0, 8));
    command->executeWithoutUndo();
    EXPECT_TRUE(command->isUndoable());
    EXPECT_EQ(container->getEventCount(), 0);
    EXPECT_EQ(movOrder(other.get()), (std::vector<MEvent*>{event}));
    EXPECT_EQ(event->getContainerNode(), other.get());
    EXPECT_DOUBLE_EQ(event->getStart(), 40.0);
    EXPECT_EQ(event->priority, 8);

    command->undoWithoutHistory();
    EXPECT_EQ(other->getEventCount(), 0);
    EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{event}));
    EXPECT_DOUBLE_EQ(event->getStart(), 10.0);
    EXPECT_EQ(event->priority, 3);

    command->redo();
    EXPECT_EQ(event->getContainerNode(), other.get());
    EXPECT_DOUBLE_EQ(event->getStart(), 40.0);
    EXPECT_EQ(event->priority, 8);
}

TEST_F(MoveCommandTest, MoveWithoutWriteAccessOnEitherSideChangesNothing) {
    struct Case {
        const char* label;
        MDataNode* source;
        MDataNode* destination;
    };
    const Case cases[] = {
        {"no destination access", container.get(), noStorage.get()},
        {"no source access", noStorage.get(), other.get()},
        {"no destination", container.get(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MMoveCommand> command(new MMoveCommand(event, c.source, c.destination, 40.0, 8));
        command->submit("Move", nullptr);
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(processor.getUndoStack().getCount(), 0);
        EXPECT_EQ(event->getContainerNode(), container.get());
        EXPECT_EQ(other->getEventCount(), 0);
        EXPECT_DOUBLE_EQ(event->getStart(), 10.0);
    }
}

// --- simple move and shift ------------------------------------------------------------

TEST_F(MoveCommandTest, ShiftKeepsTheOrderWhileASimpleMoveResorts) {
    auto* second = place(container.get(), new MovProbeEvent(20.0, 1.0));
    auto* third = place(container.get(), new MovProbeEvent(30.0, 1.0));
    struct Case {
        const char* label;
        std::function<MCommand*(MEvent*, double)> make;
        std::int32_t indexAfterFirst;  // where the first event lies after its own move
    };
    const Case cases[] = {
        {"shift", [&](MEvent* e, double s) { return new MShiftCommand(e, container.get(), s); }, 0},
        {"simple move", [&](MEvent* e, double s) { return new MSimpleMoveCommand(e, container.get(), s); },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> first(c.make(event, 25.0));
        first->executeWithoutUndo();
        EXPECT_EQ(movIndexOf(container.get(), event), c.indexAfterFirst);
        first->undoWithoutHistory();
        EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{event, second, third}));
    }

    // A whole run shifted by one amount as one step.
    CmRef<MMacroCommand> run(new MMacroCommand);
    for (MEvent* e : {static_cast<MEvent*>(event), static_cast<MEvent*>(second), static_cast<MEvent*>(third)})
        run->addCommand(new MShiftCommand(e, container.get(), e->getStart() + 15.0));
    container->afterChanged();
    run->submit("Shift", nullptr);
    EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{event, second, third}));
    EXPECT_DOUBLE_EQ(event->getStart(), 25.0);
    EXPECT_DOUBLE_EQ(second->getStart(), 35.0);
    EXPECT_DOUBLE_EQ(third->getStart(), 45.0);
    processor.undo();
    EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{event, second, third}));
    EXPECT_DOUBLE_EQ(event->getStart(), 10.0);
    EXPECT_DOUBLE_EQ(second->getStart(), 20.0);
    EXPECT_DOUBLE_EQ(third->getStart(), 30.0);
}

TEST_F(MoveCommandTest, ShiftMarksTheOldAndTheNewRangeChanged) {
    container->afterChanged();
    CmRef<MShiftCommand> command(new MShiftCommand(event, container.get(), 50.0));
    command->executeWithoutUndo();
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(container->getExtent(start, end));
    EXPECT_DOUBLE_EQ(start, 10.0);
    EXPECT_DOUBLE_EQ(end, 58.0);
}

// --- sizing ---------------------------------------------------------------------------

TEST_F(MoveCommandTest, ContextCommandsWorkOutTheirValuesInOneDomain) {
    // The event: start 10, length 8 (end 18), offset 2.
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
        MovValues after;
    };
    const Case cases[] = {
        {"size start", [&] { return new MSizeStartCommand(event, context.get(), 12.0); }, {12, 6, 4}},
        {"size start earlier", [&] { return new MSizeStartCommand(event, context.get(), 9.0); }, {9, 9, 1}},
        {"move start", [&] { return new MMoveStartCommand(event, context.get(), 12.0); }, {12, 6, 2}},
        {"size end", [&] { return new MSizeEndCommand(event, context.get(), 15.0); }, {10, 5, 2}},
        {"size end from a start",
         [&] { return new MSizeEndCommand(event, context.get(), 15.0, std::optional<double>(11.0)); },
         {10, 4, 2}},
        {"move end", [&] { return new MMoveEndCommand(event, context.get(), 15.0); }, {10, 5, 5}},
        {"move end later", [&] { return new MMoveEndCommand(event, context.get(), 20.0); }, {10, 10, 0}},
        {"length", [&] { return new MLengthCommand(event, container.get(), 3.0); }, {10, 3, 2}},
        {"offset", [&] { return new MOffsetCommand(event, container.get(), 0.5); }, {10, 8, 0.5}},
        {"all three", [&] { return new MSizeCommand(event, container.get(), 1, 2, 3, false); }, {1, 2, 3}},
    };
    const MovValues before = movValuesOf(event);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> command(c.make());
        command->executeWithoutUndo();
        EXPECT_TRUE(command->isUndoable());
        movExpectValues(event, c.after);
        command->undoWithoutHistory();
        movExpectValues(event, before);
        command->redo();
        movExpectValues(event, c.after);
        command->undoWithoutHistory();
        EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{event}));
    }
}

TEST_F(MoveCommandTest, ANewStartResortsTheEventAndALengthMarksItsRange) {
    auto* later = place(container.get(), new MovProbeEvent(12.0, 1.0));
    CmRef<MSizeStartCommand> size(new MSizeStartCommand(event, context.get(), 14.0));
    size->executeWithoutUndo();
    EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{later, event}));
    size->undoWithoutHistory();
    EXPECT_EQ(movOrder(container.get()), (std::vector<MEvent*>{event, later}));

    container->afterChanged();
    CmRef<MLengthCommand> length(new MLengthCommand(event, container.get(), 20.0));
    length->executeWithoutUndo();
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(container->getExtent(start, end));
    EXPECT_DOUBLE_EQ(start, 10.0);
    EXPECT_DOUBLE_EQ(end, 30.0);  // the new, longer range
    EXPECT_NE(container->getChangeFlags() & MDataNode::kChangeContent, 0u);
}

TEST_F(MoveCommandTest, SettingTheCurrentValueRecordsNothing) {
    // The event: start 10, length 8, offset 2. Only flagged values are compared.
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
    };
    const Case cases[] = {
        {"length alone", [&] { return new MLengthCommand(event, container.get(), 8.0); }},
        {"offset alone", [&] { return new MOffsetCommand(event, container.get(), 2.0); }},
        {"all three", [&] { return new MSizeCommand(event, container.get(), 10, 8, 2, true); }},
        {"size start at the start", [&] { return new MSizeStartCommand(event, context.get(), 10.0); }},
        {"size end at the end", [&] { return new MSizeEndCommand(event, context.get(), 18.0); }},
        {"move end at the end", [&] { return new MMoveEndCommand(event, context.get(), 18.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        container->afterChanged();
        CmRef<MCommand> command(c.make());
        command->submit("Size", nullptr);
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(processor.getUndoStack().getCount(), 0);
        movExpectValues(event, {10, 8, 2});
        EXPECT_EQ(container->getChangeFlags(), 0u);
    }

    // In a macro the idle command is dropped and the real one stays.
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(new MLengthCommand(event, container.get(), 8.0));
    macro->addCommand(new MOffsetCommand(event, container.get(), 1.0));
    macro->submit("Size", nullptr);
    EXPECT_EQ(macro->getCount(), 1);
    EXPECT_EQ(processor.getUndoStack().getCount(), 1);
}

TEST_F(MoveCommandTest, SizingWithoutWriteAccessChangesNothing) {
    CmRef<MovProbeEvent> loose(new MovProbeEvent(10.0, 8.0, 2.0));
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
    };
    const Case cases[] = {
        {"size", [&] { return new MSizeCommand(loose.get(), noStorage.get(), 1, 2, 3, false); }},
        {"length", [&] { return new MLengthCommand(loose.get(), noStorage.get(), 3.0); }},
        {"no container", [&] { return new MOffsetCommand(loose.get(), nullptr, 3.0); }},
        {"simple move", [&] { return new MSimpleMoveCommand(loose.get(), noStorage.get(), 3.0); }},
        {"shift", [&] { return new MShiftCommand(loose.get(), noStorage.get(), 3.0); }},
        {"no event", [&] { return new MSizeCommand(nullptr, container.get(), 1, 2, 3, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> command(c.make());
        command->submit("Size", nullptr);
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(processor.getUndoStack().getCount(), 0);
        movExpectValues(loose.get(), {10, 8, 2});
    }
}

TEST_F(MoveCommandTest, AdjustHandsTheStartDifferenceBackOnlyWhenTakingTheEditBack) {
    CmRef<MSizeCommand> command(new MSizeCommand(event, container.get(), 13.0, 8.0, 2.0, true));
    command->submit("Size", nullptr);
    EXPECT_TRUE(event->handedBack.empty());
    processor.undo();
    EXPECT_DOUBLE_EQ(event->getStart(), 10.0);
    EXPECT_EQ(event->handedBack, std::vector<double>{3.0});
    processor.redo();
    EXPECT_DOUBLE_EQ(event->getStart(), 13.0);
    EXPECT_EQ(event->handedBack.size(), 1u);

    // Without adjust nothing is handed back.
    CmRef<MSizeCommand> plain(new MSizeCommand(event, container.get(), 11.0, 8.0, 2.0, false));
    plain->executeWithoutUndo();
    plain->undoWithoutHistory();
    EXPECT_EQ(event->handedBack.size(), 1u);
}

// --- uniting quick repeats ------------------------------------------------------------

TEST_F(MoveCommandTest, QuickStartDragsUniteIntoOneStepWithTheExactValues) {
    struct Case {
        const char* label;
        std::int64_t gap;  // milliseconds between the drags
        std::int32_t steps;
    };
    const Case cases[] = {{"within 800 ms", 300, 1}, {"slower", 900, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        processor.clear();
        clock.advance(10000);
        // start 10, length 8, offset 2: the end stays at 18, the content in place.
        for (double x : {11.0, 12.5, 13.0}) {
            CmRef<MSizeStartCommand> drag(new MSizeStartCommand(event, context.get(), x));
            drag->submit("Size Start", nullptr);
            clock.advance(c.gap);
        }
        movExpectValues(event, {13.0, 5.0, 5.0});
        ASSERT_EQ(processor.getUndoStack().getCount(), c.steps);
        for (std::int32_t i = 0; i < c.steps; ++i) processor.undo();
        movExpectValues(event, {10.0, 8.0, 2.0});
        for (std::int32_t i = 0; i < c.steps; ++i) processor.redo();
        movExpectValues(event, {13.0, 5.0, 5.0});
        for (std::int32_t i = 0; i < c.steps; ++i) processor.undo();
    }
}

TEST_F(MoveCommandTest, UnitingNeedsTheSameEventContainerAndChangeBits) {
    CmRef<MovProbeEvent> otherEvent(new MovProbeEvent(0.0, 1.0));
    using Maker = std::function<MCommand*(MEvent*, MDataNode*)>;
    struct Kind {
        const char* label;
        Maker make;
        bool unites;
    };
    const Kind kinds[] = {
        {"move inside", [](MEvent* e, MDataNode* n) { return new MMoveInsideCommand(e, n, 1, 0, -1); }, true},
        {"simple move", [](MEvent* e, MDataNode* n) { return new MSimpleMoveCommand(e, n, 1); }, true},
        {"size", [](MEvent* e, MDataNode* n) { return new MSizeCommand(e, n, 1, 2, 3, false); }, true},
        {"length", [](MEvent* e, MDataNode* n) { return new MLengthCommand(e, n, 2); }, true},
        {"shift", [](MEvent* e, MDataNode* n) { return new MShiftCommand(e, n, 1); }, false},
        {"move", [&](MEvent* e, MDataNode* n) { return new MMoveCommand(e, n, other.get(), 1, 0); },
         false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.label);
        CmRef<MCommand> older(k.make(event, container.get()));
        CmRef<MCommand> same(k.make(event, container.get()));
        CmRef<MCommand> anotherEvent(k.make(otherEvent.get(), container.get()));
        CmRef<MCommand> anotherContainer(k.make(event, noStorage.get()));
        EXPECT_EQ(older->uniteWith(same.get()), k.unites);
        EXPECT_FALSE(older->uniteWith(anotherEvent.get()));
        EXPECT_FALSE(older->uniteWith(anotherContainer.get()));
    }
    // A size command that changes other values stands for another gesture.
    CmRef<MSizeCommand> all(new MSizeCommand(event, container.get(), 1, 2, 3, false));
    CmRef<MSizeCommand> lengthOnly(new MSizeCommand(event, container.get(), 1, 2, 3, false));
    lengthOnly->setOption(MSizeCommand::kChangeStart | MSizeCommand::kChangeOffset, false);
    EXPECT_FALSE(all->uniteWith(lengthOnly.get()));
}

// --- sizing across time domains -------------------------------------------------------

namespace {

// root > track (its node in the track domain) > part (its own node in the part domain).
struct MovDomainProject {
    MovDomainProject(const TTimeDomain& trackDomain, const TTimeDomain& partDomain, double start,
                     double length)
        : track(new CtxEvent(0.0, 1000.0, 0.0, CtxEvent::kTrack)) {
        track->placeIn(root->getNode());
        trackNode->setDomain(trackDomain);
        track->setNode(trackNode.get());
        part = new CtxEvent(start, length, 0.0, CtxEvent::kPart);
        part->giveNode(partDomain);
        CmRef<MAccessor> access(trackNode->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(access && access->add(part));
        context.reset(MContext::createForNode(trackNode.get()));
        EXPECT_TRUE(context);
    }
    ~MovDomainProject() { context.reset(); }

    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MArrayNode> trackNode{new MArrayNode("track")};
    CmRef<CtxEvent> track;
    CtxEvent* part = nullptr;  // the track node holds it
    CmRef<MContext> context;
};

}  // namespace

TEST_F(MoveCommandTest, SizeStartAcrossDomainsKeepsTheEndInTheEventsOwnDomain) {
    CmRef<CtxTempoTrack> tempo(new CtxTempoTrack);
    const TTimeDomain seconds;
    const TTimeDomain musical(tempo.get(), nullptr);
    const TTimeDomain samples(TTimeDomain::kSamples, 48000.0);
    // Tempo: 960 ticks a second up to 4 s (3840 ticks), 480 after.
    struct Case {
        const char* label;
        TTimeDomain trackDomain;
        TTimeDomain partDomain;
        double start;   // track-local
        double length;  // part domain
        double x;       // the new start, track-local
        double newLength;
        double newOffset;
    };
    const Case cases[] = {
        // 2 s..6 s is 1920..4800 ticks; from 3 s (2880 ticks) 1920 ticks remain.
        {"musical event in seconds", seconds, musical, 2.0, 2880.0, 3.0, 1920.0, 960.0},
        {"samples event in seconds", seconds, samples, 2.0, 192000.0, 3.0, 144000.0, 48000.0},
        // 1920 ticks is 2 s, 4320 ticks 5 s: three seconds later, one second left.
        {"seconds event in musical", musical, seconds, 1920.0, 4.0, 4320.0, 1.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MovDomainProject project(c.trackDomain, c.partDomain, c.start, c.length);
        ASSERT_TRUE(project.context);
        CtxEvent* part = project.part;
        const double endBefore = project.context->eventEnd(part);
        const TTimeDomain own = project.context->timeDomainOf(part);
        ASSERT_TRUE(own.isSameAs(c.partDomain));
        const double ownEndBefore = TTime(seconds, endBefore).getValueIn(own);

        CmRef<MSizeStartCommand> command(new MSizeStartCommand(part, project.context.get(), c.x));
        command->executeWithoutUndo();
        EXPECT_DOUBLE_EQ(part->getStart(), c.x);
        EXPECT_NEAR(part->getLength(), c.newLength, 1e-9);
        EXPECT_NEAR(part->getOffset(), c.newOffset, 1e-9);
        const double endAfter = project.context->eventEnd(part);
        EXPECT_NEAR(endAfter, endBefore, 1e-9);
        EXPECT_NEAR(TTime(seconds, endAfter).getValueIn(own), ownEndBefore, 1e-6);

        command->undoWithoutHistory();
        EXPECT_DOUBLE_EQ(part->getStart(), c.start);
        EXPECT_DOUBLE_EQ(part->getLength(), c.length);
        EXPECT_DOUBLE_EQ(part->getOffset(), 0.0);
    }
}

TEST_F(MoveCommandTest, EndCommandsAcrossDomainsMeasureInTheEventsOwnDomain) {
    CmRef<CtxTempoTrack> tempo(new CtxTempoTrack);
    const TTimeDomain musical(tempo.get(), nullptr);
    // A musical part from 2 s (1920 ticks) to 6 s (4800 ticks) on a seconds track.
    struct Case {
        const char* label;
        std::function<MCommand*(MEvent*, MContext*)> make;
        double newLength;
        double newOffset;
    };
    const Case cases[] = {
        // The end to 5 s = 4320 ticks.
        {"size end", [](MEvent* e, MContext* c) { return new MSizeEndCommand(e, c, 5.0); }, 2400.0, 0.0},
        // From a global start of 1 s (960 ticks).
        {"size end from a start",
         [](MEvent* e, MContext* c) { return new MSizeEndCommand(e, c, 5.0, std::optional<double>(1.0)); },
         3360.0, 0.0},
        {"move end", [](MEvent* e, MContext* c) { return new MMoveEndCommand(e, c, 5.0); }, 2400.0, 480.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MovDomainProject project(TTimeDomain(), musical, 2.0, 2880.0);
        ASSERT_TRUE(project.context);
        CmRef<MCommand> command(c.make(project.part, project.context.get()));
        command->executeWithoutUndo();
        EXPECT_DOUBLE_EQ(project.part->getStart(), 2.0);
        EXPECT_NEAR(project.part->getLength(), c.newLength, 1e-9);
        EXPECT_NEAR(project.part->getOffset(), c.newOffset, 1e-9);
    }
}
