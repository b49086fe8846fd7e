#include "vizo/source/project/mtempocommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

namespace {

// The model keeps seconds per beat as a 32-bit float, so seconds agree to about 1e-7
// relative.
constexpr double kTcmdSeconds = 1e-6;

// Seconds of `ticks` at a constant tempo.
double tcmdSecondsAt(double ticks, double bpm) { return ticks / 480.0 * 60.0 / bpm; }

}  // namespace

// A tempo track of 120 BPM at 0 with further jumps of 120 at 1920 and 3840, and a
// signature track of 4/4 at 0 with 6/8 at 7680.
class TempoCommandTest : public ProcessorFixture {
protected:
    ~TempoCommandTest() override { closeProcessor(); }
    void SetUp() override {
        tempoNode = tempoTrack->getTempoNode();
        ASSERT_TRUE(tempoNode);
        {
            CmRef<MAccessor> access(tempoNode->createAccessor(MAccessor::kWrite));
            ASSERT_TRUE(access);
            first = static_cast<MTempoEvent*>(access->at(0));
            second = new MTempoEvent(1920.0, 120.0, MTempoEvent::kJump);
            third = new MTempoEvent(3840.0, 120.0, MTempoEvent::kJump);
            ASSERT_TRUE(access->add(second));
            ASSERT_TRUE(access->add(third));
        }
        ASSERT_TRUE(first);
        signatureNode = signatureTrack->getSignatureNode();
        ASSERT_TRUE(signatureNode);
        bar0 = static_cast<MTimeSignatureEvent*>(signatureNode->getEvent(0));
        ASSERT_TRUE(bar0);
        sixEight = addSignature(7680, 6, 8);
    }

    MTimeSignatureEvent* addSignature(std::int64_t position, std::int16_t numerator,
                                      std::int16_t denominator) {
        auto* added = new MTimeSignatureEvent(position, numerator, denominator);
        CmRef<MAccessor> access(signatureNode->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(access && access->add(added));
        return added;
    }

    CmRef<MTempoTrackEvent> tempoTrack{new MTempoTrackEvent(120.0)};
    MTempoTrackNode* tempoNode = nullptr;
    MTempoEvent* first = nullptr;   // the node holds the events
    MTempoEvent* second = nullptr;
    MTempoEvent* third = nullptr;
    CmRef<MSignatureTrackEvent> signatureTrack{new MSignatureTrackEvent(4, 4)};
    MSignatureTrackNode* signatureNode = nullptr;
    MTimeSignatureEvent* bar0 = nullptr;
    MTimeSignatureEvent* sixEight = nullptr;
    CmRef<MDataNode> noStorage{new MDataNode("no storage")};  // grants no write access
};

// --- tempo ----------------------------------------------------------------------------

TEST_F(TempoCommandTest, TempoSwapExecutesUndoesRedoesWithLinearStartsFollowing) {
    CmRef<MSetTempoCommand> command(new MSetTempoCommand(first, tempoNode, 90.0f));
    struct Step {
        const char* label;
        std::function<void()> run;
        double bpm;
    };
    const Step steps[] = {
        {"execute", [&] { command->executeWithoutUndo(); }, 90.0},
        {"undo", [&] { command->undoWithoutHistory(); }, 120.0},
        {"redo", [&] { command->redo(); }, 90.0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        s.run();
        EXPECT_FLOAT_EQ(first->getTempo(), static_cast<float>(s.bpm));
        EXPECT_NEAR(second->getLinearStart(), tcmdSecondsAt(1920, s.bpm), kTcmdSeconds);
        EXPECT_NEAR(third->getLinearStart(), tcmdSecondsAt(1920, s.bpm) + 2.0, kTcmdSeconds);
        // The conversions read the map published when the accessor was released.
        EXPECT_NEAR(tempoTrack->ppqToSeconds(960.0), tcmdSecondsAt(960, s.bpm), kTcmdSeconds);
        EXPECT_NEAR(tempoTrack->secondsToPpq(tcmdSecondsAt(1920, s.bpm) + 1.0), 2880.0, 1e-3);
    }
}

TEST_F(TempoCommandTest, TempoBelowOneIsRaisedAndNonFiniteIsRefused) {
    struct Case {
        const char* label;
        float tempo;
        bool applied;
        double bpm;  // after executing
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"zero", 0.0f, true, 1.0},        {"negative", -40.0f, true, 1.0},
        {"half", 0.5f, true, 1.0},        {"one", 1.0f, true, 1.0},
        {"not a number", nan, false, 120.0}, {"infinite", inf, false, 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MSetTempoCommand> command(new MSetTempoCommand(second, tempoNode, c.tempo));
        command->executeWithoutUndo();
        EXPECT_EQ(command->isUndoable(), c.applied);
        EXPECT_FLOAT_EQ(second->getTempo(), static_cast<float>(c.bpm));
        EXPECT_TRUE(std::isfinite(tempoTrack->ppqToSeconds(4000.0)));
        if (c.applied) {
            EXPECT_FLOAT_EQ(command->getTempo(), 120.0f);
            command->undoWithoutHistory();
        }
        EXPECT_FLOAT_EQ(second->getTempo(), 120.0f);
        EXPECT_NEAR(third->getLinearStart(), 4.0, kTcmdSeconds);
    }
}

TEST_F(TempoCommandTest, TypeSwapTurnsAJumpIntoARampAndBack) {
    {
        CmRef<MSetTempoCommand> slow(new MSetTempoCommand(first, tempoNode, 60.0f));
        slow->executeWithoutUndo();
    }
    // 60 at 0, 120 at 1920: as a jump 4 quarters at 60 = 4 s; as a ramp 2 ln 2 / ... s.
    const double rampSeconds = 4.0 * 60.0 * std::log(2.0) / 60.0;  // 4 quarters, 60 → 120
    CmRef<MTempoTypeCommand> command(new MTempoTypeCommand(second, tempoNode, MTempoEvent::kRamp));
    command->executeWithoutUndo();
    EXPECT_EQ(second->getType(), MTempoEvent::kRamp);
    EXPECT_NEAR(second->getLinearStart(), rampSeconds, 1e-6);
    EXPECT_NEAR(tempoTrack->getTempo(960.0), 90.0f, 1e-3);
    command->undoWithoutHistory();
    EXPECT_EQ(second->getType(), MTempoEvent::kJump);
    EXPECT_NEAR(second->getLinearStart(), 4.0, kTcmdSeconds);
    command->redo();
    EXPECT_NEAR(second->getLinearStart(), rampSeconds, 1e-6);

    // Only a jump or a ramp.
    for (std::int32_t bad : {-1, 2, 77}) {
        SCOPED_TRACE(bad);
        CmRef<MTempoTypeCommand> refused(new MTempoTypeCommand(third, tempoNode, bad));
        refused->executeWithoutUndo();
        EXPECT_FALSE(refused->isUndoable());
        EXPECT_EQ(third->getType(), MTempoEvent::kJump);
    }
}

TEST_F(TempoCommandTest, WithoutEventOrWriteAccessNothingChangesAndNothingIsRecorded) {
    using Maker = std::function<MCommand*()>;
    struct Case {
        const char* label;
        Maker make;
    };
    const Case cases[] = {
        {"tempo, no access", [&] { return new MSetTempoCommand(first, noStorage.get(), 90.0f); }},
        {"tempo, no node", [&] { return new MSetTempoCommand(first, nullptr, 90.0f); }},
        {"tempo, no event", [&] { return new MSetTempoCommand(nullptr, tempoNode, 90.0f); }},
        {"type, no access", [&] { return new MTempoTypeCommand(second, noStorage.get(), 1); }},
        {"type, no event", [&] { return new MTempoTypeCommand(nullptr, tempoNode, 1); }},
        {"signature, no access",
         [&] { return new MTimeSignatureCommand(bar0, noStorage.get(), 3, 4); }},
        {"signature, no event", [&] { return new MTimeSignatureCommand(nullptr, signatureNode, 3, 4); }},
        {"empty record", [] { return static_cast<MCommand*>(MSetTempoCommand::classRecord.create()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> command(static_cast<MCommand*>(c.make()));
        command->submit("Edit", nullptr);
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(processor.getUndoStack().getCount(), 0);
        EXPECT_FLOAT_EQ(first->getTempo(), 120.0f);
        EXPECT_EQ(second->getType(), MTempoEvent::kJump);
        EXPECT_EQ(bar0->getNumerator(), 4);
        EXPECT_EQ(sixEight->getPosition(), 7680);
    }
}

// --- uniting --------------------------------------------------------------------------

TEST_F(TempoCommandTest, QuickSuccessiveTempoEditsUniteIntoOneUndoStep) {
    struct Case {
        const char* label;
        std::int64_t gap;  // milliseconds between the edits
        std::int32_t steps;
    };
    const Case cases[] = {{"quick", 200, 1}, {"slow", 2000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        processor.clear();
        clock.advance(10000);
        for (float bpm : {100.0f, 95.0f, 90.0f}) {
            CmRef<MSetTempoCommand> edit(new MSetTempoCommand(first, tempoNode, bpm));
            edit->submit("Set Tempo", nullptr);
            clock.advance(c.gap);
        }
        EXPECT_FLOAT_EQ(first->getTempo(), 90.0f);
        ASSERT_EQ(processor.getUndoStack().getCount(), c.steps);
        processor.undo();
        EXPECT_FLOAT_EQ(first->getTempo(), c.steps == 1 ? 120.0f : 95.0f);
        for (std::int32_t i = 1; i < c.steps; ++i) processor.undo();
        EXPECT_FLOAT_EQ(first->getTempo(), 120.0f);
        EXPECT_NEAR(second->getLinearStart(), 2.0, kTcmdSeconds);
        for (std::int32_t i = 0; i < c.steps; ++i) processor.redo();
        EXPECT_FLOAT_EQ(first->getTempo(), 90.0f);
        EXPECT_NEAR(second->getLinearStart(), tcmdSecondsAt(1920, 90.0), kTcmdSeconds);
        for (std::int32_t i = 0; i < c.steps; ++i) processor.undo();
    }
}

TEST_F(TempoCommandTest, UnitingNeedsTheSameEventAndContainer) {
    using Maker = std::function<MCommand*(MEvent*, MDataNode*)>;
    struct Kind {
        const char* label;
        Maker make;
        MEvent* event;
        MEvent* otherEvent;
        MDataNode* node;
    };
    const Kind kinds[] = {
        {"tempo",
         [](MEvent* e, MDataNode* n) {
             return new MSetTempoCommand(static_cast<MTempoEvent*>(e), n, 90.0f);
         },
         first, second, tempoNode},
        {"type",
         [](MEvent* e, MDataNode* n) {
             return new MTempoTypeCommand(static_cast<MTempoEvent*>(e), n, 1);
         },
         first, second, tempoNode},
        {"signature",
         [](MEvent* e, MDataNode* n) {
             return new MTimeSignatureCommand(static_cast<MTimeSignatureEvent*>(e), n, 3, 4);
         },
         bar0, sixEight, signatureNode},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.label);
        CmRef<MCommand> older(k.make(k.event, k.node));
        CmRef<MCommand> same(k.make(k.event, k.node));
        CmRef<MCommand> anotherEvent(k.make(k.otherEvent, k.node));
        CmRef<MCommand> anotherContainer(k.make(k.event, noStorage.get()));
        EXPECT_TRUE(older->uniteWith(same.get()));
        EXPECT_FALSE(older->uniteWith(anotherEvent.get()));
        EXPECT_FALSE(older->uniteWith(anotherContainer.get()));
    }
}

// --- signatures -----------------------------------------------------------------------

TEST_F(TempoCommandTest, SignatureChangeKeepsTheNextSignatureOnItsBar) {
    CmRef<MTimeSignatureCommand> command(new MTimeSignatureCommand(bar0, signatureNode, 3, 4));
    struct Step {
        const char* label;
        std::function<void()> run;
        std::int16_t numerator;
        std::int64_t sixEightAt;
    };
    const Step steps[] = {
        {"execute", [&] { command->executeWithoutUndo(); }, 3, 5760},
        {"undo", [&] { command->undoWithoutHistory(); }, 4, 7680},
        {"redo", [&] { command->redo(); }, 3, 5760},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        EXPECT_TRUE(command->isUndoable());
        s.run();
        EXPECT_EQ(bar0->getNumerator(), s.numerator);
        EXPECT_EQ(bar0->getDenominator(), 4);
        EXPECT_EQ(sixEight->getPosition(), s.sixEightAt);
        // The look-ups see the new map: the 6/8 still begins bar 4.
        EXPECT_DOUBLE_EQ(signatureTrack->barToPpq(4, 0, 0.0), static_cast<double>(s.sixEightAt));
        Krelthorn::BarInfo info;
        ASSERT_TRUE(signatureTrack->getBarInfo(static_cast<double>(s.sixEightAt), info));
        EXPECT_EQ(info.bar, 4);
        EXPECT_EQ(info.numerator, 6);
    }
}

TEST_F(TempoCommandTest, LaterSignaturesMoveTogetherAndUndoReturnsThemExactly) {
    struct Case {
        const char* label;
        std::vector<std::int64_t> positions;  // after the one at 0, ascending
        std::int16_t numerator;
        std::int16_t denominator;
        std::vector<std::int64_t> moved;
    };
    const Case cases[] = {
        // Four bars of 4/4 become four of 5/4, every later one moves with them.
        {"longer bars", {7680, 9000, 20000}, 5, 4, {9600, 10920, 21920}},
        // Within the first bar there is no whole bar to keep: nothing moves.
        {"inside the first bar", {1000, 4000}, 3, 4, {1000, 4000}},
        // One bar and 1880 ticks: one 7/8 bar (1680) and the rest stay. Counted again
        // under 7/8, 3560 would be two bars, and undo would land on 4040.
        {"off the bar line", {3800, 5000}, 7, 8, {3560, 4760}},
        {"smaller denominator", {3840}, 2, 2, {3840}},
        {"eighths", {3840}, 6, 8, {2880}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(4, 4));
        MSignatureTrackNode* node = track->getSignatureNode();
        auto* at0 = static_cast<MTimeSignatureEvent*>(node->getEvent(0));
        std::vector<MTimeSignatureEvent*> later;
        for (std::int64_t p : c.positions) {
            auto* added = new MTimeSignatureEvent(p, 3, 4);
            CmRef<MAccessor> access(node->createAccessor(MAccessor::kWrite));
            ASSERT_TRUE(access->add(added));
            later.push_back(added);
        }
        const auto positionsNow = [&] {
            std::vector<std::int64_t> now;
            for (MTimeSignatureEvent* e : later) now.push_back(e->getPosition());
            return now;
        };
        CmRef<MTimeSignatureCommand> command(
            new MTimeSignatureCommand(at0, node, c.numerator, c.denominator));
        command->executeWithoutUndo();
        EXPECT_EQ(positionsNow(), c.moved);
        command->undoWithoutHistory();
        EXPECT_EQ(positionsNow(), c.positions);
        EXPECT_EQ(at0->getNumerator(), 4);
        command->redo();
        EXPECT_EQ(positionsNow(), c.moved);
        command->undoWithoutHistory();
        EXPECT_EQ(positionsNow(), c.positions);
    }
}

TEST_F(TempoCommandTest, ChangingTheLastSignatureMovesNothing) {
    CmRef<MTimeSignatureCommand> command(new MTimeSignatureCommand(sixEight, signatureNode, 7, 8));
    command->executeWithoutUndo();
    EXPECT_EQ(sixEight->getNumerator(), 7);
    EXPECT_EQ(sixEight->getPosition(), 7680);
    EXPECT_EQ(bar0->getPosition(), 0);
    command->undoWithoutHistory();
    EXPECT_EQ(sixEight->getNumerator(), 6);
}

TEST_F(TempoCommandTest, InvalidSignaturesAreNotApplied) {
    struct Case {
        std::int16_t numerator;
        std::int16_t denominator;
    };
    const Case cases[] = {{0, 4}, {-3, 4}, {128, 4}, {3, 0}, {3, 3}, {3, 128}, {3, -4}, {3, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.numerator << "/" << c.denominator);
        CmRef<MTimeSignatureCommand> command(
            new MTimeSignatureCommand(bar0, signatureNode, c.numerator, c.denominator));
        command->executeWithoutUndo();
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(bar0->getNumerator(), 4);
        EXPECT_EQ(bar0->getDenominator(), 4);
        EXPECT_EQ(sixEight->getPosition(), 7680);
    }
}

TEST_F(TempoCommandTest, SignatureBlockIsKeptOnlyWhenItDiffersAndSwapsWithTheEvent) {
    bar0->setSubNumerator(1, 2);
    bar0->setSubNumerator(2, 2);
    bar0->setSignatureFlags(0x1);
    const MTimeSignatureCommand::Block current{2, 2, 0, 0x1};
    const MTimeSignatureCommand::Block composite{3, 3, 2, 0x4};

    CmRef<MTimeSignatureCommand> same(new MTimeSignatureCommand(bar0, signatureNode, 7, 8, &current));
    EXPECT_FALSE(same->holdsBlock());
    CmRef<MTimeSignatureCommand> none(new MTimeSignatureCommand(bar0, signatureNode, 7, 8));
    EXPECT_FALSE(none->holdsBlock());

    CmRef<MTimeSignatureCommand> command(
        new MTimeSignatureCommand(bar0, signatureNode, 8, 8, &composite));
    ASSERT_TRUE(command->holdsBlock());
    const auto blockOf = [&] {
        return MTimeSignatureCommand::Block{bar0->getSubNumerator(1), bar0->getSubNumerator(2),
                                            bar0->getSubNumerator(3),
                                            static_cast<std::int16_t>(bar0->getSignatureFlags())};
    };
    command->executeWithoutUndo();
    EXPECT_EQ(blockOf(), composite);
    EXPECT_EQ(*command->getBlock(), current);
    command->undoWithoutHistory();
    EXPECT_EQ(blockOf(), current);

    // Without a block the sub-numerators and flags stay.
    same->executeWithoutUndo();
    EXPECT_EQ(bar0->getNumerator(), 7);
    EXPECT_EQ(blockOf(), current);
}

TEST_F(TempoCommandTest, UnitedSignatureEditsUndoInOneStepToTheFirstState) {
    const MTimeSignatureCommand::Block composite{3, 2, 2, 0};
    // Off the bar line on purpose: 8000 is four 4/4 bars and 320 ticks.
    sixEight->setPosition(8000);
    clock.advance(10000);
    {
        CmRef<MTimeSignatureCommand> edit(new MTimeSignatureCommand(bar0, signatureNode, 3, 4));
        edit->submit("Modify Signature", nullptr);
    }
    clock.advance(100);
    {
        CmRef<MTimeSignatureCommand> edit(
            new MTimeSignatureCommand(bar0, signatureNode, 7, 8, &composite));
        edit->submit("Modify Signature", nullptr);
    }
    EXPECT_EQ(bar0->getNumerator(), 7);
    EXPECT_EQ(sixEight->getPosition(), 8000 - 4 * 480 + 4 * (1680 - 1440));
    ASSERT_EQ(processor.getUndoStack().getCount(), 1);
    processor.undo();
    EXPECT_EQ(bar0->getNumerator(), 4);
    EXPECT_EQ(bar0->getDenominator(), 4);
    EXPECT_EQ(bar0->getSubNumerator(1), 0);
    EXPECT_EQ(sixEight->getPosition(), 8000);
    processor.redo();
    EXPECT_EQ(bar0->getNumerator(), 7);
    EXPECT_EQ(bar0->getSubNumerator(1), 3);
    EXPECT_EQ(sixEight->getPosition(), 8000 - 4 * 480 + 4 * (1680 - 1440));
    processor.undo();
}

// --- commands as objects --------------------------------------------------------------

TEST_F(TempoCommandTest, ClassRecordsClonesAndAffectedObjects) {
    const MTimeSignatureCommand::Block composite{3, 2, 2, 0};
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
        MEvent* event;
        MDataNode* node;
    };
    const Case cases[] = {
        {"MSetTempoCommand", [&] { return new MSetTempoCommand(first, tempoNode, 90.0f); }, first,
         tempoNode},
        {"MTempoTypeCommand", [&] { return new MTempoTypeCommand(second, tempoNode, 1); }, second,
         tempoNode},
        {"MTimeSignatureCommand",
         [&] { return new MTimeSignatureCommand(sixEight, signatureNode, 7, 8, &composite); },
         sixEight, signatureNode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> command(c.make());
        EXPECT_STREQ(command->getClassName(), c.label);
        EXPECT_TRUE(command->containsClass("MCommand"));
        CmRef<CmObject> made(command->getClassRecord()->create());
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->isTypeOf(c.label));

        CmLinkedList nodes;
        CmLinkedList events;
        command->collectAffected(&nodes, &events);
        ASSERT_EQ(nodes.getCount(), 1);
        EXPECT_EQ(nodes.at(0), c.node);
        ASSERT_EQ(events.getCount(), 1);
        EXPECT_EQ(events.at(0), c.event);

        // A clone is a command of its own: it unites with the original and, run
        // alone, sets the same value.
        CmRef<MCommand> copy(static_cast<MCommand*>(command->clone()));
        EXPECT_TRUE(command->uniteWith(copy.get()));
        copy->executeWithoutUndo();
        command->executeWithoutUndo();
        command->undoWithoutHistory();
        copy->undoWithoutHistory();
    }
    EXPECT_FLOAT_EQ(first->getTempo(), 120.0f);
    EXPECT_EQ(second->getType(), MTempoEvent::kJump);
    EXPECT_EQ(sixEight->getNumerator(), 6);
    EXPECT_EQ(sixEight->getSubNumerator(1), 0);

    CmRef<MTimeSignatureCommand> withBlock(
        new MTimeSignatureCommand(sixEight, signatureNode, 7, 8, &composite));
    CmRef<MTimeSignatureCommand> copy(static_cast<MTimeSignatureCommand*>(withBlock->clone()));
    ASSERT_TRUE(copy->holdsBlock());
    EXPECT_EQ(*copy->getBlock(), composite);
    EXPECT_EQ(copy->getNumerator(), 7);
    EXPECT_EQ(copy->getDenominator(), 8);
}

// --- the info line's edits ------------------------------------------------------------

TEST_F(TempoCommandTest, LineTempoEditMovesEverySelectedEventByTheSameAmount) {
    {
        CmRef<MSetTempoCommand> a(new MSetTempoCommand(first, tempoNode, 100.0f));
        CmRef<MSetTempoCommand> b(new MSetTempoCommand(second, tempoNode, 110.0f));
        a->executeWithoutUndo();
        b->executeWithoutUndo();
    }
    std::vector<CmRef<MSetTempoCommand>> made;
    for (MTempoEvent* selected : {first, second, third}) {
        made.emplace_back(mMakeTempoLineCommand(selected, tempoNode, 130.0, second));
        ASSERT_TRUE(made.back());
    }
    for (auto& command : made) command->executeWithoutUndo();
    EXPECT_FLOAT_EQ(first->getTempo(), 120.0f);
    EXPECT_FLOAT_EQ(second->getTempo(), 130.0f);
    EXPECT_FLOAT_EQ(third->getTempo(), 140.0f);
}

TEST_F(TempoCommandTest, LineEditsOutsideTheirRangeBuildNoCommand) {
    struct Case {
        const char* label;
        double edited;
        MTempoEvent* shown;  // null: the event itself
        bool built;
    };
    // first 120, third 120, second set to 200 below.
    const Case cases[] = {
        {"300", 300.0, nullptr, false},
        {"above 300", 1000.0, nullptr, false},
        {"just below 300", 299.99, nullptr, true},
        {"zero", 0.0, nullptr, true},
        {"negative", -1.0, nullptr, false},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), nullptr, false},
        // 120 + (230 - 200) = 150.
        {"relative within", 230.0, second, true},
        // 120 + (100 - 200) = 20, 120 + (10 - 200) = -70.
        {"relative low", 100.0, second, true},
        {"relative below zero", 10.0, second, false},
        // The shown one at 200 may go to 299, the others follow to 219.
        {"relative high", 299.0, second, true},
    };
    {
        CmRef<MSetTempoCommand> fast(new MSetTempoCommand(second, tempoNode, 200.0f));
        fast->executeWithoutUndo();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MSetTempoCommand> command(mMakeTempoLineCommand(first, tempoNode, c.edited, c.shown));
        EXPECT_EQ(static_cast<bool>(command), c.built);
    }
    CmRef<MSetTempoCommand> relative(mMakeTempoLineCommand(first, tempoNode, 230.0, second));
    ASSERT_TRUE(relative);
    EXPECT_FLOAT_EQ(relative->getTempo(), 150.0f);
    EXPECT_EQ(relative->getEvent(), first);
    EXPECT_EQ(relative->getContainer(), tempoNode);
    // A 0 from the line is applied as 1 BPM.
    CmRef<MSetTempoCommand> zero(mMakeTempoLineCommand(first, tempoNode, 0.0, nullptr));
    zero->executeWithoutUndo();
    EXPECT_FLOAT_EQ(first->getTempo(), 1.0f);

    struct TypeCase {
        std::int32_t edited;
        MTempoEvent* shown;
        bool built;
    };
    const TypeCase types[] = {{0, nullptr, true}, {1, nullptr, true}, {2, nullptr, false},
                              {-1, nullptr, false}, {1, second, true}};
    for (const TypeCase& t : types) {
        SCOPED_TRACE(t.edited);
        CmRef<MTempoTypeCommand> command(mMakeTempoTypeLineCommand(third, tempoNode, t.edited, t.shown));
        EXPECT_EQ(static_cast<bool>(command), t.built);
    }
    // The shown one ramps already: a ramp for it moves the others by nothing.
    {
        CmRef<MTempoTypeCommand> ramp(new MTempoTypeCommand(second, tempoNode, 1));
        ramp->executeWithoutUndo();
    }
    CmRef<MTempoTypeCommand> unchanged(mMakeTempoTypeLineCommand(third, tempoNode, 1, second));
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->getType(), MTempoEvent::kJump);
    CmRef<MTempoTypeCommand> tooFar(mMakeTempoTypeLineCommand(third, tempoNode, 2, second));
    EXPECT_TRUE(tooFar);  // 0 + (2 - 1) = 1
    CmRef<MTempoTypeCommand> refused(mMakeTempoTypeLineCommand(third, tempoNode, 3, second));
    EXPECT_FALSE(refused);
}
