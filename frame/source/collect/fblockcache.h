#pragma once
// FBlockCache: fixed-size blocks from the C heap, with a bounded cache of freed blocks
// so that frequent small allocations (playback MIDI events, automation views) mostly
// cost a short lock and a list operation instead of a trip to the general heap.
//
// Freed blocks are kept on a list, newest first, linked through their first 8 bytes,
// until the cache holds its maximum; further blocks go back to the C heap. allocate
// takes the newest cached block, or a new one from the C heap when none is cached.
// Blocks are aligned as the C heap aligns (16 bytes here).
//
// Threading: allocate and free may be called from any thread at once. The list is
// guarded by `lock`, held only for the unlink or link of one block. Both look at the
// count (or head) once without the lock to choose between cache and C heap; allocate
// checks again under the lock, while free may leave a few more blocks cached than the
// maximum when several threads free at once. Only a cache miss or a full cache reaches
// the C heap, which may block. Construction and destruction belong to one thread.

#include <atomic>

#include "frame/source/base/flock.h"
#include "frame/source/base/ftypes.h"

class FBlockCache {
public:
    // Blocks of `blockSize` bytes, at least 8 so that a cached block can hold its link.
    FBlockCache(Krelthorn::uint32 maxCached, Krelthorn::uint32 blockSize);
    // Gives every cached block back to the C heap.
    ~FBlockCache();
    FBlockCache(const FBlockCache&) = delete;
    FBlockCache& operator=(const FBlockCache&) = delete;

    // A cached block, or a new one; null when the C heap has none.
    void* allocate() noexcept;
    // Caches the block, or gives it back to the C heap when the cache is full. The block
    // must come from this cache's allocate; null does nothing.
    void free(void* block) noexcept;

    Krelthorn::uint32 getBlockSize() const noexcept { return blockSize; }
    Krelthorn::uint32 getMaxCached() const noexcept { return maxCached; }
    // A snapshot; other threads may change it at once.
    Krelthorn::uint32 getCachedCount() const noexcept {
        return cachedCount.load(std::memory_order_acquire);
    }

private:
    // What a cached block holds in its first 8 bytes.
    struct CachedBlock {
        CachedBlock* next;
    };

    const Krelthorn::uint32 maxCached;
    const Krelthorn::uint32 blockSize;
    // Changed only under `lock`; atomic because the fast paths read them without it.
    std::atomic<Krelthorn::uint32> cachedCount{0};
    std::atomic<CachedBlock*> head{nullptr};
    FLock lock{"FLock"};
};
