#include "vizo/source/project/mtempotrack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/gui/gactionprocessor.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/transport/ttime.h"

namespace {

struct TmptEventRow {
    double start;
    double bpm;
    std::int32_t type;
};

// A track outside any project whose events are exactly these (the first one at 0).
CmRef<MTempoTrackEvent> tmptTrack(const std::vector<TmptEventRow>& rows) {
    CmRef<MTempoTrackEvent> track(new MTempoTrackEvent);
    CmRef<MAccessor> writer(track->getTempoNode()->createAccessor(MAccessor::kWrite));
    for (const TmptEventRow& row : rows)
        EXPECT_TRUE(writer->add(new MTempoEvent(row.start, row.bpm, row.type)));
    return track;
}

MTempoEvent* tmptEvent(MTempoTrackEvent& track, std::int32_t index) {
    return static_cast<MTempoEvent*>(track.getTempoNode()->getEvent(index));
}

std::vector<TmptEventRow> tmptEvents(MTempoTrackEvent& track) {
    std::vector<TmptEventRow> seen;
    for (std::int32_t i = 0; i < track.getTempoNode()->getEventCount(); ++i) {
        MTempoEvent* event = tmptEvent(track, i);
        seen.push_back({event->getStart(), event->getBpm(), event->getTempoType()});
    }
    return seen;
}

// The ramp of the examples: 60 BPM at tick 0 rising to 120 BPM at tick 1920.
const double kTmptRampEnd = 60.0 / 15.0 * std::log(2.0);

}  // namespace

TEST(MTempoTrack, OneTempoConvertsBothWays) {
    CmRef<MTempoTrackEvent> track(new MTempoTrackEvent(120.0));
    struct Case {
        double ticks;
        double seconds;
    } cases[] = {{480.0, 0.5}, {960.0, 1.0}, {-480.0, -0.5}, {0.0, 0.0}, {96000.0, 100.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(track->ppqToSeconds(c.ticks), c.seconds) << c.ticks;
        EXPECT_DOUBLE_EQ(track->secondsToPpq(c.seconds), c.ticks) << c.seconds;
        // The interface slots give the same answers.
        Krelthorn::ITempoTrack* face = track.get();
        EXPECT_DOUBLE_EQ(face->ticksToSeconds(c.ticks), c.seconds);
        EXPECT_DOUBLE_EQ(face->secondsToTicks(c.seconds), c.ticks);
    }
    EXPECT_FLOAT_EQ(track->getTempo(12345.0), 120.0f);
}

TEST(MTempoTrack, EmptyTrackConvertsAtDefaultTempo) {
    CmRef<MTempoTrackEvent> track(new MTempoTrackEvent);
    EXPECT_DOUBLE_EQ(track->ppqToSeconds(960.0), 1.0);
    EXPECT_DOUBLE_EQ(track->secondsToPpq(2.0), 1920.0);
    EXPECT_FLOAT_EQ(track->getTempo(0.0), 120.0f);
    EXPECT_FALSE(track->hasTempoChanges());
}

TEST(MTempoTrack, RampFollowsStraightLineOfTempo) {
    CmRef<MTempoTrackEvent> track = tmptTrack({{0, 60, MTempoEvent::kJump}, {1920, 120, MTempoEvent::kRamp}});
    EXPECT_FLOAT_EQ(track->getTempo(960.0), 90.0f);
    EXPECT_FLOAT_EQ(track->getTempo(3000.0), 120.0f);
    EXPECT_NEAR(tmptEvent(*track, 1)->getLinearStart(), 2.7726, 1e-4);
    EXPECT_NEAR(tmptEvent(*track, 1)->getLinearStart(), kTmptRampEnd, 1e-9);
    EXPECT_NEAR(track->ppqToSeconds(1920.0), kTmptRampEnd, 1e-9);
    EXPECT_NEAR(track->secondsToPpq(kTmptRampEnd), 1920.0, 0.001);
    // It starts slow: half the time covers less than half the ticks.
    EXPECT_LT(track->secondsToPpq(kTmptRampEnd / 2.0), 960.0);
    EXPECT_GT(track->secondsToPpq(kTmptRampEnd / 2.0), 480.0);
    // After the ramp the last tempo goes on: one more second is 960 ticks.
    EXPECT_NEAR(track->secondsToPpq(kTmptRampEnd + 1.0), 2880.0, 0.001);
    EXPECT_NEAR(track->getTempoAtSeconds(kTmptRampEnd + 1.0), 120.0f, 1e-4);
}

TEST(MTempoTrack, RampBetweenEqualTemposConvertsLikeJump) {
    CmRef<MTempoTrackEvent> ramp = tmptTrack({{0, 100, MTempoEvent::kJump}, {1920, 100, MTempoEvent::kRamp}});
    CmRef<MTempoTrackEvent> jump = tmptTrack({{0, 100, MTempoEvent::kJump}, {1920, 100, MTempoEvent::kJump}});
    for (double ticks : {0.0, 100.0, 1919.0, 1920.0, 5000.0}) {
        EXPECT_DOUBLE_EQ(ramp->ppqToSeconds(ticks), jump->ppqToSeconds(ticks)) << ticks;
        EXPECT_DOUBLE_EQ(ramp->secondsToPpq(ticks / 700.0), jump->secondsToPpq(ticks / 700.0));
    }
}

TEST(MTempoTrack, SecondsToTicksKeepsThreeDecimals) {
    CmRef<MTempoTrackEvent> track = tmptTrack({{0, 97.3, MTempoEvent::kJump}, {1000, 133.7, MTempoEvent::kRamp}});
    for (double seconds : {0.0123456, 0.3333333, 1.7777777, 9.87654321}) {
        const double ticks = track->secondsToPpq(seconds);
        EXPECT_NEAR(ticks * 1000.0, std::round(ticks * 1000.0), 1e-6) << seconds;
    }
    // Negative times are not rounded.
    const double negative = track->secondsToPpq(-0.0123456);
    EXPECT_NE(negative * 1000.0, std::round(negative * 1000.0));
    EXPECT_DOUBLE_EQ(negative, -0.0123456 / tmptEvent(*track, 0)->getSecondsPerBeat() * 480.0);
}

TEST(MTempoTrack, RehearsalTempoRulesWhileOn) {
    CmRef<MTempoTrackEvent> track = tmptTrack({{0, 60, MTempoEvent::kJump}, {1920, 200, MTempoEvent::kRamp}});
    const double before = track->ppqToSeconds(3000.0);
    track->setRehearsalTempo(90.0f);
    track->setRehearsalMode(true);
    EXPECT_NEAR(track->secondsToPpq(1.0), 720.0, 1e-9);
    EXPECT_NEAR(track->ppqToSeconds(720.0), 1.0, 1e-12);
    EXPECT_FLOAT_EQ(track->getTempo(1920.0), 90.0f);
    EXPECT_FLOAT_EQ(track->getTempoAtSeconds(5.0), 90.0f);
    track->setRehearsalMode(false);
    EXPECT_DOUBLE_EQ(track->ppqToSeconds(3000.0), before);
    EXPECT_FLOAT_EQ(track->getTempo(1920.0), 200.0f);
}

TEST(MTempoTrack, RandomMapsAreMonotonicAndInvertible) {
    std::mt19937 random(39);
    std::uniform_real_distribution<double> tempo(70.0, 250.0);
    std::uniform_real_distribution<double> gap(1.0, 4000.0);
    std::uniform_int_distribution<int> kind(0, 1);
    for (int map = 0; map < 40; ++map) {
        std::vector<TmptEventRow> rows{{0.0, tempo(random), MTempoEvent::kJump}};
        const int count = 1 + map % 12;
        for (int i = 0; i < count; ++i)
            rows.push_back({rows.back().start + gap(random), tempo(random), kind(random)});
        CmRef<MTempoTrackEvent> track = tmptTrack(rows);
        const double end = rows.back().start + 5000.0;
        double lastSeconds = -std::numeric_limits<double>::infinity();
        for (double ticks = -500.0; ticks < end; ticks += 37.25) {
            const double seconds = track->ppqToSeconds(ticks);
            ASSERT_GT(seconds, lastSeconds) << "map " << map << " at " << ticks;
            lastSeconds = seconds;
            const double back = track->secondsToPpq(seconds);
            EXPECT_NEAR(back, ticks, 0.0011) << "map " << map << " at " << ticks;
            // Seconds to ticks and back again: only the rounding to 0.001 tick remains.
            EXPECT_NEAR(track->ppqToSeconds(back), seconds, 1e-6) << "map " << map;
        }
    }
}

TEST(MTempoTrack, EditingAccessorRecomputesLinearStartsAndFirstFlags) {
    CmRef<MTempoTrackEvent> track(new MTempoTrackEvent(120.0));
    MTempoEvent* first = tmptEvent(*track, 0);
    EXPECT_NE(first->getFlags() & MEvent::kDeleteInhibited, 0u);
    EXPECT_NE(first->getFlags() & MEvent::kPositionLocked, 0u);
    {
        CmRef<MAccessor> writer(track->getTempoNode()->createAccessor(MAccessor::kWrite));
        writer->add(new MTempoEvent(1920.0, 60.0, MTempoEvent::kJump));
        writer->add(new MTempoEvent(3840.0, 240.0, MTempoEvent::kJump));
        // Readers see the old map until the edit is released.
        EXPECT_DOUBLE_EQ(track->ppqToSeconds(3840.0), 4.0);
    }
    EXPECT_DOUBLE_EQ(tmptEvent(*track, 1)->getLinearStart(), 2.0);
    EXPECT_DOUBLE_EQ(tmptEvent(*track, 2)->getLinearStart(), 6.0);
    EXPECT_DOUBLE_EQ(track->ppqToSeconds(3840.0 + 480.0), 6.25);
    EXPECT_EQ(tmptEvent(*track, 1)->getFlags() & (MEvent::kDeleteInhibited | MEvent::kPositionLocked), 0u);
    EXPECT_TRUE(track->hasTempoChanges());
}

TEST(MTempoTrack, BadTemposAreRaisedOrRefused) {
    struct Case {
        const char* label;
        float bpm;
        Krelthorn::tresult result;
        double expected;
    } cases[] = {
        {"zero", 0.0f, Krelthorn::kResultOk, 1.0},
        {"negative", -40.0f, Krelthorn::kResultOk, 1.0},
        {"below one", 0.25f, Krelthorn::kResultOk, 1.0},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), Krelthorn::kInvalidArgument, 120.0},
        {"infinite", std::numeric_limits<float>::infinity(), Krelthorn::kInvalidArgument, 120.0},
        {"ordinary", 90.0f, Krelthorn::kResultOk, 90.0},
    };
    for (const Case& c : cases) {
        CmRef<MTempoTrackEvent> track(new MTempoTrackEvent(120.0));
        Krelthorn::ITempoObject* face = tmptEvent(*track, 0);
        EXPECT_EQ(face->setTempo(nullptr, c.bpm, nullptr), c.result) << c.label;
        EXPECT_NEAR(tmptEvent(*track, 0)->getBpm(), c.expected, 1e-4) << c.label;
        // The map follows at once and never produces a value that is not a number.
        const double seconds = track->ppqToSeconds(480.0);
        EXPECT_TRUE(std::isfinite(seconds)) << c.label;
        EXPECT_NEAR(seconds, 60.0 / c.expected, 1e-4) << c.label;
        EXPECT_TRUE(std::isfinite(track->secondsToPpq(1.0))) << c.label;
    }
    // An undoable edit through the interface needs the editors' contexts.
    CmRef<MTempoTrackEvent> track(new MTempoTrackEvent(120.0));
    CmRef<MTempoTrackEvent> someEdit(new MTempoTrackEvent);
    EXPECT_EQ(tmptEvent(*track, 0)->setTempo(nullptr, 90.0f, static_cast<Krelthorn::ITempoTrack*>(someEdit.get())),
              Krelthorn::kInvalidArgument);
    EXPECT_DOUBLE_EQ(tmptEvent(*track, 0)->getBpm(), 120.0);
    MTempoEvent constructed(0.0, -3.0, MTempoEvent::kJump);
    EXPECT_DOUBLE_EQ(constructed.getBpm(), 1.0);
    constructed.setVertical(9050);
    EXPECT_NEAR(constructed.getBpm(), 90.5, 1e-4);
    EXPECT_EQ(constructed.getVertical(), 9050);
}

TEST(MTempoTrack, TwoTemposOnOneTickConvertWithoutDividingByZero) {
    // A zero-width ramp behind a jump at the same tick: the later event rules from there.
    CmRef<MTempoTrackEvent> track = tmptTrack({{0, 120, MTempoEvent::kJump},
                                               {960, 60, MTempoEvent::kJump},
                                               {960.00005, 240, MTempoEvent::kRamp}});
    EXPECT_DOUBLE_EQ(track->ppqToSeconds(960.0), 1.0);
    EXPECT_NEAR(track->ppqToSeconds(960.0 + 480.0), 1.25, 1e-6);
    EXPECT_NEAR(track->secondsToPpq(1.25), 1440.0, 0.001);
    EXPECT_FLOAT_EQ(track->getTempo(2000.0), 240.0f);
    for (double ticks = 0.0; ticks < 3000.0; ticks += 0.5) ASSERT_TRUE(std::isfinite(track->ppqToSeconds(ticks)));
}

TEST(MTempoTrack, SetTempoAtChangesNearbyEventOrAdds) {
    CmRef<MTempoTrackEvent> track(new MTempoTrackEvent(120.0));
    EXPECT_TRUE(track->setTempoAt(1920.0, 60.0, MTempoEvent::kJump));
    EXPECT_TRUE(track->setTempoAt(1920.00005, 90.0, MTempoEvent::kRamp));
    EXPECT_TRUE(track->setTempoAt(0.0, 100.0, MTempoEvent::kJump));
    const std::vector<TmptEventRow> events = tmptEvents(*track);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NEAR(events[0].bpm, 100.0, 1e-4);
    EXPECT_DOUBLE_EQ(events[1].start, 1920.0);
    EXPECT_NEAR(events[1].bpm, 90.0, 1e-4);
    EXPECT_EQ(events[1].type, MTempoEvent::kRamp);
    EXPECT_NEAR(track->getTempo(960.0), 95.0f, 1e-3);
    EXPECT_FALSE(track->setTempoAt(std::numeric_limits<double>::quiet_NaN(), 90.0, 0));
    EXPECT_FALSE(track->setTempoAt(0.0, std::numeric_limits<double>::infinity(), 0));
}

TEST(MTempoTrack, AttributeFormsOfTempoEvents) {
    struct Case {
        const char* label;
        const char* bpm;      // null: absent
        const char* spb;      // null: absent
        bool restored;
        double expectedBpm;
    } cases[] = {
        {"seconds per beat only", nullptr, "0.4", true, 150.0},
        {"neither", nullptr, nullptr, true, 120.0},
        {"both: BPM wins", "90", "0.4", true, 90.0},
        {"BPM zero", "0", nullptr, false, 120.0},
        {"BPM negative", "-10", nullptr, false, 120.0},
        {"seconds per beat zero", nullptr, "0", false, 120.0},
        {"BPM not a number", "nan", nullptr, false, 120.0},
        {"very slow raised to 1 BPM", "0.01", nullptr, true, 1.0},
    };
    for (const Case& c : cases) {
        CmRef<FAttributes> stored(new FAttributes);
        if (c.bpm) stored->setFloat("BPM", std::stod(c.bpm));
        if (c.spb) stored->setFloat("TempoSPB", std::stod(c.spb));
        stored->setFloat("PPQ", 480.0);
        MTempoEvent event;
        EXPECT_EQ(event.restoreAttributes(*stored), c.restored) << c.label;
        EXPECT_NEAR(event.getBpm(), c.expectedBpm, 1e-3) << c.label;
    }
    // "Func" only for a ramp.
    MTempoEvent jump(0.0, 120.0, MTempoEvent::kJump);
    MTempoEvent ramp(960.0, 90.0, MTempoEvent::kRamp);
    CmRef<FAttributes> jumpStored(new FAttributes);
    CmRef<FAttributes> rampStored(new FAttributes);
    jump.storeAttributes(*jumpStored);
    ramp.storeAttributes(*rampStored);
    Krelthorn::int64 func = 0;
    EXPECT_FALSE(jumpStored->getInt64("Func", func));
    EXPECT_TRUE(rampStored->getInt64("Func", func));
    EXPECT_EQ(func, 1);
    EXPECT_FALSE(rampStored->getInt64("Flags", func));
}

TEST(MTempoTrack, TrackAttributesRoundTripThroughDocument) {
    CmRef<MTempoTrackEvent> track = tmptTrack({{0, 100, MTempoEvent::kJump},
                                               {1920, 140, MTempoEvent::kRamp},
                                               {3840, 70, MTempoEvent::kJump}});
    track->setRehearsalTempo(88.0f);
    track->setRehearsalMode(true);
    CmRef<FAttributes> stored(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*stored));
    CmRef<FAttributes> read = attributesThroughDocument(*stored);
    ASSERT_TRUE(read);
    CmRef<MTempoTrackEvent> restored(new MTempoTrackEvent(50.0));
    ASSERT_TRUE(restored->restoreAttributes(*read));
    const std::vector<TmptEventRow> events = tmptEvents(*restored);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NEAR(events[1].bpm, 140.0, 1e-3);
    EXPECT_EQ(events[1].type, MTempoEvent::kRamp);
    EXPECT_FLOAT_EQ(restored->getRehearsalTempo(), 88.0f);
    EXPECT_TRUE(restored->isRehearsalMode());
    restored->setRehearsalMode(false);
    track->setRehearsalMode(false);
    EXPECT_NEAR(restored->ppqToSeconds(5000.0), track->ppqToSeconds(5000.0), 1e-6);
    EXPECT_NE(tmptEvent(*restored, 0)->getFlags() & MEvent::kDeleteInhibited, 0u);
}

TEST(MTempoTrack, StoredEventsAreSanitisedOnRestore) {
    // Events out of order, two on one tick, the first not at tick 0.
    CmRef<FAttributes> stored(new FAttributes);
    const TmptEventRow rows[] = {{3840, 60, 0}, {240, 100, 0}, {1920, 90, 1}, {1920.00001, 130, 0}};
    for (const TmptEventRow& row : rows)
        stored->queueObject("TempoEvent", new MTempoEvent(row.start, row.bpm, row.type), true);
    CmRef<MTempoTrackEvent> track(new MTempoTrackEvent(120.0));
    ASSERT_TRUE(track->restoreAttributes(*stored));
    const std::vector<TmptEventRow> events = tmptEvents(*track);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_DOUBLE_EQ(events[0].start, 0.0);
    EXPECT_NEAR(events[1].bpm, 130.0, 1e-3);
    EXPECT_DOUBLE_EQ(events[2].start, 3840.0);
    EXPECT_NEAR(track->ppqToSeconds(1920.0), 1920.0 / 480.0 * 0.6, 1e-6);
}

TEST(MTempoTrack, PresetStoresFirstEventOnly) {
    CmRef<MTempoTrackEvent> track = tmptTrack({{0, 100, 0}, {1920, 140, 1}, {3840, 70, 0}});
    const std::uint32_t saved = FArchiveFlags::get();
    FArchiveFlags::set(saved | FArchiveFlags::kListNodesWithoutChildren);
    CmRef<FAttributes> preset(new FAttributes);
    track->storeAttributes(*preset);
    FArchiveFlags::set(saved);
    EXPECT_EQ(preset->getQueueCount("TempoEvent"), 1);
    CmRef<FAttributes> full(new FAttributes);
    track->storeAttributes(*full);
    EXPECT_EQ(full->getQueueCount("TempoEvent"), 3);
}

TEST(MTempoTrack, BinaryRoundTripKeepsEventsAndRehearsal) {
    CmRef<MTempoTrackEvent> track = tmptTrack({{0, 100, 0}, {1920, 140, 1}, {3840, 70, 0}});
    track->setRehearsalTempo(77.0f);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(track.get(), 0, "MTempoTrackEvent");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("MTempoTrackEvent"));
    auto* restored = static_cast<MTempoTrackEvent*>(read.get());
    const std::vector<TmptEventRow> events = tmptEvents(*restored);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NEAR(events[2].bpm, 70.0, 1e-3);
    EXPECT_EQ(events[1].type, MTempoEvent::kRamp);
    EXPECT_FLOAT_EQ(restored->getRehearsalTempo(), 77.0f);
    EXPECT_NEAR(restored->ppqToSeconds(5000.0), track->ppqToSeconds(5000.0), 1e-9);
}

namespace {

// An archive whose stored version a test sets, as reading an object would.
class TmptArchive : public FBinaryObjectArchive {
public:
    using FBinaryObjectArchive::FBinaryObjectArchive;
    using FBinaryArchive::setVersion;
};

// The stored body of a tempo track read directly (no object framing), version 1.
bool tmptReadBody(MTempoTrackEvent& track, const std::vector<std::uint8_t>& bytes) {
    CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true));
    TmptArchive reader(stream.get(), false);
    reader.setVersion(1);
    return track.readBinary(reader);
}

template <class T>
void tmptPut(std::vector<std::uint8_t>& bytes, T value) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

std::vector<std::uint8_t> tmptBody(std::int32_t count, const std::vector<TmptEventRow>& events,
                                   bool withTail) {
    std::vector<std::uint8_t> bytes;
    tmptPut<std::int32_t>(bytes, count);
    for (const TmptEventRow& e : events) {
        tmptPut<float>(bytes, static_cast<float>(60.0 / e.bpm));
        tmptPut<double>(bytes, 0.0);
        tmptPut<double>(bytes, e.start);
        tmptPut<std::int16_t>(bytes, static_cast<std::int16_t>(e.type));
    }
    if (withTail) {
        tmptPut<float>(bytes, 120.0f);
        tmptPut<std::int16_t>(bytes, 0);
    }
    return bytes;
}

std::vector<std::uint8_t> tmptCut(std::vector<std::uint8_t> bytes, std::size_t cut) {
    bytes.resize(bytes.size() - cut);
    return bytes;
}

}  // namespace

TEST(MTempoTrack, BrokenBinaryFormsFailAndKeepTheTrack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool read;
        std::size_t events;  // after reading
    } cases[] = {
        {"empty stream", {}, false, 2},
        {"count zero", tmptBody(0, {}, true), false, 2},
        {"count negative", tmptBody(-5, {}, true), false, 2},
        {"count beyond the bytes", tmptBody(0x7FFFFFFF, {{0, 90, 0}}, true), false, 2},
        {"truncated event", tmptCut(tmptBody(2, {{0, 90, 0}, {960, 60, 0}}, true), 11), false, 2},
        {"missing rehearsal fields", tmptBody(1, {{0, 90, 0}}, false), false, 2},
        {"good", tmptBody(2, {{0, 90, 0}, {960, 60, 1}}, true), true, 2},
        {"tempo not a number dropped", tmptBody(2, {{0, 90, 0}, {960, nan, 0}}, true), true, 1},
        {"infinite tempo and position not a number dropped", tmptBody(3, {{0, 90, 0}, {960, std::numeric_limits<double>::infinity(), 0},
                                           {nan, 80, 0}}, true), true, 1},
    };
    for (const Case& c : cases) {
        CmRef<MTempoTrackEvent> track = tmptTrack({{0, 100, 0}, {1920, 50, 0}});
        const double before = track->ppqToSeconds(3000.0);
        EXPECT_EQ(tmptReadBody(*track, c.bytes), c.read) << c.label;
        EXPECT_EQ(tmptEvents(*track).size(), c.events) << c.label;
        if (!c.read) {
            EXPECT_DOUBLE_EQ(track->ppqToSeconds(3000.0), before) << c.label;
        }
        EXPECT_TRUE(std::isfinite(track->ppqToSeconds(3000.0))) << c.label;
    }
}

namespace {

// A track read from a stored form that holds no usable tempo event.
enum class TmptEmptySource { kBinary, kAttributes };

bool tmptReadWithoutUsableEvent(MTempoTrackEvent& track, TmptEmptySource source,
                                const std::vector<std::uint8_t>& bytes) {
    if (source == TmptEmptySource::kBinary) return tmptReadBody(track, bytes);
    CmRef<FAttributes> stored(new FAttributes);
    stored->setFloat("RehearsalTempo", 120.0);
    return track.restoreAttributes(*stored);
}

}  // namespace

TEST(MTempoTrack, TrackReadWithoutAUsableEventGetsTheDefaultFirstEventAndReadsAgain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* label;
        TmptEmptySource source;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"binary, only event at a position that is no number", TmptEmptySource::kBinary,
         tmptBody(1, {{nan, 90, 0}}, true)},
        {"binary, every tempo unusable", TmptEmptySource::kBinary,
         tmptBody(2, {{0, nan, 0}, {960, inf, 1}}, true)},
        {"attributes without tempo events", TmptEmptySource::kAttributes, {}},
    };
    for (const auto& c : cases) {
        CmRef<MTempoTrackEvent> track = tmptTrack({{0, 100, 0}, {1920, 50, 0}});
        ASSERT_TRUE(tmptReadWithoutUsableEvent(*track, c.source, c.bytes)) << c.label;
        // What was read counts at the default tempo from tick 0, as a new track does.
        const std::vector<TmptEventRow> events = tmptEvents(*track);
        ASSERT_EQ(events.size(), 1u) << c.label;
        EXPECT_DOUBLE_EQ(events[0].start, 0.0) << c.label;
        EXPECT_NEAR(events[0].bpm, MTempoEvent::kDefaultTempo, 1e-3) << c.label;
        EXPECT_EQ(events[0].type, MTempoEvent::kJump) << c.label;
        EXPECT_NE(tmptEvent(*track, 0)->getFlags() & MEvent::kDeleteInhibited, 0u) << c.label;
        EXPECT_NEAR(track->ppqToSeconds(960.0), 1.0, 1e-9) << c.label;

        // Written again, it reads back as the same track (an empty one would be written
        // with a count of 0, which the reader refuses).
        CmRef<CmObject> again = TestSupport::objectRoundTrip(track.get(), 0, "MTempoTrackEvent");
        ASSERT_TRUE(again) << c.label;
        auto* reread = static_cast<MTempoTrackEvent*>(again.get());
        const std::vector<TmptEventRow> rereadEvents = tmptEvents(*reread);
        ASSERT_EQ(rereadEvents.size(), 1u) << c.label;
        EXPECT_NEAR(rereadEvents[0].bpm, MTempoEvent::kDefaultTempo, 1e-3) << c.label;
        EXPECT_NEAR(reread->ppqToSeconds(960.0), 1.0, 1e-9) << c.label;
    }
}

TEST(MTempoTrack, ListNodeOverATrackReadWithoutUsableEventsIsWrittenInAReadableForm) {
    // A data node whose musical domain holds its own tempo track, stored with one event
    // whose position is no number: the node reads, and what it writes reads again.
    CmRef<MTempoTrackEvent> tempo(new MTempoTrackEvent);
    ASSERT_TRUE(tmptReadBody(
        *tempo, tmptBody(1, {{std::numeric_limits<double>::quiet_NaN(), 90, 0}}, true)));
    CmRef<MSignatureTrackEvent> signature(new MSignatureTrackEvent(4, 4));
    CmRef<MListNode> node(new MListNode("Marker", true));
    node->setDomain(TTimeDomain(static_cast<Krelthorn::ITempoTrack*>(tempo.get()),
                                static_cast<Krelthorn::ISignatureTrack*>(signature.get())));

    CmRef<CmObject> read = TestSupport::objectRoundTrip(node.get(), 0, "MListNode");
    ASSERT_TRUE(read);
    const TTimeDomain& domain = static_cast<MListNode*>(read.get())->getDomain();
    ASSERT_TRUE(domain.isMusical());
    ASSERT_NE(domain.getTempoTrack(), nullptr);
    EXPECT_NEAR(domain.getTempoTrack()->ticksToSeconds(960.0), 1.0, 1e-9);
}

TEST(MTempoTrack, CopyOwnsItsEvents) {
    CmRef<MEvent> copied;
    {
        CmRef<MTempoTrackEvent> track = tmptTrack({{0, 100, 0}, {1920, 140, 1}});
        track->setRehearsalTempo(66.0f);
        copied = CmRef<MEvent>(track->copy(0));
        ASSERT_TRUE(copied);
        ASSERT_TRUE(copied->isA("MTempoTrackEvent"));
        auto* duplicate = static_cast<MTempoTrackEvent*>(copied.get());
        EXPECT_NE(duplicate->getNode(), track->getNode());
        // Changing the source leaves the copy alone.
        track->setTempoAt(1920.0, 50.0, 0);
        EXPECT_NEAR(tmptEvent(*duplicate, 1)->getBpm(), 140.0, 1e-3);
    }
    // The source is gone; the copy still converts with its own events.
    auto* duplicate = static_cast<MTempoTrackEvent*>(copied.get());
    EXPECT_EQ(duplicate->getTempoNode()->getEventCount(), 2);
    EXPECT_FLOAT_EQ(duplicate->getRehearsalTempo(), 66.0f);
    EXPECT_NEAR(duplicate->getTempo(960.0), 120.0f, 1e-3);
    Krelthorn::ITempoTrack* face = nullptr;
    ASSERT_EQ(duplicate->queryInterface(Krelthorn::ITempoTrack::iid, reinterpret_cast<void**>(&face)),
              Krelthorn::kResultOk);
    EXPECT_NEAR(face->ticksToSeconds(-480.0), -0.6, 1e-6);
    face->release();
}

TEST(MTempoTrack, ReaderThreadSeesOnlyWholeMaps) {
    // The UI thread switches the middle event between two tempi (and adds and removes a
    // third) while a reader converts: every answer is that of one of the maps.
    CmRef<MTempoTrackEvent> track = tmptTrack({{0, 120, 0}, {960, 60, 0}});
    MTempoTrackNode* node = track->getTempoNode();
    const double probe = 960.0 + 480.0 + 480.0;
    // Map A: 120 then 60 (1 s + 2 s), map B: 120 then 240 (1 s + 0.5 s), map C: B with
    // a ramp to 30 at 1440 added.
    CmRef<MTempoTrackEvent> mapC = tmptTrack({{0, 120, 0}, {960, 240, 0}, {1440, 30, 1}});
    const double expected[] = {3.0, 1.5, mapC->ppqToSeconds(probe)};
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> wrong{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const double seconds = track->ppqToSeconds(probe);
            bool known = false;
            for (double value : expected) known = known || std::fabs(seconds - value) < 1e-9;
            if (!known) wrong.fetch_add(1);
            const double ticks = track->secondsToPpq(seconds);
            if (!std::isfinite(ticks)) wrong.fetch_add(1);
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int round = 0; round < 3000; ++round) {
        const int state = round % 3;  // 0 map A, 1 map B, 2 map C
        CmRef<MAccessor> writer(node->createAccessor(MAccessor::kWrite));
        if (node->getEventCount() == 3) {
            MEvent* last = tmptEvent(*track, 2);
            writer->remove(last);
            last->releaseCount();
        }
        // Inside the edit the events pass through states no map describes (240 with
        // the ramp gone, 60 with it): readers must not see them.
        tmptEvent(*track, 1)->setBpm(state == 0 ? 60.0 : 240.0);
        if (state == 2) writer->add(new MTempoEvent(1440.0, 30.0, MTempoEvent::kRamp));
    }
    while (reads.load() < 10000) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

class MTempoTrackInProject : public ProcessorFixture {
protected:
    MTempoTrackInProject() { root->activate(); }
    ~MTempoTrackInProject() override { closeProcessor(); }

    GActionProcessor& history() { return *root->getActionProcessor(); }

    CmRef<MRoot> root{new MRoot(nullptr)};
};

TEST_F(MTempoTrackInProject, SetTempoAtIsOneUndoableStepEach) {
    MTempoTrackEvent* track = root->getTempoTrack();
    ASSERT_TRUE(track);
    EXPECT_FALSE(track->setTempoAt(0.0, 120.0, MTempoEvent::kJump));  // nothing to do

    ASSERT_TRUE(track->setTempoAt(1920.0, 60.0, MTempoEvent::kJump));
    const std::vector<TmptEventRow> added = tmptEvents(*track);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_DOUBLE_EQ(track->ppqToSeconds(1920.0 + 480.0), 3.0);

    // Tempo and type of an existing event change together, as one step.
    ASSERT_TRUE(track->setTempoAt(1920.00005, 30.0, MTempoEvent::kRamp));
    EXPECT_EQ(tmptEvent(*track, 1)->getTempoType(), MTempoEvent::kRamp);
    EXPECT_NEAR(tmptEvent(*track, 1)->getBpm(), 30.0, 1e-4);
    EXPECT_NEAR(track->getTempo(960.0), 75.0f, 1e-3);

    history().undo();
    ASSERT_EQ(tmptEvents(*track).size(), 2u);
    EXPECT_EQ(tmptEvent(*track, 1)->getTempoType(), MTempoEvent::kJump);
    EXPECT_NEAR(tmptEvent(*track, 1)->getBpm(), 60.0, 1e-4);
    EXPECT_DOUBLE_EQ(track->ppqToSeconds(1920.0 + 480.0), 3.0);

    history().undo();
    EXPECT_EQ(tmptEvents(*track).size(), 1u);
    EXPECT_DOUBLE_EQ(track->ppqToSeconds(2400.0), 2.5);

    history().redo();
    EXPECT_EQ(tmptEvents(*track).size(), 2u);
    EXPECT_DOUBLE_EQ(track->ppqToSeconds(2400.0), 3.0);
}
