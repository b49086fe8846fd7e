#include "frame/source/collect/fidset.h"

#include <algorithm>
#include <cstdint>
#include <limits>

using Krelthorn::int32;

CM_DEFINE_CLASS(FIDSet, CmBitSet);

FIDSet::FIDSet(int32 base, int32 step)
    : CmBitSet(std::max(step, 1)), baseId(base), growthStep(std::max(step, 1)) {}

int32 FIDSet::allocate() {
    int32 index = firstClear();
    if (index < 0) {
        // Every bit taken, or no bits at all: grow by one step past the current end.
        index = size();
        const std::int64_t grown = static_cast<std::int64_t>(index) + growthStep;
        if (grown > std::numeric_limits<int32>::max()) return -1;
        resize(static_cast<int32>(grown));
        if (size() != grown) return -1;
    }
    if (static_cast<std::int64_t>(baseId) + index > std::numeric_limits<int32>::max()) return -1;
    setBit(index);
    return baseId + index;
}

void FIDSet::release(int32 id) {
    if (id < baseId) return;
    const std::int64_t index = static_cast<std::int64_t>(id) - baseId;
    if (index > std::numeric_limits<int32>::max()) return;
    clearBit(static_cast<int32>(index));
}

bool FIDSet::isAllocated(int32 id) const noexcept {
    const std::int64_t index = static_cast<std::int64_t>(id) - baseId;
    if (index < 0 || index > std::numeric_limits<int32>::max()) return false;
    return testBit(static_cast<int32>(index));
}
