#pragma once
// The block moves of CmArray::addAllSorted, kept apart as templates so that a test can
// count them on a counting slot type. Given, for each of n new elements, its insertion
// place among `held` present elements (ascending places), every present element is
// written exactly once, straight to its final slot, and every new element once.
//
// Threading: none; plain functions over the caller's blocks.

#include <algorithm>
#include <cstdint>

// Merges into a separate block of held + n slots.
template <typename Slot>
void cmArrayMergeIntoFresh(const Slot* slots, std::int32_t held, const Slot* incoming,
                           const std::int32_t* positions, std::int32_t n, Slot* fresh) {
    std::int32_t from = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        std::copy(slots + from, slots + positions[k], fresh + from + k);
        fresh[positions[k] + k] = incoming[k];
        from = positions[k];
    }
    std::copy(slots + from, slots + held, fresh + from + n);
}

// Merges within a block that already has room for held + n slots: from the last new
// element down, the present elements from its place up to the next new element's move
// up by the number of new elements before them.
template <typename Slot>
void cmArrayMergeInPlace(Slot* slots, std::int32_t held, const Slot* incoming,
                         const std::int32_t* positions, std::int32_t n) {
    std::int32_t runEnd = held;
    for (std::int32_t k = n - 1; k >= 0; --k) {
        const std::int32_t from = positions[k];
        std::copy_backward(slots + from, slots + runEnd, slots + runEnd + k + 1);
        slots[from + k] = incoming[k];
        runEnd = from;
    }
}
