#include "vizo/source/audiofile/alsamplerateconverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using SrcConverter = ALSampleRateConverter;

// One convert call of the routine for the sample type.
template <typename T>
std::int32_t srcTestConvert(SrcConverter& src, const T* in, T* out, std::int32_t frames,
                            std::int32_t channels, bool last, std::int32_t capacity) {
    if constexpr (std::is_same_v<T, float>)
        return src.convertFloat(in, out, frames, channels, last, capacity);
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return src.convert16(in, out, frames, channels, last, capacity);
    else
        return src.convert8(in, out, frames, channels, capacity);
}

// Converts `input` (interleaved) block by block with ample output room; returns every
// frame delivered.
template <typename T>
std::vector<T> srcTestRun(SrcConverter& src, const std::vector<T>& input, std::int32_t channels,
                          const std::vector<std::int32_t>& blocks, bool lastAtEnd) {
    std::vector<T> result;
    std::size_t at = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::int32_t frames = blocks[b];
        const bool last = lastAtEnd && b + 1 == blocks.size();
        const auto room = static_cast<std::int32_t>(src.getNextMaxOutputFrames(frames, last));
        std::vector<T> out(static_cast<std::size_t>(room) * channels + 1);
        const std::int32_t got =
            srcTestConvert(src, input.data() + at, out.data(), frames, channels, last, room);
        EXPECT_LE(got, room);
        EXPECT_EQ(src.getPendingFrames(), 0);
        result.insert(result.end(), out.begin(),
                      out.begin() + static_cast<std::ptrdiff_t>(got) * channels);
        at += static_cast<std::size_t>(frames) * channels;
    }
    return result;
}

std::vector<float> srcTestRamp(std::int32_t frames) {
    std::vector<float> ramp(static_cast<std::size_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i)
        ramp[i] = static_cast<float>(i);
    return ramp;
}

std::vector<float> srcTestNoise(std::size_t samples, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> noise(samples);
    for (float& v : noise)
        v = value(engine);
    return noise;
}

// Random rates, quality, channels, blocks, `last` and output capacities (some too small,
// some exact, some zero, buffers exactly sized on the heap so the sanitizer sees a write
// one past them); what arrives, pending frames drained, must equal one call with room to
// spare. Returns the number of samples that arrived.
template <typename T>
std::size_t srcTestRandomRound(std::mt19937& engine, int round) {
    const double rates[] = {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    std::uniform_int_distribution<int> pickRate(0, 6);
    std::uniform_int_distribution<int> pickBlock(0, 300);
    std::uniform_int_distribution<int> pickCapacity(0, 4);
    const double source = rates[pickRate(engine)];
    const double destination = rates[pickRate(engine)];
    const std::int32_t quality = std::uniform_int_distribution<int>(0, 1)(engine) ? 3 : 0;
    const std::int32_t channels = std::uniform_int_distribution<int>(
        1, std::is_same_v<T, float> || (std::is_same_v<T, std::int16_t> && quality > 0) ? 3 : 2)(
        engine);
    const bool last = round % 2 == 0;
    std::vector<std::int32_t> blocks;
    std::int32_t total = 0;
    for (int b = pickBlock(engine) % 8 + 1; b > 0; --b) {
        blocks.push_back(pickBlock(engine));
        total += blocks.back();
    }
    const std::vector<float> noise =
        srcTestNoise(static_cast<std::size_t>(total) * channels, static_cast<std::uint32_t>(round));
    std::vector<T> input;
    for (float v : noise) {
        if constexpr (std::is_same_v<T, float>)
            input.push_back(v);
        else if constexpr (std::is_same_v<T, std::int16_t>)
            input.push_back(static_cast<T>(v * 32767.0f));
        else
            input.push_back(static_cast<T>((v + 1.0f) * 127.5f));
    }

    SrcConverter whole(channels, source, destination, quality);
    const std::vector<T> expected = srcTestRun(whole, input, channels, {total}, last);

    SrcConverter split(channels, source, destination, quality);
    std::vector<T> got;
    const auto convertInto = [&](const T* in, std::int32_t frames, bool isLast,
                                 std::int32_t capacity) {
        const std::int64_t most = split.getNextMaxOutputFrames(frames, isLast);
        auto out = std::make_unique<T[]>(static_cast<std::size_t>(capacity) * channels);
        const std::int32_t n =
            srcTestConvert(split, in, out.get(), frames, channels, isLast, capacity);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, capacity);
        EXPECT_LE(n, most);
        got.insert(got.end(), out.get(), out.get() + static_cast<std::ptrdiff_t>(n) * channels);
    };
    std::size_t at = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const bool isLast = last && b + 1 == blocks.size();
        const std::int64_t most = split.getNextMaxOutputFrames(blocks[b], isLast);
        const int choice = pickCapacity(engine);
        const auto capacity = static_cast<std::int32_t>(
            choice == 0   ? 0
            : choice == 1 ? most
                          : std::uniform_int_distribution<std::int64_t>(0, most)(engine));
        convertInto(input.data() + at, blocks[b], isLast, capacity);
        at += static_cast<std::size_t>(blocks[b]) * channels;
    }
    for (int guard = 0; split.getPendingFrames() > 0 && guard < 100000; ++guard)
        convertInto(nullptr, 0, false, std::uniform_int_distribution<std::int32_t>(1, 50)(engine));
    EXPECT_EQ(got, expected) << "round " << round << ": " << source << " -> " << destination
                             << " quality " << quality << " channels " << channels
                             << " sample bytes " << sizeof(T);
    return got.size();
}

}  // namespace

TEST(ALSampleRateConverter, LinearUpsamplingByTwoWaitsForTheNextBlockAtItsEnd) {
    SrcConverter src(1, 22050.0, 44100.0, 0);
    ASSERT_EQ(src.getRatio(), 0.5);
    const std::vector<float> got = srcTestRun(src, srcTestRamp(4), 1, {2, 2}, false);
    EXPECT_EQ(got, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f}));
}

TEST(ALSampleRateConverter, LinearBlockSplitsGiveWhatOneBlockGives) {
    struct Row {
        const char* label;
        double source;
        double destination;
        std::int32_t frames;
        std::vector<std::int32_t> blocks;
        std::vector<float> expected;
    };
    const std::vector<Row> rows = {
        {"ratio 1.25 in 7/6/7",
         50000.0,
         40000.0,
         20,
         {7, 6, 7},
         {1, 2.25, 3.5, 4.75, 6, 7.25, 8.5, 9.75, 11, 12.25, 13.5, 14.75, 16, 17.25, 18.5}},
        {"ratio 2.5 in 3/1/6", 25000.0, 10000.0, 10, {3, 1, 6}, {1, 3.5, 6, 8.5}},
        {"ratio 0.5 in 1/1/1/1", 22050.0, 44100.0, 4, {1, 1, 1, 1}, {0, 0.5, 1, 1.5, 2, 2.5}},
    };
    for (const Row& row : rows) {
        SrcConverter whole(1, row.source, row.destination, 0);
        SrcConverter split(1, row.source, row.destination, 0);
        const std::vector<float> one =
            srcTestRun(whole, srcTestRamp(row.frames), 1, {row.frames}, false);
        const std::vector<float> pieces =
            srcTestRun(split, srcTestRamp(row.frames), 1, row.blocks, false);
        EXPECT_EQ(one, row.expected) << row.label;
        EXPECT_EQ(pieces, row.expected) << row.label;
    }
}

TEST(ALSampleRateConverter, LinearIntegerResultsAreTruncatedTowardZero) {
    // Ratio 0.25: the quarter points between -3 and 2 are -1.75, -0.5, 0.75.
    SrcConverter src16(1, 11025.0, 44100.0, 0);
    const std::vector<std::int16_t> in16 = {-3, 2, 2};
    EXPECT_EQ(srcTestRun(src16, in16, 1, {3}, false),
              (std::vector<std::int16_t>{-3, -1, 0, 0, 2, 2, 2, 2}));
    SrcConverter src8(2, 11025.0, 44100.0, 3);  // 8-bit is linear whatever the quality
    const std::vector<std::uint8_t> in8 = {0, 255, 3, 250};
    EXPECT_EQ(srcTestRun(src8, in8, 2, {2}, false),
              (std::vector<std::uint8_t>{0, 255, 0, 253, 1, 252, 2, 251}));
}

TEST(ALSampleRateConverter, NewRatioContinuesFromTheNextPosition) {
    SrcConverter src(1, 44100.0, 44100.0, 0);
    const std::vector<float> ramp = srcTestRamp(8);
    float out[16] = {};
    ASSERT_EQ(src.convertFloat(ramp.data(), out, 4, 1, false, 16), 2);  // 1, 2
    src.setRates(22050.0, 44100.0);
    ASSERT_EQ(src.convertFloat(ramp.data() + 4, out, 4, 1, false, 16), 8);
    EXPECT_EQ(std::vector<float>(out, out + 8),
              (std::vector<float>{3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5}));
}

TEST(ALSampleRateConverter, SincAtEqualRatesReproducesTheInputWithoutDelay) {
    constexpr std::int32_t kFrames = 1000;
    const std::vector<float> input = srcTestNoise(2 * kFrames, 7);
    SrcConverter src(2, 44100.0, 44100.0, 3);
    const std::vector<float> got = srcTestRun(src, input, 2, {300, 700}, true);
    ASSERT_EQ(got.size(), input.size());
    for (std::size_t s = 0; s < input.size(); ++s)
        ASSERT_NEAR(got[s], input[s], 1e-6) << s;
}

TEST(ALSampleRateConverter, SincFollowsASineAtTheOutputTimes) {
    struct Row {
        double source;
        double destination;
    };
    for (const Row& row : {Row{44100.0, 48000.0}, Row{48000.0, 44100.0}, Row{44100.0, 22050.0},
                           Row{8000.0, 44100.0}}) {
        constexpr double kHz = 1000.0;
        const std::int32_t frames = 4000;
        std::vector<float> input(frames);
        for (std::int32_t i = 0; i < frames; ++i)
            input[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * kHz * i / row.source));
        SrcConverter src(1, row.source, row.destination, 3);
        const std::vector<float> got = srcTestRun(src, input, 1, {1500, 2500}, true);
        ASSERT_EQ(static_cast<std::int64_t>(got.size()),
                  static_cast<std::int64_t>(row.destination / row.source * frames));
        // Away from both ends (where the held first and last samples bend the curve),
        // output k lies at input time k x ratio.
        double worst = 0.0;
        const std::size_t margin = got.size() / 10;
        for (std::size_t k = margin; k + margin < got.size(); ++k) {
            const double expected = std::sin(2.0 * std::numbers::pi * kHz * k / row.destination);
            worst = std::max(worst, std::abs(got[k] - expected));
        }
        EXPECT_LT(worst, 1e-4) << row.source << " -> " << row.destination;
    }
}

TEST(ALSampleRateConverter, SincDownsamplingRemovesWhatTheNewRateCannotHold) {
    // 15 kHz at 44.1 kHz cannot exist at 22.05 kHz: without the low-pass it would fold
    // back to 7.05 kHz at full level.
    constexpr std::int32_t kFrames = 8000;
    std::vector<float> input(kFrames);
    for (std::int32_t i = 0; i < kFrames; ++i)
        input[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 15000.0 * i / 44100.0));
    SrcConverter src(1, 44100.0, 22050.0, 3);
    const std::vector<float> got = srcTestRun(src, input, 1, {kFrames}, true);
    double energy = 0.0;
    for (std::size_t k = 500; k + 500 < got.size(); ++k)
        energy += got[k] * got[k];
    const double rms = std::sqrt(energy / static_cast<double>(got.size() - 1000));
    EXPECT_LT(rms, 1e-4);
}

TEST(ALSampleRateConverter, LastEndsTheStreamAtItsExactLength) {
    struct Row {
        double source;
        double destination;
        std::int32_t channels;
        std::vector<std::int32_t> blocks;
    };
    const std::vector<Row> rows = {
        {44100.0, 48000.0, 2, {1000, 999, 1}},
        {48000.0, 44100.0, 1, {4410}},
        {96000.0, 8000.0, 1, {5000, 0}},
        {8000.0, 96000.0, 3, {10, 20, 7}},
        {44100.0, 44100.0, 1, {5}},
        {44100.0, 48000.0, 1, {0}},
    };
    for (const Row& row : rows) {
        std::int64_t frames = 0;
        for (std::int32_t b : row.blocks)
            frames += b;
        const std::vector<float> input =
            srcTestNoise(static_cast<std::size_t>(frames) * row.channels, 3);
        SrcConverter src(row.channels, row.source, row.destination, 3);
        const std::vector<float> got = srcTestRun(src, input, row.channels, row.blocks, true);
        EXPECT_EQ(
            static_cast<std::int64_t>(got.size()) / row.channels,
            static_cast<std::int64_t>(row.destination / row.source * static_cast<double>(frames)))
            << row.source << " -> " << row.destination;
    }
}

TEST(ALSampleRateConverter, RatiosOutsideTheRangeGiveNoFrames) {
    struct Row {
        double source;
        double destination;
    };
    const std::vector<float> input = srcTestNoise(1000, 5);
    for (const Row& row : {Row{1.0, 200.0}, Row{200.0, 1.0}, Row{0.0, 44100.0}, Row{44100.0, 0.0},
                           Row{-44100.0, 44100.0}, Row{std::nan(""), 44100.0}}) {
        for (std::int32_t quality : {0, 3}) {
            SrcConverter src(1, row.source, row.destination, quality);
            std::vector<float> out(100000);
            EXPECT_EQ(src.getRatio(), 0.0);
            EXPECT_EQ(src.convertFloat(input.data(), out.data(), 1000, 1, false, 100000), 0);
            EXPECT_EQ(src.convertFloat(input.data(), out.data(), 1000, 1, true, 100000), 0);
            EXPECT_EQ(src.getNextMaxOutputFrames(1000, true), 0);
        }
    }
}

TEST(ALSampleRateConverter, SixteenBitSincIsRoundedAndClamped) {
    // A full-scale step overshoots when it is interpolated (about 9 %).
    std::vector<std::int16_t> steps;
    for (int i = 0; i < 400; ++i)
        steps.push_back((i / 50) % 2 ? 32767 : -32768);
    std::vector<float> asFloat(steps.begin(), steps.end());
    SrcConverter wide(1, 22050.0, 44100.0, 3);
    SrcConverter narrow(1, 22050.0, 44100.0, 3);
    const std::vector<float> reference = srcTestRun(wide, asFloat, 1, {400}, true);
    const std::vector<std::int16_t> got = srcTestRun(narrow, steps, 1, {400}, true);
    ASSERT_EQ(got.size(), reference.size());
    bool clipped = false;
    for (std::size_t k = 0; k < got.size(); ++k) {
        const float y = reference[k];
        const float rounded = std::round(y);  // half away from zero
        const auto expected = static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
        ASSERT_EQ(got[k], expected) << k << " from " << y;
        clipped = clipped || y > 32767.0f || y < -32768.5f;
    }
    EXPECT_TRUE(clipped);
}

TEST(ALSampleRateConverter, UnsupportedChannelCountsGiveNoFrames) {
    std::vector<float> in(300, 0.25f);
    std::vector<float> out(3000);
    std::vector<std::int16_t> in16(300, 100);
    std::vector<std::int16_t> out16(3000);
    std::vector<std::uint8_t> in8(300, 100);
    std::vector<std::uint8_t> out8(3000);

    SrcConverter linear(3, 44100.0, 22050.0, 0);
    EXPECT_EQ(linear.convert16(in16.data(), out16.data(), 100, 3, false, 1000), 0);
    EXPECT_EQ(linear.convert8(in8.data(), out8.data(), 100, 3, 1000), 0);
    EXPECT_GT(linear.convertFloat(in.data(), out.data(), 100, 3, false, 1000), 0);

    SrcConverter sinc(3, 44100.0, 22050.0, 3);
    EXPECT_GT(sinc.convert16(in16.data(), out16.data(), 100, 3, false, 1000), 0);
    // A count other than the converter's own would read past the frames.
    EXPECT_EQ(sinc.convertFloat(in.data(), out.data(), 100, 2, false, 1000), 0);
    EXPECT_EQ(sinc.convertFloat(in.data(), out.data(), 100, 0, false, 1000), 0);
    EXPECT_EQ(sinc.convertFloat(in.data(), out.data(), -1, 3, false, 1000), 0);
    EXPECT_EQ(sinc.convertFloat(nullptr, out.data(), 100, 3, false, 1000), 0);
    EXPECT_EQ(sinc.convertFloat(in.data(), nullptr, 100, 3, false, 1000), 0);
}

TEST(ALSampleRateConverter, EmptyCallWithoutLastChangesNothing) {
    for (std::int32_t quality : {0, 3}) {
        const std::vector<float> input = srcTestNoise(600, 9);
        SrcConverter plain(1, 44100.0, 48000.0, quality);
        SrcConverter interrupted(1, 44100.0, 48000.0, quality);
        const std::vector<float> expected = srcTestRun(plain, input, 1, {200, 400}, true);
        const std::vector<float> got = srcTestRun(interrupted, input, 1, {200, 0, 0, 400}, true);
        EXPECT_EQ(got, expected) << quality;
    }
}

TEST(ALSampleRateConverter, EmptyLastBlockEndsTheStreamLikeALongerLastBlock) {
    // The flush holds the newest sample, not silence, whichever block carried it.
    const std::vector<float> input = srcTestNoise(2 * 300, 13);
    SrcConverter together(2, 44100.0, 8000.0, 3);
    SrcConverter apart(2, 44100.0, 8000.0, 3);
    const std::vector<float> expected = srcTestRun(together, input, 2, {300}, true);
    const std::vector<float> got = srcTestRun(apart, input, 2, {300, 0}, true);
    EXPECT_EQ(got, expected);
}

TEST(ALSampleRateConverter, ShortOutputBufferKeepsTheRestForTheNextCall) {
    SrcConverter src(1, 22050.0, 44100.0, 0);
    const std::vector<float> ramp = srcTestRamp(4);
    auto out = std::make_unique<float[]>(1);
    std::vector<float> got;
    EXPECT_EQ(src.convertFloat(ramp.data(), out.get(), 4, 1, false, 1), 1);
    got.push_back(out[0]);
    EXPECT_EQ(src.getPendingFrames(), 5);
    EXPECT_EQ(src.getNextMaxOutputFrames(0, false), 5);
    while (src.getPendingFrames() > 0) {
        ASSERT_EQ(src.convertFloat(nullptr, out.get(), 0, 1, false, 1), 1);
        got.push_back(out[0]);
    }
    EXPECT_EQ(src.convertFloat(nullptr, out.get(), 0, 1, false, 1), 0);
    EXPECT_EQ(got, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f}));
}

TEST(ALSampleRateConverter, ConversionInPlaceGivesWhatSeparateBuffersGive) {
    struct Row {
        double source;
        double destination;
        std::int32_t quality;
    };
    for (const Row& row : {Row{50000.0, 40000.0, 0}, Row{44100.0, 44100.0, 0},
                           Row{48000.0, 44100.0, 3}, Row{22050.0, 44100.0, 0}}) {
        const std::vector<float> input = srcTestNoise(2 * 700, 11);
        SrcConverter apart(2, row.source, row.destination, row.quality);
        const std::vector<float> expected = srcTestRun(apart, input, 2, {100, 250, 350}, false);

        SrcConverter inPlace(2, row.source, row.destination, row.quality);
        std::vector<float> got;
        std::size_t at = 0;
        for (std::int32_t frames : {100, 250, 350}) {
            std::vector<float> buffer(input.begin() + static_cast<std::ptrdiff_t>(at),
                                      input.begin() + static_cast<std::ptrdiff_t>(at + 2 * frames));
            const std::int32_t n =
                inPlace.convertFloat(buffer.data(), buffer.data(), frames, 2, false, frames);
            got.insert(got.end(), buffer.begin(), buffer.begin() + 2 * n);
            at += static_cast<std::size_t>(2 * frames);
        }
        float drain[2 * 64];
        while (inPlace.getPendingFrames() > 0) {
            const std::int32_t n = inPlace.convertFloat(nullptr, drain, 0, 2, false, 64);
            got.insert(got.end(), drain, drain + 2 * n);
        }
        EXPECT_EQ(got, expected) << row.source << " -> " << row.destination;
    }
}

TEST(ALSampleRateConverter, RandomBlocksAndCapacitiesNeverWritePastTheBufferAndLoseNothing) {
    std::mt19937 engine(1234);
    int withOutput = 0;
    for (int round = 0; round < 90; ++round) {
        std::size_t arrived = 0;
        switch (round % 3) {
            case 0:
                arrived = srcTestRandomRound<float>(engine, round);
                break;
            case 1:
                arrived = srcTestRandomRound<std::int16_t>(engine, round);
                break;
            default:
                arrived = srcTestRandomRound<std::uint8_t>(engine, round);
                break;
        }
        withOutput += arrived > 0 ? 1 : 0;
    }
    // Most rounds must have converted something, or the comparison proves little.
    EXPECT_GT(withOutput, 70);
}

TEST(ALSampleRateConverter, StaticOutputEstimateCoversEveryCall) {
    // The documented estimates...
    EXPECT_EQ(SrcConverter::getMaxOutputFrames(1000, 44100.0, 48000.0, 0), 1099);
    EXPECT_EQ(SrcConverter::getMaxOutputFrames(1000, 44100.0, 48000.0, 3), 1178);
    EXPECT_EQ(SrcConverter::getInputFrames(44100, 48000.0, 44100.0), 48000);
    EXPECT_EQ(SrcConverter::getMaxOutputFrames(-1, 44100.0, 48000.0, 3), 0);
    EXPECT_EQ(SrcConverter::getMaxOutputFrames(100, 0.0, 48000.0, 3), 0);
    // ...never below what one call can deliver, even where a steep drop in rate makes the
    // plain estimate round to nothing.
    struct Row {
        double source;
        double destination;
        std::int32_t quality;
    };
    for (const Row& row :
         {Row{48000.0, 960.0, 0}, Row{44100.0, 48000.0, 0}, Row{8000.0, 96000.0, 0},
          Row{48000.0, 960.0, 3}, Row{44100.0, 48000.0, 3}, Row{8000.0, 96000.0, 3}}) {
        SrcConverter src(1, row.source, row.destination, row.quality);
        const std::vector<float> input = srcTestNoise(3000, 2);
        std::size_t at = 0;
        for (std::int32_t frames : {1, 1, 7, 63, 64, 1, 500, 1, 1, 2000}) {
            const bool last = at + frames == 2639;
            const std::int64_t estimate =
                SrcConverter::getMaxOutputFrames(frames, row.source, row.destination, row.quality);
            const std::int64_t next = src.getNextMaxOutputFrames(frames, last);
            EXPECT_LE(next, estimate) << frames;
            std::vector<float> out(static_cast<std::size_t>(estimate) + 1);
            const std::int32_t n = src.convertFloat(input.data() + at, out.data(), frames, 1, last,
                                                    static_cast<std::int32_t>(estimate));
            EXPECT_LE(n, next);
            EXPECT_EQ(src.getPendingFrames(), 0);
            at += static_cast<std::size_t>(frames);
        }
    }
}

TEST(ALSampleRateConverter, BlocksLongerThanTheHistoriesContinueTheStream) {
    constexpr std::int32_t kFrames = 70000 + 3000;
    const std::vector<float> input = srcTestNoise(kFrames, 21);
    SrcConverter small(1, 44100.0, 48000.0, 3);
    SrcConverter large(1, 44100.0, 48000.0, 3);
    const std::vector<float> expected = srcTestRun(small, input, 1, {3000, 35000, 35000}, true);
    const std::vector<float> got = srcTestRun(large, input, 1, {3000, 70000}, true);
    EXPECT_EQ(got, expected);
}

TEST(ALSampleRateConverter, CloneContinuesFromTheSameState) {
    for (std::int32_t quality : {0, 3}) {
        const std::vector<float> input = srcTestNoise(2 * 900, 4);
        SrcConverter original(2, 44100.0, 48000.0, quality);
        const std::vector<float> head = srcTestRun(original, input, 2, {500}, false);
        CmRef<SrcConverter> copy(static_cast<SrcConverter*>(original.clone()));
        const std::vector<float> tail(input.begin() + 1000, input.end());
        const std::vector<float> fromOriginal = srcTestRun(original, tail, 2, {400}, true);
        const std::vector<float> fromCopy = srcTestRun(*copy, tail, 2, {400}, true);
        EXPECT_FALSE(head.empty());
        EXPECT_EQ(fromCopy, fromOriginal) << quality;
        EXPECT_EQ(copy->getTotalInput(), 900);
    }
}

TEST(ALSampleRateConverter, ResetStartsANewStream) {
    for (std::int32_t quality : {0, 3}) {
        const std::vector<float> input = srcTestNoise(400, 6);
        SrcConverter fresh(1, 48000.0, 44100.0, quality);
        SrcConverter reused(1, 48000.0, 44100.0, quality);
        const std::vector<float> expected = srcTestRun(fresh, input, 1, {400}, true);
        srcTestRun(reused, srcTestNoise(300, 1), 1, {300}, false);
        reused.reset();
        EXPECT_EQ(srcTestRun(reused, input, 1, {400}, true), expected) << quality;
    }
}

TEST(ALSampleRateConverter, QualityChoosesTheFilterLength) {
    SrcConverter src(1, 44100.0, 48000.0, 2);  // any positive request is the sinc filter
    EXPECT_EQ(src.getQuality(), 3);
    EXPECT_EQ(src.getTapsPerSide(), 64);
    src.setQuality(1);
    EXPECT_EQ(src.getTapsPerSide(), 16);
    src.setQuality(40);  // would overflow the tap count; the largest filter instead
    EXPECT_EQ(src.getTapsPerSide(), 64);
    src.setQuality(0);
    EXPECT_EQ(src.getQuality(), 0);
    EXPECT_EQ(std::string(src.getClassName()), "ALSampleRateConverter");
    EXPECT_TRUE(src.isA("CmObject"));
}

TEST(ALSampleRateConverter, SettingChangesMidStreamNeverOverrunTheGivenCapacity) {
    // Rates (up to the 0.01 and 100 ratio limits and beyond), quality, channel count and
    // resets change between calls of all three sample types; every call gets an exactly
    // sized heap block of at most the announced bound and must stay inside it.
    std::mt19937 engine(99);
    const double rates[] = {441.0,   1000.0,  8000.0,   44100.0,   48000.0,
                            96000.0, 100000.0, 4410000.0, 44100000.0};
    const auto pickRate = [&] { return rates[engine() % std::size(rates)]; };
    std::int64_t delivered = 0;
    for (int round = 0; round < 300; ++round) {
        auto channels = static_cast<std::int32_t>(1 + engine() % 3);
        SrcConverter src(channels, pickRate(), pickRate(), engine() % 2 ? 3 : 0);
        for (int step = 0; step < 30; ++step) {
            switch (engine() % 10) {
                case 0:
                    src.setRates(pickRate(), pickRate());
                    continue;
                case 1:
                    src.setQuality(static_cast<std::int32_t>(engine() % 4));
                    continue;
                case 2:
                    channels = static_cast<std::int32_t>(1 + engine() % 3);
                    src.setChannels(channels);
                    continue;
                case 3:
                    src.reset();
                    continue;
                default:
                    break;
            }
            const auto frames = static_cast<std::int32_t>(engine() % 400);
            const bool last = engine() % 4 == 0;
            const std::int64_t most = src.getNextMaxOutputFrames(frames, last);
            const auto capacity = static_cast<std::int32_t>(
                engine() % 3 == 0 ? most : static_cast<std::int64_t>(engine()) % (most + 1));
            const auto samples = static_cast<std::size_t>(frames) * channels;
            const auto room = static_cast<std::size_t>(capacity) * channels;
            std::int32_t n = 0;
            switch (engine() % 3) {
                case 0: {
                    const std::vector<float> noise = srcTestNoise(samples, engine());
                    auto in = std::make_unique<float[]>(samples);
                    std::copy(noise.begin(), noise.end(), in.get());
                    auto out = std::make_unique<float[]>(room);
                    n = src.convertFloat(in.get(), out.get(), frames, channels, last, capacity);
                    break;
                }
                case 1: {
                    auto in = std::make_unique<std::int16_t[]>(samples);
                    std::fill(in.get(), in.get() + samples, std::int16_t{32767});
                    auto out = std::make_unique<std::int16_t[]>(room);
                    n = src.convert16(in.get(), out.get(), frames, channels, last, capacity);
                    break;
                }
                default: {
                    auto in = std::make_unique<std::uint8_t[]>(samples);
                    auto out = std::make_unique<std::uint8_t[]>(room);
                    n = src.convert8(in.get(), out.get(), frames, channels, capacity);
                    break;
                }
            }
            ASSERT_GE(n, 0);
            ASSERT_LE(n, capacity) << "round " << round;
            ASSERT_LE(n, most) << "round " << round;
            delivered += n;
        }
    }
    EXPECT_GT(delivered, 0);
}
