// One idle pass of the UI controller with 100 idle clients against the plain baseline:
// 100 virtual calls through base pointers, one per client. The pass does everything a
// loop pass does besides the calls (one "Idle" message with its "CurrentTicks", the
// idle lock, the release-later list, the posted messages and deferred notices), so the
// difference is the price of that machinery spread over 100 clients.
//
// The counter "vs_baseline" is the project's time divided by the baseline's, measured
// back to back after the timed loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/ucontroller.h"

namespace {

constexpr int kIdleBenchClients = 100;
constexpr int kIdleBenchPasses = 10000;

class IdleBenchClient : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        benchmark::DoNotOptimize(message);
        ++calls;
        return 1;
    }
    std::int64_t calls = 0;
};

// The baseline's callee: the same work behind a plain virtual call.
class IdleBenchPlainBase {
public:
    virtual ~IdleBenchPlainBase() = default;
    virtual void onIdle(std::int64_t ticks) = 0;
};

class IdleBenchPlain final : public IdleBenchPlainBase {
public:
    void onIdle(std::int64_t ticks) override {
        benchmark::DoNotOptimize(ticks);
        ++calls;
    }
    std::int64_t calls = 0;
};

struct IdleBenchProject {
    IdleBenchProject() : controller(0, nullptr), clients(kIdleBenchClients) {
        for (IdleBenchClient& client : clients)
            controller.addIdleClient(&client);
    }
    ~IdleBenchProject() {
        for (IdleBenchClient& client : clients)
            controller.removeIdleClient(&client);
    }
    void passes(int count) {
        for (int i = 0; i < count; ++i)
            controller.doIdle();
    }
    UController controller;
    std::vector<IdleBenchClient> clients;
};

struct IdleBenchBaseline {
    IdleBenchBaseline() {
        for (int i = 0; i < kIdleBenchClients; ++i) {
            owned.push_back(std::make_unique<IdleBenchPlain>());
            callees.push_back(owned.back().get());
        }
        benchmark::DoNotOptimize(callees.data());
    }
    void passes(int count) {
        for (int i = 0; i < count; ++i) {
            const std::int64_t ticks = i;
            for (IdleBenchPlainBase* callee : callees)
                callee->onIdle(ticks);
            benchmark::ClobberMemory();
        }
    }
    std::vector<std::unique_ptr<IdleBenchPlain>> owned;
    std::vector<IdleBenchPlainBase*> callees;
};

template <typename Work>
double idleBenchNanoseconds(Work& work) {
    const auto start = std::chrono::steady_clock::now();
    work.passes(kIdleBenchPasses);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void BM_IdlePass100Clients(benchmark::State& state) {
    IdleBenchProject project;
    for (auto _ : state)
        project.passes(1);
    if (project.clients[0].calls != state.iterations()) std::abort();

    IdleBenchBaseline baseline;
    const double projectTime = idleBenchNanoseconds(project);
    const double baselineTime = idleBenchNanoseconds(baseline);
    state.counters["vs_baseline"] = baselineTime > 0 ? projectTime / baselineTime : 0.0;
    state.counters["ns_per_client"] =
        projectTime / (double(kIdleBenchPasses) * kIdleBenchClients);
    state.SetItemsProcessed(state.iterations() * kIdleBenchClients);
}
BENCHMARK(BM_IdlePass100Clients);

void BM_PlainVirtualCalls100(benchmark::State& state) {
    IdleBenchBaseline baseline;
    for (auto _ : state)
        baseline.passes(1);
    state.SetItemsProcessed(state.iterations() * kIdleBenchClients);
}
BENCHMARK(BM_PlainVirtualCalls100);

}  // namespace

BENCHMARK_MAIN();
