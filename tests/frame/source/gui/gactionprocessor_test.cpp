#include "frame/source/gui/gactionprocessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/grequestdispatch.h"
#include "frame/source/gui/ustringvalue.h"
#include "tests/support/fakeuiclock.h"

namespace {

// What the test executors did, in order ("x:" execute, "u:" undo, "r:" redo), and how
// many of them were destroyed.
struct ProcessorTestLog {
    std::vector<std::string> events;
    int destroyed = 0;
};

class ProcessorTestExecutor : public GExecutor {
    CM_DECLARE_CLASS(ProcessorTestExecutor, GExecutor)
public:
    ProcessorTestExecutor() = default;
    ProcessorTestExecutor(ProcessorTestLog* sharedLog, std::string executorName,
                          bool answerUnite = false)
        : log(sharedLog), name(std::move(executorName)), unites(answerUnite) {}
    ProcessorTestExecutor(const ProcessorTestExecutor&) = default;
    ~ProcessorTestExecutor() override {
        if (log) ++log->destroyed;
    }

    void execute() override { note("x:"); }
    void undo() override { note("u:"); }
    void redo() override { note("r:"); }
    bool getDescription(Krelthorn::String& out) override {
        if (description.empty()) return false;
        out.assignChars(description.c_str());
        return true;
    }
    bool uniteWith(GExecutor* /*next*/) override {
        ++uniteCalls;
        return unites;
    }

    int uniteCalls = 0;
    std::string description;

private:
    void note(const char* what) {
        if (log) log->events.push_back(what + name);
    }

    ProcessorTestLog* log = nullptr;
    std::string name;
    bool unites = false;
};

CM_DEFINE_CLASS(ProcessorTestExecutor, GExecutor);

// Receives the change messages of the objects it depends on.
class ProcessorTestDependent : public CmObject {
public:
    void update(CmObject* changedObject, std::int32_t message) override {
        senders.push_back(changedObject);
        messages.push_back(message);
    }
    int count(std::int32_t message) const {
        int n = 0;
        for (std::int32_t m : messages)
            n += m == message ? 1 : 0;
        return n;
    }
    std::vector<CmObject*> senders;
    std::vector<std::int32_t> messages;
};

// Stands in for the application: counts the menu updates delivered to it.
class ProcessorTestApplication : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        if (message && message->hasName("UpdateEditMenus")) ++menuUpdates;
        return 1;
    }
    int menuUpdates = 0;
};

// Matches actions by title.
class ProcessorTitleIdentifier : public GActionIdentifier {
public:
    explicit ProcessorTitleIdentifier(std::string wanted) : title(std::move(wanted)) {}
    bool matches(GAction* action) override {
        const char* text = action->getTitle().getText();
        return title == (text ? text : "");
    }

private:
    std::string title;
};

std::string processorActionTitle(const GAction* action) {
    if (!action) return "<none>";
    const char* text = action->getTitle().getText();
    return text ? text : "";
}

// Titles of a stack from the top.
std::vector<std::string> processorStackTitles(const GActionStack& stack) {
    std::vector<std::string> titles;
    for (auto it = stack.newIterator(); !it->isDone();)
        titles.push_back(processorActionTitle(static_cast<GAction*>(it->next())));
    return titles;
}

class ActionProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        GRequestDispatch::setApplication(&application);
        GActionProcessorBase::setUndoLimit(-1);
    }
    void TearDown() override {
        GRequestDispatch::setApplication(nullptr);
        GActionProcessorBase::setUndoLimit(-1);
        GActionProcessorBase::setCollectingAction(nullptr);
        GActionProcessorBase::setGlobalProcessor(nullptr);
        gMessenger->cancel(&application);
    }

    // A new executor of the shared log, with the reference the caller gives away to
    // the action in record/perform.
    ProcessorTestExecutor* executor(const std::string& name, bool unites = false) {
        return new ProcessorTestExecutor(&log, name, unites);
    }
    // Records an already performed edit under `title` and drops the test's references.
    void recordEdit(GActionProcessorBase& processor, const std::string& title,
                    bool unites = false) {
        ProcessorTestExecutor* made = executor(title, unites);
        made->recordAsCommand(title.c_str(), &processor);
        made->releaseCount();
    }
    int deliverMenuUpdates() {
        application.menuUpdates = 0;
        gMessenger->deliverPosted();
        return application.menuUpdates;
    }

    TestSupport::FakeUiClock clock{100000};
    ProcessorTestApplication application;
    ProcessorTestLog log;
};

// --- history ---

TEST_F(ActionProcessorTest, UndoLimitKeepsTheNewestAndReleasesTheRest) {
    struct Row {
        std::int32_t limit;
        int records;
        std::vector<std::string> kept;  // from the top
        int destroyed;
    };
    const Row rows[] = {
        {3, 5, {"e5", "e4", "e3"}, 2},
        {0, 5, {}, 5},
        {1, 3, {"e3"}, 2},
        {-1, 4, {"e4", "e3", "e2", "e1"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        log = {};
        GActionProcessorBase::setUndoLimit(row.limit);
        {
            CmRef<GActionProcessor> processor(new GActionProcessor);
            for (int i = 1; i <= row.records; ++i) {
                clock.advance(1000);
                recordEdit(*processor, "e" + std::to_string(i));
            }
            EXPECT_EQ(processorStackTitles(processor->getUndoStack()), row.kept);
            EXPECT_EQ(log.destroyed, row.destroyed);
            EXPECT_EQ(processor->getLastUndoable() != nullptr, !row.kept.empty());
        }
        // The processor releases what it still holds when it goes.
        EXPECT_EQ(log.destroyed, row.records);
    }
}

TEST_F(ActionProcessorTest, NewRecordAfterUndoEmptiesRedo) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    recordEdit(*processor, "a");
    clock.advance(1000);
    recordEdit(*processor, "b");
    processor->undo();
    ASSERT_EQ(processorStackTitles(processor->getRedoStack()), std::vector<std::string>{"b"});
    clock.advance(1000);
    recordEdit(*processor, "c");
    EXPECT_TRUE(processor->getRedoStack().isEmpty());
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(processorStackTitles(processor->getUndoStack()),
              (std::vector<std::string>{"c", "a"}));
}

TEST_F(ActionProcessorTest, UnitingDependsOnTimeExecutorAnswerAndSubActions) {
    struct Row {
        const char* label;
        std::int64_t start;
        std::int64_t delta;
        bool unites;
        bool withSubAction;
        int entries;
    };
    const std::int64_t wrap = std::int64_t{1} << 32;
    const Row rows[] = {
        {"quick and accepted", 50000, 799, true, false, 1},
        {"at the interval", 50000, 800, true, false, 2},
        {"quick but refused", 50000, 10, false, false, 2},
        {"with a sub-action", 50000, 10, true, true, 2},
        {"across the tick wrap", wrap - 300, 700, true, false, 1},
        {"across the wrap, too late", wrap - 300, 900, true, false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        clock.set(row.start);
        CmRef<GActionProcessor> processor(new GActionProcessor);
        recordEdit(*processor, "first", row.unites);
        clock.advance(row.delta);

        ProcessorTestExecutor* second = executor("second", row.unites);
        CmRef<GAction> action(new GAction("Edit", "Command"));
        second->attachTo(action.get(), "second");
        second->releaseCount();
        if (row.withSubAction) {
            CmRef<GAction> sub(new GAction("Edit", "Command"));
            sub->setPerformed(true);
            action->getSubActions().append(sub.detach());
        }
        action->setPerformed(true);
        processor->record(action.get());

        EXPECT_EQ(processor->getUndoStack().getCount(), row.entries);
        EXPECT_EQ(processor->getLastRecordTime(),
                  static_cast<std::uint32_t>(row.start + row.delta));
    }
}

TEST_F(ActionProcessorTest, UnitedRecordKeepsRedoAndSendsNoMessage) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    recordEdit(*processor, "a", true);
    clock.advance(1000);
    recordEdit(*processor, "b", true);
    processor->undo();
    clock.advance(100);
    deliverMenuUpdates();
    ProcessorTestDependent dependent;
    processor->addDependent(&dependent);
    recordEdit(*processor, "c", true);
    processor->removeDependent(&dependent);
    EXPECT_EQ(processorStackTitles(processor->getUndoStack()), std::vector<std::string>{"a"});
    EXPECT_EQ(processorStackTitles(processor->getRedoStack()), std::vector<std::string>{"b"});
    EXPECT_TRUE(dependent.messages.empty());
    EXPECT_EQ(deliverMenuUpdates(), 0);
}

TEST_F(ActionProcessorTest, ActionsNotDoneAreNotStored) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    CmRef<GAction> action(new GAction("Edit", "Command"));
    processor->record(action.get());
    processor->record(nullptr);
    EXPECT_TRUE(processor->getUndoStack().isEmpty());
    EXPECT_EQ(action->getRefCount(), 1);
}

TEST_F(ActionProcessorTest, PerformStoresOnlyUndoableEdits) {
    struct Row {
        bool undoable;
        int entries;
    };
    for (const Row row : {Row{true, 1}, Row{false, 0}}) {
        SCOPED_TRACE(row.undoable);
        log = {};
        CmRef<GActionProcessor> processor(new GActionProcessor);
        ProcessorTestExecutor* made = executor("p");
        made->setUndoable(row.undoable);
        made->performAsCommand("Remove", processor.get());
        EXPECT_EQ(made->getState(), GExecutor::kStateExecuted);
        made->releaseCount();
        EXPECT_EQ(log.events, std::vector<std::string>{"x:p"});
        EXPECT_EQ(processor->getUndoStack().getCount(), row.entries);
        if (row.entries) {
            EXPECT_EQ(processorActionTitle(processor->getLastUndoable()), "Remove");
        }
        EXPECT_EQ(log.destroyed, 1 - row.entries);
    }
}

TEST_F(ActionProcessorTest, UndoAndRedoDriveTheExecutorAndMoveBetweenStacks) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    recordEdit(*processor, "a");
    clock.advance(1000);
    recordEdit(*processor, "b");
    processor->undo();
    processor->undo();
    processor->undo();  // empty: nothing
    processor->redo();
    EXPECT_EQ(log.events, (std::vector<std::string>{"u:b", "u:a", "r:a"}));
    EXPECT_EQ(processorActionTitle(processor->getLastUndoable()), "a");
    EXPECT_EQ(processorActionTitle(processor->getLastRedoable()), "b");
}

TEST_F(ActionProcessorTest, DependentsSeeEveryKindOfChangeInOrder) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    ProcessorTestDependent dependent;
    processor->addDependent(&dependent);
    recordEdit(*processor, "a");
    processor->undo();
    processor->redo();
    processor->clear();
    clock.advance(1000);
    ProcessorTestExecutor* made = executor("b");
    made->recordAsCommand("b", processor.get());
    processor->removeActionsFor(made);
    made->releaseCount();
    processor->removeDependent(&dependent);
    EXPECT_EQ(dependent.messages, (std::vector<std::int32_t>{1000, 1001, 1002, 1003, 1000, 1}));
    EXPECT_TRUE(processor->getUndoStack().isEmpty());
}

TEST_F(ActionProcessorTest, OneMenuUpdatePerBurstAndNoneWithUpdatesOff) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    for (int i = 0; i < 3; ++i) {
        clock.advance(1000);
        recordEdit(*processor, "e" + std::to_string(i));
    }
    processor->undo();
    EXPECT_EQ(deliverMenuUpdates(), 1);

    processor->clear();
    EXPECT_EQ(deliverMenuUpdates(), 0);

    processor->setMenuUpdates(false, true);
    clock.advance(1000);
    recordEdit(*processor, "quiet");
    processor->undo();
    EXPECT_EQ(deliverMenuUpdates(), 0);

    ProcessorTestDependent dependent;
    processor->addDependent(&dependent);
    processor->setMenuUpdates(true, true);
    processor->setMenuUpdates(true, true);  // already on: nothing
    processor->removeDependent(&dependent);
    EXPECT_EQ(dependent.messages, std::vector<std::int32_t>{1});
    EXPECT_EQ(deliverMenuUpdates(), 1);
}

TEST_F(ActionProcessorTest, NoApplicationMeansNoPost) {
    GRequestDispatch::setApplication(nullptr);
    CmRef<GActionProcessor> processor(new GActionProcessor);
    recordEdit(*processor, "a");
    EXPECT_FALSE(gMessenger->isPending(&application));
}

TEST_F(ActionProcessorTest, SuspensionRefusesUndoUntilTheLastResume) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    recordEdit(*processor, "a");
    deliverMenuUpdates();

    processor->suspend(true);
    EXPECT_EQ(deliverMenuUpdates(), 1);
    processor->suspend(true);
    processor->suspend(false);
    EXPECT_EQ(deliverMenuUpdates(), 0);
    EXPECT_TRUE(processor->isSuspended());
    processor->undo();
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(processor->getUndoStack().getCount(), 1);

    processor->suspend(false);
    EXPECT_EQ(deliverMenuUpdates(), 1);
    processor->undo();
    EXPECT_EQ(log.events, std::vector<std::string>{"u:a"});
}

TEST_F(ActionProcessorTest, UnbalancedResumeDoesNotCancelALaterSuspension) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    recordEdit(*processor, "a");
    processor->suspend(false);
    processor->suspend(true);
    EXPECT_TRUE(processor->isSuspended());
    processor->undo();
    EXPECT_TRUE(log.events.empty());
}

// --- removal and search ---

TEST_F(ActionProcessorTest, RemovingTheLastExecutorSubActionRemovesTheEntry) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    CmRef<GAction> entry(new GAction("Macro", "Play"));
    GAction* inner = new GAction("Edit", "Command");
    ProcessorTestExecutor* made = executor("inner");
    made->attachTo(inner, "inner");
    made->releaseCount();
    inner->setPerformed(true);
    GAction* plain = new GAction("Edit", "Plain");
    plain->setPerformed(true);
    entry->getSubActions().append(inner);
    entry->getSubActions().append(plain);
    entry->setPerformed(true);
    processor->record(entry.get());
    ASSERT_EQ(processor->getUndoStack().getCount(), 1);

    ProcessorTestDependent dependent;
    processor->addDependent(&dependent);
    EXPECT_TRUE(processor->removeAction(inner));
    processor->removeDependent(&dependent);
    EXPECT_TRUE(processor->getUndoStack().isEmpty());
    EXPECT_EQ(dependent.messages, std::vector<std::int32_t>{1});
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_FALSE(processor->removeAction(entry.get()));
}

TEST_F(ActionProcessorTest, RemovingASubActionKeepsAnEntryThatStillHasAnExecutor) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    CmRef<GAction> entry(new GAction("Macro", "Play"));
    for (const char* name : {"one", "two"}) {
        GAction* sub = new GAction("Edit", "Command");
        ProcessorTestExecutor* made = executor(name);
        made->attachTo(sub, name);
        made->releaseCount();
        sub->setPerformed(true);
        entry->getSubActions().append(sub);
    }
    entry->setPerformed(true);
    processor->record(entry.get());
    processor->undo();  // the search reaches the redo stack too
    auto* first = static_cast<GAction*>(entry->getSubActions().getFirst());
    EXPECT_TRUE(processor->removeAction(first));
    EXPECT_EQ(processor->getRedoStack().getCount(), 1);
    EXPECT_EQ(entry->getSubActions().getCount(), 1);
    processor->redo();
    EXPECT_EQ(log.events, (std::vector<std::string>{"u:two", "u:one", "r:two"}));
}

TEST_F(ActionProcessorTest, FindActionAnswersTheMatchAndFindTopActionItsEntry) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    CmRef<GAction> entry(new GAction("Macro", "Play"));
    entry->setTitle("outer");
    GAction* sub = new GAction("Edit", "Command");
    sub->setTitle("needle");
    sub->setPerformed(true);
    entry->getSubActions().append(sub);
    entry->setPerformed(true);
    processor->record(entry.get());
    clock.advance(1000);
    recordEdit(*processor, "newer");

    ProcessorTitleIdentifier needle("needle");
    ProcessorTitleIdentifier missing("missing");
    EXPECT_EQ(processor->findAction(&needle), sub);
    EXPECT_EQ(processor->findTopAction(&needle), entry.get());
    EXPECT_EQ(processor->findAction(&missing), nullptr);
    EXPECT_EQ(processor->findTopAction(nullptr), nullptr);
}

TEST_F(ActionProcessorTest, ExecuteDropsSubActionsThatWereNotDone) {
    CmRef<GAction> action(new GAction("Macro", "Play"));
    ProcessorTestExecutor* doneOne = executor("done");
    ProcessorTestExecutor* notDone = executor("skipped");
    notDone->setUndoable(false);
    for (ProcessorTestExecutor* made : {doneOne, notDone}) {
        GAction* sub = new GAction("Edit", "Command");
        made->attachTo(sub, "sub");
        made->releaseCount();
        action->getSubActions().append(sub);
    }
    EXPECT_TRUE(action->execute());
    EXPECT_EQ(log.events, (std::vector<std::string>{"x:done", "x:skipped"}));
    EXPECT_EQ(action->getSubActions().getCount(), 1);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_TRUE(action->isPerformed());

    CmRef<GAction> empty(new GAction("Macro", "Play"));
    empty->execute();
    EXPECT_FALSE(empty->isPerformed());
}

TEST_F(ActionProcessorTest, RemoveActionsForAlsoFindsExecutorsInSubActions) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    ProcessorTestExecutor* target = executor("target");
    CmRef<GAction> entry(new GAction("Macro", "Play"));
    GAction* sub = new GAction("Edit", "Command");
    target->attachTo(sub, "sub");
    sub->setPerformed(true);
    entry->getSubActions().append(sub);
    entry->setPerformed(true);
    processor->record(entry.get());
    clock.advance(1000);
    recordEdit(*processor, "other");
    clock.advance(1000);
    target->recordAsCommand("direct", processor.get());
    processor->undo();  // "direct" waits on the redo stack

    EXPECT_TRUE(processor->removeActionsFor(target));
    EXPECT_EQ(processorStackTitles(processor->getUndoStack()), std::vector<std::string>{"other"});
    EXPECT_TRUE(processor->getRedoStack().isEmpty());
    EXPECT_TRUE(processor->removeActionsFor(target));  // nothing left: still true
    target->releaseCount();
}

TEST_F(ActionProcessorTest, TreeQueriesReachEveryDepth) {
    // root (no executor) -> [a -> [a1], b]; only a1 has an executor.
    CmRef<GAction> root(new GAction("Macro", "Play"));
    GAction* a = new GAction("Edit", "A");
    GAction* a1 = new GAction("Edit", "A1");
    GAction* b = new GAction("Edit", "B");
    ProcessorTestExecutor* made = executor("a1");
    made->description = "Move";
    made->attachTo(a1, "a1");
    made->releaseCount();
    a->getSubActions().append(a1);
    root->getSubActions().append(a);
    root->getSubActions().append(b);

    EXPECT_TRUE(root->hasExecutor());
    EXPECT_FALSE(b->hasExecutor());
    EXPECT_TRUE(root->refersTo(made));
    EXPECT_FALSE(b->refersTo(made));

    CmLinkedList collected;
    root->collectSubActions(collected);
    ASSERT_EQ(collected.getCount(), 3);
    EXPECT_EQ(collected.at(0), a);
    EXPECT_EQ(collected.at(1), a1);
    EXPECT_EQ(collected.at(2), b);

    CmRef<UStringValue> text(new UStringValue);
    EXPECT_TRUE(root->describe(text.get()));
    EXPECT_STREQ(text->getString().getText(), "Move");
    EXPECT_FALSE(b->describe(text.get()));

    // Removing a1 leaves a without any executor, so a goes too.
    EXPECT_TRUE(root->removeSubAction(a1));
    EXPECT_EQ(root->getSubActions().getCount(), 1);
    EXPECT_EQ(root->getSubActions().getFirst(), b);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_FALSE(b->removeSubAction(root.get()));
}

// --- filtered processor ---

TEST_F(ActionProcessorTest, FilteredUndoTakesTheMatchFromBelowTheTop) {
    CmRef<GActionProcessor> parent(new GActionProcessor);
    for (const char* title : {"e1", "e2", "e3"}) {
        clock.advance(1000);
        recordEdit(*parent, title);
    }
    CmRef<GFilteredActionProcessor> filtered(new GFilteredActionProcessor(
        parent.get(), std::make_unique<ProcessorTitleIdentifier>("e2")));
    ProcessorTestDependent parentWatch;
    ProcessorTestDependent filteredWatch;
    parent->addDependent(&parentWatch);
    filtered->addDependent(&filteredWatch);

    EXPECT_EQ(processorActionTitle(filtered->getLastUndoable()), "e2");
    filtered->undo();
    EXPECT_EQ(log.events, std::vector<std::string>{"u:e2"});
    EXPECT_EQ(processorStackTitles(parent->getUndoStack()), (std::vector<std::string>{"e3", "e1"}));
    EXPECT_EQ(processorStackTitles(parent->getRedoStack()), std::vector<std::string>{"e2"});
    EXPECT_EQ(parentWatch.count(1001), 1);
    EXPECT_EQ(filteredWatch.count(1001), 1);
    EXPECT_EQ(filtered->getLastUndoable(), nullptr);

    filtered->undo();  // nothing left that matches
    EXPECT_EQ(log.events.size(), 1u);

    filtered->redo();
    EXPECT_EQ(processorStackTitles(parent->getUndoStack()),
              (std::vector<std::string>{"e2", "e3", "e1"}));
    EXPECT_EQ(parentWatch.count(1002), 1);
    EXPECT_EQ(filteredWatch.count(1002), 1);

    // Changes of the parent itself pass through to the filtered processor's dependents.
    parent->undo();
    EXPECT_EQ(filteredWatch.count(1001), 2);

    parent->removeDependent(&parentWatch);
    filtered->removeDependent(&filteredWatch);
}

TEST_F(ActionProcessorTest, FilteredProcessorPassesRecordSuspensionAndClearToItsParent) {
    CmRef<GActionProcessor> parent(new GActionProcessor);
    CmRef<GFilteredActionProcessor> filtered(new GFilteredActionProcessor(
        parent.get(), std::make_unique<ProcessorTitleIdentifier>("a")));
    recordEdit(*filtered, "a");
    EXPECT_EQ(parent->getUndoStack().getCount(), 1);
    filtered->suspend(true);
    EXPECT_TRUE(parent->isSuspended());
    filtered->undo();
    EXPECT_TRUE(log.events.empty());
    filtered->suspend(false);
    filtered->clear();
    EXPECT_TRUE(parent->getUndoStack().isEmpty());
    EXPECT_EQ(log.destroyed, 1);
}

TEST_F(ActionProcessorTest, DefaultFilteredProcessorDoesNothing) {
    CmRef<CmObject> made(GFilteredActionProcessor::classRecord.create());
    ASSERT_TRUE(made);
    auto* filtered = static_cast<GFilteredActionProcessor*>(made.get());
    recordEdit(*filtered, "a");
    filtered->undo();
    filtered->redo();
    EXPECT_EQ(filtered->getLastUndoable(), nullptr);
    EXPECT_FALSE(filtered->isSuspended());
    EXPECT_EQ(log.destroyed, 1);
}

// --- combined processor ---

class CombinedProcessorTest : public ActionProcessorTest {
protected:
    void SetUp() override {
        ActionProcessorTest::SetUp();
        combined->addMember(memberA.get());
        combined->addMember(memberB.get());
    }
    void recordSequence(std::initializer_list<std::pair<GActionProcessor*, const char*>> edits) {
        for (const auto& [member, title] : edits) {
            clock.advance(1000);
            recordEdit(*member, title);
        }
    }

    CmRef<GActionProcessor> memberA{new GActionProcessor};
    CmRef<GActionProcessor> memberB{new GActionProcessor};
    CmRef<GCombinedActionProcessor> combined{new GCombinedActionProcessor};
};

TEST_F(CombinedProcessorTest, UndoAndRedoFollowTheGlobalOrder) {
    recordSequence({{memberA.get(), "a1"}, {memberB.get(), "b1"}, {memberA.get(), "a2"}});
    EXPECT_EQ(combined->getUndoOrder().getCount(), 3);
    EXPECT_EQ(processorActionTitle(combined->getLastUndoable()), "a2");
    combined->undo();
    combined->undo();
    combined->undo();
    combined->undo();  // empty: nothing
    EXPECT_EQ(log.events, (std::vector<std::string>{"u:a2", "u:b1", "u:a1"}));
    EXPECT_EQ(processorActionTitle(combined->getLastRedoable()), "a1");
    combined->redo();
    combined->redo();
    EXPECT_EQ(log.events, (std::vector<std::string>{"u:a2", "u:b1", "u:a1", "r:a1", "r:b1"}));
    EXPECT_EQ(processorActionTitle(combined->getLastUndoable()), "b1");
    EXPECT_EQ(processorActionTitle(combined->getLastRedoable()), "a2");
}

TEST_F(CombinedProcessorTest, ANewRecordEmptiesTheRedoOrder) {
    recordSequence({{memberA.get(), "a1"}, {memberB.get(), "b1"}});
    combined->undo();
    ASSERT_EQ(combined->getRedoOrder().getCount(), 1);
    combined->setActiveMember(memberA.get());
    clock.advance(1000);
    recordEdit(*combined, "a2");
    EXPECT_TRUE(combined->getRedoOrder().isEmpty());
    EXPECT_EQ(processorActionTitle(memberA->getLastUndoable()), "a2");
    // The member that did not record still holds its own redo entry.
    EXPECT_EQ(processorActionTitle(memberB->getLastRedoable()), "b1");
}

TEST_F(CombinedProcessorTest, ClearingAMemberDropsItsEntriesFromBothOrders) {
    recordSequence({{memberA.get(), "a1"},
                    {memberB.get(), "b1"},
                    {memberA.get(), "a2"},
                    {memberB.get(), "b2"}});
    combined->undo();  // b2
    combined->undo();  // a2
    memberA->clear();
    EXPECT_EQ(combined->getUndoOrder().getCount(), 1);
    EXPECT_EQ(combined->getRedoOrder().getCount(), 1);
    combined->undo();
    combined->redo();
    combined->redo();
    EXPECT_EQ(log.events, (std::vector<std::string>{"u:b2", "u:a2", "u:b1", "r:b1", "r:b2"}));
}

TEST_F(CombinedProcessorTest, EntriesThatFellOffAMemberDoNotBlockOlderEdits) {
    GActionProcessorBase::setUndoLimit(2);
    recordSequence({{memberB.get(), "b1"},
                    {memberA.get(), "a1"},
                    {memberA.get(), "a2"},
                    {memberA.get(), "a3"}});
    combined->undo();
    combined->undo();
    combined->undo();
    EXPECT_EQ(log.events, (std::vector<std::string>{"u:a3", "u:a2", "u:b1"}));
}

TEST_F(CombinedProcessorTest, RecordWithoutActiveMemberGoesToTheGlobalProcessor) {
    CmRef<GActionProcessor> global(new GActionProcessor);
    GActionProcessorBase::setGlobalProcessor(global.get());
    recordEdit(*combined, "g");
    EXPECT_EQ(processorActionTitle(global->getLastUndoable()), "g");
    EXPECT_TRUE(combined->getUndoOrder().isEmpty());
}

TEST_F(CombinedProcessorTest, SuspensionAndSearchReachEveryMember) {
    recordSequence({{memberA.get(), "a1"}, {memberB.get(), "b1"}});
    combined->suspend(true);
    EXPECT_TRUE(memberA->isSuspended());
    EXPECT_TRUE(memberB->isSuspended());
    combined->undo();
    EXPECT_TRUE(log.events.empty());
    combined->suspend(false);
    EXPECT_FALSE(combined->isSuspended());

    ProcessorTitleIdentifier wanted("a1");
    EXPECT_EQ(processorActionTitle(combined->findTopAction(&wanted)), "a1");
    CmRef<GAction> b1(static_cast<GAction*>(memberB->getLastUndoable()));
    b1->addRefCount();
    EXPECT_TRUE(combined->removeAction(b1.get()));
    EXPECT_TRUE(memberB->getUndoStack().isEmpty());
    combined->clear();
    EXPECT_TRUE(memberA->getUndoStack().isEmpty());
    EXPECT_TRUE(combined->getUndoOrder().isEmpty());
}

TEST_F(CombinedProcessorTest, DestroyedCombinedProcessorNoLongerListens) {
    combined.reset();
    // A member's change after the combined processor went must reach nobody stale.
    recordSequence({{memberA.get(), "a1"}});
    EXPECT_EQ(memberA->getUndoStack().getCount(), 1);
}

// --- macro collection ---

TEST_F(ActionProcessorTest, DuringCollectionNothingReachesTheStacks) {
    CmRef<GActionProcessor> processor(new GActionProcessor);
    CmRef<GAction> collector(new GAction("Macro", "Play"));
    ProcessorTestDependent dependent;
    processor->addDependent(&dependent);
    deliverMenuUpdates();

    GActionProcessorBase::setCollectingAction(collector.get());
    recordEdit(*processor, "m1");
    recordEdit(*processor, "m2");
    EXPECT_TRUE(processor->getUndoStack().isEmpty());
    EXPECT_TRUE(dependent.messages.empty());
    EXPECT_EQ(deliverMenuUpdates(), 0);
    EXPECT_EQ(collector->getSubActions().getCount(), 2);
    EXPECT_EQ(GActionProcessorBase::getCollectingProcessor(), processor.get());
    // The collecting action never gathers itself (a cycle that would never be freed).
    collector->setPerformed(true);
    processor->record(collector.get());
    EXPECT_EQ(collector->getSubActions().getCount(), 2);
    EXPECT_EQ(collector->getRefCount(), 2);

    // The playback ends: the collecting action is stored as one entry.
    GActionProcessorBase::setCollectingAction(nullptr);
    EXPECT_EQ(GActionProcessorBase::getCollectingProcessor(), nullptr);
    collector->setPerformed(true);
    processor->record(collector.get());
    EXPECT_EQ(processor->getUndoStack().getCount(), 1);
    processor->undo();
    EXPECT_EQ(log.events, (std::vector<std::string>{"u:m2", "u:m1"}));
    processor->removeDependent(&dependent);
}

TEST_F(ActionProcessorTest, CollectingProcessorIsOnlySetDuringAPlaybackAndNeverDangles) {
    CmRef<GActionProcessor> parent(new GActionProcessor);
    // Outside a playback nobody becomes the collecting processor.
    CmRef<GFilteredActionProcessor> filtered(new GFilteredActionProcessor(
        parent.get(), std::make_unique<ProcessorTitleIdentifier>("x")));
    recordEdit(*filtered, "outside");
    EXPECT_EQ(GActionProcessorBase::getCollectingProcessor(), nullptr);

    CmRef<GAction> collector(new GAction("Macro", "Play"));
    GActionProcessorBase::setCollectingAction(collector.get());
    {
        CmRef<GCombinedActionProcessor> combined(new GCombinedActionProcessor);
        combined->addMember(filtered.get());
        combined->setActiveMember(filtered.get());
        recordEdit(*combined, "inside");
        EXPECT_EQ(GActionProcessorBase::getCollectingProcessor(), filtered.get());
        filtered.reset();
    }
    // The filtered processor is gone with the combined one that held it.
    EXPECT_EQ(GActionProcessorBase::getCollectingProcessor(), nullptr);

    // A new playback starts without a collecting processor left from before.
    recordEdit(*parent, "again");
    EXPECT_EQ(GActionProcessorBase::getCollectingProcessor(), parent.get());
    GActionProcessorBase::setCollectingAction(collector.get());
    EXPECT_EQ(GActionProcessorBase::getCollectingProcessor(), nullptr);
    EXPECT_EQ(collector->getSubActions().getCount(), 2);
}

TEST_F(ActionProcessorTest, UndoLimitForPreference) {
    struct Row {
        std::int32_t preference;
        std::int32_t limit;
    };
    for (const Row row : {Row{1, 1}, Row{99999, 99999}, Row{100000, -1}, Row{0, 1}}) {
        EXPECT_EQ(GActionProcessorBase::undoLimitForPreference(row.preference), row.limit)
            << row.preference;
    }
}

}  // namespace
