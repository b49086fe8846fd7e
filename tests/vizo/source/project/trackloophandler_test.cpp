#include "vizo/source/project/trackloophandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/transport/tgtransport.h"
#include "tests/vizo/source/project/faketransport.h"
#include "tests/vizo/source/project/testtracks.h"

namespace {

// A record that counts how often the track asks it to drop its playback state.
class LoopCountingRecord : public MTrack {
public:
    void resetPlayback() override { ++resets; }
    int resets = 0;
};

// Stands in for the automation track kind, which answers the automation class name.
class LoopAutomationTrack : public MTestTrackEvent {
public:
    explicit LoopAutomationTrack(const char* name) : MTestTrackEvent(name) {}
    bool isA(const char* name) const override {
        return cmNameEquals(name, "MAutomationTrackEvent") || MTestTrackEvent::isA(name);
    }
    bool isAutomationTrack() const override { return true; }
};

// A track with a counting record; the loop handler is the track's own.
struct LoopTrack {
    LoopTrack() : record(new LoopCountingRecord), track(new MTestTrackEvent("Loop", record.get())) {}
    TrackLoopHandler& loop() { return *track->getLoopHandler(); }
    bool remembered() const { return (track->getTrackFlags() & MTrackEvent::kTrackLoopRemembered) != 0; }
    bool loopBit() const { return (track->getTrackFlags() & MTrackEvent::kTrackLoopOn) != 0; }

    CmRef<LoopCountingRecord> record;
    CmRef<MTestTrackEvent> track;
};

const TTimeDomain kLoopSeconds;

// The place of q in the loop by the plain stepping the fold replaces.
double loopSteppedReference(double q, double qs, double qe) {
    const double length = qe - qs;
    while (q > qe) q -= length;
    while (q < qs) q += length;
    return q;
}

}  // namespace

// --- mapTime ---

TEST(TrackLoopHandler, LoopOfTwoBarsMapsTick9600To3840) {
    FakeTransportScope transport;  // 960 ticks a second
    LoopTrack t;
    t.loop().setLoop(true, 1920.0 / 960.0, 5760.0 / 960.0);
    t.loop().setAnchor(0.0);

    const TTimeDomain musical = transport->getMusicalDomain();
    EXPECT_DOUBLE_EQ(t.loop().mapTime(TTime(musical, 9600.0)), 3840.0);
    // The same position in seconds answers in seconds.
    EXPECT_DOUBLE_EQ(t.loop().mapTime(TTime(kLoopSeconds, 10.0)), 4.0);
}

TEST(TrackLoopHandler, MappingAgreesWithSteppingThroughTheLoop) {
    FakeTransportScope transport;
    transport->ticksPerSecond = 480.0;  // 60 bpm: ticks and seconds differ by a factor
    LoopTrack t;
    const double qs = 1920.0;
    const double qe = 5760.0;
    t.loop().setLoop(true, qs / 480.0, qe / 480.0);
    const TTimeDomain musical = transport->getMusicalDomain();

    for (double anchorSeconds : {0.0, 1.0, 5.5, 13.0}) {
        t.loop().setAnchor(anchorSeconds);
        const double anchorTicks = anchorSeconds * 480.0;
        const double wrappedTicks = t.loop().wrap(anchorSeconds) * 480.0;
        // Inside, on both ends, exact multiples of the length away, far before and after.
        for (double ticks : {-50000.0, -3840.0, -1.0, 0.0, 1920.0, 3000.0, 3840.0, 5760.0, 5761.0,
                             7680.0, 9600.0, 11520.0, 123457.0}) {
            SCOPED_TRACE(testing::Message() << "anchor " << anchorSeconds << " s, tick " << ticks);
            const double q = wrappedTicks + ticks - anchorTicks;
            const double mapped = t.loop().mapTime(TTime(musical, ticks));
            EXPECT_NEAR(mapped, loopSteppedReference(q, qs, qe), 1e-6);
            EXPECT_GE(mapped, qs - 1e-6);
            EXPECT_LE(mapped, qe + 1e-6);
        }
    }
}

TEST(TrackLoopHandler, EmptyOrReversedRangeMapsEveryTimeToItself) {
    FakeTransportScope transport;
    struct Range {
        double start, end;
    };
    for (const Range range : {Range{0.0, 0.0}, Range{3.0, 3.0}, Range{6.0, 2.0}}) {
        SCOPED_TRACE(testing::Message() << range.start << ".." << range.end);
        LoopTrack t;
        t.loop().setLoopStart(range.start);
        t.loop().setLoopEnd(range.end);
        t.loop().setAnchor(1.5);
        EXPECT_EQ(t.loop().wrap(7.25), 7.25);
        EXPECT_EQ(t.loop().getAnchorPhase(), 1.5 - range.start);
        EXPECT_EQ(t.loop().mapTime(TTime(kLoopSeconds, 7.25)), 7.25);
        EXPECT_EQ(t.loop().mapTime(TTime(transport->getMusicalDomain(), 1234.0)), 1234.0);
    }
}

TEST(TrackLoopHandler, OneTickLoopFarIntoTheProjectAnswersAtOnce) {
    // Stepping by one tick from a billion seconds in would take minutes.
    FakeTransportScope transport;
    LoopTrack t;
    const double start = 1000.0;
    t.loop().setLoop(true, start, start + 1.0 / 960.0);
    t.loop().setAnchor(0.0);
    const TTimeDomain musical = transport->getMusicalDomain();
    for (double seconds : {1.0e9, 3.3e8 + 0.0001, -2.0e9}) {
        const double mapped = t.loop().mapTime(TTime(musical, seconds * 960.0));
        EXPECT_TRUE(std::isfinite(mapped));
        EXPECT_GE(mapped, start * 960.0);
        EXPECT_LE(mapped, start * 960.0 + 1.0);
    }
}

TEST(TrackLoopHandler, WithoutTransportTheLoopWrapsInSeconds) {
    ASSERT_EQ(TGTransport::get(), nullptr);
    LoopTrack t;
    t.loop().setLoop(true, 2.0, 6.0);
    t.loop().setAnchor(0.0);
    EXPECT_DOUBLE_EQ(t.loop().mapTime(TTime(kLoopSeconds, 10.0)), 4.0);
    EXPECT_DOUBLE_EQ(t.loop().mapTime(TTime(kLoopSeconds, 0.5)), 2.5);
}

TEST(TrackLoopHandler, AnchorCachesItsPlaceInTheLoop) {
    LoopTrack t;
    t.loop().setLoop(true, 2.0, 6.0);
    struct Case {
        double position, wrapped, offset, phase;
    };
    // wrap is loopStart + fmod(position, length): the phase counts from project zero.
    for (const Case c : {Case{0.0, 2.0, -2.0, 0.0}, Case{9.0, 3.0, 6.0, 1.0}, Case{4.0, 2.0, 2.0, 0.0}}) {
        SCOPED_TRACE(c.position);
        EXPECT_DOUBLE_EQ(t.loop().wrap(c.position), c.wrapped);
        EXPECT_DOUBLE_EQ(t.loop().setAnchor(c.position), 2.0);
        EXPECT_DOUBLE_EQ(t.loop().getAnchor(), c.position);
        EXPECT_DOUBLE_EQ(t.loop().getLastPosition(), c.position);
        EXPECT_DOUBLE_EQ(t.loop().getAnchorOffset(), c.offset);
        EXPECT_DOUBLE_EQ(t.loop().getAnchorPhase(), c.phase);
    }
}

// --- the range and the on state ---

TEST(TrackLoopHandler, SetLoopResetsPlaybackOnlyForRealChanges) {
    LoopTrack t;
    struct Step {
        bool on;
        double start, end;
        int resets;  // expected resets of this step
        double startAfter, endAfter;
    };
    const std::vector<Step> steps = {
        {true, 2.0, 6.0, 3, 2.0, 6.0},     // start, end, switched on
        {true, -1.0, -1.0, 0, 2.0, 6.0},   // already on: nothing
        {true, 2.0, 6.0, 0, 2.0, 6.0},     // same range: nothing
        {true, 3.0, -1.0, 2, 3.0, 6.0},    // the start moves, the end stays
        {false, -1.0, -1.0, 1, 3.0, 6.0},  // switched off
        {false, -1.0, 8.0, 2, 3.0, 8.0},   // a new end while off
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        const int before = t.record->resets;
        t.loop().setLoop(s.on, s.start, s.end);
        EXPECT_EQ(t.record->resets - before, s.resets);
        EXPECT_EQ(t.loop().isActive(), s.on);
        EXPECT_EQ(t.loop().getLoopStart(), s.startAfter);
        EXPECT_EQ(t.loop().getLoopEnd(), s.endAfter);
    }
}

TEST(TrackLoopHandler, LoopDoesNotApplyWhileTheTransportLocates) {
    FakeTransportScope transport;
    LoopTrack t;
    t.loop().setLoop(true, 2.0, 6.0);
    EXPECT_TRUE(t.loop().isActive());
    transport->state = TGTransport::kLocating;
    EXPECT_FALSE(t.loop().isActive());
    EXPECT_TRUE(t.loopBit());
    transport->state = TGTransport::kRunning;
    EXPECT_TRUE(t.loop().isActive());
}

TEST(TrackLoopHandler, LoopTimesConvertIntoTheGivenTimesDomain) {
    FakeTransportScope transport;
    LoopTrack t;
    t.loop().setLoop(false, 2.0, 6.0);
    TTime ticks(transport->getMusicalDomain(), 0.0);
    EXPECT_DOUBLE_EQ(t.loop().getLoopStart(&ticks), 1920.0);
    EXPECT_DOUBLE_EQ(ticks.getValue(), 1920.0);
    EXPECT_DOUBLE_EQ(t.loop().getLoopEnd(&ticks), 5760.0);
    TTime frames(TTimeDomain(TTimeDomain::kFps25), 0.0);
    EXPECT_DOUBLE_EQ(t.loop().getLoopEnd(&frames), 150.0);
    EXPECT_DOUBLE_EQ(t.loop().getLoopStart(), 2.0);
}

TEST(TrackLoopHandler, CloneKeepsTrackAndValuesWithItsOwnTimes) {
    LoopTrack t;
    t.loop().setLoop(true, 2.0, 6.0);
    t.loop().setAnchor(9.0);
    t.loop().editorOpened();
    CmRef<TrackLoopHandler> copy(static_cast<TrackLoopHandler*>(t.loop().clone()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getTrack(), t.track.get());
    EXPECT_EQ(copy->getLoopStart(), 2.0);
    EXPECT_EQ(copy->getLoopEnd(), 6.0);
    EXPECT_EQ(copy->getAnchor(), 9.0);
    EXPECT_EQ(copy->getAnchorPhase(), 1.0);
    EXPECT_EQ(copy->getOpenEditorCount(), 1);
    copy->setLoopStart(4.0);
    EXPECT_EQ(t.loop().getLoopStart(), 2.0);
}

TEST(TrackLoopHandler, HandlerWithoutTrackKeepsItsRangeAndNeverApplies) {
    CmRef<TrackLoopHandler> loose(new TrackLoopHandler);
    loose->setLoop(true, 1.0, 3.0);
    loose->editorClosed();
    loose->editorOpened();
    EXPECT_FALSE(loose->isActive());
    EXPECT_EQ(loose->getLoopStart(), 1.0);
    EXPECT_EQ(loose->getLoopEnd(), 3.0);
    EXPECT_EQ(loose->getOpenEditorCount(), 1);
}

// --- counting the editors ---

TEST(TrackLoopHandler, EditorsOpeningAndClosingSwitchAndRememberTheLoop) {
    enum Action { kOpen, kClose, kLoopOn, kLoopOff };
    struct Step {
        Action action;
        bool active;
        bool remembered;
        std::int32_t count;
    };
    struct Script {
        const char* label;
        std::vector<Step> steps;
    };
    const std::vector<Script> scripts = {
        {"two editors over a looping track",
         {{kLoopOn, true, false, 0},
          {kOpen, true, false, 1},
          {kOpen, true, false, 2},
          {kClose, true, false, 1},  // one still shows the track
          {kClose, false, true, 0},  // the last one: off and remembered
          {kOpen, true, false, 1},   // back on
          {kClose, false, true, 0}}},
        {"closing over a track whose loop is off remembers nothing",
         {{kOpen, false, false, 1}, {kClose, false, false, 0}, {kOpen, false, false, 1}}},
        {"a loop switched off while shown stays off",
         {{kOpen, false, false, 1},
          {kLoopOn, true, false, 1},
          {kLoopOff, false, false, 1},
          {kClose, false, false, 0},
          {kOpen, false, false, 1}}},
        {"more closings than openings count from zero again",
         {{kLoopOn, true, false, 0},
          {kClose, false, true, 0},
          {kClose, false, false, 0},  // nothing applies now, so nothing stays remembered
          {kOpen, false, false, 1}}},
    };
    for (const Script& script : scripts) {
        LoopTrack t;
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << script.label << ", step " << i);
            const Step& s = script.steps[i];
            switch (s.action) {
            case kOpen: t.loop().editorOpened(); break;
            case kClose: t.loop().editorClosed(); break;
            case kLoopOn: t.loop().setLoop(true, 2.0, 6.0); break;
            case kLoopOff: t.loop().setLoop(false, -1.0, -1.0); break;
            }
            EXPECT_EQ(t.loop().isActive(), s.active);
            EXPECT_EQ(t.remembered(), s.remembered);
            EXPECT_EQ(t.loop().getOpenEditorCount(), s.count);
        }
    }
}

// --- automation loops with its track ---

TEST(TrackLoopHandler, AutomationTracksLoopWithTheirTrack) {
    LoopTrack t;
    CmRef<MListNode> automation(new MListNode("Automation"));
    CmRef<LoopAutomationTrack> volume(new LoopAutomationTrack("Volume"));
    CmRef<MTestTrackEvent> plain(new MTestTrackEvent("Not automation"));
    ASSERT_TRUE(automation->addEvent(CmRef<LoopAutomationTrack>::share(volume.get()).detach()));
    ASSERT_TRUE(automation->addEvent(CmRef<MTestTrackEvent>::share(plain.get()).detach()));
    ASSERT_TRUE(t.track->setAutomationNode(automation.get()));
    TrackLoopHandler& volumeLoop = *volume->getLoopHandler();

    t.loop().setLoop(true, 2.0, 6.0);
    EXPECT_TRUE(volumeLoop.isActive());
    EXPECT_EQ(volumeLoop.getLoopStart(), 2.0);
    EXPECT_EQ(volumeLoop.getLoopEnd(), 6.0);
    EXPECT_FALSE(plain->getLoopHandler()->isActive());
    EXPECT_EQ(plain->getLoopHandler()->getLoopEnd(), 0.0);

    // The automation takes the track's range even where only the switch is asked for.
    volumeLoop.setLoop(true, 1.0, 9.0);
    t.loop().setLoop(true, -1.0, -1.0);
    EXPECT_EQ(volumeLoop.getLoopStart(), 2.0);
    EXPECT_EQ(volumeLoop.getLoopEnd(), 6.0);

    t.loop().setLoop(false, -1.0, -1.0);
    EXPECT_FALSE(volumeLoop.isActive());
    EXPECT_FALSE(t.loop().isActive());
    ASSERT_TRUE(t.track->setAutomationNode(nullptr));
}
