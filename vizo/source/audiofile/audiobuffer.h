#pragma once
// AudioBuffer: one scratch block for audio whose size changes from call to call, and
// AudioBufferPool: blocks kept for reuse so that the next request of the same or a
// smaller size is served without touching the heap.
//
// Blocks come from the program's shared aligned allocator: 16-byte aligned, zero-filled
// when made. That allocator cannot grow a block in place, so a buffer that grows gets a
// fresh zeroed block and loses its old contents.
//
// Threading: an AudioBuffer is not locked; it belongs to one user at a time (only its
// reference count may change elsewhere). Any thread may call any operation of an
// AudioBufferPool: the list of pooled buffers is touched only under the pool's recursive
// lock, and blocks are never allocated while it is held. None of this belongs on the
// audio thread: acquire may allocate and every pool operation takes the lock.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"

class AudioBuffer : public CmObject {
    CM_DECLARE_CLASS(AudioBuffer, CmObject)
public:
    // With a block of `size` zeroed bytes when size is not 0; without one (size 0) when
    // size is 0 or the allocation fails. `used` is 0.
    explicit AudioBuffer(std::uint32_t size = 0) noexcept;
    // The clone: a block of its own of the same size holding a copy of the bytes, and
    // the same `used` (size 0 and used 0 when the block cannot be allocated).
    AudioBuffer(const AudioBuffer& other) noexcept;
    AudioBuffer& operator=(const AudioBuffer&) = delete;
    // Frees the block.
    ~AudioBuffer() override;

    // Nothing when the block already holds at least `size` bytes (contents and `used`
    // stay). Otherwise the old block is freed and a new zeroed one of exactly `size`
    // bytes takes its place, with `used` 0; when that allocation fails the buffer is
    // left empty (no block, size 0, used 0).
    void resize(std::uint32_t size) noexcept;
    // Frees this buffer's block and takes over the other's; the other is left without a
    // block. `used` of both becomes 0. Taking from itself changes nothing but `used`.
    void takeFrom(AudioBuffer& other) noexcept;

    void* getData() const noexcept { return data; }
    // Bytes in the block; 0 when there is none.
    std::uint32_t getSize() const noexcept { return size; }
    // A fill count kept by the buffer's user; the buffer only clears it when its block
    // is made, replaced or handed over.
    std::int32_t getUsed() const noexcept { return used; }
    void setUsed(std::int32_t count) noexcept { used = count; }

    // Test seam: the next `count` block allocations of any audio buffer fail, so tests
    // can show what a failed allocation does. Not for production code.
    static void failNextAllocations(std::int32_t count) noexcept;

private:
    void freeBlock() noexcept;
    // Allocates and zeroes a block of `bytes` (not 0); on failure the buffer stays empty.
    void allocateBlock(std::uint32_t bytes) noexcept;

    void* data = nullptr;
    std::uint32_t size = 0;
    std::int32_t used = 0;
};

class AudioBufferPool {
public:
    // Empty. A positive `maxBuffers` limits the number of pooled buffers; 0 or a
    // negative value sets no limit.
    explicit AudioBufferPool(std::int32_t maxBuffers = 0);
    AudioBufferPool(const AudioBufferPool&) = delete;
    AudioBufferPool& operator=(const AudioBufferPool&) = delete;
    // Releases every pooled buffer.
    ~AudioBufferPool();

    // Gives the caller's buffer a block of at least `size` bytes; nothing for size 0.
    // A buffer that already has a block only resizes it (the pool is not consulted).
    // An empty buffer takes the block of the last pooled buffer large enough, which
    // leaves the pool; when none is, it gets a fresh block. On allocation failure the
    // buffer stays empty.
    void acquire(AudioBuffer& buffer, std::uint32_t size);
    // Moves the caller's block into the pool and leaves the buffer empty; nothing when
    // it has no block. Past the limit, the smallest pooled block (the earliest of equal
    // ones) is freed.
    void recycle(AudioBuffer& buffer);
    // Releases pooled buffers from the end of the list until at most `count` remain;
    // nothing for a negative count.
    void trim(std::int32_t count);
    // Appends new buffers of `size` bytes until the pool holds `count` buffers. Stops
    // early when a block cannot be allocated; size 0 adds nothing (an empty buffer is
    // never pooled).
    void preallocate(std::int32_t count, std::uint32_t size);

    std::int32_t getMaxBuffers() const noexcept { return maxBuffers; }
    // The pooled buffers now, and the block size of the one at a position in the list
    // (0 outside it).
    std::int32_t getPooledCount() const;
    std::uint32_t getPooledSize(std::int32_t index) const;

private:
    // Under the lock: removes and answers the buffer to evict when the pool is over its
    // limit; null when it is not. The caller releases it after leaving the lock.
    AudioBuffer* removeEvicted();

    // Holds one reference to each pooled buffer (the array itself counts nothing).
    CmArray buffers{0, 10};
    mutable FRecursiveLock lock{"FRecursiveLock"};
    std::int32_t maxBuffers;
};

// The program-wide conversion block pool (limit 15 pooled blocks) that the audio
// accessors, the audio converter's scratch buffers and the processing streams borrow
// from. Made on first use, never destroyed.
AudioBufferPool& getConversionBlockPool();
