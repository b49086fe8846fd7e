// Shortcuts shown in menus follow the command manager's key bindings.
#include "frame/source/gui/gmenushortcuts.h"

#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/umenu.h"

namespace {

// Menus show letters in upper case; bindings keep them in lower case.
UKeyCode menuShortcutShown(const UKeyCode& key) {
    UKeyCode shown = key;
    shown.character = static_cast<Krelthorn::uint8>(
        Krelthorn::String::toUpperChar(static_cast<char>(key.character)));
    return shown;
}

// The command an item is bound to, null when its target is none.
GCommand* menuShortcutCommandOf(const UMenuItem* item) {
    CmObject* target = item->getTarget();
    return target && target->isA("GCommand") ? static_cast<GCommand*>(target) : nullptr;
}

// Calls `visit` for every item of the tree, submenus before their own items.
template <typename Visit>
void menuShortcutWalk(UMenu& menu, Visit& visit) {
    const Krelthorn::int32 count = menu.countItems();
    for (Krelthorn::int32 i = 0; i < count; ++i) {
        UMenuItem* item = menu.getItemAt(i);
        if (!item) continue;
        if (UMenu* sub = item->getSubMenu(); sub && sub != &menu) {
            menuShortcutWalk(*sub, visit);
        } else {
            visit(item);
        }
    }
}

// The menu bars of the application and of its windows. Neither the application object
// nor the desktop has a menu bar yet, so there is nothing to collect.
std::vector<UMenu*> menuShortcutMenuBars() { return {}; }

}  // namespace

void updateMenuTreeShortcuts(const GCommandManager& manager, UMenu& menu) {
    auto visit = [&manager](UMenuItem* item) {
        const GCommand* command = menuShortcutCommandOf(item);
        if (!command) return;
        // The bindings of one command lie in one run of the ordered array; the last of
        // the run is the one shown.
        CmLinkedList bindings;  // references only
        manager.findKeyCommands(command->getCategory().getText(), command->getName().getText(),
                                bindings);
        const Krelthorn::int32 count = bindings.getCount();
        if (count == 0) {
            item->setKeyCode(UKeyCode());
            return;
        }
        const auto* last = static_cast<const GKeyCommand*>(bindings.at(count - 1));
        item->setKeyCode(menuShortcutShown(last->getKey()));
    };
    menuShortcutWalk(menu, visit);
}

void updateMenuTreeShortcut(UMenu& menu, const GCommand* command, const UKeyCode& key) {
    if (!command) return;
    const UKeyCode shown = menuShortcutShown(key);
    auto visit = [command, &shown](UMenuItem* item) {
        if (item->getTarget() == command) item->setKeyCode(shown);
    };
    menuShortcutWalk(menu, visit);
}

void GCommandManager::updateMenuShortcuts() {
    for (UMenu* bar : menuShortcutMenuBars()) updateMenuTreeShortcuts(*this, *bar);
}

void GCommandManager::updateMenuShortcut(GCommand* command, const UKeyCode& key) {
    for (UMenu* bar : menuShortcutMenuBars()) updateMenuTreeShortcut(*bar, command, key);
}
