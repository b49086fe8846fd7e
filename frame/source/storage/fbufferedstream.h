#pragma once
// FBufferedStream: a block cache in front of another stream. Small reads and writes are
// served from one block of fixed size kept in memory; the inner stream sees whole-block
// transfers only, and aligned whole-block writes go to it directly.
//
// The logical size starts as the inner stream's size and grows with writes. A dirty
// block is written back whole (block-size bytes) when the position leaves its block, on
// flush and on destruction; destroying a writable stream over an FFileStream then cuts
// the file back to the logical size, so the file ends at its written length.
//
// Holds one reference to the inner stream; the caller still closes the inner stream
// through its file system after this stream is gone. A stream made by name has no
// inner stream and block size 0: it reads nothing and refuses writes.
//
// Threading: one thread at a time (the buffer pool, when given, locks itself).

#include "frame/source/base/cmbytebuffer.h"
#include "frame/source/storage/fstream.h"

class FBufferPool;
class UProgressHook;

class FBufferedStream : public FStream {
    CM_DECLARE_CLASS(FBufferedStream, FStream)
public:
    static constexpr Krelthorn::uint16 kWritable = 0x1;
    static constexpr Krelthorn::uint16 kDirty = 0x2;

    FBufferedStream() noexcept = default;
    // Adds a reference to `inner` (may be null) and takes its position, size and byte
    // order. Without a pool the block is allocated here; a failed allocation leaves a
    // stream that reads nothing and refuses writes (isValid() false).
    FBufferedStream(FStream* inner, Krelthorn::uint32 blockSize, bool writable,
                    FBufferPool* pool = nullptr);
    // Shares the inner stream (one more reference), copies the block and the state.
    FBufferedStream(const FBufferedStream& other);
    FBufferedStream& operator=(const FBufferedStream&) = delete;
    // Writes back as described above, releases the inner stream, returns the block to
    // the pool.
    ~FBufferedStream() override;

    // Krelthorn::FStreamer
    // -1 when the hook is cancelled; otherwise the bytes read (0 at the logical end).
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override;
    // -1 when the hook is cancelled or the stream is not writable.
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override;
    // Modes 0, 1, 2 (2 from the logical size); another mode leaves the position. A
    // block change writes back a dirty block. Returns the position.
    Krelthorn::int64 seek(Krelthorn::int64 distance, Krelthorn::int32 mode) override;
    Krelthorn::int64 tell() override { return position; }
    using FStream::seek;
    using FStream::tell;

    // FStream
    void rewind() override { seek(0, kSeekSet); }
    // Writes back a dirty block and empties the buffer.
    void flush() override;
    bool isValid() override;
    void setProgressHook(UProgressHook* newHook) override { hook = newHook; }

    // Writes back and releases the old inner stream (the file is not cut here), then
    // attaches the new one as the constructor does.
    void setInnerStream(FStream* inner);
    FStream* getInnerStream() const noexcept { return source; }

    Krelthorn::uint32 getBlockSize() const noexcept { return blockSize; }
    Krelthorn::int64 getLogicalSize() const noexcept { return sourceSize; }
    bool isWritable() const noexcept { return (flags & kWritable) != 0; }

private:
    void attach(FStream* inner);
    void writeBack();
    bool loadBlock();
    bool isCancelled() const;

    FStream* source = nullptr;
    CmByteBuffer block;
    Krelthorn::uint32 fill = 0;  // bytes of `block` that hold data
    Krelthorn::uint32 blockSize = 0;
    Krelthorn::int64 blockIndex = 0;
    Krelthorn::int64 position = 0;
    Krelthorn::int64 sourceSize = 0;
    Krelthorn::uint16 flags = 0;
    UProgressHook* hook = nullptr;
    FBufferPool* blockPool = nullptr;
};
