#include "frame/source/gui/gmenushortcuts.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/umenu.h"

namespace {

struct GmstShortcut {
    bool present;
    Krelthorn::uint8 character;
    Krelthorn::uint8 key;
    Krelthorn::uint8 modifiers;
};

GmstShortcut gmstShortcutOf(const UMenuItem* item) {
    UKeyCode key;
    if (!item->getKeyCode(key)) return {false, 0, 0, 0};
    return {true, key.character, key.key, key.modifiers};
}

// The manager's commands as items of a menu with a submenu:
//   Edit/Find, Sub [ Edit/Find, Tools/Plain ], a plain item with a target of its own.
class MenuShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        find = manager.getCommand("Edit", "Find", nullptr);
        plain = manager.getCommand("Tools", "Plain", nullptr);
        ASSERT_NE(find, nullptr);
        ASSERT_NE(plain, nullptr);
        menu.reset(new UMenu("Menu"));
        findTop = menu->addNewItem("Find", 0, find);
        auto* sub = static_cast<UMenu*>(menu->addItem(new UMenu("Sub")));
        findInner = sub->addNewItem("Find again", 0, find);
        plainInner = sub->addNewItem("Plain", 0, plain);
        other = menu->addNewItem("Other", 0, &stranger);
        ASSERT_TRUE(findTop && findInner && plainInner && other);
        other->setKeyCode(UKeyCode('q', 0, UKeyCode::kCtrl));
    }

    GCommandManager manager;
    GCommand* find = nullptr;
    GCommand* plain = nullptr;
    CmObject stranger;
    CmRef<UMenu> menu;
    UMenuItem* findTop = nullptr;
    UMenuItem* findInner = nullptr;
    UMenuItem* plainInner = nullptr;
    UMenuItem* other = nullptr;
};

}  // namespace

TEST_F(MenuShortcuts, EveryCommandItemShowsItsLastBindingUpperCased) {
    ASSERT_TRUE(manager.addKeyCommand("Edit", "Find", UKeyCode('f', 0, UKeyCode::kCtrl)));
    ASSERT_TRUE(manager.addKeyCommand("Edit", "Find", UKeyCode('g', 0, UKeyCode::kAlt)));
    // A binding of another command between them in the array changes nothing.
    ASSERT_TRUE(manager.addKeyCommand("Edit", "Copy", UKeyCode('c', 0, UKeyCode::kCtrl)));

    updateMenuTreeShortcuts(manager, *menu);

    for (UMenuItem* item : {findTop, findInner}) {
        const GmstShortcut shown = gmstShortcutOf(item);
        EXPECT_TRUE(shown.present);
        EXPECT_EQ(shown.character, 'G');
        EXPECT_EQ(shown.modifiers, UKeyCode::kAlt);
    }
    // Bound to nothing: no shortcut.
    EXPECT_FALSE(gmstShortcutOf(plainInner).present);
    // Not a command's item: left as it was.
    const GmstShortcut kept = gmstShortcutOf(other);
    EXPECT_TRUE(kept.present);
    EXPECT_EQ(kept.character, 'q');
}

TEST_F(MenuShortcuts, AnUnboundCommandLosesItsOldShortcut) {
    plainInner->setKeyCode(UKeyCode('p', 0, UKeyCode::kCtrl));
    findTop->setKeyCode(UKeyCode('x', 0, 0));
    updateMenuTreeShortcuts(manager, *menu);
    EXPECT_FALSE(gmstShortcutOf(plainInner).present);
    EXPECT_FALSE(gmstShortcutOf(findTop).present);
}

TEST_F(MenuShortcuts, ShownCharacterIsUpperCasedOnlyWhenALetter) {
    struct Case {
        Krelthorn::uint8 bound;
        Krelthorn::uint8 shown;
    };
    const Case cases[] = {
        {'+', '+'},
        {'7', '7'},
        {0xE9, 0xC9},  // e acute in the code page
        {0, 0},
    };
    for (const Case& c : cases) {
        // Named key 12 keeps a binding without a character possible.
        updateMenuTreeShortcut(*menu, find, UKeyCode(c.bound, 12, UKeyCode::kShift));
        const GmstShortcut shown = gmstShortcutOf(findTop);
        ASSERT_TRUE(shown.present) << int(c.bound);
        EXPECT_EQ(shown.character, c.shown) << int(c.bound);
        EXPECT_EQ(shown.key, 12);
        EXPECT_EQ(shown.modifiers, UKeyCode::kShift);
    }
}

TEST_F(MenuShortcuts, OneCommandsItemsGetTheGivenKey) {
    plainInner->setKeyCode(UKeyCode('p', 0, UKeyCode::kCtrl));
    updateMenuTreeShortcut(*menu, find, UKeyCode('k', 0, UKeyCode::kCtrl));
    for (UMenuItem* item : {findTop, findInner}) {
        const GmstShortcut shown = gmstShortcutOf(item);
        EXPECT_TRUE(shown.present);
        EXPECT_EQ(shown.character, 'K');
        EXPECT_EQ(shown.modifiers, UKeyCode::kCtrl);
    }
    EXPECT_EQ(gmstShortcutOf(plainInner).character, 'p');
    EXPECT_EQ(gmstShortcutOf(other).character, 'q');

    // An empty key takes the shortcut away.
    updateMenuTreeShortcut(*menu, find, UKeyCode());
    EXPECT_FALSE(gmstShortcutOf(findTop).present);
    EXPECT_FALSE(gmstShortcutOf(findInner).present);
    EXPECT_EQ(gmstShortcutOf(plainInner).character, 'p');
}

TEST_F(MenuShortcuts, NullCommandChangesNothing) {
    findTop->setKeyCode(UKeyCode('x', 0, 0));
    updateMenuTreeShortcut(*menu, nullptr, UKeyCode('k', 0, 0));
    EXPECT_EQ(gmstShortcutOf(findTop).character, 'x');
    EXPECT_EQ(gmstShortcutOf(other).character, 'q');
}

TEST_F(MenuShortcuts, RebindingIsFollowedByTheNextWalk) {
    ASSERT_TRUE(manager.addKeyCommand("Edit", "Find", UKeyCode('f', 0, UKeyCode::kCtrl)));
    updateMenuTreeShortcuts(manager, *menu);
    EXPECT_EQ(gmstShortcutOf(findInner).character, 'F');
    ASSERT_TRUE(manager.removeKeyCommands("Edit", "Find"));
    ASSERT_TRUE(manager.addKeyCommand("Tools", "Plain", UKeyCode('f', 0, UKeyCode::kCtrl)));
    updateMenuTreeShortcuts(manager, *menu);
    EXPECT_FALSE(gmstShortcutOf(findInner).present);
    EXPECT_EQ(gmstShortcutOf(plainInner).character, 'F');
}
