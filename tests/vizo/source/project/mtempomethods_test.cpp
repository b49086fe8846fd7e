#include "vizo/source/project/mtempomethods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/gui/gactionprocessor.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mbarsoperation.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtransfer.h"

namespace {

struct TstrTempo {
    double start;
    double bpm;
    std::int32_t type;
    bool operator==(const TstrTempo& other) const {
        return std::fabs(start - other.start) < 1e-6 && std::fabs(bpm - other.bpm) < 1e-3 &&
               type == other.type;
    }
};

std::ostream& operator<<(std::ostream& out, const TstrTempo& tempo) {
    return out << "{" << tempo.start << " " << tempo.bpm << (tempo.type == MTempoEvent::kRamp ? " ramp}" : " jump}");
}

struct TstrSignature {
    std::int64_t position;
    std::int32_t numerator;
    std::int32_t denominator;
    bool operator==(const TstrSignature& other) const {
        return position == other.position && numerator == other.numerator &&
               denominator == other.denominator;
    }
};

std::ostream& operator<<(std::ostream& out, const TstrSignature& signature) {
    return out << "{" << signature.position << " " << signature.numerator << "/" << signature.denominator << "}";
}

using TstrTempi = std::vector<TstrTempo>;
using TstrSignatures = std::vector<TstrSignature>;

constexpr std::int32_t kTstrJump = MTempoEvent::kJump;
constexpr std::int32_t kTstrRamp = MTempoEvent::kRamp;

}  // namespace

// A project (120 BPM, 4/4) with edit contexts on its tempo and signature tracks. Edits
// go through a preparer and are submitted to the project's history.
// Public, so that the test runs of a table can reach it from plain functions.
class TempoMethodsTest : public ProcessorFixture {
public:
    TempoMethodsTest() {
        root->activate();
        MContext top(root.get());
        tempoContext = CmRef<MContext>(new MContext(top, tempo()));
        signatureContext = CmRef<MContext>(new MContext(top, signature()));
    }
    ~TempoMethodsTest() override {
        MReplaceCommand::runEndOfChange(root.get());
        tempoContext = CmRef<MContext>();
        signatureContext = CmRef<MContext>();
        closeProcessor();
    }

    MTempoTrackEvent* tempo() const { return root->getTempoTrack(); }
    MSignatureTrackEvent* signature() const { return root->getSignatureTrack(); }
    GActionProcessor& history() { return *root->getActionProcessor(); }

    // Replaces the tempo events (the first at tick 0 included).
    void setTempi(const TstrTempi& tempi) {
        CmRef<MAccessor> writer(tempo()->getNode()->createAccessor(MAccessor::kWrite));
        writer->removeAll();
        for (const TstrTempo& t : tempi) ASSERT_TRUE(writer->add(new MTempoEvent(t.start, t.bpm, t.type)));
    }
    TstrTempi tempi() const {
        TstrTempi seen;
        MDataNode* node = tempo()->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            auto* event = static_cast<MTempoEvent*>(node->getEvent(i));
            seen.push_back({event->getStart(), event->getBpm(), event->getTempoType()});
        }
        return seen;
    }
    // Adds signatures after the 4/4 at 0, in position order (so that the accessor's bar
    // keeping moves nothing).
    void addSignatures(const TstrSignatures& list) {
        CmRef<MAccessor> writer(signature()->getNode()->createAccessor(MAccessor::kWrite));
        for (const TstrSignature& s : list)
            ASSERT_TRUE(writer->add(new MTimeSignatureEvent(s.position, static_cast<std::int16_t>(s.numerator),
                                                            static_cast<std::int16_t>(s.denominator))));
    }
    TstrSignatures signatures() const {
        TstrSignatures seen;
        MDataNode* node = signature()->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            auto* event = static_cast<MTimeSignatureEvent*>(node->getEvent(i));
            seen.push_back({event->getPosition(), event->getNumeratorValue(), event->getDenominatorValue()});
        }
        return seen;
    }

    double seconds(double ticks) const { return tempo()->ppqToSeconds(ticks); }
    // The pair an insert-time action hands over: ticks, then global seconds.
    struct Pair {
        MRange ranges[2];
    };
    Pair pairOf(double fromTicks, double toTicks) const {
        return {{MRange(fromTicks, toTicks), MRange(seconds(fromTicks), seconds(toTicks))}};
    }

    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MContext> tempoContext;
    CmRef<MContext> signatureContext;
    MTempoTrackEditMethods& tempoMethods = *MTempoTrackEditMethods::instance();
    MSignatureTrackEditMethods& signatureMethods = *MSignatureTrackEditMethods::instance();
};

TEST_F(TempoMethodsTest, ContextConvertsThroughTheProjectTempo) {
    // Every other test relies on the tracks' contexts counting ticks at 120 BPM.
    EXPECT_NEAR(tempoContext->globalToLocal(1.0), 960.0, 1e-6);
    EXPECT_NEAR(signatureContext->globalToLocal(0.5), 480.0, 1e-6);
}

TEST_F(TempoMethodsTest, StrategiesAcceptOnlyTheirOwnEvents) {
    CmRef<MTempoEvent> tempoEvent(new MTempoEvent(0.0, 100.0, kTstrJump));
    CmRef<MTimeSignatureEvent> signatureEvent(new MTimeSignatureEvent(0, 3, 4));
    EXPECT_TRUE(tempoMethods.acceptsEvent(tempoEvent.get(), tempoContext.get()));
    EXPECT_FALSE(tempoMethods.acceptsEvent(signatureEvent.get(), tempoContext.get()));
    EXPECT_TRUE(signatureMethods.acceptsEvent(signatureEvent.get(), signatureContext.get()));
    EXPECT_FALSE(signatureMethods.acceptsEvent(tempoEvent.get(), signatureContext.get()));
    EXPECT_FALSE(tempoMethods.acceptsEvent(nullptr, tempoContext.get()));
    EXPECT_FALSE(signatureMethods.acceptsEvent(nullptr, signatureContext.get()));
    EXPECT_FALSE(tempoMethods.deletesOverlaps());
    EXPECT_FALSE(signatureMethods.deletesOverlaps());
}

TEST_F(TempoMethodsTest, StrategiesHandleNoActionYet) {
    // Without their dialogs neither strategy claims an action, not even in a check.
    for (bool checkOnly : {true, false}) {
        EXPECT_EQ(tempoMethods.handleAction(tempo(), nullptr, checkOnly), 0);
        EXPECT_EQ(signatureMethods.handleAction(signature(), nullptr, checkOnly), 0);
    }
}

// --- tempo: delete time ---

TEST_F(TempoMethodsTest, DeletingTimeFromTickZeroChangesTheFirstTempoButNeverMovesIt) {
    struct Case {
        const char* label;
        TstrTempi before;
        double length;  // ticks from 0
        TstrTempi after;
    };
    const Case cases[] = {
        {"jump at the end",
         {{0, 120, kTstrJump}, {960, 90, kTstrJump}, {1920, 60, kTstrJump}},
         960,
         {{0, 90, kTstrJump}, {960, 60, kTstrJump}}},
        {"jump after the end",
         {{0, 120, kTstrJump}, {960, 90, kTstrJump}, {1920, 60, kTstrJump}},
         480,
         {{0, 120, kTstrJump}, {480, 90, kTstrJump}, {1440, 60, kTstrJump}}},
        // The ramp carries on from the tempo it had reached at the end.
        {"into a ramp",
         {{0, 120, kTstrJump}, {1920, 60, kTstrRamp}},
         960,
         {{0, 90, kTstrJump}, {960, 60, kTstrRamp}}},
    };
    for (const Case& c : cases) {
        setTempi(c.before);
        MTempoEvent* first = static_cast<MTempoEvent*>(tempo()->getNode()->getEvent(0));
        MCommandPreparer preparer(root.get(), nullptr, false);
        ASSERT_TRUE(tempoMethods.deleteTime(&preparer, tempoContext.get(), 0.0, seconds(c.length), false,
                                            true, nullptr, nullptr))
            << c.label;
        ASSERT_TRUE(preparer.submit("Delete Time")) << c.label;
        EXPECT_EQ(tempi(), c.after) << c.label;
        EXPECT_EQ(tempo()->getNode()->getEvent(0), first) << c.label << ": the first event was replaced";
        history().undo();
        EXPECT_EQ(tempi(), c.before) << c.label << " (undo)";
    }
}

TEST_F(TempoMethodsTest, DeletingTheMiddleOfARampLeavesAPairAtTheCut) {
    setTempi({{0, 120, kTstrJump}, {1920, 60, kTstrRamp}});
    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(tempoMethods.deleteTime(&preparer, tempoContext.get(), seconds(480),
                                        seconds(1440) - seconds(480), false, true, nullptr, nullptr));
    ASSERT_TRUE(preparer.submit("Delete Time"));
    // The ramp up to the start's tempo (105), then a jump to the end's (75), and the rest
    // of the ramp 960 ticks earlier.
    const TstrTempi expected = {{0, 120, kTstrJump},
                                {480 - 0.0001, 105, kTstrRamp},
                                {480 + 0.0001, 75, kTstrJump},
                                {960, 60, kTstrRamp}};
    EXPECT_EQ(tempi(), expected);
    EXPECT_NEAR(tempo()->tempoAtPpq(240), 112.5, 1e-3);
    EXPECT_NEAR(tempo()->tempoAtPpq(720), 67.5, 1e-3);
}

TEST_F(TempoMethodsTest, DeletingTimeWithAJumpInsideContinuesWithTheTempoOfTheEnd) {
    setTempi({{0, 120, kTstrJump}, {1000, 90, kTstrJump}, {3000, 60, kTstrJump}});
    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(tempoMethods.deleteTime(&preparer, tempoContext.get(), seconds(500),
                                        seconds(2000) - seconds(500), false, true, nullptr, nullptr));
    ASSERT_TRUE(preparer.submit("Delete Time"));
    EXPECT_EQ(tempi(), (TstrTempi{{0, 120, kTstrJump}, {500, 90, kTstrJump}, {1500, 60, kTstrJump}}));
}

TEST_F(TempoMethodsTest, DeletingTimeBehindEveryTempoEventIsNoRefusal) {
    // A false would stop the time edit of the whole project.
    setTempi({{0, 120, kTstrJump}, {960, 90, kTstrJump}});
    const TstrTempi before = tempi();
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_TRUE(tempoMethods.deleteTime(&preparer, tempoContext.get(), seconds(1920), 1.0, false, true, nullptr,
                                        nullptr));
    EXPECT_TRUE(preparer.isEmpty());
    EXPECT_EQ(tempi(), before);
}

// --- tempo: insert time ---

TEST_F(TempoMethodsTest, InsertingTimeBeforeARampKeepsItsShape) {
    struct Case {
        const char* label;
        TstrTempi before;
        double at;
    };
    const Case cases[] = {
        {"inside the ramp", {{0, 120, kTstrJump}, {1920, 60, kTstrRamp}}, 960},
        {"on a jump before the ramp", {{0, 120, kTstrJump}, {960, 100, kTstrJump}, {1920, 60, kTstrRamp}}, 960},
        {"on a ramp before a ramp", {{0, 120, kTstrJump}, {960, 100, kTstrRamp}, {1920, 60, kTstrRamp}}, 960},
        {"on the first event", {{0, 120, kTstrJump}, {1920, 60, kTstrRamp}}, 0},
    };
    const double inserted = 960;
    for (const Case& c : cases) {
        setTempi(c.before);
        std::vector<double> original;
        for (double x = 0; x <= 2400; x += 120) original.push_back(tempo()->tempoAtPpq(x));
        const double held = tempo()->tempoAtPpq(c.at);

        MCommandPreparer preparer(root.get(), nullptr, false);
        const Pair pair = pairOf(c.at, c.at + inserted);
        ASSERT_TRUE(tempoMethods.insertTime(&preparer, tempoContext.get(), pair.ranges, false, true,
                                            nullptr, nullptr))
            << c.label;
        ASSERT_TRUE(preparer.submit("Insert Time")) << c.label;
        for (std::size_t i = 0; i < original.size(); ++i) {
            const double x = 120.0 * static_cast<double>(i);
            if (x < c.at) EXPECT_NEAR(tempo()->tempoAtPpq(x), original[i], 1e-3) << c.label << " before, " << x;
            else EXPECT_NEAR(tempo()->tempoAtPpq(x + inserted), original[i], 1e-3) << c.label << " moved, " << x;
        }
        for (double x = c.at; x < c.at + inserted; x += 240)
            EXPECT_NEAR(tempo()->tempoAtPpq(x), held, 1e-3) << c.label << " held, " << x;
        EXPECT_EQ(tempi().front(), c.before.front()) << c.label << ": the first event changed";
        history().undo();
        EXPECT_EQ(tempi(), c.before) << c.label << " (undo)";
    }
}

TEST_F(TempoMethodsTest, InsertingTimeMovesOnlyTheEventsAfterThePoint) {
    setTempi({{0, 120, kTstrJump}, {960, 100, kTstrJump}, {1920, 80, kTstrJump}});
    MCommandPreparer preparer(root.get(), nullptr, false);
    const Pair pair = pairOf(960, 1440);
    ASSERT_TRUE(tempoMethods.insertTime(&preparer, tempoContext.get(), pair.ranges, false, true, nullptr, nullptr));
    ASSERT_TRUE(preparer.submit("Insert Time"));
    EXPECT_EQ(tempi(), (TstrTempi{{0, 120, kTstrJump}, {960, 100, kTstrJump}, {2400, 80, kTstrJump}}));
}

// --- test runs ---

TEST_F(TempoMethodsTest, TimeEditsInTestModeAnswerWithoutChangingAnything) {
    setTempi({{0, 120, kTstrJump}, {1920, 90, kTstrJump}});
    addSignatures({{3840, 3, 4}});
    const TstrTempi tempiBefore = tempi();
    const TstrSignatures signaturesBefore = signatures();
    struct Case {
        const char* label;
        bool expected;
        bool (*run)(TempoMethodsTest& t, MCommandPreparer& preparer);
    };
    const Case cases[] = {
        {"tempo insert before an event", true,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             const Pair pair = t.pairOf(960, 1920);
             return t.tempoMethods.insertTime(&p, t.tempoContext.get(), pair.ranges, true, true, nullptr, nullptr);
         }},
        {"tempo insert after every event", false,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             const Pair pair = t.pairOf(3840, 4800);
             return t.tempoMethods.insertTime(&p, t.tempoContext.get(), pair.ranges, true, true, nullptr, nullptr);
         }},
        {"tempo delete before an event", true,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             return t.tempoMethods.deleteTime(&p, t.tempoContext.get(), 0.0, 0.5, true, true, nullptr, nullptr);
         }},
        {"tempo delete after every event", false,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             return t.tempoMethods.deleteTime(&p, t.tempoContext.get(), 5.0, 1.0, true, true, nullptr, nullptr);
         }},
        {"signature insert over bars", true,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             const Pair pair = t.pairOf(0, 3840);
             return t.signatureMethods.insertTime(&p, t.signatureContext.get(), pair.ranges, true, true, nullptr,
                                                  nullptr);
         }},
        {"signature insert inside one bar", false,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             const Pair pair = t.pairOf(100, 900);
             return t.signatureMethods.insertTime(&p, t.signatureContext.get(), pair.ranges, true, true, nullptr,
                                                  nullptr);
         }},
        {"signature delete before a signature", true,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             return t.signatureMethods.deleteTime(&p, t.signatureContext.get(), 0.0, 1.0, true, true, nullptr,
                                                  nullptr);
         }},
        {"signature delete after every signature", false,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             return t.signatureMethods.deleteTime(&p, t.signatureContext.get(), t.seconds(5760), 1.0, true, true,
                                                  nullptr, nullptr);
         }},
        {"signature delete range", true,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             return t.signatureMethods.deleteRange(&p, t.signatureContext.get(), 0.0, t.seconds(3840), true,
                                                   nullptr, false);
         }},
        {"signature bars insert", true,
         [](TempoMethodsTest& t, MCommandPreparer& p) {
             BarsOperation operation(1, 2, 3, 4, BarsOperation::kInsert);
             const Pair pair = t.pairOf(1920, 3360);
             return t.signatureMethods.insertTime(&p, t.signatureContext.get(), pair.ranges, true, true, nullptr,
                                                  &operation);
         }},
    };
    for (const Case& c : cases) {
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_EQ(c.run(*this, preparer), c.expected) << c.label;
        EXPECT_TRUE(preparer.isEmpty()) << c.label;
        EXPECT_EQ(tempi(), tempiBefore) << c.label;
        EXPECT_EQ(signatures(), signaturesBefore) << c.label;
    }
}

// --- tempo: copy and paste ---

TEST_F(TempoMethodsTest, CopyingARangeStartingBetweenEventsBeginsWithTheTempoThere) {
    setTempi({{0, 120, kTstrJump}, {1920, 60, kTstrRamp}, {2880, 100, kTstrJump}});
    CmRef<MTransferTrack> transfer(
        tempoMethods.copyRange(tempoContext.get(), seconds(960), seconds(2880) - seconds(960), 0, 0, nullptr));
    ASSERT_TRUE(transfer);
    TstrTempi copied;
    for (CmIDLink* link = transfer->getEvents().getHead(); link; link = link->getNextLink()) {
        auto* event = static_cast<MTempoEvent*>(static_cast<MEvent*>(link));
        copied.push_back({event->getStart(), event->getBpm(), event->getTempoType()});
        EXPECT_FALSE(event->isPositionLocked());
    }
    // The event at the range end stays out.
    EXPECT_EQ(copied, (TstrTempi{{0, 90, kTstrJump}, {960, 60, kTstrRamp}}));
}

TEST_F(TempoMethodsTest, PastingTempiResumesTheOldTempoAtTheRangeEnd) {
    setTempi({{0, 120, kTstrJump}, {1920, 60, kTstrJump}});
    CmRef<MTransferTrack> transfer(new MTransferTrack());
    transfer->addEvent(new MTempoEvent(0, 90, kTstrJump));
    transfer->addEvent(new MTempoEvent(480, 100, kTstrJump));
    struct Case {
        const char* label;
        std::uint32_t flags;
        TstrTempi after;
    };
    const Case cases[] = {
        {"replace", 0, {{0, 120, kTstrJump}, {960, 90, kTstrJump}, {1440, 100, kTstrJump}, {1920, 60, kTstrJump}}},
        {"insert",
         MEditMethods::kPasteInsertTime,
         {{0, 120, kTstrJump}, {960, 90, kTstrJump}, {1440, 100, kTstrJump}, {1920, 120, kTstrJump},
          {2880, 60, kTstrJump}}},
    };
    for (const Case& c : cases) {
        const TstrTempi before = tempi();
        MCommandPreparer preparer(root.get(), nullptr, false);
        const Pair pair = pairOf(960, 1920);
        ASSERT_TRUE(tempoMethods.pasteRange(&preparer, tempoContext.get(), transfer.get(), pair.ranges, c.flags,
                                            0, nullptr))
            << c.label;
        ASSERT_TRUE(preparer.submit("Paste")) << c.label;
        EXPECT_EQ(tempi(), c.after) << c.label;
        history().undo();
        EXPECT_EQ(tempi(), before) << c.label << " (undo)";
    }
    MCommandPreparer refused(root.get(), nullptr, false);
    const Pair pair = pairOf(960, 1920);
    EXPECT_FALSE(tempoMethods.pasteRange(&refused, tempoContext.get(), transfer.get(), pair.ranges,
                                         MEditMethods::kPasteOnlyAutomation, 0, nullptr));
    EXPECT_TRUE(refused.isEmpty());
}

TEST_F(TempoMethodsTest, PastingAtTickZeroKeepsOneFirstEvent) {
    setTempi({{0, 120, kTstrJump}, {1920, 60, kTstrJump}});
    CmRef<MTransferTrack> transfer(new MTransferTrack());
    transfer->addEvent(new MTempoEvent(0, 90, kTstrJump));
    MCommandPreparer preparer(root.get(), nullptr, false);
    const Pair pair = pairOf(0, 960);
    ASSERT_TRUE(tempoMethods.pasteRange(&preparer, tempoContext.get(), transfer.get(), pair.ranges, 0, 0, nullptr));
    ASSERT_TRUE(preparer.submit("Paste"));
    EXPECT_EQ(tempi(), (TstrTempi{{0, 90, kTstrJump}, {960, 120, kTstrJump}, {1920, 60, kTstrJump}}));
    EXPECT_FALSE(tempo()->getNode()->getEvent(0)->canDelete());
}

// --- signature: insert time ---

TEST_F(TempoMethodsTest, SignatureInsertTimeInsertsWholeBarsOnly) {
    addSignatures({{5760, 3, 4}});
    struct Case {
        const char* label;
        double from;
        double to;
        bool answer;
        TstrSignatures after;
    };
    const Case cases[] = {
        // Nothing to do, but no refusal that would stop the edit of the other tracks.
        {"inside one bar", 100, 900, true, {{0, 4, 4}, {5760, 3, 4}}},
        {"two and a half bars from a bar line", 1920, 6720, true, {{0, 4, 4}, {9600, 3, 4}}},
        {"one bar from mid-bar", 960, 2880, true, {{0, 4, 4}, {7680, 3, 4}}},
    };
    for (const Case& c : cases) {
        const TstrSignatures before = signatures();
        MCommandPreparer preparer(root.get(), nullptr, false);
        const Pair pair = pairOf(c.from, c.to);
        EXPECT_EQ(signatureMethods.insertTime(&preparer, signatureContext.get(), pair.ranges, false, true, nullptr,
                                              nullptr),
                  c.answer)
            << c.label;
        if (c.after == before) {
            EXPECT_TRUE(preparer.isEmpty()) << c.label;
            continue;
        }
        ASSERT_TRUE(preparer.submit("Insert Time")) << c.label;
        EXPECT_EQ(signatures(), c.after) << c.label;
        history().undo();
        EXPECT_EQ(signatures(), before) << c.label << " (undo)";
    }
}

TEST_F(TempoMethodsTest, SignatureEditsRefuseAGivenAccessor) {
    addSignatures({{3840, 3, 4}});
    const TstrSignatures before = signatures();
    MCommandPreparer preparer(root.get(), nullptr, false);
    const Pair pair = pairOf(0, 3840);
    EXPECT_FALSE(signatureMethods.insertTime(&preparer, signatureContext.get(), pair.ranges, false, true,
                                             signature()->getNode()->createAccessor(MAccessor::kRead), nullptr));
    EXPECT_FALSE(signatureMethods.deleteTime(&preparer, signatureContext.get(), 0.0, 1.0, false, true,
                                             signature()->getNode()->createAccessor(MAccessor::kRead), nullptr));
    EXPECT_FALSE(signatureMethods.deleteRange(&preparer, signatureContext.get(), 0.0, 4.0, false,
                                              signature()->getNode()->createAccessor(MAccessor::kRead), false));
    EXPECT_TRUE(preparer.isEmpty());
    EXPECT_EQ(signatures(), before);
}

// --- signature: delete time ---

TEST_F(TempoMethodsTest, DeletingTimeInA34RegionRemovesWholeBarsAndReestablishesTheEndSignature) {
    // Bars 0-1 4/4, 2-6 3/4 (from 3840), 7-8 4/4 (from 11040), 9 on 2/4 (14880).
    const TstrSignatures layout = {{3840, 3, 4}, {11040, 4, 4}, {14880, 2, 4}};
    struct Case {
        const char* label;
        double from;
        double to;
        TstrSignatures after;
        std::int64_t barOfTwoFour;  // bar of the 2/4 signature afterwards
    };
    const Case cases[] = {
        // Nearest bar lines 5280 (bar 3) and 9600 (bar 6): three bars of 3/4 go.
        {"inside the region", 5580, 9800, {{0, 4, 4}, {3840, 3, 4}, {6720, 4, 4}, {10560, 2, 4}}, 6},
        // Bars 3-7 go; the 4/4 inside is removed and comes back where the cut closes.
        {"over the next signature", 5280, 12960, {{0, 4, 4}, {3840, 3, 4}, {5280, 4, 4}, {7200, 2, 4}}, 4},
        // The next signature stood on the end's bar line: it lands on the cut by itself.
        {"up to the next signature", 5280, 11040, {{0, 4, 4}, {3840, 3, 4}, {5280, 4, 4}, {9120, 2, 4}}, 5},
    };
    addSignatures(layout);
    // Each case ends with its undo, which brings the layout back for the next one.
    for (const Case& c : cases) {
        const TstrSignatures before = signatures();
        ASSERT_EQ(before.size(), 4u) << c.label;

        MCommandPreparer preparer(root.get(), nullptr, false);
        ASSERT_TRUE(signatureMethods.deleteTime(&preparer, signatureContext.get(), seconds(c.from),
                                                seconds(c.to) - seconds(c.from), false, true, nullptr, nullptr))
            << c.label;
        ASSERT_TRUE(preparer.submit("Delete Time")) << c.label;
        EXPECT_EQ(signatures(), c.after) << c.label;
        Krelthorn::BarInfo info;
        ASSERT_TRUE(signature()->getBarInfo(static_cast<double>(c.after.back().position), info)) << c.label;
        EXPECT_EQ(info.bar, c.barOfTwoFour) << c.label;
        history().undo();
        EXPECT_EQ(signatures(), before) << c.label << " (undo)";
    }
}

TEST_F(TempoMethodsTest, DeletingTimeFromTickZeroKeepsTheFirstSignature) {
    addSignatures({{3840, 3, 4}, {6720, 4, 4}});
    MTimeSignatureEvent* first = static_cast<MTimeSignatureEvent*>(signature()->getNode()->getEvent(0));
    MCommandPreparer preparer(root.get(), nullptr, false);
    // Bars 0-2 go; the first signature takes the 3/4 in force at the end, and the 4/4
    // that followed moves back by those bars.
    ASSERT_TRUE(signatureMethods.deleteTime(&preparer, signatureContext.get(), 0.0, seconds(5280), false, true,
                                            nullptr, nullptr));
    ASSERT_TRUE(preparer.submit("Delete Time"));
    EXPECT_EQ(signature()->getNode()->getEvent(0), first);
    EXPECT_EQ(signatures(), (TstrSignatures{{0, 3, 4}, {1440, 4, 4}}));
}

TEST_F(TempoMethodsTest, DeleteRangeRemovesSignaturesButTheFirst) {
    addSignatures({{3840, 3, 4}});
    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(signatureMethods.deleteRange(&preparer, signatureContext.get(), 0.0, seconds(3840), false, nullptr,
                                             false));
    ASSERT_TRUE(preparer.submit("Delete"));
    EXPECT_EQ(signatures(), (TstrSignatures{{0, 4, 4}}));
}

// --- signature: copy and paste ---

TEST_F(TempoMethodsTest, SignatureCopyBeginsWithTheRulingSignature) {
    addSignatures({{3840, 3, 4}, {6720, 2, 4}});
    CmRef<MTransferTrack> transfer(signatureMethods.copyRange(signatureContext.get(), seconds(5280),
                                                              seconds(6720) - seconds(5280), 0, 0, nullptr));
    ASSERT_TRUE(transfer);
    TstrSignatures copied;
    for (CmIDLink* link = transfer->getEvents().getHead(); link; link = link->getNextLink()) {
        auto* event = static_cast<MTimeSignatureEvent*>(static_cast<MEvent*>(link));
        copied.push_back({event->getPosition(), event->getNumeratorValue(), event->getDenominatorValue()});
    }
    // The end is included.
    EXPECT_EQ(copied, (TstrSignatures{{0, 3, 4}, {1440, 2, 4}}));
}

TEST_F(TempoMethodsTest, PastingASignatureCopyAtTickZeroReplacesTheFirstSignature) {
    addSignatures({{3840, 2, 4}});
    CmRef<MTransferTrack> transfer(new MTransferTrack());
    transfer->addEvent(new MTimeSignatureEvent(0, 3, 4));
    MCommandPreparer preparer(root.get(), nullptr, false);
    const Pair pair = pairOf(0, 2880);
    ASSERT_TRUE(signatureMethods.pasteRange(&preparer, signatureContext.get(), transfer.get(), pair.ranges, 0, 0,
                                            nullptr));
    ASSERT_TRUE(preparer.submit("Paste"));
    ASSERT_EQ(signature()->getNode()->getEventCount(), 2);
    EXPECT_EQ(signatures().front(), (TstrSignature{0, 3, 4}));
    MEvent* first = signature()->getNode()->getEvent(0);
    EXPECT_FALSE(first->canDelete());
    EXPECT_TRUE(first->isPositionLocked());
    history().undo();
    EXPECT_EQ(signatures(), (TstrSignatures{{0, 4, 4}, {3840, 2, 4}}));
}

TEST_F(TempoMethodsTest, PastingSignaturesInInsertModeMovesTheLaterOnesByTheRange) {
    addSignatures({{3840, 2, 4}});
    CmRef<MTransferTrack> transfer(new MTransferTrack());
    transfer->addEvent(new MTimeSignatureEvent(0, 3, 4));
    MCommandPreparer preparer(root.get(), nullptr, false);
    // Two bars of 4/4 (snapped) from bar 1.
    const Pair pair = pairOf(1920, 5760);
    ASSERT_TRUE(signatureMethods.pasteRange(&preparer, signatureContext.get(), transfer.get(), pair.ranges,
                                            MEditMethods::kPasteInsertTime, 0, nullptr));
    ASSERT_TRUE(preparer.submit("Paste"));
    EXPECT_EQ(signatures(), (TstrSignatures{{0, 4, 4}, {1920, 3, 4}, {7680, 2, 4}}));
}

// --- signature: bar operations ---

TEST_F(TempoMethodsTest, InsertingBarsOfAnotherSignatureRebuildsTheSignatures) {
    addSignatures({{13440, 2, 4}});  // bar 7
    // Two bars of 3/4 at bar index 4 (7680): 2880 ticks.
    BarsOperation operation(4, 6, 3, 4, BarsOperation::kInsert);
    MCommandPreparer preparer(root.get(), nullptr, false);
    const Pair pair = pairOf(7680, 10560);
    ASSERT_TRUE(signatureMethods.insertTime(&preparer, signatureContext.get(), pair.ranges, false, true, nullptr,
                                            &operation));
    ASSERT_TRUE(preparer.submit("Insert Bars"));
    EXPECT_EQ(signatures(), (TstrSignatures{{0, 4, 4}, {7680, 3, 4}, {10560, 4, 4}, {16320, 2, 4}}));
    history().undo();
    EXPECT_EQ(signatures(), (TstrSignatures{{0, 4, 4}, {13440, 2, 4}}));
}

TEST_F(TempoMethodsTest, ReplacingBarsWithFewerTicksGoesThroughDeleteTime) {
    addSignatures({{13440, 2, 4}});  // bar 7
    // Bars 2-3 (3840..7680) become two bars of 3/4 (2880 ticks): 960 ticks go.
    BarsOperation operation(2, 4, 3, 4, BarsOperation::kReplace);
    MCommandPreparer preparer(root.get(), nullptr, false);
    const double pN = 3840 + 2880;
    ASSERT_TRUE(signatureMethods.deleteTime(&preparer, signatureContext.get(), seconds(pN),
                                            seconds(7680) - seconds(pN), false, true, nullptr, &operation));
    ASSERT_TRUE(preparer.submit("Replace Bars"));
    EXPECT_EQ(signatures(), (TstrSignatures{{0, 4, 4}, {3840, 3, 4}, {6720, 4, 4}, {12480, 2, 4}}));
    Krelthorn::BarInfo info;
    ASSERT_TRUE(signature()->getBarInfo(12480, info));
    EXPECT_EQ(info.bar, 7);
}
