#include "frame/source/collect/fclasstablearchive.h"

#include <climits>
#include <cstring>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/collect/freadstream.h"
#include "frame/source/collect/fstreamcounter.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint16;
using Krelthorn::uint32;

CM_DEFINE_CLASS(FClassEntry, CmObject);
CM_DEFINE_CLASS(FObjectEntry, CmObject);

namespace {

// Header bytes before the class rows: tag, block size, class count.
constexpr int32 kCtaHeaderBytes = 12;
// The smallest class row: a name of no text, the first size and the version.
constexpr int32 kCtaMinRowBytes = 10;
// A row of the older block kind: the name's length field and three 16-bit values.
constexpr int32 kCtaMinOldRowBytes = 10;

// The name an object is stored under: its class record's storage name (an alias may
// have renamed the class), else its class name.
const char* ctaStoredClassName(const CmObject& object) {
    const char* className = object.getClassName();
    const CmClassRecord* record = object.getClassRecord();
    if (record && record->isNamed(className) && record->getStorageName())
        return record->getStorageName();
    return className;
}

std::int16_t ctaClassVersion(const CmObject& object) {
    const CmClassRecord* record = object.getClassRecord();
    if (!record || !record->isNamed(object.getClassName())) return 0;
    return static_cast<std::int16_t>(record->getVersion());
}

// The stored string form; the empty text is stored as "no text".
bool ctaWriteName(FStream& stream, const char* name) {
    const size_t length = name ? std::strlen(name) : 0;
    if (length == 0) return stream.writeInt32(0);
    const int64 stored = static_cast<int64>(length) + 1;
    return stream.writeInt32(static_cast<int32>(stored)) && stream.writeRaw(name, stored) == stored;
}

// Reads a stored name of at most kMaxClassNameLength bytes. The last stored byte is
// taken as the terminator whatever it holds.
bool ctaReadName(FStream& stream, Krelthorn::String& name, int32* storedLength) {
    int32 length = 0;
    if (!stream.readInt32(length)) return false;
    if (length < 0 || length > FClassTableArchive::kMaxClassNameLength) return false;
    if (storedLength) *storedLength = length;
    if (length == 0) {
        name = Krelthorn::String();
        return true;
    }
    char text[FClassTableArchive::kMaxClassNameLength];
    if (stream.readRaw(text, length) != length) return false;
    text[length - 1] = 0;
    name = Krelthorn::String(text);
    return true;
}

// Where the stream ends; a window ends with its limit. A stream that learns its end
// only on reaching it ends nowhere: blocks are then read as their bytes arrive, and
// finishBlock finds a block that claimed more than the stream held.
int64 ctaStreamEnd(FStream& stream) {
    const int64 position = stream.tell();
    if (stream.isA("FReadStream")) {
        return position + static_cast<FReadStream&>(stream).getRemaining();
    }
    const int64 left = stream.getBytesLeft();
    return left < 0 || position < 0 ? INT64_MAX : position + left;
}

enum class CtaClassMatch { kYes, kNo, kAskObject };

// Whether objects of the record are of the expected class, decided before one is made.
// An alias record has no parent chain of its own: only the object it makes can tell.
CtaClassMatch ctaMatchRecord(const CmClassRecord& record, const char* expectedClass) {
    if (!expectedClass || !*expectedClass) return CtaClassMatch::kYes;
    if (record.inheritsFrom(expectedClass)) return CtaClassMatch::kYes;
    if (!record.getParent() && &record != &CmObject::classRecord) return CtaClassMatch::kAskObject;
    return CtaClassMatch::kNo;
}

}  // namespace

// ---- FClassEntry ------------------------------------------------------------------------------

FClassEntry::FClassEntry(const char* name, int32 firstSize, int16 version, int16 number)
    : name(name), firstSize(firstSize), version(version), number(number) {}

// ---- FClassTableArchive: set-up -------------------------------------------------------------

FClassTableArchive::FClassTableArchive(FStream* stream, int32 mode)
    : FBinaryArchive(stream, mode != 0), outer(stream), classTable(256, 24), objectTable(256, 256) {
    classTable.setOwnership(kCmOwning);
    objectTable.setOwnership(kCmOwning);
}

FClassTableArchive::~FClassTableArchive() {
    objectsRead.clear();
    objectIndex.clear();
    objectTable.removeAll();
    nullEntry = nullptr;
    classTable.removeAll();
}

FClassEntry* FClassTableArchive::getClassEntry(int32 index) const {
    return static_cast<FClassEntry*>(classTable.at(index));
}

int32 FClassTableArchive::getObjectCount() const {
    return isWriting() ? objectTable.getCount() : static_cast<int32>(objectsRead.size());
}

CmObject* FClassTableArchive::readObject(const char* expectedClass) {
    return readObject(expectedClass, true);
}

bool FClassTableArchive::writeObject(CmObject* object) { return writeObject(object, true); }

// ---- Writing ----------------------------------------------------------------------------------

bool FClassTableArchive::writeObject(CmObject* object, bool /*share*/) {
    if (!isWriting() || !outer) return false;
    if (!inBlock) return writeBlock(BlockContent::kReference, object, nullptr);
    return measuring ? countObject(object) : emitObject(object);
}

bool FClassTableArchive::writeStringRoot(const Krelthorn::String& text) {
    return writeBlock(BlockContent::kString, nullptr, &text);
}

bool FClassTableArchive::writeRootData(CmObject* object) {
    if (!object) return false;
    return writeBlock(BlockContent::kData, object, nullptr);
}

int32 FClassTableArchive::measureRoot(CmObject* object) {
    return measureBlock(BlockContent::kReference, object);
}

int32 FClassTableArchive::measureRootData(CmObject* object) {
    if (!object) return -1;
    return measureBlock(BlockContent::kData, object);
}

bool FClassTableArchive::writeBlock(BlockContent content, CmObject* object,
                                    const Krelthorn::String* text) {
    if (!isWriting() || !outer) return false;
    if (inBlock) {
        // A block inside an object's data would be missing from the counting pass.
        setError(kArchiveReadFailed);
        return false;
    }
    // Counting pass: the block is written into a counter to learn its size and the
    // sizes of all objects in it.
    FStreamCounter counter;
    counter.byteOrder = outer->byteOrder;
    inBlock = true;
    measuring = true;
    setStream(&counter);
    writeContent(content, object, text);
    writeClassTable(0);
    measuring = false;
    setStream(outer);
    const int64 size = counter.tell();
    if (size > INT32_MAX) {
        inBlock = false;
        setError(kArchiveReadFailed);
        return false;
    }
    writeClassTable(static_cast<int32>(size));
    writeContent(content, object, text);
    inBlock = false;
    return getError() == kArchiveOk;
}

int32 FClassTableArchive::measureBlock(BlockContent content, CmObject* object) {
    if (!isWriting() || !outer || inBlock) return -1;
    // The counting pass changes the tables; all of it is undone afterwards, so that
    // the block written later is measured exactly the same way.
    const int32 errorBefore = getError();
    const int32 objectsBefore = objectTable.getCount();
    std::vector<int32> statesBefore(static_cast<size_t>(objectsBefore));
    for (int32 i = 0; i < objectsBefore; ++i) {
        statesBefore[static_cast<size_t>(i)] =
            static_cast<FObjectEntry*>(objectTable.at(i))->getState();
    }
    const int32 classesBefore = classTable.getCount();
    std::vector<int32> firstSizesBefore(static_cast<size_t>(classesBefore));
    for (int32 i = 0; i < classesBefore; ++i) {
        firstSizesBefore[static_cast<size_t>(i)] = getClassEntry(i)->getFirstSize();
    }
    const uint16 nextClassBefore = nextClassNumber;
    FClassEntry* const nullEntryBefore = nullEntry;

    FStreamCounter counter;
    counter.byteOrder = outer->byteOrder;
    inBlock = true;
    measuring = true;
    setStream(&counter);
    writeContent(content, object, nullptr);
    writeClassTable(0);
    measuring = false;
    inBlock = false;
    setStream(outer);
    const int64 size = counter.tell();
    const bool failed = getError() != errorBefore;

    truncateObjects(objectsBefore);
    for (int32 i = 0; i < objectsBefore; ++i) {
        static_cast<FObjectEntry*>(objectTable.at(i))
            ->setState(statesBefore[static_cast<size_t>(i)]);
    }
    while (classTable.getCount() > classesBefore)
        classTable.removeAt(classTable.getCount() - 1);
    for (int32 i = 0; i < classesBefore; ++i) {
        getClassEntry(i)->setFirstSize(firstSizesBefore[static_cast<size_t>(i)]);
    }
    nextClassNumber = nextClassBefore;
    nullEntry = nullEntryBefore;
    setError(errorBefore);
    if (failed || size > INT32_MAX) return -1;
    return static_cast<int32>(size);
}

bool FClassTableArchive::writeContent(BlockContent content, CmObject* object,
                                      const Krelthorn::String* text) {
    switch (content) {
        case BlockContent::kReference:
            return writeObject(object, true);
        case BlockContent::kData:
            if (object->writeBinary(*this)) return true;
            setError(kArchiveReadFailed);
            return false;
        case BlockContent::kString:
            return writeStream(text ? *text : Krelthorn::String(), *getStream());
    }
    return false;
}

bool FClassTableArchive::writeClassTable(int32 blockSize) {
    FStream* stream = getStream();
    if (!stream) return false;
    const int32 count = classTable.getCount();
    bool ok = stream->writeUInt32(kBlockTag) && stream->writeInt32(blockSize) &&
              stream->writeInt32(count);
    for (int32 i = 0; ok && i < count; ++i) {
        const FClassEntry* row = getClassEntry(i);
        ok = ctaWriteName(*stream, row->getName()) && stream->writeInt32(row->getFirstSize()) &&
             stream->writeInt16(row->getVersion());
    }
    return ok;
}

bool FClassTableArchive::writeReference(FObjectEntry* entry) {
    FStream* stream = getStream();
    if (!stream) return false;
    if (!entry || !entry->getObject()) return stream->writeUInt16(kNullReference);
    switch (entry->getState()) {
        case FObjectEntry::kNotWritten:
            return stream->writeUInt16(static_cast<uint16>(entry->getClassEntry()->getNumber())) &&
                   stream->writeInt32(entry->getSize());
        case FObjectEntry::kMetAgain:
            // Counting pass only: the number is not needed to know the size.
            return stream->writeUInt16(kIndexReference) && stream->writeInt32(0);
        default: {
            const auto found = objectIndex.find(entry->getObject());
            const int32 index = found == objectIndex.end() ? 0 : found->second;
            return stream->writeUInt16(kIndexReference) && stream->writeInt32(index);
        }
    }
}

bool FClassTableArchive::countObject(CmObject* object) {
    FStream* stream = getStream();
    if (!object) {
        nullClassEntry();
        stream->writeUInt16(kNullReference);
        return true;
    }
    const auto found = objectIndex.find(object);
    if (found != objectIndex.end()) {
        auto* entry = static_cast<FObjectEntry*>(objectTable.at(found->second));
        // An object written in full by an earlier block stays written: it is referred
        // to by its number, which the reader already knows.
        if (entry->getState() != FObjectEntry::kWritten) entry->setState(FObjectEntry::kMetAgain);
        return writeReference(entry);
    }
    FClassEntry* classEntry = classEntryFor(object);
    if (!classEntry) return failWrite();
    const int32 index = objectTable.getCount();
    auto* entry = new FObjectEntry(object, classEntry);
    if (!objectTable.add(entry)) {
        entry->releaseCount();
        return failWrite();
    }
    objectIndex[object] = index;
    const int64 mark = stream->tell();
    if (!object->writeBinary(*this)) {
        // Nothing of the object stays: neither its bytes in the count nor the rows of
        // objects met inside it, so that the numbers stay those the reader will see.
        truncateObjects(index);
        stream->seek(mark, Krelthorn::IBStream::kSeekSet);
        return failWrite();
    }
    const int64 size = stream->tell() - mark;
    if (size > INT32_MAX) {
        truncateObjects(index);
        stream->seek(mark, Krelthorn::IBStream::kSeekSet);
        return failWrite();
    }
    entry->setSize(static_cast<int32>(size));
    if (classEntry->getFirstSize() < 0) classEntry->setFirstSize(static_cast<int32>(size));
    return writeReference(entry);
}

bool FClassTableArchive::emitObject(CmObject* object) {
    FStream* stream = getStream();
    if (!object) return stream->writeUInt16(kNullReference);
    const auto found = objectIndex.find(object);
    if (found == objectIndex.end()) {
        // Its write failed in the counting pass, which counted a null reference.
        stream->writeUInt16(kNullReference);
        setError(kArchiveReadFailed);
        return false;
    }
    auto* entry = static_cast<FObjectEntry*>(objectTable.at(found->second));
    if (entry->getState() == FObjectEntry::kMetAgain) entry->setState(FObjectEntry::kNotWritten);
    if (entry->getState() != FObjectEntry::kNotWritten) return writeReference(entry);
    writeReference(entry);
    entry->setState(FObjectEntry::kWritten);
    if (object->writeBinary(*this)) return true;
    setError(kArchiveReadFailed);
    return false;
}

FClassEntry* FClassTableArchive::classEntryFor(CmObject* object) {
    const char* name = ctaStoredClassName(*object);
    const int32 count = classTable.getCount();
    for (int32 i = 0; i < count; ++i) {
        FClassEntry* row = getClassEntry(i);
        if (row != nullEntry && std::strcmp(row->getName(), name) == 0) return row;
    }
    // Class numbers have 15 bits.
    if (nextClassNumber > 0x7FFF) return nullptr;
    auto* row =
        new FClassEntry(name, -1, ctaClassVersion(*object), static_cast<int16>(nextClassNumber));
    if (!classTable.add(row)) {
        row->releaseCount();
        return nullptr;
    }
    ++nextClassNumber;
    return row;
}

FClassEntry* FClassTableArchive::nullClassEntry() {
    if (nullEntry || nextClassNumber > 0x7FFF) return nullEntry;
    auto* row = new FClassEntry("", -1, 0, static_cast<int16>(nextClassNumber));
    if (!classTable.add(row)) {
        row->releaseCount();
        return nullptr;
    }
    ++nextClassNumber;
    nullEntry = row;
    return row;
}

void FClassTableArchive::truncateObjects(int32 count) {
    for (int32 i = objectTable.getCount() - 1; i >= count; --i) {
        objectIndex.erase(static_cast<FObjectEntry*>(objectTable.at(i))->getObject());
        objectTable.removeAt(i);
    }
}

bool FClassTableArchive::failWrite() {
    // A null reference keeps the reader in step with the members that follow.
    setError(kArchiveReadFailed);
    getStream()->writeUInt16(kNullReference);
    return false;
}

// ---- Reading ----------------------------------------------------------------------------------

CmObject* FClassTableArchive::readObject(const char* expectedClass, bool /*share*/) {
    if (isWriting() || !outer) return nullptr;
    if (inBlock) return readMember(expectedClass);
    if (getError() != kArchiveOk) return nullptr;
    BlockHeader header;
    if (!readBlockHeader(header)) return nullptr;
    CmObject* root = nullptr;
    if (header.current) {
        inBlock = true;
        blockEnd = header.start + header.size;
        root = readMember(expectedClass);
        inBlock = false;
    }
    if (!finishBlock(header) && root) {
        root->releaseCount();
        root = nullptr;
    }
    return root;
}

bool FClassTableArchive::readStringRoot(Krelthorn::String& text) {
    if (isWriting() || !outer || inBlock || getError() != kArchiveOk) return false;
    BlockHeader header;
    if (!readBlockHeader(header)) return false;
    bool ok = false;
    if (header.current) {
        ok = readStream(text, *outer);
        if (outer->tell() > header.start + header.size) {
            ok = false;
            setError(kArchiveReadFailed);
        }
    }
    return finishBlock(header) && ok;
}

bool FClassTableArchive::readRootInto(CmObject* object) {
    if (!object || isWriting() || !outer || inBlock || getError() != kArchiveOk) return false;
    BlockHeader header;
    if (!readBlockHeader(header)) return false;
    bool ok = false;
    if (header.current) {
        inBlock = true;
        blockEnd = header.start + header.size;
        // The object reads through a window of the rest of the block, so that it can
        // never read into the next one.
        FReadStream content(outer, static_cast<int32>(blockEnd - outer->tell()));
        window = &content;
        setStream(&content);
        ok = object->readBinary(*this);
        setStream(outer);
        window = nullptr;
        inBlock = false;
    }
    return finishBlock(header) && ok && getError() == kArchiveOk;
}

bool FClassTableArchive::readReference(uint16& reference) {
    FStream* stream = getStream();
    return stream && stream->readUInt16(reference);
}

bool FClassTableArchive::readBlockHeader(BlockHeader& header) {
    FStream* stream = getStream();
    header.start = stream->tell();
    const int64 end = ctaStreamEnd(*stream);
    uint32 tag = 0;
    if (!stream->readUInt32(tag)) return failHeader();
    if (tag == kBlockTag) {
        int32 size = 0;
        int32 count = 0;
        if (!stream->readInt32(size) || !stream->readInt32(count)) return failHeader();
        if (size < kCtaHeaderBytes || size > end - header.start) return failHeader();
        if (!readClassRows(count, size)) return failHeader();
        if (stream->tell() > header.start + size) return failHeader();
        header.size = size;
        header.current = true;
        return true;
    }
    if (tag == kOldBlockTag) {
        int32 dataSize = 0;
        int32 count = 0;
        int32 unused = 0;
        if (!stream->readInt32(dataSize) || !stream->readInt32(count) ||
            !stream->readInt32(unused) || dataSize < 0)
            return failHeader();
        int64 size = static_cast<int64>(dataSize) + 16;
        if (!skipOldRows(count, size)) return failHeader();
        if (size > INT32_MAX || size > end - header.start) return failHeader();
        header.size = static_cast<int32>(size);
        header.current = false;
        return true;
    }
    return failHeader();
}

bool FClassTableArchive::readClassRows(int32 count, int32 blockSize) {
    if (count < 0 || count > (blockSize - kCtaHeaderBytes) / kCtaMinRowBytes) return false;
    FStream* stream = getStream();
    // On a stream of unknown length the block size is only a claim: room for the rows
    // grows as they arrive.
    FStoredCount stored(*stream, count, kCtaMinRowBytes);
    if (!stored.fits()) return false;
    std::vector<CmRef<FClassEntry>> rows;
    rows.reserve(static_cast<size_t>(stored.firstRoom()));
    for (int32 i = 0; i < count; ++i) {
        Krelthorn::String name;
        int32 firstSize = 0;
        int16 version = 0;
        if (!stored.next() || !ctaReadName(*stream, name, nullptr) ||
            !stream->readInt32(firstSize) || !stream->readInt16(version))
            return false;
        rows.emplace_back(new FClassEntry(name.getText(), firstSize, version, -1));
    }
    // Every header repeats all rows written so far, numbered as the writer numbered
    // them: the block's rows replace the previous ones.
    nullEntry = nullptr;
    classTable.removeAll();
    for (CmRef<FClassEntry>& row : rows) {
        if (classTable.add(row.get())) (void)row.detach();  // the table owns it now
    }
    return true;
}

bool FClassTableArchive::skipOldRows(int32 count, int64& blockSize) {
    FStream* stream = getStream();
    const int64 end = ctaStreamEnd(*stream);
    if (count < 0 || count > (end - stream->tell()) / kCtaMinOldRowBytes) return false;
    for (int32 i = 0; i < count; ++i) {
        Krelthorn::String name;
        int32 stored = 0;
        uint16 values[3] = {};
        if (!ctaReadName(*stream, name, &stored) || !stream->readUInt16Array(values, 3))
            return false;
        blockSize += 4 + static_cast<int64>(stored) + 6;
    }
    return true;
}

bool FClassTableArchive::finishBlock(const BlockHeader& header) {
    // Whatever the root read, the next block starts right behind this one. A stream of
    // unknown length that cannot get there ended inside the block (or cannot go back).
    const int64 next = header.start + header.size;
    if (header.size <= 0 || outer->tell() == next) return true;
    if (outer->seek(next, Krelthorn::IBStream::kSeekSet) == next) return true;
    setError(kArchiveReadFailed);
    return false;
}

int64 FClassTableArchive::bytesLeft() {
    if (window) return window->getRemaining();
    const int64 left = blockEnd - getStream()->tell();
    return left > 0 ? left : 0;
}

bool FClassTableArchive::failHeader() {
    setError(kArchiveReadFailed);
    return false;
}

CmObject* FClassTableArchive::failRead() {
    setError(kArchiveReadFailed);
    return nullptr;
}

CmObject* FClassTableArchive::readMember(const char* expectedClass) {
    if (getError() != kArchiveOk) return nullptr;
    FStream* stream = getStream();
    // A reference that does not lie within its object's bytes is not there at all.
    if (bytesLeft() < 2) return failRead();
    uint16 reference = 0;
    if (!readReference(reference)) return failRead();
    if (reference == kNullReference) return nullptr;
    if (reference == kIndexReference) {
        int32 index = 0;
        if (bytesLeft() < 4 || !stream->readInt32(index)) return failRead();
        if (index < 0 || static_cast<size_t>(index) >= objectsRead.size() ||
            !objectsRead[static_cast<size_t>(index)])
            return failRead();
        CmObject* object = objectsRead[static_cast<size_t>(index)].get();
        if (expectedClass && *expectedClass && !object->isA(expectedClass)) {
            setError(kArchiveWrongClass);
            return nullptr;
        }
        object->addRefCount();
        return object;
    }
    const int32 rowNumber = reference & 0x7FFF;
    const FClassEntry* row = getClassEntry(rowNumber);
    if (!row) return failRead();
    int32 size = row->getFirstSize();
    if (!(reference & kFirstSizeFlag)) {
        if (bytesLeft() < 4 || !stream->readInt32(size)) return failRead();
    }
    if (size < 0 || size > bytesLeft()) return failRead();
    if (nesting >= kMaxNesting) return failRead();

    const CmClassRecord* record = findClassRecord(row->getName());
    const CtaClassMatch match =
        record ? ctaMatchRecord(*record, expectedClass) : CtaClassMatch::kYes;
    const int16 version = row->getVersion();

    FReadStream objectWindow(outer, size);
    FReadStream* const enclosing = window;
    const int32 previousVersion = getVersion();
    bool wrongClass = match == CtaClassMatch::kNo;
    CmObject* object = nullptr;
    if (!wrongClass) {
        window = &objectWindow;
        setStream(&objectWindow);
        setVersion(version);
        object = record ? record->create() : nullptr;
        if (object && match == CtaClassMatch::kAskObject && !object->isA(expectedClass)) {
            object->releaseCount();
            object = nullptr;
            wrongClass = true;
        } else if (object) {
            const size_t index = objectsRead.size();
            objectsRead.push_back(CmRef<CmObject>::share(object));
            ++nesting;
            const bool ok = object->readBinary(*this);
            --nesting;
            if (!ok) {
                // Its place stays, empty, so that later numbers still match.
                objectsRead[index].reset();
                object->releaseCount();
                object = nullptr;
            }
        } else {
            // An unknown class still took a number when it was written.
            objectsRead.emplace_back();
        }
        setStream(stream);
        window = enclosing;
        setVersion(previousVersion);
    }
    // The window read the outer stream directly: the enclosing window must count it.
    if (enclosing) enclosing->addConsumed(size);
    objectWindow.skipRest();
    if (wrongClass) setError(kArchiveWrongClass);
    return object;
}
