// Ordered insertion and sorted merge of object pointer arrays, each against the plain
// library baseline on the same elements with the same compare. The counter
// "vs_baseline" is the time of the project's code divided by the baseline's, measured
// back to back after the timed loop.
//
// Ordered insertion: CmOrderedArray::add of 100,000 elements in random order (growth
// step as the argument; 10 is what the program's arrays use) against std::vector with
// std::upper_bound and insert. Merge: CmArray::addAllSorted of 10,000 sorted elements
// into 100,000 against std::inplace_merge.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmorderedarray.h"

namespace {

// Ordered by an integer key; every element in these benchmarks is one of these.
class BchKeyed : public CmObject {
public:
    explicit BchKeyed(std::int32_t value) : key(value) {}
    std::int32_t compare(const CmObject* other) const override {
        const std::int32_t otherKey = static_cast<const BchKeyed*>(other)->key;
        return key < otherKey ? -1 : (key > otherKey ? 1 : 0);
    }

    std::int32_t key;
};

bool bchLess(const CmObject* a, const CmObject* b) { return a->compare(b) < 0; }

// Elements with random keys (duplicates included), alive for the whole run.
struct BchElements {
    explicit BchElements(std::size_t count, std::uint32_t seed) {
        std::mt19937 random(seed);
        for (std::size_t i = 0; i < count; ++i) {
            holders.emplace_back(new BchKeyed(static_cast<std::int32_t>(random() % 1000000)));
            pointers.push_back(holders.back().get());
        }
        sorted = pointers;
        std::stable_sort(sorted.begin(), sorted.end(), bchLess);
    }
    std::vector<CmRef<BchKeyed>> holders;
    std::vector<CmObject*> pointers;  // random order
    std::vector<CmObject*> sorted;
};

const BchElements& bchHundredThousand() {
    static const BchElements elements(100000, 116);
    return elements;
}

const BchElements& bchTenThousand() {
    static const BchElements elements(10000, 1116);
    return elements;
}

template <typename Run>
double bchTimeRuns(std::int64_t runs, Run run) {
    double total = 0;
    for (std::int64_t i = 0; i < runs; ++i)
        total += run();
    return total;
}

// Nanoseconds of one call of `work`, after `prepare`, which is not timed.
template <typename Prepare, typename Work>
double bchTimeOnce(Prepare prepare, Work work) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    work();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void bchReportRatio(benchmark::State& state, double projectTime, double baselineTime) {
    state.counters["vs_baseline"] = baselineTime > 0 ? projectTime / baselineTime : 0.0;
}

// --- ordered insertion --------------------------------------------------------------

void bchOrderedAdd(std::int32_t step) {
    CmOrderedArray array(0, step);
    for (CmObject* element : bchHundredThousand().pointers)
        array.add(element);
    benchmark::DoNotOptimize(array.at(0));
}

void bchVectorInsert() {
    std::vector<CmObject*> vector;
    for (CmObject* element : bchHundredThousand().pointers)
        vector.insert(std::upper_bound(vector.begin(), vector.end(), element, bchLess), element);
    benchmark::DoNotOptimize(vector.data());
}

void BM_OrderedArrayAdd100k(benchmark::State& state) {
    const auto step = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state)
        bchOrderedAdd(step);
    const std::int64_t runs = 3;
    const double project =
        bchTimeRuns(runs, [&] { return bchTimeOnce([] {}, [&] { bchOrderedAdd(step); }); });
    const double baseline = bchTimeRuns(runs, [] { return bchTimeOnce([] {}, bchVectorInsert); });
    bchReportRatio(state, project, baseline);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_OrderedArrayAdd100k)->Arg(10)->Arg(1024)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_VectorUpperBoundInsert100k(benchmark::State& state) {
    for (auto _ : state)
        bchVectorInsert();
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_VectorUpperBoundInsert100k)->Unit(benchmark::kMillisecond);

// --- sorted merge -------------------------------------------------------------------

struct BchMergeProject {
    // With room to spare the merge needs no new block.
    explicit BchMergeProject(bool roomy) : capacity(roomy ? 110000 : 100000) {
        for (CmObject* element : bchTenThousand().sorted)
            incoming.add(element);
    }
    void prepare() {
        target.resize(0);
        target.resize(capacity);
        for (CmObject* element : bchHundredThousand().sorted)
            target.add(element);
    }
    void merge() {
        target.addAllSorted(incoming);
        benchmark::DoNotOptimize(target.at(0));
    }
    std::int32_t capacity;
    CmArray incoming{10000, 0};
    CmArray target{100000, 0};
};

struct BchMergeBaseline {
    void prepare() {
        const auto& existing = bchHundredThousand().sorted;
        const auto& added = bchTenThousand().sorted;
        vector.clear();
        vector.reserve(existing.size() + added.size());
        vector.insert(vector.end(), existing.begin(), existing.end());
        vector.insert(vector.end(), added.begin(), added.end());
    }
    void merge() {
        std::inplace_merge(vector.begin(), vector.begin() + 100000, vector.end(), bchLess);
        benchmark::DoNotOptimize(vector.data());
    }
    std::vector<CmObject*> vector;
};

void BM_AddAllSorted10kInto100k(benchmark::State& state) {
    BchMergeProject project(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        project.prepare();
        state.ResumeTiming();
        project.merge();
    }
    if (project.target.getCount() != 110000) state.SkipWithError("merge lost elements");
    BchMergeBaseline baseline;
    const std::int64_t runs = 20;
    const double projectTime = bchTimeRuns(
        runs, [&] { return bchTimeOnce([&] { project.prepare(); }, [&] { project.merge(); }); });
    const double baselineTime = bchTimeRuns(
        runs, [&] { return bchTimeOnce([&] { baseline.prepare(); }, [&] { baseline.merge(); }); });
    bchReportRatio(state, projectTime, baselineTime);
}
// Argument 0: the array is full and the merge grows it; 1: it has room already.
BENCHMARK(BM_AddAllSorted10kInto100k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_InplaceMerge10kInto100k(benchmark::State& state) {
    BchMergeBaseline baseline;
    for (auto _ : state) {
        state.PauseTiming();
        baseline.prepare();
        state.ResumeTiming();
        baseline.merge();
    }
}
BENCHMARK(BM_InplaceMerge10kInto100k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
