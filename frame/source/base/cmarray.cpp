#include "frame/source/base/cmarray.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

#include "frame/source/base/cmarraymerge.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(CmArray, CmContainer);

namespace {

// The most slots an array grows by at a time while it reads its elements from a stream
// of unknown length.
constexpr std::int32_t kCmArrayReadStep = 1024;

CmObject** cmArrayNewSlots(std::int32_t n) {
    return new (std::nothrow) CmObject*[static_cast<std::size_t>(n)];
}

// First position in [from, to) whose element compares greater than the element.
std::int32_t cmArrayUpperBound(CmObject* const* slots, std::int32_t from, std::int32_t to,
                               const CmObject* element) {
    CmObject* const* found = std::upper_bound(
        slots + from, slots + to, element,
        [](const CmObject* value, const CmObject* stored) { return value->compare(stored) < 0; });
    return static_cast<std::int32_t>(found - slots);
}

// The upper bound of the element in [from, held), known to lie at or above `from`:
// probes from, from + 1, from + 3, ... until an element above it, then bisects.
std::int32_t cmArrayGallopUp(CmObject* const* slots, std::int32_t held, const CmObject* element,
                             std::int32_t from) {
    std::int32_t low = from;
    std::int32_t high = held;
    for (std::int64_t span = 1;; span *= 2) {
        const std::int64_t probe = static_cast<std::int64_t>(low) + span - 1;
        if (probe >= held) break;
        if (element->compare(slots[probe]) < 0) {
            high = static_cast<std::int32_t>(probe);
            break;
        }
        low = static_cast<std::int32_t>(probe) + 1;
    }
    return cmArrayUpperBound(slots, low, high, element);
}

// The upper bound of the element in [from, top], known to lie at or below `top`:
// probes top - 1, top - 2, top - 4, ... until an element not above it, then bisects.
std::int32_t cmArrayGallopDown(CmObject* const* slots, const CmObject* element, std::int32_t from,
                               std::int32_t top) {
    std::int32_t low = from;
    std::int32_t high = top;
    for (std::int64_t span = 1;; span *= 2) {
        const std::int64_t probe = static_cast<std::int64_t>(high) - span;
        if (probe < from) break;
        if (element->compare(slots[probe]) >= 0) {
            low = static_cast<std::int32_t>(probe) + 1;
            break;
        }
        high = static_cast<std::int32_t>(probe);
    }
    return cmArrayUpperBound(slots, low, high, element);
}

// Where findInsertPosition(element, low, highHint) puts an element among `held` > 0
// sorted ones, with the same bounds and the same two end rules. The search gallops up
// from `low`, or with `downward` down from the top of the hinted range (where the
// previous, larger element went).
std::int32_t cmArrayGallopPlace(CmObject* const* slots, std::int32_t held, const CmObject* element,
                                std::int32_t low, std::int32_t highHint, bool downward) {
    const std::int32_t lastIndex = held - 1;
    low = std::clamp(low, 0, lastIndex);
    std::int32_t high = highHint > 0 && highHint < held ? highHint : lastIndex;
    if (high < low) high = lastIndex;
    if (high == lastIndex && element->compare(slots[lastIndex]) >= 0) return held;
    if (low == 0 && element->compare(slots[0]) <= 0) return 0;
    if (!downward) return cmArrayGallopUp(slots, held, element, low);
    const std::int32_t top = high + 1;
    // A hint below the true place (a container that is not really ascending): the
    // search goes on above it.
    if (top < held && element->compare(slots[top]) >= 0)
        return cmArrayGallopUp(slots, held, element, top + 1);
    return cmArrayGallopDown(slots, element, low, top);
}

}  // namespace

// --- CmArrayBlock -------------------------------------------------------------------

CmArrayBlock::CmArrayBlock(std::int32_t initialCapacity, std::int32_t step) noexcept
    : growthStep(step > 0 ? step : 0) {
    if (initialCapacity > 0) {
        slots = cmArrayNewSlots(initialCapacity);
        if (slots) {
            slotCount = initialCapacity;
            std::fill(slots, slots + slotCount, nullptr);
        }
    }
}

CmArrayBlock::~CmArrayBlock() {
    removeAll();
    delete[] slots;
}

CmObject** CmArrayBlock::allocateSlots(std::int32_t n) { return cmArrayNewSlots(n); }

bool CmArrayBlock::resize(std::int32_t n) {
    if (n < 0) return false;
    if (n == 0) {
        removeAll();
        delete[] slots;
        slots = nullptr;
        slotCount = 0;
        return true;
    }
    CmObject** fresh = allocateSlots(n);
    if (!fresh) return false;
    CmObject** old = slots;
    const std::int32_t held = count;
    const std::int32_t kept = std::min(held, n);
    std::copy(old, old + kept, fresh);
    std::fill(fresh + kept, fresh + n, nullptr);
    // The array is consistent before any element goes: a destructor may look at it.
    slots = fresh;
    slotCount = n;
    count = kept;
    for (std::int32_t i = kept; i < held; ++i)
        releaseRemoved(old[i]);
    delete[] old;
    return true;
}

bool CmArrayBlock::makeRoom() {
    if (count < slotCount) return true;
    if (growthStep <= 0) return false;
    if (slotCount > std::numeric_limits<std::int32_t>::max() - growthStep) return false;
    return resize(slotCount + growthStep);
}

void CmArrayBlock::placeAt(std::int32_t index, CmObject* element) {
    std::copy_backward(slots + index, slots + count, slots + count + 1);
    slots[index] = element;
    ++count;
    retainInserted(element);
}

void CmArrayBlock::reshapeLike(const CmArrayBlock& other) {
    removeAll();
    delete[] slots;
    slots = nullptr;
    slotCount = 0;
    growthStep = other.growthStep;
    if (other.slotCount > 0) {
        slots = allocateSlots(other.slotCount);
        if (slots) {
            slotCount = other.slotCount;
            std::fill(slots, slots + slotCount, nullptr);
        }
    }
}

bool CmArrayBlock::removeAt(std::int32_t index) {
    if (index < 0 || index >= count) return false;
    CmObject* element = slots[index];
    std::copy(slots + index + 1, slots + count, slots + index);
    --count;
    slots[count] = nullptr;
    releaseRemoved(element);
    return true;
}

void CmArrayBlock::removeAll() {
    const std::int32_t held = count;
    count = 0;
    for (std::int32_t i = 0; i < held; ++i) {
        CmObject* element = slots[i];
        slots[i] = nullptr;
        if (element) releaseRemoved(element);
    }
}

bool CmArrayBlock::remove(CmObject* element) {
    // removeAt is virtual: arrays that keep a second structure in step hook in there.
    const std::int32_t index = indexOfIdentical(element);
    return index >= 0 && removeAt(index);
}

bool CmArrayBlock::removeAtIterator(CmIterator& iterator) {
    const std::int32_t index = indexOfIteratorElement(iterator);
    if (index < 0 || !removeAt(index)) return false;
    if (iterator.getContainer() == this) {
        // Keep an iterator behind the removed position on the element it stood on.
        auto* walker = dynamic_cast<CmArrayIterator*>(&iterator);
        if (walker && index < walker->position) --walker->position;
    }
    return true;
}

CmObject* CmArrayBlock::at(std::int32_t index) const {
    return index >= 0 && index < count ? slots[index] : nullptr;
}

std::int32_t CmArrayBlock::firstAccepting(const CmObject* key, std::int32_t from) const {
    if (!key) return -1;
    for (std::int32_t i = std::max(from, 0); i < count; ++i) {
        if (slots[i]->isEqual(key)) return i;
    }
    return -1;
}

CmObject* CmArrayBlock::findEqual(const CmObject* key) const {
    const std::int32_t index = firstAccepting(key, 0);
    return index >= 0 ? slots[index] : nullptr;
}

bool CmArrayBlock::containsEqual(const CmObject* key) const { return firstAccepting(key, 0) >= 0; }

std::int32_t CmArrayBlock::countEqual(const CmObject* key) const {
    if (!key) return 0;
    std::int32_t equal = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (slots[i]->isEqual(key)) ++equal;
    }
    return equal;
}

bool CmArrayBlock::contains(const CmObject* element) const {
    return indexOfIdentical(element) >= 0;
}

std::int32_t CmArrayBlock::indexOfIdentical(const CmObject* element) const {
    if (!element) return -1;
    for (std::int32_t i = 0; i < count; ++i) {
        if (slots[i] == element) return i;
    }
    return -1;
}

std::int32_t CmArrayBlock::indexOfIteratorElement(const CmIterator& iterator) const {
    return indexOfIdentical(iterator.current());
}

std::unique_ptr<CmIterator> CmArrayBlock::newIterator() const {
    return std::make_unique<CmArrayIterator>(this);
}

// --- CmArray ------------------------------------------------------------------------

CmArray::CmArray(const CmArray& other) : CmArrayBlock(other.slotCount, other.growthStep) {
    copyFrom(other);
}

CmArray::CmArray(const CmContainer& other) : CmArrayBlock(other.getCount(), 0) { copyFrom(other); }

bool CmArray::assign(const CmArray& other) {
    if (&other == this) return true;
    reshapeLike(other);
    return copyFrom(other);
}

bool CmArray::add(CmObject* element) {
    if (!element || !makeRoom()) return false;
    placeAt(count, element);
    return true;
}

bool CmArray::insertAt(std::int32_t index, CmObject* element) {
    if (!element || index < 0 || index > count || !makeRoom()) return false;
    placeAt(index, element);
    return true;
}

bool CmArray::replaceAt(std::int32_t index, CmObject* element) {
    if (!element || index < 0 || index >= count) return false;
    CmObject* old = slots[index];
    // Take the new reference first: the new element may be the old one.
    retainInserted(element);
    slots[index] = element;
    releaseRemoved(old);
    return true;
}

void CmArray::sort() {
    // A merge sort: an element whose compare is not a strict order cannot make it run
    // off the block.
    std::stable_sort(slots, slots + count,
                     [](const CmObject* a, const CmObject* b) { return a->compare(b) < 0; });
}

bool CmArray::swap(std::int32_t i, std::int32_t j) {
    if (i < 0 || i >= count || j < 0 || j >= count) return false;
    std::swap(slots[i], slots[j]);
    return true;
}

std::int32_t CmArray::findInsertPosition(const CmObject* element, std::int32_t low,
                                         std::int32_t highHint) const {
    if (!element) return -1;
    if (count == 0) return 0;
    const std::int32_t lastIndex = count - 1;
    low = std::clamp(low, 0, lastIndex);
    std::int32_t high = highHint > 0 && highHint < count ? highHint : lastIndex;
    if (high < low) high = lastIndex;
    if (high == lastIndex && element->compare(slots[lastIndex]) >= 0) return count;
    if (low == 0 && element->compare(slots[0]) <= 0) return 0;
    std::int32_t position = cmArrayUpperBound(slots, low, high + 1, element);
    // A hint below the true place: the search goes on above it.
    if (position == high + 1 && position < count)
        position = cmArrayUpperBound(slots, position, count, element);
    return position;
}

bool CmArray::addSorted(CmObject* element) {
    if (!element) return false;
    if (count == 0) return add(element);
    return insertAt(findInsertPosition(element, 0, count - 1), element);
}

bool CmArray::addAllSorted(const CmContainer& other) {
    const std::int32_t n = other.getCount();
    if (n <= 0) return true;
    if (count > std::numeric_limits<std::int32_t>::max() - n) return false;
    const std::int32_t held = count;
    const std::int32_t total = held + n;

    // The new elements are taken out first: the container may be this array, and a
    // list would answer each at() by walking from its head.
    std::unique_ptr<CmObject*[]> incoming(new (std::nothrow)
                                              CmObject*[static_cast<std::size_t>(n)]);
    std::unique_ptr<std::int32_t[]> positions(new (std::nothrow)
                                                  std::int32_t[static_cast<std::size_t>(n)]);
    if (!incoming || !positions) return false;
    {
        std::unique_ptr<CmIterator> iterator = other.newIterator();
        for (std::int32_t k = 0; k < n; ++k) {
            CmObject* element = iterator->isDone() ? nullptr : iterator->next();
            if (!element) return false;
            incoming[k] = element;
        }
    }
    // Growing takes a block of exactly the needed size, and the merge fills it
    // directly, so that every existing element moves once.
    CmObject** fresh = nullptr;
    if (slotCount < total) {
        fresh = allocateSlots(total);
        if (!fresh) return false;
    }

    // Where each new element goes among the existing ones.
    if (held == 0 || incoming[0]->compare(slots[held - 1]) >= 0) {
        std::fill(positions.get(), positions.get() + n, held);
    } else if (incoming[n - 1]->compare(slots[0]) <= 0) {
        std::fill(positions.get(), positions.get() + n, 0);
    } else {
        // Searched alternately from both ends of the new elements, so that each
        // search narrows the next.
        std::int32_t low = 0;
        std::int32_t hint = held - 1;
        std::int32_t front = 0;
        std::int32_t back = n - 1;
        // Each search gallops from the place found last on its side (1, 2, 4, ...
        // elements away) before it bisects, so that merging two runs of similar length
        // costs a few compares per element rather than a bisection of the whole array.
        // The places are those findInsertPosition gives.
        while (front <= back) {
            const std::int32_t d = cmArrayGallopPlace(slots, held, incoming[front], low, hint, false);
            positions[front++] = d;
            if (d - 1 > low && d - 1 <= hint) low = d - 1;
            if (front > back) break;
            const std::int32_t e = cmArrayGallopPlace(slots, held, incoming[back], low, hint, true);
            positions[back--] = e;
            if (e < hint) hint = e;
        }
        // A container that is not really ascending must not make the moves below
        // overlap: the positions are forced into ascending order.
        for (std::int32_t k = 1; k < n; ++k)
            positions[k] = std::max(positions[k], positions[k - 1]);
    }

    if (fresh) {
        cmArrayMergeIntoFresh(slots, held, incoming.get(), positions.get(), n, fresh);
        delete[] slots;
        slots = fresh;
        slotCount = total;
    } else {
        cmArrayMergeInPlace(slots, held, incoming.get(), positions.get(), n);
    }
    count = total;
    for (std::int32_t k = 0; k < n; ++k)
        retainInserted(incoming[k]);
    return true;
}

// --- CmArrayIterator ----------------------------------------------------------------

bool CmArrayIterator::isDone() const { return !array || position < 0 || position >= array->count; }

CmObject* CmArrayIterator::next() {
    if (isDone()) return nullptr;
    return array->slots[position++];
}

CmObject* CmArrayIterator::previous() {
    if (isDone()) return nullptr;
    return array->slots[position--];
}

CmObject* CmArrayIterator::current() const { return isDone() ? nullptr : array->slots[position]; }

// --- binary form ------------------------------------------------------------------

bool CmArray::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(growthStep)) return false;
    return CmContainer::writeBinary(archive);
}

bool CmArray::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    std::int32_t step = 0;
    std::int16_t storedMode = 0;
    std::int32_t storedCount = 0;
    if (!stream->readInt32(step) || !stream->readInt16(storedMode) ||
        !stream->readInt32(storedCount))
        return false;
    if (step < 0 || storedCount < 0) return false;
    // An array that may not grow must already have room for everything stored;
    // otherwise every add would fail and the elements read would have nowhere to go.
    if (step == 0 && storedCount > slotCount - count) return false;
    const std::int64_t left = archiveBytesLeft(archive);
    if (left >= 0 && storedCount > left) return false;
    // The stored step is only a claim: while the elements arrive the array grows by no
    // more than they can use (the count, where the stream's length vouches for it, else
    // kCmArrayReadStep slots at a time), so that a damaged step costs no memory.
    const std::int32_t readStep = left >= 0 ? std::max(storedCount, 1) : kCmArrayReadStep;
    growthStep = std::min(step, readStep);
    const bool read = readBinaryElements(archive, storedMode, storedCount);
    growthStep = step;
    return read;
}
