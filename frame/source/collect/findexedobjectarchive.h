#pragma once
// FIndexedObjectArchive: writes a graph of objects to a byte stream with each class
// named once and each shared object written once; later occurrences are numbers.
//
// Stream form (32- and 16-bit numbers in the stream's byte order):
//   object:  tag 0 = null | tag > 0 = the object with that number |
//            otherwise a class reference (the tag is its first field), then the
//            object's own binary form
//   class:   -1, name (32-bit length counting the terminating zero, 0 for none, then
//            the bytes), 16-bit class version | (number OR 0x80000000) for a class
//            named before
// One counter, from 1, numbers classes when their name is written and shared objects
// just before their own form; a reader numbers them in the order met. Objects written
// unshared take no number. Unlike blocks with sizes, an object's data cannot be
// skipped: a class the reader does not know ends the read with an error.
//
// Errors (getError; once set they stay, and back-references are refused from then on):
// -98 the stream ended, a class is unknown or cannot be made, a number refers to
// nothing, or the input nests too deep; -97 an object's own read failed; -100 an object
// is not of the class the caller requires. The reader holds one reference to every
// object it read (released with the archive), so a back-reference always finds a live
// object; each caller gets a reference of its own.
//
// Threading: one thread; the archive and its stream belong together.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/collect/cmdictionary.h"
#include "frame/source/storage/fbinaryarchive.h"

class CmClassRecord;
class FStream;

class FIndexedObjectArchive : public FBinaryArchive {
public:
    static constexpr std::int32_t kNewClassTag = -1;
    static constexpr std::uint32_t kClassNumberFlag = 0x80000000u;
    static constexpr std::int32_t kEntryGrowthStep = 4096;
    // Limits on what a stream may ask of the reader.
    static constexpr std::int32_t kMaxClassNameLength = 1024;  // stored length, zero included
    static constexpr std::int32_t kMaxNesting = 256;

    // The stream is neither referenced nor owned.
    FIndexedObjectArchive(FStream* stream, bool writing);
    ~FIndexedObjectArchive() override;

    using FBinaryArchive::readObject;
    using FBinaryArchive::writeObject;

    // Writing reports what the stream cannot (getError shows a failed stream): false
    // and -98 only when the object's own write fails.
    bool writeObject(CmObject* object, bool shared) override;
    // An object with one reference for the caller, or null (see getError). With a
    // required class, an object not of it gives -100 and is not made.
    CmObject* readObject(const char* requiredClass, bool shared) override;
    bool writeClassHeader(CmClassRecord* record) override { return writeClass(record); }
    CmClassRecord* readClassHeader() override { return readClass(); }

    // A class reference alone; a new class is named and numbered. False for no record.
    bool writeClass(CmClassRecord* record);
    // Reads a class reference alone, recording a new class; null (and -98) when the
    // class is unknown or the tag is no class reference.
    CmClassRecord* readClass();

    // The number given to an object or class record already written; 0 otherwise.
    std::int32_t indexOf(const void* objectOrRecord) const;
    std::int32_t getNextIndex() const noexcept { return nextIndex; }
    // Reading: entries including entry 0, and the room for them.
    std::int32_t getEntryCount() const { return static_cast<std::int32_t>(entries.size()); }
    std::int32_t getEntryCapacity() const { return static_cast<std::int32_t>(entries.capacity()); }

private:
    struct Entry {
        std::int16_t version = 0;
        CmClassRecord* record = nullptr;
        CmRef<CmObject> object;
    };

    bool number(const void* objectOrRecord);
    bool appendEntry(std::int16_t version, CmClassRecord* record, CmObject* object);
    CmClassRecord* classOfTag(std::int32_t tag, std::int16_t& version);
    CmObject* failRead(std::int32_t code);

    CmBTreeDictionary objectTable;  // writing: FPointer -> FIndex, owned
    std::vector<Entry> entries;     // reading
    std::int32_t nextIndex = 1;
    std::int32_t nesting = 0;
};
