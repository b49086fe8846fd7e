#pragma once
// FChunkHeap: variable-size blocks placed first-fit in large chunks from the C heap,
// for model data of many sizes that is made and dropped often (automation data). It
// gives up exact fit for speed: a free block is split only when it is more than twice
// the request, and free neighbours are merged only while a later request searches.
// Chunks go back to the C heap only when the heap dies.
//
// Inside a chunk, blocks follow each other from the start: an 8-byte header (data size,
// 32 bits; in-use flag, 1 byte) and then the data. A header of size 0 marks the rest of
// the chunk as untouched (chunks start zero-filled). Requests are rounded up to a
// multiple of 8, at least 8, so headers and data are 8-byte aligned and a block's size
// never reads as the untouched mark.
//
// Threading: allocate and free may be called from any thread at once; `lock` guards the
// chunks and the chunk table. allocate walks the chunks under the lock and may make a
// chunk on the C heap (which may block). Construction, destruction and the inspection
// accessors belong to one thread.

#include <cstddef>

#include "frame/source/base/ctarray.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/ftypes.h"

class FChunkHeap {
public:
    // Requests above this many bytes are refused.
    static constexpr std::size_t kMaxRequest = 0x7FFFFFF8;

    // No chunk yet; the first is made by the first request. Sizes below 16 count as 16.
    explicit FChunkHeap(Krelthorn::uint32 chunkSize);
    // Gives every chunk back to the C heap.
    ~FChunkHeap();
    FChunkHeap(const FChunkHeap&) = delete;
    FChunkHeap& operator=(const FChunkHeap&) = delete;

    // The data of a block of at least `size` bytes, marked in use: the first fit over
    // the chunks in order of making, else the start of a new chunk. The chunk size for
    // the new chunk doubles until it holds at least twice the request, and stays so for
    // later chunks. Null when the request is too large or the C heap has no room.
    void* allocate(std::size_t size) noexcept;
    // Marks the block free. False, with nothing changed, for null, for an address
    // outside every chunk or off the 8-byte grid of its chunk, and for a block that is
    // already free (a second free). An address inside a block's data is not detected.
    bool free(void* block) noexcept;

    // The size the next chunk gets (before any doubling for a large request).
    Krelthorn::uint32 getChunkSize() const noexcept { return chunkSize; }
    Krelthorn::int32 getChunkCount() const { return chunks.getCount(); }
    // A chunk's start and size in order of making; null and 0 outside the table.
    const void* getChunkAddress(Krelthorn::int32 index);
    Krelthorn::uint32 getChunkBytes(Krelthorn::int32 index);

private:
    struct BlockHeader {
        Krelthorn::uint32 size;  // bytes of data; 0: the rest of the chunk is untouched
        Krelthorn::uint8 inUse;
        Krelthorn::uint8 unused[3];
    };
    static_assert(sizeof(BlockHeader) == 8, "data starts 8 bytes after its header");

    struct Chunk {
        Krelthorn::uint32 size = 0;
        unsigned char* address = nullptr;
        bool operator==(const Chunk&) const = default;
    };

    // First fit in one chunk; null when it has no room.
    static void* allocateIn(const Chunk& chunk, Krelthorn::uint32 size) noexcept;
    // A new chunk whose first block holds `size` bytes in use; null when it cannot be made.
    void* allocateInNewChunk(Krelthorn::uint32 size) noexcept;

    CmTArray<Chunk> chunks{0, 10};
    Krelthorn::uint32 chunkSize;
    FLock lock{"FLock"};
};
