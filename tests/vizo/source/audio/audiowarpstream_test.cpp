#include "vizo/source/audio/audiowarpstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/timeedit/twarpcontext.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr double kAwstRate = 44100.0;

// Interleaved float frames in memory; its own access stream. Reads past the end are
// short, as a file's are.
class AwstSource : public AudioStream {
public:
    AwstSource(std::vector<float> samples, int32 channelCount)
        : data(std::move(samples)), channelCount(channelCount) {}
    AudioAccessStream* createAccess(int32) override { return nullptr; }
    AudioAccessStream* openAccess(int32) override {
        ++opens;
        return &access;
    }
    int16 getChannels() override { return static_cast<int16>(channelCount); }
    int16 getFrameSize() override { return static_cast<int16>(4 * channelCount); }
    int32 getFrameFormat() override { return kFrameFormatInterleaved; }
    int32 getSampleFormat() override { return kSampleFormatFloat; }
    int16 getSampleSize() override { return 32; }
    float getSampleRate() override { return static_cast<float>(kAwstRate); }
    int64 getFrameCount() override { return static_cast<int64>(data.size()) / channelCount; }

    int32 opens = 0;

private:
    class Access : public AudioAccessStream {
    public:
        explicit Access(AwstSource& owner) : AudioAccessStream(&owner), owner(owner) {}
        int32 read(int32 count, void* buffer) override {
            const int64 frames = owner.getFrameCount();
            const int64 n = std::clamp<int64>(frames - at, 0, count);
            std::copy_n(owner.data.begin() + at * owner.channelCount, n * owner.channelCount,
                        static_cast<float*>(buffer));
            at += n;
            return static_cast<int32>(n);
        }
        int32 write(int32, const void*) override { return kAudioAccessFailed; }
        int64 seek(int64 frame) override { return at = std::max<int64>(0, frame); }
        int64 tell() override { return at; }
        void release() override {}

    private:
        AwstSource& owner;
        int64 at = 0;
    };

    std::vector<float> data;
    int32 channelCount;
    Access access{*this};
};

// Channel c of frame f: a sine of frequencies[c].
std::vector<float> awstSine(int64 frames, const std::vector<double>& frequencies, double gain = 0.5) {
    const auto ch = static_cast<int64>(frequencies.size());
    std::vector<float> out(static_cast<std::size_t>(frames * ch));
    for (int64 f = 0; f < frames; ++f)
        for (int64 c = 0; c < ch; ++c)
            out[static_cast<std::size_t>(f * ch + c)] = static_cast<float>(
                gain * std::sin(2.0 * std::numbers::pi * frequencies[static_cast<std::size_t>(c)] *
                                static_cast<double>(f) / kAwstRate));
    return out;
}

CmRef<AwstSource> awstSource(std::vector<float> samples, int32 channels) {
    return CmRef<AwstSource>(new AwstSource(std::move(samples), channels));
}

// Reads `frames` frames through the access part in pieces of `chunk`.
std::vector<float> awstRead(AudioAccessStream& access, int64 frames, int32 channels, int32 chunk = 1000) {
    std::vector<float> out(static_cast<std::size_t>(frames * channels), -7.0F);
    int64 done = 0;
    while (done < frames) {
        const auto n = static_cast<int32>(std::min<int64>(chunk, frames - done));
        const int32 got = access.read(n, out.data() + done * channels);
        EXPECT_EQ(got, n);
        if (got != n) break;
        done += n;
    }
    return out;
}

// Frequency of channel `channel` between frames from..to, by rising zero crossings.
double awstFrequency(const std::vector<float>& samples, int32 channels, int32 channel, int64 from, int64 to) {
    int64 firstCrossing = -1;
    int64 lastCrossing = -1;
    int64 crossings = 0;
    for (int64 f = from + 1; f < to; ++f) {
        const float a = samples[static_cast<std::size_t>((f - 1) * channels + channel)];
        const float b = samples[static_cast<std::size_t>(f * channels + channel)];
        if (a < 0.0F && b >= 0.0F) {
            if (firstCrossing < 0) firstCrossing = f;
            lastCrossing = f;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return static_cast<double>(crossings - 1) * kAwstRate / static_cast<double>(lastCrossing - firstCrossing);
}

double awstRms(const std::vector<float>& samples, int32 channels, int64 from, int64 to) {
    double sum = 0.0;
    for (int64 i = from * channels; i < to * channels; ++i)
        sum += static_cast<double>(samples[static_cast<std::size_t>(i)]) * samples[static_cast<std::size_t>(i)];
    return to > from ? std::sqrt(sum / static_cast<double>((to - from) * channels)) : 0.0;
}

// A stream on the source with the settings the clips use, opened for reading.
struct AwstOpened {
    CmRef<AwstSource> source;
    CmRef<AudioWarpStream> stream;
    AudioAccessStream* access = nullptr;

    AwstOpened(std::vector<float> samples, int32 channels, double lengthFactor, double pitch = 1.0)
        : source(awstSource(std::move(samples), channels)), stream(new AudioWarpStream(source.get())) {
        stream->setGrainSize(1740);
        stream->setWarpPrecision(3);
        stream->setWarpOverlap(0.2);
        stream->setWarpVariance(1.0);
        stream->setPitchFactor(pitch);
        stream->setLengthFactor(lengthFactor);
    }
    bool open(TWarpContext* context = nullptr) {
        if (!stream->prepare(nullptr, context)) return false;
        access = stream->openAccess(kAudioAccessForReading);
        return access != nullptr;
    }
    ~AwstOpened() {
        if (access) access->close();
    }
};

// ---------------------------------------------------------------- settings

TEST(AudioWarpStreamTest, GrainSizeClampsAndSetsBlockAndOverlap) {
    struct Case {
        int32 grain;
        int32 expectedGrain;
        int32 expectedBlock;
        int32 expectedOverlap;
    };
    // A fresh stream's overlap is 0.2 of the default block (696); one above the new
    // grain is replaced by 0.2 of the new block.
    const Case cases[] = {
        {0, 1740, 3480, 696},
        {100, 222, 444, 88},
        {9000, 7500, 15000, 696},
        {-5, 222, 444, 88},
        {2000, 2000, 4000, 696},
    };
    for (const Case& c : cases) {
        CmRef<AudioWarpStream> stream(new AudioWarpStream(static_cast<AudioStream*>(nullptr)));
        EXPECT_EQ(stream->getBlockSize(), 1024);
        stream->setGrainSize(c.grain);
        EXPECT_EQ(stream->getGrainSize(), c.expectedGrain) << c.grain;
        EXPECT_EQ(stream->getBlockSize(), c.expectedBlock) << c.grain;
        EXPECT_EQ(stream->getOverlap(), c.expectedOverlap) << c.grain;
    }
}

TEST(AudioWarpStreamTest, GrainSizeKeepsAnOverlapThatFits) {
    CmRef<AudioWarpStream> stream(new AudioWarpStream(static_cast<AudioStream*>(nullptr)));
    stream->setGrainSize(1740);
    stream->setWarpOverlap(0.1);
    EXPECT_EQ(stream->getOverlap(), 348);
    stream->setGrainSize(2000);
    EXPECT_EQ(stream->getOverlap(), 348);
}

TEST(AudioWarpStreamTest, PrecisionOverlapAndVarianceFallBackOutsideTheirRanges) {
    CmRef<AudioWarpStream> stream(new AudioWarpStream(static_cast<AudioStream*>(nullptr)));
    stream->setGrainSize(1740);
    struct PrecisionCase {
        int32 value;
        int32 expected;
    };
    for (const PrecisionCase& c : {PrecisionCase{0, 3}, PrecisionCase{31, 3}, PrecisionCase{1, 1},
                                   PrecisionCase{30, 30}, PrecisionCase{-2, 3}}) {
        stream->setWarpPrecision(c.value);
        EXPECT_EQ(stream->getPrecision(), c.expected) << c.value;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct ShareCase {
        double share;
        int32 overlap;
        int32 variance;
    };
    for (const ShareCase& c : {ShareCase{0.1, 348, 174}, ShareCase{0.0, 696, 0}, ShareCase{0.6, 696, 1044},
                               ShareCase{-1.0, 696, 1740}, ShareCase{2.0, 696, 1740}, ShareCase{nan, 696, 1740},
                               ShareCase{1e300, 696, 1740}}) {
        stream->setWarpOverlap(c.share);
        stream->setWarpVariance(c.share);
        EXPECT_EQ(stream->getOverlap(), c.overlap) << c.share;
        EXPECT_EQ(stream->getVariance(), c.variance) << c.share;
    }
}

TEST(AudioWarpStreamTest, PitchLengthAndRangeSettersRefuseBadValues) {
    CmRef<AudioWarpStream> stream(new AudioWarpStream(static_cast<AudioStream*>(nullptr)));
    struct PitchCase {
        double value;
        double expected;
    };
    for (const PitchCase& c : {PitchCase{0.1, 0.2}, PitchCase{8.0, 5.0}, PitchCase{1.5, 1.5},
                               PitchCase{std::numeric_limits<double>::quiet_NaN(), 1.5},
                               PitchCase{-std::numeric_limits<double>::infinity(), 0.2}}) {
        stream->setPitchFactor(c.value);
        EXPECT_EQ(stream->getPitchFactor(), c.expected) << c.value;
    }
    stream->setLengthFactor(2.0);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        stream->setLengthFactor(bad);
        EXPECT_EQ(stream->getLengthFactor(), 2.0) << bad;
    }
    EXPECT_EQ(stream->getRangeStart(), -1);
    stream->setRange(100, 200);
    stream->setRange(300, 300);
    stream->setRange(400, 350);
    stream->setRange(-1, 50);
    EXPECT_EQ(stream->getRangeStart(), 100);
    EXPECT_EQ(stream->getRangeEnd(), 200);
}

TEST(AudioWarpStreamTest, FadeTableRisesFromZeroToOne) {
    auto source = awstSource(awstSine(10000, {440.0}), 1);
    CmRef<AudioWarpStream> stream(new AudioWarpStream(source.get()));
    ASSERT_TRUE(stream->prepare(nullptr, nullptr));
    const float* fade = stream->getFadeTable();
    EXPECT_EQ(fade[0], 0.0F);
    EXPECT_FLOAT_EQ(fade[AudioWarpStreamBase::kFadeLength - 1], 1.0F);
    for (int32 i = 1; i < AudioWarpStreamBase::kFadeLength; ++i) EXPECT_GT(fade[i], fade[i - 1]) << i;
    EXPECT_NEAR(fade[40], std::pow(std::sin(40.0 * std::numbers::pi / 158.0), 2.0), 1e-6);
}

// ---------------------------------------------------------------- length and reads

TEST(AudioWarpStreamTest, FactorGivesLengthAndExactlyThatManyFramesThenSilence) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.5);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.stream->getLength(), 66150);
    EXPECT_EQ(s.stream->getFrameCount(), 66150);
    EXPECT_TRUE(s.stream->isActive());
    EXPECT_EQ(s.stream->getRangeStart(), 0);
    EXPECT_EQ(s.stream->getRangeEnd(), 66150);

    const std::vector<float> out = awstRead(*s.access, 66150, 1, 1000);
    EXPECT_EQ(s.access->tell(), 66150);
    // The output buffer holds 12 blocks of the prepared block (2 x 2610 frames).
    EXPECT_EQ(s.stream->getBufferFrames(), 12 * 5220);
    EXPECT_GE(s.stream->getBufferBytes(), std::size_t{12 * 5220 * 4});
    // No gap anywhere: every block of 2048 frames carries the sine (RMS of 0.5 / sqrt 2).
    for (int64 from = 0; from + 2048 <= 66150; from += 2048)
        EXPECT_GT(awstRms(out, 1, from, from + 2048), 0.25) << from;
    EXPECT_GT(awstRms(out, 1, 66150 - 500, 66150), 0.25);

    const std::vector<float> after = awstRead(*s.access, 5000, 1, 1000);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0F; }));
    EXPECT_EQ(s.access->tell(), 66150);
}

TEST(AudioWarpStreamTest, WarpFactorOfTheContextGivesTheLength) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.0);
    CmRef<PWarpFactor> factor(new PWarpFactor(1.5));
    CmRef<TWarpContext> context(new TWarpContext(factor.get()));
    ASSERT_TRUE(s.open(context.get()));
    EXPECT_EQ(s.stream->getLength(), 66150);
    EXPECT_DOUBLE_EQ(s.stream->getLengthFactor(), 1.5);
    EXPECT_EQ(context->getDomain().getType(), TTimeDomain::kSamples);
    EXPECT_DOUBLE_EQ(s.stream->mapToSource(66150.0), 44100.0);
    EXPECT_DOUBLE_EQ(s.stream->mapToSource(30000.0), 20000.0);
    // Beyond the map: its last source frame.
    EXPECT_DOUBLE_EQ(s.stream->mapToSource(90000.0), 44100.0);
}

TEST(AudioWarpStreamTest, ZeroWarpFactorPassesThroughAsFactorOne) {
    AwstOpened s(awstSine(20000, {440.0}), 1, 2.0);
    CmRef<PWarpFactor> factor(new PWarpFactor(0.0));
    CmRef<TWarpContext> context(new TWarpContext(factor.get()));
    ASSERT_TRUE(s.open(context.get()));
    EXPECT_EQ(s.stream->getLength(), 20000);
    EXPECT_DOUBLE_EQ(s.stream->mapToSource(10000.0), 10000.0);
}

TEST(AudioWarpStreamTest, WarpTabsBuildTheMap) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.0);
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale());
    scale->addTab(new PWarpTab(0.0, 0.0));
    scale->addTab(new PWarpTab(22050.0, 44100.0));
    scale->addTab(new PWarpTab(44100.0, 55125.0));
    CmRef<TWarpContext> context(new TWarpContext(scale.get()));
    ASSERT_TRUE(s.open(context.get()));
    EXPECT_EQ(s.stream->getLength(), 55125);
    EXPECT_DOUBLE_EQ(s.stream->mapToSource(0.0), 0.0);
    EXPECT_DOUBLE_EQ(s.stream->mapToSource(22050.0), 11025.0);
    EXPECT_DOUBLE_EQ(s.stream->mapToSource(44100.0), 22050.0);
    EXPECT_DOUBLE_EQ(s.stream->mapToSource(49612.5), 33075.0);
    const std::vector<float> out = awstRead(*s.access, 55125, 1, 4096);
    // The first half is stretched twice, the second compressed: the pitch stays.
    EXPECT_NEAR(awstFrequency(out, 1, 0, 5000, 40000), 440.0, 3.0);
    EXPECT_NEAR(awstFrequency(out, 1, 0, 46000, 53000), 440.0, 3.0);
}

TEST(AudioWarpStreamTest, ReadsBeforeTheRangeStartAreSilent) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.5);
    s.stream->setRange(10000, 50000);
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.stream->isActive());
    // The position moves by the frames delivered, not to the range start.
    const std::vector<float> first = awstRead(*s.access, 4000, 1, 4000);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](float v) { return v == 0.0F; }));
    EXPECT_EQ(s.access->tell(), 4000);
    const std::vector<float> second = awstRead(*s.access, 8000, 1, 8000);
    EXPECT_TRUE(std::all_of(second.begin(), second.begin() + 6000, [](float v) { return v == 0.0F; }));
    EXPECT_GT(awstRms(second, 1, 6000, 8000), 0.25);
    EXPECT_EQ(s.access->tell(), 12000);
    // After the range's end: silence.
    s.access->seek(49000);
    const std::vector<float> tail = awstRead(*s.access, 3000, 1, 3000);
    EXPECT_GT(awstRms(tail, 1, 0, 900), 0.1);
    EXPECT_TRUE(std::all_of(tail.begin() + 1000, tail.end(), [](float v) { return v == 0.0F; }));
}

TEST(AudioWarpStreamTest, UnityFactorReproducesTheSource) {
    const std::vector<float> input = awstSine(30000, {440.0});
    AwstOpened s(input, 1, 1.0);
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.stream->isActive());
    const std::vector<float> out = awstRead(*s.access, 30000, 1, 777);
    double xy = 0.0;
    double xx = 0.0;
    double yy = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        xy += static_cast<double>(out[i]) * input[i];
        xx += static_cast<double>(input[i]) * input[i];
        yy += static_cast<double>(out[i]) * out[i];
    }
    EXPECT_GT(xy / std::sqrt(xx * yy), 0.99);
}

TEST(AudioWarpStreamTest, StretchKeepsPitchPerChannel) {
    AwstOpened s(awstSine(44100, {440.0, 660.0}), 2, 2.0);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.stream->getLength(), 88200);
    const std::vector<float> out = awstRead(*s.access, 88200, 2, 3000);
    EXPECT_NEAR(awstFrequency(out, 2, 0, 2000, 86000), 440.0, 1.0);
    EXPECT_NEAR(awstFrequency(out, 2, 1, 2000, 86000), 660.0, 1.0);
    for (int64 from = 0; from + 4096 <= 88200; from += 4096)
        EXPECT_GT(awstRms(out, 2, from, from + 4096), 0.25) << from;
}

TEST(AudioWarpStreamTest, PitchFactorTransposesWithoutChangingTheLength) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.0, 2.0);
    ASSERT_TRUE(s.open());
    EXPECT_TRUE(s.stream->hasResampler());
    EXPECT_EQ(s.stream->getLength(), 44100);
    const std::vector<float> out = awstRead(*s.access, 44100, 1, 1024);
    EXPECT_NEAR(awstFrequency(out, 1, 0, 2000, 42000), 880.0, 2.0);
    for (int64 from = 0; from + 2048 <= 44100; from += 2048)
        EXPECT_GT(awstRms(out, 1, from, from + 2048), 0.2) << from;
    const std::vector<float> after = awstRead(*s.access, 1000, 1);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0F; }));
}

TEST(AudioWarpStreamTest, PreparingAgainFollowsANewPitch) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.0, 2.0);
    ASSERT_TRUE(s.open());
    s.stream->setPitchFactor(1.5);
    ASSERT_TRUE(s.stream->prepare(nullptr, nullptr));
    s.access->seek(0);
    const std::vector<float> out = awstRead(*s.access, 44100, 1, 1024);
    EXPECT_NEAR(awstFrequency(out, 1, 0, 2000, 42000), 660.0, 2.0);
}

TEST(AudioWarpStreamTest, PreparingAgainDoesNotScaleTheGrainTwice) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.5);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.stream->getGrainSize(), 2610);
    ASSERT_TRUE(s.stream->prepare(nullptr, nullptr));
    EXPECT_EQ(s.stream->getGrainSize(), 2610);
    EXPECT_EQ(s.stream->getBlockSize(), 5220);
    EXPECT_EQ(s.stream->getOverlap(), 1044);
    EXPECT_EQ(s.stream->getHop(), 4176);
    EXPECT_EQ(s.stream->getVariance(), 2610);
}

TEST(AudioWarpStreamTest, SettingsChangedWhilePreparedWaitForTheNextPrepare) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.5);
    ASSERT_TRUE(s.open());
    awstRead(*s.access, 10000, 1, 2000);
    // The window and segments were built for the prepared overlap: reading on must not
    // use the new one.
    s.stream->setGrainSize(4000);
    s.stream->setWarpOverlap(0.45);
    s.stream->setWarpVariance(0.1);
    EXPECT_EQ(s.stream->getGrainSize(), 2610);
    EXPECT_EQ(s.stream->getOverlap(), 1044);
    const std::vector<float> more = awstRead(*s.access, 30000, 1, 3000);
    EXPECT_GT(awstRms(more, 1, 0, 30000), 0.3);
    ASSERT_TRUE(s.stream->prepare(nullptr, nullptr));
    EXPECT_EQ(s.stream->getGrainSize(), 6000);
    EXPECT_EQ(s.stream->getOverlap(), 5400);
    EXPECT_EQ(s.stream->getVariance(), 600);
    EXPECT_EQ(s.access->tell(), 40000);
    const std::vector<float> rest = awstRead(*s.access, 26150, 1, 3000);
    EXPECT_GT(awstRms(rest, 1, 0, 26150), 0.25);
}

TEST(AudioWarpStreamTest, TransposedRangeBeginsAndEndsOnThePlainSource) {
    const std::vector<float> input = awstSine(44100, {440.0});
    AwstOpened s(input, 1, 1.0, 2.0);
    s.stream->setRange(1000, 40000);
    ASSERT_TRUE(s.open());
    s.access->seek(1000);
    const std::vector<float> head = awstRead(*s.access, 4, 1, 4);
    // Fade value 0 at the range start: the source frame the map gives (1000).
    EXPECT_FLOAT_EQ(head[0], input[1000]);
}

TEST(AudioWarpStreamTest, SeekAndTellAgree) {
    const std::vector<float> input = awstSine(44100, {440.0, 550.0});
    AwstOpened reference(input, 2, 1.3);
    ASSERT_TRUE(reference.open());
    const std::vector<float> whole = awstRead(*reference.access, 20000, 2, 1500);

    AwstOpened s(input, 2, 1.3);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.access->tell(), 0);
    awstRead(*s.access, 5000, 2, 1500);
    EXPECT_EQ(s.access->tell(), 5000);
    // Backwards: the analysed segments stay, so the audio is the same.
    EXPECT_EQ(s.access->seek(2000), 2000);
    EXPECT_EQ(s.access->tell(), 2000);
    std::vector<float> again = awstRead(*s.access, 3000, 2, 1000);
    for (std::size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i], whole[4000 + i]) << i;
    // Forward inside the buffer.
    EXPECT_EQ(s.access->seek(5100), 5100);
    EXPECT_EQ(s.access->tell(), 5100);
    again = awstRead(*s.access, 100, 2, 100);
    for (std::size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i], whole[10200 + i]) << i;
    // A negative position changes nothing.
    EXPECT_EQ(s.access->seek(-5), 5200);
    // Far forward and back again.
    EXPECT_EQ(s.access->seek(19000), 19000);
    again = awstRead(*s.access, 1000, 2, 1000);
    EXPECT_GT(awstRms(again, 2, 0, 1000), 0.25);
    EXPECT_EQ(s.access->tell(), 20000);
}

TEST(AudioWarpStreamTest, WriteAccessIsRefused) {
    auto source = awstSource(awstSine(10000, {440.0}), 1);
    CmRef<AudioWarpStream> stream(new AudioWarpStream(source.get()));
    ASSERT_TRUE(stream->prepare(nullptr, nullptr));
    EXPECT_EQ(stream->openAccess(kAudioAccessWrite), nullptr);
    EXPECT_EQ(stream->openAccess(kAudioAccessForReadWrite), nullptr);
    EXPECT_EQ(stream->getAccessor(), nullptr);
    EXPECT_EQ(stream->createAccess(kAudioAccessForReading), nullptr);
}

TEST(AudioWarpStreamTest, WithoutAccessorReadsAndSeeksFail) {
    auto source = awstSource(awstSine(10000, {440.0}), 1);
    CmRef<AudioWarpStream> stream(new AudioWarpStream(source.get()));
    ASSERT_TRUE(stream->prepare(nullptr, nullptr));
    float buffer[16] = {};
    EXPECT_EQ(stream->read(16, buffer), -1);
    EXPECT_EQ(stream->seek(10), -1);
    EXPECT_FALSE(stream->closeAccess());
    EXPECT_FALSE(stream->fill());
}

TEST(AudioWarpStreamTest, WithoutSourceNothingOpens) {
    CmRef<AudioWarpStream> stream(new AudioWarpStream(static_cast<AudioStream*>(nullptr)));
    EXPECT_TRUE(stream->prepare(nullptr, nullptr));
    EXPECT_EQ(stream->getLength(), 0);
    EXPECT_FALSE(stream->isActive());
    EXPECT_EQ(stream->openAccess(kAudioAccessForReading), nullptr);
}

TEST(AudioWarpStreamTest, LastCloseDropsTheAccessor) {
    AwstOpened s(awstSine(20000, {440.0}), 1, 1.2);
    ASSERT_TRUE(s.open());
    AudioAccessStream* second = s.stream->openAccess(kAudioAccessForReading);
    ASSERT_EQ(second, s.access);
    EXPECT_EQ(s.source->opens, 1);
    EXPECT_TRUE(second->close());
    ASSERT_NE(s.stream->getAccessor(), nullptr);
    float buffer[100];
    EXPECT_EQ(s.access->read(100, buffer), 100);
    EXPECT_TRUE(s.access->close());
    s.access = nullptr;
    EXPECT_EQ(s.stream->getAccessor(), nullptr);
    EXPECT_EQ(s.stream->getBufferFrames(), 0);
    EXPECT_EQ(s.stream->read(100, buffer), -1);
    EXPECT_FALSE(s.stream->closeAccess());
}

TEST(AudioWarpStreamTest, StreamOnAnAccessorReadsThroughIt) {
    auto source = awstSource(awstSine(44100, {440.0}), 1);
    CmRef<AudioAccessor> accessor(new AudioAccessor(source.get(), kAudioAccessForReading, 1));
    ASSERT_TRUE(accessor->isOpen());
    CmRef<AudioWarpStream> stream(new AudioWarpStream(accessor.get()));
    EXPECT_EQ(stream->getSource(), source.get());
    stream->setLengthFactor(1.5);
    ASSERT_TRUE(stream->prepare(nullptr, nullptr));
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    const std::vector<float> out = awstRead(*access, 66150, 1, 5000);
    EXPECT_GT(awstRms(out, 1, 60000, 66150), 0.25);
    EXPECT_TRUE(access->close());
    // The caller's reference remains: the accessor is not dropped by the stream.
    EXPECT_EQ(stream->getAccessor(), accessor.get());
}

// ---------------------------------------------------------------- pass-through

TEST(AudioWarpStreamTest, TinyRangesPassTheSourceThrough) {
    const std::vector<float> input = awstSine(44100, {440.0});
    for (int64 frames = 1; frames <= 4; ++frames) {
        for (double pitch : {1.0, 2.0}) {
            AwstOpened s(input, 1, 1.0, pitch);
            s.stream->setRange(100, 100 + frames);
            ASSERT_TRUE(s.open()) << frames;
            EXPECT_FALSE(s.stream->isActive()) << frames;
            EXPECT_GE(s.stream->getGrainSize(), 1) << frames;
            EXPECT_EQ(s.access->seek(100), 100);
            std::vector<float> out(8, -1.0F);
            EXPECT_EQ(s.access->read(8, out.data()), 8);
            for (int32 i = 0; i < 8; ++i) EXPECT_EQ(out[i], input[100 + i]) << frames << " " << i;
            EXPECT_EQ(s.access->tell(), 108);
        }
    }
}

TEST(AudioWarpStreamTest, ShortSourcesPassThrough) {
    // 1000 source frames stretched tenfold: shorter than one hop of the grain prepare picks.
    const std::vector<float> input = awstSine(1000, {440.0});
    AwstOpened s(input, 1, 10.0);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.stream->getLength(), 10000);
    EXPECT_FALSE(s.stream->isActive());
    std::vector<float> out(1200, -1.0F);
    EXPECT_EQ(s.access->read(1200, out.data()), 1000);
    for (int32 i = 0; i < 1000; ++i) ASSERT_EQ(out[i], input[i]) << i;

    // A range shorter than the block in force passes through as well.
    AwstOpened shortRange(awstSine(44100, {440.0}), 1, 1.0);
    shortRange.stream->setRange(0, 3000);
    ASSERT_TRUE(shortRange.open());
    EXPECT_FALSE(shortRange.stream->isActive());
}

TEST(AudioWarpStreamTest, RangeJustLongerThanTheBlockStretches) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.0);
    s.stream->setRange(0, 3480);
    ASSERT_TRUE(s.open());
    EXPECT_TRUE(s.stream->isActive());
    // The grain shrinks to a fifth of the range.
    EXPECT_EQ(s.stream->getGrainSize(), 696);
    const std::vector<float> out = awstRead(*s.access, 4000, 1, 500);
    EXPECT_GT(awstRms(out, 1, 0, 3480), 0.3);
    EXPECT_TRUE(std::all_of(out.begin() + 3480, out.end(), [](float v) { return v == 0.0F; }));
}

TEST(AudioWarpStreamTest, DegenerateWarpScalesPassThrough) {
    // One tab maps every output frame to one source frame: nothing to stretch.
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.0);
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale());
    scale->addTab(new PWarpTab(1000.0, 480.0));
    CmRef<TWarpContext> context(new TWarpContext(scale.get()));
    ASSERT_TRUE(s.open(context.get()));
    EXPECT_FALSE(s.stream->isActive());
    std::vector<float> out(64);
    EXPECT_EQ(s.access->read(64, out.data()), 64);
}

// ---------------------------------------------------------------- settings at the edges

TEST(AudioWarpStreamTest, FinePrecisionInMonoStillAdvances) {
    AwstOpened s(awstSine(30000, {440.0}), 1, 1.3);
    s.stream->setWarpPrecision(1);
    ASSERT_TRUE(s.open());
    const std::vector<float> out = awstRead(*s.access, 39000, 1, 4096);
    EXPECT_NEAR(awstFrequency(out, 1, 0, 1000, 38000), 440.0, 2.0);
}

TEST(AudioWarpStreamTest, ExtremeSettingsReadToTheEnd) {
    struct Case {
        double factor;
        double pitch;
        int32 grain;
        int64 frames;
    };
    // Transposing up five times needs a source of more than five hops.
    for (const Case& c : {Case{0.3, 1.0, 222, 20000}, Case{4.0, 1.0, 7500, 80000}, Case{1.0, 0.2, 1740, 12000},
                          Case{1.0, 5.0, 1740, 80000}, Case{2.5, 0.5, 300, 8000}}) {
        AwstOpened s(awstSine(c.frames, {300.0, 500.0}), 2, c.factor, c.pitch);
        s.stream->setGrainSize(c.grain);
        ASSERT_TRUE(s.open()) << c.factor;
        EXPECT_TRUE(s.stream->isActive()) << c.factor << " " << c.pitch;
        const int64 length = s.stream->getLength();
        EXPECT_EQ(length, static_cast<int64>(static_cast<double>(c.frames) * c.factor + 0.5));
        const std::vector<float> out = awstRead(*s.access, length + 500, 2, 2500);
        EXPECT_GT(awstRms(out, 2, length / 4, length / 2), 0.1) << c.factor << " " << c.pitch;
        EXPECT_TRUE(std::all_of(out.begin() + length * 2, out.end(), [](float v) { return v == 0.0F; }));
    }
}

TEST(AudioWarpStreamTest, LargeStretchOfAShortClipPlaysToTheEnd) {
    // Fourfold: the tail that ends on the source's last frame must not reach back before
    // the source's start, or the render would stop there. Under such a stretch the last
    // searched segment runs out of source shortly before the tail takes over: a short
    // dip is left.
    AwstOpened s(awstSine(44100, {440.0}), 1, 4.0);
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.stream->isActive());
    for (int32 i = 0; i < s.stream->getSegmentTotal(); ++i)
        EXPECT_GE(s.stream->getSegmentSource(i), AudioWarpStream::kUnanalysed) << i;
    const std::vector<float> out = awstRead(*s.access, 176400, 1, 4096);
    EXPECT_EQ(s.access->tell(), 176400);
    int32 sounding = 0;
    int32 blocks = 0;
    for (int64 from = 0; from + 4096 <= 176400; from += 4096, ++blocks)
        if (awstRms(out, 1, from, from + 4096) > 0.2) ++sounding;
    EXPECT_GE(sounding, blocks - 3);
    EXPECT_GT(awstRms(out, 1, 176400 - 2000, 176400), 0.25);
}

TEST(AudioWarpStreamTest, CloneCopiesSettingsAndRangeButNotTheBuffers) {
    AwstOpened s(awstSine(44100, {440.0}), 1, 1.5, 1.25);
    s.stream->setGrainSize(2000);
    s.stream->setWarpPrecision(5);
    s.stream->setRange(100, 60000);
    ASSERT_TRUE(s.open());
    CmRef<CmObject> copyObject(s.stream->clone());
    ASSERT_TRUE(copyObject && copyObject->isA("AudioWarpStream"));
    auto* copy = static_cast<AudioWarpStream*>(copyObject.get());
    EXPECT_EQ(copy->getPrecision(), 5);
    EXPECT_DOUBLE_EQ(copy->getPitchFactor(), 1.25);
    EXPECT_DOUBLE_EQ(copy->getLengthFactor(), 1.5);
    EXPECT_EQ(copy->getRangeStart(), 100);
    EXPECT_EQ(copy->getRangeEnd(), 60000);
    EXPECT_FALSE(copy->isPrepared());
    EXPECT_EQ(copy->getAccessor(), nullptr);
    EXPECT_EQ(copy->getBufferFrames(), 0);
    EXPECT_FALSE(copy->hasResampler());
    EXPECT_EQ(copy->getSource(), s.source.get());

    // Prepared on its own, the copy plays what the original plays.
    ASSERT_TRUE(copy->prepare(nullptr, nullptr));
    AudioAccessStream* copyAccess = copy->openAccess(kAudioAccessForReading);
    ASSERT_NE(copyAccess, nullptr);
    const std::vector<float> a = awstRead(*s.access, 20000, 1, 1000);
    const std::vector<float> b = awstRead(*copyAccess, 20000, 1, 1000);
    EXPECT_EQ(a, b);
    copyAccess->close();
}

}  // namespace
