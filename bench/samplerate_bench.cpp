// Band-limited rate conversion of stereo float frames from 44.1 to 48 kHz, streamed in
// blocks of 1024 input frames: the project's converter (quality 3, 64 taps per side)
// against an outside resampler's medium-quality sinc converter, and a memcpy of the same
// input bytes as the floor. Each benchmark reports input frames per second
// ("frames_per_second"). The counters "vs_libsamplerate" and "vs_memcpy" of the
// project's benchmark divide its frames per second by the other two's, measured back to
// back after the timed loop on the same data.

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "vizo/source/audiofile/alsamplerateconverter.h"

namespace {

constexpr std::int32_t kRateBenchChannels = 2;
constexpr std::int32_t kRateBenchBlock = 1024;
constexpr std::int32_t kRateBenchBlocks = 64;  // cycled through
constexpr double kRateBenchFrom = 44100.0;
constexpr double kRateBenchTo = 48000.0;
constexpr std::int32_t kRateBenchCheckBlocks = 2000;

const std::vector<float>& rateBenchInput() {
    static const std::vector<float> input = [] {
        std::vector<float> samples(static_cast<std::size_t>(kRateBenchBlock) * kRateBenchBlocks *
                                   kRateBenchChannels);
        for (std::size_t i = 0; i < samples.size() / kRateBenchChannels; ++i) {
            const double t = static_cast<double>(i) / kRateBenchFrom;
            samples[2 * i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
            samples[2 * i + 1] =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 3000.0 * t));
        }
        return samples;
    }();
    return input;
}

const float* rateBenchBlock(std::int64_t index) {
    return rateBenchInput().data() +
           (index % kRateBenchBlocks) * kRateBenchBlock * kRateBenchChannels;
}

std::int32_t rateBenchCapacity() {
    return static_cast<std::int32_t>(ALSampleRateConverter::getMaxOutputFrames(
        kRateBenchBlock, kRateBenchFrom, kRateBenchTo, ALSampleRateConverter::kSincQuality));
}

// Each runner converts one block per call and returns the input frames it took.
struct RateBenchOwn {
    ALSampleRateConverter converter{kRateBenchChannels, kRateBenchFrom, kRateBenchTo,
                                    ALSampleRateConverter::kSincQuality};
    std::vector<float> out =
        std::vector<float>(static_cast<std::size_t>(rateBenchCapacity()) * kRateBenchChannels);
    std::int64_t run(std::int64_t index) {
        const std::int32_t n =
            converter.convertFloat(rateBenchBlock(index), out.data(), kRateBenchBlock,
                                   kRateBenchChannels, false, rateBenchCapacity());
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
        return kRateBenchBlock;
    }
};

struct RateBenchOutside {
    SRC_STATE* state = nullptr;
    std::vector<float> out =
        std::vector<float>(static_cast<std::size_t>(rateBenchCapacity()) * kRateBenchChannels);
    RateBenchOutside() {
        int error = 0;
        state = src_new(SRC_SINC_MEDIUM_QUALITY, kRateBenchChannels, &error);
    }
    ~RateBenchOutside() { src_delete(state); }
    RateBenchOutside(const RateBenchOutside&) = delete;
    RateBenchOutside& operator=(const RateBenchOutside&) = delete;
    std::int64_t run(std::int64_t index) {
        SRC_DATA data{};
        data.data_in = rateBenchBlock(index);
        data.input_frames = kRateBenchBlock;
        data.data_out = out.data();
        data.output_frames = rateBenchCapacity();
        data.src_ratio = kRateBenchTo / kRateBenchFrom;
        data.end_of_input = 0;
        if (src_process(state, &data) != 0) return 0;
        benchmark::DoNotOptimize(out.data());
        return data.input_frames_used;
    }
};

struct RateBenchCopy {
    std::vector<float> out =
        std::vector<float>(static_cast<std::size_t>(kRateBenchBlock) * kRateBenchChannels);
    std::int64_t run(std::int64_t index) {
        std::memcpy(out.data(), rateBenchBlock(index),
                    sizeof(float) * kRateBenchBlock * kRateBenchChannels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        return kRateBenchBlock;
    }
};

template <typename Runner>
void rateBenchLoop(benchmark::State& state, Runner& runner) {
    std::int64_t index = 0;
    std::int64_t frames = 0;
    for (auto _ : state)
        frames += runner.run(index++);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(frames);
}

// Input frames per second of a fresh runner over a fixed number of blocks.
template <typename Runner>
double rateBenchMeasure() {
    Runner runner;
    std::int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < kRateBenchCheckBlocks; ++i)
        frames += runner.run(i);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
}

void BM_RateConverterSinc44to48Stereo(benchmark::State& state) {
    RateBenchOwn runner;
    rateBenchLoop(state, runner);
    const double own = rateBenchMeasure<RateBenchOwn>();
    const double outside = rateBenchMeasure<RateBenchOutside>();
    const double copy = rateBenchMeasure<RateBenchCopy>();
    state.counters["vs_libsamplerate"] = outside > 0 ? own / outside : 0.0;
    state.counters["vs_memcpy"] = copy > 0 ? own / copy : 0.0;
}
BENCHMARK(BM_RateConverterSinc44to48Stereo);

void BM_LibsamplerateMediumSinc44to48Stereo(benchmark::State& state) {
    RateBenchOutside runner;
    rateBenchLoop(state, runner);
}
BENCHMARK(BM_LibsamplerateMediumSinc44to48Stereo);

void BM_MemcpySameBytes(benchmark::State& state) {
    RateBenchCopy runner;
    rateBenchLoop(state, runner);
}
BENCHMARK(BM_MemcpySameBytes);

}  // namespace

BENCHMARK_MAIN();
