#include "frame/source/collect/fallocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

CM_DEFINE_CLASS(FAllocator, CmObject);
CM_DEFINE_CLASS(FSharedAllocator, FAllocator);
CM_DEFINE_CLASS(FLockedAllocator, FAllocator);

namespace {

// Room for rounding down to 16 and for the 8-byte record of the C-heap address.
constexpr std::size_t kAllocatorAlignedSlack = 32;

void* allocatorAlignedAllocate(std::size_t size) noexcept {
    if (size > std::numeric_limits<std::size_t>::max() - kAllocatorAlignedSlack) return nullptr;
    void* const raw = std::malloc(size + kAllocatorAlignedSlack);
    if (!raw) return nullptr;
    // m + 32 rounded down to 16 lies 17 to 32 bytes past m: the 8-byte record before
    // the block stays inside the allocation, and so does the block's end.
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(raw) + kAllocatorAlignedSlack) & ~std::uintptr_t{15};
    auto* const block = reinterpret_cast<unsigned char*>(start);
    std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
    return block;
}

void allocatorAlignedFree(void* block) noexcept {
    if (!block) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(block) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

}  // namespace

void* FAllocator::allocate(std::size_t) noexcept { return nullptr; }
void* FAllocator::reallocate(void*, std::size_t) noexcept { return nullptr; }
bool FAllocator::free(void*) noexcept { return false; }

FSharedAllocator& FSharedAllocator::program() {
    static FSharedAllocator* const instance = new FSharedAllocator;
    return *instance;
}

void* FSharedAllocator::allocate(std::size_t size) noexcept {
    return allocatorAlignedAllocate(size);
}
void* FSharedAllocator::reallocate(void*, std::size_t) noexcept { return nullptr; }
bool FSharedAllocator::free(void* block) noexcept {
    allocatorAlignedFree(block);
    return true;
}

FLockedAllocator& FLockedAllocator::program() {
    static FLockedAllocator* const instance = new FLockedAllocator;
    return *instance;
}

void* FLockedAllocator::allocate(std::size_t size) noexcept {
    return allocatorAlignedAllocate(size);
}
void* FLockedAllocator::reallocate(void*, std::size_t) noexcept { return nullptr; }
bool FLockedAllocator::free(void* block) noexcept {
    allocatorAlignedFree(block);
    return true;
}
