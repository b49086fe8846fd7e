#include "vizo/source/project/mroot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mrootupdater.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"

// An event of the tree with an array node for children; it records the messages it gets.
class ActPartEvent : public PartTestEvent {
    CM_DECLARE_CLASS(ActPartEvent, MEvent)
public:
    ActPartEvent() = default;
    ActPartEvent(const ActPartEvent&) = default;
    std::int32_t handleMessage(FMessage* message) override {
        if (message) received.emplace_back(message->getName());
        return 1;
    }

    std::vector<std::string> received;
};

CM_DEFINE_CLASS(ActPartEvent, MEvent);

namespace {

FDependencies& actRegistry() { return *FDependencies::getInstance(); }

// A command seen only through its message handler: records what it gets, answers a
// set value and may act while it runs.
class ActProbeCommand : public CmObject {
public:
    explicit ActProbeCommand(std::int32_t reply) : answer(reply) {}
    std::int32_t handleMessage(FMessage* message) override {
        names.emplace_back(message ? message->getName() : "");
        if (onMessage) onMessage(message);
        return answer;
    }
    std::int32_t answer;
    std::vector<std::string> names;
    std::function<void(FMessage*)> onMessage;
};

// A message that carries an action, as a processor sends it.
CmRef<FMessage> actMessageFor(const char* name, GAction* action) {
    CmRef<FMessage> message(new FMessage(name));
    message->setObject(kActionArgAction, action, false);
    return message;
}

// A part added to the root's track list; the list holds the reference.
ActPartEvent* actAddPart(MRoot& root, double start) {
    auto* part = new ActPartEvent;
    part->setStart(start);
    EXPECT_TRUE(root.getNode()->addEvent(part));
    return part;
}

// A command that sets a plain value and puts the old one back; it may name an event it
// touches.
class ActSetValueCommand : public MCommand {
public:
    ActSetValueCommand(int& target, int value, MEvent* touched = nullptr)
        : slot(&target), newValue(value), event(touched) {}
    CmObject* clone() const override { return new ActSetValueCommand(*this); }
    void collectAffected(CmContainer* /*nodes*/, CmContainer* events) override {
        if (events && event) events->add(event);
    }
    void execute() override {
        oldValue = *slot;
        *slot = newValue;
    }
    void undo() override { *slot = oldValue; }

private:
    int* slot;
    int newValue;
    int oldValue = 0;
    MEvent* event;
};

// A constraint checker: after each edit it hands the root one follow-up command,
// collected only or already executed.
class ActFollowUpListener : public IProjectEditListener {
public:
    ActFollowUpListener(int& target, std::int32_t editMode) : slot(target), mode(editMode) {}
    void projectEdited(MRoot* root, PProjectEdit* edit) override {
        ++calls;
        seenRoot = root;
        if (!active) return;
        auto* command = new ActSetValueCommand(slot, ++next * 100);
        if (mode == PProjectEdit::kExecuted) command->executeWithoutUndo();
        edit->setCommand(command, mode);
    }
    int& slot;
    std::int32_t mode;
    bool active = true;
    int next = 0;
    int calls = 0;
    MRoot* seenRoot = nullptr;
};

// An edit context that counts what its root tells it.
class ActWatchedContext : public MEditContext {
public:
    explicit ActWatchedContext(MRoot* root) : MEditContext(root) {}
    void update(CmObject* changedObject, std::int32_t message) override {
        if (changedObject == static_cast<CmObject*>(getRoot()) && message == 1) ++fromRoot;
        MEditContext::update(changedObject, message);
    }
    int fromRoot = 0;
};

// Executes and records the command in the root's history as one action.
void actPerform(MRoot& root, MCommand* command, const char* title) {
    CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    command->fillAction(action.get(), title, &root);
    root.getActionProcessor()->perform(action.get());
}

std::int32_t actHistoryDepth(GActionProcessor& processor) {
    std::int32_t depth = 0;
    while (processor.getLastUndoable()) {
        processor.undo();
        ++depth;
    }
    for (std::int32_t i = 0; i < depth; ++i) processor.redo();
    return depth;
}

}  // namespace

TEST(MRootAction, NewRootHasAnEmptyHistory) {
    CmRef<MRoot> root(new MRoot(nullptr));
    GActionProcessor* processor = root->getActionProcessor();
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->getLastUndoable(), nullptr);
    EXPECT_EQ(processor->getLastRedoable(), nullptr);
    CmRef<CmObject> made(MRoot::classRecord.create());
    EXPECT_NE(static_cast<MRoot*>(made.get())->getActionProcessor(), nullptr);
}

TEST(MRootAction, ActionWithoutCommandAnswersZeroAndClosesTheBracket) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<GAction> action(new GAction("Edit", "Command"));
    CmRef<FMessage> message = actMessageFor(kMsgExecute, action.get());

    EXPECT_EQ(root->handleMessage(message.get()), 0);
    EXPECT_FALSE(root->isChanging());
    EXPECT_EQ(actRegistry().countDependents(root->getUpdater()), 1);
}

TEST(MRootAction, MessagesWithoutActionAnswerOne) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<FMessage> other(new FMessage("Something"));
    EXPECT_EQ(root->handleMessage(other.get()), 1);
    CmRef<FMessage> idle(new FMessage(kMsgIdle));
    EXPECT_EQ(root->handleMessage(idle.get()), 1);
    EXPECT_EQ(root->handleMessage(nullptr), 1);
    EXPECT_FALSE(root->isChanging());
}

TEST(MRootAction, CommandRunsInsideTheBracketAndItsAnswerIsPassedOn) {
    struct Case {
        const char* message;
        std::int32_t reply;
    };
    const Case cases[] = {{kMsgExecute, 1}, {kMsgUndo, 1}, {kMsgRedo, 1}, {"UniteActions", 0},
                          {"Get Action Description", -1}, {"SetPerformed", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CmRef<MRoot> root(new MRoot(nullptr));
        CmRef<ActProbeCommand> command(new ActProbeCommand(c.reply));
        bool changingInside = false;
        std::int32_t dependentsInside = -1;
        command->onMessage = [&](FMessage*) {
            changingInside = root->isChanging();
            dependentsInside = actRegistry().countDependents(root->getUpdater());
        };
        CmRef<GAction> action(new GAction("Edit", "Command"));
        command->addRefCount();
        ASSERT_TRUE(action->setObject("Command", command.get(), true));
        CmRef<FMessage> message = actMessageFor(c.message, action.get());

        EXPECT_EQ(root->handleMessage(message.get()), c.reply);
        ASSERT_EQ(command->names.size(), 1u);
        EXPECT_EQ(command->names[0], c.message);
        EXPECT_TRUE(changingInside);
        EXPECT_EQ(dependentsInside, 0);
        EXPECT_FALSE(root->isChanging());
        EXPECT_EQ(actRegistry().countDependents(root->getUpdater()), 1);
    }
}

TEST(MRootAction, BeginBeginEndListensToTheUpdaterAgain) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    MRootUpdater* updater = root->getUpdater();
    auto* part = actAddPart(*root, 0.0);
    root->getUpdater()->flush(root.get(), kCmChanged);
    actRegistry().flushDeferred();

    root->setChanging(false);
    root->setChanging(false);
    part->getNode()->addChangeFlags(MDataNode::kChangeName);
    part->getNode()->changed(kCmChanged);
    actRegistry().flushDeferred();
    EXPECT_EQ(updater->getQueueCount(), 1);  // held back while the bracket is open
    root->setChanging(true);
    EXPECT_FALSE(root->isChanging());
    EXPECT_EQ(actRegistry().countDependents(updater), 1);
    actRegistry().flushDeferred();
    EXPECT_EQ(updater->getQueueCount(), 0);  // the single end delivered the change
}

TEST(MRootAction, ExecuteTellsChangedNodesAndTheirEventsToTestConstraints) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->activate();
    auto* part = actAddPart(*root, 2.0);
    auto* child = new ActPartEvent;
    ASSERT_TRUE(part->getNode()->addEvent(child));
    auto* quiet = actAddPart(*root, 5.0);
    auto* quietChild = new ActPartEvent;
    ASSERT_TRUE(quiet->getNode()->addEvent(quietChild));
    root->getUpdater()->flush(root.get(), kCmChanged);
    actRegistry().flushDeferred();

    struct Case {
        const char* message;
        bool tested;
    };
    const Case cases[] = {{kMsgExecute, true}, {"SetPerformed", true}, {kMsgUndo, false}, {kMsgRedo, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        for (ActPartEvent* event : {part, child, quiet, quietChild}) event->received.clear();
        CmRef<ActProbeCommand> command(new ActProbeCommand(1));
        // Both children change; only the part's node carries a changed range, so only
        // the part is reached through its container.
        command->onMessage = [&](FMessage*) {
            part->getNode()->extendExtent(0.0, 1.0, true);
            child->getNode()->addChangeFlags(MDataNode::kChangeName);
            child->getNode()->changed(kCmChanged);
            quietChild->getNode()->addChangeFlags(MDataNode::kChangeName);
            quietChild->getNode()->changed(kCmChanged);
        };
        CmRef<GAction> action(new GAction("Edit", "Command"));
        command->addRefCount();
        action->setObject("Command", command.get(), true);
        CmRef<FMessage> message = actMessageFor(c.message, action.get());
        EXPECT_EQ(root->handleMessage(message.get()), 1);

        const std::vector<std::string> told =
            c.tested ? std::vector<std::string>{"TestConstraints"} : std::vector<std::string>{};
        EXPECT_EQ(child->received, told);
        EXPECT_EQ(quietChild->received, told);
        EXPECT_EQ(part->received, told);
        EXPECT_TRUE(quiet->received.empty());
        actRegistry().flushDeferred();
    }
}

TEST(MRootAction, AnExecutedEditReachingBeyondTheEndMakesTheProjectGrow) {
    struct Case {
        const char* message;
        double partEnd;
        double expectedLength;
    };
    const Case cases[] = {
        {kMsgExecute, 200.0, 210.0},    // ten seconds behind the content
        {"SetPerformed", 200.0, 210.0},
        {kMsgExecute, 120.0, 150.0},    // content inside the project keeps its length
        {kMsgUndo, 200.0, 150.0},       // only executed edits are tested
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CmRef<MRoot> root(new MRoot(nullptr));
        root->activate();
        root->setLength(150.0);
        auto* track = new MTestTrackEvent("T");
        ASSERT_TRUE(root->getNode()->addEvent(track));
        auto* part = new ActPartEvent;
        part->setLength(c.partEnd);
        ASSERT_TRUE(track->getNode()->addEvent(part));
        root->getUpdater()->flush(root.get(), kCmChanged);
        actRegistry().flushDeferred();

        CmRef<ActProbeCommand> command(new ActProbeCommand(1));
        CmRef<GAction> action(new GAction("Edit", "Command"));
        command->addRefCount();
        action->setObject("Command", command.get(), true);
        CmRef<FMessage> message = actMessageFor(c.message, action.get());
        EXPECT_EQ(root->handleMessage(message.get()), 1);
        EXPECT_DOUBLE_EQ(root->getLength(), c.expectedLength);
        actRegistry().flushDeferred();
        root->deactivate();
    }
}

TEST(MRootAction, IdentityKeysCountUpAndStayWithTheirEvent) {
    CmRef<MRoot> root(new MRoot(nullptr));
    ActPartEvent* parts[3] = {actAddPart(*root, 0.0), actAddPart(*root, 1.0), actAddPart(*root, 2.0)};

    EXPECT_EQ(root->getEventId(nullptr), 0);
    EXPECT_EQ(root->getEventId(parts[0]), 1);
    EXPECT_EQ(root->getEventId(parts[1]), 2);
    EXPECT_EQ(root->getEventId(parts[2]), 3);
    EXPECT_EQ(root->getEventId(parts[1]), 2);
    for (std::int32_t key = 1; key <= 3; ++key)
        EXPECT_EQ(root->getEventById(key, true), parts[key - 1]);
    EXPECT_EQ(root->getEventById(4, false), nullptr);
    EXPECT_EQ(root->getEventById(0, true), nullptr);
}

TEST(MRootAction, KeyOfAForgottenLastEntryIsNotGivenAgain) {
    CmRef<MRoot> root(new MRoot(nullptr));
    ActPartEvent* first = actAddPart(*root, 0.0);
    ActPartEvent* second = actAddPart(*root, 1.0);
    ActPartEvent* third = actAddPart(*root, 2.0);
    root->getEventId(first);
    root->getEventId(second);
    ASSERT_EQ(root->getEventId(third), 3);

    // The third leaves the tree; the store's tidying drops its entry.
    CmRef<ActPartEvent> removed = CmRef<ActPartEvent>::share(third);
    ASSERT_TRUE(root->getNode()->removeEvent(third));
    removed->releaseCount();  // the reference the track list handed back
    root->tidyEventIds();
    ASSERT_EQ(root->getEventIds().size(), 2u);
    EXPECT_EQ(root->getEventById(3, false), nullptr);

    ActPartEvent* fourth = actAddPart(*root, 3.0);
    EXPECT_EQ(root->getEventId(fourth), 4);
    EXPECT_EQ(root->getEventById(1, true), first);
    EXPECT_EQ(root->getEventById(2, true), second);
}

TEST(MRootAction, KeysReadOutOfOrderAreNeverRepeated) {
    CmRef<MRoot> root(new MRoot(nullptr));
    ActPartEvent* a = actAddPart(*root, 0.0);
    ActPartEvent* b = actAddPart(*root, 1.0);
    ActPartEvent* c = actAddPart(*root, 2.0);
    // A stored map whose last entry does not hold the largest key.
    ASSERT_TRUE(root->restoreEventId(9, a));
    ASSERT_TRUE(root->restoreEventId(4, b));
    EXPECT_FALSE(root->restoreEventId(5, nullptr));

    const std::int32_t key = root->getEventId(c);
    EXPECT_EQ(key, 10);
    EXPECT_EQ(root->getEventById(9, true), a);
    EXPECT_EQ(root->getEventById(4, true), b);
    EXPECT_EQ(root->getEventById(key, true), c);
}

TEST(MRootAction, VerifiedLookupOfAnEventNoLongerInTheTreeGivesNone) {
    CmRef<MRoot> root(new MRoot(nullptr));
    ActPartEvent* part = actAddPart(*root, 0.0);
    auto* nested = new ActPartEvent;
    ASSERT_TRUE(part->getNode()->addEvent(nested));
    const std::int32_t partKey = root->getEventId(part);
    const std::int32_t nestedKey = root->getEventId(nested);
    EXPECT_EQ(root->getEventById(nestedKey, true), nested);  // found below the top level

    CmRef<ActPartEvent> outside = CmRef<ActPartEvent>::share(nested);
    ASSERT_TRUE(part->getNode()->removeEvent(nested));
    outside->releaseCount();  // the reference the node handed back

    EXPECT_EQ(root->getEventById(nestedKey, true), nullptr);
    EXPECT_EQ(root->getEventById(nestedKey, false), nested);  // unverified: the map's entry
    EXPECT_EQ(root->getEventById(partKey, true), part);
}

TEST(MRootAction, VerifyFilterListsKeyedEventsAndFindsNothing) {
    CmRef<MRoot> root(new MRoot(nullptr));
    ActPartEvent* keyed = actAddPart(*root, 0.0);
    ActPartEvent* zero = actAddPart(*root, 1.0);
    ActPartEvent* plain = actAddPart(*root, 2.0);
    std::vector<std::pair<std::int32_t, MEvent*>> map = {{5, keyed}, {0, zero}};
    MVerifyUIDFilter filter(map);

    EXPECT_EQ(MEvent::findEvent(root.get(), &filter, true), nullptr);
    ASSERT_EQ(filter.getFound().size(), 1u);
    EXPECT_EQ(filter.getFound()[0], keyed);

    MEventIdentityFilter only(plain);
    EXPECT_EQ(MEvent::findEvent(root.get(), &only, true), plain);
    EXPECT_FALSE(only.accept(keyed));
    EXPECT_FALSE(only.accept(nullptr));
}

TEST(MRootAction, ActiveRootIsAskedOfTheInstalledSource) {
    struct OneActive : IActiveRootSource {
        const MRoot* active = nullptr;
        bool isActiveRoot(const MRoot* root) const override { return root && root == active; }
    };
    CmRef<MRoot> first(new MRoot(nullptr));
    CmRef<MRoot> second(new MRoot(nullptr));
    IActiveRootSource* before = MRoot::getActiveRootSource();
    MRoot::setActiveRootSource(nullptr);
    EXPECT_FALSE(first->isActiveRoot());

    OneActive source;
    source.active = second.get();
    MRoot::setActiveRootSource(&source);
    EXPECT_FALSE(first->isActiveRoot());
    EXPECT_TRUE(second->isActiveRoot());
    MRoot::setActiveRootSource(before);
}

TEST(MRootAction, FollowUpCommandOfAConstraintCheckerLandsInTheSameUndoStep) {
    for (std::int32_t mode : {PProjectEdit::kCollected, PProjectEdit::kExecuted}) {
        SCOPED_TRACE(mode);
        CmRef<MRoot> root(new MRoot(nullptr));
        root->activate();
        int edited = 1;
        int checked = 2;
        ActFollowUpListener checker(checked, mode);
        root->addEditListener(&checker);
        root->addEditListener(&checker);  // once only

        CmRef<ActSetValueCommand> command(new ActSetValueCommand(edited, 10));
        actPerform(*root, command.get(), "Set");
        EXPECT_EQ(checker.calls, 1);
        EXPECT_EQ(checker.seenRoot, root.get());
        EXPECT_EQ(edited, 10);
        EXPECT_EQ(checked, 100);

        GActionProcessor& history = *root->getActionProcessor();
        GAction* step = history.getLastUndoable();
        ASSERT_NE(step, nullptr);
        auto* macro = dynamic_cast<MMacroCommand*>(MCommand::commandOf(step));
        ASSERT_NE(macro, nullptr);
        EXPECT_EQ(macro->getCount(), 2);
        EXPECT_EQ(actHistoryDepth(history), 1);

        checker.active = false;  // undo and redo ask for nothing new
        history.undo();
        EXPECT_EQ(edited, 1);
        EXPECT_EQ(checked, 2);
        history.redo();
        EXPECT_EQ(edited, 10);
        EXPECT_EQ(checked, 100);
        EXPECT_EQ(checker.calls, 1);
        root->removeEditListener(&checker);
    }
}

TEST(MRootAction, FollowUpJoinsAMacroActionWithoutNesting) {
    CmRef<MRoot> root(new MRoot(nullptr));
    int a = 0;
    int b = 0;
    int checked = 0;
    ActFollowUpListener checker(checked, PProjectEdit::kCollected);
    root->addEditListener(&checker);
    CmRef<MMacroCommand> macro(new MMacroCommand);
    macro->addCommand(new ActSetValueCommand(a, 1));
    macro->addCommand(new ActSetValueCommand(b, 2));

    actPerform(*root, macro.get(), "Both");

    EXPECT_EQ(macro->getCount(), 3);
    EXPECT_EQ(MCommand::commandOf(root->getActionProcessor()->getLastUndoable()), macro.get());
    root->getActionProcessor()->undo();
    EXPECT_EQ(a + b + checked, 0);
    root->removeEditListener(&checker);
}

TEST(MRootAction, PendingMacroIsSharedAndForgottenWithItsLastHolder) {
    CmRef<MRoot> root(new MRoot(nullptr));
    EXPECT_EQ(root->getPendingMacro(false), nullptr);

    MMacroCommand* first = root->getPendingMacro(true);
    ASSERT_NE(first, nullptr);
    MMacroCommand* second = root->getPendingMacro(false);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->getRefCount(), 2);

    root->releasePendingMacro(second);
    MMacroCommand* again = root->getPendingMacro(false);
    EXPECT_EQ(again, first);  // still held by the first holder
    root->releasePendingMacro(again);
    root->releasePendingMacro(first);  // last holder, empty: dropped

    EXPECT_EQ(root->getPendingMacro(false), nullptr);
    EXPECT_EQ(root->getUpdater()->getMacroCount(), 0);
    CmRef<FMessage> idle(new FMessage(kMsgIdle));
    root->handleMessage(idle.get());
    EXPECT_EQ(root->getActionProcessor()->getLastUndoable(), nullptr);
}

TEST(MRootAction, GatheredEditsAreRecordedAtTheNextIdlePass) {
    CmRef<MRoot> root(new MRoot(nullptr));
    int value = 5;
    int checked = 0;
    ActFollowUpListener checker(checked, PProjectEdit::kCollected);
    root->addEditListener(&checker);

    MMacroCommand* pending = root->getPendingMacro(true);
    auto* edit = new ActSetValueCommand(value, 8);
    edit->executeWithoutUndo();  // gathered edits happen as they are made
    pending->addCommand(edit);
    root->releasePendingMacro(pending);
    EXPECT_EQ(root->getPendingMacro(false), nullptr);
    ASSERT_EQ(root->getUpdater()->getMacroCount(), 1);
    EXPECT_EQ(root->getActionProcessor()->getLastUndoable(), nullptr);

    CmRef<FMessage> idle(new FMessage(kMsgIdle));
    EXPECT_EQ(root->handleMessage(idle.get()), 1);
    EXPECT_EQ(root->getUpdater()->getMacroCount(), 0);
    GAction* step = root->getActionProcessor()->getLastUndoable();
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(step->getTitle().getText(), "Record");
    EXPECT_EQ(checker.calls, 1);
    EXPECT_EQ(checked, 100);  // the checker's edit ran and joined the step
    EXPECT_EQ(actHistoryDepth(*root->getActionProcessor()), 1);

    checker.active = false;
    root->getActionProcessor()->undo();
    EXPECT_EQ(value, 5);
    EXPECT_EQ(checked, 0);
    root->getActionProcessor()->redo();
    EXPECT_EQ(value, 8);
    EXPECT_EQ(checked, 100);

    // A second idle pass has nothing to record.
    root->handleMessage(idle.get());
    EXPECT_EQ(actHistoryDepth(*root->getActionProcessor()), 1);
    root->removeEditListener(&checker);
}

TEST(MRootAction, EventAffectedByThePendingMacroIsNotEditable) {
    CmRef<MRoot> root(new MRoot(nullptr));
    ActPartEvent* touched = actAddPart(*root, 0.0);
    ActPartEvent* other = actAddPart(*root, 1.0);
    int value = 0;
    EXPECT_TRUE(touched->isEditable());

    MMacroCommand* pending = root->getPendingMacro(true);
    pending->addCommand(new ActSetValueCommand(value, 1, touched));
    EXPECT_FALSE(touched->isEditable());
    EXPECT_TRUE(other->isEditable());
    EXPECT_EQ(pending->getRefCount(), 1);  // asking took no reference for good

    root->releasePendingMacro(pending);  // handed to the updater
    EXPECT_TRUE(touched->isEditable());
}

TEST(MRootAction, FlushRefreshesTheLiveEditContextsOfItsRootOnly) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MRoot> otherRoot(new MRoot(nullptr));
    root->activate();
    otherRoot->activate();
    CmRef<ActWatchedContext> first(new ActWatchedContext(root.get()));
    CmRef<ActWatchedContext> second(new ActWatchedContext(root.get()));
    CmRef<ActWatchedContext> foreign(new ActWatchedContext(otherRoot.get()));
    actRegistry().flushDeferred();
    first->fromRoot = second->fromRoot = foreign->fromRoot = 0;

    actAddPart(*root, 0.0);  // changes the track list
    root->getNode()->changed(kCmChanged);
    actRegistry().flushDeferred();

    EXPECT_EQ(first->fromRoot, 1);
    EXPECT_EQ(second->fromRoot, 1);
    EXPECT_EQ(foreign->fromRoot, 0);

    // A context destroyed before the next flush is not reached.
    ActWatchedContext* gone = second.detach();
    gone->releaseCount();
    actAddPart(*root, 1.0);
    root->getNode()->changed(kCmChanged);
    actRegistry().flushDeferred();
    EXPECT_EQ(first->fromRoot, 2);
}

TEST(MRootAction, MacroThatIsNotPendingIsOnlyReleased) {
    CmRef<MRoot> root(new MRoot(nullptr));
    int value = 0;
    CmRef<MMacroCommand> stray(new MMacroCommand);
    stray->addCommand(new ActSetValueCommand(value, 3));
    stray->addRefCount();  // the reference handed back below

    root->releasePendingMacro(stray.get());
    root->releasePendingMacro(nullptr);

    EXPECT_EQ(stray->getRefCount(), 1);
    EXPECT_EQ(root->getUpdater()->getMacroCount(), 0);
}

TEST(MRootAction, WaitingMacrosAreReleasedWithTheRootAndSharedByAClone) {
    CmRef<MMacroCommand> probe;
    int value = 0;
    {
        CmRef<MRoot> root(new MRoot(nullptr));
        MMacroCommand* pending = root->getPendingMacro(true);
        pending->addCommand(new ActSetValueCommand(value, 3));
        probe = CmRef<MMacroCommand>::share(pending);
        // Still held by the probe: not the last holder, so nothing is handed on yet.
        root->releasePendingMacro(pending);
        EXPECT_EQ(root->getUpdater()->getMacroCount(), 0);
        MMacroCommand* again = root->getPendingMacro(false);
        ASSERT_EQ(again, probe.get());
        probe.reset();
        root->releasePendingMacro(again);  // now the last one
        ASSERT_EQ(root->getUpdater()->getMacroCount(), 1);
        probe = CmRef<MMacroCommand>::share(again);
        EXPECT_EQ(probe->getRefCount(), 2);

        CmRef<MRootUpdater> copy(static_cast<MRootUpdater*>(root->getUpdater()->clone()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->getMacroCount(), 1);
        EXPECT_EQ(probe->getRefCount(), 3);
    }
    EXPECT_EQ(probe->getRefCount(), 1);  // root, updater and copy gave theirs back
}

TEST(MRootAction, ListenerThatAddsNothingLeavesTheCommandUnwrapped) {
    CmRef<MRoot> root(new MRoot(nullptr));
    int edited = 0;
    int checked = 0;
    ActFollowUpListener checker(checked, PProjectEdit::kCollected);
    checker.active = false;
    root->addEditListener(&checker);
    CmRef<ActSetValueCommand> command(new ActSetValueCommand(edited, 4));

    actPerform(*root, command.get(), "Set");

    EXPECT_EQ(checker.calls, 1);
    EXPECT_EQ(MCommand::commandOf(root->getActionProcessor()->getLastUndoable()), command.get());
    root->removeEditListener(&checker);
    root->getActionProcessor()->undo();
    EXPECT_EQ(edited, 0);
    // Removed listeners are asked no more.
    CmRef<ActSetValueCommand> next(new ActSetValueCommand(edited, 6));
    actPerform(*root, next.get(), "Set");
    EXPECT_EQ(checker.calls, 1);
}

TEST(MRootAction, CommandThatLetsTheRootGoFinishesSafely) {
    auto* root = new MRoot(nullptr);  // the test's only reference
    CmRef<ActProbeCommand> command(new ActProbeCommand(1));
    command->onMessage = [root](FMessage*) { root->releaseCount(); };
    CmRef<GAction> action(new GAction("Edit", "Command"));
    command->addRefCount();
    action->setObject("Command", command.get(), true);
    CmRef<FMessage> message = actMessageFor(kMsgExecute, action.get());

    EXPECT_EQ(root->handleMessage(message.get()), 1);  // the root went at the very end
    EXPECT_EQ(command->names.size(), 1u);
}
