#include "frame/source/gui/uprogressintvalue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/uprogresshook.h"

namespace {

// Stands in for the UI controller behind the program's busy pump and writes down which
// pass each call ran: "full" (a message taken and dispatched) or "light" (idle, paint
// and timer).
class PivController : public UBusyPumpController {
public:
    bool setInIdle(bool running) override { return std::exchange(inIdle, running); }
    bool isMouseButtonQueued() override { return mouseButton; }
    void processMessage() override { passes.push_back("full"); }
    void idleAndPaint() override { passes.push_back("light"); }

    bool inIdle = false;
    bool mouseButton = false;
    std::vector<std::string> passes;
};

// Counts the change notices a value's dependents receive.
class PivDependent : public CmObject {
public:
    void update(CmObject*, std::int32_t message) override {
        if (message == kCmChanged) ++changes;
    }
    int changes = 0;
};

// The program's pump on a virtual tick count with a recording controller; both are put
// back when the test ends.
class UProgressIntValueTest : public testing::Test {
protected:
    UProgressIntValueTest() : previous(UBusyPump::program().getController()) {
        UBusyPump::program().setTickSource([this] { return now; });
        UBusyPump::program().setController(&controller);
    }
    ~UProgressIntValueTest() override {
        UBusyPump::program().setController(previous);
        UBusyPump::program().setTickSource(nullptr);
    }

    // Sets the number at `time` and answers the pass the pump ran ("" for none).
    std::string setAt(std::uint32_t time, std::int32_t number, bool mouseButton = false) {
        now = time;
        controller.mouseButton = mouseButton;
        controller.passes.clear();
        value->setInt(number);
        EXPECT_LE(controller.passes.size(), 1u) << "one pass per change at most";
        EXPECT_FALSE(controller.inIdle) << "the idle mark is restored after the pass";
        return controller.passes.empty() ? "" : controller.passes.front();
    }

    std::uint32_t now = 0;
    PivController controller;
    UBusyPumpController* previous;
    CmRef<UProgressIntValue> value{new UProgressIntValue};
};

}  // namespace

TEST(UProgressIntValueClass, IsAnIntegerValueFromZeroToOne) {
    CmRef<UProgressIntValue> value(new UProgressIntValue);
    EXPECT_STREQ(value->getClassName(), "UProgressIntValue");
    for (const char* name : {"UProgressIntValue", "UIntValue", "UValue", "CmObject"})
        EXPECT_TRUE(value->isA(name)) << name;
    EXPECT_FALSE(value->isTypeOf("UIntValue"));
    EXPECT_EQ(value->getMin(), 0);
    EXPECT_EQ(value->getMax(), 1);
    EXPECT_EQ(value->getInt(), 0);

    value->setMax(100);
    value->setInt(40);
    CmRef<CmObject> copy(value->clone());
    ASSERT_TRUE(copy->isTypeOf("UProgressIntValue"));
    auto* copied = static_cast<UProgressIntValue*>(copy.get());
    EXPECT_EQ(copied->getMax(), 100);
    EXPECT_EQ(copied->getInt(), 40);

    // Archives make it by class name.
    CmRef<CmObject> made(createObjectByName("UProgressIntValue"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("UProgressIntValue"));
}

TEST_F(UProgressIntValueTest, KeepAlivePassesFollowTheTwoIntervals) {
    struct Step {
        std::uint32_t time;
        bool mouseButton;
        const char* pass;
    };
    // The pump's stamps start at 0 with a new tick source.
    const Step steps[] = {
        {1000, false, "full"},    // more than 250 ms since the start
        {1010, false, "light"},   // more than 30 ms since the start's light pass
        {1040, false, ""},        // 30 ms: not yet
        {1041, false, "light"},   // 31 ms
        {1250, false, "light"},   // 250 ms after the full pass: a light one
        {1251, false, "full"},    // 251 ms
        {1260, true, "full"},     // a waiting mouse button: at once
        {1265, true, "full"},
        {1270, false, ""},        // 20 ms after the last light pass
        {1281, false, "light"},
    };
    std::int32_t number = 0;
    for (const Step& step : steps) {
        number ^= 1;
        EXPECT_EQ(setAt(step.time, number, step.mouseButton), step.pass) << "at " << step.time;
    }
}

TEST_F(UProgressIntValueTest, TickCountWrapStillGivesLightPasses) {
    struct Step {
        std::uint32_t time;
        const char* pass;
    };
    struct Row {
        const char* label;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        // Across the wrap to zero the differences stay small and positive.
        {"wrap to zero",
         {{0xFFFFFF80u, "full"}, {0xFFFFFFF0u, "light"}, {0x0000000Eu, ""}, {0x0000000Fu, "light"},
          {0x0000007Au, "light"}, {0x0000007Bu, "full"}}},
        // A last light pass more than half the range away counts as "before" it: the pass
        // runs instead of waiting a half range.
        {"light pass ahead", {{0x80000100u, "full"}, {0x80000101u, "light"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        UBusyPump::program().setTickSource([this] { return now; });  // stamps back to 0
        for (const Step& step : row.steps)
            EXPECT_EQ(setAt(step.time, 1), step.pass) << "at " << step.time;
    }
}

TEST_F(UProgressIntValueTest, SameNumberTwicePumpsButNotifiesOnce) {
    value->setMax(10);
    CmRef<PivDependent> dependent(new PivDependent);
    value->addDependent(dependent.get());

    EXPECT_EQ(setAt(1000, 4), "full");
    // The light pass delivers the change that setInt deferred: a bar shows the new
    // number during the operation, without a message loop.
    EXPECT_EQ(setAt(1100, 4), "light");
    EXPECT_EQ(dependent->changes, 1);
    EXPECT_EQ(setAt(1300, 4), "full") << "the same number pumps again";
    EXPECT_EQ(setAt(1400, 4), "light");
    EXPECT_EQ(dependent->changes, 1) << "an unchanged number notifies nobody";
    EXPECT_EQ(value->getInt(), 4);

    // Constrained first, as every integer value.
    setAt(1500, 99);
    EXPECT_EQ(value->getInt(), 10);
    value->removeDependent(dependent.get());
}

TEST_F(UProgressIntValueTest, InterfaceSettersPumpToo) {
    value->setMax(100);
    // Components set it through the value interface; that goes through setInt.
    EXPECT_EQ(setAt(1000, 0), "full");
    now = 1100;
    controller.passes.clear();
    value->asInterface()->setValue(30);
    EXPECT_EQ(controller.passes, std::vector<std::string>{"light"});
    EXPECT_EQ(value->getInt(), 30);
    now = 1400;
    controller.passes.clear();
    value->setNormalized(0.5f);
    EXPECT_EQ(controller.passes, std::vector<std::string>{"full"});
    EXPECT_EQ(value->getInt(), 50);
}
