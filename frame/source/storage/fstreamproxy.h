#pragma once
// FStreamProxy: a window of another stream (an archive entry inside its archive file).
// Reads and writes go to the source at the proxy's own position and stop at the
// window's end; positions seen from outside count from the window's start.
//
// Holds one reference to the source, so an entry stream keeps its archive's stream
// alive. A proxy made by name has no source and reads and writes nothing (-1).
//
// Threading: one thread at a time, together with the source (the proxy moves the
// source's position on every call).

#include "frame/source/storage/fstream.h"

class FStreamProxy : public FStream {
    CM_DECLARE_CLASS(FStreamProxy, FStream)
public:
    FStreamProxy() noexcept = default;
    // `length` 0 or less: the window runs to the source's end. Takes the source's byte
    // order and file type; the position starts at `start`.
    FStreamProxy(FStream* source, Krelthorn::int64 start, Krelthorn::int64 length,
                 Krelthorn::int32 mode);
    // Shares the source (one more reference), copies window and position.
    FStreamProxy(const FStreamProxy& other);
    FStreamProxy& operator=(const FStreamProxy&) = delete;
    ~FStreamProxy() override;

    // Krelthorn::FStreamer
    // -1 without a source or for a transfer that would start past the window; 0 at the
    // window's end.
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override;
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override;
    // The target is kept inside the window; returns the position from the window's
    // start (-1 without a source).
    Krelthorn::int64 seek(Krelthorn::int64 offset, Krelthorn::int32 mode) override;
    Krelthorn::int64 tell() override;
    using FStream::seek;
    using FStream::tell;

    // FStream
    void rewind() override { position = start; }
    void flush() override;

    FStream* getSource() const noexcept { return source; }
    Krelthorn::int64 getStart() const noexcept { return start; }
    Krelthorn::int64 getLength() const noexcept { return length; }
    Krelthorn::int32 getMode() const noexcept { return mode; }

private:
    template <typename Transfer>
    Krelthorn::int64 transfer(Krelthorn::int64 count, Transfer&& move);

    FStream* source = nullptr;
    Krelthorn::int64 start = 0;
    Krelthorn::int64 position = 0;
    Krelthorn::int64 length = 0;
    Krelthorn::int32 mode = 0;
};
