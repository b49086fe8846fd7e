// Borrowing scratch blocks from the audio buffer pool (acquire, then recycle) against
// the plain malloc and free of the same sizes, with 1 and 4 threads sharing one pool.
// The sizes cycle through what an accessor and the converter ask for at 512 frames
// (16-bit stereo, 24-bit 6 channels, float stereo, float 8 channels). The counter
// "vs_baseline" is the wall time of the pool's loop divided by malloc's loop, both run
// after the timed loop in the same program with the same number of threads and sizes.
// BM_FreshAudioBuffer shows what a user without the pool pays: a zeroed aligned block.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "vizo/source/audiofile/audiobuffer.h"

namespace {

constexpr std::uint32_t kBenchSizes[] = {2048, 9216, 4096, 16384};
constexpr std::size_t kBenchSizeCount = sizeof(kBenchSizes) / sizeof(kBenchSizes[0]);

AudioBufferPool& benchPool() {
    static AudioBufferPool* const pool = [] {
        auto* made = new AudioBufferPool(15);
        // Warmed up: a block of the largest size for each thread.
        made->preallocate(8, kBenchSizes[3]);
        return made;
    }();
    return *pool;
}

void benchPoolOnce(AudioBufferPool& pool, AudioBuffer& buffer, std::size_t& next) {
    pool.acquire(buffer, kBenchSizes[next]);
    next = (next + 1) % kBenchSizeCount;
    static_cast<unsigned char*>(buffer.getData())[0] = 1;  // the block is used
    benchmark::DoNotOptimize(buffer.getData());
    pool.recycle(buffer);
}

void benchMallocOnce(std::size_t& next) {
    auto* block = static_cast<unsigned char*>(std::malloc(kBenchSizes[next]));
    next = (next + 1) % kBenchSizeCount;
    block[0] = 1;
    benchmark::DoNotOptimize(block);
    std::free(block);
}

// Wall time, in nanoseconds, of `threads` threads each running `rounds` operations.
template <typename Operation>
double benchTimeThreads(int threads, std::int64_t rounds, Operation operation) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([rounds, &operation] { operation(rounds); });
    }
    for (std::thread& worker : workers)
        worker.join();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_PoolAcquireRecycle(benchmark::State& state) {
    AudioBufferPool& pool = benchPool();
    AudioBuffer buffer;
    std::size_t next = 0;
    for (auto _ : state)
        benchPoolOnce(pool, buffer, next);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        const int threads = state.threads();
        const std::int64_t rounds = 200000;
        const double project = benchTimeThreads(threads, rounds, [&pool](std::int64_t n) {
            AudioBuffer own;
            std::size_t at = 0;
            for (std::int64_t i = 0; i < n; ++i)
                benchPoolOnce(pool, own, at);
        });
        const double baseline = benchTimeThreads(threads, rounds, [](std::int64_t n) {
            std::size_t at = 0;
            for (std::int64_t i = 0; i < n; ++i)
                benchMallocOnce(at);
        });
        state.counters["vs_baseline"] = baseline > 0 ? project / baseline : 0.0;
    }
}
BENCHMARK(BM_PoolAcquireRecycle)->Threads(1)->Threads(4)->UseRealTime();

void BM_MallocFree(benchmark::State& state) {
    std::size_t next = 0;
    for (auto _ : state)
        benchMallocOnce(next);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(4)->UseRealTime();

// What the pool saves its users: a fresh zeroed, aligned block per request.
void BM_FreshAudioBuffer(benchmark::State& state) {
    std::size_t next = 0;
    for (auto _ : state) {
        AudioBuffer buffer(kBenchSizes[next]);
        next = (next + 1) % kBenchSizeCount;
        benchmark::DoNotOptimize(buffer.getData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreshAudioBuffer)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
