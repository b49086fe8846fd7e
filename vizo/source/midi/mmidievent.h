#pragma once
// The MIDI events of the project model: notes, poly pressure, aftertouch, program
// changes, controllers, pitch bends and system-exclusive messages (the chord-symbol and
// scale events derive from MMidiNote). Each is an MEvent, so it takes part in selection,
// undoable edits, copy and paste, storage and playback like any other event; each also
// answers Krelthorn::IMidiEvent (SysEx events Krelthorn::IMidiSysex as well) for
// components outside the model.
//
// Times are in the domain of the container (ticks, 480 to the quarter note); a new
// event starts at -1.
//
// Data bytes are kept as given (setters store the low 8 bits unchecked), but every path
// that hands an event out of the model (createPlaybackEvent) keeps only the low 7 bits
// of each data byte, so that a value of 0x80 or more can never become a status byte on
// the wire. A channel above 15 never reaches the field: setChannel ignores it, and the
// readers go through setChannel.
//
// SysEx events share their byte chunk (PSysexChunk, counted): a clone refers to the same
// chunk, so changing the bytes through Krelthorn::IMidiSysex is seen by every sharer;
// setChunk replaces the reference instead.
//
// Threading: UI thread only, like the rest of the project model. createPlaybackEvent
// takes a block from the playback event pool and may be called by a player thread as
// long as the UI does not change the event at the same time.

#include <cstdint>

#include "vizo/source/project/mevent.h"

class FBinaryArchive;
class FAttributes;
class MContext;
class MDataNode;
class PMidiEvent;
class PSysexChunk;

namespace Krelthorn {

// The face of a MIDI event for components. Slot order after the three operations of
// FUnknown is fixed. The getters answer the raw fields. Each setter takes an optional
// context (the program's MContext) and an optional project edit (the program's
// PProjectEdit): with an edit not in its direct mode (2) the change goes to the edit as
// an undoable command, which needs the context (kInvalidArgument and nothing changed
// without one); otherwise the event changes at once. Both paths answer kResultOk.
class IMidiEvent : public FUnknown {
public:
    // The status byte of the kind, without channel.
    virtual int32 getStatus() = 0;
    virtual int32 getChannel() = 0;
    virtual tresult setChannel(FUnknown* context, int32 value, FUnknown* edit) = 0;
    virtual int32 getData1() = 0;
    virtual tresult setData1(FUnknown* context, int32 value, FUnknown* edit) = 0;
    virtual int32 getData2() = 0;
    virtual tresult setData2(FUnknown* context, int32 value, FUnknown* edit) = 0;
    virtual int32 getData3() = 0;
    virtual tresult setData3(FUnknown* context, int32 value, FUnknown* edit) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x920A3BA0, 0x45EF490D, 0xA5DDFEF7, 0x26C4D183);

protected:
    ~IMidiEvent() = default;
};

// The bytes of a SysEx event. They live in a chunk the event may share with copies of
// itself: the changes made here are seen by every sharer. Without a chunk every
// operation answers 0 or false.
class IMidiSysex : public FUnknown {
public:
    virtual int32 getSize() = 0;
    // The chunk then holds exactly these bytes. A count below 1 means "up to and
    // including the first 0xF7", which the caller cannot bound here, so it is refused.
    virtual bool setData(const uint8* bytes, int32 count) = 0;
    virtual bool appendBytes(const uint8* bytes, int32 count) = 0;
    virtual bool appendByte(uint8 byte) = 0;
    // 0 below 0 and at or beyond the end.
    virtual int32 getByte(int32 index) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x38FB04AE, 0xF0FF4A1B, 0x8AFE0F25, 0xB8C278E5);

protected:
    ~IMidiSysex() = default;
};

}  // namespace Krelthorn

// The abstract base of every MIDI event. Holds the container, the start and the channel
// and data bytes; the kinds differ in their status, value conventions and extra fields.
class MMidiEvent : public MEvent, public Krelthorn::IMidiEvent {
    CM_DECLARE_ABSTRACT_CLASS(MMidiEvent, MEvent)
public:
    // Binary form version: 1 added the flags, 2 the attribute list.
    static constexpr std::uint16_t kClassVersion = 2;
    // The channel byte of a SysEx event.
    static constexpr Krelthorn::uint8 kSysexChannel = 0xF0;
    // The length of a point event with no later event of its kind.
    static constexpr double kUnboundedLength = 2147483647.0;
    // The controller number whose values are bipolar (pan).
    static constexpr Krelthorn::int32 kPanController = 10;
    // Chase-test modes of the player base.
    static constexpr Krelthorn::int32 kChaseMode = 0;
    static constexpr Krelthorn::int32 kChasePrepassMode = 1;

    // Start -1, channel and data 0, flag 0x200 set.
    MMidiEvent() noexcept;
    // The event base's copy, then container, start, channel and data bytes.
    MMidiEvent(const MMidiEvent& other);
    ~MMidiEvent() override = default;

    // --- CmObject / FUnknown: all faces share the object's count ---
    // Krelthorn::IMidiEvent with a reference; anything else as the event base.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // start (64-bit float), channel, data1, data2 (8 bits each), the stored flags (16
    // bits, read only from archives with class version 1 or more), the attribute list
    // (version 2 or more). False when the stream fails; a channel above 15 read from a
    // file leaves the channel as it was.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // "Start", "Channel", "Data1", "Data2" (each of the three only when not 0), "Flags"
    // (when the stored flags are not 0; ORed in on reading), the attribute list.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    // Point events ignore the length; theirs runs to the next event of their kind.
    void setLength(double /*value*/) override {}
    double getLength() const override;
    MDataNode* getContainerNode() const override { return container; }
    void setContainerNode(MDataNode* node) override { container = node; }
    bool isPointEvent() const override { return true; }
    bool isMidiEvent() const override { return true; }
    // The vertical value is data1 (a note's pitch).
    void setVertical(Krelthorn::int32 value) override { setData1(value); }
    using MEvent::setVertical;

    // --- Krelthorn::IProjectObject2 ---
    // "midi" (any case), else as the event base.
    bool isKind(const char* kind) override;
    Krelthorn::int32 getVertical() override { return data1; }

    // --- the event's own operations ---
    // Values above 15 are ignored.
    virtual void setChannel(unsigned value);
    // The low 8 bits, unchecked.
    virtual void setData1(Krelthorn::int32 value) { data1 = static_cast<Krelthorn::uint8>(value); }
    virtual void setData2(Krelthorn::int32 value) { data2 = static_cast<Krelthorn::uint8>(value); }
    virtual void setData3(Krelthorn::int32 value) { data3 = static_cast<Krelthorn::uint8>(value); }
    // The kind's value: data2, data1 for program change and aftertouch, data2 * 128 +
    // data1 for a pitch bend.
    virtual Krelthorn::int32 getValue() const;
    virtual void setValue(Krelthorn::int32 value);
    // 127, or 16383 for a pitch bend.
    virtual Krelthorn::int32 getMaxValue() const;
    virtual float getNormalizedValue() const;
    // Pitch bends and pan controllers.
    virtual bool isBipolar() const;
    // The next (previous) event in the container's list of exactly this class; for
    // poly pressure with the same pitch, for a controller with the same number. None
    // when there is none. Borrowed.
    virtual MMidiEvent* findNextOfKind() const;
    virtual MMidiEvent* findPreviousOfKind() const;
    // Mode 0: unless the chase filter excludes the status; mode 1: program changes only,
    // and none while the filter's prepass bit is set; other modes: true.
    virtual bool shouldChase(Krelthorn::int32 mode) const;
    // The untranslated display name of the kind ("Note", "Controller" ...); the caller
    // passes it through the translation table.
    virtual const char* getDisplayName() const = 0;
    // The status byte of the kind, without channel.
    virtual Krelthorn::int32 getStatus() override = 0;

    // --- non-virtual helpers ---
    // 64, or 8192 for a pitch bend.
    Krelthorn::int32 getCenterValue() const;
    Krelthorn::int32 getSignedValue() const { return getValue() - getCenterValue(); }
    Krelthorn::uint8 getChannelByte() const noexcept { return channel; }
    Krelthorn::uint8 getData1Byte() const noexcept { return data1; }
    Krelthorn::uint8 getData2Byte() const noexcept { return data2; }
    Krelthorn::uint8 getData3Byte() const noexcept { return data3; }

    // --- Krelthorn::IMidiEvent ---
    Krelthorn::int32 getChannel() override { return channel; }
    Krelthorn::tresult setChannel(Krelthorn::FUnknown* context, Krelthorn::int32 value,
                                  Krelthorn::FUnknown* edit) override;
    Krelthorn::int32 getData1() override { return data1; }
    Krelthorn::tresult setData1(Krelthorn::FUnknown* context, Krelthorn::int32 value,
                                Krelthorn::FUnknown* edit) override;
    Krelthorn::int32 getData2() override { return data2; }
    Krelthorn::tresult setData2(Krelthorn::FUnknown* context, Krelthorn::int32 value,
                                Krelthorn::FUnknown* edit) override;
    Krelthorn::int32 getData3() override { return data3; }
    Krelthorn::tresult setData3(Krelthorn::FUnknown* context, Krelthorn::int32 value,
                                Krelthorn::FUnknown* edit) override;

    // --- factories ---
    // A default event for a status without channel bits: 0x70 chord, 0x80/0x90 note,
    // 0xA0 poly pressure, 0xB0 controller, 0xC0 program change, 0xD0 aftertouch, 0xE0
    // pitch bend, 0xF0 SysEx; none for anything else. One reference for the caller.
    [[nodiscard]] static MMidiEvent* createForStatus(Krelthorn::int32 status);
    // The model event for a playback event (recording, import); none for a status it
    // does not know. One reference for the caller.
    [[nodiscard]] static MMidiEvent* createFromPlaybackEvent(const PMidiEvent& event);
    // A new playback event from the pool, time = start, data bytes masked to 7 bits;
    // notes and chords with off velocity and length. One reference for the caller; none
    // when the pool and the heap fail.
    [[nodiscard]] virtual PMidiEvent* createPlaybackEvent() const;

protected:
    // The status, data and channel of an event without the SysEx chunk: shared by the
    // playback conversion of every kind but SysEx.
    void fillPlaybackEvent(PMidiEvent& event) const;

    MDataNode* container = nullptr;  // not referenced
    double start = -1.0;
    Krelthorn::uint8 channel = 0;
    Krelthorn::uint8 data1 = 0;
    Krelthorn::uint8 data2 = 0;
    Krelthorn::uint8 data3 = 0;
};

// A note: pitch (data1), velocity (data2), off velocity (data3, 64 for a new note) and a
// length. The two initial offsets remember where quantizing moved the note from: the
// unquantized start is start + initialStartOffset.
class MMidiNote : public MMidiEvent {
    CM_DECLARE_CLASS(MMidiNote, MMidiEvent)
public:
    // Binary form version: 1 added the off velocity.
    static constexpr std::uint16_t kClassVersion = 1;
    static constexpr Krelthorn::uint8 kDefaultOffVelocity = 64;

    MMidiNote() noexcept : MMidiNote(0, 0) {}
    MMidiNote(Krelthorn::int32 pitch, Krelthorn::int32 velocity) noexcept;
    MMidiNote(const MMidiNote& other) = default;
    ~MMidiNote() override = default;

    // The event part, then length, initialStartOffset, initialLengthOffset (64-bit
    // floats) and data3 (read only from archives with class version 1 or more for
    // "MMidiNote").
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // Adds "Length", "Initial Startoffset" and "Initial Lengthoffset" (when not 0) and
    // "Data3" (when not 0); an absent "Data3" reads as 64.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    // Plain changes forget where quantizing moved the note from.
    void setStart(double value) override {
        start = value;
        initialStartOffset = 0.0;
    }
    void setLength(double value) override {
        length = value;
        initialLengthOffset = 0.0;
    }
    double getLength() const override { return length; }
    bool isPointEvent() const override { return false; }
    // A move through a context keeps the start offset.
    double beginMove(double /*newStart*/, bool /*keep*/) override { return initialStartOffset; }
    void endMove(double saved) override { initialStartOffset = saved; }
    MEvent* glue(CmObject* context, MEvent* next) override { return glueWith(context, next); }

    Krelthorn::int32 getStatus() override { return 0x90; }
    const char* getDisplayName() const override { return "Note"; }

    // A copy of the earlier of the two notes (this one on equal starts) ending at the
    // later global end of the two; none unless `other` is exactly an MMidiNote. The
    // context is the MContext of their container (none: the own times). One reference
    // for the caller.
    [[nodiscard]] MEvent* glueWith(CmObject* context, MEvent* other);
    // Quantizing: the distance moved is added to the offset, so the origin stays known.
    void moveStartKeepingOrigin(double newStart);
    void resizeKeepingOrigin(double newLength);

    double getInitialStartOffset() const noexcept { return initialStartOffset; }
    double getInitialLengthOffset() const noexcept { return initialLengthOffset; }
    void setInitialStartOffset(double value) noexcept { initialStartOffset = value; }
    void setInitialLengthOffset(double value) noexcept { initialLengthOffset = value; }

protected:
    double length = 0.0;
    double initialStartOffset = 0.0;
    double initialLengthOffset = 0.0;
};

class MMidiPolyPressure : public MMidiEvent {
    CM_DECLARE_CLASS(MMidiPolyPressure, MMidiEvent)
public:
    MMidiPolyPressure() noexcept : MMidiPolyPressure(0, 0) {}
    MMidiPolyPressure(Krelthorn::int32 pitch, Krelthorn::int32 pressure) noexcept;
    MMidiPolyPressure(const MMidiPolyPressure& other) = default;

    Krelthorn::int32 getStatus() override { return 0xA0; }
    const char* getDisplayName() const override { return "Poly Pressure"; }
};

class MMidiAfterTouch : public MMidiEvent {
    CM_DECLARE_CLASS(MMidiAfterTouch, MMidiEvent)
public:
    MMidiAfterTouch() noexcept : MMidiAfterTouch(0) {}
    explicit MMidiAfterTouch(Krelthorn::int32 pressure) noexcept;
    MMidiAfterTouch(const MMidiAfterTouch& other) = default;

    Krelthorn::int32 getStatus() override { return 0xD0; }
    const char* getDisplayName() const override { return "Aftertouch"; }
};

class MMidiProgramChange : public MMidiEvent {
    CM_DECLARE_CLASS(MMidiProgramChange, MMidiEvent)
public:
    MMidiProgramChange() noexcept : MMidiProgramChange(0) {}
    explicit MMidiProgramChange(Krelthorn::int32 program) noexcept;
    MMidiProgramChange(const MMidiProgramChange& other) = default;

    Krelthorn::int32 getStatus() override { return 0xC0; }
    const char* getDisplayName() const override { return "Program Change"; }
};

class MMidiController : public MMidiEvent {
    CM_DECLARE_CLASS(MMidiController, MMidiEvent)
public:
    MMidiController() noexcept : MMidiController(0, 0) {}
    MMidiController(Krelthorn::int32 controller, Krelthorn::int32 value) noexcept;
    MMidiController(const MMidiController& other) = default;

    Krelthorn::int32 getStatus() override { return 0xB0; }
    const char* getDisplayName() const override { return "Controller"; }
};

class MMidiPitchBend : public MMidiEvent {
    CM_DECLARE_CLASS(MMidiPitchBend, MMidiEvent)
public:
    MMidiPitchBend() noexcept : MMidiPitchBend(0, 0) {}
    // The raw data bytes: low 7 bits, high 7 bits.
    MMidiPitchBend(Krelthorn::int32 low, Krelthorn::int32 high) noexcept;
    MMidiPitchBend(const MMidiPitchBend& other) = default;

    Krelthorn::int32 getStatus() override { return 0xE0; }
    const char* getDisplayName() const override { return "Pitchbend"; }
};

// A system-exclusive message. Its channel byte is 0xF0; its bytes live in a shared
// chunk (one reference held, released on destruction).
class MMidiSysex : public MMidiEvent, public Krelthorn::IMidiSysex {
    CM_DECLARE_CLASS(MMidiSysex, MMidiEvent)
public:
    // A new empty chunk.
    MMidiSysex();
    // A new chunk filled through the chunk's set operation (a count below 1: up to and
    // including the first 0xF7, which the bytes must contain).
    MMidiSysex(const Krelthorn::uint8* bytes, Krelthorn::int32 count);
    // Shares the chunk (one more reference); null gives an event without chunk.
    explicit MMidiSysex(PSysexChunk* chunk) noexcept;
    // Shares the other's chunk.
    MMidiSysex(const MMidiSysex& other);
    ~MMidiSysex() override;

    // Krelthorn::IMidiSysex with a reference; anything else as a MIDI event.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // The event part, then the chunk (an empty chunk's form when there is none).
    // Reading sets the channel byte to 0xF0 and makes a chunk when there is none.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // The event part plus the chunk's own members in the same node.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    Krelthorn::int32 getStatus() override { return 0xF0; }
    const char* getDisplayName() const override { return "SysEx"; }
    // A playback SysEx event sharing the chunk; time = start.
    [[nodiscard]] PMidiEvent* createPlaybackEvent() const override;

    // Borrowed; none when the event has no chunk.
    PSysexChunk* getChunk() const noexcept { return chunk; }
    // Keeps a reference to the new chunk (may be null) and releases the old one.
    void setChunk(PSysexChunk* newChunk);

    // --- Krelthorn::IMidiSysex ---
    Krelthorn::int32 getSize() override;
    bool setData(const Krelthorn::uint8* bytes, Krelthorn::int32 count) override;
    bool appendBytes(const Krelthorn::uint8* bytes, Krelthorn::int32 count) override;
    bool appendByte(Krelthorn::uint8 byte) override;
    Krelthorn::int32 getByte(Krelthorn::int32 index) override;

private:
    // Makes an empty chunk when there is none; false when none can be made.
    bool ensureChunk();

    PSysexChunk* chunk = nullptr;  // one reference
};

// The identifiers under which the default events are registered for component creation.
namespace MMidiEventClassIds {
inline constexpr Krelthorn::TUID kNote = KRELTHORN_UID(0x8ECB5EEC, 0xA35B415A, 0x86BBE037, 0x3FFF3012);
inline constexpr Krelthorn::TUID kPolyPressure =
    KRELTHORN_UID(0x603211EA, 0xDDD04292, 0xAE81D299, 0x1A6E2D97);
inline constexpr Krelthorn::TUID kAfterTouch =
    KRELTHORN_UID(0x113A1EAC, 0x4685456E, 0x8A9F0CBB, 0x6806A772);
inline constexpr Krelthorn::TUID kProgramChange =
    KRELTHORN_UID(0x3199756F, 0x16644236, 0xB5E85964, 0x283CA582);
inline constexpr Krelthorn::TUID kController =
    KRELTHORN_UID(0x6C3AEE72, 0x7F86421E, 0x8876D865, 0x45FC840C);
inline constexpr Krelthorn::TUID kPitchBend =
    KRELTHORN_UID(0x2867C6F9, 0x74FD4178, 0x87AE3119, 0xB9F09E50);
inline constexpr Krelthorn::TUID kSysex = KRELTHORN_UID(0x38FB04AE, 0xF0FF4A1B, 0x8AFE0F25, 0xB8C278E5);
}  // namespace MMidiEventClassIds
