#include "vizo/source/project/mbarsoperation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/gui/gactionprocessor.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtrackactions.h"
#include "vizo/source/transport/ttime.h"

namespace {

// A content event without length, so that no time edit splits it.
class BarsPointEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(BarsPointEvent, MEvent)
public:
    explicit BarsPointEvent(double startTime = 0.0) : TimedTestEvent(startTime, 0.0) {}
    BarsPointEvent(const BarsPointEvent& other) = default;
};

CM_DEFINE_CLASS(BarsPointEvent, MEvent);

using BarsSignatures = std::vector<std::tuple<double, int, int>>;  // position, N, D
using BarsTempi = std::vector<std::tuple<double, double, int>>;    // start, BPM, type

struct BarsTempoRow {
    double start;
    double bpm;
    std::int32_t type;
};

}  // namespace

class BarsOperationTest : public ProcessorFixture {
protected:
    BarsOperationTest() {
        root->activate();
        root->setLength(100000.0);
        tempo = root->getTempoTrack();
        signature = root->getSignatureTrack();
        track = new MTestTrackEvent("Content");
        EXPECT_TRUE(root->getNode()->addEvent(track));
        track->setTimeDomain(TTimeDomain(root->getTempoTrackInterface(), root->getSignatureTrackInterface()));
    }
    ~BarsOperationTest() override {
        MReplaceCommand::runEndOfChange(root.get());
        closeProcessor();
    }

    void addContent(const std::vector<double>& ticks) {
        CmRef<MAccessor> writer(track->getNode()->createAccessor(MAccessor::kWrite));
        for (double at : ticks) EXPECT_TRUE(writer->add(new BarsPointEvent(at)));
    }
    void addSignatures(const BarsSignatures& list) {
        CmRef<MAccessor> writer(signature->getNode()->createAccessor(MAccessor::kWrite));
        for (const auto& [at, n, d] : list)
            EXPECT_TRUE(writer->add(new MTimeSignatureEvent(static_cast<std::int64_t>(at),
                                                            static_cast<std::int16_t>(n),
                                                            static_cast<std::int16_t>(d))));
    }
    // The events after the first; the first (at tick 0) gets the first row's tempo.
    void setTempi(const std::vector<BarsTempoRow>& list) {
        CmRef<MAccessor> writer(tempo->getNode()->createAccessor(MAccessor::kWrite));
        for (const BarsTempoRow& row : list) {
            if (row.start == 0.0) {
                static_cast<MTempoEvent*>(tempo->getNode()->getEvent(0))->setBpm(row.bpm);
                continue;
            }
            EXPECT_TRUE(writer->add(new MTempoEvent(row.start, row.bpm, row.type)));
        }
    }

    std::vector<double> content() const {
        std::vector<double> seen;
        MDataNode* node = track->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) seen.push_back(node->getEvent(i)->getStart());
        return seen;
    }
    std::vector<double> contentSeconds() const {
        std::vector<double> seconds;
        for (double at : content()) seconds.push_back(tempo->ppqToSeconds(at));
        return seconds;
    }
    BarsSignatures signatures() const {
        BarsSignatures seen;
        MDataNode* node = signature->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            auto* event = static_cast<MTimeSignatureEvent*>(node->getEvent(i));
            seen.emplace_back(event->getStart(), event->getNumeratorValue(), event->getDenominatorValue());
        }
        return seen;
    }
    BarsTempi tempi() const {
        BarsTempi seen;
        MDataNode* node = tempo->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            auto* event = static_cast<MTempoEvent*>(node->getEvent(i));
            // Tempi are kept as float seconds per beat: compare in hundredths of BPM.
            seen.emplace_back(event->getStart(), std::round(event->getBpm() * 100.0) / 100.0,
                              event->getTempoType());
        }
        return seen;
    }

    GActionProcessor& history() { return *root->getActionProcessor(); }
    std::int32_t undoSteps() { return history().getUndoStack().getCount(); }

    CmRef<MRoot> root{new MRoot(nullptr)};
    MTempoTrackEvent* tempo = nullptr;          // the root's
    MSignatureTrackEvent* signature = nullptr;  // the root's
    MTestTrackEvent* track = nullptr;           // the root list's
};

// --- insert, delete, replace ---

TEST_F(BarsOperationTest, InsertingTwoBarsOfThreeFourMovesLaterContentAndUndoesInOneStep) {
    ASSERT_TRUE(tempo && signature);
    addContent({1000.0, 7680.0, 9600.0});
    const BarsSignatures signaturesBefore = signatures();
    const std::vector<double> before = content();

    ASSERT_TRUE(MBarsProcessor::processBars(root.get(), 5, 2, BarsOperation::kInsert, 3, 4));
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(content(), (std::vector<double>{1000.0, 7680.0 + 2880.0, 9600.0 + 2880.0}));
    EXPECT_EQ(signatures(), (BarsSignatures{{0.0, 4, 4}, {7680.0, 3, 4}, {10560.0, 4, 4}}));

    history().undo();
    EXPECT_EQ(content(), before);
    EXPECT_EQ(signatures(), signaturesBefore);
    history().redo();
    EXPECT_EQ(content(), (std::vector<double>{1000.0, 10560.0, 12480.0}));
}

TEST_F(BarsOperationTest, DeletingBarsThreeAndFourMovesLaterContentBack) {
    ASSERT_TRUE(tempo && signature);
    addContent({1000.0, 4000.0, 7680.0, 9000.0});
    ASSERT_TRUE(MBarsProcessor::processBars(root.get(), 3, 2, BarsOperation::kDelete, 4, 4));
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(content(), (std::vector<double>{1000.0, 7680.0 - 3840.0, 9000.0 - 3840.0}));
    EXPECT_EQ(signatures(), (BarsSignatures{{0.0, 4, 4}}));
    history().undo();
    EXPECT_EQ(content(), (std::vector<double>{1000.0, 4000.0, 7680.0, 9000.0}));
}

TEST_F(BarsOperationTest, ReplacingInsertsOrDeletesTheDifferenceBehindTheBars) {
    ASSERT_TRUE(tempo && signature);
    struct Case {
        const char* label;
        int numerator;
        int denominator;
        double movedBy;  // for content from bar 5 on
    };
    const Case cases[] = {
        {"longer 6/4", 6, 4, 2.0 * 960.0},
        {"shorter 2/4", 2, 4, -2.0 * 960.0},
        {"same length 2/2: only the signatures change", 2, 2, 0.0},
    };
    addContent({1000.0, 7680.0, 9000.0});
    for (const Case& c : cases) {
        history().clear();
        ASSERT_TRUE(MBarsProcessor::processBars(root.get(), 3, 2, BarsOperation::kReplace, c.numerator,
                                                c.denominator))
            << c.label;
        EXPECT_EQ(content(), (std::vector<double>{1000.0, 7680.0 + c.movedBy, 9000.0 + c.movedBy}))
            << c.label;
        const double barLength = 1920.0 * c.numerator / c.denominator;
        EXPECT_EQ(signatures(), (BarsSignatures{{0.0, 4, 4},
                                                {3840.0, c.numerator, c.denominator},
                                                {3840.0 + 2.0 * barLength, 4, 4}}))
            << c.label;
        history().undo();
        EXPECT_EQ(content(), (std::vector<double>{1000.0, 7680.0, 9000.0})) << c.label;
        EXPECT_EQ(signatures(), (BarsSignatures{{0.0, 4, 4}})) << c.label;
    }
}

TEST_F(BarsOperationTest, BadRequestsChangeNothing) {
    ASSERT_TRUE(tempo && signature);
    struct Case {
        const char* label;
        std::int32_t shownBar;
        std::int32_t count;
        std::int32_t operation;
        std::int32_t numerator;
        std::int32_t denominator;
        std::int32_t barOffset;
    };
    const Case cases[] = {
        {"operation 4", 3, 1, 4, 4, 4, 0},
        {"operation -1", 3, 1, -1, 4, 4, 0},
        {"no bars", 3, 0, BarsOperation::kInsert, 4, 4, 0},
        {"more than 500 bars", 3, 501, BarsOperation::kInsert, 4, 4, 0},
        {"numerator 0", 3, 1, BarsOperation::kInsert, 0, 4, 0},
        {"denominator 0", 3, 1, BarsOperation::kReplace, 4, 0, 0},
        {"denominator 3", 3, 1, BarsOperation::kReinterpret, 4, 3, 0},
        {"before the first bar", 0, 1, BarsOperation::kDelete, 4, 4, 0},
        {"before the first bar with an offset", 1, 1, BarsOperation::kInsert, 4, 4, 1},
    };
    addContent({1000.0, 7680.0});
    for (const Case& c : cases) {
        EXPECT_FALSE(MBarsProcessor::processBars(root.get(), c.shownBar, c.count, c.operation,
                                                 c.numerator, c.denominator, c.barOffset))
            << c.label;
        EXPECT_EQ(undoSteps(), 0) << c.label;
        EXPECT_EQ(content(), (std::vector<double>{1000.0, 7680.0})) << c.label;
        EXPECT_EQ(signatures(), (BarsSignatures{{0.0, 4, 4}})) << c.label;
    }
    EXPECT_FALSE(MBarsProcessor::processBars(nullptr, 3, 1, BarsOperation::kInsert, 4, 4));
}

TEST_F(BarsOperationTest, ShownBarsCountFromTheBarOffset) {
    ASSERT_TRUE(tempo && signature);
    // Bar offset -1: shown bar 0 is the first bar, so inserting there moves everything.
    addContent({0.0, 1920.0});
    ASSERT_TRUE(MBarsProcessor::processBars(root.get(), 0, 1, BarsOperation::kInsert, 4, 4, -1));
    EXPECT_EQ(content(), (std::vector<double>{1920.0, 3840.0}));
}

TEST_F(BarsOperationTest, TestRunsWithABarsOperationChangeNothing) {
    ASSERT_TRUE(tempo && signature);
    addContent({1000.0, 7680.0});
    addSignatures({{7680.0, 3, 4}});
    setTempi({{0.0, 120.0, 0}, {3840.0, 100.0, 0}});
    const BarsTempi tempiBefore = tempi();
    BarsOperation bars(2, 4, 3, 4, BarsOperation::kInsert);
    MCommandPreparer preparer(root.get(), nullptr, false);
    MInsertTimeAction insert(&preparer, tempo->ppqToSeconds(3840.0), 1.5, true, nullptr, true, &bars);
    CmRef<MContext> top(new MContext(root.get()));
    visitNode(root->getNode(), top.get(), insert);
    MDeleteTimeAction remove(&preparer, tempo->ppqToSeconds(3840.0), 1.5, true, nullptr, true, &bars);
    visitNode(root->getNode(), top.get(), remove);
    EXPECT_TRUE(preparer.isEmpty());
    EXPECT_EQ(content(), (std::vector<double>{1000.0, 7680.0}));
    EXPECT_EQ(signatures(), (BarsSignatures{{0.0, 4, 4}, {7680.0, 3, 4}}));
    EXPECT_EQ(tempi(), tempiBefore);
    EXPECT_EQ(undoSteps(), 0);
}

// --- reinterpret ---

TEST_F(BarsOperationTest, ReinterpretingKeepsEverySecondAndScalesTheTempoOfTheBars) {
    ASSERT_TRUE(tempo && signature);
    struct Case {
        const char* label;
        std::vector<BarsTempoRow> tempi;
    };
    // Bars 2 to 5 (ticks 1920..9600) become 3/4 (1920..7680).
    const Case cases[] = {
        {"one tempo", {{0.0, 120.0, 0}}},
        {"a jump inside and one behind", {{0.0, 120.0, 0}, {4800.0, 100.0, 0}, {12000.0, 140.0, 0}}},
        {"a ramp across inner bar lines", {{0.0, 120.0, 0}, {2400.0, 120.0, 0}, {6000.0, 80.0, 1}}},
        {"a tempo on the old end", {{0.0, 90.0, 0}, {9600.0, 150.0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MRoot> fresh(new MRoot(nullptr));
        root = fresh;
        root->activate();
        root->setLength(100000.0);
        tempo = root->getTempoTrack();
        signature = root->getSignatureTrack();
        track = new MTestTrackEvent("Content");
        ASSERT_TRUE(root->getNode()->addEvent(track));
        track->setTimeDomain(
            TTimeDomain(root->getTempoTrackInterface(), root->getSignatureTrackInterface()));
        setTempi(c.tempi);
        addContent({500.0, 1920.0, 2500.0, 4000.0, 5760.0, 9000.0, 9600.0, 10000.0, 15000.0});
        const std::vector<double> secondsBefore = contentSeconds();
        const std::vector<double> ticksBefore = content();
        const BarsTempi tempiBefore = tempi();
        const double tempoInBar = tempo->getTempo(3000.0);
        const double tempoBehind = tempo->getTempo(12500.0);

        ASSERT_TRUE(MBarsProcessor::processBars(root.get(), 2, 4, BarsOperation::kReinterpret, 3, 4));
        EXPECT_EQ(undoSteps(), 1);
        const std::vector<double> secondsAfter = contentSeconds();
        ASSERT_EQ(secondsAfter.size(), secondsBefore.size());
        for (std::size_t i = 0; i < secondsBefore.size(); ++i)
            EXPECT_NEAR(secondsAfter[i], secondsBefore[i], 1e-6) << "event " << i;
        EXPECT_EQ(signatures(), (BarsSignatures{{0.0, 4, 4}, {1920.0, 3, 4}, {7680.0, 4, 4}}));
        EXPECT_NEAR(tempo->getTempo(1920.0 + (3000.0 - 1920.0) * 0.75), tempoInBar * 0.75, 0.01);
        EXPECT_NEAR(tempo->getTempo(12500.0 - 1920.0), tempoBehind, 0.01);
        EXPECT_TRUE(track->getTimeDomain().isMusical());
        EXPECT_EQ(track->intAttributeById(mEventAttributeId("TDch")), 0);

        history().undo();
        const std::vector<double> ticksUndone = content();
        ASSERT_EQ(ticksUndone.size(), ticksBefore.size());
        for (std::size_t i = 0; i < ticksBefore.size(); ++i)
            EXPECT_NEAR(ticksUndone[i], ticksBefore[i], 1e-6) << "event " << i;
        EXPECT_EQ(tempi(), tempiBefore);
        EXPECT_EQ(signatures(), (BarsSignatures{{0.0, 4, 4}}));
        EXPECT_TRUE(track->getTimeDomain().isMusical());
        MReplaceCommand::runEndOfChange(root.get());
        history().clear();
    }
}

// --- process tempo ---

TEST_F(BarsOperationTest, ProcessTempoScalesTheRangeAndAddsBorderEvents) {
    ASSERT_TRUE(tempo && signature);
    struct Case {
        const char* label;
        std::vector<BarsTempoRow> tempi;
        double left;
        double right;
        double factor;
        BarsTempi after;
        std::int32_t steps;
    };
    const Case cases[] = {
        {"borders added, jump at the end left alone",
         {{0.0, 120.0, 0}, {3840.0, 100.0, 0}, {7680.0, 80.0, 0}},
         1920.0, 5760.0, 2.0,
         {{0.0, 120.0, 0}, {1920.0, 240.0, 0}, {3840.0, 200.0, 0}, {5760.0, 100.0, 0}, {7680.0, 80.0, 0}},
         2},
        {"a ramp ending on the right border is scaled",
         {{0.0, 120.0, 0}, {3840.0, 60.0, 1}},
         0.0, 3840.0, 2.0,
         {{0.0, 240.0, 0}, {3840.0, 120.0, 1}},
         1},
        {"a border within 0.1 ticks counts as standing there",
         {{0.0, 120.0, 0}, {1920.05, 100.0, 0}, {3840.0, 90.0, 0}},
         1920.0, 3840.0, 0.5,
         {{0.0, 120.0, 0}, {1920.05, 50.0, 0}, {3840.0, 90.0, 0}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MRoot> fresh(new MRoot(nullptr));
        root = fresh;
        root->activate();
        tempo = root->getTempoTrack();
        setTempi(c.tempi);
        const BarsTempi before = tempi();
        const double secondsBefore = tempo->ppqToSeconds(c.right) - tempo->ppqToSeconds(c.left);
        ASSERT_TRUE(MBarsProcessor::processTempo(tempo, c.left, c.right, c.factor));
        EXPECT_EQ(tempi(), c.after);
        EXPECT_EQ(undoSteps(), c.steps);
        // The range gets shorter by the factor (up to a border event's 0.1 ticks).
        EXPECT_NEAR(tempo->ppqToSeconds(c.right) - tempo->ppqToSeconds(c.left), secondsBefore / c.factor, 1e-4);
        for (std::int32_t i = 0; i < c.steps; ++i) history().undo();
        EXPECT_EQ(tempi(), before);
        history().clear();
    }
}

TEST_F(BarsOperationTest, ProcessTempoRefusesBadRangesAndFactors) {
    ASSERT_TRUE(tempo && signature);
    setTempi({{0.0, 120.0, 0}, {3840.0, 100.0, 0}});
    const BarsTempi before = tempi();
    struct Case {
        const char* label;
        double left;
        double right;
        double factor;
    };
    const Case cases[] = {
        {"right at left", 1920.0, 1920.0, 2.0},
        {"right before left", 3840.0, 1920.0, 2.0},
        {"factor 0", 0.0, 1920.0, 0.0},
        {"negative factor", 0.0, 1920.0, -2.0},
        {"factor not a number", 0.0, 1920.0, std::nan("")},
        {"left not finite", -INFINITY, 1920.0, 2.0},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(MBarsProcessor::processTempo(tempo, c.left, c.right, c.factor)) << c.label;
        EXPECT_EQ(tempi(), before) << c.label;
        EXPECT_EQ(undoSteps(), 0) << c.label;
    }
    EXPECT_FALSE(MBarsProcessor::processTempo(nullptr, 0.0, 1920.0, 2.0));
}

// --- the bars dialog's values ---

class BarsDialogValuesTest : public ::testing::Test {
protected:
    BarsDialogValuesTest() {
        // 4/4 for bars 1-4, 3/4 from bar 5 (tick 7680).
        CmRef<MAccessor> writer(track->getNode()->createAccessor(MAccessor::kUnlocked));
        writer->add(new MTimeSignatureEvent(7680, 3, 4));
    }
    CmRef<MSignatureTrackEvent> track{new MSignatureTrackEvent(4, 4)};
};

TEST_F(BarsDialogValuesTest, OpeningTakesBarsFromPositionLocatorsAndEnd) {
    struct Case {
        const char* label;
        std::int32_t offset;
        double position;
        double left;
        double right;
        std::int32_t barPosition;
        std::int32_t barsToProcess;
        std::int32_t projectBarEnd;
    };
    // Project end at 7680 + 10 x 1440: bar index 14, shown 15 without offset.
    const Case cases[] = {
        {"position between the locators", 0, 4000.0, 3840.0, 9120.0, 3, 3, 15},
        {"position on the right locator", 0, 9120.0, 3840.0, 9120.0, 6, 1, 15},
        {"position before the locators", 0, 0.0, 3840.0, 9120.0, 1, 1, 15},
        {"bar offset -1", -1, 4000.0, 3840.0, 9120.0, 2, 3, 14},
    };
    for (const Case& c : cases) {
        BarsDialogValues values(track.get(), c.offset, c.position, c.left, c.right, 7680.0 + 14400.0);
        EXPECT_EQ(values.getBarPosition(), c.barPosition) << c.label;
        EXPECT_EQ(values.getBarsToProcess(), c.barsToProcess) << c.label;
        EXPECT_EQ(values.getBarPosition2(), c.barPosition + c.barsToProcess) << c.label;
        EXPECT_EQ(values.getProjectBarEnd(), c.projectBarEnd) << c.label;
        EXPECT_EQ(values.getBarPositionMax(), c.projectBarEnd + 500) << c.label;
        EXPECT_EQ(values.getBarPositionMin(), c.offset + 1) << c.label;
        EXPECT_EQ(values.getNumerator(), 3) << c.label;
        EXPECT_EQ(values.getDenominator(), 4) << c.label;
    }
}

TEST_F(BarsDialogValuesTest, ValueChangesKeepTheOthersConsistent) {
    BarsDialogValues values(track.get(), 0, 0.0, 0.0, 0.0, 7680.0 + 14400.0);
    values.setBarPosition(3);
    EXPECT_EQ(values.getNumerator(), 4);
    values.setBarsToProcess(4);
    EXPECT_EQ(values.getBarPosition2(), 7);
    values.setBarPosition(6);
    EXPECT_EQ(values.getNumerator(), 3);  // bar 6 lies in 3/4
    EXPECT_EQ(values.getBarPosition2(), 10);
    values.setBarPosition(40);  // beyond the end bar: back to it
    EXPECT_EQ(values.getBarPosition(), 15);

    values.setBarPosition(3);
    struct Case {
        std::int32_t barPosition2;
        std::int32_t shown;
        std::int32_t count;
    };
    const Case cases[] = {{8, 8, 5}, {3, 4, 1}, {1, 4, 1}, {503, 503, 500}, {516, 503, 500}};
    for (const Case& c : cases) {
        values.setBarPosition2(c.barPosition2);
        EXPECT_EQ(values.getBarPosition2(), c.shown) << c.barPosition2;
        EXPECT_EQ(values.getBarsToProcess(), c.count) << c.barPosition2;
    }
    values.setBarsToProcess(0);
    EXPECT_EQ(values.getBarsToProcess(), 1);
    values.setBarsToProcess(900);
    EXPECT_EQ(values.getBarsToProcess(), 500);

    values.setProjectBarEnd(3);
    EXPECT_EQ(values.getProjectBarEnd(), 15);
    EXPECT_FALSE(values.setSignature(5, 3));
    EXPECT_FALSE(values.setSignature(0, 4));
    EXPECT_TRUE(values.setSignature(7, 8));
    EXPECT_EQ(values.getNumerator(), 7);
}

TEST_F(BarsDialogValuesTest, TheListMapsToOperationsAndDeletingNeedsNoSignature) {
    BarsDialogValues values(track.get(), 0, 0.0, 0.0, 0.0, 7680.0);
    const std::int32_t expected[] = {BarsOperation::kInsert, BarsOperation::kDelete,
                                     BarsOperation::kReinterpret, BarsOperation::kReplace};
    for (std::int32_t index = 0; index < 4; ++index) {
        values.setOperationIndex(index);
        EXPECT_EQ(values.getOperation(), expected[index]) << index;
        EXPECT_EQ(values.isSignatureEnabled(), index != 1) << index;
    }
    EXPECT_STREQ(BarsDialogValues::operationName(2), "Reinterpret Bars");
    EXPECT_EQ(BarsDialogValues::operationName(4), nullptr);
}

// --- the process-tempo dialog's values ---

class ProcessTempoValuesTest : public ProcessorFixture {
protected:
    ProcessTempoValuesTest() {
        root->activate();
        track = root->getTempoTrack();
    }
    ~ProcessTempoValuesTest() override { closeProcessor(); }

    CmRef<FDefaultPool> pool{new FDefaultPool};
    CmRef<MRoot> root{new MRoot(nullptr)};
    MTempoTrackEvent* track = nullptr;  // the root's
};

TEST_F(ProcessTempoValuesTest, TheTimeFormatComesFromTheDefaultsAndIsStoredThere) {
    {
        ProcessTempoValues values(track, *pool, 0.0, 1920.0);
        EXPECT_EQ(values.getTimeFormat(), 1);
        Krelthorn::int32 stored = -1;
        EXPECT_TRUE(pool->queryInt("ProcessTempoDefaults", "TimeFormat", stored));
        EXPECT_EQ(stored, 1);
        values.setTimeFormat(TTimeDomain::kMusical);
        values.setTimeFormat(99);  // unknown: ignored
        EXPECT_EQ(values.getTimeFormat(), TTimeDomain::kMusical);
    }
    ProcessTempoValues again(track, *pool, 0.0, 1920.0);
    EXPECT_EQ(again.getTimeFormat(), TTimeDomain::kMusical);
    EXPECT_DOUBLE_EQ(again.getCurrentLength(), 1920.0);
}

TEST_F(ProcessTempoValuesTest, LengthEndAndScalerFollowEachOther) {
    // 120 BPM: 1920 ticks are 2 seconds.
    ProcessTempoValues values(track, *pool, 1920.0, 3840.0);
    EXPECT_DOUBLE_EQ(values.getLeftTime(), 2.0);
    EXPECT_DOUBLE_EQ(values.getCurrentLength(), 2.0);
    EXPECT_DOUBLE_EQ(values.getNewEndTime(), 4.0);
    EXPECT_FALSE(values.canProcess());

    values.setNewLength(1.0);
    EXPECT_DOUBLE_EQ(values.getScaler(), 2.0);
    EXPECT_DOUBLE_EQ(values.getNewEndTime(), 3.0);
    EXPECT_TRUE(values.canProcess());
    values.setNewLength(0.0);
    EXPECT_DOUBLE_EQ(values.getScaler(), 1.0);

    values.setNewEndTime(6.0);
    EXPECT_DOUBLE_EQ(values.getScaler(), 0.5);
    EXPECT_DOUBLE_EQ(values.getNewLength(), 4.0);
    values.setNewLength(100.0);  // beyond the range: 0.2
    EXPECT_DOUBLE_EQ(values.getScaler(), 0.2);

    values.setScaler(4.0);
    EXPECT_DOUBLE_EQ(values.getNewLength(), 0.5);
    values.setScaler(9.0);
    EXPECT_DOUBLE_EQ(values.getScaler(), 5.0);

    values.setRightTime(5.0);  // a position change resets the scaler
    EXPECT_DOUBLE_EQ(values.getRight(), 4800.0);
    EXPECT_DOUBLE_EQ(values.getScaler(), 1.0);
}

TEST_F(ProcessTempoValuesTest, AnEndAtOrBeforeTheStartIsIgnored) {
    ProcessTempoValues values(track, *pool, 1920.0, 3840.0);
    values.setScaler(2.0);
    for (double end : {2.0, 1.0, -3.0, std::nan("")}) {
        values.setNewEndTime(end);
        EXPECT_DOUBLE_EQ(values.getScaler(), 2.0) << end;
        EXPECT_TRUE(std::isfinite(values.getNewLength())) << end;
    }
    values.setNewLength(-1.0);
    EXPECT_DOUBLE_EQ(values.getScaler(), 2.0);
}

TEST_F(ProcessTempoValuesTest, ProcessIsOfferedOnlyForARangeAndAScaler) {
    ProcessTempoValues empty(track, *pool, 3840.0, 1920.0);  // right raised to left
    EXPECT_DOUBLE_EQ(empty.getRight(), 3840.0);
    empty.setScaler(2.0);
    EXPECT_FALSE(empty.canProcess());
    EXPECT_FALSE(empty.process(track));

    ProcessTempoValues values(track, *pool, 0.0, 1920.0);
    EXPECT_FALSE(values.process(track));  // scaler 1
    values.setScaler(2.0);
    ASSERT_TRUE(values.process(track));
    EXPECT_NEAR(track->getTempo(960.0), 240.0, 0.01);
    EXPECT_DOUBLE_EQ(values.getScaler(), 1.0);
    EXPECT_NEAR(values.getCurrentLength(), 1.0, 1e-9);
}
