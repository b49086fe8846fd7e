#include "frame/source/storage/fstoredcount.h"

#include "frame/source/storage/fstream.h"

using Krelthorn::int64;

FStoredCount::FStoredCount(FStream& source, int64 stored, int64 smallest)
    : stream(source), count(stored), minBytes(smallest > 0 ? smallest : 1) {
    const int64 left = stream.getBytesLeft();
    const int64 here = stream.tell();
    if (left >= 0 && here >= 0) end = here + left;
    fitting = count >= 0 && (end < 0 || count <= left / minBytes);
}

bool FStoredCount::next() {
    const int64 here = stream.tell();
    if (end >= 0) return here >= 0 && end - here >= minBytes;
    const bool moved = last < 0 || here > last;
    last = here;
    return moved;
}

int64 FStoredCount::firstRoom() const noexcept {
    if (count <= 0) return 0;
    if (end >= 0 || count <= kFirstRoom) return count;
    return kFirstRoom;
}
