#include "vizo/source/audio/pgridcommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmarray.h"
#include "frame/source/storage/fattributes.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/pgriddefinition.h"

using Krelthorn::int32;

namespace {

// Counts the change messages the grid sends to its dependents.
class GridCmdWatcher : public CmObject {
public:
    void update(CmObject* sender, std::int32_t message) override {
        if (sender == watched && message == kCmChanged) ++told;
    }
    CmObject* watched = nullptr;
    int told = 0;
};

// Everything the grid keeps that a command may change.
struct GridCmdSnapshot {
    float tempo = 0.0f;
    int32 numerator = 0;
    int32 denominator = 0;
    int32 beats = 0;
    double offset = 0.0;
    std::vector<PGridDefinition::VariationMark> variations;
    std::vector<PGridDefinition::TempoMark> tempoMarks;
};

GridCmdSnapshot gridCmdSnap(const PGridDefinition& grid) {
    return {grid.getTempo(),  grid.getNumerator(), grid.getDenominator(), grid.getBeats(),
            grid.getOffset(), grid.getVariations(), grid.getTempoMarks()};
}

void gridCmdExpectSame(const GridCmdSnapshot& a, const GridCmdSnapshot& b) {
    EXPECT_EQ(a.tempo, b.tempo);
    EXPECT_EQ(a.numerator, b.numerator);
    EXPECT_EQ(a.denominator, b.denominator);
    EXPECT_EQ(a.beats, b.beats);
    EXPECT_EQ(a.offset, b.offset);
    ASSERT_EQ(a.variations.size(), b.variations.size());
    for (std::size_t i = 0; i < a.variations.size(); ++i) {
        EXPECT_EQ(a.variations[i].position, b.variations[i].position) << i;
        EXPECT_DOUBLE_EQ(a.variations[i].beatOffset, b.variations[i].beatOffset) << i;
    }
    ASSERT_EQ(a.tempoMarks.size(), b.tempoMarks.size());
    for (std::size_t i = 0; i < a.tempoMarks.size(); ++i) {
        EXPECT_EQ(a.tempoMarks[i].bar, b.tempoMarks[i].bar) << i;
        EXPECT_DOUBLE_EQ(a.tempoMarks[i].scaling, b.tempoMarks[i].scaling) << i;
    }
}

bool gridCmdChanged(const GridCmdSnapshot& a, const GridCmdSnapshot& b) {
    if (a.tempo != b.tempo || a.numerator != b.numerator || a.denominator != b.denominator ||
        a.beats != b.beats || a.offset != b.offset || a.variations.size() != b.variations.size() ||
        a.tempoMarks.size() != b.tempoMarks.size())
        return true;
    for (std::size_t i = 0; i < a.variations.size(); ++i)
        if (a.variations[i].position != b.variations[i].position ||
            a.variations[i].beatOffset != b.variations[i].beatOffset)
            return true;
    for (std::size_t i = 0; i < a.tempoMarks.size(); ++i)
        if (a.tempoMarks[i].bar != b.tempoMarks[i].bar ||
            a.tempoMarks[i].scaling != b.tempoMarks[i].scaling)
            return true;
    return false;
}

class GridCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = CmRef<PAudioClip>(new PAudioClip);
        grid = CmRef<PGridDefinition>(new PGridDefinition);
        grid->setBeats(16);  // four bars of 4/4
        watcher.watched = grid.get();
        grid->addDependent(&watcher);
    }
    void TearDown() override { grid->removeDependent(&watcher); }

    CmRef<PAudioClip> clip;
    CmRef<PGridDefinition> grid;
    GridCmdWatcher watcher;
};

// One case per command: a maker and what the grid looks like after the execution.
struct GridCmdCase {
    const char* name;
    std::function<MCommand*(PGridDefinition*, PAudioClip*)> make;
    std::function<void(const PGridDefinition&)> check;
};

std::vector<GridCmdCase> gridCmdCases() {
    return {
        {"BaseTempo", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridBaseTempoCommand(g, c, 90.0f);
         },
         [](const PGridDefinition& g) { EXPECT_EQ(g.getTempo(), 90.0f); }},
        {"Signature", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridSigCommand(g, c, 3, 4);
         },
         [](const PGridDefinition& g) {
             EXPECT_EQ(g.getNumerator(), 3);
             EXPECT_EQ(g.getDenominator(), 4);
         }},
        {"Offset", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridOffsetCommand(g, c, 0.25);
         },
         [](const PGridDefinition& g) { EXPECT_EQ(g.getOffset(), 0.25); }},
        {"TempiBar2", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridTempiCommand(g, c, 2, 60.0f);
         },
         [](const PGridDefinition& g) {
             float t = 0.0f;
             EXPECT_TRUE(g.getTempoAt(static_cast<Krelthorn::int64>(2), t));
             EXPECT_FLOAT_EQ(t, 60.0f);
             EXPECT_EQ(g.getTempo(), 120.0f);
         }},
        {"Variation", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             // Line 4 of quarter notes lies at 2 s at 120 BPM; move it to 2.1 s.
             return new MGridVariationCommand(g, c, 4, 2, 2.1);
         },
         [](const PGridDefinition& g) {
             EXPECT_NEAR(g.linePosition(4, 2), 2.1, 1e-9);
             EXPECT_GE(g.findVariation(3, 2), 0);
             EXPECT_GE(g.findVariation(5, 2), 0);
         }},
    };
}

TEST_F(GridCommandsTest, ExecuteUndoRedoGiveBackTheGridAndTellTheDependents) {
    for (const GridCmdCase& c : gridCmdCases()) {
        SCOPED_TRACE(c.name);
        const GridCmdSnapshot before = gridCmdSnap(*grid);
        CmRef<MCommand> command(c.make(grid.get(), clip.get()));
        watcher.told = 0;
        command->execute();
        EXPECT_TRUE(command->isUndoable());
        EXPECT_GE(watcher.told, 1);
        c.check(*grid);
        const GridCmdSnapshot after = gridCmdSnap(*grid);
        EXPECT_TRUE(gridCmdChanged(before, after));

        watcher.told = 0;
        command->undo();
        EXPECT_GE(watcher.told, 1);
        gridCmdExpectSame(gridCmdSnap(*grid), before);

        watcher.told = 0;
        command->redo();
        EXPECT_GE(watcher.told, 1);
        c.check(*grid);
        gridCmdExpectSame(gridCmdSnap(*grid), after);

        command->undo();
        gridCmdExpectSame(gridCmdSnap(*grid), before);
    }
}

TEST_F(GridCommandsTest, DependentsSeeTheNewValueWhenTold) {
    // A dependent reading the grid in its update sees the change already made.
    class Reader : public CmObject {
    public:
        void update(CmObject* sender, std::int32_t message) override {
            if (message == kCmChanged) seen = static_cast<PGridDefinition*>(sender)->getTempo();
        }
        float seen = 0.0f;
    } reader;
    grid->addDependent(&reader);
    MGridBaseTempoCommand command(grid.get(), clip.get(), 90.0f);
    command.execute();
    EXPECT_EQ(reader.seen, 90.0f);
    command.undo();
    EXPECT_EQ(reader.seen, 120.0f);
    grid->removeDependent(&reader);
}

TEST_F(GridCommandsTest, BaseTempoCommandHoldsTheKeptTempo) {
    MGridBaseTempoCommand command(grid.get(), clip.get(), 90.0f);
    command.execute();
    EXPECT_EQ(grid->getTempo(), 90.0f);
    EXPECT_EQ(command.getTempo(), 120.0f);
    command.undo();
    EXPECT_EQ(grid->getTempo(), 120.0f);
    EXPECT_EQ(command.getTempo(), 90.0f);
}

TEST_F(GridCommandsTest, NothingChangedLeavesNoUndoStep) {
    const std::vector<GridCmdCase> cases = {
        {"SameTempo", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridBaseTempoCommand(g, c, 120.0f);
         }, nullptr},
        {"SameSignature", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridSigCommand(g, c, 4, 4);
         }, nullptr},
        {"SameOffset", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridOffsetCommand(g, c, 0.0);
         }, nullptr},
        {"TempiBar0Same", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridTempiCommand(g, c, 0, 120.0f);
         }, nullptr},
        {"TempiBeyondGrid", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridTempiCommand(g, c, 50, 60.0f);
         }, nullptr},
        {"TempiNegativeBar", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridTempiCommand(g, c, -1, 60.0f);
         }, nullptr},
        {"RemoveUnmarked", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridRemovePositionCommand(g, c, 4, 2);
         }, nullptr},
        {"VariationNaN", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridVariationCommand(g, c, 4, 2, std::nan(""));
         }, nullptr},
        {"NoClip", [](PGridDefinition* g, PAudioClip*) -> MCommand* {
             return new MGridBaseTempoCommand(g, nullptr, 90.0f);
         }, nullptr},
        {"NoGrid", [](PGridDefinition*, PAudioClip* c) -> MCommand* {
             return new MGridSigCommand(nullptr, c, 3, 4);
         }, nullptr},
        {"SetWithoutState", [](PGridDefinition* g, PAudioClip* c) -> MCommand* {
             return new MGridSetCommand(g, c, nullptr);
         }, nullptr},
    };
    for (const GridCmdCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GridCmdSnapshot before = gridCmdSnap(*grid);
        CmRef<MCommand> command(c.make(grid.get(), clip.get()));
        watcher.told = 0;
        command->execute();
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(watcher.told, 0);
        gridCmdExpectSame(gridCmdSnap(*grid), before);
    }
}

TEST_F(GridCommandsTest, TempiBarZeroSetsTheBaseTempo) {
    MGridTempiCommand command(grid.get(), clip.get(), 0, 100.0f);
    command.execute();
    EXPECT_EQ(grid->getTempo(), 100.0f);
    EXPECT_TRUE(grid->getTempoMarks().empty());
    command.undo();
    EXPECT_EQ(grid->getTempo(), 120.0f);
}

TEST_F(GridCommandsTest, TempiOnAMarkedBarRestoresTheMark) {
    grid->setTempoAt(static_cast<Krelthorn::int64>(1), 90.0f);
    grid->setTempoAt(static_cast<Krelthorn::int64>(3), 150.0f);
    const GridCmdSnapshot before = gridCmdSnap(*grid);
    MGridTempiCommand command(grid.get(), clip.get(), 3, 60.0f);
    command.execute();
    float t = 0.0f;
    ASSERT_TRUE(grid->getTempoAt(static_cast<Krelthorn::int64>(3), t));
    EXPECT_FLOAT_EQ(t, 60.0f);
    command.undo();
    gridCmdExpectSame(gridCmdSnap(*grid), before);
    // A bar without a mark of its own under an earlier mark loses the new one on undo.
    MGridTempiCommand unmarked(grid.get(), clip.get(), 2, 70.0f);
    unmarked.execute();
    EXPECT_EQ(grid->getTempoMarks().size(), 3u);
    unmarked.undo();
    gridCmdExpectSame(gridCmdSnap(*grid), before);
}

TEST_F(GridCommandsTest, VariationPinsNeighboursAndUndoUnpinsThem) {
    MGridVariationCommand command(grid.get(), clip.get(), 4, 2, 2.1);
    command.execute();
    EXPECT_GE(grid->findVariation(3, 2), 0);
    EXPECT_GE(grid->findVariation(5, 2), 0);
    EXPECT_NEAR(grid->linePosition(3, 2), 1.5, 1e-9);
    EXPECT_NEAR(grid->linePosition(5, 2), 2.5, 1e-9);
    command.undo();
    EXPECT_LT(grid->findVariation(3, 2), 0);
    EXPECT_LT(grid->findVariation(5, 2), 0);
    EXPECT_NEAR(grid->linePosition(4, 2), 2.0, 1e-9);
    command.redo();
    EXPECT_GE(grid->findVariation(3, 2), 0);
    EXPECT_GE(grid->findVariation(5, 2), 0);
    EXPECT_NEAR(grid->linePosition(4, 2), 2.1, 1e-9);
}

TEST_F(GridCommandsTest, VariationOfAMarkedLineKeepsForeignMarks) {
    // Neighbours already marked are not pinned by the command and stay after undo.
    grid->pinLine(3, 2);
    grid->pinLine(5, 2);
    grid->moveLine(4, 2, 1.9);
    const GridCmdSnapshot before = gridCmdSnap(*grid);
    MGridVariationCommand command(grid.get(), clip.get(), 4, 2, 2.2);
    command.execute();
    EXPECT_NEAR(grid->linePosition(4, 2), 2.2, 1e-9);
    command.undo();
    gridCmdExpectSame(gridCmdSnap(*grid), before);
    EXPECT_NEAR(grid->linePosition(4, 2), 1.9, 1e-9);
}

TEST_F(GridCommandsTest, RemovePositionUndoPutsTheLineBack) {
    grid->moveLine(4, 2, 2.2);
    const GridCmdSnapshot before = gridCmdSnap(*grid);
    MGridRemovePositionCommand command(grid.get(), clip.get(), 4, 2);
    watcher.told = 0;
    command.execute();
    EXPECT_TRUE(command.isUndoable());
    EXPECT_EQ(watcher.told, 1);
    EXPECT_LT(grid->findVariation(4, 2), 0);
    EXPECT_NEAR(command.getTime(), 2.2, 1e-9);
    watcher.told = 0;
    command.undo();
    EXPECT_EQ(watcher.told, 1);
    gridCmdExpectSame(gridCmdSnap(*grid), before);
    command.redo();
    EXPECT_LT(grid->findVariation(4, 2), 0);
}

TEST_F(GridCommandsTest, SetCommandTwiceGivesTheOriginalState) {
    grid->setTempoAt(static_cast<Krelthorn::int64>(2), 100.0f);
    grid->moveLine(4, 2, 2.1);
    const GridCmdSnapshot before = gridCmdSnap(*grid);

    PGridDefinition other;
    other.setTempo(90.0f);
    other.setSignature(6, 8);
    other.setBeats(12);
    other.setOffset(0.5);
    CmRef<FAttributes> state(new FAttributes);
    ASSERT_TRUE(other.storeAttributes(*state));

    CmRef<MGridSetCommand> command(new MGridSetCommand(grid.get(), clip.get(), state.get()));
    watcher.told = 0;
    grid->clearChanges();
    command->execute();
    EXPECT_TRUE(command->isUndoable());
    EXPECT_EQ(watcher.told, 1);
    // The whole state was replaced: every part counts as changed for the clip.
    EXPECT_EQ(grid->getChanges(), 0x3Fu);
    gridCmdExpectSame(gridCmdSnap(*grid), gridCmdSnap(other));
    EXPECT_NE(command->getState(), state.get());

    command->execute();
    gridCmdExpectSame(gridCmdSnap(*grid), before);
    command->redo();
    gridCmdExpectSame(gridCmdSnap(*grid), gridCmdSnap(other));
    command->undo();
    gridCmdExpectSame(gridCmdSnap(*grid), before);
}

TEST_F(GridCommandsTest, UnitingFollowsClassTargetAndLine) {
    CmRef<PAudioClip> otherClip(new PAudioClip);
    PGridDefinition otherGrid;
    {
        // Dragging the tempo: the older command keeps the first tempo, so one undo
        // returns to the start.
        MGridBaseTempoCommand first(grid.get(), clip.get(), 100.0f);
        MGridBaseTempoCommand second(grid.get(), clip.get(), 80.0f);
        first.execute();
        second.execute();
        ASSERT_TRUE(first.uniteWith(&second));
        first.undo();
        EXPECT_EQ(grid->getTempo(), 120.0f);
        // Redo gives the last dragged value.
        first.redo();
        EXPECT_EQ(grid->getTempo(), 80.0f);
        first.undo();
        MGridBaseTempoCommand foreign(grid.get(), otherClip.get(), 80.0f);
        EXPECT_FALSE(first.uniteWith(&foreign));
    }
    {
        MGridSigCommand a(grid.get(), clip.get(), 3, 4);
        MGridSigCommand b(grid.get(), clip.get(), 5, 4);
        MGridSigCommand c(grid.get(), otherClip.get(), 5, 4);
        EXPECT_TRUE(a.uniteWith(&b));
        EXPECT_FALSE(a.uniteWith(&c));
        MGridOffsetCommand d(grid.get(), clip.get(), 0.1);
        MGridOffsetCommand e(grid.get(), clip.get(), 0.2);
        MGridOffsetCommand f(grid.get(), otherClip.get(), 0.2);
        EXPECT_TRUE(d.uniteWith(&e));
        EXPECT_FALSE(d.uniteWith(&f));
    }
    {
        MGridTempiCommand a(grid.get(), clip.get(), 2, 60.0f);
        MGridTempiCommand sameBar(grid.get(), clip.get(), 2, 70.0f);
        MGridTempiCommand otherBar(grid.get(), clip.get(), 3, 70.0f);
        MGridTempiCommand otherGridCmd(&otherGrid, clip.get(), 2, 70.0f);
        EXPECT_TRUE(a.uniteWith(&sameBar));
        EXPECT_FALSE(a.uniteWith(&otherBar));
        EXPECT_FALSE(a.uniteWith(&otherGridCmd));
    }
    {
        MGridVariationCommand a(grid.get(), clip.get(), 4, 2, 2.1);
        MGridVariationCommand same(grid.get(), clip.get(), 4, 2, 2.2);
        MGridVariationCommand otherLine(grid.get(), clip.get(), 5, 2, 2.2);
        MGridVariationCommand otherRes(grid.get(), clip.get(), 4, 3, 2.2);
        MGridVariationCommand otherGridCmd(&otherGrid, clip.get(), 4, 2, 2.2);
        EXPECT_TRUE(a.uniteWith(&same));
        EXPECT_FALSE(a.uniteWith(&otherLine));
        EXPECT_FALSE(a.uniteWith(&otherRes));
        EXPECT_FALSE(a.uniteWith(&otherGridCmd));
    }
    {
        MGridRemovePositionCommand a(grid.get(), clip.get(), 4, 2);
        MGridRemovePositionCommand b(grid.get(), clip.get(), 4, 2);
        EXPECT_FALSE(a.uniteWith(&b));
        CmRef<FAttributes> state(new FAttributes);
        MGridSetCommand s(grid.get(), clip.get(), state.get());
        MGridSetCommand t(grid.get(), clip.get(), state.get());
        EXPECT_FALSE(s.uniteWith(&t));
    }
}

TEST_F(GridCommandsTest, UnitedVariationDragUndoesInOneStep) {
    const GridCmdSnapshot before = gridCmdSnap(*grid);
    MGridVariationCommand first(grid.get(), clip.get(), 4, 2, 2.1);
    MGridVariationCommand second(grid.get(), clip.get(), 4, 2, 2.2);
    first.execute();
    second.execute();
    ASSERT_TRUE(first.uniteWith(&second));
    EXPECT_NEAR(grid->linePosition(4, 2), 2.2, 1e-9);
    first.undo();
    gridCmdExpectSame(gridCmdSnap(*grid), before);
}

TEST_F(GridCommandsTest, ClassRecordsCreateAndClonesCopy) {
    const char* names[] = {"MGridBaseTempoCommand", "MGridSigCommand",
                           "MGridOffsetCommand",    "MGridTempiCommand",
                           "MGridVariationCommand", "MGridRemovePositionCommand",
                           "MGridSetCommand"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const CmClassRecord* record = findClassRecord(name);
        ASSERT_NE(record, nullptr);
        CmRef<CmObject> made(record->create());
        ASSERT_NE(made.get(), nullptr);
        EXPECT_STREQ(made->getClassRecord()->getName(), name);
        // An empty command changes nothing.
        const GridCmdSnapshot before = gridCmdSnap(*grid);
        static_cast<MCommand*>(made.get())->execute();
        gridCmdExpectSame(gridCmdSnap(*grid), before);
    }

    MGridTempiCommand original(grid.get(), clip.get(), 2, 60.0f);
    CmRef<CmObject> copy(original.clone());
    auto* tempi = static_cast<MGridTempiCommand*>(copy.get());
    EXPECT_EQ(tempi->getBar(), 2);
    EXPECT_EQ(tempi->getTempo(), 60.0f);
    tempi->execute();
    float t = 0.0f;
    EXPECT_TRUE(grid->getTempoAt(static_cast<Krelthorn::int64>(2), t));
    EXPECT_FLOAT_EQ(t, 60.0f);

    CmRef<FAttributes> state(new FAttributes);
    grid->storeAttributes(*state);
    {
        CmRef<MGridSetCommand> set(new MGridSetCommand(grid.get(), clip.get(), state.get()));
        CmRef<CmObject> setCopy(set->clone());
        EXPECT_EQ(static_cast<MGridSetCommand*>(setCopy.get())->getState(), state.get());
    }
    // Both commands released their reference: ours is the last one.
    EXPECT_EQ(state->addRefCount(), 2u);
    state->releaseCount();
}

TEST_F(GridCommandsTest, AffectedObjectsAreTheClip) {
    CmRef<FAttributes> state(new FAttributes);
    MGridBaseTempoCommand a(grid.get(), clip.get(), 90.0f);
    MGridRemovePositionCommand b(grid.get(), clip.get(), 1, 2);
    MGridSetCommand c(grid.get(), clip.get(), state.get());
    for (MCommand* command : std::initializer_list<MCommand*>{&a, &b, &c}) {
        CmArray nodes;
        command->collectAffected(&nodes, nullptr);
        ASSERT_EQ(nodes.getCount(), 1);
        EXPECT_EQ(nodes.at(0), static_cast<CmObject*>(clip.get()));
    }
    MGridBaseTempoCommand none(grid.get(), nullptr, 90.0f);
    CmArray nodes;
    none.collectAffected(&nodes, nullptr);
    EXPECT_EQ(nodes.getCount(), 0);
}

}  // namespace
