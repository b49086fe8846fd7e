#include "frame/source/gui/gaction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/ustringvalue.h"
#include "tests/support/greedycomponent.h"

namespace {

// What the recording executors did, in order ("x1" executed 1, "u2" undid 2, ...).
using ActLog = std::vector<std::string>;

// An executor that writes its steps into a shared log and can be told to fail, to be
// not undoable, to describe itself and to agree to uniting.
class ActRecordingExecutor : public GExecutor {
    CM_DECLARE_CLASS(ActRecordingExecutor, GExecutor)
public:
    ActRecordingExecutor() = default;
    ActRecordingExecutor(ActLog* sharedLog, int executorId) : log(sharedLog), id(executorId) {}
    ~ActRecordingExecutor() override {
        if (destroyed) ++*destroyed;
    }

    void execute() override {
        note("x");
        if (failOnExecute) setFailed();
    }
    void undo() override { note("u"); }
    bool getDescription(Krelthorn::String& out) override {
        if (description.empty()) return false;
        out.assignChars(description.c_str());
        return true;
    }
    bool uniteWith(GExecutor* next) override {
        united.push_back(next);
        return agreeToUnite;
    }

    ActLog* log = nullptr;
    int id = 0;
    bool failOnExecute = false;
    bool agreeToUnite = true;
    std::string description;
    std::vector<GExecutor*> united;
    int* destroyed = nullptr;

private:
    void note(const char* step) {
        if (log) log->push_back(step + std::to_string(id));
    }
};
CM_DEFINE_CLASS(ActRecordingExecutor, GExecutor);

// Same behaviour, another class: uniting across classes must be refused.
class ActOtherExecutor : public ActRecordingExecutor {
    CM_DECLARE_CLASS(ActOtherExecutor, ActRecordingExecutor)
public:
    ActOtherExecutor() = default;
    ActOtherExecutor(ActLog* sharedLog, int executorId)
        : ActRecordingExecutor(sharedLog, executorId) {}
};
CM_DEFINE_CLASS(ActOtherExecutor, ActRecordingExecutor);

// An object that counts its destruction.
class ActProbe : public CmObject {
    CM_DECLARE_CLASS(ActProbe, CmObject)
public:
    ActProbe() = default;
    explicit ActProbe(int* counter) : destroyed(counter) {}
    ~ActProbe() override {
        if (destroyed) ++*destroyed;
    }
    int* destroyed = nullptr;
};
CM_DEFINE_CLASS(ActProbe, CmObject);

// A component that answers the all-zero identifier (and every other) with a real
// executor: trusting that answer would let it pass a foreign object off as ours.
class ActImpostorComponent : public Krelthorn::FUnknown {
public:
    explicit ActImpostorComponent(CmObject* disguise) : inner(disguise) {}
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = static_cast<void*>(inner);
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }

private:
    CmObject* inner;
};

std::string actText(const Krelthorn::String& text) { return text.getText(); }

ActRecordingExecutor* actExecutor(ActLog& log, int id) {
    return new ActRecordingExecutor(&log, id);
}

// Puts an outside interface (borrowed) under "Executor".
void actStoreInterface(GAction& action, Krelthorn::FUnknown* unknown) {
    CmRef<FStringIDAttribute> cell(new FStringIDAttribute(kActionAttrExecutor));
    cell->setInterface(unknown, 0);
    ASSERT_TRUE(action.getAttributes().makeAttributeList().add(cell.get()));
    (void)cell.detach();
}

// Sends a message with "Action" (and optionally "PrevAction") to an executor.
std::int32_t actSend(GExecutor& executor, const char* name, GAction* action,
                     GAction* previous = nullptr) {
    CmRef<FMessage> message(new FMessage(name));
    if (action) message->setObject(kActionArgAction, action, false);
    if (previous) message->setObject(kActionArgPrevAction, previous, false);
    return executor.handleMessage(message.get());
}

// A macro of `count` recording executors with ids 1..count (borrowed pointers out).
CmRef<GMacroExecutor> actMacro(ActLog& log, int count,
                               std::vector<ActRecordingExecutor*>* parts = nullptr) {
    CmRef<GMacroExecutor> macro(new GMacroExecutor);
    for (int i = 1; i <= count; ++i) {
        ActRecordingExecutor* part = actExecutor(log, i);
        if (parts) parts->push_back(part);
        EXPECT_TRUE(macro->addExecutor(part));
    }
    return macro;
}

}  // namespace

// --- GAction ---

TEST(ActionTest, NamedActionStartsEmptyWithOwningSubActions) {
    GAction action("Edit", "Command");
    EXPECT_EQ(actText(action.getCategory()), "Edit");
    EXPECT_EQ(actText(action.getName()), "Command");
    EXPECT_EQ(actText(action.getTitle()), "");
    EXPECT_FALSE(action.isPerformed());
    EXPECT_EQ(action.getExecutor(), nullptr);
    EXPECT_FALSE(action.hasAttributes());
    EXPECT_EQ(action.getSubActions().getOwnership(), kCmOwning);

    CmRef<CmObject> made(GAction::classRecord.create());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("GAction"));
    EXPECT_EQ(static_cast<GAction*>(made.get())->getSubActions().getOwnership(), kCmReferencesOnly);
}

TEST(ActionTest, SubActionsAreReleasedWithTheAction) {
    int destroyed = 0;
    {
        CmRef<GAction> action(new GAction("Edit", "Macro"));
        CmRef<ActProbe> sub(new ActProbe(&destroyed));
        ASSERT_TRUE(action->getSubActions().append(sub.detach()));
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ActionTest, NewActionHasEmptyTitleNoPerformedFlagAndNoTarget) {
    GAction named("Edit", "Command");
    CmRef<GAction> made(GAction::create());
    for (GAction* action : {&named, made.get()}) {
        EXPECT_EQ(action->getTitle().length(), 0);
        EXPECT_EQ(action->isPerformed(), 0);
        EXPECT_EQ(action->getTarget(), nullptr);
    }
}

TEST(ActionTest, PerformedFlagKeepsTheLowEightBits) {
    struct Row {
        std::int32_t given;
        std::uint8_t stored;
    };
    const Row rows[] = {{0x101, 1}, {0x100, 0}, {0xFF, 0xFF}, {0x7F, 0x7F}, {1, 1}, {0, 0}, {-1, 0xFF}};
    GAction action("Edit", "Command");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        action.setPerformed(row.given);
        EXPECT_EQ(action.isPerformed(), row.stored);
    }
    // The flag travels with a copy as it is.
    action.setPerformed(0x42);
    GAction copy(action);
    EXPECT_EQ(copy.isPerformed(), 0x42);
}

TEST(ActionTest, TargetIsStoredWithoutAReference) {
    CmRef<ActProbe> object(new ActProbe);
    GAction action("Edit", "Command");
    action.setTarget(object.get());
    EXPECT_EQ(action.getTarget(), object.get());
    EXPECT_EQ(object->getRefCount(), 1);
    // Not an executor: the executor view of the same member sees nothing.
    EXPECT_EQ(action.getExecutor(), nullptr);
    action.setTarget(nullptr);
    EXPECT_EQ(action.getTarget(), nullptr);
}

TEST(ActionTest, ExecutorIsTheTarget) {
    ActLog log;
    CmRef<ActRecordingExecutor> executor(actExecutor(log, 1));
    GAction action("Edit", "Command");
    action.setExecutor(executor.get());
    EXPECT_EQ(action.getTarget(), executor.get());
    action.setTarget(nullptr);
    EXPECT_EQ(action.getExecutor(), nullptr);
    action.setTarget(executor.get());
    EXPECT_EQ(action.getExecutor(), executor.get());
    EXPECT_EQ(executor->getRefCount(), 1);
}

TEST(ActionTest, TextSettersTakeTheWholeTextAndNullEmpties) {
    GAction action("Edit", "Command");
    action.setTitle("Move Events");
    action.setCategory("Audio");
    action.setName("Normalize");
    EXPECT_EQ(actText(action.getTitle()), "Move Events");
    EXPECT_EQ(actText(action.getCategory()), "Audio");
    EXPECT_EQ(actText(action.getName()), "Normalize");
    EXPECT_EQ(action.getCategory().compareChars("Audio"), 0);
    EXPECT_NE(action.getCategory().compareChars("Edit"), 0);

    const std::string longText(1000, 'x');
    action.setTitle(longText.c_str());
    EXPECT_EQ(actText(action.getTitle()), longText);  // no length limit

    action.setTitle(nullptr);
    action.setCategory(nullptr);
    action.setName(nullptr);
    for (const Krelthorn::String* text : {&action.getTitle(), &action.getCategory(), &action.getName()})
        EXPECT_EQ(text->length(), 0);
}

TEST(ActionTest, AddSubActionAppendsInOrderAndTheListOwnsThem) {
    int destroyed = 0;
    {
        GAction action("Edit", "Macro");
        auto* first = new GAction("Edit", "First");
        auto* second = new GAction("Edit", "Second");
        ASSERT_TRUE(action.addSubAction(first));
        ASSERT_TRUE(action.addSubAction(second));
        ASSERT_EQ(action.getSubActions().getCount(), 2);
        EXPECT_EQ(action.getSubActions().at(0), first);
        EXPECT_EQ(action.getSubActions().at(1), second);
        EXPECT_EQ(first->getRefCount(), 1);  // the caller's reference went to the list

        // The sub-action walks treat every element as an action: nothing else gets in.
        CmRef<ActProbe> probe(new ActProbe(&destroyed));
        EXPECT_FALSE(action.addSubAction(probe.get()));
        EXPECT_FALSE(action.addSubAction(nullptr));
        EXPECT_EQ(action.getSubActions().getCount(), 2);
        EXPECT_EQ(probe->getRefCount(), 1);
        EXPECT_FALSE(action.hasExecutor());
    }
    EXPECT_EQ(destroyed, 1);  // the probe went with its only holder
}

TEST(ActionTest, ReadingWithoutAttributesCreatesNoList) {
    GAction action("Edit", "Command");
    EXPECT_EQ(action.getInt("Missing"), 0);
    EXPECT_EQ(action.getFloat("Missing"), 0.0);
    EXPECT_EQ(action.getString("Missing"), nullptr);
    EXPECT_EQ(action.getObject("Missing"), nullptr);
    EXPECT_EQ(action.getPointer("Missing"), nullptr);
    EXPECT_FALSE(action.removeAttribute("Missing"));
    EXPECT_FALSE(action.hasAttributes());
}

TEST(ActionTest, AttributesKeepTheirValuesByName) {
    GAction action("Edit", "Command");
    int target = 0;
    ASSERT_TRUE(action.setInt("KeyCommand", 0x1234567890LL));
    ASSERT_TRUE(action.setFloat("Gain", -2.5));
    ASSERT_TRUE(action.setString("Label", "Track 1"));
    ASSERT_TRUE(action.setString("Number", "42"));
    ASSERT_TRUE(action.setPointer("CommandMenuItem", &target));
    EXPECT_TRUE(action.hasAttributes());

    EXPECT_EQ(action.getInt("KeyCommand"), 0x1234567890LL);
    EXPECT_EQ(action.getFloat("Gain"), -2.5);
    EXPECT_STREQ(action.getString("Label"), "Track 1");
    EXPECT_EQ(action.getInt("Number"), 42);  // texts convert
    EXPECT_EQ(action.getPointer("CommandMenuItem"), &target);
    EXPECT_EQ(action.getInt("Other"), 0);

    ASSERT_TRUE(action.setInt("KeyCommand", 7));  // replaces, one cell per name
    EXPECT_EQ(action.getInt("KeyCommand"), 7);
    EXPECT_EQ(action.getAttributes().getAttributeCount(), 5);

    EXPECT_TRUE(action.removeAttribute("Label"));
    EXPECT_EQ(action.getString("Label"), nullptr);
    EXPECT_FALSE(action.removeAttribute("Label"));
}

TEST(ActionTest, HandedOverObjectDiesWithTheActionBorrowedOneDoesNot) {
    int handedDestroyed = 0;
    int borrowedDestroyed = 0;
    auto* handed = new ActProbe(&handedDestroyed);
    CmRef<ActProbe> borrowed(new ActProbe(&borrowedDestroyed));
    {
        GAction action("Edit", "Command");
        ASSERT_TRUE(action.setObject("Handed", handed, true));
        ASSERT_TRUE(action.setObject("Borrowed", borrowed.get(), false));
        EXPECT_EQ(handed->getRefCount(), 1);  // the caller's reference went to the action
        EXPECT_EQ(borrowed->getRefCount(), 1);
        EXPECT_EQ(action.getObject("Handed"), handed);
        EXPECT_EQ(action.getObject("Borrowed"), borrowed.get());
    }
    EXPECT_EQ(handedDestroyed, 1);
    EXPECT_EQ(borrowedDestroyed, 0);
}

TEST(ActionTest, NullObjectRemovesTheValue) {
    GAction action("Edit", "Command");
    ActProbe probe;
    ASSERT_TRUE(action.setObject("Thing", &probe, false));
    ASSERT_TRUE(action.setObject("Thing", nullptr, false));
    EXPECT_EQ(action.getObject("Thing"), nullptr);
    EXPECT_FALSE(action.getAttributes().hasAttribute("Thing"));
}

TEST(ActionTest, ClearAttributesRemovesEveryValueAndReleasesTheExecutor) {
    int handedDestroyed = 0;
    ActLog log;
    GAction action("Edit", "Command");
    ActRecordingExecutor* executor = actExecutor(log, 1);
    ASSERT_TRUE(action.setObject(kActionAttrExecutor, executor, true));
    action.setExecutor(executor);
    ASSERT_TRUE(action.setObject("Handed", new ActProbe(&handedDestroyed), true));
    ASSERT_TRUE(action.setInt("Count", 4));
    ASSERT_TRUE(action.setString("Text", "x"));

    action.clearAttributes();
    EXPECT_EQ(action.getInt("Count"), 0);
    EXPECT_EQ(action.getString("Text"), nullptr);
    EXPECT_EQ(action.getObject(kActionAttrExecutor), nullptr);
    EXPECT_EQ(handedDestroyed, 1);
    // The executor lived on the action's value only: no pointer to it may stay behind.
    EXPECT_EQ(action.getExecutor(), nullptr);
    // The list can be filled again afterwards.
    ASSERT_TRUE(action.setInt("Count", 7));
    EXPECT_EQ(action.getInt("Count"), 7);
}

TEST(ActionTest, RemovingTheExecutorValueForgetsTheExecutor) {
    ActLog log;
    GAction action("Edit", "Command");
    ActRecordingExecutor* executor = actExecutor(log, 1);
    ASSERT_TRUE(action.setObject(kActionAttrExecutor, executor, true));
    action.setExecutor(executor);
    ASSERT_TRUE(action.setInt("Count", 4));

    // Another value leaves the executor alone.
    EXPECT_TRUE(action.removeAttribute("Count"));
    EXPECT_EQ(action.getExecutor(), executor);
    // The executor's own value takes the pointer with it (ASan: nothing left dangling).
    EXPECT_TRUE(action.removeAttribute(kActionAttrExecutor));
    EXPECT_EQ(action.getExecutor(), nullptr);
}

TEST(ActionTest, ClearAttributesKeepsALooseExecutorAndToleratesNoList) {
    ActLog log;
    CmRef<ActRecordingExecutor> loose(actExecutor(log, 1));
    GAction action("Edit", "Command");
    action.setExecutor(loose.get());
    action.clearAttributes();  // no list yet: nothing happens
    EXPECT_FALSE(action.hasAttributes());
    ASSERT_TRUE(action.setInt("Count", 1));
    action.clearAttributes();
    EXPECT_EQ(action.getInt("Count"), 0);
    EXPECT_EQ(action.getExecutor(), loose.get());  // not held by the values, so kept
}

TEST(ActionTest, CopyLeavesOutNoCopyCellsAndOwnsItsExecutor) {
    ActLog log;
    GAction source("Edit", "Command");
    source.setTitle("Rename");
    source.setPerformed(true);
    ActRecordingExecutor* executor = actExecutor(log, 1);
    ASSERT_TRUE(source.setObject(kActionAttrExecutor, executor, true));
    source.setExecutor(executor);
    ASSERT_TRUE(source.getAttributes().setIntAttribute("Private", 5, 2));  // no-copy mark
    ASSERT_TRUE(source.setInt("Public", 6));

    CmRef<CmObject> cloned(source.clone());
    auto* copy = static_cast<GAction*>(cloned.get());
    EXPECT_TRUE(copy->isPerformed());
    EXPECT_EQ(actText(copy->getTitle()), "Rename");
    EXPECT_EQ(actText(copy->getCategory()), "Edit");
    EXPECT_EQ(actText(copy->getName()), "Command");
    EXPECT_EQ(copy->getInt("Public"), 6);
    EXPECT_FALSE(copy->getAttributes().hasAttribute("Private"));

    // The copy's executor is the one in its own cell, alive as long as the copy.
    GExecutor* copied = GExecutor::executorOf(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, executor);
    EXPECT_EQ(copy->getExecutor(), copied);
}

TEST(ActionTest, CopyKeepsAnExecutorPointerThatIsNotInItsAttributes) {
    ActLog log;
    CmRef<ActRecordingExecutor> loose(actExecutor(log, 1));
    GAction source("Edit", "Command");
    source.setExecutor(loose.get());
    GAction copy(source);
    EXPECT_EQ(copy.getExecutor(), loose.get());
    EXPECT_FALSE(copy.hasAttributes());
}

TEST(ActionTest, DuplicateIsANewRequestWithoutExecutor) {
    ActLog log;
    GAction source("Edit", "Command");
    source.setTitle("Rename");
    source.setPerformed(true);
    ASSERT_TRUE(source.setString("Label", "A"));
    ActRecordingExecutor* executor = actExecutor(log, 1);
    ASSERT_TRUE(source.setObject(kActionAttrExecutor, executor, true));
    source.setExecutor(executor);

    CmRef<GAction> twin(source.duplicate());
    EXPECT_FALSE(twin->isPerformed());
    EXPECT_EQ(twin->getExecutor(), nullptr);
    EXPECT_EQ(actText(twin->getTitle()), "Rename");
    EXPECT_EQ(actText(twin->getCategory()), "Edit");
    EXPECT_EQ(actText(twin->getName()), "Command");
    EXPECT_STREQ(twin->getString("Label"), "A");
    ASSERT_TRUE(twin->setString("Label", "B"));  // its own list
    EXPECT_STREQ(source.getString("Label"), "A");
}

// --- GExecutor protocol ---

TEST(ExecutorTest, StartsNotRunUndoableAndAbstract) {
    ActRecordingExecutor executor;
    EXPECT_EQ(executor.getState(), GExecutor::kStateNotRun);
    EXPECT_EQ(executor.getFlags(), GExecutor::kInitialFlags);
    EXPECT_TRUE(executor.isUndoable());
    EXPECT_FALSE(executor.hasFailed());
    EXPECT_EQ(GExecutor::classRecord.create(), nullptr);
    EXPECT_TRUE(executor.isOrContains("GExecutor"));
    EXPECT_TRUE(executor.isOrContains("ActRecordingExecutor"));
    EXPECT_FALSE(executor.isOrContains("GMacroExecutor"));
    Krelthorn::String description;
    ActOtherExecutor plain;
    EXPECT_FALSE(plain.GExecutor::getDescription(description));
    EXPECT_FALSE(plain.GExecutor::uniteWith(&executor));
}

TEST(ExecutorTest, ExecuteUndoRedoDriveStateAndDoneFlag) {
    ActLog log;
    ActRecordingExecutor executor(&log, 1);
    GAction action("Edit", "Command");
    EXPECT_EQ(actSend(executor, kMsgExecute, &action), 1);
    EXPECT_EQ(executor.getState(), GExecutor::kStateExecuted);
    EXPECT_TRUE(action.isPerformed());
    EXPECT_EQ(actSend(executor, kMsgUndo, &action), 1);
    EXPECT_EQ(executor.getState(), GExecutor::kStateUndone);
    EXPECT_EQ(actSend(executor, kMsgRedo, &action), 1);
    EXPECT_EQ(executor.getState(), GExecutor::kStateExecuted);
    // Redo executes again unless an executor says otherwise.
    EXPECT_EQ(log, (ActLog{"x1", "u1", "x1"}));
    EXPECT_EQ(actSend(executor, "Unknown", &action), 0);
    EXPECT_EQ(executor.handleMessage(nullptr), 0);
}

TEST(ExecutorTest, NotUndoableExecuteLeavesTheActionNotDone) {
    ActLog log;
    ActRecordingExecutor executor(&log, 1);
    executor.setUndoable(false);
    GAction action("Edit", "Command");
    EXPECT_EQ(actSend(executor, kMsgExecute, &action), 1);
    EXPECT_FALSE(action.isPerformed());
    EXPECT_EQ(executor.getState(), GExecutor::kStateExecuted);
    // Without an action the edit still runs.
    EXPECT_EQ(actSend(executor, kMsgExecute, nullptr), 1);
    EXPECT_EQ(log, (ActLog{"x1", "x1"}));
}

TEST(ExecutorTest, UniteActionsAsksThePreviousExecutorOfTheSameClass) {
    ActLog log;
    struct Case {
        const char* label;
        bool hasPrevious;
        bool previousHasExecutor;
        bool otherClass;
        bool previousAgrees;
        std::int32_t expected;
        bool asked;
    };
    const Case cases[] = {
        {"no previous action", false, false, false, true, 0, false},
        {"previous without attributes", true, false, false, true, 0, false},
        {"previous of another class", true, true, true, true, 0, false},
        {"previous refuses", true, true, false, false, 0, true},
        {"previous unites", true, true, false, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ActRecordingExecutor current(&log, 2);
        GAction action("Edit", "Command");
        GAction previous("Edit", "Command");
        ActRecordingExecutor* previousExecutor =
            c.otherClass ? new ActOtherExecutor(&log, 1) : actExecutor(log, 1);
        previousExecutor->agreeToUnite = c.previousAgrees;
        CmRef<ActRecordingExecutor> keeper(previousExecutor);
        if (c.previousHasExecutor) {
            ASSERT_TRUE(previous.setObject(kActionAttrExecutor, previousExecutor, false));
        }
        EXPECT_EQ(actSend(current, kMsgUniteActions, &action, c.hasPrevious ? &previous : nullptr),
                  c.expected);
        if (c.asked) {
            ASSERT_EQ(previousExecutor->united.size(), 1u);
            EXPECT_EQ(previousExecutor->united[0], &current);
        } else {
            EXPECT_TRUE(previousExecutor->united.empty());
        }
    }
}

TEST(ExecutorTest, UniteActionsRefusesAnExecutorBehindAnOutsideInterface) {
    ActLog log;
    ActRecordingExecutor current(&log, 2);
    ActRecordingExecutor disguised(&log, 1);
    ActImpostorComponent impostor(&disguised);
    TestSupport::GreedyComponent greedy;
    for (Krelthorn::FUnknown* outside : {static_cast<Krelthorn::FUnknown*>(&impostor),
                                         static_cast<Krelthorn::FUnknown*>(&greedy)}) {
        GAction action("Edit", "Command");
        GAction previous("Edit", "Command");
        actStoreInterface(previous, outside);
        EXPECT_EQ(GExecutor::executorOf(&previous), nullptr);
        EXPECT_EQ(actSend(current, kMsgUniteActions, &action, &previous), 0);
    }
    EXPECT_TRUE(disguised.united.empty());
}

TEST(ExecutorTest, OwnExecutorBehindItsInterfaceIsRecognised) {
    ActLog log;
    ActRecordingExecutor current(&log, 2);
    ActRecordingExecutor previousExecutor(&log, 1);
    GAction action("Edit", "Command");
    GAction previous("Edit", "Command");
    actStoreInterface(previous, &previousExecutor);
    EXPECT_EQ(GExecutor::executorOf(&previous), &previousExecutor);
    EXPECT_EQ(actSend(current, kMsgUniteActions, &action, &previous), 1);
}

TEST(ExecutorTest, DescriptionGoesIntoTheStringValue) {
    ActLog log;
    ActRecordingExecutor described(&log, 1);
    described.description = "Move Event";
    ActRecordingExecutor silent(&log, 2);
    ActProbe notAValue;

    struct Case {
        const char* label;
        GExecutor* executor;
        bool withValue;
        bool wrongKind;
        std::int32_t expected;
        const char* text;
    };
    const Case cases[] = {
        {"described", &described, true, false, 1, "Move Event"},
        {"no description", &silent, true, false, -1, "before"},
        {"no string argument", &described, false, false, -1, nullptr},
        {"argument is no string value", &described, false, true, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<UStringValue> value(new UStringValue("before"));
        CmRef<FMessage> message(new FMessage(kMsgGetActionDescription));
        if (c.withValue) message->setObject(kActionArgString, value.get(), false);
        if (c.wrongKind) message->setObject(kActionArgString, &notAValue, false);
        EXPECT_EQ(c.executor->handleMessage(message.get()), c.expected);
        if (c.text) {
            EXPECT_EQ(actText(value->getString()), c.text);
        }
    }
}

// --- GMacroExecutor ---

TEST(MacroExecutorTest, RunsEveryStepInOrderAndUndoesInReverse) {
    ActLog log;
    std::vector<ActRecordingExecutor*> parts;
    CmRef<GMacroExecutor> macro = actMacro(log, 3, &parts);
    GAction action("Edit", "Command");
    EXPECT_EQ(actSend(*macro, kMsgExecute, &action), 1);
    EXPECT_TRUE(action.isPerformed());
    EXPECT_TRUE(macro->isUndoable());
    for (ActRecordingExecutor* part : parts)
        EXPECT_EQ(part->getState(), GExecutor::kStateExecuted);

    EXPECT_EQ(actSend(*macro, kMsgUndo, &action), 1);
    for (ActRecordingExecutor* part : parts)
        EXPECT_EQ(part->getState(), GExecutor::kStateUndone);
    EXPECT_EQ(actSend(*macro, kMsgRedo, &action), 1);
    for (ActRecordingExecutor* part : parts)
        EXPECT_EQ(part->getState(), GExecutor::kStateExecuted);
    EXPECT_EQ(log, (ActLog{"x1", "x2", "x3", "u3", "u2", "u1", "x1", "x2", "x3"}));
    EXPECT_EQ(macro->getState(), GExecutor::kStateExecuted);
}

TEST(MacroExecutorTest, FailureUndoesTheStepsBeforeItAndRecordsNothing) {
    struct Case {
        int failing;
        ActLog expected;
    };
    const Case cases[] = {
        {1, {"x1"}},
        {2, {"x1", "x2", "u1"}},
        {3, {"x1", "x2", "x3", "u2", "u1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ActLog log;
        int destroyed = 0;
        std::vector<ActRecordingExecutor*> parts;
        CmRef<GMacroExecutor> macro = actMacro(log, 3, &parts);
        for (ActRecordingExecutor* part : parts)
            part->destroyed = &destroyed;
        // Keep the parts alive past the macro's release to read their states.
        for (ActRecordingExecutor* part : parts)
            part->addRefCount();
        parts[static_cast<std::size_t>(c.failing - 1)]->failOnExecute = true;

        GAction action("Edit", "Command");
        EXPECT_EQ(actSend(*macro, kMsgExecute, &action), 1);
        EXPECT_EQ(log, c.expected);
        EXPECT_FALSE(action.isPerformed());  // the processor stores only done actions
        EXPECT_TRUE(macro->hasFailed());
        EXPECT_FALSE(macro->isUndoable());
        EXPECT_TRUE(macro->getExecutors().isEmpty());
        for (int i = 0; i < c.failing - 1; ++i) {
            EXPECT_EQ(parts[static_cast<std::size_t>(i)]->getState(), GExecutor::kStateUndone) << i;
        }
        EXPECT_EQ(parts[static_cast<std::size_t>(c.failing - 1)]->getState(),
                  GExecutor::kStateExecuted);
        EXPECT_EQ(destroyed, 0);
        for (ActRecordingExecutor* part : parts)
            part->releaseCount();
        EXPECT_EQ(destroyed, 3);  // the macro let go of every part
    }
}

TEST(MacroExecutorTest, NotUndoableStepsAreDroppedAfterRunning) {
    ActLog log;
    int destroyed = 0;
    std::vector<ActRecordingExecutor*> parts;
    CmRef<GMacroExecutor> macro = actMacro(log, 3, &parts);
    for (ActRecordingExecutor* part : parts)
        part->destroyed = &destroyed;
    parts[0]->setUndoable(false);
    parts[2]->setUndoable(false);
    ActRecordingExecutor* kept = parts[1];

    macro->execute();
    EXPECT_EQ(log, (ActLog{"x1", "x2", "x3"}));
    EXPECT_EQ(destroyed, 2);
    ASSERT_EQ(macro->getExecutors().getCount(), 1);
    EXPECT_EQ(macro->getExecutors().at(0), kept);
    EXPECT_TRUE(macro->isUndoable());

    log.clear();
    macro->undo();
    EXPECT_EQ(log, (ActLog{"u2"}));
}

TEST(MacroExecutorTest, AllStepsNotUndoableLeaveAnEmptyNotUndoableMacro) {
    ActLog log;
    std::vector<ActRecordingExecutor*> parts;
    CmRef<GMacroExecutor> macro = actMacro(log, 2, &parts);
    for (ActRecordingExecutor* part : parts)
        part->setUndoable(false);
    GAction action("Edit", "Command");
    EXPECT_EQ(actSend(*macro, kMsgExecute, &action), 1);
    EXPECT_EQ(log, (ActLog{"x1", "x2"}));
    EXPECT_TRUE(macro->getExecutors().isEmpty());
    EXPECT_FALSE(macro->isUndoable());
    EXPECT_FALSE(macro->hasFailed());
    EXPECT_FALSE(action.isPerformed());

    CmRef<GMacroExecutor> empty(new GMacroExecutor);
    empty->execute();
    EXPECT_FALSE(empty->isUndoable());
    empty->undo();
    empty->redo();
}

TEST(MacroExecutorTest, DescriptionJoinsAtMostTenParts) {
    struct Case {
        int count;
        std::string expected;
    };
    const Case cases[] = {
        {1, "d1"},
        {3, "d1, d2, d3"},
        {9, "d1, d2, d3, d4, d5, d6, d7, d8, d9"},
        {10, "d1, d2, d3, d4, d5, d6, d7, d8, d9, d10..."},
        {12, "d1, d2, d3, d4, d5, d6, d7, d8, d9, d10..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ActLog log;
        std::vector<ActRecordingExecutor*> parts;
        CmRef<GMacroExecutor> macro = actMacro(log, c.count, &parts);
        for (ActRecordingExecutor* part : parts)
            part->description = "d" + std::to_string(part->id);
        Krelthorn::String out;
        ASSERT_TRUE(macro->getDescription(out));
        EXPECT_EQ(actText(out), c.expected);
    }
}

TEST(MacroExecutorTest, DescriptionSkipsSilentPartsAndFailsWithoutAny) {
    ActLog log;
    std::vector<ActRecordingExecutor*> parts;
    CmRef<GMacroExecutor> macro = actMacro(log, 3, &parts);
    Krelthorn::String out("unchanged");
    EXPECT_FALSE(macro->getDescription(out));
    EXPECT_EQ(actText(out), "unchanged");
    parts[0]->description = "first";
    parts[2]->description = "third";
    ASSERT_TRUE(macro->getDescription(out));
    EXPECT_EQ(actText(out), "first, third");
}

TEST(MacroExecutorTest, UniteNeedsSameCountSameClassesAndAgreeingParts) {
    struct Case {
        const char* label;
        int previousCount;
        int nextCount;
        bool secondOtherClass;
        bool secondRefuses;
        bool expected;
    };
    const Case cases[] = {
        {"two and three", 2, 3, false, false, false},
        {"second pair differs in class", 3, 3, true, false, false},
        {"second pair refuses", 3, 3, false, true, false},
        {"matching", 3, 3, false, false, true},
        {"both empty", 0, 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ActLog log;
        std::vector<ActRecordingExecutor*> previousParts;
        CmRef<GMacroExecutor> previous = actMacro(log, c.previousCount, &previousParts);
        CmRef<GMacroExecutor> next(new GMacroExecutor);
        for (int i = 1; i <= c.nextCount; ++i) {
            ActRecordingExecutor* part =
                c.secondOtherClass && i == 2 ? new ActOtherExecutor(&log, i) : actExecutor(log, i);
            ASSERT_TRUE(next->addExecutor(part));
        }
        if (c.secondRefuses) previousParts[1]->agreeToUnite = false;
        EXPECT_EQ(previous->uniteWith(next.get()), c.expected);
        if (c.expected) {
            for (std::size_t i = 0; i < previousParts.size(); ++i) {
                ASSERT_EQ(previousParts[i]->united.size(), 1u);
                EXPECT_EQ(previousParts[i]->united[0],
                          next->getExecutors().at(static_cast<std::int32_t>(i)));
            }
        }
    }
}

TEST(MacroExecutorTest, UniteActionsMessageUnitesTwoMacros) {
    ActLog log;
    std::vector<ActRecordingExecutor*> previousParts;
    GAction previous("Edit", "Command");
    CmRef<GMacroExecutor> previousMacro = actMacro(log, 2, &previousParts);
    ASSERT_TRUE(previous.setObject(kActionAttrExecutor, previousMacro.get(), false));
    GAction action("Edit", "Command");
    CmRef<GMacroExecutor> current = actMacro(log, 2);
    EXPECT_EQ(actSend(*current, kMsgUniteActions, &action, &previous), 1);
    EXPECT_EQ(previousParts[0]->united.size(), 1u);
    // A plain executor and a macro are not of one class.
    ActRecordingExecutor plain(&log, 9);
    EXPECT_EQ(actSend(plain, kMsgUniteActions, &action, &previous), 0);
}

TEST(MacroExecutorTest, IsOrContainsLooksIntoTheParts) {
    ActLog log;
    CmRef<GMacroExecutor> macro(new GMacroExecutor);
    EXPECT_TRUE(macro->isOrContains("GMacroExecutor"));
    EXPECT_TRUE(macro->isOrContains("GExecutor"));
    EXPECT_FALSE(macro->isOrContains("ActOtherExecutor"));
    ASSERT_TRUE(macro->addExecutor(actExecutor(log, 1)));
    EXPECT_FALSE(macro->isOrContains("ActOtherExecutor"));
    ASSERT_TRUE(macro->addExecutor(new ActOtherExecutor(&log, 2)));
    EXPECT_TRUE(macro->isOrContains("ActOtherExecutor"));
    EXPECT_FALSE(macro->isOrContains("GAction"));
}

TEST(MacroExecutorTest, SetStateReachesEveryPart) {
    ActLog log;
    std::vector<ActRecordingExecutor*> parts;
    CmRef<GMacroExecutor> macro = actMacro(log, 3, &parts);
    macro->setState(GExecutor::kStateUndone);
    EXPECT_EQ(macro->getState(), GExecutor::kStateUndone);
    for (ActRecordingExecutor* part : parts)
        EXPECT_EQ(part->getState(), GExecutor::kStateUndone);
    EXPECT_TRUE(log.empty());
}

TEST(MacroExecutorTest, CloneCopiesStateFlagsAndParts) {
    ActLog log;
    std::vector<ActRecordingExecutor*> parts;
    CmRef<GMacroExecutor> macro = actMacro(log, 2, &parts);
    macro->setState(GExecutor::kStateExecuted);
    macro->setUndoable(false);
    CmRef<CmObject> cloned(macro->clone());
    ASSERT_TRUE(cloned->isTypeOf("GMacroExecutor"));
    auto* copy = static_cast<GMacroExecutor*>(cloned.get());
    EXPECT_EQ(copy->getState(), GExecutor::kStateExecuted);
    EXPECT_EQ(copy->getFlags(), macro->getFlags());
    ASSERT_EQ(copy->getExecutors().getCount(), 2);
    EXPECT_NE(copy->getExecutors().at(0), parts[0]);  // its own parts
    copy->undo();
    EXPECT_EQ(log, (ActLog{"u2", "u1"}));
    EXPECT_EQ(parts[0]->getState(), GExecutor::kStateExecuted);

    CmRef<CmObject> made(GMacroExecutor::classRecord.create());
    ASSERT_TRUE(made);
    auto* fresh = static_cast<GMacroExecutor*>(made.get());
    EXPECT_EQ(fresh->getState(), GExecutor::kStateNotRun);
    EXPECT_EQ(fresh->getFlags(), GExecutor::kInitialFlags);
    EXPECT_TRUE(fresh->getExecutors().isEmpty());
}

TEST(MacroExecutorTest, WrapTakesOverAnExecutedExecutor) {
    ActLog log;
    int destroyed = 0;
    auto* action = new GAction("Edit", "Command");
    ActRecordingExecutor* executor = actExecutor(log, 1);
    executor->destroyed = &destroyed;
    ASSERT_TRUE(action->setObject(kActionAttrExecutor, executor, true));
    action->setExecutor(executor);
    ASSERT_EQ(actSend(*executor, kMsgExecute, action), 1);
    executor->setUndoable(false);

    GMacroExecutor* macro = GMacroExecutor::wrapAction(*action);
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(GExecutor::executorOf(action), macro);
    EXPECT_EQ(action->getExecutor(), macro);
    EXPECT_EQ(macro->getState(), GExecutor::kStateExecuted);
    EXPECT_FALSE(macro->isUndoable());  // copied from the wrapped executor
    ASSERT_EQ(macro->getExecutors().getCount(), 1);
    EXPECT_EQ(macro->getExecutors().at(0), executor);
    EXPECT_EQ(macro->getRefCount(), 1);     // the action's
    EXPECT_EQ(executor->getRefCount(), 1);  // the macro's

    // Later edits join the same undo entry.
    ASSERT_TRUE(macro->addExecutor(actExecutor(log, 2)));
    macro->undo();
    EXPECT_EQ(log, (ActLog{"x1", "u2", "u1"}));

    action->releaseCount();
    EXPECT_EQ(destroyed, 1);
}

TEST(MacroExecutorTest, WrapTakesNothingThatIsNotAnExecutedOwnExecutor) {
    ActLog log;
    ActRecordingExecutor notRun(&log, 1);
    ActRecordingExecutor disguised(&log, 2);
    disguised.setState(GExecutor::kStateExecuted);
    ActImpostorComponent impostor(&disguised);

    {
        GAction action("Edit", "Command");
        EXPECT_EQ(GMacroExecutor::wrapAction(action), nullptr);
        EXPECT_FALSE(action.hasAttributes());
    }
    {
        GAction action("Edit", "Command");
        ASSERT_TRUE(action.setObject(kActionAttrExecutor, &notRun, false));
        action.setExecutor(&notRun);
        EXPECT_EQ(GMacroExecutor::wrapAction(action), nullptr);
        EXPECT_EQ(action.getObject(kActionAttrExecutor), &notRun);
        EXPECT_EQ(action.getExecutor(), &notRun);
    }
    {
        GAction action("Edit", "Command");
        actStoreInterface(action, &impostor);
        EXPECT_EQ(GMacroExecutor::wrapAction(action), nullptr);
        EXPECT_EQ(action.getAttributes().getAttributeCount(), 1);
    }
    {
        GAction action("Edit", "Command");
        ActProbe notAnExecutor;
        ASSERT_TRUE(action.setObject(kActionAttrExecutor, &notAnExecutor, false));
        EXPECT_EQ(GMacroExecutor::wrapAction(action), nullptr);
        EXPECT_EQ(action.getObject(kActionAttrExecutor), &notAnExecutor);
    }
    EXPECT_EQ(notRun.getRefCount(), 1);
}
