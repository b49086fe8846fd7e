#include "frame/source/gui/umenuvalue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/gui/umenu.h"
#include "frame/source/gui/unativemenu.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "tests/frame/source/gui/inertnativemenu.h"

namespace {

// Records the edits a value reports to its target.
class MenuValueEdits : public CmObject {
public:
    void update(CmObject* changedObject, std::int32_t message) override {
        if (changedObject && message == kCmChanged) ++edits;
    }
    int edits = 0;
};

std::string menuValueText(const UValue& value) {
    Krelthorn::String text;
    value.toString(text);
    return text.getText();
}

// A menu from (title, tag) pairs; a null title opens a submenu that takes the rest of
// the pairs up to the next null title.
CmRef<UMenu> menuValueMenu(std::initializer_list<std::pair<const char*, std::int32_t>> items) {
    CmRef<UMenu> menu(new UMenu("Choices"));
    UMenu* into = menu.get();
    for (const auto& [title, tag] : items) {
        if (!title) {
            if (into != menu.get()) {
                into = menu.get();
                continue;
            }
            into = static_cast<UMenu*>(menu->addItem(new UMenu("Sub")));
            continue;
        }
        into->addNewItem(title, tag);
    }
    return menu;
}

// Counts calls of the hooks that bracket every showing of the menu.
class MenuValueFilling : public UMenuValue {
public:
    using UMenuValue::UMenuValue;
    void rebuildMenu() override { ++rebuilt; }
    void clearMenu() override { ++cleared; }
    int rebuilt = 0;
    int cleared = 0;
};

}  // namespace

TEST(UMenuValue, TagModeRangeSpansTheLeafTags) {
    // The tags lie in a submenu too, and not in order.
    CmRef<UMenu> menu = menuValueMenu({{"Ten", 10}, {nullptr, 0}, {"Twenty", 20}, {"Five", 5}});
    UMenuValue value(menu.get(), true);
    EXPECT_EQ(value.getMin(), 5);
    EXPECT_EQ(value.getMax(), 20);
    // A tag need not lie between its neighbours: nothing is clamped.
    EXPECT_EQ(value.constrain(7), 7);
    EXPECT_EQ(value.constrain(99), 99);
    EXPECT_EQ(value.constrain(-3), -3);
    value.setInt(7);
    EXPECT_EQ(value.getInt(), 7);
    EXPECT_EQ(menuValueText(value), " - ");
    value.setInt(20);
    EXPECT_EQ(menuValueText(value), "Twenty");
}

TEST(UMenuValue, TagModeWithoutLeavesIsZeroToZero) {
    CmRef<UMenu> menu(new UMenu("Empty"));
    menu->addItem(new UMenu("Sub"));  // an item, but no leaf
    UMenuValue value(menu.get(), true);
    EXPECT_EQ(value.getMin(), 0);
    EXPECT_EQ(value.getMax(), 0);
}

TEST(UMenuValue, IndexModeRangeIsTheLeafCount) {
    struct Case {
        int leaves;
        std::int32_t max;
    };
    for (const Case& c : {Case{0, -1}, Case{1, 0}, Case{4, 3}}) {
        CmRef<UMenu> menu(new UMenu("Menu"));
        for (int i = 0; i < c.leaves; ++i) menu->addNewItem("Leaf");
        UMenuValue value(menu.get(), false);
        EXPECT_EQ(value.getMin(), 0) << c.leaves;
        EXPECT_EQ(value.getMax(), c.max) << c.leaves;
    }
    CmRef<UMenu> menu = menuValueMenu({{"A", 0}, {"B", 0}, {"C", 0}});
    UMenuValue value(menu.get(), false);
    EXPECT_EQ(value.constrain(7), 2);
    EXPECT_EQ(value.constrain(-1), 0);
}

TEST(UMenuValue, RangeFollowsTheMenuWhenUpdated) {
    CmRef<UMenu> menu = menuValueMenu({{"A", 3}});
    UMenuValue value(menu.get(), false);
    EXPECT_EQ(value.getMax(), 0);
    menu->addNewItem("B", 9);
    menu->addNewItem("C", -4);
    value.updateRange();
    EXPECT_EQ(value.getMax(), 2);
    value.setTagMode(true);
    value.updateRange();
    EXPECT_EQ(value.getMin(), -4);
    EXPECT_EQ(value.getMax(), 9);
}

TEST(UMenuValue, TextIsTheTitleOfTheCurrentLeaf) {
    CmRef<UMenu> menu = menuValueMenu({{"A", 1}, {"~-~", 0}, {nullptr, 0}, {"Inner", 2}, {nullptr, 0}, {"Z", 3}});
    UMenuValue byIndex(menu.get(), false);
    struct Case {
        std::int32_t number;
        const char* text;
    };
    // Leaves in order: A, separator, Inner, Z.
    for (const Case& c : {Case{0, "A"}, Case{1, " - "}, Case{2, "Inner"}, Case{3, "Z"}}) {
        byIndex.setInt(c.number);
        EXPECT_EQ(menuValueText(byIndex), c.text) << c.number;
    }
    UMenuValue byTag(menu.get(), true);
    for (const Case& c : {Case{1, "A"}, Case{2, "Inner"}, Case{3, "Z"}, Case{4, " - "}}) {
        byTag.setInt(c.number);
        EXPECT_EQ(menuValueText(byTag), c.text) << c.number;
    }
}

TEST(UMenuValue, IncrementOverASeparatorLandsAfterIt) {
    CmRef<UMenu> menu = menuValueMenu({{"A", 0}, {"~-~", 0}, {"~-~", 0}, {"B", 0}, {"C", 0}});
    MenuValueEdits target;
    UMenuValue value(menu.get(), false);
    value.setTarget(&target, 0, false);
    value.setInt(0);
    value.increment();
    EXPECT_EQ(value.getInt(), 3);
    EXPECT_EQ(target.edits, 1);
    value.increment();
    EXPECT_EQ(value.getInt(), 4);
    // The last leaf: nothing happens, no edit either.
    value.increment();
    EXPECT_EQ(value.getInt(), 4);
    EXPECT_EQ(target.edits, 2);
    value.decrement();
    value.decrement();
    EXPECT_EQ(value.getInt(), 0);
    value.decrement();
    EXPECT_EQ(value.getInt(), 0);
    EXPECT_EQ(target.edits, 4);
}

TEST(UMenuValue, StepsNeverLandOnATrailingSeparator) {
    CmRef<UMenu> menu = menuValueMenu({{"~-~", 0}, {"A", 0}, {"~-~", 0}});
    UMenuValue value(menu.get(), false);
    value.setInt(1);
    value.increment();
    EXPECT_EQ(value.getInt(), 1);
    value.decrement();
    EXPECT_EQ(value.getInt(), 1);
}

TEST(UMenuValue, TagModeStepsFromTagToTag) {
    CmRef<UMenu> menu =
        menuValueMenu({{"Five", 5}, {"~-~", 0}, {nullptr, 0}, {"Ten", 10}, {nullptr, 0}, {"Twenty", 20}});
    MenuValueEdits target;
    UMenuValue value(menu.get(), true);
    value.setTarget(&target, 0, false);
    value.setInt(5);
    value.increment();
    EXPECT_EQ(value.getInt(), 10);
    value.increment();
    EXPECT_EQ(value.getInt(), 20);
    value.increment();
    EXPECT_EQ(value.getInt(), 20);
    value.decrement();
    value.decrement();
    EXPECT_EQ(value.getInt(), 5);
    EXPECT_EQ(target.edits, 4);
    // A number that is no tag does not move.
    value.setInt(7);
    value.increment();
    value.decrement();
    EXPECT_EQ(value.getInt(), 7);
    EXPECT_EQ(target.edits, 4);
}

TEST(UMenuValue, HoldsItsMenuAndCopiesShareIt) {
    CmRef<UMenu> menu = menuValueMenu({{"A", 0}, {"B", 0}});
    EXPECT_FALSE(menu->hasFlags(UMenuItem::kFixedMnemonic));
    {
        UMenuValue value(menu.get(), false);
        EXPECT_EQ(value.getMenu(), menu.get());
        EXPECT_EQ(menu->getRefCount(), 2);
        EXPECT_TRUE(menu->hasFlags(UMenuItem::kFixedMnemonic));
        value.setInt(1);
        CmRef<CmObject> copyObject(value.clone());
        ASSERT_TRUE(copyObject && copyObject->isA("UMenuValue"));
        auto* copy = static_cast<UMenuValue*>(copyObject.get());
        EXPECT_EQ(copy->getMenu(), menu.get());
        EXPECT_EQ(menu->getRefCount(), 3);
        EXPECT_EQ(copy->getInt(), 1);
        EXPECT_FALSE(copy->isTagMode());
        EXPECT_EQ(menuValueText(*copy), "B");
    }
    EXPECT_EQ(menu->getRefCount(), 1);
}

TEST(UMenuValue, WithoutMenuMakesAnEmptyOne) {
    UMenuValue value;
    ASSERT_NE(value.getMenu(), nullptr);
    EXPECT_EQ(value.getMenu()->countItems(), 0);
    EXPECT_TRUE(value.getMenu()->isEnabled());
    EXPECT_FALSE(value.isTagMode());
    EXPECT_EQ(value.getMax(), -1);
    EXPECT_EQ(menuValueText(value), " - ");
}

TEST(UMenuValue, OptionMenuInterfaceReachesTheValue) {
    CmRef<UMenu> menu = menuValueMenu({{"A", 4}, {"B", 6}});
    CmRef<MenuValueFilling> value(new MenuValueFilling(menu.get(), false));
    void* face = nullptr;
    ASSERT_EQ(value->queryInterface(Krelthorn::IOptionMenu::iid, &face), Krelthorn::kResultOk);
    auto* options = static_cast<Krelthorn::IOptionMenu*>(face);
    EXPECT_EQ(value->getRefCount(), 2);
    EXPECT_FALSE(options->isOptionTagMode());
    EXPECT_EQ(options->getOptionMenu(), menu->asMenuInterface());
    EXPECT_EQ(options->setOptionTagMode(true), Krelthorn::kResultOk);
    EXPECT_TRUE(value->isTagMode());
    EXPECT_EQ(options->updateOptionRange(), Krelthorn::kResultOk);
    EXPECT_EQ(value->getMin(), 4);
    EXPECT_EQ(value->getMax(), 6);
    EXPECT_EQ(options->rebuildOptionMenu(), Krelthorn::kResultOk);
    EXPECT_EQ(value->rebuilt, 1);
    EXPECT_EQ(value->cleared, 0);
    options->release();
    EXPECT_EQ(value->getRefCount(), 1);
}

TEST(UMenuValue, HostCreatesAnIndexModeValueByClassId) {
    Krelthorn::FUnknown* made = createInstanceByUid(kUMenuValueClassUid);
    ASSERT_NE(made, nullptr);
    UValue* value = UValue::fromInterface(made);
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->isTypeOf("UMenuValue"));
    auto* menuValue = static_cast<UMenuValue*>(value);
    EXPECT_FALSE(menuValue->isTagMode());
    ASSERT_NE(menuValue->getMenu(), nullptr);
    EXPECT_EQ(menuValue->getMenu()->countItems(), 0);
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_EQ(made->release(), 0u);
}

// --- popup for any value --------------------------------------------------------------------

namespace {

// A native popup that "chooses" a scripted leaf and records what the menu looked like.
class MenuValueNative : public InertNativeMenu {
public:
    void setDefaultItem(UMenuItem* item, Krelthorn::int32) override {
        script->defaultTitles.push_back(item->getTitle().getText());
    }
    UMenuItem* trackPopup(UMenu* menu, const Krelthorn::Point&) override;

    struct Script {
        Krelthorn::int32 chooseLeaf = -1;
        int shown = 0;
        std::vector<std::string> titles;
        std::vector<std::int32_t> tags;
        std::vector<std::string> checkedTitles;
        std::vector<std::string> defaultTitles;
        std::uint32_t menuFlags = 0;
    };
    static Script* script;
};
MenuValueNative::Script* MenuValueNative::script = nullptr;

UMenuItem* MenuValueNative::trackPopup(UMenu* menu, const Krelthorn::Point&) {
    ++script->shown;
    script->menuFlags = menu->getFlags();
    for (Krelthorn::int32 i = 0; i < menu->countLeaves(); ++i) {
        UMenuItem* leaf = menu->getLeafAt(i);
        script->titles.push_back(leaf->getTitle().getText());
        script->tags.push_back(leaf->getItemTag());
        if (leaf->isChecked()) script->checkedTitles.push_back(leaf->getTitle().getText());
    }
    return script->chooseLeaf >= 0 ? menu->getLeafAt(script->chooseLeaf) : nullptr;
}

class MenuValueNativeFactory : public UNativeMenuFactory {
public:
    UNativeMenu* createNativeMenu(bool) override { return new MenuValueNative; }
};

class MenuValuePopup : public ::testing::Test {
protected:
    void SetUp() override {
        MenuValueNative::script = &script;
        previous = UNativeMenuFactory::install(&factory);
    }
    void TearDown() override {
        UNativeMenuFactory::install(previous);
        MenuValueNative::script = nullptr;
    }

    MenuValueNative::Script script;
    MenuValueNativeFactory factory;
    UNativeMenuFactory* previous = nullptr;
    const Krelthorn::Point where{10, 20};
};

// Counts what a value tells its dependents, at once.
class MenuValueChanges : public CmObject {
public:
    void update(CmObject*, std::int32_t message) override {
        if (message == kCmChanged) ++changes;
    }
    int changes = 0;
};

}  // namespace

TEST_F(MenuValuePopup, MenuValueShowsItsMenuWithTheCurrentLeafChecked) {
    CmRef<UMenu> menu = menuValueMenu({{"A", 0}, {"B", 0}, {"C", 0}});
    MenuValueEdits target;
    CmRef<MenuValueFilling> value(new MenuValueFilling(menu.get(), false));
    value->setTarget(&target, 0, false);
    value->setInt(1);
    script.chooseLeaf = 2;

    EXPECT_EQ(UMenuValue::popupForValue(where, value.get(), false, false), 2);
    EXPECT_EQ(value->getInt(), 2);
    EXPECT_GE(target.edits, 1);
    EXPECT_EQ(script.shown, 1);
    EXPECT_EQ(script.checkedTitles, std::vector<std::string>{"B"});
    EXPECT_TRUE(script.defaultTitles.empty());  // index mode preselects nothing
    EXPECT_FALSE(menu->getItemAt(1)->isChecked());  // unchecked again
    EXPECT_EQ(value->rebuilt, 1);
    EXPECT_EQ(value->cleared, 1);
}

TEST_F(MenuValuePopup, TagModePreselectsAndSetsTheChosenTag) {
    CmRef<UMenu> menu = menuValueMenu({{"Five", 5}, {"Ten", 10}, {"Twenty", 20}});
    UMenuValue value(menu.get(), true);
    value.setInt(10);
    script.chooseLeaf = 2;
    EXPECT_EQ(UMenuValue::popupForValue(where, &value, false, false), 2);
    EXPECT_EQ(value.getInt(), 20);
    EXPECT_EQ(script.checkedTitles, std::vector<std::string>{"Ten"});
    EXPECT_EQ(script.defaultTitles, std::vector<std::string>{"Ten"});
}

TEST_F(MenuValuePopup, NothingChosenChangesNothingButClearsTheMenu) {
    CmRef<UMenu> menu = menuValueMenu({{"A", 0}, {"B", 0}});
    MenuValueEdits target;
    CmRef<MenuValueFilling> value(new MenuValueFilling(menu.get(), false));
    value->setTarget(&target, 0, false);
    value->setInt(1);
    script.chooseLeaf = -1;
    EXPECT_EQ(UMenuValue::popupForValue(where, value.get(), false, false), -1);
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_EQ(target.edits, 0);
    EXPECT_EQ(value->cleared, 1);
    EXPECT_FALSE(menu->getItemAt(1)->isChecked());
}

TEST_F(MenuValuePopup, PlainValueGetsOneEntryPerNumber) {
    const char* const texts[] = {"A", "B", "C", "D", nullptr};
    UStringListValue value(texts);
    MenuValueChanges changes;
    value.addDependent(&changes);
    value.setImmediateNotify(true);
    value.setInt(1);
    changes.changes = 0;
    script.chooseLeaf = 2;

    EXPECT_EQ(UMenuValue::popupForValue(where, &value, false, false), 2);
    EXPECT_EQ(script.titles, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(script.tags, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(script.checkedTitles, std::vector<std::string>{"B"});
    EXPECT_EQ(script.defaultTitles, std::vector<std::string>{"B"});
    EXPECT_TRUE(script.menuFlags & UMenuItem::kFixedMnemonic);
    EXPECT_FALSE(script.menuFlags & UMenuItem::kOptionMenuStyle);
    EXPECT_EQ(value.getInt(), 2);
    // Reading the texts told nobody; only the choice did.
    EXPECT_EQ(changes.changes, 1);
    value.removeDependent(&changes);
}

TEST_F(MenuValuePopup, PlainValueChoiceIsOffsetByTheMinimum) {
    UIntValue value(-2, 1);
    value.setInt(0);
    script.chooseLeaf = 3;
    EXPECT_EQ(UMenuValue::popupForValue(where, &value, true, true), 3);
    EXPECT_EQ(script.titles, (std::vector<std::string>{"-2", "-1", "0", "1"}));
    EXPECT_EQ(script.tags, (std::vector<std::int32_t>{-2, -1, 0, 1}));
    EXPECT_TRUE(script.checkedTitles.empty());  // no check asked for
    EXPECT_TRUE(script.defaultTitles.empty());
    EXPECT_TRUE(script.menuFlags & UMenuItem::kOptionMenuStyle);
    EXPECT_EQ(value.getInt(), 1);
}

TEST_F(MenuValuePopup, NullValueShowsNothing) {
    EXPECT_EQ(UMenuValue::popupForValue(where, nullptr, false, false), -1);
    EXPECT_EQ(script.shown, 0);
}
