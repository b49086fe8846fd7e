#include "vizo/source/project/mcommand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/ustringvalue.h"
#include "tests/support/fakeuiclock.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"

// What the test commands did, in order.
using CmdLog = std::vector<std::string>;

// Changes one plain value by exchanging it with the stored one, so that undo and redo
// are the same step and two commands of one gesture unite without copying values.
class CmdValueCommand : public MCommand {
    CM_DECLARE_CLASS(CmdValueCommand, MCommand)
public:
    enum Behaviour { kPlain, kAbort, kNothingToDo, kWatchCursor };

    CmdValueCommand() = default;
    CmdValueCommand(int* target, int newValue, CmdLog* sharedLog, std::string commandName,
                    Behaviour how = kPlain)
        : slot(target), value(newValue), log(sharedLog), name(std::move(commandName)), behaviour(how) {}
    CmdValueCommand(const CmdValueCommand&) = default;
    ~CmdValueCommand() override {
        if (log) log->push_back("gone " + name + " " + std::to_string(state));
    }

    void collectAffected(CmContainer* nodes, CmContainer* events) override {
        if (nodes && node) nodes->add(node);
        if (events && event) events->add(event);
    }
    void execute() override {
        if (behaviour == kWatchCursor) {
            if (UController::isWaitCursor()) ++cursorSeen;
            return;
        }
        note("execute");
        if (behaviour == kNothingToDo) {
            setUndoable(false);
            return;
        }
        exchange();
        if (behaviour == kAbort) setOption(kAbortMacro, true);
    }
    void undo() override {
        if (behaviour == kWatchCursor) {
            if (UController::isWaitCursor()) ++cursorSeen;
            return;
        }
        note("undo");
        exchange();
    }
    bool uniteWith(MCommand* newer) override {
        return static_cast<CmdValueCommand*>(newer)->slot == slot;
    }

    // Objects reported as affected (borrowed).
    MDataNode* node = nullptr;
    MEvent* event = nullptr;
    static int cursorSeen;

private:
    void exchange() {
        if (slot) std::swap(*slot, value);
    }
    void note(const char* what) {
        if (log) log->push_back(std::string(what) + " " + name);
    }

    int* slot = nullptr;
    int value = 0;
    CmdLog* log = nullptr;
    std::string name;
    Behaviour behaviour = kPlain;
};
CM_DEFINE_CLASS(CmdValueCommand, MCommand);
int CmdValueCommand::cursorSeen = 0;

// Same behaviour, another class: never unites with the one above.
class CmdOtherValueCommand : public CmdValueCommand {
    CM_DECLARE_CLASS(CmdOtherValueCommand, CmdValueCommand)
public:
    using CmdValueCommand::CmdValueCommand;
    CmdOtherValueCommand() = default;
    CmdOtherValueCommand(const CmdOtherValueCommand&) = default;
};
CM_DEFINE_CLASS(CmdOtherValueCommand, CmdValueCommand);

// A named event; a part when asked to be one.
class CmdEvent : public MEvent {
    CM_DECLARE_CLASS(CmdEvent, MEvent)
public:
    CmdEvent() = default;
    CmdEvent(const char* text, bool part) : actsAsPart(part), own(new MDataNode) { setName(text); }
    CmdEvent(const CmdEvent& other) : MEvent(other), actsAsPart(other.actsAsPart) {}
    // The name lives in the event's node.
    MDataNode* getNode() const override { return own.get(); }
    void setStart(double v) override { start = v; }
    double getStart() const override { return start; }
    void setLength(double v) override { length = v; }
    double getLength() const override { return length; }
    bool isPart() const override { return actsAsPart; }

private:
    bool actsAsPart = false;
    CmRef<MDataNode> own;
    double start = 0.0;
    double length = 1.0;
};
CM_DEFINE_CLASS(CmdEvent, MEvent);

// A target that records the messages it receives.
class CmdTarget : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        if (message->hasName("SetPerformed")) {
            ++setPerformedCount;
            announced = message->getObject("Action");
        }
        return 0;
    }
    int setPerformedCount = 0;
    CmObject* announced = nullptr;
};

namespace {

// The command's state, read before the test drops its own reference.
int cmdRefs(const CmObject* object) { return object->getRefCount(); }

std::int32_t cmdSend(MCommand* command, const char* name, CmObject* action,
                     const char* secondName = nullptr, CmObject* second = nullptr) {
    CmRef<FMessage> message(new FMessage(name));
    if (action) message->setObject("Action", action, false);
    if (secondName) message->setObject(secondName, second, false);
    return command->handleMessage(message.get());
}

bool cmdLogHas(const CmdLog& log, const std::string& line) {
    for (const std::string& entry : log)
        if (entry == line) return true;
    return false;
}

}  // namespace

class MCommandTest : public ::testing::Test {
protected:
    MCommandTest() : controller(new UController(0, nullptr)) {
        GActionProcessorBase::setGlobalProcessor(&processor);
        UController::setWaitCursor(false);
        CmdValueCommand::cursorSeen = 0;
    }
    ~MCommandTest() override {
        processor.clear();
        GActionProcessorBase::setGlobalProcessor(nullptr);
        UController::setWaitCursor(false);
        delete controller;
    }

    CmdValueCommand* make(int newValue, const std::string& name,
                          CmdValueCommand::Behaviour how = CmdValueCommand::kPlain) {
        return new CmdValueCommand(&value, newValue, &log, name, how);
    }

    TestSupport::FakeUiClock clock{50000};
    UController* controller;
    GActionProcessor processor;
    CmdLog log;
    int value = 0;
};

// --- macro execution ---------------------------------------------------------------

TEST_F(MCommandTest, EmptyMacroSubmittedIsNotRecordedAndSubmitIfNotEmptyMakesNoAction) {
    CmRef<MMacroCommand> quiet(new MMacroCommand);
    quiet->submitIfNotEmpty("Nothing", nullptr);
    EXPECT_EQ(quiet->getState(), MCommand::kStateNew);  // never executed: no action made
    EXPECT_TRUE(quiet->isUndoable());
    EXPECT_EQ(cmdRefs(quiet.get()), 1);
    EXPECT_TRUE(processor.getUndoStack().isEmpty());

    CmRef<MMacroCommand> empty(new MMacroCommand);
    empty->submit("Nothing", nullptr);
    EXPECT_EQ(empty->getState(), MCommand::kStatePerformed);  // the action did run it
    EXPECT_FALSE(empty->isUndoable());
    EXPECT_TRUE(processor.getUndoStack().isEmpty());
    EXPECT_EQ(cmdRefs(empty.get()), 1);  // the unrecorded action let go of it
}

TEST_F(MCommandTest, AbortAtTheSecondOfThreeUndoesTheFirstAndReleasesAllUnrun) {
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(make(10, "A"));
    macro->addCommand(make(20, "B", CmdValueCommand::kAbort));
    macro->addCommand(make(30, "C"));

    macro->submit("Edit", nullptr);

    const CmdLog expected = {"execute A", "execute B", "undo A", "gone A 2", "gone B 1", "gone C 0"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(macro->isEmpty());
    EXPECT_TRUE(macro->isAbortingMacro());
    EXPECT_FALSE(macro->isUndoable());
    EXPECT_TRUE(processor.getUndoStack().isEmpty());
    // B's exchange (10 -> 20) stays, A's undo puts back what A found (0).
    EXPECT_EQ(value, 0);
}

TEST_F(MCommandTest, AbortInsideANestedMacroAbortsTheOuterOneAsWell) {
    CmRef<MMacroCommand> outer(new MMacroCommand);
    outer->addCommand(make(1, "A"));
    auto* inner = new MMacroCommand;
    inner->addCommand(make(2, "B", CmdValueCommand::kAbort));
    outer->addCommand(inner);
    outer->addCommand(make(3, "C"));

    outer->execute();

    EXPECT_TRUE(outer->isEmpty());
    EXPECT_TRUE(outer->isAbortingMacro());
    EXPECT_FALSE(outer->isUndoable());
    EXPECT_TRUE(cmdLogHas(log, "undo A"));
    EXPECT_FALSE(cmdLogHas(log, "execute C"));
}

TEST_F(MCommandTest, SubCommandWithNothingToDoIsDroppedAndNeverUndone) {
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(make(5, "A"));
    macro->addCommand(make(0, "Idle", CmdValueCommand::kNothingToDo));
    macro->addCommand(make(7, "C"));

    macro->submit("Edit", nullptr);
    EXPECT_EQ(macro->getCount(), 2);
    EXPECT_TRUE(cmdLogHas(log, "gone Idle 1"));
    ASSERT_EQ(processor.getUndoStack().getCount(), 1);
    EXPECT_EQ(value, 7);

    log.clear();
    processor.undo();
    const CmdLog expected = {"undo C", "undo A"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(macro->getState(), MCommand::kStateUndone);

    processor.redo();
    EXPECT_EQ(value, 7);
    EXPECT_EQ(macro->getState(), MCommand::kStatePerformed);
}

TEST_F(MCommandTest, MacroOfOnlyIdleCommandsEndsEmptyAndUnrecorded) {
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(make(0, "X", CmdValueCommand::kNothingToDo));
    macro->addCommand(make(0, "Y", CmdValueCommand::kNothingToDo));
    macro->submit(nullptr, nullptr);
    EXPECT_TRUE(macro->isEmpty());
    EXPECT_FALSE(macro->isUndoable());
    EXPECT_TRUE(processor.getUndoStack().isEmpty());
}

// --- the wait cursor -------------------------------------------------------------------

TEST_F(MCommandTest, WaitCursorFromTenThousandSubCommandsOnAndRestoredAfterwards) {
    struct Case {
        int count;
        bool cursor;
    };
    for (const Case c : {Case{9999, false}, Case{10000, true}, Case{10001, true}}) {
        SCOPED_TRACE(c.count);
        CmRef<MMacroCommand> macro(new MMacroCommand);
        for (int i = 0; i < c.count; ++i)
            macro->addCommand(new CmdValueCommand(nullptr, 0, nullptr, "w", CmdValueCommand::kWatchCursor));

        CmdValueCommand::cursorSeen = 0;
        macro->execute();
        EXPECT_EQ(CmdValueCommand::cursorSeen, c.cursor ? c.count : 0);
        EXPECT_FALSE(UController::isWaitCursor());

        CmdValueCommand::cursorSeen = 0;
        macro->undo();
        EXPECT_EQ(CmdValueCommand::cursorSeen, c.cursor ? c.count : 0);
        EXPECT_FALSE(UController::isWaitCursor());
    }
}

TEST_F(MCommandTest, WaitCursorAlreadyOnStaysOnAfterALongMacro) {
    UController::setWaitCursor(true);
    CmRef<MMacroCommand> macro(new MMacroCommand);
    for (int i = 0; i < MMacroCommand::kWaitCursorCount; ++i)
        macro->addCommand(new CmdValueCommand(nullptr, 0, nullptr, "w", CmdValueCommand::kWatchCursor));
    macro->redo();
    EXPECT_EQ(CmdValueCommand::cursorSeen, MMacroCommand::kWaitCursorCount);
    EXPECT_TRUE(UController::isWaitCursor());
}

// --- uniting -------------------------------------------------------------------------

TEST_F(MCommandTest, CommandsOfOneQuickGestureUniteAndUndoRedoRestoreExactValues) {
    struct Case {
        std::int64_t gap;
        int entries;
    };
    for (const Case c : {Case{0, 1}, Case{500, 1}, Case{799, 1}, Case{800, 2}, Case{2000, 2}}) {
        SCOPED_TRACE(c.gap);
        processor.clear();
        value = 3;
        log.clear();
        clock.advance(10000);  // far from the previous case

        CmRef<CmdValueCommand> first(make(8, "first"));
        first->submit("Move", nullptr);
        clock.advance(c.gap);
        CmRef<CmdValueCommand> second(make(13, "second"));
        second->submit("Move", nullptr);
        EXPECT_EQ(value, 13);
        ASSERT_EQ(processor.getUndoStack().getCount(), c.entries);

        processor.undo();
        EXPECT_EQ(value, c.entries == 1 ? 3 : 8);
        if (c.entries == 2) processor.undo();
        EXPECT_EQ(value, 3);

        processor.redo();
        if (c.entries == 2) {
            EXPECT_EQ(value, 8);
            processor.redo();
        }
        EXPECT_EQ(value, 13);
    }
}

TEST_F(MCommandTest, ARunOfThreeQuickStepsIsOneEntryAcrossTheWholeRun) {
    for (int step : {4, 9, 17}) {
        CmRef<CmdValueCommand> command(make(step, "s" + std::to_string(step)));
        command->submit("Size", nullptr);
        clock.advance(300);
    }
    ASSERT_EQ(processor.getUndoStack().getCount(), 1);
    processor.undo();
    EXPECT_EQ(value, 0);
    processor.redo();
    EXPECT_EQ(value, 17);
}

TEST_F(MCommandTest, CommandsOfAnotherClassAreNotUnited) {
    CmRef<CmdValueCommand> first(make(1, "first"));
    first->submit(nullptr, nullptr);
    CmRef<CmdOtherValueCommand> second(new CmdOtherValueCommand(&value, 2, &log, "second"));
    second->submit(nullptr, nullptr);
    EXPECT_EQ(processor.getUndoStack().getCount(), 2);
}

TEST_F(MCommandTest, UniteAnswerFollowsThePreviousActionsCommand) {
    int other = 0;
    CmRef<CmdValueCommand> older(make(1, "older"));
    CmRef<CmdValueCommand> newer(make(2, "newer"));
    CmRef<CmdValueCommand> elsewhere(new CmdValueCommand(&other, 2, &log, "elsewhere"));
    CmRef<CmdOtherValueCommand> foreign(new CmdOtherValueCommand(&value, 2, &log, "foreign"));
    CmRef<GAction> previous(new GAction("Edit", "Command"));
    older->fillAction(previous.get(), nullptr, nullptr);
    CmRef<GAction> bare(new GAction("Edit", "Command"));

    EXPECT_EQ(cmdSend(newer.get(), "UniteActions", nullptr, "PrevAction", previous.get()), 1);
    EXPECT_EQ(cmdSend(elsewhere.get(), "UniteActions", nullptr, "PrevAction", previous.get()), 0);
    EXPECT_EQ(cmdSend(foreign.get(), "UniteActions", nullptr, "PrevAction", previous.get()), 0);
    EXPECT_EQ(cmdSend(newer.get(), "UniteActions", nullptr, "PrevAction", bare.get()), 0);
    EXPECT_EQ(cmdSend(newer.get(), "UniteActions", nullptr), 0);
}

TEST_F(MCommandTest, MacrosUniteOnlyPairByPairOfTheSameClasses) {
    int other = 0;
    auto build = [&](bool otherClassSecond, int* secondSlot) {
        auto* macro = new MMacroCommand;
        macro->addCommand(make(1, "a"));
        if (otherClassSecond)
            macro->addCommand(new CmdOtherValueCommand(secondSlot, 1, &log, "b"));
        else
            macro->addCommand(new CmdValueCommand(secondSlot, 1, &log, "b"));
        return macro;
    };
    CmRef<MMacroCommand> base(build(false, &other));
    CmRef<MMacroCommand> same(build(false, &other));
    CmRef<MMacroCommand> otherClass(build(true, &other));
    CmRef<MMacroCommand> otherSlot(build(false, &value));
    CmRef<MMacroCommand> shorter(new MMacroCommand);
    shorter->addCommand(make(1, "a"));

    EXPECT_TRUE(base->uniteWith(same.get()));
    EXPECT_FALSE(base->uniteWith(otherClass.get()));
    EXPECT_FALSE(base->uniteWith(otherSlot.get()));
    EXPECT_FALSE(base->uniteWith(shorter.get()));
}

// --- the action protocol --------------------------------------------------------------

TEST_F(MCommandTest, ExecuteMarksTheActionDoneOnlyWhileUndoable) {
    struct Case {
        CmdValueCommand::Behaviour how;
        bool done;
    };
    for (const Case c : {Case{CmdValueCommand::kPlain, true}, Case{CmdValueCommand::kNothingToDo, false}}) {
        CmRef<CmdValueCommand> command(make(4, "c", c.how));
        CmRef<GAction> action(new GAction("Edit", "Command"));
        EXPECT_EQ(cmdSend(command.get(), "Execute", action.get()), 1);
        EXPECT_EQ(action->isPerformed() != 0, c.done);
        EXPECT_EQ(command->getState(), MCommand::kStatePerformed);
    }
    CmRef<CmdValueCommand> command(make(6, "d"));
    EXPECT_EQ(cmdSend(command.get(), "Execute", nullptr), 1);
    EXPECT_EQ(cmdSend(command.get(), "Undo", nullptr), 1);
    EXPECT_EQ(command->getState(), MCommand::kStateUndone);
    EXPECT_EQ(value, 4);  // the undone "d" left the first case's value
    EXPECT_EQ(cmdSend(command.get(), "Redo", nullptr), 1);
    EXPECT_EQ(command->getState(), MCommand::kStatePerformed);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(cmdSend(command.get(), "SetPerformed", nullptr), 0);
    EXPECT_EQ(cmdSend(command.get(), "Action", nullptr), 0);
    EXPECT_EQ(command->handleMessage(nullptr), 0);
}

TEST_F(MCommandTest, FillActionStoresTheCommandWithItsOwnReference) {
    CmRef<CmdValueCommand> command(make(1, "c"));
    CmdTarget target;
    {
        CmRef<GAction> action(new GAction("Edit", "Command"));
        command->fillAction(action.get(), "Rename", &target);
        EXPECT_EQ(MCommand::commandOf(action.get()), command.get());
        EXPECT_EQ(cmdRefs(command.get()), 2);
        EXPECT_STREQ(action->getTitle().getText(), "Rename");
        EXPECT_EQ(action->getTarget(), &target);

        CmRef<GAction> untitled(new GAction("Edit", "Command"));
        untitled->setTitle("Kept");
        command->fillAction(untitled.get(), nullptr, nullptr);
        EXPECT_STREQ(untitled->getTitle().getText(), "Kept");
        EXPECT_EQ(untitled->getTarget(), command.get());
    }
    EXPECT_EQ(cmdRefs(command.get()), 1);
}

TEST_F(MCommandTest, SubmitPerformedRecordsWithoutExecutingAndAnnouncesToTheTarget) {
    CmRef<CmdValueCommand> command(make(9, "done"));
    command->executeWithoutUndo();
    EXPECT_EQ(value, 9);
    log.clear();

    CmRef<GAction> action(new GAction("Edit", "Command"));
    CmdTarget target;
    // A target keeps no history here: the program-wide one records.
    command->submitPerformedWith(action.get(), "Done", &target, true);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(target.setPerformedCount, 1);
    EXPECT_EQ(target.announced, action.get());
    EXPECT_EQ(command->getState(), MCommand::kStatePerformed);
    ASSERT_EQ(processor.getUndoStack().getCount(), 1);
    EXPECT_EQ(processor.getUndoStack().top(), action.get());

    // Its own target, and late enough not to unite.
    clock.advance(1000);
    CmRef<CmdValueCommand> quiet(make(11, "quiet"));
    quiet->executeWithoutUndo();
    quiet->submitPerformed(nullptr, nullptr, false);
    EXPECT_EQ(target.setPerformedCount, 1);
    EXPECT_EQ(processor.getUndoStack().getCount(), 2);
    processor.undo();
    EXPECT_EQ(value, 9);
}

TEST_F(MCommandTest, UndoIfPerformedActsOnlyInStateOne) {
    CmRef<CmdValueCommand> command(make(3, "c"));
    EXPECT_FALSE(command->undoIfPerformed());
    command->executeWithoutUndo();
    EXPECT_TRUE(command->undoIfPerformed());
    EXPECT_EQ(value, 0);
    EXPECT_EQ(command->getState(), MCommand::kStateUndone);
    EXPECT_FALSE(command->undoIfPerformed());
    EXPECT_EQ(value, 0);
    command->redo();
    command->undoWithoutHistory();
    EXPECT_EQ(value, 0);
    EXPECT_EQ(command->getState(), MCommand::kStateUndone);
}

// --- descriptions ---------------------------------------------------------------------

class MCommandDescriptionTest : public MCommandTest {
protected:
    MCommandDescriptionTest() : node(new MDataNode("Drums")), part(new CmdEvent("Loop", true)) {
        node->addReferrer(part.get());
    }
    ~MCommandDescriptionTest() override { node->removeReferrer(part.get()); }

    CmdValueCommand* touching(MEvent* event) {
        auto* command = make(1, "t");
        command->node = node.get();
        command->event = event;
        return command;
    }

    CmRef<MDataNode> node;
    CmRef<CmdEvent> part;
};

TEST_F(MCommandDescriptionTest, OneEventInAPartsNodeReadsPartNodeThenEvent) {
    CmRef<CmdEvent> kick(new CmdEvent("Kick", false));
    CmRef<CmdValueCommand> command(touching(kick.get()));
    CmRef<CmString> text(new CmString);
    EXPECT_EQ(cmdSend(command.get(), "Get Action Description", nullptr, "String", text.get()), 1);
    EXPECT_STREQ(text->getText(), "Pt: Drums - Ev: Kick ");

    // The history's text value is appended to as well.
    CmRef<GAction> action(new GAction("Edit", "Command"));
    command->fillAction(action.get(), nullptr, nullptr);
    CmRef<UStringValue> shown(new UStringValue);
    EXPECT_TRUE(action->describe(shown.get()));
    EXPECT_STREQ(shown->getString().getText(), "Pt: Drums - Ev: Kick ");
}

TEST_F(MCommandDescriptionTest, NothingToDescribeOrNoStringAnswersMinusOne) {
    CmRef<CmdValueCommand> blank(make(1, "blank"));
    CmRef<CmString> text(new CmString);
    EXPECT_EQ(cmdSend(blank.get(), "Get Action Description", nullptr, "String", text.get()), -1);
    EXPECT_STREQ(text->getText(), "");
    CmRef<CmdEvent> kick(new CmdEvent("Kick", false));
    CmRef<CmdValueCommand> command(touching(kick.get()));
    EXPECT_EQ(cmdSend(command.get(), "Get Action Description", nullptr), -1);
}

TEST_F(MCommandDescriptionTest, MacroDescriptionIsCutAfterMoreThanTenObjects) {
    for (int count : {10, 11, 12}) {
        SCOPED_TRACE(count);
        std::vector<CmRef<CmdEvent>> events;
        CmRef<MMacroCommand> macro(new MMacroCommand);
        for (int i = 0; i < count; ++i) {
            const std::string name = "n" + std::to_string(i);
            events.emplace_back(new CmdEvent(name.c_str(), false));
            macro->addCommand(touching(events.back().get()));
        }
        const int shown = count > MMacroCommand::kDescriptionLimit ? MMacroCommand::kDescriptionLimit + 1 : count;
        std::string expected = "Pt: Drums - ";
        for (int i = 0; i < shown; ++i)
            expected += "Ev: n" + std::to_string(i) + (i == shown - 1 ? " " : ", ");
        if (count > MMacroCommand::kDescriptionLimit) expected += "...";

        Krelthorn::String text;
        EXPECT_TRUE(macro->getDescription(text));
        EXPECT_EQ(std::string(text.getText()), expected);
    }
}

TEST_F(MCommandDescriptionTest, NestedMacroDescribesItselfAndAnEmptyMacroNothing) {
    CmRef<CmdEvent> kick(new CmdEvent("Kick", false));
    CmRef<MMacroCommand> outer(new MMacroCommand);
    auto* inner = new MMacroCommand;
    inner->addCommand(touching(kick.get()));
    outer->addCommand(inner);
    Krelthorn::String text;
    EXPECT_TRUE(outer->getDescription(text));
    EXPECT_STREQ(text.getText(), "Pt: Drums - Ev: Kick ");

    CmRef<MMacroCommand> empty(new MMacroCommand);
    Krelthorn::String none;
    EXPECT_FALSE(empty->getDescription(none));
    EXPECT_STREQ(none.getText(), "");
}

TEST_F(MCommandDescriptionTest, NodePrefixFollowsItsPrimaryReferrer) {
    CmRef<MDataNode> loose(new MDataNode("Loose"));
    CmRef<MDataNode> held(new MDataNode("Held"));
    CmRef<CmdEvent> holder(new CmdEvent("Holder", false));
    held->addReferrer(holder.get());
    CmLinkedList nodes;
    nodes.add(loose.get());
    nodes.add(held.get());
    nodes.add(node.get());
    Krelthorn::String text;
    MCommand::buildDescription(text, &nodes, nullptr);
    EXPECT_STREQ(text.getText(), "Loose, Ev: Held, Pt: Drums - ");
    held->removeReferrer(holder.get());
}

// --- macro bookkeeping ----------------------------------------------------------------

TEST_F(MCommandTest, WrappingAPerformedActionPutsTheMacroInTheCommandsPlace) {
    CmRef<CmdValueCommand> command(make(2, "first"));
    CmRef<GAction> action(new GAction("Edit", "Command"));
    command->submitWith(action.get(), nullptr, nullptr);
    ASSERT_EQ(command->getState(), MCommand::kStatePerformed);

    CmRef<MMacroCommand> macro(new MMacroCommand(action.get()));
    EXPECT_EQ(MCommand::commandOf(action.get()), macro.get());
    EXPECT_EQ(action->getTarget(), macro.get());
    EXPECT_EQ(macro->getState(), MCommand::kStatePerformed);
    EXPECT_TRUE(macro->isUndoable());
    EXPECT_TRUE(macro->containsCommand(command.get()));

    // A follow-up joins the same undo step.
    CmdValueCommand* follow = make(5, "follow");
    EXPECT_TRUE(macro->appendPerformed(follow));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(processor.getUndoStack().getCount(), 1);
    processor.undo();
    EXPECT_EQ(value, 0);
    processor.redo();
    EXPECT_EQ(value, 5);
}

TEST_F(MCommandTest, WrappingAnActionWithoutAPerformedCommandChangesNothing) {
    CmRef<CmdValueCommand> command(make(2, "fresh"));
    CmRef<GAction> action(new GAction("Edit", "Command"));
    command->fillAction(action.get(), nullptr, nullptr);
    CmRef<MMacroCommand> macro(new MMacroCommand(action.get()));
    EXPECT_TRUE(macro->isEmpty());
    EXPECT_EQ(macro->getState(), MCommand::kStateNew);
    EXPECT_EQ(MCommand::commandOf(action.get()), command.get());
    CmRef<GAction> bare(new GAction("Edit", "Command"));
    CmRef<MMacroCommand> other(new MMacroCommand(bare.get()));
    EXPECT_TRUE(other->isEmpty());
}

TEST_F(MCommandTest, AppendPerformedOutsideStateOneLeavesTheCommandWithTheCaller) {
    for (std::int16_t state : {MCommand::kStateNew, MCommand::kStateUndone}) {
        CmRef<MMacroCommand> macro(new MMacroCommand);
        macro->setState(state);
        CmRef<CmdValueCommand> command(make(4, "c"));
        EXPECT_FALSE(macro->appendPerformed(command.get()));
        EXPECT_TRUE(macro->isEmpty());
        EXPECT_EQ(cmdRefs(command.get()), 1);
        EXPECT_EQ(value, 0);
    }
    CmRef<MMacroCommand> performed(new MMacroCommand);
    performed->setState(MCommand::kStatePerformed);
    EXPECT_TRUE(performed->appendPerformed(make(0, "Idle", CmdValueCommand::kNothingToDo)));
    EXPECT_TRUE(performed->isEmpty());
    EXPECT_TRUE(cmdLogHas(log, "gone Idle 1"));
}

TEST_F(MCommandTest, SetStateReachesEverySubCommandAndCloneCopiesDeep) {
    CmRef<MMacroCommand> macro(new MMacroCommand);
    CmdValueCommand* a = make(1, "a");
    auto* inner = new MMacroCommand;
    CmdValueCommand* b = make(2, "b");
    inner->addCommand(b);
    macro->addCommand(a);
    macro->addCommand(inner);
    macro->setOption(MCommand::kClassOption2, true);
    macro->setState(MCommand::kStateUndone);
    EXPECT_EQ(a->getState(), MCommand::kStateUndone);
    EXPECT_EQ(b->getState(), MCommand::kStateUndone);

    CmRef<MMacroCommand> copy(static_cast<MMacroCommand*>(macro->clone()));
    EXPECT_EQ(copy->getState(), MCommand::kStateUndone);
    EXPECT_EQ(copy->getOptions(), macro->getOptions());
    ASSERT_EQ(copy->getCount(), 2);
    EXPECT_NE(copy->getCommands().at(0), a);
    EXPECT_TRUE(copy->getCommands().at(0)->isTypeOf("CmdValueCommand"));
    EXPECT_FALSE(copy->containsCommand(b));
    EXPECT_EQ(cmdRefs(a), 1);
}

TEST_F(MCommandTest, RemoveAndContainsSearchNestedMacros) {
    CmRef<MMacroCommand> macro(new MMacroCommand);
    CmdValueCommand* a = make(1, "a");
    auto* inner = new MMacroCommand;
    CmdValueCommand* b = make(2, "b");
    inner->addCommand(b);
    macro->addCommand(a);
    macro->addCommand(inner);
    CmRef<CmdValueCommand> stranger(make(3, "stranger"));

    EXPECT_TRUE(macro->containsCommand(b));
    EXPECT_FALSE(macro->containsCommand(stranger.get()));
    EXPECT_FALSE(macro->removeCommand(stranger.get()));
    EXPECT_TRUE(macro->removeCommand(b));
    EXPECT_TRUE(cmdLogHas(log, "gone b 0"));
    EXPECT_TRUE(inner->isEmpty());
    EXPECT_TRUE(macro->containsClass("MMacroCommand"));
    EXPECT_TRUE(macro->containsClass("CmdValueCommand"));
    EXPECT_FALSE(macro->containsClass("CmdOtherValueCommand"));

    CmLinkedList found;
    EXPECT_TRUE(macro->collectCommands("CmdValueCommand", found));
    ASSERT_EQ(found.getCount(), 1);
    EXPECT_EQ(found.at(0), a);
    CmLinkedList none;
    EXPECT_FALSE(macro->collectCommands("CmdOtherValueCommand", none));
}

TEST_F(MCommandDescriptionTest, ExtractTakesOutCommandsAffectingAnEventAndEmptiedNestedMacros) {
    CmRef<CmdEvent> kick(new CmdEvent("Kick", false));
    CmRef<CmdEvent> snare(new CmdEvent("Snare", false));
    CmRef<MMacroCommand> macro(new MMacroCommand);
    CmdValueCommand* onSnare = touching(snare.get());
    macro->addCommand(touching(kick.get()));
    macro->addCommand(onSnare);
    auto* inner = new MMacroCommand;
    inner->addCommand(touching(kick.get()));
    macro->addCommand(inner);

    CmLinkedList out;
    out.setOwnership(kCmOwning);  // keeps what it is handed
    EXPECT_TRUE(macro->extractCommandsAffecting(nullptr, kick.get(), &out));
    EXPECT_EQ(out.getCount(), 2);
    ASSERT_EQ(macro->getCount(), 1);
    EXPECT_EQ(macro->getCommands().at(0), onSnare);
    for (auto it = out.newIterator(); !it->isDone();)
        EXPECT_EQ(cmdRefs(it->next()), 1);  // the list's reference only

    EXPECT_FALSE(macro->extractCommandsAffecting(nullptr, kick.get(), nullptr));
    EXPECT_TRUE(macro->extractCommandsAffecting(node.get(), nullptr, nullptr));
    EXPECT_TRUE(macro->isEmpty());
}

// --- the project root as target -------------------------------------------------------

TEST_F(MCommandTest, SubmittedToTheRootGoesIntoTheRootsOwnHistoryAndUnitesThere) {
    CmRef<MRoot> root(new MRoot(nullptr));
    GActionProcessor* history = root->getActionProcessor();
    ASSERT_NE(history, nullptr);

    CmRef<CmdValueCommand> first(make(6, "first"));
    first->submit("Move", root.get());
    clock.advance(200);
    CmRef<CmdValueCommand> second(make(12, "second"));
    second->submit("Move", root.get());
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(processor.getUndoStack().isEmpty());
    ASSERT_EQ(history->getUndoStack().getCount(), 1);

    history->undo();
    EXPECT_EQ(value, 0);
    EXPECT_EQ(first->getState(), MCommand::kStateUndone);
    history->redo();
    EXPECT_EQ(value, 12);
}
