#pragma once
// CmTContainer<T>: the base of containers of plain values (not CmObjects, not
// reference counted), and CmTIterator<T>, which walks them handing out the address of
// each element.
//
// Threading: no locks. A container shared between threads is guarded by its owner; an
// iterator belongs to the thread that made it.

#include <cstdint>
#include <memory>

template <typename T>
class CmTContainer;

// Walks one typed container. Owned by whoever asked the container for it; invalid once
// the element it stands on is removed by any means other than the container's
// removeAtIterator with this iterator (which leaves it done).
template <typename T>
class CmTIterator {
public:
    explicit CmTIterator(CmTContainer<T>* walked) noexcept : container(walked) {}
    CmTIterator(const CmTIterator&) = delete;
    CmTIterator& operator=(const CmTIterator&) = delete;
    virtual ~CmTIterator() = default;

    // True when there is no current element.
    virtual bool isDone() const = 0;
    // The current element's address, then moves to the following one; null when done.
    virtual T* next() = 0;
    // The current element's address, then moves to the one before; null when done.
    virtual T* previous() = 0;
    // Null when done.
    virtual T* current() const = 0;
    virtual void first() = 0;
    virtual void last() = 0;

    CmTContainer<T>* getContainer() const noexcept { return container; }

protected:
    CmTContainer<T>* container;
};

// Look-ups that find nothing (or an index out of range) answer the address of a spare
// element instead of null, so that callers always get a valid address. The spare is
// reset to a default value each time it is handed out, so a caller that wrote through
// an earlier answer cannot change what later failed look-ups see.
//
// The look-ups of this base (at, find, contains, countEqual) walk a fresh iterator and
// compare with operator==; kinds with a faster or differently keyed search override them.
template <typename T>
class CmTContainer {
public:
    CmTContainer() = default;
    CmTContainer(const CmTContainer&) = delete;
    CmTContainer& operator=(const CmTContainer&) = delete;
    virtual ~CmTContainer() = default;

    // A new empty container of the same kind.
    virtual std::unique_ptr<CmTContainer> create() const = 0;
    virtual std::int32_t capacity() const { return count; }
    virtual std::int32_t getCount() const { return count; }
    virtual bool isEmpty() const { return count == 0; }

    virtual bool add(const T& value) = 0;
    // Removes the iterator's current element; false when it has none or walks another
    // container.
    virtual bool removeAtIterator(CmTIterator<T>& iterator) = 0;
    virtual bool remove(const T& value) = 0;
    virtual bool removeAt(std::int32_t index) = 0;
    virtual void removeAll() = 0;

    // The element at a 0-based index, or the spare element.
    virtual T* at(std::int32_t index) {
        if (index < 0 || index >= getCount()) return spareElement();
        std::unique_ptr<CmTIterator<T>> walker = newIterator();
        for (std::int32_t position = 0; walker && !walker->isDone(); ++position) {
            T* element = walker->next();
            if (position == index) return element;
        }
        return spareElement();
    }
    // The stored element equal to the value, or the spare element.
    virtual T* find(const T& value) {
        T* element = findStored(value);
        return element ? element : spareElement();
    }
    virtual bool contains(const T& value) { return findStored(value) != nullptr; }
    virtual std::int32_t countEqual(const T& value) {
        std::int32_t equal = 0;
        std::unique_ptr<CmTIterator<T>> walker = newIterator();
        while (walker && !walker->isDone()) {
            if (*walker->next() == value) ++equal;
        }
        return equal;
    }
    // Positioned on the first element.
    virtual std::unique_ptr<CmTIterator<T>> newIterator() = 0;

protected:
    T* spareElement() {
        spare = T();
        return &spare;
    }

    std::int32_t count = 0;

private:
    T* findStored(const T& value) {
        std::unique_ptr<CmTIterator<T>> walker = newIterator();
        while (walker && !walker->isDone()) {
            T* element = walker->next();
            if (*element == value) return element;
        }
        return nullptr;
    }

    T spare{};
};
