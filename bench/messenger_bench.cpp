// Posting and delivering 1,000,000 messages through FMessenger against the plain
// baseline: a std::deque of (receiver, message) under a std::mutex, drained by swapping
// it out under the lock. Both sides allocate the same unnamed FMessage per post and
// release it after the handler ran, so the difference is the queue itself (entry
// object, list nodes, per-entry bookkeeping of running handlers).
//
// Single: one thread posts everything, then one round delivers it.
// FourPosters: four threads post 250,000 each while the calling thread delivers
// rounds until all arrived.
// The counter "vs_baseline" is the project's time divided by the baseline's, measured
// back to back after the timed loop.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"

namespace {

constexpr int kMsgBenchCount = 1000000;
constexpr int kMsgBenchThreads = 4;

class MsgBenchReceiver : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        benchmark::DoNotOptimize(message);
        ++received;
        return 1;
    }
    std::int64_t received = 0;
};

// The baseline queue.
class MsgBenchDeque {
public:
    void post(CmObject* receiver, FMessage* message) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.emplace_back(receiver, message);
    }
    void deliver() {
        std::deque<std::pair<CmObject*, FMessage*>> round;
        {
            std::lock_guard<std::mutex> lock(mutex);
            round.swap(entries);
        }
        for (auto& [receiver, message] : round) {
            receiver->handleMessage(message);
            message->releaseCount();
        }
    }
    bool empty() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.empty();
    }

private:
    std::mutex mutex;
    std::deque<std::pair<CmObject*, FMessage*>> entries;
};

void msgBenchMessengerSingle() {
    FMessenger messenger;
    MsgBenchReceiver receiver;
    for (int i = 0; i < kMsgBenchCount; ++i)
        messenger.post(&receiver, new FMessage);
    messenger.deliverPosted();
    if (receiver.received != kMsgBenchCount) std::abort();
}

void msgBenchDequeSingle() {
    MsgBenchDeque queue;
    MsgBenchReceiver receiver;
    for (int i = 0; i < kMsgBenchCount; ++i)
        queue.post(&receiver, new FMessage);
    queue.deliver();
    if (receiver.received != kMsgBenchCount) std::abort();
}

template <typename Post, typename Deliver>
void msgBenchFourPosters(Post post, Deliver deliver, const MsgBenchReceiver& receiver) {
    std::atomic<int> running{kMsgBenchThreads};
    std::vector<std::thread> posters;
    for (int t = 0; t < kMsgBenchThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kMsgBenchCount / kMsgBenchThreads; ++i)
                post(new FMessage);
            --running;
        });
    }
    while (running.load() > 0)
        deliver();
    for (std::thread& poster : posters)
        poster.join();
    deliver();
    if (receiver.received != kMsgBenchCount) std::abort();
}

void msgBenchMessengerFour() {
    FMessenger messenger;
    MsgBenchReceiver receiver;
    msgBenchFourPosters([&](FMessage* message) { messenger.post(&receiver, message); },
                        [&] { messenger.deliverPosted(); }, receiver);
}

void msgBenchDequeFour() {
    MsgBenchDeque queue;
    MsgBenchReceiver receiver;
    msgBenchFourPosters([&](FMessage* message) { queue.post(&receiver, message); },
                        [&] { queue.deliver(); }, receiver);
}

template <typename Work>
double msgBenchNanoseconds(Work work, int runs) {
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        total += std::chrono::duration<double, std::nano>(end - start).count();
    }
    return total;
}

template <typename Project, typename Baseline>
void msgBenchRatio(benchmark::State& state, Project project, Baseline baseline) {
    const double projectTime = msgBenchNanoseconds(project, 3);
    const double baselineTime = msgBenchNanoseconds(baseline, 3);
    state.counters["vs_baseline"] = baselineTime > 0 ? projectTime / baselineTime : 0.0;
    state.SetItemsProcessed(state.iterations() * kMsgBenchCount);
}

void BM_MessengerPostDeliver1M(benchmark::State& state) {
    for (auto _ : state)
        msgBenchMessengerSingle();
    msgBenchRatio(state, msgBenchMessengerSingle, msgBenchDequeSingle);
}
BENCHMARK(BM_MessengerPostDeliver1M)->Unit(benchmark::kMillisecond);

void BM_DequeMutexPostDeliver1M(benchmark::State& state) {
    for (auto _ : state)
        msgBenchDequeSingle();
    state.SetItemsProcessed(state.iterations() * kMsgBenchCount);
}
BENCHMARK(BM_DequeMutexPostDeliver1M)->Unit(benchmark::kMillisecond);

void BM_MessengerFourPosters1M(benchmark::State& state) {
    for (auto _ : state)
        msgBenchMessengerFour();
    msgBenchRatio(state, msgBenchMessengerFour, msgBenchDequeFour);
}
BENCHMARK(BM_MessengerFourPosters1M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DequeMutexFourPosters1M(benchmark::State& state) {
    for (auto _ : state)
        msgBenchDequeFour();
    state.SetItemsProcessed(state.iterations() * kMsgBenchCount);
}
BENCHMARK(BM_DequeMutexFourPosters1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
