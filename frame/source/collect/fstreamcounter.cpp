#include "frame/source/collect/fstreamcounter.h"

#include <cstdint>

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(FStreamCounter, FStream);

namespace {

// Positions saturate instead of wrapping: a counter is only ever asked for sizes.
int64 streamCounterAdd(int64 a, int64 b) {
    int64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

}  // namespace

int64 FStreamCounter::readRaw(void* /*buffer*/, int64 /*count*/) { return 0; }

int64 FStreamCounter::writeRaw(const void* /*bytes*/, int64 count) {
    if (count <= 0) return 0;
    position = streamCounterAdd(position, count);
    if (position > size) size = position;
    return count;
}

int64 FStreamCounter::seek(int64 offset, int32 mode) {
    int64 target = 0;
    switch (mode) {
        case kSeekSet:
            target = offset;
            break;
        case kSeekCur:
            target = streamCounterAdd(position, offset);
            break;
        case kSeekEnd:
            target = offset == INT64_MIN ? INT64_MAX : streamCounterAdd(size, -offset);
            break;
        default:
            return -1;
    }
    position = target < 0 ? 0 : target;
    if (position > size) size = position;
    return position;
}

void FStreamCounter::rewind() {
    position = 0;
    size = 0;
}
