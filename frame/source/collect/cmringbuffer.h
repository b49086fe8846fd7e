#pragma once
// CmRingBuffer: a byte ring of fixed capacity with separate read and write positions,
// also offered as the component interface Krelthorn::IRingBuffer so that outside code
// can create one by identifier.
//
// The storage holds capacity + 1 bytes: one byte is never filled, so that a full ring
// is told from an empty one (both positions equal means empty).
//
// Threading: one writing thread and one reading thread may share a ring without a
// lock. write and writeFill change only the write position and read only the read
// position, each published with a release store after the bytes have been copied and
// read with an acquire load on the other side. setSize, clear, clone and assignment are
// not thread-safe: no reader or writer may run meanwhile. read, write and writeFill
// neither allocate nor block, so either side may be the audio thread.

#include <atomic>

#include "frame/source/base/cmbytebuffer.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

// Slot order after the three of FUnknown: setSize, getSize, getFree, getUsed, write,
// read, clear. The slot order is part of the binary interface.
class IRingBuffer : public FUnknown {
public:
    // Discards the contents; kResultOk, or kResultFalse when the storage could not be
    // obtained (the ring then has capacity 0).
    virtual tresult setSize(int32 capacity) = 0;
    virtual int32 getSize() = 0;
    virtual int32 getFree() = 0;
    virtual int32 getUsed() = 0;
    // The number of bytes moved: at most `count`, 0 for null data or a full (empty)
    // ring.
    virtual int32 write(const void* data, int32 count) = 0;
    virtual int32 read(void* data, int32 count) = 0;
    virtual void clear() = 0;

    // FUID(0x07C29734, 0xC3F64A29, 0x9CE00CA3, 0xC56EED61)
    static const TUID iid;

protected:
    ~IRingBuffer() = default;
};

}  // namespace Krelthorn

class CmRingBuffer : public CmObject, public Krelthorn::IRingBuffer {
    CM_DECLARE_CLASS(CmRingBuffer, CmObject)
public:
    // Capacity 0 holds no storage and moves nothing until setSize.
    explicit CmRingBuffer(Krelthorn::int32 capacity = 0);
    // A copy of the storage and the same positions.
    CmRingBuffer(const CmRingBuffer& other);
    CmRingBuffer& operator=(const CmRingBuffer& other);
    ~CmRingBuffer() override = default;

    // IRingBuffer::iid gives the interface with an added reference; everything else as
    // the root object.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // A negative capacity is refused with kInvalidArgument and changes nothing.
    Krelthorn::tresult setSize(Krelthorn::int32 capacity) override;
    Krelthorn::int32 getSize() override;
    Krelthorn::int32 getFree() override;
    Krelthorn::int32 getUsed() override;
    Krelthorn::int32 write(const void* data, Krelthorn::int32 count) override;
    Krelthorn::int32 read(void* data, Krelthorn::int32 count) override;
    void clear() override;

    // As write, but every byte stored is `value`. 0 for a full ring.
    Krelthorn::int32 writeFill(Krelthorn::uint8 value, Krelthorn::int32 count);

    // Makes a ring of capacity 0 for the host class list (one reference).
    static Krelthorn::FUnknown* createInstance();

private:
    // Storage size, 0 without storage.
    Krelthorn::int32 storageSize() const noexcept {
        return static_cast<Krelthorn::int32>(storage.getSize());
    }
    Krelthorn::int32 freeFor(Krelthorn::int32 readAt, Krelthorn::int32 writeAt) const noexcept;
    Krelthorn::int32 usedFor(Krelthorn::int32 readAt, Krelthorn::int32 writeAt) const noexcept;
    // The shared body of write and writeFill: `data` null fills with `value`.
    Krelthorn::int32 put(const Krelthorn::uint8* data, Krelthorn::uint8 value,
                         Krelthorn::int32 count) noexcept;

    CmByteBuffer storage;
    std::atomic<Krelthorn::int32> writePosition{0};
    std::atomic<Krelthorn::int32> readPosition{0};
};
