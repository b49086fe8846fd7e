#include "frame/source/base/fdependencies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fuid.h"

using Krelthorn::FUnknown;
using Krelthorn::IDependent;
using Krelthorn::int32;
using Krelthorn::tresult;

namespace {

// What dependents heard: (dependent's number, message), in order, from any thread.
class FdtLog {
public:
    void note(int who, int32 message) {
        std::lock_guard<std::mutex> guard(mutex);
        events.emplace_back(who, message);
    }
    std::vector<std::pair<int, int32>> take() {
        std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(events, {});
    }

private:
    std::mutex mutex;
    std::vector<std::pair<int, int32>> events;
};

// A framework dependent that logs each update and then runs an optional action.
class FdtDependent : public CmObject {
public:
    FdtDependent(FdtLog* target, int number) : log(target), who(number) {}
    void update(CmObject* changedObject, int32 message) override {
        lastChanged = changedObject;
        if (log) log->note(who, message);
        if (action) action(changedObject, message);
    }

    FdtLog* log;
    int who;
    CmObject* lastChanged = nullptr;
    std::function<void(CmObject*, int32)> action;
};

// A changed object that counts its afterChanged calls and may run an action there.
class FdtSubject : public CmObject {
public:
    void afterChanged() override {
        ++afterChangedCalls;
        if (action) action();
    }

    std::atomic<int> afterChangedCalls{0};
    std::function<void()> action;
};

// A plug-in object that is not a framework object, with a count of its own.
class FdtPlugObject : public FUnknown {
public:
    tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, FUnknown::iid)) {
            addRef();
            *obj = static_cast<FUnknown*>(this);
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++references); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--references); }

    std::atomic<int> references{1};
};

// A plug-in dependent that logs what it hears.
class FdtPlugDependent : public IDependent {
public:
    FdtPlugDependent(FdtLog* target, int number) : log(target), who(number) {}
    tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    void update(FUnknown* changedUnknown, int32 message) override {
        lastChanged = changedUnknown;
        log->note(who, message);
    }

    FdtLog* log;
    int who;
    FUnknown* lastChanged = nullptr;
};

using FdtEvents = std::vector<std::pair<int, int32>>;

// Dependents numbered 0..count-1, all logging into one log.
std::vector<CmRef<FdtDependent>> fdtMakeDependents(FdtLog& log, int count) {
    std::vector<CmRef<FdtDependent>> made;
    for (int index = 0; index < count; ++index)
        made.emplace_back(new FdtDependent(&log, index));
    return made;
}

}  // namespace

TEST(FDependenciesTest, UpdatesReachDependentsInOrderOfAddition) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<FdtSubject> neighbour(new FdtSubject);
    auto dependents = fdtMakeDependents(log, 5);
    // Added in a scrambled order, with another object's pairs in between.
    for (int who : {3, 0, 4, 1, 2}) {
        ASSERT_TRUE(registry.addDependent(object.get(), dependents[who].get()));
        ASSERT_TRUE(registry.addDependent(neighbour.get(), dependents[who].get()));
    }

    EXPECT_TRUE(registry.signalChange(object.get(), 7));

    EXPECT_EQ(log.take(), (FdtEvents{{3, 7}, {0, 7}, {4, 7}, {1, 7}, {2, 7}}));
    EXPECT_EQ(dependents[0]->lastChanged, object.get());
    EXPECT_EQ(object->afterChangedCalls, 0) << "signalChange leaves afterChanged to changed";
}

TEST(FDependenciesTest, PairAddedTwiceIsUpdatedTwiceAndOneRemovalTakesBoth) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    auto dependents = fdtMakeDependents(log, 2);
    registry.addDependent(object.get(), dependents[0].get());
    registry.addDependent(object.get(), dependents[1].get());
    registry.addDependent(object.get(), dependents[0].get());

    registry.signalChange(object.get(), 1);
    EXPECT_EQ(log.take(), (FdtEvents{{0, 1}, {1, 1}, {0, 1}}));

    EXPECT_TRUE(registry.removeDependent(object.get(), dependents[0].get()));
    EXPECT_EQ(registry.countDependents(object.get()), 1);
    registry.signalChange(object.get(), 2);
    EXPECT_EQ(log.take(), (FdtEvents{{1, 2}}));
}

TEST(FDependenciesTest, NullArgumentsAreRefusedHarmlessly) {
    FDependencies registry;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<CmObject> dependent(new CmObject);

    EXPECT_FALSE(registry.addDependent(nullptr, dependent.get()));
    EXPECT_FALSE(registry.addDependent(object.get(), nullptr));
    EXPECT_FALSE(registry.removeDependent(nullptr, nullptr));
    EXPECT_TRUE(registry.removeDependent(object.get(), nullptr));
    EXPECT_TRUE(registry.removeDependent(nullptr, dependent.get()));
    EXPECT_FALSE(registry.signalChange(nullptr, 1));
    registry.deferChange(nullptr, 1);
    registry.cancelDeferred(nullptr);
    registry.flushDeferred(nullptr);
    EXPECT_EQ(registry.countDeferred(), 0);
    EXPECT_EQ(object->afterChangedCalls, 0);
}

TEST(FDependenciesTest, SignalWithoutDependentsAnswersFalse) {
    FDependencies registry;
    CmRef<FdtSubject> object(new FdtSubject);
    EXPECT_FALSE(registry.signalChange(object.get(), 1));
    EXPECT_EQ(object->afterChangedCalls, 0);
}

TEST(FDependenciesTest, SixThousandDependentsAllHearTheChange) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    auto dependents = fdtMakeDependents(log, 6000);
    for (auto& dependent : dependents)
        ASSERT_TRUE(registry.addDependent(object.get(), dependent.get()));

    EXPECT_TRUE(registry.signalChange(object.get(), 3));

    const FdtEvents events = log.take();
    ASSERT_EQ(events.size(), 6000u);
    for (int index = 0; index < 6000; ++index) {
        ASSERT_EQ(events[static_cast<std::size_t>(index)], std::make_pair(index, 3));
    }
}

TEST(FDependenciesTest, DependentRemovedByEarlierDependentIsNotCalled) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    auto dependents = fdtMakeDependents(log, 3);
    for (auto& dependent : dependents)
        registry.addDependent(object.get(), dependent.get());
    dependents[0]->action = [&](CmObject* changed, int32) {
        registry.removeDependent(changed, dependents[2].get());
    };

    registry.signalChange(object.get(), 1);

    EXPECT_EQ(log.take(), (FdtEvents{{0, 1}, {1, 1}}));
}

TEST(FDependenciesTest, DependentRemovedOnAnotherThreadDuringNotificationIsNotCalled) {
    // Each row removes during the first dependent's update, on another thread.
    struct Row {
        const char* label;
        bool nullObject;
        bool nullDependent;
    };
    const Row rows[] = {{"object and dependent", false, false},
                        {"dependent everywhere", true, false},
                        {"every dependent of the object", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FDependencies registry;
        FdtLog log;
        CmRef<FdtSubject> object(new FdtSubject);
        auto dependents = fdtMakeDependents(log, 3);
        for (auto& dependent : dependents)
            registry.addDependent(object.get(), dependent.get());
        std::thread remover;
        // Returns once the removal shows in the tables: removing every dependent of the
        // object includes the one running here, whose update the remover waits for.
        dependents[0]->action = [&](CmObject* changed, int32) {
            remover = std::thread([&registry, &row, &dependents, changed] {
                registry.removeDependent(row.nullObject ? nullptr : changed,
                                         row.nullDependent ? nullptr : dependents[1].get());
            });
            while (registry.countDependents(changed) == 3)
                std::this_thread::yield();
        };

        registry.signalChange(object.get(), 1);
        remover.join();

        const FdtEvents expected =
            row.nullDependent ? FdtEvents{{0, 1}} : FdtEvents{{0, 1}, {2, 1}};
        EXPECT_EQ(log.take(), expected);
    }
}

TEST(FDependenciesTest, RemovalRacingNotificationsNeverLetsALaterCallStart) {
    FDependencies registry;
    CmRef<FdtSubject> object(new FdtSubject);
    // Dependents ahead of the victim widen the window of each notification.
    std::vector<CmRef<CmObject>> padding;
    for (int index = 0; index < 4; ++index)
        padding.emplace_back(new CmObject);
    CmRef<FdtDependent> victim(new FdtDependent(nullptr, 99));
    std::atomic<bool> removalReturned{false};
    std::atomic<int> callsThisRound{0};
    std::atomic<int> lateCalls{0};
    victim->action = [&](CmObject*, int32) {
        if (removalReturned.load()) ++lateCalls;
        ++callsThisRound;
    };
    for (auto& pad : padding)
        registry.addDependent(object.get(), pad.get());

    for (int round = 0; round < 200; ++round) {
        removalReturned = false;
        callsThisRound = 0;
        registry.addDependent(object.get(), victim.get());
        std::atomic<bool> stop{false};
        std::atomic<int> notifications{0};
        std::thread notifier([&] {
            while (!stop.load()) {
                registry.signalChange(object.get(), 1);
                ++notifications;
            }
        });
        std::thread remover([&] {
            while (callsThisRound.load() == 0)
                std::this_thread::yield();
            registry.removeDependent(object.get(), victim.get());
            removalReturned = true;
        });
        remover.join();
        const int seen = notifications.load();
        while (notifications.load() < seen + 3)
            std::this_thread::yield();
        stop = true;
        notifier.join();
    }
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_EQ(registry.countDependents(object.get()), 4);
}

TEST(FDependenciesTest, RemovalWaitsForTheDependentsUpdateOnAnotherThread) {
    FDependencies registry;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<FdtDependent> dependent(new FdtDependent(nullptr, 0));
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> updateReturned{false};
    dependent->action = [&](CmObject*, int32) {
        entered.set_value();
        released.wait();
        updateReturned = true;
    };
    registry.addDependent(object.get(), dependent.get());

    std::thread notifier([&] { registry.signalChange(object.get(), 1); });
    entered.get_future().wait();
    std::atomic<bool> removalReturned{false};
    bool updateDoneWhenRemovalReturned = false;
    std::thread remover([&] {
        registry.removeDependent(object.get(), dependent.get());
        updateDoneWhenRemovalReturned = updateReturned.load();
        removalReturned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removalReturned.load()) << "removal returned while the update still ran";
    release.set_value();
    remover.join();
    notifier.join();
    EXPECT_TRUE(updateDoneWhenRemovalReturned);
}

TEST(FDependenciesTest, DependentRemovingItselfInsideUpdateDoesNotWait) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    auto dependents = fdtMakeDependents(log, 2);
    for (auto& dependent : dependents) {
        registry.addDependent(object.get(), dependent.get());
        FdtDependent* self = dependent.get();
        dependent->action = [&registry, self](CmObject* changed, int32 message) {
            if (message == kCmDestroyed) registry.removeDependent(changed, self);
        };
    }

    registry.signalChange(object.get(), kCmDestroyed);

    EXPECT_EQ(log.take(), (FdtEvents{{0, 2}, {1, 2}}));
    EXPECT_EQ(registry.countDependents(object.get()), 0);
}

TEST(FDependenciesTest, DependentRemovingItselfOnTwoThreadsAtOnceDoesNotDeadlock) {
    FDependencies registry;
    CmRef<FdtSubject> first(new FdtSubject);
    CmRef<FdtSubject> second(new FdtSubject);
    CmRef<FdtDependent> dependent(new FdtDependent(nullptr, 0));
    registry.addDependent(first.get(), dependent.get());
    registry.addDependent(second.get(), dependent.get());
    std::latch bothInside(2);
    dependent->action = [&](CmObject*, int32) {
        bothInside.arrive_and_wait();
        registry.removeDependent(nullptr, dependent.get());
    };

    auto firstDone = std::async(std::launch::async, [&] { registry.signalChange(first.get(), 2); });
    auto secondDone =
        std::async(std::launch::async, [&] { registry.signalChange(second.get(), 2); });
    const auto limit = std::chrono::seconds(10);
    if (firstDone.wait_for(limit) != std::future_status::ready ||
        secondDone.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "removals inside the dependent's own updates deadlocked\n");
        std::abort();
    }
    EXPECT_EQ(registry.countDependents(first.get()), 0);
    EXPECT_EQ(registry.countDependents(second.get()), 0);
}

TEST(FDependenciesTest, LockIsFreeWhileUpdateAndAfterChangedRun) {
    FDependencies registry;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<FdtDependent> dependent(new FdtDependent(nullptr, 0));
    registry.addDependent(object.get(), dependent.get());

    // Uses the registry on another thread and reports whether that finished while the
    // caller was still inside its callback. The helper is joined afterwards, once the
    // callback has returned, so a held lock shows as a failure rather than a hang.
    std::vector<std::thread> helpers;
    std::vector<bool> finishedInTime;
    auto useRegistryElsewhere = [&] {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        helpers.emplace_back([&registry, done] {
            CmRef<FdtSubject> other(new FdtSubject);
            CmRef<CmObject> otherDependent(new CmObject);
            registry.addDependent(other.get(), otherDependent.get());
            registry.signalChange(other.get(), 3);
            registry.deferChange(other.get(), 4);
            registry.flushDeferred(other.get());
            registry.removeDependent(other.get(), otherDependent.get());
            registry.countDeferred();
            done->set_value();
        });
        finishedInTime.push_back(finished.wait_for(std::chrono::seconds(10)) ==
                                 std::future_status::ready);
    };
    dependent->action = [&](CmObject*, int32) { useRegistryElsewhere(); };
    object->action = useRegistryElsewhere;

    registry.signalChange(object.get(), 1);
    registry.deferChange(object.get(), 2);
    dependent->action = nullptr;
    registry.flushDeferred();

    for (auto& helper : helpers)
        helper.join();
    EXPECT_EQ(finishedInTime, (std::vector<bool>{true, true}));
}

TEST(FDependenciesTest, DeferredChangesMergePerObjectAndMessage) {
    struct Row {
        const char* label;
        std::vector<int32> deferred;
        FdtEvents delivered;
    };
    const Row rows[] = {{"same message three times", {1, 1, 1}, {{0, 1}}},
                        {"1, 2, 1", {1, 2, 1}, {{0, 1}, {0, 2}}},
                        {"2, 1, 2, 3", {2, 1, 2, 3}, {{0, 2}, {0, 1}, {0, 3}}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FDependencies registry;
        FdtLog log;
        CmRef<FdtSubject> object(new FdtSubject);
        CmRef<FdtDependent> dependent(new FdtDependent(&log, 0));
        registry.addDependent(object.get(), dependent.get());

        for (int32 message : row.deferred)
            registry.deferChange(object.get(), message);
        EXPECT_TRUE(log.take().empty()) << "deferring delivers nothing yet";
        registry.flushDeferred();

        EXPECT_EQ(log.take(), row.delivered);
        EXPECT_EQ(object->afterChangedCalls.load(), static_cast<int>(row.delivered.size()));
        EXPECT_EQ(registry.countDeferred(), 0);
    }
}

TEST(FDependenciesTest, DeferringWithoutDependentsCallsAfterChangedAtOnce) {
    FDependencies registry;
    CmRef<FdtSubject> object(new FdtSubject);
    registry.deferChange(object.get(), 1);
    EXPECT_EQ(object->afterChangedCalls, 1);
    EXPECT_EQ(registry.countDeferred(), 0);
}

TEST(FDependenciesTest, FlushOfOneObjectLeavesOthersQueued) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> first(new FdtSubject);
    CmRef<FdtSubject> second(new FdtSubject);
    CmRef<FdtDependent> firstDependent(new FdtDependent(&log, 1));
    CmRef<FdtDependent> secondDependent(new FdtDependent(&log, 2));
    registry.addDependent(first.get(), firstDependent.get());
    registry.addDependent(second.get(), secondDependent.get());
    registry.deferChange(second.get(), 5);
    registry.deferChange(first.get(), 6);
    registry.deferChange(first.get(), 7);

    registry.flushDeferred(first.get());
    EXPECT_EQ(log.take(), (FdtEvents{{1, 6}, {1, 7}}));
    EXPECT_EQ(registry.countDeferred(), 1);

    registry.flushDeferred();
    EXPECT_EQ(log.take(), (FdtEvents{{2, 5}}));
}

TEST(FDependenciesTest, ChangesDeferredDuringFlushAreDeliveredInTheSamePass) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> first(new FdtSubject);
    CmRef<FdtSubject> second(new FdtSubject);
    CmRef<FdtDependent> dependent(new FdtDependent(&log, 0));
    registry.addDependent(first.get(), dependent.get());
    registry.addDependent(second.get(), dependent.get());
    dependent->action = [&](CmObject* changed, int32) {
        if (changed == first.get()) registry.deferChange(second.get(), 9);
    };
    registry.deferChange(first.get(), 1);

    registry.flushDeferred();

    EXPECT_EQ(log.take(), (FdtEvents{{0, 1}, {0, 9}}));
    EXPECT_EQ(registry.countDeferred(), 0);
}

TEST(FDependenciesTest, FlushInsideUpdatePostponesTheObjectBeingNotified) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<FdtDependent> dependent(new FdtDependent(&log, 0));
    registry.addDependent(object.get(), dependent.get());
    registry.deferChange(object.get(), 2);
    dependent->action = [&](CmObject*, int32 message) {
        if (message == 1) registry.flushDeferred();
    };

    registry.signalChange(object.get(), 1);
    EXPECT_EQ(log.take(), (FdtEvents{{0, 1}}));
    EXPECT_EQ(registry.countDeferred(), 1) << "the postponed change waits for a later flush";

    registry.flushDeferred();
    EXPECT_EQ(log.take(), (FdtEvents{{0, 2}}));
    EXPECT_EQ(registry.countDeferred(), 0);
}

TEST(FDependenciesTest, RemovalKeepsOrDropsDeferredChangesByCase) {
    struct Row {
        const char* label;
        bool nullObject;
        bool nullDependent;
        bool removeOnlyOneOfTwo;
        int dependentsLeft;
        int deferredLeft;
    };
    const Row rows[] = {
        {"null object: everywhere, deferred stays", true, false, false, 0, 1},
        {"null dependent: all pairs and deferred go", false, true, false, 0, 0},
        {"last dependent: deferred goes", false, false, false, 0, 0},
        {"one of two: deferred stays", false, false, true, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FDependencies registry;
        CmRef<FdtSubject> object(new FdtSubject);
        CmRef<FdtSubject> elsewhere(new FdtSubject);
        CmRef<CmObject> dependent(new CmObject);
        CmRef<CmObject> other(new CmObject);
        registry.addDependent(object.get(), dependent.get());
        registry.addDependent(object.get(), dependent.get());
        registry.addDependent(elsewhere.get(), dependent.get());
        if (row.removeOnlyOneOfTwo) registry.addDependent(object.get(), other.get());
        registry.deferChange(object.get(), 1);

        EXPECT_TRUE(registry.removeDependent(row.nullObject ? nullptr : object.get(),
                                             row.nullDependent ? nullptr : dependent.get()));

        EXPECT_EQ(registry.countDependents(object.get()), row.dependentsLeft);
        EXPECT_EQ(registry.countDeferred(), row.deferredLeft);
        EXPECT_EQ(registry.countDependents(elsewhere.get()), row.nullObject ? 0 : 1);
    }
}

TEST(FDependenciesTest, RemovingFromAnObjectWithoutPairsDropsItsDeferredChanges) {
    FDependencies registry;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<CmObject> dependent(new CmObject);
    registry.addDependent(object.get(), dependent.get());
    registry.deferChange(object.get(), 1);
    registry.removeDependent(nullptr, dependent.get());
    ASSERT_EQ(registry.countDeferred(), 1);

    registry.removeDependent(object.get(), dependent.get());
    EXPECT_EQ(registry.countDeferred(), 0);
}

TEST(FDependenciesTest, CancelDeferredDropsOnlyThatObjectsChanges) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> first(new FdtSubject);
    CmRef<FdtSubject> second(new FdtSubject);
    CmRef<FdtDependent> dependent(new FdtDependent(&log, 0));
    registry.addDependent(first.get(), dependent.get());
    registry.addDependent(second.get(), dependent.get());
    registry.deferChange(first.get(), 1);
    registry.deferChange(second.get(), 2);
    registry.deferChange(first.get(), 3);

    registry.cancelDeferred(first.get());
    registry.flushDeferred();

    EXPECT_EQ(log.take(), (FdtEvents{{0, 2}}));
    EXPECT_EQ(first->afterChangedCalls, 0);
}

TEST(FDependenciesTest, BucketThatCannotGrowRefusesTheDependent) {
    FDependencies registry;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<CmObject> dependent(new CmObject);
    registry.refuseGrowthForTesting(true);

    EXPECT_FALSE(registry.addDependent(object.get(), dependent.get()));
    EXPECT_EQ(registry.countDependents(object.get()), 0);

    registry.refuseGrowthForTesting(false);
    EXPECT_TRUE(registry.addDependent(object.get(), dependent.get()));
    // Growth happens ten pairs at a time, so the next nine still fit.
    registry.refuseGrowthForTesting(true);
    for (int index = 0; index < 9; ++index) {
        EXPECT_TRUE(registry.addDependent(object.get(), dependent.get()));
    }
    EXPECT_FALSE(registry.addDependent(object.get(), dependent.get()));
    EXPECT_EQ(registry.countDependents(object.get()), 10);
}

TEST(FDependenciesTest, CloneCopiesPairsAndDeferredChanges) {
    FDependencies registry;
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<FdtDependent> dependent(new FdtDependent(&log, 0));
    registry.addDependent(object.get(), dependent.get());
    registry.deferChange(object.get(), 4);
    registry.deferChange(object.get(), 5);

    CmRef<CmObject> copy(registry.clone());
    ASSERT_TRUE(copy->isTypeOf("FDependencies"));
    auto* cloned = static_cast<FDependencies*>(copy.get());
    EXPECT_NE(FDependencies::getInstance(), cloned);
    EXPECT_EQ(cloned->countDependents(object.get()), 1);

    registry.cancelDeferred(object.get());
    cloned->flushDeferred();
    EXPECT_EQ(log.take(), (FdtEvents{{0, 4}, {0, 5}}));
    EXPECT_EQ(registry.countDependents(object.get()), 1);
}

TEST(FDependenciesTest, CreatedByClassNameAsAnEmptyPrivateRegistry) {
    CmRef<CmObject> made(createObjectByName("FDependencies"));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->getClassName(), "FDependencies");
    EXPECT_TRUE(made->isA("CmObject"));
    EXPECT_FALSE(made->isTypeOf("CmObject"));
    auto* registry = static_cast<FDependencies*>(made.get());
    EXPECT_EQ(registry->countDeferred(), 0);
    EXPECT_NE(FDependencies::getInstance(), registry);
    EXPECT_NE(CmDependencyHub::instance(), static_cast<CmDependencyHub*>(registry));
}

TEST(FDependenciesTest, ProgramRegistryCarriesTheRootObjectsNotifications) {
    FDependencies* program = FDependencies::getInstance();
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(CmDependencyHub::instance(), static_cast<CmDependencyHub*>(program));
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<FdtDependent> dependent(new FdtDependent(&log, 0));

    object->addDependent(dependent.get());
    object->changed(6);
    EXPECT_EQ(log.take(), (FdtEvents{{0, 6}}));
    EXPECT_EQ(object->afterChangedCalls, 1);

    object->deferUpdate(8);
    object->deferUpdate(8);
    EXPECT_TRUE(log.take().empty());
    program->flushDeferred(object.get());
    EXPECT_EQ(log.take(), (FdtEvents{{0, 8}}));
    EXPECT_EQ(object->afterChangedCalls, 2);

    object->removeDependent(dependent.get());
    EXPECT_EQ(program->countDependents(object.get()), 0);
    object->deferUpdate(9);
    EXPECT_EQ(object->afterChangedCalls, 3) << "no dependents left: afterChanged at once";
}

// ---------------------------------------------------------------------------------
// Plug-in dependents

TEST(FPlugDependenciesTest, InterfaceIdsAreTheFourWordsInIdentifierLayout) {
    const Krelthorn::FUID dependentId(0x10812F28, 0x1F264176, 0xB8A501D3, 0xFE8D37A8);
    const Krelthorn::FUID registryId(0x202A15E7, 0x720D4D97, 0x81BA91F9, 0x9AFCCA4C);
    EXPECT_TRUE(Krelthorn::uidEquals(IDependent::iid, dependentId.toTUID()));
    EXPECT_TRUE(Krelthorn::uidEquals(Krelthorn::IDependencyRegistry::iid, registryId.toTUID()));
}

TEST(FPlugDependenciesTest, AnswersItsInterfacesWithoutCounting) {
    FPlugDependencies registry;
    const Krelthorn::FUID otherId(0x12345678, 0, 0, 0);
    void* answer = &registry;
    EXPECT_EQ(registry.queryInterface(otherId.toTUID(), &answer), Krelthorn::kNoInterface);
    EXPECT_EQ(answer, nullptr);
    for (const Krelthorn::TUID* id : {&FUnknown::iid, &Krelthorn::IDependencyRegistry::iid}) {
        answer = nullptr;
        EXPECT_EQ(registry.queryInterface(*id, &answer), Krelthorn::kResultOk);
        EXPECT_EQ(answer, static_cast<Krelthorn::IDependencyRegistry*>(&registry));
    }
    EXPECT_EQ(registry.queryInterface(FUnknown::iid, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(registry.addRef(), 1u);
    EXPECT_EQ(registry.release(), 1u);
}

TEST(FPlugDependenciesTest, NullIdentityOrDependentAnswersFalse) {
    FPlugDependencies registry;
    FdtLog log;
    FdtPlugObject object;
    FdtPlugDependent dependent(&log, 0);
    EXPECT_EQ(registry.addDependent(nullptr, &dependent), Krelthorn::kResultFalse);
    EXPECT_EQ(registry.addDependent(&object, nullptr), Krelthorn::kResultFalse);
    EXPECT_EQ(registry.removeDependent(nullptr, &dependent), Krelthorn::kResultFalse);
    EXPECT_EQ(registry.signalChange(nullptr, 1), Krelthorn::kResultFalse);
    EXPECT_EQ(registry.deferChange(nullptr, 1), Krelthorn::kResultFalse);
    EXPECT_FALSE(registry.hasDependents(nullptr));
    EXPECT_FALSE(registry.notifyDependents(nullptr, 1));
    EXPECT_EQ(object.references, 1);
}

TEST(FPlugDependenciesTest, SignalReachesDependentsInOrderAndRemovalTakesOnePair) {
    FPlugDependencies registry;
    FdtLog log;
    FdtPlugObject object;
    FdtPlugDependent first(&log, 1);
    FdtPlugDependent second(&log, 2);
    registry.addDependent(&object, &first);
    registry.addDependent(&object, &second);
    registry.addDependent(&object, &first);

    EXPECT_EQ(registry.signalChange(&object, 4), Krelthorn::kResultOk);
    EXPECT_EQ(log.take(), (FdtEvents{{1, 4}, {2, 4}, {1, 4}}));
    EXPECT_EQ(first.lastChanged, &object);

    registry.removeDependent(&object, &first);
    registry.signalChange(&object, 5);
    EXPECT_EQ(log.take(), (FdtEvents{{2, 5}, {1, 5}}));
    EXPECT_EQ(object.references, 1);
}

TEST(FPlugDependenciesTest, DeferredChangesMergeHoldAReferenceAndFlushInOrder) {
    FPlugDependencies registry;
    FdtLog log;
    FdtPlugObject object;
    FdtPlugObject withoutDependents;
    FdtPlugDependent dependent(&log, 0);
    registry.addDependent(&object, &dependent);

    for (int32 message : {1, 2, 1, 1})
        registry.deferChange(&object, message);
    registry.deferChange(&withoutDependents, 1);
    EXPECT_EQ(registry.countQueued(), 2);
    EXPECT_EQ(object.references, 3);
    EXPECT_EQ(withoutDependents.references, 1);
    EXPECT_TRUE(log.take().empty());

    registry.flushDeferred();
    EXPECT_EQ(log.take(), (FdtEvents{{0, 1}, {0, 2}}));
    EXPECT_EQ(object.references, 1);
    EXPECT_EQ(registry.countQueued(), 0);
}

TEST(FPlugDependenciesTest, RemovingTheLastPairDropsQueuedChangesAndTheirReferences) {
    FPlugDependencies registry;
    FdtLog log;
    FdtPlugObject object;
    FdtPlugDependent first(&log, 1);
    FdtPlugDependent second(&log, 2);
    registry.addDependent(&object, &first);
    registry.addDependent(&object, &second);
    registry.deferChange(&object, 1);
    registry.deferChange(&object, 2);

    registry.removeDependent(&object, &first);
    EXPECT_EQ(registry.countQueued(), 2) << "another pair remains";
    registry.removeDependent(&object, &second);
    EXPECT_EQ(registry.countQueued(), 0);
    EXPECT_EQ(object.references, 1);
    registry.flushDeferred();
    EXPECT_TRUE(log.take().empty());
}

TEST(FPlugDependenciesTest, DestroyingTheRegistryReleasesQueuedReferences) {
    FdtLog log;
    FdtPlugObject object;
    FdtPlugDependent dependent(&log, 0);
    {
        FPlugDependencies registry;
        registry.addDependent(&object, &dependent);
        registry.deferChange(&object, 1);
        EXPECT_EQ(object.references, 2);
    }
    EXPECT_EQ(object.references, 1);
    EXPECT_TRUE(log.take().empty());
}

TEST(FPlugDependenciesTest, FrameworkObjectReachesBothKindsOfDependents) {
    FPlugDependencies plugIns;
    FDependencies registry(&plugIns);
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<FdtSubject> plugInOnly(new FdtSubject);
    CmRef<FdtDependent> framework(new FdtDependent(&log, 1));
    FdtPlugDependent plugIn(&log, 2);
    registry.addDependent(object.get(), framework.get());
    plugIns.addDependent(object.get(), &plugIn);
    plugIns.addDependent(plugInOnly.get(), &plugIn);

    EXPECT_TRUE(registry.signalChange(object.get(), 3));
    EXPECT_EQ(log.take(), (FdtEvents{{1, 3}, {2, 3}}));
    EXPECT_EQ(plugIn.lastChanged, static_cast<FUnknown*>(object.get()));

    EXPECT_TRUE(registry.signalChange(plugInOnly.get(), 4));
    EXPECT_EQ(log.take(), (FdtEvents{{2, 4}}));

    // Plug-in dependents alone are enough to queue a deferred change.
    registry.deferChange(plugInOnly.get(), 5);
    EXPECT_EQ(plugInOnly->afterChangedCalls, 0);
    registry.flushDeferred();
    EXPECT_EQ(log.take(), (FdtEvents{{2, 5}}));
    EXPECT_EQ(plugInOnly->afterChangedCalls, 1);

    plugIns.removeDependent(object.get(), &plugIn);
    plugIns.removeDependent(plugInOnly.get(), &plugIn);
    EXPECT_FALSE(registry.signalChange(plugInOnly.get(), 6));
}

TEST(FPlugDependenciesTest, FrameworkObjectsGoThroughTheProgramRegistry) {
    FDependencies* program = FDependencies::getInstance();
    ASSERT_NE(program, nullptr);
    FPlugDependencies plugIns;
    FdtLog log;
    CmRef<FdtSubject> object(new FdtSubject);
    CmRef<FdtDependent> dependent(new FdtDependent(&log, 0));
    program->addDependent(object.get(), dependent.get());

    // signalChange sends the object's own changed: dependents, then afterChanged.
    EXPECT_EQ(plugIns.signalChange(object.get(), 7), Krelthorn::kResultOk);
    EXPECT_EQ(log.take(), (FdtEvents{{0, 7}}));
    EXPECT_EQ(object->afterChangedCalls, 1);

    // deferChange queues in the program's registry, not in the plug-in queue.
    EXPECT_EQ(plugIns.deferChange(object.get(), 8), Krelthorn::kResultOk);
    EXPECT_EQ(plugIns.countQueued(), 0);
    EXPECT_EQ(object->getRefCount(), 1);
    program->flushDeferred(object.get());
    EXPECT_EQ(log.take(), (FdtEvents{{0, 8}}));

    program->removeDependent(object.get(), nullptr);
    EXPECT_EQ(program->countDependents(object.get()), 0);
}

TEST(FPlugDependenciesTest, RegisteredCreatorMakesTheProgramRegistry) {
    const bool existedBefore = FPlugDependencies::existingInstance() != nullptr;
    FHostClassTable table;
    ASSERT_TRUE(FPlugDependencies::registerCreator(table));

    FUnknown* made = table.createInstanceByUid(Krelthorn::IDependencyRegistry::iid);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, static_cast<FUnknown*>(FPlugDependencies::existingInstance()));
    EXPECT_EQ(made, static_cast<FUnknown*>(FPlugDependencies::getInstance()));
    EXPECT_EQ(made->release(), 1u);

    if (!existedBefore) {
        FPlugDependencies::destroyInstance();
        EXPECT_EQ(FPlugDependencies::existingInstance(), nullptr);
    }
}
