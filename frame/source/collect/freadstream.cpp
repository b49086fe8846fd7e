#include "frame/source/collect/freadstream.h"

#include <cstring>

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(FReadStream, FStream);

namespace {
constexpr int64 kReadStreamSkipPiece = 64;
}  // namespace

FReadStream::FReadStream(FStream* inner, int32 limit) noexcept
    : inner(inner), limit(limit > 0 ? limit : 0) {
    if (inner) byteOrder = inner->byteOrder;
}

FReadStream::~FReadStream() { skipRest(); }

int64 FReadStream::readRaw(void* buffer, int64 count) {
    if (!buffer || count <= 0) return 0;
    const int64 left = getRemaining();
    if (count <= left) {
        consumed += static_cast<int32>(count);
        return inner ? inner->readRaw(buffer, count) : 0;
    }
    // Past the end: zeros, so that an object reading more than it wrote gets defined
    // values and the next object still starts where it should.
    std::memset(buffer, 0, static_cast<size_t>(count));
    if (left > 0 && inner) inner->readRaw(buffer, left);
    consumed = limit;
    return count;
}

int64 FReadStream::writeRaw(const void* /*bytes*/, int64 /*count*/) { return 0; }

int64 FReadStream::seek(int64 position, int32 mode) {
    return inner ? inner->seek(position, mode) : -1;
}

int64 FReadStream::tell() { return inner ? inner->tell() : 0; }

int64 FReadStream::getBytesLeft() {
    if (!inner) return 0;
    const int64 innerLeft = inner->getBytesLeft();
    if (innerLeft < 0) return -1;
    const int64 left = getRemaining();
    return innerLeft < left ? innerLeft : left;
}

void FReadStream::rewind() {
    if (inner) inner->rewind();
}

void FReadStream::skipRest() {
    char scratch[kReadStreamSkipPiece];
    while (consumed < limit) {
        const int64 left = limit - consumed;
        const int64 piece = left < kReadStreamSkipPiece ? left : kReadStreamSkipPiece;
        const int64 got = inner ? inner->readRaw(scratch, piece) : 0;
        if (got != piece) {
            // The inner stream has ended: nothing more to skip.
            consumed = limit;
            break;
        }
        consumed += static_cast<int32>(piece);
    }
}

void FReadStream::addConsumed(int32 count) noexcept {
    if (count <= 0) return;
    consumed = count > limit - consumed ? limit : consumed + count;
}
