#pragma once
// PMidiChaseFilterSetup: which event types are left out when the program chases events
// at a new song position, and whether chasing stays within part boundaries. The MIDI
// setup embeds one as its member `chaseFilters`; the chase code asks
// PMidiSetup::isChaseFiltered and reads LimitToPartBoundaries from the state word.
//
// So far: the state word, the type test, the attribute and binary forms and the copy.
// The "Chase Events" preference page and its view come later and only use what is here.
//
// Threading: the UI thread writes the state word; the chase and MIDI input paths read it
// while MIDI arrives. Every read and write is one atomic, aligned 32-bit access (relaxed:
// a reader sees the old or the new word, never a mix), so no lock is taken.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class PMidiChaseFilterSetup : public CmObject {
    CM_DECLARE_CLASS(PMidiChaseFilterSetup, CmObject)
public:
    // Bits of the state word. Bits 0 to 6 follow the event-type order of the MIDI input
    // filter's record group; a set bit means the type is NOT chased.
    enum ChaseState : Krelthorn::uint32 {
        kChaseNoNotes = 1u << 0,  // note on and note off
        kChaseNoPolyPressure = 1u << 1,
        kChaseNoControllers = 1u << 2,
        kChaseNoProgramChanges = 1u << 3,
        kChaseNoAftertouch = 1u << 4,
        kChaseNoPitchBend = 1u << 5,
        kChaseNoSystem = 1u << 6,  // system exclusive and everything from 0xF0 up
        // Set: chasing stays within part boundaries.
        LimitToPartBoundaries = 1u << 7,
    };
    // Notes and system messages are not chased; no part-boundary limit.
    static constexpr Krelthorn::uint32 kDefaultChaseStates = kChaseNoNotes | kChaseNoSystem;  // 65

    PMidiChaseFilterSetup() noexcept = default;
    // Copies the state word.
    PMidiChaseFilterSetup(const PMidiChaseFilterSetup& other) noexcept;
    PMidiChaseFilterSetup& operator=(const PMidiChaseFilterSetup& other) noexcept;
    ~PMidiChaseFilterSetup() override = default;

    Krelthorn::uint32 getChaseStates() const noexcept;
    void setChaseStates(Krelthorn::uint32 states) noexcept;

    // Whether the state word excludes the type of the status byte from chasing. Note
    // off (0x8n) counts as a note, 0xF0 to 0xFF as system messages. A byte below 0x80
    // (a data byte, or one of the program's internal statuses such as a crescendo's
    // 0x60) belongs to no filtered type and is never filtered. Safe on any thread.
    bool isFiltered(Krelthorn::uint8 status) const noexcept;

    // The event-type bit of a status byte in the record-group order above (0 to 6); -1
    // for a byte below 0x80. The MIDI input filter shares this mapping (its thru group
    // is the same order seven bits higher).
    static Krelthorn::int32 typeBit(Krelthorn::uint8 status) noexcept;

    // CmObject
    // Attributes: "chaseStates" (integer). A missing key, or a value that is no 32-bit
    // word (below INT32_MIN or above UINT32_MAX), keeps the current word; restoring
    // always succeeds.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // Binary form: the state word, 32 bits in the stream's byte order. A short read
    // keeps the current word and fails the archive.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

private:
    // Only touched through std::atomic_ref (see the threading note above).
    alignas(4) Krelthorn::uint32 chaseStates = kDefaultChaseStates;
};
