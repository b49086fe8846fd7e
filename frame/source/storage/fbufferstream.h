#pragma once
// FBufferStream: a stream over a CmBuffer that it neither owns nor holds a reference to;
// the caller keeps the buffer alive while the stream is used. The position is the
// buffer's filled length and the end is the buffer's allocated size, so writing appends
// (growing the buffer by its growth step) and reading consumes up to the allocation.
// Reading at the end sets the position back to 0. Positions are 32-bit.
//
// A stream made through its class record has no buffer: it reads and writes nothing
// and stays at position 0.
//
// Threading: one thread at a time, together with the buffer.

#include "frame/source/storage/fstream.h"

class CmBuffer;

class FBufferStream : public FStream {
    CM_DECLARE_CLASS(FBufferStream, FStream)
public:
    FBufferStream() noexcept = default;
    explicit FBufferStream(CmBuffer* buffer) noexcept : buffer(buffer) {}
    // Refers to the same buffer.
    FBufferStream(const FBufferStream& other) noexcept = default;
    ~FBufferStream() override = default;

    // Krelthorn::FStreamer
    // Cuts the count at the end; when nothing is left, the position goes back to 0 and
    // the answer is 0.
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override;
    // Appends at the position; the count, or 0 when the buffer could not take it.
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override;
    // Mode 0 and 1 grow the allocation to the new position when needed; mode 2 counts
    // back from the end and is ignored outside 0..end; positions outside 32 bits and
    // other modes change nothing. Returns the position.
    Krelthorn::int64 seek(Krelthorn::int64 offset, Krelthorn::int32 mode) override;
    Krelthorn::int64 tell() override;
    using FStream::seek;
    using FStream::tell;

    // FStream
    void rewind() override;

    CmBuffer* getBuffer() const noexcept { return buffer; }

private:
    CmBuffer* buffer = nullptr;
};
