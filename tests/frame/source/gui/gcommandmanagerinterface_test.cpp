#include "frame/source/gui/gcommandmanagerinterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/gplugcommandhandler.h"
#include "frame/source/gui/grequestdispatch.h"
#include "frame/source/gui/ucontroller.h"
#include "tests/support/fakeuiclock.h"

namespace {

using Krelthorn::tresult;

struct PlugCommandCall {
    std::string category;
    std::string name;
    bool checkOnly;
};

// A component's editor interface, owned by its FakeCommandComponent.
class FakeEditorHandler final : public Krelthorn::IEditorCommandHandler {
public:
    explicit FakeEditorHandler(std::atomic<std::int32_t>& refs) : refs(refs) {}
    tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }
    tresult editorTakesCommand(const char* category, const char* name) override {
        asked.push_back(std::string(category) + "/" + name);
        return answer;
    }
    std::atomic<std::int32_t>& refs;
    tresult answer = Krelthorn::kResultOk;
    std::vector<std::string> asked;
};

// A component command handler that records its calls and counts its references. The
// test owns it; the count starts at 1 (the test's own).
class FakeCommandComponent final : public Krelthorn::ICommandHandler {
public:
    explicit FakeCommandComponent(tresult answer = Krelthorn::kResultOk, bool withEditor = false)
        : answer(answer), withEditor(withEditor) {}

    tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (withEditor && Krelthorn::uidEquals(iid, Krelthorn::IEditorCommandHandler::iid)) {
            editor.addRef();
            *obj = &editor;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }
    tresult interpretCommand(const char* category, const char* name, bool checkOnly) override {
        calls.push_back({category, name, checkOnly});
        if (onCall) onCall();
        return answer;
    }

    std::atomic<std::int32_t> refs{1};
    std::atomic<std::int32_t> editorRefs{0};
    tresult answer;
    bool withEditor;
    FakeEditorHandler editor{editorRefs};
    std::vector<PlugCommandCall> calls;
    std::function<void()> onCall;
};

// Records that it was asked, answers 1.
class PlugChainProbe : public CmObject {
public:
    std::int32_t handleMessage(FMessage*) override {
        ++asked;
        return 1;
    }
    std::int32_t asked = 0;
};

class CommandManagerInterfaceTest : public ::testing::Test {
protected:
    CommandManagerInterfaceTest() {
        controller = std::make_unique<UController>(0, nullptr);
        face = std::make_unique<GCommandManagerInterface>(&manager);
        commands = face->getInterface();
        GCommand::lastCommand().assign(GCommand());
    }
    ~CommandManagerInterfaceTest() override {
        face.reset();
        if (gMessenger) gMessenger->deliverPosted();
        controller.reset();
    }

    TestSupport::FakeUiClock clock;
    std::unique_ptr<UController> controller;
    GCommandManager manager;
    std::unique_ptr<GCommandManagerInterface> face;
    Krelthorn::ICommandManager* commands = nullptr;
};

TEST_F(CommandManagerInterfaceTest, ReachedByItsIdentifier) {
    ASSERT_EQ(GCommandManager::global(), &manager);
    void* viaManager = nullptr;
    ASSERT_EQ(manager.queryInterface(Krelthorn::ICommandManager::iid, &viaManager),
              Krelthorn::kResultOk);
    EXPECT_EQ(viaManager, commands);

    FHostClassTable table;
    ASSERT_TRUE(GCommandManagerInterface::registerService(table));
    EXPECT_EQ(table.createInstanceByUid(Krelthorn::ICommandManager::iid), commands);

    void* viaFace = nullptr;
    ASSERT_EQ(commands->queryInterface(Krelthorn::FUnknown::iid, &viaFace), Krelthorn::kResultOk);
    EXPECT_EQ(viaFace, commands);

    // Gone with its object: the manager no longer hands out a dangling interface.
    face.reset();
    void* afterward = nullptr;
    EXPECT_NE(manager.queryInterface(Krelthorn::ICommandManager::iid, &afterward),
              Krelthorn::kResultOk);
    EXPECT_EQ(table.createInstanceByUid(Krelthorn::ICommandManager::iid), nullptr);
}

TEST_F(CommandManagerInterfaceTest, ProgramHostClassListAnswersTheGlobalInterface) {
    runClassRegistrars();
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::ICommandManager::iid);
    ASSERT_EQ(made, static_cast<Krelthorn::FUnknown*>(commands));
    // What a component does with it.
    void* asked = nullptr;
    ASSERT_EQ(made->queryInterface(Krelthorn::ICommandManager::iid, &asked), Krelthorn::kResultOk);
    EXPECT_EQ(static_cast<Krelthorn::ICommandManager*>(asked)->registerCommand("Plug", "Made"),
              Krelthorn::kResultOk);
    EXPECT_NE(manager.findCommand("Plug", "Made"), nullptr);
}

TEST_F(CommandManagerInterfaceTest, RegisterTwiceKeepsOneCommandThatCannotBeDisabled) {
    EXPECT_EQ(commands->registerCommand("Plug", "Run"), Krelthorn::kResultOk);
    EXPECT_EQ(commands->registerCommand("Plug", "Run"), Krelthorn::kResultOk);
    const Krelthorn::int32 category = commands->indexOfCategory("Plug");
    ASSERT_GE(category, 0);
    EXPECT_EQ(commands->countCommands(category), 1);

    GCommand* command = manager.findCommand("Plug", "Run");
    ASSERT_NE(command, nullptr);
    command->setEnabled(false);
    EXPECT_TRUE(command->isEnabled());

    EXPECT_EQ(commands->unregisterCommand("Plug", "Run"), Krelthorn::kResultOk);
    EXPECT_EQ(manager.findCommand("Plug", "Run"), nullptr);
    EXPECT_EQ(commands->countCommands(category), 0);
}

TEST_F(CommandManagerInterfaceTest, ListsCategoriesAndCommands) {
    manager.createCommand("Edit", "Copy", nullptr, "Copy It");
    manager.createCommand("Edit", "Paste", nullptr, nullptr);
    manager.createCommand("Transport", "Start", nullptr, nullptr);

    ASSERT_EQ(commands->countCategories(), 2);
    const char* text = nullptr;
    ASSERT_EQ(commands->getCategoryName(1, &text), Krelthorn::kResultOk);
    EXPECT_STREQ(text, "Transport");
    ASSERT_EQ(commands->getCategoryTitle(0, &text), Krelthorn::kResultOk);
    EXPECT_STREQ(text, manager.findCategory("Edit")->getTitle().getText());
    EXPECT_EQ(commands->indexOfCategory("Transport"), 1);
    EXPECT_EQ(commands->indexOfCategory("Missing"), -1);
    EXPECT_EQ(commands->indexOfCategory(nullptr), -1);

    EXPECT_EQ(commands->countCommands(0), 2);
    ASSERT_EQ(commands->getCommandName(0, 1, &text), Krelthorn::kResultOk);
    EXPECT_STREQ(text, "Paste");
    ASSERT_EQ(commands->getCommandTitle(0, 0, &text), Krelthorn::kResultOk);
    EXPECT_STREQ(text, "Copy It");
    EXPECT_EQ(commands->indexOfCommand(0, "Paste"), 1);
    EXPECT_EQ(commands->indexOfCommand(0, "Start"), -1);
}

// Every bad index and every null out-parameter answers invalid argument.
TEST_F(CommandManagerInterfaceTest, BadIndexOrNullOutIsInvalidArgument) {
    manager.createCommand("Edit", "Copy", nullptr, nullptr);
    const char* text = nullptr;
    struct Case {
        const char* label;
        tresult result;
    };
    const Case cases[] = {
        {"category name -1", commands->getCategoryName(-1, &text)},
        {"category name past end", commands->getCategoryName(1, &text)},
        {"category name null out", commands->getCategoryName(0, nullptr)},
        {"category title -1", commands->getCategoryTitle(-1, &text)},
        {"category title null out", commands->getCategoryTitle(0, nullptr)},
        {"command name bad category", commands->getCommandName(3, 0, &text)},
        {"command name -1", commands->getCommandName(0, -1, &text)},
        {"command name past end", commands->getCommandName(0, 1, &text)},
        {"command name null out", commands->getCommandName(0, 0, nullptr)},
        {"command title past end", commands->getCommandTitle(0, 1, &text)},
        {"command title null out", commands->getCommandTitle(0, 0, nullptr)},
        {"index of command bad category", commands->indexOfCommand(2, "Copy")},
        {"index of command null name", commands->indexOfCommand(0, nullptr)},
        {"last command null category", commands->getLastCommand(nullptr, &text)},
        {"last command null name", commands->getLastCommand(&text, nullptr)},
    };
    for (const Case& row : cases) EXPECT_EQ(row.result, Krelthorn::kInvalidArgument) << row.label;
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(commands->countCommands(-1), -1);
    EXPECT_EQ(commands->countCommands(1), -1);
}

TEST_F(CommandManagerInterfaceTest, LastCommandFalseBeforeAnyFireThenNamesIt) {
    const char* category = "x";
    const char* name = "x";
    EXPECT_EQ(commands->getLastCommand(&category, &name), Krelthorn::kResultFalse);

    EXPECT_EQ(commands->fireCommand("Edit", "Cut"), Krelthorn::kResultFalse);
    ASSERT_EQ(commands->getLastCommand(&category, &name), Krelthorn::kResultOk);
    EXPECT_STREQ(category, "Edit");
    EXPECT_STREQ(name, "Cut");
}

// Firing on the UI thread reaches the focus chain, also for an unregistered command, and
// maps the chain's answer.
TEST_F(CommandManagerInterfaceTest, FireOnUiThreadMapsChainAnswer) {
    struct Case {
        tresult component;
        tresult fire;
    };
    const Case cases[] = {{Krelthorn::kResultOk, Krelthorn::kResultOk},
                          {Krelthorn::kInternalError, Krelthorn::kInternalError},
                          {Krelthorn::kResultFalse, Krelthorn::kResultFalse}};
    for (const bool registered : {true, false}) {
        if (registered) {
            ASSERT_EQ(commands->registerCommand("Plug", "Go"), Krelthorn::kResultOk);
        }
        for (const Case& row : cases) {
            SCOPED_TRACE(registered);
            FakeCommandComponent component(row.component);
            ASSERT_EQ(commands->addCommandHandler(&component), Krelthorn::kResultOk);
            EXPECT_EQ(commands->fireCommand("Plug", "Go"), row.fire) << row.component;
            ASSERT_EQ(component.calls.size(), 1u);
            EXPECT_EQ(component.calls[0].category, "Plug");
            EXPECT_EQ(component.calls[0].name, "Go");
            EXPECT_FALSE(component.calls[0].checkOnly);
            EXPECT_EQ(commands->removeCommandHandler(&component), Krelthorn::kResultOk);
        }
        commands->unregisterCommand("Plug", "Go");
    }
    ASSERT_TRUE(manager.findCommand("Plug", "Go") == nullptr);
}

TEST_F(CommandManagerInterfaceTest, TestCommandAsksWithCheckOnly) {
    FakeCommandComponent component(Krelthorn::kResultOk);
    commands->addCommandHandler(&component);
    EXPECT_EQ(commands->testCommand("Plug", "Unregistered"), Krelthorn::kResultOk);
    component.answer = Krelthorn::kInternalError;
    EXPECT_EQ(commands->testCommand("Plug", "Unregistered"), Krelthorn::kResultFalse);
    ASSERT_EQ(component.calls.size(), 2u);
    EXPECT_TRUE(component.calls[0].checkOnly);
    EXPECT_TRUE(component.calls[1].checkOnly);
    commands->removeCommandHandler(&component);
}

TEST_F(CommandManagerInterfaceTest, HandlerReferencesFollowAddAndRemove) {
    FakeCommandComponent component;
    EXPECT_EQ(commands->addCommandHandler(nullptr), Krelthorn::kInvalidArgument);
    ASSERT_EQ(commands->addCommandHandler(&component), Krelthorn::kResultOk);
    EXPECT_EQ(component.refs.load(), 2);
    EXPECT_EQ(commands->removeCommandHandler(&component), Krelthorn::kResultOk);
    EXPECT_EQ(component.refs.load(), 1);
    EXPECT_EQ(commands->removeCommandHandler(&component), Krelthorn::kResultFalse);

    // Handlers still listed when the interface goes are removed and released with it.
    ASSERT_EQ(commands->addCommandHandler(&component), Krelthorn::kResultOk);
    face.reset();
    EXPECT_EQ(component.refs.load(), 1);
    for (std::int32_t i = 0; CmObject* entry = manager.getCommandHandlers().at(i); ++i)
        EXPECT_FALSE(entry->isA("GPlugCommandHandler"));
}

TEST_F(CommandManagerInterfaceTest, InterfaceEndLeavesOtherWrappersListed) {
    FakeCommandComponent component;
    CmRef<GPlugCommandHandler> own(new GPlugCommandHandler(&component));
    manager.addCommandHandler(own.get());
    face.reset();
    EXPECT_TRUE(manager.getCommandHandlers().contains(own.get()));
    EXPECT_EQ(component.refs.load(), 2);
    manager.removeCommandHandler(own.get());
}

// A component that removes its own handler while performing a command.
TEST_F(CommandManagerInterfaceTest, ComponentRemovingItselfWhileAnswering) {
    FakeCommandComponent component(Krelthorn::kResultOk);
    component.onCall = [&] { commands->removeCommandHandler(&component); };
    commands->addCommandHandler(&component);
    EXPECT_EQ(commands->fireCommand("Plug", "Close"), Krelthorn::kResultOk);
    EXPECT_EQ(component.refs.load(), 1);
    component.onCall = nullptr;
    EXPECT_EQ(commands->fireCommand("Plug", "Close"), Krelthorn::kResultFalse);
    EXPECT_EQ(component.calls.size(), 1u);
}

// From another thread: answered at once, performed when the UI thread delivers, and the
// command is looked up only then.
TEST_F(CommandManagerInterfaceTest, FireFromOtherThreadRunsOnDelivery) {
    FakeCommandComponent component(Krelthorn::kResultOk);
    commands->addCommandHandler(&component);
    tresult offThread = -5;
    std::thread([&] { offThread = commands->fireCommand("Plug", "Later"); }).join();
    EXPECT_EQ(offThread, Krelthorn::kResultOk);
    EXPECT_TRUE(component.calls.empty());

    gMessenger->deliverPosted();
    ASSERT_EQ(component.calls.size(), 1u);
    EXPECT_EQ(component.calls[0].category, "Plug");
    EXPECT_EQ(component.calls[0].name, "Later");
    EXPECT_FALSE(component.calls[0].checkOnly);
    commands->removeCommandHandler(&component);
}

TEST_F(CommandManagerInterfaceTest, PostedFireResolvesCommandAtDelivery) {
    FakeCommandComponent component(Krelthorn::kResultOk);
    commands->addCommandHandler(&component);
    std::thread([&] { commands->fireCommand("Tools", "Disabled Later"); }).join();
    // Registered and disabled after the post: the delivery fires the command in force.
    GCommand* command = manager.createCommand("Tools", "Disabled Later", nullptr, nullptr);
    ASSERT_NE(command, nullptr);
    command->setEnabled(false);
    gMessenger->deliverPosted();
    EXPECT_TRUE(component.calls.empty());
    commands->removeCommandHandler(&component);
}

TEST_F(CommandManagerInterfaceTest, PendingFireDroppedWithTheInterface) {
    FakeCommandComponent component(Krelthorn::kResultOk);
    commands->addCommandHandler(&component);
    std::thread([&] { commands->fireCommand("Plug", "Never"); }).join();
    face.reset();
    gMessenger->deliverPosted();
    EXPECT_TRUE(component.calls.empty());
}

// Several threads fire while the UI thread changes the manager's lists: the firing
// threads read nothing of the manager (a data race here is what the thread sanitizer
// reports), and every firing arrives.
TEST_F(CommandManagerInterfaceTest, FiringThreadsRaceUiThreadEdits) {
    FakeCommandComponent component(Krelthorn::kResultOk);
    commands->addCommandHandler(&component);
    constexpr int kThreads = 3;
    constexpr int kFiresEach = 200;
    std::atomic<int> fired{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kFiresEach; ++i) {
                if (commands->fireCommand("Race", "Fire") == Krelthorn::kResultOk) ++fired;
            }
        });
    }
    go = true;
    int round = 0;
    while (fired < kThreads * kFiresEach) {
        const std::string name = "Edit " + std::to_string(round++ % 7);
        commands->registerCommand("Race", name.c_str());
        commands->registerCommand("Race", "Fire");
        commands->unregisterCommand("Race", "Fire");
        commands->unregisterCommand("Race", name.c_str());
    }
    for (std::thread& thread : threads) thread.join();
    gMessenger->deliverPosted();
    EXPECT_EQ(component.calls.size(), static_cast<std::size_t>(kThreads * kFiresEach));
    commands->removeCommandHandler(&component);
}

// --- GPlugCommandHandler ---

CmRef<FMessage> plugRequest(const char* name, GAction* action) {
    CmRef<FMessage> message(new FMessage(name));
    if (action) message->setObject(GRequestDispatch::kArgAction, action, false);
    return message;
}

TEST(PlugCommandHandlerTest, MapsComponentAnswers) {
    struct Case {
        tresult component;
        std::int32_t answer;
    };
    const Case cases[] = {{Krelthorn::kResultOk, 1},
                          {Krelthorn::kInternalError, -1},
                          {Krelthorn::kResultFalse, 0},
                          {Krelthorn::kNotImplemented, 0},
                          {Krelthorn::kInvalidArgument, 0}};
    CmRef<GAction> action(new GAction("Edit", "Copy"));
    for (const char* request : {kMsgInterpret, kMsgCanInterpret}) {
        for (const Case& row : cases) {
            FakeCommandComponent component(row.component);
            CmRef<GPlugCommandHandler> wrapper(new GPlugCommandHandler(&component));
            EXPECT_EQ(wrapper->handleMessage(plugRequest(request, action.get()).get()), row.answer)
                << request << " " << row.component;
            ASSERT_EQ(component.calls.size(), 1u);
            EXPECT_EQ(component.calls[0].checkOnly, request == kMsgCanInterpret);
            EXPECT_EQ(component.calls[0].category, "Edit");
            EXPECT_EQ(component.calls[0].name, "Copy");
        }
    }
}

TEST(PlugCommandHandlerTest, UnconcernedWithoutHandlerActionOrKnownMessage) {
    FakeCommandComponent component(Krelthorn::kResultOk, true);
    CmRef<GAction> action(new GAction("Edit", "Copy"));
    CmRef<GPlugCommandHandler> empty(new GPlugCommandHandler());
    EXPECT_EQ(empty->handleMessage(plugRequest(kMsgInterpret, action.get()).get()), 0);

    CmRef<GPlugCommandHandler> wrapper(new GPlugCommandHandler(&component));
    for (const char* request :
         {kMsgInterpret, kMsgCanInterpret, GRequestDispatch::kMsgEditorCanInterpret}) {
        EXPECT_EQ(wrapper->handleMessage(plugRequest(request, nullptr).get()), 0) << request;
    }
    EXPECT_EQ(wrapper->handleMessage(plugRequest(kMsgMenuSelect, action.get()).get()), 0);
    CmRef<CmObject> notAnAction(new CmObject);
    CmRef<FMessage> wrongKind(new FMessage(kMsgInterpret));
    wrongKind->setObject(GRequestDispatch::kArgAction, notAnAction.get(), false);
    EXPECT_EQ(wrapper->handleMessage(wrongKind.get()), 0);
    EXPECT_TRUE(component.calls.empty());
    EXPECT_TRUE(component.editor.asked.empty());
    EXPECT_EQ(component.editorRefs.load(), 0);
}

TEST(PlugCommandHandlerTest, EditorClaimReleasesTheQueriedInterface) {
    CmRef<GAction> action(new GAction("Edit", "Paste"));
    for (const auto& [editorAnswer, expected] :
         std::vector<std::pair<tresult, std::int32_t>>{{Krelthorn::kResultOk, 1},
                                                       {Krelthorn::kResultFalse, 0},
                                                       {Krelthorn::kInternalError, 0}}) {
        FakeCommandComponent component(Krelthorn::kResultOk, true);
        component.editor.answer = editorAnswer;
        CmRef<GPlugCommandHandler> wrapper(new GPlugCommandHandler(&component));
        EXPECT_EQ(wrapper->handleMessage(
                      plugRequest(GRequestDispatch::kMsgEditorCanInterpret, action.get()).get()),
                  expected);
        EXPECT_EQ(component.editor.asked, std::vector<std::string>{"Edit/Paste"});
        EXPECT_EQ(component.editorRefs.load(), 0);
        EXPECT_TRUE(component.calls.empty());
    }
    FakeCommandComponent withoutEditor(Krelthorn::kResultOk, false);
    CmRef<GPlugCommandHandler> wrapper(new GPlugCommandHandler(&withoutEditor));
    EXPECT_EQ(wrapper->handleMessage(
                  plugRequest(GRequestDispatch::kMsgEditorCanInterpret, action.get()).get()),
              0);
}

TEST(PlugCommandHandlerTest, WrapperHoldsAReferenceForItsLife) {
    FakeCommandComponent component;
    {
        CmRef<GPlugCommandHandler> wrapper(new GPlugCommandHandler(&component));
        EXPECT_EQ(component.refs.load(), 2);
        CmRef<CmObject> copy(wrapper->clone());
        EXPECT_EQ(component.refs.load(), 3);
    }
    EXPECT_EQ(component.refs.load(), 1);
}

// In the chain, a component that answers 1 (not 0) is not concerned: the next handler
// is asked.
TEST_F(CommandManagerInterfaceTest, ComponentAnsweringOneLetsNextHandlerAnswer) {
    FakeCommandComponent component(Krelthorn::kResultFalse);
    commands->addCommandHandler(&component);
    PlugChainProbe next;
    manager.addCommandHandler(&next);
    CmRef<GAction> action(new GAction("Plug", "Other"));
    EXPECT_EQ(interpretAction(action.get()), 1);
    EXPECT_EQ(component.calls.size(), 1u);
    EXPECT_EQ(next.asked, 1);
    manager.removeCommandHandler(&next);
    commands->removeCommandHandler(&component);
}

}  // namespace
