// Setting and reading N integer values by name in one attribute node, against
// std::unordered_map<std::string, int64_t> with the same names. The node keeps its cells
// in the order the names were first set and finds a name by walking them, so both
// setting and reading grow with the square of N; the map is the plain library baseline.
// The counter "vs_baseline" is the node's time divided by the map's, measured back to
// back after the timed loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"

namespace {

const std::vector<std::string>& attrBenchNames(std::size_t count) {
    static std::vector<std::string> names;
    if (names.size() != count) {
        names.clear();
        for (std::size_t i = 0; i < count; ++i)
            names.push_back("Parameter " + std::to_string(i));
    }
    return names;
}

std::int64_t attrBenchNodeRound(const std::vector<std::string>& names) {
    CmRef<FAttributes> node(new FAttributes);
    for (std::size_t i = 0; i < names.size(); ++i)
        node->setInt(names[i].c_str(), static_cast<std::int64_t>(i));
    std::int64_t sum = 0;
    for (const std::string& name : names) {
        std::int64_t value = 0;
        node->getInt64(name.c_str(), value);
        sum += value;
    }
    return sum;
}

std::int64_t attrBenchMapRound(const std::vector<std::string>& names) {
    std::unordered_map<std::string, std::int64_t> map;
    for (std::size_t i = 0; i < names.size(); ++i)
        map[names[i]] = static_cast<std::int64_t>(i);
    std::int64_t sum = 0;
    for (const std::string& name : names)
        sum += map.find(name)->second;
    return sum;
}

template <typename F>
double attrBenchSeconds(F&& function, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        benchmark::DoNotOptimize(function());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void attrBenchRatio(benchmark::State& state, const std::vector<std::string>& names) {
    const double node = attrBenchSeconds([&] { return attrBenchNodeRound(names); }, 3);
    const double map = attrBenchSeconds([&] { return attrBenchMapRound(names); }, 3);
    state.counters["vs_baseline"] = map > 0 ? node / map : 0.0;
}

void BM_AttributesSetAndRead(benchmark::State& state) {
    const auto& names = attrBenchNames(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(attrBenchNodeRound(names));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    attrBenchRatio(state, names);
}

void BM_UnorderedMapSetAndRead(benchmark::State& state) {
    const auto& names = attrBenchNames(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(attrBenchMapRound(names));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_AttributesSetAndRead)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapSetAndRead)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
