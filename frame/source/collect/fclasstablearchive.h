#pragma once
// FClassTableArchive: an object archive in blocks. Each block starts with a table of
// the classes used in it; each object is written with a 16-bit class number and the
// byte size of its data, so that a reader creates it by class name, gives it a window
// of exactly its own bytes and skips whatever it did not read (an unknown class costs
// only that object). An object met more than once is written in full once and by its
// number afterwards. Older song files keep their object data in this form.
//
// Block layout (integers in the stream's byte order; texts as a 32-bit length counting
// the terminating zero, 0 for none, then the bytes):
//   tag 0x61526348 ("aRcH" big-endian) | block size from the tag on | class count |
//   per class: name, size of its first object (-1 unknown), 16-bit version |
//   the root reference and everything it holds.
// An object reference is 0xFFFE (null), 0xFFFF + 32-bit index (an object already read,
// numbered from 0 in the order of first occurrence over all blocks), or a class number
// (low 15 bits) followed by the 32-bit data size (or, with bit 15 set, the class's
// first-object size) and the data.
// A block of the older kind (tag 0x41726368, "Arch") is recognised only to be skipped.
//
// The class and object tables live as long as the archive, so numbers run on across
// blocks; each block's header repeats every class written so far. Objects read are
// held by the archive (one reference each, released with it), so a back-reference
// always finds a live object; the caller gets a reference of its own with every read.
//
// Threading: one thread; the archive and its streams belong together.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/storage/fbinaryarchive.h"

class FReadStream;
class FStream;

// One row of the class table.
class FClassEntry : public CmObject {
    CM_DECLARE_CLASS(FClassEntry, CmObject)
public:
    // A row of no class: no name, first size -1, version 0, number -1.
    FClassEntry() noexcept = default;
    // A row made while writing: number >= 0. A row read from a stream has number -1.
    FClassEntry(const char* name, std::int32_t firstSize, std::int16_t version,
                std::int16_t number);
    // Copies the name, so that each row owns its own.
    FClassEntry(const FClassEntry& other) = default;
    ~FClassEntry() override = default;

    // Never null; the empty text for the row of null references.
    const char* getName() const noexcept { return name.getText(); }
    std::int32_t getFirstSize() const noexcept { return firstSize; }
    void setFirstSize(std::int32_t size) noexcept { firstSize = size; }
    std::int16_t getVersion() const noexcept { return version; }
    std::int16_t getNumber() const noexcept { return number; }

private:
    Krelthorn::String name;
    std::int32_t firstSize = -1;
    std::int16_t version = 0;
    std::int16_t number = -1;
};

// One row of the object table while writing.
class FObjectEntry : public CmObject {
    CM_DECLARE_CLASS(FObjectEntry, CmObject)
public:
    enum State : std::int32_t {
        kNotWritten = 0,  // not yet written in full
        kMetAgain = 1,    // met more than once in the counting pass
        kWritten = 2,     // written in full
    };

    FObjectEntry() noexcept = default;
    // Holds neither the object nor the class row: both outlive the entry.
    FObjectEntry(CmObject* object, FClassEntry* classEntry) noexcept
        : object(object), classEntry(classEntry) {}
    FObjectEntry(const FObjectEntry& other) = default;
    ~FObjectEntry() override = default;

    CmObject* getObject() const noexcept { return object; }
    FClassEntry* getClassEntry() const noexcept { return classEntry; }
    std::int32_t getSize() const noexcept { return size; }
    void setSize(std::int32_t newSize) noexcept { size = newSize; }
    std::int32_t getState() const noexcept { return state; }
    void setState(std::int32_t newState) noexcept { state = newState; }

private:
    CmObject* object = nullptr;
    FClassEntry* classEntry = nullptr;
    std::int32_t size = 0;
    std::int32_t state = kNotWritten;
};

class FClassTableArchive : public FBinaryArchive {
public:
    static constexpr std::uint32_t kBlockTag = 0x61526348;     // "aRcH"
    static constexpr std::uint32_t kOldBlockTag = 0x41726368;  // "Arch"
    static constexpr std::uint16_t kNullReference = 0xFFFE;
    static constexpr std::uint16_t kIndexReference = 0xFFFF;
    static constexpr std::uint16_t kFirstSizeFlag = 0x8000;
    // Limits on what a stream may ask of the reader.
    static constexpr std::int32_t kMaxClassNameLength = 1024;  // stored length, zero included
    static constexpr std::int32_t kMaxNesting = 256;

    // Mode 1 writes, 0 reads. The stream is neither referenced nor owned.
    FClassTableArchive(FStream* stream, std::int32_t mode);
    ~FClassTableArchive() override;

    using FBinaryArchive::readObject;
    using FBinaryArchive::writeObject;

    // Outside a block these read and write a whole block (readRoot, writeRoot); inside
    // one, while an object reads or writes its members, they are member operations.
    CmObject* readObject(const char* expectedClass) override;
    bool writeObject(CmObject* object) override;
    // One object reference and, on first occurrence, the object's data. The flag plays
    // no part: every object is shared. An expected class the object is not of gives
    // -100 and constructs nothing; a class the registry does not know gives null with
    // no error, the stream placed behind its data.
    bool writeObject(CmObject* object, bool share) override;
    CmObject* readObject(const char* expectedClass, bool share) override;

    // A block whose content is one text in the stored string form.
    bool writeStringRoot(const Krelthorn::String& text);
    bool readStringRoot(Krelthorn::String& text);
    // A block whose content is the object's own data, without a reference; the object
    // is the caller's.
    bool readRootInto(CmObject* object);
    bool writeRootData(CmObject* object);
    // The size the block would have; the archive is left as it was. -1 on failure.
    std::int32_t measureRoot(CmObject* object);
    std::int32_t measureRootData(CmObject* object);

    // The parts of a block, for archive kinds built on this one.
    bool writeClassTable(std::int32_t blockSize);
    bool writeReference(FObjectEntry* entry);
    // The 16-bit reference as stored; false when it cannot be read.
    bool readReference(std::uint16_t& reference);

    std::int32_t getClassCount() const { return classTable.getCount(); }
    FClassEntry* getClassEntry(std::int32_t index) const;
    // Objects known to the archive: entries while writing, objects (and the empty
    // places of objects that could not be read) while reading.
    std::int32_t getObjectCount() const;

private:
    enum class BlockContent { kReference, kData, kString };
    struct BlockHeader {
        std::int64_t start = 0;
        std::int32_t size = 0;
        bool current = false;  // false: an older block, skipped
    };

    bool writeBlock(BlockContent content, CmObject* object, const Krelthorn::String* text);
    std::int32_t measureBlock(BlockContent content, CmObject* object);
    bool writeContent(BlockContent content, CmObject* object, const Krelthorn::String* text);
    bool countObject(CmObject* object);
    bool emitObject(CmObject* object);
    FClassEntry* classEntryFor(CmObject* object);
    FClassEntry* nullClassEntry();
    void truncateObjects(std::int32_t count);
    bool failWrite();

    bool readBlockHeader(BlockHeader& header);
    bool readClassRows(std::int32_t count, std::int32_t blockSize);
    bool skipOldRows(std::int32_t count, std::int64_t& blockSize);
    // Places the stream behind the block; false (error set) when it cannot get there.
    bool finishBlock(const BlockHeader& header);
    CmObject* readMember(const char* expectedClass);
    CmObject* failRead();
    bool failHeader();
    std::int64_t bytesLeft();

    FStream* outer;
    std::uint16_t nextClassNumber = 0;
    CmArray classTable;
    // Writing: FObjectEntry rows (owned) and where each object's row is.
    CmArray objectTable;
    std::unordered_map<const CmObject*, std::int32_t> objectIndex;
    // Reading: one reference per object read; null where an object was not made.
    std::vector<CmRef<CmObject>> objectsRead;
    FClassEntry* nullEntry = nullptr;  // a row of classTable
    bool measuring = false;
    bool inBlock = false;
    std::int64_t blockEnd = 0;      // while reading a block
    FReadStream* window = nullptr;  // the innermost window being read, if any
    std::int32_t nesting = 0;
};
