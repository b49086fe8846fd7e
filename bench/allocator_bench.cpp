// Allocate-and-free of small fixed-size blocks (152 bytes, the size of a playback MIDI
// event) through FBlockCache and FBlockPool against plain malloc/free, with 1 and 4
// threads sharing one allocator. Each iteration allocates a batch of 16 blocks, touches
// each, and frees them; items/s counts blocks. Compare the BlockCache and Malloc lines
// of the same thread count for the ratio.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "frame/source/collect/fblockcache.h"
#include "frame/source/collect/fblockpool.h"

namespace {

constexpr int kAllocBenchBatch = 16;
constexpr Krelthorn::uint32 kAllocBenchSize = 152;

// Shared by every thread of a run, as the program's MIDI event cache is.
FBlockCache allocBenchCache(2000, kAllocBenchSize);
FBlockPool allocBenchPool(500, kAllocBenchSize);

template <typename Allocate, typename Free>
void allocBenchRun(benchmark::State& state, Allocate allocate, Free release) {
    void* blocks[kAllocBenchBatch];
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = allocate();
            static_cast<unsigned char*>(block)[0] = 1;
        }
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks)
            release(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAllocBenchBatch);
}

void BM_BlockCache(benchmark::State& state) {
    allocBenchRun(
        state, [] { return allocBenchCache.allocate(); },
        [](void* block) { allocBenchCache.free(block); });
}

void BM_BlockPool(benchmark::State& state) {
    allocBenchRun(
        state, [] { return allocBenchPool.allocate(); },
        [](void* block) { allocBenchPool.free(block); });
}

void BM_Malloc(benchmark::State& state) {
    allocBenchRun(
        state, [] { return std::malloc(kAllocBenchSize); }, [](void* block) { std::free(block); });
}

BENCHMARK(BM_BlockCache)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_BlockPool)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
