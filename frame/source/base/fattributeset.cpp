#include "frame/source/base/fattributeset.h"

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/fhostclasses.h"

namespace Krelthorn {

const TUID IAttributeSet::iid = KRELTHORN_UID(0x8D02A94C, 0x57B8B2DF, 0x75AA70EC, 0x4A201D4E);
const TUID kAttributeSetClassId = KRELTHORN_UID(0x71F6489A, 0x4090DF85, 0x84C778B5, 0xA35EC451);

}  // namespace Krelthorn

namespace {

Krelthorn::FUnknown* attributeSetCreateByIid() {
    return static_cast<Krelthorn::IAttributeSet*>(new FAttributeSet);
}

Krelthorn::FUnknown* attributeSetCreateByClassId() {
    return static_cast<Krelthorn::IAttributeSet*>(new FAttributeSet);
}

// The creator entries, registered while the program starts.
[[maybe_unused]] const bool attributeSetRegistered =
    registerCreateFunction(Krelthorn::IAttributeSet::iid, attributeSetCreateByIid) &&
    registerCreateFunction(Krelthorn::kAttributeSetClassId, attributeSetCreateByClassId);

}  // namespace

FAttributeSet::FAttributeSet() : list(new FStringAttributeList), ownsList(true) {}

FAttributeSet::FAttributeSet(FStringAttributeList& lentList) noexcept
    : list(&lentList), ownsList(false) {}

FAttributeSet::~FAttributeSet() {
    if (ownsList) delete list;  // releases the list and with it every entry
}

Krelthorn::tresult FAttributeSet::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid &&
        (Krelthorn::uidEquals(iid, Krelthorn::IAttributeSet::iid) ||
         Krelthorn::uidEquals(iid, Krelthorn::kAttributeSetClassId))) {
        addRef();
        *obj = static_cast<Krelthorn::IAttributeSet*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

FStringIDAttribute* FAttributeSet::findEntry(const char* name) const {
    return name ? list->findAttributeCell(name) : nullptr;
}

CmBuffer* FAttributeSet::findBuffer(const char* name) const {
    if (!name) return nullptr;
    return static_cast<CmBuffer*>(list->getObjectAttribute(name, "CmBuffer"));
}

Krelthorn::tresult FAttributeSet::setInt(const char* name, Krelthorn::int64 value) {
    if (!name) return Krelthorn::kInvalidArgument;
    return list->setIntAttribute(name, value) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FAttributeSet::getIntChecked(const char* name, Krelthorn::int64* value) {
    if (!name || !value) return Krelthorn::kInvalidArgument;
    const FStringIDAttribute* entry = findEntry(name);
    if (!entry) return Krelthorn::kResultFalse;
    *value = entry->getInt();
    return Krelthorn::kResultOk;
}

Krelthorn::int64 FAttributeSet::getInt(const char* name) {
    const FStringIDAttribute* entry = findEntry(name);
    return entry ? entry->getInt() : 0;
}

Krelthorn::tresult FAttributeSet::setFloat(const char* name, double value) {
    if (!name) return Krelthorn::kInvalidArgument;
    return list->setFloatAttribute(name, value) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FAttributeSet::getFloatChecked(const char* name, double* value) {
    if (!name || !value) return Krelthorn::kInvalidArgument;
    const FStringIDAttribute* entry = findEntry(name);
    if (!entry) return Krelthorn::kResultFalse;
    *value = entry->getFloat();
    return Krelthorn::kResultOk;
}

double FAttributeSet::getFloat(const char* name) {
    const FStringIDAttribute* entry = findEntry(name);
    return entry ? entry->getFloat() : 0.0;
}

Krelthorn::tresult FAttributeSet::setString(const char* name, const char* text) {
    if (!name) return Krelthorn::kInvalidArgument;
    return list->setStringAttribute(name, text) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

const char* FAttributeSet::getString(const char* name) {
    const FStringIDAttribute* entry = findEntry(name);
    return entry ? entry->getString() : nullptr;
}

Krelthorn::tresult FAttributeSet::contains(const char* name) {
    if (!name) return Krelthorn::kInvalidArgument;
    return findEntry(name) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FAttributeSet::removeEntry(const char* name) {
    if (!name) return Krelthorn::kInvalidArgument;
    return list->removeAttribute(name) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FAttributeSet::isEmpty() {
    return list->getAttributeCount() == 0 ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FAttributeSet::copyTo(Krelthorn::IAttributeSet* other) {
    if (!other) return Krelthorn::kInvalidArgument;
    // Copying onto itself would assign entries their own texts: nothing to do.
    if (other == static_cast<Krelthorn::IAttributeSet*>(this)) return Krelthorn::kResultOk;
    const CmOrderedArray* entries = list->getAttributeList();
    if (!entries) return Krelthorn::kResultOk;
    bool allCopied = true;
    for (Krelthorn::int32 i = 0; i < entries->getCount(); ++i) {
        const auto* entry = static_cast<const FStringIDAttribute*>(entries->at(i));
        const char* name = entry->getName().getText();
        if (!name) name = "";
        Krelthorn::tresult result = Krelthorn::kResultOk;
        switch (entry->getType()) {
            case FAttributeValue::kInteger:
                result = other->setInt(name, entry->getInt());
                break;
            case FAttributeValue::kFloat:
                result = other->setFloat(name, entry->getFloat());
                break;
            case FAttributeValue::kString:
                result = other->setString(name, entry->getString());
                break;
            default:  // objects, interfaces, pointers and byte blocks stay behind
                break;
        }
        if (result != Krelthorn::kResultOk) allCopied = false;
    }
    return allCopied ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FAttributeSet::setBinary(const char* name, const void* data,
                                            Krelthorn::uint32 size) {
    if (!name || !data || size == 0) return Krelthorn::kResultFalse;
    CmRef<CmBuffer> buffer(new CmBuffer(data, size));
    // A block that could not be had leaves the buffer empty.
    if (buffer->getSize() != size || !buffer->getBuffer().setFilledLength(size))
        return Krelthorn::kResultFalse;
    if (!list->setObjectAttribute(name, buffer.get(), 1)) return Krelthorn::kResultFalse;
    (void)buffer.detach();  // the entry took over the reference
    return Krelthorn::kResultOk;
}

const void* FAttributeSet::getBinaryData(const char* name, Krelthorn::uint32 minimumSize) {
    const CmBuffer* buffer = findBuffer(name);
    if (!buffer || buffer->getFilledLength() < minimumSize) return nullptr;
    return buffer->getData();
}

Krelthorn::tresult FAttributeSet::getBinary(const char* name, const void** data,
                                            Krelthorn::uint32* size) {
    if (!name || !data || !size) return Krelthorn::kResultFalse;
    const CmBuffer* buffer = findBuffer(name);
    if (!buffer) return Krelthorn::kResultFalse;
    *data = buffer->getData();
    *size = buffer->getFilledLength();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FAttributeSet::setObject(const char* name, Krelthorn::FUnknown* object) {
    if (!name || !object) return Krelthorn::kInvalidArgument;
    if (CmObject* found = cmObjectBehind(object)) {
        // A framework object is kept borrowed.
        return list->setObjectAttribute(name, found, 0) ? Krelthorn::kResultOk
                                                        : Krelthorn::kResultFalse;
    }
    // Any other interface is kept with a reference of the entry's own. The entry is made
    // first (as an integer) so that replacing it never releases `object` before the
    // entry holds it.
    FStringIDAttribute* entry = findEntry(name);
    if (!entry) {
        if (!list->setIntAttribute(name, 0)) return Krelthorn::kResultFalse;
        entry = findEntry(name);
    }
    entry->setInterface(object, FAttributeValue::kShared);
    return Krelthorn::kResultOk;
}

Krelthorn::FUnknown* FAttributeSet::getObject(const char* name) {
    if (!name) return nullptr;
    return list->getObjectAttribute(name);
}
