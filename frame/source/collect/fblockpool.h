#pragma once
// FBlockPool: fixed-size blocks carved from chunks of many blocks, for records that are
// made and dropped often (automation data). Chunks go back to the C heap only when the
// pool dies; blocks still handed out then become invalid.
//
// A chunk holds blocksPerChunk blocks side by side. Free blocks form one list, linked
// through their first 8 bytes; a new chunk's blocks join it in address order. Block
// sizes are rounded up to a multiple of 8 so that every block (and its link) is 8-byte
// aligned.
//
// Threading: allocate and free may be called from any thread at once; `lock` guards the
// free list and the chunk table, and is held for one list operation (and, when the pool
// runs dry, for making a chunk on the C heap, which may block). Construction,
// destruction and the inspection accessors belong to one thread.

#include <cstddef>

#include "frame/source/base/ctarray.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/ftypes.h"

class FBlockPool {
public:
    // A blocksPerChunk of 0 counts as 1; block sizes below 8 count as 8 and others are
    // rounded up to a multiple of 8.
    FBlockPool(Krelthorn::uint32 blocksPerChunk, Krelthorn::uint32 blockSize);
    // Gives every chunk back to the C heap.
    ~FBlockPool();
    FBlockPool(const FBlockPool&) = delete;
    FBlockPool& operator=(const FBlockPool&) = delete;

    // The first free block, after making a chunk when none is left; null when the chunk
    // cannot be made.
    void* allocate() noexcept;
    // The block becomes the first free block. It must come from this pool's allocate and
    // not be free already; null does nothing.
    void free(void* block) noexcept;

    Krelthorn::uint32 getBlocksPerChunk() const noexcept { return blocksPerChunk; }
    // After rounding.
    std::size_t getBlockSize() const noexcept { return blockSize; }
    // Bytes of every chunk: blocksPerChunk * blockSize. A 32-bit count times a rounded
    // size of at most 2^32 cannot overflow 64 bits.
    std::size_t getChunkBytes() const noexcept { return blocksPerChunk * blockSize; }
    Krelthorn::int32 getChunkCount() const { return chunks.getCount(); }
    // The start of a chunk in order of making; null outside the table.
    const void* getChunk(Krelthorn::int32 index);

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    // Makes a chunk, enters it in the chunk table and links its blocks in address order;
    // the first of them, or null when the C heap or the table has no room. The caller
    // holds the lock (or owns the pool alone) and puts the list in place.
    FreeBlock* makeChunk() noexcept;

    const Krelthorn::uint32 blocksPerChunk;
    const std::size_t blockSize;
    FreeBlock* freeHead = nullptr;
    CmTArray<void*> chunks{0, 10};
    FLock lock{"FLock"};
};
