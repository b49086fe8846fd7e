#include "frame/source/storage/fstreamer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <type_traits>

namespace Krelthorn {

namespace {

// Whether values must be reversed between memory and the stream: byte order 0 stores
// least significant byte first, any other value most significant byte first.
inline bool streamerNeedsSwap(int16 byteOrder) noexcept {
    const bool storedLittle = byteOrder == 0;
    return storedLittle != (std::endian::native == std::endian::little);
}

template <typename T>
bool streamerWriteValue(FStreamer& streamer, T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (sizeof(T) > 1 && streamerNeedsSwap(streamer.byteOrder))
        std::reverse(bytes, bytes + sizeof(T));
    return streamer.writeRaw(bytes, static_cast<int64>(sizeof(T))) == static_cast<int64>(sizeof(T));
}

template <typename T>
bool streamerReadValue(FStreamer& streamer, T& value) {
    unsigned char bytes[sizeof(T)];
    if (streamer.readRaw(bytes, static_cast<int64>(sizeof(T))) != static_cast<int64>(sizeof(T))) {
        value = T{};
        return false;
    }
    if (sizeof(T) > 1 && streamerNeedsSwap(streamer.byteOrder))
        std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    return true;
}

template <typename T>
bool streamerWriteArray(FStreamer& streamer, const T* values, int32 count) {
    if (count <= 0) return true;
    if (!values) return false;
    for (int32 i = 0; i < count; ++i) {
        if (!streamerWriteValue(streamer, values[i])) return false;
    }
    return true;
}

template <typename T>
bool streamerReadArray(FStreamer& streamer, T* values, int32 count) {
    if (count <= 0) return true;
    if (!values) return false;
    for (int32 i = 0; i < count; ++i) {
        if (!streamerReadValue(streamer, values[i])) return false;
    }
    return true;
}

}  // namespace

// The 8-bit reads leave their target as the raw read left it.
bool FStreamer::writeInt8(int8 value) { return writeRaw(&value, 1) == 1; }
bool FStreamer::readInt8(int8& value) { return readRaw(&value, 1) == 1; }
bool FStreamer::writeUInt8(uint8 value) { return writeRaw(&value, 1) == 1; }
bool FStreamer::readUInt8(uint8& value) { return readRaw(&value, 1) == 1; }

bool FStreamer::writeInt16(int16 value) { return streamerWriteValue(*this, value); }
bool FStreamer::readInt16(int16& value) { return streamerReadValue(*this, value); }
bool FStreamer::writeUInt16(uint16 value) { return streamerWriteValue(*this, value); }
bool FStreamer::readUInt16(uint16& value) { return streamerReadValue(*this, value); }
bool FStreamer::writeInt32(int32 value) { return streamerWriteValue(*this, value); }
bool FStreamer::readInt32(int32& value) { return streamerReadValue(*this, value); }
bool FStreamer::writeUInt32(uint32 value) { return streamerWriteValue(*this, value); }
bool FStreamer::readUInt32(uint32& value) { return streamerReadValue(*this, value); }
bool FStreamer::writeInt64(int64 value) { return streamerWriteValue(*this, value); }
bool FStreamer::readInt64(int64& value) { return streamerReadValue(*this, value); }
bool FStreamer::writeUInt64(uint64 value) { return streamerWriteValue(*this, value); }
bool FStreamer::readUInt64(uint64& value) { return streamerReadValue(*this, value); }
bool FStreamer::writeFloat(float value) { return streamerWriteValue(*this, value); }
bool FStreamer::readFloat(float& value) { return streamerReadValue(*this, value); }
bool FStreamer::writeDouble(double value) { return streamerWriteValue(*this, value); }
bool FStreamer::readDouble(double& value) { return streamerReadValue(*this, value); }

bool FStreamer::writeBool(bool value) { return writeInt16(value ? 1 : 0); }

bool FStreamer::readBool(bool& value) {
    int16 stored = 0;
    const bool ok = readInt16(stored);
    value = stored != 0;
    return ok;
}

bool FStreamer::writeInt16Array(const int16* values, int32 count) {
    return streamerWriteArray(*this, values, count);
}
bool FStreamer::readInt16Array(int16* values, int32 count) {
    return streamerReadArray(*this, values, count);
}
bool FStreamer::writeUInt16Array(const uint16* values, int32 count) {
    return streamerWriteArray(*this, values, count);
}
bool FStreamer::readUInt16Array(uint16* values, int32 count) {
    return streamerReadArray(*this, values, count);
}
bool FStreamer::writeInt32Array(const int32* values, int32 count) {
    return streamerWriteArray(*this, values, count);
}
bool FStreamer::readInt32Array(int32* values, int32 count) {
    return streamerReadArray(*this, values, count);
}
bool FStreamer::writeUInt32Array(const uint32* values, int32 count) {
    return streamerWriteArray(*this, values, count);
}
bool FStreamer::readUInt32Array(uint32* values, int32 count) {
    return streamerReadArray(*this, values, count);
}
bool FStreamer::writeInt64Array(const int64* values, int32 count) {
    return streamerWriteArray(*this, values, count);
}
bool FStreamer::readInt64Array(int64* values, int32 count) {
    return streamerReadArray(*this, values, count);
}
bool FStreamer::writeUInt64Array(const uint64* values, int32 count) {
    return streamerWriteArray(*this, values, count);
}
bool FStreamer::readUInt64Array(uint64* values, int32 count) {
    return streamerReadArray(*this, values, count);
}
bool FStreamer::writeFloatArray(const float* values, int32 count) {
    return streamerWriteArray(*this, values, count);
}
bool FStreamer::readFloatArray(float* values, int32 count) {
    return streamerReadArray(*this, values, count);
}
bool FStreamer::writeDoubleArray(const double* values, int32 count) {
    return streamerWriteArray(*this, values, count);
}
bool FStreamer::readDoubleArray(double* values, int32 count) {
    return streamerReadArray(*this, values, count);
}

// ---- IBStreamer ---------------------------------------------------------------------------------

namespace {

// The interface carries 32-bit counts: a larger request asks for what fits, and the
// caller sees the shorter count.
inline int32 streamerInterfaceCount(int64 count) noexcept {
    return count > INT32_MAX ? INT32_MAX : static_cast<int32>(count);
}

}  // namespace

int64 IBStreamer::readRaw(void* buffer, int64 count) {
    if (!stream || count <= 0) return 0;
    int32 numRead = 0;
    stream->read(buffer, streamerInterfaceCount(count), &numRead);
    return numRead;
}

int64 IBStreamer::writeRaw(const void* bytes, int64 count) {
    if (!stream || count <= 0) return 0;
    int32 numWritten = 0;
    stream->write(bytes, streamerInterfaceCount(count), &numWritten);
    return numWritten;
}

int64 IBStreamer::seek(int64 position, int32 mode) {
    int64 result = -1;
    if (stream) stream->seek(position, mode, &result);
    return result;
}

int64 IBStreamer::tell() {
    int64 position = 0;
    if (stream) stream->tell(&position);
    return position;
}

}  // namespace Krelthorn

// ---- FSizedSection ------------------------------------------------------------------------------

void FSizedSection::startWriting() {
    mark = streamer.tell();
    streamer.writeInt32(0);
}

Krelthorn::int32 FSizedSection::finishWriting() {
    if (mark < 0) return 0;
    const Krelthorn::int64 end = streamer.tell();
    const Krelthorn::int64 size = end - mark - 4;
    // A stream that moved back before the placeholder, or a section beyond the
    // 32-bit field, has no size that could be stored truthfully.
    if (end < mark + 4 || size > INT32_MAX) return 0;
    streamer.seek(mark, Krelthorn::IBStream::kSeekSet);
    streamer.writeInt32(static_cast<Krelthorn::int32>(size));
    streamer.seek(end, Krelthorn::IBStream::kSeekSet);
    return static_cast<Krelthorn::int32>(size);
}

Krelthorn::int32 FSizedSection::startReading() {
    mark = streamer.tell();
    Krelthorn::int32 size = 0;
    streamer.readInt32(size);
    // A negative size from a damaged stream would send finishReading backwards, and
    // a reader that loops over sections would never end.
    if (size < 0) size = 0;
    if (mark >= 0) mark += static_cast<Krelthorn::int64>(size) + 4;
    return size;
}

void FSizedSection::finishReading() {
    if (mark >= 0) streamer.seek(mark, Krelthorn::IBStream::kSeekSet);
}
