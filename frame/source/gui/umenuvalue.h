#pragma once
// UMenuValue: an integer value whose choices are the leaf items of a menu (the value of
// drop-down choice controls). In index mode the number is the flat index of the chosen
// leaf; in tag mode it is the chosen item's tag. The range follows the menu
// (updateRange); stepping skips separators; the text is the title of the current leaf.
//
// Values that fill their menu on demand (ports, buses, channels, presets) override
// rebuildMenu and clearMenu, which bracket every showing of the menu, so the menu may
// stay empty while it is closed.
//
// The value holds one reference to its menu; copies share the menu, each with a
// reference of its own. Offered to components as Krelthorn::IOptionMenu besides the
// value interfaces.
//
// Threading: the user-interface thread only, like every value and menu.

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/base/ioptionmenu.h"
#include "frame/source/base/point.h"
#include "frame/source/gui/uintvalue.h"

class UMenu;
class UMenuItem;

class UMenuValue : public UIntValue, public Krelthorn::IOptionMenu {
    CM_DECLARE_CLASS(UMenuValue, UIntValue)
public:
    // Mode flags.
    static constexpr std::uint32_t kTagMode = 0x1;
    // The text of a value that matches no leaf, or matches a separator.
    static constexpr const char* kNoChoiceText = " - ";

    // Range 0..1 at first; the menu given gains a reference (null: a new empty menu),
    // gets kFixedMnemonic, and the range follows it. Null makes an index-mode value over
    // an empty menu (the class record's form).
    explicit UMenuValue(UMenu* menu = nullptr, bool tagMode = false);
    // The integer value part and the mode flags; the menu is shared, with a reference of
    // the copy's own.
    UMenuValue(const UMenuValue& other);
    UMenuValue& operator=(const UMenuValue&) = delete;
    // Releases the menu.
    ~UMenuValue() override;

    // --- Krelthorn::FUnknown (shared by the object and its interfaces) ---
    // IOptionMenu besides the value interfaces, with a reference added.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- UValue ---
    // Tag mode: unchanged (a tag need not lie between its neighbours); otherwise limited
    // to the range.
    std::int32_t constrain(std::int32_t number) const override;
    // One leaf back or forward, over separators, set with an edit. Nothing when the
    // current number names no leaf or the step would leave the menu.
    void decrement() override;
    void increment() override;
    // The current leaf's title; " - " when there is none or it is a separator.
    void toString(Krelthorn::String& out) const override;

    // --- the menu ---
    // Fills the menu before it is shown; nothing here.
    virtual void rebuildMenu() {}
    // Empties the menu after it was shown; nothing here.
    virtual void clearMenu() {}
    // Tag mode: the smallest and largest tag among all leaves (0 and 0 without leaves).
    // Index mode: 0 to the number of leaves minus 1 (-1 without menu).
    void updateRange();
    // No reference added.
    UMenu* getMenu() const noexcept { return menu; }
    bool isTagMode() const noexcept { return (modeFlags & kTagMode) != 0; }
    // Only the mode; the range stays until updateRange.
    void setTagMode(bool on) noexcept;
    // The flat leaf index of the leaf the current number names; -1 when none does.
    std::int32_t currentLeafIndex() const;

    // Shows a menu of any integer value's choices at the screen point. A menu value
    // shows its own menu (rebuilt before, cleared after), with the current leaf checked
    // and, in tag mode, its tag preselected; any other value a temporary menu with one
    // entry per number of its range (the value's text for it as title, the number as
    // tag; the current one checked and preselected). `noCheck` marks nothing;
    // `styleMark` gives the temporary menu kOptionMenuStyle. A choice is set inside an
    // edit gesture: the chosen tag in tag mode, else the minimum plus the leaf index.
    // Answers the chosen leaf index, -1 when nothing was chosen.
    static std::int32_t popupForValue(const Krelthorn::Point& where, UValue* value,
                                      bool styleMark, bool noCheck);

    // --- Krelthorn::IOptionMenu ---
    Krelthorn::tresult setOptionTagMode(bool tagMode) noexcept override;
    bool isOptionTagMode() noexcept override { return isTagMode(); }
    Krelthorn::IMenu* getOptionMenu() noexcept override;
    Krelthorn::tresult updateOptionRange() noexcept override;
    Krelthorn::tresult rebuildOptionMenu() noexcept override;

    Krelthorn::IOptionMenu* asOptionMenu() noexcept { return this; }

private:
    // The leaf the number names (tag mode: by tag; else at the index), null when none.
    UMenuItem* currentLeaf() const;
    // One leaf in the direction (-1 or 1), over separators, set with an edit.
    void stepLeaf(std::int32_t direction);

    UMenu* menu = nullptr;  // one reference
    std::uint32_t modeFlags = 0;
};

// The class id under which components ask the host for a menu value (index mode, over
// a new empty menu).
inline constexpr Krelthorn::TUID kUMenuValueClassUid =
    KRELTHORN_UID(0xE0E5C1CA, 0xD4464CE6, 0x9CCF0C6E, 0x7733239F);
