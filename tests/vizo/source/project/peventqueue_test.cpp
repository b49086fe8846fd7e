#include "vizo/source/project/peventqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tests/vizo/source/project/testevents.h"
#include "vizo/source/project/iprojectobject.h"

namespace {

std::uint32_t pqRefCount(CmObject* object) {
    const std::uint32_t count = object->addRefCount();
    object->releaseCount();
    return count - 1;
}

CmRef<PEvent> pqEvent(double time, double duration = 1.0, double offset = 0.0) {
    CmRef<PEvent> event(new PEvent);
    event->setTime(time);
    event->setDuration(duration);
    event->setOffset(offset);
    return event;
}

std::vector<PEvent*> pqQueued(const PEventQueue& queue) {
    std::vector<PEvent*> result;
    for (PEvent* e = queue.getFirstEvent(); e; e = e->getNextEvent()) result.push_back(e);
    return result;
}

// Counts the time reads, so the cost of an insertion shows.
class PqCountingEvent : public PEvent {
public:
    explicit PqCountingEvent(int* counter) noexcept : reads(counter) {}
    double getTime() const override {
        ++*reads;
        return PEvent::getTime();
    }
    int* reads;
};

// Hands out its events in order, a reference for the caller each.
class PqListProducer : public PEventProducer {
public:
    PEvent* produce() override {
        if (nextIndex >= events.size()) return nullptr;
        return CmRef<PEvent>::share(events[nextIndex++].get()).detach();
    }
    std::vector<CmRef<PEvent>> events;
    std::size_t nextIndex = 0;
};

// Pieces are plain events that remember which input they came from.
class PqTestTransformer : public PFlatTransformer {
public:
    using PFlatTransformer::PFlatTransformer;
    using PFlatTransformer::getQueue;

protected:
    PEvent* makeSegment(PEvent* event, double) override {
        auto* piece = new PEvent;
        piece->setSource(event->getSource());
        piece->setPrecedence(event->getPrecedence());
        return piece;
    }
};

struct PqPiece {
    double start;
    double end;
    double offset;
    const CmObject* from;
};

std::vector<PqPiece> pqRunAll(PFlatTransformer& transformer) {
    std::vector<PqPiece> pieces;
    while (PEvent* piece = transformer.next()) {
        pieces.push_back({piece->getTime(), piece->getEndTime(), piece->getOffset(),
                          piece->getSource()});
        piece->releaseCount();
        if (pieces.size() > 100000) break;  // a walk that never ends is a fault
    }
    return pieces;
}

}  // namespace

// --- PEvent ---

TEST(PEvent, StartsWithDocumentedValuesAndClassChain) {
    PEvent event;
    EXPECT_DOUBLE_EQ(event.getTime(), -1.0);
    EXPECT_DOUBLE_EQ(event.getDuration(), 0.0);
    EXPECT_EQ(event.getPrecedence(), 0);
    EXPECT_STREQ(event.getClassName(), "PEvent");
    EXPECT_TRUE(event.isA("CmIDLink"));
    EXPECT_TRUE(event.isA("CmObject"));
}

Krelthorn::IPlaybackObject* pqFace(PEvent* event) {
    void* face = nullptr;
    EXPECT_EQ(event->queryInterface(Krelthorn::IPlaybackObject::iid, &face), Krelthorn::kResultOk);
    auto* playback = static_cast<Krelthorn::IPlaybackObject*>(face);
    if (playback) playback->release();  // the event stays alive through its CmRef
    return playback;
}

// A project event to play.
class PqProjectEvent : public TimedTestEvent {
public:
    CmObject* clone() const override { return new PqProjectEvent(*this); }
};

// A playback object that is not one of this program's events.
class PqForeignPlayback : public Krelthorn::IPlaybackObject {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    Krelthorn::IProjectObject* getSourceInterface() const override { return nullptr; }
    Krelthorn::IPlaybackObject* getNextObject(Krelthorn::IPlaybackObject*) const override { return nullptr; }
    double getTime() const override { return 0.0; }
    double getDuration() const override { return 0.0; }
    double getEndTime() const override { return 0.0; }
    double getOffset() const override { return 0.0; }
    bool getProperty(Krelthorn::int32) const override { return false; }
};

TEST(PEvent, PlaybackFaceAnswersWithAReferenceAndTheEventsTimes) {
    int reads = 0;
    CmRef<PqCountingEvent> event(new PqCountingEvent(&reads));
    event->setTime(3.0);
    event->setDuration(2.5);
    event->setOffset(0.75);
    const std::uint32_t before = pqRefCount(event.get());
    void* face = nullptr;
    ASSERT_EQ(event->queryInterface(Krelthorn::IPlaybackObject::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(pqRefCount(event.get()), before + 1);
    auto* playback = static_cast<Krelthorn::IPlaybackObject*>(face);
    reads = 0;
    EXPECT_DOUBLE_EQ(playback->getTime(), 3.0);
    EXPECT_EQ(reads, 1) << "the interface reads the event's own (overridden) time";
    EXPECT_DOUBLE_EQ(playback->getDuration(), 2.5);
    EXPECT_DOUBLE_EQ(playback->getEndTime(), 5.5);
    EXPECT_DOUBLE_EQ(playback->getOffset(), 0.75);
    for (Krelthorn::int32 kind : {0, 1, 2, -1})
        EXPECT_FALSE(playback->getProperty(kind)) << kind;
    EXPECT_EQ(cmObjectBehind(playback), static_cast<CmObject*>(event.get()));
    playback->release();
    EXPECT_EQ(pqRefCount(event.get()), before);
}

TEST(PEvent, NextObjectIsTheSuccessorOfTheGivenEventInItsChain) {
    PEventQueue queue;
    CmRef<PEvent> a = pqEvent(1.0);
    CmRef<PEvent> b = pqEvent(2.0);
    CmRef<PEvent> c = pqEvent(3.0);
    CmRef<PEvent> loose = pqEvent(4.0);
    for (PEvent* event : {a.get(), b.get(), c.get()})
        ASSERT_TRUE(queue.insertByTime(event));
    Krelthorn::IPlaybackObject* first = pqFace(a.get());
    PqForeignPlayback foreign;
    struct Case {
        const char* label;
        Krelthorn::IPlaybackObject* given;
        Krelthorn::IPlaybackObject* expected;
    };
    const Case cases[] = {
        {"itself", first, pqFace(b.get())},
        {"another queued event", pqFace(b.get()), pqFace(c.get())},
        {"the last event", pqFace(c.get()), nullptr},
        {"an event in no chain", pqFace(loose.get()), nullptr},
        {"a foreign playback object", &foreign, nullptr},
        {"none", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(first->getNextObject(c.given), c.expected);
    }
    // A walk over the queue through the interface alone.
    std::vector<double> times;
    for (Krelthorn::IPlaybackObject* at = first; at; at = at->getNextObject(at))
        times.push_back(at->getTime());
    EXPECT_EQ(times, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(PEvent, SourceInterfaceIsTheSourcesProjectObjectBorrowed) {
    CmRef<PqProjectEvent> projectEvent(new PqProjectEvent);
    CmRef<CmObject> plain(new CmObject);
    CmRef<PEvent> event = pqEvent(0.0);
    Krelthorn::IPlaybackObject* face = pqFace(event.get());
    EXPECT_EQ(face->getSourceInterface(), nullptr) << "no source";

    event->setSource(projectEvent.get());
    const std::uint32_t before = pqRefCount(projectEvent.get());
    Krelthorn::IProjectObject* source = face->getSourceInterface();
    EXPECT_EQ(source, static_cast<Krelthorn::IProjectObject*>(projectEvent.get()));
    EXPECT_EQ(pqRefCount(projectEvent.get()), before) << "no reference kept for the caller";

    event->setSource(plain.get());
    EXPECT_EQ(face->getSourceInterface(), nullptr) << "a source without the project-object face";
}

TEST(PEvent, ShortenAndSetEndTimeClampAtZero) {
    struct Case {
        double time, duration, shortenBy, endTime;
        double afterShorten, afterEnd;
    };
    const Case cases[] = {
        {2.0, 5.0, 1.5, 4.0, 3.5, 2.0},   // ordinary
        {2.0, 5.0, 9.0, 1.0, 0.0, 0.0},   // more than the duration; end before time
        {2.0, 5.0, 5.0, 2.0, 0.0, 0.0},   // exactly to zero
    };
    for (const Case& c : cases) {
        PEvent a;
        a.setTime(c.time);
        a.setDuration(c.duration);
        a.shorten(c.shortenBy);
        EXPECT_DOUBLE_EQ(a.getDuration(), c.afterShorten) << c.shortenBy;
        PEvent b;
        b.setTime(c.time);
        b.setDuration(c.duration);
        b.setEndTime(c.endTime);
        EXPECT_DOUBLE_EQ(b.getDuration(), c.afterEnd) << c.endTime;
    }
}

TEST(PEvent, TrimStartKeepsTheEndAndMovesTheOffset) {
    CmRef<PEvent> event = pqEvent(4.0, 6.0, 1.0);
    event->trimStart(2.5);
    EXPECT_DOUBLE_EQ(event->getTime(), 6.5);
    EXPECT_DOUBLE_EQ(event->getEndTime(), 10.0);
    EXPECT_DOUBLE_EQ(event->getOffset(), 3.5);
}

TEST(PEvent, ResolveTransportTimeAlwaysClearsItsFlag) {
    struct Case {
        std::uint16_t flags;
        double time;
    };
    const Case cases[] = {{PEvent::kTimeInSeconds, 3.25},
                          {PEvent::kTimeInSeconds | 0x0003, 0.0},
                          {PEvent::kTimeInSeconds, -2.0},
                          {0x0005, 7.0}};
    for (const Case& c : cases) {
        PEvent event;
        event.setFlags(c.flags);
        event.setTime(c.time);
        event.resolveTransportTime();
        EXPECT_EQ(event.getFlags(), c.flags & ~PEvent::kTimeInSeconds) << c.flags;
        // Without a running transport the running time is seconds.
        EXPECT_DOUBLE_EQ(event.getTime(), c.time);
    }
}

TEST(PEvent, CopyTakesItsOwnNodeReferenceAndDropsThePlayerValue) {
    CmRef<CmObject> node(new CmObject);
    PEventQueue queue;
    CmRef<PEvent> original = pqEvent(1.0, 2.0, 0.5);
    original->setNode(node.get());
    original->setPlayerValue(77);
    original->setPrecedence(-4);
    original->setSerial(9);
    ASSERT_TRUE(queue.insertByTime(original.get()));
    EXPECT_EQ(pqRefCount(node.get()), 2u);
    {
        CmRef<PEvent> copy(static_cast<PEvent*>(original->clone()));
        EXPECT_EQ(pqRefCount(node.get()), 3u);
        EXPECT_EQ(copy->getNode(), node.get());
        EXPECT_EQ(copy->getPlayerValue(), 0u);
        EXPECT_EQ(copy->getPrecedence(), -4);
        EXPECT_EQ(copy->getSerial(), 9u);
        EXPECT_DOUBLE_EQ(copy->getOffset(), 0.5);
        EXPECT_FALSE(copy->isLinked());
        EXPECT_EQ(copy->getNextEvent(), nullptr);
    }
    EXPECT_EQ(pqRefCount(node.get()), 2u);
    original->setNode(nullptr);
    EXPECT_EQ(pqRefCount(node.get()), 1u);
}

// --- PEventQueue ---

TEST(PEventQueue, EqualTimesKeepArrivalOrder) {
    PEventQueue queue;
    const double times[] = {5, 3, 5, 4, 5};
    std::vector<CmRef<PEvent>> events;
    for (double t : times) {
        events.push_back(pqEvent(t));
        ASSERT_TRUE(queue.insertByTime(events.back().get()));
    }
    const std::vector<PEvent*> expected = {events[1].get(), events[3].get(), events[0].get(),
                                           events[2].get(), events[4].get()};
    EXPECT_EQ(pqQueued(queue), expected);
    EXPECT_EQ(queue.getCount(), 5);
    for (auto& e : events) EXPECT_EQ(pqRefCount(e.get()), 2u);
}

TEST(PEventQueue, InOrderInsertCostsOneComparison) {
    int reads = 0;
    PEventQueue queue;
    std::vector<CmRef<PEvent>> events;
    for (int i = 0; i < 50; ++i) {
        events.emplace_back(new PqCountingEvent(&reads));
        events.back()->setTime(i * 0.5);
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        reads = 0;
        ASSERT_TRUE(queue.insertByTime(events[i].get()));
        // One read of the new event's time, one of the tail's (none for the first).
        EXPECT_EQ(reads, i == 0 ? 1 : 2) << i;
    }
    EXPECT_EQ(queue.getLastEvent(), events.back().get());
}

TEST(PEventQueue, RefusesAnEventStandingInAChain) {
    PEventQueue first;
    PEventQueue second;
    CmRef<PEvent> a = pqEvent(1.0);
    CmRef<PEvent> b = pqEvent(2.0);
    ASSERT_TRUE(first.insertByTime(a.get()));
    ASSERT_TRUE(first.insertByTime(b.get()));
    EXPECT_FALSE(second.insertByTime(a.get()));
    EXPECT_FALSE(second.insertEventByTime(b.get()));
    EXPECT_FALSE(first.insertByTime(a.get()));
    EXPECT_FALSE(first.insertByTime(nullptr));
    EXPECT_EQ(second.getCount(), 0);
    EXPECT_EQ(first.getCount(), 2);
    EXPECT_EQ(pqQueued(first), (std::vector<PEvent*>{a.get(), b.get()}));
    EXPECT_EQ(pqRefCount(a.get()), 2u);
}

TEST(PEventQueue, GenericAddAndRemoveAreRefused) {
    PEventQueue queue;
    CmRef<PEvent> a = pqEvent(1.0);
    CmContainer& container = queue;
    EXPECT_FALSE(container.add(a.get()));
    EXPECT_EQ(queue.getCount(), 0);
    ASSERT_TRUE(queue.insertByTime(a.get()));
    EXPECT_FALSE(container.remove(a.get()));
    EXPECT_EQ(queue.getCount(), 1);
    EXPECT_TRUE(queue.remove(a.get()));
    EXPECT_EQ(queue.getCount(), 0);
    EXPECT_EQ(pqRefCount(a.get()), 1u);
}

TEST(PEventQueue, RemoveFirstHandsTheReferenceOver) {
    PEventQueue queue;
    CmRef<PEvent> a = pqEvent(1.0);
    ASSERT_TRUE(queue.insertByTime(a.get()));
    CmRef<PEvent> taken(queue.removeFirstEvent());
    EXPECT_EQ(taken.get(), a.get());
    EXPECT_EQ(pqRefCount(a.get()), 2u);
    EXPECT_FALSE(a->isLinked());
    EXPECT_EQ(queue.removeFirstEvent(), nullptr);
}

TEST(PEventQueue, CopyHoldsClonesAndLinksNoSourceEvent) {
    CmRef<CmObject> node(new CmObject);
    PEventQueue source;
    std::vector<CmRef<PEvent>> events;
    for (double t : {2.0, 1.0, 3.0}) {
        events.push_back(pqEvent(t, 0.5));
        events.back()->setNode(node.get());
        ASSERT_TRUE(source.insertByTime(events.back().get()));
    }
    const std::vector<PEvent*> before = pqQueued(source);
    {
        PEventQueue copy(source);
        std::unique_ptr<CmObject> cloned(source.clone());
        for (const PEventQueue* q : {&copy, static_cast<PEventQueue*>(cloned.get())}) {
            const std::vector<PEvent*> held = pqQueued(*q);
            ASSERT_EQ(held.size(), 3u);
            for (std::size_t i = 0; i < held.size(); ++i) {
                EXPECT_NE(held[i], before[i]);
                EXPECT_DOUBLE_EQ(held[i]->getTime(), before[i]->getTime());
            }
        }
        EXPECT_EQ(pqRefCount(node.get()), 1u + 3u + 6u);
        cloned.release()->releaseCount();
    }
    EXPECT_EQ(pqQueued(source), before);
    EXPECT_EQ(pqRefCount(node.get()), 4u);
    for (auto& e : events) EXPECT_EQ(pqRefCount(e.get()), 2u);
}

// --- PFlatTransformer ---

namespace {

struct PqInput {
    double start, end;
    std::int64_t precedence;
    double offset;
};

struct PqFlatFixture {
    explicit PqFlatFixture(const std::vector<PqInput>& inputs) : markers(inputs.size()) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            CmRef<PEvent> e = pqEvent(inputs[i].start, inputs[i].end - inputs[i].start,
                                      inputs[i].offset);
            e->setPrecedence(inputs[i].precedence);
            e->setSource(&markers[i]);
            producer.events.push_back(e);
        }
    }
    std::vector<CmObject> markers;
    PqListProducer producer;
};

}  // namespace

TEST(PFlatTransformer, FlattensTheDocumentedCases) {
    struct Case {
        const char* name;
        std::vector<PqInput> inputs;
        // start, end, offset, input index
        std::vector<std::vector<double>> pieces;
    };
    const std::vector<Case> cases = {
        {"inner on top", {{0, 10, 0, 0}, {5, 8, 1, 0}}, {{0, 5, 0, 0}, {5, 8, 0, 1}, {8, 10, 8, 0}}},
        {"outer on top", {{0, 10, 1, 0}, {5, 8, 0, 0}}, {{0, 10, 0, 0}}},
        {"later on top", {{0, 10, 0, 0}, {4, 12, 1, 0}}, {{0, 4, 0, 0}, {4, 12, 0, 1}}},
        {"earlier on top", {{0, 10, 1, 0}, {4, 12, 0, 0}}, {{0, 10, 0, 0}, {10, 12, 6, 1}}},
        {"equal precedence, later wins",
         {{0, 10, 0, 0}, {5, 8, 0, 0}},
         {{0, 5, 0, 0}, {5, 8, 0, 1}, {8, 10, 8, 0}}},
        {"wholly hidden", {{0, 10, 0, 0}, {0, 12, 5, 0}}, {{0, 12, 0, 1}}},
        {"apart", {{0, 2, 0, 3}, {5, 6, 0, 1}}, {{0, 2, 3, 0}, {5, 6, 1, 1}}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        PqFlatFixture fixture(c.inputs);
        PqTestTransformer transformer(&fixture.producer);
        const std::vector<PqPiece> pieces = pqRunAll(transformer);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_DOUBLE_EQ(pieces[i].start, c.pieces[i][0]) << c.name << " " << i;
            EXPECT_DOUBLE_EQ(pieces[i].end, c.pieces[i][1]) << c.name << " " << i;
            EXPECT_DOUBLE_EQ(pieces[i].offset, c.pieces[i][2]) << c.name << " " << i;
            EXPECT_EQ(pieces[i].from, &fixture.markers[static_cast<std::size_t>(c.pieces[i][3])])
                << c.name << " " << i;
        }
        EXPECT_EQ(transformer.next(), nullptr) << c.name;
    }
}

TEST(PFlatTransformer, ResetReleasesEverything) {
    PqFlatFixture fixture({{0, 10, 0, 0}, {2, 3, 1, 0}, {4, 5, 1, 0}, {6, 20, 0, 0}});
    CmRef<CmObject> node(new CmObject);
    for (auto& e : fixture.producer.events) e->setNode(node.get());
    PqTestTransformer transformer(&fixture.producer);
    PEvent* piece = transformer.next();
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->getNode(), node.get());
    piece->releaseCount();
    EXPECT_GT(transformer.getQueue().getCount(), 0);
    transformer.reset();
    EXPECT_EQ(transformer.getQueue().getCount(), 0);
    for (auto& e : fixture.producer.events) EXPECT_EQ(pqRefCount(e.get()), 1u);
    EXPECT_EQ(pqRefCount(node.get()), 1u + 4u);
    // After a reset the walk starts over: the released time is back at its start.
    fixture.producer.nextIndex = 0;
    const std::vector<PqPiece> pieces = pqRunAll(transformer);
    ASSERT_FALSE(pieces.empty());
    EXPECT_DOUBLE_EQ(pieces.front().start, 0.0);
    EXPECT_DOUBLE_EQ(pieces.back().end, 20.0);
}

TEST(PFlatTransformer, AgreesWithTheEventOnTopAtEachInstant) {
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; ++round) {
        const int count = 1 + static_cast<int>(random() % 12);
        std::vector<PqInput> inputs;
        for (int i = 0; i < count; ++i) {
            const double start = static_cast<double>(random() % 40) * 0.5;
            const double length = static_cast<double>(1 + random() % 16) * 0.5;
            inputs.push_back({start, start + length, static_cast<std::int64_t>(random() % 3),
                              static_cast<double>(random() % 7)});
        }
        std::stable_sort(inputs.begin(), inputs.end(),
                         [](const PqInput& a, const PqInput& b) { return a.start < b.start; });
        PqFlatFixture fixture(inputs);
        PqTestTransformer transformer(&fixture.producer);
        const std::vector<PqPiece> pieces = pqRunAll(transformer);

        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_LT(pieces[i].start, pieces[i].end) << round;
            if (i > 0) {
                EXPECT_LE(pieces[i - 1].end, pieces[i].start) << round;
            }
        }
        // Sample every half-unit interval between boundaries at its middle.
        for (double t = 0.25; t < 30.0; t += 0.5) {
            int top = -1;
            for (int i = 0; i < count; ++i) {
                const PqInput& in = inputs[static_cast<std::size_t>(i)];
                if (in.start <= t && t < in.end &&
                    (top < 0 || in.precedence >= inputs[static_cast<std::size_t>(top)].precedence))
                    top = i;
            }
            const PqPiece* covering = nullptr;
            for (const PqPiece& p : pieces)
                if (p.start <= t && t < p.end) covering = &p;
            if (top < 0) {
                EXPECT_EQ(covering, nullptr) << "round " << round << " t " << t;
                continue;
            }
            ASSERT_NE(covering, nullptr) << "round " << round << " t " << t;
            const PqInput& in = inputs[static_cast<std::size_t>(top)];
            EXPECT_EQ(covering->from, &fixture.markers[static_cast<std::size_t>(top)])
                << "round " << round << " t " << t;
            // The piece plays its input at the right place.
            EXPECT_DOUBLE_EQ(covering->offset - covering->start, in.offset - in.start)
                << "round " << round << " t " << t;
        }
    }
}

TEST(PFlatTransformer, PullsOnlyAsFarAsTheNextPieceNeeds) {
    PqFlatFixture fixture({{0, 1, 0, 0}, {2, 3, 0, 0}, {4, 5, 0, 0}, {6, 7, 0, 0}, {8, 9, 0, 0}});
    PqTestTransformer transformer(&fixture.producer);
    CmRef<PEvent> first(transformer.next());
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->getTime(), 0.0);
    // Two events ahead: the piece and the one that shows nothing overlaps it.
    EXPECT_EQ(fixture.producer.nextIndex, 2u);
    CmRef<PEvent> second(transformer.next());
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(second->getTime(), 2.0);
    EXPECT_EQ(fixture.producer.nextIndex, 3u);
}
