#pragma once
// CmBuffer: a block of bytes as a counted object (binary attribute values, message
// payloads, line buffers). It embeds one CmByteBuffer; everything about sizes, growth
// and allocation failure is CmByteBuffer's.
//
// Stored form: the size as a 32-bit integer, the filled length as a 32-bit integer, then
// `size` bytes, in the stream's byte order.
//
// Threading: none; one thread at a time, only the reference count may change elsewhere.

#include "frame/source/base/cmbytebuffer.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class FBinaryArchive;

namespace Krelthorn {
class FStreamer;
}

class CmBuffer : public CmObject {
    CM_DECLARE_CLASS(CmBuffer, CmObject)
public:
    // No block.
    CmBuffer() noexcept = default;
    // `size` bytes all set to `fillByte`; filled length 0.
    CmBuffer(Krelthorn::uint32 size, Krelthorn::uint8 fillByte);
    // `size` bytes, contents undefined; filled length 0.
    explicit CmBuffer(Krelthorn::uint32 size);
    // A copy of the bytes in a block of that size; filled length 0.
    CmBuffer(const void* data, Krelthorn::uint32 size);
    // Size, filled length, growth step and bytes.
    CmBuffer(const CmBuffer& other);
    ~CmBuffer() override = default;

    // Another CmBuffer whose byte buffer is equal (same size and bytes over the size).
    bool isEqual(const CmObject* other) const override;

    // The stored form. Reading replaces the buffer only when the whole form arrived:
    // false, with the buffer unchanged, for a short read or a filled length above the
    // size. The block grows as bytes arrive, never to a size the stream only claims.
    bool readStream(Krelthorn::FStreamer& stream);
    bool writeStream(Krelthorn::FStreamer& stream) const;

    // The stored form on the archive's stream. Reading fails, with the buffer unchanged,
    // when the stored size is beyond the bytes the stream has left; both answer false
    // when the archive reports an error afterwards.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    CmByteBuffer& getBuffer() noexcept { return buffer; }
    const CmByteBuffer& getBuffer() const noexcept { return buffer; }
    Krelthorn::uint8* getData() noexcept { return buffer.getData(); }
    const Krelthorn::uint8* getData() const noexcept { return buffer.getData(); }
    Krelthorn::uint32 getSize() const noexcept { return buffer.getSize(); }
    Krelthorn::uint32 getFilledLength() const noexcept { return buffer.getFilledLength(); }

private:
    CmByteBuffer buffer;
};
