#pragma once
// Edit modifiers: user-assignable modifier-key combinations of mouse edits. Each tool or
// editing context registers a named group (GEditModifiers) of actions with their default
// combinations in the program's pool (GEditModifierPool); editing code asks the group
// for an action's combination and compares it with the keys held now, exactly.
//
// Combinations are modifier bits (UKeyCode: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta); 0 means none.
// The settings file "Edit Modifiers" (root "EditModifiers") holds one node per group,
// named with the group's name, and in it one text per action: the modifier text
// ("Shift+Alt") or "none".
//
// The preference entry "Tool Modifiers" (GEditModifierPreference, folder "Editing") is
// made by the program's pool when its first group arrives, once the application allowed
// it. Its page needs the widget set, which does not exist yet: createEditView prepares the
// edit copy and answers no view.
//
// Ownership: a pool owns its groups; copying a pool copies every group. The program's
// pool is one static object whose reference counting does nothing.
//
// Threading: UI thread only.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/base/fstring.h"
#include "frame/source/graphed/gpreference.h"

class FAttributes;
class URect;
class UView;

class GEditModifiers : public CmObject {
    CM_DECLARE_CLASS(GEditModifiers, CmObject)
public:
    // The bits the file can name; higher bits are dropped when set.
    static constexpr std::int32_t kModifierMask = 0x0F;
    // The text written for no combination.
    static constexpr const char* kNoneText = "none";

    // A group of that name without actions.
    explicit GEditModifiers(const char* name = nullptr);
    // The name and every action.
    GEditModifiers(const GEditModifiers& other);
    GEditModifiers& operator=(const GEditModifiers&) = delete;
    ~GEditModifiers() override;

    const FString& getName() const noexcept { return name; }

    // Sets the action's bits, appending the action when the group does not have it yet.
    // False for a null or empty name, or when the list cannot grow.
    bool setModifier(const char* action, std::int32_t bits);
    // The action's bits; 0 when the action is not in the group or no group is given, so
    // callers can pass the result of findGroup directly.
    static std::int32_t getModifier(const GEditModifiers* group, const char* action);
    // True when the action has a combination and it is exactly `heldBits`.
    static bool isHeld(const GEditModifiers* group, const char* action, std::int32_t heldBits);

    // By position, in the order of registration. A missing position reads as null and
    // 0; setting it fails with false.
    std::int32_t countActions() const noexcept;
    const char* getActionName(std::int32_t index) const noexcept;
    std::int32_t getModifierAt(std::int32_t index) const noexcept;
    bool setModifierAt(std::int32_t index, std::int32_t bits);

    // True when two actions have the same non-zero bits.
    bool hasDuplicates() const noexcept;

    // One text attribute per action: its modifier text, or "none".
    bool storeAttributes(FAttributes& attributes) override;
    // The actions named in the node take the bits of their text; actions the group does
    // not have are ignored, actions missing in the node keep their bits. A node that
    // gives two actions the same non-zero bits leaves the group as it was. Always true.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    // Keeps the order of registration (not sorted by name).
    using ActionList = FAttributeList<FStringIDAttribute, const char*, CmArray>;

    FStringIDAttribute* actionAt(std::int32_t index) const noexcept;

    FString name;
    ActionList actions;
};

class GEditModifierPool : public CmObject {
    CM_DECLARE_CLASS(GEditModifierPool, CmObject)
public:
    // One action's default combination, for registerGroup.
    struct Default {
        const char* action;
        std::int32_t bits;
    };

    // An empty pool, counted normally.
    GEditModifierPool() noexcept;
    // Copies of every group; the copy is never the program's pool.
    GEditModifierPool(const GEditModifierPool& other);
    GEditModifierPool& operator=(const GEditModifierPool&) = delete;
    ~GEditModifierPool() override;

    // The program's pool; made on first use, exists before any module starts.
    static GEditModifierPool& program();
    bool isProgramPool() const noexcept { return programWide; }

    std::uint32_t addRefCount() override;
    std::uint32_t releaseCount() override;

    // Set once by the application during its start, before it registers its own groups:
    // the program's pool may then make its preference entry with its first group.
    static void addPreferencePage(bool allowed) noexcept;
    static bool isPreferencePageAllowed() noexcept;

    // The first group whose name equals the text (default text comparison); null when
    // none.
    GEditModifiers* findGroup(const char* name) const;
    // Appends the group, which the pool then owns (it takes over the caller's
    // reference). For the program's first group the preference entry "Tool Modifiers"
    // is inserted under "Editing" when allowed and the preference tree exists. False
    // (and the group released) for a group already in the pool or when the pool cannot
    // grow; false for null.
    bool addGroup(GEditModifiers* group);
    std::int32_t countGroups() const noexcept { return groups.getCount(); }
    GEditModifiers* groupAt(std::int32_t index) const noexcept;

    // The way modules register: the group of that name in the program's pool, made with
    // the defaults and added when missing (an existing group is left as it is). Null
    // when it could not be added.
    static GEditModifiers* registerGroup(const char* name, const Default* defaults,
                                         std::int32_t count);

    // Test seam: releases every group of the program's pool, so that each test case
    // starts from the pool of a program that registered nothing yet. Not for product
    // code (modules keep pointers to their groups).
    static void resetProgramForTesting();

    // One nested node per group, named with the group's name.
    bool storeAttributes(FAttributes& attributes) override;
    // Each group restores from the node of its name; groups without one are left alone,
    // nodes without a group ignored. Always true.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    struct ProgramTag {};
    explicit GEditModifierPool(ProgramTag) noexcept;

    // Owning, in the order groups were added.
    CmArray groups{0, 10};
    bool programWide = false;
};

// The application's own groups, in this order: "Drag & Drop", "Select Tool", "Range
// Tool", "Size Objects", each with its defaults. Groups already registered are kept.
// True when all four are in the program's pool afterwards.
bool registerApplicationEditModifiers();

class GEditModifierPreference : public GPreference {
    CM_DECLARE_CLASS(GEditModifierPreference, GPreference)
public:
    static constexpr const char* kEntryName = "Tool Modifiers";
    static constexpr const char* kFolderName = "Editing";
    static constexpr const char* kStorageKey = "Edit Modifiers";
    static constexpr const char* kFileName = "Edit Modifiers";
    static constexpr const char* kRootName = "EditModifiers";
    // The narrowest frame the page is given.
    static constexpr std::int32_t kMinimumWidth = 350;
    // The message with which the edit copy tells its page that it changed.
    static constexpr std::int32_t kPoolChanged = 1;

    // Named with the translated "Tool Modifiers" when no name is given.
    explicit GEditModifierPreference(const char* name = nullptr);
    // The same name; no edit copy.
    GEditModifierPreference(const GEditModifierPreference& other);
    GEditModifierPreference& operator=(const GEditModifierPreference&) = delete;
    ~GEditModifierPreference() override;

    // The copy of the program's pool the page edits; null outside the editing cycle.
    GEditModifierPool* getEditCopy() const noexcept { return editCopy; }

    // The pool as it was at the first restore of the run; null before it. Released at
    // shut-down by the terminator "GEditModifierPreference" (this function; true).
    static GEditModifierPool* getFactorySnapshot() noexcept;
    static bool releaseFactorySnapshot();

    // --- GPreference ---
    // The snapshot's assignments into the edit copy, when both exist.
    void resetToDefault() override;
    // The edit copy's assignments into the program's pool, group by group by name.
    void applyEdit() override;
    // Makes the edit copy from the program's pool when there is none. The page needs
    // the widget set, which does not exist yet: null.
    UView* createEditView(const URect& frame) override;
    void finishEdit() override;
    bool isPageEntry() const override { return false; }
    // Always "Edit Modifiers": presets carry the same node as the file.
    bool getStorageKey(FString& out) const override;
    // Writes the file "Edit Modifiers" in the settings folder (atomically).
    void saveToDefaults() override;
    // Reads the file (settings folder, then program folder) and restores from it; an
    // unreadable file changes nothing.
    void loadFromDefaults() override;

    // --- CmObject ---
    // The edit copy while it exists, else the program's pool.
    bool storeAttributes(FAttributes& attributes) override;
    // Takes the factory snapshot first when there is none; then into the edit copy while
    // it exists, else into the program's pool. Always true.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    GEditModifierPool* editCopy = nullptr;  // one reference
    // The page (GEditModifierView) joins here once the widget set exists.
};
