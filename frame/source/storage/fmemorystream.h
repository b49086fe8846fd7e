#pragma once
// FMemoryStream: the in-memory byte stream. It either owns a block that grows in steps
// of 4096 bytes (and never shrinks on its own), or works over a block a caller lends
// it, which it never grows, copies or frees. Growth that cannot be had, and growth of
// a lent block, turn the stream failed for good: isValid answers false and writes store
// nothing. Content bytes the stream did not receive (gaps left by a seek past the end,
// growth through setSize) read as zero.
//
// Threading: one thread at a time; only the reference count may change elsewhere.

#include "frame/source/storage/fstream.h"

// The face a memory stream made through its class id is handed out as: it carries only
// the three Krelthorn::FUnknown operations.
class FMemoryStreamUnknown : public Krelthorn::FUnknown {
protected:
    ~FMemoryStreamUnknown() = default;
};

class FMemoryStream : public FStream, public FMemoryStreamUnknown {
    CM_DECLARE_CLASS(FMemoryStream, FStream)
public:
    // Class id under which the create-function registry makes memory streams.
    static const Krelthorn::TUID cid;
    static constexpr Krelthorn::int64 kGrowthStep = 4096;
    // The create function for the class id: a new empty owning stream, handed out as
    // its FUnknown-only face with one reference.
    static Krelthorn::FUnknown* createInstance();

    // Empty and owning.
    FMemoryStream() noexcept = default;
    // Over a caller's block, which stays the caller's. A null block or a negative size
    // gives an empty stream.
    FMemoryStream(void* block, Krelthorn::int32 size) noexcept;
    // Over a caller's block that must never be written (bytes in read-only memory, bytes
    // other readers share): reading, seeking and shrinking work; writes, growth and the
    // restoring reads are refused and leave the bytes untouched.
    FMemoryStream(const void* block, Krelthorn::int32 size, bool readOnly) noexcept;
    // An owning stream with the other's file type, byte order and a copy of its whole
    // content, positioned at its end.
    FMemoryStream(const FMemoryStream& other);
    // Takes the other's block, sizes, ownership, position and byte order, and copies its
    // file type; the other is left empty and owning.
    FMemoryStream(FMemoryStream&& other) noexcept;
    // Both assignments keep this stream's own file type.
    FMemoryStream& operator=(const FMemoryStream& other);
    FMemoryStream& operator=(FMemoryStream&& other) noexcept;
    ~FMemoryStream() override;

    // Krelthorn::FUnknown for all three faces.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // Krelthorn::FStreamer
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override;
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override;
    // Modes 0 and 1 are not limited (the position may lie past the end or below 0);
    // mode 2 never goes past the end; other modes change nothing.
    Krelthorn::int64 seek(Krelthorn::int64 position, Krelthorn::int32 mode) override;
    Krelthorn::int64 tell() override { return position; }
    using FStream::seek;
    using FStream::tell;

    // FStream
    void rewind() override { position = 0; }
    bool isValid() override { return !failed; }
    // One write of the whole content to the destination.
    bool copyTo(FStream& destination) override;

    // CmObject binary form: the size as a 32-bit integer, then the content. Reading a
    // size of 0 leaves the stream as it was; a larger one replaces the content (position
    // 0 afterwards). A size beyond the bytes the archive's stream has left answers false
    // with the stream unchanged; content that does not arrive whole answers false and
    // leaves the stream empty.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

    // CmObject: the content as the binary block "Data". Storing refers to the stream's
    // bytes without copying them, so the tree must be written out while the stream
    // still holds them; false for content the block's 32-bit size cannot describe.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // The content becomes a copy of the binary block of the name, position 0. No block
    // (or an empty one) empties the stream and answers true. False when the stream
    // cannot take the bytes or the block does not deliver them; the stream is then
    // left empty or failed, never holding bytes the block did not have.
    bool restoreFromAttribute(const char* name, FAttributes& attributes);

    void* getData() const noexcept { return data; }
    bool isReadOnly() const noexcept { return readOnly; }
    Krelthorn::int64 getSize() const noexcept { return size; }
    Krelthorn::int64 getAllocatedSize() const noexcept { return allocated; }
    // Size 0 or less empties the stream (freeing an owned block). Otherwise the block
    // grows, when it must, to a multiple of 4096 bytes; a lent block cannot grow and
    // the stream turns failed instead.
    void setSize(Krelthorn::int64 newSize);
    // Gives the spare room of an owned block back; false for a lent block.
    bool trimToSize();
    // Cuts the content at the position (kept within the block), then trimToSize.
    bool trimToPosition();

    // Test seam: the next `count` block allocations of any memory stream fail, so tests
    // can show what a failed growth does. Not for production code.
    static void failNextAllocations(Krelthorn::int32 count) noexcept;

private:
    // Makes room for at least `needed` bytes; false (and the stream failed) when it
    // cannot. Does not change the size.
    bool growBlock(Krelthorn::int64 needed);
    void freeBlock() noexcept;
    void becomeEmpty() noexcept;

    char* data = nullptr;
    Krelthorn::int64 allocated = 0;
    Krelthorn::int64 size = 0;
    bool ownsBlock = true;
    bool readOnly = false;
    bool failed = false;
    Krelthorn::int64 position = 0;
};
