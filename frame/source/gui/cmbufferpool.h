#pragma once
// CmBufferPool: large temporary byte blocks kept for reuse, so that writers that need
// one again and again (XML writing, file streams, waveform images) do not allocate each
// time. Released buffers wait in an array; a request gets the first one that is large
// enough (first fit in array order, even when a smaller one would do), and returned
// buffers go to the end.
//
// Threading: any thread may call any operation. The array is only touched under the
// pool's lock; a buffer that has been taken out belongs to its caller and is used
// without the lock. The lock is never held while a block is allocated for a buffer.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/flock.h"

class CmBufferPool {
public:
    CmBufferPool();
    CmBufferPool(const CmBufferPool&) = delete;
    CmBufferPool& operator=(const CmBufferPool&) = delete;
    // Releases every pooled buffer.
    ~CmBufferPool();

    // Gives the caller's buffer a block of at least `minimumSize` bytes; nothing for 0.
    // A buffer without a block takes over the block of the first pooled buffer that is
    // large enough (that pooled buffer is dropped); otherwise, or when none fits, the
    // buffer grows its own block. False when the block could not be obtained.
    bool fill(CmBuffer& buffer, Krelthorn::uint32 minimumSize);
    // Moves the buffer's block (if any) into a new pooled buffer; the caller's buffer is
    // left without a block.
    void recycle(CmBuffer& buffer);
    // The first pooled buffer of at least `minimumSize` bytes, removed from the pool,
    // or else a new buffer of that size (of size 0 when the block could not be
    // allocated). A size of 0 always gives a new empty buffer. The caller gets one
    // reference.
    [[nodiscard]] CmBuffer* take(Krelthorn::uint32 minimumSize);
    // Takes over the caller's reference: a buffer with a block joins the pool, one
    // without is released. Null is ignored.
    void giveBack(CmBuffer* buffer);
    // Releases pooled buffers from the end until at most `count` remain; nothing for a
    // negative count.
    void trim(Krelthorn::int32 count);

    // Pooled buffers now, and the size of the one at a position (0 outside).
    Krelthorn::int32 getPooledCount() const;
    Krelthorn::uint32 getPooledSize(Krelthorn::int32 index) const;

private:
    // Removes and answers the first pooled buffer of at least that size; null when none
    // fits. The caller holds the lock.
    CmBuffer* removeFirstFit(Krelthorn::uint32 minimumSize);
    // Appends under the lock; releases the buffer when the array cannot grow.
    void addToPool(CmBuffer* buffer);

    CmArray buffers{0, 10};  // holds the pool's references without counting them
    mutable FLock lock{"FLock"};
};
