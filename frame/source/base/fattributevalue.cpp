#include "frame/source/base/fattributevalue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int64;
using Krelthorn::uint16;
using Krelthorn::uint32;

CM_DEFINE_CLASS(FAttributeValue, CmObject);
CM_DEFINE_CLASS(FStringIDAttribute, FAttributeValue);
CM_DEFINE_CLASS(FIntIDAttribute, FAttributeValue);

// No module fixes this identifier; objects that can copy themselves answer it.
const Krelthorn::TUID Krelthorn::ICloneable::iid =
    KRELTHORN_UID(0x90517E3B, 0x4D0C462A, 0x9F216CD8, 0x47B315E2);

namespace {

// A copy of an owned interface: through ICloneable when the object offers it.
Krelthorn::FUnknown* attributeCloneInterface(Krelthorn::FUnknown* unknown) {
    if (!unknown) return nullptr;
    void* found = nullptr;
    if (unknown->queryInterface(Krelthorn::ICloneable::iid, &found) != Krelthorn::kResultOk ||
        !found) {
        return nullptr;
    }
    auto* cloneable = static_cast<Krelthorn::ICloneable*>(found);
    Krelthorn::FUnknown* copy = cloneable->createClone();
    cloneable->release();
    return copy;
}

// A heap copy of a text for TaggedValue, freed with std::free.
char* taggedValueCopyText(const char* text) {
    if (!text) return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

// --- FAttributeValue ---

FAttributeValue::FAttributeValue(const FAttributeValue& other)
    : CmObject(other), flags(other.flags) {
    const uint16 type = other.getType();
    if (type == kObject) {
        if ((other.flags & kOwned) && other.value.object) {
            value.object = other.value.object->clone();
        } else {
            value.object = other.value.object;
            if ((other.flags & kShared) && value.object) value.object->addRefCount();
        }
    } else if (type == kInterface) {
        value.unknown = other.value.unknown;
        if (other.flags & kOwned) {
            if (Krelthorn::FUnknown* copy = attributeCloneInterface(other.value.unknown)) {
                value.unknown = copy;
            } else if (value.unknown) {
                // No copy to be had: share the one object instead of owning it twice.
                flags = static_cast<uint16>((flags & ~kOwned) | kShared);
                value.unknown->addRef();
            }
        } else if ((other.flags & kShared) && value.unknown) {
            value.unknown->addRef();
        }
    } else if (type == kString) {
        if (other.flags & kShared) {
            value.borrowed = other.value.borrowed;
        } else {
            value.string = other.value.string ? new CmString(*other.value.string) : new CmString;
        }
    } else {
        value.integer = other.value.integer;
    }
}

FAttributeValue::~FAttributeValue() { clear(); }

void FAttributeValue::clear() {
    const uint16 type = getType();
    if (type == kObject) {
        if ((flags & kOwnershipBits) && value.object) value.object->releaseCount();
    } else if (type == kInterface) {
        if ((flags & kOwnershipBits) && value.unknown) value.unknown->release();
    } else if (type == kString) {
        if (!(flags & kShared) && value.string) value.string->releaseCount();
    }
    value.integer = 0;
}

void FAttributeValue::replaceFlags(uint16 newBits) {
    clear();
    flags = static_cast<uint16>((flags & kMarkerBits) | newBits);
}

void FAttributeValue::setInt(int64 number) {
    replaceFlags(kInteger);
    value.integer = number;
}

void FAttributeValue::setFloat(double number) {
    replaceFlags(kFloat);
    value.number = number;
}

void FAttributeValue::setObject(CmObject* object, uint16 ownershipBits) {
    ownershipBits &= kOwnershipBits;
    if (getType() == kObject && object && value.object == object) {
        // Already held. A reference handed over is not the cell's to keep twice.
        if (ownershipBits & kOwned) {
            if (flags & kOwnershipBits)
                object->releaseCount();
            else
                flags = static_cast<uint16>(flags | kOwned);
        }
        return;
    }
    replaceFlags(static_cast<uint16>(kObject | ownershipBits));
    value.object = object;
    if ((ownershipBits & kShared) && object) object->addRefCount();
}

void FAttributeValue::setInterface(Krelthorn::FUnknown* unknown, uint16 ownershipBits) {
    ownershipBits &= kOwnershipBits;
    if (getType() == kInterface && unknown && value.unknown == unknown) {
        if (ownershipBits & kOwned) {
            if (flags & kOwnershipBits)
                unknown->release();
            else
                flags = static_cast<uint16>(flags | kOwned);
        }
        return;
    }
    replaceFlags(static_cast<uint16>(kInterface | ownershipBits));
    value.unknown = unknown;
    if ((ownershipBits & kShared) && unknown) unknown->addRef();
}

void FAttributeValue::setPointer(void* pointer) {
    replaceFlags(kPointer);
    value.pointer = pointer;
}

void FAttributeValue::setString(const char* text, bool borrow) {
    const bool ownsString = getType() == kString && !(flags & kShared);
    if (ownsString && !borrow && value.string) {
        // Reuse the owned string; assignment copes with text taken from itself.
        value.string->assignChars(text);
    } else {
        // The copy is made before the old value goes: the text may belong to it.
        CmString* copy = borrow ? nullptr : new CmString(text);
        if (getType() != kString || ownsString) clear();
        if (borrow)
            value.borrowed = text;
        else
            value.string = copy;
    }
    flags = static_cast<uint16>((flags & kMarkerBits) | kString | (borrow ? kShared : 0));
}

bool FAttributeValue::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeUInt16(flags)) return false;
    bool written = false;
    switch (getType()) {
        case kObject:
            written = archive.writeObject(value.object);
            break;
        case kString:
            if (flags & kShared) return false;  // borrowed text is not the cell's to store
            if (value.string) {
                written = archive.writeObject(value.string);
            } else {
                // A stand-in that dies before the pass ends must not be shared: its
                // address could come back as another object.
                CmRef<CmString> empty(new CmString);
                written = archive.writeObject(empty.get(), false);
            }
            break;
        case kInteger:
            written = stream->writeInt64(value.integer);
            break;
        case kFloat:
            written = stream->writeDouble(value.number);
            break;
        default:
            return false;  // interfaces, pointers, no type
    }
    return written && archive.getError() == kArchiveOk;
}

bool FAttributeValue::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    uint16 stored = 0;
    if (!stream || !stream->readUInt16(stored) || archive.getError() != kArchiveOk) return false;
    const uint16 markers = static_cast<uint16>(stored & kMarkerBits);
    switch (static_cast<uint16>(stored & kPlainTypeMask)) {
        case kObject: {
            CmObject* object = archive.readObject("CmObject");  // a reference for the cell
            if (archive.getError() != kArchiveOk) {
                if (object) object->releaseCount();
                return false;
            }
            // The cell holds the reference it was handed: owned stays owned, anything
            // else releases it as a shared cell does.
            const uint16 ownership = (stored & kOwned) ? kOwned : kShared;
            replaceFlags(static_cast<uint16>(kObject | ownership));
            value.object = object;
            break;
        }
        case kString: {
            if (stored & kShared) return false;
            CmObject* object = archive.readObject("CmString");
            if (!object) return false;
            replaceFlags(kString);
            value.string = static_cast<CmString*>(object);
            break;
        }
        case kInteger: {
            int64 number = 0;
            if (!stream->readInt64(number)) return false;
            setInt(number);
            break;
        }
        case kFloat: {
            double number = 0.0;
            if (!stream->readDouble(number)) return false;
            setFloat(number);
            break;
        }
        default:
            return false;
    }
    setMarkerBits(markers);
    return archive.getError() == kArchiveOk;
}

CmObject* FAttributeValue::detachObject() noexcept {
    if (getType() != kObject) return nullptr;
    CmObject* object = value.object;
    value.object = nullptr;
    return object;
}

CmString* FAttributeValue::getStringObject() const noexcept {
    return getType() == kString && !(flags & kShared) ? value.string : nullptr;
}

const char* FAttributeValue::getString() const {
    const uint16 type = getType();
    if (type == kString) {
        if (flags & kShared) return value.borrowed;
        return value.string ? value.string->getText() : nullptr;
    }
    if (type == kObject && value.object && value.object->isA("CmString"))
        return static_cast<const CmString*>(value.object)->getText();
    return nullptr;
}

int64 FAttributeValue::getInt() const {
    if (getType() == kInteger) return value.integer;
    const char* text = getString();
    return text ? static_cast<int64>(std::strtoll(text, nullptr, 10)) : 0;
}

double FAttributeValue::getFloat() const {
    if (getType() == kFloat) return value.number;
    const char* text = getString();
    double number = 0.0;
    if (!text || std::sscanf(text, "%lf", &number) != 1) return 0.0;
    return number;
}

void* FAttributeValue::getPointer() const noexcept {
    return getType() == kPointer ? value.pointer : nullptr;
}

CmObject* FAttributeValue::getObject() const noexcept {
    return getType() == kObject ? value.object : nullptr;
}

Krelthorn::FUnknown* FAttributeValue::getInterface() const noexcept {
    return getType() == kInterface ? value.unknown : nullptr;
}

// --- FStringIDAttribute ---

FStringIDAttribute::FStringIDAttribute(const char* text, uint16 callerBits) : name(text) {
    setMarkerBits(markerBitsFor(callerBits));
}

int FStringIDAttribute::compareNames(const char* a, const char* b) noexcept {
    const int result = std::strcmp(a ? a : "", b ? b : "");  // compares unsigned bytes
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool FStringIDAttribute::isEqual(const CmObject* other) const {
    if (other && other->isA("FStringIDAttribute")) {
        return compareNames(name.getText(),
                            static_cast<const FStringIDAttribute*>(other)->name.getText()) == 0;
    }
    return CmObject::isEqual(other);
}

std::int32_t FStringIDAttribute::compare(const CmObject* other) const {
    if (other && other->isA("FStringIDAttribute")) {
        return compareNames(name.getText(),
                            static_cast<const FStringIDAttribute*>(other)->name.getText());
    }
    return CmObject::compare(other);
}

// --- FIntIDAttribute ---

FIntIDAttribute::FIntIDAttribute(uint32 key, uint16 callerBits) noexcept : id(key) {
    setMarkerBits(markerBitsFor(callerBits));
}

bool FIntIDAttribute::isEqual(const CmObject* other) const {
    if (other && other->isA("FIntIDAttribute"))
        return id == static_cast<const FIntIDAttribute*>(other)->id;
    return CmObject::isEqual(other);
}

std::int32_t FIntIDAttribute::compare(const CmObject* other) const {
    if (other && other->isA("FIntIDAttribute")) {
        const uint32 otherId = static_cast<const FIntIDAttribute*>(other)->id;
        return id < otherId ? -1 : (id > otherId ? 1 : 0);
    }
    return CmObject::compare(other);
}

// --- TaggedValue ---

TaggedValue::TaggedValue(const TaggedValue& other) : flags(other.flags), payload(other.payload) {
    if ((flags & kText) && other.payload.text) {
        payload.text = taggedValueCopyText(other.payload.text);
        flags = static_cast<uint16>(payload.text ? (flags | kOwned) : 0);
    } else if ((flags & kInterface) && other.payload.unknown) {
        payload.unknown->addRef();
        flags = static_cast<uint16>(flags | kOwned);
    }
}

TaggedValue& TaggedValue::operator=(const TaggedValue& other) {
    if (&other != this) {
        clear();
        TaggedValue copy(other);
        flags = copy.flags;
        payload = copy.payload;
        copy.flags = 0;  // the copy's text or reference now belongs to this value
    }
    return *this;
}

void TaggedValue::clear() noexcept {
    if (flags & kOwned) {
        if ((flags & kText) && payload.text)
            std::free(payload.text);
        else if ((flags & kInterface) && payload.unknown)
            payload.unknown->release();
    }
    flags = 0;
    payload.integer = 0;
}

void TaggedValue::setInt(int64 value) noexcept {
    clear();
    flags = kInteger;
    payload.integer = value;
}

void TaggedValue::setFloat(double value) noexcept {
    clear();
    flags = kFloat;
    payload.number = value;
}

bool TaggedValue::setText(const char* text) {
    clear();
    if (!text) {
        flags = kText;
        return true;
    }
    char* copy = taggedValueCopyText(text);
    if (!copy) return false;
    flags = kText | kOwned;
    payload.text = copy;
    return true;
}

void TaggedValue::setBorrowedText(const char* text) noexcept {
    clear();
    flags = kText;
    payload.text = const_cast<char*>(text);  // never written or freed while borrowed
}

void TaggedValue::setInterface(Krelthorn::FUnknown* unknown, bool owned) noexcept {
    clear();
    flags = static_cast<uint16>(kInterface | (owned ? kOwned : 0));
    payload.unknown = unknown;
}

bool FStringIDAttribute::writeBinary(FBinaryArchive& archive) {
    return writeArchive(name, archive) && FAttributeValue::writeBinary(archive);
}

bool FStringIDAttribute::readBinary(FBinaryArchive& archive) {
    return readArchive(name, archive) && FAttributeValue::readBinary(archive);
}

bool FIntIDAttribute::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && stream->writeUInt32(id) && FAttributeValue::writeBinary(archive);
}

bool FIntIDAttribute::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    uint32 stored = 0;
    if (!stream || !stream->readUInt32(stored)) return false;
    id = stored;
    return FAttributeValue::readBinary(archive);
}
