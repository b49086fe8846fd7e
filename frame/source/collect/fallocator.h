#pragma once
// FAllocator and its two working kinds, FSharedAllocator and FLockedAllocator: objects
// of the class system that hand out 16-byte-aligned blocks from the C heap, for sample
// buffers that vector code reads with aligned loads.
//
// The allocation operations are ordinary members, not virtual: a call through an
// FAllocator pointer reaches the base, which hands out nothing. FSharedAllocator and
// FLockedAllocator behave the same; neither takes a lock of its own.
//
// A block is carved from a C-heap allocation of size + 32 bytes at m: the block starts
// at m + 32 rounded down to a multiple of 16, and the 8 bytes before it keep m for free.
// Such a block must go back through free of one of these allocators, never to the C
// heap directly.
//
// Threading: every operation may be called from any thread; they rely on the C heap's
// own locking. Keep calls out of the audio callback: the C heap may block.

#include <cstddef>

#include "frame/source/base/cmobject.h"

class FAllocator : public CmObject {
    CM_DECLARE_CLASS(FAllocator, CmObject)
public:
    FAllocator() noexcept = default;
    ~FAllocator() override = default;

    // The base kind hands out nothing: null, null and false.
    void* allocate(std::size_t size) noexcept;
    void* reallocate(void* block, std::size_t size) noexcept;
    bool free(void* block) noexcept;
};

class FSharedAllocator : public FAllocator {
    CM_DECLARE_CLASS(FSharedAllocator, FAllocator)
public:
    FSharedAllocator() noexcept = default;
    ~FSharedAllocator() override = default;

    // The program-wide instance that the audio engine and the audio-file code share.
    // Made on first use and never destroyed, so that code running at exit can still
    // give its buffers back.
    static FSharedAllocator& program();

    // A 16-byte-aligned block of at least `size` bytes; null when the C heap has none or
    // the size cannot be represented.
    void* allocate(std::size_t size) noexcept;
    // Always null: callers free the old block and allocate a new one themselves.
    void* reallocate(void* block, std::size_t size) noexcept;
    // Gives a block of allocate back; null gives back nothing. Always true.
    bool free(void* block) noexcept;
};

class FLockedAllocator : public FAllocator {
    CM_DECLARE_CLASS(FLockedAllocator, FAllocator)
public:
    FLockedAllocator() noexcept = default;
    ~FLockedAllocator() override = default;

    // The program-wide instance; made on first use and never destroyed.
    static FLockedAllocator& program();

    // As FSharedAllocator's.
    void* allocate(std::size_t size) noexcept;
    void* reallocate(void* block, std::size_t size) noexcept;
    bool free(void* block) noexcept;
};
