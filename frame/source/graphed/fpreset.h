#pragma once
// FPreset: one named entry of a preset list (FPresetList): the settings object the user
// stored under a name, and two flags. The preset holds one reference to its object; a
// copy shares the object (adds a reference). In a folder-backed list the object is the
// preset file's path (FNPath) instead of the settings.
//
// Presets order by name in the program's default compare mode.
//
// Older stored data names the class "PPreset"; that name makes an FPreset.
//
// Threading: UI thread only, no locks.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class FPreset : public CmObject {
    CM_DECLARE_CLASS(FPreset, CmObject)
public:
    enum Flags : Krelthorn::uint32 {
        kModifiable = 1,  // the user may overwrite, rename and remove it
        kRenamed = 2,     // renamed through its list since the flag was last cleared
    };

    // No name, no object, modifiable.
    FPreset() noexcept = default;
    // Takes over the caller's reference to `object` (which may be null).
    FPreset(const char* name, CmObject* object, Krelthorn::uint32 flags = kModifiable);
    // Name and flags copied, the object shared.
    FPreset(const FPreset& other);
    FPreset& operator=(const FPreset&) = delete;
    ~FPreset() override;

    const Krelthorn::String& getName() const noexcept { return name; }
    bool setName(const char* text) { return name.assignChars(text); }

    // No reference added.
    CmObject* getObject() const noexcept { return object; }
    // Takes over the caller's reference and releases the old object.
    void setObject(CmObject* adopted);

    Krelthorn::uint32 getFlags() const noexcept { return flags; }
    void setFlags(Krelthorn::uint32 value) noexcept { flags = value; }
    bool isModifiable() const noexcept { return (flags & kModifiable) != 0; }
    void setModifiable(bool state) noexcept { setFlag(kModifiable, state); }
    bool isRenamed() const noexcept { return (flags & kRenamed) != 0; }
    void setRenamed(bool state) noexcept { setFlag(kRenamed, state); }

    // By name in the default compare mode (other objects as the root object does).
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;

    // Binary archive: the name as a length-prefixed text, the object as an object
    // record (reading requires a CmObject), the flags as an unsigned 32-bit value.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // "Name", "Object" (an object member, shared), "No Modify" 1 only when not
    // modifiable, "Unrenamed" 1 only when not renamed. False without an object.
    bool storeAttributes(FAttributes& node) override;
    // Reading requires "Object"; the flags follow "No Modify" and "Unrenamed".
    bool restoreAttributes(FAttributes& node) override;

private:
    void setFlag(Krelthorn::uint32 bit, bool state) noexcept {
        flags = state ? (flags | bit) : (flags & ~bit);
    }

    Krelthorn::String name;
    CmObject* object = nullptr;
    Krelthorn::uint32 flags = kModifiable;
};
