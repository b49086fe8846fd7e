#include "frame/source/base/cmcontainer.h"

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_ABSTRACT_CLASS(CmContainer, CmObject);

CmObject* CmContainer::at(std::int32_t index) const {
    if (index < 0 || index >= getCount()) return nullptr;
    std::unique_ptr<CmIterator> iterator = newIterator();
    for (std::int32_t i = 0; i < index && !iterator->isDone(); ++i)
        iterator->next();
    return iterator->current();
}

CmObject* CmContainer::findEqual(const CmObject* key) const {
    if (!key) return nullptr;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        CmObject* element = iterator->next();
        if (key->isEqual(element)) return element;
    }
    return nullptr;
}

bool CmContainer::containsEqual(const CmObject* key) const { return findEqual(key) != nullptr; }

bool CmContainer::contains(const CmObject* element) const {
    if (!element) return false;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        if (iterator->next() == element) return true;
    }
    return false;
}

std::int32_t CmContainer::countEqual(const CmObject* key) const {
    if (!key) return 0;
    std::int32_t found = 0;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        if (key->isEqual(iterator->next())) ++found;
    }
    return found;
}

std::int32_t CmContainer::indexOf(const CmObject* key) const {
    if (!key) return -1;
    std::int32_t index = 0;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        if (key->isEqual(iterator->next())) return index;
        ++index;
    }
    return -1;
}

bool CmContainer::addCopyOf(CmObject* element) {
    if (ownership != kCmOwning) return add(element);
    CmObject* copy = element->clone();
    if (!copy) return false;
    if (add(copy)) return true;
    copy->releaseCount();  // refused: the clone is nobody's
    return false;
}

bool CmContainer::copyFrom(const CmContainer& other) {
    ownership = other.getOwnership();
    return addAll(other);
}

std::int64_t archiveBytesLeft(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream ? stream->getBytesLeft() : -1;
}

bool CmContainer::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const std::int32_t elements = getCount();
    if (!stream->writeInt16(static_cast<std::int16_t>(ownership)) || !stream->writeInt32(elements))
        return false;
    std::unique_ptr<CmIterator> iterator = newIterator();
    std::int32_t written = 0;
    for (; written < elements && !iterator->isDone(); ++written) {
        if (!archive.writeObject(iterator->next())) return false;
    }
    // A reader expects exactly the count written in front.
    return written == elements && archive.getError() == kArchiveOk;
}

bool CmContainer::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    std::int16_t storedMode = 0;
    std::int32_t storedCount = 0;
    if (!stream->readInt16(storedMode) || !stream->readInt32(storedCount)) return false;
    return readBinaryElements(archive, storedMode, storedCount);
}

bool CmContainer::readBinaryElements(FBinaryArchive& archive, std::int16_t storedMode,
                                     std::int32_t storedCount) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    // Every stored element takes at least one byte.
    FStoredCount elements(*stream, storedCount, 1);
    if (!elements.fits()) return false;
    const std::uint16_t mode = storedMode == kCmOwning || storedMode == kCmSharing
                                   ? static_cast<std::uint16_t>(storedMode)
                                   : kCmReferencesOnly;
    // Mode 0 while the elements arrive, so that adding takes no references.
    ownership = kCmReferencesOnly;
    bool complete = true;
    for (std::int32_t i = 0; i < storedCount; ++i) {
        if (!elements.next()) {
            // The stream has ended: what the next read would have found.
            archive.setError(kArchiveReadFailed);
            complete = false;
            break;
        }
        CmObject* element = archive.readObject("CmObject");  // a reference for us
        if (!element) {
            complete = false;
            break;
        }
        if (!add(element)) {
            element->releaseCount();
            complete = false;
            break;
        }
        // A container in mode 0 holds no reference; the archive keeps this one alive
        // for the rest of the pass.
        if (mode == kCmReferencesOnly && !archive.keepReference(element)) element->releaseCount();
    }
    ownership = mode;
    return complete && archive.getError() == kArchiveOk;
}

bool CmContainer::storeAttributes(FAttributes& attributes) {
    if (ownership != kCmReferencesOnly) attributes.setInt("ownership", ownership);
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        if (!attributes.queueObject("obj", iterator->next(), false)) return false;
    }
    return true;
}

bool CmContainer::restoreAttributes(FAttributes& attributes) {
    // Mode 0 while the elements arrive, so that adding takes no references.
    ownership = kCmReferencesOnly;
    std::int16_t stored = 0;
    if (!attributes.getInt16("ownership", stored)) stored = 0;
    const bool keepsReferences = stored == kCmOwning || stored == kCmSharing;

    // Counted rather than read until the first null, so that one element that cannot
    // be made (a record of an unknown class) does not drop the ones after it.
    attributes.resetQueue("obj");
    const std::int32_t entries = attributes.getQueueCount("obj");
    for (std::int32_t i = 0; i < entries; ++i) {
        CmObject* element = attributes.unqueueObject("obj");  // a reference for us
        if (!element) continue;
        // A sharing container holds one reference per element, an owning one takes
        // over the caller's: both keep this one. Otherwise it goes back.
        if (!add(element) || !keepsReferences) element->releaseCount();
    }
    attributes.resetQueue("obj");
    ownership = keepsReferences ? static_cast<std::uint16_t>(stored) : kCmReferencesOnly;
    return true;
}

bool CmContainer::addAll(const CmContainer& other) {
    // Visiting only the elements present at the start keeps adding a container to
    // itself finite.
    const std::int32_t elements = other.getCount();
    bool allAdded = true;
    std::unique_ptr<CmIterator> iterator = other.newIterator();
    for (std::int32_t i = 0; i < elements && !iterator->isDone(); ++i) {
        if (!addCopyOf(iterator->next())) allAdded = false;
    }
    return allAdded;
}

bool CmContainer::removeAllOf(const CmContainer& other) {
    if (&other == this) {
        // Walking the container while removing from it would leave the iterator on a
        // freed element.
        removeAll();
        return true;
    }
    std::unique_ptr<CmIterator> iterator = other.newIterator();
    while (!iterator->isDone())
        remove(iterator->next());
    return true;
}

CmObject* CmContainer::firstThat(CmTestFunction test, void* userValue) const {
    if (!test) return nullptr;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        CmObject* element = iterator->next();
        if (test(element, userValue)) return element;
    }
    return nullptr;
}

void CmContainer::forEach(CmActionFunction action, void* userValue) const {
    if (!action) return;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        if (!action(iterator->next(), userValue)) return;
    }
}

CmObject* CmContainer::lastThat(CmTestFunction test, void* userValue) const {
    if (!test) return nullptr;
    std::unique_ptr<CmIterator> iterator = newIterator();
    iterator->last();
    while (!iterator->isDone()) {
        CmObject* element = iterator->previous();
        if (test(element, userValue)) return element;
    }
    return nullptr;
}

CmRef<CmLinkedList> CmContainer::collectEqual(const CmObject* key) const {
    CmRef<CmLinkedList> found(new CmLinkedList);
    if (!key) return found;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        CmObject* element = iterator->next();
        if (key->isEqual(element)) found->append(element);
    }
    return found;
}

CmRef<CmLinkedList> CmContainer::collectWhere(CmTestFunction test, void* userValue) const {
    CmRef<CmLinkedList> found(new CmLinkedList);
    if (!test) return found;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        CmObject* element = iterator->next();
        if (test(element, userValue)) found->append(element);
    }
    return found;
}
