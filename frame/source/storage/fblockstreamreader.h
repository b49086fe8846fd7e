#pragma once
// FBlockStreamReader: a forward read buffer in front of another stream. Reads are
// served from one block read ahead; requests of a block or more go past the buffer
// straight into the caller's memory. Relative seeks that stay inside the buffer do not
// touch the inner stream. Read-only: writes answer 0. Positions are 64-bit throughout.
//
// Holds one reference to the inner stream. A reader made by name or cloned has none
// and reads nothing until setInnerStream gives it one.
//
// Threading: one thread at a time.

#include "frame/source/base/cmbytebuffer.h"
#include "frame/source/storage/fstream.h"

class FBlockStreamReader : public FStream {
    CM_DECLARE_CLASS(FBlockStreamReader, FStream)
public:
    FBlockStreamReader() noexcept = default;
    // Adds a reference to `inner` (may be null) and starts at its position. A failed
    // block allocation leaves a reader that passes every read to the inner stream.
    FBlockStreamReader(FStream* inner, Krelthorn::uint32 blockSize);
    // Copies the buffer and the position; the copy has no inner stream.
    FBlockStreamReader(const FBlockStreamReader& other);
    FBlockStreamReader& operator=(const FBlockStreamReader&) = delete;
    ~FBlockStreamReader() override;

    // Krelthorn::FStreamer
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override;
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override;
    // Modes 0 and 1; mode 2 and others answer -1.
    Krelthorn::int64 seek(Krelthorn::int64 distance, Krelthorn::int32 mode) override;
    Krelthorn::int64 tell() override { return position; }
    using FStream::seek;
    using FStream::tell;

    // FStream
    void rewind() override { seek(0, kSeekSet); }
    // Flushes the inner stream, drops the buffer and takes the inner position.
    void flush() override;

    // Releases the old inner stream, adds a reference to the new one, drops the buffer
    // and takes the new stream's position.
    void setInnerStream(FStream* inner);
    FStream* getInnerStream() const noexcept { return source; }
    Krelthorn::uint32 getBlockSize() const noexcept { return block.getSize(); }

private:
    Krelthorn::int64 seekInner(Krelthorn::int64 target, Krelthorn::int32 mode);

    FStream* source = nullptr;
    CmByteBuffer block;
    Krelthorn::int64 position = 0;
    Krelthorn::uint32 blockOffset = 0;     // bytes of the buffer already handed out
    Krelthorn::uint32 blockRemaining = 0;  // bytes of the buffer not yet handed out
};
