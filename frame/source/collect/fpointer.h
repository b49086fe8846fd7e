#pragma once
// FPointer: an address as an object, so that an object's identity can be a dictionary
// key. The address is only compared, never followed, and holds no reference.
//
// Threading: a plain value; one thread at a time.

#include <cstdint>

#include "frame/source/base/cmobject.h"

class FPointer : public CmObject {
    CM_DECLARE_CLASS(FPointer, CmObject)
public:
    // The null address (what creation by name gives).
    FPointer() noexcept = default;
    explicit FPointer(const void* pointer) noexcept : pointer(pointer) {}
    FPointer(const FPointer& other) = default;
    ~FPointer() override = default;

    // With another FPointer: the addresses as unsigned numbers, 0 equal, 1 when this
    // one is greater, -1 when smaller. Anything else: the root's order.
    std::int32_t compare(const CmObject* other) const override;

    const void* getPointer() const noexcept { return pointer; }
    void setPointer(const void* newPointer) noexcept { pointer = newPointer; }

private:
    const void* pointer = nullptr;
};
