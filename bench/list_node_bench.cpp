// Seeking in a list node against the plain library baseline on the same starts: a
// read accessor's seek over a node of 100,000 events (through its index of every 200th
// event, then the walk) against std::upper_bound over a std::vector<double> of the
// starts. The counter "vs_baseline" is the time of the project's code divided by the
// baseline's, measured back to back after the timed loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_event.h"
#include "vizo/source/project/mlistnode.h"

namespace {

constexpr int kLstBenchEvents = 100000;
constexpr int kLstBenchSeeks = 100000;

// A node and a vector of the same starts (random, so the gaps differ).
struct BchListTargets {
    BchListTargets() : node(new MListNode) {
        std::mt19937 random(5211);
        std::vector<double> made;
        for (int i = 0; i < kLstBenchEvents; ++i)
            made.push_back(static_cast<double>(random() % 10000000) / 10.0);
        std::sort(made.begin(), made.end());
        for (double start : made) {
            node->addEvent(new BchEvent(start));
            starts.push_back(start);
        }
        for (int i = 0; i < kLstBenchSeeks; ++i)
            times.push_back(static_cast<double>(random() % 10000000) / 10.0);
    }

    CmRef<MListNode> node;
    std::vector<double> starts;
    std::vector<double> times;
};

BchListTargets& bchListTargets() {
    static BchListTargets targets;
    return targets;
}

void bchListSeeks(BchListTargets& targets) {
    CmRef<MAccessor> walker(targets.node->createAccessor(MAccessor::kRead));
    double sum = 0;
    for (double time : targets.times) {
        walker->seek(time);
        sum += walker->current()->getStart();
    }
    benchmark::DoNotOptimize(sum);
}

void bchVectorSeeks(const BchListTargets& targets) {
    double sum = 0;
    for (double time : targets.times) {
        auto found = std::upper_bound(targets.starts.begin(), targets.starts.end(), time);
        if (found != targets.starts.begin()) --found;
        sum += *found;
    }
    benchmark::DoNotOptimize(sum);
}

void BM_ListNodeSeek100kIn100k(benchmark::State& state) {
    BchListTargets& targets = bchListTargets();
    for (auto _ : state)
        bchListSeeks(targets);
    const double project = bchTimeNs([&] { bchListSeeks(targets); });
    const double baseline = bchTimeNs([&] { bchVectorSeeks(targets); });
    bchSetRatio(state, project, baseline);
    state.SetItemsProcessed(state.iterations() * kLstBenchSeeks);
}
BENCHMARK(BM_ListNodeSeek100kIn100k)->Unit(benchmark::kMillisecond);

void BM_VectorUpperBoundSeek100kIn100k(benchmark::State& state) {
    BchListTargets& targets = bchListTargets();
    for (auto _ : state)
        bchVectorSeeks(targets);
    state.SetItemsProcessed(state.iterations() * kLstBenchSeeks);
}
BENCHMARK(BM_VectorUpperBoundSeek100kIn100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
