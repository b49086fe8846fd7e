#include "frame/source/collect/cmdictionary.h"

#include "frame/source/storage/fbinaryarchive.h"

CM_DEFINE_CLASS(CmAssociation, CmObject);
CM_DEFINE_CLASS(CmHashDictionary, CmHashTable);
CM_DEFINE_CLASS(CmDictionary, CmDLinkedList);
CM_DEFINE_CLASS(CmBTreeDictionary, CmBTree);

// --- CmAssociation --------------------------------------------------------------------

CmAssociation::CmAssociation(const CmAssociation& other)
    : CmObject(other),
      key(other.key ? other.key->clone() : nullptr),
      value(other.value ? other.value->clone() : nullptr) {}

CmAssociation& CmAssociation::operator=(const CmAssociation& other) {
    if (&other == this) return *this;
    key = other.key ? other.key->clone() : nullptr;
    value = other.value ? other.value->clone() : nullptr;
    return *this;
}

bool CmAssociation::isEqual(const CmObject* other) const {
    if (!other || !key || !other->isA("CmAssociation")) return false;
    return key->isEqual(static_cast<const CmAssociation*>(other)->key);
}

std::int32_t CmAssociation::compare(const CmObject* other) const {
    if (!other || !key || !other->isA("CmAssociation")) return -1;
    return key->compare(static_cast<const CmAssociation*>(other)->key);
}

std::uint32_t CmAssociation::hash(std::uint32_t modulus) const {
    return key ? key->hash(modulus) : CmObject::hash(modulus);
}

bool CmAssociation::readBinary(FBinaryArchive& archive) {
    key = archive.readObject("CmObject");
    value = archive.readObject("CmObject");
    return key && value;
}

bool CmAssociation::writeBinary(FBinaryArchive& archive) {
    const bool keyWritten = archive.writeObject(key);
    const bool valueWritten = archive.writeObject(value);
    return keyWritten && valueWritten;
}

// --- the dictionaries -----------------------------------------------------------------

CmHashDictionary::CmHashDictionary(const CmHashDictionary& other)
    : CmKeyedContainer(other.capacity()) {
    copyFrom(other);
}

CmHashDictionary& CmHashDictionary::operator=(const CmHashDictionary& other) {
    // The table's assignment empties and copies through this dictionary's own forms.
    CmHashTable::operator=(other);
    return *this;
}

CmHashDictionary::~CmHashDictionary() { removeAll(); }

CmDictionary::CmDictionary(const CmDictionary& other) : CmKeyedContainer() { copyFrom(other); }

CmDictionary::CmDictionary(const CmContainer& other) : CmKeyedContainer() { copyFrom(other); }

CmDictionary& CmDictionary::operator=(const CmDictionary& other) {
    if (&other == this) return *this;
    removeAll();
    copyFrom(other);
    return *this;
}

CmDictionary::~CmDictionary() { removeAll(); }

CmObject* CmDictionary::keyOf(const CmObject* value) const {
    if (!value) return nullptr;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        auto* association = static_cast<CmAssociation*>(iterator->next());
        CmObject* held = association->getValue();
        if (held && held->isEqual(value)) return association->getKey();
    }
    return nullptr;
}

CmBTreeDictionary::CmBTreeDictionary(const CmBTreeDictionary& other)
    : CmKeyedContainer(other.getOrder()) {
    copyFrom(other);
}

CmBTreeDictionary& CmBTreeDictionary::operator=(const CmBTreeDictionary& other) {
    CmBTree::operator=(other);
    return *this;
}

CmBTreeDictionary::~CmBTreeDictionary() { removeAll(); }
