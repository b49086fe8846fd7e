// Class tests by name and class look-up by name, each against the plain library
// baseline on the same data. The counter "vs_baseline" is the time of the project's
// code divided by the baseline's, measured back to back after the timed loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmobject.h"

namespace {

// Six names along the chain: BchLevel5 <- ... <- BchLevel1 <- CmObject.
class BchLevel1 : public CmObject {
    CM_DECLARE_CLASS(BchLevel1, CmObject)
public:
    BchLevel1() = default;
};
CM_DEFINE_CLASS(BchLevel1, CmObject);

class BchLevel2 : public BchLevel1 {
    CM_DECLARE_CLASS(BchLevel2, BchLevel1)
public:
    BchLevel2() = default;
};
CM_DEFINE_CLASS(BchLevel2, BchLevel1);

class BchLevel3 : public BchLevel2 {
    CM_DECLARE_CLASS(BchLevel3, BchLevel2)
public:
    BchLevel3() = default;
};
CM_DEFINE_CLASS(BchLevel3, BchLevel2);

class BchLevel4 : public BchLevel3 {
    CM_DECLARE_CLASS(BchLevel4, BchLevel3)
public:
    BchLevel4() = default;
};
CM_DEFINE_CLASS(BchLevel4, BchLevel3);

class BchLevel5 : public BchLevel4 {
    CM_DECLARE_CLASS(BchLevel5, BchLevel4)
public:
    BchLevel5() = default;
};
CM_DEFINE_CLASS(BchLevel5, BchLevel4);

const char* const bchChainNames[] = {"BchLevel5", "BchLevel4", "BchLevel3",
                                     "BchLevel2", "BchLevel1", "CmObject"};

bool bchStrcmpChain(const char* name) {
    for (const char* candidate : bchChainNames) {
        if (std::strcmp(name, candidate) == 0) return true;
    }
    return false;
}

// Runs a call `iterations` times and answers the nanoseconds it took.
template <typename Call>
double bchTimeLoop(std::int64_t iterations, Call call) {
    auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < iterations; ++i)
        call(i);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

template <typename Project, typename Baseline>
void bchReportRatio(benchmark::State& state, Project project, Baseline baseline) {
    std::int64_t iterations = std::max<std::int64_t>(state.iterations(), 100000);
    double projectTime = bchTimeLoop(iterations, project);
    double baselineTime = bchTimeLoop(iterations, baseline);
    state.counters["vs_baseline"] = baselineTime > 0 ? projectTime / baselineTime : 0.0;
}

void BM_IsARootNameSixLevels(benchmark::State& state) {
    CmRef<CmObject> object(new BchLevel5);
    const char* name = "CmObject";
    auto project = [&](std::int64_t) {
        benchmark::DoNotOptimize(name);
        bool found = object->isA(name);
        benchmark::DoNotOptimize(found);
    };
    auto baseline = [&](std::int64_t) {
        benchmark::DoNotOptimize(name);
        bool found = bchStrcmpChain(name);
        benchmark::DoNotOptimize(found);
    };
    for (auto _ : state)
        project(0);
    bchReportRatio(state, project, baseline);
}
BENCHMARK(BM_IsARootNameSixLevels);

void BM_StrcmpLoopRootNameSixNames(benchmark::State& state) {
    const char* name = "CmObject";
    for (auto _ : state) {
        benchmark::DoNotOptimize(name);
        bool found = bchStrcmpChain(name);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StrcmpLoopRootNameSixNames);

constexpr int bchRecordCount = 3000;

// 3,000 records made at run time. Records register themselves and are never freed by
// design, so they live in a function-local static for the whole run.
struct BchRecordSet {
    BchRecordSet() {
        std::mt19937 random(3000);
        for (int i = 0; i < bchRecordCount; ++i) {
            names.push_back("BchClass" + std::to_string(random() % 1000000) + "_" +
                            std::to_string(i));
            records.emplace_back(names.back().c_str(), &CmObject::classRecord, nullptr);
            byName.emplace(names.back(), &records.back());
        }
        queries.assign(names.begin(), names.end());
        std::shuffle(queries.begin(), queries.end(), random);
    }
    std::deque<std::string> names;
    std::deque<CmClassRecord> records;
    std::map<std::string, CmClassRecord*> byName;
    std::vector<std::string> queries;
};

BchRecordSet& bchRecords() {
    static BchRecordSet set;
    return set;
}

void BM_FindClassRecordAmong3000(benchmark::State& state) {
    BchRecordSet& set = bchRecords();
    auto project = [&](std::int64_t i) {
        CmClassRecord* found =
            findClassRecord(set.queries[static_cast<std::size_t>(i % bchRecordCount)].c_str());
        benchmark::DoNotOptimize(found);
    };
    auto baseline = [&](std::int64_t i) {
        auto found = set.byName.find(set.queries[static_cast<std::size_t>(i % bchRecordCount)]);
        benchmark::DoNotOptimize(found);
    };
    std::int64_t i = 0;
    for (auto _ : state)
        project(i++);
    if (findClassRecord(set.queries[0].c_str()) == nullptr) state.SkipWithError("record not found");
    bchReportRatio(state, project, baseline);
}
BENCHMARK(BM_FindClassRecordAmong3000);

void BM_StdMapFindAmong3000(benchmark::State& state) {
    BchRecordSet& set = bchRecords();
    std::int64_t i = 0;
    for (auto _ : state) {
        auto found = set.byName.find(set.queries[static_cast<std::size_t>(i++ % bchRecordCount)]);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_StdMapFindAmong3000);

}  // namespace

BENCHMARK_MAIN();
