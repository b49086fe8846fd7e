#pragma once
// CmContainer: the root of the object containers, with their ownership modes, and
// CmIterator, the protocol every container walks its elements with.
//
// Threading: containers have no locks. A container shared between threads is guarded
// by its owner; an iterator belongs to the thread that made it.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmobject.h"

class CmContainer;
class CmLinkedList;
class FBinaryArchive;

// The bytes between the archive stream's position and its end; -1 when the stream
// cannot tell (no stream, or one that knows its end only on reaching it, such as an
// expanding compression stream). Readers bound every count they read by it, so that a
// damaged count costs neither memory nor endless loops; where it is -1 they grow with
// what really arrives (FStoredCount).
std::int64_t archiveBytesLeft(FBinaryArchive& archive);

// What a container does with the references of its elements. Every removal path
// (remove, remove at, remove all, destruction, replacement) releases in modes 1 and 2;
// every insertion path adds a reference in mode 2 only. Other values act as mode 0.
constexpr std::uint16_t kCmReferencesOnly = 0;  // neither adds nor releases
constexpr std::uint16_t kCmOwning = 1;          // takes over the caller's reference; copies clone
constexpr std::uint16_t kCmSharing = 2;         // adds a reference on insertion

// Callbacks of the search and visit operations: the element and the caller's value.
using CmTestFunction = bool (*)(CmObject* element, void* userValue);
// forEach stops at the first element for which the action returns false.
using CmActionFunction = bool (*)(CmObject* element, void* userValue);

// Walks one container. Not counted: whoever asked the container for it owns it.
// An iterator becomes invalid when the element it stands on is removed by any means
// other than the container's removeAtIterator with this iterator.
class CmIterator {
public:
    explicit CmIterator(const CmContainer* walked) noexcept : container(walked) {}
    CmIterator(const CmIterator&) = delete;
    CmIterator& operator=(const CmIterator&) = delete;
    virtual ~CmIterator() = default;

    // True when there is no current element.
    virtual bool isDone() const = 0;
    // The current element; the iterator then moves to the following one.
    virtual CmObject* next() = 0;
    // The current element; the iterator then moves to the one before.
    virtual CmObject* previous() = 0;
    virtual CmObject* current() const = 0;
    virtual void first() = 0;
    virtual void last() = 0;

    const CmContainer* getContainer() const noexcept { return container; }

protected:
    const CmContainer* container;
};

class CmContainer : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(CmContainer, CmObject)
public:
    ~CmContainer() override = default;

    // Arrays report their allocated size here; everything else its count.
    virtual std::int32_t capacity() const { return count; }
    virtual std::int32_t getCount() const { return count; }
    virtual bool isEmpty() const { return count == 0; }

    // The container's natural insertion. A null element is never inserted.
    virtual bool add(CmObject* element) = 0;
    virtual bool removeAtIterator(CmIterator& iterator) = 0;
    // Removes this very object (identity, not equality).
    virtual bool remove(CmObject* element) = 0;
    virtual bool removeAt(std::int32_t index) = 0;
    virtual void removeAll() = 0;

    // Null when the index is negative or not below the count.
    virtual CmObject* at(std::int32_t index) const;
    // The look-ups below ask the key's isEqual about each element; null keys find nothing.
    virtual CmObject* findEqual(const CmObject* key) const;
    virtual bool containsEqual(const CmObject* key) const;
    // Whether this very object is held.
    virtual bool contains(const CmObject* element) const;
    virtual std::int32_t countEqual(const CmObject* key) const;
    // -1 when no element is accepted.
    virtual std::int32_t indexOf(const CmObject* key) const;
    // Positioned on the first element.
    virtual std::unique_ptr<CmIterator> newIterator() const = 0;
    // Takes the other's ownership mode, then adds each of its elements in order: clones
    // in mode 1, the elements themselves otherwise. Existing elements stay. False when
    // an element could not be added.
    virtual bool copyFrom(const CmContainer& other);

    // Binary form: the mode as a 16-bit integer, the count as a 32-bit integer, then each
    // element through the archive's object writer, in iteration order. Stops with false
    // at the first element that fails.
    bool writeBinary(FBinaryArchive& archive) override;
    // Reads that form (readBinaryElements).
    bool readBinary(FBinaryArchive& archive) override;

    // Attribute form: the mode as the integer "ownership" (only when it is not 0), then
    // every element queued, borrowed, as an object under "obj". False as soon as an
    // element cannot be queued.
    bool storeAttributes(FAttributes& attributes) override;
    // Adds the elements queued under "obj" in order while the mode is 0, then takes the
    // stored mode ("ownership", 0 when absent, unknown modes as 0). A sharing or owning
    // container keeps the reference each element was handed out with; an element that
    // cannot be made is skipped. True.
    bool restoreAttributes(FAttributes& attributes) override;

    // Adds each element of the other, cloned when this container owns its elements;
    // this container's mode stays. False when an element could not be added.
    bool addAll(const CmContainer& other);
    // Removes (by identity) every element of the other.
    bool removeAllOf(const CmContainer& other);
    CmObject* firstThat(CmTestFunction test, void* userValue) const;
    void forEach(CmActionFunction action, void* userValue) const;
    // Searches from the last element backwards.
    CmObject* lastThat(CmTestFunction test, void* userValue) const;
    // New lists in mode 0 holding the matching elements.
    CmRef<CmLinkedList> collectEqual(const CmObject* key) const;
    CmRef<CmLinkedList> collectWhere(CmTestFunction test, void* userValue) const;

    std::uint16_t getOwnership() const noexcept { return ownership; }
    // Set it before filling the container: a changed mode applies to the elements
    // already held as if they had been inserted under it.
    void setOwnership(std::uint16_t mode) noexcept { ownership = mode; }

protected:
    CmContainer() noexcept = default;
    // A copy starts empty in mode 0; the derived copy constructor fills it.
    CmContainer(const CmContainer&) noexcept : CmObject() {}
    CmContainer& operator=(const CmContainer&) noexcept { return *this; }

    // Reads `storedCount` elements (each any CmObject) and adds them while the mode is 0,
    // then takes the stored mode (unknown modes as 0). A sharing or owning container
    // keeps the reference each element was read with; in mode 0 the reference goes to
    // the archive (keepReference), so the element lives while the archive does and
    // after that as long as others hold it. A negative count or one beyond the bytes
    // left fails before anything is read; an element that cannot be read or added ends
    // the read with false (an element not added is released, those added stay).
    bool readBinaryElements(FBinaryArchive& archive, std::int16_t storedMode,
                            std::int32_t storedCount);

    // The ownership effect of one insertion or removal.
    void retainInserted(CmObject* element) const {
        if (ownership == kCmSharing) element->addRefCount();
    }
    void releaseRemoved(CmObject* element) const {
        if (ownership == kCmOwning || ownership == kCmSharing) element->releaseCount();
    }
    // What copyFrom and addAll insert for an element of another container: a new
    // reference to a clone in mode 1, the element itself otherwise.
    bool addCopyOf(CmObject* element);

    std::int32_t count = 0;
    std::uint16_t ownership = kCmReferencesOnly;
};
