#pragma once
// What a preset menu needs of the objects it works for.
//
// IPresetStorage: an owner that makes presets of its own state and takes them back (a
// plug-in controller, the channel equaliser, ...). IPresetNameCallback: an owner that
// supplies the name under which its settings are stored instead of asking the user.
//
// Both are program-internal (they never cross the plug-in boundary). Implementations
// are not reference counted through these interfaces: the preset value borrows them and
// their owner keeps them alive while the value lives.
//
// Threading: the UI thread only.

class CmObject;

namespace Krelthorn {
class String;
}

class IPresetStorage {
public:
    // A new settings object that represents the owner's current state; the caller owns
    // the reference. Null when the owner cannot make one. The owner may also be a
    // CmString holding the name to make the preset from.
    virtual CmObject* createPreset(CmObject* owner) = 0;
    // Makes the owner take the preset's settings; the preset stays the caller's.
    virtual bool applyPreset(CmObject* owner, CmObject* preset) = 0;

protected:
    ~IPresetStorage() = default;
};

class IPresetNameCallback {
public:
    // Fills `name` with the name to store the current settings under (it holds the
    // proposal on entry). False cancels storing.
    virtual bool askPresetName(CmObject* current, Krelthorn::String& name) = 0;

protected:
    ~IPresetNameCallback() = default;
};
