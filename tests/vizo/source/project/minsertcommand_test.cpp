#include "vizo/source/project/minsertcommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/gui/gactionprocessor.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"
#include "tests/vizo/source/project/commandprobes.h"
#include "tests/vizo/source/project/testevents.h"

namespace {

// Every probe event's construction and destruction.
struct InsProbeCounts {
    int live = 0;
    int destroyed = 0;
};

InsProbeCounts& insProbeCounts() {
    static InsProbeCounts counts;
    return counts;
}

// An event that counts what a command tells it and how often it is destroyed. With a
// name it owns a node (so it has a name and a use count), like a part.
class InsProbeEvent : public CommandCountingEvent<TimedTestEvent> {
    CM_DECLARE_CLASS(InsProbeEvent, MEvent)
public:
    InsProbeEvent() : CommandCountingEvent(0.0, 1.0) { ++insProbeCounts().live; }
    explicit InsProbeEvent(double startTime, const char* name = nullptr)
        : CommandCountingEvent(startTime, 1.0) {
        ++insProbeCounts().live;
        if (name) {
            CmRef<MArrayNode> own(new MArrayNode(name));
            setNode(own.get());
        }
    }
    InsProbeEvent(const InsProbeEvent& other) : CommandCountingEvent(other) { ++insProbeCounts().live; }
    ~InsProbeEvent() override {
        --insProbeCounts().live;
        ++insProbeCounts().destroyed;
    }

};
CM_DEFINE_CLASS(InsProbeEvent, MEvent);

// A node that never grants write access (the base node has no storage).
class InsLockedNode : public MDataNode {
    CM_DECLARE_CLASS(InsLockedNode, MDataNode)
public:
    InsLockedNode() = default;
};
CM_DEFINE_CLASS(InsLockedNode, MDataNode);

bool insNodeHolds(MDataNode* node, MEvent* event) {
    for (std::int32_t i = 0; i < node->getEventCount(); ++i)
        if (node->getEvent(i) == event) return true;
    return false;
}

class InsertCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        before = insProbeCounts();
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->activate();
        container = root->getNode();
        // The first activation puts the track list into use once, as when its project
        // is open.
        ASSERT_EQ(container->getUseCount(), 1);
        MRoot::setActiveRootSource(&source);
        // Submitting with the root as target must land in the root's history, whichever
        // processor the submission picks.
        previousGlobal = GActionProcessorBase::getGlobalProcessor();
        GActionProcessorBase::setGlobalProcessor(root->getActionProcessor());
    }
    void TearDown() override {
        GActionProcessorBase::setGlobalProcessor(previousGlobal);
        MRoot::setActiveRootSource(nullptr);
        root = CmRef<MRoot>();
        EXPECT_EQ(insProbeCounts().live, before.live) << "events leaked";
    }

    // Puts the event into the container directly (the container takes the reference).
    void place(InsProbeEvent* event) {
        CmRef<MAccessor> access(container->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(access->add(event));
    }
    int destroyedSinceStart() const { return insProbeCounts().destroyed - before.destroyed; }

    InsProbeCounts before;
    CmRef<MRoot> root;
    MDataNode* container = nullptr;
    TestActiveRootSource source;
    GActionProcessor* previousGlobal = nullptr;
};

// --- insert ---

TEST_F(InsertCommandTest, InsertUndoDestroyReleasesTheEventExactlyOnce) {
    auto* event = new InsProbeEvent(5.0);
    auto* command = new MInsertCommand(event, container);
    EXPECT_TRUE(command->holdsEvent());

    command->executeWithoutUndo();
    EXPECT_TRUE(insNodeHolds(container, event));
    EXPECT_FALSE(command->holdsEvent());
    EXPECT_TRUE(command->isUndoable());
    EXPECT_EQ(event->refCount(), 1) << "the node alone holds it";

    command->undoWithoutHistory();
    EXPECT_FALSE(insNodeHolds(container, event));
    EXPECT_TRUE(command->holdsEvent());
    EXPECT_EQ(destroyedSinceStart(), 0);

    command->releaseCount();
    EXPECT_EQ(destroyedSinceStart(), 1);
    EXPECT_EQ(container->getEventCount(), 0);
}

TEST_F(InsertCommandTest, InsertedEventStaysWithTheProjectWhenTheCommandGoes) {
    auto* event = new InsProbeEvent(5.0);
    auto* command = new MInsertCommand(event, container);
    command->executeWithoutUndo();
    command->releaseCount();
    EXPECT_EQ(destroyedSinceStart(), 0);
    ASSERT_TRUE(insNodeHolds(container, event));
    EXPECT_EQ(event->refCount(), 1);
    root = CmRef<MRoot>();  // the tree goes with its root
    EXPECT_EQ(destroyedSinceStart(), 1);
}

TEST_F(InsertCommandTest, CommandThatDoesNotOwnTheEventLeavesItToTheCaller) {
    CmRef<InsProbeEvent> event(new InsProbeEvent(1.0));
    {
        CmRef<MInsertCommand> command(new MInsertCommand(event.get(), container));
        command->setOption(MCommand::kOwnsEvent, false);
        EXPECT_FALSE(command->holdsEvent());
    }
    EXPECT_EQ(destroyedSinceStart(), 0);
    EXPECT_EQ(event->refCount(), 1);
}

TEST_F(InsertCommandTest, InsertIntoANodeWithoutWriteAccessIsNotRecordedAndKeepsTheEvent) {
    CmRef<InsLockedNode> locked(new InsLockedNode);
    auto* event = new InsProbeEvent(1.0);
    auto* command = new MInsertCommand(event, locked.get());
    command->executeWithoutUndo();
    EXPECT_FALSE(command->isUndoable());
    EXPECT_EQ(event->attaches, 0);
    EXPECT_TRUE(command->holdsEvent()) << "the event never entered a project";
    command->releaseCount();
    EXPECT_EQ(destroyedSinceStart(), 1);
}

TEST_F(InsertCommandTest, ClonedCommandHoldsAReferenceOfItsOwn) {
    auto* event = new InsProbeEvent(1.0);
    auto* command = new MInsertCommand(event, container);
    auto* copy = static_cast<MInsertCommand*>(command->clone());
    EXPECT_EQ(copy->getEvent(), event);
    EXPECT_EQ(copy->getContainer(), container);
    EXPECT_EQ(event->refCount(), 2);
    command->releaseCount();
    EXPECT_EQ(destroyedSinceStart(), 0);
    copy->releaseCount();
    EXPECT_EQ(destroyedSinceStart(), 1);
}

TEST_F(InsertCommandTest, CloneOfAnExecutedCommandLeavesTheEventToTheProject) {
    auto* event = new InsProbeEvent(1.0);
    CmRef<MInsertCommand> command(new MInsertCommand(event, container));
    command->executeWithoutUndo();
    CmRef<MInsertCommand> copy(static_cast<MInsertCommand*>(command->clone()));
    EXPECT_FALSE(copy->holdsEvent());
    EXPECT_EQ(event->refCount(), 1);
    copy = CmRef<MInsertCommand>();
    command = CmRef<MInsertCommand>();
    EXPECT_EQ(destroyedSinceStart(), 0);
    EXPECT_TRUE(insNodeHolds(container, event));
}

TEST_F(InsertCommandTest, AffectedObjectsAreTheContainerAndTheEvent) {
    auto* event = new InsProbeEvent(1.0);
    CmRef<MInsertCommand> insert(new MInsertCommand(event, container));
    CmRef<MRemoveCommand> remove(new MRemoveCommand(event, container));
    for (MCommand* command : {static_cast<MCommand*>(insert.get()), static_cast<MCommand*>(remove.get())}) {
        CmArray nodes;
        CmArray events;
        command->collectAffected(&nodes, &events);
        ASSERT_EQ(nodes.getCount(), 1);
        ASSERT_EQ(events.getCount(), 1);
        EXPECT_EQ(nodes.at(0), container);
        EXPECT_EQ(events.at(0), event);
        command->collectAffected(nullptr, nullptr);  // either list may be absent
    }
}

// What the event hears on execute and undo, by the bare bit and whether the project is
// the active one.
TEST_F(InsertCommandTest, EventHearsActivationOnlyInTheActiveProjectAndNothingWhenBare) {
    struct Case {
        const char* label;
        bool bare;
        bool active;
        int activations;
        int attaches;
    } const cases[] = {
        {"plain, active", false, true, 1, 1},
        {"plain, inactive", false, false, 0, 1},
        {"bare, active", true, true, 0, 0},
        {"bare, inactive", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        source.active = c.active ? root.get() : nullptr;
        auto* event = new InsProbeEvent(2.0, "Verse");
        MDataNode* own = event->getNode();
        CmRef<MInsertCommand> command(new MInsertCommand(event, container));
        if (c.bare) command->setOption(MInsertCommand::kBare, true);

        command->executeWithoutUndo();
        ASSERT_TRUE(insNodeHolds(container, event));
        EXPECT_EQ(event->activations, c.activations);
        EXPECT_EQ(event->attaches, c.attaches);
        EXPECT_EQ(own->getUseCount(), c.attaches) << "attachTo gives the own node its use";
        if (c.attaches) {
            EXPECT_EQ(event->lastHolder, container);
        }

        command->undoWithoutHistory();
        EXPECT_FALSE(insNodeHolds(container, event));
        EXPECT_EQ(event->deactivations, c.activations);
        EXPECT_EQ(event->detaches, c.attaches);
        EXPECT_EQ(own->getUseCount(), 0);

        command->redo();
        EXPECT_TRUE(insNodeHolds(container, event));
        EXPECT_EQ(event->activations, 2 * c.activations);
        EXPECT_EQ(event->attaches, 2 * c.attaches);
    }
}

TEST_F(InsertCommandTest, UniqueNameIsGivenOnceAndKeptOnRedo) {
    // Two events of the class exist, so numbering starts at 3; "Verse 03" is taken.
    place(new InsProbeEvent(0.0, "Verse"));
    place(new InsProbeEvent(1.0, "Verse 03"));
    auto* event = new InsProbeEvent(2.0, "Verse");
    CmRef<MInsertCommand> command(new MInsertCommand(event, container));
    command->setOption(MInsertCommand::kUniqueName, true);

    command->executeWithoutUndo();
    EXPECT_STREQ(event->getName(), "Verse 04");
    EXPECT_FALSE(command->hasOption(MInsertCommand::kUniqueName));

    command->undoWithoutHistory();
    event->setName("Verse");  // a name that would need numbering again
    command->redo();
    EXPECT_STREQ(event->getName(), "Verse") << "only the first execution names";
}

TEST_F(InsertCommandTest, UniqueNameCountsOnlyEventsOfTheSameClass) {
    place(new InsProbeEvent(0.0, "Take"));
    auto* event = new InsProbeEvent(2.0, "Take");
    CmRef<MInsertCommand> command(new MInsertCommand(event, container));
    command->setOption(MInsertCommand::kUniqueName, true);
    command->executeWithoutUndo();
    EXPECT_STREQ(event->getName(), "Take 02");
}

// --- remove ---

TEST_F(InsertCommandTest, RemoveUndoRestoresAndDestroyAfterRemoveReleases) {
    source.active = root.get();
    auto* event = new InsProbeEvent(3.0, "Verse");
    place(event);
    event->attachTo(container);
    auto* command = new MRemoveCommand(event, container);
    EXPECT_FALSE(command->holdsEvent());

    command->executeWithoutUndo();
    EXPECT_FALSE(insNodeHolds(container, event));
    EXPECT_TRUE(command->holdsEvent());
    EXPECT_EQ(event->deactivations, 1);
    EXPECT_EQ(event->detaches, 1);
    EXPECT_EQ(event->getNode()->getUseCount(), 0);

    command->undoWithoutHistory();
    EXPECT_TRUE(insNodeHolds(container, event));
    EXPECT_EQ(event->activations, 1);
    EXPECT_EQ(event->attaches, 2);
    EXPECT_EQ(event->getNode()->getUseCount(), 1);

    command->redo();
    EXPECT_EQ(destroyedSinceStart(), 0);
    command->releaseCount();
    EXPECT_EQ(destroyedSinceStart(), 1) << "the removed event went with the command";
}

TEST_F(InsertCommandTest, RemovingAnAbsentEventChangesNothingAndIsNotRecorded) {
    CmRef<InsProbeEvent> outside(new InsProbeEvent(1.0, "Verse"));
    place(new InsProbeEvent(0.0));
    CmRef<MRemoveCommand> command(new MRemoveCommand(outside.get(), container));
    GActionProcessor* history = root->getActionProcessor();
    ASSERT_NE(history, nullptr);
    command->submit("Remove", root.get());

    EXPECT_EQ(container->getEventCount(), 1);
    EXPECT_FALSE(command->isUndoable());
    EXPECT_FALSE(command->hasOption(MCommand::kOwnsEvent));
    EXPECT_EQ(outside->detaches, 0) << "told nothing before the removal was known to work";
    EXPECT_EQ(outside->deactivations, 0);
    EXPECT_EQ(history->getLastUndoable(), nullptr) << "nothing recorded";
    command = CmRef<MRemoveCommand>();
    EXPECT_EQ(outside->refCount(), 1) << "the command did not release the caller's event";
}

TEST_F(InsertCommandTest, RemoveFromANodeWithoutWriteAccessTellsTheEventNothing) {
    CmRef<InsLockedNode> locked(new InsLockedNode);
    CmRef<InsProbeEvent> event(new InsProbeEvent(1.0, "Verse"));
    CmRef<MRemoveCommand> command(new MRemoveCommand(event.get(), locked.get()));
    command->executeWithoutUndo();
    EXPECT_FALSE(command->isUndoable());
    EXPECT_FALSE(command->holdsEvent());
    EXPECT_EQ(event->detaches, 0);
    command = CmRef<MRemoveCommand>();
    EXPECT_EQ(event->refCount(), 1);
}

TEST_F(InsertCommandTest, BareRemoveChangesOnlyTheNode) {
    source.active = root.get();
    auto* event = new InsProbeEvent(3.0, "Verse");
    place(event);
    CmRef<MRemoveCommand> command(new MRemoveCommand(event, container));
    command->setOption(MRemoveCommand::kBare, true);
    command->executeWithoutUndo();
    command->undoWithoutHistory();
    EXPECT_TRUE(insNodeHolds(container, event));
    EXPECT_EQ(event->activations + event->deactivations + event->attaches + event->detaches, 0);
}

// --- through the project's history ---

TEST_F(InsertCommandTest, SubmittedInsertIsUndoneAndRedoneByTheHistory) {
    auto* event = new InsProbeEvent(4.0);
    CmRef<MInsertCommand> command(new MInsertCommand(event, container));
    command->submit("Insert", root.get());
    ASSERT_TRUE(insNodeHolds(container, event));
    GActionProcessor* history = root->getActionProcessor();
    ASSERT_NE(history->getLastUndoable(), nullptr);
    history->undo();
    EXPECT_FALSE(insNodeHolds(container, event));
    history->redo();
    EXPECT_TRUE(insNodeHolds(container, event));
}

TEST_F(InsertCommandTest, InsertWithCommandPutsTheEventIntoTheOwnNode) {
    auto* part = new InsProbeEvent(0.0, "Verse");
    place(part);
    auto* note = new InsProbeEvent(1.5);
    ASSERT_TRUE(part->insertWithCommand(note, "Insert Note"));
    EXPECT_TRUE(insNodeHolds(part->getNode(), note));
    ASSERT_NE(root->getActionProcessor()->getLastUndoable(), nullptr);
    root->getActionProcessor()->undo();
    EXPECT_FALSE(insNodeHolds(part->getNode(), note));

    CmRef<InsProbeEvent> leaf(new InsProbeEvent(0.0));
    CmRef<InsProbeEvent> other(new InsProbeEvent(0.0));
    EXPECT_FALSE(leaf->insertWithCommand(other.get(), "Insert"));
    EXPECT_EQ(other->refCount(), 1) << "the caller keeps its event";
}

TEST_F(InsertCommandTest, MacroDropsTheNoOpRemovalAndKeepsTheRest) {
    auto* first = new InsProbeEvent(1.0);
    auto* third = new InsProbeEvent(3.0);
    CmRef<InsProbeEvent> absent(new InsProbeEvent(2.0));
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(new MInsertCommand(first, container));
    macro->addCommand(new MRemoveCommand(absent.get(), container));
    macro->addCommand(new MInsertCommand(third, container));
    macro->executeWithoutUndo();
    EXPECT_EQ(macro->getCount(), 2);
    EXPECT_TRUE(macro->isUndoable());
    EXPECT_EQ(container->getEventCount(), 2);
    macro->undoWithoutHistory();
    EXPECT_EQ(container->getEventCount(), 0);
    macro = CmRef<MMacroCommand>();
    EXPECT_EQ(destroyedSinceStart(), 2) << "the undone inserts released their events";
    EXPECT_EQ(absent->refCount(), 1);
}

TEST_F(InsertCommandTest, MacroOfOnlyANoOpRemovalIsNotRecorded) {
    CmRef<InsProbeEvent> absent(new InsProbeEvent(2.0));
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(new MRemoveCommand(absent.get(), container));
    macro->submitIfNotEmpty("Delete", root.get());
    EXPECT_EQ(root->getActionProcessor()->getLastUndoable(), nullptr);
    EXPECT_FALSE(macro->isUndoable());
}

// --- the pending macro ---

TEST_F(InsertCommandTest, EventAffectedByThePendingMacroIsNotEditable) {
    auto* part = new InsProbeEvent(0.0, "Verse");
    auto* bystander = new InsProbeEvent(1.0, "Other");
    auto* note = new InsProbeEvent(0.5);
    place(part);
    place(bystander);
    ASSERT_TRUE(part->getNode()->addEvent(note));
    EXPECT_TRUE(part->isEditable());
    EXPECT_TRUE(note->isEditable());

    MMacroCommand* pending = root->getPendingMacro(true);
    ASSERT_NE(pending, nullptr);
    pending->addCommand(new MRemoveCommand(part, container));
    pending->addCommand(new MRemoveCommand(note, part->getNode()));
    EXPECT_FALSE(part->isEditable());
    EXPECT_FALSE(note->isEditable()) << "a leaf event asks its container's root";
    EXPECT_TRUE(bystander->isEditable());
    pending->extractCommandsAffecting(nullptr, part, nullptr);
    EXPECT_TRUE(part->isEditable());
    pending->extractCommandsAffecting(nullptr, note, nullptr);
    root->releasePendingMacro(pending);
    EXPECT_TRUE(note->isEditable());

    bystander->setTemporary(true);
    EXPECT_FALSE(bystander->isEditable());
}

// --- a random sequence against a model ---

TEST_F(InsertCommandTest, RandomInsertRemoveUndoRedoFollowsAModel) {
    std::mt19937 random(4102);
    std::vector<InsProbeEvent*> pool;  // every event made, by id
    std::set<std::size_t> model;       // ids in the node
    std::vector<MCommand*> done;       // undo stack
    std::vector<MCommand*> undone;     // redo stack
    struct Step {
        bool insert;
        std::size_t id;
    };
    std::vector<Step> doneSteps;
    std::vector<Step> undoneSteps;
    std::vector<bool> gone;  // released with a dropped, undone insert
    const auto dropRedo = [&] {
        for (const Step& step : undoneSteps)
            if (step.insert) gone[step.id] = true;
        for (MCommand* command : undone) command->releaseCount();
        undone.clear();
        undoneSteps.clear();
    };

    for (int round = 0; round < 3000; ++round) {
        const unsigned choice = random() % 5;
        if (choice == 0 || (choice == 1 && model.empty())) {
            dropRedo();
            auto* event = new InsProbeEvent(static_cast<double>(random() % 20));
            pool.push_back(event);
            gone.push_back(false);
            auto* command = new MInsertCommand(event, container);
            if (random() % 2) command->setOption(MInsertCommand::kBare, true);
            command->executeWithoutUndo();
            ASSERT_TRUE(command->isUndoable());
            model.insert(pool.size() - 1);
            done.push_back(command);
            doneSteps.push_back({true, pool.size() - 1});
        } else if (choice == 1) {
            dropRedo();
            auto it = model.begin();
            std::advance(it, static_cast<long>(random() % model.size()));
            auto* command = new MRemoveCommand(pool[*it], container);
            command->executeWithoutUndo();
            ASSERT_TRUE(command->isUndoable());
            doneSteps.push_back({false, *it});
            model.erase(it);
            done.push_back(command);
        } else if (choice == 2 && !pool.empty()) {
            // An event that is not in the node now: nothing happens, nothing to record.
            const std::size_t id = random() % pool.size();
            if (model.count(id) || gone[id]) continue;
            CmRef<MRemoveCommand> command(new MRemoveCommand(pool[id], container));
            command->executeWithoutUndo();
            ASSERT_FALSE(command->isUndoable());
        } else if (choice == 3 && !done.empty()) {
            MCommand* command = done.back();
            done.pop_back();
            const Step step = doneSteps.back();
            doneSteps.pop_back();
            command->undoWithoutHistory();
            if (step.insert) model.erase(step.id); else model.insert(step.id);
            undone.push_back(command);
            undoneSteps.push_back(step);
        } else if (choice == 4 && !undone.empty()) {
            MCommand* command = undone.back();
            undone.pop_back();
            const Step step = undoneSteps.back();
            undoneSteps.pop_back();
            command->redo();
            command->setState(MCommand::kStatePerformed);
            if (step.insert) model.insert(step.id); else model.erase(step.id);
            done.push_back(command);
            doneSteps.push_back(step);
        }
        ASSERT_EQ(container->getEventCount(), static_cast<std::int32_t>(model.size())) << "round " << round;
        for (std::size_t id : model) ASSERT_TRUE(insNodeHolds(container, pool[id])) << "round " << round;
    }
    // The oldest command goes last, as a history drops them.
    dropRedo();
    while (!done.empty()) {
        done.back()->releaseCount();
        done.pop_back();
    }
    EXPECT_EQ(insProbeCounts().live - before.live, static_cast<int>(model.size()))
        << "only the events in the node are alive";
}

}  // namespace
