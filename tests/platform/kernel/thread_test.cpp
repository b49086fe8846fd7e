#include "platform/kernel/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/kernel/sync.h"

namespace {

using Platform::ThreadHandle;
using Platform::ThreadScheduling;

ThreadScheduling threadNice(std::int32_t nice) {
    ThreadScheduling s;
    s.nice = nice;
    return s;
}

ThreadScheduling threadFifo(std::int32_t priority) {
    ThreadScheduling s;
    s.realtime = true;
    s.realtimePriority = priority;
    return s;
}

// A body that waits for its event, then counts itself.
struct ThreadGateBody {
    Platform::Event go{true};
    std::atomic<int> runs{0};

    static std::uint32_t procedure(void* argument) {
        auto* body = static_cast<ThreadGateBody*>(argument);
        body->go.wait();
        body->runs.fetch_add(1);
        return 7;
    }
};

TEST(KernelThread, PriorityTableMapsEachSystemPriority) {
    struct Case {
        std::int32_t priority;
        ThreadScheduling expected;
    };
    const Case cases[] = {
        {Platform::kThreadPriorityIdle, threadNice(19)},
        {Platform::kThreadPriorityLowest, threadNice(10)},
        {Platform::kThreadPriorityBelowNormal, threadNice(5)},
        {Platform::kThreadPriorityNormal, threadNice(0)},
        {Platform::kThreadPriorityAboveNormal, threadNice(-5)},
        {Platform::kThreadPriorityHighest, threadNice(-10)},
        {Platform::kThreadPriorityTimeCritical, threadFifo(40)},
    };
    for (const Case& c : cases) {
        ThreadScheduling s;
        ASSERT_TRUE(Platform::schedulingForPriority(c.priority, s)) << c.priority;
        EXPECT_EQ(s, c.expected) << c.priority;
    }
    EXPECT_EQ(Platform::timeCriticalFallback(), threadNice(-20));
    for (std::int32_t unknown : {-16, -14, -3, 3, 14, 16}) {
        ThreadScheduling s = threadNice(3);
        EXPECT_FALSE(Platform::schedulingForPriority(unknown, s)) << unknown;
        EXPECT_EQ(s, threadNice(3)) << unknown;
    }
}

TEST(KernelThread, SetPriorityAppliesWhatItReports) {
    const std::int32_t priorities[] = {
        Platform::kThreadPriorityIdle,        Platform::kThreadPriorityLowest,
        Platform::kThreadPriorityBelowNormal, Platform::kThreadPriorityNormal,
        Platform::kThreadPriorityAboveNormal, Platform::kThreadPriorityHighest,
        Platform::kThreadPriorityTimeCritical};
    for (std::int32_t priority : priorities) {
        ThreadGateBody body;
        ThreadHandle* thread = Platform::createSuspendedThread(&ThreadGateBody::procedure, &body);
        ASSERT_NE(thread, nullptr);
        const std::uint32_t id = Platform::threadIdOf(thread);
        ThreadScheduling before;
        ASSERT_TRUE(Platform::queryThreadScheduling(id, before));

        ThreadScheduling applied;
        const bool accepted = Platform::setThreadPriority(thread, priority, &applied);
        ThreadScheduling now;
        ASSERT_TRUE(Platform::queryThreadScheduling(id, now));
        EXPECT_EQ(applied, now) << priority;
        ThreadScheduling wanted;
        ASSERT_TRUE(Platform::schedulingForPriority(priority, wanted));
        if (accepted) {
            const bool fellBack = priority == Platform::kThreadPriorityTimeCritical &&
                                  now == Platform::timeCriticalFallback();
            EXPECT_TRUE(now == wanted || fellBack) << priority;
        } else {
            EXPECT_EQ(now, before) << "a refused priority changed the thread: " << priority;
        }
        Platform::closeThread(thread);  // never resumed: the body does not run
        EXPECT_EQ(body.runs.load(), 0);
    }
}

TEST(KernelThread, UnknownPriorityFailsAndChangesNothing) {
    ThreadGateBody body;
    ThreadHandle* thread = Platform::createSuspendedThread(&ThreadGateBody::procedure, &body);
    ASSERT_NE(thread, nullptr);
    ThreadScheduling before;
    ASSERT_TRUE(Platform::queryThreadScheduling(Platform::threadIdOf(thread), before));
    EXPECT_FALSE(Platform::setThreadPriority(thread, 7));
    EXPECT_FALSE(Platform::setThreadPriority(nullptr, 0));
    ThreadScheduling after;
    ASSERT_TRUE(Platform::queryThreadScheduling(Platform::threadIdOf(thread), after));
    EXPECT_EQ(after, before);
    Platform::closeThread(thread);
}

TEST(KernelThread, HeldThreadRunsOnlyAfterResume) {
    ThreadGateBody body;
    body.go.set();
    ThreadHandle* thread = Platform::createSuspendedThread(&ThreadGateBody::procedure, &body);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(Platform::threadIdOf(thread), 0u);
    EXPECT_NE(Platform::threadIdOf(thread), Platform::currentThreadId());
    EXPECT_FALSE(Platform::waitForThread(thread, 20));
    EXPECT_EQ(body.runs.load(), 0);
    ASSERT_TRUE(Platform::resumeThread(thread));
    EXPECT_FALSE(Platform::resumeThread(thread));
    EXPECT_TRUE(Platform::waitForThread(thread, 5000));
    EXPECT_EQ(body.runs.load(), 1);
    Platform::closeThread(thread);
}

TEST(KernelThread, WaitForThreadTimesOutWhileTheBodyRuns) {
    ThreadGateBody body;
    ThreadHandle* thread = Platform::createSuspendedThread(&ThreadGateBody::procedure, &body);
    ASSERT_NE(thread, nullptr);
    Platform::resumeThread(thread);
    EXPECT_FALSE(Platform::waitForThread(thread, 0));
    EXPECT_FALSE(Platform::waitForThread(thread, 20));
    body.go.set();
    EXPECT_TRUE(Platform::waitForThread(thread, -1));
    Platform::closeThread(thread);
}

TEST(KernelThread, ClosingARunningThreadLetsItFinish) {
    auto* body = new ThreadGateBody;
    Platform::Event finished(true);
    struct Pair {
        ThreadGateBody* body;
        Platform::Event* finished;
    } pair{body, &finished};
    ThreadHandle* thread = Platform::createSuspendedThread(
        [](void* argument) -> std::uint32_t {
            auto* p = static_cast<Pair*>(argument);
            ThreadGateBody::procedure(p->body);
            p->finished->set();
            return 0;
        },
        &pair);
    ASSERT_NE(thread, nullptr);
    Platform::resumeThread(thread);
    Platform::closeThread(thread);
    body->go.set();
    EXPECT_TRUE(finished.wait(5000));
    EXPECT_EQ(body->runs.load(), 1);
    delete body;
}

TEST(KernelThread, OpenThreadFindsOnlyThreadsOfThisProcess) {
    ThreadHandle* self = Platform::openThread(Platform::currentThreadId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(Platform::threadIdOf(self), Platform::currentThreadId());
    EXPECT_FALSE(Platform::waitForThread(self, 0));
    EXPECT_FALSE(Platform::resumeThread(self));
    Platform::closeThread(self);
    EXPECT_EQ(Platform::openThread(0), nullptr);
    EXPECT_EQ(Platform::openThread(0x7FFFFFF0u), nullptr);
}

TEST(KernelThread, OpenedHandleSetsTheSchedulingOfAForeignThread) {
    Platform::Event go(true);
    std::atomic<std::uint32_t> id{0};
    Platform::Event ready(true);
    std::thread foreign([&] {
        id = Platform::currentThreadId();
        ready.set();
        go.wait();
    });
    ASSERT_TRUE(ready.wait(5000));
    ThreadHandle* handle = Platform::openThread(id);
    ASSERT_NE(handle, nullptr);
    // Lowering is always permitted.
    EXPECT_TRUE(Platform::setThreadPriority(handle, Platform::kThreadPriorityIdle));
    ThreadScheduling now;
    ASSERT_TRUE(Platform::queryThreadScheduling(id, now));
    EXPECT_EQ(now, threadNice(19));
    Platform::closeThread(handle);
    go.set();
    foreign.join();
}

TEST(KernelThread, AffinityBindsToProcessorsOfTheProcess) {
    std::uint64_t process = 0;
    ASSERT_TRUE(Platform::getProcessAffinity(process));
    ASSERT_NE(process, 0u);
    ThreadGateBody body;
    ThreadHandle* thread = Platform::createSuspendedThread(&ThreadGateBody::procedure, &body);
    ASSERT_NE(thread, nullptr);
    const std::uint32_t id = Platform::threadIdOf(thread);

    const std::uint64_t lowest = process & (~process + 1);
    ASSERT_TRUE(Platform::setThreadAffinity(thread, lowest));
    std::uint64_t mask = 0;
    ASSERT_TRUE(Platform::getThreadAffinity(id, mask));
    EXPECT_EQ(mask, lowest);

    EXPECT_FALSE(Platform::setThreadAffinity(thread, 0));
    const std::uint64_t outside = ~process & (std::uint64_t{1} << 63);
    if (outside != 0) {
        EXPECT_FALSE(Platform::setThreadAffinity(thread, outside));
    }
    ASSERT_TRUE(Platform::getThreadAffinity(id, mask));
    EXPECT_EQ(mask, lowest);

    ASSERT_TRUE(Platform::setThreadAffinity(thread, process));
    ASSERT_TRUE(Platform::getThreadAffinity(id, mask));
    EXPECT_EQ(mask, process);
    Platform::closeThread(thread);
}

TEST(KernelThread, ListIncludesTheCallerAndANewThread) {
    ThreadGateBody body;
    ThreadHandle* thread = Platform::createSuspendedThread(&ThreadGateBody::procedure, &body);
    ASSERT_NE(thread, nullptr);
    std::vector<std::uint32_t> ids(256);
    const std::int32_t count = Platform::listProcessThreads(ids.data(), 256);
    ASSERT_GE(count, 2);
    ids.resize(static_cast<std::size_t>(count));
    EXPECT_NE(std::find(ids.begin(), ids.end(), Platform::currentThreadId()), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), Platform::threadIdOf(thread)), ids.end());

    std::uint32_t one = 0;
    EXPECT_EQ(Platform::listProcessThreads(&one, 1), 1);
    EXPECT_NE(one, 0u);
    EXPECT_EQ(Platform::listProcessThreads(nullptr, 5), -1);
    EXPECT_EQ(Platform::listProcessThreads(&one, 0), -1);
    Platform::closeThread(thread);
}

TEST(KernelThread, ProAudioRegistrationIsRevertedOrRefusedWithoutChange) {
    for (bool critical : {false, true}) {
        std::thread audio([critical] {
            const std::uint32_t self = Platform::currentThreadId();
            ThreadScheduling before;
            ASSERT_TRUE(Platform::queryThreadScheduling(self, before));
            Platform::ProAudioRegistration* registration =
                Platform::registerProAudioThread(critical);
            ThreadScheduling during;
            ASSERT_TRUE(Platform::queryThreadScheduling(self, during));
            if (registration) {
                EXPECT_TRUE(Platform::isProAudioAvailable());
                EXPECT_EQ(during, Platform::proAudioScheduling(critical));
            } else {
                EXPECT_EQ(during, before);
            }
            Platform::revertProAudioThread(registration);
            ThreadScheduling after;
            ASSERT_TRUE(Platform::queryThreadScheduling(self, after));
            EXPECT_EQ(after, before);
        });
        audio.join();
    }
    EXPECT_GT(Platform::proAudioScheduling(true).realtimePriority,
              Platform::proAudioScheduling(false).realtimePriority);
}

TEST(KernelThread, ProcessPriorityClassIsRemembered) {
    Platform::setProcessPriorityClassHigh(true);
    EXPECT_TRUE(Platform::isProcessPriorityClassHigh());
    Platform::setProcessPriorityClassHigh(false);
    EXPECT_FALSE(Platform::isProcessPriorityClassHigh());
}

}  // namespace
