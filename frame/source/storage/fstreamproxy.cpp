#include "frame/source/storage/fstreamproxy.h"

#include <cstdint>

using namespace Krelthorn;

CM_DEFINE_CLASS(FStreamProxy, FStream);

namespace {

// Offsets from the caller may be anything: a sum past the int64 range saturates and is
// then clamped like any other position.
int64 streamProxyAdd(int64 a, int64 b) {
    int64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

}  // namespace

FStreamProxy::FStreamProxy(FStream* source, int64 start, int64 length, int32 mode)
    : source(source), start(start), position(start), length(length), mode(mode) {
    if (source) {
        source->addRefCount();
        byteOrder = source->byteOrder;
        setFileType(source->getFileType());
    }
}

FStreamProxy::FStreamProxy(const FStreamProxy& other)
    : FStream(other),
      source(other.source),
      start(other.start),
      position(other.position),
      length(other.length),
      mode(other.mode) {
    if (source) source->addRefCount();
}

FStreamProxy::~FStreamProxy() {
    if (source) source->releaseCount();
}

template <typename Transfer>
int64 FStreamProxy::transfer(int64 count, Transfer&& move) {
    if (!source) return -1;
    const int64 at = source->seek(position, kSeekSet);
    if (at < 0) return -1;
    if (length > 0) {
        const int64 left = start + length - at;
        if (left < count) count = left;
        if (count == 0) return 0;
        if (count < 0) return -1;
    }
    const int64 moved = move(count);
    const int64 now = source->tell();
    if (now >= 0) position = now;
    return moved;
}

int64 FStreamProxy::readRaw(void* buffer, int64 count) {
    return transfer(count, [&](int64 n) { return source->readRaw(buffer, n); });
}

int64 FStreamProxy::writeRaw(const void* bytes, int64 count) {
    return transfer(count, [&](int64 n) { return source->writeRaw(bytes, n); });
}

int64 FStreamProxy::seek(int64 offset, int32 seekMode) {
    if (!source) return -1;
    int64 target = start;
    switch (seekMode) {
        case kSeekSet:
            target = streamProxyAdd(start, offset);
            break;
        case kSeekCur:
            target = streamProxyAdd(position, offset);
            break;
        case kSeekEnd:
            if (length > 0) {
                target = streamProxyAdd(start + length, offset);
            } else {
                target = source->seek(offset, kSeekEnd);
                if (target < 0) return -1;
            }
            break;
        default:
            break;
    }
    if (target < start) target = start;
    if (length > 0 && target > start + length) target = start + length;
    position = target;
    return position - start;
}

int64 FStreamProxy::tell() { return source ? position - start : -1; }

void FStreamProxy::flush() {
    if (source) source->flush();
}
