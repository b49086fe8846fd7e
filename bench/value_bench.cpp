// Values against plain baselines.
//
// Unchanged: setInt with the number a value already holds, over 1,000 values, against a
// plain loop that compares and stores only on a difference. "vs_baseline" is the time of
// the values divided by the loop's, measured back to back after the timed loop.
//
// Merged: 10,000 values, each with one dependent, are changed 100 times each between two
// passes of the pump; the pump must deliver exactly 10,000 updates (one per value),
// else the benchmark fails. "per_set_ns" is the time of one change (the set and its
// merged deferral, the pump included); "vs_baseline" compares it with inserting the same
// pointers into an std::unordered_set that is cleared per pass, the plain way to merge.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "frame/source/base/fdependencies.h"
#include "frame/source/gui/uvalue.h"

namespace {

class ValBenchDependent : public CmObject {
public:
    void update(CmObject* /*changedObject*/, std::int32_t message) override {
        if (message == kCmChanged) ++deliveries;
    }
    std::int64_t deliveries = 0;
};

template <typename Body>
double valBenchSeconds(int rounds, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round)
        body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SetIntUnchanged(benchmark::State& state) {
    constexpr int kCount = 1000;
    std::vector<CmRef<UValue>> values;
    std::vector<UValue*> direct;
    for (int index = 0; index < kCount; ++index) {
        values.emplace_back(new UValue);
        values.back()->setInt(1);
        direct.push_back(values.back().get());
    }
    auto throughValues = [&] {
        for (UValue* value : direct)
            value->setInt(1);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        throughValues();
    state.SetItemsProcessed(state.iterations() * kCount);

    std::vector<std::int32_t> plain(kCount, 1);
    std::int64_t stores = 0;
    auto plainLoop = [&] {
        for (std::int32_t& stored : plain) {
            const std::int32_t wanted = 1;
            if (stored != wanted) {
                stored = wanted;
                ++stores;
            }
        }
        benchmark::ClobberMemory();
    };
    const int rounds = 20000;
    const double baseline = valBenchSeconds(rounds, plainLoop);
    const double measured = valBenchSeconds(rounds, throughValues);
    benchmark::DoNotOptimize(stores);
    state.counters["vs_baseline"] = measured / baseline;
}
BENCHMARK(BM_SetIntUnchanged);

void BM_ChangesMergedBetweenPumps(benchmark::State& state) {
    constexpr int kCount = 10000;
    constexpr int kChanges = 100;
    FDependencies* registry = FDependencies::getInstance();
    if (!registry) {
        state.SkipWithError("no dependents registry");
        return;
    }
    // Dependents first, so that they outlive the values, which tell them when they go.
    std::vector<CmRef<ValBenchDependent>> dependents;
    std::vector<CmRef<UValue>> values;
    for (int index = 0; index < kCount; ++index) {
        values.emplace_back(new UValue);
        dependents.emplace_back(new ValBenchDependent);
        values.back()->addDependent(dependents.back().get());
    }
    auto deliveredSoFar = [&] {
        std::int64_t total = 0;
        for (const auto& dependent : dependents)
            total += dependent->deliveries;
        return total;
    };
    auto onePass = [&] {
        for (int change = 0; change < kChanges; ++change) {
            const std::int32_t number = (change + 1) % 2;
            for (const auto& value : values)
                value->setInt(number);
        }
        registry->flushDeferred();
    };

    bool exact = true;
    for (auto _ : state) {
        const std::int64_t before = deliveredSoFar();
        onePass();
        if (deliveredSoFar() - before != kCount) exact = false;
    }
    if (!exact) {
        state.SkipWithError("the pump did not deliver exactly one update per value");
        return;
    }
    state.SetItemsProcessed(state.iterations() * kCount * kChanges);

    std::unordered_set<const void*> merged;
    merged.reserve(kCount);
    auto plainPass = [&] {
        merged.clear();
        for (int change = 0; change < kChanges; ++change) {
            for (const auto& value : values)
                merged.insert(value.get());
        }
        benchmark::DoNotOptimize(merged.size());
    };
    const int rounds = 5;
    const double baseline = valBenchSeconds(rounds, plainPass);
    const double measured = valBenchSeconds(rounds, onePass);
    const double sets = static_cast<double>(rounds) * kCount * kChanges;
    state.counters["per_set_ns"] = measured / sets * 1e9;
    state.counters["baseline_per_insert_ns"] = baseline / sets * 1e9;
    state.counters["vs_baseline"] = measured / baseline;
}
BENCHMARK(BM_ChangesMergedBetweenPumps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
