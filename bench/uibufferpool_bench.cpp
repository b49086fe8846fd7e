// Borrowing a 64 KB block from the buffer pool (take, then giveBack) against the plain
// malloc and free of the same size, with 1 and 4 threads sharing one pool. The counter
// "vs_baseline" is the wall time of the pool's loop divided by malloc's loop, both run
// after the timed loop in the same program with the same number of threads.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "frame/source/gui/cmbufferpool.h"

namespace {

constexpr Krelthorn::uint32 kPoolBlock = 65536;

CmBufferPool& poolShared() {
    static CmBufferPool* const pool = [] {
        auto* made = new CmBufferPool;
        // One block per thread, as a pool that has warmed up holds.
        for (int i = 0; i < 8; ++i)
            made->giveBack(new CmBuffer(kPoolBlock));
        return made;
    }();
    return *pool;
}

void poolBorrowOnce(CmBufferPool& pool) {
    CmBuffer* buffer = pool.take(kPoolBlock);
    buffer->getData()[0] = 1;  // the block is used, as a writer would
    benchmark::DoNotOptimize(buffer->getData());
    pool.giveBack(buffer);
}

void poolMallocOnce() {
    auto* block = static_cast<std::uint8_t*>(std::malloc(kPoolBlock));
    block[0] = 1;
    benchmark::DoNotOptimize(block);
    std::free(block);
}

// Wall time, in nanoseconds, of `threads` threads each running `rounds` operations.
template <typename Operation>
double poolTimeThreads(int threads, std::int64_t rounds, Operation operation) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([rounds, &operation] {
            for (std::int64_t i = 0; i < rounds; ++i)
                operation();
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_PoolTakeGiveBack64k(benchmark::State& state) {
    CmBufferPool& pool = poolShared();
    for (auto _ : state)
        poolBorrowOnce(pool);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        const int threads = state.threads();
        const std::int64_t rounds = 200000;
        const double project = poolTimeThreads(threads, rounds, [&pool] { poolBorrowOnce(pool); });
        const double baseline = poolTimeThreads(threads, rounds, poolMallocOnce);
        state.counters["vs_baseline"] = baseline > 0 ? project / baseline : 0.0;
    }
}
BENCHMARK(BM_PoolTakeGiveBack64k)->Threads(1)->Threads(4)->UseRealTime();

void BM_MallocFree64k(benchmark::State& state) {
    for (auto _ : state)
        poolMallocOnce();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree64k)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
