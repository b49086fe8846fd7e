#include "frame/source/gui/ucommandmenuitem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/umenu.h"
#include "frame/source/gui/unativemenu.h"
#include "tests/frame/source/gui/inertnativemenu.h"

namespace {

// A target that records the menu messages it hears and answers as told. Destruction is
// counted so that ownership faults show.
class CmitTarget : public CmObject {
public:
    explicit CmitTarget(int* destroyedCounter = nullptr) : destroyed(destroyedCounter) {}
    ~CmitTarget() override {
        if (destroyed) ++*destroyed;
    }
    std::int32_t handleMessage(FMessage* message) override {
        Seen entry;
        entry.name = message->getName();
        entry.tag = message->getInt("Tag");
        entry.item = message->getObject("MenuItem");
        entry.hasTag = message->hasArgument("Tag");
        seen.push_back(entry);
        return entry.name == "MenuCanSelect" ? canSelectAnswer : selectAnswer;
    }

    struct Seen {
        std::string name;
        std::int64_t tag = 0;
        bool hasTag = false;
        CmObject* item = nullptr;
    };
    std::vector<Seen> seen;
    std::int32_t canSelectAnswer = 1;
    std::int32_t selectAnswer = 1;

private:
    int* destroyed;
};

// A native menu that records entry updates; every operation succeeds.
class CmitNative : public InertNativeMenu {
public:
    bool updateItem(UMenuItem* item, Krelthorn::int32 changeKind) override {
        updates.push_back({item, changeKind});
        return true;
    }
    struct Update {
        UMenuItem* item;
        Krelthorn::int32 kind;
    };
    static std::vector<Update> updates;
};
std::vector<CmitNative::Update> CmitNative::updates;

class CmitFactory : public UNativeMenuFactory {
public:
    UNativeMenu* createNativeMenu(bool) override { return new CmitNative; }
};

// Installs the recording factory for one test and restores the previous one.
class CmitNativeScope {
public:
    CmitNativeScope() : previous(UNativeMenuFactory::install(&factory)) {
        CmitNative::updates.clear();
    }
    ~CmitNativeScope() { UNativeMenuFactory::install(previous); }
    CmitNativeScope(const CmitNativeScope&) = delete;
    CmitNativeScope& operator=(const CmitNativeScope&) = delete;

private:
    CmitFactory factory;
    UNativeMenuFactory* previous;
};

// A component's menu target as a plug-in writes it: its own count and a call log.
class CmitPluginTarget : public Krelthorn::IMenuTarget {
public:
    virtual ~CmitPluginTarget() = default;
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Krelthorn::IMenuTarget::iid) ||
            Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid)) {
            *obj = this;
            addRef();
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return ++references; }
    Krelthorn::uint32 release() override { return --references; }
    Krelthorn::tresult select(Krelthorn::IMenuItem* item) override {
        selected.push_back(item);
        if (throws) throw std::runtime_error("component failure");
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult canSelect(Krelthorn::IMenuItem* item) override {
        asked.push_back(item);
        if (throws) throw std::runtime_error("component failure");
        return canSelectAnswer;
    }

    Krelthorn::uint32 references = 1;
    Krelthorn::tresult canSelectAnswer = Krelthorn::kResultOk;
    bool throws = false;
    std::vector<Krelthorn::IMenuItem*> selected;
    std::vector<Krelthorn::IMenuItem*> asked;
};

std::int32_t cmitSend(CmObject& target, const char* name, CmObject* item) {
    CmRef<FMessage> message(new FMessage(name));
    if (item) message->setObject("MenuItem", item, false);
    message->setInt("Tag", 7);
    return target.handleMessage(message.get());
}

}  // namespace

// --- the item ---------------------------------------------------------------------------

TEST(UCommandMenuItem, ConstructorKeepsTagTargetAndEnables) {
    CmitTarget target;
    CmRef<UCommandMenuItem> item(new UCommandMenuItem("Open", 42, &target, nullptr, 0));
    EXPECT_STREQ(item->getTitle().getText(), "Open");
    EXPECT_EQ(item->getTag(), 42);
    EXPECT_EQ(item->getTarget(), &target);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(item->ownsTarget());
    UKeyCode key;
    EXPECT_FALSE(item->getKeyCode(key));
    // Not retained: the borrowed target's count is untouched.
    EXPECT_EQ(target.getRefCount(), 1);
}

TEST(UCommandMenuItem, SeparatorIsTheSeparatorTitleOnly) {
    struct Case {
        const char* title;
        bool separator;
    };
    const Case cases[] = {
        {"~-~", true}, {"~-~ ", false}, {"-", false}, {"~--~", false}, {"", false}, {"Open", false},
    };
    for (const Case& c : cases) {
        UCommandMenuItem item(c.title, 0, nullptr, nullptr, 0);
        EXPECT_EQ(item.isSeparator(), c.separator) << '"' << c.title << '"';
        EXPECT_EQ(item.getItemKind(),
                  c.separator ? Krelthorn::IMenuItem::kKindSeparator : Krelthorn::IMenuItem::kKindPlain)
            << '"' << c.title << '"';
    }
}

TEST(UCommandMenuItem, QueryEnabledFollowsTheTargetsAnswer) {
    struct Case {
        std::int32_t answer;
        bool storedEnabled;
        bool expected;
    };
    const Case cases[] = {
        {1, false, true},     // enabled
        {100, false, false},  // left to the item: stays disabled
        {100, true, true},    // left to the item: stays enabled
        {0, true, false},     // not handled
        {-1, true, false},    // refused
        {2, true, false},     // anything else
    };
    for (const Case& c : cases) {
        CmitTarget target;
        target.canSelectAnswer = c.answer;
        UCommandMenuItem item("Entry", 9, &target, nullptr, 0);
        item.setEnabled(c.storedEnabled);
        EXPECT_EQ(item.queryEnabled(), c.expected) << "answer " << c.answer;
        ASSERT_EQ(target.seen.size(), 1u);
        EXPECT_EQ(target.seen[0].name, "MenuCanSelect");
        EXPECT_EQ(target.seen[0].item, static_cast<CmObject*>(&item));
        EXPECT_TRUE(target.seen[0].hasTag);
        EXPECT_EQ(target.seen[0].tag, 9);
    }
}

TEST(UCommandMenuItem, FixedStateAnswersTheStoredBitWithoutAsking) {
    for (bool stored : {false, true}) {
        CmitTarget target;
        target.canSelectAnswer = stored ? -1 : 1;  // the opposite, to show it is not asked
        UCommandMenuItem item("Entry", 0, &target, nullptr, UMenuItem::kFixedState);
        item.setEnabled(stored);
        EXPECT_EQ(item.queryEnabled(), stored);
        EXPECT_TRUE(target.seen.empty());
    }
}

TEST(UCommandMenuItem, WithoutTargetDisabledAndSelectStillSucceeds) {
    UCommandMenuItem item("Entry", 3, nullptr, nullptr, 0);
    EXPECT_FALSE(item.queryEnabled());
    EXPECT_TRUE(item.select());
}

TEST(UCommandMenuItem, SelectSendsMenuSelectWithItemAndTag) {
    CmitTarget target;
    target.selectAnswer = -1;  // a refusal is still a successful choice for the menu
    UCommandMenuItem item("Entry", -5, &target, nullptr, 0);
    EXPECT_TRUE(item.select());
    ASSERT_EQ(target.seen.size(), 1u);
    EXPECT_EQ(target.seen[0].name, "MenuSelect");
    EXPECT_EQ(target.seen[0].item, static_cast<CmObject*>(&item));
    EXPECT_EQ(target.seen[0].tag, -5);
    // The message only borrowed the item.
    EXPECT_EQ(item.getRefCount(), 1);
}

TEST(UCommandMenuItem, OwnedTargetIsReleasedOnceWhenReplacedOrDestroyed) {
    int destroyedFirst = 0;
    int destroyedSecond = 0;
    int destroyedBorrowed = 0;
    CmitTarget* borrowed = new CmitTarget(&destroyedBorrowed);
    {
        CmRef<UCommandMenuItem> item(
            new UCommandMenuItem("Entry", 0, new CmitTarget(&destroyedFirst), nullptr,
                                 UMenuItem::kOwnsTarget));
        EXPECT_TRUE(item->ownsTarget());
        EXPECT_TRUE(item->setTarget(new CmitTarget(&destroyedSecond), true));
        EXPECT_EQ(destroyedFirst, 1);
        EXPECT_EQ(destroyedSecond, 0);
        // A borrowed target replaces the owned one: the owned one goes, the flag clears.
        EXPECT_TRUE(item->setTarget(borrowed, false));
        EXPECT_EQ(destroyedSecond, 1);
        EXPECT_FALSE(item->ownsTarget());
        EXPECT_EQ(item->getTarget(), borrowed);
    }
    // Never owned, never released by the item.
    EXPECT_EQ(destroyedBorrowed, 0);
    EXPECT_EQ(borrowed->getRefCount(), 1);
    borrowed->releaseCount();
    EXPECT_EQ(destroyedBorrowed, 1);
    EXPECT_EQ(destroyedFirst, 1);
    EXPECT_EQ(destroyedSecond, 1);
}

TEST(UCommandMenuItem, SettingTheOwnedTargetAgainKeepsItAlive) {
    int destroyed = 0;
    auto* target = new CmitTarget(&destroyed);
    CmRef<UCommandMenuItem> item(
        new UCommandMenuItem("Entry", 0, target, nullptr, UMenuItem::kOwnsTarget));
    // The caller hands over one more reference of the same target.
    target->addRefCount();
    EXPECT_TRUE(item->setTarget(target, true));
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(target->getRefCount(), 1);
    EXPECT_TRUE(item->queryEnabled());  // still usable
    item.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(UCommandMenuItem, CopyTakesItsOwnReferenceDrawsANewIdAndStartsDetached) {
    CmitNativeScope native;
    int destroyed = 0;
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* original = menu->addNewItem("Entry", 11, new CmitTarget(&destroyed), nullptr,
                                           UMenuItem::kOwnsTarget);
    ASSERT_NE(original, nullptr);
    original->setKeyCode(UKeyCode('k', 0, UKeyCode::kCtrl));
    menu->attachNative();
    ASSERT_TRUE(original->hasNativeEntry());

    CmRef<CmObject> copyObject(original->clone());
    ASSERT_TRUE(copyObject && copyObject->isA("UCommandMenuItem"));
    auto* copy = static_cast<UCommandMenuItem*>(copyObject.get());
    EXPECT_EQ(copy->getTag(), 11);
    EXPECT_STREQ(copy->getTitle().getText(), "Entry");
    UKeyCode key;
    ASSERT_TRUE(copy->getKeyCode(key));
    EXPECT_EQ(key.character, 'k');
    EXPECT_EQ(copy->getTarget(), original->getTarget());
    EXPECT_TRUE(copy->ownsTarget());
    EXPECT_EQ(copy->getTarget()->getRefCount(), 2);
    EXPECT_NE(copy->getCommandId(), original->getCommandId());
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_FALSE(copy->hasNativeEntry());

    // Each releases once: the target outlives the first of them.
    copyObject.reset();
    EXPECT_EQ(destroyed, 0);
    menu.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(UCommandMenuItem, KeyCodeComparesBytesAndUpdatesTheNativeEntry) {
    CmitNativeScope native;
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* item = menu->addNewItem("Entry");
    ASSERT_NE(item, nullptr);
    menu->attachNative();
    ASSERT_TRUE(item->hasNativeEntry());
    CmitNative::updates.clear();

    item->setKeyCode(UKeyCode('a', 0, UKeyCode::kCtrl));
    item->setKeyCode(UKeyCode('a', 0, UKeyCode::kCtrl));  // unchanged: no update
    item->setKeyCode(UKeyCode('A', 0, UKeyCode::kCtrl));  // another byte, same key
    ASSERT_EQ(CmitNative::updates.size(), 2u);
    for (const CmitNative::Update& update : CmitNative::updates) {
        EXPECT_EQ(update.item, item);
        EXPECT_EQ(update.kind, UNativeMenu::kChangeKeyCode);
    }
    UKeyCode key;
    ASSERT_TRUE(item->getKeyCode(key));
    EXPECT_EQ(key.character, 'A');
    EXPECT_EQ(key.modifiers, UKeyCode::kCtrl);
}

TEST(UCommandMenuItem, KeyCodeWithOnlyModifiersReadsAsNone) {
    UCommandMenuItem item("Entry", 0, nullptr, nullptr, 0);
    item.setKeyCode(UKeyCode(0, 0, UKeyCode::kShift));
    UKeyCode key(1, 2, 3);
    EXPECT_FALSE(item.getKeyCode(key));
    EXPECT_EQ(key.character, 1);  // untouched
    item.setKeyCode(UKeyCode(0, 12, 0));
    ASSERT_TRUE(item.getKeyCode(key));
    EXPECT_EQ(key.key, 12);
    EXPECT_EQ(key.modifiers, 0);
}

TEST(UCommandMenuItem, CheckedChangesUpdateTheNativeEntryOnce) {
    CmitNativeScope native;
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* item = menu->addNewItem("Entry");
    ASSERT_NE(item, nullptr);
    menu->attachNative();
    CmitNative::updates.clear();

    item->setChecked(false);  // unchanged
    EXPECT_TRUE(CmitNative::updates.empty());
    item->setChecked(true);
    item->setChecked(true);
    EXPECT_TRUE(item->isChecked());
    item->setChecked(false);
    EXPECT_FALSE(item->isChecked());
    ASSERT_EQ(CmitNative::updates.size(), 2u);
    EXPECT_EQ(CmitNative::updates[0].kind, UNativeMenu::kChangeChecked);
    EXPECT_EQ(CmitNative::updates[1].kind, UNativeMenu::kChangeChecked);
}

TEST(UCommandMenuItem, InterfaceTagIsTheItemsTag) {
    UCommandMenuItem item("Entry", 4, nullptr, nullptr, 0);
    Krelthorn::IMenuItem* face = item.asInterface();
    EXPECT_EQ(face->getItemTag(), 4);
    EXPECT_EQ(face->setItemTag(-17), Krelthorn::kResultOk);
    EXPECT_EQ(item.getTag(), -17);
    EXPECT_EQ(face->getItemTag(), -17);
}

TEST(UCommandMenuItem, TargetThatDropsTheItemDuringSelectIsSafe) {
    // The target removes the item from its menu while handling the choice: the last
    // reference to the item (and to its owned target) goes inside the call.
    class Dropper : public CmObject {
    public:
        std::int32_t handleMessage(FMessage* message) override {
            auto* item = static_cast<UMenuItem*>(message->getObject("MenuItem"));
            if (menu && item) menu->removeItem(item);
            ++calls;
            return 1;
        }
        UMenu* menu = nullptr;
        int calls = 0;
    };
    CmRef<UMenu> menu(new UMenu("Menu"));
    auto* dropper = new Dropper;
    dropper->menu = menu.get();
    dropper->addRefCount();  // the test's own reference
    UMenuItem* item = menu->addNewItem("Entry", 0, dropper, nullptr, UMenuItem::kOwnsTarget);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->select());
    EXPECT_EQ(dropper->calls, 1);
    EXPECT_EQ(menu->countItems(), 0);
    EXPECT_EQ(dropper->getRefCount(), 1);
    dropper->releaseCount();
}

// --- the component's target ------------------------------------------------------------

TEST(UPluginMenuTarget, HoldsOneReferenceWhileItLives) {
    CmitPluginTarget component;
    {
        CmRef<UPluginMenuTarget> adapter(new UPluginMenuTarget(&component));
        EXPECT_EQ(component.references, 2u);
        CmRef<CmObject> copy(adapter->clone());
        EXPECT_EQ(component.references, 3u);
        EXPECT_EQ(adapter->getMenuTarget(), &component);
    }
    EXPECT_EQ(component.references, 1u);
}

TEST(UPluginMenuTarget, CanSelectAnswersMapToMenuAnswers) {
    struct Case {
        Krelthorn::tresult answer;
        std::int32_t expected;
    };
    const Case cases[] = {
        {Krelthorn::kResultOk, 1},         {Krelthorn::kNotImplemented, 100},
        {Krelthorn::kResultFalse, 0},      {Krelthorn::kInvalidArgument, 0},
        {Krelthorn::kInternalError, 0},
    };
    for (const Case& c : cases) {
        CmitPluginTarget component;
        component.canSelectAnswer = c.answer;
        UPluginMenuTarget adapter(&component);
        UCommandMenuItem item("Entry", 0, nullptr, nullptr, 0);
        EXPECT_EQ(cmitSend(adapter, "MenuCanSelect", &item), c.expected) << c.answer;
        ASSERT_EQ(component.asked.size(), 1u);
        EXPECT_EQ(component.asked[0], item.asInterface());
        EXPECT_TRUE(component.selected.empty());
    }
}

TEST(UPluginMenuTarget, SelectCallsTheComponentWithTheItem) {
    CmitPluginTarget component;
    UPluginMenuTarget adapter(&component);
    UCommandMenuItem item("Entry", 0, nullptr, nullptr, 0);
    EXPECT_EQ(cmitSend(adapter, "MenuSelect", &item), 1);
    ASSERT_EQ(component.selected.size(), 1u);
    EXPECT_EQ(component.selected[0], item.asInterface());
}

TEST(UPluginMenuTarget, ArgumentsThatAreNoMenuItemReachNothing) {
    CmitPluginTarget component;
    UPluginMenuTarget adapter(&component);
    CmitTarget stranger;
    EXPECT_EQ(cmitSend(adapter, "MenuSelect", &stranger), 1);
    EXPECT_EQ(cmitSend(adapter, "MenuCanSelect", &stranger), 0);
    EXPECT_EQ(cmitSend(adapter, "MenuCanSelect", nullptr), 0);
    EXPECT_TRUE(component.selected.empty());
    EXPECT_TRUE(component.asked.empty());
}

TEST(UPluginMenuTarget, WithoutInterfaceMenuMessagesAreRefused) {
    UPluginMenuTarget adapter;
    UCommandMenuItem item("Entry", 0, nullptr, nullptr, 0);
    EXPECT_EQ(cmitSend(adapter, "MenuSelect", &item), -1);
    EXPECT_EQ(cmitSend(adapter, "MenuCanSelect", &item), -1);
    EXPECT_EQ(cmitSend(adapter, "Other", &item), 0);
}

TEST(UPluginMenuTarget, OtherMessagesAreNotHandled) {
    CmitPluginTarget component;
    UPluginMenuTarget adapter(&component);
    UCommandMenuItem item("Entry", 0, nullptr, nullptr, 0);
    EXPECT_EQ(cmitSend(adapter, "Interpret", &item), 0);
    EXPECT_TRUE(component.selected.empty());
    EXPECT_TRUE(component.asked.empty());
}

TEST(UPluginMenuTarget, ThrowingComponentIsContained) {
    CmitPluginTarget component;
    component.throws = true;
    UPluginMenuTarget adapter(&component);
    UCommandMenuItem item("Entry", 0, nullptr, nullptr, 0);
    EXPECT_EQ(cmitSend(adapter, "MenuSelect", &item), 1);
    EXPECT_EQ(cmitSend(adapter, "MenuCanSelect", &item), 0);
}

TEST(UPluginMenuTarget, ItemWithComponentTargetAsksTheComponent) {
    CmitPluginTarget component;
    {
        CmRef<UCommandMenuItem> item(new UCommandMenuItem("Entry", 5, nullptr, nullptr, 0));
        ASSERT_EQ(item->setItemTarget(&component), Krelthorn::kResultOk);
        EXPECT_TRUE(item->ownsTarget());
        EXPECT_EQ(item->getItemTarget(), &component);

        component.canSelectAnswer = Krelthorn::kNotImplemented;
        item->setEnabled(false);
        EXPECT_FALSE(item->queryEnabled());  // left as it is
        item->setEnabled(true);
        EXPECT_TRUE(item->queryEnabled());
        component.canSelectAnswer = Krelthorn::kResultFalse;
        EXPECT_FALSE(item->queryEnabled());
        EXPECT_TRUE(item->select());
        ASSERT_EQ(component.selected.size(), 1u);
        EXPECT_EQ(component.selected[0], item->asInterface());
    }
    EXPECT_EQ(component.references, 1u);
}

// --- binding to a command ------------------------------------------------------------------

class UCommandMenuItemCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(gCommandManager, &manager); }
    GCommandManager manager;
};

TEST_F(UCommandMenuItemCommands, FirstKeyIsShownWithAnUpperCaseLetter) {
    const UKeyCode lower('a', 0, UKeyCode::kCtrl);
    const UKeyCode second('b', 0, UKeyCode::kAlt);
    const GCommandEntry table[] = {{"Tools", "Align", lower}, {"Tools", "Align", second}};
    manager.addCommands(table, 2);
    CmRef<UMenu> menu(new UMenu("Tools"));
    UMenuItem* item = menu->addCommandItem("Tools", "Align");
    ASSERT_NE(item, nullptr);
    UKeyCode key;
    ASSERT_TRUE(item->getKeyCode(key));
    EXPECT_EQ(key.character, 'A');
    EXPECT_EQ(key.modifiers, UKeyCode::kCtrl);
    EXPECT_EQ(item->getTarget(), manager.findCommand("Tools", "Align"));
    EXPECT_FALSE(item->hasFlags(UMenuItem::kOwnsTarget));
    EXPECT_STREQ(item->getTitle().getText(),
                 manager.findCommand("Tools", "Align")->getDisplayText().getText());
}

TEST_F(UCommandMenuItemCommands, MissingCommandIsCreatedAndGivenTitleWins) {
    CmRef<UMenu> menu(new UMenu("Tools"));
    UMenuItem* item = menu->addCommandItem("Tools", "Fresh", "Fresh Title", -1, 8);
    ASSERT_NE(item, nullptr);
    GCommand* command = manager.findCommand("Tools", "Fresh");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(item->getTarget(), command);
    EXPECT_STREQ(item->getTitle().getText(), "Fresh Title");
    EXPECT_EQ(item->getItemTag(), 8);
    UKeyCode key;
    EXPECT_FALSE(item->getKeyCode(key));
}

TEST_F(UCommandMenuItemCommands, HideableCommandHiddenUnlessVisibleCoreLocked) {
    GCommand* hideable = manager.getCommand("Tools", "Hideable", nullptr);
    GCommand* shown = manager.getCommand("Tools", "Shown", nullptr);
    ASSERT_NE(hideable, nullptr);
    ASSERT_NE(shown, nullptr);
    hideable->setEnabled(false);  // clears the visible bit (0x1)
    ASSERT_EQ(hideable->getFlags() & 0x1u, 0u);
    CmRef<UMenu> menu(new UMenu("Menu"));

    UMenuItem* hiddenItem = menu->addCommandItem("Tools", "Hideable");
    UMenuItem* shownItem = menu->addCommandItem("Tools", "Shown");
    UMenuItem* coreItem = menu->addCommandItem("Edit", "Copy");
    ASSERT_NE(hiddenItem, nullptr);
    ASSERT_NE(shownItem, nullptr);
    ASSERT_NE(coreItem, nullptr);

    EXPECT_TRUE(hiddenItem->isHidden());
    EXPECT_FALSE(hiddenItem->hasFlags(UMenuItem::kVisibilityLocked));
    EXPECT_FALSE(shownItem->isHidden());
    EXPECT_FALSE(shownItem->hasFlags(UMenuItem::kVisibilityLocked));
    EXPECT_FALSE(coreItem->isHidden());
    EXPECT_TRUE(coreItem->hasFlags(UMenuItem::kVisibilityLocked));
    // Locked: neither setHidden nor tidy hides it.
    coreItem->setHidden(true);
    EXPECT_FALSE(coreItem->isHidden());
}

TEST_F(UCommandMenuItemCommands, InsertsAtTheIndex) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    menu->addNewItem("First");
    menu->addNewItem("Last");
    UMenuItem* item = menu->addCommandItem("Tools", "Middle", nullptr, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(menu->indexOfItem(item), 1);
    EXPECT_EQ(menu->countItems(), 3);
}

TEST_F(UCommandMenuItemCommands, ChoosingTheItemFiresTheCommand) {
    // The command is the target: a chosen item reaches the focus chain as an action.
    class Handler : public CmObject {
    public:
        std::int32_t handleMessage(FMessage* message) override {
            if (message->hasName("Interpret")) ++interpreted;
            if (message->hasName("CanInterpret")) ++asked;
            return message->hasName("Interpret") || message->hasName("CanInterpret") ? 1 : 0;
        }
        int interpreted = 0;
        int asked = 0;
    };
    Handler handler;
    manager.addCommandHandler(&handler);
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* item = menu->addCommandItem("Tools", "Run");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->queryEnabled());
    EXPECT_TRUE(item->select());
    EXPECT_EQ(handler.interpreted, 1);
    EXPECT_GE(handler.asked, 1);
    manager.removeCommandHandler(&handler);
}

TEST(UCommandMenuItemNoManager, WithoutCommandNothingIsInserted) {
    ASSERT_EQ(gCommandManager, nullptr);
    CmRef<UMenu> menu(new UMenu("Menu"));
    EXPECT_EQ(menu->addCommandItem("Tools", "Anything"), nullptr);
    EXPECT_EQ(menu->countItems(), 0);
    EXPECT_EQ(menu->asMenuInterface()->addCommandMenuItem("Tools", "Anything", -1), nullptr);
    EXPECT_EQ(menu->countItems(), 0);
}
