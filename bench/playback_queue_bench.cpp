// Playback queue: 10^6 in-order PEventQueue::insertByTime against std::deque::push_back
// of the same pointers, and flattening 100,000 overlapping events with PFlatTransformer
// against std::stable_sort of the same events by time. The counter "vs_baseline" is the
// project's time divided by the baseline's, both measured back to back after the loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "vizo/source/project/peventqueue.h"

namespace {

constexpr std::size_t kQueueCount = 1000000;
constexpr std::size_t kFlatCount = 100000;

std::vector<CmRef<PEvent>> pqbMakeEvents(std::size_t count, bool overlapping, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<CmRef<PEvent>> events;
    events.reserve(count);
    double start = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        CmRef<PEvent> e(new PEvent);
        start += overlapping ? static_cast<double>(random() % 100) * 0.01 : 0.5;
        e->setTime(start);
        e->setDuration(overlapping ? static_cast<double>(1 + random() % 300) * 0.01 : 0.5);
        e->setPrecedence(static_cast<std::int64_t>(random() % 4));
        events.push_back(e);
    }
    return events;
}

double pqbSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

double pqbQueueOnce(const std::vector<CmRef<PEvent>>& events) {
    PEventQueue queue;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& e : events) queue.insertByTime(e.get());
    const double elapsed = pqbSince(start);
    benchmark::DoNotOptimize(queue.getTail());
    return elapsed;
}

double pqbDequeOnce(const std::vector<CmRef<PEvent>>& events) {
    std::deque<PEvent*> deque;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& e : events) deque.push_back(e.get());
    const double elapsed = pqbSince(start);
    benchmark::DoNotOptimize(deque.back());
    return elapsed;
}

void BM_QueueInOrderInsert1M(benchmark::State& state) {
    const std::vector<CmRef<PEvent>> events = pqbMakeEvents(kQueueCount, false, 7);
    for (auto _ : state) benchmark::DoNotOptimize(pqbQueueOnce(events));
    double projectTime = 0;
    double baselineTime = 0;
    for (int run = 0; run < 5; ++run) {
        projectTime += pqbQueueOnce(events);
        baselineTime += pqbDequeOnce(events);
    }
    state.counters["vs_baseline"] = baselineTime > 0 ? projectTime / baselineTime : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kQueueCount));
}
BENCHMARK(BM_QueueInOrderInsert1M)->Unit(benchmark::kMillisecond);

class PqbProducer : public PEventProducer {
public:
    explicit PqbProducer(const std::vector<CmRef<PEvent>>& list) : events(list) {}
    PEvent* produce() override {
        if (index >= events.size()) return nullptr;
        return CmRef<PEvent>::share(events[index++].get()).detach();
    }
    const std::vector<CmRef<PEvent>>& events;
    std::size_t index = 0;
};

class PqbTransformer : public PFlatTransformer {
public:
    using PFlatTransformer::PFlatTransformer;

protected:
    PEvent* makeSegment(PEvent*, double) override { return new PEvent; }
};

double pqbFlattenOnce(const std::vector<CmRef<PEvent>>& events, std::size_t* pieces) {
    PqbProducer producer(events);
    PqbTransformer transformer(&producer);
    std::size_t made = 0;
    const auto start = std::chrono::steady_clock::now();
    while (PEvent* piece = transformer.next()) {
        ++made;
        piece->releaseCount();
    }
    const double elapsed = pqbSince(start);
    *pieces = made;
    return elapsed;
}

double pqbSortOnce(const std::vector<CmRef<PEvent>>& events) {
    std::vector<PEvent*> shuffled;
    shuffled.reserve(events.size());
    for (const auto& e : events) shuffled.push_back(e.get());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    const auto start = std::chrono::steady_clock::now();
    std::stable_sort(shuffled.begin(), shuffled.end(),
                     [](const PEvent* a, const PEvent* b) { return a->getTime() < b->getTime(); });
    const double elapsed = pqbSince(start);
    benchmark::DoNotOptimize(shuffled.data());
    return elapsed;
}

void BM_Flatten100k(benchmark::State& state) {
    const std::vector<CmRef<PEvent>> events = pqbMakeEvents(kFlatCount, true, 13);
    std::size_t pieces = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pqbFlattenOnce(events, &pieces));
    if (pieces == 0) state.SkipWithError("flattening made no piece");
    double projectTime = 0;
    double baselineTime = 0;
    for (int run = 0; run < 5; ++run) {
        projectTime += pqbFlattenOnce(events, &pieces);
        baselineTime += pqbSortOnce(events);
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["vs_baseline"] = baselineTime > 0 ? projectTime / baselineTime : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFlatCount));
}
BENCHMARK(BM_Flatten100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
