#include "frame/source/base/cmbuffer.h"

#include <algorithm>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/storage/fstreamer.h"

using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_CLASS(CmBuffer, CmObject);

namespace {

// The first block a read asks for; it doubles as bytes arrive, so a stream that only
// claims a large size costs no more memory than it delivers.
constexpr uint32 kCmBufferFirstReadBlock = 64 * 1024;

}  // namespace

CmBuffer::CmBuffer(uint32 size, Krelthorn::uint8 fillByte) : buffer(size, fillByte) {}

CmBuffer::CmBuffer(uint32 size) : buffer(size) {}

CmBuffer::CmBuffer(const void* data, uint32 size) : buffer(data, size) {}

CmBuffer::CmBuffer(const CmBuffer& other) : CmObject(other), buffer(other.buffer) {}

bool CmBuffer::isEqual(const CmObject* other) const {
    if (!other || !other->isA("CmBuffer")) return false;
    const auto* that = static_cast<const CmBuffer*>(other);
    return that == this || buffer == that->buffer;
}

bool CmBuffer::readStream(Krelthorn::FStreamer& stream) {
    uint32 size = 0;
    uint32 filled = 0;
    if (!stream.readUInt32(size) || !stream.readUInt32(filled)) return false;
    if (filled > size) return false;
    CmByteBuffer incoming;
    uint32 have = 0;
    while (have < size) {
        if (have == incoming.getSize()) {
            const uint32 next =
                have == 0 ? kCmBufferFirstReadBlock : (have > size / 2 ? size : have * 2);
            if (!incoming.setSize(std::min(next, size))) return false;
        }
        const int64 got = stream.readRaw(incoming.getData() + have, incoming.getSize() - have);
        if (got <= 0 || got > static_cast<int64>(incoming.getSize() - have)) return false;
        have += static_cast<uint32>(got);
    }
    incoming.setFilledLength(filled);
    buffer.takeOver(incoming);
    return true;
}

bool CmBuffer::writeStream(Krelthorn::FStreamer& stream) const {
    const uint32 size = buffer.getSize();
    if (!stream.writeUInt32(size) || !stream.writeUInt32(buffer.getFilledLength())) return false;
    return size == 0 || stream.writeRaw(buffer.getData(), size) == static_cast<int64>(size);
}

bool CmBuffer::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    // Size and filled length, then the bytes: a size the stream cannot hold is refused
    // before any block is made for it.
    const int64 left = archiveBytesLeft(archive);
    if (left >= 0) {
        const int64 start = stream->tell();
        uint32 size = 0;
        if (!stream->readUInt32(size)) return false;
        stream->seek(start, Krelthorn::IBStream::kSeekSet);
        if (static_cast<int64>(size) + 8 > left) return false;
    }
    return readStream(*stream) && archive.getError() == kArchiveOk;
}

bool CmBuffer::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && writeStream(*stream) && archive.getError() == kArchiveOk;
}
