#include "frame/source/storage/fblockstreamreader.h"

#include <algorithm>
#include <cstring>

using namespace Krelthorn;

CM_DEFINE_CLASS(FBlockStreamReader, FStream);

FBlockStreamReader::FBlockStreamReader(FStream* inner, uint32 blockSize) {
    block.setSize(blockSize);
    setInnerStream(inner);
}

FBlockStreamReader::FBlockStreamReader(const FBlockStreamReader& other)
    : FStream(other),
      block(other.block),
      position(other.position),
      blockOffset(other.blockOffset),
      blockRemaining(other.blockRemaining) {
    // A failed copy of the block leaves nothing to hand out.
    if (block.getSize() < static_cast<uint64>(blockOffset) + blockRemaining) {
        blockOffset = 0;
        blockRemaining = 0;
    }
}

FBlockStreamReader::~FBlockStreamReader() {
    if (source) source->releaseCount();
}

void FBlockStreamReader::setInnerStream(FStream* inner) {
    if (inner) inner->addRefCount();
    if (source) source->releaseCount();
    source = inner;
    blockOffset = 0;
    blockRemaining = 0;
    position = 0;
    if (source) {
        byteOrder = source->byteOrder;
        const int64 at = source->tell();
        position = at > 0 ? at : 0;
    }
}

int64 FBlockStreamReader::readRaw(void* buffer, int64 count) {
    if (!source || !buffer || count <= 0) return 0;
    auto* out = static_cast<uint8*>(buffer);
    int64 delivered = 0;

    const int64 fromBuffer = std::min<int64>(count, blockRemaining);
    if (fromBuffer > 0) {
        std::memcpy(out, block.getData() + blockOffset, static_cast<size_t>(fromBuffer));
        blockOffset += static_cast<uint32>(fromBuffer);
        blockRemaining -= static_cast<uint32>(fromBuffer);
        delivered = fromBuffer;
    }

    // Whole blocks (or everything, without a buffer) go straight into the caller's memory.
    const int64 size = block.getSize();
    const int64 direct = size > 0 ? size : count;
    bool ended = false;
    while (count - delivered >= direct) {
        // The buffer no longer stands for the bytes behind the position: a backward
        // seek must not find them there.
        blockOffset = 0;
        blockRemaining = 0;
        const int64 got = source->readRaw(out + delivered, direct);
        if (got <= 0) {
            ended = true;
            break;
        }
        delivered += got;
    }

    if (!ended && size > 0) {
        while (delivered < count) {
            const int64 got = source->readRaw(block.getData(), size);
            if (got < 1) break;
            const int64 handed = std::min(count - delivered, got);
            std::memcpy(out + delivered, block.getData(), static_cast<size_t>(handed));
            delivered += handed;
            blockOffset = static_cast<uint32>(handed);
            blockRemaining = static_cast<uint32>(got - handed);
        }
    }
    position += delivered;
    return delivered;
}

int64 FBlockStreamReader::writeRaw(const void*, int64) { return 0; }

int64 FBlockStreamReader::seekInner(int64 target, int32 mode) {
    if (!source) return -1;
    const int64 at = source->seek(target, mode);
    if (at < 0) return -1;
    position = at;
    blockOffset = 0;
    blockRemaining = 0;
    return position;
}

int64 FBlockStreamReader::seek(int64 distance, int32 mode) {
    int64 target = 0;
    if (mode == kSeekCur) {
        // A distance past the int64 range reaches no position.
        if (__builtin_add_overflow(position, distance, &target)) return -1;
    } else if (mode == kSeekSet) {
        target = distance;
    } else {
        return -1;
    }
    // Inside the buffer: the inner stream stays where it is.
    if (target >= position - blockOffset && target <= position + blockRemaining) {
        const int64 difference = target - position;
        blockOffset = static_cast<uint32>(static_cast<int64>(blockOffset) + difference);
        blockRemaining = static_cast<uint32>(static_cast<int64>(blockRemaining) - difference);
        position = target;
        return position;
    }
    return seekInner(target, kSeekSet);
}

void FBlockStreamReader::flush() {
    blockOffset = 0;
    blockRemaining = 0;
    if (!source) return;
    source->flush();
    const int64 at = source->tell();
    if (at >= 0) position = at;
}
