// One million conversions of seconds into 29.97 frames per second through TTime (a time
// in seconds asked for its value in a frame domain) against the inline formula
// (seconds * 30000 / 1001), in the same program on the same values. The counter
// "vs_baseline" is TTime's time divided by the formula's, measured back to back after
// the timed loop; both times are reported as counters too (milliseconds).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "vizo/source/transport/ttime.h"

namespace {

constexpr std::int32_t ttbConversions = 1000000;

const std::vector<double>& ttbSeconds() {
    static const std::vector<double> values = [] {
        std::vector<double> v(ttbConversions);
        for (std::int32_t i = 0; i < ttbConversions; ++i) v[i] = 0.001 * i + 0.25;
        return v;
    }();
    return values;
}

// Sums the results so the work cannot be dropped.
double ttbConvertWithTime() {
    const TTimeDomain frames(TTimeDomain::kFps2997);
    TTime time;
    double sum = 0.0;
    for (double seconds : ttbSeconds()) {
        time.setValue(seconds);
        sum += time.getValueIn(frames);
    }
    return sum;
}

double ttbConvertInline() {
    double sum = 0.0;
    for (double seconds : ttbSeconds()) {
        double value = seconds;
        benchmark::DoNotOptimize(value);
        sum += value * 30000.0 / 1001.0;
    }
    return sum;
}

template <typename Convert>
double ttbSecondsOf(Convert convert) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(convert());
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

void ttbReport(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * ttbConversions);
    // Best of three each, alternating, so neither side gets a warmer machine.
    double project = 1e9;
    double baseline = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double p = ttbSecondsOf(ttbConvertWithTime);
        const double b = ttbSecondsOf(ttbConvertInline);
        if (p < project) project = p;
        if (b < baseline) baseline = b;
    }
    state.counters["ttime_ms"] = project * 1e3;
    state.counters["inline_ms"] = baseline * 1e3;
    state.counters["vs_baseline"] = baseline > 0 ? project / baseline : 0.0;
}

void BM_TTimeSecondsToFrames1M(benchmark::State& state) {
    ttbSeconds();
    for (auto _ : state) benchmark::DoNotOptimize(ttbConvertWithTime());
    ttbReport(state);
}
BENCHMARK(BM_TTimeSecondsToFrames1M)->Unit(benchmark::kMillisecond);

void BM_InlineSecondsToFrames1M(benchmark::State& state) {
    ttbSeconds();
    for (auto _ : state) benchmark::DoNotOptimize(ttbConvertInline());
    state.SetItemsProcessed(state.iterations() * ttbConversions);
}
BENCHMARK(BM_InlineSecondsToFrames1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
