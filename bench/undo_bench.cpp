// Recording into an undo history at a limit of 100,000 entries: 200,000 records, so
// that the second half drops the oldest entry on every record. The baseline is a plain
// std::deque of heap objects pushed at the back and popped at the front at the same
// limit. Each record of both sides makes and frees one object.
//
// Counters: "first_half_ns" and "second_half_ns" are the mean nanoseconds per record
// while the history fills and while it sits at its limit; "flat" is their ratio (about
// 1 when dropping the oldest entry costs nothing extra at any depth); "vs_baseline" is
// the project's time over the baseline's for all 200,000 records; "deep_vs_shallow" is
// the second half's time over that of the same run at a limit of 100 (about 1 when the
// cost per record does not depend on the depth of the history).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>

#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"

namespace {

constexpr std::int32_t kUndoBenchLimit = 100000;
constexpr std::int32_t kUndoBenchRecords = 200000;
constexpr std::int32_t kUndoBenchShallowLimit = 100;

using UndoBenchClock = std::chrono::steady_clock;

double undoBenchNanoseconds(UndoBenchClock::time_point from, UndoBenchClock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

struct UndoBenchHalves {
    double first = 0;
    double second = 0;
};

UndoBenchHalves undoBenchProject(std::int32_t limit = kUndoBenchLimit) {
    GActionProcessorBase::setUndoLimit(limit);
    CmRef<GActionProcessor> processor(new GActionProcessor);
    UndoBenchHalves halves;
    auto start = UndoBenchClock::now();
    for (std::int32_t i = 0; i < kUndoBenchRecords; ++i) {
        if (i == kUndoBenchRecords / 2) {
            const auto now = UndoBenchClock::now();
            halves.first = undoBenchNanoseconds(start, now);
            start = now;
        }
        CmRef<GAction> action(new GAction("Edit", "Command"));
        action->setPerformed(true);
        processor->record(action.get());
    }
    halves.second = undoBenchNanoseconds(start, UndoBenchClock::now());
    if (processor->getUndoStack().getCount() != limit) std::abort();
    GActionProcessorBase::setUndoLimit(-1);
    return halves;
}

struct UndoBenchPlainAction {
    std::int64_t payload[4] = {};
};

UndoBenchHalves undoBenchBaseline() {
    std::deque<std::unique_ptr<UndoBenchPlainAction>> history;
    UndoBenchHalves halves;
    auto start = UndoBenchClock::now();
    for (std::int32_t i = 0; i < kUndoBenchRecords; ++i) {
        if (i == kUndoBenchRecords / 2) {
            const auto now = UndoBenchClock::now();
            halves.first = undoBenchNanoseconds(start, now);
            start = now;
        }
        while (!history.empty() && history.size() >= std::size_t{kUndoBenchLimit})
            history.pop_front();
        history.push_back(std::make_unique<UndoBenchPlainAction>());
        benchmark::DoNotOptimize(history.back().get());
    }
    halves.second = undoBenchNanoseconds(start, UndoBenchClock::now());
    if (history.size() != std::size_t{kUndoBenchLimit}) std::abort();
    return halves;
}

void undoBenchReport(benchmark::State& state, const UndoBenchHalves& project,
                     const UndoBenchHalves& baseline) {
    const double half = kUndoBenchRecords / 2.0;
    state.counters["first_half_ns"] = project.first / half;
    state.counters["second_half_ns"] = project.second / half;
    state.counters["flat"] = project.first > 0 ? project.second / project.first : 0.0;
    // The same record-and-drop work over a shallow history: depth must not matter.
    const UndoBenchHalves shallow = undoBenchProject(kUndoBenchShallowLimit);
    state.counters["deep_vs_shallow"] = shallow.second > 0 ? project.second / shallow.second : 0.0;
    const double baselineTotal = baseline.first + baseline.second;
    state.counters["vs_baseline"] =
        baselineTotal > 0 ? (project.first + project.second) / baselineTotal : 0.0;
    state.SetItemsProcessed(state.iterations() * kUndoBenchRecords);
}

void BM_UndoHistoryAtLimit(benchmark::State& state) {
    UndoBenchHalves project;
    for (auto _ : state)
        project = undoBenchProject();
    undoBenchReport(state, project, undoBenchBaseline());
}
BENCHMARK(BM_UndoHistoryAtLimit)->Unit(benchmark::kMillisecond);

void BM_PlainDequeAtLimit(benchmark::State& state) {
    UndoBenchHalves baseline;
    for (auto _ : state)
        baseline = undoBenchBaseline();
    state.counters["first_half_ns"] = baseline.first / (kUndoBenchRecords / 2.0);
    state.counters["second_half_ns"] = baseline.second / (kUndoBenchRecords / 2.0);
    state.SetItemsProcessed(state.iterations() * kUndoBenchRecords);
}
BENCHMARK(BM_PlainDequeAtLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
