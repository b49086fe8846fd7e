#include "frame/source/storage/fbufferstream.h"

#include <cstdint>
#include <cstring>

#include "frame/source/base/cmbuffer.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_CLASS(FBufferStream, FStream);

int64 FBufferStream::readRaw(void* destination, int64 count) {
    if (!buffer || !destination || count <= 0) return 0;
    CmByteBuffer& bytes = buffer->getBuffer();
    const int64 position = bytes.getFilledLength();
    const int64 end = bytes.getSize();
    if (count > end - position) count = end - position;
    if (count <= 0) {
        // At the end: the next read starts again from the first byte.
        bytes.reset();
        return 0;
    }
    std::memcpy(destination, bytes.getData() + position, static_cast<size_t>(count));
    bytes.setFilledLength(static_cast<uint32>(position + count));
    return count;
}

int64 FBufferStream::writeRaw(const void* source, int64 count) {
    if (!buffer || !source || count <= 0 || count > INT32_MAX) return 0;
    return buffer->getBuffer().append(source, static_cast<uint32>(count)) ? count : 0;
}

int64 FBufferStream::seek(int64 offset, int32 mode) {
    if (!buffer) return 0;
    CmByteBuffer& bytes = buffer->getBuffer();
    int64 target = -1;
    if (mode == kSeekSet) {
        target = offset;
    } else if (mode == kSeekCur) {
        target = static_cast<int64>(bytes.getFilledLength()) + offset;
    } else if (mode == kSeekEnd) {
        const int64 fromEnd = static_cast<int64>(bytes.getSize()) - offset;
        if (fromEnd >= 0 && fromEnd <= static_cast<int64>(bytes.getSize()))
            bytes.setFilledLength(static_cast<uint32>(fromEnd));
        return bytes.getFilledLength();
    }
    // Positions are 32-bit unsigned: anything else leaves the position alone.
    if (target < 0 || target > static_cast<int64>(UINT32_MAX)) return bytes.getFilledLength();
    const auto position = static_cast<uint32>(target);
    if (bytes.reserve(position) >= position) bytes.setFilledLength(position);
    return bytes.getFilledLength();
}

int64 FBufferStream::tell() { return buffer ? buffer->getFilledLength() : 0; }

void FBufferStream::rewind() {
    if (buffer) buffer->getBuffer().reset();
}
