#pragma once
// Krelthorn::IMemoryService and FMemoryService: the C heap behind an interface, so that
// code which holds only interfaces (a value that hands out text, for example) can
// allocate memory that its receiver frees, across a plug-in library boundary.
//
// FMemoryService is one static object for the whole run. Its create function is
// registered in the program's host class list under IMemoryService::iid while the
// program starts, so createInstanceByUid(IMemoryService::iid) gives it. Reference
// counting does nothing: addRef and release answer 1.
//
// Threading: every operation may be called from any thread; they rely on the C heap's
// own locking. Keep calls out of the audio callback: the C heap may block.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

// Slot order after the three of FUnknown: allocate, reallocate, free. The slot order
// is part of the binary interface.
class IMemoryService : public FUnknown {
public:
    // A block of `size` bytes; null when the heap has none.
    virtual void* allocate(uint64 size) = 0;
    // The block resized, keeping its bytes, possibly moved; null (old block untouched)
    // when the heap has none. A null block allocates.
    virtual void* reallocate(void* block, uint64 size) = 0;
    // Gives back a block of allocate or reallocate; null gives back nothing.
    virtual void free(void* block) = 0;

    // FUID(0x9A4103B4, 0xE25247EF, 0xA230A9A7, 0x641661F8)
    static const TUID iid;

protected:
    ~IMemoryService() = default;
};

}  // namespace Krelthorn

class FMemoryService : public Krelthorn::IMemoryService {
public:
    constexpr FMemoryService() noexcept = default;

    // The program's one service object.
    static FMemoryService& instance() noexcept;

    // Itself for FUnknown::iid and IMemoryService::iid; otherwise kNoInterface and a
    // null *obj. A null out-pointer or identifier gives kInvalidArgument.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }

    void* allocate(Krelthorn::uint64 size) override;
    // A size of 0 gives a valid 1-byte block rather than the C heap's "freed, null",
    // which a caller would take for failure and free the old block a second time.
    void* reallocate(void* block, Krelthorn::uint64 size) override;
    void free(void* block) override;
};
