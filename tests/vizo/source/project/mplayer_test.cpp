// The player base: fills ahead of the transport, the chase pass of a locate, refresh,
// the play filters, registration with the transport, and the transport's timer thread
// racing the UI thread.
#include "vizo/source/project/mplayer.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/ucontroller.h"
#include "tests/support/fakeuiclock.h"
#include "tests/vizo/source/project/faketransport.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/peventqueue.h"

namespace {

// A record that counts what a player tells it besides queuing.
class PlCountingRecord : public MTrack {
public:
    void resetPlayback() override { ++resets; }
    void locatedTo(double time) override { located.push_back(time); }

    std::atomic<int> resets{0};
    std::vector<double> located;  // written under the player's lock
};

// A plain event with its times as members.
class PlEvent : public TimedTestEvent {
public:
    using TimedTestEvent::TimedTestEvent;
    CmObject* clone() const override { return new PlEvent(*this); }
};

struct PlDelivery {
    MEvent* source;
    double time;
    double duration;
    std::uint32_t pass;
    MTrack* record;
};

// The smallest player kind: walks every track but `refused`, owns the test tracks, and
// makes a playback event at each event's global start and length with the event as
// source. Every delivery is also logged (under the player's lock).
class PlTestPlayer : public MPlayer {
public:
    ~PlTestPlayer() override { unregisterWakeup(); }

    bool keepsRunning() override { return stayRegistered; }
    bool wantsTrack(MEvent* event) override {
        return event && event->isTrack() && event != refused;
    }
    bool ownsTrack(MEvent* event) override { return event && event->isA("MTestTrackEvent"); }
    PEvent* createPlaybackEvent(MContext& context, MEvent* event) override {
        auto* piece = new PEvent;
        piece->setTime(context.eventStart(event));
        piece->setDuration(context.eventLength(event));
        piece->setSource(event);
        return piece;
    }
    void deliver(const MPlayRange& range, MContext& context, PEvent* piece) override {
        deliveries.push_back({static_cast<MEvent*>(piece->getSource()), piece->getTime(),
                              piece->getDuration(), piece->getPlayerValue(),
                              context.getTrackModel()});
        ++deliveredCount;
        MPlayer::deliver(range, context, piece);
    }
    std::int32_t handleMessage(FMessage* message) override {
        if (message && message->hasName(kMsgIdle)) ++idleCalls;
        return MPlayer::handleMessage(message);
    }

    // The starts delivered with a pass, in delivery order.
    std::vector<double> startsOfPass(std::uint32_t pass) const {
        std::vector<double> starts;
        for (const PlDelivery& d : deliveries)
            if (d.pass == pass) starts.push_back(d.time);
        return starts;
    }
    bool delivered(const MEvent* event) const {
        return std::any_of(deliveries.begin(), deliveries.end(),
                           [event](const PlDelivery& d) { return d.source == event; });
    }
    const PlDelivery* deliveryOf(const MEvent* event) const {
        for (const PlDelivery& d : deliveries)
            if (d.source == event) return &d;
        return nullptr;
    }

    std::atomic<long> deliveredCount{0};
    bool stayRegistered = false;
    MEvent* refused = nullptr;
    std::vector<PlDelivery> deliveries;
    int idleCalls = 0;
};

// How often each event stands in a record's queue.
std::map<const CmObject*, int> plQueuedCounts(MTrack& record) {
    std::map<const CmObject*, int> counts;
    FLockGuard guard(record.getLock());
    for (PEvent* e = record.getQueue().getFirstEvent(); e; e = e->getNextEvent())
        ++counts[e->getSource()];
    return counts;
}

std::vector<double> plGrid(double from, double to, double step) {
    std::vector<double> values;
    for (int i = 0; from + i * step < to - 1e-9; ++i)
        values.push_back(from + i * step);
    return values;
}

// A project with the manager's current context on its root and a fake transport.
class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() : root(new MRoot(nullptr)) {
        MProject::setInstance(&manager);
        CmRef<MEditContext> context(new MEditContext(root.get()));
        manager.setCurrentContext(context.get());
    }
    ~PlayerTest() override {
        manager.setCurrentContext(nullptr);
        MProject::setInstance(nullptr);
    }

    // A test track with the record, in the root's track list (which owns it).
    MTestTrackEvent* plTrack(const char* name, MTrack* record) {
        record->setRoot(root.get());
        auto* track = new MTestTrackEvent(name, record);
        EXPECT_TRUE(root->getNode()->addEvent(track));
        return track;
    }
    // plTrack with an event of `length` every `step` seconds from 0 up to `to`.
    MTestTrackEvent* plGridTrack(const char* name, MTrack* record, double to, double step,
                                 double length) {
        MTestTrackEvent* track = plTrack(name, record);
        for (double start : plGrid(0.0, to, step))
            plEvent(track->getNode(), start, length);
        return track;
    }
    // The player takes the records, then the transport locates to `at`.
    void plLocate(PlTestPlayer& player, std::initializer_list<MTrack*> records, double at) {
        for (MTrack* record : records)
            player.addTrack(record);
        transport->locateClients(at);
    }
    // Takes a track of plTrack out of the root again and releases it.
    void plDropTrack(MTestTrackEvent* track) {
        EXPECT_TRUE(root->getNode()->removeEvent(track));
        track->releaseCount();
    }
    // An event in the node (which owns it).
    static PlEvent* plEvent(MDataNode* node, double start, double length) {
        auto* event = new PlEvent(start, length);
        EXPECT_TRUE(node->addEvent(event));
        return event;
    }
    // A part with a content node of its own in the track (which owns it).
    static MPartEvent* plPart(MEvent* track, double start, double length) {
        CmRef<MPartEvent> part(new MPartEvent);
        part->setStart(start);
        part->setLength(length);
        CmRef<MPartNode> content(new MPartNode("Content"));
        part->setNode(content.get());
        MPartEvent* borrowed = part.get();
        EXPECT_TRUE(track->getNode()->addEvent(part.detach()));
        return borrowed;
    }

    FakeTransportScope transport;
    MProject manager;
    CmRef<MRoot> root;
};

// The cores this process may run on (its affinity, which a CI runner or taskset may
// narrow below the machine's).
unsigned plUsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void plExpectTimes(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "at " << i;
}

}  // namespace

// --- locate, wake-ups and borders ---------------------------------------------------

TEST_F(PlayerTest, LocateChasesThenFillsAheadAndWakeupsFillInPeriods) {
    CmRef<PlCountingRecord> record(new PlCountingRecord);
    plGridTrack("Keys", record.get(), 20.0, 0.1, 0.05);
    PlTestPlayer player;
    player.addTrack(record.get());
    ASSERT_TRUE(player.isRegistered());

    transport->locateClients(10.0);
    // The chase pass hands out [0, 10) with pass 1, then [10, 10.5) follows with pass 0.
    plExpectTimes(player.startsOfPass(1), plGrid(0.0, 10.0, 0.1));
    plExpectTimes(player.startsOfPass(0), plGrid(10.0, 10.5, 0.1));
    EXPECT_DOUBLE_EQ(player.getFillState().filledTo.getValue(), 10.5);
    ASSERT_EQ(record->located.size(), 1u);
    EXPECT_DOUBLE_EQ(record->located[0], 10.0);
    EXPECT_EQ(plQueuedCounts(*record).size(), 105u);

    // 10.5 + 0.25 is not before 10.2 + 0.5: nothing.
    const std::size_t before = player.deliveries.size();
    transport->wakeAll(10.2);
    EXPECT_EQ(player.deliveries.size(), before);
    EXPECT_DOUBLE_EQ(player.getFillState().filledTo.getValue(), 10.5);

    // 10.75 is before 10.8: [10.5, 10.8).
    transport->wakeAll(10.3);
    std::vector<double> added;
    for (std::size_t i = before; i < player.deliveries.size(); ++i)
        added.push_back(player.deliveries[i].time);
    plExpectTimes(added, plGrid(10.5, 10.8, 0.1));
    EXPECT_DOUBLE_EQ(player.getFillState().filledTo.getValue(), 10.8);
    EXPECT_EQ(plQueuedCounts(*record).size(), 108u);
}

TEST_F(PlayerTest, EventOnTheFillEndGoesToTheNextFill) {
    struct Case {
        const char* label;
        double start;
    };
    for (const Case c : {Case{"exactly at the end", 10.5}, Case{"just before", 10.5 - 0.5e-4},
                         Case{"just after", 10.5 + 0.5e-4}}) {
        SCOPED_TRACE(c.label);
        CmRef<PlCountingRecord> record(new PlCountingRecord);
        MTestTrackEvent* track = plTrack("Border", record.get());
        MEvent* border = plEvent(track->getNode(), c.start, 0.2);
        MEvent* inside = plEvent(track->getNode(), 10.5 - 2e-4, 0.2);  // beyond the tolerance
        PlTestPlayer player;
        player.addTrack(record.get());

        transport->locateClients(10.0);
        EXPECT_TRUE(player.delivered(inside));
        EXPECT_FALSE(player.delivered(border));
        transport->wakeAll(10.3);
        ASSERT_TRUE(player.delivered(border));
        EXPECT_EQ(plQueuedCounts(*record)[border], 1);
        EXPECT_EQ(player.deliveryOf(border)->pass, 0u);

        player.removeTrack(record.get());
        plDropTrack(track);
    }
}

TEST_F(PlayerTest, RandomWakeupsBetweenRandomLocatesDeliverEveryEventExactlyOnce) {
    // Events and fill borders on one grid of 10 ms, so that many events start exactly on
    // a fill's end; events directly in the track and in two parts.
    std::mt19937 random(4213);
    std::uniform_int_distribution<int> slot(0, 5999);
    std::uniform_int_distribution<int> shortLength(1, 80);
    CmRef<PlCountingRecord> record(new PlCountingRecord);
    MTestTrackEvent* track = plTrack("Random", record.get());
    std::vector<std::pair<MEvent*, double>> events;
    for (int i = 0; i < 400; ++i) {
        const double start = slot(random) * 0.01;
        events.push_back({plEvent(track->getNode(), start, shortLength(random) * 0.01), start});
    }
    for (const auto& [partStart, partLength] : {std::pair{5.0, 20.0}, std::pair{31.0, 14.0}}) {
        MPartEvent* part = plPart(track, partStart, partLength);
        std::uniform_int_distribution<int> inside(0, static_cast<int>(partLength * 100) - 2);
        for (int i = 0; i < 150; ++i) {
            const double local = inside(random) * 0.01;
            events.push_back({plEvent(part->getNode(), local, 0.01), partStart + local});
        }
    }
    PlTestPlayer player;
    player.addTrack(record.get());

    std::uniform_int_distribution<int> locateSlot(0, 5000);
    std::uniform_int_distribution<int> step(0, 30);
    std::uniform_int_distribution<int> wakeups(0, 40);
    for (int round = 0; round < 40; ++round) {
        const double locatedAt = locateSlot(random) * 0.01;
        transport->locateClients(locatedAt);
        double now = locatedAt;
        for (int n = wakeups(random); n > 0; --n) {
            now += step(random) * 0.01;
            transport->wakeAll(now);
        }
        const double filledTo = player.getFillState().filledTo.getValue();
        SCOPED_TRACE(testing::Message() << "round " << round << ", located at " << locatedAt
                                        << ", filled to " << filledTo);
        EXPECT_GE(filledTo, now + 0.25 - 1e-9);
        const std::map<const CmObject*, int> queued = plQueuedCounts(*record);
        int wrong = 0;
        for (const auto& [event, start] : events) {
            const auto found = queued.find(event);
            const int count = found == queued.end() ? 0 : found->second;
            const int expected = start < filledTo - MPlayer::kTimeTolerance ? 1 : 0;
            if (count != expected && ++wrong <= 5)
                ADD_FAILURE() << "event at " << start << " queued " << count << " times";
        }
        EXPECT_EQ(wrong, 0);
        // Everything before the locate came from the chase pass, the rest from fills.
        for (const PlDelivery& d : player.deliveries)
            EXPECT_EQ(d.pass, d.time < locatedAt - MPlayer::kTimeTolerance ? 1u : 0u)
                << "at " << d.time;
        player.deliveries.clear();
    }
}

TEST_F(PlayerTest, FillToFillsAtLeastOnePeriodAndNothingBehindTheFill) {
    CmRef<PlCountingRecord> record(new PlCountingRecord);
    plGridTrack("Effects", record.get(), 20.0, 0.1, 0.05);
    PlTestPlayer player;
    plLocate(player, {record.get()}, 2.0);  // filled to 2.5
    player.deliveries.clear();

    player.fillTo(2.6);  // to the later of 2.6 and 2.5 + 0.25
    plExpectTimes(player.startsOfPass(0), plGrid(2.5, 2.75, 0.1));
    EXPECT_DOUBLE_EQ(player.getFillState().filledTo.getValue(), 2.75);
    player.deliveries.clear();
    player.fillTo(3.5);
    plExpectTimes(player.startsOfPass(0), plGrid(2.8, 3.5, 0.1));
    player.deliveries.clear();
    player.fillTo(3.0);  // already filled beyond
    EXPECT_TRUE(player.deliveries.empty());
}

TEST_F(PlayerTest, StopResetsEveryRecordsQueue) {
    CmRef<PlCountingRecord> record(new PlCountingRecord);
    plGridTrack("Stop", record.get(), 5.0, 0.1, 0.05);
    PlTestPlayer player;
    plLocate(player, {record.get()}, 1.0);
    ASSERT_FALSE(plQueuedCounts(*record).empty());
    transport->stopClients();
    EXPECT_TRUE(plQueuedCounts(*record).empty());
}

// --- filters ------------------------------------------------------------------------

TEST_F(PlayerTest, PlayFiltersDecideWhatIsWalked) {
    enum Setup {
        kMuted,
        kTemporary,
        kSoloWithoutMark,
        kSoloWithMark,
        kMidiBeforePart,
        kAudioBeforePart
    };
    struct Case {
        const char* label;
        Setup setup;
        std::uint32_t playerFlags;
        bool played;
    };
    const Case cases[] = {
        {"muted event, audible filter", kMuted, 0, false},
        {"muted event, not-recording filter", kMuted, MPlayer::kWalkNotRecording, true},
        {"temporary event, audible filter", kTemporary, 0, true},
        {"temporary event, not-recording filter", kTemporary, MPlayer::kWalkNotRecording, false},
        {"edit solo, part node without mark", kSoloWithoutMark, 0, false},
        {"edit solo, part node without mark, flag 0x2", kSoloWithoutMark, MPlayer::kPlayAllNodes,
         true},
        {"edit solo, part node with mark", kSoloWithMark, 0, true},
        {"MIDI part content before the part", kMidiBeforePart, 0, false},
        {"audio part content sounding into the part", kAudioBeforePart, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<PlCountingRecord> record(new PlCountingRecord);
        MTestTrackEvent* track = plTrack("Filters", record.get());
        MEvent* target = nullptr;
        MPartEvent* part = nullptr;
        switch (c.setup) {
            case kMuted:
                target = plEvent(track->getNode(), 1.0, 0.5);
                target->setMuted(true);
                break;
            case kTemporary:
                target = plEvent(track->getNode(), 1.0, 0.5);
                target->setTemporary(true);
                break;
            case kSoloWithoutMark:
            case kSoloWithMark:
                root->setRootFlags(MRoot::kRootEditSoloForAudio, true);
                part = plPart(track, 1.0, 2.0);
                if (c.setup == kSoloWithMark) part->getNode()->addFlags(MDataNode::kFlagEditSolo);
                target = plEvent(part->getNode(), 0.5, 0.5);
                break;
            case kMidiBeforePart:
            case kAudioBeforePart:
                track->setTrackFlagBits(MTrackEvent::kTrackMidiKind, c.setup == kMidiBeforePart);
                part = plPart(track, 2.0, 2.0);
                target = plEvent(part->getNode(), -0.5, 1.0);  // 1.5 to 2.5 in the project
                break;
        }
        PlTestPlayer player;
        player.setFlags(c.playerFlags, true);
        player.addTrack(record.get());
        transport->locateClients(5.0);
        EXPECT_EQ(player.delivered(target), c.played);
        if (c.setup == kAudioBeforePart && player.delivered(target)) {
            // Cut at the part's start, content offset moved with it.
            EXPECT_NEAR(player.deliveryOf(target)->time, 2.0, 1e-9);
            EXPECT_NEAR(player.deliveryOf(target)->duration, 0.5, 1e-9);
        }

        player.removeTrack(record.get());
        root->setRootFlags(MRoot::kRootEditSoloForAudio, false);
        plDropTrack(track);
    }
}

TEST_F(PlayerTest, NormalPassSkipsEventsStartedBeforeTheRangeAndFirstSliceCutsThem) {
    // A kind that plays first slices (as the audio kinds do after a jump).
    class SlicingPlayer : public PlTestPlayer {
    public:
        void fillRange(double from, double to, MPlayFillState& state, std::int32_t pass) override {
            MPlayRange range;
            range.firstSlice = true;
            range.from = from;
            range.to = to;
            range.pass = pass;
            if (walkRange(range)) state.filledTo.setValue(to);
        }
    };
    CmRef<PlCountingRecord> record(new PlCountingRecord);
    MTestTrackEvent* track = plTrack("Long", record.get());
    MEvent* sounding = plEvent(track->getNode(), 9.0, 2.0);  // 9 to 11
    MEvent* ended = plEvent(track->getNode(), 8.0, 1.0);     // 8 to 9

    PlTestPlayer plain;
    plain.addTrack(record.get());
    transport->locateClients(10.0);
    // The chase hands out what started before 10 (pass 1) once; the fill does not again.
    ASSERT_TRUE(plain.delivered(sounding));
    EXPECT_EQ(plain.deliveryOf(sounding)->pass, 1u);
    EXPECT_EQ(plQueuedCounts(*record)[sounding], 1);
    plain.removeTrack(record.get());

    SlicingPlayer slicing;
    MPlayFillState state;
    slicing.fillRange(10.0, 10.5, state, 0);
    ASSERT_TRUE(slicing.delivered(sounding));
    EXPECT_NEAR(slicing.deliveryOf(sounding)->time, 10.0, 1e-9);
    EXPECT_NEAR(slicing.deliveryOf(sounding)->duration, 1.0, 1e-9);
    EXPECT_FALSE(slicing.delivered(ended));
}

TEST(PlayerFilters, ObjFilterAcceptsTheObjectAndEventsOnItsNode) {
    CmRef<MPartEvent> part(new MPartEvent);
    CmRef<MPartNode> content(new MPartNode("Content"));
    part->setNode(content.get());
    CmRef<MPartEvent> sharing(new MPartEvent(*part));  // refers to the same node
    CmRef<MPartEvent> other(new MPartEvent);
    MObjFilter byNode(content.get());
    EXPECT_TRUE(byNode.accept(part.get()));
    EXPECT_TRUE(byNode.accept(sharing.get()));
    EXPECT_FALSE(byNode.accept(other.get()));
    EXPECT_FALSE(byNode.accept(nullptr));
    MObjFilter byEvent(other.get());
    EXPECT_TRUE(byEvent.accept(other.get()));
    EXPECT_FALSE(byEvent.accept(part.get()));
}

// --- activity -----------------------------------------------------------------------

TEST_F(PlayerTest, InactivePlayerAnswersWithoutFilling) {
    CmRef<PlCountingRecord> record(new PlCountingRecord);
    MTestTrackEvent* track = plTrack("Keys", record.get());
    plEvent(track->getNode(), 1.0, 0.5);
    MPartEvent* part = plPart(track, 0.0, 4.0);
    plEvent(part->getNode(), 2.0, 0.5);

    struct Case {
        const char* label;
        std::function<void(PlTestPlayer&)> setup;
        bool active;
    };
    const Case cases[] = {
        {"root context", [](PlTestPlayer&) {}, true},
        {"no project manager", [](PlTestPlayer&) { MProject::setInstance(nullptr); }, false},
        {"no current context", [this](PlTestPlayer&) { manager.setCurrentContext(nullptr); },
         false},
        {"context in a wanted track's part",
         [&](PlTestPlayer&) {
             CmRef<MEditContext> inPart(new MEditContext(root.get(), part));
             manager.setCurrentContext(inPart.get());
         },
         true},
        {"context in a refused track's part",
         [&](PlTestPlayer& player) {
             player.refused = track;
             CmRef<MEditContext> inPart(new MEditContext(root.get(), part));
             manager.setCurrentContext(inPart.get());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PlTestPlayer player;
        c.setup(player);
        player.addTrack(record.get());
        EXPECT_EQ(player.checkActive(), c.active);
        transport->locateClients(3.0);
        EXPECT_EQ(!player.deliveries.empty(), c.active);
        transport->wakeAll(3.4);
        EXPECT_DOUBLE_EQ(player.getFillState().filledTo.getValue(), c.active ? 3.9 : 0.0);

        player.removeTrack(record.get());
        MProject::setInstance(&manager);
        CmRef<MEditContext> rootContext(new MEditContext(root.get()));
        manager.setCurrentContext(rootContext.get());
    }
}

// --- registration -------------------------------------------------------------------

TEST_F(PlayerTest, FirstRecordRegistersAndLastUnregistersUnlessKeptRunning) {
    for (bool keepsRunning : {false, true}) {
        SCOPED_TRACE(keepsRunning ? "keeps running" : "plain");
        CmRef<MTrack> first(new MTrack);
        CmRef<MTrack> second(new MTrack);
        PlTestPlayer player;
        player.stayRegistered = keepsRunning;
        EXPECT_FALSE(player.isRegistered());

        player.addTrack(first.get());
        EXPECT_TRUE(player.isRegistered());
        EXPECT_EQ(transport->transportClientCount(), 1u);
        EXPECT_EQ(transport->wakeupCount(), 1u);
        EXPECT_DOUBLE_EQ(transport->wakeupPeriodOf(&player), 0.25);
        player.addTrack(first.get());
        player.addTrack(second.get());
        EXPECT_EQ(player.getTrackCount(), 2);
        EXPECT_EQ(transport->transportClientCount(), 1u);
        EXPECT_EQ(transport->wakeupCount(), 1u);

        player.removeTrack(first.get());
        EXPECT_TRUE(player.isRegistered());
        player.removeTrack(second.get());
        EXPECT_EQ(player.getTrackCount(), 0);
        EXPECT_EQ(player.isRegistered(), keepsRunning);
        EXPECT_EQ(transport->transportClientCount(), keepsRunning ? 1u : 0u);
        EXPECT_EQ(transport->wakeupCount(), keepsRunning ? 1u : 0u);
        player.unregisterWakeup();
        EXPECT_EQ(transport->transportClientCount(), 0u);
        EXPECT_EQ(transport->wakeupCount(), 0u);
    }
}

TEST(PlayerRegistration, WithoutTransportNothingRegistersAndNothingBreaks) {
    TGTransport* previous = TGTransport::install(nullptr);
    CmRef<MTrack> record(new MTrack);
    PlTestPlayer player;
    player.addTrack(record.get());
    EXPECT_FALSE(player.isRegistered());
    EXPECT_TRUE(player.hasTrack(record.get()));
    player.wakeup(MPlayer::kWakeupId, 1.0);
    player.removeTrack(record.get());
    EXPECT_FALSE(player.hasTrack(record.get()));
    TGTransport::install(previous);
}

TEST_F(PlayerTest, SetModeStoresTheRunMode) {
    PlTestPlayer player;
    EXPECT_EQ(player.getRunMode(), 0);
    EXPECT_TRUE(player.setMode(1));
    EXPECT_EQ(player.getRunMode(), 1);
    EXPECT_DOUBLE_EQ(player.getLatency(), 0.0);
    EXPECT_EQ(player.clone(), nullptr);
    EXPECT_TRUE(player.isA("MPlayer"));
    MPlayContext context;
    EXPECT_TRUE(context.isA("MPlayContext"));
    EXPECT_TRUE(context.isA("MContext"));
}

// --- transformer check --------------------------------------------------------------

TEST_F(PlayerTest, TransformerRevisionChangeAboveToleranceFlushesEveryRecord) {
    struct Case {
        const char* label;
        bool revisionChanges;
        double shift;
        int flushes;
    };
    const Case cases[] = {
        {"revision and mapping change", true, 2e-5, 1},
        {"revision changes, mapping within 1e-5", true, 5e-6, 0},
        {"mapping changes, same revision", false, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<PlCountingRecord> a(new PlCountingRecord);
        CmRef<PlCountingRecord> b(new PlCountingRecord);
        MTestTrackEvent* trackA = plTrack("A", a.get());
        MTestTrackEvent* trackB = plTrack("B", b.get());
        transport->projectShift = 0.0;
        transport->transformerRevision = 7;
        PlTestPlayer player;
        plLocate(player, {a.get(), b.get()}, 10.0);
        transport->wakeAll(10.3);  // takes in revision 7
        EXPECT_EQ(player.getTransformerRevision(), 7);
        EXPECT_EQ(a->resets.load(), 0);

        transport->projectShift = c.shift;
        if (c.revisionChanges) transport->transformerRevision = 8;
        transport->wakeAll(10.35);
        EXPECT_EQ(a->resets.load(), c.flushes);
        EXPECT_EQ(b->resets.load(), c.flushes);
        // A revision is only acted on once.
        transport->wakeAll(10.4);
        EXPECT_EQ(a->resets.load(), c.flushes);

        player.removeTrack(a.get());
        player.removeTrack(b.get());
        plDropTrack(trackA);
        plDropTrack(trackB);
    }
}

// --- refresh ------------------------------------------------------------------------

class PlayerIdleTest : public PlayerTest {
protected:
    PlayerIdleTest() : controller(new UController(0, nullptr)) {}
    ~PlayerIdleTest() override {
        MPlayer::setRefreshSuspended(false);
        delete controller;
    }

    TestSupport::FakeUiClock clock{50000};
    UController* controller;
};

TEST_F(PlayerIdleTest, DeferredRefreshWaitsWhileSuspendedThenChasesOnlyTheMarkedRecord) {
    CmRef<PlCountingRecord> marked(new PlCountingRecord);
    CmRef<PlCountingRecord> other(new PlCountingRecord);
    plGridTrack("Marked", marked.get(), 10.0, 0.5, 0.1);
    plGridTrack("Other", other.get(), 10.0, 0.5, 0.1);
    PlTestPlayer player;
    plLocate(player, {marked.get(), other.get()}, 2.0);
    transport->wakeAll(2.3);  // filled to 2.8
    player.deliveries.clear();

    MPlayer::setRefreshSuspended(true);
    player.markChanged(marked.get(), false);
    player.markChanged(marked.get(), false);  // one idle registration only
    EXPECT_NE(player.getFlags() & MPlayer::kRefreshPending, 0u);
    EXPECT_NE(marked->getRecordFlags() & MTrack::kRefreshMark, 0);
    controller->doIdle();
    EXPECT_EQ(player.idleCalls, 1);
    EXPECT_NE(player.getFlags() & MPlayer::kRefreshPending, 0u);
    EXPECT_TRUE(player.deliveries.empty());
    FMessage idle(kMsgIdle);
    EXPECT_EQ(player.handleMessage(&idle), 1);
    FMessage other_message("Other");
    EXPECT_EQ(player.handleMessage(&other_message), 0);
    player.idleCalls = 0;

    MPlayer::setRefreshSuspended(false);
    clock.advance(1000);
    controller->doIdle();
    EXPECT_EQ(player.idleCalls, 1);
    EXPECT_EQ(player.getFlags() & MPlayer::kRefreshPending, 0u);
    EXPECT_EQ(marked->getRecordFlags() & MTrack::kRefreshMark, 0);
    // The marked record got a chase up to now (2.3, pass 1) and again what was handed out
    // up to 2.8 (pass 0); the other record nothing.
    for (const PlDelivery& d : player.deliveries)
        EXPECT_EQ(d.record, marked.get());
    plExpectTimes(player.startsOfPass(1), plGrid(0.0, 2.3, 0.5));
    plExpectTimes(player.startsOfPass(0), plGrid(2.5, 2.8, 0.5));
    ASSERT_FALSE(marked->located.empty());
    EXPECT_DOUBLE_EQ(marked->located.back(), 2.3);
    EXPECT_DOUBLE_EQ(player.getFillState().filledTo.getValue(), 2.8);  // own state unchanged

    // No longer an idle client.
    player.idleCalls = 0;
    clock.advance(1000);
    controller->doIdle();
    EXPECT_EQ(player.idleCalls, 0);
}

TEST_F(PlayerIdleTest, MarkChangedAtOnceRefreshesWithoutTheIdlePass) {
    CmRef<PlCountingRecord> record(new PlCountingRecord);
    plGridTrack("Now", record.get(), 4.0, 0.5, 0.1);
    PlTestPlayer player;
    plLocate(player, {record.get()}, 1.0);
    player.deliveries.clear();
    player.markChanged(record.get(), true);
    EXPECT_EQ(player.getFlags() & MPlayer::kRefreshPending, 0u);
    plExpectTimes(player.startsOfPass(1), plGrid(0.0, 1.0, 0.5));
    plExpectTimes(player.startsOfPass(0), plGrid(1.0, 1.5, 0.5));
    EXPECT_EQ(record->getRecordFlags() & MTrack::kRefreshMark, 0);
}

// --- finding a record's track -------------------------------------------------------

TEST_F(PlayerTest, ContextForTrackFindsTheOwnedTrackInsideFolders) {
    CmRef<PlCountingRecord> outer(new PlCountingRecord);
    plTrack("Outer", outer.get());
    auto* folder = new MTestFolderTrackEvent("Group");
    ASSERT_TRUE(root->getNode()->addEvent(folder));
    CmRef<MTrack> inner(new MTrack);
    inner->setRoot(root.get());
    auto* innerTrack = new MTestTrackEvent("Inner", inner.get());
    ASSERT_TRUE(folder->addTrack(innerTrack));
    PlTestPlayer player;

    CmRef<MPlayContext> context(player.contextForTrack(inner.get()));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->getEvent(), innerTrack);
    EXPECT_EQ(context->getTrackModel(), inner.get());

    player.refused = folder;  // not walked into
    EXPECT_EQ(player.contextForTrack(inner.get()), nullptr);
    player.refused = nullptr;

    MEvent* found = nullptr;
    MPlayContext* parent = nullptr;
    CmRef<MPlayContext> start(new MPlayContext(root.get()));
    ASSERT_TRUE(player.findTrack(start.get(), inner.get(), found, parent));
    CmRef<MPlayContext> heldParent(parent);
    EXPECT_EQ(found, innerTrack);
    EXPECT_EQ(parent->getEvent(), folder);
    CmRef<MTrack> stranger(new MTrack);
    EXPECT_FALSE(player.findTrack(start.get(), stranger.get(), found, parent));
    EXPECT_EQ(found, nullptr);
}

// The UI thread may replace the current context, and close its root, while the timer
// thread fills: the player holds both for the whole fill.
TEST_F(PlayerTest, ContextReplacedDuringAFillStaysHeldWithItsRootUntilTheFillEnds) {
    // At its first playback event this kind replaces the manager's current context, as
    // the UI thread may at any moment, and looks at what it still holds.
    class ReplacingPlayer : public PlTestPlayer {
    public:
        PEvent* createPlaybackEvent(MContext& context, MEvent* event) override {
            if (!replaced) {
                replaced = true;
                held = getCurrentPlayContext();
                CmRef<MEditContext> next(new MEditContext(root, held ? held->getEvent() : nullptr));
                manager->setCurrentContext(next.get());
                // Only this fill's reference is left (freed memory would stop ASan here).
                heldRefs = held ? held->getRefCount() : 0;
                heldStillSame = getCurrentPlayContext() == held;
                rootRefs = root->getRefCount();
            }
            return PlTestPlayer::createPlaybackEvent(context, event);
        }
        MContext* heldNow() const { return getCurrentPlayContext(); }
        MProject* manager = nullptr;
        MRoot* root = nullptr;
        bool replaced = false;
        MContext* held = nullptr;
        std::int32_t heldRefs = 0;
        bool heldStillSame = false;
        std::int32_t rootRefs = 0;
    };
    CmRef<PlCountingRecord> record(new PlCountingRecord);
    MTestTrackEvent* track = plGridTrack("Held", record.get(), 2.0, 0.1, 0.05);
    {
        // A context on the track: it references the track, not the root.
        CmRef<MEditContext> onTrack(new MEditContext(root.get(), track));
        manager.setCurrentContext(onTrack.get());
    }
    const MEditContext* first = manager.getCurrentContext();
    const std::int32_t rootRefsBefore = root->getRefCount();
    ReplacingPlayer player;
    player.manager = &manager;
    player.root = root.get();
    plLocate(player, {record.get()}, 1.0);

    ASSERT_TRUE(player.replaced);
    EXPECT_EQ(player.held, first);
    EXPECT_TRUE(player.heldStillSame);
    EXPECT_EQ(player.heldRefs, 1);
    EXPECT_GT(player.rootRefs, rootRefsBefore);  // the fill holds the root as well
    // The fill ran to its end on the context it started with.
    plExpectTimes(player.startsOfPass(1), plGrid(0.0, 1.0, 0.1));
    plExpectTimes(player.startsOfPass(0), plGrid(1.0, 1.5, 0.1));
    // Nothing is held between entries.
    EXPECT_EQ(root->getRefCount(), rootRefsBefore);
    EXPECT_TRUE(player.checkActive());
    EXPECT_EQ(player.heldNow(), nullptr);
}

// --- threads ------------------------------------------------------------------------

// The transport's timer thread fills while the UI thread edits the project through
// write accessors, deactivates and activates records (which leave and join the
// player), marks them changed (with idle refreshes) and replaces the current context.
// Must end without deadlock, with every queue consistent, and clean under the
// sanitizers.
// Takes 10 s in all, or DRAVIK_STRESS_SECONDS (at most 10), and at most 3 s where the
// test may run on two cores or fewer, so that CI stays fast.
TEST_F(PlayerIdleTest, StressTimerWakeupsAgainstUiEditsAndActivations) {
    const auto testStart = std::chrono::steady_clock::now();
    const double most = plUsableCores() <= 2 ? 3.0 : 10.0;
    double seconds = most;
    if (const char* configured = std::getenv("DRAVIK_STRESS_SECONDS"))
        seconds = std::atof(configured);
    seconds = std::clamp(seconds, 0.5, most);

    constexpr int kTracks = 4;
    std::vector<CmRef<PlCountingRecord>> records;
    std::vector<MTestTrackEvent*> tracks;
    std::vector<MPartEvent*> parts;
    for (int i = 0; i < kTracks; ++i) {
        records.emplace_back(new PlCountingRecord);
        tracks.push_back(plTrack("Stress", records.back().get()));
        for (double start : plGrid(0.0, 30.0, 0.05))
            plEvent(tracks.back()->getNode(), start, 0.04);
        parts.push_back(plPart(tracks.back(), 2.0, 20.0));
        for (double start : plGrid(0.0, 20.0, 0.1))
            plEvent(parts.back()->getNode(), start, 0.05);
    }
    // The edits below must take the project's data lock, which the fills take too.
    ASSERT_EQ(tracks[0]->getNode()->getRoot(), root.get());
    ASSERT_EQ(parts[0]->getNode()->getRoot(), root.get());
    PlTestPlayer player;
    player.deliveries.reserve(1 << 16);
    for (auto& record : records) {
        ASSERT_TRUE(record->activate());
        player.addTrack(record.get());
    }

    std::atomic<bool> running{true};
    std::atomic<long> wakeupsRun{0};
    // A deadlock would hang the test program: end it with a message instead.
    std::atomic<bool> finished{false};
    std::thread watchdog([&finished, seconds] {
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 60.0);
        while (!finished.load()) {
            if (std::chrono::steady_clock::now() > limit) {
                std::fprintf(stderr, "player stress test: deadlock (no end after %.0f s)\n",
                             seconds + 60.0);
                std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::thread timer([&] {
        std::mt19937 random(11);
        std::uniform_int_distribution<int> choice(0, 99);
        double now = 0.0;
        while (running.load()) {
            if (choice(random) < 3) {
                now = choice(random) * 0.2;
                transport->locateClients(now);
            } else if (choice(random) < 2) {
                transport->stopClients();
            } else {
                now += 0.01 * choice(random);
                if (now > 28.0) now = 0.0;
                transport->wakeAll(now);
            }
            ++wakeupsRun;
            {
                FLockGuard guard(player.getLock());
                if (player.deliveries.size() > (1u << 15)) player.deliveries.clear();
            }
            // A timer fires now and then, it does not spin: neither the transport's
            // client lock nor the project's data lock is fair, so a thread that takes
            // them back to back could keep the UI thread waiting for seconds.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    // An edit through a write accessor: an event (or a second part on the same content,
    // which changes the content's referrers) comes and goes. No ASSERT while the timer
    // thread runs: leaving the test with a joinable thread would end the program.
    long failedEdits = 0;
    auto editOnce = [&failedEdits](MEvent* owner, MEvent* added) {
        CmRef<MAccessor> writer(owner->newChildAccessor(MAccessor::kWrite));
        if (!writer || !writer->add(added) || !writer->remove(added)) ++failedEdits;
        added->releaseCount();
    };
    std::mt19937 random(12);
    std::uniform_int_distribution<int> choice(0, 99);
    // Teardown and the checks below take well under half a second.
    const auto end = testStart + std::chrono::duration<double>(seconds - 0.5);
    long uiSteps = 0;
    while (std::chrono::steady_clock::now() < end) {
        const int which = choice(random) % kTracks;
        const int action = choice(random);
        if (action < 35) {
            editOnce(tracks[which], new PlEvent(choice(random) * 0.3, 0.1));
        } else if (action < 50) {
            editOnce(parts[which], new PlEvent(choice(random) * 0.2, 0.1));
        } else if (action < 55) {
            editOnce(tracks[which], new MPartEvent(*parts[which]));
        } else if (action < 70) {
            // A record deactivates and activates again; now and then all of them, so
            // that the player leaves the transport and registers again.
            if (choice(random) < 30) {
                for (auto& record : records) {
                    player.removeTrack(record.get());
                    record->deactivate();
                }
                EXPECT_FALSE(player.isRegistered());
                for (auto& record : records) {
                    record->activate();
                    player.addTrack(record.get());
                }
            } else {
                player.removeTrack(records[which].get());
                records[which]->deactivate();
                records[which]->activate();
                player.addTrack(records[which].get());
            }
        } else if (action < 80) {
            player.markChanged(records[which].get(), choice(random) < 30);
        } else if (action < 90) {
            // The current context moves between the root, a track and a part (which the
            // timer thread follows up to its track).
            const int where = choice(random);
            CmRef<MEditContext> next(where < 40   ? new MEditContext(root.get())
                                     : where < 70 ? new MEditContext(root.get(), tracks[which])
                                                  : new MEditContext(root.get(), parts[which]));
            manager.setCurrentContext(next.get());
        } else {
            clock.advance(20);
            controller->doIdle();
        }
        ++uiSteps;
    }
    running = false;
    timer.join();
    finished = true;
    watchdog.join();
    controller->doIdle();  // contexts the timer thread handed back are released here

    EXPECT_GT(wakeupsRun.load(), 100);
    EXPECT_GT(player.deliveredCount.load(), 1000);
    EXPECT_GT(uiSteps, 100);
    EXPECT_EQ(failedEdits, 0);
    // Every queue is still in time order.
    for (auto& record : records) {
        FLockGuard guard(record->getLock());
        double last = -1.0;
        for (PEvent* e = record->getQueue().getFirstEvent(); e; e = e->getNextEvent()) {
            EXPECT_GE(e->getTime(), last);
            last = e->getTime();
        }
    }
    for (auto& record : records) {
        player.removeTrack(record.get());
        EXPECT_TRUE(record->deactivate());
    }
    EXPECT_FALSE(player.isRegistered());
}
