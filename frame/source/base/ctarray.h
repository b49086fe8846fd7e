#pragma once
// CmTArray<T>: a growable array of plain values (numbers, small records, raw pointers)
// in one block that grows by a fixed growth step (0: never grows by itself).
// CmTOrderedArray<T> keeps its values in ascending order of T's operator<.
// CmTArrayIterator<T> walks either by index.
//
// Not objects of the class system and without ownership modes: values are copied in
// and destroyed with the block; raw pointers are never deleted. An index out of range,
// a failed look-up and an iterator outside the array give the spare element, which
// is reset each time it is handed out, so writing through it changes no element.
//
// Threading: no locks; the owner guards an array shared between threads. An iterator
// belongs to the thread that made it and must not outlive its array.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "frame/source/base/ctcontainer.h"

template <typename T>
class CmTArrayIterator;

template <typename T>
class CmTArray : public CmTContainer<T> {
public:
    // A negative capacity or growth step counts as 0; when the block cannot be
    // allocated the capacity is 0.
    explicit CmTArray(std::int32_t initialCapacity = 0, std::int32_t step = 10)
        : growthStep(step > 0 ? step : 0) {
        if (initialCapacity > 0) {
            block = newValueBlock(initialCapacity);
            if (block) slotCount = initialCapacity;
        }
    }
    // The other's capacity, growth step and values (empty with capacity 0 when the
    // block cannot be allocated).
    CmTArray(const CmTArray& other) : CmTContainer<T>(), growthStep(other.growthStep) {
        if (other.slotCount > 0) {
            block = newValueBlock(other.slotCount);
            if (!block) return;
            slotCount = other.slotCount;
            std::copy(other.block, other.block + other.count, block);
            this->count = other.count;
        }
    }
    // Takes the other's capacity, growth step and values; unchanged when the block
    // cannot be allocated.
    CmTArray& operator=(const CmTArray& other) {
        if (&other == this) return *this;
        T* fresh = nullptr;
        if (other.slotCount > 0) {
            fresh = newValueBlock(other.slotCount);
            if (!fresh) return *this;
            std::copy(other.block, other.block + other.count, fresh);
        }
        delete[] block;
        block = fresh;
        slotCount = fresh ? other.slotCount : 0;
        growthStep = other.growthStep;
        this->count = other.count;
        return *this;
    }
    ~CmTArray() override { delete[] block; }

    // Capacity 0, growth step 10.
    std::unique_ptr<CmTContainer<T>> create() const override {
        return std::make_unique<CmTArray>(0, 10);
    }
    std::int32_t capacity() const override { return slotCount; }
    std::int32_t getGrowthStep() const noexcept { return growthStep; }

    // Copies the value to the end, growing when full.
    bool add(const T& value) override { return insertValueAt(this->count, value); }
    // 0 <= index <= count; the values from the index on move up by one.
    bool insertAt(std::int32_t index, const T& value) { return insertValueAt(index, value); }
    // Removes the value the iterator stands on, which then stands on the one that
    // followed; false when it stands on none or walks another array.
    bool removeAtIterator(CmTIterator<T>& iterator) override {
        auto* walker = dynamic_cast<CmTArrayIterator<T>*>(&iterator);
        if (!walker || walker->array != this) return false;
        return removeAt(walker->position);
    }
    // Removes the first equal value.
    bool remove(const T& value) override { return removeAt(indexOf(value)); }
    // The following values move down by one; the capacity stays.
    bool removeAt(std::int32_t index) override {
        if (index < 0 || index >= this->count) return false;
        std::move(block + index + 1, block + this->count, block + index);
        --this->count;
        clearSlots(this->count, this->count + 1);
        return true;
    }
    // The capacity and the block stay.
    void removeAll() override {
        clearSlots(0, this->count);
        this->count = 0;
    }

    T* at(std::int32_t index) override {
        return index >= 0 && index < this->count ? block + index : this->spareElement();
    }
    // The first equal value (T's operator==), or the spare element.
    T* find(const T& value) override {
        const std::int32_t index = indexOf(value);
        return index >= 0 ? block + index : this->spareElement();
    }
    bool contains(const T& value) override { return indexOf(value) >= 0; }
    std::int32_t countEqual(const T& value) override {
        return static_cast<std::int32_t>(std::count(block, block + this->count, value));
    }
    // The index of the first equal value; -1 when there is none.
    virtual std::int32_t indexOf(const T& value) const {
        const T* found = std::find(block, block + this->count, value);
        return found == block + this->count ? -1 : static_cast<std::int32_t>(found - block);
    }
    // At position 0.
    std::unique_ptr<CmTIterator<T>> newIterator() override {
        return std::make_unique<CmTArrayIterator<T>>(this);
    }

protected:
    // Copies the value first: it may live in the block that growing frees.
    bool insertValueAt(std::int32_t index, const T& value) {
        if (index < 0 || index > this->count) return false;
        T copy(value);
        if (this->count == slotCount && !grow()) return false;
        std::move_backward(block + index, block + this->count, block + this->count + 1);
        block[index] = std::move(copy);
        ++this->count;
        return true;
    }

    // Every block after construction comes from here (null when it cannot be
    // allocated), so that a test can refuse an allocation.
    virtual T* allocateValues(std::int32_t n) { return newValueBlock(n); }

    T* block = nullptr;
    std::int32_t slotCount = 0;
    std::int32_t growthStep = 0;

private:
    friend class CmTArrayIterator<T>;

    static T* newValueBlock(std::int32_t n) {
        return new (std::nothrow) T[static_cast<std::size_t>(n)]();
    }

    bool grow() {
        if (growthStep <= 0) return false;
        if (slotCount > std::numeric_limits<std::int32_t>::max() - growthStep) return false;
        T* fresh = allocateValues(slotCount + growthStep);
        if (!fresh) return false;
        std::move(block, block + this->count, fresh);
        delete[] block;
        block = fresh;
        slotCount += growthStep;
        return true;
    }

    // Freed slots go back to a default value, so that a value owning something (a
    // counted holder, a text) does not keep it alive behind the count.
    void clearSlots(std::int32_t from, std::int32_t to) {
        if constexpr (!std::is_trivially_destructible_v<T>)
            std::fill(block + from, block + to, T());
    }
};

template <typename T>
class CmTOrderedArray : public CmTArray<T> {
public:
    explicit CmTOrderedArray(std::int32_t initialCapacity = 0, std::int32_t step = 10)
        : CmTArray<T>(initialCapacity, step) {}
    CmTOrderedArray(const CmTOrderedArray& other) = default;
    CmTOrderedArray& operator=(const CmTOrderedArray& other) = default;

    std::unique_ptr<CmTContainer<T>> create() const override {
        return std::make_unique<CmTOrderedArray>(0, 10);
    }

    // At findInsertPosition of the value; -1 there refuses.
    bool add(const T& value) override {
        const std::int32_t position = findInsertPosition(value);
        return position >= 0 && this->insertValueAt(position, value);
    }
    // After every value that is not greater, so equal values keep their order of
    // arrival. A subclass may place by a key of its own, or refuse with -1.
    virtual std::int32_t findInsertPosition(const T& value) const {
        const T* begin = this->block;
        const T* end = this->block + this->count;
        if (begin == end || value < *begin) return 0;
        if (!(value < *(end - 1))) return this->count;
        return static_cast<std::int32_t>(std::upper_bound(begin, end, value) - begin);
    }

    // Look-ups go by ordering key (binary search): the first value that is neither
    // less nor greater than the probe.
    std::int32_t indexOf(const T& value) const override {
        const T* begin = this->block;
        const T* end = this->block + this->count;
        const T* found = std::lower_bound(begin, end, value);
        if (found == end || value < *found) return -1;
        return static_cast<std::int32_t>(found - begin);
    }
    std::int32_t countEqual(const T& value) override {
        const auto run = std::equal_range(this->block, this->block + this->count, value);
        return static_cast<std::int32_t>(run.second - run.first);
    }

private:
    // Positions follow from the order.
    using CmTArray<T>::insertAt;
};

template <typename T>
class CmTArrayIterator : public CmTIterator<T> {
public:
    explicit CmTArrayIterator(CmTArray<T>* walked) noexcept
        : CmTIterator<T>(walked), array(walked) {}

    // True when the position lies outside 0..count-1.
    bool isDone() const override { return !array || position < 0 || position >= array->count; }
    // The value at the position, then one step on; the spare element when outside.
    T* next() override {
        if (isDone()) return spare();
        return array->block + position++;
    }
    // The value at the position, then one step back; the spare element when outside.
    T* previous() override {
        if (isDone()) return spare();
        return array->block + position--;
    }
    T* current() const override { return isDone() ? spare() : array->block + position; }
    void first() override { position = 0; }
    void last() override { position = array ? array->count - 1 : -1; }

private:
    friend class CmTArray<T>;

    T* spare() const { return array ? array->spareElement() : nullptr; }

    CmTArray<T>* array;
    std::int32_t position = 0;
};
