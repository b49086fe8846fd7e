// What a listener hears of the stretch stream: tones keep their pitch when stretched,
// move by the pitch factor when transposed, and an unstretched, untransposed stream
// gives back its input. Sources are float sines in memory; the output is read through
// the stream's access part as a player reads it, and measured with a Hann-windowed FFT
// whose peak is refined by parabolic interpolation of the log magnitudes.

#include "vizo/source/audio/audiowarpstream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "tests/support/fft.h"
#include "vizo/source/audiofile/audiomemorystream.h"
#include "vizo/source/timeedit/twarpcontext.h"

namespace {

constexpr double kWqRate = 44100.0;
constexpr float kWqAmplitude = 0.5f;
// Two seconds of source.
constexpr std::int64_t kWqSourceFrames = 88200;
// FFT window: 0.37 s, 2.7 Hz per bin.
constexpr std::size_t kWqFftSize = 16384;

// Each channel a sum of the given tones (Hz), equal amplitudes summing to kWqAmplitude.
CmRef<AudioMemoryStream> wqSource(const std::vector<std::vector<double>>& tonesPerChannel,
                                  std::int64_t frames) {
    const auto channels = static_cast<std::int64_t>(tonesPerChannel.size());
    std::vector<std::uint8_t> block(AudioMemoryStream::kHeaderBytes +
                                    static_cast<std::size_t>(frames * channels) * sizeof(float));
    auto* samples = reinterpret_cast<float*>(block.data() + AudioMemoryStream::kHeaderBytes);
    for (std::int64_t f = 0; f < frames; ++f) {
        for (std::int64_t c = 0; c < channels; ++c) {
            const std::vector<double>& tones = tonesPerChannel[static_cast<std::size_t>(c)];
            double value = 0.0;
            for (double hz : tones)
                value += std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / kWqRate);
            samples[f * channels + c] =
                static_cast<float>(kWqAmplitude * value / static_cast<double>(tones.size()));
        }
    }
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setBinary("Data", block.data(), static_cast<Krelthorn::uint32>(block.size()), true);
    attributes->setInt("FrameCount", frames);
    attributes->setInt("Sample Size", 32);
    attributes->setInt("Channels", channels);
    attributes->setInt("Format", kSampleFormatFloat);
    attributes->setFloat("Rate", kWqRate);
    EXPECT_TRUE(stream->restoreAttributes(*attributes));
    return stream;
}

// All frames of a stream read through an access part, in reads of an odd size.
std::vector<float> wqReadAll(AudioAccessStream& access, std::int64_t frames, int channels) {
    constexpr std::int32_t kPiece = 1001;
    std::vector<float> out(static_cast<std::size_t>(frames * channels), 0.0f);
    EXPECT_EQ(access.seek(0), 0);
    for (std::int64_t at = 0; at < frames; at += kPiece) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(kPiece, frames - at));
        const std::int32_t got = access.read(want, out.data() + at * channels);
        EXPECT_EQ(got, want) << "at frame " << at;
        if (got != want) break;
    }
    return out;
}

struct WqSettings {
    double lengthFactor = 1.0;
    double pitchFactor = 1.0;
    bool throughContext = false;  // the factor as a PWarpFactor of a warp context
};

struct WqResult {
    std::int64_t length = 0;
    bool active = false;
    std::vector<float> samples;
};

// The source stretched as a clip's player sets the stream up, read completely.
WqResult wqStretch(AudioStream* source, const WqSettings& settings) {
    WqResult result;
    CmRef<AudioWarpStream> warp(new AudioWarpStream(source));
    warp->setGrainSize(1740);
    warp->setWarpPrecision(3);
    warp->setWarpOverlap(0.2);
    warp->setWarpVariance(1.0);
    warp->setPitchFactor(settings.pitchFactor);
    CmRef<PWarpFactor> factor(new PWarpFactor(settings.lengthFactor));
    CmRef<TWarpContext> context(new TWarpContext(factor.get()));
    if (!settings.throughContext) warp->setLengthFactor(settings.lengthFactor);
    EXPECT_TRUE(warp->prepare(nullptr, settings.throughContext ? context.get() : nullptr));
    result.length = warp->getFrameCount();
    result.active = warp->isActive();
    AudioAccessStream* access = warp->openAccess(kAudioAccessForReading);
    EXPECT_NE(access, nullptr);
    if (!access) return result;
    result.samples = wqReadAll(*access, result.length, source->getChannels());
    EXPECT_TRUE(access->close());
    return result;
}

// The magnitudes of the frequency bins of one channel over kWqFftSize frames from `from`, Hann windowed.
std::vector<double> wqMagnitudes(const std::vector<float>& samples, int channels, int channel,
                               std::int64_t from) {
    std::vector<std::complex<double>> data(kWqFftSize);
    for (std::size_t j = 0; j < kWqFftSize; ++j) {
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                 static_cast<double>(kWqFftSize - 1));
        const std::size_t index =
            static_cast<std::size_t>((from + static_cast<std::int64_t>(j)) * channels + channel);
        data[j] = hann * static_cast<double>(samples.at(index));
    }
    fftInPlace(data);
    std::vector<double> magnitude(kWqFftSize / 2);
    for (std::size_t k = 0; k < magnitude.size(); ++k) magnitude[k] = std::abs(data[k]);
    return magnitude;
}

// The strongest frequency (Hz) of the bins between `lowHz` and `highHz`.
double wqPeakHz(const std::vector<double>& magnitude, double lowHz, double highHz) {
    const double binHz = kWqRate / static_cast<double>(kWqFftSize);
    auto low = static_cast<std::size_t>(std::max(1.0, lowHz / binHz));
    auto high = std::min(magnitude.size() - 2, static_cast<std::size_t>(highHz / binHz));
    std::size_t best = low;
    for (std::size_t k = low; k <= high; ++k)
        if (magnitude[k] > magnitude[best]) best = k;
    const double a = std::log(magnitude[best - 1] + 1e-30);
    const double b = std::log(magnitude[best] + 1e-30);
    const double c = std::log(magnitude[best + 1] + 1e-30);
    const double denominator = a - 2.0 * b + c;
    const double delta = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return (static_cast<double>(best) + delta) * binHz;
}

// Sign changes of one channel over frames [from, to).
std::int64_t wqZeroCrossings(const std::vector<float>& samples, int channels, int channel,
                             std::int64_t from, std::int64_t to) {
    std::int64_t count = 0;
    float previous = samples[static_cast<std::size_t>(from * channels + channel)];
    for (std::int64_t f = from + 1; f < to; ++f) {
        const float value = samples[static_cast<std::size_t>(f * channels + channel)];
        if ((previous < 0.0f) != (value < 0.0f)) ++count;
        previous = value;
    }
    return count;
}

double wqRms(const std::vector<float>& samples, int channels, int channel, std::int64_t from,
             std::int64_t to) {
    double sum = 0.0;
    for (std::int64_t f = from; f < to; ++f) {
        const double value = samples[static_cast<std::size_t>(f * channels + channel)];
        sum += value * value;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// One tone per channel: 440 Hz in the first, 660 Hz in the second.
std::vector<std::vector<double>> wqTones(int channels) {
    std::vector<std::vector<double>> tones{{440.0}};
    if (channels > 1) tones.push_back({660.0});
    return tones;
}

// Checks that each channel's single tone sits at `scale` times its source frequency, at
// the start, the middle and near the end of the output.
void wqExpectTones(const WqResult& result, int channels, double scale) {
    const std::vector<std::vector<double>> tones = wqTones(channels);
    const auto size = static_cast<std::int64_t>(kWqFftSize);
    for (const double share : {0.05, 0.5, 0.9}) {
        auto from = static_cast<std::int64_t>(share * static_cast<double>(result.length));
        from = std::min(from, result.length - size);
        for (int c = 0; c < channels; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c << " window at " << from);
            const double wanted = tones[static_cast<std::size_t>(c)][0] * scale;
            const std::vector<double> magnitudes = wqMagnitudes(result.samples, channels, c, from);
            EXPECT_NEAR(wqPeakHz(magnitudes, 100.0, 4000.0), wanted, 1.0);
        }
    }
}

}  // namespace

class WarpStreamQuality : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, WarpStreamQuality, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? "Mono" : "Stereo";
                         });

namespace {

// Every tenth of a second of each channel holds its tone at the source's level: no gap,
// no doubled segment.
void wqExpectSteadyLevel(const WqResult& result, int channels) {
    const double level = kWqAmplitude / std::sqrt(2.0);
    for (int c = 0; c < channels; ++c) {
        for (std::int64_t from = 0; from + 4410 <= result.length; from += 4410) {
            const double rms = wqRms(result.samples, channels, c, from, from + 4410);
            EXPECT_GT(rms, 0.7 * level) << "channel " << c << " at frame " << from;
            EXPECT_LT(rms, 1.3 * level) << "channel " << c << " at frame " << from;
        }
    }
}

}  // namespace

TEST_P(WarpStreamQuality, StretchedAToneKeepsItsPitchAndLastsAsLongAsTheFactorSays) {
    const int channels = GetParam();
    const std::vector<std::vector<double>> tones = wqTones(channels);
    CmRef<AudioMemoryStream> source = wqSource(tones, kWqSourceFrames);
    struct Case {
        const char* label;
        double factor;
        bool throughContext;
    };
    const Case cases[] = {
        {"twice as long by the length factor", 2.0, false},
        {"twice as long by a warp factor in a context", 2.0, true},
        {"a quarter longer", 1.25, false},
        {"a quarter shorter", 0.75, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const WqResult result = wqStretch(source.get(), {c.factor, 1.0, c.throughContext});
        const auto expectedLength =
            static_cast<std::int64_t>(std::llround(c.factor * static_cast<double>(kWqSourceFrames)));
        ASSERT_EQ(result.length, expectedLength);
        ASSERT_TRUE(result.active);
        ASSERT_EQ(result.samples.size(), static_cast<std::size_t>(result.length * channels));
        wqExpectTones(result, channels, 1.0);
        wqExpectSteadyLevel(result, channels);
        for (int ch = 0; ch < channels; ++ch) {
            // As many more cycles as the factor: the tone plays for the whole new length.
            const double expected = 2.0 * tones[static_cast<std::size_t>(ch)][0] * c.factor *
                                    static_cast<double>(kWqSourceFrames) / kWqRate;
            const auto crossings = static_cast<double>(
                wqZeroCrossings(result.samples, channels, ch, 0, result.length));
            EXPECT_NEAR(crossings, expected, expected * 0.01) << "channel " << ch;
        }
    }
}

TEST_P(WarpStreamQuality, PitchTwoAtFactorOneRaisesAnOctaveAndKeepsTheDuration) {
    const int channels = GetParam();
    CmRef<AudioMemoryStream> source = wqSource(wqTones(channels), kWqSourceFrames);
    const WqResult result = wqStretch(source.get(), {1.0, 2.0, false});
    ASSERT_EQ(result.length, kWqSourceFrames);
    ASSERT_TRUE(result.active);
    ASSERT_EQ(result.samples.size(), static_cast<std::size_t>(result.length * channels));
    wqExpectTones(result, channels, 2.0);
    wqExpectSteadyLevel(result, channels);
}

TEST_P(WarpStreamQuality, FactorOneAndPitchOneGiveBackTheInput) {
    const int channels = GetParam();
    // Two tones per channel, so that a segment placed a period off would show.
    std::vector<std::vector<double>> tones{{440.0, 1013.0}};
    if (channels > 1) tones.push_back({660.0, 1571.0});
    CmRef<AudioMemoryStream> source = wqSource(tones, kWqSourceFrames);
    const WqResult result = wqStretch(source.get(), {1.0, 1.0, false});
    ASSERT_EQ(result.length, kWqSourceFrames);
    // The stretcher itself runs, not a pass-through of the source.
    ASSERT_TRUE(result.active);
    ASSERT_EQ(result.samples.size(), static_cast<std::size_t>(kWqSourceFrames * channels));
    const auto* input = reinterpret_cast<const float*>(source->getData().getData() +
                                                       AudioMemoryStream::kHeaderBytes);
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        double both = 0.0;
        double in = 0.0;
        double out = 0.0;
        for (std::int64_t f = 0; f < kWqSourceFrames; ++f) {
            const double x = input[f * channels + c];
            const double y = result.samples[static_cast<std::size_t>(f * channels + c)];
            both += x * y;
            in += x * x;
            out += y * y;
        }
        ASSERT_GT(out, 0.0);
        EXPECT_GT(both / std::sqrt(in * out), 0.99);
    }
}
