#pragma once
// IPresetValueHook: adds entries of its own to a preset menu, after the presets and a
// separator (for example "Save as default" or "Organise..."). The preset value keeps its
// hooks in a host list and asks each element for this interface whenever it uses it,
// releasing the interface afterwards.
//
// Threading: the UI thread only.

#include "frame/source/base/fstring.h"
#include "frame/source/base/funknown.h"

class CmObject;
class IPresetStorage;

// Slot order after the three of FUnknown: destructor, countEntries, getEntryName,
// performEntry.
class IPresetValueHook : public Krelthorn::FUnknown {
public:
    virtual ~IPresetValueHook() = default;
    // Number of menu entries the hook adds (0 or more).
    virtual Krelthorn::int32 countEntries() = 0;
    // The title of entry `entry` (0 to countEntries() - 1).
    virtual void getEntryName(Krelthorn::int32 entry, Krelthorn::String& name) = 0;
    // Runs entry `entry` for the target (the owner of the presets, or the value itself)
    // and the owner's storage (null when the value has none). Entry -1 is the separator.
    virtual bool performEntry(Krelthorn::int32 entry, CmObject* target,
                              IPresetStorage* storage) = 0;

    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0x5F5D82EE, 0x03C148A3, 0x9CD06ECF, 0xC1D1C052);
};
