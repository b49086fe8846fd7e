#pragma once
// UArchiveFields: reads and writes the typed fields of a small binary form (colours,
// brushes, pens) on an archive's stream, in the stream's byte order.
//
// A typed read that comes back short zeroes its target, and a short read on a memory
// stream leaves the archive without an error. Here a field changes only when its whole
// value arrived, the first failure puts kArchiveReadFailed on the archive (unless it
// already has an error), and nothing after a failure is read or written, so that a
// caller's result is never true after a failed read.
//
// Threading: as the archive: one thread.

#include <cstdint>

#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

class UArchiveFields {
public:
    explicit UArchiveFields(FBinaryArchive& target) noexcept
        : archive(target), stream(target.getStream()), failed(stream == nullptr) {
        if (failed) markFailed();
    }

    bool read(std::int16_t& value) { return take(value, &FStream::readInt16); }
    bool read(std::uint16_t& value) { return take(value, &FStream::readUInt16); }
    bool read(std::int32_t& value) { return take(value, &FStream::readInt32); }
    bool read(float& value) { return take(value, &FStream::readFloat); }
    // The 16-bit flag form: any non-zero value is true.
    bool read(bool& value) { return take(value, &FStream::readBool); }

    bool write(std::int16_t value) { return !failed && put(stream->writeInt16(value)); }
    bool write(std::uint16_t value) { return !failed && put(stream->writeUInt16(value)); }
    bool write(std::int32_t value) { return !failed && put(stream->writeInt32(value)); }
    bool write(float value) { return !failed && put(stream->writeFloat(value)); }
    bool write(bool value) { return !failed && put(stream->writeBool(value)); }

    // True when every field so far went through and the archive reports no error.
    bool succeeded() { return !failed && archive.getError() == kArchiveOk; }
    bool hasFailed() const noexcept { return failed; }

private:
    template <typename T>
    bool take(T& target, bool (Krelthorn::FStreamer::*reader)(T&)) {
        if (failed) return false;
        T value{};
        if (!(stream->*reader)(value)) {
            fail();
            return false;
        }
        target = value;
        return true;
    }
    bool put(bool ok) {
        if (!ok) fail();
        return ok;
    }
    void fail() noexcept {
        failed = true;
        markFailed();
    }
    void markFailed() noexcept {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
    }

    FBinaryArchive& archive;
    FStream* stream;
    bool failed;
};
