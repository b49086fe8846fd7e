// Ten million single-byte appends to a new CmByteBuffer against std::vector::push_back
// on a new vector, in the same program. The counter "vs_baseline" is the byte buffer's
// time divided by the vector's, measured back to back after the timed loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmbytebuffer.h"

namespace {

constexpr std::uint32_t bbbAppendCount = 10000000;

// Fills a new buffer; answers the last byte so the work cannot be dropped.
std::uint8_t bbbFillByteBuffer() {
    CmByteBuffer buffer;
    for (std::uint32_t i = 0; i < bbbAppendCount; ++i)
        buffer.appendByte(static_cast<std::uint8_t>(i));
    benchmark::DoNotOptimize(buffer.getData());
    return buffer.getData()[bbbAppendCount - 1];
}

std::uint8_t bbbFillVector() {
    std::vector<std::uint8_t> vector;
    for (std::uint32_t i = 0; i < bbbAppendCount; ++i)
        vector.push_back(static_cast<std::uint8_t>(i));
    benchmark::DoNotOptimize(vector.data());
    return vector[bbbAppendCount - 1];
}

template <typename Fill>
double bbbSeconds(Fill fill) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(fill());
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

void bbbReport(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * bbbAppendCount);
    // Best of three each, alternating, so neither side gets a warmer machine.
    double project = 1e9;
    double baseline = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double p = bbbSeconds(bbbFillByteBuffer);
        const double b = bbbSeconds(bbbFillVector);
        if (p < project) project = p;
        if (b < baseline) baseline = b;
    }
    state.counters["vs_baseline"] = baseline > 0 ? project / baseline : 0.0;
}

void BM_ByteBufferAppendByte10M(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(bbbFillByteBuffer());
    bbbReport(state);
}
BENCHMARK(BM_ByteBufferAppendByte10M)->Unit(benchmark::kMillisecond);

void BM_VectorPushBack10M(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(bbbFillVector());
    state.SetItemsProcessed(state.iterations() * bbbAppendCount);
}
BENCHMARK(BM_VectorPushBack10M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
