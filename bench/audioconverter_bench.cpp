// 16-bit stereo to float stereo through AudioConverter (the direct one-call path, and the
// general path that a channel-block source takes: interleave, then convert) against memcpy
// of the same 16-bit bytes, on blocks of 4096 frames. items/s counts frames; compare the
// Convert lines with the Memcpy line for the ratio.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vizo/source/audiofile/audioconverter.h"

namespace {

constexpr std::int32_t kConvBenchFrames = 4096;

AudioConverter::Format convBenchFormat(int bits, std::int32_t kind, std::int16_t byteOrder,
                                       std::int32_t frameFormat) {
    AudioConverter::Format format;
    format.sampleRate = 44100.0f;
    format.sampleSize = static_cast<std::int16_t>(bits);
    format.sampleFormat = kind;
    format.channels = 2;
    format.frameSize = static_cast<std::int16_t>(2 * bits / 8);
    format.byteOrder = byteOrder;
    format.frameFormat = frameFormat;
    return format;
}

std::vector<std::int16_t> convBenchInput() {
    std::vector<std::int16_t> samples(2 * kConvBenchFrames);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 7919) & 0xFFFF);
    return samples;
}

void convBenchRun(benchmark::State& state, std::int32_t sourceFrameFormat) {
    AudioConverter converter(0);
    converter.setSourceFormat(convBenchFormat(16, AudioConverter::kSignedInt,
                                              AudioConverter::kLittleEndian, sourceFrameFormat));
    converter.setTargetFormat(convBenchFormat(
        32, AudioConverter::kFloat32, AudioConverter::kLittleEndian, AudioConverter::kInterleaved));
    const std::vector<std::int16_t> input = convBenchInput();
    std::vector<float> output(2 * kConvBenchFrames);
    for (auto _ : state) {
        std::int32_t frames = kConvBenchFrames;
        const bool ok =
            converter.convert(input.data(), output.data(), frames, false, kConvBenchFrames);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kConvBenchFrames);
    state.SetBytesProcessed(state.iterations() * kConvBenchFrames * 4);
}

void BM_ConvertInt16ToFloatDirect(benchmark::State& state) {
    convBenchRun(state, AudioConverter::kInterleaved);
}

void BM_ConvertInt16ToFloatGeneral(benchmark::State& state) {
    convBenchRun(state, AudioConverter::kChannelBlocks);
}

void BM_MemcpyInt16Block(benchmark::State& state) {
    const std::vector<std::int16_t> input = convBenchInput();
    std::vector<std::int16_t> output(input.size());
    for (auto _ : state) {
        std::memcpy(output.data(), input.data(), input.size() * sizeof(std::int16_t));
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kConvBenchFrames);
    state.SetBytesProcessed(state.iterations() * kConvBenchFrames * 4);
}

BENCHMARK(BM_ConvertInt16ToFloatDirect);
BENCHMARK(BM_ConvertInt16ToFloatGeneral);
BENCHMARK(BM_MemcpyInt16Block);

}  // namespace

BENCHMARK_MAIN();
