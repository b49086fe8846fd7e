// The audio players: segments made for the audio events of a track, overlaps resolved by
// z-order key, muted events, crossfades, track delay and the playback iterator.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudioplayer.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiosegment.h"
#include "vizo/source/audiofile/acrossfadestream.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/project/mplayer.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr double kRate = 44100.0;
constexpr double kFrame = 1.0 / kRate;

// One frame of slack for times that went through frames.
constexpr double kTimeSlack = 1.5 / kRate;

class MAudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CmRef<AudioFile> written = files.write16("a.wav", static_cast<int32>(kRate * 6));
        CmRef<FNPath> path = files.pathOf("a.wav");
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->setLength(100.0);
        track = new MTestTrackEvent("Audio");
        ASSERT_TRUE(root->getNode()->addEvent(track));
    }

    void TearDown() override {
        if (FDefaults* defaults =
                FDefaultPool::program().getSection(MAudioPlayer::kMutedSection, 0, false))
            defaults->removeAttribute(MAudioPlayer::kMutedAsDeleted);
    }

    void clearTrack() {
        MDataNode* node = track->getNode();
        while (node->getEventCount() > 0) ASSERT_TRUE(node->removeEvent(node->getEvent(0)));
    }

    // An audio event on the track: start in seconds, length and offset in clip frames.
    MAudioEvent* addEvent(double start, int64 lengthFrames, int32 lane = 0,
                          int32 priority = -1, int64 offsetFrames = 0) {
        auto* event = new MAudioEvent(clip.get());
        event->setStart(start);
        event->setLength(static_cast<double>(lengthFrames));
        event->setOffset(static_cast<double>(offsetFrames));
        event->setVertical(lane);
        event->setPriority(priority);
        EXPECT_TRUE(track->getNode()->addEvent(event));
        return event;
    }

    // The flattened segments of the track, each naming its event.
    PEventQueue& collect(MAudioCollector& collector) {
        collector.setFlags(MAudioPlayer::kRecordSource, true);
        MPlayContext rootContext(root.get());
        collector.collect(rootContext, track, 0.0, 0.0);
        return collector.getOutput();
    }

    static std::vector<PAudioSegment*> segmentsOf(const PEventQueue& queue) {
        std::vector<PAudioSegment*> out;
        for (PEvent* event = queue.getFirstEvent(); event; event = event->getNextEvent()) {
            EXPECT_TRUE(event->isA("PAudioSegment"));
            out.push_back(static_cast<PAudioSegment*>(event));
        }
        return out;
    }

    // The segment that plays at time t; null when none.
    static PAudioSegment* segmentAt(const PEventQueue& queue, double t) {
        for (PAudioSegment* segment : segmentsOf(queue))
            if (segment->getTime() <= t && t < segment->getEndTime()) return segment;
        return nullptr;
    }

    static void setMutedAsDeleted(bool on) {
        FDefaults* defaults = FDefaultPool::program().getSection(MAudioPlayer::kMutedSection);
        ASSERT_NE(defaults, nullptr);
        defaults->setInt(MAudioPlayer::kMutedAsDeleted, on ? 1 : 0);
    }

    AclusTest::WaveFolder files;
    CmRef<PAudioClip> clip;
    CmRef<MRoot> root;
    MTestTrackEvent* track = nullptr;  // held by the root's node
};

// ------------------------------------------------------------ overlaps by key

struct OverlapCase {
    const char* name;
    int32 laneA, priorityA;
    int32 laneB, priorityB;
    bool bWins;
};

TEST_F(MAudioPlayerTest, OverlapsAreResolvedByLaneThenPriorityThenLaterQueued) {
    // A covers 0..2 s; B (queued later: it starts later) covers 0.5..1.5 s.
    const OverlapCase cases[] = {
        {"higher lane wins", 1, -1, 0, -1, false},
        {"higher lane wins (B)", 0, -1, 1, -1, true},
        {"lane before priority", 1, -5, 0, 100, false},
        {"same lane, greater priority (A)", 0, 2, 0, 1, false},
        {"same lane, greater priority (B)", 0, 1, 0, 2, true},
        {"equal keys: the later queued", 0, 3, 0, 3, true},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearTrack();
        MAudioEvent* a = addEvent(0.0, static_cast<int64>(2 * kRate), c.laneA, c.priorityA);
        MAudioEvent* b = addEvent(0.5, static_cast<int64>(kRate), c.laneB, c.priorityB);
        MAudioCollector collector;
        PEventQueue& out = collect(collector);

        PAudioSegment* middle = segmentAt(out, 1.0);
        ASSERT_NE(middle, nullptr);
        EXPECT_EQ(middle->getSource(), c.bWins ? static_cast<CmObject*>(b) : a);
        // Outside the overlap the other event plays, cut at the winner's boundaries.
        for (double t : {0.25, 1.75}) {
            PAudioSegment* outside = segmentAt(out, t);
            ASSERT_NE(outside, nullptr) << t;
            EXPECT_EQ(outside->getSource(), a) << t;
        }
        // Nothing overlaps in the result, and it covers 0..2 s without a gap.
        const std::vector<PAudioSegment*> list = segmentsOf(out);
        ASSERT_FALSE(list.empty());
        EXPECT_NEAR(list.front()->getTime(), 0.0, kTimeSlack);
        EXPECT_NEAR(list.back()->getEndTime(), 2.0, kTimeSlack);
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_NEAR(list[i]->getTime(), list[i - 1]->getEndTime(), kTimeSlack) << i;
        EXPECT_EQ(list.size(), c.bWins ? 3u : 1u);
        // B's piece plays B's own audio: its offset is where B's clip time stands.
        if (c.bWins) {
            EXPECT_NEAR(middle->getOffset(), 0.0, kTimeSlack);
        }
    }
}

TEST_F(MAudioPlayerTest, InsideAPartThePartPriorityComesFirstThenLaneThenPriority) {
    CmRef<MAudioPartEvent> low(new MAudioPartEvent("Low", TTimeDomain()));
    CmRef<MAudioPartEvent> high(new MAudioPartEvent("High", TTimeDomain()));
    low->setPriority(1);
    high->setPriority(2);
    MPlayContext rootContext(root.get());
    MPlayContext trackContext(rootContext, track);
    MPlayContext lowContext(trackContext, low.get());
    MPlayContext highContext(trackContext, high.get());
    CmRef<MAudioEvent> event(new MAudioEvent(clip.get()));

    struct KeyCase {
        const char* name;
        MContext* lower;
        int32 lowerLane, lowerPriority;
        MContext* upper;
        int32 upperLane, upperPriority;
    };
    const KeyCase cases[] = {
        {"part priority before lane", &lowContext, 30, 30, &highContext, 0, -1},
        {"lane before priority", &lowContext, 0, 500, &lowContext, 1, -1},
        {"priority last", &lowContext, 2, 3, &lowContext, 2, 4},
        {"outside parts: lane before priority", &trackContext, 0, 900, &trackContext, 1, -1},
        {"outside parts: priority", &trackContext, 1, 1, &trackContext, 1, 2},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        event->setVertical(c.lowerLane);
        event->setPriority(c.lowerPriority);
        const int64 lower = MAudioPlayer::zOrderKey(event.get(), *c.lower);
        event->setVertical(c.upperLane);
        event->setPriority(c.upperPriority);
        const int64 upper = MAudioPlayer::zOrderKey(event.get(), *c.upper);
        EXPECT_LT(lower, upper);
    }
}

// ------------------------------------------------------------ muted events

TEST_F(MAudioPlayerTest, AMutedEventMasksWhatLiesBelowOnlyWithTheSwitchOff) {
    for (bool asDeleted : {false, true}) {
        SCOPED_TRACE(asDeleted ? "switch on" : "switch off");
        setMutedAsDeleted(asDeleted);
        clearTrack();
        MAudioEvent* below = addEvent(0.0, static_cast<int64>(2 * kRate), 0);
        MAudioEvent* muted = addEvent(0.5, static_cast<int64>(kRate), 1);
        muted->setMuted(true);
        MAudioCollector collector;
        PEventQueue& out = collect(collector);

        PAudioSegment* middle = segmentAt(out, 1.0);
        ASSERT_NE(middle, nullptr);
        if (asDeleted) {
            EXPECT_EQ(middle->getSource(), below);
            EXPECT_NE(middle->getStream(), nullptr);
        } else {
            // A silent segment: no stream, and it hides the event below.
            EXPECT_EQ(middle->getSource(), muted);
            EXPECT_EQ(middle->getStream(), nullptr);
            EXPECT_TRUE(middle->getProperty(PAudioSegment::kPropertyNoStream));
        }
        PAudioSegment* before = segmentAt(out, 0.25);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(before->getSource(), below);
    }
}

TEST_F(MAudioPlayerTest, PlayerFlagsForMutedEvents) {
    // 0x40 drops a muted event entirely; 0x20 takes it as playable.
    setMutedAsDeleted(false);
    addEvent(0.0, static_cast<int64>(2 * kRate), 0);
    MAudioEvent* muted = addEvent(0.5, static_cast<int64>(kRate), 1);
    muted->setMuted(true);
    struct FlagCase {
        std::uint32_t flag;
        bool mutedSegment;
        bool withStream;
    };
    const FlagCase cases[] = {
        {0, true, false},
        {MAudioPlayer::kDropMuted, false, false},
        {MAudioPlayer::kTakeMuted, true, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.flag);
        MAudioCollector collector;
        collector.setFlags(c.flag, true);
        PEventQueue& out = collect(collector);
        PAudioSegment* middle = segmentAt(out, 1.0);
        ASSERT_NE(middle, nullptr);
        EXPECT_EQ(middle->getSource() == muted, c.mutedSegment);
        if (c.mutedSegment) {
            EXPECT_EQ(middle->getStream() != nullptr, c.withStream);
        }
    }
}

// ------------------------------------------------------------ crossfades

TEST_F(MAudioPlayerTest, ACrossfadeOfAtLeastSixFramesBuildsACrossfadeStream) {
    const int64 length = static_cast<int64>(kRate);
    for (int64 overlap : {int64{5}, int64{6}, int64{441}}) {
        SCOPED_TRACE(overlap);
        clearTrack();
        MAudioEvent* a = addEvent(0.0, length);
        const double bStart = static_cast<double>(length - overlap) / kRate;
        MAudioEvent* b = addEvent(bStart, length, 0, -1, static_cast<int64>(kRate));
        a->linkCrossfade(b);
        MAudioCollector collector;
        PEventQueue& out = collect(collector);
        const std::vector<PAudioSegment*> list = segmentsOf(out);
        ASSERT_EQ(list.size(), 2u);
        PAudioSegment* first = list[0];
        PAudioSegment* second = list[1];
        EXPECT_EQ(first->getSource(), a);
        EXPECT_EQ(second->getSource(), b);
        const bool crossfaded = overlap >= MAudioPlayer::kMinCrossfadeFrames;

        // The crossfade lives in a cluster over the event's stream, as a substream.
        bool hasCrossfade = false;
        AudioStream* played = first->getStream();
        ASSERT_NE(played, nullptr);
        if (first->getPlainStreamMember() && played->isA("AudioCluster")) {
            const CmLinkedList& subs = static_cast<AudioCluster*>(played)->getSubstreams();
            for (int32 i = 0; i < subs.getCount(); ++i)
                if (CmObject* sub = subs.at(i); sub && sub->isA("ACrossfadeStream"))
                    hasCrossfade = true;
        }
        EXPECT_EQ(hasCrossfade, crossfaded);
        EXPECT_EQ(first->getPlainStreamMember() != nullptr, crossfaded);

        // The earlier event plays the whole crossfade; the later one starts after it,
        // its offset grown alike. Without a crossfade the later one simply wins.
        EXPECT_NEAR(first->getTime(), 0.0, kTimeSlack);
        EXPECT_NEAR(second->getTime(), crossfaded ? 1.0 : bStart, kTimeSlack);
        EXPECT_NEAR(first->getEndTime(), second->getTime(), kTimeSlack);
        EXPECT_NEAR(second->getOffset(),
                    1.0 + (crossfaded ? static_cast<double>(overlap) * kFrame : 0.0),
                    kTimeSlack);
        EXPECT_NEAR(second->getEndTime(), bStart + 1.0, kTimeSlack);
    }
}

TEST_F(MAudioPlayerTest, AnUnplayablePartnerMakesNoCrossfade) {
    const int64 length = static_cast<int64>(kRate);
    MAudioEvent* a = addEvent(0.0, length);
    MAudioEvent* b = addEvent(0.5, length);
    a->linkCrossfade(b);
    b->setVolume(0.0f);  // not playable: A ignores it as a partner
    MAudioCollector collector;
    PEventQueue& out = collect(collector);
    // A plays on to its end without a crossfade; B, whose playable partner A plays the
    // crossfade region, starts after it, silent.
    for (double t : {0.25, 0.75}) {
        PAudioSegment* first = segmentAt(out, t);
        ASSERT_NE(first, nullptr) << t;
        EXPECT_EQ(first->getSource(), a) << t;
        EXPECT_EQ(first->getPlainStreamMember(), nullptr) << t;
    }
    PAudioSegment* silent = segmentAt(out, 1.25);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->getSource(), b);
    EXPECT_NEAR(silent->getTime(), 1.0, kTimeSlack);
    EXPECT_EQ(silent->getStream(), nullptr);
    EXPECT_EQ(silent->getGain(), 0.0f);
}

// ------------------------------------------------------------ track delay

TEST_F(MAudioPlayerTest, ATrackDelayShiftsEverySegment) {
    addEvent(0.0, static_cast<int64>(kRate / 2));
    addEvent(1.0, static_cast<int64>(kRate / 4), 0, -1, 100);
    addEvent(2.5, static_cast<int64>(kRate));

    auto times = [&](double delay, bool withDelayFlag) {
        track->setDelay(delay);
        MAudioCollector collector;
        collector.setFlags(MAudioPlayer::kNoTrackDelay, withDelayFlag);
        collect(collector);
        std::vector<std::pair<double, double>> out;
        for (PAudioSegment* s : segmentsOf(collector.getOutput()))
            out.emplace_back(s->getTime(), s->getEndTime());
        return out;
    };
    const auto plain = times(0.0, false);
    ASSERT_EQ(plain.size(), 3u);
    // (The collector's own setting leaves the delay out.)
    EXPECT_EQ(times(0.25, true), plain);
    for (double delay : {0.25, 0.5, 0.125}) {
        SCOPED_TRACE(delay);
        const auto shifted = times(delay, false);
        ASSERT_EQ(shifted.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_NEAR(shifted[i].first, plain[i].first + track->totalDelay(), kTimeSlack) << i;
            EXPECT_NEAR(shifted[i].second, plain[i].second + track->totalDelay(), kTimeSlack)
                << i;
        }
    }
}

// ------------------------------------------------------------ collect window

TEST_F(MAudioPlayerTest, CollectMovesByTheOffsetAndTrimsAtZeroAndTheMaximum) {
    addEvent(1.0, static_cast<int64>(kRate));       // 1..2 s
    addEvent(3.0, static_cast<int64>(kRate));       // 3..4 s
    addEvent(6.0, static_cast<int64>(kRate / 2));   // 6..6.5 s
    struct WindowCase {
        double offset, maxLength;
        std::vector<std::pair<double, double>> expected;
    };
    const WindowCase cases[] = {
        {0.0, 0.0, {{1.0, 2.0}, {3.0, 4.0}, {6.0, 6.5}}},
        {1.5, 0.0, {{0.0, 0.5}, {1.5, 2.5}, {4.5, 5.0}}},
        {2.0, 0.0, {{1.0, 2.0}, {4.0, 4.5}}},
        {1.5, 2.0, {{0.0, 0.5}, {1.5, 2.0}}},
        {0.0, 3.5, {{1.0, 2.0}, {3.0, 3.5}}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.maxLength);
        MAudioCollector collector;
        MPlayContext rootContext(root.get());
        EXPECT_EQ(collector.collect(rootContext, track, c.offset, c.maxLength),
                  !c.expected.empty());
        const std::vector<PAudioSegment*> list = segmentsOf(collector.getOutput());
        ASSERT_EQ(list.size(), c.expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_NEAR(list[i]->getTime(), c.expected[i].first, kTimeSlack) << i;
            EXPECT_NEAR(list[i]->getEndTime(), c.expected[i].second, kTimeSlack) << i;
        }
    }
    // A window past everything delivers nothing; a context without root fails.
    MAudioCollector past;
    MPlayContext rootContext(root.get());
    EXPECT_FALSE(past.collect(rootContext, track, 10.0, 0.0));
    EXPECT_EQ(past.getOutput().getFirstEvent(), nullptr);
    MAudioCollector rootless;
    MPlayContext nothing;
    EXPECT_FALSE(rootless.collect(nothing, track, 0.0, 0.0));
}

// ------------------------------------------------------------ the iterator

TEST_F(MAudioPlayerTest, IteratorWalksSeeksAndCopiesItsPosition) {
    addEvent(0.0, static_cast<int64>(kRate));       // 0..1
    addEvent(2.0, static_cast<int64>(kRate / 2));   // 2..2.5
    addEvent(3.0, static_cast<int64>(kRate));       // 3..4
    CmRef<MAudioPlaybackIterator> iterator(new MAudioPlaybackIterator);
    MAudioTrackFlattener flattener;
    MPlayContext rootContext(root.get());
    ASSERT_TRUE(flattener.fillQueueFrom(rootContext, track, iterator->getQueue()));
    iterator->reset();
    const std::vector<PAudioSegment*> list = segmentsOf(iterator->getQueue());
    ASSERT_EQ(list.size(), 3u);

    struct SeekCase {
        double time;
        int expected;  // index into list, -1 none
    };
    const SeekCase seeks[] = {
        {-5.0, 0}, {0.5, 0}, {1.0, 0}, {1.5, 1}, {2.5, 1}, {2.75, 2}, {4.0, 2}, {4.01, -1},
        {1000.0, -1},
    };
    for (const SeekCase& c : seeks) {
        SCOPED_TRACE(c.time);
        Krelthorn::IPlaybackObject* found = iterator->seek(c.time);
        if (c.expected < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, static_cast<Krelthorn::IPlaybackObject*>(list[c.expected]));
    }
    // Seeking left the position at the first segment.
    EXPECT_FALSE(iterator->isDone());
    EXPECT_EQ(iterator->next(), static_cast<Krelthorn::IPlaybackObject*>(list[0]));

    // A copy continues from the same index over its own segments.
    CmRef<MAudioPlaybackIterator> copy(static_cast<MAudioPlaybackIterator*>(iterator->clone()));
    ASSERT_NE(copy.get(), nullptr);
    Krelthorn::IPlaybackObject* copied = copy->next();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, static_cast<Krelthorn::IPlaybackObject*>(list[1]));
    EXPECT_DOUBLE_EQ(copied->getTime(), list[1]->getTime());

    EXPECT_EQ(iterator->next(), static_cast<Krelthorn::IPlaybackObject*>(list[1]));
    EXPECT_EQ(iterator->next(), static_cast<Krelthorn::IPlaybackObject*>(list[2]));
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->next(), nullptr);
    iterator->reset();
    EXPECT_EQ(iterator->next(), static_cast<Krelthorn::IPlaybackObject*>(list[0]));

    // The interface is offered through queryInterface.
    void* face = nullptr;
    ASSERT_EQ(iterator->queryInterface(Krelthorn::IPlaybackIterator::iid, &face),
              Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<Krelthorn::IPlaybackIterator*>(iterator.get()));
    static_cast<Krelthorn::IPlaybackIterator*>(face)->release();
}

TEST_F(MAudioPlayerTest, TrackRecordPassesFindTheTrackOrFail) {
    addEvent(0.0, static_cast<int64>(kRate));
    addEvent(2.0, static_cast<int64>(kRate));
    MTrack* record = track->getTrackRecord();
    ASSERT_NE(record, nullptr);
    record->setRoot(root.get());
    // Inside a folder as well as at the top.
    auto* folder = new MTestFolderTrackEvent("Folder");
    ASSERT_TRUE(root->getNode()->addEvent(folder));
    auto* inner = new MTestTrackEvent("Inner");
    ASSERT_TRUE(folder->addTrack(inner));
    inner->getTrackRecord()->setRoot(root.get());
    auto* innerEvent = new MAudioEvent(clip.get());
    innerEvent->setStart(5.0);
    innerEvent->setLength(kRate / 2);
    ASSERT_TRUE(inner->getNode()->addEvent(innerEvent));

    struct RecordCase {
        const char* name;
        MTrack* record;
        std::vector<double> starts;  // empty: the track is not found
    };
    CmRef<MTrack> stray(new MTrack);
    stray->setRoot(root.get());
    const RecordCase cases[] = {
        {"top track", record, {0.0, 2.0}},
        {"track in a folder", inner->getTrackRecord(), {5.0}},
        {"record of no track", stray.get(), {}},
        {"no record", nullptr, {}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<MAudioPlaybackIterator> iterator(
            MAudioTrackFlattener().createPlaybackIterator(c.record));
        EXPECT_EQ(iterator.get() != nullptr, !c.starts.empty());
        if (!iterator) continue;
        std::vector<double> starts;
        while (Krelthorn::IPlaybackObject* object = iterator->next())
            starts.push_back(object->getTime());
        ASSERT_EQ(starts.size(), c.starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], kTimeSlack) << i;
    }
    MAudioPlayer player;
    CmRef<MPlayContext> found(player.findRecordContext(inner->getTrackRecord()));
    ASSERT_NE(found.get(), nullptr);
    EXPECT_EQ(found->getEvent(), inner);
    EXPECT_EQ(player.findRecordContext(stray.get()), nullptr);
    // The playlist belongs to the audio track record, which this track is not.
    MAudioTrackCollector trackCollector;
    EXPECT_FALSE(trackCollector.fillPlaylist(record));
}

TEST_F(MAudioPlayerTest, SplitFlagDeliversTheClusterPiecesOfCrossfadedSegments) {
    const int64 length = static_cast<int64>(kRate);
    MAudioEvent* a = addEvent(0.0, length);
    MAudioEvent* b = addEvent(0.75, length, 0, -1, 500);
    a->linkCrossfade(b);
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        MAudioCollector collector;
        collector.setFlags(MAudioPlayer::kSplitClusters, split);
        PEventQueue& out = collect(collector);
        const std::vector<PAudioSegment*> list = segmentsOf(out);
        // Split: A's plain piece, the crossfade piece, then B.
        ASSERT_EQ(list.size(), split ? 3u : 2u);
        EXPECT_NEAR(list[0]->getTime(), 0.0, kTimeSlack);
        if (split) {
            EXPECT_NEAR(list[0]->getEndTime(), 0.75, kTimeSlack);
            EXPECT_NEAR(list[1]->getTime(), 0.75, kTimeSlack);
            ASSERT_NE(list[1]->getStream(), nullptr);
            EXPECT_TRUE(list[1]->getStream()->isA("ACrossfadeStream"));
            EXPECT_FALSE(list[0]->getStream()->isA("AudioCluster") &&
                         list[0]->getStream() == list[1]->getStream());
        }
        EXPECT_NEAR(list[split ? 1 : 0]->getEndTime(), 1.0, kTimeSlack);
        EXPECT_EQ(list.back()->getSource(), b);
        EXPECT_NEAR(list.back()->getTime(), 1.0, kTimeSlack);
    }
}

TEST_F(MAudioPlayerTest, FlattenerMakesTheCrossfadeRegionASegmentOfItsOwn) {
    const int64 length = static_cast<int64>(kRate);
    MAudioEvent* a = addEvent(0.0, length);
    MAudioEvent* b = addEvent(0.75, length, 0, -1, 1000);
    a->linkCrossfade(b);
    PEventQueue queue;
    MAudioTrackFlattener flattener;
    MPlayContext rootContext(root.get());
    ASSERT_TRUE(flattener.fillQueueFrom(rootContext, track, queue));
    const std::vector<PAudioSegment*> list = segmentsOf(queue);
    ASSERT_EQ(list.size(), 3u);
    const double expected[3][2] = {{0.0, 0.75}, {0.75, 1.0}, {1.0, 1.75}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(list[i]->getTime(), expected[i][0], kTimeSlack);
        EXPECT_NEAR(list[i]->getEndTime(), expected[i][1], kTimeSlack);
        EXPECT_EQ((list[i]->getFlags() & PAudioSegment::kCrossfadeRegion) != 0, i == 1);
        EXPECT_EQ(list[i]->getProperty(PAudioSegment::kPropertyCrossfadeRegion), i == 1);
    }
    EXPECT_EQ(list[0]->getSource(), a);
    EXPECT_EQ(list[1]->getSource(), a);
    EXPECT_EQ(list[2]->getSource(), b);
    // B resumes after the region with its offset grown by the region's length.
    EXPECT_NEAR(list[2]->getOffset(), 1000.0 / kRate + 0.25, kTimeSlack);
}

TEST_F(MAudioPlayerTest, PlayersAnswerTheirClassNamesAndTracksTheyDescend) {
    struct NameCase {
        CmObject* object;
        const char* name;
        const char* parent;
    };
    MAudioPlayer player;
    MAudioCollector collector;
    MAudioTrackCollector trackCollector;
    MAudioTrackFlattener flattener;
    MAudioPlaybackIterator iterator;
    const NameCase cases[] = {
        {&player, "MAudioPlayer", "MPlayer"},
        {&collector, "MAudioCollector", "MAudioPlayer"},
        {&trackCollector, "MAudioTrackCollector", "MAudioPlayer"},
        {&flattener, "MAudioTrackFlattener", "MAudioPlayer"},
        {&iterator, "MAudioPlaybackIterator", "CmObject"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.object->getClassName(), c.name);
        EXPECT_TRUE(c.object->isA(c.parent));
    }
    // The collector sets its two flags.
    EXPECT_EQ(collector.getFlags() & 0x6u, 0x6u);
    EXPECT_EQ(player.getFlags() & 0x6u, 0u);

    CmRef<MAudioPartEvent> part(new MAudioPartEvent("P", TTimeDomain()));
    MTestFolderTrackEvent folder("F");
    EXPECT_TRUE(player.canDescend(part.get()));
    EXPECT_TRUE(player.canDescend(&folder));
    EXPECT_FALSE(player.canDescend(track));
    EXPECT_FALSE(player.acceptsTrack(track));
    EXPECT_FALSE(player.acceptsTrack(part.get()));
}

TEST_F(MAudioPlayerTest, PlayabilityAndEventStreamCache) {
    MAudioEvent* event = addEvent(0.0, static_cast<int64>(kRate));
    MAudioPlayer player;
    EXPECT_TRUE(player.isEventPlayable(event));
    event->setVolume(0.0f);
    EXPECT_FALSE(player.isEventPlayable(event));
    event->setVolume(-1.0f);
    EXPECT_FALSE(player.isEventPlayable(event));
    event->setVolume(1.0f);
    event->setMuted(true);
    EXPECT_FALSE(player.isEventPlayable(event));
    player.setFlags(MAudioPlayer::kTakeMuted, true);
    EXPECT_TRUE(player.isEventPlayable(event));
    CmRef<MAudioEvent> clipless(new MAudioEvent);
    EXPECT_FALSE(player.isEventPlayable(clipless.get()));
    EXPECT_FALSE(player.isEventPlayable(nullptr));

    // A setting that changes the stream makes it cached for this player's lifetime.
    event->setPitchFactor(2.0);
    MPlayContext rootContext(root.get());
    MPlayContext trackContext(rootContext, track);
    {
        MAudioPlayer caching;
        AudioStream* first = caching.eventStream(event, trackContext);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(caching.eventStream(event, trackContext), first);
        EXPECT_TRUE(caching.getCachedEvents().contains(event));
        EXPECT_EQ(event->getCachedPlaybackStream(), first);
    }
    EXPECT_EQ(event->getCachedPlaybackStream(), nullptr);
}

TEST_F(MAudioPlayerTest, CreateSegmentFillsTimesKeyAndGain) {
    MAudioEvent* event = addEvent(1.5, 22050, 2, 7, 441);
    event->setVolume(0.5f);
    MPlayContext rootContext(root.get());
    MPlayContext trackContext(rootContext, track);
    MAudioPlayer player;
    CmRef<PAudioSegment> segment(player.createSegment(trackContext, event));
    ASSERT_NE(segment.get(), nullptr);
    EXPECT_NEAR(segment->getTime(), 1.5, kTimeSlack);
    EXPECT_NEAR(segment->getDuration(), 0.5, kTimeSlack);
    EXPECT_NEAR(segment->getOffset(), 0.01, kTimeSlack);
    EXPECT_EQ(segment->getGain(), 0.5f);
    EXPECT_EQ(segment->getPrecedence(), (int64{7} << 32) + (int64{2} << 48));
    EXPECT_EQ(segment->getSource(), nullptr);  // only with the source flag
    EXPECT_NE(segment->getStream(), nullptr);
    // Not an audio event, and an empty event: none.
    EXPECT_EQ(player.createSegment(trackContext, track), nullptr);
    MAudioEvent* empty = addEvent(3.0, 0);
    EXPECT_EQ(player.createSegment(trackContext, empty), nullptr);
}

}  // namespace
