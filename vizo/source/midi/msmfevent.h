#pragma once
// MSmfEvent: a meta event of a MIDI file's track kept inside a MIDI part, for everything
// the MIDI model has no class of its own for (texts, names, markers, cue points, key
// signature, sequencer-specific data, any other meta type). The file import makes them,
// the list editor shows and edits them, and the MIDI collector turns them back into
// playback meta events for the export.
//
// Threading: UI thread only, like every event.

#include <cstdint>
#include <memory>

#include "frame/source/base/ftypes.h"
#include "vizo/source/project/mevent.h"

class MSmfEvent : public MEvent {
    CM_DECLARE_CLASS(MSmfEvent, MEvent)
public:
    static constexpr Krelthorn::uint8 kEndOfTrack = 0x2F;

    // How the list editor shows and edits the data (getDataKind).
    static constexpr Krelthorn::int32 kDataText = 0;
    static constexpr Krelthorn::int32 kDataBytes = 1;
    static constexpr Krelthorn::int32 kDataChannel = 2;
    static constexpr Krelthorn::int32 kDataNumber = 3;

    // End of track, value 0, no data.
    MSmfEvent() noexcept = default;
    // An empty base event (the creator sets the start afterwards); keeps a copy of
    // `length` bytes of `bytes` when both are given, else no data. A negative length
    // counts as none.
    MSmfEvent(Krelthorn::uint8 type, const Krelthorn::uint8* bytes, Krelthorn::int32 length,
              Krelthorn::int32 value);
    // The event base's copy, start, flags, type, value and a copy of the data.
    MSmfEvent(const MSmfEvent& other);
    ~MSmfEvent() override = default;

    // After the event base's form: type (8 bits), data length and value (32 bits each),
    // then the data bytes. A length that is negative or larger than what the stream
    // still holds fails before anything is allocated; the event keeps no partly read
    // data.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // After the event base's members: "Type", "Value" and the bytes as the block "Data"
    // (left out without data), so that a project stored as attributes keeps them. A
    // missing or out-of-range "Type" keeps the current type; a missing "Data" means none.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    void setStart(double newStart) override { start = newStart; }
    double getStart() const override { return start; }
    // A meta event has no extent.
    void setLength(double /*length*/) override {}
    double getLength() const override { return 0.0; }
    // The translated name of the type (getDisplayName).
    const char* getName() override { return getDisplayName(); }
    using MEvent::setName;

    // --- the meta event's own operations ---
    Krelthorn::uint8 getType() const noexcept { return type; }
    // A different type drops the data; the same type keeps it.
    void setType(Krelthorn::uint8 newType);
    // Null when the event holds no data; otherwise getDataLength bytes. Borrowed.
    const Krelthorn::uint8* getData() const noexcept { return data.get(); }
    Krelthorn::int32 getDataLength() const noexcept { return dataLength; }
    // Replaces the data by a copy of the bytes; ignored for no bytes or a length of 0
    // or less.
    void setData(const Krelthorn::uint8* bytes, Krelthorn::int32 length);
    // Drops the data.
    void clearData() noexcept;
    Krelthorn::int32 getValue() const noexcept { return value; }
    void setValue(Krelthorn::int32 newValue) noexcept { value = newValue; }
    // kDataNumber for type 0, kDataText for 2 to 7, kDataChannel for 32, kDataBytes for
    // every other type.
    Krelthorn::int32 getDataKind() const noexcept;
    // The translated name of the type, "SMF Event" for a type without a name of its own.
    // Translated once on first use and kept; never null.
    const char* getDisplayName() const;

private:
    double start = 0.0;
    Krelthorn::uint8 type = kEndOfTrack;
    Krelthorn::int32 dataLength = 0;
    Krelthorn::int32 value = 0;
    std::unique_ptr<Krelthorn::uint8[]> data;
};
