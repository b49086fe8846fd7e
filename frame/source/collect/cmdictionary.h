#pragma once
// The keyed object containers: CmAssociation, one key with one value, and three
// dictionaries of associations that differ only in the container under them:
//   CmHashDictionary   over CmHashTable   (keys equal by isEqual; bucket by bucket)
//   CmDictionary       over CmDLinkedList (keys equal by isEqual; order of addition)
//   CmBTreeDictionary  over CmBTree       (keys equal when compare is 0; ascending keys)
// A dictionary never holds two associations with equal keys.
//
// Ownership. Adding follows the container's mode (mode 2 adds a reference to an
// association it is given), but a dictionary releases every association it takes out,
// by every removal and in mode 0 too: the associations addKeyValue makes have no other
// owner. Keys and values never get a reference from a dictionary: in modes 1 and 2 it
// takes over the caller's references and releases them in removeKey, setValue (the
// old value), removeAll and destruction; removeAt and removeAtIterator leave them
// alone. A refused key or value stays the caller's, untouched.
//
// Threading: no locks; the owner guards a dictionary shared between threads.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/collect/cmbtree.h"
#include "frame/source/collect/cmdlinkedlist.h"
#include "frame/source/collect/cmhashtable.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

// One key and one value, either may be null. The association neither adds nor
// releases references: whoever fills it decides their lifetime.
class CmAssociation : public CmObject {
    CM_DECLARE_CLASS(CmAssociation, CmObject)
public:
    CmAssociation() noexcept = default;
    // Stores both unchanged, no reference added.
    CmAssociation(CmObject* associationKey, CmObject* associationValue) noexcept
        : key(associationKey), value(associationValue) {}
    // Key and value are each replaced by their clone (null stays null).
    CmAssociation(const CmAssociation& other);
    // The same, unless both are the same object; the previous key and value are not
    // released.
    CmAssociation& operator=(const CmAssociation& other);
    // Leaves key and value alone.
    ~CmAssociation() override = default;

    // The other is an association and this key is not null and the key's isEqual
    // accepts the other's key.
    bool isEqual(const CmObject* other) const override;
    // The key's compare with the other's key; -1 when the other is no association or
    // this key is null.
    std::int32_t compare(const CmObject* other) const override;
    // The key's hash; the association's own without a key.
    std::uint32_t hash(std::uint32_t modulus) const override;

    // Key, then value, as two objects of any class; true when both came back.
    bool readBinary(FBinaryArchive& archive) override;
    // Key, then value (null allowed); both writes are attempted.
    bool writeBinary(FBinaryArchive& archive) override;

    CmObject* getKey() const noexcept { return key; }
    CmObject* getValue() const noexcept { return value; }
    // Store unchanged: the old object is not released, the new one gets no reference.
    void setKey(CmObject* newKey) noexcept { key = newKey; }
    void setValue(CmObject* newValue) noexcept { value = newValue; }

private:
    CmObject* key = nullptr;
    CmObject* value = nullptr;
};

// What the three dictionaries share, written once over the container under them. Every
// keyed look-up asks the container's own search with a temporary association holding
// the key and no value, so equality is the container's (isEqual, or compare for the
// tree).
template <class Container>
class CmKeyedContainer : public Container {
public:
    using Container::Container;
    CmKeyedContainer() = default;
    CmKeyedContainer(const CmKeyedContainer&) = delete;
    CmKeyedContainer& operator=(const CmKeyedContainer&) = delete;

    // False unless the argument is an association with a non-null key and no
    // association with an equal key is present; otherwise the container's insertion.
    bool add(CmObject* association) override;
    // Makes an association of the two and adds it; when the key is taken (or the key is
    // null) the association is dropped and key and value stay the caller's.
    bool addKeyValue(CmObject* key, CmObject* value);

    CmAssociation* findAssociation(const CmObject* key) const;
    bool containsKey(const CmObject* key) const { return findAssociation(key) != nullptr; }
    // The stored key object (not the argument), or null.
    CmObject* getKey(const CmObject* key) const;
    CmObject* getValue(const CmObject* key) const;
    // False when no association has an equal key. Otherwise the old value is released
    // in modes 1 and 2 and the new one stored without a reference.
    bool setValue(const CmObject* key, CmObject* value);
    // Over all associations.
    std::int32_t countKey(const CmObject* key) const;
    // Removes the association with an equal key and frees it; in modes 1 and 2 its key
    // and value are released as well.
    bool removeKey(const CmObject* key);

    // The container slots answer by key.
    bool remove(CmObject* key) override { return removeKey(key); }
    CmObject* findEqual(const CmObject* key) const override { return getKey(key); }
    bool containsEqual(const CmObject* key) const override { return containsKey(key); }
    std::int32_t countEqual(const CmObject* key) const override { return countKey(key); }
    // In modes 1 and 2 every key and value is released; every association is freed;
    // the mode stays.
    void removeAll() override;
    // The container's removals by position; they free the association (in every mode,
    // as all removals of a dictionary do) but never release its key or value.
    bool removeAt(std::int32_t index) override;
    bool removeAtIterator(CmIterator& iterator) override;
    // Takes the other's mode and gives every association of the other an association
    // of its own: a clone in mode 1, the same key and value otherwise (with a reference
    // added to each in mode 2), so that neither dictionary's emptying can leave the
    // other with freed keys, values or associations. Elements that are no associations
    // and keys already present are refused (false).
    bool copyFrom(const CmContainer& other) override;
    // The container form. The dictionary keeps every association it reads, whatever
    // the stored mode; in mode 0 the keys and values read go to the archive, as the
    // elements of any container in mode 0 do. An association that is refused (an
    // equal key is present) ends the read with false and is dropped with its key and
    // value.
    bool readBinary(FBinaryArchive& archive) override;

protected:
    // Emptied by removeAll in the derived destructor, before the container's
    // destructor sees the associations.
    ~CmKeyedContainer() override = default;
    // Adds a new association the dictionary made, keeping exactly one reference to it.
    bool adopt(CmAssociation* association);
};

class CmHashDictionary : public CmKeyedContainer<CmHashTable> {
    CM_DECLARE_CLASS(CmHashDictionary, CmHashTable)
public:
    explicit CmHashDictionary(std::int32_t bucketCount = 10) : CmKeyedContainer(bucketCount) {}
    // The other's bucket count, then a copy of its associations.
    CmHashDictionary(const CmHashDictionary& other);
    CmHashDictionary& operator=(const CmHashDictionary& other);
    ~CmHashDictionary() override;
};

class CmDictionary : public CmKeyedContainer<CmDLinkedList> {
    CM_DECLARE_CLASS(CmDictionary, CmDLinkedList)
public:
    CmDictionary() noexcept = default;
    CmDictionary(const CmDictionary& other);
    // A copy of the other's associations.
    explicit CmDictionary(const CmContainer& other);
    CmDictionary& operator=(const CmDictionary& other);
    ~CmDictionary() override;

    // The key of the first association whose value is not null and whose value's
    // isEqual accepts the argument; null if none.
    CmObject* keyOf(const CmObject* value) const;
};

class CmBTreeDictionary : public CmKeyedContainer<CmBTree> {
    CM_DECLARE_CLASS(CmBTreeDictionary, CmBTree)
public:
    explicit CmBTreeDictionary(std::int32_t order = 3) noexcept : CmKeyedContainer(order) {}
    // The other's order, then a copy of its associations.
    CmBTreeDictionary(const CmBTreeDictionary& other);
    CmBTreeDictionary& operator=(const CmBTreeDictionary& other);
    ~CmBTreeDictionary() override;
};

// ---------------------------------------------------------------------------------------

template <class Container>
bool CmKeyedContainer<Container>::add(CmObject* association) {
    if (!association || !association->isA("CmAssociation")) return false;
    auto* held = static_cast<CmAssociation*>(association);
    if (!held->getKey() || findAssociation(held->getKey())) return false;
    return Container::add(association);
}

template <class Container>
bool CmKeyedContainer<Container>::adopt(CmAssociation* association) {
    if (!add(association)) {
        association->releaseCount();  // key and value stay the caller's
        return false;
    }
    // Mode 2 took a reference of its own; the one from creation is nobody's.
    if (this->getOwnership() == kCmSharing) association->releaseCount();
    return true;
}

template <class Container>
bool CmKeyedContainer<Container>::addKeyValue(CmObject* key, CmObject* value) {
    if (!key || findAssociation(key)) return false;
    return adopt(new CmAssociation(key, value));
}

template <class Container>
CmAssociation* CmKeyedContainer<Container>::findAssociation(const CmObject* key) const {
    if (!key) return nullptr;
    CmAssociation probe(const_cast<CmObject*>(key), nullptr);
    return static_cast<CmAssociation*>(Container::findEqual(&probe));
}

template <class Container>
CmObject* CmKeyedContainer<Container>::getKey(const CmObject* key) const {
    CmAssociation* association = findAssociation(key);
    return association ? association->getKey() : nullptr;
}

template <class Container>
CmObject* CmKeyedContainer<Container>::getValue(const CmObject* key) const {
    CmAssociation* association = findAssociation(key);
    return association ? association->getValue() : nullptr;
}

template <class Container>
bool CmKeyedContainer<Container>::setValue(const CmObject* key, CmObject* value) {
    CmAssociation* association = findAssociation(key);
    if (!association) return false;
    CmObject* old = association->getValue();
    association->setValue(value);
    if (old && old != value) this->releaseRemoved(old);
    return true;
}

template <class Container>
std::int32_t CmKeyedContainer<Container>::countKey(const CmObject* key) const {
    if (!key) return 0;
    CmAssociation probe(const_cast<CmObject*>(key), nullptr);
    return Container::countEqual(&probe);
}

template <class Container>
bool CmKeyedContainer<Container>::removeKey(const CmObject* key) {
    CmAssociation* association = findAssociation(key);
    if (!association) return false;
    CmObject* storedKey = association->getKey();
    CmObject* storedValue = association->getValue();
    // Releases the association in modes 1 and 2.
    if (!Container::remove(association)) return false;
    if (this->getOwnership() == kCmOwning || this->getOwnership() == kCmSharing) {
        storedKey->releaseCount();
        if (storedValue) storedValue->releaseCount();
    } else {
        // Mode 0 holds the association without a reference of its own, yet frees it.
        association->releaseCount();
    }
    return true;
}

template <class Container>
void CmKeyedContainer<Container>::removeAll() {
    const std::uint16_t mode = this->getOwnership();
    if (mode == kCmOwning || mode == kCmSharing) {
        std::unique_ptr<CmIterator> iterator = this->newIterator();
        while (!iterator->isDone()) {
            auto* association = static_cast<CmAssociation*>(iterator->next());
            CmObject* key = association->getKey();
            CmObject* value = association->getValue();
            association->setKey(nullptr);
            association->setValue(nullptr);
            if (key) key->releaseCount();
            if (value) value->releaseCount();
        }
    }
    // The associations are the dictionary's in every mode.
    this->setOwnership(kCmOwning);
    Container::removeAll();
    this->setOwnership(mode);
}

template <class Container>
bool CmKeyedContainer<Container>::removeAt(std::int32_t index) {
    const std::uint16_t mode = this->getOwnership();
    this->setOwnership(kCmOwning);
    bool removed = false;
    if constexpr (std::is_base_of_v<CmDLinkedList, Container>) {
        // The list's removeAt goes through the virtual remove, which is removeKey here.
        removed = Container::remove(this->at(index));
    } else {
        removed = Container::removeAt(index);
    }
    this->setOwnership(mode);
    return removed;
}

template <class Container>
bool CmKeyedContainer<Container>::removeAtIterator(CmIterator& iterator) {
    const std::uint16_t mode = this->getOwnership();
    this->setOwnership(kCmOwning);
    const bool removed = Container::removeAtIterator(iterator);
    this->setOwnership(mode);
    return removed;
}

template <class Container>
bool CmKeyedContainer<Container>::copyFrom(const CmContainer& other) {
    this->setOwnership(other.getOwnership());
    const std::uint16_t mode = this->getOwnership();
    const std::int32_t elements = other.getCount();
    bool allAdded = true;
    std::unique_ptr<CmIterator> iterator = other.newIterator();
    for (std::int32_t i = 0; i < elements && !iterator->isDone(); ++i) {
        CmObject* element = iterator->next();
        if (!element || !element->isA("CmAssociation")) {
            allAdded = false;
            continue;
        }
        auto* source = static_cast<CmAssociation*>(element);
        if (!source->getKey() || findAssociation(source->getKey())) {
            allAdded = false;
            continue;
        }
        CmAssociation* copy = mode == kCmOwning
                                  ? static_cast<CmAssociation*>(source->clone())
                                  : new CmAssociation(source->getKey(), source->getValue());
        CmObject* copiedKey = copy->getKey();
        CmObject* copiedValue = copy->getValue();
        if (!adopt(copy)) {
            if (mode == kCmOwning) {
                // The clones of key and value are nobody's.
                if (copiedKey) copiedKey->releaseCount();
                if (copiedValue) copiedValue->releaseCount();
            }
            allAdded = false;
            continue;
        }
        if (mode == kCmSharing) {
            copiedKey->addRefCount();
            if (copiedValue) copiedValue->addRefCount();
        }
    }
    return allAdded;
}

template <class Container>
bool CmKeyedContainer<Container>::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    std::int16_t storedMode = 0;
    std::int32_t storedCount = 0;
    if (!stream->readInt16(storedMode) || !stream->readInt32(storedCount)) return false;
    if constexpr (std::is_base_of_v<CmHashTable, Container>) {
        if (!this->ensureBuckets()) return false;
    }
    const std::uint16_t mode = storedMode == kCmOwning || storedMode == kCmSharing
                                   ? static_cast<std::uint16_t>(storedMode)
                                   : kCmReferencesOnly;
    if (storedCount < 0) return false;
    // Every stored element takes at least one byte.
    const std::int64_t left = archiveBytesLeft(archive);
    if (left >= 0 && storedCount > left) return false;
    // No references added while the associations arrive: each keeps the one it was
    // read with.
    this->setOwnership(kCmReferencesOnly);
    bool complete = true;
    for (std::int32_t i = 0; i < storedCount; ++i) {
        CmObject* element = archive.readObject("CmObject");  // a reference for us
        if (!element) {
            complete = false;
            break;
        }
        if (!add(element)) {
            // A refused association (not one held here already) takes the key and
            // value it was read with along.
            if (element->isA("CmAssociation") && !Container::contains(element)) {
                auto* refused = static_cast<CmAssociation*>(element);
                for (CmObject* part : {refused->getKey(), refused->getValue()}) {
                    if (part) part->releaseCount();
                }
                refused->setKey(nullptr);
                refused->setValue(nullptr);
            }
            element->releaseCount();
            complete = false;
            break;
        }
        // The dictionary keeps the association's reference in every mode; in mode 0
        // the key and value it was read with go to the archive.
        if (mode == kCmReferencesOnly) {
            auto* association = static_cast<CmAssociation*>(element);
            for (CmObject* part : {association->getKey(), association->getValue()}) {
                if (part && !archive.keepReference(part)) part->releaseCount();
            }
        }
    }
    this->setOwnership(mode);
    return complete && archive.getError() == kArchiveOk;
}
