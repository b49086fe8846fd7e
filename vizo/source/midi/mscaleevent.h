#pragma once
// The scale event of a MIDI part: note-shaped, naming the scale (a pattern of the scale
// table, see MScaleProcessor) and its root from its start on. Its binary form skips the
// note's length and offsets, so a stored scale event comes back with length 0.
//
// Threading: UI thread only, like the rest of the project model.

#include "vizo/source/midi/mmidievent.h"

class MScaleEvent : public MMidiNote {
    CM_DECLARE_CLASS(MScaleEvent, MMidiNote)
public:
    static constexpr std::uint16_t kClassVersion = 0;
    static constexpr Krelthorn::int32 kStatus = 0x16;

    // Pitch 0, velocity 0, root 0, mask 0.
    MScaleEvent() noexcept : MMidiNote(0, 0) {}
    MScaleEvent(Krelthorn::int32 root, Krelthorn::uint32 mask) noexcept
        : MMidiNote(0, 0), scaleRoot(root), scaleMask(mask) {}
    MScaleEvent(const MScaleEvent& other) = default;
    ~MScaleEvent() override = default;

    // The base MIDI event form (start, channel, data bytes, flags, attribute list; no
    // length, offsets or off velocity), then root and mask (32 bits each).
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // The note's members, then "ScaleRoot" and "ScaleMask" (always written; an absent
    // member leaves the field as it is).
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    Krelthorn::int32 getStatus() override { return kStatus; }
    // The untranslated name of the scale whose whole 32-bit pattern equals the mask;
    // "" when no scale matches.
    const char* getDisplayName() const override;

    Krelthorn::int32 getScaleRoot() const noexcept { return scaleRoot; }
    void setScaleRoot(Krelthorn::int32 value) noexcept { scaleRoot = value; }
    Krelthorn::uint32 getScaleMask() const noexcept { return scaleMask; }
    void setScaleMask(Krelthorn::uint32 value) noexcept { scaleMask = value; }

private:
    Krelthorn::int32 scaleRoot = 0;  // pitch class, 0 = C ... 11 = B
    Krelthorn::uint32 scaleMask = 0;
};
