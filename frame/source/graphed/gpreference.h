#pragma once
// Preference entries: the model object behind one setting of the program's preferences.
// An entry knows its displayed name (the model name), the group that orders it on its
// folder's page, where the defaults pool keeps its value between runs, and how it stores
// itself into and restores itself from an attribute node (preference presets).
//
// GPreference is the base that other subsystems derive whole pages of their own from;
// GPreferenceValue binds an entry to an interface value in one of eight presentation
// types; GPrefBoolValue mirrors a flag byte of the program; GPathPreference edits a
// folder path.
//
// The editing cycle (createEditView, resetToDefault, applyEdit, finishEdit) is driven by
// the preference editor: between createEditView and finishEdit a GPreferenceValue holds an
// edit copy of its live value, so that the editor can be cancelled. The controls
// themselves belong to the widget set, which does not exist yet: createEditView prepares
// the edit copy and answers no view.
//
// Ownership: an entry holds one reference on each of its values (and on the live path);
// values given by the creator are taken over. The preference tree owns each entry after
// insertion. Values point back to the entry as their (unowned) target; the entry detaches
// itself from every value it still points at before releasing them.
//
// Threading: UI thread only, like the values and the defaults pool.

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/gui/gmodel.h"
#include "frame/source/storage/fnpath.h"

class FAttributes;
class FDefaults;
class URect;
class UValue;
class UView;

class GPreference : public GModel {
    CM_DECLARE_CLASS(GPreference, GModel)
public:
    explicit GPreference(const char* name = nullptr);
    GPreference(const GPreference& other);
    ~GPreference() override;

    // --- the entry's operations (base behaviour: nothing, no view, not a page entry) ---
    virtual void resetToDefault();
    virtual void applyEdit();
    // The control the editor shows in `frame`; null when there is none (always, until
    // the widget set exists).
    virtual UView* createEditView(const URect& frame);
    virtual void finishEdit();
    // True: the entry is shown on its folder's page instead of with a page of its own.
    virtual bool isPageEntry() const;
    virtual void setGroup(const char* text);
    virtual const FString& getGroup() const;
    // Stores both texts; kinds with a value then write it as the key's initial value.
    virtual void setDefaultsLocation(const char* section, const char* key);
    // Section followed by key, without separator; false (out untouched) for an empty key.
    virtual bool getStorageKey(FString& out) const;
    // Empty section, the key as given: the entry takes part in presets only.
    virtual void setStorageKey(const char* key);
    virtual void saveToDefaults();
    virtual void loadFromDefaults();

    const FString& getDefaultsSection() const noexcept { return defaultsSection; }
    const FString& getDefaultsKey() const noexcept { return defaultsKey; }
    // Set by the editor when it built a view, and by a preset that restored the entry.
    bool isTouched() const noexcept { return touched != 0; }
    void setTouched(bool on) noexcept { touched = on ? 1 : 0; }

protected:
    // The pool section that keeps the value: null when the section name or the key is
    // empty, or when the pool gives no section (disabled). Made when missing.
    FDefaults* getDefaults() const;

    FString group;
    FString defaultsSection;
    FString defaultsKey;
    std::uint8_t touched = 0;
};

class GPreferenceValue : public GPreference {
    CM_DECLARE_CLASS(GPreferenceValue, GPreference)
public:
    // Mode 0: read the program's state into the value; mode 1: carry the value into the
    // program. The value's tag tells which setting is meant.
    using InitFunction = void (*)(UValue* value, std::int32_t mode);
    static constexpr std::int32_t kModeRead = 0;
    static constexpr std::int32_t kModeApply = 1;

    // Presentation types.
    static constexpr std::int32_t kTypeOnOff = 0;
    static constexpr std::int32_t kTypeText = 1;
    static constexpr std::int32_t kTypeChoice = 2;
    static constexpr std::int32_t kTypeNumber = 3;
    static constexpr std::int32_t kTypeSliderLimits = 4;
    static constexpr std::int32_t kTypeSliderNumber = 5;
    static constexpr std::int32_t kTypeOnOffImmediate = 6;
    static constexpr std::int32_t kTypeMaskedText = 7;

    // Tags under which the entry hears of its snapshot and its edit copy.
    static constexpr std::int32_t kSnapshotTag = 10000;
    static constexpr std::int32_t kEditCopyTag = 20000;

    // Takes over the caller's reference on `value`; without one, a value is made by type
    // (on/off, a text holding the name, or an integer 0..1000). The snapshot is a clone
    // of the live value.
    explicit GPreferenceValue(std::int32_t type = kTypeOnOff, const char* name = nullptr,
                              UValue* value = nullptr);
    // As above; with a callback the entry becomes the live value's target under `tag`
    // and the callback reads the program's state (mode 0) before the snapshot is taken.
    GPreferenceValue(std::int32_t type, const char* name, InitFunction callback,
                     std::int32_t tag, UValue* value = nullptr);
    // Clones of the live value and the snapshot, attached to the copy; no edit copy.
    GPreferenceValue(const GPreferenceValue& other);
    ~GPreferenceValue() override;

    // Sets the callback afterwards; a non-null one is attached and reads at once.
    void setCallback(InitFunction function, std::int32_t tag);
    InitFunction getCallback() const noexcept { return callback; }
    void setUnit(const char* text);
    const FString& getUnit() const noexcept { return unit; }
    // Set by the preference tree for on/off and choice entries.
    void setCommandName(const char* text);
    const FString& getCommandName() const noexcept { return commandName; }
    std::int32_t getType() const noexcept { return type; }

    // The value the program works with, the snapshot taken at construction, and the
    // edit copy (null outside the editing cycle). No reference added.
    UValue* getValue() const noexcept { return liveValue; }
    UValue* getDefaultValue() const noexcept { return defaultValue; }
    UValue* getEditValue() const noexcept { return editValue; }

    // On/off and choice entries outside the editor: at the maximum back to the minimum,
    // else one step up (as an edit, so the program hears of it). Answers the new
    // integer; -1, changing nothing, while an edit copy exists or for other types.
    std::int32_t toggle();

    // Width of a field's value part: 80 pixels, 120 for Japanese, Chinese and Korean.
    static std::int32_t getBaseWidth() noexcept;
    static std::int32_t baseWidthFor(const char* languageCode) noexcept;
    static void setBaseWidth(std::int32_t width) noexcept;

    // --- CmObject ---
    // Change reports (message 1) of the snapshot, the live value and the edit copy.
    void update(CmObject* changedObject, std::int32_t message) override;
    // The edit copy while it exists, else the live value (refreshed by the callback).
    bool storeAttributes(FAttributes& attributes) override;
    // Into the edit copy while it exists, else into the live value, then the callback.
    bool restoreAttributes(FAttributes& attributes) override;

    // --- GPreference ---
    void resetToDefault() override;
    void applyEdit() override;
    // Makes the edit copy and fills it from the live value; no control yet: null.
    UView* createEditView(const URect& frame) override;
    void finishEdit() override;
    bool isPageEntry() const override { return true; }
    void setDefaultsLocation(const char* section, const char* key) override;
    void saveToDefaults() override;
    void loadFromDefaults() override;

protected:
    // Writes the live value into the section by its class: a UStringValue as text, a
    // floating-point value as a float, any other as an integer. `onlyIfAbsent` keeps an
    // existing entry.
    void writeValue(FDefaults& section, bool onlyIfAbsent);
    // The callback with the live value, when one is set.
    void refreshFromProgram();
    // Makes this entry the target of `value`.
    void attach(UValue* value, std::int32_t tag);
    // Clears the target of `value` when it is this entry.
    void detach(UValue* value);

    UValue* defaultValue = nullptr;
    UValue* liveValue = nullptr;
    UValue* editValue = nullptr;
    std::int32_t type = kTypeOnOff;
    InitFunction callback = nullptr;
    FString unit;
    FString commandName;

private:
    void makeSnapshot();
    // Copies `source` into `target` without this entry hearing of the change.
    void copyUnheard(UValue* target, UValue* source);
};

class GPrefBoolValue : public GPreferenceValue {
    CM_DECLARE_CLASS(GPrefBoolValue, GPreferenceValue)
public:
    // `flag` is a byte the program owns and reads directly (zero or not); it must
    // outlive the entry. Null: an entry that mirrors nothing.
    explicit GPrefBoolValue(const char* name = nullptr, std::uint8_t* flag = nullptr);
    GPrefBoolValue(const GPrefBoolValue& other);
    ~GPrefBoolValue() override = default;

    std::uint8_t* getFlag() const noexcept { return flag; }

    // A live value change sets the flag (or, with a callback, carries the value over).
    void update(CmObject* changedObject, std::int32_t message) override;
    // "State": 1 or 0, from the edit copy or the flag.
    bool storeAttributes(FAttributes& attributes) override;
    // "State" (above 0 is on) into the edit copy, else into the flag and the live value;
    // nothing when absent.
    bool restoreAttributes(FAttributes& attributes) override;
    // Takes the flag's state into the live value first.
    UView* createEditView(const URect& frame) override;
    void setDefaultsLocation(const char* section, const char* key) override;
    void saveToDefaults() override;
    void loadFromDefaults() override;

private:
    std::int32_t flagState() const noexcept { return flag && *flag ? 1 : 0; }
    // Sets the live value without hearing of it.
    void showFlag();

    std::uint8_t* flag = nullptr;
};

class GPathPreference : public GPreference {
    CM_DECLARE_CLASS(GPathPreference, GPreference)
public:
    // Shares `path` (a reference of its own) and copies it as the default path.
    explicit GPathPreference(const char* name = nullptr, FNPath* path = nullptr);
    GPathPreference(const GPathPreference& other);
    ~GPathPreference() override;

    FNPath* getPath() const noexcept { return livePath; }
    const FNPath& getDefaultPath() const noexcept { return defaultPath; }

    // The selector's path while the editor shows one, else the live path.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // Copies the default path into the live path at once.
    void resetToDefault() override;
    void applyEdit() override;
    // No selector can be built until the widget set exists: null.
    UView* createEditView(const URect& frame) override;
    void finishEdit() override;
    bool isPageEntry() const override { return true; }
    // A clone of the live path as an object, only when no path is stored under the key.
    void setDefaultsLocation(const char* section, const char* key) override;
    void saveToDefaults() override;
    // A stored path is copied into the live path; without one nothing changes.
    void loadFromDefaults() override;

private:
    void storePath(FDefaults& section);

    // The path selector control joins here once the widget set exists; until then the
    // editor never shows one, so presets and resets act on the live path.
    FNPath* livePath = nullptr;
    FNPath defaultPath;
};
