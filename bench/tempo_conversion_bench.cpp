// Tick and second conversions of the tempo track on a map of 1000 events (jumps and
// ramps), against a plain baseline: std::upper_bound over a std::vector<double> of the
// same starts followed by the same arithmetic. Each benchmark reports ns per call
// (items/s counts calls), the heap allocations per call seen by a counting operator new
// ("allocs_per_call", expected 0) and the ratio to the baseline ("vs_baseline").

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "vizo/source/project/mtempotrack.h"

// The counting operator new below hands out malloc blocks that the matching delete frees;
// g++ cannot see that pairing once they are inlined into the library's code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<long> tempoBenchAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
    tempoBenchAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

constexpr int kTempoBenchEvents = 1000;
constexpr int kTempoBenchProbes = 4096;

// The plain map: starts, linear starts and per-segment line coefficients.
struct TempoBenchPlain {
    std::vector<double> starts;
    std::vector<double> linearStarts;
    std::vector<double> spb;
    std::vector<double> slope;  // 0 for a jump segment
    std::vector<double> intercept;
    std::vector<char> ramp;
};

struct TempoBenchData {
    CmRef<MTempoTrackEvent> track;
    TempoBenchPlain plain;
    std::vector<double> ticks;
    std::vector<double> seconds;
};

const TempoBenchData& tempoBenchData() {
    static const TempoBenchData data = [] {
        TempoBenchData made;
        made.track = CmRef<MTempoTrackEvent>(new MTempoTrackEvent);
        {
            CmRef<MAccessor> writer(made.track->getTempoNode()->createAccessor(MAccessor::kWrite));
            for (int i = 0; i < kTempoBenchEvents; ++i) {
                const double bpm = 60.0 + (i * 37 % 140);
                writer->add(new MTempoEvent(i * 960.0, bpm, i % 3 == 1 ? MTempoEvent::kRamp
                                                                       : MTempoEvent::kJump));
            }
        }
        MTempoTrackNode* node = made.track->getTempoNode();
        const int count = node->getEventCount();
        for (int i = 0; i < count; ++i) {
            auto* event = static_cast<MTempoEvent*>(node->getEvent(i));
            made.plain.starts.push_back(event->getStart());
            made.plain.linearStarts.push_back(event->getLinearStart());
            made.plain.spb.push_back(event->getSecondsPerBeat());
            const bool ramp = i + 1 < count &&
                              static_cast<MTempoEvent*>(node->getEvent(i + 1))->getTempoType() ==
                                  MTempoEvent::kRamp;
            made.plain.ramp.push_back(ramp ? 1 : 0);
            const double ta = 60.0 / event->getSecondsPerBeat();
            double s = 0.0;
            double c = ta;
            if (ramp) {
                auto* next = static_cast<MTempoEvent*>(node->getEvent(i + 1));
                s = (60.0 / next->getSecondsPerBeat() - ta) * 480.0 / (next->getStart() - event->getStart());
                c = ta - s * event->getStart() / 480.0;
            }
            made.plain.slope.push_back(s);
            made.plain.intercept.push_back(c);
        }
        const double endTicks = kTempoBenchEvents * 960.0;
        const double endSeconds = made.track->ppqToSeconds(endTicks);
        for (int i = 0; i < kTempoBenchProbes; ++i) {
            const double share = (i * 2654435761u % kTempoBenchProbes) / double(kTempoBenchProbes);
            made.ticks.push_back(share * endTicks);
            made.seconds.push_back(share * endSeconds);
        }
        return made;
    }();
    return data;
}

double tempoBenchPlainToSeconds(const TempoBenchPlain& p, double x) {
    const auto at = std::upper_bound(p.starts.begin(), p.starts.end(), x);
    const std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(at - p.starts.begin() - 1, 0));
    if (p.ramp[i]) {
        const double ta = p.slope[i] * p.starts[i] / 480.0 + p.intercept[i];
        return 60.0 / p.slope[i] * std::log1p(p.slope[i] * (x - p.starts[i]) / 480.0 / ta) + p.linearStarts[i];
    }
    return (x - p.starts[i]) * p.spb[i] / 480.0 + p.linearStarts[i];
}

double tempoBenchPlainToTicks(const TempoBenchPlain& p, double t) {
    const auto at = std::upper_bound(p.linearStarts.begin(), p.linearStarts.end(), t);
    const std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(at - p.linearStarts.begin() - 1, 0));
    const double elapsed = t - p.linearStarts[i];
    double v = 0.0;
    if (p.ramp[i]) {
        const double ta = p.slope[i] * p.starts[i] / 480.0 + p.intercept[i];
        v = p.starts[i] + ta * std::expm1(elapsed * p.slope[i] / 60.0) * 480.0 / p.slope[i];
    } else {
        v = elapsed / p.spb[i] * 480.0 + p.starts[i];
    }
    return std::floor(v * 1000.0 + 0.5) / 1000.0;
}

template <class Call>
double tempoBenchNanos(Call call) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 20; ++round) call();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Runs one conversion over every probe per iteration; reports allocations per call and
// the time against the other side's.
template <class Mine, class Plain>
void tempoBenchRun(benchmark::State& state, const std::vector<double>& probes, Mine mine, Plain plain,
                   bool measuresMine) {
    const long allocationsBefore = tempoBenchAllocations.load();
    for (auto _ : state) {
        double sum = 0.0;
        for (double probe : probes) sum += measuresMine ? mine(probe) : plain(probe);
        benchmark::DoNotOptimize(sum);
    }
    const long allocations = tempoBenchAllocations.load() - allocationsBefore;
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(probes.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
    state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = calls > 0 ? allocations / calls : 0.0;
    const double mineTime = tempoBenchNanos([&] {
        double sum = 0.0;
        for (double probe : probes) sum += mine(probe);
        benchmark::DoNotOptimize(sum);
    });
    const double plainTime = tempoBenchNanos([&] {
        double sum = 0.0;
        for (double probe : probes) sum += plain(probe);
        benchmark::DoNotOptimize(sum);
    });
    state.counters["vs_baseline"] = plainTime > 0 ? mineTime / plainTime : 0.0;
}

void BM_TempoTrackPpqToSeconds(benchmark::State& state) {
    const TempoBenchData& data = tempoBenchData();
    tempoBenchRun(state, data.ticks, [&](double x) { return data.track->ppqToSeconds(x); },
                  [&](double x) { return tempoBenchPlainToSeconds(data.plain, x); }, true);
}

void BM_PlainUpperBoundPpqToSeconds(benchmark::State& state) {
    const TempoBenchData& data = tempoBenchData();
    tempoBenchRun(state, data.ticks, [&](double x) { return data.track->ppqToSeconds(x); },
                  [&](double x) { return tempoBenchPlainToSeconds(data.plain, x); }, false);
}

void BM_TempoTrackSecondsToPpq(benchmark::State& state) {
    const TempoBenchData& data = tempoBenchData();
    tempoBenchRun(state, data.seconds, [&](double t) { return data.track->secondsToPpq(t); },
                  [&](double t) { return tempoBenchPlainToTicks(data.plain, t); }, true);
}

void BM_PlainUpperBoundSecondsToPpq(benchmark::State& state) {
    const TempoBenchData& data = tempoBenchData();
    tempoBenchRun(state, data.seconds, [&](double t) { return data.track->secondsToPpq(t); },
                  [&](double t) { return tempoBenchPlainToTicks(data.plain, t); }, false);
}

BENCHMARK(BM_TempoTrackPpqToSeconds);
BENCHMARK(BM_PlainUpperBoundPpqToSeconds);
BENCHMARK(BM_TempoTrackSecondsToPpq);
BENCHMARK(BM_PlainUpperBoundSecondsToPpq);

}  // namespace
BENCHMARK_MAIN();
