#pragma once
// The chord-symbol event of a MIDI part: note-shaped (pitch, velocity, off velocity,
// length) but carrying musical context instead of sound. Its change range is the whole
// time line, since a chord symbol colours everything the score shows after it.
//
// Threading: UI thread only, like the rest of the project model.

#include "vizo/source/midi/mmidievent.h"

class MChordEvent : public MMidiNote {
    CM_DECLARE_CLASS(MChordEvent, MMidiNote)
public:
    static constexpr std::uint16_t kClassVersion = 0;
    static constexpr Krelthorn::int32 kStatus = 0x70;
    // Bit 0 of the chord flags: a boolean the score's chord-symbol handling keeps.
    static constexpr Krelthorn::uint8 kChordFlagScore = 0x01;

    // Pitch 0, velocity 0, chord flags 0.
    MChordEvent() noexcept : MMidiNote(0, 0) {}
    MChordEvent(const MChordEvent& other) = default;
    ~MChordEvent() override = default;

    // The note's form, then the chord flags (8 bits). The attribute form is exactly the
    // note's: the flags live only in the binary form.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    // From 0 to the end of the time line, always true.
    bool getChangedRange(double& start, double& end, bool withContent) override;

    Krelthorn::int32 getStatus() override { return kStatus; }
    const char* getDisplayName() const override { return "Chord Symbol"; }

    Krelthorn::uint8 getChordFlags() const noexcept { return chordFlags; }
    void setChordFlags(Krelthorn::uint8 value) noexcept { chordFlags = value; }

private:
    Krelthorn::uint8 chordFlags = 0;
};
