#pragma once
// Playback MIDI events: every MIDI message that moves through the program at run time
// (from a driver, a MIDI player, an effect, a remote device or a reset) is a counted
// PEvent with the MIDI bytes added. PMidiEvent and its subclasses come from one global
// pool of fixed-size blocks, so that driver threads and players create and drop events
// without going to the general heap once the pool has warmed up.
//
// Threading: the pool may be used from any thread; it holds its lock only for the push
// or pop of one block. Reference counts are atomic (CmObject). The bytes and times of an
// event are not locked: only the code on the call chain that currently carries an event
// changes it in place.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/source/base/cmbytebuffer.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/fstring.h"
#include "vizo/source/project/peventqueue.h"

class CmLinkedList;

// The free list of fixed-size blocks from which every pooled playback MIDI event is
// made. Blocks are created on demand and kept on release, up to the limit; the surplus
// goes back to the general heap. A block size too small for a request is never handed
// out: such a request is served (and later freed) by the general heap directly.
class PMidiEventPool {
public:
    static constexpr Krelthorn::int32 kDefaultLimit = 2000;
    static constexpr Krelthorn::int32 kDefaultBlockSize = 152;

    // The limit of kept blocks and the size of a block (raised to hold the free-list
    // link when smaller).
    PMidiEventPool(Krelthorn::int32 limit, Krelthorn::int32 blockSize) noexcept;
    PMidiEventPool(const PMidiEventPool&) = delete;
    PMidiEventPool& operator=(const PMidiEventPool&) = delete;
    // Frees every kept block.
    ~PMidiEventPool();

    // One block: a kept one when there is one, else a fresh one from the general heap;
    // null when the heap fails.
    void* allocate() noexcept;
    // Keeps the block for reuse, or frees it when the limit of kept blocks is reached.
    // Null does nothing.
    void release(void* block) noexcept;

    Krelthorn::int32 getLimit() const noexcept { return limit; }
    Krelthorn::int32 getBlockSize() const noexcept { return blockSize; }
    Krelthorn::int32 getKeptCount() const noexcept { return kept.load(std::memory_order_relaxed); }

    // The program's pool, made by this module's start-up and torn down at exit; null
    // before and after (events are then made from the general heap).
    static PMidiEventPool* global() noexcept;

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    Krelthorn::int32 limit;
    Krelthorn::int32 blockSize;
    // Read without the lock for the quick emptiness and limit tests; a stale value
    // costs an extra heap block or a few blocks kept beyond the limit, nothing more.
    std::atomic<Krelthorn::int32> kept{0};
    std::atomic<FreeBlock*> freeList{nullptr};
    FLock lock{"FLock"};
};

// A playback MIDI message: status, two data bytes and a note-on's release velocity.
// Made from the global pool (class operator new); a failed block means the new-expression
// answers null and no constructor runs.
class PMidiEvent : public PEvent {
    CM_DECLARE_CLASS(PMidiEvent, PEvent)
public:
    // Event flags the MIDI engine sets or reads.
    static constexpr std::uint16_t kMidiEvent = 0x0004;       // set by every constructor
    static constexpr std::uint16_t kSendNow = 0x0010;         // generated for immediate sending
    static constexpr std::uint16_t kHasTuning = 0x0020;       // a note-on carries a tuning
    static constexpr std::uint16_t kOutputTime = 0x0040;      // times are already output times
    static constexpr std::uint16_t kFromInputDriver = 0x0080; // received from an input driver
    static constexpr std::uint16_t kResetEvent = 0x0100;      // a "Reset MIDI" event
    static constexpr std::uint16_t kOpenNote = 0x0200;        // no note-off is generated
    static constexpr std::uint16_t kTransportTime = 0x0800;   // time on the transport's line

    // Status values the program uses internally.
    static constexpr Krelthorn::uint8 kCrescendoStatus = 0x60;
    static constexpr Krelthorn::uint8 kCancelledNoteOff = 0xFE;

    // All bytes 0.
    PMidiEvent() noexcept;
    PMidiEvent(Krelthorn::uint8 status, Krelthorn::uint8 data1, Krelthorn::uint8 data2) noexcept;
    // The PEvent part, the four bytes and the attachment pointer; sets kMidiEvent.
    PMidiEvent(const PMidiEvent& other) noexcept;
    PMidiEvent& operator=(const PMidiEvent&) = delete;
    ~PMidiEvent() override;

    // One pool block whatever the size asked (the size only matters when it exceeds the
    // block, see PMidiEventPool); null when none can be had.
    static void* operatorNew(std::size_t size) noexcept;
    static void operatorDelete(void* block, std::size_t size) noexcept;
    static void* operator new(std::size_t size) noexcept { return operatorNew(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        operatorDelete(block, size);
    }

    // The whole byte from 0xF0 up, else the byte without the channel bits.
    Krelthorn::uint8 getStatus() const noexcept {
        return status >= 0xF0 ? status : static_cast<Krelthorn::uint8>(status & 0xF0);
    }
    // From 0xF0 up the value replaces the byte; below, it is or-ed with the channel bits
    // already held (set the channel first, or pass a status with low bits 0).
    void setStatus(Krelthorn::uint8 value) noexcept {
        status = value >= 0xF0 ? value : static_cast<Krelthorn::uint8>(value | (status & 0x0F));
    }
    // The low four bits of the status byte (also for system messages).
    Krelthorn::uint8 getChannel() const noexcept { return status & 0x0F; }
    // Replaces the low four bits with those of the channel; nothing from 0xF0 up.
    void setChannel(Krelthorn::uint8 channel) noexcept {
        if (status < 0xF0)
            status = static_cast<Krelthorn::uint8>((status & 0xF0) | (channel & 0x0F));
    }
    // The status byte as held, channel bits included.
    Krelthorn::uint8 getRawStatus() const noexcept { return status; }

    Krelthorn::uint8 getData1() const noexcept { return data1; }
    void setData1(Krelthorn::uint8 value) noexcept { data1 = value; }
    Krelthorn::uint8 getData2() const noexcept { return data2; }
    void setData2(Krelthorn::uint8 value) noexcept { data2 = value; }
    Krelthorn::uint8 getOffVelocity() const noexcept { return offVelocity; }
    void setOffVelocity(Krelthorn::uint8 value) noexcept { offVelocity = value; }

    // data2 << 7 | data1: a pitch-bend value, 0 to 16383.
    Krelthorn::int32 get14BitValue() const noexcept {
        return (static_cast<Krelthorn::int32>(data2) << 7) | data1;
    }
    // "%02X %02X %02X" of getStatus, data1 and data2.
    void toHexText(Krelthorn::String& text) const;

    // On a note-on (0x90, velocity not 0) with a value not 0: sets kHasTuning and keeps
    // the low 8 bits of the value in the event's tuning field; otherwise nothing.
    void setTuning(Krelthorn::int32 value) noexcept;
    // The kept value while kHasTuning is set and the event is still a note-on with a
    // velocity, else 0.
    Krelthorn::int32 getTuning() const noexcept;

    // 0x80, or 0x90 with velocity 0.
    bool isNoteOff() const noexcept {
        const Krelthorn::uint8 kind = getStatus();
        return kind == 0x80 || (kind == 0x90 && data2 == 0);
    }

    // What a subclass attaches (a PSysexChunk, an event list); null in a plain event.
    CmObject* getAttachment() const noexcept { return attachment; }

protected:
    // Not referenced here: the subclass that sets it owns what it attaches.
    void setAttachment(CmObject* object) noexcept { attachment = object; }

private:
    Krelthorn::uint8 status = 0;
    Krelthorn::uint8 data1 = 0;
    Krelthorn::uint8 data2 = 0;
    Krelthorn::uint8 offVelocity = 0;
    CmObject* attachment = nullptr;
};

// The bytes of one system-exclusive message, normally 0xF0 to 0xF7 inclusive, shared by
// the events that carry it through reference counting. Not pooled. One thread at a time.
class PSysexChunk : public CmObject {
    CM_DECLARE_CLASS(PSysexChunk, CmObject)
public:
    static constexpr Krelthorn::uint32 kGrowthStep = 32;

    PSysexChunk() noexcept;
    // A copy of the other's bytes.
    PSysexChunk(const PSysexChunk& other);
    PSysexChunk& operator=(const PSysexChunk&) = delete;
    ~PSysexChunk() override;

    // The chunk then holds exactly these bytes. A length below 1 counts from the first
    // byte up to and including the first 0xF7, which the bytes must contain. False for
    // null bytes or a failed allocation (the chunk is then empty).
    bool setData(const Krelthorn::uint8* bytes, Krelthorn::int32 length);
    // False when the byte could not be stored.
    bool appendByte(Krelthorn::uint8 byte);
    // False for null bytes, a negative length or a failed allocation.
    bool appendData(const Krelthorn::uint8* bytes, Krelthorn::int32 length);
    Krelthorn::int32 getLength() const noexcept {
        return static_cast<Krelthorn::int32>(buffer.getFilledLength());
    }
    // 0 outside the held bytes.
    Krelthorn::uint8 getByte(Krelthorn::int32 index) const noexcept;
    // At least one byte and the last one 0xF7.
    bool isComplete() const noexcept;
    // The held bytes; null while the chunk has never held any.
    const Krelthorn::uint8* getBytes() const noexcept { return buffer.getData(); }
    Krelthorn::uint32 getCapacity() const noexcept { return buffer.getSize(); }

    // Legacy form: the length as unsigned 32 bits, the length again (ignored on reading),
    // then the bytes; reading replaces the held bytes.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // Writes "ChunkSize0" and "Chunk0". Reads "ChunkCounter" (1 when absent, nothing
    // below 1) blocks "ChunkSize<i>"/"Chunk<i>" (the key ends in the character of code
    // 48 + i) and appends each in index order.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

private:
    CmByteBuffer buffer;
};

// A system-exclusive playback event (status 0xF0); its chunk is shared between copies.
class PSysexEvent : public PMidiEvent {
    CM_DECLARE_CLASS(PSysexEvent, PMidiEvent)
public:
    // No chunk.
    PSysexEvent() noexcept;
    // Shares the chunk (adds a reference); null gives an event without chunk.
    explicit PSysexEvent(PSysexChunk* chunk) noexcept;
    // A new chunk holding the bytes (PSysexChunk::setData).
    PSysexEvent(const Krelthorn::uint8* bytes, Krelthorn::int32 length);
    // Shares the other's chunk.
    PSysexEvent(const PSysexEvent& other) noexcept;
    ~PSysexEvent() override;

    // These make an empty chunk first when the event has none.
    bool setData(const Krelthorn::uint8* bytes, Krelthorn::int32 length);
    bool appendByte(Krelthorn::uint8 byte);
    bool appendData(const Krelthorn::uint8* bytes, Krelthorn::int32 length);

    // Without a chunk: 0, 0, false and an empty buffer.
    Krelthorn::int32 getLength() const noexcept;
    Krelthorn::uint8 getByte(Krelthorn::int32 index) const noexcept;
    bool isComplete() const noexcept;
    // Never null.
    const Krelthorn::uint8* getBytes() const noexcept;

    // Borrowed.
    PSysexChunk* getChunk() const noexcept { return static_cast<PSysexChunk*>(getAttachment()); }

private:
    // False when no chunk could be made.
    bool ensureChunk();
};

// A playback event standing for a list of MIDI events that travel as one.
class PMidiStringBase : public PMidiEvent {
    CM_DECLARE_ABSTRACT_CLASS(PMidiStringBase, PMidiEvent)
public:
    PMidiStringBase() noexcept = default;
    PMidiStringBase(const PMidiStringBase& other) noexcept = default;

    virtual Krelthorn::int32 countEvents() const = 0;
    // Borrowed; null out of range.
    virtual PMidiEvent* getEvent(Krelthorn::int32 index) const = 0;
};

// Status 0 with a list of events (for example a bank select and a program change); the
// string holds one reference to each listed event.
class PMidiString : public PMidiStringBase {
    CM_DECLARE_CLASS(PMidiString, PMidiStringBase)
public:
    PMidiString();
    // A clone of every listed event, in order; the string's own event part starts new
    // (time -1, length 0, only kMidiEvent).
    PMidiString(const PMidiString& other);
    ~PMidiString() override;

    // Appends, taking over the caller's reference; false for null.
    bool addEvent(PMidiEvent* event);
    Krelthorn::int32 countEvents() const override;
    PMidiEvent* getEvent(Krelthorn::int32 index) const override;
    // The first event with the string's reference for the caller; null when empty.
    [[nodiscard]] PMidiEvent* takeFirstEvent();

private:
    CmLinkedList* list() const noexcept;
};

// A velocity ramp over time (pseudo status 0x60). Consumers recognise it by its class
// name "PCrescendo", not by its status. The creator sets the ramp's start and duration
// as well as the event's own time and length before queueing it.
class PCrescendo : public PMidiEvent {
    CM_DECLARE_CLASS(PCrescendo, PMidiEvent)
public:
    // Both percentages 100 (creation by class name).
    PCrescendo() noexcept;
    PCrescendo(Krelthorn::int32 startPercent, Krelthorn::int32 endPercent) noexcept;
    PCrescendo(const PCrescendo& other) noexcept = default;

    // -1 while unset.
    void setStartTime(double t) noexcept { startTime = t; }
    double getStartTime() const noexcept { return startTime; }
    void setRampDuration(double d) noexcept { rampDuration = d; }
    double getRampDuration() const noexcept { return rampDuration; }
    void setStartPercent(Krelthorn::int32 p) noexcept { startPercent = p; }
    Krelthorn::int32 getStartPercent() const noexcept { return startPercent; }
    void setEndPercent(Krelthorn::int32 p) noexcept { endPercent = p; }
    Krelthorn::int32 getEndPercent() const noexcept { return endPercent; }

    // 100 before the start, the rounded ramp value inside it, the end percentage after.
    Krelthorn::int32 getPercentAt(double t) const noexcept;
    // The velocity scaled by the percentage at t, kept within 1 to 127 unless 100 %.
    Krelthorn::int32 scaleVelocity(double t, Krelthorn::int32 velocity) const noexcept;

private:
    double startTime = -1.0;
    double rampDuration = -1.0;
    Krelthorn::int32 startPercent = 100;
    Krelthorn::int32 endPercent = 100;
};

// A Standard MIDI File meta event as a playback event. Not a MIDI event (kMidiEvent is
// never set) and not pooled; its length is always 0.
class PSmfEvent : public PEvent {
    CM_DECLARE_CLASS(PSmfEvent, PEvent)
public:
    static constexpr Krelthorn::uint8 kEndOfTrack = 0x2F;

    // Type 0x2F, values 0, no data.
    PSmfEvent() noexcept = default;
    // With data and a value above 0, keeps a copy of `value` bytes of it (the value is
    // then the data length); otherwise the value is the meta value itself (a tempo, a
    // packed time signature).
    PSmfEvent(Krelthorn::uint8 type, const Krelthorn::uint8* data, Krelthorn::int32 value,
              Krelthorn::int32 secondValue);
    PSmfEvent(const PSmfEvent& other);
    ~PSmfEvent() override;

    // The length stays 0.
    void setDuration(double) override {}

    Krelthorn::uint8 getType() const noexcept { return type; }
    Krelthorn::int32 getValue() const noexcept { return value; }
    Krelthorn::int32 getSecondValue() const noexcept { return secondValue; }
    // Null when the event holds no data; otherwise getValue bytes.
    const Krelthorn::uint8* getData() const noexcept { return data; }

private:
    void copyData(const Krelthorn::uint8* bytes);

    Krelthorn::uint8 type = kEndOfTrack;
    Krelthorn::int32 value = 0;
    Krelthorn::int32 secondValue = 0;
    Krelthorn::uint8* data = nullptr;
};
