#include "frame/source/storage/fxmlobject.h"

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"

// --- FXmlObject ---

bool FXmlObject::isEqual(const CmObject* other) const {
    if (other == this) return true;
    return other && other->isA("FXmlObject") && static_cast<const FXmlObject*>(other)->id == id;
}

std::int32_t FXmlObject::compare(const CmObject* other) const {
    // A plain comparison: the difference of two 64-bit IDs does not fit the result.
    if (!other || !other->isA("FXmlObject")) return CmObject::compare(other);
    const Krelthorn::uint64 otherId = static_cast<const FXmlObject*>(other)->id;
    return id < otherId ? -1 : (id > otherId ? 1 : 0);
}

std::uint32_t FXmlObject::hash(std::uint32_t modulus) const {
    if (modulus == 0) return 0;
    return static_cast<std::uint32_t>((id ^ (id >> 4)) % modulus);
}

// --- FXmlInstance ---

FXmlInstance::FXmlInstance(Krelthorn::uint64 recordId, const char* className,
                           FAttributes* attributesTaken) noexcept
    : FXmlObject(recordId), storedClassName(className), attributes(attributesTaken) {}

FXmlInstance::FXmlInstance(const FXmlInstance& other)
    : FXmlObject(other),
      storedClassName(other.storedClassName),
      attributes(other.attributes ? static_cast<FAttributes*>(other.attributes->clone()) : nullptr),
      object(other.object ? other.object->clone() : nullptr) {}

FXmlInstance::~FXmlInstance() {
    if (object) object->releaseCount();
    if (attributes) attributes->releaseCount();
}

CmObject* FXmlInstance::getObject() {
    if (object || !attributes) return object;
    CmObject* made = createObjectByName(storedClassName.getText());
    if (made) {
        // Visible while it restores itself, so that asking again from inside answers it.
        object = made;
        if (!made->restoreAttributes(*attributes)) {
            object = nullptr;
            made->releaseCount();
        }
    }
    // Released in every case; a record that failed stays without both.
    FAttributes* held = attributes;
    attributes = nullptr;
    held->releaseCount();
    return object;
}

bool FXmlInstance::mayBecome(const char* className) {
    if (!className) return true;
    if (object) return object->isA(className);
    if (!attributes) return false;
    const CmClassRecord* record = findClassRecord(storedClassName.getText());
    if (!record) return false;
    // An alias record has no parent chain of its own: only the object made from it
    // can tell.
    if (!record->getParent() && !record->isNamed("CmObject")) return true;
    return record->inheritsFrom(className);
}

// --- FXmlReference ---

FXmlReference::FXmlReference(FXmlInstance* tied) noexcept
    : FXmlObject(tied ? tied->getId() : 0), record(tied) {
    if (record) record->addRefCount();
}

FXmlReference::FXmlReference(const FXmlReference& other) noexcept
    : FXmlObject(other), record(other.record) {
    if (record) record->addRefCount();
}

FXmlReference::~FXmlReference() {
    if (record) record->releaseCount();
}

void FXmlReference::setRecord(FXmlInstance* tied) noexcept {
    if (tied) tied->addRefCount();
    if (record) record->releaseCount();
    record = tied;
}

CmObject* FXmlReference::getObject() { return record ? record->getObject() : nullptr; }

bool FXmlReference::mayBecome(const char* className) {
    return record && record->mayBecome(className);
}

FAttributes* FXmlReference::getAttributes() { return record ? record->getAttributes() : nullptr; }
