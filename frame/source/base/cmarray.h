#pragma once
// CmArray: the general-purpose growable array of object pointers, and CmArrayIterator.
// CmArrayBlock holds what CmArray and CmOrderedArray share: one contiguous block of
// element pointers that grows by a fixed growth step (0: never grows by itself).
//
// Positions 0..count-1 hold the elements; a slot freed by a removal is set to null and
// no null element is ever stored. Insertions add a reference in mode 2; removals,
// removeAll, a shrinking resize and destruction release in modes 1 and 2.
//
// Threading: no locks; the owner guards an array shared between threads. An iterator
// belongs to the thread that made it and must not outlive its array.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmcontainer.h"

class CmArrayIterator;

// Not a class of the run-time class system: it answers as CmContainer until a
// subclass names itself, so CmOrderedArray is no CmArray for isA.
class CmArrayBlock : public CmContainer {
public:
    // Releases every element as removeAll does, then frees the block.
    ~CmArrayBlock() override;

    // The number of slots in the block.
    std::int32_t capacity() const override { return slotCount; }
    std::int32_t getGrowthStep() const noexcept { return growthStep; }

    // Removes the first position holding the iterator's current element (identity).
    // An iterator of this array stays on the element it stood on or, when that one
    // went, on the element that followed, so a walk can remove as it goes.
    bool removeAtIterator(CmIterator& iterator) override;
    // Removes the first position holding this very object.
    bool remove(CmObject* element) override;
    // The elements above move down by one; the capacity stays.
    bool removeAt(std::int32_t index) override;
    // Releases in ascending order; the capacity and the block stay. While the
    // elements are released the array is already empty.
    void removeAll() override;

    CmObject* at(std::int32_t index) const override;
    // These ask each stored element's isEqual about the key (the base asks the key).
    CmObject* findEqual(const CmObject* key) const override;
    bool containsEqual(const CmObject* key) const override;
    std::int32_t countEqual(const CmObject* key) const override;
    bool contains(const CmObject* element) const override;
    // A CmArrayIterator at position 0.
    std::unique_ptr<CmIterator> newIterator() const override;

    // Sets the capacity to exactly n (the growth step plays no part). 0 empties the
    // array and frees the block. Below the count, the elements from n on are released
    // in ascending order. False, with the array unchanged, when n is negative or the
    // block cannot be allocated.
    bool resize(std::int32_t n);

    // The first index holding this very object; -1 otherwise.
    std::int32_t indexOfIdentical(const CmObject* element) const;
    // The first index holding the iterator's current element; -1 when there is none.
    std::int32_t indexOfIteratorElement(const CmIterator& iterator) const;

protected:
    // Empty. A negative capacity or growth step counts as 0; when the block cannot be
    // allocated the capacity is 0.
    CmArrayBlock(std::int32_t initialCapacity, std::int32_t step) noexcept;
    // Copies build their block through the constructor above.
    CmArrayBlock(const CmArrayBlock&) = delete;
    CmArrayBlock& operator=(const CmArrayBlock&) = delete;

    // Makes room for one more element, growing by the growth step when full. False
    // when full with step 0, when the capacity would pass the 32-bit limit or when the
    // block cannot be allocated.
    bool makeRoom();
    // Stores a non-null element at 0 <= index <= count after makeRoom succeeded; the
    // elements from index on move up by one.
    void placeAt(std::int32_t index, CmObject* element);
    // Ascending isEqual of the stored elements; -1 when none accepts the key.
    std::int32_t firstAccepting(const CmObject* key, std::int32_t from) const;
    // For assign: releases everything, frees the block, then takes the other's growth
    // step and a block of its capacity.
    void reshapeLike(const CmArrayBlock& other);
    // Every block after construction comes from here (uninitialised, or null when it
    // cannot be allocated), so that a test can refuse an allocation.
    virtual CmObject** allocateSlots(std::int32_t n);

    CmObject** slots = nullptr;
    std::int32_t slotCount = 0;
    std::int32_t growthStep = 0;

private:
    friend class CmArrayIterator;
};

class CmArray : public CmArrayBlock {
    CM_DECLARE_CLASS(CmArray, CmContainer)
public:
    // Made by class name: capacity 0, growth step 10.
    explicit CmArray(std::int32_t initialCapacity = 0, std::int32_t step = 10) noexcept
        : CmArrayBlock(initialCapacity, step) {}
    // The other's growth step and capacity, then copyFrom: its mode, and in mode 1
    // clones of its elements.
    CmArray(const CmArray& other);
    // Growth step 0 and a block of exactly the container's count, then copyFrom: full
    // after construction until resized.
    explicit CmArray(const CmContainer& other);
    CmArray& operator=(const CmArray& other) {
        assign(other);
        return *this;
    }
    ~CmArray() override = default;

    // Unless it is this very array: removeAll, free the block, take the other's growth
    // step and capacity, then copyFrom. False when an element could not be added.
    bool assign(const CmArray& other);

    // Binary form: the growth step as a 32-bit integer, then the container base's form.
    bool writeBinary(FBinaryArchive& archive) override;
    // Takes the stored growth step, then reads the elements as the container base does.
    // A negative step, or a step of 0 when the elements read would not fit the room
    // left, fails before anything changes; so does a count beyond the bytes left.
    bool readBinary(FBinaryArchive& archive) override;

    // Appends, growing when full.
    bool add(CmObject* element) override;
    // 0 <= index <= count; the count appends.
    bool insertAt(std::int32_t index, CmObject* element);
    // 0 <= index < count: releases the old element and stores and retains the new one.
    bool replaceAt(std::int32_t index, CmObject* element);

    // The first index whose stored element's isEqual accepts the element; -1 when none.
    // Only for non-const pointers: a const pointer reaches the container base's indexOf,
    // which asks the probe instead, as every CmContainer does.
    std::int32_t indexOf(CmObject* element) const { return firstAccepting(element, 0); }
    using CmContainer::indexOf;

    // Ascending by compare. Equal elements end in no defined order.
    void sort();
    // Exchanges two pointers without retaining or releasing; i == j is a no-op.
    bool swap(std::int32_t i, std::int32_t j);

    // Where an element goes in an ascending array, searching from `low` with an upper
    // bound hint (used when 0 < hint < count): after every element that compares equal,
    // except that with low 0 an element not greater than the first goes to 0. -1 for
    // a null element. Bounds outside the array are pulled into it.
    std::int32_t findInsertPosition(const CmObject* element, std::int32_t low,
                                    std::int32_t highHint) const;
    // Inserts into an array kept in ascending order (ties as findInsertPosition).
    bool addSorted(CmObject* element);
    // Merges a container whose elements are in ascending order, growing to exactly the
    // needed capacity. The new elements keep their order; each goes where
    // findInsertPosition puts it, unless all of them compare at least equal to the last
    // element, when they are simply appended. Like add, the array retains them in mode
    // 2 and takes over the caller's reference in mode 1. False, with nothing changed,
    // when the block cannot grow or the container does not yield its count of elements.
    bool addAllSorted(const CmContainer& other);
};

class CmArrayIterator : public CmIterator {
public:
    explicit CmArrayIterator(const CmArrayBlock* walked) noexcept
        : CmIterator(walked), array(walked) {}

    // True when the position lies outside 0..count-1.
    bool isDone() const override;
    // The element at the position, then one step on; null when outside.
    CmObject* next() override;
    // The element at the position, then one step back; null when outside.
    CmObject* previous() override;
    CmObject* current() const override;
    void first() override { position = 0; }
    void last() override { position = array ? array->count - 1 : -1; }

private:
    friend class CmArrayBlock;

    const CmArrayBlock* array;
    std::int32_t position = 0;
};
