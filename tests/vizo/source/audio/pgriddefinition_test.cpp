#include "vizo/source/audio/pgriddefinition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmrational.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "vizo/source/audio/prhythminfo.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr double kGridDefNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGridDefInf = std::numeric_limits<double>::infinity();

// A dependent that counts what it is told.
class GridDefWatcher : public CmObject {
public:
    void update(CmObject* sender, std::int32_t message) override {
        if (sender == watched && message == kCmChanged) ++told;
    }
    CmObject* watched = nullptr;
    int told = 0;
};

class GridDefWatching {
public:
    GridDefWatching(CmObject* object, GridDefWatcher& watcher) : watched(object), dependent(&watcher) {
        watcher.watched = object;
        watched->addDependent(dependent);
    }
    ~GridDefWatching() { watched->removeDependent(dependent); }
    GridDefWatching(const GridDefWatching&) = delete;
    GridDefWatching& operator=(const GridDefWatching&) = delete;

private:
    CmObject* watched;
    CmObject* dependent;
};

// A complete, valid attribute form; cases change or remove single values.
CmRef<FAttributes> gridDefValidAttributes() {
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setFloat("Tempo", 90.0);
    attributes->setInt("SigNom", 6);
    attributes->setInt("SigDenom", 8);
    attributes->setInt("Beats", 12);
    attributes->setFloat("Offset", 0.25);
    attributes->setFloat("offsetTempo", 100.0);
    return attributes;
}

void gridDefQueueVariation(FAttributes& attributes, double position, double beatOffset) {
    CmRef<FAttributes> node(new FAttributes);
    node->setFloat("PPQ Source", position);
    node->setFloat("Beat Offset", beatOffset);
    ASSERT_TRUE(attributes.queueSubAttributes("VariationMark", node.get()));
    (void)node.detach();
}

void gridDefQueueTempoMark(FAttributes& attributes, int64 bar, double scaling) {
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("Bar", bar);
    node->setFloat("Tempo-Scaling", scaling);
    ASSERT_TRUE(attributes.queueSubAttributes("TempoMark", node.get()));
    (void)node.detach();
}

// A grid of four 4/4 bars at 120 with a slower third bar and lines moved at several
// resolutions, also within the last bar and at a bar line.
CmRef<PGridDefinition> gridDefRichGrid() {
    CmRef<PGridDefinition> grid(new PGridDefinition);
    grid->setBeats(16);
    grid->setTempoAt(2, 80.0f);
    grid->setVariation(1, 2, 0.2);     // the second quarter a little late
    grid->setVariation(5, 4, 0.1);     // the sixteenth after it, later still
    grid->setVariation(1, 0, 0.3);     // the second bar line late
    grid->setVariation(27, 3, 0.15);   // an eighth in the last bar late
    grid->setVariation(14, 2, -0.2);   // a quarter in the last bar early
    return grid;
}

void gridDefExpectSameGrid(const PGridDefinition& a, const PGridDefinition& b) {
    EXPECT_FLOAT_EQ(a.getTempo(), b.getTempo());
    EXPECT_FLOAT_EQ(a.getUpbeatTempo(), b.getUpbeatTempo());
    EXPECT_EQ(a.getNumerator(), b.getNumerator());
    EXPECT_EQ(a.getDenominator(), b.getDenominator());
    EXPECT_DOUBLE_EQ(a.getRatio(), b.getRatio());
    EXPECT_EQ(a.getBeats(), b.getBeats());
    EXPECT_NEAR(a.getOffset(), b.getOffset(), 1e-6);
    ASSERT_EQ(a.getVariations().size(), b.getVariations().size());
    for (std::size_t i = 0; i < a.getVariations().size(); ++i) {
        EXPECT_DOUBLE_EQ(a.getVariations()[i].position, b.getVariations()[i].position) << i;
        EXPECT_DOUBLE_EQ(a.getVariations()[i].beatOffset, b.getVariations()[i].beatOffset) << i;
    }
    ASSERT_EQ(a.getTempoMarks().size(), b.getTempoMarks().size());
    for (std::size_t i = 0; i < a.getTempoMarks().size(); ++i) {
        EXPECT_EQ(a.getTempoMarks()[i].bar, b.getTempoMarks()[i].bar) << i;
        EXPECT_DOUBLE_EQ(a.getTempoMarks()[i].scaling, b.getTempoMarks()[i].scaling) << i;
    }
}

// Lines of resolution 7 never go back in time.
void gridDefExpectOrderedLines(const PGridDefinition& grid) {
    const int64 lines = grid.countUnits(7);
    double previous = grid.linePosition(0, 7);
    for (int64 line = 1; line <= lines; ++line) {
        const double at = grid.linePosition(line, 7);
        ASSERT_GE(at, previous - 1e-12) << "line " << line;
        previous = at;
    }
}

// Little-endian bytes of a binary form, built by hand.
class GridDefBytes {
public:
    GridDefBytes& i32(int32 value) { return raw(&value, 4); }
    GridDefBytes& f32(float value) { return raw(&value, 4); }
    GridDefBytes& f64(double value) { return raw(&value, 8); }
    std::vector<char> bytes;

private:
    GridDefBytes& raw(const void* value, std::size_t size) {
        const char* p = static_cast<const char*>(value);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
};

// Reads the bytes straight into the grid's binary reader.
bool gridDefReadBytes(PGridDefinition& grid, const std::vector<char>& bytes) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
    stream->rewind();
    FBinaryObjectArchive archive(stream.get(), false);
    return grid.readBinary(archive);
}

std::vector<char> gridDefWrittenBytes(PGridDefinition& grid) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive archive(stream.get(), true);
        EXPECT_TRUE(grid.writeBinary(archive));
    }
    const auto* data = static_cast<const char*>(stream->getData());
    return std::vector<char>(data, data + stream->getSize());
}

// A project whose tempo track holds the given changes (tick, BPM, type) after a start
// at 120 BPM, in the given signature.
CmRef<MRoot> gridDefProject(const std::vector<std::tuple<double, double, int32>>& changes,
                            Krelthorn::int16 numerator = 4, Krelthorn::int16 denominator = 4) {
    CmRef<MRoot> root(new MRoot(nullptr));
    auto* track = new MTempoTrackEvent(120.0);
    for (const auto& [ticks, bpm, type] : changes)
        EXPECT_TRUE(track->setTempoAt(ticks, bpm, type));
    root->setTempoTrack(track);
    if (numerator != 4 || denominator != 4)
        root->setSignatureTrack(new MSignatureTrackEvent(numerator, denominator));
    return root;
}

}  // namespace

// ---------------------------------------------------------------- values and lines

TEST(PGridDefinition, DefaultsAndUnitLengths) {
    CmRef<CmObject> made(createObjectByName("PGridDefinition"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("PGridDefinition"));
    ASSERT_TRUE(made->isA("CmObject"));
    auto& grid = static_cast<PGridDefinition&>(*made);
    EXPECT_FLOAT_EQ(grid.getTempo(), 120.0f);
    EXPECT_FLOAT_EQ(grid.getUpbeatTempo(), 120.0f);
    EXPECT_EQ(grid.getNumerator(), 4);
    EXPECT_EQ(grid.getDenominator(), 4);
    EXPECT_EQ(grid.getBeats(), 4);
    EXPECT_DOUBLE_EQ(grid.getRatio(), 1.0);
    EXPECT_DOUBLE_EQ(grid.getOffset(), 0.0);
    EXPECT_EQ(grid.getDenominatorShift(), 2);
    EXPECT_EQ(grid.getChanges(), 0u);
    EXPECT_FALSE(grid.isDirty());
    EXPECT_DOUBLE_EQ(grid.unitLength(0), 1920.0);
    EXPECT_DOUBLE_EQ(grid.unitLength(2), 480.0);
    EXPECT_DOUBLE_EQ(grid.unitLength(7), 15.0);
    EXPECT_EQ(grid.countUnits(0), 1);
    EXPECT_EQ(grid.countUnits(2), 4);
    EXPECT_EQ(grid.countUnits(7), 128);
    EXPECT_EQ(grid.lineIndex(1000.0, 2), 2);
    EXPECT_DOUBLE_EQ(grid.getEffectiveTempo(), 120.0);
}

TEST(PGridDefinition, SettersKeepTheirRulesAndMarkWhatChanged) {
    PGridDefinition grid;
    grid.setTempo(0.25f);
    EXPECT_FLOAT_EQ(grid.getTempo(), 1.0f);
    grid.setTempo(std::numeric_limits<float>::quiet_NaN());
    grid.setTempo(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(grid.getTempo(), 1.0f);
    EXPECT_EQ(grid.getChanges(), PGridDefinition::kChangedTempo);
    EXPECT_TRUE(grid.isDirty());

    struct Case {
        int32 numerator, denominator;
        bool taken;
    };
    const Case signatures[] = {{3, 4, true}, {7, 8, true}, {5, 1, true},  {1, 64, true},
                               {4, 0, false}, {0, 4, false}, {-3, 4, false}, {4, 3, false},
                               {4, 128, false}, {4, -4, false}};
    for (const Case& c : signatures) {
        PGridDefinition fresh;
        fresh.setSignature(c.numerator, c.denominator);
        EXPECT_EQ(fresh.getNumerator(), c.taken ? c.numerator : 4) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(fresh.getDenominator(), c.taken ? c.denominator : 4) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(fresh.getChanges(), c.taken ? PGridDefinition::kChangedSignature : 0u);
        EXPECT_DOUBLE_EQ(fresh.getRatio(), static_cast<double>(fresh.getNumerator()) / fresh.getDenominator());
    }

    PGridDefinition beats;
    beats.setBeats(0);
    beats.setBeats(-2);
    EXPECT_EQ(beats.getBeats(), 4);
    EXPECT_FALSE(beats.isDirty());
    beats.setBeats(7);
    EXPECT_EQ(beats.getBeats(), 7);
    EXPECT_EQ(beats.getChanges(), PGridDefinition::kChangedBeats);
    beats.setOffset(kGridDefNaN);
    EXPECT_EQ(beats.getChanges(), PGridDefinition::kChangedBeats);
    beats.setOffset(0.75);
    EXPECT_DOUBLE_EQ(beats.getOffset(), 0.75);
    EXPECT_EQ(beats.getChanges(), PGridDefinition::kChangedBeats | PGridDefinition::kChangedOffset);
    beats.clearChanges();
    EXPECT_EQ(beats.getChanges(), 0u);
}

TEST(PGridDefinition, SixEightBarInformation) {
    PGridDefinition grid;
    grid.setSignature(6, 8);
    EXPECT_DOUBLE_EQ(grid.unitLength(0), 1440.0);
    EXPECT_EQ(grid.getDenominatorShift(), 3);
    Krelthorn::BarInfo info;
    ASSERT_TRUE(grid.getBarInfo(2000.0, info));
    EXPECT_EQ(info.bar, 1);
    EXPECT_EQ(info.beat, 2);
    EXPECT_DOUBLE_EQ(info.tick, 80.0);
    EXPECT_EQ(info.barStart, 1440);
    EXPECT_EQ(info.barEnd, 2880);
    EXPECT_EQ(info.numerator, 6);
    EXPECT_EQ(info.denominator, 8);
    EXPECT_DOUBLE_EQ(grid.barToPpq(1, 2, 80.0), 2000.0);

    // The upbeat lies in the bars before 0.
    ASSERT_TRUE(grid.getBarInfo(-100.0, info));
    EXPECT_EQ(info.bar, -1);
    EXPECT_EQ(info.barStart, -1440);
    EXPECT_EQ(info.beat, 5);
    EXPECT_DOUBLE_EQ(info.tick, 140.0);
    EXPECT_FALSE(grid.getBarInfo(kGridDefNaN, info));
    // Far positions still give a beat inside the bar.
    ASSERT_TRUE(grid.getBarInfo(1e300, info));
    EXPECT_GE(info.beat, 0);
    EXPECT_LT(info.beat, 6);

    // The older interface widens through the same answer.
    Krelthorn::BarInfo32 narrow;
    ASSERT_TRUE(grid.getBarInfo32(2000.0, narrow));
    EXPECT_EQ(narrow.bar, 1);
    EXPECT_EQ(narrow.beat, 2);
    EXPECT_DOUBLE_EQ(grid.barToPpq32(1, 2, 80.0), 2000.0);
}

TEST(PGridDefinition, NominalTimesFollowTheTempoMarks) {
    PGridDefinition grid;
    grid.setBeats(16);
    EXPECT_DOUBLE_EQ(grid.nominalPosition(1, 0).seconds, 2.0);
    grid.setTempoAt(1, 60.0f);
    ASSERT_EQ(grid.getTempoMarks().size(), 1u);
    EXPECT_EQ(grid.getTempoMarks()[0].bar, 1);
    EXPECT_DOUBLE_EQ(grid.getTempoMarks()[0].scaling, 0.5);
    const PGridDefinition::NominalTime second = grid.nominalPosition(2, 0);
    EXPECT_DOUBLE_EQ(second.seconds, 6.0);
    EXPECT_DOUBLE_EQ(second.secondsPerQuarter, 1.0);
    EXPECT_DOUBLE_EQ(grid.nominalPosition(1, 0).secondsPerQuarter, 1.0);
    EXPECT_DOUBLE_EQ(grid.nominalPosition(5, 2).seconds, 3.0);  // one quarter into bar 1

    float tempo = 0.0f;
    EXPECT_TRUE(grid.getTempoAt(0, tempo));
    EXPECT_FLOAT_EQ(tempo, 120.0f);
    EXPECT_TRUE(grid.getTempoAt(1, tempo));
    EXPECT_FLOAT_EQ(tempo, 60.0f);
    EXPECT_FALSE(grid.getTempoAt(3, tempo));
    EXPECT_FLOAT_EQ(tempo, 60.0f);
}

TEST(PGridDefinition, ThreeFourBarLineLiesAtItsTicksButCountsWholeNotes) {
    PGridDefinition grid;
    grid.setSignature(3, 4);
    grid.setBeats(6);
    ASSERT_TRUE(grid.setVariation(1, 0, 0.5));
    ASSERT_EQ(grid.getVariations().size(), 1u);
    EXPECT_DOUBLE_EQ(grid.getVariations()[0].position, 1440.0);
    // Four quarter notes at 120, whatever the bar's length.
    EXPECT_DOUBLE_EQ(grid.nominalPosition(1, 0).seconds, 2.0);
    EXPECT_DOUBLE_EQ(grid.linePosition(1, 0), 2.25);
}

TEST(PGridDefinition, VariationMovesALineAndItsFinerNeighboursFollow) {
    PGridDefinition grid;
    ASSERT_TRUE(grid.setVariation(1, 2, 0.25));
    EXPECT_EQ(grid.getChanges(), PGridDefinition::kChangedVariations);
    EXPECT_TRUE(grid.isDirty());
    EXPECT_DOUBLE_EQ(grid.linePosition(1, 2), 0.625);
    // Eighth lines between the moved quarter and its neighbours are interpolated.
    EXPECT_DOUBLE_EQ(grid.linePosition(3, 3), 0.8125);
    EXPECT_DOUBLE_EQ(grid.linePosition(1, 3), 0.3125);
    // The same line seen at a finer resolution is the moved one.
    EXPECT_DOUBLE_EQ(grid.linePosition(2, 3), 0.625);
    EXPECT_DOUBLE_EQ(grid.linePosition(32, 7), 0.625);
    EXPECT_DOUBLE_EQ(grid.linePosition(16, 7), 0.3125);
    EXPECT_TRUE(grid.hasVariationAt(480.0));
    EXPECT_FALSE(grid.hasVariationAt(960.0));
    EXPECT_EQ(grid.findVariation(1, 2), 0);
    EXPECT_EQ(grid.findVariation(2, 3), 0);
    EXPECT_EQ(grid.findVariation(2, 2), -1);

    // A mark on a finer line beyond the coarse anchor replaces it.
    ASSERT_TRUE(grid.setVariation(5, 4, 0.5));  // sixteenth at 600 ticks, 0.625 + 0.25
    EXPECT_DOUBLE_EQ(grid.linePosition(5, 4), 0.875);
    // Eighth line 3 (720 ticks) now lies between the mark (600) and line 2 of quarters.
    EXPECT_DOUBLE_EQ(grid.linePosition(3, 3), 0.875 + (1.0 - 0.875) * (720.0 - 600.0) / (960.0 - 600.0));
}

TEST(PGridDefinition, SetVariationTakesRemovesAndRefuses) {
    PGridDefinition grid;
    EXPECT_FALSE(grid.setVariation(2, 2, kGridDefNaN));
    EXPECT_FALSE(grid.setVariation(2, 2, kGridDefInf));
    EXPECT_TRUE(grid.getVariations().empty());
    EXPECT_FALSE(grid.isDirty());

    // New marks go in by position, whatever order they come in.
    ASSERT_TRUE(grid.setVariation(3, 2, 0.1));
    ASSERT_TRUE(grid.setVariation(1, 2, 0.2));
    ASSERT_TRUE(grid.setVariation(4, 3, 0.0));  // a new mark with no offset is still made
    ASSERT_EQ(grid.getVariations().size(), 3u);
    EXPECT_DOUBLE_EQ(grid.getVariations()[0].position, 480.0);
    EXPECT_DOUBLE_EQ(grid.getVariations()[1].position, 960.0);
    EXPECT_DOUBLE_EQ(grid.getVariations()[2].position, 1440.0);

    ASSERT_TRUE(grid.setVariation(1, 2, -0.3));
    EXPECT_DOUBLE_EQ(grid.getVariations()[0].beatOffset, -0.3);
    ASSERT_TRUE(grid.setVariation(1, 2, 5e-7));
    ASSERT_EQ(grid.getVariations().size(), 2u);
    EXPECT_EQ(grid.findVariation(1, 2), -1);

    grid.clearChanges();
    EXPECT_TRUE(grid.removeVariation(3, 2));
    EXPECT_EQ(grid.getChanges(), PGridDefinition::kChangedVariations);
    EXPECT_FALSE(grid.removeVariation(3, 2));
    ASSERT_EQ(grid.getVariations().size(), 1u);
    EXPECT_DOUBLE_EQ(grid.getVariations()[0].position, 960.0);
}

TEST(PGridDefinition, SetTempoAtWorksOnBarsInsideTheGridAndTellsTheClip) {
    CmRef<PGridDefinition> grid(new PGridDefinition);
    grid->setBeats(16);
    grid->clearChanges();
    GridDefWatcher watcher;
    GridDefWatching watching(grid.get(), watcher);

    grid->setTempoAt(3, 60.0f);
    grid->setTempoAt(1, 90.0f);
    ASSERT_EQ(grid->getTempoMarks().size(), 2u);
    EXPECT_EQ(grid->getTempoMarks()[0].bar, 1);
    EXPECT_EQ(grid->getTempoMarks()[1].bar, 3);
    EXPECT_EQ(watcher.told, 2);
    EXPECT_EQ(grid->getChanges(), PGridDefinition::kChangedTempoMarks);

    // Changing a mark, then setting the base tempo there, which removes it.
    grid->setTempoAt(3, 30.0f);
    EXPECT_DOUBLE_EQ(grid->getTempoMarks()[1].scaling, 0.25);
    grid->setTempoAt(3, 120.0f);
    ASSERT_EQ(grid->getTempoMarks().size(), 1u);
    EXPECT_EQ(grid->getTempoMarks()[0].bar, 1);
    EXPECT_EQ(watcher.told, 4);

    // Bars beyond the grid, before it and tempos that are no numbers change nothing.
    grid->setTempoAt(5, 60.0f);
    grid->setTempoAt(-1, 60.0f);
    grid->setTempoAt(2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(grid->getTempoMarks().size(), 1u);
    EXPECT_EQ(watcher.told, 4);
    // The last bar line (beats = numerator x bar) still counts.
    grid->setTempoAt(4, 0.5f);
    ASSERT_EQ(grid->getTempoMarks().size(), 2u);
    EXPECT_DOUBLE_EQ(grid->getTempoMarks()[1].scaling, 1.0 / 120.0);
    EXPECT_EQ(watcher.told, 5);

    // Bar 0 is the base tempo: set, without a mark and without telling.
    grid->clearChanges();
    grid->setTempoAt(0, 100.0f);
    EXPECT_FLOAT_EQ(grid->getTempo(), 100.0f);
    EXPECT_EQ(grid->getChanges(), PGridDefinition::kChangedTempo);
    EXPECT_EQ(grid->getTempoMarks().size(), 2u);
    EXPECT_EQ(watcher.told, 5);

    // Plain setters never tell.
    grid->setTempo(80.0f);
    grid->setSignature(3, 4);
    grid->setBeats(9);
    grid->setOffset(0.5);
    grid->setVariation(1, 2, 0.1);
    grid->removeVariation(1, 2);
    EXPECT_EQ(watcher.told, 5);
}

TEST(PGridDefinition, ScaleTempoKeepsTheTempoOfLaterMarks) {
    PGridDefinition grid;
    grid.setBeats(16);
    grid.setTempoAt(1, 60.0f);
    grid.setTempoAt(3, 180.0f);
    grid.clearChanges();
    grid.scaleTempo(90.0f, 2);
    EXPECT_FLOAT_EQ(grid.getTempo(), 90.0f);
    float tempo = 0.0f;
    grid.getTempoAt(1, tempo);
    EXPECT_FLOAT_EQ(tempo, 45.0f);  // before the bar: follows the base
    grid.getTempoAt(3, tempo);
    EXPECT_FLOAT_EQ(tempo, 180.0f);  // from the bar on: kept
    EXPECT_EQ(grid.getChanges(), PGridDefinition::kChangedTempoMarks | PGridDefinition::kChangedTempo);
    grid.scaleTempo(0.0f, 0);
    EXPECT_FLOAT_EQ(grid.getTempo(), 1.0f);
    grid.getTempoAt(3, tempo);
    EXPECT_FLOAT_EQ(tempo, 180.0f);
}

TEST(PGridDefinition, ClearDropsMarksAndUpbeatAndTells) {
    CmRef<PGridDefinition> grid = gridDefRichGrid();
    grid->setOffset(0.3);
    grid->clearChanges();
    GridDefWatcher watcher;
    GridDefWatching watching(grid.get(), watcher);
    grid->clear();
    EXPECT_TRUE(grid->getVariations().empty());
    EXPECT_TRUE(grid->getTempoMarks().empty());
    EXPECT_DOUBLE_EQ(grid->getOffset(), 0.0);
    EXPECT_EQ(grid->getCursor(), 0);
    EXPECT_EQ(grid->getChanges(), PGridDefinition::kChangedOffset | PGridDefinition::kChangedVariations |
                                      PGridDefinition::kChangedTempoMarks);
    EXPECT_TRUE(grid->isDirty());
    EXPECT_EQ(watcher.told, 1);
}

// ---------------------------------------------------------------- conversions

TEST(PGridDefinition, ConversionsOfAPlainGrid) {
    PGridDefinition grid;
    struct Case {
        double seconds, ticks;
    };
    const Case cases[] = {{-1.0, -960.0}, {-0.25, -240.0}, {0.0, 0.0},      {0.5, 480.0},
                          {1.0, 960.0},   {1.2345, 1185.12}, {2.0, 1920.0}, {3.0, 2880.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(grid.secondsToTicks(c.seconds), c.ticks, 1e-9) << c.seconds;
        EXPECT_NEAR(grid.ticksToSeconds(c.ticks), c.seconds, 1e-12) << c.ticks;
    }
    // The origins are added on both sides.
    grid.setTimeOrigin(10.0);
    grid.setTickOrigin(100.0);
    EXPECT_NEAR(grid.secondsToTicks(11.0), 1060.0, 1e-9);
    EXPECT_NEAR(grid.ticksToSeconds(1060.0), 11.0, 1e-12);
    EXPECT_NEAR(grid.secondsToTicks(9.0), -860.0, 1e-9);
}

TEST(PGridDefinition, UpbeatCountsAtItsOwnTempo) {
    CmRef<FAttributes> attributes = gridDefValidAttributes();
    attributes->setFloat("offsetTempo", 60.0);
    PGridDefinition grid;
    ASSERT_TRUE(grid.restoreAttributes(*attributes));
    EXPECT_DOUBLE_EQ(grid.secondsToTicks(-1.0), -480.0);
    EXPECT_DOUBLE_EQ(grid.ticksToSeconds(-480.0), -1.0);
}

TEST(PGridDefinition, TempoMarksAndTheGridEndConvert) {
    PGridDefinition grid;
    grid.setBeats(8);
    grid.setTempoAt(1, 60.0f);
    EXPECT_NEAR(grid.secondsToTicks(4.0), 2880.0, 1e-9);  // two seconds into the slow bar
    EXPECT_NEAR(grid.ticksToSeconds(2880.0), 4.0, 1e-12);
    // The grid ends after 6 s; the last bar's tempo carries on.
    EXPECT_NEAR(grid.secondsToTicks(6.0), 3840.0, 1e-9);
    EXPECT_NEAR(grid.secondsToTicks(8.0), 3840.0 + 960.0, 1e-9);
    EXPECT_NEAR(grid.ticksToSeconds(3840.0 + 960.0), 8.0, 1e-12);
}

TEST(PGridDefinition, ConversionRoundTripsOverMovedLinesAndTempoMarks) {
    CmRef<PGridDefinition> grid = gridDefRichGrid();
    grid->setTimeOrigin(1.5);
    grid->setTickOrigin(-240.0);
    gridDefExpectOrderedLines(*grid);
    const double end = grid->linePosition(grid->countUnits(7), 7) + 1.5;
    double previous = -kGridDefInf;
    for (double x = -0.7; x < end + 3.0; x += 0.0137) {
        const double ticks = grid->secondsToTicks(x);
        ASSERT_TRUE(std::isfinite(ticks)) << x;
        EXPECT_GT(ticks, previous) << x;
        previous = ticks;
        EXPECT_NEAR(grid->ticksToSeconds(ticks), x, 1e-9) << x;
    }
    for (double t = -300.0; t < 9000.0; t += 7.3) {
        const double seconds = grid->ticksToSeconds(t);
        EXPECT_NEAR(grid->secondsToTicks(seconds), t, 1e-6) << t;
    }
    // Exactly on a moved line gives its ticks.
    CmRef<PGridDefinition> plain = gridDefRichGrid();
    EXPECT_DOUBLE_EQ(plain->secondsToTicks(plain->linePosition(32, 7)), 480.0);
    EXPECT_DOUBLE_EQ(plain->secondsToTicks(plain->linePosition(128, 7)), 1920.0);
}

TEST(PGridDefinition, SecondsOnTheFarSideOfAMovedBarLineFindTheirLines) {
    // A bar line moved late: times just before it belong to the bar before, though the
    // tempo alone puts them in the next bar.
    PGridDefinition grid;
    grid.setBeats(12);
    ASSERT_TRUE(grid.setVariation(1, 0, 0.5));  // bar line 1 at 2.25 s
    const double x = 2.1;
    const double ticks = grid.secondsToTicks(x);
    EXPECT_LT(ticks, 1920.0);
    EXPECT_NEAR(grid.ticksToSeconds(ticks), x, 1e-12);
    // A bar line moved early: times after it belong to its bar.
    PGridDefinition early;
    early.setBeats(12);
    ASSERT_TRUE(early.setVariation(1, 0, -0.5));  // bar line 1 at 1.75 s
    const double after = early.secondsToTicks(1.9);
    EXPECT_GT(after, 1920.0);
    EXPECT_NEAR(early.ticksToSeconds(after), 1.9, 1e-12);
}

TEST(PGridDefinition, ConversionsOfBadAndHugeValuesEndQuickly) {
    PGridDefinition grid;
    grid.setSignature(1, 1);
    grid.setBeats(std::numeric_limits<int32>::max());
    grid.setTempoAt(1000, 300.0f);
    grid.setVariation(5, 7, 1e6);
    EXPECT_EQ(grid.countUnits(7), int64{128} * std::numeric_limits<int32>::max());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::isnan(grid.secondsToTicks(kGridDefNaN)));
    EXPECT_TRUE(std::isnan(grid.ticksToSeconds(kGridDefNaN)));
    EXPECT_EQ(grid.secondsToTicks(kGridDefInf), kGridDefInf);
    EXPECT_EQ(grid.secondsToTicks(-kGridDefInf), -kGridDefInf);
    EXPECT_EQ(grid.ticksToSeconds(kGridDefInf), kGridDefInf);
    for (double x : {1e-3, 0.9, 17.0, 3.3e5, 1e9, 1e12, 1e300}) {
        const double ticks = grid.secondsToTicks(x);
        EXPECT_FALSE(std::isnan(ticks)) << x;
        EXPECT_FALSE(std::isnan(grid.ticksToSeconds(ticks))) << x;
        EXPECT_FALSE(std::isnan(grid.ticksToSeconds(x * 1e3))) << x;
        EXPECT_FALSE(std::isnan(grid.linePosition(static_cast<int64>(std::min(x, 1e15)), 7))) << x;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Resolutions outside 0..7 are taken as the nearest.
    EXPECT_DOUBLE_EQ(grid.unitLength(-3), grid.unitLength(0));
    EXPECT_DOUBLE_EQ(grid.unitLength(40), 15.0);
}

// ---------------------------------------------------------------- moving lines

TEST(PGridDefinition, MoveLinePinsFreeNeighboursAndPlacesTheLine) {
    PGridDefinition grid;
    grid.setBeats(8);
    const double third = grid.linePosition(3, 3);  // an eighth after the second quarter
    EXPECT_EQ(grid.moveLine(2, 3, 0.55), PGridDefinition::kPinnedPrevious | PGridDefinition::kPinnedNext);
    EXPECT_DOUBLE_EQ(grid.linePosition(2, 3), 0.55);
    EXPECT_DOUBLE_EQ(grid.linePosition(3, 3), third);  // pinned where it was
    EXPECT_DOUBLE_EQ(grid.linePosition(1, 3), 0.25);
    EXPECT_EQ(grid.getVariations().size(), 3u);
    // Neighbours held by marks are not pinned again.
    EXPECT_EQ(grid.moveLine(2, 3, 0.45), 0);
    EXPECT_DOUBLE_EQ(grid.linePosition(2, 3), 0.45);
    // The first line has no earlier neighbour to pin.
    PGridDefinition fresh;
    EXPECT_EQ(fresh.moveLine(0, 2, 0.1), PGridDefinition::kPinnedNext);
    EXPECT_EQ(fresh.moveLine(2, 2, kGridDefNaN), 0);
    EXPECT_EQ(fresh.getVariations().size(), 2u);
}

TEST(PGridDefinition, MoveLineKeepsLinesInOrder) {
    struct Case {
        const char* label;
        int64 line;
        int32 resolution;
        double seconds;
        double expected;
    };
    const Case cases[] = {
        {"past the next quarter", 1, 2, 3.0, 1.0},
        {"before the previous quarter", 2, 2, 0.1, 0.5},
        {"inside the neighbours", 2, 2, 0.8, 0.8},
        {"first line has no earlier neighbour", 0, 2, -0.3, -0.3},
        {"last line has no later neighbour", 4, 2, 2.7, 2.7},
    };
    for (const Case& c : cases) {
        PGridDefinition grid;
        grid.moveLine(c.line, c.resolution, c.seconds);
        EXPECT_NEAR(grid.linePosition(c.line, c.resolution), c.expected, 1e-12) << c.label;
        gridDefExpectOrderedLines(grid);
    }

    // A marked finer line between the neighbours holds the line back too.
    PGridDefinition grid;
    ASSERT_TRUE(grid.setVariation(3, 3, 0.2));  // eighth at 720 ticks: 0.75 + 0.1 = 0.85
    grid.moveLine(1, 2, 0.95);
    EXPECT_DOUBLE_EQ(grid.linePosition(1, 2), 0.85);
    gridDefExpectOrderedLines(grid);

    // Many wild moves leave every line in order.
    PGridDefinition wild;
    wild.setBeats(8);
    const double targets[] = {5.0, -2.0, 0.33, 1.7, 0.01, 9.0, 2.2, 0.9};
    for (int i = 0; i < 40; ++i) {
        const int32 resolution = 2 + i % 6;
        const int64 line = (i * 7) % wild.countUnits(resolution) + 1;
        wild.moveLine(line, resolution, targets[i % 8]);
        gridDefExpectOrderedLines(wild);
    }
}

TEST(PGridDefinition, PinLineKeepsTheLineWhereItIs) {
    PGridDefinition grid;
    ASSERT_TRUE(grid.setVariation(1, 2, 0.4));
    const double before = grid.linePosition(3, 3);
    grid.pinLine(3, 3);
    ASSERT_GE(grid.findVariation(3, 3), 0);
    EXPECT_DOUBLE_EQ(grid.linePosition(3, 3), before);
    // Removing the quarter's mark no longer moves the pinned eighth.
    ASSERT_TRUE(grid.removeVariation(1, 2));
    EXPECT_DOUBLE_EQ(grid.linePosition(3, 3), before);
}

TEST(PGridDefinition, MoveLineWithFollowingShiftsTheSameLineOfEveryLaterWholeNote) {
    PGridDefinition grid;
    grid.setBeats(16);
    grid.setTempoAt(2, 60.0f);
    grid.moveLineWithFollowing(1, 2, 0.6);  // a fifth of a quarter late
    for (int64 line : {1, 5, 9, 13}) {
        const PGridDefinition::NominalTime nominal = grid.nominalPosition(line, 2);
        EXPECT_NEAR(grid.linePosition(line, 2), nominal.seconds + 0.2 * nominal.secondsPerQuarter, 1e-12)
            << line;
    }
    for (int64 line : {2, 6, 10, 14})
        EXPECT_NEAR(grid.linePosition(line, 2), grid.nominalPosition(line, 2).seconds, 1e-12) << line;

    // From far before the grid only the grid's own lines follow, and soon.
    PGridDefinition before;
    const auto started = std::chrono::steady_clock::now();
    before.moveLineWithFollowing(std::numeric_limits<int64>::min() / 2 + 1, 2, -1.0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    before.moveLineWithFollowing(std::numeric_limits<int64>::max(), 2, 1.0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(PGridDefinition, EffectiveTempoFollowsTheLines) {
    PGridDefinition grid;
    grid.setBeats(8);
    EXPECT_DOUBLE_EQ(grid.getEffectiveTempo(), 120.0);
    grid.setOffset(0.5);  // an upbeat alone keeps the lines
    EXPECT_DOUBLE_EQ(grid.getEffectiveTempo(), 120.0);
    ASSERT_TRUE(grid.setVariation(8, 2, 1.0));  // the end half a second late
    EXPECT_NEAR(grid.getEffectiveTempo(), 8 * 60.0 / 4.5, 1e-9);
    ASSERT_TRUE(grid.setVariation(8, 2, -8.0));  // the end on the start: no length
    EXPECT_DOUBLE_EQ(grid.getEffectiveTempo(), 120.0);
}

TEST(PGridDefinition, MeasureLengthCountsBarsAndBeats) {
    PGridDefinition grid;
    int32 bars = -1;
    int32 beats = -1;
    grid.measureLength(44100.0, 8 * 44100, bars, beats);
    EXPECT_EQ(bars, 4);
    EXPECT_EQ(beats, 0);
    grid.measureLength(44100.0, 8 * 44100 + 22050, bars, beats);
    EXPECT_EQ(bars, 4);
    EXPECT_EQ(beats, 1);
    for (double rate : {0.0, -1.0, kGridDefNaN}) {
        grid.measureLength(rate, 1000, bars, beats);
        EXPECT_EQ(bars, 0);
        EXPECT_EQ(beats, 0);
    }
    grid.measureLength(44100.0, 0, bars, beats);
    EXPECT_EQ(bars, 0);

    // With a slower second bar: 2 s + 4 s + one beat at 60.
    grid.setBeats(16);
    grid.setTempoAt(1, 60.0f);
    grid.measureLength(44100.0, 7 * 44100, bars, beats);
    EXPECT_EQ(bars, 2);
    EXPECT_EQ(beats, 1);
    // Inside the first bar.
    grid.measureLength(44100.0, 66150, bars, beats);
    EXPECT_EQ(bars, 0);
    EXPECT_EQ(beats, 3);
    // A rate so low that a beat is less than a frame divides by no zero.
    grid.measureLength(1e-6, 1000, bars, beats);
    EXPECT_GE(bars, 0);
}

// ---------------------------------------------------------------- copies and interfaces

TEST(PGridDefinition, CloneCopiesEverythingAndStandsAlone) {
    CmRef<PGridDefinition> grid = gridDefRichGrid();
    grid->setOffset(0.125);
    grid->setTimeOrigin(3.0);
    grid->setTickOrigin(60.0);
    CmRef<CmObject> copy(grid->clone());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isA("PGridDefinition"));
    auto& twin = static_cast<PGridDefinition&>(*copy);
    EXPECT_EQ(twin.getRefCount(), 1);
    gridDefExpectSameGrid(*grid, twin);
    EXPECT_DOUBLE_EQ(twin.getTimeOrigin(), 3.0);
    EXPECT_DOUBLE_EQ(twin.getTickOrigin(), 60.0);
    EXPECT_EQ(twin.getChanges(), grid->getChanges());
    EXPECT_EQ(twin.isDirty(), grid->isDirty());
    EXPECT_DOUBLE_EQ(twin.secondsToTicks(4.2), grid->secondsToTicks(4.2));
    twin.clear();
    EXPECT_FALSE(grid->getVariations().empty());
    EXPECT_FALSE(grid->getTempoMarks().empty());
}

TEST(PGridDefinition, AnswersBothMusicalTrackInterfaces) {
    CmRef<PGridDefinition> grid(new PGridDefinition);
    Krelthorn::ITempoTrack* tempo = nullptr;
    ASSERT_EQ(grid->queryInterface(Krelthorn::ITempoTrack::iid, reinterpret_cast<void**>(&tempo)),
              Krelthorn::kResultOk);
    Krelthorn::ISignatureTrack* signature = nullptr;
    ASSERT_EQ(grid->queryInterface(Krelthorn::ISignatureTrack::iid, reinterpret_cast<void**>(&signature)),
              Krelthorn::kResultOk);
    Krelthorn::ISignatureTrackObsolete* older = nullptr;
    ASSERT_EQ(grid->queryInterface(Krelthorn::ISignatureTrackObsolete::iid, reinterpret_cast<void**>(&older)),
              Krelthorn::kResultOk);
    EXPECT_EQ(grid->getRefCount(), 4);

    EXPECT_FLOAT_EQ(tempo->getTempoAt(960.0), 1.0f);
    EXPECT_FLOAT_EQ(tempo->getTempoAtSeconds(1.0), 1.0f);
    EXPECT_DOUBLE_EQ(tempo->secondsToTicks(1.0), 960.0);
    EXPECT_DOUBLE_EQ(tempo->ticksToSeconds(960.0), 1.0);
    EXPECT_FALSE(tempo->isFixed());
    tempo->setFixed(true);
    EXPECT_FALSE(tempo->isFixed());
    EXPECT_FALSE(tempo->hasTempoEvents());
    tempo->setFixedTempo(90.0f);
    EXPECT_FLOAT_EQ(grid->getTempo(), 90.0f);
    EXPECT_FLOAT_EQ(tempo->getFixedTempo(), 90.0f);
    EXPECT_TRUE(tempo->hasTempoEvents());

    Krelthorn::BarInfo info;
    ASSERT_TRUE(signature->getBarInfo(2400.0, info));
    EXPECT_EQ(info.bar, 1);
    EXPECT_DOUBLE_EQ(signature->barToPpq(2, 1, 10.0), 4330.0);
    EXPECT_NE(signature->setSignature(0, 3, 4), Krelthorn::kResultOk);
    EXPECT_EQ(grid->getNumerator(), 4);
    EXPECT_EQ(signature->snapToBar(2000, 0, 0), 0);
    EXPECT_TRUE(signature->hasSignatureEvents());
    grid->clearChanges();
    EXPECT_FALSE(signature->hasSignatureEvents());
    EXPECT_FALSE(older->hasSignatureEvents32());
    EXPECT_NE(older->setSignature32(0, 3, 4), Krelthorn::kResultOk);
    EXPECT_EQ(older->snapToBar32(2000, 0, 0), 0);

    tempo->release();
    signature->release();
    older->release();
    EXPECT_EQ(grid->getRefCount(), 1);
}

TEST(PGridDefinition, MadeFromRhythmInformation) {
    struct Case {
        const char* label;
        double tempo;
        int32 numerator, denominator, bars, beats;
        float expectedTempo;
        int32 expectedNumerator, expectedDenominator, expectedBeats;
    };
    const Case cases[] = {
        {"usable", 96.0, 3, 4, 5, 2, 96.0f, 3, 4, 17},
        {"unknown tempo keeps 120", 0.0, 6, 8, 2, 0, 120.0f, 6, 8, 12},
        {"slow tempo becomes 1", 0.5, 4, 4, 1, 0, 1.0f, 4, 4, 4},
        {"tempo not a number", kGridDefNaN, 4, 4, 1, 0, 120.0f, 4, 4, 4},
        {"numerator 0", 100.0, 0, 4, 3, 0, 100.0f, 4, 4, 4},
        {"denominator 0", 100.0, 4, 0, 3, 1, 100.0f, 4, 4, 13},
        {"no length", 100.0, 4, 4, 0, 0, 100.0f, 4, 4, 4},
    };
    for (const Case& c : cases) {
        CmRef<PRhythmInfo> rhythm(new PRhythmInfo);
        rhythm->setTempo(c.tempo);
        rhythm->setSignature(c.numerator, c.denominator);
        rhythm->setBars(c.bars);
        rhythm->setBeats(c.beats);
        PGridDefinition grid(rhythm.get());
        EXPECT_FLOAT_EQ(grid.getTempo(), c.expectedTempo) << c.label;
        EXPECT_EQ(grid.getNumerator(), c.expectedNumerator) << c.label;
        EXPECT_EQ(grid.getDenominator(), c.expectedDenominator) << c.label;
        EXPECT_DOUBLE_EQ(grid.getRatio(), static_cast<double>(c.expectedNumerator) / c.expectedDenominator)
            << c.label;
        EXPECT_EQ(grid.getBeats(), c.expectedBeats) << c.label;
        EXPECT_EQ(grid.getChanges(), 0u) << c.label;
        EXPECT_FALSE(grid.isDirty()) << c.label;
    }
}

// ---------------------------------------------------------------- attribute form

TEST(PGridDefinition, AttributeFormKeepsTheWholeGrid) {
    CmRef<PGridDefinition> grid = gridDefRichGrid();
    grid->setSignature(4, 4);
    grid->setOffset(0.375);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(grid->storeAttributes(*attributes));
    EXPECT_EQ(attributes->getQueueCount("VariationMark"), 5);
    EXPECT_EQ(attributes->getQueueCount("TempoMark"), 1);
    EXPECT_EQ(attributes->intValue("SigNom"), 4);
    EXPECT_DOUBLE_EQ(attributes->floatValue("offsetTempo"), 120.0);

    PGridDefinition restored;
    ASSERT_TRUE(restored.restoreAttributes(*attributes));
    gridDefExpectSameGrid(*grid, restored);
    // Twice from the same tree gives the same lists, not doubled ones.
    ASSERT_TRUE(restored.restoreAttributes(*attributes));
    gridDefExpectSameGrid(*grid, restored);
}

TEST(PGridDefinition, AttributeFormRefusesMissingOrBrokenValues) {
    struct Case {
        const char* label;
        std::function<void(FAttributes&)> change;
        bool restored;
    };
    const Case cases[] = {
        {"complete", [](FAttributes&) {}, true},
        {"no Tempo", [](FAttributes& a) { a.removeAttribute("Tempo"); }, false},
        {"no SigNom", [](FAttributes& a) { a.removeAttribute("SigNom"); }, false},
        {"no SigDenom", [](FAttributes& a) { a.removeAttribute("SigDenom"); }, false},
        {"no Beats", [](FAttributes& a) { a.removeAttribute("Beats"); }, false},
        {"no Offset", [](FAttributes& a) { a.removeAttribute("Offset"); }, false},
        {"no offsetTempo", [](FAttributes& a) { a.removeAttribute("offsetTempo"); }, false},
        {"SigNom 0", [](FAttributes& a) { a.setInt("SigNom", 0); }, false},
        {"SigNom 2^32", [](FAttributes& a) { a.setInt("SigNom", int64{1} << 32); }, false},
        {"SigDenom 0", [](FAttributes& a) { a.setInt("SigDenom", 0); }, false},
        {"SigDenom 6", [](FAttributes& a) { a.setInt("SigDenom", 6); }, false},
        {"SigDenom 128", [](FAttributes& a) { a.setInt("SigDenom", 128); }, false},
        {"Tempo 0", [](FAttributes& a) { a.setFloat("Tempo", 0.0); }, false},
        {"Tempo NaN", [](FAttributes& a) { a.setFloat("Tempo", kGridDefNaN); }, false},
        {"Tempo negative", [](FAttributes& a) { a.setFloat("Tempo", -90.0); }, false},
        {"Tempo beyond a float", [](FAttributes& a) { a.setFloat("Tempo", 1e300); }, false},
        {"offsetTempo NaN", [](FAttributes& a) { a.setFloat("offsetTempo", kGridDefNaN); }, false},
        {"Beats 0", [](FAttributes& a) { a.setInt("Beats", 0); }, false},
        {"Beats beyond 32 bits", [](FAttributes& a) { a.setInt("Beats", int64{1} << 31); }, false},
        {"Offset infinite", [](FAttributes& a) { a.setFloat("Offset", kGridDefInf); }, false},
        {"Tempo as text", [](FAttributes& a) { a.setStringChars("Tempo", "85.5", true); }, true},
    };
    for (const Case& c : cases) {
        CmRef<FAttributes> attributes = gridDefValidAttributes();
        gridDefQueueVariation(*attributes, 480.0, 0.25);
        gridDefQueueTempoMark(*attributes, 1, 0.5);
        c.change(*attributes);
        // A grid that had marks: a failed restore leaves none, and its values as they were.
        CmRef<PGridDefinition> grid = gridDefRichGrid();
        EXPECT_EQ(grid->restoreAttributes(*attributes), c.restored) << c.label;
        if (c.restored) {
            EXPECT_EQ(grid->getNumerator(), 6) << c.label;
            EXPECT_EQ(grid->getDenominator(), 8) << c.label;
            EXPECT_DOUBLE_EQ(grid->getRatio(), 0.75) << c.label;
            EXPECT_EQ(grid->getBeats(), 12) << c.label;
            EXPECT_DOUBLE_EQ(grid->getOffset(), 0.25) << c.label;
            EXPECT_FLOAT_EQ(grid->getUpbeatTempo(), 100.0f) << c.label;
            EXPECT_EQ(grid->getVariations().size(), 1u) << c.label;
            EXPECT_EQ(grid->getTempoMarks().size(), 1u) << c.label;
        } else {
            EXPECT_TRUE(grid->getVariations().empty()) << c.label;
            EXPECT_TRUE(grid->getTempoMarks().empty()) << c.label;
            EXPECT_FLOAT_EQ(grid->getTempo(), 120.0f) << c.label;
            EXPECT_EQ(grid->getNumerator(), 4) << c.label;
            EXPECT_EQ(grid->getBeats(), 16) << c.label;
        }
        // Whatever was read, the grid converts without trouble.
        EXPECT_FALSE(std::isnan(grid->secondsToTicks(3.7))) << c.label;
        EXPECT_FALSE(std::isnan(grid->ticksToSeconds(3000.0))) << c.label;
    }
    // Tempos below 1 become 1 as the setter makes them.
    CmRef<FAttributes> slow = gridDefValidAttributes();
    slow->setFloat("Tempo", 0.5);
    PGridDefinition grid;
    ASSERT_TRUE(grid.restoreAttributes(*slow));
    EXPECT_FLOAT_EQ(grid.getTempo(), 1.0f);
}

TEST(PGridDefinition, AttributeFormPutsMarksInOrderAndLeavesOutBrokenOnes) {
    CmRef<FAttributes> attributes = gridDefValidAttributes();
    gridDefQueueVariation(*attributes, 960.0, 0.1);
    gridDefQueueVariation(*attributes, 240.0, kGridDefNaN);
    gridDefQueueVariation(*attributes, 480.0, 0.2);
    gridDefQueueVariation(*attributes, 960.0, 0.3);  // the later of two wins
    gridDefQueueTempoMark(*attributes, 3, 2.0);
    gridDefQueueTempoMark(*attributes, 1, 0.0);
    gridDefQueueTempoMark(*attributes, 2, -1.0);
    gridDefQueueTempoMark(*attributes, -4, 2.0);
    gridDefQueueTempoMark(*attributes, 1, 0.5);
    {
        CmRef<FAttributes> incomplete(new FAttributes);
        incomplete->setInt("Bar", 2);
        ASSERT_TRUE(attributes->queueSubAttributes("TempoMark", incomplete.detach()));
    }
    PGridDefinition grid;
    ASSERT_TRUE(grid.restoreAttributes(*attributes));
    ASSERT_EQ(grid.getVariations().size(), 2u);
    EXPECT_DOUBLE_EQ(grid.getVariations()[0].position, 480.0);
    EXPECT_DOUBLE_EQ(grid.getVariations()[1].position, 960.0);
    EXPECT_DOUBLE_EQ(grid.getVariations()[1].beatOffset, 0.3);
    ASSERT_EQ(grid.getTempoMarks().size(), 2u);
    EXPECT_EQ(grid.getTempoMarks()[0].bar, 1);
    EXPECT_DOUBLE_EQ(grid.getTempoMarks()[0].scaling, 0.5);
    EXPECT_EQ(grid.getTempoMarks()[1].bar, 3);
}

// ---------------------------------------------------------------- binary form

TEST(PGridDefinition, BinaryFormLayoutAndRoundTrip) {
    PGridDefinition grid;
    grid.setSignature(3, 4);
    grid.setBeats(9);
    grid.setTempo(96.0f);
    grid.setOffset(0.5);
    ASSERT_TRUE(grid.setVariation(1, 2, 0.25));
    grid.setTempoAt(2, 48.0f);
    const std::vector<char> expected =
        GridDefBytes().i32(3).i32(4).i32(9).f32(96.0f).f32(120.0f).i32(1).f64(480.0).f64(0.25).i32(1).i32(2).f64(0.5).f32(0.5f).bytes;
    EXPECT_EQ(gridDefWrittenBytes(grid), expected);

    PGridDefinition read;
    ASSERT_TRUE(gridDefReadBytes(read, expected));
    gridDefExpectSameGrid(grid, read);

    for (Krelthorn::int16 byteOrder : {0, 1}) {
        CmRef<CmObject> again = TestSupport::objectRoundTrip(&grid, byteOrder, "PGridDefinition");
        ASSERT_TRUE(again);
        gridDefExpectSameGrid(grid, static_cast<PGridDefinition&>(*again));
    }

    // An upbeat beyond what 32 bits hold is written as their largest value, which reads
    // back, not as an infinity, which would not.
    grid.setOffset(-1e300);
    PGridDefinition far;
    ASSERT_TRUE(gridDefReadBytes(far, gridDefWrittenBytes(grid)));
    EXPECT_DOUBLE_EQ(far.getOffset(), -static_cast<double>(std::numeric_limits<float>::max()));
}

TEST(PGridDefinition, BinaryFormRefusesBrokenStreamsAndChangesNothing) {
    auto head = [](int32 numerator, int32 denominator, int32 beats, float tempo, float upbeat) {
        return GridDefBytes().i32(numerator).i32(denominator).i32(beats).f32(tempo).f32(upbeat);
    };
    const std::vector<char> good = head(6, 8, 12, 90.0f, 100.0f).i32(1).f64(480.0).f64(0.1).i32(1).i32(1).f64(0.5).f32(0.25f).bytes;
    struct Case {
        const char* label;
        std::vector<char> bytes;
        bool read;
        std::size_t variations, tempoMarks;
    };
    std::vector<Case> cases = {
        {"complete", good, true, 1, 1},
        {"negative variation count stores none", head(6, 8, 12, 90.0f, 100.0f).i32(-5).i32(0).f32(0.0f).bytes, true, 0, 0},
        {"negative tempo mark count", head(6, 8, 12, 90.0f, 100.0f).i32(0).i32(-1).f32(0.0f).bytes, false, 0, 0},
        {"variation count beyond the stream", head(6, 8, 12, 90.0f, 100.0f).i32(0x7FFFFFFF).f64(1.0).bytes, false, 0, 0},
        {"tempo mark count beyond the stream", head(6, 8, 12, 90.0f, 100.0f).i32(0).i32(1000000).bytes, false, 0, 0},
        {"numerator 0", head(0, 4, 12, 90.0f, 100.0f).i32(0).i32(0).f32(0.0f).bytes, false, 0, 0},
        {"denominator 0", head(4, 0, 12, 90.0f, 100.0f).i32(0).i32(0).f32(0.0f).bytes, false, 0, 0},
        {"denominator 12", head(4, 12, 12, 90.0f, 100.0f).i32(0).i32(0).f32(0.0f).bytes, false, 0, 0},
        {"beats 0", head(4, 4, 0, 90.0f, 100.0f).i32(0).i32(0).f32(0.0f).bytes, false, 0, 0},
        {"tempo 0", head(4, 4, 4, 0.0f, 100.0f).i32(0).i32(0).f32(0.0f).bytes, false, 0, 0},
        {"tempo NaN", head(4, 4, 4, std::numeric_limits<float>::quiet_NaN(), 100.0f).i32(0).i32(0).f32(0.0f).bytes, false, 0, 0},
        {"upbeat tempo negative", head(4, 4, 4, 90.0f, -1.0f).i32(0).i32(0).f32(0.0f).bytes, false, 0, 0},
        {"offset NaN", head(4, 4, 4, 90.0f, 100.0f).i32(0).i32(0).f32(std::numeric_limits<float>::quiet_NaN()).bytes, false, 0, 0},
        {"broken marks left out", head(4, 4, 4, 90.0f, 100.0f).i32(2).f64(kGridDefNaN).f64(0.1).f64(240.0).f64(0.2).i32(2).i32(-1).f64(0.5).i32(1).f64(0.0).f32(0.0f).bytes, true, 1, 0},
        {"empty", {}, false, 0, 0},
    };
    // Every cut of the complete form fails.
    for (std::size_t size = 0; size < good.size(); ++size)
        cases.push_back({"cut", std::vector<char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)), false, 0, 0});
    for (const Case& c : cases) {
        CmRef<PGridDefinition> grid = gridDefRichGrid();
        CmRef<PGridDefinition> before(static_cast<PGridDefinition*>(grid->clone()));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(gridDefReadBytes(*grid, c.bytes), c.read) << c.label << " " << c.bytes.size();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.label;
        if (c.read) {
            EXPECT_EQ(grid->getVariations().size(), c.variations) << c.label;
            EXPECT_EQ(grid->getTempoMarks().size(), c.tempoMarks) << c.label;
        } else {
            gridDefExpectSameGrid(*before, *grid);
        }
    }
}

// ---------------------------------------------------------------- media attributes

class PGridDefinitionMedium : public ::testing::Test {
protected:
    AclusTest::WaveFolder folder;
};

TEST_F(PGridDefinitionMedium, WriteThenReadThroughAWaveFileKeepsTheGrid) {
    CmRef<AudioFile> file = folder.write16("loop.wav", 44100 * 4);
    ASSERT_TRUE(file->isAccessible());

    // 6/8 at 90 over two bars with an upbeat at its own tempo and marks of both kinds.
    CmRef<FAttributes> attributes = gridDefValidAttributes();
    gridDefQueueVariation(*attributes, 720.0, 0.25);
    gridDefQueueTempoMark(*attributes, 1, 1.5);
    PGridDefinition grid;
    ASSERT_TRUE(grid.restoreAttributes(*attributes));
    grid.setTempo(90.0f);  // dirty now
    ASSERT_TRUE(grid.writeToMedium(file.get(), true));
    EXPECT_FALSE(grid.isDirty());

    // The values as the file holds them.
    auto* signature = dynamic_cast<CmRational*>(file->getObjectAttribute("MusicalSignature"));
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signature->getNumerator(), 6);
    EXPECT_EQ(signature->getDenominator(), 8);
    int64 beats = 0;
    ASSERT_TRUE(file->getIntAttribute("MusicalBeats", beats));
    EXPECT_EQ(beats, 12);
    double value = 0.0;
    ASSERT_TRUE(file->getFloatAttribute("MusicalTempo", value));
    EXPECT_DOUBLE_EQ(value, 90.0);
    ASSERT_TRUE(file->getFloatAttribute("MusicalUpbeat", value));
    EXPECT_DOUBLE_EQ(value, 0.25);
    ASSERT_TRUE(file->getFloatAttribute("MusicalUpTempo", value));
    EXPECT_DOUBLE_EQ(value, 100.0);
    EXPECT_TRUE(file->hasAttribute("AudioBeatList"));
    EXPECT_TRUE(file->hasAttribute("AudioTempiList"));

    // Read back from the same file object and from the file on disk.
    for (const bool fromDisk : {false, true}) {
        CmRef<AudioFile> source = fromDisk ? folder.open("loop.wav") : file;
        ASSERT_TRUE(source->isAccessible());
        PGridDefinition read;
        ASSERT_TRUE(read.readFromMedium(source.get(), false)) << fromDisk;
        EXPECT_EQ(read.getNumerator(), 6) << fromDisk;
        EXPECT_EQ(read.getDenominator(), 8) << fromDisk;
        EXPECT_EQ(read.getBeats(), 12) << fromDisk;
        EXPECT_FLOAT_EQ(read.getTempo(), 90.0f) << fromDisk;
        EXPECT_DOUBLE_EQ(read.getOffset(), 0.25) << fromDisk;
        EXPECT_FLOAT_EQ(read.getUpbeatTempo(), 100.0f) << fromDisk;
        ASSERT_EQ(read.getVariations().size(), 1u) << fromDisk;
        EXPECT_DOUBLE_EQ(read.getVariations()[0].position, 720.0);
        EXPECT_DOUBLE_EQ(read.getVariations()[0].beatOffset, 0.25);
        ASSERT_EQ(read.getTempoMarks().size(), 1u) << fromDisk;
        EXPECT_EQ(read.getTempoMarks()[0].bar, 1);
        EXPECT_DOUBLE_EQ(read.getTempoMarks()[0].scaling, 1.5);
        EXPECT_FALSE(read.isDirty());
    }
}

TEST_F(PGridDefinitionMedium, WritesOnlyWhatIsDirtyAndOnlyToFilesThatTakeIt) {
    CmRef<AudioFile> file = folder.write16("clean.wav", 1000);
    ASSERT_TRUE(file->isAccessible());
    PGridDefinition grid;
    EXPECT_FALSE(grid.writeToMedium(nullptr, false));
    // Nothing dirty: nothing written, yet a success.
    EXPECT_TRUE(grid.writeToMedium(file.get(), true));
    EXPECT_FALSE(file->hasAttribute("MusicalTempo"));

    grid.setBeats(8);
    ASSERT_TRUE(grid.writeToMedium(file.get(), false));
    EXPECT_TRUE(grid.isDirty());  // not committed
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kModified));
    EXPECT_FALSE(file->hasAttribute("AudioBeatList"));

    // Marks that are gone leave the file too.
    ASSERT_TRUE(grid.setVariation(1, 2, 0.1));
    ASSERT_TRUE(grid.writeToMedium(file.get(), false));
    EXPECT_TRUE(file->hasAttribute("AudioBeatList"));
    ASSERT_TRUE(grid.removeVariation(1, 2));
    ASSERT_TRUE(grid.writeToMedium(file.get(), false));
    EXPECT_FALSE(file->hasAttribute("AudioBeatList"));

    CmRef<AudioFile> unhandled(new AudioFile(nullptr, true));
    EXPECT_FALSE(grid.writeToMedium(unhandled.get(), false));
    EXPECT_FALSE(grid.readFromMedium(nullptr, false));
}

TEST_F(PGridDefinitionMedium, ReadLeavesOutBrokenMediaValues) {
    CmRef<AudioFile> file = folder.write16("broken.wav", 1000);
    ASSERT_TRUE(file->isAccessible());
    KrMedia::IAttributes* set = file->getAttributes();
    ASSERT_NE(set, nullptr);
    setAudioFloatAttribute(*set, "MusicalUpbeat", kGridDefNaN, 0);
    setAudioFloatAttribute(*set, "MusicalUpTempo", 0.0, 0);
    CmRef<AttributeItemList> beats(new AttributeItemList);
    CmRef<AttributeItemList> tempi(new AttributeItemList);
    auto item = [](AttributeItemList& list, const char* key, double a, const char* key2, double b) {
        CmRef<KrMedia::PAttributes> entry(new KrMedia::PAttributes);
        if (key) setAudioFloatAttribute(*entry, key, a, 0);
        if (key2) setAudioFloatAttribute(*entry, key2, b, 0);
        list.appendItem(entry->getInterface());
    };
    item(*beats, "AudioMarkerPpq", 960.0, "AudioMarkerValue", 0.5);
    item(*beats, "AudioMarkerPpq", 480.0, nullptr, 0.0);  // missing value reads as 0
    item(*beats, "AudioMarkerPpq", kGridDefInf, "AudioMarkerValue", 0.5);
    item(*tempi, "AudioMarkerPosition", 2.0, nullptr, 0.0);  // scaling 0: no tempo
    item(*tempi, "AudioMarkerPosition", 1.0, "AudioMarkerValue", 2.0);
    item(*tempi, "AudioMarkerPosition", 1e12, "AudioMarkerValue", 2.0);
    file->setObjectAttribute("AudioBeatList", beats.get(), false);
    file->setObjectAttribute("AudioTempiList", tempi.get(), false);

    PGridDefinition grid;
    grid.setTempo(140.0f);
    ASSERT_TRUE(grid.readFromMedium(file.get(), false));
    EXPECT_DOUBLE_EQ(grid.getOffset(), 0.0);
    EXPECT_FLOAT_EQ(grid.getUpbeatTempo(), grid.getTempo());
    ASSERT_EQ(grid.getVariations().size(), 2u);
    EXPECT_DOUBLE_EQ(grid.getVariations()[0].position, 480.0);
    EXPECT_DOUBLE_EQ(grid.getVariations()[0].beatOffset, 0.0);
    EXPECT_DOUBLE_EQ(grid.getVariations()[1].position, 960.0);
    ASSERT_EQ(grid.getTempoMarks().size(), 1u);
    EXPECT_EQ(grid.getTempoMarks()[0].bar, 1);
}

TEST_F(PGridDefinitionMedium, UnusableSignaturesOfAFileLeaveAUsableGrid) {
    struct Case {
        const char* label;
        int64 numerator, denominator;
    };
    const Case cases[] = {{"0/4", 0, 4}, {"4/0", 4, 0}, {"2^32/4", int64{1} << 32, 4}, {"3/5", 3, 5}};
    for (const Case& c : cases) {
        const std::string name = std::string("signature") + std::to_string(&c - cases) + ".wav";
        CmRef<AudioFile> file = folder.write16(name, 44100);
        ASSERT_TRUE(file->isAccessible()) << c.label;
        CmRef<CmRational> signature(new CmRational(c.numerator, c.denominator));
        file->setObjectAttribute("MusicalSignature", signature.get(), false);
        setAudioIntAttribute(*file->getAttributes(), "MusicalBeats", 8, 0);
        setAudioFloatAttribute(*file->getAttributes(), "MusicalTempo", 120.0, 0);
        PGridDefinition grid;
        ASSERT_TRUE(grid.readFromMedium(file.get(), true)) << c.label;
        EXPECT_TRUE(PGridDefinition::isUsableSignature(grid.getNumerator(), grid.getDenominator())) << c.label;
        EXPECT_DOUBLE_EQ(grid.getRatio(), static_cast<double>(grid.getNumerator()) / grid.getDenominator());
        EXPECT_GE(grid.getBeats(), 1) << c.label;
        EXPECT_GE(grid.getTempo(), 1.0f) << c.label;
        EXPECT_FALSE(std::isnan(grid.secondsToTicks(0.7))) << c.label;
        int32 bars = 0;
        int32 beats = 0;
        grid.measureLength(44100.0, 44100, bars, beats);
    }
}

// ---------------------------------------------------------------- from a project

TEST(PGridDefinitionProject, SteadyTempoGivesUpbeatBeatsAndTempo) {
    CmRef<MRoot> root = gridDefProject({}, 4, 4);
    PGridDefinition grid;
    // From half a second into the first bar, 8 s long.
    EXPECT_EQ(grid.defineFromProject(root.get(), 0.5, 8.0), 0);
    EXPECT_DOUBLE_EQ(grid.getOffset(), 1.5);
    EXPECT_EQ(grid.getBeats(), 16);
    EXPECT_FLOAT_EQ(grid.getTempo(), 120.0f);
    EXPECT_TRUE(grid.getTempoMarks().empty());
    EXPECT_TRUE(grid.getVariations().empty());
    EXPECT_EQ(grid.defineFromProject(nullptr, 0.0, 1.0), -1);
}

TEST(PGridDefinitionProject, SignatureAndTempoChangesOnBarLinesBecomeTempoMarks) {
    // 3/4: bars of 1440 ticks; 60 BPM from bar 2 on.
    CmRef<MRoot> root = gridDefProject({{2880.0, 60.0, MTempoEvent::kJump}}, 3, 4);
    PGridDefinition grid;
    EXPECT_EQ(grid.defineFromProject(root.get(), 0.0, 6.0), 0);
    EXPECT_EQ(grid.getNumerator(), 3);
    EXPECT_EQ(grid.getDenominator(), 4);
    // 3 s at 120 (two bars), then 3 s at 60: 6 + 3 beats.
    EXPECT_EQ(grid.getBeats(), 9);
    EXPECT_FLOAT_EQ(grid.getTempo(), 120.0f);
    ASSERT_EQ(grid.getTempoMarks().size(), 1u);
    EXPECT_EQ(grid.getTempoMarks()[0].bar, 2);
    EXPECT_NEAR(grid.getTempoMarks()[0].scaling, 0.5, 1e-6);
    Krelthorn::ITempoTrack* project = root->getTempoTrackInterface();
    for (double x : {0.4, 2.9, 3.0, 4.5, 5.99})
        EXPECT_NEAR(grid.secondsToTicks(x), project->secondsToTicks(x), 1e-3) << x;
}

TEST(PGridDefinitionProject, TempoChangesOffTheBarLinesMoveTheLines) {
    struct Case {
        const char* label;
        int32 type;
        int32 resolution;
    };
    const Case cases[] = {{"jump inside a bar", MTempoEvent::kJump, 2},
                          {"ramp", MTempoEvent::kRamp, 4}};
    for (const Case& c : cases) {
        CmRef<MRoot> root = gridDefProject({{2400.0, 80.0, c.type}});
        Krelthorn::ITempoTrack* project = root->getTempoTrackInterface();
        PGridDefinition grid;
        const double length = project->ticksToSeconds(4 * 1920.0) + 1e-6;
        EXPECT_EQ(grid.defineFromProject(root.get(), 0.0, length), c.resolution) << c.label;
        EXPECT_EQ(grid.getBeats(), 16) << c.label;
        // Every line of the resolution lies where the project puts its ticks.
        const double unit = grid.unitLength(c.resolution);
        for (int64 line = 0; line <= grid.countUnits(c.resolution); ++line)
            EXPECT_NEAR(grid.linePosition(line, c.resolution), project->ticksToSeconds(line * unit), 1e-5)
                << c.label << " line " << line;
        gridDefExpectOrderedLines(grid);
        for (double x = 0.1; x < length; x += 0.37)
            EXPECT_NEAR(grid.secondsToTicks(x), project->secondsToTicks(x), c.type == MTempoEvent::kRamp ? 2.0 : 1e-3)
                << c.label << " " << x;
    }
}
