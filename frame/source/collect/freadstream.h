#pragma once
// FReadStream: a read-only window of a fixed number of bytes over another stream. A
// reader gets exactly its own bytes: reads past the window's end deliver zeros, and
// whatever was not read is skipped when the window goes away, so the stream under it
// always ends up right behind the window.
//
// Threading: one thread, together with the stream under it.

#include <cstdint>

#include "frame/source/storage/fstream.h"

class FReadStream : public FStream {
    CM_DECLARE_CLASS(FReadStream, FStream)
public:
    // No stream under it and an empty window (what creation by name gives).
    FReadStream() noexcept = default;
    // A window of `limit` bytes from the inner stream's position on; the inner stream
    // is neither referenced nor owned and must outlive the window. A negative limit
    // counts as 0. The byte order is the inner stream's.
    FReadStream(FStream* inner, std::int32_t limit) noexcept;
    // The same inner stream, limit and consumed count.
    FReadStream(const FReadStream& other) = default;
    // Skips the rest of the window (skipRest).
    ~FReadStream() override;

    // Krelthorn::FStreamer. A read counts `count` bytes as consumed whatever the inner
    // stream delivers. When the window no longer holds them, the buffer is zero-filled,
    // the bytes still left are read into its start, and `count` is answered.
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override;
    // A window stores nothing.
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override;
    // Passed to the inner stream unchanged (-1 and 0 without one).
    Krelthorn::int64 seek(Krelthorn::int64 position, Krelthorn::int32 mode) override;
    Krelthorn::int64 tell() override;
    using FStream::seek;
    using FStream::tell;
    // What is left of the window as far as the inner stream really holds it; -1 when
    // the inner stream's length is unknown (the limit is only what was stored).
    Krelthorn::int64 getBytesLeft() override;

    // FStream: passed to the inner stream.
    void rewind() override;

    // Reads and drops what is left of the window, in pieces of at most 64 bytes; stops
    // early when the inner stream ends, so a window over a short stream never spins.
    void skipRest();
    // Counts bytes that were taken from the inner stream past this window (a nested
    // window reads the same inner stream directly).
    void addConsumed(std::int32_t count) noexcept;

    FStream* getInner() const noexcept { return inner; }
    std::int32_t getLimit() const noexcept { return limit; }
    std::int32_t getConsumed() const noexcept { return consumed; }
    // Bytes still in the window (0 once consumed has reached the limit).
    std::int32_t getRemaining() const noexcept { return consumed < limit ? limit - consumed : 0; }

private:
    FStream* inner = nullptr;
    std::int32_t limit = 0;
    std::int32_t consumed = 0;
};
