#include "frame/source/gui/umenu.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/ulanguage.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/ucommandmenuitem.h"
#include "tests/frame/source/gui/inertnativemenu.h"
#include "tests/support/greedycomponent.h"

using Krelthorn::int32;

namespace {

// What every recording native menu reports to the test.
struct UMenuTestNativeLog {
    struct Update {
        UMenuItem* item;
        int32 kind;
    };
    struct Default {
        UMenuItem* item;
        int32 position;
    };
    int created = 0;
    int live = 0;
    int inserts = 0;
    int removes = 0;
    bool failInserts = false;
    std::vector<Update> updates;
    std::vector<Default> defaults;
    // What trackPopup answers; null: nothing chosen.
    UMenuItem* choice = nullptr;
    bool trackingSeenInside = false;
    int tracks = 0;
};

// A native menu that mirrors its entries in a plain list, so that tests can compare the
// mirror with the model, and refuses positions that do not exist.
class UMenuTestRecordingNative : public InertNativeMenu {
public:
    explicit UMenuTestRecordingNative(UMenuTestNativeLog& owner) : log(owner) {
        ++log.created;
        ++log.live;
    }
    ~UMenuTestRecordingNative() override { --log.live; }

    bool hasHandle(const void* handle) const override { return handle == this; }
    bool insertItem(UMenuItem* item, int32 position, UMenuItem*) override {
        ++log.inserts;
        if (log.failInserts) return false;
        const auto size = static_cast<int32>(entries.size());
        if (position > size || position < -1) {
            ADD_FAILURE() << "insert position " << position << " beyond " << size << " entries";
            return false;
        }
        entries.insert(position < 0 ? entries.end() : entries.begin() + position, item);
        return true;
    }
    bool removeItem(UMenuItem* item, int32 position) override {
        ++log.removes;
        const auto size = static_cast<int32>(entries.size());
        if (position < 0 || position >= size || entries[static_cast<std::size_t>(position)] != item) {
            ADD_FAILURE() << "remove at " << position << " does not hold the item";
            return false;
        }
        entries.erase(entries.begin() + position);
        return true;
    }
    UMenuItem* trackPopup(UMenu*, const Krelthorn::Point&) override {
        ++log.tracks;
        log.trackingSeenInside = UMenu::isTracking();
        return log.choice;
    }
    void setDefaultItem(UMenuItem* item, int32 position) override {
        log.defaults.push_back({item, position});
    }
    // Like the platform's menus: visibility cannot change in place.
    bool updateItem(UMenuItem* item, int32 kind) override {
        log.updates.push_back({item, kind});
        return kind != kChangeVisibility;
    }

    std::vector<UMenuItem*> entries;

private:
    UMenuTestNativeLog& log;
};

class UMenuTestNativeFactory : public UNativeMenuFactory {
public:
    explicit UMenuTestNativeFactory(UMenuTestNativeLog& owner) : log(owner) {}
    UNativeMenu* createNativeMenu(bool) override { return new UMenuTestRecordingNative(log); }

private:
    UMenuTestNativeLog& log;
};

// A message target answering "MenuCanSelect" with a set value and recording choices.
class UMenuTestProbeTarget : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        if (message->hasName(kMsgMenuCanSelect)) {
            ++asked;
            return canSelectAnswer;
        }
        if (message->hasName(kMsgMenuSelect)) {
            selectedTags.push_back(static_cast<int32>(message->getInt("Tag")));
            return 1;
        }
        return 0;
    }
    std::int32_t canSelectAnswer = 1;
    int asked = 0;
    std::vector<int32> selectedTags;
};

// A component's own menu item (and greedy on top: it claims every identifier, the
// program's private one included). The menus must refuse it without calling it.
class UMenuTestForeignItem : public Krelthorn::IMenuItem {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = this;
        ++refs;
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }
    int32 getItemKind() override { return called(), 0; }
    const char* getItemTitle() override { return called(), "foreign"; }
    Krelthorn::tresult setItemTitle(const char*) override { return called(), 0; }
    Krelthorn::IMenu* getItemParent() override { return called(), nullptr; }
    int32 getItemState() override { return called(), 0; }
    Krelthorn::tresult setItemState(int32) override { return called(), 0; }
    int32 getItemTag() override { return called(), 0; }
    Krelthorn::tresult setItemTag(int32) override { return called(), 0; }
    Krelthorn::tresult setItemTarget(Krelthorn::IMenuTarget*) override { return called(), 0; }
    Krelthorn::IMenuTarget* getItemTarget() override { return called(), nullptr; }

    int refs = 1;
    int otherCalls = 0;

private:
    void called() { ++otherCalls; }
};

// A component's menu target, counting what it hears.
class UMenuTestPluginTarget : public Krelthorn::IMenuTarget {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Krelthorn::IMenuTarget::iid) ||
            Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid)) {
            *obj = this;
            ++refs;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }
    Krelthorn::tresult select(Krelthorn::IMenuItem* item) override {
        selected.push_back(item);
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult canSelect(Krelthorn::IMenuItem*) override { return Krelthorn::kResultOk; }

    int refs = 1;
    std::vector<Krelthorn::IMenuItem*> selected;
};

// A counted object standing for an icon or a window.
class UMenuTestCounted : public CmObject {};

class UMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousFactory = UNativeMenuFactory::install(&factory);
        savedLanguage = getLanguageSettings();
    }
    void TearDown() override {
        UNativeMenuFactory::install(previousFactory);
        getLanguageSettings() = savedLanguage;
    }

    static UMenuTestRecordingNative* nativeOf(UMenu* menu) {
        return static_cast<UMenuTestRecordingNative*>(menu->getNativePopup());
    }
    // The items of the menu that should have entries, in order.
    static std::vector<UMenuItem*> itemsWithEntries(UMenu* menu) {
        std::vector<UMenuItem*> list;
        for (int32 i = 0; i < menu->countItems(); ++i) {
            if (menu->getItemAt(i)->hasNativeEntry()) list.push_back(menu->getItemAt(i));
        }
        return list;
    }
    // Titles of the items that are not hidden.
    static std::vector<std::string> visibleTitles(UMenu* menu) {
        std::vector<std::string> titles;
        for (int32 i = 0; i < menu->countItems(); ++i) {
            UMenuItem* item = menu->getItemAt(i);
            if (!item->isHidden()) titles.emplace_back(item->getTitle().getText());
        }
        return titles;
    }
    static std::string displayOf(const UMenuItem* item) {
        Krelthorn::String text;
        item->getDisplayText(text);
        return text.getText();
    }

    UMenuTestNativeLog log;
    UMenuTestNativeFactory factory{log};
    UNativeMenuFactory* previousFactory = nullptr;
    ULanguageSettings savedLanguage;
};

TEST_F(UMenuTest, LongTitlesAreCutTo96CharactersAndAnEllipsis) {
    struct Case {
        int length;
        std::string expected;
    };
    const std::string longText(150, 'x');
    const Case cases[] = {
        {101, std::string(96, 'x') + "..."},
        {100, std::string(100, 'x')},
        {150, std::string(96, 'x') + "..."},
        {0, ""},
    };
    for (const Case& c : cases) {
        const std::string title = longText.substr(0, static_cast<std::size_t>(c.length));
        CmRef<UMenu> menu(new UMenu(title.c_str()));
        EXPECT_EQ(std::string(menu->getTitle().getText()), c.expected) << c.length;
        menu->setTitle("short");
        menu->setTitle(title.c_str());
        EXPECT_EQ(std::string(menu->getTitle().getText()), c.expected) << c.length;
    }
}

TEST_F(UMenuTest, MnemonicsTakeTheFirstUnusedLetterCaseSensitively) {
    CmRef<UMenu> menu(new UMenu("File"));
    UMenuItem* open = menu->addNewItem("Open");
    UMenuItem* options = menu->addNewItem("Options");
    UMenuItem* ok = menu->addNewItem("OK");
    UMenuItem* separator = menu->addNewItem(UMenuItem::kSeparatorTitle);
    UMenuItem* digits = menu->addNewItem("123");
    digits->setMnemonic('Z');
    menu->assignMnemonics();

    EXPECT_EQ(open->getMnemonic(), u'O');
    EXPECT_EQ(options->getMnemonic(), u'p');
    EXPECT_EQ(ok->getMnemonic(), u'K');
    EXPECT_EQ(separator->getMnemonic(), 0);
    EXPECT_EQ(digits->getMnemonic(), 0);  // no letter: the old mnemonic goes
    EXPECT_EQ(displayOf(open), "&Open");
    EXPECT_EQ(displayOf(options), "O&ptions");
    EXPECT_EQ(displayOf(ok), "O&K");
}

TEST_F(UMenuTest, FixedMnemonicsAreKeptAndTheirMenuShowsNoMarks) {
    CmRef<UMenu> menu(new UMenu("Edit"));
    UMenuItem* fixed = menu->addNewItem("Paste", 0, nullptr, nullptr, UMenuItem::kFixedMnemonic);
    UMenuItem* other = menu->addNewItem("Print");
    menu->assignMnemonics();
    EXPECT_EQ(fixed->getMnemonic(), 0);
    // The fixed item still used up its letter.
    EXPECT_EQ(other->getMnemonic(), u'r');

    CmRef<UMenu> quiet(new UMenu("Quiet", UMenuItem::kFixedMnemonic));
    UMenuItem* plain = quiet->addNewItem("Plain");
    plain->setMnemonic('P');
    EXPECT_EQ(displayOf(plain), "Plain");

    // A submenu takes the menu's fixed-mnemonic flag when inserted.
    auto* sub = new UMenu("Sub");
    quiet->addItem(sub);
    EXPECT_TRUE(sub->hasFlags(UMenuItem::kFixedMnemonic));
    auto* loud = new UMenu("Loud", UMenuItem::kFixedMnemonic);
    menu->addItem(loud);
    EXPECT_FALSE(loud->hasFlags(UMenuItem::kFixedMnemonic));
}

TEST_F(UMenuTest, CjkInterfaceLanguagesAppendTheMarkAndUpperCaseTheLetter) {
    setUiLanguageIndex(getLanguageSettings(), 3);  // Japanese
    ASSERT_TRUE(isCjkLanguageIndex(getUiLanguageIndex(getLanguageSettings())));
    CmRef<UMenu> menu(new UMenu("File"));
    UMenuItem* open = menu->addNewItem("Open");
    UMenuItem* options = menu->addNewItem("options");
    menu->assignMnemonics();
    EXPECT_EQ(open->getMnemonic(), u'O');
    EXPECT_EQ(options->getMnemonic(), u'P');  // 'o' upper-cased is taken
    EXPECT_EQ(displayOf(open), "Open(&O)");
    EXPECT_EQ(displayOf(options), "options(&P)");
}

TEST_F(UMenuTest, DisplayTextEndsWithTheKeyCodeText) {
    CmRef<UMenu> menu(new UMenu("File"));
    UMenuItem* save = menu->addNewItem("Save");
    const UKeyCode key('S', 'S' + UKeyCode::kCharacterKeyOffset, UKeyCode::kCtrl);
    save->setKeyCode(key);
    save->setMnemonic('S');
    Krelthorn::String keyText;
    key.toString(keyText, true);
    ASSERT_GT(keyText.length(), 0);
    EXPECT_EQ(displayOf(save), std::string("&Save\t") + keyText.getText());
}

TEST_F(UMenuTest, TidyLeavesOneSeparatorBetweenVisibleItems) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    const char* sep = UMenuItem::kSeparatorTitle;
    menu->addNewItem(sep);
    menu->addNewItem("A");
    menu->addNewItem(sep);
    menu->addNewItem(sep);
    UMenuItem* b = menu->addNewItem("B");
    menu->addNewItem(sep);

    EXPECT_TRUE(menu->tidy());
    EXPECT_EQ(visibleTitles(menu.get()), (std::vector<std::string>{"A", sep, "B"}));

    b->setHidden(true);
    menu->tidy();
    EXPECT_EQ(visibleTitles(menu.get()), (std::vector<std::string>{"A"}));

    // Showing B again brings back the separator that separates it.
    b->setHidden(false);
    menu->tidy();
    EXPECT_EQ(visibleTitles(menu.get()), (std::vector<std::string>{"A", sep, "B"}));
}

TEST_F(UMenuTest, TidyLeavesLockedSeparatorsAndUntidyMenusAlone) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    const char* sep = UMenuItem::kSeparatorTitle;
    menu->addNewItem(sep, 0, nullptr, nullptr, UMenuItem::kVisibilityLocked);
    menu->addNewItem("A");
    menu->tidy();
    EXPECT_EQ(visibleTitles(menu.get()), (std::vector<std::string>{sep, "A"}));

    CmRef<UMenu> untidy(new UMenu("Untidy", UMenuItem::kNoTidy));
    untidy->addNewItem(sep);
    EXPECT_FALSE(untidy->tidy());
    EXPECT_EQ(visibleTitles(untidy.get()), (std::vector<std::string>{sep}));
}

TEST_F(UMenuTest, TidyHidesEmptySubmenusAndNeverShowsThemAgain) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    menu->addNewItem("A");
    auto* sub = new UMenu("Sub");
    menu->addItem(sub);
    UMenuItem* leaf = sub->addNewItem("Leaf");
    leaf->setHidden(true);
    auto* empty = new UMenu("Empty");
    menu->addItem(empty);

    menu->tidy();
    EXPECT_TRUE(sub->isHidden());
    EXPECT_TRUE(empty->isHidden());

    leaf->setHidden(false);
    menu->tidy();
    EXPECT_TRUE(sub->isHidden());

    auto* locked = new UMenu("Locked", UMenuItem::kVisibilityLocked);
    menu->addItem(locked);
    menu->tidy();
    EXPECT_FALSE(locked->isHidden());
}

TEST_F(UMenuTest, FindByTagPrefersOwnItemsAndNeverAnswersASeparator) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    auto* sub = new UMenu("Sub");
    menu->addItem(sub);
    UMenuItem* deep = sub->addNewItem("Deep", 7);
    menu->addNewItem(UMenuItem::kSeparatorTitle, 7);
    UMenuItem* own = menu->addNewItem("Own", 7);
    UMenuItem* deeper = sub->addNewItem("Deeper", 9);
    menu->addNewItem(UMenuItem::kSeparatorTitle, 8);

    EXPECT_EQ(menu->findItemByTag(7), own);
    EXPECT_EQ(menu->findItemByTag(9), deeper);
    EXPECT_EQ(menu->findItemByTag(8), nullptr);
    menu->removeItem(own);
    EXPECT_EQ(menu->findItemByTag(7), deep);
    EXPECT_EQ(menu->findMenuItemByTag(9), deeper->asInterface());
}

TEST_F(UMenuTest, StateRefreshFollowsTheTargetsAnswer) {
    struct Case {
        std::int32_t answer;
        bool startEnabled;
        bool expected;
    };
    const Case cases[] = {
        {1, false, true},  {1, true, true},    {100, false, false}, {100, true, true},
        {0, true, false},  {-1, true, false},  {2, true, false},
    };
    for (const Case& c : cases) {
        CmRef<UMenuTestProbeTarget> target(new UMenuTestProbeTarget);
        target->canSelectAnswer = c.answer;
        CmRef<UMenu> menu(new UMenu("Menu"));
        UMenuItem* item = menu->addNewItem("Item", 0, target.get());
        item->setEnabled(c.startEnabled);
        menu->updateStates();
        EXPECT_EQ(item->isEnabled(), c.expected) << c.answer << " " << c.startEnabled;
        EXPECT_EQ(target->asked, 1);
    }
}

TEST_F(UMenuTest, StateRefreshReachesSubmenusAndEnablesMenusWithItems) {
    CmRef<UMenuTestProbeTarget> refusing(new UMenuTestProbeTarget);
    refusing->canSelectAnswer = -1;
    CmRef<UMenu> menu(new UMenu("Menu"));
    auto* sub = new UMenu("Sub");
    menu->addItem(sub);
    UMenuItem* deep = sub->addNewItem("Deep", 0, refusing.get());
    auto* empty = new UMenu("Empty");
    menu->addItem(empty);
    auto* blocked = new UMenu("Blocked", UMenuItem::kBlocked);
    blocked->addNewItem("x", 0, refusing.get());
    menu->addItem(blocked);

    EXPECT_TRUE(menu->updateStates());
    EXPECT_FALSE(deep->isEnabled());
    EXPECT_TRUE(sub->isEnabled());     // it has an item
    EXPECT_FALSE(empty->isEnabled());  // no items
    EXPECT_TRUE(blocked->isEnabled());  // unselectable submenus keep their state
    EXPECT_EQ(refusing->asked, 1);      // the blocked menu asked nobody

    CmRef<UMenu> fixed(new UMenu("Fixed", UMenuItem::kFixedState));
    fixed->addNewItem("y", 0, refusing.get());
    fixed->changeFlags(UMenuItem::kEnabled, false);
    EXPECT_FALSE(fixed->updateStates());
    EXPECT_EQ(refusing->asked, 1);
}

TEST_F(UMenuTest, StaysEnabledIgnoresDisablingUnlessBlocked) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* item = menu->addNewItem("Item", 0, nullptr, nullptr, UMenuItem::kStaysEnabled);
    item->setEnabled(false);
    EXPECT_TRUE(item->isEnabled());
    item->changeFlags(UMenuItem::kBlocked, true);
    item->setEnabled(false);
    EXPECT_FALSE(item->isEnabled());
    item->setEnabled(true);
    EXPECT_TRUE(item->isEnabled());
}

TEST_F(UMenuTest, CommandIdsStartAt100AndAreGivenBack) {
    std::set<int32> seen;
    {
        CmRef<UMenu> menu(new UMenu("Menu"));
        EXPECT_EQ(menu->getCommandId(), UMenuItem::kFirstCommandId);
        seen.insert(menu->getCommandId());
        for (int i = 0; i < 5; ++i) seen.insert(menu->addNewItem("Item")->getCommandId());
        EXPECT_EQ(seen.size(), 6u);
        EXPECT_EQ(*seen.begin(), UMenuItem::kFirstCommandId);
        EXPECT_EQ(*seen.rbegin(), UMenuItem::kFirstCommandId + 5);
        // A removed item gives its id back to the next one.
        UMenuItem* third = menu->getItemAt(2);
        const int32 freed = third->getCommandId();
        menu->removeItem(third);
        EXPECT_EQ(menu->addNewItem("Again")->getCommandId(), freed);
    }
    CmRef<UMenu> next(new UMenu("Next"));
    EXPECT_EQ(next->getCommandId(), UMenuItem::kFirstCommandId);
}

TEST_F(UMenuTest, CopiesHoldTheirOwnItemsAndIdsAndStartDetached) {
    CmRef<UMenuTestCounted> icon(new UMenuTestCounted);
    CmRef<UMenu> original(new UMenu("Menu", 0, icon.get()));
    original->addNewItem("A", 1);
    auto* sub = new UMenu("Sub");
    original->addItem(sub);
    sub->addNewItem("B", 2);
    original->attachNative();
    ASSERT_TRUE(original->hasNativePopup());
    const int32 iconRefs = icon->getRefCount();

    CmRef<UMenu> copy(static_cast<UMenu*>(original->clone()));
    EXPECT_EQ(icon->getRefCount(), iconRefs + 1);
    EXPECT_FALSE(copy->hasNativePopup());
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_FALSE(copy->hasNativeEntry());
    ASSERT_EQ(copy->countItems(), 2);
    ASSERT_EQ(copy->countAllItems(), original->countAllItems());

    std::set<int32> ids;
    for (UMenu* menu : {original.get(), copy.get()}) {
        ids.insert(menu->getCommandId());
        for (int32 i = 0; i < menu->countLeaves(); ++i) ids.insert(menu->getLeafAt(i)->getCommandId());
        ids.insert(menu->getItemAt(1)->getCommandId());
    }
    EXPECT_EQ(ids.size(), 8u);  // no id shared between original and copy
    for (int32 i = 0; i < copy->countItems(); ++i) {
        UMenuItem* item = copy->getItemAt(i);
        EXPECT_NE(item, original->getItemAt(i));
        EXPECT_EQ(item->getParentMenu(), copy.get());
        EXPECT_FALSE(item->hasNativeEntry());
    }
    EXPECT_EQ(copy->findItemByTag(2)->getParentMenu(), copy->getItemAt(1));

    // Each menu lives and dies on its own references.
    original.reset();
    EXPECT_EQ(std::string(copy->getLeafAt(1)->getTitle().getText()), "B");
    EXPECT_EQ(icon->getRefCount(), iconRefs);
    EXPECT_EQ(log.live, 0);
}

TEST_F(UMenuTest, NativePositionsCountTheEntriesBeforeTheItem) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* a = menu->addNewItem("A");
    UMenuItem* b = menu->addNewItem("B");
    b->setHidden(true);  // hidden before the menu is shown: no entry
    UMenuItem* c = menu->addNewItem("C");
    UMenuItem* d = menu->addNewItem("D");
    menu->attachNative();
    UMenuTestRecordingNative* native = nativeOf(menu.get());
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->entries, (std::vector<UMenuItem*>{a, c, d}));
    EXPECT_FALSE(b->hasNativeEntry());

    b->setHidden(false);  // showing inserts
    EXPECT_EQ(native->entries, (std::vector<UMenuItem*>{a, b, c, d}));
    c->setHidden(true);  // hiding removes
    EXPECT_EQ(native->entries, (std::vector<UMenuItem*>{a, b, d}));
    EXPECT_FALSE(c->hasNativeEntry());

    UMenuItem* e = menu->insertNewItem(3, "E");  // after C, which has no entry
    EXPECT_EQ(native->entries, (std::vector<UMenuItem*>{a, b, e, d}));
    UMenuItem* hidden = menu->insertNewItem(0, "H", 0, nullptr, nullptr, UMenuItem::kHidden);
    EXPECT_FALSE(hidden->hasNativeEntry());
    menu->removeItem(b);
    EXPECT_EQ(native->entries, itemsWithEntries(menu.get()));
    EXPECT_EQ(native->entries, (std::vector<UMenuItem*>{a, e, d}));
    EXPECT_EQ(menu->getNativePosition(d), 2);
}

TEST_F(UMenuTest, ChangesOfShownItemsReachTheNativeEntry) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* item = menu->addNewItem("Item");
    UMenuItem* quiet = menu->addNewItem("Quiet");
    quiet->setHidden(true);
    menu->attachNative();
    log.updates.clear();

    item->setTitle("Item");  // unchanged: nothing
    item->setTitle("Renamed");
    item->setEnabled(false);
    item->setChecked(true);
    item->setMnemonic('R');  // the menu assigned 'I' before
    item->setKeyCode(UKeyCode('X', 'X' + UKeyCode::kCharacterKeyOffset, UKeyCode::kCtrl));
    quiet->setTitle("Still quiet");  // no entry: nothing to update
    std::vector<int32> kinds;
    for (const auto& update : log.updates) {
        EXPECT_EQ(update.item, item);
        kinds.push_back(update.kind);
    }
    EXPECT_EQ(kinds, (std::vector<int32>{UNativeMenu::kChangeTitle, UNativeMenu::kChangeEnabled,
                                         UNativeMenu::kChangeChecked, UNativeMenu::kChangeMnemonic,
                                         UNativeMenu::kChangeKeyCode}));
}

TEST_F(UMenuTest, FailedNativeInsertionsLeaveNoEntryFlag) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* item = menu->addNewItem("Item");
    log.failInserts = true;
    menu->attachNative();
    EXPECT_FALSE(item->hasNativeEntry());
    EXPECT_EQ(menu->getNativePosition(item), 0);
    EXPECT_EQ(nativeOf(menu.get())->entries.size(), 0u);
}

TEST_F(UMenuTest, SubmenusBuildTheirNativePopupsWithTheMenuAndDropThem) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    auto* sub = new UMenu("Sub");
    menu->addItem(sub);
    sub->addNewItem("Leaf");
    auto* hiddenSub = new UMenu("Hidden", UMenuItem::kHidden);
    menu->addItem(hiddenSub);
    hiddenSub->addNewItem("x");
    menu->attachNative();
    EXPECT_TRUE(sub->hasNativePopup());
    EXPECT_FALSE(hiddenSub->hasNativePopup());
    EXPECT_EQ(log.live, 2);
    hiddenSub->setHidden(false);
    EXPECT_TRUE(hiddenSub->hasNativePopup());
    EXPECT_EQ(log.live, 3);
    menu->detachNative();
    EXPECT_EQ(log.live, 0);
    EXPECT_FALSE(sub->hasNativeEntry());
}

TEST_F(UMenuTest, PopupAnswersTheChosenLeafAndSelectsIt) {
    CmRef<UMenuTestProbeTarget> target(new UMenuTestProbeTarget);
    CmRef<UMenu> menu(new UMenu("Menu"));
    menu->addNewItem("A", 10, target.get());
    auto* sub = new UMenu("Sub");
    menu->addItem(sub);
    sub->addNewItem("B", 20, target.get());
    UMenuItem* c = sub->addNewItem("C", 30, target.get());

    log.choice = c;
    int32 tag = 0;
    EXPECT_EQ(menu->popup(Krelthorn::Point(5, 5), -1, &tag), 2);
    EXPECT_EQ(tag, 30);
    EXPECT_EQ(target->selectedTags, (std::vector<int32>{30}));
    EXPECT_TRUE(log.trackingSeenInside);
    EXPECT_FALSE(UMenu::isTracking());
    EXPECT_EQ(log.live, 0);  // the popup built for the call is gone
    EXPECT_FALSE(menu->hasNativePopup());

    // With an out item the item is handed back instead of selected.
    UMenuItem* chosen = nullptr;
    EXPECT_EQ(menu->popup(Krelthorn::Point(), -1, nullptr, UMenu::kNoPreselect, &chosen), 2);
    EXPECT_EQ(chosen, c);
    EXPECT_EQ(target->selectedTags.size(), 1u);
}

TEST_F(UMenuTest, PopupWithoutChoiceAnswersMinusOneAndLeavesTheTag) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* a = menu->addNewItem("A", 1);
    int32 tag = 77;
    log.choice = nullptr;
    EXPECT_EQ(menu->popup(Krelthorn::Point(), 0, &tag), -1);
    EXPECT_EQ(tag, 77);
    EXPECT_TRUE(a->isChecked());  // the check index was applied first
    EXPECT_TRUE(log.defaults.empty());

    // An answer that is no item of this menu is no choice either.
    CmRef<UMenu> stranger(new UMenu("Stranger"));
    log.choice = stranger->addNewItem("S", 5);
    EXPECT_EQ(menu->popup(Krelthorn::Point(), -1, &tag), -1);
    EXPECT_EQ(tag, 77);

    CmRef<UMenu> empty(new UMenu("Empty"));
    const int created = log.created;
    EXPECT_EQ(empty->popup(Krelthorn::Point(), -1, &tag), -1);
    EXPECT_EQ(log.created, created);  // nothing shown
}

TEST_F(UMenuTest, PopupWithoutNativeMenusAnswersNothingChosen) {
    UNativeMenuFactory::install(nullptr);
    CmRef<UMenuTestProbeTarget> target(new UMenuTestProbeTarget);
    CmRef<UMenu> menu(new UMenu("Menu"));
    menu->addNewItem("A", 1, target.get());
    int32 tag = 3;
    EXPECT_EQ(menu->popup(Krelthorn::Point(), -1, &tag), -1);
    EXPECT_EQ(tag, 3);
    EXPECT_TRUE(target->selectedTags.empty());
    EXPECT_FALSE(menu->hasNativePopup());
    EXPECT_EQ(menu->popupMenu(0, 0, -1, &tag, UMenu::kNoPreselect), Krelthorn::kResultFalse);
}

TEST_F(UMenuTest, PreselectMarksTheEntriesLeadingToTheTag) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    menu->addNewItem("A", 1);
    menu->addNewItem("Gone", 2)->setHidden(true);
    auto* sub = new UMenu("Sub");
    menu->addItem(sub);
    sub->addNewItem("B", 3);
    UMenuItem* c = sub->addNewItem("C", 4);
    log.choice = nullptr;
    menu->popup(Krelthorn::Point(), -1, nullptr, 4);
    ASSERT_EQ(log.defaults.size(), 2u);
    EXPECT_EQ(log.defaults[0].item, c);
    EXPECT_EQ(log.defaults[0].position, 1);
    EXPECT_EQ(log.defaults[1].item, sub);
    EXPECT_EQ(log.defaults[1].position, 1);  // the hidden item has no entry
}

TEST_F(UMenuTest, LeafAndCommandIdLookUps) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* a = menu->addNewItem("A");
    auto* sub = new UMenu("Sub");
    menu->addItem(sub);
    UMenuItem* b = sub->addNewItem("B");
    UMenuItem* c = sub->addNewItem("C");
    UMenuItem* d = menu->addNewItem("D");

    EXPECT_EQ(menu->countLeaves(), 4);
    EXPECT_EQ(menu->countAllItems(), 5);
    const UMenuItem* leaves[] = {a, b, c, d};
    for (int32 i = 0; i < 4; ++i) {
        EXPECT_EQ(menu->getLeafAt(i), leaves[i]);
        EXPECT_EQ(menu->getLeafIndex(leaves[i]), i);
    }
    EXPECT_EQ(menu->getLeafAt(4), nullptr);
    EXPECT_EQ(menu->getLeafAt(-1), nullptr);
    EXPECT_EQ(menu->getLeafIndex(sub), -1);
    EXPECT_EQ(menu->getLeafIndex(nullptr), -1);

    EXPECT_EQ(menu->findItemByCommandId(c->getCommandId()), c);
    EXPECT_EQ(menu->findItemByCommandId(sub->getCommandId()), sub);
    EXPECT_EQ(menu->findVisibleByCommandId(0, c->getCommandId()), c);
    EXPECT_EQ(menu->findVisibleByCommandId(1, c->getCommandId()), nullptr);
    EXPECT_EQ(menu->findVisibleByCommandId(0, sub->getCommandId()), nullptr);
    sub->setHidden(true);
    EXPECT_EQ(menu->findVisibleByCommandId(0, c->getCommandId()), nullptr);
    EXPECT_EQ(menu->countVisibleLeaves(), 4);  // leaves keep their own flags
    c->setHidden(true);
    EXPECT_EQ(menu->countVisibleLeaves(), 3);

    EXPECT_EQ(menu->findItemByTitle("D"), d);
    EXPECT_EQ(menu->findItemByTitle("B"), nullptr);  // own items only
    d->setName("Delete");
    EXPECT_EQ(menu->findItemByName("delete"), d);
    EXPECT_EQ(menu->findItemByName(""), nullptr);
}

TEST_F(UMenuTest, KeyStrokesSelectTheMatchingItemInAnySubmenu) {
    CmRef<UMenuTestProbeTarget> target(new UMenuTestProbeTarget);
    CmRef<UMenu> menu(new UMenu("Menu"));
    auto* sub = new UMenu("Sub");
    menu->addItem(sub);
    sub->addNewItem("Copy", 11, target.get())
        ->setKeyCode(UKeyCode('c', 'C' + UKeyCode::kCharacterKeyOffset, UKeyCode::kCtrl));
    menu->addNewItem("Paste", 12, target.get())
        ->setKeyCode(UKeyCode('V', 'V' + UKeyCode::kCharacterKeyOffset, UKeyCode::kCtrl));

    EXPECT_TRUE(menu->selectByKeyCode(UKeyCode('C', 'C' + UKeyCode::kCharacterKeyOffset, UKeyCode::kCtrl)));
    EXPECT_TRUE(menu->selectByKeyCode(UKeyCode('v', 'V' + UKeyCode::kCharacterKeyOffset, UKeyCode::kCtrl)));
    EXPECT_FALSE(menu->selectByKeyCode(UKeyCode('V', 'V' + UKeyCode::kCharacterKeyOffset, UKeyCode::kAlt)));
    EXPECT_EQ(target->selectedTags, (std::vector<int32>{11, 12}));
}

TEST_F(UMenuTest, CheckExclusivelyLeavesOneItemChecked) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* a = menu->addNewItem("A");
    UMenuItem* b = menu->addNewItem("B");
    UMenuItem* c = menu->addNewItem("C");
    a->setChecked(true);
    c->setChecked(true);
    b->checkExclusively();
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(c->isChecked());
}

TEST_F(UMenuTest, PathJoinsTheNamesFromTheOutermostMenu) {
    CmRef<UMenu> menu(new UMenu("File"));
    auto* sub = new UMenu("Recent");
    menu->addItem(sub);
    UMenuItem* item = sub->addNewItem("Open");
    sub->setName("Latest");
    Krelthorn::String path;
    EXPECT_FALSE(item->getPath(path));  // no menu bar above
    EXPECT_EQ(std::string(path.getText()), "File/Latest/Open");
    EXPECT_EQ(std::string(item->getName().getText()), "Open");  // filled in
    EXPECT_EQ(item->getIndex(), 0);
    EXPECT_EQ(menu->getIndex(), -1);
}

TEST_F(UMenuTest, ItemsOutlivingTheirMenuForgetIt) {
    CmRef<UMenuItem> kept;
    {
        CmRef<UMenu> menu(new UMenu("Menu"));
        kept = CmRef<UMenuItem>::share(menu->addNewItem("Kept"));
        menu->attachNative();
        EXPECT_EQ(kept->getRefCount(), 2);
    }
    EXPECT_EQ(kept->getRefCount(), 1);
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_FALSE(kept->hasNativeEntry());
    EXPECT_EQ(log.live, 0);
    // It can join another menu now, which takes over the reference passed.
    CmRef<UMenu> other(new UMenu("Other"));
    kept->addRefCount();
    EXPECT_EQ(other->addItem(kept.get()), kept.get());
    EXPECT_EQ(kept->getParentMenu(), other.get());
}

TEST_F(UMenuTest, InsertRefusesHeldItemsAndCycles) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    auto* sub = new UMenu("Sub");
    menu->addItem(sub);
    UMenuItem* item = menu->addNewItem("Item");
    CmRef<UMenu> other(new UMenu("Other"));
    EXPECT_EQ(other->insertItem(item, -1), nullptr);
    EXPECT_EQ(sub->insertItem(menu.get(), -1), nullptr);
    EXPECT_EQ(menu->insertItem(menu.get(), -1), nullptr);
    EXPECT_EQ(menu->countItems(), 2);
    EXPECT_EQ(other->countItems(), 0);
    EXPECT_EQ(item->getParentMenu(), menu.get());
}

TEST_F(UMenuTest, InterfaceRefusesForeignItemsWithoutCallingThem) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    menu->addNewItem("A");
    UMenuTestForeignItem foreign;
    Krelthorn::IMenu* face = menu->asMenuInterface();
    EXPECT_EQ(face->insertMenuItem(&foreign, -1), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face->removeMenuItem(&foreign), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face->getMenuLeafIndex(&foreign), -1);
    EXPECT_EQ(face->countMenuItems(), 1);
    EXPECT_EQ(foreign.otherCalls, 0);

    TestSupport::GreedyComponent greedy;
    EXPECT_EQ(UMenuItem::fromInterface(&greedy), nullptr);
    EXPECT_EQ(UMenu::fromInterface(&greedy), nullptr);
}

TEST_F(UMenuTest, InterfaceInsertsOwnItemsAndSeparators) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    Krelthorn::IMenu* face = menu->asMenuInterface();
    EXPECT_EQ(face->insertMenuItem(nullptr, -1), Krelthorn::kResultOk);
    ASSERT_EQ(face->countMenuItems(), 1);
    EXPECT_EQ(face->getMenuItemAt(0)->getItemKind(), Krelthorn::IMenuItem::kKindSeparator);
    EXPECT_EQ(std::string(face->getMenuItemAt(0)->getItemTitle()), UMenuItem::kSeparatorTitle);

    // A new item made by class id passes its reference to the menu.
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IMenuItem::iid);
    ASSERT_NE(made, nullptr);
    UMenuItem* item = UMenuItem::fromInterface(made);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getItemState(), Krelthorn::IMenuItem::kStateEnabled);
    EXPECT_EQ(face->insertMenuItem(item->asInterface(), 0), Krelthorn::kResultOk);
    EXPECT_EQ(item->getRefCount(), 1);
    EXPECT_EQ(face->getMenuItemAt(0), item->asInterface());
    EXPECT_EQ(item->getItemParent(), face);
    EXPECT_EQ(face->getMenuLeafIndex(item->asInterface()), 0);

    Krelthorn::FUnknown* madeMenu = createInstanceByUid(Krelthorn::IMenu::iid);
    UMenu* sub = UMenu::fromInterface(madeMenu);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->countItems(), 0);
    EXPECT_EQ(face->insertMenuItem(sub->asInterface(), -1), Krelthorn::kResultOk);
    EXPECT_EQ(sub->getItemKind(), Krelthorn::IMenuItem::kKindSubMenu);
    // Inserting it again, or the menu into its own submenu, is refused.
    EXPECT_EQ(face->insertMenuItem(sub->asInterface(), -1), Krelthorn::kInvalidArgument);
    EXPECT_EQ(sub->insertMenuItem(menu->asInterface(), -1), Krelthorn::kInvalidArgument);

    EXPECT_EQ(face->removeMenuItem(item->asInterface()), Krelthorn::kResultOk);
    EXPECT_EQ(face->countMenuItems(), 2);
    EXPECT_EQ(face->removeAllMenuItems(), Krelthorn::kResultOk);
    EXPECT_EQ(face->countMenuItems(), 0);
}

TEST_F(UMenuTest, InterfaceStateAndTargetReachTheModel) {
    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* item = menu->addNewItem("Item", 4);
    Krelthorn::IMenuItem* face = item->asInterface();
    EXPECT_EQ(face->getItemKind(), Krelthorn::IMenuItem::kKindPlain);
    EXPECT_EQ(face->setItemState(Krelthorn::IMenuItem::kStateChecked), Krelthorn::kResultOk);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(face->getItemState(), Krelthorn::IMenuItem::kStateChecked);
    EXPECT_EQ(face->setItemTitle("New"), Krelthorn::kResultOk);
    EXPECT_EQ(std::string(item->getTitle().getText()), "New");

    UMenuTestPluginTarget probe;
    EXPECT_EQ(face->setItemTarget(&probe), Krelthorn::kResultOk);
    EXPECT_EQ(face->getItemTarget(), &probe);
    EXPECT_EQ(probe.refs, 2);
    EXPECT_TRUE(item->select());
    EXPECT_EQ(probe.selected, (std::vector<Krelthorn::IMenuItem*>{face}));
    EXPECT_EQ(face->setItemTarget(nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(face->getItemTarget(), nullptr);
    EXPECT_EQ(probe.refs, 1);

    // A menu takes no target and says so; the adapter made for it is not kept.
    EXPECT_EQ(menu->asInterface()->setItemTarget(&probe), Krelthorn::kResultFalse);
    EXPECT_EQ(probe.refs, 1);
    EXPECT_EQ(menu->getItemTag(), 0);
}

TEST_F(UMenuTest, CommandItemsNeedACommandManager) {
    if (gCommandManager) GTEST_SKIP() << "another test left a command manager";
    CmRef<UMenu> menu(new UMenu("Menu"));
    EXPECT_EQ(menu->addCommandItem("Edit", "Undo"), nullptr);
    EXPECT_EQ(menu->addCommandMenuItem("Edit", "Undo", -1), nullptr);
    EXPECT_EQ(menu->countItems(), 0);
}

TEST_F(UMenuTest, CommandItemsTakeTheCommandsTextKeyAndVisibility) {
    GCommandManager manager;
    if (gCommandManager != &manager) GTEST_SKIP() << "another command manager is global";
    manager.addKeyCommand("Tools", "Tune", UKeyCode('a', 0, UKeyCode::kCtrl));
    GCommand* hidden = manager.getCommand("Tools", "Hide", "Hide Me");
    hidden->setEnabled(false);

    CmRef<UMenu> menu(new UMenu("Menu"));
    UMenuItem* tune = menu->addCommandItem("Tools", "Tune");
    ASSERT_NE(tune, nullptr);
    EXPECT_EQ(tune->getTarget(), manager.findCommand("Tools", "Tune"));
    EXPECT_FALSE(tune->hasFlags(UMenuItem::kOwnsTarget));
    UKeyCode key;
    ASSERT_TRUE(tune->getKeyCode(key));
    EXPECT_EQ(key.character, 'A');
    EXPECT_EQ(key.modifiers, UKeyCode::kCtrl);
    EXPECT_FALSE(tune->isHidden());
    EXPECT_FALSE(tune->hasFlags(UMenuItem::kVisibilityLocked));

    UMenuItem* hide = menu->addCommandItem("Tools", "Hide", nullptr, 0, 5);
    ASSERT_NE(hide, nullptr);
    EXPECT_TRUE(hide->isHidden());
    EXPECT_EQ(std::string(hide->getTitle().getText()), "Hide Me");
    EXPECT_EQ(hide->getItemTag(), 5);
    EXPECT_EQ(menu->getItemAt(0), hide);

    Krelthorn::IMenuItem* undo = menu->addCommandMenuItem("Edit", "Undo", -1);
    ASSERT_NE(undo, nullptr);
    UMenuItem* undoItem = UMenuItem::fromInterface(undo);
    EXPECT_TRUE(undoItem->hasFlags(UMenuItem::kVisibilityLocked));
    undoItem->setHidden(true);
    EXPECT_FALSE(undoItem->isHidden());
    EXPECT_EQ(menu->countItems(), 3);
}

TEST_F(UMenuTest, MenuFromListMakesOneItemPerText) {
    const char* texts[] = {"One", "Two", "Three", nullptr};
    CmRef<UMenu> menu(new UMenu("List", texts));
    ASSERT_EQ(menu->countItems(), 3);
    for (int32 i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(menu->getItemAt(i)->getTitle().getText()), texts[i]);
        EXPECT_TRUE(menu->getItemAt(i)->isEnabled());
    }
    EXPECT_EQ(menu->addNewItem(nullptr), nullptr);
    EXPECT_EQ(menu->countItems(), 3);
}

TEST_F(UMenuTest, WindowMenuReleasesItsWindowsAndClonesAsAPlainMenu) {
    CmRef<UMenuTestCounted> window(new UMenuTestCounted);
    {
        CmRef<UWindowMenu> windows(new UWindowMenu("Window"));
        EXPECT_STREQ(windows->getClassName(), "UMenu");
        windows->addNewItem("Close");
        window->addRefCount();
        windows->getOverflowWindows().add(window.get());
        EXPECT_EQ(window->getRefCount(), 2);

        CmRef<CmObject> copy(windows->clone());
        EXPECT_EQ(dynamic_cast<UWindowMenu*>(copy.get()), nullptr);
        ASSERT_NE(dynamic_cast<UMenu*>(copy.get()), nullptr);
        EXPECT_EQ(static_cast<UMenu*>(copy.get())->countItems(), 1);
        EXPECT_EQ(window->getRefCount(), 2);  // the copy has no window list
    }
    EXPECT_EQ(window->getRefCount(), 1);
}

}  // namespace
