// Typed writes into a memory stream against the plain library baselines on the same
// data: 10 million writeInt32 in byte order 0 against one memcpy of the same 40 MB, and
// in byte order 1 against a byte-swap loop into a std::vector. The counter
// "vs_baseline" is the time of the project's code divided by the baseline's, measured
// back to back after the timed loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/source/storage/fmemorystream.h"

namespace {

constexpr std::int64_t kStreamBenchValues = 10'000'000;
constexpr std::int64_t kStreamBenchBytes = kStreamBenchValues * 4;

const std::vector<std::int32_t>& streamBenchValues() {
    static const std::vector<std::int32_t> values = [] {
        std::vector<std::int32_t> v(static_cast<size_t>(kStreamBenchValues));
        std::uint32_t x = 0x12345678u;
        for (auto& value : v) {
            x = x * 1664525u + 1013904223u;
            value = static_cast<std::int32_t>(x);
        }
        return v;
    }();
    return values;
}

// One full run of the project's code: a fresh owning stream, every value written.
void streamBenchWriteAll(Krelthorn::int16 byteOrder) {
    const std::vector<std::int32_t>& values = streamBenchValues();
    FMemoryStream stream;
    stream.byteOrder = byteOrder;
    for (std::int32_t value : values)
        stream.writeInt32(value);
    benchmark::DoNotOptimize(stream.getData());
    benchmark::ClobberMemory();
}

void streamBenchMemcpy(std::vector<unsigned char>& destination) {
    std::memcpy(destination.data(), streamBenchValues().data(),
                static_cast<size_t>(kStreamBenchBytes));
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
}

void streamBenchSwapLoop(std::vector<std::uint32_t>& destination) {
    const std::vector<std::int32_t>& values = streamBenchValues();
    for (size_t i = 0; i < values.size(); ++i)
        destination[i] = __builtin_bswap32(static_cast<std::uint32_t>(values[i]));
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
}

template <typename Call>
double streamBenchTime(Call call) {
    auto start = std::chrono::steady_clock::now();
    call();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

template <typename Project, typename Baseline>
void streamBenchReportRatio(benchmark::State& state, Project project, Baseline baseline) {
    double projectTime = 0;
    double baselineTime = 0;
    for (int round = 0; round < 3; ++round) {
        projectTime += streamBenchTime(project);
        baselineTime += streamBenchTime(baseline);
    }
    state.counters["vs_baseline"] = baselineTime > 0 ? projectTime / baselineTime : 0.0;
}

void BM_MemoryStreamWriteInt32Order0(benchmark::State& state) {
    streamBenchValues();
    for (auto _ : state)
        streamBenchWriteAll(0);
    state.SetBytesProcessed(state.iterations() * kStreamBenchBytes);
    std::vector<unsigned char> destination(static_cast<size_t>(kStreamBenchBytes));
    streamBenchReportRatio(
        state, [] { streamBenchWriteAll(0); }, [&] { streamBenchMemcpy(destination); });
}
BENCHMARK(BM_MemoryStreamWriteInt32Order0)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
    std::vector<unsigned char> destination(static_cast<size_t>(kStreamBenchBytes));
    streamBenchValues();
    for (auto _ : state)
        streamBenchMemcpy(destination);
    state.SetBytesProcessed(state.iterations() * kStreamBenchBytes);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

void BM_MemoryStreamWriteInt32Order1(benchmark::State& state) {
    streamBenchValues();
    for (auto _ : state)
        streamBenchWriteAll(1);
    state.SetBytesProcessed(state.iterations() * kStreamBenchBytes);
    std::vector<std::uint32_t> destination(static_cast<size_t>(kStreamBenchValues));
    streamBenchReportRatio(
        state, [] { streamBenchWriteAll(1); }, [&] { streamBenchSwapLoop(destination); });
}
BENCHMARK(BM_MemoryStreamWriteInt32Order1)->Unit(benchmark::kMillisecond);

void BM_ByteSwapLoopIntoVector(benchmark::State& state) {
    std::vector<std::uint32_t> destination(static_cast<size_t>(kStreamBenchValues));
    streamBenchValues();
    for (auto _ : state)
        streamBenchSwapLoop(destination);
    state.SetBytesProcessed(state.iterations() * kStreamBenchBytes);
}
BENCHMARK(BM_ByteSwapLoopIntoVector)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
