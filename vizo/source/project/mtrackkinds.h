#pragma once
// Track kinds: how new tracks come into a project.
//
// MTrackEventConstructor: one track kind's answer to a dropped or imported object (a
// file, a clip, a part, an event): whether it can make a track from it, and the track.
// MTrackEventConstructorArray: the registry of those constructors; the program has one
// (program()), which the kinds fill at start-up, and which owns and finally deletes its
// entries. The first constructor that accepts an object makes its track.
//
// The default track time type says which time domain new tracks (not copies) get:
// musical, seconds, or whatever the transport's main time display shows. The display
// is reached through ITrackKindMainDisplay, unset until the transport device installs
// one; the project's tempo and signature tracks through ITrackKindProject.
//
// Threading: UI thread. The default type is an atomic word and may be read anywhere.

#include <cstdint>

#include "frame/source/base/ctarray.h"

class CmObject;
class MTrackEvent;
class TTimeDomain;

namespace Krelthorn {
class ISignatureTrack;
class ITempoTrack;
}  // namespace Krelthorn

// A track kind's constructor; not reference counted.
class MTrackEventConstructor {
public:
    virtual ~MTrackEventConstructor() = default;
    // A new track (the caller's reference) made for the source in the context (the
    // project's model or a project window's model), or null.
    [[nodiscard]] virtual MTrackEvent* create(CmObject* source, CmObject* context) = 0;
    // Whether this kind can make a track from the source.
    virtual bool accepts(CmObject* source, CmObject* context) = 0;
};

class MTrackEventConstructorArray {
public:
    static constexpr const char* kClassName = "MTrackEventConstructorArray";
    static constexpr std::int32_t kGrowthStep = 10;

    // Empty, capacity 0.
    MTrackEventConstructorArray();
    MTrackEventConstructorArray(const MTrackEventConstructorArray&) = delete;
    MTrackEventConstructorArray& operator=(const MTrackEventConstructorArray&) = delete;
    // Deletes every constructor in it.
    ~MTrackEventConstructorArray();

    // The program's registry.
    static MTrackEventConstructorArray& program();

    const char* getClassName() const noexcept { return kClassName; }

    // Appends; the array owns the constructor from now on whatever the answer. False
    // for null and when the array cannot grow (the constructor is deleted then).
    bool registerConstructor(MTrackEventConstructor* constructor);
    // The first constructor, in registration order, that accepts the source makes the
    // track (the caller's reference); null when the array is empty or none accepts.
    [[nodiscard]] MTrackEvent* createTrackFor(CmObject* source, CmObject* context) const;
    bool canCreateTrackFor(CmObject* source, CmObject* context) const;

    std::int32_t getCount() const { return entries.getCount(); }
    // Not owned by the caller; null outside the range.
    MTrackEventConstructor* at(std::int32_t index) const;
    // Deletes every constructor.
    void removeAll();

private:
    mutable CmTArray<MTrackEventConstructor*> entries;  // at() of the typed array is not const
};

// The program's registry, as the kinds and the drop handlers use it.
bool registerTrackConstructor(MTrackEventConstructor* constructor);
[[nodiscard]] MTrackEvent* createTrackFor(CmObject* source, CmObject* context);
bool canCreateTrackFor(CmObject* source, CmObject* context);

// --- the default track time type ---

enum DefaultTrackTimeType : std::int32_t {
    kDefaultTrackTimeMusical = 0,        // "Musical"
    kDefaultTrackTimeLinear = 1,         // "Time Linear"
    kDefaultTrackTimeFollowDisplay = 2,  // "Follow Transport Main Display"
};

// 0 until the stored preference is loaded. Any value is kept; values outside the table
// leave a domain as it was.
std::int32_t getDefaultTrackTimeType() noexcept;
void setDefaultTrackTimeType(std::int32_t type) noexcept;

// The transport device's main time display (its parameter 4025, index 1).
class ITrackKindMainDisplay {
public:
    static constexpr std::int32_t kParameterId = 4025;
    static constexpr std::int32_t kParameterIndex = 1;

    virtual ~ITrackKindMainDisplay() = default;
    // The domain type the display shows (0 musical); false when the value is missing
    // or is no time-domain value.
    virtual bool getDisplayDomainType(std::int32_t& type) = 0;
};

// Installed by the transport device (not owned); none until then.
void setTrackKindMainDisplay(ITrackKindMainDisplay* display) noexcept;
ITrackKindMainDisplay* getTrackKindMainDisplay() noexcept;

// The project's tempo and signature tracks, as the project's model gives them (no
// reference added).
class ITrackKindProject {
public:
    virtual ~ITrackKindProject() = default;
    virtual Krelthorn::ITempoTrack* getTempoTrack() = 0;
    virtual Krelthorn::ISignatureTrack* getSignatureTrack() = 0;
};

// Fills the domain by the default track time type: seconds for "Time Linear"; the
// musical domain over the project's tracks for "Musical"; for "Follow Transport Main
// Display" seconds when the display shows a linear domain, musical when it shows a
// musical one, unchanged when there is no display value. Nothing without a project.
void defaultTrackDomain(TTimeDomain& domain, ITrackKindProject* project);
// A domain (seconds at first) filled as above, given to the track; nothing when either
// is null.
void applyDefaultTrackDomain(MTrackEvent* track, ITrackKindProject* project);

// The choice entry "Default Track Time Type" under "Editing" (section "Edit", key "New
// Track Time Type"), which reads and writes the program's default type. Registered
// once at start-up; false without a program preference manager or when it exists.
bool registerDefaultTrackTimeTypePreference();
