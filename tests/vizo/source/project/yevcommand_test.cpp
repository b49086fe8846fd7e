#include "vizo/source/project/yevcommand.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fstring.h"
#include "tests/vizo/source/project/fakeoutsidecommand.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mroot.h"

class YevCommandTest : public ::testing::Test {
protected:
    // The host list comes from the host class list, filled at start-up.
    YevCommandTest() { runClassRegistrars(); }
};

TEST_F(YevCommandTest, ExecuteTakesTheOutsideAnswer) {
    struct Case {
        const char* label;
        bool withCommand;
        Krelthorn::tresult answer;
        bool throws;
        bool undoable;
    };
    const Case cases[] = {
        {"done", true, Krelthorn::kResultOk, false, true},
        {"refused with false", true, Krelthorn::kResultFalse, false, false},
        {"failed with an error", true, Krelthorn::kInternalError, false, false},
        {"threw", true, Krelthorn::kResultOk, true, false},
        {"no outside command", false, Krelthorn::kResultOk, false, false},
    };
    for (const Case& c : cases) {
        FakeOutsideCommand outside;
        outside.answer = c.answer;
        outside.throws = c.throws;
        {
            CmRef<YevCommand> command(new YevCommand(c.withCommand ? &outside : nullptr));
            // Start from the opposite, so that execute must set each bit itself.
            command->setOptions(c.undoable ? 0 : MCommand::kUndoable);
            command->execute();
            EXPECT_EQ(command->isUndoable(), c.undoable) << c.label;
            EXPECT_EQ(command->isAbortingMacro(), !c.undoable) << c.label;
            EXPECT_EQ(outside.executed, c.withCommand ? 1 : 0) << c.label;
        }
        EXPECT_EQ(outside.refs, 0) << c.label;
    }
}

TEST_F(YevCommandTest, UndoAndRedoReachTheOutsideCommand) {
    FakeOutsideCommand outside;
    int value = 0;
    outside.slot = &value;
    outside.newValue = 7;
    CmRef<YevCommand> command(new YevCommand(&outside));
    command->executeWithoutUndo();
    EXPECT_EQ(value, 7);
    command->undo();
    EXPECT_EQ(value, 0);
    command->redo();
    EXPECT_EQ(value, 7);
    EXPECT_EQ(outside.executed, 1);  // redo is the outside redo, not a second execute
    EXPECT_EQ(outside.undone, 1);
    EXPECT_EQ(outside.redone, 1);

    CmRef<YevCommand> empty(new YevCommand(nullptr));
    empty->undo();  // nothing to reach, and no crash
    empty->redo();
}

TEST_F(YevCommandTest, HoldsOneReferencePerCommandAndCopiesStateAndOptions) {
    FakeOutsideCommand outside;
    CmRef<YevCommand> command(new YevCommand(&outside));
    EXPECT_EQ(outside.refs, 1);
    command->setOptions(MCommand::kUndoable | MCommand::kAbortMacro);
    command->setState(MCommand::kStateUndone);

    CmRef<CmObject> copy(command->clone());
    auto* copied = dynamic_cast<YevCommand*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(outside.refs, 2);
    EXPECT_EQ(copied->getOutsideCommand(), &outside);
    EXPECT_EQ(copied->getOptions(), MCommand::kUndoable | MCommand::kAbortMacro);
    EXPECT_EQ(copied->getState(), MCommand::kStateUndone);
    EXPECT_TRUE(copied->isA("YevCommand") && copied->isA("MCommand") && copied->isA("CmObject"));
    EXPECT_STREQ(copied->getClassName(), "YevCommand");

    command.reset();
    EXPECT_EQ(outside.refs, 1);
    copy.reset();
    EXPECT_EQ(outside.refs, 0);
}

TEST_F(YevCommandTest, OnlyTheProgramsEventsCountAsAffected) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MTestTrackEvent> track(new MTestTrackEvent("Bass"));
    CmRef<MContext> context(new MContext(root.get()));
    FakeImpostor impostor;

    FakeOutsideCommand outside;
    outside.affected = {static_cast<Krelthorn::IProjectObject2*>(track.get()),  // an event
                        static_cast<CmObject*>(context.get()),                  // not an event
                        &impostor};                                             // not ours
    CmRef<YevCommand> command(new YevCommand(&outside));

    CmArray nodes(0, 10);
    CmArray events(0, 10);
    command->collectAffected(&nodes, &events);
    EXPECT_EQ(outside.asked, 1);
    ASSERT_EQ(events.getCount(), 1);
    EXPECT_EQ(events.at(0), static_cast<CmObject*>(track.get()));
    EXPECT_EQ(nodes.getCount(), 0);
    EXPECT_EQ(impostor.refs, 0);  // the host list gave back what it took

    // Without an event list the outside command is not asked at all.
    command->collectAffected(&nodes, nullptr);
    EXPECT_EQ(outside.asked, 1);

    // The description names the affected event.
    Krelthorn::String text;
    EXPECT_TRUE(command->getDescription(text));
    EXPECT_NE(std::string(text.getText()).find("Bass"), std::string::npos) << text.getText();
}

TEST_F(YevCommandTest, FailingOutsideCommandAbortsItsMacroAndUndoesWhatRanBefore) {
    struct Case {
        const char* label;
        bool withCommand;
        Krelthorn::tresult answer;
    };
    const Case cases[] = {
        {"failing", true, Krelthorn::kResultFalse},
        {"missing", false, Krelthorn::kResultOk},
    };
    for (const Case& c : cases) {
        int before = 1;
        FakeOutsideCommand outside;
        outside.answer = c.answer;
        CmRef<MMacroCommand> macro(new MMacroCommand);
        macro->addCommand(new IntSetCommand(&before, 5));
        macro->addCommand(new YevCommand(c.withCommand ? &outside : nullptr));
        macro->execute();
        EXPECT_EQ(before, 1) << c.label;  // the command before it was taken back
        EXPECT_FALSE(macro->isUndoable()) << c.label;
        EXPECT_TRUE(macro->isAbortingMacro()) << c.label;
        EXPECT_TRUE(macro->isEmpty()) << c.label;
        EXPECT_EQ(outside.undone, 0) << c.label;  // its own failed edit is not undone
    }
}
