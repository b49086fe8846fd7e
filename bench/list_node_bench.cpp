// Seeking in a list node against the plain library baseline on the same starts: a
// read accessor's seek over a node of 100,000 events (through its index of every 200th
// event, then the walk) against std::upper_bound over a std::vector<double> of the
// starts. The counter "vs_baseline" is the time of the project's code divided by the
// baseline's, measured back to back after the timed loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mlistnode.h"

namespace {

constexpr int kLstBenchEvents = 100000;
constexpr int kLstBenchSeeks = 100000;

class BchListEvent : public MEvent {
    CM_DECLARE_CLASS(BchListEvent, MEvent)
public:
    BchListEvent() = default;
    explicit BchListEvent(double startTime) : start(startTime) {}
    BchListEvent(const BchListEvent& other) : MEvent(other), start(other.start) {}
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }

private:
    double start = 0.0;
    double length = 1.0;
};
CM_DEFINE_CLASS(BchListEvent, MEvent);

// A node and a vector of the same starts (random, so the gaps differ).
struct BchListTargets {
    BchListTargets() : node(new MListNode) {
        std::mt19937 random(5211);
        std::vector<double> made;
        for (int i = 0; i < kLstBenchEvents; ++i)
            made.push_back(static_cast<double>(random() % 10000000) / 10.0);
        std::sort(made.begin(), made.end());
        for (double start : made) {
            node->addEvent(new BchListEvent(start));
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

template <typename Work>
double bchListTime(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void BM_ListNodeSeek100kIn100k(benchmark::State& state) {
    BchListTargets& targets = bchListTargets();
    for (auto _ : state)
        bchListSeeks(targets);
    const double project = bchListTime([&] { bchListSeeks(targets); });
    const double baseline = bchListTime([&] { bchVectorSeeks(targets); });
    state.counters["vs_baseline"] = baseline > 0 ? project / baseline : 0.0;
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
