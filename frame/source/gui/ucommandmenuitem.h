#pragma once
// UCommandMenuItem: the concrete menu entry of the program; every item a UMenu makes is
// one. It carries the target that hears "MenuSelect" when the entry is chosen and is
// asked "MenuCanSelect" before its menu opens, a tag that tells the target's entries
// apart, and the key code shown at the right of the entry. An item bound to a command
// of the command manager has the command as its (not owned) target.
//
// UPluginMenuTarget: the message target that stands for a component's
// Krelthorn::IMenuTarget, so that components building menus through Krelthorn::IMenu
// hear of choices. An item owns the adapter set on it; the adapter holds one reference
// to the component's interface.
//
// Ownership: the target is owned only with kOwnsTarget (the item then holds one
// reference and releases it when the target is replaced or the item goes). A copy
// (clone) takes a reference of its own to an owned target, draws a command id of its
// own and starts without parent and without native entry.
//
// Threading: the user-interface thread only, like every menu.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/imenu.h"
#include "frame/source/gui/ukeycode.h"
#include "frame/source/gui/umenu.h"

class UCommandMenuItem : public UMenuItem {
    CM_DECLARE_CLASS(UCommandMenuItem, UMenuItem)
public:
    // Message names and arguments of the target protocol.
    static constexpr const char* kArgMenuItem = "MenuItem";
    static constexpr const char* kArgTag = "Tag";
    // The answer to "MenuCanSelect" that leaves the decision to the item's stored state.
    static constexpr std::int32_t kKeepState = 100;

    // Untitled, enabled, no target, tag 0.
    UCommandMenuItem() : UCommandMenuItem(nullptr, 0, nullptr, nullptr, 0) {}
    // Flags | kEnabled. The target is not retained here: with kOwnsTarget in the flags
    // the item takes over the caller's reference, otherwise it only borrows it.
    UCommandMenuItem(const char* title, std::int32_t tag, CmObject* target, CmObject* icon,
                     std::uint32_t flags);
    // The item part as UMenuItem's copy; tag, key code and target, with a reference of
    // its own when the target is owned.
    UCommandMenuItem(const UCommandMenuItem& other);
    UCommandMenuItem& operator=(const UCommandMenuItem&) = delete;
    // Releases an owned target.
    ~UCommandMenuItem() override;

    // --- UMenuItem ---
    // The title is "~-~".
    bool isSeparator() const override;
    // Nothing when unchanged; else the bit and the native entry.
    void setChecked(bool checked) override;
    // Releases an owned old target, stores the new one without a reference of its own
    // and sets kOwnsTarget exactly when `owned` (the caller's reference passes). True.
    bool setTarget(CmObject* newTarget, bool owned) override;
    CmObject* getTarget() const override { return target; }
    // Nothing when all three bytes are equal; else stores them and updates the native
    // entry.
    void setKeyCode(const UKeyCode& key) override;
    // False when neither character nor key number is set.
    bool getKeyCode(UKeyCode& out) const override;
    // kFixedState: the stored bit; no target: false; otherwise the target's answer to
    // "MenuCanSelect" (1 enabled, kKeepState the stored bit, anything else disabled).
    bool queryEnabled() override;
    // "MenuSelect" with "MenuItem" and "Tag" to the target when there is one. True with
    // or without target.
    bool select() override;
    // A plain entry has no native side of its own.
    void attachNative() override {}
    void detachNative() override {}

    std::int32_t getTag() const noexcept { return tag; }
    void setTag(std::int32_t newTag) noexcept { tag = newTag; }
    bool ownsTarget() const noexcept { return hasFlags(kOwnsTarget); }

    // --- Krelthorn::IMenuItem ---
    Krelthorn::int32 getItemTag() noexcept override { return tag; }
    Krelthorn::tresult setItemTag(Krelthorn::int32 newTag) noexcept override;

private:
    // Sends a message of the target protocol; 0 without target.
    std::int32_t tellTarget(const char* messageName);

    CmObject* target = nullptr;
    std::int32_t tag = 0;
    UKeyCode keyCode;
};

class UPluginMenuTarget : public CmObject {
    CM_DECLARE_CLASS(UPluginMenuTarget, CmObject)
public:
    // Holds no interface: every menu message answers -1.
    UPluginMenuTarget() = default;
    // Keeps the component's interface, adding a reference. Null holds none.
    explicit UPluginMenuTarget(Krelthorn::IMenuTarget* face);
    // Another adapter on the same interface, with a reference of its own.
    UPluginMenuTarget(const UPluginMenuTarget& other);
    UPluginMenuTarget& operator=(const UPluginMenuTarget&) = delete;
    // Releases the interface.
    ~UPluginMenuTarget() override;

    // "MenuSelect": the component's select with the item's IMenuItem, 1.
    // "MenuCanSelect": the component's canSelect; kResultOk gives 1, kNotImplemented
    // gives 100 (keep the state), anything else and an argument that is no menu item 0.
    // Both answer -1 when no interface is held. Any other message: 0.
    std::int32_t handleMessage(FMessage* message) override;

    // The interface, no reference added; null when none is held.
    Krelthorn::IMenuTarget* getMenuTarget() const noexcept { return face; }

private:
    Krelthorn::IMenuTarget* face = nullptr;
};
