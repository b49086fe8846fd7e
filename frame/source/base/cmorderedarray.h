#pragma once
// CmOrderedArray: a pointer array kept in ascending order of its elements' compare,
// for id-keyed attribute lists, sorted collections and the project's event arrays.
// Insertion points and look-ups go by binary search; the array never re-sorts, so an
// element whose key changes while it is stored stays where it is. Storage, growth,
// removal, ownership modes and iteration are CmArray's (CmArrayBlock); it is no CmArray
// for the class system.
//
// Threading: no locks; the owner guards an array shared between threads.

#include <cstdint>

#include "frame/source/base/cmarray.h"

class CmOrderedArray : public CmArrayBlock {
    CM_DECLARE_CLASS(CmOrderedArray, CmContainer)
public:
    // Made by class name: capacity 0, growth step 10.
    explicit CmOrderedArray(std::int32_t initialCapacity = 0, std::int32_t step = 10) noexcept
        : CmArrayBlock(initialCapacity, step) {}
    // The other's growth step and capacity, then copyFrom through the ordered add.
    CmOrderedArray(const CmOrderedArray& other);
    // Growth step 0 and a block of exactly the container's count, then copyFrom.
    explicit CmOrderedArray(const CmContainer& other);
    CmOrderedArray& operator=(const CmOrderedArray& other) {
        assign(other);
        return *this;
    }
    ~CmOrderedArray() override = default;

    // As CmArray::assign; the elements go in through the ordered add.
    bool assign(const CmOrderedArray& other);

    // Ordered insertion, growing when full: after every element that compares equal,
    // so equal keys keep their order of arrival.
    bool add(CmObject* element) override;
    // Where add would put the element; -1 for a null element or a full array.
    virtual std::int32_t findInsertPosition(const CmObject* element) const;

    // The index of the first element of the element's key, or -1. With fewer than three
    // elements the stored elements' isEqual decides; from three on the look-up goes by
    // ordering key, so an element whose key equals the probe's is found even when
    // isEqual would refuse it. Only for non-const pointers: a const pointer reaches
    // the container base's indexOf, which walks and asks the probe's isEqual.
    std::int32_t indexOf(CmObject* element) const { return indexOfKey(element); }
    using CmContainer::indexOf;

    // The element at indexOf of the key, or null.
    CmObject* findEqual(const CmObject* key) const override;
    bool containsEqual(const CmObject* key) const override;
    // Removes the first element, scanning from indexOf to the end of the array, whose
    // isEqual accepts the element.
    bool remove(CmObject* element) override;
    // The same scan, for this very object.
    bool removeIdentical(CmObject* element);

private:
    std::int32_t indexOfKey(const CmObject* element) const;
};
