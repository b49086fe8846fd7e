#pragma once
// The shortcuts menus show beside their command entries, kept in step with the command
// manager's key bindings: GCommandManager::updateMenuShortcuts walks every menu bar of
// the program with updateMenuTreeShortcuts, GCommandManager::updateMenuShortcut every
// menu bar with updateMenuTreeShortcut.
//
// Threading: the user-interface thread only, like menus and the command manager.

class GCommand;
class GCommandManager;
class UKeyCode;
class UMenu;

// Every item of the menu and its submenus whose target is a GCommand shows the key of
// that command's last binding in the manager (a lower-case letter shown upper-case);
// an item whose command has no binding shows none.
void updateMenuTreeShortcuts(const GCommandManager& manager, UMenu& menu);

// Every item of the menu and its submenus whose target is that command shows the key
// (a lower-case letter shown upper-case). Nothing for a null command.
void updateMenuTreeShortcut(UMenu& menu, const GCommand* command, const UKeyCode& key);
