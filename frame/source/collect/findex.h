#pragma once
// FIndex: a running number as an object, the value beside an FPointer key.
//
// Threading: a plain value; one thread at a time.

#include <cstdint>

#include "frame/source/base/cmobject.h"

class FIndex : public CmObject {
    CM_DECLARE_CLASS(FIndex, CmObject)
public:
    // 0 (what creation by name gives).
    FIndex() noexcept = default;
    explicit FIndex(std::int32_t index) noexcept : index(index) {}
    FIndex(const FIndex& other) = default;
    ~FIndex() override = default;

    std::int32_t getIndex() const noexcept { return index; }
    void setIndex(std::int32_t newIndex) noexcept { index = newIndex; }

private:
    std::int32_t index = 0;
};
