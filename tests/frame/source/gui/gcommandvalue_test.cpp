// Values bound to commands: a press runs the command, a switch set off runs nothing.

#include "frame/source/gui/gcommandvalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gcommandmanager.h"

namespace {

// Counts the commands the chain is asked to run.
class GcvRunCounter : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        if (!message->hasName("Interpret")) return 0;
        CmObject* object = message->getObject("Action");
        if (object && object->isA("GAction") &&
            std::strcmp(static_cast<GAction*>(object)->getName().getText(), "Play") == 0)
            ++runs;
        return 1;
    }
    int runs = 0;
};

class GCommandValueTest : public ::testing::Test {
protected:
    GCommandValueTest() {
        manager = std::make_unique<GCommandManager>();
        manager->addCommandHandler(&counter);
        command = manager->getCommand("Transport", "Play", "Play");
    }
    ~GCommandValueTest() override {
        manager->removeCommandHandler(&counter);
        manager.reset();
    }

    std::unique_ptr<GCommandManager> manager;
    GcvRunCounter counter;
    GCommand* command = nullptr;
};

TEST_F(GCommandValueTest, EveryPressRunsTheCommandAndOffRunsNothing) {
    ASSERT_EQ(GCommandManager::global(), manager.get());
    ASSERT_NE(command, nullptr);
    CmRef<GCommandValue> value(new GCommandValue("Transport", "Play"));
    EXPECT_EQ(value->getCommand(), command);
    EXPECT_EQ(value->getTag(), 0);
    EXPECT_EQ(value->getInt(), 0);

    Krelthorn::IValue2* face = value->asInterface();
    face->setValue(1);
    EXPECT_EQ(counter.runs, 1);
    face->setValue(1);  // already on: the press still runs it
    EXPECT_EQ(counter.runs, 2);
    face->setValue(0);
    EXPECT_EQ(counter.runs, 2);
    EXPECT_EQ(value->getInt(), 0);
}

TEST_F(GCommandValueTest, UnknownCommandLeavesTheValueWithoutTarget) {
    CmRef<GCommandValue> unknown(new GCommandValue("Transport", "Fly"));
    EXPECT_EQ(unknown->getTarget(), nullptr);
    EXPECT_EQ(unknown->getCommand(), nullptr);
    unknown->asInterface()->setValue(1);
    EXPECT_EQ(counter.runs, 0);

    CmRef<GCommandValue> none(new GCommandValue(nullptr));
    EXPECT_EQ(none->getCommand(), nullptr);
    CmRef<GCommandValue> nullTexts(new GCommandValue(nullptr, "Play"));
    EXPECT_EQ(nullTexts->getCommand(), nullptr);
}

TEST_F(GCommandValueTest, ATargetThatIsNoCommandIsNotAnswered) {
    CmRef<GCommandValue> value(new GCommandValue);
    CmRef<CmObject> other(new CmObject);
    value->setTarget(other.get(), 0, false);
    EXPECT_EQ(value->getCommand(), nullptr);
    EXPECT_EQ(value->getTarget(), other.get());
}

TEST_F(GCommandValueTest, RemovedCommandStaysValidForValuesBoundToIt) {
    CmRef<GCommandValue> value(new GCommandValue("Transport", "Play"));
    CmRef<CmObject> copy(value->clone());
    ASSERT_TRUE(copy->isA("GCommandValue"));
    manager->removeCommand("Transport", "Play");
    EXPECT_EQ(manager->findCommand("Transport", "Play"), nullptr);
    // Both still hold the command (ASan: no use of a freed command); pressing still
    // reaches it.
    value->asInterface()->setValue(1);
    static_cast<GCommandValue*>(copy.get())->asInterface()->setValue(1);
    EXPECT_EQ(counter.runs, 2);
}

TEST(GCommandValueClass, ClassRecordMakesAValueWithoutCommand) {
    CmRef<CmObject> made(GCommandValue::classRecord.create());
    ASSERT_NE(made.get(), nullptr);
    EXPECT_TRUE(made->isA("GCommandValue"));
    EXPECT_TRUE(made->isA("UValue"));
    EXPECT_EQ(static_cast<GCommandValue*>(made.get())->getCommand(), nullptr);
}

}  // namespace
