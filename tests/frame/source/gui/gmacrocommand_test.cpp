#include "frame/source/gui/gmacrocommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmclassregistry.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/grequestdispatch.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/umenu.h"
#include "tests/support/fakeuiclock.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

// The edited "document": the texts the step executors appended, in order.
using GmacDocument = std::vector<std::string>;

// Appends its text to the document; undo takes it out again.
class GmacAppendExecutor : public GExecutor {
    CM_DECLARE_CLASS(GmacAppendExecutor, GExecutor)
public:
    GmacAppendExecutor() = default;
    GmacAppendExecutor(GmacDocument* target, std::string appended)
        : document(target), text(std::move(appended)) {}
    GmacAppendExecutor(const GmacAppendExecutor&) = default;

    void execute() override {
        if (document) document->push_back(text);
    }
    void undo() override {
        if (!document) return;
        auto found = std::find(document->rbegin(), document->rend(), text);
        if (found != document->rend()) document->erase(std::next(found).base());
    }

private:
    GmacDocument* document = nullptr;
    std::string text;
};

CM_DEFINE_CLASS(GmacAppendExecutor, GExecutor);

// Receives the change messages of the processor.
class GmacDependent : public CmObject {
public:
    void update(CmObject* /*changedObject*/, std::int32_t message) override {
        messages.push_back(message);
    }
    int count(std::int32_t message) const {
        return static_cast<int>(std::count(messages.begin(), messages.end(), message));
    }
    std::vector<std::int32_t> messages;
};

// Performs the commands of the category "Test": "Edit <x>" appends x to the document
// through the global processor (one undoable edit), "Refuse" answers -1, "Plain"
// answers 1 without recording anything. Everything else is not its business.
class GmacHandler : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        const bool interpret = message->hasName("Interpret");
        if (!interpret && !message->hasName("CanInterpret")) return 0;
        CmObject* object = message->getObject("Action");
        if (!object || !object->isA("GAction")) return 0;
        auto* action = static_cast<GAction*>(object);
        if (action->getCategory().compareChars("Test") != 0) return 0;
        const std::string name = action->getName().getText();
        if (!interpret) return canAnswer;
        fired.push_back(name);
        if (watched) storedDuringPlayback += watched->count(GActionProcessorBase::kActionStored);
        if (name == "Refuse") return -1;
        if (name.rfind("Edit ", 0) == 0) {
            auto* executor = new GmacAppendExecutor(&document, name.substr(5));
            executor->performWithAction(action, name.c_str(),
                                        GActionProcessorBase::getGlobalProcessor());
            executor->releaseCount();
        }
        return 1;
    }

    GmacDocument document;
    std::vector<std::string> fired;
    std::int32_t canAnswer = 1;
    GmacDependent* watched = nullptr;
    int storedDuringPlayback = 0;
};

// A desktop whose modal plane may hold a window.
class GmacDesktop : public UDesktopPlanes {
public:
    CmObject* getFirstWindowOfPlane(std::int32_t plane) override {
        return plane == GRequestDispatch::kPlaneModal ? modal : nullptr;
    }
    CmObject* modal = nullptr;
};

class GMacroCommandTest : public ::testing::Test {
protected:
    GMacroCommandTest() {
        manager.addCommandHandler(&handler);
        manager.setMacrosEnabled(true);
        GActionProcessorBase::setGlobalProcessor(&processor);
        GActionProcessorBase::setUndoLimit(-1);
    }
    ~GMacroCommandTest() override {
        GRequestDispatch::setDesktop(nullptr);
        GActionProcessorBase::setCollectingAction(nullptr);
        GActionProcessorBase::setGlobalProcessor(nullptr);
        manager.removeCommandHandler(&handler);
        GCommand::lastCommand().assign(GCommand());
    }

    GCommand* command(const char* name) { return manager.getCommand("Test", name, nullptr); }
    // A macro of the given "Test" commands (or other commands given directly).
    GMacroCommand* macro(const char* name, const std::vector<GCommand*>& steps) {
        GMacroCommand* made = manager.newMacro(name, nullptr);
        for (GCommand* step : steps) made->addStep(step);
        return made;
    }
    std::int32_t undoEntries() const { return processor.getUndoStack().getCount(); }

    TestSupport::FakeUiClock clock{50000};
    GCommandManager manager;
    GActionProcessor processor;
    GmacHandler handler;
};

// --- playback as one edit -------------------------------------------------------------

TEST_F(GMacroCommandTest, ThreeEditsLeaveOneUndoEntryThatRevertsThemAll) {
    ASSERT_EQ(gCommandManager, &manager);
    GMacroCommand* three =
        macro("Three", {command("Edit a"), command("Edit b"), command("Edit c")});

    EXPECT_EQ(three->fire(0), 1);
    EXPECT_EQ(handler.document, (GmacDocument{"a", "b", "c"}));
    ASSERT_EQ(undoEntries(), 1);
    GAction* entry = processor.getLastUndoable();
    EXPECT_EQ(entry->getCategory().compareChars("Macro"), 0);
    EXPECT_EQ(entry->getTitle().compareChars("Three"), 0);
    EXPECT_EQ(entry->getSubActions().getCount(), 3);
    EXPECT_EQ(GActionProcessorBase::getCollectingAction(), nullptr);

    processor.undo();
    EXPECT_TRUE(handler.document.empty());
    processor.redo();
    EXPECT_EQ(handler.document, (GmacDocument{"a", "b", "c"}));
}

TEST_F(GMacroCommandTest, RefusingStepEndsThePlaybackKeepingEarlierEditsAsOneEntry) {
    struct Row {
        const char* label;
        std::vector<const char*> steps;
        GmacDocument document;
        std::vector<std::string> fired;
        std::int32_t entries;
        std::int32_t answer;
    };
    const Row rows[] = {
        {"refusal after two edits", {"Edit a", "Edit b", "Refuse", "Edit c"}, {"a", "b"},
         {"Edit a", "Edit b", "Refuse"}, 1, 1},
        {"refusal first", {"Refuse", "Edit a"}, {}, {"Refuse"}, 0, -1},
        {"no edits at all", {"Plain", "Plain"}, {}, {"Plain", "Plain"}, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        processor.clear();
        handler.document.clear();
        handler.fired.clear();
        std::vector<GCommand*> steps;
        for (const char* name : row.steps) steps.push_back(command(name));
        GMacroCommand* played = macro(row.label, steps);

        EXPECT_EQ(played->fire(0), row.answer);
        EXPECT_EQ(handler.document, row.document);
        EXPECT_EQ(handler.fired, row.fired);
        EXPECT_EQ(undoEntries(), row.entries);
        processor.undo();
        EXPECT_TRUE(handler.document.empty());
    }
}

TEST_F(GMacroCommandTest, DisabledStepRefusesAndEndsThePlayback) {
    GCommand* disabled = command("Edit x");
    disabled->setEnabled(false);
    ASSERT_FALSE(disabled->isEnabled());
    GMacroCommand* played = macro("Disabled", {command("Edit a"), disabled, command("Edit b")});
    EXPECT_EQ(played->fire(0), 1);
    EXPECT_EQ(handler.document, (GmacDocument{"a"}));
    EXPECT_EQ(undoEntries(), 1);
}

TEST_F(GMacroCommandTest, NestedMacroAddsToTheOuterEntry) {
    GMacroCommand* inner = macro("Inner", {command("Edit b"), command("Edit c")});
    GMacroCommand* outer = macro("Outer", {command("Edit a"), inner, command("Edit d")});

    EXPECT_EQ(outer->fire(0), 1);
    EXPECT_EQ(handler.document, (GmacDocument{"a", "b", "c", "d"}));
    ASSERT_EQ(undoEntries(), 1);
    EXPECT_EQ(processor.getLastUndoable()->getTitle().compareChars("Outer"), 0);
    processor.undo();
    EXPECT_TRUE(handler.document.empty());
}

TEST_F(GMacroCommandTest, ProcessorTellsOfTheStoredEntryOnlyAfterThePlayback) {
    GmacDependent dependent;
    processor.addDependent(&dependent);
    handler.watched = &dependent;
    GMacroCommand* three =
        macro("Three", {command("Edit a"), command("Edit b"), command("Edit c")});

    EXPECT_EQ(three->fire(0), 1);
    processor.removeDependent(&dependent);
    EXPECT_EQ(handler.storedDuringPlayback, 0);
    EXPECT_EQ(dependent.count(GActionProcessorBase::kActionStored), 1);
}

TEST_F(GMacroCommandTest, StepsGoThroughTheChainWithTheKeyOfTheStroke) {
    GCommand* step = command("Plain");
    GMacroCommand* played = macro("Keyed", {step, step});
    // The same command twice is two steps.
    EXPECT_EQ(played->countSteps(), 2);

    struct KeyProbe : public CmObject {
        std::int32_t handleMessage(FMessage* message) override {
            if (!message->hasName("Interpret")) return 0;
            auto* action = static_cast<GAction*>(message->getObject("Action"));
            keys.push_back(action->getInt("KeyCommand"));
            return 0;
        }
        std::vector<std::int64_t> keys;
    } probe;
    manager.removeCommandHandler(&handler);
    manager.addCommandHandler(&probe);
    played->fire(0x04000061);
    manager.removeCommandHandler(&probe);
    EXPECT_EQ(probe.keys, (std::vector<std::int64_t>{0x04000061, 0x04000061}));
}

// --- when nothing plays -----------------------------------------------------------------

TEST_F(GMacroCommandTest, EmptyMacroOrModalWindowPlaysNothing) {
    GMacroCommand* empty = macro("Empty", {});
    EXPECT_EQ(empty->fire(0), 0);
    EXPECT_FALSE(empty->canFire(nullptr));

    GMacroCommand* edit = macro("Edit", {command("Edit a")});
    GmacDesktop desktop;
    CmObject modalWindow;
    desktop.modal = &modalWindow;
    GRequestDispatch::setDesktop(&desktop);
    EXPECT_EQ(edit->fire(0), 0);
    EXPECT_TRUE(handler.fired.empty());
    EXPECT_EQ(undoEntries(), 0);

    desktop.modal = nullptr;
    EXPECT_EQ(edit->fire(0), 1);
    EXPECT_EQ(handler.document, (GmacDocument{"a"}));
}

TEST_F(GMacroCommandTest, CanFireAsksTheFirstStep) {
    GMacroCommand* played = macro("Ask", {command("Edit a"), command("Edit b")});
    handler.canAnswer = 1;
    EXPECT_TRUE(played->canFire(nullptr));
    handler.canAnswer = -1;
    EXPECT_FALSE(played->canFire(nullptr));
}

// --- steps and their commands -----------------------------------------------------------

TEST_F(GMacroCommandTest, RemovedStepCommandIsSkippedAndStaysAlive) {
    GMacroCommand* played =
        macro("Removal", {command("Edit a"), command("Edit b"), command("Edit c")});
    manager.removeCommand("Test", "Edit b");
    ASSERT_EQ(manager.findCommand("Test", "Edit b"), nullptr);
    // The step still holds the command (ASan would catch a freed one here).
    ASSERT_EQ(played->countSteps(), 3);
    EXPECT_EQ(played->stepAt(1)->getName().compareChars("Edit b"), 0);

    EXPECT_EQ(played->fire(0), 1);
    EXPECT_EQ(handler.document, (GmacDocument{"a", "c"}));

    // A command of the same name added afresh is another command: still skipped.
    command("Edit b");
    handler.document.clear();
    played->fire(0);
    EXPECT_EQ(handler.document, (GmacDocument{"a", "c"}));
}

TEST_F(GMacroCommandTest, MacroRemovingItselfDuringPlaybackFinishesSafely) {
    // A step whose performing removes the macro that plays it.
    struct Remover : public CmObject {
        std::int32_t handleMessage(FMessage* message) override {
            if (!message->hasName("Interpret")) return 0;
            auto* action = static_cast<GAction*>(message->getObject("Action"));
            if (action->getName().compareChars("Remove") != 0) return 0;
            owner->removeCommand("Macro", "Self");
            return 1;
        }
        GCommandManager* owner = nullptr;
    } remover;
    remover.owner = &manager;
    manager.addCommandHandler(&remover);
    GMacroCommand* self =
        macro("Self", {command("Edit a"), manager.getCommand("Removal", "Remove", nullptr),
                       command("Edit b")});
    EXPECT_EQ(self->fire(0), 1);
    manager.removeCommandHandler(&remover);
    EXPECT_EQ(manager.findCommand("Macro", "Self"), nullptr);
    EXPECT_EQ(handler.document, (GmacDocument{"a", "b"}));
    EXPECT_EQ(undoEntries(), 1);
}

TEST_F(GMacroCommandTest, StepsThatWouldLetAMacroReachItselfAreRefused) {
    GMacroCommand* a = macro("A", {command("Edit a")});
    GMacroCommand* b = macro("B", {a});
    GMacroCommand* c = macro("C", {b});
    EXPECT_FALSE(a->addStep(a));
    EXPECT_FALSE(a->addStep(b));
    EXPECT_FALSE(a->insertStep(c, 0));
    EXPECT_FALSE(a->addStep(nullptr));
    EXPECT_TRUE(c->reaches(a));
    EXPECT_FALSE(a->reaches(c));
    // A second copy of a step is no cycle.
    EXPECT_TRUE(c->addStep(a));
    EXPECT_EQ(c->fire(0), 1);
    EXPECT_EQ(handler.document, (GmacDocument{"a", "a"}));
}

TEST_F(GMacroCommandTest, NestingIsFollowedToItsLimitAndNoDeeper) {
    struct Row {
        std::int32_t depth;
        GmacDocument document;
    };
    const Row rows[] = {{GMacroCommand::kMaxNesting, {"a"}}, {GMacroCommand::kMaxNesting + 1, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.depth);
        handler.document.clear();
        GCommand* inner = command("Edit a");
        for (std::int32_t level = 0; level < row.depth; ++level) {
            const std::string name = "Level " + std::to_string(row.depth) + "/" + std::to_string(level);
            inner = macro(name.c_str(), {inner});
        }
        inner->fire(0);
        EXPECT_EQ(handler.document, row.document);
    }
}

TEST_F(GMacroCommandTest, CycleCheckLooksIntoEachMacroOnce) {
    // Every macro holds the one below it twice: walking every path would take 2^60 steps.
    GMacroCommand* below = macro("Bottom", {command("Edit a")});
    GMacroCommand* bottom = below;
    for (int level = 0; level < 60; ++level) {
        below = macro(("Doubled " + std::to_string(level)).c_str(), {below, below});
    }
    EXPECT_TRUE(below->reaches(bottom));
    EXPECT_FALSE(bottom->addStep(below));
    EXPECT_FALSE(below->reaches(command("Edit b")));
}

TEST_F(GMacroCommandTest, StepEditingByIndexAndByName) {
    GCommand* a = command("Edit a");
    GCommand* b = command("Edit b");
    GCommand* c = command("Edit c");
    GMacroCommand* edited = macro("Edited", {a, c});
    EXPECT_TRUE(edited->insertStep(b, 1));
    EXPECT_FALSE(edited->insertStep(b, 4));
    EXPECT_FALSE(edited->insertStep(b, -1));
    ASSERT_EQ(edited->countSteps(), 3);
    EXPECT_EQ(edited->stepAt(1), b);
    EXPECT_EQ(edited->stepAt(3), nullptr);

    EXPECT_TRUE(edited->removeStepByName("Test", "Edit a"));
    EXPECT_FALSE(edited->removeStepByName("Test", "Nothing"));
    EXPECT_FALSE(edited->removeStepByName("Test", "Edit a"));
    EXPECT_FALSE(edited->removeStepAt(2));
    EXPECT_TRUE(edited->removeStepAt(1));
    EXPECT_FALSE(edited->removeStep(a));
    EXPECT_TRUE(edited->removeStep(b));
    EXPECT_EQ(edited->countSteps(), 0);
}

TEST_F(GMacroCommandTest, IdlePassRunsBetweenSteps) {
    TestSupport::TempFolder config{"gmac-config"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().c_str()};
    auto* controller = new UController(0, nullptr);

    // The first step posts a message; the second looks whether it has arrived.
    struct Mailbox : public CmObject {
        std::int32_t handleMessage(FMessage* message) override {
            if (message->hasName("Mail")) {
                ++delivered;
                return 1;
            }
            if (!message->hasName("Interpret")) return 0;
            auto* action = static_cast<GAction*>(message->getObject("Action"));
            if (action->getName().compareChars("Post") == 0) {
                gMessenger->post(this, new FMessage("Mail"));
                return 1;
            }
            if (action->getName().compareChars("Look") == 0) {
                seenBySecond = delivered;
                return 1;
            }
            return 0;
        }
        int delivered = 0;
        int seenBySecond = -1;
    } mailbox;
    manager.addCommandHandler(&mailbox);
    GMacroCommand* played = macro("Mail", {manager.getCommand("Mail", "Post", nullptr),
                                           manager.getCommand("Mail", "Look", nullptr)});
    played->fire(0);
    manager.removeCommandHandler(&mailbox);
    gMessenger->cancel(&mailbox);
    delete controller;
    EXPECT_EQ(mailbox.seenBySecond, 1);
}

// --- making macros ------------------------------------------------------------------------

TEST_F(GMacroCommandTest, NewMacroAnswersOnlyMacros) {
    GCommand* ordinary = manager.getCommand("Macro", "Ordinary", nullptr);
    ASSERT_NE(ordinary, nullptr);
    EXPECT_EQ(manager.newMacro("Ordinary", nullptr), nullptr);

    GMacroCommand* made = manager.newMacro("Mine", "My Macro");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isA("GMacroCommand"));
    EXPECT_EQ(made->getCategory().compareChars("Macro"), 0);
    EXPECT_EQ(made->getDisplayText().compareChars("My Macro"), 0);
    EXPECT_EQ(manager.findCommand("Macro", "Mine"), made);
    EXPECT_EQ(manager.newMacro("Mine", nullptr), made);

    manager.setMacrosEnabled(false);
    EXPECT_EQ(manager.newMacro("Other", nullptr), nullptr);
    EXPECT_EQ(manager.findCommand("Macro", "Other"), nullptr);
    EXPECT_EQ(manager.defineMacro("Other", UKeyCode('m', 0, UKeyCode::kCtrl)), nullptr);
}

TEST_F(GMacroCommandTest, DefineMacroBindsItsKey) {
    const UKeyCode ctrlM('m', 0, UKeyCode::kCtrl);
    GCommand* defined = manager.defineMacro("Keyed", ctrlM);
    ASSERT_NE(defined, nullptr);
    EXPECT_TRUE(defined->isA("GMacroCommand"));
    EXPECT_EQ(defined->countKeys(), 1);
    GKeyCommand* binding = manager.findKeyCommand(ctrlM);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->getName().compareChars("Keyed"), 0);

    // Defined again: the same macro, a second key.
    const UKeyCode altM('m', 0, UKeyCode::kAlt);
    EXPECT_EQ(manager.defineMacro("Keyed", altM), defined);
    EXPECT_EQ(defined->countKeys(), 2);
    ASSERT_NE(manager.findKeyCommand(altM), nullptr);
    EXPECT_EQ(manager.findKeyCommand(altM)->getName().compareChars("Keyed"), 0);
}

TEST_F(GMacroCommandTest, KeyStrokeFiresTheMacro) {
    const UKeyCode ctrlM('m', 0, UKeyCode::kCtrl);
    auto* keyed = static_cast<GMacroCommand*>(manager.defineMacro("Keyed", ctrlM));
    keyed->addStep(command("Edit k"));
    EXPECT_TRUE(manager.handleKey(ctrlM));
    EXPECT_EQ(handler.document, (GmacDocument{"k"}));
    EXPECT_EQ(undoEntries(), 1);
}

// --- copies and the class record ----------------------------------------------------------

TEST_F(GMacroCommandTest, CloneStartsWithTheSameStepsAndKeepsThemAlive) {
    GMacroCommand* original = macro("Original", {command("Edit a"), command("Edit b")});
    CmRef<GMacroCommand> copy(static_cast<GMacroCommand*>(original->clone()));
    ASSERT_TRUE(copy->isA("GMacroCommand"));
    EXPECT_EQ(copy->getName().compareChars("Original"), 0);
    ASSERT_EQ(copy->countSteps(), 2);
    EXPECT_EQ(copy->stepAt(0), original->stepAt(0));

    // Each list is its own.
    copy->removeStepAt(0);
    EXPECT_EQ(original->countSteps(), 2);
    // The copy outlives the commands' removal from the manager.
    manager.removeCommand("Test", "Edit b");
    manager.removeCommand("Macro", "Original");
    EXPECT_EQ(copy->stepAt(0)->getName().compareChars("Edit b"), 0);
}

TEST(GMacroCommandRecord, CreatedByNameAsAnEmptyMacro) {
    CmClassRecord* record = CmClassRegistry::instance().find("GMacroCommand");
    ASSERT_NE(record, nullptr);
    CmRef<CmObject> made(record->create());
    ASSERT_NE(made.get(), nullptr);
    ASSERT_TRUE(made->isA("GCommand"));
    auto* macro = static_cast<GMacroCommand*>(made.get());
    EXPECT_EQ(macro->getCategory().compareChars("Macro"), 0);
    EXPECT_EQ(macro->getName().length(), 0);
    EXPECT_EQ(macro->countKeys(), 0);
    EXPECT_EQ(macro->getFlags(), 3u);
    EXPECT_EQ(macro->countSteps(), 0);
}

// --- macro menus ----------------------------------------------------------------------------

TEST_F(GMacroCommandTest, MacroMenuIsRefusedWhileMacrosAreOff) {
    manager.setMacrosEnabled(false);
    EXPECT_EQ(manager.createMacroMenu(), nullptr);
    EXPECT_TRUE(manager.getMacroMenus().isEmpty());
}

TEST_F(GMacroCommandTest, MacroMenuListsTheMacrosAndFollowsChanges) {
    GMacroCommand* alpha = manager.newMacro("Alpha", "First Macro");
    alpha->addStep(command("Edit a"));
    manager.newMacro("Beta", nullptr);
    manager.addKeyCommand("Macro", "Beta", UKeyCode('b', 0, UKeyCode::kCtrl));
    manager.addKeyCommand("Macro", "Beta", UKeyCode('q', 0, UKeyCode::kAlt));

    CmRef<UMenu> menu(manager.createMacroMenu());
    ASSERT_NE(menu.get(), nullptr);
    ASSERT_EQ(manager.getMacroMenus().getCount(), 1);
    EXPECT_EQ(menu->getTitle().compareChars("Macros"), 0);
    EXPECT_TRUE(menu->hasFlags(UMenuItem::kFixedMnemonic));
    ASSERT_EQ(menu->countItems(), 2);
    EXPECT_EQ(menu->getItemAt(0)->getTitle().compareChars("First Macro"), 0);
    EXPECT_EQ(menu->getItemAt(0)->getTarget(), static_cast<CmObject*>(alpha));
    UKeyCode shown;
    EXPECT_FALSE(menu->getItemAt(0)->getKeyCode(shown));
    // The last binding shows, its letter in upper case.
    ASSERT_TRUE(menu->getItemAt(1)->getKeyCode(shown));
    EXPECT_EQ(shown.character, 'Q');
    EXPECT_EQ(shown.modifiers, UKeyCode::kAlt);

    manager.newMacro("Gamma", nullptr);
    EXPECT_EQ(menu->countItems(), 3);
    manager.removeCommand("Macro", "Beta");
    ASSERT_EQ(menu->countItems(), 2);
    EXPECT_EQ(menu->getItemAt(1)->getTitle().compareChars("Gamma"), 0);

    // Choosing the item plays the macro.
    EXPECT_TRUE(menu->getItemAt(0)->select());
    EXPECT_EQ(handler.document, (GmacDocument{"a"}));

    EXPECT_TRUE(manager.removeMacroMenu(menu.get()));
    EXPECT_FALSE(manager.removeMacroMenu(menu.get()));
    manager.newMacro("Delta", nullptr);
    EXPECT_EQ(menu->countItems(), 2);
}

}  // namespace
