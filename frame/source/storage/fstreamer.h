#pragma once
// Typed reading and writing of fixed-width values over four raw operations, with a
// byte order; the typed reader over a plug-in's IBStream; and the sized section that
// stores a block's byte count in front of it.
//
// Threading: none of these take locks; a streamer belongs to one thread at a time.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/ibstream.h"

namespace Krelthorn {

// Every typed value goes through exactly one readRaw or writeRaw of its width. The
// 8-bit reads go straight into their target; every wider read that comes back short
// sets its target to 0 (false for a flag) and answers false.
class FStreamer {
public:
    FStreamer() noexcept = default;
    FStreamer(const FStreamer&) noexcept = default;
    FStreamer& operator=(const FStreamer&) noexcept = default;

    // Counts read or written; 0 (or a negative error count of a file stream) when
    // nothing moved.
    virtual int64 readRaw(void* buffer, int64 count) = 0;
    virtual int64 writeRaw(const void* bytes, int64 count) = 0;
    // Modes are IBStream::SeekMode. Returns the new position.
    virtual int64 seek(int64 position, int32 mode) = 0;
    virtual int64 tell() = 0;

    bool writeInt8(int8 value);
    bool readInt8(int8& value);
    bool writeUInt8(uint8 value);
    bool readUInt8(uint8& value);
    bool writeInt16(int16 value);
    bool readInt16(int16& value);
    bool writeUInt16(uint16 value);
    bool readUInt16(uint16& value);
    bool writeInt32(int32 value);
    bool readInt32(int32& value);
    bool writeUInt32(uint32 value);
    bool readUInt32(uint32& value);
    bool writeInt64(int64 value);
    bool readInt64(int64& value);
    bool writeUInt64(uint64 value);
    bool readUInt64(uint64& value);
    bool writeFloat(float value);
    bool readFloat(float& value);
    bool writeDouble(double value);
    bool readDouble(double& value);
    // Stored as the 16-bit integer 0 or 1; any non-zero value reads back as true.
    bool writeBool(bool value);
    bool readBool(bool& value);

    // One raw call per element; they stop at the first element that fails. A failed
    // read sets that element to 0 and keeps the ones before it.
    bool writeInt16Array(const int16* values, int32 count);
    bool readInt16Array(int16* values, int32 count);
    bool writeUInt16Array(const uint16* values, int32 count);
    bool readUInt16Array(uint16* values, int32 count);
    bool writeInt32Array(const int32* values, int32 count);
    bool readInt32Array(int32* values, int32 count);
    bool writeUInt32Array(const uint32* values, int32 count);
    bool readUInt32Array(uint32* values, int32 count);
    bool writeInt64Array(const int64* values, int32 count);
    bool readInt64Array(int64* values, int32 count);
    bool writeUInt64Array(const uint64* values, int32 count);
    bool readUInt64Array(uint64* values, int32 count);
    bool writeFloatArray(const float* values, int32 count);
    bool readFloatArray(float* values, int32 count);
    bool writeDoubleArray(const double* values, int32 count);
    bool readDoubleArray(double* values, int32 count);

    // 0: least significant byte first (this processor's order, nothing is swapped);
    // any other value (1 by convention): most significant byte first. Callers set it
    // directly, often to 1 on a fresh stream.
    int16 byteOrder = 0;

protected:
    ~FStreamer() = default;
};

// Typed access to a stream a component hands over (plug-in state). Holds the stream
// without a reference; the caller keeps it alive. The interface's result codes are
// not looked at: only the counts and positions it reports.
class IBStreamer : public FStreamer {
public:
    explicit IBStreamer(IBStream* stream) noexcept : stream(stream) {}

    int64 readRaw(void* buffer, int64 count) override;
    int64 writeRaw(const void* bytes, int64 count) override;
    int64 seek(int64 position, int32 mode) override;
    int64 tell() override;

    IBStream* getStream() const noexcept { return stream; }

private:
    IBStream* stream;
};

}  // namespace Krelthorn

// A block whose byte count is stored in a 32-bit integer in front of it, so that a
// reader can skip what it does not understand. Works on a streamer it does not own.
//   writing: version, startWriting, members, finishWriting
//   reading: version, startReading, what the version knows, finishReading
class FSizedSection {
public:
    explicit FSizedSection(Krelthorn::FStreamer& streamer) noexcept : streamer(streamer) {}

    // Remembers the position and writes a 4-byte placeholder for the size.
    void startWriting();
    // Stores the bytes written since startWriting in the placeholder and returns that
    // count; 0 (and nothing stored) when nothing was started or the count does not
    // fit the 32-bit field.
    Krelthorn::int32 finishWriting();
    // Reads the size and remembers where the section ends; returns the size (0 when
    // it cannot be read; a negative stored size counts as 0).
    Krelthorn::int32 startReading();
    // Moves to the end of the section, however much of it was read.
    void finishReading();

private:
    Krelthorn::FStreamer& streamer;
    Krelthorn::int64 mark = -1;
};
