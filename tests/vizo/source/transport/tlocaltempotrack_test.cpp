#include "vizo/source/transport/tlocaltempotrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"

using Krelthorn::int32;

namespace {

struct LttPoint {
    float secondsPerQuarter;
    double seconds;
    double ticks;
    int32 type;
};

CmRef<TLocalTempoTrack> lttTrack(std::initializer_list<LttPoint> points,
                                 float fixedTempo = 120.0f) {
    CmRef<TLocalTempoTrack> track(new TLocalTempoTrack);
    track->setFixedTempo(fixedTempo);
    for (const LttPoint& point : points)
        track->addPoint(
            new TTempoTab(point.secondsPerQuarter, point.seconds, point.ticks, point.type));
    return track;
}

// 120 beats a minute at 0 rising linearly in ticks to 240 at tick 1920; the ramp takes
// 2 ln 2 seconds (seconds from 0 to tick x: 2 ln(T(x) / 120)).
CmRef<TLocalTempoTrack> lttRamp() {
    return lttTrack({{0.5f, 0.0, 0.0, TTempoTab::kStep},
                     {0.25f, 2.0 * std::log(2.0), 1920.0, TTempoTab::kRamp}});
}

}  // namespace

// --- TSingleTempoTrack ---

TEST(TSingleTempoTrack, ConvertsWithItsOneTempo) {
    TSingleTempoTrack track(90.0f);
    EXPECT_DOUBLE_EQ(track.secondsToTicks(2.0), 1440.0);
    EXPECT_DOUBLE_EQ(track.ticksToSeconds(1440.0), 2.0);
    EXPECT_DOUBLE_EQ(track.secondsToTicks(-1.0), -720.0);
    EXPECT_EQ(track.getTempoAt(123456.0), 90.0f);
    EXPECT_EQ(track.getTempoAtSeconds(-5.0), 90.0f);
    EXPECT_EQ(track.getFixedTempo(), 90.0f);
}

TEST(TSingleTempoTrack, IsAlwaysFixedWithoutEvents) {
    TSingleTempoTrack track(100.0f);
    EXPECT_TRUE(track.isFixed());
    track.setFixed(false);
    EXPECT_TRUE(track.isFixed());
    EXPECT_FALSE(track.hasTempoEvents());
    track.setFixedTempo(60.0f);
    EXPECT_EQ(track.getTempoAt(0.0), 60.0f);
    EXPECT_DOUBLE_EQ(track.secondsToTicks(1.0), 480.0);
}

TEST(TSingleTempoTrack, RecordCreatesAndClonesWithTheTempo) {
    CmRef<CmObject> made(createObjectByName("TSingleTempoTrack"));
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<TSingleTempoTrack&>(*made).getFixedTempo(), 120.0f);

    TSingleTempoTrack track(75.5f);
    CmRef<CmObject> copy(track.clone());
    ASSERT_TRUE(copy->isA("TSingleTempoTrack"));
    EXPECT_EQ(static_cast<TSingleTempoTrack&>(*copy).getFixedTempo(), 75.5f);
}

TEST(TSingleTempoTrack, AnswersTheTempoTrackInterface) {
    CmRef<TSingleTempoTrack> track(new TSingleTempoTrack(60.0f));
    Krelthorn::ITempoTrack* face = nullptr;
    ASSERT_EQ(track->queryInterface(Krelthorn::ITempoTrack::iid, reinterpret_cast<void**>(&face)),
              Krelthorn::kResultOk);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(track->getRefCount(), 2);
    EXPECT_DOUBLE_EQ(face->ticksToSeconds(480.0), 1.0);
    face->setFixedTempo(30.0f);
    EXPECT_EQ(face->getFixedTempo(), 30.0f);
    face->release();
    EXPECT_EQ(track->queryInterface(Krelthorn::ITempoTrack::iid, nullptr),
              Krelthorn::kInvalidArgument);
}

// --- TTempoTab ---

TEST(TTempoTab, CompareOrdersByTicks) {
    const TTempoTab base(0.5f, 1.0, 960.0, TTempoTab::kStep);
    struct Row {
        const char* label;
        TTempoTab other;
        int32 expected;  // base against other
        int32 reverse;   // other against base
    };
    const Row rows[] = {
        {"equal", TTempoTab(0.5f, 1.0, 960.0, TTempoTab::kStep), 0, 0},
        {"more ticks sorts after", TTempoTab(0.5f, 1.0, 961.0, TTempoTab::kStep), -1, 1},
        {"fewer ticks sorts before", TTempoTab(0.5f, 9.0, 10.0, TTempoTab::kStep), 1, -1},
        {"same ticks, other tempo: left first", TTempoTab(0.25f, 1.0, 960.0, TTempoTab::kStep), -1,
         -1},
        {"same ticks, other type: left first", TTempoTab(0.5f, 1.0, 960.0, TTempoTab::kRamp), -1,
         -1},
        {"same ticks, other seconds: left first", TTempoTab(0.5f, 2.0, 960.0, TTempoTab::kStep), -1,
         -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(base.compare(&row.other), row.expected) << row.label;
        EXPECT_EQ(row.other.compare(&base), row.reverse) << row.label;
        EXPECT_EQ(base.isEqual(&row.other), row.expected == 0 && row.reverse == 0) << row.label;
    }
}

TEST(TTempoTab, DefaultIsOneHundredTwentyAtZero) {
    const TTempoTab tab;
    EXPECT_EQ(tab.getSecondsPerQuarter(), 0.5f);
    EXPECT_DOUBLE_EQ(tab.getTempo(), 120.0);
    EXPECT_EQ(tab.getSeconds(), 0.0);
    EXPECT_EQ(tab.getTicks(), 0.0);
    EXPECT_EQ(tab.getType(), TTempoTab::kStep);
}

// --- TLocalTempoTrack ---

TEST(TLocalTempoTrack, DefaultsAreNotFixedAt120WithoutPoints) {
    TLocalTempoTrack track;
    EXPECT_FALSE(track.isFixed());
    EXPECT_EQ(track.getFixedTempo(), 120.0f);
    EXPECT_EQ(track.getPointCount(), 0);
    EXPECT_FALSE(track.hasTempoChanges());
    EXPECT_FALSE(track.hasTempoEvents());
    EXPECT_DOUBLE_EQ(track.secondsToTicks(1.0), 960.0);
    EXPECT_DOUBLE_EQ(track.ticksToSeconds(960.0), 1.0);
}

TEST(TLocalTempoTrack, SetFixedTempoIgnoresZero) {
    TLocalTempoTrack track;
    track.setFixedTempo(90.0f);
    EXPECT_EQ(track.getFixedTempo(), 90.0f);
    track.setFixedTempo(0.0f);
    EXPECT_EQ(track.getFixedTempo(), 90.0f);
    track.changeFixedTempo(0.0f);
    EXPECT_EQ(track.getFixedTempo(), 90.0f);
    track.changeFixedTempo(45.0f);
    EXPECT_EQ(track.getFixedTempo(), 45.0f);
    EXPECT_EQ(track.getTempoAt(0.0), 45.0f);
    EXPECT_EQ(track.getTempoAtSeconds(3.0), 45.0f);
}

TEST(TLocalTempoTrack, SecondsToTicksThroughThePoints) {
    struct Row {
        const char* label;
        std::vector<LttPoint> points;
        double seconds;
        double ticks;
    };
    const double ln2x2 = 2.0 * std::log(2.0);
    const Row rows[] = {
        {"no points: fixed 120", {}, 1.5, 1440.0},
        {"before the first point: fixed tempo", {{1.0f, 2.0, 1920.0, 0}}, 1.0, 960.0},
        {"after the only point: its tempo extends", {{1.0f, 2.0, 1920.0, 0}}, 4.0, 2880.0},
        {"on the point", {{1.0f, 2.0, 1920.0, 0}}, 2.0, 1920.0},
        {"step: the earlier tempo holds",
         {{0.5f, 0.0, 0.0, 0}, {1.0f, 2.0, 1920.0, 0}},
         1.0,
         960.0},
        {"after the step", {{0.5f, 0.0, 0.0, 0}, {1.0f, 2.0, 1920.0, 0}}, 3.0, 2400.0},
        {"ramp: half way in tempo",
         {{0.5f, 0.0, 0.0, 0}, {0.25f, ln2x2, 1920.0, 1}},
         2.0 * std::log(1.5),
         960.0},
        {"flat ramp", {{0.5f, 0.0, 0.0, 0}, {0.5f, 2.0, 1920.0, 1}}, 1.0, 960.0},
        {"other type: 4 ticks a second", {{0.5f, 0.0, 0.0, 0}, {0.5f, 2.0, 1920.0, 7}}, 1.0, 4.0},
        {"zero seconds: fixed formula", {{1.0f, 0.0, 100.0, 0}}, 0.0, 0.0},
        {"negative: fixed formula, not the points", {{1.0f, -5.0, 0.0, 0}}, -1.0, -960.0},
        {"rounded to a thousandth", {{0.7f, 0.0, 0.0, 0}}, 1.0, 685.714},
    };
    for (const Row& row : rows) {
        CmRef<TLocalTempoTrack> track(new TLocalTempoTrack);
        for (const LttPoint& point : row.points)
            track->addPoint(
                new TTempoTab(point.secondsPerQuarter, point.seconds, point.ticks, point.type));
        EXPECT_NEAR(track->secondsToTicks(row.seconds), row.ticks, 1e-9) << row.label;
    }
}

TEST(TLocalTempoTrack, TicksToSecondsThroughThePoints) {
    struct Row {
        const char* label;
        std::vector<LttPoint> points;
        double ticks;
        double seconds;
    };
    const double ln2x2 = 2.0 * std::log(2.0);
    const Row rows[] = {
        {"no points: fixed 120", {}, 1440.0, 1.5},
        {"before the first point: fixed tempo", {{1.0f, 2.0, 1920.0, 0}}, 480.0, 0.5},
        {"after the only point", {{1.0f, 2.0, 1920.0, 0}}, 2880.0, 4.0},
        {"step", {{0.5f, 0.0, 0.0, 0}, {1.0f, 2.0, 1920.0, 0}}, 960.0, 1.0},
        {"after the step", {{0.5f, 0.0, 0.0, 0}, {1.0f, 2.0, 1920.0, 0}}, 2400.0, 3.0},
        {"ramp", {{0.5f, 0.0, 0.0, 0}, {0.25f, ln2x2, 1920.0, 1}}, 960.0, 2.0 * std::log(1.5)},
        {"flat ramp", {{0.5f, 0.0, 0.0, 0}, {0.5f, 2.0, 1920.0, 1}}, 960.0, 1.0},
        {"other type: 120 per 480", {{0.5f, 0.0, 0.0, 0}, {0.5f, 2.0, 1920.0, 7}}, 960.0, 240.0},
        {"negative: fixed formula", {{1.0f, -5.0, -4800.0, 0}}, -480.0, -0.5},
        {"not rounded", {{0.7f, 0.0, 0.0, 0}}, 1.0, 0.7f / 480.0},
    };
    for (const Row& row : rows) {
        CmRef<TLocalTempoTrack> track(new TLocalTempoTrack);
        for (const LttPoint& point : row.points)
            track->addPoint(
                new TTempoTab(point.secondsPerQuarter, point.seconds, point.ticks, point.type));
        EXPECT_NEAR(track->ticksToSeconds(row.ticks), row.seconds, 1e-12) << row.label;
    }
}

TEST(TLocalTempoTrack, RampRoundTripsBothWays) {
    CmRef<TLocalTempoTrack> track = lttRamp();
    for (double seconds = 0.05; seconds < 3.0; seconds += 0.173) {
        const double ticks = track->secondsToTicks(seconds);
        EXPECT_NEAR(track->ticksToSeconds(ticks), seconds, 1e-5) << seconds;
    }
    // The ramp ends on its last point, then 240 beats a minute hold.
    EXPECT_NEAR(track->secondsToTicks(2.0 * std::log(2.0)), 1920.0, 1e-3);
    EXPECT_NEAR(track->secondsToTicks(2.0 * std::log(2.0) + 0.5), 1920.0 + 960.0, 1e-3);
}

TEST(TLocalTempoTrack, FixedFlagIgnoresThePoints) {
    CmRef<TLocalTempoTrack> track = lttTrack({{1.0f, 0.0, 0.0, 0}}, 120.0f);
    EXPECT_DOUBLE_EQ(track->secondsToTicks(1.0), 480.0);
    track->setFixed(true);
    EXPECT_TRUE(track->isFixed());
    EXPECT_DOUBLE_EQ(track->secondsToTicks(1.0), 960.0);
    EXPECT_DOUBLE_EQ(track->ticksToSeconds(960.0), 1.0);
    track->setFixed(false);
    EXPECT_DOUBLE_EQ(track->ticksToSeconds(480.0), 1.0);
}

TEST(TLocalTempoTrack, RampBetweenPointsOnOneTickStaysFinite) {
    // Two points on the same tick whose seconds differ: the ramp has no length in ticks.
    CmRef<TLocalTempoTrack> track =
        lttTrack({{0.5f, 0.0, 960.0, 0}, {0.25f, 1.0, 960.0, TTempoTab::kRamp}});
    const double ticks = track->secondsToTicks(0.5);
    EXPECT_TRUE(std::isfinite(ticks));
    EXPECT_DOUBLE_EQ(ticks, 960.0);
}

TEST(TLocalTempoTrack, PointsAreKeptInTickOrder) {
    TLocalTempoTrack track;
    track.addPoint(new TTempoTab(0.5f, 2.0, 1920.0, 0));
    track.addPoint(new TTempoTab(0.5f, 0.0, 0.0, 0));
    track.addPoint(new TTempoTab(0.5f, 1.0, 960.0, 0));
    // Same tick as an earlier one: goes after it.
    track.addPoint(new TTempoTab(0.25f, 1.0, 960.0, 1));
    track.addPoint(nullptr);
    ASSERT_EQ(track.getPointCount(), 4);
    EXPECT_EQ(track.getPoint(0)->getTicks(), 0.0);
    EXPECT_EQ(track.getPoint(1)->getTicks(), 960.0);
    EXPECT_EQ(track.getPoint(1)->getType(), 0);
    EXPECT_EQ(track.getPoint(2)->getTicks(), 960.0);
    EXPECT_EQ(track.getPoint(2)->getType(), 1);
    EXPECT_EQ(track.getPoint(3)->getTicks(), 1920.0);
    EXPECT_EQ(track.getPoint(4), nullptr);
    EXPECT_EQ(track.getPoint(-1), nullptr);
    EXPECT_TRUE(track.hasTempoChanges());
}

TEST(TLocalTempoTrack, HasTempoChangesNeedsTwoPoints) {
    TLocalTempoTrack track;
    EXPECT_FALSE(track.hasTempoChanges());
    track.addPoint(new TTempoTab);
    EXPECT_FALSE(track.hasTempoChanges());
    track.addPoint(new TTempoTab(0.4f, 1.0, 960.0, 0));
    EXPECT_TRUE(track.hasTempoChanges());
    EXPECT_FALSE(track.hasTempoEvents());
}

TEST(TLocalTempoTrack, AddPointTakesOverTheReference) {
    CmRef<TTempoTab> point(new TTempoTab(0.5f, 1.0, 960.0, 0));
    {
        TLocalTempoTrack track;
        point->addRefCount();  // the reference handed to the track
        track.addPoint(point.get());
        EXPECT_EQ(point->getRefCount(), 2);
    }
    EXPECT_EQ(point->getRefCount(), 1);
}

TEST(TLocalTempoTrack, CloneCopiesFlagTempoAndPoints) {
    CmRef<TLocalTempoTrack> track = lttRamp();
    track->setFixedTempo(77.0f);
    track->setFixed(true);
    CmRef<CmObject> made(track->clone());
    ASSERT_TRUE(made->isA("TLocalTempoTrack"));
    auto& copy = static_cast<TLocalTempoTrack&>(*made);
    EXPECT_TRUE(copy.isFixed());
    EXPECT_EQ(copy.getFixedTempo(), 77.0f);
    ASSERT_EQ(copy.getPointCount(), 2);
    for (int32 i = 0; i < 2; ++i) {
        EXPECT_NE(copy.getPoint(i), track->getPoint(i));  // own points
        EXPECT_TRUE(copy.getPoint(i)->isEqual(track->getPoint(i)));
    }
    copy.setFixed(false);
    track->setFixed(false);
    EXPECT_DOUBLE_EQ(copy.secondsToTicks(1.0), track->secondsToTicks(1.0));
}

TEST(TLocalTempoTrack, RecordCreatesAnEmptyTrack) {
    CmRef<CmObject> made(createObjectByName("TLocalTempoTrack"));
    ASSERT_TRUE(made);
    auto& track = static_cast<TLocalTempoTrack&>(*made);
    EXPECT_EQ(track.getPointCount(), 0);
    EXPECT_EQ(track.getFixedTempo(), 120.0f);
    EXPECT_FALSE(track.isFixed());
}

TEST(TLocalTempoTrack, WorksThroughTheInterfaceSlots) {
    CmRef<TLocalTempoTrack> track = lttTrack({{1.0f, 0.0, 0.0, 0}});
    Krelthorn::ITempoTrack* face = nullptr;
    ASSERT_EQ(track->queryInterface(Krelthorn::ITempoTrack::iid, reinterpret_cast<void**>(&face)),
              Krelthorn::kResultOk);
    ASSERT_NE(face, nullptr);
    EXPECT_DOUBLE_EQ(face->secondsToTicks(1.0), 480.0);
    face->setFixed(true);
    EXPECT_TRUE(face->isFixed());
    face->setFixedTempo(0.0f);
    EXPECT_EQ(face->getFixedTempo(), 120.0f);
    face->setFixedTempo(240.0f);
    EXPECT_DOUBLE_EQ(face->secondsToTicks(1.0), 1920.0);
    EXPECT_FALSE(face->hasTempoEvents());
    face->release();
    EXPECT_EQ(track->getRefCount(), 1);
}
