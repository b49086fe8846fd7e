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
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mevent.h"

namespace {

// The smallest concrete event: a start and a length.
class BchArrayEvent : public MEvent {
    CM_DECLARE_CLASS(BchArrayEvent, MEvent)
public:
    BchArrayEvent() = default;
    explicit BchArrayEvent(double startTime) : start(startTime) {}
    BchArrayEvent(const BchArrayEvent& other) : MEvent(other), start(other.start) {}
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }

private:
    double start = 0.0;
    double length = 1.0;
};
CM_DEFINE_CLASS(BchArrayEvent, MEvent);

// Events alive for the whole run, in the order they are added.
struct BchArrayEvents {
    BchArrayEvents(std::size_t count, bool inOrder, std::uint32_t seed) {
        std::mt19937 random(seed);
        for (std::size_t i = 0; i < count; ++i) {
            const double start = inOrder ? static_cast<double>(i)
                                         : static_cast<double>(random() % 1000000) / 7.0;
            holders.emplace_back(new BchArrayEvent(start));
            events.push_back(holders.back().get());
        }
    }
    std::vector<CmRef<BchArrayEvent>> holders;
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

template <typename Work>
double bchArrayTime(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void bchArrayRatio(benchmark::State& state, double project, double baseline) {
    state.counters["vs_baseline"] = baseline > 0 ? project / baseline : 0.0;
}

void BM_ArrayNodeAddInOrder1M(benchmark::State& state) {
    const std::vector<MEvent*>& events = bchMillionInOrder().events;
    for (auto _ : state)
        bchNodeAdd(events);
    const double project = bchArrayTime([&] { bchNodeAdd(events); });
    const double baseline = bchArrayTime([&] { bchVectorAdd(events); });
    bchArrayRatio(state, project, baseline);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}
BENCHMARK(BM_ArrayNodeAddInOrder1M)->Unit(benchmark::kMillisecond);

void BM_VectorAddInOrder1M(benchmark::State& state) {
    const std::vector<MEvent*>& events = bchMillionInOrder().events;
    for (auto _ : state)
        bchVectorAdd(events);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}
BENCHMARK(BM_VectorAddInOrder1M)->Unit(benchmark::kMillisecond);

void BM_ArrayNodeAddRandom100k(benchmark::State& state) {
    const std::vector<MEvent*>& events = bchHundredThousandRandom().events;
    for (auto _ : state)
        bchNodeAdd(events);
    const double project = bchArrayTime([&] { bchNodeAdd(events); });
    const double baseline = bchArrayTime([&] { bchVectorAdd(events); });
    bchArrayRatio(state, project, baseline);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}
BENCHMARK(BM_ArrayNodeAddRandom100k)->Unit(benchmark::kMillisecond);

void BM_VectorAddRandom100k(benchmark::State& state) {
    const std::vector<MEvent*>& events = bchHundredThousandRandom().events;
    for (auto _ : state)
        bchVectorAdd(events);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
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
    const double project = bchArrayTime([&] { bchNodeSeeks(*targets.node); });
    const double baseline = bchArrayTime([&] { bchVectorSeeks(targets.vector); });
    bchArrayRatio(state, project, baseline);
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
