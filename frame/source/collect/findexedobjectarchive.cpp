#include "frame/source/collect/findexedobjectarchive.h"

#include <climits>
#include <cstring>
#include <new>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/collect/findex.h"
#include "frame/source/collect/fpointer.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

enum class IdxClassMatch { kYes, kNo, kAskObject };

// Whether objects of the record are of the required class, decided before one is made.
// An alias record has no parent chain of its own: only the object it makes can tell.
IdxClassMatch idxMatchRecord(const CmClassRecord& record, const char* requiredClass) {
    if (!requiredClass || !*requiredClass) return IdxClassMatch::kYes;
    if (record.inheritsFrom(requiredClass)) return IdxClassMatch::kYes;
    if (!record.getParent() && &record != &CmObject::classRecord) return IdxClassMatch::kAskObject;
    return IdxClassMatch::kNo;
}

}  // namespace

FIndexedObjectArchive::FIndexedObjectArchive(FStream* stream, bool writing)
    : FBinaryArchive(stream, writing), objectTable(3) {
    objectTable.setOwnership(kCmOwning);
    if (!writing) {
        entries.reserve(kEntryGrowthStep);
        entries.emplace_back();  // entry 0: nothing, so that the n-th one read is n
    }
}

FIndexedObjectArchive::~FIndexedObjectArchive() {
    entries.clear();
    objectTable.removeAll();
}

// ---- Writing ----------------------------------------------------------------------------------

std::int32_t FIndexedObjectArchive::indexOf(const void* objectOrRecord) const {
    if (!objectOrRecord) return 0;
    FPointer probe(objectOrRecord);
    const CmObject* value = objectTable.getValue(&probe);
    return value ? static_cast<const FIndex*>(value)->getIndex() : 0;
}

bool FIndexedObjectArchive::number(const void* objectOrRecord) {
    // A number must stay positive and leave the class flag free.
    if (nextIndex >= INT32_MAX) return false;
    auto* key = new FPointer(objectOrRecord);
    auto* value = new FIndex(nextIndex);
    if (!objectTable.addKeyValue(key, value)) {
        key->releaseCount();
        value->releaseCount();
        return false;
    }
    ++nextIndex;
    return true;
}

bool FIndexedObjectArchive::writeClass(CmClassRecord* record) {
    FStream* stream = getStream();
    if (!isWriting() || !stream || !record) return false;
    const int32 known = indexOf(record);
    if (known != 0) {
        stream->writeUInt32(static_cast<std::uint32_t>(known) | kClassNumberFlag);
        return true;
    }
    const char* name = record->getStorageName() ? record->getStorageName() : record->getName();
    const size_t length = name ? std::strlen(name) : 0;
    stream->writeInt32(kNewClassTag);
    if (length == 0) {
        stream->writeInt32(0);
    } else {
        stream->writeInt32(static_cast<int32>(length + 1));
        stream->writeRaw(name, static_cast<int64>(length + 1));
    }
    stream->writeInt16(static_cast<int16>(record->getVersion()));
    if (!number(record)) setError(kArchiveReadFailed);
    return true;
}

bool FIndexedObjectArchive::writeObject(CmObject* object, bool shared) {
    FStream* stream = getStream();
    if (!isWriting() || !stream) return false;
    if (!object) {
        stream->writeInt32(0);
        return true;
    }
    if (shared) {
        const int32 known = indexOf(object);
        if (known != 0) {
            stream->writeInt32(known);
            return true;
        }
    }
    writeClass(object->getClassRecord());
    if (shared && !number(object)) setError(kArchiveReadFailed);
    if (object->writeBinary(*this)) return true;
    // The reader would take whatever follows for the rest of this object.
    setError(kArchiveReadFailed);
    return false;
}

// ---- Reading ----------------------------------------------------------------------------------

CmObject* FIndexedObjectArchive::failRead(int32 code) {
    setError(code);
    return nullptr;
}

bool FIndexedObjectArchive::appendEntry(int16 version, CmClassRecord* record, CmObject* object) {
    try {
        if (entries.size() == entries.capacity())
            entries.reserve(entries.size() + kEntryGrowthStep);
        Entry entry;
        entry.version = version;
        entry.record = record;
        entry.object = CmRef<CmObject>::share(object);
        entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

CmClassRecord* FIndexedObjectArchive::classOfTag(int32 tag, int16& version) {
    FStream* stream = getStream();
    if (tag == kNewClassTag) {
        int32 length = 0;
        if (!stream->readInt32(length)) return nullptr;
        if (length > kMaxClassNameLength) return nullptr;
        char name[kMaxClassNameLength];
        if (length > 0) {
            if (stream->readRaw(name, length) != length) return nullptr;
            name[length - 1] = 0;
        }
        CmClassRecord* record = length > 0 ? findClassRecord(name) : nullptr;
        if (!stream->readInt16(version)) return nullptr;
        // Recorded even when unknown, so that the numbers stay the writer's.
        if (!appendEntry(version, record, nullptr)) return nullptr;
        return record;
    }
    const auto index = static_cast<std::uint32_t>(tag) & ~kClassNumberFlag;
    if (index >= entries.size() || !entries[index].record) return nullptr;
    version = entries[index].version;
    return entries[index].record;
}

CmClassRecord* FIndexedObjectArchive::readClass() {
    FStream* stream = getStream();
    if (isWriting() || !stream) return nullptr;
    int32 tag = 0;
    if (!stream->readInt32(tag) || tag >= 0) {
        setError(kArchiveReadFailed);
        return nullptr;
    }
    int16 version = 0;
    CmClassRecord* record = classOfTag(tag, version);
    if (!record) setError(kArchiveReadFailed);
    return record;
}

CmObject* FIndexedObjectArchive::readObject(const char* requiredClass, bool shared) {
    FStream* stream = getStream();
    if (isWriting() || !stream) return nullptr;
    int32 tag = 0;
    if (!stream->readInt32(tag)) return failRead(kArchiveReadFailed);
    if (tag == 0) return nullptr;
    if (tag > 0) {
        // Once anything failed, an object abandoned half-read may sit behind a number.
        if (getError() != kArchiveOk) return nullptr;
        if (static_cast<size_t>(tag) >= entries.size() || !entries[static_cast<size_t>(tag)].object)
            return failRead(kArchiveReadFailed);
        CmObject* object = entries[static_cast<size_t>(tag)].object.get();
        if (requiredClass && *requiredClass && !object->isA(requiredClass))
            return failRead(kArchiveWrongClass);
        object->addRefCount();
        return object;
    }
    int16 version = 0;
    CmClassRecord* record = classOfTag(tag, version);
    if (!record) return failRead(kArchiveReadFailed);
    const IdxClassMatch match = idxMatchRecord(*record, requiredClass);
    if (match == IdxClassMatch::kNo) return failRead(kArchiveWrongClass);
    if (nesting >= kMaxNesting) return failRead(kArchiveReadFailed);

    CmObject* object = record->create();
    if (object && match == IdxClassMatch::kAskObject && !object->isA(requiredClass)) {
        object->releaseCount();
        return failRead(kArchiveWrongClass);
    }
    size_t index = 0;
    if (shared) {
        // Also without an object, so that the numbering stays in step with the writer.
        index = entries.size();
        if (!appendEntry(0, nullptr, object)) {
            if (object) object->releaseCount();
            return failRead(kArchiveReadFailed);
        }
    }
    // Its data cannot be skipped: whatever follows would be read out of step.
    if (!object) return failRead(kArchiveReadFailed);

    const int32 previousVersion = getVersion();
    setVersion(version);
    ++nesting;
    const bool ok = object->readBinary(*this);
    --nesting;
    setVersion(previousVersion);
    if (!ok) {
        if (shared) entries[index].object.reset();
        object->releaseCount();
        return failRead(kArchiveObjectReadFailed);
    }
    return object;
}
