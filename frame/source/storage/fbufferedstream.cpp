#include "frame/source/storage/fbufferedstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/fbufferpool.h"
#include "frame/source/storage/ffilestream.h"

using namespace Krelthorn;

CM_DEFINE_CLASS(FBufferedStream, FStream);

namespace {

// A distance past the int64 range saturates; the result is clamped like any position.
int64 bufferedAdd(int64 a, int64 b) {
    int64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

int32 bufferedHookValue(int64 value) {
    return static_cast<int32>(std::clamp<int64>(value, INT32_MIN, INT32_MAX));
}

// The typed reads ask for 1, 2, 4 or 8 bytes; fixed sizes copy without a library call.
inline void bufferedCopy(void* to, const uint8* from, int64 count) {
    switch (count) {
        case 1:
            std::memcpy(to, from, 1);
            break;
        case 2:
            std::memcpy(to, from, 2);
            break;
        case 4:
            std::memcpy(to, from, 4);
            break;
        case 8:
            std::memcpy(to, from, 8);
            break;
        default:
            std::memcpy(to, from, static_cast<size_t>(count));
            break;
    }
}

}  // namespace

FBufferedStream::FBufferedStream(FStream* inner, uint32 blockSize, bool writable, FBufferPool* pool)
    : blockSize(blockSize), flags(writable ? kWritable : 0), blockPool(pool) {
    const bool haveBlock = pool ? pool->take(block, blockSize) : block.setSize(blockSize);
    if (haveBlock) {
        block.fill(0);
    } else {
        block.setSize(0);
    }
    attach(inner);
}

FBufferedStream::FBufferedStream(const FBufferedStream& other)
    : FStream(other),
      source(other.source),
      block(other.block),
      fill(other.fill),
      blockSize(other.blockSize),
      blockIndex(other.blockIndex),
      position(other.position),
      sourceSize(other.sourceSize),
      flags(other.flags),
      hook(other.hook),
      blockPool(other.blockPool) {
    if (source) source->addRefCount();
    if (block.getSize() != other.block.getSize()) fill = 0;  // the copy's block failed
}

FBufferedStream::~FBufferedStream() {
    if (source && (flags & kWritable)) {
        writeBack();
        if (source->isA("FFileStream")) {
            auto* file = static_cast<FFileStream*>(source);
            // A last whole-block write may have put zero bytes past the written end.
            const int64 fileSize = file->getSize();
            if (fileSize >= 0 && fileSize != sourceSize) file->truncate(sourceSize);
        }
    }
    if (source) source->releaseCount();
    source = nullptr;
    if (blockPool) blockPool->giveBack(block);
}

bool FBufferedStream::isValid() {
    return source && blockSize > 0 && block.getSize() >= blockSize && source->isValid();
}

bool FBufferedStream::isCancelled() const { return hook && hook->isCanceled(); }

void FBufferedStream::attach(FStream* inner) {
    if (inner) inner->addRefCount();
    source = inner;
    fill = 0;
    flags = static_cast<uint16>(flags & ~kDirty);
    position = 0;
    blockIndex = 0;
    sourceSize = 0;
    if (!source) return;
    byteOrder = source->byteOrder;
    const int64 at = source->tell();
    position = at > 0 ? at : 0;
    blockIndex = blockSize > 0 ? position / blockSize : 0;
    const int64 end = source->seek(0, kSeekEnd);
    sourceSize = end > 0 ? end : 0;
    if (end != position) source->seek(position, kSeekSet);
}

void FBufferedStream::setInnerStream(FStream* inner) {
    if (source) {
        if (flags & kWritable) writeBack();
        source->releaseCount();
        source = nullptr;
    }
    attach(inner);
}

void FBufferedStream::writeBack() {
    if ((flags & kDirty) && source && block.getSize() >= blockSize) {
        source->seek(blockIndex * static_cast<int64>(blockSize), kSeekSet);
        source->writeRaw(block.getData(), blockSize);
    }
    flags = static_cast<uint16>(flags & ~kDirty);
    fill = 0;
    // Zero bytes stand for the gap when a write lands beyond the data of a block.
    if (block.getSize() > 0) block.fill(0);
}

void FBufferedStream::flush() { writeBack(); }

bool FBufferedStream::loadBlock() {
    const int64 blockStart = blockIndex * static_cast<int64>(blockSize);
    const int64 wanted = std::min<int64>(blockSize, sourceSize - blockStart);
    fill = 0;
    if (wanted <= 0) return false;
    if (source->seek(blockStart, kSeekSet) != blockStart) return false;
    const int64 got = source->readRaw(block.getData(), wanted);
    fill = got > 0 ? static_cast<uint32>(std::min<int64>(got, blockSize)) : 0;
    return fill > 0;
}

int64 FBufferedStream::readRaw(void* buffer, int64 count) {
    // Small reads inside the loaded block: what the loop below does, without its
    // divisions and the seek (which could change nothing here without a hook).
    if (!hook && fill > 0 && buffer && count > 0) {
        const int64 offset = position - blockIndex * static_cast<int64>(blockSize);
        if (offset >= 0 && count < static_cast<int64>(fill) - offset) {
            bufferedCopy(buffer, block.getData() + offset, count);
            position += count;
            return count;
        }
    }
    if (isCancelled()) return -1;
    if (!source || !buffer || blockSize == 0 || block.getSize() < blockSize) return 0;
    auto* out = static_cast<uint8*>(buffer);
    int64 copied = 0;
    while (copied < count) {
        if (fill == 0 && !loadBlock()) break;
        const auto offset = static_cast<uint32>(position % blockSize);
        if (offset >= fill) break;
        const int64 piece = std::min<int64>(fill - offset, count - copied);
        std::memcpy(out + copied, block.getData() + offset, static_cast<size_t>(piece));
        copied += piece;
        seek(position + piece, kSeekSet);
    }
    return copied;
}

int64 FBufferedStream::writeRaw(const void* bytes, int64 count) {
    if (isCancelled()) return -1;
    if (!(flags & kWritable)) return -1;
    if (count <= 0) return 0;
    if (!source || !bytes || blockSize == 0 || block.getSize() < blockSize) return -1;
    // No position can lie past the int64 range.
    if (count > INT64_MAX - position) return -1;

    if (count % blockSize == 0 && position % blockSize == 0) {
        // Whole aligned blocks need no buffer.
        flush();
        source->seek(position, kSeekSet);
        const int64 written = source->writeRaw(bytes, count);
        const int64 at = source->tell();
        if (at >= 0) seek(at, kSeekSet);
        sourceSize = std::max(sourceSize, position);
        return written;
    }

    const auto* in = static_cast<const uint8*>(bytes);
    int64 written = 0;
    while (written < count) {
        const auto offset = static_cast<uint32>(position % blockSize);
        const int64 piece = std::min<int64>(blockSize - offset, count - written);
        const int64 blockStart = blockIndex * static_cast<int64>(blockSize);
        if (blockStart < sourceSize && fill == 0) loadBlock();
        flags |= kDirty;
        std::memcpy(block.getData() + offset, in + written, static_cast<size_t>(piece));
        // Bytes written past the loaded data are data of the block from now on, also
        // when the write started inside it; otherwise a read before the next flush
        // would stop at the old end.
        fill = std::max(fill, static_cast<uint32>(offset + piece));
        written += piece;
        seek(position + piece, kSeekSet);
        sourceSize = std::max(sourceSize, position);
    }
    return written;
}

int64 FBufferedStream::seek(int64 distance, int32 mode) {
    int64 target = position;
    switch (mode) {
        case kSeekSet:
            target = distance;
            break;
        case kSeekCur:
            target = bufferedAdd(position, distance);
            break;
        case kSeekEnd:
            target = bufferedAdd(sourceSize, distance);
            break;
        default:
            break;
    }
    // A position before the start would put the block index below zero.
    position = target < 0 ? 0 : target;
    if (hook) hook->setProgress(bufferedHookValue(position));
    if (blockSize > 0 && position / blockSize != blockIndex) {
        flush();
        blockIndex = position / blockSize;
    }
    return position;
}
