#pragma once
// FIDSet: hands out small integer identifiers above a base, always the lowest free one,
// and takes them back. Bit i of the set means id base + i is in use. The set grows by
// the growth step whenever every id is taken. Receivers take their ids from one such set
// (base 1000, step 128), menu commands from another (base 100, step 256).
//
// Threading: none; users serialise access themselves.

#include "frame/source/base/cmbitset.h"
#include "frame/source/base/ftypes.h"

class FIDSet : public CmBitSet {
    CM_DECLARE_CLASS(FIDSet, CmBitSet)
public:
    // Base 0, step 1.
    FIDSet() noexcept : FIDSet(0, 1) {}
    // growthStep bits, all clear. A step below 1 is taken as 1, so that the set can
    // always grow.
    FIDSet(Krelthorn::int32 baseId, Krelthorn::int32 growthStep);
    FIDSet(const FIDSet& other) = default;
    FIDSet& operator=(const FIDSet& other) = default;
    ~FIDSet() override = default;

    // The lowest free id, now marked in use; -1 when no id can be made (the set cannot
    // grow past 2^31 - 1 bits or memory ran out).
    Krelthorn::int32 allocate();
    using CmObject::release;
    // Ids below the base change nothing; ids above the range grow the set to include
    // them (left free).
    void release(Krelthorn::int32 id);
    // True while the id is handed out.
    bool isAllocated(Krelthorn::int32 id) const noexcept;

    Krelthorn::int32 getBaseId() const noexcept { return baseId; }
    Krelthorn::int32 getGrowthStep() const noexcept { return growthStep; }

private:
    Krelthorn::int32 baseId;
    Krelthorn::int32 growthStep;
};
