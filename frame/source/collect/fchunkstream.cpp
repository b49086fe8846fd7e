#include "frame/source/collect/fchunkstream.h"

#include <limits>

#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {
constexpr int64 kChunkStreamMaxSize = std::numeric_limits<int32>::max();
}  // namespace

bool FChunkStream::beginForm(int32 formType, int32 size) {
    stream->rewind();
    chunkStart = -1;
    listStart = -1;
    return stream->writeInt32(kRiffTag) && stream->writeInt32(size) && stream->writeInt32(formType);
}

bool FChunkStream::beginChunk(int32 identifier, int32 size) {
    chunkStart = stream->tell();
    return stream->writeInt32(identifier) && stream->writeInt32(size);
}

bool FChunkStream::beginList(int32 identifier, int32 type, int32 size) {
    listStart = stream->tell();
    return stream->writeInt32(identifier) && stream->writeInt32(size) && stream->writeInt32(type);
}

bool FChunkStream::patchSize(int64 start) {
    if (start < 0) return false;
    const int64 end = stream->tell();
    const int64 n = end - (start + 8);
    if (n < 0 || n > kChunkStreamMaxSize) return false;
    if (stream->seek(start + 4, Krelthorn::IBStream::kSeekSet) != start + 4) return false;
    const bool written = stream->writeInt32(static_cast<int32>(n));
    stream->seek(end, Krelthorn::IBStream::kSeekSet);
    return written;
}

bool FChunkStream::endChunk() {
    const bool patched = patchSize(chunkStart);
    chunkStart = -1;
    return patched;
}

bool FChunkStream::endList() {
    const bool patched = patchSize(listStart);
    listStart = -1;
    return patched;
}

bool FChunkStream::endForm() {
    const int64 end = stream->tell();
    if (end < 12 || end - 12 > kChunkStreamMaxSize) return false;
    stream->rewind();
    if (stream->seek(4, Krelthorn::IBStream::kSeekSet) != 4) return false;
    return stream->writeInt32(static_cast<int32>(end - 12));
}

bool FChunkStream::readForm(int32& formType, int32& size) {
    formType = 0;
    size = 0;
    stream->rewind();
    int32 tag = 0;
    int32 readSize = 0;
    int32 readType = 0;
    if (!stream->readInt32(tag) || tag != kRiffTag) return false;
    if (!stream->readInt32(readSize) || !stream->readInt32(readType)) return false;
    size = readSize;
    formType = readType;
    return true;
}

bool FChunkStream::fitsInStream(int32 size) {
    if (size < 0) return false;
    const int64 left = stream->getBytesLeft();
    return left < 0 || size <= left;
}

bool FChunkStream::readChunkHeader(int32& identifier, int32& size) {
    if (!stream->readInt32(identifier) || !stream->readInt32(size)) return false;
    return fitsInStream(size);
}

bool FChunkStream::readListHeader(int32& identifier, int32& type, int32& size) {
    if (!stream->readInt32(identifier) || !stream->readInt32(size) || !stream->readInt32(type))
        return false;
    // The type is part of the size, so what follows it is size - 4 bytes.
    return size >= 4 && fitsInStream(size - 4);
}

int64 FChunkStream::seek(int64 offset, int32 mode) { return stream->seek(offset, mode); }
