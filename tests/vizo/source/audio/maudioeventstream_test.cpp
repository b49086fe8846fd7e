#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/audio/audiowarpstream.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiocurvestream.h"
#include "vizo/source/audiofile/pitchratio.h"
#include "vizo/source/audioprocess/minterpolator.h"
#include "vizo/source/audioprocess/mpoint.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/transposetrack/itransposecontext.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// The fixture's numbers: a clip of 44100 frames at 44100 Hz (the rate a context without
// a root plays at); the event starts at 1.0 s, skips 4410 frames (0.1 s) of the clip and
// plays 22050 frames (0.5 s), so its clip range is frames 4410 .. 26460 and a global
// time t lies at clip frame (t - 1.0) x 44100 + 4410.
constexpr float kEvsRate = 44100.0F;
constexpr int32 kEvsClipFrames = 44100;
constexpr double kEvsStart = 1.0;
constexpr double kEvsOffset = 4410.0;
constexpr double kEvsLength = 22050.0;

// A transpose service whose answer and points the test chooses; it records what it was
// asked.
class EvsTransposeDouble : public ITransposeContext {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (obj && Krelthorn::uidEquals(iid, ITransposeContext::iid)) {
            *obj = static_cast<ITransposeContext*>(this);
            return Krelthorn::kResultOk;
        }
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    bool setRootKey(int16) override { return false; }
    int16 getRootKey() override { return kNoRootKey; }
    int16 getRootKeyOffset(int16) override { return 0; }
    bool isActive(bool) override { return answer; }
    bool getTransposePoints(const TTimeDomain& domain, double from, double to, int16 extra,
                            int16 partRootKey, UTransposePointList& list) override {
        ++calls;
        askedSeconds = domain.getType() == TTimeDomain::kSeconds;
        askedFrom = from;
        askedTo = to;
        askedExtra = extra;
        askedRootKey = partRootKey;
        if (!answer) return false;
        for (const UTransposePoint& point : points) list.add(point);
        return true;
    }

    bool answer = false;
    std::vector<UTransposePoint> points;
    int calls = 0;
    bool askedSeconds = false;
    double askedFrom = 0.0;
    double askedTo = 0.0;
    int16 askedExtra = 0;
    int16 askedRootKey = 0;
};

std::string evsPitchText(double ratio) {
    char text[32];
    const int32 cents = ratioToCents(ratio);
    if (cents != 0)
        std::snprintf(text, sizeof text, "%+dst%+dc", ratioToSemitones(ratio), cents);
    else
        std::snprintf(text, sizeof text, "%+dst", ratioToSemitones(ratio));
    return text;
}

// The chain of streams from the outermost inwards: "clip" is the clip's own stream,
// "curve<x" a volume curve over the whole of x ("curve(start+count)<x" over part of it), "warp(pitch[,stretched])@first-end<x" a warp stream
// over x with its range, "cluster[...]" the pieces of a cluster ("stream start+length",
// neighbours that continue each other merged, "@offset" when a piece's frames do not lie
// at its own cluster positions).
std::string evsDescribe(AudioStream* stream, AudioStream* clipStream) {
    if (!stream) return "null";
    if (stream == clipStream) return "clip";
    if (stream->isA("AudioCurveStream")) {
        auto* curve = static_cast<AudioCurveStream*>(stream);
        // The curve spans its whole source: anything else shows its own range.
        const bool whole = curve->getSource() && curve->getStart() == 0 &&
                           curve->getFrameCount() == curve->getSource()->getFrameCount();
        const std::string range = whole ? "" : "(" + std::to_string(curve->getStart()) + "+" +
                                                   std::to_string(curve->getFrameCount()) + ")";
        return "curve" + range + "<" + evsDescribe(curve->getSource(), clipStream);
    }
    if (stream->isA("AudioWarpStream")) {
        auto* warp = static_cast<AudioWarpStream*>(stream);
        AudioStream* source = warp->getSource();
        const bool stretched =
            source && warp->getFrameCount() > source->getFrameCount() * 3 / 2;
        return "warp(" + evsPitchText(warp->getPitchFactor()) + (stretched ? ",stretched" : "") +
               ")@" + std::to_string(warp->getRangeStart()) + "-" +
               std::to_string(warp->getRangeEnd()) + "<" + evsDescribe(source, clipStream);
    }
    if (stream->isA("AudioCluster")) {
        auto* cluster = static_cast<AudioCluster*>(stream);
        struct Piece {
            AudioStream* stream;
            int64 offset;
            int64 start;
            int64 length;
        };
        std::vector<Piece> pieces;
        for (int32 i = 0; i < cluster->countSegments(); ++i) {
            const AClusterSegment* segment = cluster->getSegment(i);
            if (!pieces.empty()) {
                Piece& last = pieces.back();
                if (last.stream == segment->stream && last.start + last.length == segment->start &&
                    last.offset + last.length == segment->offset) {
                    last.length += segment->length;
                    continue;
                }
            }
            pieces.push_back({segment->stream, segment->offset, segment->start, segment->length});
        }
        std::string text = "cluster[";
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) text += " | ";
            text += evsDescribe(pieces[i].stream, clipStream) + " " +
                    std::to_string(pieces[i].start) + "+" + std::to_string(pieces[i].length);
            if (pieces[i].offset != pieces[i].start) text += "@" + std::to_string(pieces[i].offset);
        }
        return text + "]";
    }
    return std::string("other ") + stream->getClassName();
}

// `count` frames from `from` as 32-bit floats, through an accessor (the stream's own
// format converted); empty when the stream cannot be read.
std::vector<float> evsRead(AudioStream* stream, int64 from, int32 count) {
    CmRef<AudioAccessor> accessor(new AudioAccessor(stream, kAudioAccessForReading, 0));
    if (!accessor->isOpen() || !accessor->setSampleFormat(kSampleFormatFloat) ||
        !accessor->setSampleSize(32))
        return {};
    std::vector<float> frames(static_cast<std::size_t>(count) * accessor->getChannels());
    if (accessor->setPosition(from) != from) return {};
    if (accessor->read(count, frames.data()) != count) return {};
    return frames;
}

CmRef<MInterpolator> evsCurve(double from, double to) {
    CmRef<MInterpolator> curve(new MLinearInterpolator);
    curve->addPoint(0.0, from);
    curve->addPoint(1.0, to);
    return curve;
}

class AudioEventStreamTest : public ::testing::Test {
protected:
    AudioEventStreamTest() {
        files.write16("take.wav", kEvsClipFrames, 0, kEvsRate);
        CmRef<FNPath> path = files.pathOf("take.wav");
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        event = CmRef<MAudioEvent>(new MAudioEvent(clip.get()));
        event->setStart(kEvsStart);
        event->setOffset(kEvsOffset);
        event->setLength(kEvsLength);
    }

    AudioStream* clipStream() const { return clip->getCluster(); }

    AclusTest::WaveFolder files;
    CmRef<PAudioClip> clip;
    CmRef<MAudioEvent> event;
};

enum class EvsService { kNone, kSaysNo, kPoints };

// Transpose points: the amount in force at the start, a change to +5 at 1.2 s that
// lasts 44 frames (1.2 .. 1.201 s, too short to transpose), then back to 0 until the
// end (13186 frames). Pieces: 4410+8820, 13230+44, 13274+13186.
const std::vector<UTransposePoint> kEvsThreePoints = {{2, 1.0}, {5, 1.2}, {0, 1.201}};
// A first piece of exactly 101 frames, and one of 100.
const std::vector<UTransposePoint> kEvsPiece101 = {{2, 1.0}, {0, 1.0 + 101.0 / 44100.0}};
const std::vector<UTransposePoint> kEvsPiece100 = {{2, 1.0}, {0, 1.0 + 100.0 / 44100.0}};

struct EvsChainCase {
    const char* label;
    bool curve;
    double stretch;
    int32 semitones;  // the event's pitch factor: semitonesToRatio x centsToRatio
    int32 cents;
    bool locked;
    int32 rootKey;  // -1: none set on the clip
    EvsService service;
    const std::vector<UTransposePoint>* points;
    const char* chain;
};

}  // namespace

TEST_F(AudioEventStreamTest, LayersFollowCurveStretchPitchAndTransposition) {
    const EvsChainCase cases[] = {
        {"nothing applies", false, 1.0, 0, 0, false, -1, EvsService::kNone, nullptr, "clip"},
        {"volume curve", true, 1.0, 0, 0, false, -1, EvsService::kNone, nullptr, "curve<clip"},
        {"stretch", false, 2.0, 0, 0, false, -1, EvsService::kNone, nullptr,
         "warp(+0st,stretched)@4410-26460<clip"},
        {"pitch", false, 1.0, 3, 20, false, -1, EvsService::kNone, nullptr,
         "warp(+3st+20c)@4410-26460<clip"},
        {"curve, stretch and pitch", true, 2.0, 3, 20, false, -1, EvsService::kNone, nullptr,
         "warp(+3st+20c,stretched)@4410-26460<curve<clip"},
        {"service says no, pitch", false, 1.0, 3, 0, false, -1, EvsService::kSaysNo, nullptr,
         "warp(+3st)@4410-26460<clip"},
        {"service says no, nothing else", false, 1.0, 0, 0, false, 7, EvsService::kSaysNo, nullptr,
         "clip"},
        {"transposed pieces", false, 1.0, 2, 0, false, -1, EvsService::kPoints, &kEvsThreePoints,
         "cluster[clip 0+4410 | warp(+2st)@4410-13230<clip 4410+8820 | clip 13230+30870]"},
        {"transposed pieces keep the event's cents", false, 1.0, 2, 20, false, 4,
         EvsService::kPoints, &kEvsThreePoints,
         "cluster[clip 0+4410 | warp(+2st+20c)@4410-13230<clip 4410+8820 | clip 13230+44 | "
         "warp(+0st+20c)@13274-26460<clip 13274+13186 | clip 26460+17640]"},
        {"stretched pieces", false, 2.0, 2, 0, false, -1, EvsService::kPoints, &kEvsThreePoints,
         "cluster[clip 0+4410 | warp(+2st,stretched)@4410-13230<clip 4410+8820 | clip 13230+44 | "
         "warp(+0st,stretched)@13274-26460<clip 13274+13186 | clip 26460+17640]"},
        {"transposed pieces over the curve", true, 1.0, 2, 0, false, -1, EvsService::kPoints,
         &kEvsThreePoints,
         "cluster[curve<clip 0+4410 | warp(+2st)@4410-13230<curve<clip 4410+8820 | "
         "curve<clip 13230+30870]"},
        {"piece of 101 frames", false, 1.0, 2, 0, false, -1, EvsService::kPoints, &kEvsPiece101,
         "cluster[clip 0+4410 | warp(+2st)@4410-4511<clip 4410+101 | clip 4511+39589]"},
        {"piece of 100 frames", false, 1.0, 2, 0, false, -1, EvsService::kPoints, &kEvsPiece100,
         "cluster[clip 0+44100]"},
        {"locked clip keeps its own pitch", false, 1.0, 3, 0, true, -1, EvsService::kPoints,
         &kEvsThreePoints, "warp(+3st)@4410-26460<clip"},
        {"locked clip without pitch", false, 1.0, 0, 0, true, -1, EvsService::kPoints,
         &kEvsThreePoints, "clip"},
    };
    for (const EvsChainCase& c : cases) {
        SCOPED_TRACE(c.label);
        event->setVolumeCurve(c.curve ? evsCurve(0.0, 1.0).detach() : nullptr);
        event->setStretchFactor(c.stretch);
        event->setPitchFactor(semitonesToRatio(c.semitones) * centsToRatio(c.cents));
        clip->setTransposeLock(c.locked);
        clip->setRootKey(c.rootKey);

        EvsTransposeDouble service;
        service.answer = c.service == EvsService::kPoints;
        if (c.points) service.points = *c.points;
        ITransposeContext* used = c.service == EvsService::kNone ? nullptr : &service;

        CmRef<AudioStream> stream(event->createPlaybackStream(nullptr, used));
        EXPECT_EQ(evsDescribe(stream.get(), clipStream()), c.chain);

        const bool asked = c.service != EvsService::kNone && !c.locked;
        EXPECT_EQ(service.calls, asked ? 1 : 0);
        if (asked) {
            EXPECT_TRUE(service.askedSeconds);
            EXPECT_DOUBLE_EQ(service.askedFrom, 1.0);
            EXPECT_DOUBLE_EQ(service.askedTo, 1.5);
            EXPECT_EQ(service.askedExtra, c.semitones);
            EXPECT_EQ(service.askedRootKey, c.rootKey);
        }
    }
}

TEST_F(AudioEventStreamTest, PlainEventPlaysTheClipStreamAndCachesNothing) {
    bool cached = true;
    AudioStream* stream = event->playbackStream(nullptr, cached);
    EXPECT_EQ(stream, clipStream());
    EXPECT_FALSE(cached);
    EXPECT_FALSE(event->hasAttributeById(MAudioEvent::kStreamCacheId));
    EXPECT_EQ(event->getCachedPlaybackStream(), nullptr);
}

TEST_F(AudioEventStreamTest, NoClipOrNoAudioGivesNoStream) {
    CmRef<MAudioEvent> bare(new MAudioEvent);
    bare->setLength(1.0);
    bool cached = true;
    EXPECT_EQ(bare->playbackStream(nullptr, cached), nullptr);
    EXPECT_FALSE(cached);

    CmRef<PAudioClip> silent(new PAudioClip);
    CmRef<MAudioEvent> onSilent(new MAudioEvent(silent.get()));
    onSilent->setPitchFactor(2.0);
    EXPECT_EQ(CmRef<AudioStream>(onSilent->createPlaybackStream(nullptr, nullptr)).get(), nullptr);
    EXPECT_FALSE(onSilent->hasAttributeById(MAudioEvent::kStreamCacheId));
}

TEST_F(AudioEventStreamTest, UnchangedEventGetsTheSameCachedStream) {
    event->setPitchFactor(semitonesToRatio(3));
    bool cached = false;
    AudioStream* first = event->playbackStream(nullptr, cached);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, clipStream());
    EXPECT_TRUE(cached);
    EXPECT_EQ(event->getCachedPlaybackStream(), first);

    AudioStream* again = event->playbackStream(nullptr, cached);
    EXPECT_EQ(again, first);
    EXPECT_FALSE(cached);  // already listed by the pass that filled it

    // Building looks past the cache and leaves it alone.
    CmRef<AudioStream> fresh(event->createPlaybackStream(nullptr));
    EXPECT_NE(fresh.get(), first);
    EXPECT_EQ(event->getCachedPlaybackStream(), first);
}

TEST_F(AudioEventStreamTest, EditedEventGetsANewStreamOnceItsPlayerCleared) {
    event->setVolumeCurve(evsCurve(0.0, 1.0).detach());
    bool cached = false;
    AudioStream* first = event->playbackStream(nullptr, cached);
    ASSERT_TRUE(first && first->isA("AudioCurveStream"));
    ASSERT_TRUE(cached);
    first->addRefCount();
    CmRef<AudioStream> kept(first);  // keeps the address from being reused
    EXPECT_EQ(first->getRefCount(), 2);  // the cache and this test

    // The player that filled the cache goes, then the curve is edited.
    event->clearPlaybackStream();
    EXPECT_EQ(event->getCachedPlaybackStream(), nullptr);
    EXPECT_EQ(first->getRefCount(), 1);
    event->setVolumeCurve(evsCurve(1.0, 0.25).detach());

    AudioStream* second = event->playbackStream(nullptr, cached);
    ASSERT_TRUE(second && second->isA("AudioCurveStream"));
    EXPECT_TRUE(cached);
    EXPECT_NE(second, first);
    const MInterpolator* curve = static_cast<AudioCurveStream*>(second)->getCurve();
    ASSERT_TRUE(curve && curve->getPointCount() == 2);
    EXPECT_DOUBLE_EQ(curve->getPoint(0)->y, 1.0);
    EXPECT_DOUBLE_EQ(curve->getPoint(1)->y, 0.25);
}

TEST_F(AudioEventStreamTest, CacheIsNeitherCopiedNorStored) {
    event->setPitchFactor(semitonesToRatio(-2));
    bool cached = false;
    ASSERT_NE(event->playbackStream(nullptr, cached), nullptr);
    ASSERT_TRUE(cached);

    CmRef<MEvent> copied(event->copy(0));
    ASSERT_TRUE(copied && copied->isA("MAudioEvent"));
    EXPECT_FALSE(copied->hasAttributeById(MAudioEvent::kStreamCacheId));

    for (const int16 order : {int16(0), int16(1)}) {
        CmRef<CmObject> read = TestSupport::objectRoundTrip(event.get(), order, "MAudioEvent");
        ASSERT_TRUE(read && read->isA("MAudioEvent"));
        auto* readEvent = static_cast<MAudioEvent*>(read.get());
        EXPECT_FALSE(readEvent->hasAttributeById(MAudioEvent::kStreamCacheId));
        EXPECT_DOUBLE_EQ(readEvent->getPitchFactor(), semitonesToRatio(-2));
    }
    EXPECT_NE(event->getCachedPlaybackStream(), nullptr);
}

TEST_F(AudioEventStreamTest, TransposedPieceSoundsAsItsOwnWarpStream) {
    event->setPitchFactor(semitonesToRatio(2));
    EvsTransposeDouble service;
    service.answer = true;
    service.points = kEvsThreePoints;
    CmRef<AudioStream> stream(event->createPlaybackStream(nullptr, &service));
    ASSERT_TRUE(stream && stream->isA("AudioCluster"));

    // The same piece made on its own: the cluster must play its frames at their places.
    CmRef<AudioWarpStream> alone(MAudioEvent::createWarpStream(
        clipStream(), clip.get(), 4410, 13230, nullptr, semitonesToRatio(2)));
    const struct {
        const char* label;
        AudioStream* reference;
        int64 from;
        int32 count;
    } ranges[] = {
        {"before the piece", clipStream(), 0, 4410},
        {"the transposed piece", alone.get(), 4410, 8820},
        {"the short piece and after", clipStream(), 13230, 2000},
    };
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.label);
        const std::vector<float> played = evsRead(stream.get(), range.from, range.count);
        const std::vector<float> expected = evsRead(range.reference, range.from, range.count);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(played.size(), expected.size());
        // The cluster plays in the clip's 16-bit format: one step of it is the tolerance.
        for (std::size_t i = 0; i < played.size(); ++i)
            ASSERT_NEAR(played[i], expected[i], 1.0 / 32768.0) << "frame " << range.from + i;
    }
    // The piece is transposed audio, not the clip's.
    EXPECT_NE(evsRead(stream.get(), 6000, 1000), evsRead(clipStream(), 6000, 1000));
}

// Through a track's edit context the times are global: the event lies at 2.0 s on the
// track, so the transpose service is asked for 2.0 .. 2.5 s and the points are placed
// relative to the event's start.
class AudioEventStreamContextTest : public ProcessorFixture {
protected:
    AudioEventStreamContextTest() {
        runClassRegistrars();
        root->activate();
        root->setLength(1000.0);
        track = new MTestTrackEvent("Take");
        EXPECT_TRUE(root->getNode()->addEvent(track));
        context = CmRef<MEditContext>(root->getContext(track));
        files.write16("take.wav", kEvsClipFrames, 0, kEvsRate);
        CmRef<FNPath> path = files.pathOf("take.wav");
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        event = new MAudioEvent(clip.get());
        event->setStart(2.0);
        event->setOffset(kEvsOffset);
        event->setLength(kEvsLength);
        CmRef<MAccessor> writer(track->getNode()->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(writer && writer->add(event));
    }
    ~AudioEventStreamContextTest() override {
        context.reset();
        MReplaceCommand::runEndOfChange(root.get());
        root->getActionProcessor()->clear();
        closeProcessor();
    }

    AclusTest::WaveFolder files;
    CmRef<MRoot> root{new MRoot(nullptr)};
    MTestTrackEvent* track = nullptr;  // the root list's
    CmRef<MEditContext> context;
    CmRef<PAudioClip> clip;
    MAudioEvent* event = nullptr;  // the track's
};

TEST_F(AudioEventStreamContextTest, GlobalTimesPlaceThePieces) {
    ASSERT_TRUE(context);
    ASSERT_DOUBLE_EQ(root->getSampleRate(), 44100.0);
    event->setPitchFactor(semitonesToRatio(2));
    EvsTransposeDouble service;
    service.answer = true;
    service.points = {{2, 2.0}, {5, 2.2}, {0, 2.201}};
    CmRef<AudioStream> stream(event->createPlaybackStream(context.get(), &service));
    EXPECT_EQ(evsDescribe(stream.get(), clip->getCluster()),
              "cluster[clip 0+4410 | warp(+2st)@4410-13230<clip 4410+8820 | clip 13230+30870]");
    EXPECT_EQ(service.calls, 1);
    EXPECT_DOUBLE_EQ(service.askedFrom, 2.0);
    EXPECT_DOUBLE_EQ(service.askedTo, 2.5);

    // Without the service's pieces the event's own pitch covers its clip range.
    CmRef<AudioStream> own(event->createPlaybackStream(context.get(), nullptr));
    EXPECT_EQ(evsDescribe(own.get(), clip->getCluster()), "warp(+2st)@4410-26460<clip");
}
