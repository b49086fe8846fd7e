#include "frame/source/base/cmorderedarray.h"

#include <algorithm>

CM_DEFINE_CLASS(CmOrderedArray, CmContainer);

CmOrderedArray::CmOrderedArray(const CmOrderedArray& other)
    : CmArrayBlock(other.slotCount, other.growthStep) {
    copyFrom(other);
}

CmOrderedArray::CmOrderedArray(const CmContainer& other) : CmArrayBlock(other.getCount(), 0) {
    copyFrom(other);
}

bool CmOrderedArray::assign(const CmOrderedArray& other) {
    if (&other == this) return true;
    reshapeLike(other);
    return copyFrom(other);
}

bool CmOrderedArray::add(CmObject* element) {
    if (!element || !makeRoom()) return false;
    // Virtual: a subclass may place by a key of its own, or refuse with -1.
    const std::int32_t position = findInsertPosition(element);
    if (position < 0 || position > count) return false;
    placeAt(position, element);
    return true;
}

std::int32_t CmOrderedArray::findInsertPosition(const CmObject* element) const {
    if (!element || count == slotCount) return -1;
    // Appending in order is the common case and costs one compare.
    if (count == 0 || element->compare(slots[0]) < 0) return 0;
    if (element->compare(slots[count - 1]) >= 0) return count;
    CmObject* const* found = std::upper_bound(
        slots + 1, slots + count - 1, element,
        [](const CmObject* value, const CmObject* stored) { return value->compare(stored) < 0; });
    return static_cast<std::int32_t>(found - slots);
}

std::int32_t CmOrderedArray::indexOfKey(const CmObject* element) const {
    if (!element || count == 0) return -1;
    if (count < 3) return firstAccepting(element, 0);
    // The first of a run of equal keys.
    CmObject* const* found = std::lower_bound(
        slots, slots + count, element,
        [](const CmObject* stored, const CmObject* value) { return stored->compare(value) < 0; });
    if (found == slots + count || (*found)->compare(element) != 0) return -1;
    return static_cast<std::int32_t>(found - slots);
}

CmObject* CmOrderedArray::findEqual(const CmObject* key) const {
    const std::int32_t index = indexOfKey(key);
    return index >= 0 ? slots[index] : nullptr;
}

bool CmOrderedArray::containsEqual(const CmObject* key) const { return indexOfKey(key) >= 0; }

bool CmOrderedArray::remove(CmObject* element) {
    const std::int32_t start = indexOfKey(element);
    if (start < 0) return false;
    // The scan runs to the end, not only through the run of equal keys.
    const std::int32_t index = firstAccepting(element, start);
    return index >= 0 && removeAt(index);
}

bool CmOrderedArray::removeIdentical(CmObject* element) {
    const std::int32_t start = indexOfKey(element);
    if (start < 0) return false;
    for (std::int32_t i = start; i < count; ++i) {
        if (slots[i] == element) return removeAt(i);
    }
    return false;
}
