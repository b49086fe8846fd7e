// Merging 100,000 sorted elements into an array of 100,000 (CmArray::addAllSorted)
// against std::inplace_merge on a vector holding the same pointers, with the same
// compare. The counter "vs_baseline" is the project's time divided by the baseline's,
// both measured back to back after the timed loop. Argument 0: the array is full and the
// merge grows it into a new block; 1: the array has room already and merges in place.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"

namespace {

constexpr std::int32_t kSortedCount = 100000;

class SortedKeyed : public CmObject {
public:
    explicit SortedKeyed(std::int32_t value) : key(value) {}
    std::int32_t compare(const CmObject* other) const override {
        const std::int32_t otherKey = static_cast<const SortedKeyed*>(other)->key;
        return key < otherKey ? -1 : (key > otherKey ? 1 : 0);
    }
    std::int32_t key;
};

bool sortedLess(const CmObject* a, const CmObject* b) { return a->compare(b) < 0; }

// Sorted elements with random keys (duplicates included), alive for the whole run.
struct SortedElements {
    SortedElements(std::int32_t count, std::uint32_t seed) {
        std::mt19937 random(seed);
        for (std::int32_t i = 0; i < count; ++i) {
            holders.emplace_back(new SortedKeyed(static_cast<std::int32_t>(random() % 1000000)));
            sorted.push_back(holders.back().get());
        }
        std::stable_sort(sorted.begin(), sorted.end(), sortedLess);
    }
    std::vector<CmRef<SortedKeyed>> holders;
    std::vector<CmObject*> sorted;
};

const SortedElements& sortedPresent() {
    static const SortedElements elements(kSortedCount, 23);
    return elements;
}

const SortedElements& sortedIncoming() {
    static const SortedElements elements(kSortedCount, 2023);
    return elements;
}

struct SortedProject {
    explicit SortedProject(bool roomy) : capacity(roomy ? 2 * kSortedCount : kSortedCount) {
        for (CmObject* element : sortedIncoming().sorted)
            incoming.add(element);
    }
    void prepare() {
        target.resize(0);
        target.resize(capacity);
        for (CmObject* element : sortedPresent().sorted)
            target.add(element);
    }
    void merge() {
        target.addAllSorted(incoming);
        benchmark::DoNotOptimize(target.at(0));
    }
    std::int32_t capacity;
    CmArray incoming{kSortedCount, 0};
    CmArray target{kSortedCount, 0};
};

struct SortedBaseline {
    void prepare() {
        const auto& present = sortedPresent().sorted;
        const auto& added = sortedIncoming().sorted;
        vector.clear();
        vector.reserve(present.size() + added.size());
        vector.insert(vector.end(), present.begin(), present.end());
        vector.insert(vector.end(), added.begin(), added.end());
    }
    void merge() {
        std::inplace_merge(vector.begin(), vector.begin() + kSortedCount, vector.end(), sortedLess);
        benchmark::DoNotOptimize(vector.data());
    }
    std::vector<CmObject*> vector;
};

template <typename Subject>
double sortedTimeOnce(Subject& subject) {
    subject.prepare();
    const auto start = std::chrono::steady_clock::now();
    subject.merge();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_AddAllSorted100kInto100k(benchmark::State& state) {
    SortedProject project(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        project.prepare();
        state.ResumeTiming();
        project.merge();
    }
    if (project.target.getCount() != 2 * kSortedCount) state.SkipWithError("merge lost elements");
    SortedBaseline baseline;
    double projectTime = 0;
    double baselineTime = 0;
    for (int run = 0; run < 10; ++run) {
        projectTime += sortedTimeOnce(project);
        baselineTime += sortedTimeOnce(baseline);
    }
    state.counters["vs_baseline"] = baselineTime > 0 ? projectTime / baselineTime : 0.0;
    state.SetItemsProcessed(state.iterations() * kSortedCount);
}
BENCHMARK(BM_AddAllSorted100kInto100k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_InplaceMerge100kInto100k(benchmark::State& state) {
    SortedBaseline baseline;
    for (auto _ : state) {
        state.PauseTiming();
        baseline.prepare();
        state.ResumeTiming();
        baseline.merge();
    }
    state.SetItemsProcessed(state.iterations() * kSortedCount);
}
BENCHMARK(BM_InplaceMerge100kInto100k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
