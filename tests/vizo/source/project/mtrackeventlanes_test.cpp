#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/graphed/gpreference.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "frame/source/gui/gactionprocessor.h"
#include "tests/vizo/source/project/ctxfixtures.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrackevent.h"

namespace {

struct LanePart {
    double start;
    double length;
    std::int32_t vertical;
    bool temporary;
};

}  // namespace

class TrackLanesTest : public ::testing::Test {
protected:
    TrackLanesTest() { GActionProcessorBase::setGlobalProcessor(&processor); }
    ~TrackLanesTest() override {
        processor.clear();
        GActionProcessorBase::setGlobalProcessor(nullptr);
    }

    // Parts in the track's node (which takes them), returned in the order given.
    std::vector<MPartEvent*> addParts(std::initializer_list<LanePart> layout) {
        std::vector<MPartEvent*> parts;
        for (const LanePart& given : layout) {
            auto* part = new MPartEvent;
            part->setStart(given.start);
            part->setLength(given.length);
            part->setVertical(given.vertical);
            part->setTemporary(given.temporary);
            EXPECT_TRUE(track->getNode()->addEvent(part));
            parts.push_back(part);
        }
        return parts;
    }
    MPartEvent* candidate(double start, double length) {
        auto* part = new MPartEvent;
        part->setStart(start);
        part->setLength(length);
        pending.emplace_back(part);
        return part;
    }

    GActionProcessor processor;
    CmRef<MTestTrackEvent> track{new MTestTrackEvent("Takes")};
    std::vector<CmRef<MPartEvent>> pending;
};

// --- newPartLane ---------------------------------------------------------------------

TEST_F(TrackLanesTest, AnEmptyTrackGivesLaneOneOnlyInModeOne) {
    struct Case {
        std::int16_t mode;
        std::int32_t lane;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{3, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.mode);
        track->setLaneMode(c.mode);
        EXPECT_EQ(track->newPartLane(nullptr, candidate(4.0, 2.0)), c.lane);
    }
}

TEST_F(TrackLanesTest, ModeOneCountsThePartsStillSoundingAtTheNewStart) {
    track->setLaneMode(1);
    addParts({{0.0, 4.0, 0, false}, {2.0, 4.0, 1, false}, {5.0, 4.0, 0, false}});
    struct Case {
        double start;
        std::int32_t lane;
    };
    // A part ending exactly at the new start no longer sounds; one starting there does.
    for (const Case c : {Case{3.0, 3}, Case{4.0, 2}, Case{5.0, 3}, Case{-1.0, 1}, Case{20.0, 1}}) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(track->newPartLane(nullptr, candidate(c.start, 1.0)), c.lane);
    }
}

TEST_F(TrackLanesTest, OtherModesGoAboveTheHighestOverlappingPlace) {
    addParts({{0.0, 4.0, 0, false},
              {2.0, 4.0, 3, false},
              {10.0, 2.0, 5, false},
              {3.0, 2.0, 9, true}});  // temporary: never counts
    struct Case {
        const char* label;
        double start;
        double length;
        std::int32_t lane;
    };
    const Case cases[] = {
        {"ends inside the new range", 3.0, 2.0, 4},
        {"an end touching the new start", 6.0, 2.0, 4},
        {"nothing overlaps", 20.0, 2.0, 0},
        {"new range inside a part", 10.5, 0.5, 6},
        {"new range around every part", -1.0, 30.0, 6},
        {"a start touching the new end", 8.0, 2.0, 6},
    };
    for (const std::int16_t mode : {0, 2}) {
        track->setLaneMode(mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(track->newPartLane(nullptr, candidate(c.start, c.length)), c.lane);
        }
    }
}

TEST_F(TrackLanesTest, LanesThroughAnEditContextAgreeWithTheTrackTimes) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MEditContext> context(new MEditContext(root.get(), track.get()));
    track->setLaneMode(1);
    addParts({{0.0, 4.0, 0, false}, {2.0, 4.0, 1, false}});
    EXPECT_EQ(track->newPartLane(context.get(), candidate(3.0, 1.0)), 3);
    EXPECT_EQ(track->newPartLane(context.get(), candidate(4.0, 1.0)), 2);
    EXPECT_EQ(track->newPartLane(context.get(), nullptr), 0);
}

// --- compactLanes --------------------------------------------------------------------

TEST_F(TrackLanesTest, CompactingRenumbersPlacesBelow256AtOnceOutsideTheHistory) {
    const std::vector<MPartEvent*> parts = addParts(
        {{0.0, 1.0, 0, false}, {2.0, 1.0, 3, false}, {3.0, 1.0, 300, false}, {4.0, 1.0, 7, false}});
    track->compactLanes();
    EXPECT_EQ(parts[0]->getVertical(), 0);
    EXPECT_EQ(parts[1]->getVertical(), 1);
    EXPECT_EQ(parts[2]->getVertical(), 300);
    EXPECT_EQ(parts[3]->getVertical(), 2);
    EXPECT_TRUE(processor.getUndoStack().isEmpty());

    // Already compact: nothing moves a second time.
    track->compactLanes();
    EXPECT_EQ(parts[1]->getVertical(), 1);
    EXPECT_EQ(parts[3]->getVertical(), 2);
}

TEST_F(TrackLanesTest, CompactingCountsFromTheLowestPlaceInUse) {
    const std::vector<MPartEvent*> parts =
        addParts({{0.0, 1.0, 12, false}, {1.0, 1.0, -4, false}, {2.0, 1.0, 12, false},
                  {3.0, 1.0, 256, false}, {4.0, 1.0, 255, false}});
    track->compactLanes();
    EXPECT_EQ(parts[0]->getVertical(), 1);
    EXPECT_EQ(parts[1]->getVertical(), 0);
    EXPECT_EQ(parts[2]->getVertical(), 1);
    EXPECT_EQ(parts[3]->getVertical(), 256);
    EXPECT_EQ(parts[4]->getVertical(), 2);
}

TEST_F(TrackLanesTest, CompactingATrackWithoutGapsMarksNothingChanged) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    MDataNode* node = track->getNode();
    addParts({{0.0, 1.0, 0, false}, {2.0, 1.0, 1, false}, {5.0, 1.0, 2, false}});
    node->setRoot(root.get());
    node->afterChanged();
    track->compactLanes();
    double start = 0.0;
    double end = 0.0;
    EXPECT_FALSE(node->getExtent(start, end));

    // Moving only the last part marks only its range.
    static_cast<MPartEvent*>(node->getEvent(2))->setVertical(9);
    track->compactLanes();
    EXPECT_EQ(node->getEvent(2)->getVertical(), 2);
    ASSERT_TRUE(node->getExtent(start, end));
    EXPECT_DOUBLE_EQ(start, 5.0);
    EXPECT_DOUBLE_EQ(end, 6.0);
    node->setRoot(nullptr);
}

// --- arrangeLanes --------------------------------------------------------------------

TEST_F(TrackLanesTest, ArrangingPutsEachPartOnTheFirstFreeLaneAndRunsShareTheirHighest) {
    track->setLaneMode(1);
    const std::vector<MPartEvent*> parts = addParts(
        {{0.0, 4.0, 40, false}, {2.0, 4.0, 40, false}, {5.0, 3.0, 40, false}, {10.0, 2.0, 40, false},
         {10.5, 1.0, 40, false}, {11.0, 3.0, 40, false}});
    track->arrangeLanes(nullptr);
    const std::int32_t places[] = {0, 1, 0, 0, 1, 2};
    const std::int16_t lanes[] = {1, 1, 1, 2, 2, 2};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i]->getVertical(), places[i]);
        EXPECT_EQ(parts[i]->getLane(), lanes[i]);
    }
    EXPECT_EQ(track->getLane(), 2);
}

TEST_F(TrackLanesTest, ArrangingInModeTwoKeepsPlacesAndSharesTheHighest) {
    track->setLaneMode(2);
    const std::vector<MPartEvent*> parts =
        addParts({{0.0, 4.0, 0, false}, {8.0, 1.0, 3, false}, {9.0, 1.0, 1, false}});
    track->arrangeLanes(nullptr);
    const std::int32_t places[] = {0, 3, 1};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i]->getVertical(), places[i]);
        EXPECT_EQ(parts[i]->getLane(), 3);
    }
    EXPECT_EQ(track->getLane(), 3);
}

TEST_F(TrackLanesTest, ATrackWithoutLanesIsNotArranged) {
    const std::vector<MPartEvent*> parts = addParts({{0.0, 4.0, 6, false}, {1.0, 4.0, 6, false}});
    track->arrangeLanes(nullptr);
    EXPECT_EQ(parts[0]->getVertical(), 6);
    EXPECT_EQ(parts[1]->getVertical(), 6);
    EXPECT_EQ(parts[1]->getLane(), 0);
    EXPECT_EQ(track->getLane(), 0);
}

// --- setTimeLinear -------------------------------------------------------------------

TEST_F(TrackLanesTest, SwitchingTimeNeedsAnEditContextAndNoProjectEdit) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MContext> plain(new MContext(root.get()));
    CmRef<MEditContext> context(new MEditContext(root.get(), track.get()));
    CmRef<MPartEvent> stranger(new MPartEvent);
    struct Case {
        const char* label;
        Krelthorn::FUnknown* context;
        Krelthorn::FUnknown* edit;
    };
    auto* object = static_cast<CmObject*>(stranger.get());
    const Case cases[] = {
        {"no context", nullptr, nullptr},
        {"a plain context", static_cast<CmObject*>(plain.get()), nullptr},
        {"another object", object, nullptr},
        {"a project edit", static_cast<CmObject*>(context.get()), object},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(track->setTimeLinear(c.context, false, c.edit), Krelthorn::kInvalidArgument);
        EXPECT_EQ(track->isTimeLinear(), 1);
    }
}

TEST_F(TrackLanesTest, AnEmptyTrackSwitchesBetweenMusicalAndLinearTime) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MEditContext> context(new MEditContext(root.get(), track.get()));
    // Both faces of the context reach it.
    Krelthorn::FUnknown* asObject = static_cast<CmObject*>(context.get());
    Krelthorn::FUnknown* asInterface = static_cast<Krelthorn::IProjectContext*>(context.get());
    ASSERT_EQ(track->isTimeLinear(), 1);
    EXPECT_EQ(track->setTimeLinear(asInterface, false, nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(track->isTimeLinear(), 0);
    EXPECT_TRUE(track->getNode()->getDomain().isMusical());
    EXPECT_EQ(track->setTimeLinear(asObject, true, nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(track->isTimeLinear(), 1);
    EXPECT_EQ(track->getNode()->getDomain().getType(), TTimeDomain::kSeconds);
    EXPECT_TRUE(processor.getUndoStack().isEmpty());
}

TEST_F(TrackLanesTest, AMusicalTrackWithPartsSwitchesToLinearTimeWithoutMovingThem) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<CtxTempoTrack> tempo(new CtxTempoTrack);  // 960 ticks a second, 480 after 4 s
    const TTimeDomain musical(tempo.get(), nullptr);
    track->getNode()->setDomain(musical);
    CmRef<MEditContext> context(new MEditContext(root.get(), track.get()));
    // A part with content keeps its length in the content's domain.
    CmRef<MListNode> content(new MListNode("content"));
    content->setDomain(musical);
    const std::vector<MPartEvent*> parts =
        addParts({{1920.0, 1920.0, 0, false}, {2880.0, 1920.0, 1, false}, {4800.0, 480.0, 0, false}});
    parts[1]->setNode(content.get());
    ASSERT_EQ(track->isTimeLinear(), 0);

    EXPECT_EQ(track->setTimeLinear(static_cast<CmObject*>(context.get()), true, nullptr),
              Krelthorn::kResultOk);
    EXPECT_EQ(track->isTimeLinear(), 1);
    EXPECT_EQ(content->getDomain().getType(), TTimeDomain::kSeconds);
    struct Expect {
        double start;
        double length;
    };
    // The middle part reaches across the tempo change: 2 s of ticks before it, 1 s after.
    const Expect seconds[] = {{2.0, 2.0}, {3.0, 3.0}, {6.0, 1.0}};
    ASSERT_EQ(track->getNode()->getEventCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(track->getNode()->getEvent(i), parts[static_cast<std::size_t>(i)]);
        EXPECT_NEAR(parts[static_cast<std::size_t>(i)]->getStart(), seconds[i].start, 1e-9);
        EXPECT_NEAR(parts[static_cast<std::size_t>(i)]->getLength(), seconds[i].length, 1e-9);
    }
    EXPECT_TRUE(processor.getUndoStack().isEmpty());
}

TEST_F(TrackLanesTest, ATrackWhosePartsCannotBeConvertedFailsAndKeepsItsTime) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MEditContext> context(new MEditContext(root.get(), track.get()));
    CmRef<MListNode> content(new MListNode("shared"));
    MPartEvent* part = addParts({{1.0, 2.0, 0, false}}).front();
    part->setNode(content.get());
    // The same content also plays on another track.
    CmRef<MTestTrackEvent> other(new MTestTrackEvent("Other"));
    auto* copy = new MPartEvent(*part);
    ASSERT_TRUE(other->getNode()->addEvent(copy));

    Krelthorn::FUnknown* asObject = static_cast<CmObject*>(context.get());
    EXPECT_EQ(track->setTimeLinear(asObject, false, nullptr), Krelthorn::kInternalError);
    EXPECT_EQ(track->isTimeLinear(), 1);
    EXPECT_EQ(content->getDomain().getType(), TTimeDomain::kSeconds);
    EXPECT_DOUBLE_EQ(part->getStart(), 1.0);
    EXPECT_DOUBLE_EQ(part->getLength(), 2.0);
    // Already linear: nothing to convert.
    EXPECT_EQ(track->setTimeLinear(asObject, true, nullptr), Krelthorn::kResultOk);
}

// --- preferences ---------------------------------------------------------------------

class TrackPreferencesTest : public ::testing::Test {
protected:
    void TearDown() override {
        GPreferenceManager::setProgram(nullptr);
        MTrackEvent::setRecordFollowsSelection(true);
        MTrackEvent::setMixerSelectionFollowsProject(true);
    }
};

TEST_F(TrackPreferencesTest, BothSwitchesAreOnAndRegisterOnceUnderEditing) {
    EXPECT_TRUE(MTrackEvent::recordFollowsSelection());
    EXPECT_TRUE(MTrackEvent::mixerSelectionFollowsProject());
    MTrackEvent::registerPreferences();  // no manager: nothing happens

    CmRef<GPreferenceManager> manager(new GPreferenceManager);
    GPreferenceManager::setProgram(manager.get());
    MTrackEvent::registerPreferences();
    MTrackEvent::registerPreferences();

    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* group;
        bool (*read)();
    };
    const Case cases[] = {
        {"Enable Record on Selected Track", "Record", "Enable Record on Select Track", "Edit Tracks",
         &MTrackEvent::recordFollowsSelection},
        {"Sync Project and Mixer Selection", "Edit", "Mixer Selection Follows Project", "Edit Follow",
         &MTrackEvent::mixerSelectionFollowsProject},
    };
    const char* const folder[] = {"Editing", "Project & Mixer", nullptr};
    CmLinkedList found;
    found.setOwnership(kCmReferencesOnly);
    ASSERT_TRUE(manager->collectPreferences(folder, found));
    EXPECT_EQ(found.getCount(), 2);  // registering again added nothing
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* const path[] = {"Editing", "Project & Mixer", c.name, nullptr};
        auto* entry = static_cast<GPrefBoolValue*>(manager->findPreference(path));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isA("GPrefBoolValue"));
        EXPECT_STREQ(entry->getDefaultsSection().getText(), c.section);
        EXPECT_STREQ(entry->getDefaultsKey().getText(), c.key);
        EXPECT_STREQ(entry->getGroup().getText(), c.group);
        // The entry drives the program's switch.
        EXPECT_EQ(entry->toggle(), 0);
        EXPECT_FALSE(c.read());
        EXPECT_EQ(entry->toggle(), 1);
        EXPECT_TRUE(c.read());
    }
}
