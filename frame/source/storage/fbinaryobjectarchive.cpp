#include "frame/source/storage/fbinaryobjectarchive.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fstream.h"

namespace {

using SeekMode = Krelthorn::IBStream::SeekMode;
constexpr std::int32_t kBinaryArchiveAncestorMarker = -2;
constexpr std::int32_t kBinaryArchiveClassMarker = -1;
constexpr std::uint32_t kBinaryArchiveClassReference = 0x80000000u;
// Offsets share the marker with the class-reference bit, so they must stay below it.
constexpr std::int64_t kBinaryArchiveMaxOffset = 0x7FFFFFFF;
// The end of a stream that learns it only on reaching it: every size is taken, and
// stepping over an object's data finds whether its bytes were there.
constexpr std::int64_t kBinaryArchiveEndUnknown = INT64_MAX;

}  // namespace

FBinaryObjectArchive::FBinaryObjectArchive(FStream* stream, bool writing)
    : FBinaryArchive(stream, writing) {
    if (writing) {
        written = std::make_unique<CmTHashTable<WrittenEntry>>(&hashWrittenEntry, kWriterBuckets);
    } else {
        readObjects =
            std::make_unique<CmTOrderedArray<ReadObjectEntry>>(kObjectTableStep, kObjectTableStep);
        readClasses =
            std::make_unique<CmTOrderedArray<ReadClassEntry>>(kClassTableStep, kClassTableStep);
    }
}

FBinaryObjectArchive::~FBinaryObjectArchive() {
    if (!readObjects) return;
    for (std::int32_t index = readObjects->getCount() - 1; index >= 0; --index) {
        const ReadObjectEntry entry = *readObjects->at(index);
        if (!entry.object) continue;
        for (std::int32_t n = 0; n < static_cast<std::int32_t>(entry.refCount); ++n)
            entry.object->releaseCount();
        entry.object->releaseCount();  // the reference the table took when it was entered
    }
}

// ---------------------------------------------------------------------------------------
// Writing

std::int32_t FBinaryObjectArchive::hashWrittenEntry(const WrittenEntry& entry,
                                                    std::int32_t buckets) {
    const auto address = reinterpret_cast<std::uintptr_t>(entry.key);
    return static_cast<std::int32_t>((address / 16) % static_cast<std::uintptr_t>(buckets));
}

const FBinaryObjectArchive::WrittenEntry* FBinaryObjectArchive::findWritten(const void* key) {
    if (!written) return nullptr;
    WrittenEntry probe;
    probe.key = key;
    // A miss answers the spare element, whose key is null.
    const WrittenEntry* found = written->find(probe);
    return found && found->key == key ? found : nullptr;
}

bool FBinaryObjectArchive::enterWritten(const void* key, std::int64_t offset) {
    WrittenEntry entry;
    entry.key = key;
    entry.offset = offset;
    if (written->add(entry)) return true;
    fail(kArchiveReadFailed);
    return false;
}

bool FBinaryObjectArchive::relativePosition(std::int64_t& offset) {
    offset = getStream()->tell() - getBase();
    if (offset >= 0 && offset <= kBinaryArchiveMaxOffset) return true;
    fail(kArchiveReadFailed);
    return false;
}

bool FBinaryObjectArchive::writeObject(CmObject* object, bool share) {
    FStream* stream = getStream();
    if (!written) return false;
    if (getError() != kArchiveOk) return false;
    if (!stream) {
        setError(kArchiveReadFailed);
        return false;
    }
    if (!object) {
        if (!stream->writeInt32(0)) fail(kArchiveReadFailed);
        return getError() == kArchiveOk;
    }
    if (share) {
        if (const WrittenEntry* known = findWritten(object)) {
            if (!stream->writeInt32(static_cast<std::int32_t>(known->offset)))
                fail(kArchiveReadFailed);
            return getError() == kArchiveOk;
        }
    }
    if (!writeClass(object->getClassRecord())) return false;

    stream->seek(4, SeekMode::kSeekCur);
    std::int64_t sizeField = 0;
    if (!relativePosition(sizeField)) return false;
    sizeField -= 4;
    if (share && !enterWritten(object, sizeField)) return false;

    if (!object->writeBinary(*this)) {
        fail(kArchiveReadFailed);
        return false;
    }

    const std::int64_t end = stream->tell();
    const std::int64_t size = end - (getBase() + sizeField) - 4;
    if (size < 0 || size > INT32_MAX) {
        fail(kArchiveReadFailed);
        return false;
    }
    stream->seek(getBase() + sizeField, SeekMode::kSeekSet);
    const bool stored = stream->writeInt32(static_cast<std::int32_t>(size));
    stream->seek(end, SeekMode::kSeekSet);
    if (!stored) fail(kArchiveReadFailed);
    return getError() == kArchiveOk;
}

bool FBinaryObjectArchive::writeClassRecord(CmClassRecord* record, std::int32_t marker) {
    FStream* stream = getStream();
    std::int64_t offset = 0;
    if (!relativePosition(offset)) return false;
    if (!stream->writeInt32(marker) || !stream->writeStringWithLength(record->getStorageName()) ||
        !stream->writeUInt16(record->getVersion())) {
        fail(kArchiveReadFailed);
        return false;
    }
    return enterWritten(record, offset);
}

bool FBinaryObjectArchive::writeClass(CmClassRecord* record) {
    FStream* stream = getStream();
    if (!written || !stream) return false;
    if (!record) {
        fail(kArchiveReadFailed);
        return false;
    }
    if (const WrittenEntry* known = findWritten(record)) {
        const auto reference =
            kBinaryArchiveClassReference | static_cast<std::uint32_t>(known->offset);
        if (stream->writeUInt32(reference)) return true;
        fail(kArchiveReadFailed);
        return false;
    }
    for (CmClassRecord* ancestor = record->getParent(); ancestor && !findWritten(ancestor);
         ancestor = ancestor->getParent()) {
        if (!writeClassRecord(ancestor, kBinaryArchiveAncestorMarker)) return false;
    }
    return writeClassRecord(record, kBinaryArchiveClassMarker);
}

bool FBinaryObjectArchive::writeClassHeader(CmClassRecord* record) {
    if (!written || !getStream() || getError() != kArchiveOk) return false;
    if (!writeClass(record)) return false;
    if (!getStream()->writeInt32(0)) fail(kArchiveReadFailed);
    return getError() == kArchiveOk;
}

// ---------------------------------------------------------------------------------------
// Reading

void FBinaryObjectArchive::fail(std::int32_t code) {
    FStream* stream = getStream();
    setError(stream && !stream->isValid() ? kArchiveStreamInvalid : code);
}

bool FBinaryObjectArchive::sizeFits(std::int32_t size) {
    if (size < 0) return false;
    FStream* stream = getStream();
    const std::int64_t position = stream->tell();
    if (position < 0) return false;
    if (streamEnd < 0 || position + size > streamEnd) {
        // Looked up again before refusing, in case the stream grew since.
        const std::int64_t left = stream->getBytesLeft();
        streamEnd = left < 0 ? kBinaryArchiveEndUnknown : position + left;
    }
    return position + size <= streamEnd;
}

bool FBinaryObjectArchive::stepTo(std::int64_t target) {
    FStream* stream = getStream();
    return stream->tell() == target || stream->seek(target, SeekMode::kSeekSet) == target;
}

bool FBinaryObjectArchive::readClassName(char (&buffer)[kMaxClassNameLength], bool& tooLong) {
    FStream* stream = getStream();
    tooLong = false;
    std::int32_t length = 0;
    if (!stream->readInt32(length) || length <= 0) return false;
    if (length > kMaxClassNameLength) {
        tooLong = true;
        return false;
    }
    if (stream->readRaw(buffer, length) != length) return false;
    return buffer[length - 1] == 0;
}

const FBinaryObjectArchive::ReadClassEntry* FBinaryObjectArchive::findClassEntry(
    std::int64_t offset) {
    ReadClassEntry probe;
    probe.offset = offset;
    const std::int32_t index = readClasses->indexOf(probe);
    return index >= 0 ? readClasses->at(index) : nullptr;
}

bool FBinaryObjectArchive::readReferencedRecord(std::int64_t offset, ReadClassEntry& entry) {
    FStream* stream = getStream();
    const std::int64_t back = stream->tell();
    const std::int64_t target = getBase() + offset;
    bool ok = stream->seek(target, SeekMode::kSeekSet) == target;
    std::int32_t marker = 0;
    ok = ok && stream->readInt32(marker) &&
         (marker == kBinaryArchiveClassMarker || marker == kBinaryArchiveAncestorMarker);
    char name[kMaxClassNameLength];
    bool tooLong = false;
    ok = ok && readClassName(name, tooLong);
    std::uint16_t version = 0;
    ok = ok && stream->readUInt16(version);
    if (ok) {
        entry.offset = offset;
        entry.record = findClassRecord(name);
        entry.version = entry.record ? version : -1;
        ok = readClasses->add(entry);
    }
    stream->seek(back, SeekMode::kSeekSet);
    return ok;
}

CmClassRecord* FBinaryObjectArchive::readClass(ClassInfo& info) {
    info = ClassInfo{};
    FStream* stream = getStream();
    if (!readClasses || !stream) return nullptr;
    auto failWith = [&](std::int32_t code) -> CmClassRecord* {
        fail(code);
        info.failed = true;
        return nullptr;
    };

    std::int64_t offset = stream->tell() - getBase();
    std::int32_t marker = 0;
    if (!stream->readInt32(marker)) return failWith(kArchiveReadFailed);

    char name[kMaxClassNameLength];
    bool tooLong = false;
    while (marker == kBinaryArchiveAncestorMarker) {
        if (!readClassName(name, tooLong))
            return failWith(tooLong ? kArchiveReadFailed : kArchiveWrongClass);
        std::uint16_t version = 0;
        if (!stream->readUInt16(version)) return failWith(kArchiveReadFailed);
        ReadClassEntry entry;
        entry.offset = offset;
        entry.record = findClassRecord(name);
        entry.version = entry.record ? version : -1;
        if (!readClasses->add(entry)) return failWith(kArchiveReadFailed);
        offset = stream->tell() - getBase();
        if (!stream->readInt32(marker)) return failWith(kArchiveReadFailed);
    }
    info.marker = marker;
    if (marker >= 0) return nullptr;

    if (marker == kBinaryArchiveClassMarker) {
        if (!readClassName(name, tooLong)) {
            // The caller reports the marker it cannot use.
            return tooLong ? failWith(kArchiveReadFailed) : nullptr;
        }
        std::uint16_t version = 0;
        std::int32_t size = 0;
        if (!stream->readUInt16(version) || !stream->readInt32(size))
            return failWith(kArchiveReadFailed);
        if (!sizeFits(size)) return failWith(kArchiveReadFailed);
        ReadClassEntry entry;
        entry.offset = offset;
        entry.record = findClassRecord(name);
        entry.version = entry.record ? version : -1;
        if (!readClasses->add(entry)) return failWith(kArchiveReadFailed);
        if (!entry.record) {
            if (!stepTo(stream->tell() + size)) return failWith(kArchiveReadFailed);
            info.marker = 0;
            return nullptr;
        }
        info.record = entry.record;
        info.version = version;
        info.size = size;
        return entry.record;
    }

    // A class reference.
    std::int32_t size = 0;
    if (!stream->readInt32(size)) return failWith(kArchiveReadFailed);
    if (!sizeFits(size)) return failWith(kArchiveReadFailed);
    const std::int64_t referenced = static_cast<std::uint32_t>(marker) & 0x7FFFFFFFu;
    ReadClassEntry fetched;
    const ReadClassEntry* entry = findClassEntry(referenced);
    if (!entry) {
        // The record lay in data that was skipped; it can only stand before this
        // reference, and must be a class record.
        if (referenced >= offset || !readReferencedRecord(referenced, fetched))
            return failWith(kArchiveReadFailed);
        entry = &fetched;
    }
    if (!entry->record) {
        if (!stepTo(stream->tell() + size)) return failWith(kArchiveReadFailed);
        info.marker = 0;
        return nullptr;
    }
    info.record = entry->record;
    info.version = entry->version;
    info.size = size;
    return entry->record;
}

void FBinaryObjectArchive::removeObjectEntry(std::int64_t offset, CmObject* object) {
    ReadObjectEntry probe;
    probe.offset = offset;
    for (std::int32_t index = readObjects->indexOf(probe);
         index >= 0 && index < readObjects->getCount(); ++index) {
        const ReadObjectEntry entry = *readObjects->at(index);
        if (entry.offset != offset) break;
        if (entry.object != object) continue;
        readObjects->removeAt(index);
        for (std::int32_t n = 0; n < static_cast<std::int32_t>(entry.refCount); ++n)
            object->releaseCount();
        object->releaseCount();
        return;
    }
}

CmObject* FBinaryObjectArchive::readFullObject(const char* expectedClass, bool share,
                                               const ClassInfo& info) {
    FStream* stream = getStream();
    const std::int64_t dataStart = stream->tell();
    const std::int64_t dataEnd = dataStart + info.size;
    // Whatever goes wrong before the object reads, its data is skipped so that the
    // caller stays in step with the stream; data that is not all there is a read error.
    auto refuse = [&](std::int32_t code) -> CmObject* {
        setError(stepTo(dataEnd) ? code : kArchiveReadFailed);
        return nullptr;
    };
    if (depth >= kMaxReadDepth) return refuse(kArchiveReadFailed);

    CmObject* object = info.record->create();
    if (!object) return refuse(kArchiveReadFailed);
    if (expectedClass && !object->isA(expectedClass)) {
        object->releaseCount();
        return refuse(kArchiveWrongClass);
    }

    const std::int64_t sizeField = dataStart - 4 - getBase();
    if (share) {
        ReadObjectEntry entry;
        entry.offset = sizeField;
        entry.object = object;
        object->addRefCount();  // the table's own reference
        if (!readObjects->add(entry)) {
            object->releaseCount();
            object->releaseCount();
            return refuse(kArchiveReadFailed);
        }
    }

    const std::int32_t savedVersion = FBinaryArchive::getVersion();
    setVersion(info.version);
    ++depth;
    const bool ok = object->readBinary(*this);
    --depth;
    setVersion(savedVersion);
    // Data the object did not read, or read too far, is stepped over. A stream that
    // cannot get there (one of unknown length that ended early, or that cannot go back)
    // leaves the object incomplete and the reader out of step.
    const bool inStep = stepTo(dataEnd);
    if (!ok || !inStep) {
        if (share) removeObjectEntry(sizeField, object);
        object->releaseCount();
        setError(inStep ? kArchiveObjectReadFailed : kArchiveReadFailed);
        return nullptr;
    }
    return object;
}

CmObject* FBinaryObjectArchive::resolveBackReference(const char* expectedClass,
                                                     std::int32_t marker) {
    ReadObjectEntry probe;
    probe.offset = marker;
    const std::int32_t index = readObjects->indexOf(probe);
    CmObject* object = index >= 0 ? readObjects->at(index)->object : nullptr;
    if (!object) {
        setError(kArchiveReadFailed);
        return nullptr;
    }
    object->addRefCount();
    if (expectedClass && !object->isA(expectedClass)) {
        object->releaseCount();
        setError(kArchiveWrongClass);
        return nullptr;
    }
    return object;
}

CmObject* FBinaryObjectArchive::readObject(const char* expectedClass, bool share) {
    if (!readObjects) return nullptr;
    if (!getStream()) {
        setError(kArchiveReadFailed);
        return nullptr;
    }
    ClassInfo info;
    if (CmClassRecord* record = readClass(info)) {
        (void)record;
        return readFullObject(expectedClass, share, info);
    }
    if (info.failed) return nullptr;
    if (info.marker == 0) return nullptr;
    if (info.marker > 0) return resolveBackReference(expectedClass, info.marker);
    setError(kArchiveReadFailed);
    return nullptr;
}

std::int32_t FBinaryObjectArchive::getClassVersion(const char* className) {
    if (!readClasses || !className) return 0;
    for (std::int32_t index = 0; index < readClasses->getCount(); ++index) {
        const ReadClassEntry* entry = readClasses->at(index);
        if (entry->record && entry->record->isNamed(className)) return entry->version;
    }
    return 0;
}

bool FBinaryObjectArchive::keepReference(CmObject* object) {
    if (!readObjects || !object) return false;
    for (std::int32_t index = readObjects->getCount() - 1; index >= 0; --index) {
        ReadObjectEntry* entry = readObjects->at(index);
        if (entry->object != object) continue;
        if (entry->refCount == UINT16_MAX) return false;  // the caller keeps its reference
        ++entry->refCount;
        return true;
    }
    return false;
}

CmClassRecord* FBinaryObjectArchive::readClassHeader() {
    if (!readClasses || !getStream()) return nullptr;
    ClassInfo info;
    CmClassRecord* record = readClass(info);
    if (record) setVersion(info.version);
    return record;
}

// ---------------------------------------------------------------------------------------
// Archive hooks

namespace {

std::mutex& archiveHookLock() {
    static std::mutex lock;
    return lock;
}

std::vector<FArchiveHook>& archiveHookList() {
    static std::vector<FArchiveHook> hooks;
    return hooks;
}

}  // namespace

void registerArchiveHook(FArchiveHook hook) {
    if (!hook) return;
    std::lock_guard<std::mutex> guard(archiveHookLock());
    archiveHookList().push_back(hook);
}

void runArchiveHooks() {
    std::vector<FArchiveHook> hooks;
    {
        // Run on a copy: a hook may register another one.
        std::lock_guard<std::mutex> guard(archiveHookLock());
        hooks = archiveHookList();
    }
    for (FArchiveHook hook : hooks)
        hook();
}
