// The clip's musical side: warp scales built from its grid, switching between linear
// and musical mode, grid changes, clip-rate changes, grid offset follow-ups and the
// original-tempo question, on clips over real Wave files inside a project.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fwarning.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/storage/fnpath.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/audio/aiffrexdata.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/mregionmarker.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudioclipaccessor.h"
#include "vizo/source/audio/paudioreplacecommand.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audio/pclipcommands.h"
#include "vizo/source/audio/pgridcommands.h"
#include "vizo/source/audio/pgriddefinition.h"
#include "vizo/source/audio/prhythminfo.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdomaincommands.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr double kMusRate = 44100.0;
constexpr double kMusTicksPerSecondAt120 = 960.0;  // 480 a quarter, two quarters a second

std::vector<std::string>* musWarnings = nullptr;
void musCollectWarning(const char* text) {
    if (musWarnings) musWarnings->push_back(text ? text : "");
}

// The commands of a class in a macro, borrowed.
std::vector<MCommand*> musCommands(MMacroCommand& macro, const char* className) {
    CmLinkedList found;
    macro.collectCommands(className, found);
    std::vector<MCommand*> result;
    for (auto it = found.newIterator(); !it->isDone(); it->next())
        result.push_back(static_cast<MCommand*>(it->current()));
    return result;
}

// A macro in the state of one that has just run (as the grid commands hand it over).
CmRef<MMacroCommand> musPerformedMacro(MCommand* first) {
    CmRef<MMacroCommand> macro(new MMacroCommand);
    if (first) macro->addCommand(first);
    macro->execute();
    macro->setState(MCommand::kStatePerformed);
    return macro;
}

// Counts the change notifications of an object it watches.
class MusChangeCounter : public CmObject {
public:
    explicit MusChangeCounter(CmObject* watched) : watched(watched) { watched->addDependent(this); }
    ~MusChangeCounter() override { watched->removeDependent(this); }
    void update(CmObject* changedObject, std::int32_t message) override {
        if (changedObject == watched && message == kCmChanged) ++count;
    }
    CmObject* watched;
    int count = 0;
};

class MusFixedAnswer : public PAudioClip::FloatQuestion {
public:
    explicit MusFixedAnswer(float answer) : answer(answer) {}
    float askFloatValue(const char* title, const char* prompt, float value, float minimum,
                        float maximum) override {
        ++asked;
        askedTitle = title ? title : "";
        askedPrompt = prompt ? prompt : "";
        suggested = value;
        low = minimum;
        high = maximum;
        return answer;
    }
    float answer;
    int asked = 0;
    std::string askedTitle;
    std::string askedPrompt;
    float suggested = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
};

// A clip over a mono Wave file with a grid of its own (120 BPM, 4/4), optionally in a
// project: track "Audio" holding part "Take" at 2 s whose events use the clip.
class MusicalClipTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (clip) clip->setRoot(nullptr);
        root = CmRef<MRoot>();
        clip = CmRef<PAudioClip>();
    }

    // The clip over `frames` frames at 44.1 kHz; its grid counts `beats` beats.
    void makeClip(int32 frames, int32 beats, int32 numerator = 4) {
        files.write16("loop.wav", frames);
        CmRef<FNPath> path = files.pathOf("loop.wav");
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        ASSERT_EQ(clip->getLengthFrames(), frames);
        CmRef<PGridDefinition> made(new PGridDefinition);
        made->setSignature(numerator, 4);
        made->setBeats(beats);
        made->clearChanges();
        clip->setGridDefinition(made.get());
        ASSERT_EQ(clip->getGridDefinition(false), made.get());
    }

    PGridDefinition* grid() { return clip->getGridDefinition(false); }

    void makeProject() {
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->setLength(100.0);
        auto* track = new MTestTrackEvent("Audio");
        ASSERT_TRUE(root->getNode()->addEvent(track));
        part = new MAudioPartEvent("Take", TTimeDomain());
        part->setStart(2.0);
        part->setLength(20.0);
        ASSERT_TRUE(track->getNode()->addEvent(part));
        clip->setRoot(root.get());
        ASSERT_EQ(clip->getRoot(), root.get());
    }

    // An audio event of the clip in the part; the part's node holds it.
    MAudioEvent* addEvent(double start, double length, double offset, double stretch = 1.0) {
        auto* event = new MAudioEvent(clip.get());
        event->setStart(start);
        event->setLength(length);
        event->setOffset(offset);
        if (stretch != 1.0) event->setStretchFactor(stretch);
        EXPECT_TRUE(part->getNode()->addEvent(event));
        return event;
    }

    AclusTest::WaveFolder files;
    CmRef<PAudioClip> clip;
    CmRef<MRoot> root;
    MAudioPartEvent* part = nullptr;  // held by the track's node
};

// ---------------------------------------------------------------- warp scale from the grid

struct MusGridCase {
    const char* label;
    int32 frames;
    int32 beats;
    int32 numerator;
    int32 grid;
    float swing;
    double offset;   // grid offset in seconds
    int32 level;     // the grid resolution the points follow
    bool swung;      // whether odd points move
};

const MusGridCase kMusGridCases[] = {
    {"quarters, swing 0.5", 88200, 4, 4, 2, 0.5f, 0.0, 2, true},
    {"eighths, swing 0.5", 88200, 4, 4, 3, 0.5f, 0.0, 3, true},
    {"quarters, no swing", 88200, 4, 4, 2, 0.0f, 0.0, 2, false},
    {"no quantize counts as whole notes, never swung", 176400, 8, 4, 8, 0.5f, 0.0, 0, false},
    {"quarters after an upbeat of a quarter second", 88200, 4, 4, 2, 0.0f, 0.25, 2, false},
    {"three quarters, swing 0.5: the end moves too", 66150, 3, 3, 2, 0.5f, 0.0, 2, true},
};

TEST_F(MusicalClipTest, WarpScaleFromGridFollowsGridPointsAndSwing) {
    for (const MusGridCase& c : kMusGridCases) {
        SCOPED_TRACE(c.label);
        makeClip(c.frames, c.beats, c.numerator);
        grid()->setOffset(c.offset);
        CmRef<PAudioWarpScale> scale(clip->warpScaleFromGrid(c.grid, c.swing));
        ASSERT_TRUE(scale);
        EXPECT_EQ(scale->getOwner(), clip.get());

        const double step = 1920.0 / std::pow(2.0, c.level);
        const double swingTicks = c.swung ? c.swing * step / 3.0 : 0.0;
        const double seconds = c.frames / kMusRate;
        // At 120 BPM the upbeat before the grid start lasts offset x 960 ticks.
        const double upbeat = c.offset * kMusTicksPerSecondAt120;
        double end = (seconds - c.offset) * kMusTicksPerSecondAt120 + upbeat;
        const double endSteps = end / step;
        if (c.swung && std::fmod(endSteps, 2.0) == 1.0) end += swingTicks;

        std::vector<std::pair<double, double>> expected = {{0.0, 0.0}};
        for (int64 i = 0;; ++i) {
            const double at = i * step / kMusTicksPerSecondAt120;  // seconds after the offset
            if (at >= seconds - c.offset) break;
            const double frame = std::trunc((at + c.offset) * kMusRate);
            const double tick = i * step + upbeat + ((i & 1) ? swingTicks : 0.0);
            if (frame > 0.0) expected.emplace_back(frame, tick);
        }
        expected.emplace_back(static_cast<double>(c.frames), end);

        ASSERT_EQ(scale->getTabCount(), static_cast<int32>(expected.size()));
        for (int32 i = 0; i < scale->getTabCount(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(scale->getTab(i)->getPosition(), expected[static_cast<std::size_t>(i)].first);
            EXPECT_NEAR(scale->getTab(i)->getWarped(), expected[static_cast<std::size_t>(i)].second, 1e-6);
        }
        clip = CmRef<PAudioClip>();
    }
}

TEST_F(MusicalClipTest, QuarterSwingMovesOddPointsEightyTicks) {
    makeClip(88200, 4);
    CmRef<PAudioWarpScale> straight(clip->warpScaleFromGrid(2, 0.0f));
    CmRef<PAudioWarpScale> swung(clip->warpScaleFromGrid(2, 0.5f));
    ASSERT_TRUE(straight && swung);
    ASSERT_EQ(straight->getTabCount(), swung->getTabCount());
    ASSERT_GE(swung->getTabCount(), 4);
    for (int32 i = 0; i < swung->getTabCount(); ++i) {
        SCOPED_TRACE(i);
        const double frame = swung->getTab(i)->getPosition();
        EXPECT_EQ(frame, straight->getTab(i)->getPosition());
        const int64 point = std::llround(straight->getTab(i)->getWarped() / 480.0);
        const bool oddPoint = (point & 1) != 0 && i + 1 < swung->getTabCount();
        EXPECT_DOUBLE_EQ(swung->getTab(i)->getWarped() - straight->getTab(i)->getWarped(),
                         oddPoint ? 80.0 : 0.0);
    }
}

TEST_F(MusicalClipTest, WarpScaleFromSettingsUsesTheClipsQuantize) {
    makeClip(88200, 4);
    clip->setQuantize(3, 0.25f);
    CmRef<PAudioWarpScale> fromSettings(clip->warpScaleFromSettings());
    CmRef<PAudioWarpScale> direct(clip->warpScaleFromGrid(3, 0.25f));
    ASSERT_TRUE(fromSettings && direct);
    ASSERT_EQ(fromSettings->getTabCount(), direct->getTabCount());
    for (int32 i = 0; i < direct->getTabCount(); ++i) {
        EXPECT_EQ(fromSettings->getTab(i)->getPosition(), direct->getTab(i)->getPosition());
        EXPECT_EQ(fromSettings->getTab(i)->getWarped(), direct->getTab(i)->getWarped());
    }
}

TEST_F(MusicalClipTest, WarpScaleFromGridTakesOutOfRangeGridsAsTheNearestStep) {
    makeClip(88200, 4);
    const int32 grids[] = {-3, 40, 1000};
    for (int32 value : grids) {
        SCOPED_TRACE(value);
        CmRef<PAudioWarpScale> scale(clip->warpScaleFromGrid(value, 0.5f));
        ASSERT_TRUE(scale);
        ASSERT_GE(scale->getTabCount(), 2);
        const PWarpTab* last = scale->getTab(scale->getTabCount() - 1);
        EXPECT_EQ(last->getPosition(), 88200.0);
        EXPECT_TRUE(std::isfinite(last->getWarped()));
        for (int32 i = 1; i < scale->getTabCount(); ++i)
            EXPECT_GE(scale->getTab(i)->getPosition(), scale->getTab(i - 1)->getPosition());
    }
}

// ---------------------------------------------------------------- musical mode

TEST_F(MusicalClipTest, SwitchingAStretchedEventShortensItInTheMacro) {
    makeClip(88200, 4);
    makeProject();
    const double stretch = 1.5;
    const double length = 30000.0;
    MAudioEvent* stretched = addEvent(1.0, length, 100.0, stretch);
    MAudioEvent* plain = addEvent(4.0, 20000.0, 0.0);
    ASSERT_FALSE(clip->isMusical());
    // The loop's own tempo differs from the project's, so ticks of the clip are not
    // ticks of the project.
    grid()->setTempo(100.0f);
    grid()->clearChanges();
    CmRef<MContext> context(MContext::createForNode(part->getNode()));
    ASSERT_TRUE(context);
    const double plainStart = context->eventStart(plain);
    const double plainSeconds = context->eventLength(plain);
    const double stretchedSeconds = context->eventLength(stretched);

    CmRef<MMacroCommand> macro(new MMacroCommand);
    ASSERT_TRUE(clip->setMusicalMode(macro.get(), true));

    std::vector<MCommand*> lengths = musCommands(*macro, "MLengthCommand");
    ASSERT_EQ(lengths.size(), 1u);
    auto* lengthCommand = static_cast<MLengthCommand*>(lengths[0]);
    EXPECT_EQ(lengthCommand->getEvent(), stretched);
    EXPECT_DOUBLE_EQ(lengthCommand->getLength(), length / stretch);
    std::vector<MCommand*> stretches = musCommands(*macro, "PAudioStretchCommand");
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(static_cast<PAudioStretchCommand*>(stretches[0])->getFactor(), 1.0);
    std::vector<MCommand*> scales = musCommands(*macro, "PWarpScaleSetCommand");
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_NE(static_cast<PWarpScaleSetCommand*>(scales[0])->getWarpScale(), nullptr);
    bool clipDomain = false;
    for (MCommand* command : musCommands(*macro, "MNodeDomainCommand")) {
        auto* domainCommand = static_cast<MNodeDomainCommand*>(command);
        if (domainCommand->getNode() == clip.get()) {
            clipDomain = true;
            EXPECT_TRUE(domainCommand->getDomain().isMusical());
        }
    }
    EXPECT_TRUE(clipDomain);

    // Nothing ran yet: the events and the clip are as they were, the anchor cleared.
    EXPECT_EQ(stretched->getLength(), length);
    EXPECT_EQ(stretched->getStretchFactor(), stretch);
    EXPECT_EQ(plain->getLength(), 20000.0);
    EXPECT_FALSE(clip->isMusical());
    EXPECT_EQ(clip->getWarpScale(), nullptr);
    EXPECT_EQ(grid()->getTimeOrigin(), 0.0);
    EXPECT_EQ(grid()->getTickOrigin(), 0.0);

    macro->execute();
    EXPECT_TRUE(clip->isMusical());
    EXPECT_EQ(stretched->getStretchFactor(), 1.0);
    EXPECT_NE(clip->getWarpScale(), nullptr);
    // The plain event keeps its place and duration on the time line (now counted in the
    // loop's ticks at 100 BPM); the stretched one lasts 1/1.5 of what it did.
    EXPECT_NEAR(plain->getLength(), 20000.0 / kMusRate * 100.0 / 60.0 * 480.0, 1e-6);
    EXPECT_DOUBLE_EQ(context->eventStart(plain), plainStart);
    EXPECT_NEAR(context->eventLength(plain), plainSeconds, 1e-9);
    EXPECT_NEAR(context->eventLength(stretched), stretchedSeconds / stretch, 1e-9);

    macro->undo();
    EXPECT_FALSE(clip->isMusical());
    EXPECT_EQ(stretched->getStretchFactor(), stretch);
    EXPECT_DOUBLE_EQ(stretched->getLength(), length);
    EXPECT_DOUBLE_EQ(plain->getLength(), 20000.0);
    EXPECT_EQ(clip->getWarpScale(), nullptr);
}

TEST_F(MusicalClipTest, SwitchingCountsTicksFromTheEventsFirstClipFrame) {
    // Two bars of 4/4: the first at 100 BPM, the second at 200 BPM.
    makeClip(176400, 8);
    grid()->setTempo(100.0f);
    grid()->setTempoAt(1, 200.0f);
    grid()->clearChanges();
    makeProject();
    // Plays the whole clip from 3 s in the project (the part starts at 2 s).
    MAudioEvent* event = addEvent(1.0, 176400.0, 0.0);
    CmRef<MMacroCommand> macro(new MMacroCommand);
    ASSERT_TRUE(clip->setMusicalMode(macro.get(), true));
    macro->execute();
    ASSERT_TRUE(clip->isMusical());
    // The first bar lasts 2.4 s (1920 ticks); the remaining 1.6 s run at 200 BPM.
    const double expected = 1920.0 + 1.6 * 200.0 / 60.0 * 480.0;
    EXPECT_NEAR(event->getLength(), expected, 1e-6);
}

TEST_F(MusicalClipTest, SwitchingBackToLinearSetsNoWarpScale) {
    makeClip(88200, 4);
    makeProject();
    addEvent(1.0, 20000.0, 0.0);
    CmRef<MMacroCommand> toMusical(new MMacroCommand);
    ASSERT_TRUE(clip->setMusicalMode(toMusical.get(), true));
    toMusical->execute();
    ASSERT_TRUE(clip->isMusical());

    CmRef<MMacroCommand> toLinear(new MMacroCommand);
    ASSERT_TRUE(clip->setMusicalMode(toLinear.get(), false));
    std::vector<MCommand*> scales = musCommands(*toLinear, "PWarpScaleSetCommand");
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_EQ(static_cast<PWarpScaleSetCommand*>(scales[0])->getWarpScale(), nullptr);
    toLinear->execute();
    EXPECT_FALSE(clip->isMusical());
    EXPECT_EQ(clip->getDomain().getType(), TTimeDomain::kSamples);
    EXPECT_EQ(clip->getWarpScale(), nullptr);
}

TEST_F(MusicalClipTest, SwitchingStoresNoQuantizeAsWholeNotesKeepingTheSwing) {
    makeClip(88200, 4);
    makeProject();
    clip->setQuantize(8, 0.25f);
    CmRef<MMacroCommand> macro(new MMacroCommand);
    ASSERT_TRUE(clip->setMusicalMode(macro.get(), true));
    int32 quantize = -1;
    float swing = 0.0f;
    clip->getQuantize(quantize, swing);
    EXPECT_EQ(quantize, 0);
    EXPECT_EQ(swing, 0.25f);
}

TEST_F(MusicalClipTest, SlicedAudioRefusesMusicalModeWithAWarning) {
    makeClip(88200, 4);
    makeProject();
    addEvent(1.0, 20000.0, 0.0);
    CmRef<AiffRexData> slices(new AiffRexData(2));
    ASSERT_TRUE(slices->addSlice({0, 22050, 0.0}));
    ASSERT_TRUE(slices->addSlice({22050, 22050, 480.0}));
    clip->setRexData(slices.get());
    ASSERT_NE(clip->getRexData(), nullptr);

    std::vector<std::string> warnings;
    musWarnings = &warnings;
    FWarningSink previous = setWarningSink(musCollectWarning);
    CmRef<MMacroCommand> macro(new MMacroCommand);
    const bool switched = clip->setMusicalMode(macro.get(), true);
    setWarningSink(previous);
    musWarnings = nullptr;

    EXPECT_FALSE(switched);
    EXPECT_TRUE(macro->isEmpty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Sliced audio cannot be switched to Tempo Sync mode.");
    EXPECT_FALSE(clip->isMusical());
}

TEST_F(MusicalClipTest, SetMusicalModeRefusesWithoutChangeAddingNothing) {
    struct Case {
        const char* label;
        bool inProject;
        bool alreadyMusical;
        bool toMusical;
        bool withMacro;
    };
    const Case cases[] = {
        {"no project", false, false, true, true},
        {"already linear", true, false, false, true},
        {"already musical", true, true, true, true},
        {"no macro", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        makeClip(88200, 4);
        if (c.inProject) {
            makeProject();
            addEvent(1.0, 20000.0, 0.0);
        }
        if (c.alreadyMusical) {
            CmRef<MMacroCommand> first(new MMacroCommand);
            ASSERT_TRUE(clip->setMusicalMode(first.get(), true));
            first->execute();
            ASSERT_TRUE(clip->isMusical());
        }
        int32 quantizeBefore = 0;
        float swingBefore = 0.0f;
        clip->getQuantize(quantizeBefore, swingBefore);
        CmRef<MMacroCommand> macro(new MMacroCommand);
        EXPECT_FALSE(clip->setMusicalMode(c.withMacro ? macro.get() : nullptr, c.toMusical));
        EXPECT_TRUE(macro->isEmpty());
        EXPECT_EQ(clip->isMusical(), c.alreadyMusical);
        int32 quantize = 0;
        float swing = 0.0f;
        clip->getQuantize(quantize, swing);
        EXPECT_EQ(quantize, quantizeBefore);
        TearDown();
    }
}

// ---------------------------------------------------------------- grid changes

TEST_F(MusicalClipTest, TempoChangeRecountsBeatsAndRhythmInfo) {
    makeClip(88200, 4);  // 2 s: four beats at 120
    PRhythmInfo* info = clip->getRhythmInfo(true);
    ASSERT_NE(info, nullptr);
    FDependencies::getInstance()->flushDeferred();
    MusChangeCounter counter(clip.get());
    grid()->setTempo(60.0f);
    clip->gridChanged();
    FDependencies::getInstance()->flushDeferred();
    EXPECT_EQ(grid()->getBeats(), 2);
    EXPECT_EQ(grid()->getChanges(), 0u);
    EXPECT_DOUBLE_EQ(info->getTempo(), 60.0);
    EXPECT_EQ(info->getTotalBeats(), 2);
    EXPECT_EQ(counter.count, 1);

    // Nothing changed since: no notification.
    clip->gridChanged();
    FDependencies::getInstance()->flushDeferred();
    EXPECT_EQ(counter.count, 1);
}

TEST_F(MusicalClipTest, BeatsChangeSetsTheTempoAndRescalesTheWarpScale) {
    makeClip(88200, 4);
    makeProject();
    CmRef<PAudioWarpScale> scale(clip->warpScaleFromGrid(2, 0.0f));
    ASSERT_TRUE(scale);
    clip->setWarpScale(scale.get());
    std::vector<double> warpedBefore;
    for (int32 i = 0; i < scale->getTabCount(); ++i) warpedBefore.push_back(scale->getTab(i)->getWarped());
    // The warped side must be musical for the tempo to matter.
    CmRef<MMacroCommand> macro(new MMacroCommand);
    ASSERT_TRUE(clip->setMusicalMode(macro.get(), true));
    macro->execute();
    clip->setWarpScale(scale.get());

    PRhythmInfo* info = clip->getRhythmInfo(true);
    ASSERT_NE(info, nullptr);
    grid()->clearChanges();
    grid()->setBeats(8);  // eight beats in 2 s: 240 BPM
    clip->gridChanged();
    EXPECT_EQ(info->getBars(), 2);
    EXPECT_EQ(info->getBeats(), 0);
    EXPECT_DOUBLE_EQ(info->getTempo(), 240.0);
    EXPECT_FLOAT_EQ(grid()->getTempo(), 240.0f);
    EXPECT_EQ(grid()->getChanges(), 0u);
    ASSERT_EQ(scale->getTabCount(), static_cast<int32>(warpedBefore.size()));
    for (int32 i = 0; i < scale->getTabCount(); ++i)
        EXPECT_DOUBLE_EQ(scale->getTab(i)->getWarped(), warpedBefore[static_cast<std::size_t>(i)] * 2.0);
}

TEST_F(MusicalClipTest, GridChangedWithoutGridOrChangesDoesNothing) {
    makeClip(88200, 4);
    clip->setGridDefinition(nullptr);
    clip->clearChangeFlags(0xFFFFFFFFu);
    clip->gridChanged();
    EXPECT_EQ(clip->getGridDefinition(false), nullptr);
    EXPECT_EQ(clip->getChangeFlags() & PAudioClip::kChangeGrid, 0u);
}

TEST_F(MusicalClipTest, GridNotificationAndCheckedProjectEntryRunTheMusicalSide) {
    makeClip(88200, 4);
    PRhythmInfo* info = clip->getRhythmInfo(true);
    ASSERT_NE(info, nullptr);
    FDependencies::getInstance()->flushDeferred();
    grid()->setTempo(60.0f);
    grid()->changed();  // the clip's update runs gridChanged
    FDependencies::getInstance()->flushDeferred();
    EXPECT_EQ(grid()->getBeats(), 2);
    EXPECT_DOUBLE_EQ(info->getTempo(), 60.0);
    EXPECT_EQ(grid()->getChanges(), 0u);

    clip->setMusicalCheck(true);
    makeProject();  // entering the project switches the checked clip at once
    EXPECT_TRUE(clip->isMusical());
    EXPECT_NE(clip->getWarpScale(), nullptr);
    EXPECT_FALSE(clip->needsMusicalCheck());
    EXPECT_EQ(root->getActionProcessor()->getLastUndoable(), nullptr);
}

TEST_F(MusicalClipTest, CheckedSlicedClipEntersTheProjectLinear) {
    makeClip(88200, 4);
    CmRef<AiffRexData> slices(new AiffRexData(1));
    ASSERT_TRUE(slices->addSlice({0, 22050, 0.0}));
    clip->setRexData(slices.get());
    clip->setMusicalCheck(true);
    makeProject();
    EXPECT_FALSE(clip->isMusical());
    EXPECT_FALSE(clip->needsMusicalCheck());
}

// ---------------------------------------------------------------- clip rate

TEST_F(MusicalClipTest, RateFactorScalesMarkersRegionsEventsAndWarpScale) {
    makeClip(88200, 4);
    makeProject();
    MAudioEvent* event = addEvent(1.0, 10000.0, 500.0);
    ASSERT_TRUE(clip->setSyncPoint(1000));
    ASSERT_TRUE(clip->setLoopRange(2000, 6000));
    struct Region {
        double start;
        double length;
    };
    const Region regions[] = {{100.0, 900.0}, {3000.0, 4500.0}};
    for (const Region& r : regions) {
        auto* region = new MRegionMarker;
        region->setStart(r.start);
        region->setLength(r.length);
        ASSERT_TRUE(clip->addEvent(region));
    }
    CmRef<PAudioWarpScale> scale(clip->warpScaleFromGrid(2, 0.0f));
    clip->setWarpScale(scale.get());
    std::vector<double> positions;
    for (int32 i = 0; i < scale->getTabCount(); ++i) positions.push_back(scale->getTab(i)->getPosition());

    std::vector<std::pair<double, double>> before;
    for (int32 i = 0; i < clip->getEventCount(); ++i)
        before.emplace_back(clip->getEvent(i)->getStart(), clip->getEvent(i)->getLength());

    CmRef<GAction> edit(new GAction("Edit", "Earlier"));
    edit->setPerformed(1);
    root->getActionProcessor()->record(edit.get());
    ASSERT_NE(root->getActionProcessor()->getLastUndoable(), nullptr);
    CmRef<PAudioReplaceCommand> process(new PAudioReplaceCommand(clip.get(), 0, 0, 0, nullptr));
    ASSERT_TRUE(clip->appendHistoryEntry(process.get()));
    ASSERT_EQ(clip->getEditHistory().getCount(), 1);
    clip->clearChangeFlags(0xFFFFFFFFu);

    clip->applyClipRate(2.0);

    ASSERT_EQ(clip->getEventCount(), static_cast<int32>(before.size()));
    for (int32 i = 0; i < clip->getEventCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(clip->getEvent(i)->getStart(), before[static_cast<std::size_t>(i)].first * 2.0);
        EXPECT_DOUBLE_EQ(clip->getEvent(i)->getLength(), before[static_cast<std::size_t>(i)].second * 2.0);
    }
    EXPECT_EQ(clip->getSyncPoint(), 2000);
    EXPECT_NE(clip->getChangeFlags() & PAudioClip::kChangeChildEvents, 0u);
    EXPECT_DOUBLE_EQ(event->getLength(), 20000.0);
    EXPECT_DOUBLE_EQ(event->getOffset(), 1000.0);
    EXPECT_DOUBLE_EQ(event->getStart(), 1.0);
    for (int32 i = 0; i < scale->getTabCount(); ++i)
        EXPECT_DOUBLE_EQ(scale->getTab(i)->getPosition(), positions[static_cast<std::size_t>(i)] * 2.0);
    EXPECT_EQ(root->getActionProcessor()->getLastUndoable(), nullptr);
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
    EXPECT_NE(clip->getChangeFlags() & PAudioClip::kChangeHistoryCut, 0u);
}

TEST_F(MusicalClipTest, RateFactorOutsideAProjectScalesAndDropsTheProcessHistory) {
    makeClip(88200, 4);
    ASSERT_TRUE(clip->setSyncPoint(1000));
    CmRef<PAudioReplaceCommand> process(new PAudioReplaceCommand(clip.get(), 0, 0, 0, nullptr));
    ASSERT_TRUE(clip->appendHistoryEntry(process.get()));
    clip->applyClipRate(0.5);
    EXPECT_EQ(clip->getSyncPoint(), 500);
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
}

TEST_F(MusicalClipTest, UnusableRateFactorChangesNothing) {
    makeClip(88200, 4);
    ASSERT_TRUE(clip->setSyncPoint(1000));
    const double factors[] = {0.0, -2.0, std::nan(""), INFINITY};
    for (double factor : factors) {
        SCOPED_TRACE(factor);
        clip->applyClipRate(factor);
        EXPECT_EQ(clip->getSyncPoint(), 1000);
    }
}

// ---------------------------------------------------------------- grid offset

TEST_F(MusicalClipTest, GridOffsetPutsTheSyncPointAtTheOffset) {
    struct Case {
        const char* label;
        bool existingMarker;
    };
    const Case cases[] = {{"new sync marker", false}, {"moved sync marker", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        makeClip(88200, 4);
        if (c.existingMarker) {
            ASSERT_TRUE(clip->setSyncPoint(1234));
        }
        CmRef<MMacroCommand> macro = musPerformedMacro(new MGridOffsetCommand(grid(), clip.get(), 0.5));
        ASSERT_DOUBLE_EQ(grid()->getOffset(), 0.5);
        clip->addGridOffsetCommands(nullptr, macro.get());
        EXPECT_EQ(clip->getSyncPoint(), 22050);
        {
            MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked);
            MMarkerEvent* marker = accessor.findMarker(PAudioClip::kMarkerSyncPoint);
            ASSERT_NE(marker, nullptr);
            EXPECT_FALSE(marker->canDelete());
        }

        macro->undo();
        EXPECT_DOUBLE_EQ(grid()->getOffset(), 0.0);
        EXPECT_EQ(clip->getSyncPoint(), c.existingMarker ? 1234 : 0);
        macro = CmRef<MMacroCommand>();
        clip = CmRef<PAudioClip>();
    }
}

TEST_F(MusicalClipTest, WithoutAnOffsetCommandTheSyncPointStays) {
    makeClip(88200, 4);
    ASSERT_TRUE(clip->setSyncPoint(1234));
    grid()->setOffset(0.5);
    CmRef<MMacroCommand> macro = musPerformedMacro(nullptr);
    clip->addGridOffsetCommands(nullptr, macro.get());
    EXPECT_EQ(clip->getSyncPoint(), 1234);
    EXPECT_TRUE(macro->isEmpty());
    clip->addGridOffsetCommands(nullptr, nullptr);  // no macro: nothing, no crash
    EXPECT_EQ(clip->getSyncPoint(), 1234);
}

TEST_F(MusicalClipTest, GridOffsetInMusicalModeSetsANewWarpScale) {
    makeClip(88200, 4);
    makeProject();
    MAudioEvent* event = addEvent(1.0, 960.0, 0.0);
    CmRef<MMacroCommand> toMusical(new MMacroCommand);
    ASSERT_TRUE(clip->setMusicalMode(toMusical.get(), true));
    toMusical->execute();
    ASSERT_TRUE(clip->isMusical());
    CmRef<PAudioWarpScale> old(new PAudioWarpScale(*clip->getWarpScale()));

    CmRef<MMacroCommand> macro = musPerformedMacro(new MGridOffsetCommand(grid(), clip.get(), 0.25));
    clip->addGridOffsetCommands(old.get(), macro.get());
    EXPECT_EQ(musCommands(*macro, "PWarpScaleSetCommand").size(), 1u);
    PAudioWarpScale* now = clip->getWarpScale();
    ASSERT_NE(now, nullptr);
    // The upbeat moves the first grid point to a quarter second.
    ASSERT_GE(now->getTabCount(), 2);
    EXPECT_DOUBLE_EQ(now->getTab(1)->getPosition(), 0.25 * kMusRate);
    EXPECT_EQ(clip->getSyncPoint(), static_cast<int64>(0.25 * kMusRate));
    // The event's snap point counts ticks in musical mode.
    EXPECT_DOUBLE_EQ(event->getSnapPoint(), grid()->secondsToTicks(0.25));
}

TEST_F(MusicalClipTest, GridOffsetMovesTheEventsSnapPointsAndUndoBringsThemBack) {
    makeClip(88200, 4);
    makeProject();
    MAudioEvent* event = addEvent(1.0, 20000.0, 0.0);
    event->setSnapPoint(100.0);
    CmRef<MMacroCommand> macro = musPerformedMacro(new MGridOffsetCommand(grid(), clip.get(), 0.5));
    clip->addGridOffsetCommands(nullptr, macro.get());
    EXPECT_EQ(musCommands(*macro, "MSnapPointCommand").size(), 1u);
    EXPECT_DOUBLE_EQ(event->getSnapPoint(), 0.5 * kMusRate);
    macro->undo();
    EXPECT_DOUBLE_EQ(event->getSnapPoint(), 100.0);
}

// ---------------------------------------------------------------- warp changes

TEST_F(MusicalClipTest, EventSizeForWarpKeepsTheEventUnderAnEqualScale) {
    makeClip(88200, 4);
    makeProject();
    MAudioEvent* event = addEvent(1.0, 20000.0, 4410.0);
    CmRef<MMacroCommand> toMusical(new MMacroCommand);
    ASSERT_TRUE(clip->setMusicalMode(toMusical.get(), true));
    toMusical->execute();
    ASSERT_TRUE(clip->isMusical());
    CmRef<MContext> context(MContext::createForNode(part->getNode()));
    ASSERT_TRUE(context);
    CmRef<PAudioWarpScale> scale(clip->warpScaleFromGrid(2, 0.0f));
    ASSERT_TRUE(scale);
    CmRef<PAudioWarpScale> copy(new PAudioWarpScale(*scale));
    const double eventLength = event->getLength();
    const double eventOffset = event->getOffset();
    ASSERT_GT(eventLength, 0.0);
    ASSERT_GT(eventOffset, 0.0);
    double length = -1.0;
    double offset = -1.0;
    ASSERT_TRUE(clip->eventSizeForWarp(event, context.get(), scale.get(), copy.get(), length, offset));
    EXPECT_NEAR(length, eventLength, 1e-6 * eventLength);
    EXPECT_NEAR(offset, eventOffset, 1e-6 * eventOffset);

    length = -1.0;
    EXPECT_FALSE(clip->eventSizeForWarp(event, context.get(), nullptr, copy.get(), length, offset));
    EXPECT_FALSE(clip->eventSizeForWarp(event, nullptr, scale.get(), copy.get(), length, offset));
    EXPECT_FALSE(clip->eventSizeForWarp(nullptr, context.get(), scale.get(), copy.get(), length, offset));
    EXPECT_EQ(length, -1.0);
}

TEST_F(MusicalClipTest, ApplyWarpChangeFollowsAStretchedScaleOnlyInMusicalMode) {
    makeClip(88200, 4);
    makeProject();
    MAudioEvent* event = addEvent(1.0, 960.0, 480.0);
    CmRef<PAudioWarpScale> old(clip->warpScaleFromGrid(2, 0.0f));
    ASSERT_TRUE(old);
    // The same audio lies twice as far along the musical side.
    CmRef<PAudioWarpScale> doubled(new PAudioWarpScale(*old));
    for (int32 i = 0; i < doubled->getTabCount(); ++i)
        doubled->getTab(i)->setWarped(doubled->getTab(i)->getWarped() * 2.0);

    clip->applyWarpChange(old.get(), doubled.get());  // linear: nothing
    EXPECT_EQ(event->getLength(), 960.0);
    EXPECT_EQ(event->getOffset(), 480.0);

    CmRef<MMacroCommand> toMusical(new MMacroCommand);
    ASSERT_TRUE(clip->setMusicalMode(toMusical.get(), true));
    toMusical->execute();
    ASSERT_TRUE(clip->isMusical());
    const double length = event->getLength();
    const double offset = event->getOffset();
    clip->applyWarpChange(old.get(), doubled.get());
    EXPECT_NEAR(event->getLength(), length * 2.0, 1e-6 * length);
    EXPECT_NEAR(event->getOffset(), offset * 2.0, 1e-6 * offset);
}

// ---------------------------------------------------------------- original tempo

TEST_F(MusicalClipTest, OriginalTempoSuggestsTheProjectTempoAndSetsTheAnswer) {
    makeClip(88200, 4);
    makeProject();
    addEvent(1.0, 20000.0, 0.0);
    MusFixedAnswer answer(95.0f);
    EXPECT_DOUBLE_EQ(clip->askOriginalTempo(answer), 95.0);
    EXPECT_EQ(answer.asked, 1);
    EXPECT_FLOAT_EQ(answer.suggested, 120.0f);  // the new project's tempo
    EXPECT_EQ(answer.askedPrompt, "Enter original tempo of audio file");
    EXPECT_EQ(answer.askedTitle, std::string(clip->getName().getText()));
    EXPECT_EQ(answer.low, 30.0f);
    EXPECT_EQ(answer.high, 250.0f);
    EXPECT_DOUBLE_EQ(clip->getTempo(), 95.0);
}

TEST_F(MusicalClipTest, OriginalTempoOutsideAProjectSuggestsFromTheLength) {
    makeClip(66150, 3);  // 1.5 s
    PRhythmInfo* info = clip->getRhythmInfo(true);
    ASSERT_NE(info, nullptr);
    PRhythmInfo guess(*info);
    ASSERT_TRUE(guess.guessFromLength(kMusRate, 66150));
    const PRhythmInfo kept(*info);
    // An answer of 0 sets nothing, so whatever changes the info was the asking.
    MusFixedAnswer answer(0.0f);
    EXPECT_EQ(clip->askOriginalTempo(answer), 0.0);
    EXPECT_EQ(answer.asked, 1);
    EXPECT_FLOAT_EQ(answer.suggested, static_cast<float>(guess.getTempo()));
    EXPECT_EQ(info->getTempo(), kept.getTempo());  // asking leaves the info alone
    EXPECT_EQ(info->getBars(), kept.getBars());
}

TEST_F(MusicalClipTest, OriginalTempoAnswersOutsideTheRange) {
    struct Case {
        float answer;
        double result;   // 0: nothing set
    };
    const Case cases[] = {{400.0f, 250.0}, {10.0f, 30.0}, {0.0f, 0.0}, {-5.0f, 0.0}, {NAN, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        makeClip(88200, 4);
        const double before = clip->getTempo();
        MusFixedAnswer answer(c.answer);
        EXPECT_DOUBLE_EQ(clip->askOriginalTempo(answer), c.result);
        EXPECT_DOUBLE_EQ(clip->getTempo(), c.result > 0.0 ? c.result : before);
        clip = CmRef<PAudioClip>();
    }
}

}  // namespace
