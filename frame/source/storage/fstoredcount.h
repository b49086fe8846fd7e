#pragma once
// FStoredCount: reading a stored count of elements, bounded by the bytes the stream
// really holds, whether or not the stream knows its length.
//
// A stream of known length lets a reader refuse a count before it reads or makes
// anything for it. An expanding compression stream learns its end only by reaching it:
// there the count is taken as it stands and the bound grows with the bytes that
// arrive. Each element must take bytes from the stream (one that took none has met the
// end), and room is made up front only for a few elements, the rest as they arrive. So
// a truncated stream, or one that claims far more than it holds, costs no more time and
// memory than its real bytes.
//
//   FStoredCount elements(stream, count, kMinElementBytes);
//   if (!elements.fits()) fail;
//   reserve(elements.firstRoom());
//   for (i = 0; i < count; ++i) { if (!elements.next()) fail; read one element; }
//
// Threading: a local helper of one read; the stream's thread.

#include "frame/source/base/ftypes.h"

class FStream;

class FStoredCount {
public:
    // Room made before the first element of a stream of unknown length.
    static constexpr Krelthorn::int64 kFirstRoom = 1024;

    // `stored` elements of at least `smallest` bytes each (1 when less is given) follow
    // the stream's position; the stream is asked for the bytes it has left. The stream
    // is neither referenced nor owned.
    FStoredCount(FStream& source, Krelthorn::int64 stored, Krelthorn::int64 smallest);
    FStoredCount(const FStoredCount&) = delete;
    FStoredCount& operator=(const FStoredCount&) = delete;

    // False for a negative count and for one the known rest of the stream cannot hold.
    bool fits() const noexcept { return fitting; }
    // Before each element: false when no further element can follow, because the known
    // end lies nearer than the smallest element or, on a stream of unknown length,
    // because the element before took no byte (the stream has ended).
    bool next();
    // Elements to make room for before the first is read: the count when the length is
    // known, else at most kFirstRoom (room for the others is made as they arrive).
    Krelthorn::int64 firstRoom() const noexcept;
    bool isLengthKnown() const noexcept { return end >= 0; }
    // Where the stream ends, -1 when unknown.
    Krelthorn::int64 getEnd() const noexcept { return end; }

private:
    FStream& stream;
    Krelthorn::int64 count;
    Krelthorn::int64 minBytes;
    Krelthorn::int64 end = -1;
    Krelthorn::int64 last = -1;  // the position at the previous call of next
    bool fitting = false;
};
