#include "vizo/source/audio/pclustersegmentsplitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "vizo/source/audio/paudiosegment.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/project/peventqueue.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;

// One frame per millisecond keeps the times of the cases readable.
constexpr double kPsplRate = 1000.0;

double psplSeconds(int64 frames) { return static_cast<double>(frames) / kPsplRate; }
int64 psplFrames(double seconds) { return static_cast<int64>(std::floor(seconds * kPsplRate + 0.5)); }

// A stream that only has a length; the splitter never reads audio.
class PsplStream : public AudioStream {
public:
    explicit PsplStream(int64 frames = 100000) : frames(frames) {}
    AudioAccessStream* createAccess(int32) override { return nullptr; }
    AudioAccessStream* openAccess(int32) override { return nullptr; }
    int64 getFrameCount() override { return frames; }

private:
    int64 frames;
};

// Hands out queued events in order, one reference each; drops what is never taken.
class PsplProducer : public PEventProducer {
public:
    ~PsplProducer() override {
        for (PEvent* event : events) event->releaseCount();
    }
    // Takes over the caller's reference.
    void add(PEvent* event) { events.push_back(event); }
    PEvent* produce() override {
        ++calls;
        if (events.empty()) return nullptr;
        PEvent* event = events.front();
        events.pop_front();
        return event;
    }

    std::deque<PEvent*> events;
    int calls = 0;
};

// A segment over a stream, times given in frames.
PAudioSegment* psplSegment(AudioStream* stream, int64 start, int64 length, int64 offset) {
    auto* segment = new PAudioSegment(stream);
    segment->setTime(psplSeconds(start));
    segment->setDuration(psplSeconds(length));
    segment->setOffset(psplSeconds(offset));
    return segment;
}

struct PsplOut {
    AudioStream* stream;
    int64 start;
    int64 end;
    int64 offset;
};

// Everything the splitter yields, as frames; the events are released.
std::vector<PsplOut> psplDrain(PClusterSegmentSplitter& splitter, std::vector<PEvent*>* passed = nullptr) {
    std::vector<PsplOut> out;
    for (int guard = 0; guard < 100000; ++guard) {
        PEvent* event = splitter.next();
        if (!event) return out;
        auto* segment = dynamic_cast<PAudioSegment*>(event);
        if (segment)
            out.push_back({segment->getStream(), psplFrames(segment->getTime()),
                           psplFrames(segment->getEndTime()), psplFrames(segment->getOffset())});
        if (passed)
            passed->push_back(event);
        else
            event->releaseCount();
    }
    ADD_FAILURE() << "the splitter did not come to an end";
    return out;
}

// A clip stream of 1000 frames of `file` from its frame 20, with silence at 100..149
// and 300..329: pieces [0,100) from 20, [150,300) from 170, [330,980) from 350.
CmRef<AudioCluster> psplThreePieces(AudioStream* file) {
    CmRef<AudioCluster> cluster(new AudioCluster(file));
    EXPECT_TRUE(cluster->removeRange(0, 20));
    CmRef<AudioCluster> removed(cluster->silenceRange(100, 50));
    EXPECT_NE(removed.get(), nullptr);
    removed.reset(cluster->silenceRange(300, 30));
    EXPECT_NE(removed.get(), nullptr);
    return cluster;
}

TEST(PClusterSegmentSplitter, PlainEventsPassOnceUnchanged) {
    CmRef<PsplStream> file(new PsplStream);
    PsplProducer producer;
    PAudioSegment* plain = psplSegment(file.get(), 500, 300, 40);
    PAudioSegment* silent = psplSegment(nullptr, 900, 100, 0);
    auto* other = new PEvent;
    producer.add(plain);
    producer.add(silent);
    producer.add(other);

    PClusterSegmentSplitter splitter(&producer, kPsplRate);
    std::vector<PEvent*> passed;
    const std::vector<PsplOut> out = psplDrain(splitter, &passed);
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_EQ(passed[0], plain);
    EXPECT_EQ(passed[1], silent);
    EXPECT_EQ(passed[2], other);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].stream, file.get());
    EXPECT_EQ(out[0].start, 500);
    EXPECT_EQ(out[0].end, 800);
    EXPECT_EQ(out[0].offset, 40);
    EXPECT_EQ(splitter.next(), nullptr);
    for (PEvent* event : passed) {
        EXPECT_EQ(event->getRefCount(), 1) << "the caller holds the only reference";
        event->releaseCount();
    }
}

TEST(PClusterSegmentSplitter, ClusterSegmentGivesOneSegmentPerPiece) {
    CmRef<PsplStream> file(new PsplStream(1000));
    CmRef<AudioCluster> cluster = psplThreePieces(file.get());
    struct Case {
        const char* label;
        int64 start, length, offset;
        std::vector<PsplOut> expected;
    };
    // base = start - offset is where the cluster's frame 0 lies.
    const Case cases[] = {
        {"three pieces, the last cut at the segment's end", 2000, 500, 10,
         {{file.get(), 2000, 2090, 30}, {file.get(), 2140, 2290, 170}, {file.get(), 2320, 2500, 350}}},
        {"inside one piece", 2000, 50, 160, {{file.get(), 2000, 2050, 180}}},
        {"ends exactly at a piece's end", 1000, 90, 10, {{file.get(), 1000, 1090, 30}}},
        {"ends exactly where the next piece starts", 1000, 140, 10, {{file.get(), 1000, 1090, 30}}},
        {"starts in a gap: the next piece with its own offset", 2000, 100, 120,
         {{file.get(), 2030, 2100, 170}}},
        {"starts in the last gap, runs past the cluster", 0, 5000, 310, {{file.get(), 20, 670, 350}}},
        {"starts before the clip's frame 0, ends where the second piece starts", 3000, 200, -50,
         {{file.get(), 3050, 3150, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<PsplOut>& expected = c.expected;
        PsplProducer producer;
        PAudioSegment* segment = psplSegment(cluster.get(), c.start, c.length, c.offset);
        segment->setGain(0.25f);
        CmRef<CmObject> projectObject(new CmObject);
        segment->setSource(projectObject.get());
        producer.add(segment);

        PClusterSegmentSplitter splitter(&producer, kPsplRate);
        std::vector<PEvent*> passed;
        const std::vector<PsplOut> out = psplDrain(splitter, &passed);
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(out[i].stream, expected[i].stream);
            EXPECT_EQ(out[i].start, expected[i].start);
            EXPECT_EQ(out[i].end, expected[i].end);
            EXPECT_EQ(out[i].offset, expected[i].offset);
            auto* made = static_cast<PAudioSegment*>(passed[i]);
            EXPECT_NE(made, segment);
            EXPECT_EQ(made->getGain(), 0.25f);
            EXPECT_EQ(made->getSource(), projectObject.get());
            EXPECT_EQ(made->plainStream(), cluster.get()) << "the clip stream it came from";
        }
        for (PEvent* event : passed) event->releaseCount();
        EXPECT_EQ(cluster->getRefCount(), 1) << "the split segment was released";
    }
}

TEST(PClusterSegmentSplitter, SegmentsWithoutAudioGiveNothingAndTheNextFollows) {
    CmRef<PsplStream> file(new PsplStream(1000));
    CmRef<AudioCluster> cluster = psplThreePieces(file.get());
    CmRef<AudioCluster> silentCluster(new AudioCluster);
    ASSERT_TRUE(silentCluster->insert(0, 500, nullptr));
    struct Case {
        const char* label;
        AudioCluster* stream;
        int64 start, length, offset;
    };
    const Case cases[] = {
        {"inside a gap", cluster.get(), 2000, 30, 105},
        {"a gap reaching exactly to the next piece", cluster.get(), 2000, 50, 100},
        {"after the last piece", cluster.get(), 2000, 100, 980},
        {"far beyond the cluster", cluster.get(), 2000, 100, 50000},
        {"a cluster of gaps only", silentCluster.get(), 0, 400, 0},
        {"an empty cluster", nullptr, 0, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<AudioCluster> empty(new AudioCluster);
        PsplProducer producer;
        producer.add(psplSegment(c.stream ? c.stream : empty.get(), c.start, c.length, c.offset));
        PAudioSegment* after = psplSegment(file.get(), 7000, 10, 0);
        producer.add(after);
        PClusterSegmentSplitter splitter(&producer, kPsplRate);
        PEvent* first = splitter.next();
        EXPECT_EQ(first, after);
        if (first) first->releaseCount();
        EXPECT_EQ(splitter.next(), nullptr);
        EXPECT_EQ(cluster->getRefCount(), 1);
    }
}

TEST(PClusterSegmentSplitter, WithoutSourceOrRateNothingIsTaken) {
    CmRef<PsplStream> file(new PsplStream);
    for (double rate : {0.0, -44100.0, std::nan("")}) {
        SCOPED_TRACE(rate);
        PsplProducer producer;
        producer.add(psplSegment(file.get(), 0, 10, 0));
        PClusterSegmentSplitter splitter(&producer, rate);
        EXPECT_EQ(splitter.next(), nullptr);
        EXPECT_EQ(producer.calls, 0);
    }
    PClusterSegmentSplitter none(nullptr, kPsplRate);
    EXPECT_EQ(none.next(), nullptr);
}

TEST(PClusterSegmentSplitter, DestructionReleasesThePendingSegment) {
    CmRef<PsplStream> file(new PsplStream(1000));
    CmRef<AudioCluster> cluster = psplThreePieces(file.get());
    PsplProducer producer;
    PAudioSegment* segment = psplSegment(cluster.get(), 2000, 500, 10);
    producer.add(segment);
    segment->addRefCount();  // to watch it
    {
        PClusterSegmentSplitter splitter(&producer, kPsplRate);
        PEvent* first = splitter.next();
        ASSERT_NE(first, nullptr);
        first->releaseCount();
        EXPECT_EQ(segment->getRefCount(), 2) << "still being split";
    }
    EXPECT_EQ(segment->getRefCount(), 1);
    segment->releaseCount();
}

// A piece whose stream is a cluster plays that cluster's pieces, each only where the
// outer piece uses it, in the outer cluster's frames.
TEST(PClusterSegmentSplitter, NestedClustersResolveToTheirPieces) {
    CmRef<PsplStream> a(new PsplStream);
    CmRef<PsplStream> b(new PsplStream);
    // inner: [0,100) a from 0, gap [100,120), [120,220) b from 0.
    CmRef<AudioCluster> inner(new AudioCluster);
    ASSERT_TRUE(inner->insert(0, 100, a.get()));
    ASSERT_TRUE(inner->insert(100, 20, nullptr));
    ASSERT_TRUE(inner->insert(120, 100, b.get()));
    // outer: one piece over the inner cluster, its first 50 frames cut away: [0,170)
    // plays inner frames 50..219.
    CmRef<AudioCluster> outer(new AudioCluster(inner.get()));
    ASSERT_TRUE(outer->removeRange(0, 50));
    ASSERT_EQ(outer->countSegments(), 1);
    ASSERT_EQ(outer->getSegment(0)->offset, 50);

    PsplProducer producer;
    producer.add(psplSegment(outer.get(), 1000, 200, 0));
    PClusterSegmentSplitter splitter(&producer, kPsplRate);
    const std::vector<PsplOut> out = psplDrain(splitter);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].stream, a.get());
    EXPECT_EQ(out[0].start, 1000);
    EXPECT_EQ(out[0].end, 1050);
    EXPECT_EQ(out[0].offset, 50);
    EXPECT_EQ(out[1].stream, b.get());
    EXPECT_EQ(out[1].start, 1070);
    EXPECT_EQ(out[1].end, 1170);
    EXPECT_EQ(out[1].offset, 0);
}

TEST(PClusterSegmentSplitter, ClusterContainingItselfTerminates) {
    CmRef<PsplStream> file(new PsplStream(100));
    CmRef<AudioCluster> cluster(new AudioCluster(file.get()));
    {
        // The wrapper's one piece plays `cluster`; inserting it copies that piece into
        // `cluster`, which then plays itself for its first 100 frames.
        CmRef<AudioCluster> wrapper(new AudioCluster(cluster.get()));
        ASSERT_TRUE(cluster->insert(0, 100, wrapper.get()));
    }
    ASSERT_EQ(cluster->countSegments(), 2);
    ASSERT_EQ(cluster->getSegment(0)->stream, cluster.get());

    PsplProducer producer;
    producer.add(psplSegment(cluster.get(), 0, 200, 0));
    PClusterSegmentSplitter splitter(&producer, kPsplRate);
    const std::vector<PsplOut> out = psplDrain(splitter);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].start, 0);
    EXPECT_EQ(out[0].end, 100);
    EXPECT_EQ(out[1].stream, file.get());
    EXPECT_EQ(out[1].start, 100);
    EXPECT_EQ(out[1].end, 200);
    cluster->clear();  // breaks the cycle of references
}

// --- random clusters against a frame-by-frame model ---

// The leaf stream and frame that a stream plays at a frame, or none for silence.
std::optional<std::pair<AudioStream*, int64>> psplModel(AudioStream* stream, int64 frame, int depth = 0) {
    auto* cluster = dynamic_cast<AudioCluster*>(stream);
    if (!cluster) return std::make_pair(stream, frame);
    if (depth > 8) return std::nullopt;
    for (int32 i = 0; i < cluster->countSegments(); ++i) {
        const AClusterSegment* piece = cluster->getSegment(i);
        if (frame < piece->start || frame >= piece->getEnd()) continue;
        if (!piece->stream) return std::nullopt;
        return psplModel(piece->stream, piece->offset + frame - piece->start, depth + 1);
    }
    return std::nullopt;
}

CmRef<AudioCluster> psplRandomCluster(std::mt19937& random, const std::vector<AudioStream*>& files,
                                      int depth) {
    auto pick = [&](int64 low, int64 high) {
        return std::uniform_int_distribution<int64>(low, high)(random);
    };
    CmRef<AudioCluster> cluster(new AudioCluster);
    int64 at = 0;
    const int pieces = static_cast<int>(pick(1, 5));
    for (int i = 0; i < pieces; ++i) {
        const int64 length = pick(1, 80);
        const int kind = static_cast<int>(pick(0, depth > 0 ? 2 : 1));
        if (kind == 0) {
            EXPECT_TRUE(cluster->insert(at, length, nullptr));
        } else if (kind == 1) {
            EXPECT_TRUE(cluster->insert(at, length, files[static_cast<std::size_t>(pick(0, 2))]));
        } else {
            CmRef<AudioCluster> nested = psplRandomCluster(random, files, depth - 1);
            CmRef<AudioCluster> wrapper(new AudioCluster(nested.get()));
            const int64 available = nested->totalFrames();
            const int64 used = std::min(length, available);
            EXPECT_TRUE(cluster->insert(at, used, wrapper.get()));
            at += used;
            continue;
        }
        at += length;
    }
    // Cut pieces so that their offsets differ from their starts.
    if (at > 10 && pick(0, 1) == 1) {
        EXPECT_TRUE(cluster->removeRange(pick(0, at / 2), pick(1, 10)));
    }
    return cluster;
}

TEST(PClusterSegmentSplitter, RandomClustersPlayWhatTheClusterHolds) {
    std::mt19937 random(52);
    std::vector<CmRef<PsplStream>> owned;
    std::vector<AudioStream*> files;
    for (int i = 0; i < 3; ++i) {
        owned.emplace_back(new PsplStream);
        files.push_back(owned.back().get());
    }
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        CmRef<AudioCluster> cluster = psplRandomCluster(random, files, 2);
        const int64 total = cluster->totalFrames();
        const int64 base = std::uniform_int_distribution<int64>(-100, 500)(random);
        const int64 from = std::uniform_int_distribution<int64>(-20, total + 10)(random);
        const int64 length = std::uniform_int_distribution<int64>(1, total + 40)(random);
        const int64 s = base + from;
        const int64 e = s + length;

        PsplProducer producer;
        producer.add(psplSegment(cluster.get(), s, length, from));
        PClusterSegmentSplitter splitter(&producer, kPsplRate);
        const std::vector<PsplOut> out = psplDrain(splitter);

        int64 previousEnd = s;
        std::vector<int> covered(static_cast<std::size_t>(length), 0);
        for (const PsplOut& piece : out) {
            EXPECT_GT(piece.end, piece.start) << "no empty segment";
            EXPECT_GE(piece.start, previousEnd) << "in order, without overlap";
            EXPECT_LE(piece.end, e);
            previousEnd = piece.end;
            for (int64 x = piece.start; x < std::min(piece.end, e); ++x) {
                if (x < s) continue;
                ++covered[static_cast<std::size_t>(x - s)];
                const auto played = psplModel(piece.stream, piece.offset + x - piece.start);
                const auto wanted = psplModel(cluster.get(), x - base);
                ASSERT_EQ(played.has_value(), wanted.has_value()) << "frame " << x;
                if (wanted) {
                    EXPECT_EQ(played->first, wanted->first) << "frame " << x;
                    EXPECT_EQ(played->second, wanted->second) << "frame " << x;
                }
            }
        }
        for (int64 x = s; x < e; ++x) {
            if (psplModel(cluster.get(), x - base)) {
                EXPECT_EQ(covered[static_cast<std::size_t>(x - s)], 1) << "audio at frame " << x << " played once";
            }
        }
    }
}

}  // namespace
