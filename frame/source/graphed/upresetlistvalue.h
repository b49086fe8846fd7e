#pragma once
// UPresetListValue: the value behind every preset menu. Its integer is the index of the
// selected preset within a whole preset-list tree (breadth-first: the root's own presets,
// then those of its sub-lists, level by level); setting it recalls that preset. After
// the presets, each hook adds a group of menu entries: a separator, then its entries.
// Storing, removing and renaming presets run through the value as well.
//
// How presets are made and applied depends on the mode:
// - object mode: a stored preset is a clone of the current settings object, and a
//   recalled preset replaces it in every preset pointer that points at it;
// - attributes mode: a stored preset is an attribute tree of the current object's
//   members, restored into it on recall;
// - storage mode: the owner's IPresetStorage makes and applies presets.
// In object and attributes mode the value is the client of its current pointer and
// follows edits of the current object: the index shows the preset of the root list
// that equals the current settings, or none.
//
// Ownership: the value holds one use of its root list (retainList / releaseList) and
// one reference to each hook (through its hook list). Owner, storage and name callback
// are borrowed and must outlive the value.
//
// Threading: the UI thread only; no locks.

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/graphed/fpresetpointer.h"
#include "frame/source/gui/uvalue.h"

class FPresetList;
class IPresetNameCallback;
class IPresetStorage;
class IPresetValueHook;
class UMenu;

namespace Krelthorn {
class IHostList;
}

class UPresetListValue : public UValue {
    CM_DECLARE_CLASS(UPresetListValue, UValue)
public:
    static constexpr std::int16_t kModeObject = 0;
    static constexpr std::int16_t kModeAttributes = 1;
    static constexpr std::int16_t kModeStorage = 2;

    // Storing makes the storage preset from the typed name (a CmString handed to
    // createPreset) instead of from the owner.
    static constexpr std::uint32_t kStoreFromName = 0x1000000;

    // Answers of checkPresetName besides a preset index.
    static constexpr Krelthorn::int32 kNameFree = -1;
    static constexpr Krelthorn::int32 kNameCancel = -2;
    static constexpr Krelthorn::int32 kNameAskAgain = -3;

    // Empty: index -1, no list, owner, storage or hooks (what the class record makes).
    UPresetListValue();
    // Storage mode: presets are made and applied by `storage` for `owner`. Takes a use
    // of the list.
    UPresetListValue(CmObject* owner, FPresetList* list, IPresetStorage* storage);
    // Object or attributes mode over the current settings object (may be null). The
    // index starts at the preset that equals the current object, without announcing it.
    UPresetListValue(CmObject* current, FPresetList* list, std::int16_t mode);
    // The same list (a use of its own), owner, storage, mode, index, name callback,
    // current object (with the copy as client) and hooks (references of its own).
    UPresetListValue(const UPresetListValue& other);
    UPresetListValue& operator=(const UPresetListValue&) = delete;
    // Ends the list use, drops every hook, then the current pointer.
    ~UPresetListValue() override;

    // --- UValue ---
    std::int32_t getInt() const override { return index; }
    // -1, or 0 while notification is switched off.
    std::int32_t getMin() const override;
    // The last preset index plus, per hook, its entries and a separator.
    std::int32_t getMax() const override;
    // Recalls the preset (also when it is the selected one already; only a new index is
    // announced) or performs a hook entry (the index stays). While notification is
    // switched off it only stores the number.
    void setInt(std::int32_t number) override;
    // "-", the preset's name ("Preset N" for an empty one) with "<sub-list> - " in front
    // when it lies in a sub-list, "~-~" for a hook separator, or a hook entry's title.
    void toString(Krelthorn::String& out) const override;
    // Typed text renames the selected preset (no announcement). kResultFalse when no
    // preset is selected, the list refuses or the name cannot name a preset.
    Krelthorn::tresult setText(const char* text) override;
    // "MenuSelect" sets the integer to its "Tag". Every message counts as handled (1).
    std::int32_t handleMessage(FMessage* message) override;
    // A change of the current object selects the root-list preset equal to it (or none).
    void update(CmObject* changedObject, std::int32_t message) override;

    // --- the value's own operations ---
    // Stores the current settings as a preset of the selected preset's list (the root
    // when none is selected), asking for a name. `prompt` is the dialog's message (null:
    // "Type In Preset Name"). False when nothing was stored.
    virtual bool storePreset(const char* prompt = nullptr);
    // Removes the selected preset (a fixed one stays) and selects none. False when none
    // was selected.
    virtual bool removePreset();
    // Asks for a new name of the selected, modifiable preset. False when nothing could
    // be renamed or the user cancelled; true also when the name stayed the same.
    virtual bool renamePreset();
    // Whether the selected preset is modifiable.
    virtual bool isCurrentModifiable();

    // Appends a hook (an object answering IPresetValueHook); the value keeps a reference.
    void addHook(Krelthorn::FUnknown* hook);
    // Applies the selected preset; false when the index names no preset or the preset
    // has no object (then "Preset is invalid!" shows and no preset stays selected).
    bool recallPreset();
    // Whether `name` may be stored into `list`: kNameFree, the index of a modifiable
    // preset of that name the user agreed to overwrite, kNameCancel, or kNameAskAgain.
    Krelthorn::int32 checkPresetName(FPresetList* list, const char* name, bool overwriteAllowed);

    // --- index helpers over a list tree ---
    static Krelthorn::int32 countAllPresets(FPresetList* root);
    // The value index of the first preset of `list` within the tree; -1 when absent.
    static Krelthorn::int32 listOffset(FPresetList* root, FPresetList* list);
    // The list holding the value index and the index within it; false when none does.
    static bool resolveIndex(Krelthorn::int32 valueIndex, FPresetList* root, FPresetList*& list,
                             Krelthorn::int32& indexInList);
    Krelthorn::int32 countAllPresets() const { return countAllPresets(list); }
    Krelthorn::int32 listOffset(FPresetList* sub) const { return listOffset(list, sub); }

    // Builds the menu of a list tree: sub-menus before each list's own presets, item tags
    // the value indexes, the item `checkedIndex` checked, no mnemonic letters. Appends
    // to `menu` (null: a new menu, the caller's reference); with `separatorFirst` a
    // separator goes in front of the first entry.
    static UMenu* buildPresetMenu(FPresetList* root, Krelthorn::int32 checkedIndex,
                                  CmObject* target, UMenu* menu, bool separatorFirst);
    // The menu of this value's list with its index checked and the value as target.
    UMenu* buildPresetMenu(UMenu* menu = nullptr, bool separatorFirst = false);

    // --- access ---
    FPresetList* getList() const noexcept { return list; }
    CmObject* getOwner() const noexcept { return owner; }
    IPresetStorage* getStorage() const noexcept { return storage; }
    std::int16_t getMode() const noexcept { return mode; }
    CmObject* getCurrentObject() const noexcept { return current.getObject(); }
    FPresetPointer& getCurrentPointer() noexcept { return current; }
    Krelthorn::int32 countHooks() const;
    IPresetNameCallback* getNameCallback() const noexcept { return nameCallback; }
    // Subclasses that supply names themselves set their own callback.
    void setNameCallback(IPresetNameCallback* callback) noexcept { nameCallback = callback; }

private:
    // Total entries of all hook groups (each hook's entries plus its separator).
    Krelthorn::int32 countHookEntries() const;
    // Finds the hook group holding `number` (at or past the presets): the hook's
    // interface (the caller's reference) and the entry within it (-1 the separator).
    struct HookSpot {
        HookSpot() = default;
        HookSpot(const HookSpot&) = delete;
        HookSpot& operator=(const HookSpot&) = delete;
        ~HookSpot();
        IPresetValueHook* hook = nullptr;  // one reference held
        Krelthorn::int32 entry = -1;
    };
    bool findHookSpot(Krelthorn::int32 number, HookSpot& spot) const;
    // Puts an object into `target` under `name`, replacing preset `replaced` (>= 0) only
    // once the new one is in. The list's ownership rules for the object apply. Answers
    // the new preset's index or -1 (the old preset then stays).
    static Krelthorn::int32 putPreset(FPresetList* target, CmObject* object, const char* name,
                                      Krelthorn::int32 replaced);
    // Shows the warning that `name` exists and is read only; 1 "OK", otherwise cancel.
    static Krelthorn::int32 warnReadOnly(const char* name);
    // Asks the user for a name; false on cancel.
    static bool askName(const char* message, const Krelthorn::String& proposal,
                        Krelthorn::String& name);
    // Whether another preset of `list` than `except` is named `name`.
    static Krelthorn::int32 findPresetNamed(FPresetList* list, const char* name,
                                            Krelthorn::int32 except = -1);
    void makeHookList();

    Krelthorn::int32 index = -1;
    std::int16_t mode = kModeObject;
    FPresetPointer current;
    CmObject* owner = nullptr;                  // borrowed
    FPresetList* list = nullptr;                // one use held
    IPresetStorage* storage = nullptr;          // borrowed
    Krelthorn::IHostList* hooks = nullptr;      // one reference held
    IPresetNameCallback* nameCallback = nullptr;  // borrowed
};
