#pragma once
// FStreamCounter: a stream that stores nothing and only counts the bytes written to it,
// so that a writer can learn the size of what it is about to write by writing it once
// here first.
//
// Threading: one thread.

#include <cstdint>

#include "frame/source/storage/fstream.h"

class FStreamCounter : public FStream {
    CM_DECLARE_CLASS(FStreamCounter, FStream)
public:
    FStreamCounter() noexcept = default;
    // The same position and size.
    FStreamCounter(const FStreamCounter& other) = default;
    ~FStreamCounter() override = default;

    // Krelthorn::FStreamer. A write moves the position and answers `count`; nothing
    // can be read.
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override;
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override;
    // Mode 0 sets the position, 1 moves it, 2 sets it to size - offset (the offset
    // counts back from the end). Other modes answer -1 and change nothing. A position
    // below 0 becomes 0, and the size grows to the position.
    Krelthorn::int64 seek(Krelthorn::int64 offset, Krelthorn::int32 mode) override;
    Krelthorn::int64 tell() override { return position; }
    using FStream::seek;
    using FStream::tell;

    // FStream: position and size 0.
    void rewind() override;

    Krelthorn::int64 getSize() const noexcept { return size; }

private:
    Krelthorn::int64 position = 0;
    Krelthorn::int64 size = 0;
};
