#include "frame/source/collect/fblockpool.h"

#include <cstdlib>

static_assert(sizeof(std::size_t) >= 8, "chunk sizes are computed in 64 bits");

namespace {

// Rounded in 64 bits, so that sizes near the 32-bit limit do not wrap to small ones.
std::size_t blockPoolRoundedSize(Krelthorn::uint32 size) noexcept {
    if (size < 8) return 8;
    return (std::size_t{size} + 7) & ~std::size_t{7};
}

}  // namespace

FBlockPool::FBlockPool(Krelthorn::uint32 perChunk, Krelthorn::uint32 sizeOfBlock)
    : blocksPerChunk(perChunk == 0 ? 1 : perChunk), blockSize(blockPoolRoundedSize(sizeOfBlock)) {}

FBlockPool::~FBlockPool() {
    for (Krelthorn::int32 i = 0; i < chunks.getCount(); ++i)
        std::free(*chunks.at(i));
}

const void* FBlockPool::getChunk(Krelthorn::int32 index) {
    if (index < 0 || index >= chunks.getCount()) return nullptr;
    return *chunks.at(index);
}

FBlockPool::FreeBlock* FBlockPool::makeChunk() noexcept {
    auto* const chunk = static_cast<unsigned char*>(std::malloc(getChunkBytes()));
    if (!chunk) return nullptr;
    if (!chunks.add(chunk)) {
        std::free(chunk);
        return nullptr;
    }
    FreeBlock* following = nullptr;
    for (Krelthorn::uint32 i = blocksPerChunk; i-- > 0;) {
        auto* const block = reinterpret_cast<FreeBlock*>(chunk + i * blockSize);
        block->next = following;
        following = block;
    }
    return following;
}

void* FBlockPool::allocate() noexcept {
    FLockGuard guard(lock);
    if (!freeHead) {
        freeHead = makeChunk();
        if (!freeHead) return nullptr;
    }
    FreeBlock* const block = freeHead;
    freeHead = block->next;
    return block;
}

void FBlockPool::free(void* released) noexcept {
    if (!released) return;
    auto* const block = static_cast<FreeBlock*>(released);
    FLockGuard guard(lock);
    block->next = freeHead;
    freeHead = block;
}
