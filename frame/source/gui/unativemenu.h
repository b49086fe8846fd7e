#pragma once
// UNativeMenu: the system side of one shown menu or installed menu bar. The menu model
// (umenu.h) never touches the system's menus itself: while a menu is shown as a popup
// or installed in a menu bar it owns one native menu that mirrors its visible items,
// and pushes every change of an item into it at once.
//
// Native menus are made by the installed factory. Until the platform's menus exist the
// program installs none: a menu then gets no native side, and a popup answers that
// nothing was chosen. Tests install a recording factory.
//
// "Position" is the item's native position: the number of items before it in its holder
// that have a native entry; -1 means the end.
//
// Threading: the user-interface thread only.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/point.h"

class UMenu;
class UMenuItem;
class UWindow;

class UNativeMenu {
public:
    // What an entry update is about (updateItem).
    enum ChangeKind : Krelthorn::int32 {
        kChangeTitle = 0,
        kChangeEnabled = 1,
        kChangeChecked = 2,
        kChangeMnemonic = 3,
        kChangeKeyCode = 4,
        kChangeVisibility = 5,
    };

    // Destroys the native menu and every entry in it.
    virtual ~UNativeMenu() = default;

    // Makes this menu the menu bar of the window (null: the application's frame window).
    virtual bool install(UWindow* window) = 0;
    // Takes the menu bar away from the window.
    virtual bool uninstall(UWindow* window) = 0;
    // Redraws the window's menu bar.
    virtual void redraw(UWindow* window) = 0;
    // Brackets a bulk change of a menu bar: false before, true after.
    virtual void setUpdating(bool done) = 0;
    // Whether the system's handle is this menu's.
    virtual bool hasHandle(const void* handle) const = 0;
    // Inserts the item's entry at the position; `next` is the item after it that has an
    // entry, or null. True on success.
    virtual bool insertItem(UMenuItem* item, Krelthorn::int32 position, UMenuItem* next) = 0;
    // Removes the item's entry. True on success.
    virtual bool removeItem(UMenuItem* item, Krelthorn::int32 position) = 0;
    // Shows `menu` (the model this native menu mirrors) as a popup at the screen point
    // and answers the chosen item, null when nothing was chosen. Runs the system's modal
    // menu loop.
    virtual UMenuItem* trackPopup(UMenu* menu, const Krelthorn::Point& where) = 0;
    // Shows the entry as the default (bold) entry.
    virtual void setDefaultItem(UMenuItem* item, Krelthorn::int32 position) = 0;
    // The bar is blocked or unblocked; nothing by default.
    virtual void setBlocked(bool /*blocked*/) {}
    // Updates the entry in place for one change kind; false when the change needs a
    // remove and an insert (or the update failed).
    virtual bool updateItem(UMenuItem* item, Krelthorn::int32 changeKind) = 0;

protected:
    UNativeMenu() = default;
    UNativeMenu(const UNativeMenu&) = delete;
    UNativeMenu& operator=(const UNativeMenu&) = delete;
};

// Makes the native menus of the running program.
class UNativeMenuFactory {
public:
    // A new native popup menu (isBar false) or menu bar; null when none can be made.
    // The caller owns it.
    virtual UNativeMenu* createNativeMenu(bool isBar) = 0;

    // The installed factory, null when none is. Installing answers the previous one; the
    // factory is not owned and must outlive every native menu it made.
    static UNativeMenuFactory* install(UNativeMenuFactory* factory) noexcept;
    static UNativeMenuFactory* installed() noexcept;
    // The installed factory's new menu, null without a factory.
    static UNativeMenu* create(bool isBar);

protected:
    ~UNativeMenuFactory() = default;
};
