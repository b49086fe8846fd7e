#include "frame/source/base/fthread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "frame/source/base/fevent.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"

namespace {

using Krelthorn::FThread;
using Platform::ThreadScheduling;

// A thread that notes its scheduling as its body starts, tells the test it is running
// and waits until the test lets it end.
class FtProbeThread : public FThread {
public:
    Krelthorn::uint32 run() override {
        Platform::queryThreadScheduling(Platform::currentThreadId(), atEntry);
        entered.signal();
        leave.wait();
        return 0;
    }

    // Starts, waits until the body runs; false when it did not.
    bool startAndEnter(const char* name = "probe") { return start(name) && entered.waitFor(5000); }
    // Lets the body end and waits for the thread.
    bool finish() {
        leave.signal();
        return waitForEnd(5000);
    }

    ThreadScheduling atEntry;
    FEvent entered;
    FEvent leave;
};

ThreadScheduling ftSchedulingOf(const FThread& thread) {
    ThreadScheduling s;
    EXPECT_TRUE(Platform::queryThreadScheduling(thread.getThreadId(), s));
    return s;
}

ThreadScheduling ftSchedulingForSystem(Krelthorn::int32 systemPriority) {
    ThreadScheduling s;
    EXPECT_TRUE(Platform::schedulingForPriority(systemPriority, s));
    return s;
}

// Puts the process back into the normal class whatever the test does.
struct FtNormalClassGuard {
    ~FtNormalClassGuard() { FThread::setProcessPriorityHigh(false); }
};

TEST(FThread, PriorityLevelsMapThroughTheTableOfTheProcessClass) {
    // level -> system priority, normal class and any other class.
    const Krelthorn::int32 table[6][2] = {{-15, -15}, {-1, -2}, {0, -1}, {1, 0}, {2, 1}, {15, 15}};
    FtNormalClassGuard restore;
    ThreadScheduling inherited;
    ASSERT_TRUE(Platform::queryThreadScheduling(Platform::currentThreadId(), inherited));

    for (bool high : {false, true}) {
        FThread::setProcessPriorityHigh(high);
        for (Krelthorn::int32 level = 0; level < 6; ++level) {
            SCOPED_TRACE(std::string(high ? "high class, level " : "normal class, level") +
                         std::to_string(level));
            const ThreadScheduling expected = ftSchedulingForSystem(table[level][high ? 1 : 0]);
            auto matches = [&](const ThreadScheduling& s) {
                return s == expected ||
                       (expected.realtime && s == Platform::timeCriticalFallback());
            };

            // Set on a running thread.
            FtProbeThread running;
            ASSERT_TRUE(running.startAndEnter());
            const ThreadScheduling before = ftSchedulingOf(running);
            const bool accepted = running.setPriority(level);
            EXPECT_EQ(running.getPriority(), level);
            if (accepted) {
                EXPECT_TRUE(matches(ftSchedulingOf(running)));
            } else {
                EXPECT_EQ(ftSchedulingOf(running), before);  // refused: unchanged
            }
            ASSERT_TRUE(running.finish());

            // Set before the start: stored, applied when the thread starts.
            FtProbeThread later;
            EXPECT_TRUE(later.setPriority(level));
            ASSERT_TRUE(later.startAndEnter());
            if (accepted) {
                EXPECT_TRUE(matches(later.atEntry));
            } else {
                EXPECT_EQ(later.atEntry, inherited);
            }
            ASSERT_TRUE(later.finish());
        }
    }
}

TEST(FThread, LoweringPriorityIsAlwaysApplied) {
    // Level 1 needs no privilege in either class, so this part holds everywhere.
    FtNormalClassGuard restore;
    FtProbeThread normal;
    ASSERT_TRUE(normal.setPriority(1));
    ASSERT_TRUE(normal.startAndEnter());
    EXPECT_EQ(normal.atEntry, ftSchedulingForSystem(Platform::kThreadPriorityBelowNormal));
    ASSERT_TRUE(normal.finish());

    FThread::setProcessPriorityHigh(true);
    FtProbeThread high;
    ASSERT_TRUE(high.startAndEnter());
    ASSERT_TRUE(high.setPriority(1));
    EXPECT_EQ(ftSchedulingOf(high), ftSchedulingForSystem(Platform::kThreadPriorityLowest));
    ASSERT_TRUE(high.finish());
}

TEST(FThread, LevelOutsideTheTableFailsOnceStartedButIsStored) {
    FtProbeThread thread;
    ASSERT_TRUE(thread.startAndEnter());
    const ThreadScheduling before = ftSchedulingOf(thread);
    for (Krelthorn::int32 level : {6, -1, 100}) {
        EXPECT_FALSE(thread.setPriority(level)) << level;
        EXPECT_EQ(thread.getPriority(), level);
        EXPECT_EQ(ftSchedulingOf(thread), before) << level;
    }
    ASSERT_TRUE(thread.finish());

    // Before the start it is only stored; the start then cannot apply it.
    FtProbeThread unstarted;
    EXPECT_TRUE(unstarted.setPriority(9));
    EXPECT_EQ(unstarted.getPriority(), 9);
    ASSERT_TRUE(unstarted.startAndEnter());
    EXPECT_EQ(unstarted.atEntry, before);
    ASSERT_TRUE(unstarted.finish());
}

TEST(FThread, ProcessorMinusOneBindsToEveryProcessorOfTheProcess) {
    std::uint64_t process = 0;
    ASSERT_TRUE(Platform::getProcessAffinity(process));
    const std::uint64_t lowestBit = process & (~process + 1);
    const int lowest = __builtin_ctzll(lowestBit);

    FtProbeThread thread;
    EXPECT_FALSE(thread.setProcessor(lowest));  // no thread yet: stored only
    EXPECT_EQ(thread.getProcessor(), lowest);
    ASSERT_TRUE(thread.startAndEnter());
    std::uint64_t mask = 0;
    ASSERT_TRUE(Platform::getThreadAffinity(thread.getThreadId(), mask));
    EXPECT_EQ(mask, process) << "the start does not apply the processor";

    EXPECT_TRUE(thread.setProcessor(lowest + 64));  // taken modulo 64
    ASSERT_TRUE(Platform::getThreadAffinity(thread.getThreadId(), mask));
    EXPECT_EQ(mask, lowestBit);

    EXPECT_TRUE(thread.setProcessor(-1));
    ASSERT_TRUE(Platform::getThreadAffinity(thread.getThreadId(), mask));
    EXPECT_EQ(mask, process);

    EXPECT_FALSE(thread.setProcessor(-2));
    EXPECT_EQ(thread.getProcessor(), -2);
    ASSERT_TRUE(Platform::getThreadAffinity(thread.getThreadId(), mask));
    EXPECT_EQ(mask, process);

    for (int index = 0; index < 64; ++index) {
        if ((process >> index) & 1u) continue;
        EXPECT_FALSE(thread.setProcessor(index)) << "processor outside the process: " << index;
        EXPECT_EQ(thread.getProcessor(), index);
        ASSERT_TRUE(Platform::getThreadAffinity(thread.getThreadId(), mask));
        EXPECT_EQ(mask, process);
        break;
    }
    ASSERT_TRUE(thread.finish());
}

TEST(FThread, NeverStartedThreadCountsAsEnded) {
    FThread thread;
    EXPECT_FALSE(thread.isStarted());
    EXPECT_EQ(thread.getHandle(), nullptr);
    const std::int64_t before = Platform::monotonicMilliseconds();
    EXPECT_TRUE(thread.waitForEnd(-1));
    EXPECT_LT(Platform::monotonicMilliseconds() - before, 1000);
    EXPECT_EQ(thread.getPriority(), 2);
    EXPECT_EQ(thread.getProcessor(), -1);
    thread.terminate();  // nothing to do
}

TEST(FThread, StartStoresTheNameAndRunsTheBodyOnce) {
    FtProbeThread thread;
    EXPECT_STREQ(thread.getName(), "");
    ASSERT_TRUE(thread.startAndEnter("engine worker"));
    EXPECT_STREQ(thread.getName(), "engine worker");
    EXPECT_TRUE(thread.isStarted());
    EXPECT_NE(thread.getHandle(), nullptr);
    EXPECT_EQ(thread.getThreadId(), Platform::threadIdOf(thread.getHandle()));
    EXPECT_NE(thread.getThreadId(), Platform::currentThreadId());
    EXPECT_FALSE(thread.start("again")) << "one object, one thread";
    EXPECT_FALSE(thread.waitForEnd(0));
    ASSERT_TRUE(thread.finish());
}

TEST(FThread, DefaultBodyEndsAtOnce) {
    FThread thread;
    ASSERT_TRUE(thread.start(nullptr));
    EXPECT_TRUE(thread.waitForEnd(5000));
    EXPECT_STREQ(thread.getName(), "");
}

// Throws from its body the first time only, so that a restart would show.
class FtThrowingThread : public FThread {
public:
    Krelthorn::uint32 run() override {
        if (runs.fetch_add(1) == 0) throw std::runtime_error("corrupt state");
        return 0;
    }
    std::atomic<int> runs{0};
};

struct FtCrashRecord {
    std::atomic<int> calls{0};
    FThread* thread = nullptr;
    std::string description;
};
FtCrashRecord ftCrashRecord;

TEST(FThread, ExceptionInTheBodyIsReportedAndEndsTheThread) {
    ftCrashRecord.calls = 0;
    ftCrashRecord.thread = nullptr;
    FThread::setCrashReportHook([](FThread& thread, const char* description) {
        ftCrashRecord.thread = &thread;
        ftCrashRecord.description = description;
        ftCrashRecord.calls.fetch_add(1);
    });
    FtThrowingThread thread;
    ASSERT_TRUE(thread.start("thrower"));
    EXPECT_TRUE(thread.waitForEnd(5000));
    FThread::setCrashReportHook(nullptr);
    EXPECT_EQ(thread.runs.load(), 1) << "the body must not run again on broken state";
    EXPECT_EQ(ftCrashRecord.calls.load(), 1);
    EXPECT_EQ(ftCrashRecord.thread, &thread);
    EXPECT_EQ(ftCrashRecord.description, "corrupt state");
}

TEST(FThread, ExceptionWithoutHookIsReportedOnStandardError) {
    FtThrowingThread thread;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(thread.start("thrower"));
    const bool ended = thread.waitForEnd(5000);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    EXPECT_NE(output.find("thrower"), std::string::npos) << output;
    EXPECT_NE(output.find("corrupt state"), std::string::npos) << output;
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(FThread, TerminateReportsARunningThreadAndLeavesItRunning) {
    FtProbeThread thread;
    ASSERT_TRUE(thread.startAndEnter("stuck"));
    testing::internal::CaptureStderr();
    thread.terminate();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("stuck"), std::string::npos) << output;
    EXPECT_NE(output.find("left running"), std::string::npos) << output;
    EXPECT_NE(thread.getHandle(), nullptr);
    EXPECT_FALSE(thread.waitForEnd(0)) << "the thread still runs and says so";

    ASSERT_TRUE(thread.finish());
    thread.terminate();  // ended now: only the handle goes
    EXPECT_EQ(thread.getHandle(), nullptr);
}

// Registers itself for "Pro Audio" scheduling, notes what the system did, and undoes it.
class FtProAudioThread : public FThread {
public:
    explicit FtProAudioThread(bool isCritical) : critical(isCritical) {}
    Krelthorn::uint32 run() override {
        const auto self = Platform::currentThreadId();
        Platform::queryThreadScheduling(self, before);
        setProAudio(true, critical);
        registered = getProAudioTask() != nullptr;
        Platform::queryThreadScheduling(self, during);
        Platform::getThreadAffinity(self, affinity);
        setProAudio(false, critical);
        cleared = getProAudioTask() == nullptr;
        Platform::queryThreadScheduling(self, after);
        return 0;
    }
    const bool critical;
    bool registered = false;
    bool cleared = false;
    ThreadScheduling before, during, after;
    std::uint64_t affinity = 0;
};

TEST(FThread, ProAudioRegistersTheThreadAndAppliesItsProcessor) {
    std::uint64_t process = 0;
    ASSERT_TRUE(Platform::getProcessAffinity(process));
    const std::uint64_t lowestBit = process & (~process + 1);
    for (bool critical : {false, true}) {
        FtProAudioThread thread(critical);
        thread.setProcessor(__builtin_ctzll(lowestBit));
        ASSERT_TRUE(thread.start("audio"));
        ASSERT_TRUE(thread.waitForEnd(5000));
        if (thread.registered) {
            EXPECT_TRUE(FThread::isProAudioAvailable());
            EXPECT_EQ(thread.during, Platform::proAudioScheduling(critical));
        } else {
            EXPECT_EQ(thread.during, thread.before);
        }
        EXPECT_TRUE(thread.cleared);
        EXPECT_EQ(thread.after, thread.before);
        EXPECT_EQ(thread.affinity, lowestBit) << "setProAudio applies the stored processor";
    }
}

TEST(FThread, ProAudioForAThreadThatIsNoFThread) {
    std::thread midi([] {
        const auto self = Platform::currentThreadId();
        ThreadScheduling before, during, after;
        ASSERT_TRUE(Platform::queryThreadScheduling(self, before));
        Platform::ProAudioRegistration* registration =
            FThread::setProAudioForCurrentThread(true, false, nullptr);
        ASSERT_TRUE(Platform::queryThreadScheduling(self, during));
        EXPECT_EQ(during, registration ? Platform::proAudioScheduling(false) : before);
        // Re-registering ends the previous registration first.
        registration = FThread::setProAudioForCurrentThread(true, true, registration);
        ASSERT_TRUE(Platform::queryThreadScheduling(self, during));
        EXPECT_EQ(during, registration ? Platform::proAudioScheduling(true) : before);
        EXPECT_EQ(FThread::setProAudioForCurrentThread(false, false, registration), nullptr);
        ASSERT_TRUE(Platform::queryThreadScheduling(self, after));
        EXPECT_EQ(after, before);
    });
    midi.join();
}

TEST(FThread, ProcessWideSwitches) {
    FtNormalClassGuard restore;
    EXPECT_TRUE(FThread::setProcessPriorityHigh(true));
    EXPECT_TRUE(Platform::isProcessPriorityClassHigh());
    EXPECT_TRUE(FThread::setProcessPriorityHigh(false));
    EXPECT_FALSE(Platform::isProcessPriorityClassHigh());
    EXPECT_FALSE(FThread::setProcessPriorityBoost(true));
    EXPECT_FALSE(FThread::setProcessPriorityBoost(false));
}

// Threads of other tests may still be leaving the process while a snapshot test runs;
// such a round is repeated, since the snapshot cannot tell them apart.
bool ftSnapshotThreadsStayed(const FThreadSnapshot& snapshot,
                             const Krelthorn::uint32 (&before)[FThreadSnapshot::kMaxIds]) {
    Krelthorn::uint32 now[FThreadSnapshot::kMaxIds];
    const Krelthorn::int32 count = FThreadSnapshot::enumerate(now);
    for (Krelthorn::int32 i = 0; i < snapshot.getCount(); ++i) {
        if (std::find(now, now + count, before[i]) == now + count) return false;
    }
    return true;
}

TEST(FThreadSnapshot, FindsExactlyTheOneNewThread) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        FThreadSnapshot snapshot;
        EXPECT_EQ(snapshot.getNewCount(), 0);
        ASSERT_TRUE(snapshot.take());
        ASSERT_GT(snapshot.getCount(), 0);
        Krelthorn::uint32 before[FThreadSnapshot::kMaxIds];
        FThreadSnapshot::enumerate(before);

        FtProbeThread driver;
        ASSERT_TRUE(driver.startAndEnter("driver"));
        snapshot.findNew();
        const bool stable = ftSnapshotThreadsStayed(snapshot, before);
        if (stable) {
            ASSERT_EQ(snapshot.getNewCount(), 1);
            EXPECT_EQ(snapshot.getNewId(0), driver.getThreadId());
            Platform::ThreadHandle* opened = snapshot.openNew(0);
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(Platform::threadIdOf(opened), driver.getThreadId());
            EXPECT_TRUE(Platform::setThreadPriority(opened, Platform::kThreadPriorityIdle));
            EXPECT_EQ(ftSchedulingOf(driver), ftSchedulingForSystem(Platform::kThreadPriorityIdle));
            Platform::closeThread(opened);
            EXPECT_EQ(snapshot.openNew(1), nullptr);
            EXPECT_EQ(snapshot.openNew(-1), nullptr);
            // Looking again records nothing twice.
            snapshot.findNew();
            EXPECT_EQ(snapshot.getNewCount(), 1);
        }
        ASSERT_TRUE(driver.finish());
        if (stable) return;
    }
    FAIL() << "the process's threads never held still";
}

TEST(FThreadSnapshot, NothingIsFoundWhenTheCountDidNotGrow) {
    FtProbeThread ending;
    ASSERT_TRUE(ending.startAndEnter("ending"));
    FThreadSnapshot snapshot;
    ASSERT_TRUE(snapshot.take());
    const Krelthorn::uint32 endingId = ending.getThreadId();
    ASSERT_TRUE(ending.finish());
    ending.terminate();  // collects the ended thread
    // The system removes an ended thread from its list a moment after it was collected.
    const std::int64_t deadline = Platform::monotonicMilliseconds() + 5000;
    for (;;) {
        Krelthorn::uint32 ids[FThreadSnapshot::kMaxIds];
        const Krelthorn::int32 count = FThreadSnapshot::enumerate(ids);
        if (std::find(ids, ids + count, endingId) == ids + count) break;
        ASSERT_LT(Platform::monotonicMilliseconds(), deadline);
        std::this_thread::yield();
    }

    FtProbeThread replacement;
    ASSERT_TRUE(replacement.startAndEnter("replacement"));
    snapshot.findNew();
    EXPECT_EQ(snapshot.getNewCount(), 0);
    EXPECT_EQ(snapshot.openNew(0), nullptr);
    ASSERT_TRUE(replacement.finish());
}

TEST(FThreadSnapshot, EnumerateListsTheCaller) {
    Krelthorn::uint32 ids[FThreadSnapshot::kMaxIds];
    const Krelthorn::int32 count = FThreadSnapshot::enumerate(ids);
    ASSERT_GT(count, 0);
    EXPECT_NE(std::find(ids, ids + count, Platform::currentThreadId()), ids + count);
}

TEST(FThread, SleepMillisecondsSuspendsTheCaller) {
    const std::int64_t before = Platform::monotonicMilliseconds();
    sleepMilliseconds(15);
    EXPECT_GE(Platform::monotonicMilliseconds() - before, 15);
}

}  // namespace
