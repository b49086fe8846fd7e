#include "frame/source/collect/fchunkheap.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr Krelthorn::uint32 kChunkHeapHeaderBytes = 8;
constexpr Krelthorn::uint32 kChunkHeapMinChunk = 16;

}  // namespace

FChunkHeap::FChunkHeap(Krelthorn::uint32 size)
    : chunkSize(size < kChunkHeapMinChunk ? kChunkHeapMinChunk : size) {}

FChunkHeap::~FChunkHeap() {
    for (Krelthorn::int32 i = 0; i < chunks.getCount(); ++i)
        std::free(chunks.at(i)->address);
}

const void* FChunkHeap::getChunkAddress(Krelthorn::int32 index) {
    if (index < 0 || index >= chunks.getCount()) return nullptr;
    return chunks.at(index)->address;
}

Krelthorn::uint32 FChunkHeap::getChunkBytes(Krelthorn::int32 index) {
    if (index < 0 || index >= chunks.getCount()) return 0;
    return chunks.at(index)->size;
}

void* FChunkHeap::allocateIn(const Chunk& chunk, Krelthorn::uint32 size) noexcept {
    unsigned char* at = chunk.address;
    unsigned char* const end = chunk.address + chunk.size;
    // The free block just before the current one, while there is one.
    BlockHeader* previousFree = nullptr;
    const std::uint64_t needed = std::uint64_t{size} + kChunkHeapHeaderBytes;
    while (static_cast<std::uint64_t>(end - at) >= needed) {
        auto* const header = reinterpret_cast<BlockHeader*>(at);
        const Krelthorn::uint32 dataSize = header->size;
        if (dataSize == 0) {
            header->size = size;
            header->inUse = 1;
            return at + kChunkHeapHeaderBytes;
        }
        if (header->inUse) {
            previousFree = nullptr;
        } else if (dataSize < size) {
            if (previousFree &&
                std::uint64_t{previousFree->size} + kChunkHeapHeaderBytes + dataSize >= size) {
                // Both lie inside one chunk, so the sum fits.
                previousFree->size += kChunkHeapHeaderBytes + dataSize;
                previousFree->inUse = 1;
                return reinterpret_cast<unsigned char*>(previousFree) + kChunkHeapHeaderBytes;
            }
            previousFree = header;
        } else {
            if (dataSize > std::uint64_t{size} * 2) {
                // The rest is at least 8 bytes: both sizes are multiples of 8 and
                // dataSize - size - 8 > size - 8 >= 0.
                auto* const rest =
                    reinterpret_cast<BlockHeader*>(at + kChunkHeapHeaderBytes + size);
                rest->size = dataSize - size - kChunkHeapHeaderBytes;
                rest->inUse = 0;
                header->size = size;
            }
            header->inUse = 1;
            return at + kChunkHeapHeaderBytes;
        }
        at += kChunkHeapHeaderBytes + std::size_t{dataSize};
    }
    return nullptr;
}

void* FChunkHeap::allocateInNewChunk(Krelthorn::uint32 size) noexcept {
    std::uint64_t bytes = chunkSize;
    while (bytes / 2 < size)
        bytes *= 2;
    if (bytes > UINT32_MAX) return nullptr;
    auto* const address = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!address) return nullptr;
    if (!chunks.add(Chunk{static_cast<Krelthorn::uint32>(bytes), address})) {
        std::free(address);
        return nullptr;
    }
    chunkSize = static_cast<Krelthorn::uint32>(bytes);
    auto* const first = reinterpret_cast<BlockHeader*>(address);
    first->size = size;
    first->inUse = 1;
    return address + kChunkHeapHeaderBytes;
}

void* FChunkHeap::allocate(std::size_t size) noexcept {
    if (size > kMaxRequest) return nullptr;
    const auto rounded = size < 8 ? Krelthorn::uint32{8}
                                  : static_cast<Krelthorn::uint32>((size + 7) & ~std::size_t{7});
    FLockGuard guard(lock);
    for (Krelthorn::int32 i = 0; i < chunks.getCount(); ++i) {
        if (void* const block = allocateIn(*chunks.at(i), rounded)) return block;
    }
    return allocateInNewChunk(rounded);
}

bool FChunkHeap::free(void* block) noexcept {
    if (!block) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    FLockGuard guard(lock);
    for (Krelthorn::int32 i = 0; i < chunks.getCount(); ++i) {
        const Chunk& chunk = *chunks.at(i);
        const auto start = reinterpret_cast<std::uintptr_t>(chunk.address);
        if (address < start + kChunkHeapHeaderBytes || address >= start + chunk.size) continue;
        // Every header lies a multiple of 8 bytes from the chunk's start.
        if ((address - start) % 8 != 0) return false;
        auto* const header = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) -
                                                            kChunkHeapHeaderBytes);
        if (!header->inUse) return false;
        header->inUse = 0;
        return true;
    }
    return false;
}
