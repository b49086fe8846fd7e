// Compacting a performed macro of 20,000 insert and remove commands (10,000 events,
// each inserted into one of eight nodes and later removed again, the removes in a
// shuffled order) with the project's linear pass against the plain search of every
// record against every earlier one, kept here as the baseline: records in two growing
// arrays, each new insert or remove matched by a scan from the first record, the
// matched commands then removed from their macro one by one. Both run on equal macros
// in the same program; "vs_baseline" is the project's time divided by the baseline's,
// measured back to back after the timed loop. Building and running a macro is not
// timed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_event.h"
#include "frame/source/base/cmptrcontainer.h"
#include "frame/source/base/ctarray.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcommandcompaction.h"
#include "vizo/source/project/minsertcommand.h"

namespace {

constexpr int kCpbEvents = 10000;
constexpr int kCpbNodes = 8;

struct CpbNodes {
    CpbNodes() {
        for (int n = 0; n < kCpbNodes; ++n) nodes.emplace_back(new MArrayNode("node"));
        std::mt19937 random(3707);
        for (int i = 0; i < kCpbEvents; ++i) removeOrder.push_back(i);
        std::shuffle(removeOrder.begin(), removeOrder.end(), random);
    }
    std::vector<CmRef<MArrayNode>> nodes;
    std::vector<int> removeOrder;
};

CpbNodes& cpbNodes() {
    static CpbNodes shared;
    return shared;
}

// A performed macro: every event inserted, then every one removed again.
CmRef<MMacroCommand> cpbPerformedMacro() {
    CpbNodes& shared = cpbNodes();
    CmRef<MMacroCommand> macro(new MMacroCommand);
    std::vector<BchEvent*> events;
    events.reserve(kCpbEvents);
    for (int i = 0; i < kCpbEvents; ++i) {
        events.push_back(new BchEvent(static_cast<double>(i)));
        macro->addCommand(new MInsertCommand(events.back(), shared.nodes[i % kCpbNodes].get()));
    }
    for (int i : shared.removeOrder)
        macro->addCommand(new MRemoveCommand(events[static_cast<std::size_t>(i)],
                                             shared.nodes[i % kCpbNodes].get()));
    macro->executeWithoutUndo();
    return macro;
}

// --- the baseline: every record searched against every earlier one ---

struct CpbItem {
    bool matched = false;
    bool inserts = false;
    MMacroCommand* macro = nullptr;
    MCommand* command = nullptr;
    CmObject* node = nullptr;
    CmObject* event = nullptr;
    bool operator==(const CpbItem& other) const { return command == other.command; }
};

void cpbQuadraticCompaction(MMacroCommand* top) {
    CmTArray<CpbItem> pairable(0, 100);
    CmTArray<CpbItem> others(0, 50);
    CmPtrContainer nodeBox;
    CmPtrContainer eventBox;
    std::vector<MMacroCommand*> stack{top};
    while (!stack.empty()) {
        MMacroCommand* macro = stack.back();
        stack.pop_back();
        for (auto it = macro->getCommands().newIterator(); !it->isDone();) {
            auto* command = static_cast<MCommand*>(it->next());
            if (command->isA("MMacroCommand")) {
                stack.push_back(static_cast<MMacroCommand*>(command));
                continue;
            }
            nodeBox.removeAll();
            eventBox.removeAll();
            command->collectAffected(&nodeBox, &eventBox);
            CpbItem item{false, command->isTypeOf("MInsertCommand"), macro, command,
                         nodeBox.getElement(), eventBox.getElement()};
            if (!item.inserts && !command->isTypeOf("MRemoveCommand")) {
                others.add(item);
                continue;
            }
            for (std::int32_t i = 0; i < pairable.getCount(); ++i) {
                CpbItem& earlier = *pairable.at(i);
                if (!earlier.matched && earlier.inserts != item.inserts &&
                    earlier.node == item.node && earlier.event == item.event) {
                    earlier.matched = true;
                    item.matched = true;
                    break;
                }
            }
            pairable.add(item);
        }
    }
    for (std::int32_t o = 0; o < others.getCount(); ++o) {
        const CpbItem& other = *others.at(o);
        for (std::int32_t i = 0; i < pairable.getCount(); ++i) {
            const CpbItem& pair = *pairable.at(i);
            if (pair.matched && pair.node == other.node && pair.event == other.event) {
                other.macro->removeCommand(other.command);
                break;
            }
        }
    }
    for (std::int32_t i = 0; i < pairable.getCount(); ++i) {
        const CpbItem& item = *pairable.at(i);
        if (item.matched) item.macro->removeCommand(item.command);
    }
}

// Times one compaction of a fresh macro; a result that is not empty fails the run.
template <typename Compaction>
double cpbTimeOne(benchmark::State& state, Compaction compaction) {
    CmRef<MMacroCommand> macro = cpbPerformedMacro();
    const double ns = bchTimeNs([&] { compaction(macro.get()); });
    if (!macro->isEmpty()) state.SkipWithError("the macro was not emptied");
    return ns;
}

void BM_CompactMacro20kLinear(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(cpbTimeOne(state, compactMacroCommand) / 1e9);
    const double project = cpbTimeOne(state, compactMacroCommand);
    const double baseline = cpbTimeOne(state, cpbQuadraticCompaction);
    state.counters["project_ms"] = project / 1e6;
    state.counters["baseline_ms"] = baseline / 1e6;
    bchSetRatio(state, project, baseline);
    state.SetItemsProcessed(state.iterations() * 2 * kCpbEvents);
}
BENCHMARK(BM_CompactMacro20kLinear)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CompactMacro20kQuadraticBaseline(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(cpbTimeOne(state, cpbQuadraticCompaction) / 1e9);
    state.SetItemsProcessed(state.iterations() * 2 * kCpbEvents);
}
BENCHMARK(BM_CompactMacro20kQuadraticBaseline)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
