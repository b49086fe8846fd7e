#include "vizo/source/audio/maudioflattransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/paudiosegment.h"
#include "vizo/source/audiofile/acrossfadestream.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiocurvestream.h"
#include "vizo/source/audiofile/audiomemorystream.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// Without a transport the transformer counts frames at the engine's initial rate.
constexpr double kMaftRate = 44100.0;
constexpr std::uint16_t kMaftIn = MAutoFadeSetting::kAutoFadeIn;
constexpr std::uint16_t kMaftOut = MAutoFadeSetting::kAutoFadeOut;
constexpr std::uint16_t kMaftCross = MAutoFadeSetting::kAutoCrossfade;

double maftSeconds(int64 frames) { return static_cast<double>(frames) / kMaftRate; }
int64 maftFrames(double seconds) {
    return static_cast<int64>(std::floor(seconds * kMaftRate + 0.5));
}

// A mono 16-bit memory stream whose every sample is `value`.
CmRef<AudioMemoryStream> maftStream(int32 frames, int16 value) {
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    std::vector<int16> samples(static_cast<std::size_t>(frames), value);
    EXPECT_EQ(stream->openAccess(kAudioAccessForReadWrite)->write(frames, samples.data()), frames);
    return stream;
}

// Auto-fade settings with linear curves, so that every gain is a straight line.
CmRef<MAutoFadeSetting> maftSettings(std::uint16_t flags, int64 lengthFrames) {
    CmRef<MAutoFadeSetting> settings(new MAutoFadeSetting);
    settings->setFlags(flags);
    settings->setFadeLength(maftSeconds(lengthFrames));
    settings->setFadeInCurve(makeDefaultLinearFadeCurve(true, 1.0));
    settings->setFadeOutCurve(makeDefaultLinearFadeCurve(false, 1.0));
    settings->setCrossfadeInCurve(makeDefaultLinearFadeCurve(true, 1.0));
    settings->setCrossfadeOutCurve(makeDefaultLinearFadeCurve(false, 1.0));
    return settings;
}

// A queued segment as a player makes it; times given in frames.
CmRef<PAudioSegment> maftSegment(AudioStream* stream, double start, double length, double offset,
                                 MAutoFadeSetting* settings, float gain = 1.0f,
                                 std::int64_t key = 0) {
    CmRef<PAudioSegment> segment(new PAudioSegment(stream));
    segment->setTime(start);
    segment->setDuration(length);
    segment->setOffset(offset);
    segment->setGain(gain);
    segment->setPrecedence(key);
    if (settings) segment->setAutoFadeSetting(settings);
    return segment;
}
CmRef<PAudioSegment> maftSegmentF(AudioStream* stream, int64 start, int64 length, int64 offset,
                                  MAutoFadeSetting* settings, float gain = 1.0f,
                                  std::int64_t key = 0) {
    return maftSegment(stream, maftSeconds(start), maftSeconds(length), maftSeconds(offset),
                       settings, gain, key);
}

// The player's queue: hands out its segments in order, each with a reference.
class MaftQueue : public PEventProducer {
public:
    void add(CmRef<PAudioSegment> segment) { segments.push_back(std::move(segment)); }
    PEvent* produce() override {
        if (taken >= segments.size()) return nullptr;
        PAudioSegment* segment = segments[taken++].get();
        segment->addRefCount();
        return segment;
    }

private:
    std::vector<CmRef<PAudioSegment>> segments;
    std::size_t taken = 0;
};

// Every finished piece of a pass, in order.
std::vector<CmRef<PAudioSegment>> maftRun(MaftQueue& queue) {
    MAudioFlatTransformer transformer(&queue);
    std::vector<CmRef<PAudioSegment>> pieces;
    while (PEvent* piece = transformer.next()) {
        EXPECT_TRUE(piece->isA("PAudioSegment"));
        pieces.emplace_back(static_cast<PAudioSegment*>(piece));
    }
    return pieces;
}

AudioCluster* maftCluster(const PAudioSegment& piece) {
    AudioStream* stream = piece.getStream();
    return stream && stream->isA("AudioCluster") ? static_cast<AudioCluster*>(stream) : nullptr;
}

// The cluster pieces of a played stream whose stream is of the class given.
std::vector<AClusterSegment*> maftPiecesOf(const PAudioSegment& piece, const char* className) {
    std::vector<AClusterSegment*> found;
    AudioCluster* cluster = maftCluster(piece);
    if (!cluster) return found;
    for (int32 i = 0; i < cluster->countSegments(); ++i) {
        AClusterSegment* segment = cluster->getSegment(i);
        if (segment->stream && segment->stream->isA(className)) found.push_back(segment);
    }
    return found;
}

// `count` frames of a stream from `from`, as float samples of its one channel.
std::vector<float> maftRead(AudioStream* stream, int64 from, int32 count) {
    std::vector<float> samples(static_cast<std::size_t>(count), -9.0f);
    CmRef<AudioAccessor> accessor(new AudioAccessor(stream, kAudioAccessRead, 0));
    EXPECT_TRUE(accessor->isOpen());
    accessor->setSampleFormat(kSampleFormatFloat);
    accessor->setSampleSize(32);
    accessor->setPosition(from);
    EXPECT_EQ(accessor->read(count, samples.data()), count);
    return samples;
}

}  // namespace

TEST(MAudioFlatTransformer, SplitEventGetsNoFadeAtTheJoin) {
    CmRef<AudioMemoryStream> clip = maftStream(44100, 1000);
    CmRef<AudioMemoryStream> other = maftStream(44100, 1000);
    CmRef<MAutoFadeSetting> settings = maftSettings(kMaftIn | kMaftOut | kMaftCross, 441);
    struct Case {
        const char* label;
        bool sameStream;
        int64 secondOffset;
        bool seamless;
    };
    // The first piece plays clip frames 2000..10000 from frame 10000 of the time line;
    // the second follows at 18000.
    const Case cases[] = {
        {"split event, audio continues", true, 10000, true},
        {"same clip, audio jumps", true, 12000, false},
        {"other clip at the same offset", false, 10000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MaftQueue queue;
        queue.add(maftSegmentF(clip.get(), 10000, 8000, 2000, settings.get()));
        queue.add(maftSegmentF(c.sameStream ? clip.get() : other.get(), 18000, 8000,
                               c.secondOffset, settings.get()));
        const auto pieces = maftRun(queue);
        ASSERT_EQ(pieces.size(), 2u);
        const PAudioSegment& first = *pieces[0];
        const PAudioSegment& second = *pieces[1];
        const auto firstCurves = maftPiecesOf(first, "AudioCurveStream");
        const auto secondCurves = maftPiecesOf(second, "AudioCurveStream");
        const auto crossfades = maftPiecesOf(first, "ACrossfadeStream");
        // The outer ends keep their automatic fades either way.
        ASSERT_FALSE(firstCurves.empty());
        EXPECT_EQ(firstCurves.front()->start, 2000);
        EXPECT_EQ(firstCurves.front()->length, 441);
        ASSERT_FALSE(secondCurves.empty());
        const int64 secondEnd =
            maftFrames(second.getOffset() + second.getDuration());
        EXPECT_EQ(secondCurves.back()->start, secondEnd - 441);
        if (c.seamless) {
            // Nothing at the join: only the outer fades, no crossfade, times untouched.
            EXPECT_EQ(firstCurves.size(), 1u);
            EXPECT_EQ(secondCurves.size(), 1u);
            EXPECT_TRUE(crossfades.empty());
            EXPECT_EQ(maftFrames(first.getEndTime()), 18000);
            EXPECT_EQ(maftFrames(second.getTime()), 18000);
            EXPECT_EQ(first.getFlags() & PAudioSegment::kAutoFadeMask, PAudioSegment::kAutoFadeIn);
            EXPECT_EQ(second.getFlags() & PAudioSegment::kAutoFadeIn, 0);
        } else {
            EXPECT_EQ(crossfades.size(), 1u);
            EXPECT_GT(maftFrames(second.getTime()), 18000);
            EXPECT_NEAR(first.getEndTime(), second.getTime(), 1e-9);
        }
    }
}

TEST(MAudioFlatTransformer, CrossfadeIsLimitedToHalfTheShorterPiece) {
    CmRef<AudioMemoryStream> outgoing = maftStream(44100, 1000);
    CmRef<AudioMemoryStream> incoming = maftStream(44100, 2000);
    struct Case {
        const char* label;
        int64 fade;
        int64 first;
        int64 second;
    };
    const Case cases[] = {
        {"fade shorter than both halves", 441, 8000, 8000},
        {"first piece shorter", 4000, 2000, 8000},
        {"second piece shorter", 4000, 8000, 1200},
        {"both short, second shorter", 9000, 3000, 2400},
    };
    constexpr int64 kStart = 10000;
    constexpr int64 kOffset = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MAutoFadeSetting> settings = maftSettings(kMaftCross, c.fade);
        MaftQueue queue;
        queue.add(maftSegmentF(outgoing.get(), kStart, c.first, kOffset, settings.get()));
        queue.add(maftSegmentF(incoming.get(), kStart + c.first, c.second, kOffset, settings.get()));
        const auto pieces = maftRun(queue);
        ASSERT_EQ(pieces.size(), 2u);

        const int64 length = std::min({c.fade, c.first / 2, c.second / 2});
        ASSERT_LE(length, std::min(c.first, c.second) / 2);
        const int64 half = length / 2;
        const int64 m = kOffset + c.first;
        const auto crossfades = maftPiecesOf(*pieces[0], "ACrossfadeStream");
        ASSERT_EQ(crossfades.size(), 1u);
        auto* crossfade = static_cast<ACrossfadeStream*>(crossfades[0]->stream);
        // Centred on the join: half before the first piece's end, half after it.
        EXPECT_EQ(crossfades[0]->start, m - half);
        EXPECT_EQ(crossfades[0]->length, 2 * half + 1);
        EXPECT_EQ(crossfade->getFrameCount(), 2 * half + 1);
        EXPECT_EQ(crossfade->getFirstStreamStart(), m - half);
        EXPECT_EQ(crossfade->getSecondStream(), incoming.get());
        EXPECT_EQ(crossfade->getSecondStreamEnd(), kOffset + half);
        // The second piece starts where the crossfade ends and plays on from there.
        EXPECT_EQ(maftFrames(pieces[0]->getDuration()), c.first + half);
        EXPECT_EQ(maftFrames(pieces[1]->getTime()), kStart + c.first + half);
        EXPECT_EQ(maftFrames(pieces[1]->getOffset()), kOffset + half);
        EXPECT_EQ(maftFrames(pieces[1]->getDuration()), c.second - half);
        EXPECT_EQ(pieces[1]->getStream(), incoming.get());
        EXPECT_EQ(pieces[1]->getFlags() & PAudioSegment::kAutoFadeIn, 0);
    }
}

TEST(MAudioFlatTransformer, SegmentShorterThanBothFadesGetsHalfOfEach) {
    CmRef<AudioMemoryStream> clip = maftStream(44100, 1000);
    struct Case {
        const char* label;
        std::uint16_t flags;
        int64 length;
        int64 fadeIn;
        int64 fadeOut;
    };
    // Fade length 441 frames throughout.
    const Case cases[] = {
        {"both fades, shorter than their sum", kMaftIn | kMaftOut, 400, 200, 200},
        {"both fades, exactly their sum", kMaftIn | kMaftOut, 882, 441, 441},
        {"both fades, long segment", kMaftIn | kMaftOut, 5000, 441, 441},
        {"fade-in only, shorter than it", kMaftIn, 300, 300, 0},
        {"fade-out only, shorter than it", kMaftOut, 300, 0, 300},
    };
    constexpr int64 kOffset = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MAutoFadeSetting> settings = maftSettings(c.flags, 441);
        MaftQueue queue;
        queue.add(maftSegmentF(clip.get(), 20000, c.length, kOffset, settings.get()));
        const auto pieces = maftRun(queue);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(maftFrames(pieces[0]->getDuration()), c.length);
        const auto curves = maftPiecesOf(*pieces[0], "AudioCurveStream");
        ASSERT_EQ(curves.size(), (c.fadeIn > 0 ? 1u : 0u) + (c.fadeOut > 0 ? 1u : 0u));
        std::size_t next = 0;
        if (c.fadeIn > 0) {
            const AClusterSegment& in = *curves[next++];
            auto* curve = static_cast<AudioCurveStream*>(in.stream);
            EXPECT_EQ(in.start, kOffset);
            EXPECT_EQ(in.length, c.fadeIn);
            EXPECT_EQ(curve->getStart(), kOffset);
            EXPECT_EQ(curve->getFrameCount(), c.fadeIn);
        }
        if (c.fadeOut > 0) {
            const AClusterSegment& out = *curves[next];
            auto* curve = static_cast<AudioCurveStream*>(out.stream);
            const int64 end = kOffset + c.length;
            EXPECT_EQ(out.start, end - c.fadeOut);
            EXPECT_EQ(curve->getStart(), end - c.fadeOut);
            // The curve reaches silence two frames past the end.
            EXPECT_EQ(curve->getFrameCount(), c.fadeOut + 2);
        }
        // The segment remembers the audio its fades were cut into.
        EXPECT_EQ(pieces[0]->plainStream(), clip.get());
    }
}

TEST(MAudioFlatTransformer, GapAboveToleranceMakesNoCrossfade) {
    CmRef<AudioMemoryStream> outgoing = maftStream(44100, 1000);
    CmRef<AudioMemoryStream> incoming = maftStream(44100, 2000);
    struct Case {
        const char* label;
        std::uint16_t flags;
        double gap;
        bool crossfade;
        bool fadeOut;
    };
    const Case cases[] = {
        {"touching", kMaftOut | kMaftCross, 0.0, true, false},
        {"gap within the tolerance", kMaftOut | kMaftCross, 0.5e-4, true, false},
        {"gap just above the tolerance", kMaftOut | kMaftCross, 1.5e-4, false, true},
        {"wide gap", kMaftOut | kMaftCross, 1e-2, false, true},
        {"wide gap, crossfade only", kMaftCross, 1e-2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MAutoFadeSetting> settings = maftSettings(c.flags, 441);
        const double firstEnd = maftSeconds(18000);
        const double secondStart = firstEnd + c.gap;
        MaftQueue queue;
        queue.add(maftSegmentF(outgoing.get(), 10000, 8000, 5000, settings.get()));
        queue.add(maftSegment(incoming.get(), secondStart, maftSeconds(8000), maftSeconds(5000),
                              settings.get()));
        const auto pieces = maftRun(queue);
        ASSERT_EQ(pieces.size(), 2u);
        const auto crossfades = maftPiecesOf(*pieces[0], "ACrossfadeStream");
        const auto curves = maftPiecesOf(*pieces[0], "AudioCurveStream");
        EXPECT_EQ(crossfades.size(), c.crossfade ? 1u : 0u);
        if (c.crossfade) {
            EXPECT_GT(pieces[1]->getTime(), secondStart);
            continue;
        }
        EXPECT_DOUBLE_EQ(pieces[0]->getEndTime(), firstEnd);
        EXPECT_DOUBLE_EQ(pieces[1]->getTime(), secondStart);
        if (c.fadeOut) {
            ASSERT_EQ(curves.size(), 1u);
            EXPECT_EQ(curves[0]->start, 13000 - 441);
        } else {
            // Nothing to build: the piece plays its stream as queued.
            EXPECT_EQ(pieces[0]->getStream(), outgoing.get());
        }
    }
}

TEST(MAudioFlatTransformer, CrossfadeAndFadeInSoundAsTheirCurvesSay) {
    // 8000 and 16000 of 32768: the outgoing piece at half gain, the incoming one at full,
    // so the crossfade carries the incoming audio at twice the outgoing piece's gain.
    CmRef<AudioMemoryStream> outgoing = maftStream(44100, 8000);
    CmRef<AudioMemoryStream> incoming = maftStream(44100, 16000);
    CmRef<MAutoFadeSetting> settings = maftSettings(kMaftIn | kMaftCross, 441);
    MaftQueue queue;
    queue.add(maftSegmentF(outgoing.get(), 10000, 8000, 5000, settings.get(), 0.5f));
    queue.add(maftSegmentF(incoming.get(), 18000, 8000, 5000, settings.get(), 1.0f));
    const auto pieces = maftRun(queue);
    ASSERT_EQ(pieces.size(), 2u);

    const PAudioSegment& first = *pieces[0];
    const int64 from = maftFrames(first.getOffset());
    const int64 until = maftFrames(first.getOffset() + first.getDuration());
    const int64 half = 441 / 2;
    const int64 crossStart = 13000 - half;
    const int64 crossFrames = 2 * half;
    ASSERT_EQ(from, 5000);
    ASSERT_EQ(until, 13000 + half);
    const std::vector<float> heard =
        maftRead(first.getStream(), from, static_cast<int32>(until - from));
    const double a = 8000.0 / 32768.0;
    const double b = 16000.0 / 32768.0;
    int mismatches = 0;
    for (int64 f = from; f < until; ++f) {
        double expected = a;
        if (f < from + 441) {
            expected = a * static_cast<double>(f - from) / 441.0;
        } else if (f >= crossStart) {
            const double x = static_cast<double>(f - crossStart) / static_cast<double>(crossFrames);
            expected = a * (1.0 - x) + 2.0 * b * x;
        }
        if (std::fabs(heard[static_cast<std::size_t>(f - from)] - expected) > 2.0 / 32768.0 &&
            ++mismatches <= 5)
            ADD_FAILURE() << "frame " << f << ": " << heard[static_cast<std::size_t>(f - from)]
                          << " instead of " << expected;
    }
    EXPECT_EQ(mismatches, 0);

    // The incoming piece takes over exactly where the crossfade ends, on its own stream.
    const PAudioSegment& second = *pieces[1];
    EXPECT_NEAR(first.getEndTime(), second.getTime(), 1e-9);
    EXPECT_EQ(second.getStream(), incoming.get());
    auto* crossfade = static_cast<ACrossfadeStream*>(
        maftPiecesOf(first, "ACrossfadeStream").at(0)->stream);
    EXPECT_EQ(crossfade->getSecondStreamEnd(), maftFrames(second.getOffset()));
}

TEST(MAudioFlatTransformer, PiecesWithoutAutomaticFadesPassUnchanged) {
    CmRef<AudioMemoryStream> clip = maftStream(44100, 1000);
    CmRef<MAutoFadeSetting> all = maftSettings(kMaftIn | kMaftOut | kMaftCross, 441);
    CmRef<MAutoFadeSetting> none = maftSettings(0, 441);
    CmRef<MAutoFadeSetting> badLength = maftSettings(kMaftIn | kMaftOut | kMaftCross, 441);
    badLength->setFadeLength(std::nan(""));
    CmRef<MAutoFadeSetting> negativeLength = maftSettings(kMaftIn | kMaftOut | kMaftCross, 441);
    negativeLength->setFadeLength(-0.5);
    struct Case {
        const char* label;
        AudioStream* stream;
        MAutoFadeSetting* settings;
        std::uint16_t clearFlags;
    };
    const Case cases[] = {
        {"no settings", clip.get(), nullptr, 0},
        {"settings without switches", clip.get(), none.get(), 0},
        {"switches cleared by the player", clip.get(), all.get(), PAudioSegment::kAutoFadeMask},
        {"silent segment without a stream", nullptr, all.get(), 0},
        {"fade length not a number", clip.get(), badLength.get(), 0},
        {"negative fade length", clip.get(), negativeLength.get(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MaftQueue queue;
        // Touching pieces whose audio does not continue: a join a crossfade would smooth.
        for (int64 start : {10000, 18000}) {
            CmRef<PAudioSegment> segment =
                maftSegmentF(c.stream, start, 8000, start == 10000 ? 5000 : 20000, c.settings);
            segment->setFlags(segment->getFlags() & static_cast<std::uint16_t>(~c.clearFlags));
            queue.add(segment);
        }
        const auto pieces = maftRun(queue);
        ASSERT_EQ(pieces.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(pieces[i]->getStream(), c.stream);
            EXPECT_EQ(maftFrames(pieces[i]->getTime()), i == 0 ? 10000 : 18000);
            EXPECT_EQ(maftFrames(pieces[i]->getDuration()), 8000);
        }
    }
}

TEST(MAudioFlatTransformer, SilentOutgoingPieceMakesNoCrossfade) {
    CmRef<AudioMemoryStream> outgoing = maftStream(44100, 1000);
    CmRef<AudioMemoryStream> incoming = maftStream(44100, 2000);
    CmRef<MAutoFadeSetting> settings = maftSettings(kMaftIn | kMaftCross, 441);
    MaftQueue queue;
    queue.add(maftSegmentF(outgoing.get(), 10000, 8000, 5000, settings.get(), 0.0f));
    queue.add(maftSegmentF(incoming.get(), 18000, 8000, 5000, settings.get(), 1.0f));
    const auto pieces = maftRun(queue);
    ASSERT_EQ(pieces.size(), 2u);
    // No gain ratio can carry the incoming audio through a piece at gain 0: the next
    // piece keeps its start and gets its own automatic fade-in instead.
    EXPECT_TRUE(maftPiecesOf(*pieces[0], "ACrossfadeStream").empty());
    EXPECT_EQ(maftFrames(pieces[1]->getTime()), 18000);
    const auto curves = maftPiecesOf(*pieces[1], "AudioCurveStream");
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0]->start, 5000);
}

TEST(MAudioFlatTransformer, PieceCutAroundOneOnTopCrossfadesOnBothSides) {
    CmRef<AudioMemoryStream> below = maftStream(44100, 1000);
    CmRef<AudioMemoryStream> above = maftStream(44100, 2000);
    CmRef<MAutoFadeSetting> settings = maftSettings(kMaftCross, 441);
    MaftQueue queue;
    queue.add(maftSegmentF(below.get(), 0, 30000, 1000, settings.get(), 0.25f, 1));
    queue.add(maftSegmentF(above.get(), 10000, 5000, 2000, settings.get(), 0.75f, 2));
    const auto pieces = maftRun(queue);
    ASSERT_EQ(pieces.size(), 3u);
    const int64 half = 441 / 2;
    // below 0..10000, above 10000..15000, below again from 15000, each crossfade moving
    // the join half a crossfade later.
    EXPECT_EQ(pieces[0]->getStream()->isA("AudioCluster"), true);
    EXPECT_EQ(maftFrames(pieces[0]->getEndTime()), 10000 + half);
    EXPECT_EQ(maftFrames(pieces[1]->getTime()), 10000 + half);
    EXPECT_EQ(maftFrames(pieces[1]->getEndTime()), 15000 + half);
    EXPECT_EQ(maftFrames(pieces[2]->getTime()), 15000 + half);
    EXPECT_EQ(maftFrames(pieces[2]->getOffset()), 1000 + 15000 + half);
    EXPECT_EQ(maftFrames(pieces[2]->getEndTime()), 30000);
    const float gains[] = {0.25f, 0.75f, 0.25f};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pieces[i]->getGain(), gains[i]);
        EXPECT_EQ(pieces[i]->getAutoFadeSetting(), settings.get());
    }
    auto* into = static_cast<ACrossfadeStream*>(
        maftPiecesOf(*pieces[0], "ACrossfadeStream").at(0)->stream);
    auto* back = static_cast<ACrossfadeStream*>(
        maftPiecesOf(*pieces[1], "ACrossfadeStream").at(0)->stream);
    EXPECT_EQ(into->getSecondStream(), above.get());
    EXPECT_EQ(back->getSecondStream(), below.get());
    EXPECT_EQ(back->getSecondStreamEnd(), maftFrames(pieces[2]->getOffset()));
    // The gain ratio lets the incoming audio sound at its own gain inside the crossfade.
    EXPECT_FLOAT_EQ(static_cast<float>(into->secondGain(1000000)), 3.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(back->secondGain(1000000)), 1.0f / 3.0f);
    // The last piece crossfades into nothing and keeps its stream.
    EXPECT_EQ(pieces[2]->getStream(), below.get());
}

TEST(MAudioFlatTransformer, CloneSegmentCopiesAllButTimesAndStream) {
    CmRef<AudioMemoryStream> played = maftStream(100, 1);
    CmRef<AudioMemoryStream> plain = maftStream(100, 1);
    CmRef<MAutoFadeSetting> settings = maftSettings(kMaftIn | kMaftCross, 441);
    CmRef<AudioMemoryStream> sourceObject = maftStream(1, 0);
    CmRef<PAudioSegment> original = maftSegment(played.get(), 2.0, 3.0, 0.5, settings.get(), 0.3f,
                                                (std::int64_t{5} << 40) + 7);
    original->setPlainStream(plain.get());
    original->setSource(sourceObject.get());
    original->setFlags(original->getFlags() | PAudioSegment::kCrossfadeRegion);
    const std::int32_t settingsRefs = settings->getRefCount();

    CmRef<PAudioSegment> copy(MAudioFlatTransformer::cloneSegment(*original));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getSource(), sourceObject.get());
    EXPECT_EQ(copy->getFlags(), original->getFlags());
    EXPECT_EQ(copy->getGain(), 0.3f);
    EXPECT_EQ(copy->getPrecedence(), original->getPrecedence());
    EXPECT_EQ(copy->getPlainStreamMember(), plain.get());
    EXPECT_EQ(copy->getAutoFadeSetting(), settings.get());
    EXPECT_EQ(settings->getRefCount(), settingsRefs + 1);
    EXPECT_EQ(copy->getStream(), nullptr);
    EXPECT_NE(copy->getTime(), original->getTime());
    EXPECT_NE(copy->getDuration(), original->getDuration());
    EXPECT_NE(copy->getOffset(), original->getOffset());
    copy.reset();
    EXPECT_EQ(settings->getRefCount(), settingsRefs);
}

TEST(MAudioFlatTransformer, ResetAndDestructionReleaseTheLookAhead) {
    CmRef<AudioMemoryStream> clip = maftStream(44100, 1000);
    CmRef<MAutoFadeSetting> settings = maftSettings(kMaftOut, 441);
    const std::int32_t settingsRefs = settings->getRefCount();
    const std::int32_t clipRefs = clip->getRefCount();
    for (const bool viaReset : {true, false}) {
        SCOPED_TRACE(viaReset ? "reset" : "destruction");
        MaftQueue queue;
        queue.add(maftSegmentF(clip.get(), 0, 8000, 0, settings.get()));
        queue.add(maftSegmentF(clip.get(), 20000, 8000, 20000, settings.get()));
        {
            MAudioFlatTransformer transformer(&queue);
            CmRef<PEvent> first(transformer.next());
            ASSERT_TRUE(first);
            first.reset();
            // The second piece is held as the look-ahead now; the queue's two segments and
            // the look-ahead hold the settings.
            EXPECT_EQ(settings->getRefCount(), settingsRefs + 3);
            if (viaReset) {
                transformer.reset();
                EXPECT_EQ(settings->getRefCount(), settingsRefs + 2);
            }
        }
        EXPECT_EQ(settings->getRefCount(), settingsRefs + 2);
    }
    EXPECT_EQ(settings->getRefCount(), settingsRefs);
    EXPECT_EQ(clip->getRefCount(), clipRefs);
}

TEST(MAudioFlatTransformer, FadeInStopsWhereACrossfadeBegins) {
    // A piece shorter than the fade length with an automatic fade-in and crossfade: the
    // crossfade takes the last 100 frames of its 400 and 100 frames beyond, so the fade-in
    // may cover only the 300 frames before it, or the incoming audio would be lost.
    CmRef<AudioMemoryStream> outgoing = maftStream(44100, 1000);
    CmRef<AudioMemoryStream> incoming = maftStream(44100, 2000);
    CmRef<MAutoFadeSetting> settings = maftSettings(kMaftIn | kMaftCross, 441);
    MaftQueue queue;
    queue.add(maftSegmentF(outgoing.get(), 10000, 400, 5000, settings.get()));
    queue.add(maftSegmentF(incoming.get(), 10400, 8000, 5000, settings.get()));
    const auto pieces = maftRun(queue);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(maftFrames(pieces[0]->getDuration()), 500);
    const auto crossfades = maftPiecesOf(*pieces[0], "ACrossfadeStream");
    ASSERT_EQ(crossfades.size(), 1u);
    EXPECT_EQ(crossfades[0]->start, 5300);
    EXPECT_EQ(crossfades[0]->length, 201);
    EXPECT_EQ(crossfades[0]->offset, 0);
    const auto curves = maftPiecesOf(*pieces[0], "AudioCurveStream");
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0]->start, 5000);
    EXPECT_EQ(curves[0]->length, 300);
}
