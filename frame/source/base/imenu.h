#pragma once
// The program's menus as components see them: Krelthorn::IMenuItem (one entry),
// Krelthorn::IMenu (a menu: an entry that holds entries), Krelthorn::IMenuPopup (shows a
// menu as a popup) and Krelthorn::IMenuTarget, which a component implements to hear of
// choices and to decide whether its entries are enabled.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// References: items and menus handed out by these interfaces are borrowed (no reference
// added) and stay valid while the menu holds them. An item inserted into a menu hands
// its reference to the menu: the caller does not release it after a successful
// insertion. Texts handed out point into the item and stay valid until its title
// changes or it goes away. Texts are in the program's code page.
//
// Threading: the user-interface thread only.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IMenu;
class IMenuItem;

// Implemented by a component. Slot order after the three of FUnknown: select,
// canSelect.
class IMenuTarget : public FUnknown {
public:
    // The item was chosen.
    virtual tresult select(IMenuItem* item) = 0;
    // kResultOk enables the item, kNotImplemented leaves its state as it is, anything
    // else disables it.
    virtual tresult canSelect(IMenuItem* item) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x0D18777F, 0xC40640C2, 0xBB608174, 0xC44D3754);

protected:
    ~IMenuTarget() = default;
};

// One menu entry. Slot order after the three of FUnknown: getItemKind, getItemTitle,
// setItemTitle, getItemParent, getItemState, setItemState, getItemTag, setItemTag,
// setItemTarget, getItemTarget.
class IMenuItem : public FUnknown {
public:
    static constexpr int32 kKindPlain = 0;
    static constexpr int32 kKindSubMenu = 1;
    static constexpr int32 kKindSeparator = 2;
    static constexpr int32 kStateEnabled = 1;
    static constexpr int32 kStateChecked = 2;

    virtual int32 getItemKind() = 0;
    // Never null: "" when the item has no title.
    virtual const char* getItemTitle() = 0;
    virtual tresult setItemTitle(const char* title) = 0;
    // The menu holding the item, null when it is not held by a menu.
    virtual IMenu* getItemParent() = 0;
    // kStateEnabled | kStateChecked.
    virtual int32 getItemState() = 0;
    virtual tresult setItemState(int32 state) = 0;
    // 0 for plain items and menus.
    virtual int32 getItemTag() = 0;
    // Ignored by plain items and menus.
    virtual tresult setItemTag(int32 tag) = 0;
    // The item keeps a reference to the target until it is replaced or the item goes;
    // null clears the target.
    virtual tresult setItemTarget(IMenuTarget* target) = 0;
    // The target set through setItemTarget, null otherwise; no reference added.
    virtual IMenuTarget* getItemTarget() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xD073DB1B, 0xB9B8425F, 0xAB7E9098, 0xD8600CE8);

protected:
    ~IMenuItem() = default;
};

// A menu. Slot order after the three of FUnknown: insertMenuItem, addCommandMenuItem,
// removeMenuItem, removeAllMenuItems, findMenuItemByTag, countMenuItems, getMenuItemAt,
// countMenuLeaves, getMenuLeafAt, getMenuLeafIndex.
//
// Only the program's own items can be inserted or removed: anything else answers
// kInvalidArgument.
class IMenu : public FUnknown {
public:
    // A negative index appends; null inserts a separator. kInvalidArgument as well for
    // an item that is already held by a menu and for a menu that would end up inside
    // itself.
    virtual tresult insertMenuItem(IMenuItem* item, int32 index) = 0;
    // An item bound to the command of the command manager (made when missing); null when
    // there is no such command.
    virtual IMenuItem* addCommandMenuItem(const char* category, const char* name,
                                          int32 index) = 0;
    // The menu releases its reference to the item.
    virtual tresult removeMenuItem(IMenuItem* item) = 0;
    virtual tresult removeAllMenuItems() = 0;
    // The menu's own items first, then its submenus depth-first; never a separator.
    virtual IMenuItem* findMenuItemByTag(int32 tag) = 0;
    virtual int32 countMenuItems() = 0;
    virtual IMenuItem* getMenuItemAt(int32 index) = 0;
    // Leaves are items without submenu, counted through the whole tree.
    virtual int32 countMenuLeaves() = 0;
    virtual IMenuItem* getMenuLeafAt(int32 index) = 0;
    // -1 when the item is no leaf of this menu's tree.
    virtual int32 getMenuLeafIndex(IMenuItem* item) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x1E6367E5, 0x94694528, 0xBC203A05, 0xCEED8C2A);

protected:
    ~IMenu() = default;
};

// Offered by every menu. Slot order after the three of FUnknown: popupMenu.
class IMenuPopup : public FUnknown {
public:
    // Shows the menu at the screen point; checkIndex (-1: none) checks that item first,
    // preselectTag (kNoPreselect: none) marks the entry leading to that tag. kResultOk
    // and the chosen item's tag in *tag (when given) after a choice, kResultFalse
    // otherwise.
    virtual tresult popupMenu(int32 x, int32 y, int32 checkIndex, int32* tag,
                              int32 preselectTag) = 0;

    static constexpr int32 kNoPreselect = -99999999;

    static constexpr TUID iid = KRELTHORN_UID(0xA0D6298E, 0xC4BF4F81, 0xBD9563C4, 0xBC85CB4E);

protected:
    ~IMenuPopup() = default;
};

}  // namespace Krelthorn
