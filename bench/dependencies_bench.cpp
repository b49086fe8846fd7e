// The dependents registry against plain baselines.
//
// Notify: FDependencies::signalChange to 1, 10 and 100 dependents against a loop of
// direct virtual update calls on the same dependents. The counter "vs_baseline" is the
// time of signalChange divided by the loop's, measured back to back after the timed
// loop.
//
// Defer: deferring a change of each of N distinct objects, twice (the second round
// merges), then one flush, for N = 1,000 to 100,000. The time per object ("per_object"
// in nanoseconds) must stay flat as N grows: merging and delivery do not depend on the
// length of the queue. The fitted complexity is printed as well.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fdependencies.h"

namespace {

class BchDependent : public CmObject {
public:
    void update(CmObject* changedObject, std::int32_t message) override {
        sum +=
            reinterpret_cast<std::uintptr_t>(changedObject) + static_cast<std::uint32_t>(message);
    }
    std::uintptr_t sum = 0;
};

template <typename Body>
double bchSeconds(int rounds, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round)
        body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SignalChange(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    FDependencies registry;
    CmRef<CmObject> object(new CmObject);
    std::vector<CmRef<BchDependent>> dependents;
    std::vector<CmObject*> direct;
    for (int index = 0; index < count; ++index) {
        dependents.emplace_back(new BchDependent);
        direct.push_back(dependents.back().get());
        registry.addDependent(object.get(), dependents.back().get());
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.signalChange(object.get(), 1));
    state.SetItemsProcessed(state.iterations() * count);

    auto directLoop = [&] {
        for (CmObject* dependent : direct)
            dependent->update(object.get(), 1);
        benchmark::ClobberMemory();
    };
    auto throughRegistry = [&] {
        benchmark::DoNotOptimize(registry.signalChange(object.get(), 1));
    };
    const int rounds = 200000 / count + 1000;
    const double baseline = bchSeconds(rounds, directLoop);
    const double measured = bchSeconds(rounds, throughRegistry);
    state.counters["vs_baseline"] = measured / baseline;
}
BENCHMARK(BM_SignalChange)->Arg(1)->Arg(10)->Arg(100);

void BM_DirectVirtualUpdate(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    CmRef<CmObject> object(new CmObject);
    std::vector<CmRef<BchDependent>> dependents;
    std::vector<CmObject*> direct;
    for (int index = 0; index < count; ++index) {
        dependents.emplace_back(new BchDependent);
        direct.push_back(dependents.back().get());
    }
    for (auto _ : state) {
        for (CmObject* dependent : direct)
            dependent->update(object.get(), 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DirectVirtualUpdate)->Arg(1)->Arg(10)->Arg(100);

void BM_DeferDistinctObjects(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    FDependencies registry;
    CmRef<BchDependent> dependent(new BchDependent);
    std::vector<CmRef<CmObject>> objects;
    for (int index = 0; index < count; ++index) {
        objects.emplace_back(new CmObject);
        registry.addDependent(objects.back().get(), dependent.get());
    }
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& object : objects)
                registry.deferChange(object.get(), 1);
        }
        registry.flushDeferred();
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_object"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeferDistinctObjects)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
