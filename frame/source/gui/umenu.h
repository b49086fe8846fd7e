#pragma once
// The menu model: UMenuItem is one entry, UMenu an entry that holds an ordered list of
// entries (a menu inserted into another menu is a submenu). Every menu of the program is
// built from them: the menus of the menu bar, context menus, the popups of option menus
// and menus that components build through Krelthorn::IMenu.
//
// The model lives on its own; a native menu (unativemenu.h) exists only while a menu
// is shown or installed in a menu bar, and every change of a title, state, mnemonic, key
// code or visibility is pushed into the native entry at once. Choosing an entry sends
// "MenuSelect" to the entry's target; before a menu opens, each target is asked with
// "MenuCanSelect" whether its entry is enabled.
//
// Ownership: a menu holds one reference to each of its items and releases it when the
// item is removed or the menu goes away. An item's parent is not owned. Copies (clone)
// take their own references: a copied menu holds copies of the items, every copy draws a
// command id of its own, and a copy starts without parent and without native menu.
//
// Command ids: every item draws one from a program-wide set when it is made (the lowest
// free id from 100 on) and gives it back when it goes; the native menu reports choices
// by it.
//
// Threading: the user-interface thread only. Only the reference count may change
// elsewhere.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/imenu.h"
#include "frame/source/base/point.h"
#include "frame/source/gui/ukeycode.h"
#include "frame/source/gui/unativemenu.h"

class UMenu;
class UMenuItem;

// What holds menu items: a menu, and the menu bar. An item reaches its holder's native
// menu and installation step through it.
class UMenuHolder {
public:
    // The holder's native menu (a menu's popup, a bar's native bar); null while it has
    // none.
    virtual UNativeMenu* getHolderNative() const noexcept = 0;
    // Gives the held item a native entry (install) or takes it away.
    virtual void installItem(UMenuItem* item, bool install) = 0;
    // The holder as a menu, null for the menu bar.
    virtual UMenu* asMenu() noexcept { return nullptr; }
    virtual bool isMenuBar() const noexcept { return false; }
    // Redraws what shows the holder (the menu bar); nothing by default.
    virtual void redrawHolder() {}

protected:
    ~UMenuHolder() = default;
};

class UMenuItem : public CmObject, public Krelthorn::IMenuItem {
    CM_DECLARE_ABSTRACT_CLASS(UMenuItem, CmObject)
public:
    // Item flags.
    static constexpr std::uint32_t kEnabled = 0x1;
    static constexpr std::uint32_t kChecked = 0x2;
    static constexpr std::uint32_t kOptionMenuStyle = 0x4;  // not read by the menus
    static constexpr std::uint32_t kHidden = 0x8;
    // Set by the menu bar: a disable request wins over kStaysEnabled, and a menu with it
    // is not selectable.
    static constexpr std::uint32_t kBlocked = 0x10;
    static constexpr std::uint32_t kHasNative = 0x20;
    static constexpr std::uint32_t kFixedState = 0x40;
    static constexpr std::uint32_t kStaysEnabled = 0x80;
    static constexpr std::uint32_t kNoTidy = 0x100;
    static constexpr std::uint32_t kVisibilityLocked = 0x200;
    static constexpr std::uint32_t kFixedMnemonic = 0x400;
    static constexpr std::uint32_t kOwnsTarget = 0x800;
    static constexpr std::uint32_t kOwnerDrawn = 0x1000;

    static constexpr const char* kSeparatorTitle = "~-~";
    // Longer titles are cut to kTitleCut characters followed by "...".
    static constexpr Krelthorn::int32 kTitleLimit = 100;
    static constexpr Krelthorn::int32 kTitleCut = 96;
    // The first command id of the program-wide set.
    static constexpr Krelthorn::int32 kFirstCommandId = 100;

    // Flags | kEnabled; the title goes through setTitle; the icon gains a reference.
    UMenuItem(const char* title, std::uint32_t flags, CmObject* icon);
    // Texts, mnemonic, flags and icon (with a reference of its own); a command id of its
    // own, no parent and no native entry.
    UMenuItem(const UMenuItem& other);
    UMenuItem& operator=(const UMenuItem&) = delete;
    // Releases the icon and gives the command id back.
    ~UMenuItem() override;

    // IMenuItem::iid with a reference added; everything else as the root object.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- the item's own operations, in this order ---
    virtual bool isSeparator() const { return false; }
    // The menu behind the entry; null for a plain item.
    virtual UMenu* getSubMenu() { return nullptr; }
    // Bit kEnabled follows `enabled`, except that with kStaysEnabled and without
    // kBlocked a disable request is ignored.
    virtual void setEnabled(bool enabled);
    virtual void setChecked(bool /*checked*/) {}
    virtual CmObject* getIcon() const { return icon; }
    // Refused by plain items and menus.
    virtual bool setTarget(CmObject* /*target*/, bool /*owned*/) { return false; }
    virtual CmObject* getTarget() const { return nullptr; }
    virtual void setKeyCode(const UKeyCode& /*key*/) {}
    // False when the item has no key code.
    virtual bool getKeyCode(UKeyCode& /*out*/) const { return false; }
    // Whether the item is enabled now (asked before its menu opens).
    virtual bool queryEnabled() = 0;
    // The item was chosen: tells its target. True.
    virtual bool select() { return false; }
    // Builds or drops the item's own native side (a submenu's popup).
    virtual void attachNative() = 0;
    virtual void detachNative() = 0;

    // --- texts ---
    const FString& getTitle() const noexcept { return title; }
    // Nothing when equal (default comparison); stores the text, cut to 96 characters and
    // "..." when longer than 100, and updates the native entry. Null reads as "".
    void setTitle(const char* text);
    const FString& getName() const noexcept { return name; }
    void setName(const char* text);
    // What the native menu shows: the title with the mnemonic marked ("&" before its
    // first occurrence; "(&X)" appended for Japanese, Chinese and Korean) unless the
    // parent menu has kFixedMnemonic, then a tab and the key code's text when there is
    // one.
    void getDisplayText(Krelthorn::String& out) const;
    // The names from the outermost menu down to this item, joined by "/"; empty names
    // are filled first (the source text of the translated title, else the title). True,
    // and "/MainMenu/" in front, when the outermost menu is held by the menu bar.
    bool getPath(Krelthorn::String& out);

    char16_t getMnemonic() const noexcept { return mnemonic; }
    // Nothing under kFixedMnemonic or when unchanged; else stores it and updates the
    // native entry.
    void setMnemonic(char16_t character);

    // --- flags and state ---
    std::uint32_t getFlags() const noexcept { return flags; }
    bool hasFlags(std::uint32_t mask) const noexcept { return (flags & mask) == mask; }
    // Sets or clears bits without telling anybody (for holders and subclasses).
    void changeFlags(std::uint32_t mask, bool on) noexcept {
        flags = on ? (flags | mask) : (flags & ~mask);
    }
    bool isEnabled() const noexcept { return (flags & kEnabled) != 0; }
    bool isChecked() const noexcept { return (flags & kChecked) != 0; }
    bool isHidden() const noexcept { return (flags & kHidden) != 0; }
    bool hasNativeEntry() const noexcept { return (flags & kHasNative) != 0; }
    // Nothing under kVisibilityLocked or when unchanged. A shown holder removes the
    // entry of an item being hidden and inserts the entry of one being shown, unless
    // its native menu changes the visibility in place.
    void setHidden(bool hidden);
    // Unchecks every item of the parent menu, then checks this one.
    void checkExclusively();

    Krelthorn::int32 getCommandId() const noexcept { return commandId; }

    // --- holder ---
    UMenuHolder* getParent() const noexcept { return parent; }
    // Set by the holder that takes the item in; not owned.
    void setParent(UMenuHolder* holder) noexcept { parent = holder; }
    // The parent when it is a menu, else null.
    UMenu* getParentMenu() const noexcept;
    // The index in the parent menu, -1 when the parent is no menu.
    Krelthorn::int32 getIndex() const;

    // The program's item behind an interface pointer, null for anything else (a
    // component's own implementation included). No reference added.
    static UMenuItem* fromInterface(Krelthorn::FUnknown* unknown);
    Krelthorn::IMenuItem* asInterface() noexcept { return this; }

    // --- Krelthorn::IMenuItem ---
    Krelthorn::int32 getItemKind() noexcept override;
    const char* getItemTitle() noexcept override;
    Krelthorn::tresult setItemTitle(const char* text) noexcept override;
    Krelthorn::IMenu* getItemParent() noexcept override;
    Krelthorn::int32 getItemState() noexcept override;
    Krelthorn::tresult setItemState(Krelthorn::int32 state) noexcept override;
    Krelthorn::int32 getItemTag() noexcept override { return 0; }
    Krelthorn::tresult setItemTag(Krelthorn::int32 /*tag*/) noexcept override {
        return Krelthorn::kResultOk;
    }
    // A component's target is wrapped in a UPluginMenuTarget that the item owns; null
    // clears the target. kResultFalse when the item takes no target.
    Krelthorn::tresult setItemTarget(Krelthorn::IMenuTarget* target) noexcept override;
    Krelthorn::IMenuTarget* getItemTarget() noexcept override;

protected:
    // Asks the holder's native menu to update this item's entry; true when done. Only
    // while the item has a native entry. A menu bar holder is redrawn after success.
    bool updateNative(Krelthorn::int32 changeKind);

private:
    // Cuts a long title.
    void limitTitle();

    FString title;
    FString name;
    char16_t mnemonic = 0;
    std::uint32_t flags = 0;
    Krelthorn::int32 commandId = -1;
    UMenuHolder* parent = nullptr;
    CmObject* icon = nullptr;
};

class UMenu : public UMenuItem,
              public UMenuHolder,
              public Krelthorn::IMenu,
              public Krelthorn::IMenuPopup {
    CM_DECLARE_CLASS(UMenu, UMenuItem)
public:
    static constexpr Krelthorn::int32 kNoPreselect = Krelthorn::IMenuPopup::kNoPreselect;

    // Untitled, enabled, empty.
    UMenu() : UMenu(nullptr, 0, nullptr) {}
    // Flags | kEnabled; the icon gains a reference; no native popup.
    explicit UMenu(const char* title, std::uint32_t flags = 0, CmObject* icon = nullptr);
    // The same, then a command item (tag 0, no target, no icon) for every text of the
    // null-terminated list.
    UMenu(const char* title, const char* const* texts, std::uint32_t flags = 0,
          CmObject* icon = nullptr);
    // The item part as UMenuItem's copy, and a copy of every item (not the items
    // themselves); no native popup.
    UMenu(const UMenu& other);
    UMenu& operator=(const UMenu&) = delete;
    // Drops the native popup, then releases every item.
    ~UMenu() override;

    // IMenuItem, IMenu and IMenuPopup with a reference added.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- UMenuItem ---
    UMenu* getSubMenu() override { return this; }
    // updateStates.
    bool queryEnabled() override { return updateStates(); }
    // Builds the native popup with an entry for every item that is not hidden (submenus
    // build theirs first); nothing when it exists or no native menu can be made.
    void attachNative() override;
    // Drops the native popup and every item's native side.
    void detachNative() override;

    // --- UMenuHolder ---
    UNativeMenu* getHolderNative() const noexcept override { return nativePopup; }
    // Nothing without native popup. Installing assigns mnemonics, builds the item's
    // native side and inserts its entry; removing takes the entry out (only when it has
    // one) and drops the item's native side.
    void installItem(UMenuItem* item, bool install) override;
    UMenu* asMenu() noexcept override { return this; }

    // --- building ---
    // A new command item appended (addNewItem) or inserted at the index (negative
    // appends); the menu owns it. Null, and nothing made, for a null title.
    UMenuItem* addNewItem(const char* title, Krelthorn::int32 tag = 0, CmObject* target = nullptr,
                          CmObject* icon = nullptr, std::uint32_t flags = 0);
    UMenuItem* insertNewItem(Krelthorn::int32 index, const char* title, Krelthorn::int32 tag = 0,
                             CmObject* target = nullptr, CmObject* icon = nullptr,
                             std::uint32_t flags = 0);
    // An item bound to the command manager's command (made when missing): the command is
    // its target (not owned), its display text the title when none is given, its first
    // key the key code. Hidden when the command may be hidden and is not visible; a
    // command that may not be hidden locks the item's visibility. Inserted at the index
    // (negative appends). Null, and nothing inserted, without a command manager or
    // when it gives no command.
    UMenuItem* addCommandItem(const char* category, const char* name, const char* title = nullptr,
                              Krelthorn::int32 index = -1, Krelthorn::int32 tag = 0,
                              CmObject* icon = nullptr);
    // insertItem(item, -1).
    UMenuItem* addItem(UMenuItem* item) { return insertItem(item, -1); }
    // Takes over the caller's reference and answers the item. A negative index (or one
    // past the end) appends. A submenu takes this menu's kFixedMnemonic. While the menu
    // is shown an item that is not hidden gets its native entry. Null, with the caller
    // keeping its reference, for null, an item that has a holder already, and a menu
    // that would end up inside itself.
    UMenuItem* insertItem(UMenuItem* item, Krelthorn::int32 index);
    // Takes the native entry out, then the item, releasing it. True.
    bool removeItem(UMenuItem* item);
    bool removeAllItems();

    // --- look-ups: null or -1 when nothing matches ---
    UMenuItem* getItemAt(Krelthorn::int32 index) const;
    Krelthorn::int32 indexOfItem(const UMenuItem* item) const;
    Krelthorn::int32 countItems() const noexcept { return items.getCount(); }
    // The items, in order; the menu owns them.
    const CmArray& getItemList() const noexcept { return items; }
    // By name, case-insensitive.
    UMenuItem* findItemByName(const char* text) const;
    // By title, default comparison.
    UMenuItem* findItemByTitle(const char* text) const;
    // The own items first, then the submenus depth-first; never a separator.
    UMenuItem* findItemByTag(Krelthorn::int32 tag);
    UMenuItem* findItemByCommandId(Krelthorn::int32 id);
    // As findItemByCommandId, but hidden items and their subtrees are skipped, submenu
    // entries never match, and only notification code 0 matches.
    UMenuItem* findVisibleByCommandId(Krelthorn::int32 notificationCode, Krelthorn::int32 id);
    // Leaves are items without submenu; the whole tree counts, depth-first.
    Krelthorn::int32 countLeaves();
    UMenuItem* getLeafAt(Krelthorn::int32 index);
    Krelthorn::int32 getLeafIndex(const UMenuItem* item);
    // Every item at every depth, submenus included.
    Krelthorn::int32 countAllItems();
    // Leaves without kHidden, through every submenu.
    Krelthorn::int32 countVisibleLeaves();
    // Whether the item is this menu or lies anywhere in its tree.
    bool containsInTree(const UMenuItem* item);

    // --- native side ---
    bool hasNativePopup() const noexcept { return nativePopup != nullptr; }
    UNativeMenu* getNativePopup() const noexcept { return nativePopup; }
    // Items before this one that have a native entry; -1 when it is not an item here.
    Krelthorn::int32 getNativePosition(const UMenuItem* item) const;

    // --- behaviour ---
    // Asks every item (submenus recursively) whether it is enabled and sets its state;
    // a submenu that answers false keeps its state. Unless held by the menu bar, the
    // menu is enabled exactly when it has items. Answers the menu's enabled bit; false
    // at once under kBlocked, the stored bit under kFixedState.
    bool updateStates();
    // Hides leading, doubled and trailing separators and empty submenus, and shows
    // separators again that separate visible items. False at once under kNoTidy.
    bool tidy();
    // Gives every item the first unused letter of its title as mnemonic.
    void assignMnemonics();
    // Selects the first item (submenus searched when the item has no key code) whose key
    // code matches; false when none does.
    bool selectByKeyCode(const UKeyCode& key);
    // Shows the menu as a popup. checkIndex (-1: none) checks that item first;
    // preselectTag (kNoPreselect: none) marks the entries leading to that tag as
    // default entries. After a choice: the tag goes to *outTag, the item to *outItem
    // when given (otherwise it is selected), and the answer is its leaf index. -1, with
    // the outputs untouched, when nothing was chosen, the menu is empty or no native
    // menu can be made.
    Krelthorn::int32 popup(const Krelthorn::Point& where, Krelthorn::int32 checkIndex = -1,
                           Krelthorn::int32* outTag = nullptr,
                           Krelthorn::int32 preselectTag = kNoPreselect,
                           UMenuItem** outItem = nullptr);
    // Whether a popup menu is open (the menu-tracking state).
    static bool isTracking() noexcept;

    static UMenu* fromInterface(Krelthorn::FUnknown* unknown);
    Krelthorn::IMenu* asMenuInterface() noexcept { return this; }

    // --- Krelthorn::IMenu ---
    Krelthorn::tresult insertMenuItem(Krelthorn::IMenuItem* item,
                                      Krelthorn::int32 index) noexcept override;
    Krelthorn::IMenuItem* addCommandMenuItem(const char* category, const char* name,
                                             Krelthorn::int32 index) noexcept override;
    Krelthorn::tresult removeMenuItem(Krelthorn::IMenuItem* item) noexcept override;
    Krelthorn::tresult removeAllMenuItems() noexcept override;
    Krelthorn::IMenuItem* findMenuItemByTag(Krelthorn::int32 tag) noexcept override;
    Krelthorn::int32 countMenuItems() noexcept override;
    Krelthorn::IMenuItem* getMenuItemAt(Krelthorn::int32 index) noexcept override;
    Krelthorn::int32 countMenuLeaves() noexcept override;
    Krelthorn::IMenuItem* getMenuLeafAt(Krelthorn::int32 index) noexcept override;
    Krelthorn::int32 getMenuLeafIndex(Krelthorn::IMenuItem* item) noexcept override;

    // --- Krelthorn::IMenuPopup ---
    Krelthorn::tresult popupMenu(Krelthorn::int32 x, Krelthorn::int32 y,
                                 Krelthorn::int32 checkIndex, Krelthorn::int32* tag,
                                 Krelthorn::int32 preselectTag) noexcept override;

private:
    // The next item after `item` that has a native entry, or null.
    UMenuItem* nextNativeItem(const UMenuItem* item) const;
    // Depth-first leaf walk shared by getLeafAt and getLeafIndex.
    UMenuItem* leafAt(Krelthorn::int32& remaining);
    bool leafIndex(const UMenuItem* item, Krelthorn::int32& index);

    UNativeMenu* nativePopup = nullptr;  // owned
    CmArray items{10, 5};                // one reference per item, released by the menu
};

// The "Window" menu of the menu bar: a menu that also keeps the windows that found no
// room for an entry, and where its window entries start. It answers the class tests as
// "UMenu" and has no class record of its own; a clone is a plain UMenu copy.
class UWindowMenu : public UMenu {
public:
    explicit UWindowMenu(const char* title, std::uint32_t flags = 0) : UMenu(title, flags) {
        overflowWindows.setOwnership(kCmOwning);
    }
    UWindowMenu(const UWindowMenu&) = delete;
    UWindowMenu& operator=(const UWindowMenu&) = delete;
    // The overflow list releases its windows when they leave it or it goes.
    ~UWindowMenu() override = default;

    CmObject* clone() const override { return new UMenu(static_cast<const UMenu&>(*this)); }

    // Windows without an entry, each with a reference the list owns.
    CmLinkedList& getOverflowWindows() noexcept { return overflowWindows; }
    Krelthorn::int32 getFirstWindowEntry() const noexcept { return firstWindowEntry; }
    void setFirstWindowEntry(Krelthorn::int32 index) noexcept { firstWindowEntry = index; }

private:
    CmLinkedList overflowWindows;
    Krelthorn::int32 firstWindowEntry = 0;
};

// Makes the command item every menu-building operation creates: a UCommandMenuItem with
// the title, tag, target (owned when flags has kOwnsTarget), icon and flags | kEnabled.
// The caller gets the creation reference.
UMenuItem* newCommandMenuItem(const char* title, Krelthorn::int32 tag, CmObject* target,
                              CmObject* icon, std::uint32_t flags);
