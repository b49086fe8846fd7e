#include "frame/source/gui/gcommandmanager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gmacrocommand.h"
#include "frame/source/gui/grequestdispatch.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/uintvalue.h"
#include "tests/support/fakeuiclock.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr Krelthorn::uint8 kGcmtCtrl = UKeyCode::kCtrl;
constexpr Krelthorn::uint8 kGcmtAlt = UKeyCode::kAlt;
constexpr Krelthorn::uint8 kGcmtShift = UKeyCode::kShift;

// A letter stroke as the keyboard delivers it: character and letter key number.
UKeyCode gcmtLetter(char c, Krelthorn::uint8 modifiers) {
    const char upper = Krelthorn::String::toUpperChar(c);
    return UKeyCode(static_cast<Krelthorn::uint8>(c),
                    static_cast<Krelthorn::uint8>(upper + UKeyCode::kCharacterKeyOffset),
                    modifiers);
}

Krelthorn::uint8 gcmtNamedKey(const char* keyName) {
    for (int k = 1; k <= UKeyCode::kNamedKeyCount; ++k) {
        if (UKeyCode::keyName(k) && std::strcmp(UKeyCode::keyName(k), keyName) == 0) {
            return static_cast<Krelthorn::uint8>(k);
        }
    }
    return 0;
}

// One request the chain offered to the recording handler.
struct GcmtSeen {
    std::string message;
    std::string category;
    std::string name;
    std::string title;
    std::int64_t keyCommand = 0;
};

// A command handler that records "Interpret" and "CanInterpret" and answers as told.
class GcmtRecordingHandler : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        const bool interpret = message->hasName("Interpret");
        const bool canInterpret = message->hasName("CanInterpret");
        const bool editorClaim = message->hasName("EditorCanInterpret");
        if (!interpret && !canInterpret && !editorClaim) return 0;
        GcmtSeen entry;
        entry.message = message->getName();
        if (CmObject* object = message->getObject("Action"); object && object->isA("GAction")) {
            auto* action = static_cast<GAction*>(object);
            entry.category = action->getCategory().getText();
            entry.name = action->getName().getText();
            entry.title = action->getTitle().getText();
            entry.keyCommand = action->getInt("KeyCommand");
        }
        seen.push_back(entry);
        if (editorClaim) return claimAnswer;
        return interpret ? answer : canAnswer;
    }
    int count(const char* messageName) const {
        int n = 0;
        for (const GcmtSeen& entry : seen) n += entry.message == messageName;
        return n;
    }

    std::vector<GcmtSeen> seen;
    std::int32_t answer = 1;
    std::int32_t canAnswer = 1;
    std::int32_t claimAnswer = 0;
};

class GCommandManagerTest : public ::testing::Test {
protected:
    GCommandManagerTest() {
        GCommand::lastCommand().assign(GCommand());
        manager.addCommandHandler(&handler);
    }
    ~GCommandManagerTest() override {
        manager.removeCommandHandler(&handler);
        GCommand::lastCommand().assign(GCommand());
    }

    std::vector<std::string> bindingNames(const char* category, const char* name) {
        CmLinkedList found;
        std::vector<std::string> names;
        if (!manager.findKeyCommands(category, name, found)) return names;
        for (std::int32_t i = 0; i < found.getCount(); ++i) {
            names.push_back(static_cast<GKeyCommand*>(found.at(i))->getName().getText());
        }
        return names;
    }

    GCommandManager manager;
    GcmtRecordingHandler handler;
};

// --- registration tables ---------------------------------------------------------------

TEST_F(GCommandManagerTest, ConflictingTableKeysLeaveTheFirstBindingInPlace) {
    const GCommandEntry table[] = {
        {"File", "Save", gcmtLetter('s', kGcmtCtrl)},
        {"Edit", "Select All", gcmtLetter('s', kGcmtCtrl)},
    };
    manager.addCommands(table, 2);

    GCommand* second = manager.findCommand("Edit", "Select All");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(manager.findCommand("File", "Save"), nullptr);
    // The loser still lists the key among its defaults, but holds no binding.
    EXPECT_EQ(second->countKeys(), 1);
    GKeyCommand* binding = manager.findKeyCommand(gcmtLetter('s', kGcmtCtrl));
    ASSERT_NE(binding, nullptr);
    EXPECT_STREQ(binding->getName().getText(), "Save");
    EXPECT_EQ(manager.getKeyCommands().getCount(), 1);
    Krelthorn::String text("untouched");
    EXPECT_FALSE(manager.describeKeys("Edit", "Select All", text));
    EXPECT_STREQ(text.getText(), "untouched");

    // Registering the same table again (an existing command) does not move the key.
    manager.addCommands(table + 1, 1);
    EXPECT_STREQ(manager.findKeyCommand(gcmtLetter('s', kGcmtCtrl))->getName().getText(), "Save");
    EXPECT_EQ(second->countKeys(), 2);
}

TEST_F(GCommandManagerTest, BindingsOfOneLetterIgnoreItsCaseAndStoreLowerCase) {
    struct Row {
        const char* label;
        UKeyCode first;
        UKeyCode second;
        std::int32_t bindings;
    };
    const Row rows[] = {
        {"upper then lower", UKeyCode('A', 0, kGcmtCtrl), UKeyCode('a', 0, kGcmtCtrl), 1},
        {"lower then upper", UKeyCode('a', 0, kGcmtCtrl), UKeyCode('A', 0, kGcmtCtrl), 1},
        {"with key numbers", gcmtLetter('A', kGcmtCtrl), gcmtLetter('a', kGcmtCtrl), 1},
        {"other modifiers", UKeyCode('A', 0, kGcmtCtrl), UKeyCode('a', 0, kGcmtAlt), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        manager.removeAll();
        const GCommandEntry table[] = {{"Edit", "One", row.first}, {"Edit", "Two", row.second}};
        manager.addCommands(table, 2);
        EXPECT_EQ(manager.getKeyCommands().getCount(), row.bindings);
        auto* stored = static_cast<GKeyCommand*>(manager.getKeyCommands().at(0));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->getKey().character, 'a');
        EXPECT_STREQ(stored->getName().getText(), "One");
    }
}

TEST_F(GCommandManagerTest, AModifierOnlyKeyIsKeptAsDefaultWithoutBinding) {
    const GCommandEntry table[] = {{"Edit", "Copy", UKeyCode(0, 0, kGcmtCtrl)},
                                   {"Edit", "Paste", UKeyCode()}};
    manager.addCommands(table, 2);
    GCommand* copy = manager.findCommand("Edit", "Copy");
    GCommand* paste = manager.findCommand("Edit", "Paste");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(copy->countKeys(), 1);
    EXPECT_EQ(copy->keyAt(0), UKeyCode(0, 0, kGcmtCtrl));
    EXPECT_EQ(paste->countKeys(), 0);  // an empty key is no default key
    EXPECT_EQ(manager.getKeyCommands().getCount(), 0);
    EXPECT_EQ(copy->keyAt(5).modifiers, 0);
}

TEST_F(GCommandManagerTest, TableEntriesWithoutTextsAreSkipped) {
    const GCommandEntry table[] = {{nullptr, "Name", gcmtLetter('q', kGcmtCtrl)},
                                   {"Cat", nullptr, gcmtLetter('w', kGcmtCtrl)},
                                   {"Cat", "Real", gcmtLetter('e', kGcmtCtrl)}};
    manager.addCommands(table, 3);
    manager.addCommands(nullptr, 4);
    EXPECT_EQ(manager.getCategories().getCount(), 1);
    EXPECT_EQ(manager.getKeyCommands().getCount(), 1);
    EXPECT_NE(manager.findCommand("Cat", "Real"), nullptr);
}

// --- key strokes -----------------------------------------------------------------------

TEST_F(GCommandManagerTest, ModifierKeysAloneAreNeverLookedUp) {
    for (Krelthorn::uint8 vk : {54, 55, 56}) {
        SCOPED_TRACE(vk);
        manager.removeAll();
        handler.seen.clear();
        // Even a binding made for the bare modifier key does not fire.
        manager.defineCommand("Test", "Modifier", UKeyCode(0, vk, 0));
        ASSERT_NE(manager.findKeyCommand(UKeyCode(0, vk, 0)), nullptr);
        EXPECT_FALSE(manager.handleKey(UKeyCode(0, vk, 0)));
        EXPECT_TRUE(handler.seen.empty());
    }
    // The same path with another key does fire, so the refusal above is the rule.
    const Krelthorn::uint8 f1 = gcmtNamedKey("F1");
    ASSERT_NE(f1, 0);
    manager.defineCommand("Test", "Function", UKeyCode(0, f1, 0));
    EXPECT_TRUE(manager.handleKey(UKeyCode(0, f1, 0)));
    ASSERT_EQ(handler.count("Interpret"), 1);
    EXPECT_EQ(handler.seen[0].name, "Function");
}

TEST_F(GCommandManagerTest, UnboundStrokeIsNotConsumedAndMissingCommandIs) {
    EXPECT_FALSE(manager.handleKey(gcmtLetter('k', kGcmtCtrl)));
    // A binding left behind by a command that is gone swallows the stroke silently.
    ASSERT_TRUE(manager.addKeyCommand("Gone", "Vanished", gcmtLetter('k', kGcmtCtrl)));
    EXPECT_TRUE(manager.handleKey(gcmtLetter('k', kGcmtCtrl)));
    EXPECT_TRUE(handler.seen.empty());
}

TEST_F(GCommandManagerTest, StrokeIsConsumedByTheFireAnswerOrByAlt) {
    struct Row {
        const char* label;
        std::int32_t answer;
        Krelthorn::uint8 modifiers;
        bool consumed;
    };
    const Row rows[] = {
        {"unhandled with Ctrl", 0, kGcmtCtrl, false},
        {"unhandled with Shift", 0, kGcmtShift, false},
        {"unhandled with Alt", 0, kGcmtAlt, true},
        {"unhandled with Ctrl+Alt", 0, kGcmtCtrl | kGcmtAlt, true},
        {"handled", 1, kGcmtCtrl, true},
        {"refused", -1, kGcmtCtrl, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        manager.removeAll();
        handler.seen.clear();
        handler.answer = row.answer;
        manager.defineCommand("Test", "Stroke", gcmtLetter('j', row.modifiers));
        EXPECT_EQ(manager.handleKey(gcmtLetter('j', row.modifiers)), row.consumed);
        EXPECT_EQ(handler.count("Interpret"), 1);
    }
}

TEST_F(GCommandManagerTest, HandledStrokeCarriesItsOwnPackedKey) {
    const UKeyCode bound = UKeyCode('p', 0, kGcmtCtrl);
    manager.defineCommand("File", "Print", bound);
    // The stroke arrives with its key number; the binding matches by normal form and the
    // action carries the stroke as it came.
    const UKeyCode stroke = gcmtLetter('p', kGcmtCtrl);
    EXPECT_TRUE(manager.handleKey(stroke));
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0].keyCommand, stroke.toInt());
    EXPECT_EQ(handler.seen[0].category, "File");
    EXPECT_EQ(handler.seen[0].name, "Print");
}

TEST_F(GCommandManagerTest, DescribeKeysListsEveryBindingInParentheses) {
    const Krelthorn::uint8 f5 = gcmtNamedKey("F5");
    ASSERT_NE(f5, 0);
    manager.defineCommand("Transport", "Play", gcmtLetter('p', kGcmtCtrl | kGcmtShift));
    manager.defineCommand("Transport", "Play", UKeyCode(0, f5, kGcmtAlt));
    manager.defineCommand("Transport", "Stop", gcmtLetter('t', kGcmtCtrl));

    Krelthorn::String first;
    Krelthorn::String second;
    static_cast<GKeyCommand*>(manager.findKeyCommand(gcmtLetter('p', kGcmtCtrl | kGcmtShift)))
        ->getKey()
        .toString(first, true);
    UKeyCode(0, f5, kGcmtAlt).toString(second, true);
    ASSERT_GT(first.length(), 0);
    ASSERT_GT(second.length(), 0);

    Krelthorn::String text;
    ASSERT_TRUE(manager.describeKeys("Transport", "Play", text));
    const std::string expected =
        std::string("(") + first.getText() + ", " + second.getText() + ")";
    EXPECT_EQ(std::string(text.getText()), expected);

    ASSERT_TRUE(manager.describeKeys("Transport", "Stop", text));
    EXPECT_EQ(text.getText()[0], '(');
    EXPECT_EQ(std::string(text.getText()).find(','), std::string::npos);
}

// --- firing ----------------------------------------------------------------------------

TEST_F(GCommandManagerTest, DisabledCommandRefusesWithoutReachingTheChain) {
    GCommand* command = manager.getCommand("View", "Zoom In", nullptr);
    ASSERT_NE(command, nullptr);
    command->setEnabled(false);
    ASSERT_FALSE(command->isEnabled());
    EXPECT_EQ(command->fire(0), -1);
    EXPECT_TRUE(handler.seen.empty());
    // Still recorded as the last command: the record comes before the enabled test.
    EXPECT_STREQ(GCommand::lastCommand().getName().getText(), "Zoom In");

    command->setEnabled(true);
    EXPECT_EQ(command->fire(0), 1);
    ASSERT_EQ(handler.count("Interpret"), 1);
    EXPECT_EQ(handler.seen[0].title, command->getDisplayText().getText());
    EXPECT_EQ(handler.seen[0].keyCommand, 0);
}

TEST_F(GCommandManagerTest, FireAnswersWhatTheChainAnswers) {
    GCommand* command = manager.getCommand("Edit", "Delete", "Remove");
    for (std::int32_t answer : {1, -1, 0}) {
        SCOPED_TRACE(answer);
        handler.answer = answer;
        EXPECT_EQ(command->fire(0), answer);
    }
    EXPECT_EQ(handler.seen.back().title, "Remove");
}

TEST_F(GCommandManagerTest, FireRefusesWhileDeliveryIsLocked) {
    GCommand* command = manager.getCommand("Edit", "Undo", nullptr);
    const bool before = gMessenger->setBlocked(true);
    EXPECT_EQ(command->fire(0), -1);
    EXPECT_TRUE(handler.seen.empty());
    // A key stroke of a refused command is still consumed: -1 is not 0.
    manager.addKeyCommand("Edit", "Undo", gcmtLetter('z', kGcmtCtrl));
    EXPECT_TRUE(manager.handleKey(gcmtLetter('z', kGcmtCtrl)));
    EXPECT_TRUE(gMessenger->setBlocked(before));
    EXPECT_EQ(command->fire(0), 1);
}

TEST_F(GCommandManagerTest, StandardCommandsStayEnabled) {
    const char* const fileNames[] = {"PageSetup", "Print",   "Close",       "New",
                                     "Open",      "Save",    "Save As",     "Revert",
                                     "Preferences", "Key Commands", "Quit"};
    const char* const editNames[] = {"Undo", "Redo", "Cut", "Copy", "Paste"};
    std::vector<GCommand*> standard;
    for (const char* name : fileNames) standard.push_back(manager.getCommand("File", name, nullptr));
    for (const char* name : editNames) standard.push_back(manager.getCommand("Edit", name, nullptr));
    ASSERT_EQ(standard.size(), 16u);
    for (GCommand* command : standard) {
        SCOPED_TRACE(command->getName().getText());
        command->setEnabled(false);
        EXPECT_TRUE(command->isEnabled());
        EXPECT_FALSE(command->mayBeDisabled());
    }

    struct Row {
        const char* category;
        const char* name;
        bool component;
        bool enabledAfter;
    };
    const Row others[] = {
        {"View", "Open", false, false},     // the name alone does not protect it
        {"Edit", "Save", false, false},     // nor does the other standard category
        {"Edit", "Duplicate", false, false},
        {"Plugin", "Render", true, true},   // component commands can never be disabled
    };
    for (const Row& row : others) {
        SCOPED_TRACE(row.name);
        GCommand* command = manager.getCommand(row.category, row.name, nullptr);
        if (row.component) command->clearApplicationCommand();
        command->setEnabled(false);
        EXPECT_EQ(command->isEnabled(), row.enabledAfter);
    }
}

TEST_F(GCommandManagerTest, LastCommandRecordSkipsFileCommandsAndKeyCommands) {
    struct Row {
        const char* category;
        const char* name;
        bool recorded;
    };
    const Row rows[] = {
        {"File", "Save", false},
        {"Edit", "Key Commands", false},
        {"File", "Export", false},
        {"Edit", "Copy", true},
        {"Transport", "Play", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GCommand::lastCommand().assign(GCommand("Before", "Marker", nullptr));
        GCommand* command = manager.getCommand(row.category, row.name, nullptr);
        command->addKey(UKeyCode('x', 0, kGcmtCtrl));
        command->fire(0);
        const GCommand& last = GCommand::lastCommand();
        if (row.recorded) {
            EXPECT_STREQ(last.getCategory().getText(), row.category);
            EXPECT_STREQ(last.getName().getText(), row.name);
            EXPECT_EQ(last.countKeys(), command->countKeys());
        } else {
            EXPECT_STREQ(last.getName().getText(), "Marker");
        }
    }
}

TEST_F(GCommandManagerTest, MenuMessagesFireAndTest) {
    GCommand* command = manager.getCommand("Edit", "Cut", nullptr);
    CmRef<FMessage> select(new FMessage("MenuSelect"));
    handler.answer = -1;
    EXPECT_EQ(command->handleMessage(select.get()), 1);  // 1 whatever the fire answered
    EXPECT_EQ(handler.count("Interpret"), 1);

    CmRef<FMessage> canSelect(new FMessage("MenuCanSelect"));
    handler.canAnswer = 1;
    EXPECT_EQ(command->handleMessage(canSelect.get()), 1);
    handler.canAnswer = 0;
    EXPECT_EQ(command->handleMessage(canSelect.get()), -1);
    EXPECT_EQ(handler.count("CanInterpret"), 2);

    CmRef<FMessage> other(new FMessage("Something"));
    EXPECT_EQ(command->handleMessage(other.get()), 0);
}

TEST_F(GCommandManagerTest, NonZeroValueFiresTheCommand) {
    GCommand* command = manager.getCommand("Transport", "Record", nullptr);
    UIntValue value(0, 10);
    value.setInt(0);
    command->update(&value, kCmChanged);
    EXPECT_TRUE(handler.seen.empty());
    value.setInt(3);
    command->update(&value, kCmChanged);
    EXPECT_EQ(handler.count("Interpret"), 1);
    // Not a value: nothing.
    CmObject plain;
    command->update(&plain, kCmChanged);
    EXPECT_EQ(handler.count("Interpret"), 1);
}

// --- the idle pass ---------------------------------------------------------------------

// Fires a command from inside the idle pass and notes what it saw there.
class GcmtIdleFirer : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        if (!message->hasName("Idle") || !command) return 0;
        answer = command->fire(0);
        handlerCallsDuringFire = static_cast<int>(handler->seen.size());
        pendingDuringFire = gMessenger->isPending(gCommandManager);
        command = nullptr;
        return 1;
    }
    GCommand* command = nullptr;
    GcmtRecordingHandler* handler = nullptr;
    std::int32_t answer = 99;
    int handlerCallsDuringFire = -1;
    bool pendingDuringFire = false;
};

TEST_F(GCommandManagerTest, FiringInsideTheIdlePassIsPerformedAtDelivery) {
    ASSERT_EQ(gCommandManager, &manager);
    TestSupport::TempFolder config{"gcmd-config"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().c_str()};
    TestSupport::FakeUiClock clock(1000);
    auto* controller = new UController(0, nullptr);

    GcmtIdleFirer firer;
    firer.command = manager.getCommand("Edit", "Copy", nullptr);
    firer.handler = &handler;
    controller->addIdleClient(&firer);
    controller->doIdle();
    controller->removeIdleClient(&firer);

    EXPECT_EQ(firer.answer, 1);
    EXPECT_EQ(firer.handlerCallsDuringFire, 0);
    EXPECT_TRUE(firer.pendingDuringFire);
    // The pass delivers what was posted: the manager performs the action then.
    ASSERT_EQ(handler.count("Interpret"), 1);
    EXPECT_EQ(handler.seen[0].category, "Edit");
    EXPECT_EQ(handler.seen[0].name, "Copy");
    EXPECT_FALSE(gMessenger->isPending(&manager));

    // Outside the pass the same command goes through the chain at once.
    manager.getCommand("Edit", "Copy", nullptr)->fire(0);
    EXPECT_EQ(handler.count("Interpret"), 2);
    delete controller;
}

TEST_F(GCommandManagerTest, PerformActionAnswersOneWithOrWithoutAnAction) {
    CmRef<FMessage> empty(new FMessage("PerformAction"));
    EXPECT_EQ(manager.handleMessage(empty.get()), 1);
    EXPECT_TRUE(handler.seen.empty());

    handler.answer = -1;
    CmRef<FMessage> perform(new FMessage("PerformAction"));
    perform->setObject("Action", new GAction("Edit", "Paste"), true);
    EXPECT_EQ(manager.handleMessage(perform.get()), 1);
    ASSERT_EQ(handler.count("Interpret"), 1);
    EXPECT_EQ(handler.seen[0].name, "Paste");

    // Requests are left to the rest of the chain.
    CmRef<GAction> action(new GAction("Edit", "Paste"));
    CmRef<FMessage> interpret(new FMessage("Interpret"));
    interpret->setObject("Action", action.get(), false);
    EXPECT_EQ(manager.handleMessage(interpret.get()), 0);
}

// --- commands and categories -----------------------------------------------------------

TEST_F(GCommandManagerTest, FirstManagerIsGlobalAndItsOwnFirstHandler) {
    ASSERT_EQ(gCommandManager, &manager);
    EXPECT_EQ(GCommandManager::global(), &manager);
    EXPECT_EQ(manager.getCommandHandlers().at(0), &manager);
    EXPECT_EQ(manager.getCommandHandlers().at(1), &handler);
    manager.addCommandHandler(&handler);
    EXPECT_EQ(manager.getCommandHandlers().getCount(), 2);

    GCommandManager other;
    EXPECT_EQ(gCommandManager, &manager);
    EXPECT_EQ(other.getCommandHandlers().getCount(), 0);
}

TEST_F(GCommandManagerTest, RemovingTheLastCommandLeavesItsCategoryAndDropsItsBindings) {
    manager.defineCommand("Tools", "Only", gcmtLetter('o', kGcmtAlt));
    manager.defineCommand("Tools", "Only", gcmtLetter('y', kGcmtAlt));
    manager.defineCommand("Other", "Stays", gcmtLetter('u', kGcmtAlt));
    manager.removeCommand("Tools", "Only");
    EXPECT_EQ(manager.findCommand("Tools", "Only"), nullptr);
    GCommandCategory* tools = manager.findCategory("Tools");
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->getCommands().getCount(), 0);
    EXPECT_EQ(manager.findKeyCommand(gcmtLetter('o', kGcmtAlt)), nullptr);
    EXPECT_EQ(manager.findKeyCommand(gcmtLetter('y', kGcmtAlt)), nullptr);
    EXPECT_NE(manager.findKeyCommand(gcmtLetter('u', kGcmtAlt)), nullptr);
    manager.removeCommand("Tools", "Only");  // twice: nothing
    manager.removeCommand("Nowhere", "Only");
    EXPECT_EQ(manager.getKeyCommands().getCount(), 1);
}

TEST_F(GCommandManagerTest, PendingBindingsAreBoundWhenTheCommandArrives) {
    manager.getPendingKeyCommands().append(
        new GKeyCommand("Late", "Arrival", gcmtLetter('l', kGcmtCtrl)));
    manager.getPendingKeyCommands().append(
        new GKeyCommand("Late", "Other", gcmtLetter('m', kGcmtCtrl)));
    EXPECT_EQ(manager.findKeyCommand(gcmtLetter('l', kGcmtCtrl)), nullptr);

    ASSERT_NE(manager.getCommand("Late", "Arrival", nullptr), nullptr);
    GKeyCommand* bound = manager.findKeyCommand(gcmtLetter('l', kGcmtCtrl));
    ASSERT_NE(bound, nullptr);
    EXPECT_STREQ(bound->getName().getText(), "Arrival");
    EXPECT_EQ(manager.findKeyCommand(gcmtLetter('m', kGcmtCtrl)), nullptr);
    EXPECT_EQ(manager.getPendingKeyCommands().getCount(), 2);
}

TEST_F(GCommandManagerTest, RebuildRestoresTheDefaultKeysInRegistrationOrder) {
    const GCommandEntry table[] = {
        {"A", "First", gcmtLetter('r', kGcmtCtrl)},
        {"B", "Second", gcmtLetter('r', kGcmtCtrl)},  // loses the key again on rebuild
        {"B", "Second", gcmtLetter('g', kGcmtCtrl)},
    };
    manager.addCommands(table, 3);
    manager.removeAllKeyCommands();
    manager.addKeyCommand("B", "Second", gcmtLetter('z', kGcmtCtrl));
    ASSERT_EQ(manager.getKeyCommands().getCount(), 1);

    manager.rebuildKeyCommands();
    EXPECT_EQ(manager.getKeyCommands().getCount(), 2);
    EXPECT_STREQ(manager.findKeyCommand(gcmtLetter('r', kGcmtCtrl))->getName().getText(), "First");
    EXPECT_STREQ(manager.findKeyCommand(gcmtLetter('g', kGcmtCtrl))->getName().getText(), "Second");
    EXPECT_EQ(manager.findKeyCommand(gcmtLetter('z', kGcmtCtrl)), nullptr);
}

TEST_F(GCommandManagerTest, SingleBindingsAreAddedFoundAndRemovedByKey) {
    EXPECT_TRUE(manager.addKeyCommand("Edit", "Find", gcmtLetter('f', kGcmtCtrl)));
    EXPECT_FALSE(manager.addKeyCommand("Edit", "Replace", gcmtLetter('F', kGcmtCtrl)));
    EXPECT_TRUE(manager.addKeyCommand("Edit", "Replace", UKeyCode(0, 0, kGcmtCtrl)));  // no-op
    EXPECT_EQ(manager.getKeyCommands().getCount(), 1);
    EXPECT_FALSE(manager.removeKeyCommand(gcmtLetter('h', kGcmtCtrl)));
    EXPECT_TRUE(manager.removeKeyCommand(UKeyCode('F', 0, kGcmtCtrl)));
    EXPECT_EQ(manager.getKeyCommands().getCount(), 0);
    EXPECT_FALSE(manager.removeKeyCommands("Edit", "Find"));
}

TEST_F(GCommandManagerTest, RenamedBindingsAreFoundUnderTheNewName) {
    const GCommandEntry table[] = {
        {"Edit", "Alpha", gcmtLetter('1', kGcmtCtrl)}, {"Edit", "Alpha", gcmtLetter('2', kGcmtCtrl)},
        {"Edit", "Bravo", gcmtLetter('3', kGcmtCtrl)}, {"Edit", "Mike", gcmtLetter('4', kGcmtCtrl)},
        {"Edit", "Oscar", gcmtLetter('5', kGcmtCtrl)}, {"View", "Kilo", gcmtLetter('6', kGcmtCtrl)},
    };
    manager.addCommands(table, 6);
    manager.renameCommand("Edit", "Alpha", "Zulu");

    GCommand* renamed = manager.findCommand("Edit", "Zulu");
    ASSERT_NE(renamed, nullptr);
    EXPECT_STREQ(renamed->getDisplayText().getText(), "Zulu");
    EXPECT_EQ(manager.findCommand("Edit", "Alpha"), nullptr);
    EXPECT_EQ(bindingNames("Edit", "Zulu"), (std::vector<std::string>{"Zulu", "Zulu"}));
    EXPECT_TRUE(bindingNames("Edit", "Alpha").empty());
    // The neighbours are still found where the ordered look-up expects them.
    for (const char* name : {"Bravo", "Mike", "Oscar"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bindingNames("Edit", name).size(), 1u);
    }
    const CmOrderedArray& bindings = manager.getKeyCommands();
    for (std::int32_t i = 1; i < bindings.getCount(); ++i) {
        EXPECT_LE(bindings.at(i - 1)->compare(bindings.at(i)), 0) << "at " << i;
    }
    Krelthorn::String text;
    EXPECT_TRUE(manager.describeKeys("Edit", "Zulu", text));
    EXPECT_TRUE(manager.removeKeyCommands("Edit", "Zulu"));
    EXPECT_EQ(bindings.getCount(), 4);
    // The key still fires the renamed command.
    manager.addKeyCommand("Edit", "Zulu", gcmtLetter('1', kGcmtCtrl));
    EXPECT_TRUE(manager.handleKey(gcmtLetter('1', kGcmtCtrl)));
    ASSERT_EQ(handler.count("Interpret"), 1);
    EXPECT_EQ(handler.seen[0].name, "Zulu");
}

TEST_F(GCommandManagerTest, GetDefineAndCreateFollowTheirLookUpRules) {
    GCommand* got = manager.getCommand("Edit", "Trim", "Trim Region");
    EXPECT_EQ(manager.getCommand("Edit", "Trim", "Other"), got);
    EXPECT_STREQ(got->getDisplayText().getText(), "Trim Region");

    // createCommand does not look first: a second command of the name is added.
    const UKeyCode key = gcmtLetter('t', kGcmtAlt);
    GCommand* created = manager.createCommand("Edit", "Trim", &key, "Ignored");
    ASSERT_NE(created, nullptr);
    EXPECT_NE(created, got);
    EXPECT_STREQ(created->getDisplayText().getText(), "Trim");
    EXPECT_EQ(manager.findCategory("Edit")->getCommands().getCount(), 2);
    EXPECT_EQ(manager.findCommand("Edit", "Trim"), got);

    GCommand* defined = manager.defineCommand("Edit", "Trim", gcmtLetter('t', kGcmtCtrl));
    EXPECT_EQ(defined, got);
    EXPECT_EQ(got->countKeys(), 1);
    EXPECT_NE(manager.findKeyCommand(gcmtLetter('t', kGcmtCtrl)), nullptr);

    CmLinkedList menu;  // references only
    GCommand* added = GCommandManager::addCommandTo(menu, "Edit", "Trim", nullptr);
    EXPECT_EQ(added, got);
    EXPECT_EQ(menu.at(0), got);
}

TEST_F(GCommandManagerTest, EditorInterpretGoesToTheClaimingHandler) {
    CmRef<GAction> action(new GAction("Editor", "Nudge"));
    CmRef<FMessage> interpret(new FMessage("Interpret"));
    interpret->setObject("Action", action.get(), false);
    handler.claimAnswer = 0;
    EXPECT_FALSE(manager.editorInterpret(interpret.get()));
    EXPECT_EQ(handler.count("Interpret"), 0);

    handler.claimAnswer = 1;
    handler.answer = 1;
    EXPECT_TRUE(manager.editorInterpret(interpret.get()));
    EXPECT_EQ(handler.count("Interpret"), 1);
    handler.answer = -1;
    EXPECT_FALSE(manager.editorInterpret(interpret.get()));

    CmRef<FMessage> bare(new FMessage("Interpret"));
    EXPECT_FALSE(manager.editorInterpret(bare.get()));
}

TEST_F(GCommandManagerTest, CopyOfAManagerHoldsItsOwnCommandsAndBindings) {
    manager.defineCommand("Edit", "Keep", gcmtLetter('k', kGcmtAlt));
    GCommandManager copy(manager);
    EXPECT_EQ(gCommandManager, &manager);
    GCommand* copied = copy.findCommand("Edit", "Keep");
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, manager.findCommand("Edit", "Keep"));
    manager.removeAll();
    EXPECT_NE(copy.findKeyCommand(gcmtLetter('k', kGcmtAlt)), nullptr);
    EXPECT_EQ(copy.getFlags(), GCommandManager::kKeyCommandsFileInUse);
}

TEST_F(GCommandManagerTest, CloneIsACountedCopyWithItsOwnMacros) {
    manager.setMacrosEnabled(true);
    manager.defineCommand("Edit", "Keep", gcmtLetter('k', kGcmtAlt));
    GMacroCommand* macro = manager.newMacro("Twice", nullptr);
    macro->addStep(manager.findCommand("Edit", "Keep"));
    macro->addStep(manager.findCommand("Edit", "Keep"));

    CmObject* made = manager.clone();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->isA("GCommandManager"));
    auto* copy = static_cast<GCommandManager*>(made);
    EXPECT_EQ(gCommandManager, &manager);
    EXPECT_EQ(copy->getFlags(), manager.getFlags());
    EXPECT_TRUE(copy->getCommandHandlers().isEmpty());
    EXPECT_TRUE(copy->getMacroMenus().isEmpty());
    ASSERT_NE(copy->findKeyCommand(gcmtLetter('k', kGcmtAlt)), nullptr);

    // The copy's macro is a macro of its own with the same steps.
    GCommand* copied = copy->findCommand("Macro", "Twice");
    ASSERT_NE(copied, nullptr);
    ASSERT_TRUE(copied->isA("GMacroCommand"));
    EXPECT_NE(copied, static_cast<GCommand*>(macro));
    auto* copiedMacro = static_cast<GMacroCommand*>(copied);
    ASSERT_EQ(copiedMacro->countSteps(), 2);
    EXPECT_EQ(copiedMacro->stepAt(0), macro->stepAt(0));

    // Counted: the reference taken here and the creation reference both go, and the
    // copy is destroyed (the leak checker sees it otherwise).
    EXPECT_EQ(copy->addRefCount(), 2u);
    EXPECT_EQ(copy->releaseCount(), 1u);
    copy->releaseCount();
    // The program's manager is never counted.
    EXPECT_EQ(manager.addRefCount(), 1u);
    EXPECT_EQ(manager.releaseCount(), 1u);
}

TEST_F(GCommandManagerTest, RemovingAMacroKeepsOtherMacrosSafe) {
    manager.setMacrosEnabled(true);
    GMacroCommand* inner = manager.newMacro("Inner", nullptr);
    inner->addStep(manager.getCommand("Edit", "Copy", nullptr));
    GMacroCommand* outer = manager.newMacro("Outer", nullptr);
    outer->addStep(inner);
    outer->addStep(manager.getCommand("Edit", "Paste", nullptr));

    manager.removeCommand("Macro", "Inner");
    manager.removeCommand("Edit", "Copy");
    EXPECT_EQ(manager.findCommand("Macro", "Inner"), nullptr);
    EXPECT_EQ(outer->fire(0), 1);
    // Only the command still registered reached the chain.
    ASSERT_EQ(handler.count("Interpret"), 1);
    EXPECT_EQ(handler.seen[0].name, "Paste");
}

}  // namespace
