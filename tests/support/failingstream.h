#pragma once
// A read-only stream over a text whose reads from `failFrom` on report an error (-1), the
// way a file or connection stream does; before that it serves its bytes. Tests and fuzz
// targets of readers that must stop at a failed read share it.

#include <cstring>
#include <string>
#include <utility>

#include "frame/source/storage/fstream.h"

namespace TestSupport {

class FailingStream : public FStream {
public:
    using FStream::seek;
    using FStream::tell;

    FailingStream(std::string text, Krelthorn::int64 failFrom)
        : bytes(std::move(text)), failFrom(failFrom) {}

    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override {
        lastRead = readSome(buffer, count);
        return lastRead;
    }
    Krelthorn::int64 writeRaw(const void*, Krelthorn::int64) override { return 0; }
    Krelthorn::int64 seek(Krelthorn::int64 offset, Krelthorn::int32 mode) override {
        if (mode == kSeekSet) position = offset;
        if (mode == kSeekCur) position += offset;
        if (mode == kSeekEnd) position = static_cast<Krelthorn::int64>(bytes.size()) + offset;
        return position;
    }
    Krelthorn::int64 tell() override { return position; }
    void rewind() override { position = 0; }

    // Moves the point from which reads fail (a connection that recovers).
    void setFailFrom(Krelthorn::int64 position) noexcept { failFrom = position; }
    // Whether the next read reports the error.
    bool willFail() const noexcept { return position >= failFrom; }
    // Whether the position lies within the text or at its end.
    bool isPositionInside() const noexcept {
        return position >= 0 && position <= static_cast<Krelthorn::int64>(bytes.size());
    }
    // The index of the byte the last read delivered when it delivered one byte (a
    // scanner's current byte); otherwise the position.
    Krelthorn::int64 currentIndex() const noexcept {
        return lastRead == 1 ? position - 1 : position;
    }

private:
    Krelthorn::int64 readSome(void* buffer, Krelthorn::int64 count) {
        if (willFail() || !isPositionInside()) return -1;
        const Krelthorn::int64 left = static_cast<Krelthorn::int64>(bytes.size()) - position;
        const Krelthorn::int64 n = count < left ? count : left;
        if (n <= 0) return 0;
        std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
        position += n;
        return n;
    }

    std::string bytes;
    Krelthorn::int64 failFrom;
    Krelthorn::int64 position = 0;
    Krelthorn::int64 lastRead = 0;
};

}  // namespace TestSupport
