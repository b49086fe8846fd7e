#include "frame/source/collect/fblockcache.h"

#include <cstdlib>

FBlockCache::FBlockCache(Krelthorn::uint32 maxCachedBlocks, Krelthorn::uint32 sizeOfBlock)
    : maxCached(maxCachedBlocks),
      blockSize(sizeOfBlock < sizeof(CachedBlock) ? Krelthorn::uint32{sizeof(CachedBlock)}
                                                  : sizeOfBlock) {}

FBlockCache::~FBlockCache() {
    CachedBlock* block = head.load(std::memory_order_acquire);
    while (block) {
        CachedBlock* const next = block->next;
        std::free(block);
        block = next;
    }
}

void* FBlockCache::allocate() noexcept {
    if (head.load(std::memory_order_acquire)) {
        FLockGuard guard(lock);
        CachedBlock* const block = head.load(std::memory_order_relaxed);
        if (block) {
            head.store(block->next, std::memory_order_release);
            cachedCount.store(cachedCount.load(std::memory_order_relaxed) - 1,
                              std::memory_order_release);
            return block;
        }
    }
    return std::malloc(blockSize);
}

void FBlockCache::free(void* released) noexcept {
    if (!released) return;
    if (cachedCount.load(std::memory_order_acquire) >= maxCached) {
        std::free(released);
        return;
    }
    auto* const block = static_cast<CachedBlock*>(released);
    FLockGuard guard(lock);
    block->next = head.load(std::memory_order_relaxed);
    head.store(block, std::memory_order_release);
    cachedCount.store(cachedCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}
