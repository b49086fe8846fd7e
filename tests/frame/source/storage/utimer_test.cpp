#include "frame/source/storage/utimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/ucontroller.h"
#include "tests/support/fakeuiclock.h"

namespace {

using TestSupport::FakeUiClock;

// Notes the clock at each "Timer" and the timer that came with it.
class UtmTarget : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        if (!message || !message->hasName("Timer")) return 0;
        times.push_back(UController::getTickCount());
        timers.push_back(message->getObject("Timer"));
        return 1;
    }
    std::vector<std::int64_t> times;
    std::vector<CmObject*> timers;
};

class UTimerTest : public ::testing::Test {
protected:
    FakeUiClock clock{0};
    UController controller{0, nullptr};
};

TEST_F(UTimerTest, OneSecondTimerSendsTimerOncePerSecondUntilStoppedThenNever) {
    UtmTarget target;
    UTimer* timer = controller.addTimer(&target, 0, 1000);
    TestSupport::runLoopFor(controller, clock, 4000, 10);
    EXPECT_EQ(target.times, (std::vector<std::int64_t>{1000, 2000, 3000, 4000}));
    for (CmObject* sent : target.timers)
        EXPECT_EQ(sent, timer);

    timer->stop();  // the pointer is gone after this
    TestSupport::runLoopFor(controller, clock, 10000, 10);
    EXPECT_EQ(target.times.size(), 4u);
}

TEST_F(UTimerTest, StopFromInsideItsOwnTimerCallIsSafe) {
    struct Stopper : CmObject {
        int calls = 0;
        std::int32_t handleMessage(FMessage* message) override {
            ++calls;
            static_cast<UTimer*>(message->getObject("Timer"))->stop();
            return 1;
        }
    } target;
    controller.addTimer(&target, 1, 75);
    TestSupport::runLoopFor(controller, clock, 1000, 5);
    EXPECT_EQ(target.calls, 1);
}

TEST_F(UTimerTest, RunningOnlyWhileTheControllerHoldsIt) {
    UtmTarget target;
    UTimer* timer = controller.addTimer(&target, 1, 75);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(timer->getTag(), 1);
    EXPECT_EQ(timer->getInterval(), 75);

    CmRef<UTimer> copy(static_cast<UTimer*>(timer->clone()));
    EXPECT_FALSE(copy->isRunning());  // the controller knows nothing of a copy
    EXPECT_EQ(copy->getTarget(), &target);
    EXPECT_EQ(copy->getInterval(), 75);
    copy->stop();  // not in the list: nothing happens to it
    EXPECT_EQ(copy->getRefCount(), 1);

    CmRef<UTimer> held = CmRef<UTimer>::share(timer);
    timer->stop();
    EXPECT_FALSE(held->isRunning());
    EXPECT_EQ(held->getRefCount(), 1);
    TestSupport::runLoopFor(controller, clock, 500, 25);
    EXPECT_TRUE(target.times.empty());
}

TEST_F(UTimerTest, ClassRecordAndMessageAnswer) {
    UTimer timer;
    EXPECT_STREQ(timer.getClassName(), "UTimer");
    EXPECT_TRUE(timer.isA("CmObject"));
    EXPECT_STREQ(UTimer::classRecord.getParent()->getName(), "CmObject");
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.getTarget(), nullptr);
    FMessage timerMessage("Timer");
    EXPECT_EQ(timer.handleMessage(&timerMessage), 0);
}

}  // namespace
