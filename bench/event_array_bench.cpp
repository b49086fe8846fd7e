// Adding events to an array node and seeking in it, each against the plain library
// baseline on the same events: std::vector of event pointers with std::upper_bound by
// start (and insert). The counter "vs_baseline" is the time of the project's code
// divided by the baseline's, measured back to back after the timed loop.
//
// In-order adds: 1,000,000 events with rising starts through MArrayNode::addEvent.
// Random adds: 100,000 events in random start order. Seeks: 100,000 seeks of a mode 2
// accessor to random times in a node of 1,000,000 events, against std::upper_bound.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_event.h"
#include "vizo/source/project/marraynode.h"

namespace {

// Events alive for the whole run, in the order they are added.
struct BchArrayEvents {
    BchArrayEvents(std::size_t count, bool inOrder, std::uint32_t seed) {
        std::mt19937 random(seed);
        for (std::size_t i = 0; i < count; ++i) {
            const double start = inOrder ? static_cast<double>(i)
                                         : static_cast<double>(random() % 1000000) / 7.0;
            holders.emplace_back(new BchEvent(start));
            events.push_back(holders.back().get());
        }
    }
    std::vector<CmRef<BchEvent>> holders;
    std::vector<MEvent*> events;
};

const BchArrayEvents& bchMillionInOrder() {
    static const BchArrayEvents events(1000000, true, 142);
    return events;
}

const BchArrayEvents& bchHundredThousandRandom() {
    static const BchArrayEvents events(100000, false, 1142);
    return events;
}

const std::vector<double>& bchSeekTimes() {
    static const std::vector<double> times = [] {
        std::mt19937 random(4142);
        std::vector<double> made;
        for (int i = 0; i < 100000; ++i)
            made.push_back(static_cast<double>(random() % 2000000) / 2.0 - 1000.0);
        return made;
    }();
    return times;
}

bool bchStartLess(const MEvent* a, const MEvent* b) { return a->getStart() < b->getStart(); }

// The node takes the events in; afterwards it lets them go without releasing them (an
// array in mode 0 hands the references back), so every run adds the same events.
void bchNodeAdd(const std::vector<MEvent*>& events) {
    CmRef<MArrayNode> node(new MArrayNode);
    for (MEvent* event : events)
        node->addEvent(event);
    benchmark::DoNotOptimize(node->getEvents().eventAt(0));
    for (MEvent* event : events)
        event->setContainerNode(nullptr);
    node->getEvents().removeAll();
}

void bchVectorAdd(const std::vector<MEvent*>& events) {
    std::vector<MEvent*> vector;
    for (MEvent* event : events)
        vector.insert(std::upper_bound(vector.begin(), vector.end(), event, bchStartLess), event);
    benchmark::DoNotOptimize(vector.data());
}

// The timed loop adds the events to a node; the ratio compares one more pass with the
// same adds into a sorted vector.
void bchArrayAddRun(benchmark::State& state, const std::vector<MEvent*>& events) {
    for (auto _ : state)
        bchNodeAdd(events);
    const double project = bchTimeNs([&] { bchNodeAdd(events); });
    const double baseline = bchTimeNs([&] { bchVectorAdd(events); });
    bchSetRatio(state, project, baseline);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}

void bchVectorAddRun(benchmark::State& state, const std::vector<MEvent*>& events) {
    for (auto _ : state)
        bchVectorAdd(events);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}

void BM_ArrayNodeAddInOrder1M(benchmark::State& state) {
    bchArrayAddRun(state, bchMillionInOrder().events);
}
BENCHMARK(BM_ArrayNodeAddInOrder1M)->Unit(benchmark::kMillisecond);

void BM_VectorAddInOrder1M(benchmark::State& state) {
    bchVectorAddRun(state, bchMillionInOrder().events);
}
BENCHMARK(BM_VectorAddInOrder1M)->Unit(benchmark::kMillisecond);

void BM_ArrayNodeAddRandom100k(benchmark::State& state) {
    bchArrayAddRun(state, bchHundredThousandRandom().events);
}
BENCHMARK(BM_ArrayNodeAddRandom100k)->Unit(benchmark::kMillisecond);

void BM_VectorAddRandom100k(benchmark::State& state) {
    bchVectorAddRun(state, bchHundredThousandRandom().events);
}
BENCHMARK(BM_VectorAddRandom100k)->Unit(benchmark::kMillisecond);

// A node and a vector holding the same million events.
struct BchSeekTargets {
    BchSeekTargets() : node(new MArrayNode) {
        for (MEvent* event : bchMillionInOrder().events) {
            node->addEvent(event);
            vector.push_back(event);
        }
    }
    ~BchSeekTargets() {
        for (MEvent* event : vector)
            event->setContainerNode(nullptr);
        node->getEvents().removeAll();
    }
    BchSeekTargets(const BchSeekTargets&) = delete;
    BchSeekTargets& operator=(const BchSeekTargets&) = delete;

    CmRef<MArrayNode> node;
    std::vector<MEvent*> vector;
};

void bchNodeSeeks(MArrayNode& node) {
    CmRef<MAccessor> walker(node.createAccessor(MAccessor::kUnlocked));
    double sum = 0;
    for (double time : bchSeekTimes()) {
        walker->seek(time);
        sum += walker->current()->getStart();
    }
    benchmark::DoNotOptimize(sum);
}

void bchVectorSeeks(const std::vector<MEvent*>& vector) {
    double sum = 0;
    for (double time : bchSeekTimes()) {
        auto found = std::upper_bound(vector.begin(), vector.end(), time,
                                      [](double value, const MEvent* event) {
                                          return value < event->getStart();
                                      });
        if (found != vector.begin()) --found;
        sum += (*found)->getStart();
    }
    benchmark::DoNotOptimize(sum);
}

void BM_ArrayAccessorSeek100kIn1M(benchmark::State& state) {
    BchSeekTargets targets;
    for (auto _ : state)
        bchNodeSeeks(*targets.node);
    const double project = bchTimeNs([&] { bchNodeSeeks(*targets.node); });
    const double baseline = bchTimeNs([&] { bchVectorSeeks(targets.vector); });
    bchSetRatio(state, project, baseline);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ArrayAccessorSeek100kIn1M)->Unit(benchmark::kMillisecond);

void BM_VectorUpperBoundSeek100kIn1M(benchmark::State& state) {
    BchSeekTargets targets;
    for (auto _ : state)
        bchVectorSeeks(targets.vector);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_VectorUpperBoundSeek100kIn1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
