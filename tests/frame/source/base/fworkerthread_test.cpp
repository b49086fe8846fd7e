#include "frame/source/base/fworkerthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/fevent.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"

namespace {

// What the items of one test did, in the order the worker did it.
struct WtLog {
    void executed(int id) {
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(id);
    }
    std::vector<int> executionOrder() {
        std::lock_guard<std::mutex> guard(lock);
        return order;
    }
    // Waits for that many more disposals.
    bool awaitDisposals(int count) {
        for (int i = 0; i < count; ++i) {
            if (!disposals.wait(5000)) return false;
        }
        return true;
    }

    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    FSemaphore disposals{0};

private:
    std::mutex lock;
    std::vector<int> order;
};

// A work item that records what happens to it. It can hold its first execution until the
// test opens its gate, hold until it is cancelled, or throw.
class WtItem : public FWorkClass {
public:
    WtItem(WtLog& log, int id) : log(log), id(id) {}

    void execute(void* context) override {
        const int now = log.running.fetch_add(1) + 1;
        int most = log.mostRunning.load();
        while (now > most && !log.mostRunning.compare_exchange_weak(most, now)) {
        }
        seenContext = context;
        const int run = executions.fetch_add(1) + 1;
        log.executed(id);
        started.signal();
        if (holdFirstRun && run == 1) gate.wait();
        if (holdUntilCancelled) cancelSignal.wait();
        if (whileExecuting) whileExecuting(*this);
        log.running.fetch_sub(1);
        if (throwOnExecute) throw std::runtime_error("item failed");
    }
    void dispose() override {
        disposals.fetch_add(1);
        log.disposals.release();
    }
    void cancel() override {
        cancels.fetch_add(1);
        cancelSignal.signal();
    }

    WtLog& log;
    const int id;
    bool holdFirstRun = false;
    bool holdUntilCancelled = false;
    bool throwOnExecute = false;
    void (*whileExecuting)(WtItem&) = nullptr;
    void* extra = nullptr;
    FEvent gate;
    FEvent started;
    FEvent cancelSignal;
    std::atomic<void*> seenContext{nullptr};
    std::atomic<int> executions{0};
    std::atomic<int> disposals{0};
    std::atomic<int> cancels{0};
};

// Reports its destruction, and whether it ever had a thread.
class WtProbeWorker : public FWorkerThread {
public:
    WtProbeWorker(const char* name, Krelthorn::int32 level, FEvent& gone, bool& hadThread)
        : FWorkerThread(name, level), gone(gone), hadThread(hadThread) {}
    ~WtProbeWorker() override {
        hadThread = getHandle() != nullptr;
        gone.signal();
    }

private:
    FEvent& gone;
    bool& hadThread;
};

TEST(FWorkerThread, ItemsRunOneAtATimeInTheOrderAdded) {
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 10; ++i)
        items.emplace_back(log, i);
    auto* worker = new FWorkerThread("sequence", 2);
    int context = 0;
    for (auto& item : items)
        ASSERT_TRUE(worker->addWork(&item, &context));
    ASSERT_TRUE(log.awaitDisposals(10));
    EXPECT_EQ(log.executionOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(log.mostRunning.load(), 1);
    for (auto& item : items) {
        EXPECT_EQ(item.executions.load(), 1);
        EXPECT_EQ(item.disposals.load(), 1);
        EXPECT_EQ(item.cancels.load(), 0);
        EXPECT_EQ(item.seenContext.load(), &context);
    }
    worker->stopAndRelease();
}

TEST(FWorkerThread, UrgentItemAddedWhileTheFirstRunsRunsSecond) {
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 5; ++i)
        items.emplace_back(log, i);
    items[0].holdFirstRun = true;
    auto* worker = new FWorkerThread("urgent", 2);
    ASSERT_TRUE(worker->addWork(&items[0], nullptr));
    ASSERT_TRUE(items[0].started.waitFor(5000));
    ASSERT_TRUE(worker->addWork(&items[1], nullptr));
    ASSERT_TRUE(worker->addWork(&items[2], nullptr));
    ASSERT_TRUE(worker->addUrgentWork(&items[3], nullptr));
    ASSERT_TRUE(worker->addUrgentWork(&items[4], nullptr));  // the latest urgent one first
    items[0].gate.signal();
    ASSERT_TRUE(log.awaitDisposals(5));
    EXPECT_EQ(log.executionOrder(), (std::vector<int>{0, 4, 3, 1, 2}));
    worker->stopAndRelease();
}

TEST(FWorkerThread, PauseLetsTheCurrentItemFinishAndStartsNothingMore) {
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 3; ++i)
        items.emplace_back(log, i);
    items[0].holdFirstRun = true;
    auto* worker = new FWorkerThread("pausing", 2);
    for (auto& item : items)
        ASSERT_TRUE(worker->addWork(&item, nullptr));
    ASSERT_TRUE(items[0].started.waitFor(5000));
    worker->pause();
    worker->pause();  // a second pause changes nothing
    items[0].gate.signal();
    ASSERT_TRUE(log.awaitDisposals(1));
    EXPECT_EQ(items[0].disposals.load(), 1);
    EXPECT_FALSE(items[1].started.waitFor(50)) << "an item started while paused";
    worker->resume();
    ASSERT_TRUE(log.awaitDisposals(2));
    EXPECT_EQ(log.executionOrder(), (std::vector<int>{0, 1, 2}));
    worker->stopAndRelease();
}

TEST(FWorkerThread, StoppingAPausedWorkerCancelsAndDisposesEachQueuedItemOnce) {
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 4; ++i)
        items.emplace_back(log, i);
    items[0].holdFirstRun = true;
    FEvent gone;
    bool hadThread = false;
    auto* worker = new WtProbeWorker("paused", 2, gone, hadThread);
    for (auto& item : items)
        ASSERT_TRUE(worker->addWork(&item, nullptr));
    ASSERT_TRUE(items[0].started.waitFor(5000));
    worker->pause();
    items[0].gate.signal();
    ASSERT_TRUE(log.awaitDisposals(1));

    const std::int64_t before = Platform::monotonicMilliseconds();
    worker->stopAndRelease();
    EXPECT_LT(Platform::monotonicMilliseconds() - before, FWorkerThread::kStopWaitMilliseconds)
        << "the paused worker was not woken";
    EXPECT_TRUE(gone.waitFor(0)) << "destroyed within stopAndRelease";
    EXPECT_TRUE(hadThread);
    EXPECT_EQ(items[0].executions.load(), 1);
    EXPECT_EQ(items[0].disposals.load(), 1);
    EXPECT_EQ(items[0].cancels.load(), 0);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(items[i].executions.load(), 0) << i;
        EXPECT_EQ(items[i].cancels.load(), 1) << i;
        EXPECT_EQ(items[i].disposals.load(), 1) << i;
    }
}

TEST(FWorkerThread, WorkerThatNeverReceivedWorkIsDestroyedAtOnce) {
    FEvent gone;
    bool hadThread = true;
    auto* worker = new WtProbeWorker("idle", 0, gone, hadThread);
    EXPECT_EQ(worker->getHandle(), nullptr);
    EXPECT_STREQ(worker->getName(), "idle");
    const std::int64_t before = Platform::monotonicMilliseconds();
    worker->stopAndRelease();
    EXPECT_LT(Platform::monotonicMilliseconds() - before, 100);
    EXPECT_TRUE(gone.waitFor(0));
    EXPECT_FALSE(hadThread) << "a worker without work costs no thread";
}

TEST(FWorkerThread, StopCancelsTheRunningItemAndWaitsForIt) {
    WtLog log;
    WtItem item(log, 0);
    item.holdUntilCancelled = true;
    auto* worker = new FWorkerThread("cancel", 2);
    ASSERT_TRUE(worker->addWork(&item, nullptr));
    ASSERT_TRUE(item.started.waitFor(5000));
    worker->stopAndRelease();
    EXPECT_EQ(item.cancels.load(), 1);
    EXPECT_EQ(item.executions.load(), 1);
    EXPECT_EQ(item.disposals.load(), 1) << "disposed by the worker before it ended";
}

TEST(FWorkerThread, StopTimeOutLeavesTheThreadWhichDisposesAndDestroysLater) {
    WtLog log;
    WtItem item(log, 0);
    item.holdFirstRun = true;  // ignores cancel
    FEvent gone;
    bool hadThread = false;
    auto* worker = new WtProbeWorker("stubborn", 2, gone, hadThread);
    ASSERT_TRUE(worker->addWork(&item, nullptr));
    ASSERT_TRUE(item.started.waitFor(5000));

    testing::internal::CaptureStderr();
    const std::int64_t before = Platform::monotonicMilliseconds();
    worker->stopAndRelease();
    const std::int64_t waited = Platform::monotonicMilliseconds() - before;
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_GE(waited, FWorkerThread::kStopWaitMilliseconds);
    EXPECT_NE(output.find("left running"), std::string::npos) << output;
    EXPECT_EQ(item.cancels.load(), 1);
    EXPECT_EQ(item.disposals.load(), 0) << "disposed while it still executes";
    EXPECT_FALSE(gone.waitFor(0)) << "destroyed under its running thread";

    item.gate.signal();
    EXPECT_TRUE(log.awaitDisposals(1));
    EXPECT_TRUE(gone.waitFor(5000));
    EXPECT_EQ(item.disposals.load(), 1);
    EXPECT_TRUE(hadThread);
}

TEST(FWorkerThread, CancelCurrentWithoutDisposeRunsTheItemAgainNext) {
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 2; ++i)
        items.emplace_back(log, i);
    items[0].holdFirstRun = true;
    auto* worker = new FWorkerThread("again", 2);
    ASSERT_TRUE(worker->addWork(&items[0], nullptr));
    ASSERT_TRUE(worker->addWork(&items[1], nullptr));
    ASSERT_TRUE(items[0].started.waitFor(5000));
    worker->cancelCurrent(false);
    items[0].gate.signal();
    ASSERT_TRUE(log.awaitDisposals(2));
    EXPECT_EQ(log.executionOrder(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(items[0].cancels.load(), 1);
    EXPECT_EQ(items[0].disposals.load(), 1);
    worker->stopAndRelease();
}

TEST(FWorkerThread, CancelCurrentWithDisposeDisposesOnceAfterExecute) {
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 2; ++i)
        items.emplace_back(log, i);
    items[0].holdFirstRun = true;
    auto* worker = new FWorkerThread("drop", 2);
    ASSERT_TRUE(worker->addWork(&items[0], nullptr));
    ASSERT_TRUE(worker->addWork(&items[1], nullptr));
    ASSERT_TRUE(items[0].started.waitFor(5000));
    worker->cancelCurrent(true);
    EXPECT_EQ(items[0].disposals.load(), 0) << "disposed while executing";
    items[0].gate.signal();
    ASSERT_TRUE(log.awaitDisposals(2));
    EXPECT_EQ(log.executionOrder(), (std::vector<int>{0, 1}));
    EXPECT_EQ(items[0].cancels.load(), 1);
    EXPECT_EQ(items[0].disposals.load(), 1);
    worker->cancelCurrent(true);  // nothing executing: nothing happens
    worker->stopAndRelease();
}

TEST(FWorkerThread, DefaultWorkerIsTheFirstAndIsClearedWhenItGoes) {
    ASSERT_EQ(FWorkerThread::defaultWorker.load(), nullptr);
    auto* first = new FWorkerThread(nullptr, 0);
    auto* second = new FWorkerThread("second", 0);
    EXPECT_EQ(FWorkerThread::defaultWorker.load(), first);
    EXPECT_STREQ(first->getName(), "");
    first->stopAndRelease();
    EXPECT_EQ(FWorkerThread::defaultWorker.load(), nullptr);
    FWorkerThread::defaultWorker = second;
    second->stopAndRelease();
    EXPECT_EQ(FWorkerThread::defaultWorker.load(), nullptr);
}

TEST(FWorkerThread, ItemMayAddWorkToItsOwnWorker) {
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 2; ++i)
        items.emplace_back(log, i);
    items[0].extra = &items[1];
    items[0].whileExecuting = [](WtItem& self) {
        auto* worker = static_cast<FWorkerThread*>(self.seenContext.load());
        worker->addWork(static_cast<WtItem*>(self.extra), worker);
    };
    auto* worker = new FWorkerThread("self-feeding", 2);
    ASSERT_TRUE(worker->addWork(&items[0], worker));
    ASSERT_TRUE(log.awaitDisposals(2));
    EXPECT_EQ(log.executionOrder(), (std::vector<int>{0, 1}));
    worker->stopAndRelease();
}

TEST(FWorkerThread, AddingWorkFromAnotherThreadNeverWaitsForTheRunningItem) {
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 2; ++i)
        items.emplace_back(log, i);
    items[0].holdFirstRun = true;
    auto* worker = new FWorkerThread("busy", 2);
    ASSERT_TRUE(worker->addWork(&items[0], nullptr));
    ASSERT_TRUE(items[0].started.waitFor(5000));
    FEvent added;
    std::thread producer([&] {
        worker->addWork(&items[1], nullptr);
        worker->pause();
        worker->resume();
        added.signal();
    });
    EXPECT_TRUE(added.waitFor(5000)) << "the queue's lock was held while an item executed";
    items[0].gate.signal();
    producer.join();
    ASSERT_TRUE(log.awaitDisposals(2));
    worker->stopAndRelease();
}

TEST(FWorkerThread, WorkAddedWhileStoppingIsRefused) {
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 2; ++i)
        items.emplace_back(log, i);
    items[0].holdUntilCancelled = true;
    items[0].extra = &items[1];
    static std::atomic<int> refused;
    refused = 0;
    items[0].whileExecuting = [](WtItem& self) {
        auto* worker = static_cast<FWorkerThread*>(self.seenContext.load());
        if (!worker->addWork(static_cast<WtItem*>(self.extra), nullptr)) refused.fetch_add(1);
    };
    auto* worker = new FWorkerThread("closing", 2);
    ASSERT_TRUE(worker->addWork(&items[0], worker));
    ASSERT_TRUE(items[0].started.waitFor(5000));
    worker->stopAndRelease();
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(items[1].executions.load(), 0);
    EXPECT_EQ(items[1].disposals.load(), 0) << "a refused item stays the caller's";
    EXPECT_EQ(items[0].disposals.load(), 1);
}

TEST(FWorkerThread, NullWorkIsRefused) {
    auto* worker = new FWorkerThread("null", 2);
    EXPECT_FALSE(worker->addWork(nullptr, nullptr));
    EXPECT_FALSE(worker->addUrgentWork(nullptr, nullptr));
    EXPECT_EQ(worker->getHandle(), nullptr);
    worker->stopAndRelease();
}

TEST(FWorkerThread, ThreadRunsAtTheLevelGivenAtConstruction) {
    WtLog log;
    WtItem item(log, 0);
    static Platform::ThreadScheduling seen;
    item.whileExecuting = [](WtItem&) {
        Platform::queryThreadScheduling(Platform::currentThreadId(), seen);
    };
    auto* worker = new FWorkerThread("idle level", 0);
    ASSERT_TRUE(worker->addWork(&item, nullptr));
    ASSERT_TRUE(log.awaitDisposals(1));
    Platform::ThreadScheduling idle;
    ASSERT_TRUE(Platform::schedulingForPriority(Platform::kThreadPriorityIdle, idle));
    EXPECT_EQ(seen, idle);
    EXPECT_EQ(worker->getPriority(), 0);
    worker->stopAndRelease();
}

TEST(FWorkerThread, ItemThatThrowsIsReportedDisposedAndEndsTheService) {
    static std::atomic<int> reports;
    reports = 0;
    Krelthorn::FThread::setCrashReportHook([](Krelthorn::FThread&, const char*) { reports++; });
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < 3; ++i)
        items.emplace_back(log, i);
    items[0].throwOnExecute = true;
    auto* worker = new FWorkerThread("throwing", 2);
    // Paused, so that all three are queued before the failing one runs.
    worker->pause();
    for (auto& item : items)
        ASSERT_TRUE(worker->addWork(&item, nullptr));
    worker->resume();
    ASSERT_TRUE(log.awaitDisposals(1));
    EXPECT_TRUE(worker->waitForEnd(5000));
    Krelthorn::FThread::setCrashReportHook(nullptr);
    EXPECT_EQ(reports.load(), 1);
    EXPECT_EQ(items[0].disposals.load(), 1);
    worker->stopAndRelease();
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(items[i].disposals.load(), 1) << i;
        EXPECT_EQ(items[i].cancels.load(), 1) << i;
    }
}

TEST(FWorkerThread, RacingProducersGetEveryItemRunAndDisposedOnce) {
    constexpr int kProducers = 4;
    constexpr int kEach = 500;
    WtLog log;
    std::deque<WtItem> items;
    for (int i = 0; i < kProducers * kEach; ++i)
        items.emplace_back(log, i);
    auto* worker = new FWorkerThread("racing", 2);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int n = 0; n < kEach; ++n) {
                WtItem& item = items[static_cast<std::size_t>(p * kEach + n)];
                if (n % 5 == 0) {
                    worker->addUrgentWork(&item, nullptr);
                } else {
                    worker->addWork(&item, nullptr);
                }
            }
        });
    }
    for (auto& producer : producers)
        producer.join();
    ASSERT_TRUE(log.awaitDisposals(kProducers * kEach));
    EXPECT_EQ(log.mostRunning.load(), 1);
    for (const auto& item : items) {
        ASSERT_EQ(item.executions.load(), 1) << item.id;
        ASSERT_EQ(item.disposals.load(), 1) << item.id;
    }
    worker->stopAndRelease();
}

TEST(FLockedPointerList, EndsAndMembership) {
    FLockedPointerList list;
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(list.popFront(), nullptr);
    EXPECT_EQ(list.popBack(), nullptr);
    ASSERT_TRUE(list.append(&b));
    ASSERT_TRUE(list.append(&c));
    ASSERT_TRUE(list.prepend(&a));
    EXPECT_TRUE(list.contains(&b));
    EXPECT_EQ(list.popBack(), &c);
    EXPECT_FALSE(list.contains(&c));
    EXPECT_EQ(list.popFront(), &a);
    EXPECT_EQ(list.popFront(), &b);
    EXPECT_EQ(list.popFront(), nullptr);
}

}  // namespace
