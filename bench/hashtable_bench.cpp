// Look-up in the object hash table and the hash dictionary against std::unordered_map,
// on the same 1,000 keys. Each iteration looks up every key once (by an equal probe
// object, not the stored one). The argument is the table's bucket count: the program's
// tables use 10 to 50; 1,000 gives one element a bucket on average, as the standard
// map does. The counter "vs_baseline" is the project's time divided by the map's,
// measured back to back after the timed loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/collect/cmdictionary.h"
#include "frame/source/collect/cmhashtable.h"

namespace {

constexpr std::int32_t kHtbElements = 1000;

// A key equal and hashed by its integer.
class HtbKey : public CmObject {
public:
    explicit HtbKey(std::int32_t value) : key(value) {}
    bool isEqual(const CmObject* other) const override {
        return other && static_cast<const HtbKey*>(other)->key == key;
    }
    std::uint32_t hash(std::uint32_t modulus) const override {
        if (modulus == 0) return 0;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(key) * 2654435761u) %
                                          modulus);
    }
    std::int32_t key;
};

struct HtbData {
    HtbData() {
        std::mt19937 random(110);
        for (std::int32_t i = 0; i < kHtbElements; ++i) {
            const auto value = static_cast<std::int32_t>(random() % 100000000);
            stored.emplace_back(new HtbKey(value));
            probes.emplace_back(new HtbKey(value));
        }
    }
    std::vector<CmRef<HtbKey>> stored;
    std::vector<CmRef<HtbKey>> probes;  // equal to the stored keys, other objects
};

const HtbData& htbData() {
    static const HtbData data;
    return data;
}

struct HtbTable {
    explicit HtbTable(std::int32_t buckets) : table(buckets) {
        for (const CmRef<HtbKey>& key : htbData().stored)
            table.add(key.get());
    }
    std::int32_t lookUpAll() const {
        std::int32_t found = 0;
        for (const CmRef<HtbKey>& probe : htbData().probes)
            found += table.findEqual(probe.get()) != nullptr;
        return found;
    }
    CmHashTable table;
};

struct HtbDictionary {
    explicit HtbDictionary(std::int32_t buckets) : dictionary(buckets) {
        for (const CmRef<HtbKey>& key : htbData().stored)
            dictionary.addKeyValue(key.get(), key.get());
    }
    std::int32_t lookUpAll() const {
        std::int32_t found = 0;
        for (const CmRef<HtbKey>& probe : htbData().probes)
            found += dictionary.getValue(probe.get()) != nullptr;
        return found;
    }
    CmHashDictionary dictionary;
};

struct HtbStdMap {
    HtbStdMap() {
        for (const CmRef<HtbKey>& key : htbData().stored)
            map.emplace(key->key, key.get());
    }
    std::int32_t lookUpAll() const {
        std::int32_t found = 0;
        for (const CmRef<HtbKey>& probe : htbData().probes)
            found += map.find(probe->key) != map.end();
        return found;
    }
    std::unordered_map<std::int32_t, CmObject*> map;
};

// Nanoseconds of `rounds` calls of lookUpAll.
template <typename Subject>
double htbTime(const Subject& subject, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(subject.lookUpAll());
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

template <typename Subject>
void htbRun(benchmark::State& state, const Subject& subject) {
    if (subject.lookUpAll() != kHtbElements) {
        state.SkipWithError("a key was not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(subject.lookUpAll());
    HtbStdMap baseline;
    const int rounds = 200;
    const double project = htbTime(subject, rounds);
    const double plain = htbTime(baseline, rounds);
    state.counters["vs_baseline"] = plain > 0 ? project / plain : 0.0;
    state.counters["ns_per_lookup"] = project / (rounds * kHtbElements);
    state.SetItemsProcessed(state.iterations() * kHtbElements);
}

void BM_HashTableFindEqual1000(benchmark::State& state) {
    const HtbTable table(static_cast<std::int32_t>(state.range(0)));
    htbRun(state, table);
}
BENCHMARK(BM_HashTableFindEqual1000)->Arg(10)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_HashDictionaryGetValue1000(benchmark::State& state) {
    const HtbDictionary dictionary(static_cast<std::int32_t>(state.range(0)));
    htbRun(state, dictionary);
}
BENCHMARK(BM_HashDictionaryGetValue1000)
    ->Arg(10)
    ->Arg(50)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

void BM_StdUnorderedMapFind1000(benchmark::State& state) {
    const HtbStdMap map;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.lookUpAll());
    state.SetItemsProcessed(state.iterations() * kHtbElements);
}
BENCHMARK(BM_StdUnorderedMapFind1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
