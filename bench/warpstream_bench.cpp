// The stretch stream at factor 1.25 on ten seconds of stereo 44.1 kHz float audio in
// memory, read in player-sized blocks, against the two plain ways of getting the same
// source frames: an AudioAccessor read and a memcpy. Each line reports x_realtime (seconds
// of audio delivered per second of CPU); the stretch line also reports its ratio to the
// two baselines measured earlier in the same run (vs_accessor, vs_memcpy) and the output
// buffer one stream holds (channels x 12 x block size floats).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <numbers>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "vizo/source/audio/audiowarpstream.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiomemorystream.h"

namespace {

constexpr double kWsbRate = 44100.0;
constexpr std::int64_t kWsbFrames = 441000;  // ten seconds
constexpr std::int32_t kWsbChannels = 2;
constexpr std::int32_t kWsbBlock = 1024;  // frames per read, as a player asks
constexpr double kWsbFactor = 1.25;

// Seconds of audio per CPU second of the baselines, once they have run.
double gWsbAccessorSpeed = 0.0;
double gWsbMemcpySpeed = 0.0;

double wsbCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Two tones and a little noise per channel, interleaved, behind the stream header.
std::vector<std::uint8_t> wsbBlockBytes() {
    std::vector<std::uint8_t> block(AudioMemoryStream::kHeaderBytes +
                                    static_cast<std::size_t>(kWsbFrames * kWsbChannels) *
                                        sizeof(float));
    auto* samples = reinterpret_cast<float*>(block.data() + AudioMemoryStream::kHeaderBytes);
    std::uint32_t noise = 12345;
    for (std::int64_t f = 0; f < kWsbFrames; ++f) {
        const double t = static_cast<double>(f) / kWsbRate;
        for (std::int32_t c = 0; c < kWsbChannels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
            const double value = 0.3 * std::sin(2.0 * std::numbers::pi * (220.0 + 110.0 * c) * t) +
                                 0.2 * std::sin(2.0 * std::numbers::pi * 1375.0 * t) + hiss;
            samples[f * kWsbChannels + c] = static_cast<float>(value);
        }
    }
    return block;
}

const std::vector<std::uint8_t>& wsbBlock() {
    static const std::vector<std::uint8_t> block = wsbBlockBytes();
    return block;
}

CmRef<AudioMemoryStream> wsbSource() {
    const std::vector<std::uint8_t>& block = wsbBlock();
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setBinary("Data", block.data(), static_cast<Krelthorn::uint32>(block.size()), true);
    attributes->setInt("FrameCount", kWsbFrames);
    attributes->setInt("Sample Size", 32);
    attributes->setInt("Channels", kWsbChannels);
    attributes->setInt("Format", kSampleFormatFloat);
    attributes->setFloat("Rate", kWsbRate);
    if (!stream->restoreAttributes(*attributes)) return {};
    return stream;
}

// Seconds of audio delivered per CPU second.
double wsbSpeed(double frames, double cpuSeconds) {
    return cpuSeconds > 0.0 ? frames / kWsbRate / cpuSeconds : 0.0;
}

void BM_WarpMemcpySource(benchmark::State& state) {
    const std::vector<std::uint8_t>& block = wsbBlock();
    const auto* source = block.data() + AudioMemoryStream::kHeaderBytes;
    std::vector<float> out(static_cast<std::size_t>(kWsbBlock * kWsbChannels));
    const std::size_t blockBytes = out.size() * sizeof(float);
    double frames = 0.0;
    const double cpuStart = wsbCpuSeconds();
    for (auto _ : state) {
        for (std::int64_t at = 0; at + kWsbBlock <= kWsbFrames; at += kWsbBlock) {
            std::memcpy(out.data(), source + static_cast<std::size_t>(at * kWsbChannels) * sizeof(float),
                        blockBytes);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
            frames += kWsbBlock;
        }
    }
    gWsbMemcpySpeed = wsbSpeed(frames, wsbCpuSeconds() - cpuStart);
    state.counters["x_realtime"] = gWsbMemcpySpeed;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}

void BM_WarpAccessorRead(benchmark::State& state) {
    CmRef<AudioMemoryStream> source = wsbSource();
    if (!source) {
        state.SkipWithError("source not made");
        return;
    }
    CmRef<AudioAccessor> accessor(new AudioAccessor(source.get(), kAudioAccessForReading, 0));
    accessor->setSampleFormat(kSampleFormatFloat);
    accessor->setSampleSize(32);
    std::vector<float> out(static_cast<std::size_t>(kWsbBlock * kWsbChannels));
    double frames = 0.0;
    const double cpuStart = wsbCpuSeconds();
    for (auto _ : state) {
        accessor->setPosition(0);
        for (std::int64_t at = 0; at + kWsbBlock <= kWsbFrames; at += kWsbBlock) {
            const std::int32_t got = accessor->read(kWsbBlock, out.data());
            benchmark::DoNotOptimize(out.data());
            if (got > 0) frames += got;
        }
    }
    gWsbAccessorSpeed = wsbSpeed(frames, wsbCpuSeconds() - cpuStart);
    state.counters["x_realtime"] = gWsbAccessorSpeed;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}

// A fresh stream per pass: the analysis choices a stream keeps after its first pass
// would make later passes cheaper than a player's one pass over a clip.
void BM_WarpStretch125Stereo(benchmark::State& state) {
    CmRef<AudioMemoryStream> source = wsbSource();
    if (!source) {
        state.SkipWithError("source not made");
        return;
    }
    std::vector<float> out(static_cast<std::size_t>(kWsbBlock * kWsbChannels));
    double frames = 0.0;
    double bufferFloats = 0.0;
    const double cpuStart = wsbCpuSeconds();
    for (auto _ : state) {
        CmRef<AudioWarpStream> warp(new AudioWarpStream(source.get()));
        warp->setGrainSize(AudioWarpStream::kDefaultGrainSize);
        warp->setWarpPrecision(AudioWarpStream::kDefaultPrecision);
        warp->setWarpOverlap(0.2);
        warp->setWarpVariance(1.0);
        warp->setLengthFactor(kWsbFactor);
        if (!warp->prepare(nullptr, nullptr)) {
            state.SkipWithError("prepare failed");
            return;
        }
        AudioAccessStream* access = warp->openAccess(kAudioAccessForReading);
        if (!access) {
            state.SkipWithError("no access");
            return;
        }
        const std::int64_t length = warp->getFrameCount();
        for (std::int64_t at = 0; at + kWsbBlock <= length; at += kWsbBlock) {
            const std::int32_t got = access->read(kWsbBlock, out.data());
            benchmark::DoNotOptimize(out.data());
            if (got > 0) frames += got;
        }
        bufferFloats = static_cast<double>(warp->getBufferFrames()) * kWsbChannels;
        access->close();
    }
    const double speed = wsbSpeed(frames, wsbCpuSeconds() - cpuStart);
    state.counters["x_realtime"] = speed;
    if (gWsbAccessorSpeed > 0.0) state.counters["vs_accessor"] = speed / gWsbAccessorSpeed;
    if (gWsbMemcpySpeed > 0.0) state.counters["vs_memcpy"] = speed / gWsbMemcpySpeed;
    state.counters["buffer_floats"] = bufferFloats;
    state.counters["buffer_bytes"] = bufferFloats * sizeof(float);
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}

}  // namespace

// Baselines first, so the stretch line can report its ratio to them.
BENCHMARK(BM_WarpMemcpySource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpAccessorRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpStretch125Stereo)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
