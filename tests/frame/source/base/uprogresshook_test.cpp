#include "frame/source/base/uprogresshook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/source/base/fdependencies.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/ustringvalue.h"

namespace {

// A dialog-style hook: opens on the outermost begin, closes on the matching end.
class UphDialogHook : public UProgressHook {
public:
    void begin() override {
        if (!isActive()) ++opened;
        UProgressHook::begin();
    }
    void end() override {
        UProgressHook::end();
        if (!isActive()) ++closed;
    }

    int opened = 0;
    int closed = 0;
};

// Stands in for the UI controller and writes down what the pump asked of it.
class UphController : public UBusyPumpController {
public:
    bool setInIdle(bool running) override {
        idleMarks.push_back(running);
        return std::exchange(inIdle, running);
    }
    bool isMouseButtonQueued() override { return mouseButton; }
    void processMessage() override {
        EXPECT_TRUE(inIdle) << "messages are processed with the idle pass marked as running";
        calls.push_back("message");
    }
    void idleAndPaint() override { calls.push_back("idle"); }

    bool inIdle = false;
    bool mouseButton = false;
    std::vector<bool> idleMarks;
    std::vector<std::string> calls;
};

// Counts the deferred changes the pump delivers.
class UphDependent : public CmObject {
public:
    void update(CmObject*, std::int32_t) override { ++updates; }
    int updates = 0;
};

// A pump on an injected clock and a private registry, with one deferred change queued
// before every call, so that each flush shows as one update.
struct UphPumpBench {
    UphPumpBench() : pump([this] { return now; }, &registry) {
        registry.addDependent(subject.get(), dependent.get());
    }
    ~UphPumpBench() { registry.removeDependent(subject.get(), nullptr); }

    // Calls the pump at `time` and says what it did: "message", "flush" or "".
    std::string pumpAt(std::uint32_t time) {
        now = time;
        registry.deferChange(subject.get(), kCmChanged);
        const int updatesBefore = dependent->updates;
        controller.calls.clear();
        pump.pumpWhileBusy();
        if (dependent->updates > updatesBefore) {
            if (pump.getController()) {
                EXPECT_EQ(controller.calls, std::vector<std::string>{"idle"})
                    << "flush pairs with idle";
            }
            return "flush";
        }
        if (!controller.calls.empty()) return controller.calls.front();
        return "";
    }

    FDependencies registry;
    CmRef<CmObject> subject{new CmObject};
    CmRef<UphDependent> dependent{new UphDependent};
    std::uint32_t now = 0;
    UphController controller;
    UBusyPump pump;
};

}  // namespace

TEST(UProgressHookTest, StartsInactiveUncancellableWithScaleOne) {
    UProgressHook hook;
    EXPECT_FALSE(hook.isActive());
    EXPECT_FALSE(hook.isCanceled());
    EXPECT_EQ(hook.getCancelFlag(), nullptr);
    EXPECT_EQ(hook.getScale(), 1);
    EXPECT_FALSE(hook.getOption());
    hook.cancel();  // without a flag: nothing to set
    EXPECT_FALSE(hook.isCanceled());
}

TEST(UProgressHookTest, NestedBeginEndStaysActiveUntilTheOutermostEnd) {
    UphDialogHook hook;
    hook.begin();
    hook.begin();
    EXPECT_EQ(hook.opened, 1) << "only the outermost begin opens";
    hook.end();
    EXPECT_TRUE(hook.isActive());
    EXPECT_EQ(hook.closed, 0);
    hook.end();
    EXPECT_FALSE(hook.isActive());
    EXPECT_EQ(hook.closed, 1);
}

TEST(UProgressHookTest, CancelSetsTheOperationsFlag) {
    UProgressHook hook;
    bool canceled = false;
    hook.setCancelFlag(&canceled);
    EXPECT_EQ(hook.getCancelFlag(), &canceled);
    EXPECT_FALSE(hook.isCanceled());

    hook.cancel();
    EXPECT_TRUE(canceled);
    EXPECT_TRUE(hook.isCanceled());

    hook.setCancelFlag(nullptr);
    EXPECT_FALSE(hook.isCanceled()) << "a hook without a flag cannot be cancelled";
}

TEST(UProgressHookTest, CancelFromAnotherThreadStopsAPollingOperation) {
    UProgressHook hook;
    bool canceled = false;
    hook.setCancelFlag(&canceled);
    std::atomic<bool> polling{false};
    std::atomic<long> steps{0};
    std::thread operation([&] {
        hook.begin();
        while (!hook.isCanceled()) {
            polling = true;
            ++steps;
        }
        hook.end();
    });
    while (!polling.load())
        std::this_thread::yield();
    hook.cancel();
    operation.join();
    EXPECT_GT(steps.load(), 0);
    EXPECT_FALSE(hook.isActive());
}

TEST(UProgressHookTest, ProgressWithoutAValueIsZeroAndHarmless) {
    UProgressHook hook;
    hook.setMinimum(0);
    hook.setMaximum(100);
    hook.setProgress(10);
    hook.advance(5);
    hook.setText("Converting");
    EXPECT_EQ(hook.getProgress(), 0);
}

TEST(UProgressHookTest, AttachedValueHoldsRangeAndProgress) {
    UProgressHook hook;
    CmRef<UIntValue> value(new UIntValue(0, 1));
    hook.setProgressValue(value.get());
    EXPECT_EQ(hook.getProgressValue(), value.get());

    hook.setMaximum(50);
    hook.setMinimum(10);
    EXPECT_EQ(value->getMin(), 10);
    EXPECT_EQ(value->getMax(), 50);
    hook.setProgress(10);
    hook.advance(5);
    EXPECT_EQ(value->getInt(), 15);
    EXPECT_EQ(hook.getProgress(), 15);
    hook.setProgress(80);
    EXPECT_EQ(hook.getProgress(), 50) << "the value keeps the number in its range";

    hook.setProgressValue(nullptr);
    hook.setProgress(20);
    EXPECT_EQ(hook.getProgress(), 0);
    EXPECT_EQ(value->getInt(), 50) << "a detached value is left alone";
}

TEST(UProgressHookTest, AdvanceStopsAtTheEdgeOfTheNumberRange) {
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    const std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
    UProgressHook hook;
    CmRef<UIntValue> value(new UIntValue(bottom, top));
    hook.setProgressValue(value.get());
    hook.setProgress(top - 2);
    hook.advance(10);
    EXPECT_EQ(hook.getProgress(), top);
    hook.setProgress(bottom + 2);
    hook.advance(-10);
    EXPECT_EQ(hook.getProgress(), bottom);
}

TEST(UProgressHookTest, TextGoesToTheTextOutput) {
    UProgressHook hook;
    hook.setText("nowhere");  // no output: nothing to show, nothing fails
    CmRef<UStringValue> output(new UStringValue);
    hook.setTextOutput(output.get());
    hook.setText("Converting take 4");
    EXPECT_STREQ(output->getString().getText(), "Converting take 4");
    hook.setText(nullptr);
    EXPECT_STREQ(output->getString().getText(), "");
}

TEST(UProgressHookTest, HookKeepsAttachedValuesAlive) {
    auto* value = new UIntValue(0, 10);
    auto* output = new UStringValue;
    {
        UProgressHook hook;
        hook.setProgressValue(value);
        hook.setTextOutput(output);
        EXPECT_EQ(value->getRefCount(), 2);
        value->releaseCount();   // the caller's reference
        output->releaseCount();
        hook.setProgress(7);     // still alive through the hook
        hook.setText("kept");
        EXPECT_EQ(hook.getProgress(), 7);
        EXPECT_STREQ(output->getString().getText(), "kept");
    }
    // The hook gave the last references back: ASan reports a leak or a double release.
}

TEST(UProgressHookTest, OptionIsAnOnOffValueOfTheHook) {
    UProgressHook hook;
    UValue* option = hook.getOptionValue();
    ASSERT_NE(option, nullptr);
    EXPECT_TRUE(option->isTypeOf("UValue"));
    hook.setIndeterminate(true);
    EXPECT_EQ(option->getInt(), 1);
    EXPECT_TRUE(hook.getOption());
    option->setInt(0);  // a control switching it off
    EXPECT_FALSE(hook.isIndeterminate());
}

TEST(UProgressHookTest, OptionAndScaleAreKept) {
    UProgressHook hook;
    hook.setOption(true);
    EXPECT_TRUE(hook.getOption());
    hook.setOption(false);
    EXPECT_FALSE(hook.getOption());
    hook.setScale(1000);
    EXPECT_EQ(hook.getScale(), 1000);
}

TEST(UBusyPumpTest, CallsTenMillisecondsApartFollowTheTwoIntervals) {
    UphPumpBench bench;
    bench.pump.setController(&bench.controller);
    std::vector<std::uint32_t> messages;
    std::vector<std::uint32_t> flushes;
    for (std::uint32_t time = 1000; time <= 1600; time += 10) {
        const std::string what = bench.pumpAt(time);
        if (what == "message") messages.push_back(time);
        if (what == "flush") flushes.push_back(time);
    }

    // A message as soon as more than 250 ms passed; otherwise a flush as soon as more
    // than 30 ms passed since the last flush.
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{1000, 1260, 1520}));
    EXPECT_EQ(flushes, (std::vector<std::uint32_t>{1010, 1050, 1090, 1130, 1170, 1210, 1250, 1290,
                                                   1330, 1370, 1410, 1450, 1490, 1530, 1570}));
}

TEST(UBusyPumpTest, MouseButtonProcessesAMessageAtOnce) {
    UphPumpBench bench;
    bench.pump.setController(&bench.controller);
    EXPECT_EQ(bench.pumpAt(5000), "message");
    EXPECT_EQ(bench.pumpAt(5010), "flush");
    bench.controller.mouseButton = true;
    EXPECT_EQ(bench.pumpAt(5020), "message");
    EXPECT_EQ(bench.pumpAt(5025), "message");
    bench.controller.mouseButton = false;
    EXPECT_EQ(bench.pumpAt(5030), "");
}

TEST(UBusyPumpTest, TickCountsWrapWithoutStallingThePump) {
    struct Step {
        std::uint32_t time;
        const char* does;
    };
    struct Row {
        const char* label;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        // The first flush compares with a last flush of 0 that lies "ahead" of a tick
        // count past the middle of its range: it flushes all the same.
        {"count past the middle", {{0x90000000u, "message"}, {0x9000000Au, "flush"}}},
        {"count wrapping to zero",
         {{0xFFFFFF00u, "message"},
          {0xFFFFFF10u, "flush"},
          {0xFFFFFF20u, ""},
          {0x00000005u, "message"},  // 261 ms after the last message, across the wrap
          {0x0000000Au, "flush"},
          {0x00000014u, ""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        UphPumpBench bench;
        bench.pump.setController(&bench.controller);
        for (const Step& step : row.steps) {
            EXPECT_EQ(bench.pumpAt(step.time), step.does) << "at " << step.time;
        }
    }
}

TEST(UBusyPumpTest, IdleMarkIsSetDuringThePumpAndRestoredAfter) {
    UphPumpBench bench;
    bench.pump.setController(&bench.controller);
    bench.pumpAt(1000);
    EXPECT_EQ(bench.controller.idleMarks, (std::vector<bool>{true, false}));
    EXPECT_FALSE(bench.controller.inIdle);

    bench.controller.idleMarks.clear();
    bench.controller.inIdle = true;  // called from inside an idle pass
    bench.pumpAt(1100);
    EXPECT_EQ(bench.controller.idleMarks, (std::vector<bool>{true, true}));
    EXPECT_TRUE(bench.controller.inIdle);
}

TEST(UBusyPumpTest, WithoutAControllerOnlyDeferredChangesAreDelivered) {
    UphPumpBench bench;
    EXPECT_EQ(bench.pumpAt(1000), "flush");
    EXPECT_EQ(bench.pumpAt(1020), "");
    EXPECT_EQ(bench.pumpAt(1031), "flush");
    EXPECT_EQ(bench.dependent->updates, 2);
}

TEST(UBusyPumpTest, ProgramPumpServesTheHooksStaticOperations) {
    UBusyPump& program = UBusyPump::program();
    UBusyPumpController* previous = program.getController();
    UphController controller;
    program.setController(&controller);

    UProgressHook::idleAndPaint();
    EXPECT_EQ(controller.calls, std::vector<std::string>{"idle"});
    UProgressHook::pumpWhileBusy();
    EXPECT_EQ(controller.idleMarks, (std::vector<bool>{true, false}));

    program.setController(previous);
}
