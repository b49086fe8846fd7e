#include "frame/source/gui/ucontroller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/storage/utimer.h"
#include "platform/files/diskpath.h"
#include "platform/files/filesystem.h"
#include "platform/files/specialfolders.h"
#include "platform/kernel/clock.h"
#include "tests/support/fakeuiclock.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

using TestSupport::FakeUiClock;

// One received message: its name, the UI clock at arrival, the thread, and the object
// argument "Timer" or the integer "CurrentTicks" when present.
struct UctlReceived {
    std::string name;
    std::int64_t at = 0;
    std::thread::id thread;
    CmObject* timer = nullptr;
    std::int64_t ticks = -1;
};

// Records what it receives; an optional action runs inside the handler.
class UctlRecorder : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        UctlReceived entry;
        entry.name = message ? message->getName() : "";
        entry.at = UController::getTickCount();
        entry.thread = std::this_thread::get_id();
        if (message) {
            entry.timer = message->getObject("Timer");
            entry.ticks = message->hasArgument("CurrentTicks") ? message->getInt("CurrentTicks") : -1;
        }
        received.push_back(entry);
        if (action) action(message);
        return 1;
    }
    ~UctlRecorder() override {
        if (FMessenger* messenger = gMessenger) messenger->cancel(this);
    }

    int count(const char* name) const {
        int n = 0;
        for (const UctlReceived& entry : received)
            n += entry.name == name;
        return n;
    }
    std::vector<std::int64_t> times(const char* name) const {
        std::vector<std::int64_t> result;
        for (const UctlReceived& entry : received)
            if (entry.name == name) result.push_back(entry.at);
        return result;
    }

    std::vector<UctlReceived> received;
    std::function<void(FMessage*)> action;
};

class UControllerTest : public ::testing::Test {
protected:
    UControllerTest() : clock(1000), controller(new UController(0, "Loop Test")) {}
    ~UControllerTest() override { delete controller; }

    TestSupport::TempFolder config{"uctl-config"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().c_str()};
    FakeUiClock clock;
    UController* controller;
};

// --- identity -------------------------------------------------------------------------

TEST_F(UControllerTest, TheMakingThreadIsTheUiThreadWhileTheControllerLives) {
    EXPECT_EQ(gController, controller);
    EXPECT_TRUE(UController::isUiThread());
    bool elsewhere = true;
    std::thread other([&] { elsewhere = UController::isUiThread(); });
    other.join();
    EXPECT_FALSE(elsewhere);

    delete controller;
    controller = nullptr;
    EXPECT_EQ(gController, nullptr);
    EXPECT_FALSE(UController::isUiThread());
}

TEST_F(UControllerTest, TickCountIsTheUiClock) {
    EXPECT_EQ(UController::getTickCount(), 1000);
    clock.advance(0x1'0000'0000LL);
    EXPECT_EQ(UController::getTickCount(), 0x1'0000'03E8LL);
}

TEST_F(UControllerTest, CloneIsRefused) { EXPECT_EQ(controller->clone(), nullptr); }

// --- idle pass ------------------------------------------------------------------------

TEST_F(UControllerTest, IdleClientsGetIdleWithTheTicksOfThePass) {
    UctlRecorder first;
    UctlRecorder second;
    controller->addIdleClient(&first);
    controller->addIdleClient(&second);
    EXPECT_TRUE(controller->doIdle());
    clock.advance(25);
    controller->doIdle();
    ASSERT_EQ(first.count("Idle"), 2);
    ASSERT_EQ(second.count("Idle"), 2);
    EXPECT_EQ(first.received[0].ticks, 1000);
    EXPECT_EQ(first.received[1].ticks, 1025);
    EXPECT_EQ(second.received[1].ticks, 1025);

    controller->removeIdleClient(&first);
    controller->removeIdleClient(&first);  // absent: nothing
    controller->doIdle();
    EXPECT_EQ(first.count("Idle"), 2);
    EXPECT_EQ(second.count("Idle"), 3);
    controller->removeIdleClient(&second);
}

TEST_F(UControllerTest, LoopRunsTheIdlePassEveryTenMillisecondsWithoutBursts) {
    UctlRecorder client;
    controller->addIdleClient(&client);
    controller->processMessage();  // due at once after construction
    ASSERT_EQ(client.count("Idle"), 1);

    // Each row: how far the clock moves before one pass, and whether that pass idles.
    const struct {
        std::int64_t advance;
        bool idles;
    } steps[] = {
        {9, false}, {1, true}, {0, false}, {5, false}, {5, true}, {35, true}, {9, false},
        {1, true}, {10, true},
    };
    int expected = 1;
    for (const auto& step : steps) {
        clock.advance(step.advance);
        controller->processMessage();
        expected += step.idles;
        EXPECT_EQ(client.count("Idle"), expected) << "after +" << step.advance;
    }
    controller->removeIdleClient(&client);
}

TEST_F(UControllerTest, BlockedOrRunningIdlePassReturnsAtOnce) {
    UctlRecorder client;
    int nested = 0;
    client.action = [&](FMessage*) {
        ++nested;
        EXPECT_TRUE(controller->doIdle());  // re-entry: returns without calling anyone
    };
    controller->addIdleClient(&client);
    controller->doIdle();
    EXPECT_EQ(client.count("Idle"), 1);
    EXPECT_EQ(nested, 1);

    EXPECT_FALSE(controller->setIdleBlocked(true));
    EXPECT_TRUE(controller->doIdle());
    EXPECT_EQ(client.count("Idle"), 1);
    EXPECT_TRUE(controller->setIdleBlocked(false));
    controller->doIdle();
    EXPECT_EQ(client.count("Idle"), 2);
    controller->removeIdleClient(&client);
}

// Clients that leave during the pass: nobody after them misses the pass, nobody is
// called twice, and delivery never reads past the end.
TEST_F(UControllerTest, ClientsLeavingDuringThePassMakeNoOneMissIt) {
    const struct {
        const char* label;
        int remover;             // the client whose call removes others
        std::vector<int> gone;   // whom it removes
        std::vector<int> calls;  // calls each of four clients gets in the pass
    } cases[] = {
        {"itself first", 0, {0}, {1, 1, 1, 1}},
        {"itself last", 3, {3}, {1, 1, 1, 1}},
        {"one before it", 2, {0}, {1, 1, 1, 1}},
        {"itself and the next", 1, {1, 2}, {1, 1, 0, 1}},
        {"everyone", 1, {0, 1, 2, 3}, {1, 1, 0, 0}},
        {"one after it", 0, {3}, {1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UctlRecorder clients[4];
        for (UctlRecorder& client : clients)
            controller->addIdleClient(&client);
        clients[c.remover].action = [&](FMessage*) {
            for (int index : c.gone)
                controller->removeIdleClient(&clients[index]);
        };
        controller->doIdle();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(clients[i].count("Idle"), c.calls[i]) << "client " << i;
        for (UctlRecorder& client : clients)
            controller->removeIdleClient(&client);
    }
}

TEST_F(UControllerTest, ClientAddedDuringThePassIsCalledInTheSamePass) {
    UctlRecorder first;
    UctlRecorder late;
    first.action = [&](FMessage*) {
        if (late.received.empty()) controller->addIdleClient(&late);
    };
    controller->addIdleClient(&first);
    controller->doIdle();
    EXPECT_EQ(late.count("Idle"), 1);
    controller->removeIdleClient(&first);
    controller->removeIdleClient(&late);
}

// Other threads add and remove clients while the UI thread runs idle passes: the
// idle lock keeps the list whole (the sanitizers see any overlap).
TEST_F(UControllerTest, ClientsComeAndGoFromOtherThreadsDuringPasses) {
    UctlRecorder steady;
    controller->addIdleClient(&steady);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<UctlRecorder>> visitors;
    for (int t = 0; t < 3; ++t)
        visitors.push_back(std::make_unique<UctlRecorder>());
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                controller->addIdleClient(visitors[t].get());
                controller->removeIdleClient(visitors[t].get());
            }
        });
    }
    for (int pass = 0; pass < 3000; ++pass)
        controller->doIdle();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(steady.count("Idle"), 3000);
    // Every visitor is gone: a further pass reaches only the steady client.
    for (auto& visitor : visitors)
        visitor->received.clear();
    controller->doIdle();
    for (auto& visitor : visitors)
        EXPECT_TRUE(visitor->received.empty());
    controller->removeIdleClient(&steady);
}

// --- timers ---------------------------------------------------------------------------

TEST_F(UControllerTest, TimerSendsTimerEachIntervalWithItselfAsArgument) {
    UctlRecorder target;
    UTimer* timer = controller->addTimer(&target, 0, 1000);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(timer->getTarget(), &target);
    TestSupport::runLoopFor(*controller, clock, 3500, 50);
    EXPECT_EQ(target.times("Timer"), (std::vector<std::int64_t>{2000, 3000, 4000}));
    for (const UctlReceived& entry : target.received)
        EXPECT_EQ(entry.timer, timer);
    controller->removeTimer(timer);
    TestSupport::runLoopFor(*controller, clock, 3000, 50);
    EXPECT_EQ(target.count("Timer"), 3);
}

TEST_F(UControllerTest, LateLoopFiresOnceAndKeepsThePhase) {
    UctlRecorder target;
    UTimer* timer = controller->addTimer(&target, 0, 1000);
    clock.advance(3500);  // three periods due at once
    controller->processMessage();
    EXPECT_EQ(target.times("Timer"), (std::vector<std::int64_t>{4500}));
    TestSupport::runLoopFor(*controller, clock, 1000, 100);
    EXPECT_EQ(target.times("Timer"), (std::vector<std::int64_t>{4500, 5000}));
    controller->removeTimer(timer);
}

TEST_F(UControllerTest, ShortIntervalsAreRaisedToTheMinimum) {
    const struct {
        std::int32_t interval;
        int firesInHundred;
    } cases[] = {{-5, 10}, {0, 10}, {1, 10}, {10, 10}, {20, 5}, {30, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        UctlRecorder target;
        UTimer* timer = controller->addTimer(&target, 7, c.interval);
        EXPECT_EQ(timer->getInterval(), c.interval);
        EXPECT_EQ(timer->getTag(), 7);
        TestSupport::runLoopFor(*controller, clock, 100, 1);
        EXPECT_EQ(target.count("Timer"), c.firesInHundred);
        controller->removeTimer(timer);
    }
}

TEST_F(UControllerTest, DueTimersFireEarliestFirst) {
    std::vector<int> order;
    UctlRecorder a;
    UctlRecorder b;
    UctlRecorder c;
    a.action = [&](FMessage*) { order.push_back(1); };
    b.action = [&](FMessage*) { order.push_back(2); };
    c.action = [&](FMessage*) { order.push_back(3); };
    UTimer* ta = controller->addTimer(&a, 0, 300);
    UTimer* tb = controller->addTimer(&b, 0, 100);
    UTimer* tc = controller->addTimer(&c, 0, 200);
    clock.advance(300);
    controller->processMessage();
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
    controller->removeTimer(ta);
    controller->removeTimer(tb);
    controller->removeTimer(tc);
}

TEST_F(UControllerTest, TimerFiresOnTimeAcrossThirtyTwoBitWraps) {
    const std::int64_t starts[] = {
        (std::int64_t{1} << 31) - 1500,  // signed 32-bit wrap
        (std::int64_t{1} << 32) - 1500,  // unsigned 32-bit wrap
        (std::int64_t{5} << 32) - 1500,
    };
    for (std::int64_t start : starts) {
        SCOPED_TRACE(start);
        clock.set(start);
        UctlRecorder target;
        UTimer* timer = controller->addTimer(&target, 0, 1000);
        TestSupport::runLoopFor(*controller, clock, 3000, 10);
        EXPECT_EQ(target.times("Timer"),
                  (std::vector<std::int64_t>{start + 1000, start + 2000, start + 3000}));
        controller->removeTimer(timer);
    }
}

TEST_F(UControllerTest, RemovingTimersInsideTheirCallbacksIsSafe) {
    UctlRecorder self;
    UctlRecorder killer;
    UctlRecorder victim;
    UTimer* selfTimer = controller->addTimer(&self, 0, 100);
    UTimer* victimTimer = controller->addTimer(&victim, 0, 100);
    UTimer* killerTimer = controller->addTimer(&killer, 0, 40);
    self.action = [&](FMessage* message) {
        // The timer is still readable inside its own call after removal.
        controller->removeTimer(selfTimer);
        EXPECT_EQ(static_cast<UTimer*>(message->getObject("Timer"))->getTarget(), &self);
        EXPECT_FALSE(static_cast<UTimer*>(message->getObject("Timer"))->isRunning());
    };
    // Due at 1040 and 1080: on the pass at 1100 it is the earliest due and removes a
    // timer that is due in the same pass, which must then not fire.
    killer.action = [&](FMessage*) {
        if (killer.count("Timer") == 2) {
            controller->removeTimer(victimTimer);
            controller->removeTimer(killerTimer);
        }
    };
    TestSupport::runLoopFor(*controller, clock, 100, 50);
    EXPECT_EQ(killer.count("Timer"), 2);
    EXPECT_EQ(self.count("Timer"), 1);
    EXPECT_EQ(victim.count("Timer"), 0);
    TestSupport::runLoopFor(*controller, clock, 1000, 50);
    EXPECT_EQ(killer.count("Timer"), 2);
    EXPECT_EQ(self.count("Timer"), 1);
    EXPECT_EQ(victim.count("Timer"), 0);
}

TEST_F(UControllerTest, TimerAddedInsideACallbackStartsItsOwnPeriod) {
    UctlRecorder first;
    UctlRecorder second;
    UTimer* secondTimer = nullptr;
    first.action = [&](FMessage*) {
        if (!secondTimer) secondTimer = controller->addTimer(&second, 0, 100);
    };
    UTimer* firstTimer = controller->addTimer(&first, 0, 100);
    TestSupport::runLoopFor(*controller, clock, 300, 100);
    EXPECT_EQ(second.times("Timer"), (std::vector<std::int64_t>{1200, 1300}));
    controller->removeTimer(firstTimer);
    controller->removeTimer(secondTimer);
}

TEST_F(UControllerTest, TimerWithoutTargetOrOutsideTheListIsIgnored) {
    EXPECT_EQ(controller->addTimer(nullptr, 0, 100), nullptr);
    UctlRecorder target;
    CmRef<UTimer> stranger(new UTimer(&target, 0, 100));
    controller->timerFired(stranger.get());
    controller->removeTimer(stranger.get());  // not in the list: not released
    controller->removeTimer(nullptr);
    EXPECT_EQ(stranger->getRefCount(), 1);
    EXPECT_TRUE(target.received.empty());
}

TEST_F(UControllerTest, ControllerEndReleasesItsTimers) {
    UctlRecorder target;
    UTimer* timer = controller->addTimer(&target, 0, 100);
    CmRef<UTimer> held = CmRef<UTimer>::share(timer);
    delete controller;
    controller = nullptr;
    EXPECT_EQ(held->getRefCount(), 1);
    EXPECT_FALSE(held->isRunning());
}

// --- the loop -------------------------------------------------------------------------

TEST_F(UControllerTest, LoopWaitsUntilTheEarliestDueTime) {
    UctlRecorder target;
    controller->processMessage();  // the first idle pass; the next is due in 10 ms
    clock.advance(4);
    const int asked = clock.waitsAsked();
    EXPECT_FALSE(controller->processMessage());
    EXPECT_EQ(clock.waitsAsked(), asked + 1);
    EXPECT_EQ(clock.lastWaitSpan(), 6);

    UTimer* timer = controller->addTimer(&target, 0, 3);  // raised to 10
    clock.advance(5);  // idle due in 1, timer in 10
    controller->processMessage();
    EXPECT_EQ(clock.lastWaitSpan(), 1);
    controller->removeTimer(timer);

    clock.advance(1);  // the idle pass is due: no wait at all
    const int before = clock.waitsAsked();
    EXPECT_TRUE(controller->processMessage());
    EXPECT_EQ(clock.waitsAsked(), before);
}

TEST_F(UControllerTest, PostedMessagesAreDeliveredByTheNextPass) {
    controller->processMessage();
    UctlRecorder receiver;
    gMessenger->post(&receiver, new FMessage("Hello"));
    EXPECT_TRUE(receiver.received.empty());
    EXPECT_TRUE(controller->processMessage());
    EXPECT_EQ(receiver.count("Hello"), 1);
}

TEST_F(UControllerTest, PostFromAnotherThreadWakesTheWaitingLoop) {
    controller->processMessage();  // the idle pass that is due at once
    clock.setRealWait(10000);      // the fake clock does not move: only a wake ends it
    const int asked = clock.waitsAsked();
    UctlRecorder receiver;
    std::thread poster([&] {
        while (clock.waitsAsked() == asked)
            std::this_thread::yield();
        Platform::sleepMilliseconds(2);  // let the loop go to sleep
        auto* message = new FMessage("PathChanged");
        message->setString("path", "\\x\\song.wav");
        gMessenger->post(&receiver, message);
    });
    const std::int64_t before = Platform::monotonicMilliseconds();
    EXPECT_TRUE(controller->processMessage());
    EXPECT_LT(Platform::monotonicMilliseconds() - before, 5000);
    poster.join();
    ASSERT_EQ(receiver.count("PathChanged"), 1);
    EXPECT_EQ(receiver.received[0].thread, std::this_thread::get_id());
}

TEST_F(UControllerTest, WakeUpEndsTheWaitWithoutWork) {
    controller->processMessage();
    clock.setRealWait(10000);
    const int asked = clock.waitsAsked();
    std::thread waker([&] {
        while (clock.waitsAsked() == asked)
            std::this_thread::yield();
        UController::wakeUp();
    });
    const std::int64_t before = Platform::monotonicMilliseconds();
    EXPECT_FALSE(controller->processMessage());
    EXPECT_LT(Platform::monotonicMilliseconds() - before, 5000);
    waker.join();
}

// A handler that posts while the loop delivers: the new message waits for the next pass
// and that pass does not sleep first.
TEST_F(UControllerTest, MessagePostedDuringDeliveryIsDeliveredNextPassWithoutSleeping) {
    controller->processMessage();
    clock.setRealWait(10000);
    UctlRecorder receiver;
    receiver.action = [&](FMessage* message) {
        if (message->hasName("First")) gMessenger->post(&receiver, new FMessage("Second"));
    };
    gMessenger->post(&receiver, new FMessage("First"));
    controller->processMessage();
    EXPECT_EQ(receiver.count("Second"), 0);
    const std::int64_t before = Platform::monotonicMilliseconds();
    EXPECT_TRUE(controller->processMessage());
    EXPECT_LT(Platform::monotonicMilliseconds() - before, 5000);
    EXPECT_EQ(receiver.count("Second"), 1);
}

TEST_F(UControllerTest, SystemClockLoopSleepsNoLongerThanTheIdleInterval) {
    delete controller;
    controller = nullptr;
    Platform::UiClock* fake = Platform::installUiClock(nullptr);
    {
        UController real(0, nullptr);
        UctlRecorder client;
        real.addIdleClient(&client);
        const std::int64_t before = Platform::monotonicMilliseconds();
        while (client.count("Idle") < 3)
            real.processMessage();
        const std::int64_t spent = Platform::monotonicMilliseconds() - before;
        EXPECT_GE(spent, 15);  // three passes 10 ms apart
        EXPECT_LT(spent, 5000);
        real.removeIdleClient(&client);
    }
    Platform::installUiClock(fake);
}

// --- wait cursor ----------------------------------------------------------------------

TEST_F(UControllerTest, WaitCursorScopeRestoresWhatItFound) {
    const struct {
        bool before;
        bool on;
    } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.on);
        UController::setWaitCursor(c.before);
        {
            UWaitCursor scope(c.on);
            EXPECT_EQ(UController::isWaitCursor(), c.on);
        }
        EXPECT_EQ(UController::isWaitCursor(), c.before);
    }
    UController::setWaitCursor(false);
}

TEST_F(UControllerTest, WaitCursorRestoreHappensOnceAndNotAfterAChangeItDidNotMake) {
    UController::setWaitCursor(false);
    {
        UWaitCursor scope;
        scope.restoreWaitCursor();
        EXPECT_FALSE(UController::isWaitCursor());
        UController::setWaitCursor(true);  // someone else's change stays
    }
    EXPECT_TRUE(UController::isWaitCursor());
    UController::setWaitCursor(false);
}

TEST_F(UControllerTest, WaitCursorScopeOffTheUiThreadDoesNothing) {
    UController::setWaitCursor(false);
    std::thread other([] {
        UWaitCursor scope(true);
        EXPECT_FALSE(UController::isWaitCursor());
        UController::setWaitCursor(true);  // as if the UI thread had switched it meanwhile
    });
    other.join();
    EXPECT_TRUE(UController::isWaitCursor());  // the foreign scope did not restore
    UController::setWaitCursor(false);
}

// --- folders --------------------------------------------------------------------------

bool uctlWriteFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    return std::fclose(file) == 0;
}

std::string uctlDiskOf(const FNPath& path) {
    FString full;
    path.getFullPath(full);
    return Platform::toDiskPath(full.getText());
}

TEST_F(UControllerTest, ApplicationAndTemporaryFoldersAndProgramName) {
    EXPECT_EQ(uctlDiskOf(UController::getApplicationFolder()), Platform::programFolder());
    EXPECT_TRUE(UController::getApplicationFolder().isFolder());
    EXPECT_EQ(uctlDiskOf(UController::getTemporaryFolder()), Platform::temporaryFolder());
    const std::string exe = Platform::executablePath();
    EXPECT_STREQ(UController::getProgramFileName().getText(),
                 exe.substr(exe.find_last_of('/') + 1).c_str());
    EXPECT_STREQ(UController::getCompanyName(), "Krelthorn");
}

TEST_F(UControllerTest, UserSettingsFolderFollowsTheSettingsName) {
    delete controller;
    controller = nullptr;
    const std::string application = Platform::programFolder();
    // A plain file where the per-user folder should be: nothing can be made below it.
    const std::string blocked = config / "plain-file";
    ASSERT_TRUE(uctlWriteFile(blocked));
    const struct {
        const char* label;
        const char* settingsName;
        std::string configHome;
        std::string expected;  // empty: the application folder
    } cases[] = {
        {"plain", "Loop Test", config.path(), config.path() + "/Krelthorn/Loop Test_64"},
        {"illegal characters", "A/B:C*", config.path(), config.path() + "/Krelthorn/A_B_C__64"},
        {"no name", nullptr, config.path(), ""},
        {"empty name", "", config.path(), ""},
        {"per-user folder cannot be made", "Loop Test", blocked + "/config", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestSupport::ScopedEnv configVar("XDG_CONFIG_HOME", c.configHome.c_str());
        UController made(0, c.settingsName);
        const std::string folder = uctlDiskOf(UController::getUserSettingsFolder());
        if (c.expected.empty()) {
            EXPECT_EQ(folder, application);
        } else {
            EXPECT_EQ(folder, c.expected);
            EXPECT_TRUE(Platform::isFolder(folder));
        }
        EXPECT_TRUE(UController::getUserSettingsFolder().isFolder());
    }
}

}  // namespace
