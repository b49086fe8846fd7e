#include "vizo/source/project/mcommandcompaction.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"
#include "tests/vizo/source/project/commandprobes.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testevents.h"

namespace {

// A tagged event that counts the live ones of its kind.
class CmpNote : public TaggedTestEvent<CmpNote, CommandCountingEvent<TimedTestEvent>> {
    CM_DECLARE_CLASS(CmpNote, MEvent)
public:
    CmpNote() = default;
    CmpNote(std::int32_t noteTag, double startTime) : TaggedTestEvent(noteTag, startTime, 1.0) {}
    CmpNote(const CmpNote& other) : TaggedTestEvent(other) {}
};
CM_DEFINE_CLASS(CmpNote, MEvent);

// A part with a node of its own, counting the live ones.
class CmpPart : public TaggedTestEvent<CmpPart, PartTestEvent> {
    CM_DECLARE_CLASS(CmpPart, MEvent)
public:
    CmpPart() = default;
    explicit CmpPart(std::int32_t partTag) : TaggedTestEvent(partTag) {}
    CmpPart(const CmpPart& other) : TaggedTestEvent(other) {}
};
CM_DEFINE_CLASS(CmpPart, MEvent);

// A small project: a root, a few nodes of its own ("A", "B", ...) and events, some in
// the first node from the start ("live"), the others made by the test and held by it
// until their first insert ("fresh"). Edits are added to a macro the way the command
// preparer adds them: a fresh event's first insert takes the test's reference, and a
// remove followed by an insert of the same event share the project's.
class CmpWorld {
public:
    CmpWorld(int nodeCount, int liveCount, int freshCount) {
        for (int n = 0; n < nodeCount; ++n) {
            const std::string name(1, static_cast<char>('A' + n));
            nodes.emplace_back(new MArrayNode(name.c_str()));
            nodes.back()->setRoot(root.get());
        }
        for (int e = 0; e < liveCount + freshCount; ++e) {
            auto* note = new CmpNote(e, 2.0 * e);
            events.push_back(note);
            removedBy.push_back(nullptr);
            if (e < liveCount) {
                CmRef<MAccessor> access(nodes[0]->createAccessor(MAccessor::kWrite));
                EXPECT_TRUE(access->add(note));
                where.push_back(0);
                held.emplace_back();
            } else {
                where.push_back(-1);
                held.emplace_back(note);
            }
        }
    }
    CmpWorld(const CmpWorld&) = delete;
    CmpWorld& operator=(const CmpWorld&) = delete;
    ~CmpWorld() {
        history()->clear();
        for (auto& node : nodes) node->setRoot(nullptr);
    }

    GActionProcessor* history() const { return root->getActionProcessor(); }
    MDataNode* node(int n) const { return nodes[static_cast<std::size_t>(n)].get(); }
    CmpNote* event(int e) const { return events[static_cast<std::size_t>(e)]; }
    int nodeOf(int e) const { return where[static_cast<std::size_t>(e)]; }

    void insert(MMacroCommand* macro, int e, int n) {
        const auto i = static_cast<std::size_t>(e);
        auto* command = new MInsertCommand(events[i], node(n));
        if (MRemoveCommand* earlier = removedBy[i]) {
            earlier->setOption(MCommand::kOwnsEvent, false);
            command->setOption(MCommand::kOwnsEvent, false);
            removedBy[i] = nullptr;
        } else {
            (void)held[i].detach();  // the command takes it over
        }
        macro->addCommand(command);
        where[i] = n;
    }
    void remove(MMacroCommand* macro, int e) {
        const auto i = static_cast<std::size_t>(e);
        auto* command = new MRemoveCommand(events[i], node(where[i]));
        macro->addCommand(command);
        removedBy[i] = command;
        where[i] = -1;
    }
    // An event outside names the node `n` (the command then only sets its values).
    void moveInside(MMacroCommand* macro, int e, double start, std::int32_t priority, int n = 0) {
        MDataNode* holder = node(nodeOf(e) >= 0 ? nodeOf(e) : n);
        macro->addCommand(new MMoveInsideCommand(event(e), holder, start, priority, -1));
    }
    void moveTo(MMacroCommand* macro, int e, int n, double start, std::int32_t priority) {
        const auto i = static_cast<std::size_t>(e);
        macro->addCommand(new MMoveCommand(events[i], node(where[i]), node(n), start, priority));
        where[i] = n;
    }

    // Every node's events in stored order, "A[tag@start/priority ...] B[...]", with
    // "!" after an event that names another container.
    std::string snapshot() const {
        std::ostringstream text;
        for (const auto& holder : nodes) {
            if (holder.get() != nodes.front().get()) text << " ";
            text << holder->getName().getText() << "[";
            for (std::int32_t i = 0; i < holder->getEventCount(); ++i) {
                auto* note = static_cast<CmpNote*>(holder->getEvent(i));
                if (i > 0) text << " ";
                text << note->tag << "@" << note->getStart() << "/" << note->getPriority();
                if (note->getContainerNode() != holder.get()) text << "!";
            }
            text << "]";
        }
        return text.str();
    }

    CmRef<MRoot> root{new MRoot(nullptr)};

private:
    std::vector<CmRef<MArrayNode>> nodes;
    std::vector<CmpNote*> events;
    std::vector<CmRef<CmpNote>> held;  // the test's reference to a fresh event
    std::vector<int> where;            // node index, -1 outside
    std::vector<MRemoveCommand*> removedBy;  // the open remove of this macro
};

// The macro's commands as "I0:A" (insert event 0 into A), "R0:A", "M0:A" (move inside),
// "T0:A" (move to A), other classes by name, nested macros in [].
std::string cmpListing(const MMacroCommand& macro) {
    std::string text;
    for (auto it = macro.getCommands().newIterator(); !it->isDone();) {
        auto* command = static_cast<MCommand*>(it->next());
        if (!text.empty()) text += " ";
        if (command->isA("MMacroCommand")) {
            text += "[" + cmpListing(*static_cast<MMacroCommand*>(command)) + "]";
            continue;
        }
        MDataNode* holder = nullptr;
        MEvent* event = nullptr;
        if (command->isTypeOf("MInsertCommand")) {
            text += "I";
            holder = static_cast<MInsertCommand*>(command)->getContainer();
            event = static_cast<MInsertCommand*>(command)->getEvent();
        } else if (command->isTypeOf("MRemoveCommand")) {
            text += "R";
            holder = static_cast<MRemoveCommand*>(command)->getContainer();
            event = static_cast<MRemoveCommand*>(command)->getEvent();
        } else if (command->isTypeOf("MMoveInsideCommand")) {
            text += "M";
            holder = static_cast<MMoveInsideCommand*>(command)->getContainer();
            event = static_cast<MMoveInsideCommand*>(command)->getEvent();
        } else if (command->isTypeOf("MMoveCommand")) {
            text += "T";
            holder = static_cast<MMoveCommand*>(command)->getDestination();
            event = static_cast<MMoveCommand*>(command)->getEvent();
        } else {
            text += command->getClassName();
            continue;
        }
        text += std::to_string(static_cast<CmpNote*>(event)->tag) + ":" + holder->getName().getText();
    }
    return text;
}

}  // namespace

class CompactionTest : public ProcessorFixture {
protected:
    void SetUp() override { liveBefore = CmpNote::live(); }
    void TearDown() override { EXPECT_EQ(CmpNote::live(), liveBefore) << "events leaked"; }

    int liveBefore = 0;
};

// --- what goes ---

TEST_F(CompactionTest, InsertMoveAndRemoveOfOneEventLeaveNothingAndTheHistoryEntryGoes) {
    // The three edits of one fresh event, flat and spread over nested macros.
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "flat");
        CmpWorld world(1, 0, 1);
        CmRef<MMacroCommand> macro(new MMacroCommand);
        if (nested) {
            // [[I] M [[R]]]
            auto* first = new MMacroCommand;
            auto* outer = new MMacroCommand;
            auto* inner = new MMacroCommand;
            world.insert(first, 0, 0);
            macro->addCommand(first);
            world.moveInside(macro.get(), 0, 7.0, 2);
            world.remove(inner, 0);
            outer->addCommand(inner);
            macro->addCommand(outer);
        } else {
            world.insert(macro.get(), 0, 0);
            world.moveInside(macro.get(), 0, 7.0, 2);
            world.remove(macro.get(), 0);
        }
        macro->submit("Edit", world.root.get());
        ASSERT_EQ(world.history()->getUndoStack().getCount(), 1);
        ASSERT_EQ(CmpNote::live(), liveBefore + 1);

        compactMacroCommand(macro.get());

        EXPECT_TRUE(macro->isEmpty()) << cmpListing(*macro);
        EXPECT_EQ(world.history()->getUndoStack().getCount(), 0);
        EXPECT_EQ(CmpNote::live(), liveBefore) << "the event outside the project went with it";
        EXPECT_EQ(world.snapshot(), "A[]");
    }
}

// A sequence of edits of one event (live in A, or fresh) and what stays of it.
struct CmpSequenceCase {
    const char* label;
    bool live;
    // I:n insert into n, R remove, M move inside (M:n names n for an event outside), T:n
    // move to another node.
    const char* edits;
    const char* kept;
};

class CompactionSequenceTest : public CompactionTest,
                               public ::testing::WithParamInterface<CmpSequenceCase> {};

TEST_P(CompactionSequenceTest, KeepsWhatStillActsOnTheProject) {
    const CmpSequenceCase& row = GetParam();
    CmpWorld world(2, row.live ? 1 : 0, row.live ? 0 : 1);
    CmpWorld reference(2, row.live ? 1 : 0, row.live ? 0 : 1);
    CmRef<MMacroCommand> macro(new MMacroCommand);
    CmRef<MMacroCommand> uncompacted(new MMacroCommand);
    std::istringstream edits(row.edits);
    double start = 10.0;
    for (std::string edit; edits >> edit; start += 3.0) {
        for (CmpWorld* target : {&world, &reference}) {
            MMacroCommand* into = target == &world ? macro.get() : uncompacted.get();
            const int n = edit.size() > 2 ? edit[2] - 'A' : 0;
            switch (edit[0]) {
                case 'I': target->insert(into, 0, n); break;
                case 'R': target->remove(into, 0); break;
                case 'M': target->moveInside(into, 0, start, 1, n); break;
                case 'T': target->moveTo(into, 0, n, start, 1); break;
                default: FAIL() << edit;
            }
        }
    }
    macro->submit("Edit", world.root.get());
    uncompacted->submit("Edit", reference.root.get());

    compactMacroCommand(macro.get());

    EXPECT_EQ(cmpListing(*macro), row.kept);
    EXPECT_EQ(world.history()->getUndoStack().getCount(), macro->isEmpty() ? 0 : 1);
    EXPECT_EQ(world.snapshot(), reference.snapshot());
    world.history()->undo();
    reference.history()->undo();
    EXPECT_EQ(world.snapshot(), reference.snapshot()) << "after undo";
    world.history()->redo();
    reference.history()->redo();
    EXPECT_EQ(world.snapshot(), reference.snapshot()) << "after redo";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CompactionSequenceTest,
    ::testing::Values(
        CmpSequenceCase{"InsertRemove", false, "I:A R", ""},
        CmpSequenceCase{"RemoveInsert", true, "R I:A", ""},
        CmpSequenceCase{"MoveAfterReinsertStays", false, "I:A R I:A M", "I0:A M0:A"},
        CmpSequenceCase{"MoveAfterRemoveInsertStays", true, "R I:A M", "M0:A"},
        CmpSequenceCase{"MoveBeforeRemoveInsertStays", true, "M R I:A", "M0:A"},
        CmpSequenceCase{"LastRemoveStays", true, "R I:A R", "R0:A"},
        CmpSequenceCase{"EditedRoundTripBeforeReinsertStays", false, "I:A M R I:B",
                        "I0:A M0:A R0:A I0:B"},
        CmpSequenceCase{"EditedRoundTripOfLiveEventStays", true, "R I:B M R I:A",
                        "R0:A I0:B M0:B R0:B I0:A"},
        CmpSequenceCase{"FreshRoundTripWithEditsGoes", false, "I:A M M R", ""},
        CmpSequenceCase{"PlainRoundTripBeforeReinsertGoes", false, "I:A R I:B", "I0:B"},
        CmpSequenceCase{"EditBeforeFreshInsertKeepsTheRoundTrip", false, "M:A I:A R",
                        "M0:A I0:A R0:A"},
        CmpSequenceCase{"EditAfterFreshRemoveKeepsTheRoundTrip", false, "I:A R M:A",
                        "I0:A R0:A M0:A"},
        CmpSequenceCase{"TwoRoundTrips", true, "R I:A M R I:A", "M0:A"},
        CmpSequenceCase{"OtherNodeNeverPairs", true, "R I:B", "R0:A I0:B"},
        CmpSequenceCase{"MovedAwayThenRemovedStays", false, "I:A T:B R", "I0:A T0:B R0:B"}),
    [](const ::testing::TestParamInfo<CmpSequenceCase>& info) { return std::string(info.param.label); });

TEST_F(CompactionTest, NestedMacrosLeftEmptyAreRemovedFromTheirParents) {
    CmpWorld world(2, 1, 1);  // event 0 lives in A, event 1 is fresh
    CmRef<MMacroCommand> macro(new MMacroCommand);
    auto* first = new MMacroCommand;   // keeps the move of event 0
    auto* second = new MMacroCommand;  // only the fresh event's move
    auto* third = new MMacroCommand;   // holds an emptied macro only
    auto* deepest = new MMacroCommand;
    world.insert(first, 1, 1);
    world.moveInside(first, 0, 9.0, 0);
    world.moveInside(second, 1, 4.0, 0);
    world.remove(deepest, 1);
    macro->addCommand(first);
    macro->addCommand(second);
    third->addCommand(deepest);
    macro->addCommand(third);
    macro->submit("Edit", world.root.get());
    ASSERT_EQ(cmpListing(*macro), "[I1:B M0:A] [M1:B] [[R1:B]]");

    compactMacroCommand(macro.get());

    EXPECT_EQ(cmpListing(*macro), "[M0:A]");
    EXPECT_EQ(world.history()->getUndoStack().getCount(), 1);
    world.history()->undo();
    EXPECT_EQ(world.snapshot(), "A[0@0/0] B[]");
    world.history()->redo();
    EXPECT_EQ(world.snapshot(), "A[0@9/0] B[]");
}

TEST_F(CompactionTest, NestedMacroThatHasNotRunStays) {
    // A macro that fills itself when it first runs is empty until then.
    CmpWorld world(1, 0, 1);
    CmRef<MMacroCommand> macro(new MMacroCommand);
    world.insert(macro.get(), 0, 0);
    macro->addCommand(new MMacroCommand);
    world.remove(macro.get(), 0);

    compactMacroCommand(macro.get());

    EXPECT_EQ(cmpListing(*macro), "[]");
}

TEST_F(CompactionTest, RemoveAndInsertWithAShiftBetweenStay) {
    // The shift changes the start while the event is out; only the insert sorts it in
    // again, so the pair must run.
    CmpWorld world(1, 3, 0);  // events at 0, 2 and 4 in A
    CmRef<MMacroCommand> macro(new MMacroCommand);
    world.remove(macro.get(), 0);
    macro->addCommand(new MShiftCommand(world.event(0), world.node(0), 100.0));
    world.insert(macro.get(), 0, 0);
    macro->submit("Edit", world.root.get());
    ASSERT_EQ(world.snapshot(), "A[1@2/0 2@4/0 0@100/0]");

    compactMacroCommand(macro.get());

    EXPECT_EQ(cmpListing(*macro), "R0:A MShiftCommand I0:A");
    world.history()->undo();
    EXPECT_EQ(world.snapshot(), "A[0@0/0 1@2/0 2@4/0]");
    world.history()->redo();
    EXPECT_EQ(world.snapshot(), "A[1@2/0 2@4/0 0@100/0]");
}

// --- references ---

// A pair of one event with the builder's ownership bits, compacted after running or
// after being undone: the event's fate.
struct CmpPairCase {
    const char* label;
    bool removeFirst;    // remove then insert of a live event, else insert then remove
    bool builderShares;  // the builder cleared the ownership of a remove-insert pair
    bool undone;
};

class CompactionPairTest : public CompactionTest, public ::testing::WithParamInterface<CmpPairCase> {};

TEST_P(CompactionPairTest, EventKeepsExactlyTheReferencesItsHoldersNeed) {
    const CmpPairCase& row = GetParam();
    CmpWorld world(1, row.removeFirst ? 1 : 0, row.removeFirst ? 0 : 1);
    CmpNote* note = world.event(0);
    CmRef<MMacroCommand> macro(new MMacroCommand);
    if (row.removeFirst) {
        world.remove(macro.get(), 0);
        world.insert(macro.get(), 0, 0);
        if (!row.builderShares)  // a builder that leaves both commands owning
            for (auto it = macro->getCommands().newIterator(); !it->isDone();)
                static_cast<MCommand*>(it->next())->setOption(MCommand::kOwnsEvent, true);
    } else {
        world.insert(macro.get(), 0, 0);
        world.remove(macro.get(), 0);
    }
    macro->submit("Edit", world.root.get());
    if (row.undone) world.history()->undo();

    compactMacroCommand(macro.get());
    macro = CmRef<MMacroCommand>();
    world.history()->clear();

    if (row.removeFirst) {
        ASSERT_EQ(CmpNote::live(), liveBefore + 1);
        EXPECT_EQ(note->refCount(), 1) << "the node's reference alone";
        EXPECT_EQ(world.snapshot(), "A[0@0/0]");
    } else {
        EXPECT_EQ(CmpNote::live(), liveBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CompactionPairTest,
    ::testing::Values(CmpPairCase{"RemoveInsertBothOwning", true, false, false},
                      CmpPairCase{"RemoveInsertBothOwningUndone", true, false, true},
                      CmpPairCase{"RemoveInsertSharing", true, true, false},
                      CmpPairCase{"RemoveInsertSharingUndone", true, true, true},
                      CmpPairCase{"InsertRemove", false, true, false},
                      CmpPairCase{"InsertRemoveUndone", false, true, true}),
    [](const ::testing::TestParamInfo<CmpPairCase>& info) { return std::string(info.param.label); });

TEST_F(CompactionTest, RemainingInsertTakesOverTheFreshEventsReference) {
    // Insert into A, remove, insert into B: the insert into B is the event's first now
    // and must hold it while the edit is undone, whatever bits the builder left.
    for (const bool builderShares : {true, false}) {
        SCOPED_TRACE(builderShares ? "sharing builder" : "owning builder");
        CmpWorld world(2, 0, 1);
        CmpNote* note = world.event(0);
        CmRef<MMacroCommand> macro(new MMacroCommand);
        world.insert(macro.get(), 0, 0);
        world.remove(macro.get(), 0);
        world.insert(macro.get(), 0, 1);
        if (!builderShares)
            for (auto it = macro->getCommands().newIterator(); !it->isDone();)
                static_cast<MCommand*>(it->next())->setOption(MCommand::kOwnsEvent, true);
        macro->submit("Edit", world.root.get());

        compactMacroCommand(macro.get());

        ASSERT_EQ(cmpListing(*macro), "I0:B");
        EXPECT_EQ(note->refCount(), 1);
        world.history()->undo();
        EXPECT_EQ(world.snapshot(), "A[] B[]");
        EXPECT_EQ(note->refCount(), 1) << "held by the insert alone";
        world.history()->redo();
        EXPECT_EQ(world.snapshot(), "A[] B[0@0/0]");
        world.history()->undo();
        macro = CmRef<MMacroCommand>();
        world.history()->clear();
        EXPECT_EQ(CmpNote::live(), liveBefore);
    }
}

// --- the history entry ---

TEST_F(CompactionTest, OnlyTheNewestActionHoldingThePerformedMacroGoes) {
    struct Row {
        const char* label;
        bool laterAction;  // another edit was recorded after the macro
        bool undone;
        int entriesLeft;   // undo and redo entries together
    };
    const Row rows[] = {
        {"newest", false, false, 0},
        {"not newest", true, false, 2},
        {"undone", false, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmpWorld world(1, 1, 1);
        CmRef<MMacroCommand> macro(new MMacroCommand);
        world.insert(macro.get(), 1, 0);
        world.remove(macro.get(), 1);
        macro->submit("Edit", world.root.get());
        if (row.laterAction) {
            CmRef<MMacroCommand> later(new MMacroCommand);
            world.moveInside(later.get(), 0, 5.0, 0);
            later->submit("Move", world.root.get());
        }
        if (row.undone) world.history()->undo();

        compactMacroCommand(macro.get());

        EXPECT_TRUE(macro->isEmpty());
        EXPECT_EQ(world.history()->getUndoStack().getCount() + world.history()->getRedoStack().getCount(),
                  row.entriesLeft);
    }
}

// A new part comes and goes while a note is edited inside its own node. Releasing the
// part would free that node under the commands that name it.
TEST_F(CompactionTest, NewPartWhoseNodeACommandNamesIsKept) {
    struct Row {
        const char* label;
        bool noteLeavesAgain;  // the note's insert into the part is cancelled too
        std::int32_t commandsLeft;
        std::int32_t notesInPartAfter;
    };
    const Row rows[] = {
        {"note stays in the part", false, 3, 1},
        {"note comes and goes", true, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        {
            CmpWorld world(1, 0, 0);
            auto* part = new CmpPart(5);
            auto* note = new CmpNote(9, 1.0);
            MDataNode* content = part->getNode();
            CmRef<MMacroCommand> macro(new MMacroCommand);
            macro->addCommand(new MInsertCommand(part, world.node(0)));
            macro->addCommand(new MInsertCommand(note, content));
            if (row.noteLeavesAgain) macro->addCommand(new MRemoveCommand(note, content));
            macro->addCommand(new MRemoveCommand(part, world.node(0)));
            macro->submit("Record", world.root.get());

            compactMacroCommand(macro.get());

            EXPECT_EQ(macro->getCount(), row.commandsLeft);
            ASSERT_EQ(CmpPart::live(), 1) << "the history still needs the part";
            EXPECT_EQ(content->getEventCount(), row.notesInPartAfter);
            world.history()->undo();
            EXPECT_EQ(content->getEventCount(), 0);
            EXPECT_EQ(world.snapshot(), "A[]");
            world.history()->redo();
            EXPECT_EQ(content->getEventCount(), row.notesInPartAfter);
            EXPECT_EQ(world.snapshot(), "A[]");
        }
        EXPECT_EQ(CmpPart::live(), 0);
    }
}

// --- against the uncompacted macro ---

TEST_F(CompactionTest, RandomEditsGiveTheSameProjectAsTheUncompactedMacro) {
    constexpr int kNodes = 3;
    constexpr int kLive = 2;
    constexpr int kFresh = 2;
    int shortened = 0;
    int emptied = 0;
    for (std::uint32_t seed = 1; seed <= 500; ++seed) {
        SCOPED_TRACE(seed);
        CmpWorld world(kNodes, kLive, kFresh);
        CmpWorld reference(kNodes, kLive, kFresh);
        CmRef<MMacroCommand> macro(new MMacroCommand);
        CmRef<MMacroCommand> uncompacted(new MMacroCommand);
        {
            std::mt19937 random(seed);
            // Runs of edits go into nested macros now and then, made alike in both.
            std::vector<std::array<MMacroCommand*, 2>> open{{macro.get(), uncompacted.get()}};
            const int count = 1 + static_cast<int>(random() % 14);
            // A run of `used` events, sometimes one alone, so that whole macros cancel.
            const int used = 1 + static_cast<int>(random() % (kLive + kFresh));
            const int firstUsed = static_cast<int>(random() % static_cast<unsigned>(kLive + kFresh - used + 1));
            for (int step = 0; step < count; ++step) {
                if (random() % 5 == 0) {
                    std::array<MMacroCommand*, 2> nested{new MMacroCommand, new MMacroCommand};
                    open.back()[0]->addCommand(nested[0]);
                    open.back()[1]->addCommand(nested[1]);
                    open.push_back(nested);
                } else if (open.size() > 1 && random() % 4 == 0) {
                    open.pop_back();
                }
                const int e = firstUsed + static_cast<int>(random() % static_cast<unsigned>(used));
                const int n = static_cast<int>(random() % kNodes);
                const double start = static_cast<double>(random() % 20);
                const auto priority = static_cast<std::int32_t>(random() % 3);
                const unsigned choice = random() % 3;
                for (int side = 0; side < 2; ++side) {
                    CmpWorld& target = side == 0 ? world : reference;
                    MMacroCommand* into = open.back()[static_cast<std::size_t>(side)];
                    if (target.nodeOf(e) < 0)
                        target.insert(into, e, n);
                    else if (choice == 0)
                        target.remove(into, e);
                    else if (choice == 1 || n == target.nodeOf(e))
                        target.moveInside(into, e, start, priority);
                    else
                        target.moveTo(into, e, n, start, priority);
                }
            }
        }
        macro->submit("Edit", world.root.get());
        uncompacted->submit("Edit", reference.root.get());
        const std::string before = cmpListing(*macro);

        compactMacroCommand(macro.get());

        SCOPED_TRACE(before + "  ->  " + cmpListing(*macro));
        if (cmpListing(*macro) != before) ++shortened;
        if (macro->isEmpty()) ++emptied;
        EXPECT_EQ(world.history()->getUndoStack().getCount(), macro->isEmpty() ? 0 : 1);
        EXPECT_EQ(world.snapshot(), reference.snapshot());
        for (int round = 0; round < 2; ++round) {
            world.history()->undo();
            reference.history()->undo();
            ASSERT_EQ(world.snapshot(), reference.snapshot()) << "after undo " << round;
            world.history()->redo();
            reference.history()->redo();
            ASSERT_EQ(world.snapshot(), reference.snapshot()) << "after redo " << round;
        }
        world.history()->undo();
        reference.history()->undo();
    }
    // The seeds must really exercise the compaction.
    EXPECT_GT(shortened, 50);
    EXPECT_GT(emptied, 5);
}
