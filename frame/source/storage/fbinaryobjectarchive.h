#pragma once
// FBinaryObjectArchive: the binary archive every storable object writes itself to and
// reads itself from. Objects go with their class names and class versions, so that a
// reader creates them by name through the class registry; each class name is written
// once, an object met again (with share) as a reference to its first copy, and every
// object's byte count stands in front of its data, so that a reader skips what it
// does not know or does not read.
//
// Stored form (32-bit values in the stream's byte order), one object:
//   0                                   no object
//   offset > 0                          the object stored earlier whose size field
//                                       lies at that offset (from the base)
//   class information, size, data       a full object
// Class information: zero or more ancestor records (-2, name, 16-bit version; nearest
// ancestor first), then either a class record (-1, name, 16-bit version) or a class
// reference (0x80000000 | offset of the class's earlier -1 or -2 record). Names are
// 32-bit length (with the terminating zero) + bytes; the class's storage name is written.
// Offsets count from the stream position at which the archive was made (the base).
//
// A reader holds one reference to every object it read with share until it is
// destroyed, so a back-reference never reaches a freed object. Input is not trusted:
// names longer than kMaxClassNameLength, nesting deeper than kMaxReadDepth, sizes
// that are negative or run past the end of the stream, and references to offsets that
// hold nothing all fail with kArchiveReadFailed. A stream that learns its end only by
// reaching it (an expanding compression stream) is read as its bytes arrive: a size
// past its end fails when the data is stepped over, and so does a class record that
// lies behind the position inside skipped data (such a stream cannot go back).
//
// Threading: an archive belongs to the one thread that makes the pass; the program-wide
// hook list is filled at start-up and may be run from any one thread at a time.

#include <cstdint>
#include <memory>

#include "frame/source/base/ctarray.h"
#include "frame/source/collect/cthashtable.h"
#include "frame/source/storage/fbinaryarchive.h"

class FBinaryObjectArchive : public FBinaryArchive {
public:
    static constexpr std::int32_t kWriterBuckets = 1000;
    static constexpr std::int32_t kObjectTableStep = 4096;
    static constexpr std::int32_t kClassTableStep = 100;
    // Longest class name a reader accepts, counted as stored (terminating zero included).
    static constexpr std::int32_t kMaxClassNameLength = 1024;
    // Deepest nesting of full objects a reader follows.
    static constexpr std::int32_t kMaxReadDepth = 256;

    // What readClass found in front of an object.
    struct ClassInfo {
        CmClassRecord* record = nullptr;  // none: see marker
        std::int32_t marker = 0;          // 0 no object (or a skipped one), > 0 back-reference
        std::int32_t version = 0;         // the stored class version
        std::int32_t size = 0;            // the object's byte count (full objects only)
        bool failed = false;              // reading the class information set an error
    };

    // The stream is not referenced or owned and must outlive the archive; offsets
    // count from its position now.
    FBinaryObjectArchive(FStream* stream, bool writing);
    // Releases, from the last entry to the first, every object the reader holds, as
    // often as it holds it.
    ~FBinaryObjectArchive() override;

    using FBinaryArchive::readObject;
    using FBinaryArchive::writeObject;

    // False at once when the archive has an error, or on a reading archive.
    bool writeObject(CmObject* object, bool share) override;
    // A new reference for the caller, or null (with the error set, except for a stored
    // null and for an object of a class the registry does not know). Null on a
    // writing archive.
    CmObject* readObject(const char* expectedClass, bool share) override;
    // The version the class of that exact name was stored with; 0 when it was not met
    // and on a writing archive.
    std::int32_t getClassVersion(const char* className) override;
    // Hands the caller's reference to an object this reader read (with share) to the
    // archive; false when the archive does not know the object.
    bool keepReference(CmObject* object) override;
    // Class information followed by a size of 0, ahead of the objects that use it.
    bool writeClassHeader(CmClassRecord* record) override;
    // Reads what writeClassHeader wrote; the version field keeps the class's version.
    CmClassRecord* readClassHeader() override;

    // The class information of a record: ancestors not met before, then the record,
    // or a reference when the class was met before. False when a write failed.
    bool writeClass(CmClassRecord* record);
    // Reads class information and, for a full object, its size. A class the registry
    // does not know has its data skipped and comes back as marker 0 without a record.
    CmClassRecord* readClass(ClassInfo& info);

private:
    // Writer: address of an object or class record -> offset.
    struct WrittenEntry {
        const void* key = nullptr;
        std::int64_t offset = 0;
        bool operator==(const WrittenEntry& other) const noexcept { return key == other.key; }
    };
    // Reader: offset of an object's size field -> the object and the references the
    // archive holds beyond its own one.
    struct ReadObjectEntry {
        std::int64_t offset = 0;
        CmObject* object = nullptr;
        std::uint16_t refCount = 0;
        bool operator<(const ReadObjectEntry& other) const noexcept {
            return offset < other.offset;
        }
        bool operator==(const ReadObjectEntry& other) const noexcept {
            return offset == other.offset;
        }
    };
    // Reader: offset of a -1 or -2 record -> the class (none when unknown) and version
    // (-1 when unknown).
    struct ReadClassEntry {
        std::int64_t offset = 0;
        CmClassRecord* record = nullptr;
        std::int32_t version = 0;
        bool operator<(const ReadClassEntry& other) const noexcept { return offset < other.offset; }
        bool operator==(const ReadClassEntry& other) const noexcept {
            return offset == other.offset;
        }
    };

    static std::int32_t hashWrittenEntry(const WrittenEntry& entry, std::int32_t buckets);

    // Writer helpers.
    const WrittenEntry* findWritten(const void* key);
    bool enterWritten(const void* key, std::int64_t offset);
    bool writeClassRecord(CmClassRecord* record, std::int32_t marker);
    // Position relative to the base; false (error set) when it does not fit an offset.
    bool relativePosition(std::int64_t& offset);

    // Reader helpers.
    CmObject* readFullObject(const char* expectedClass, bool share, const ClassInfo& info);
    CmObject* resolveBackReference(const char* expectedClass, std::int32_t marker);
    // Reads a stored class name into `buffer`; false when there is none or it is too
    // long (then `tooLong` is set).
    bool readClassName(char (&buffer)[kMaxClassNameLength], bool& tooLong);
    // Reads one -1 or -2 record at the position and enters it; false on bad input.
    bool readReferencedRecord(std::int64_t offset, ReadClassEntry& entry);
    // True when `size` bytes from the position stay inside the stream; always on a
    // stream of unknown length, where stepTo finds a size that runs past the end.
    bool sizeFits(std::int32_t size);
    // Places the stream at the target; false when it cannot get there.
    bool stepTo(std::int64_t target);
    const ReadClassEntry* findClassEntry(std::int64_t offset);
    void removeObjectEntry(std::int64_t offset, CmObject* object);
    // Sets the code, or kArchiveStreamInvalid when the stream is what failed.
    void fail(std::int32_t code);

    std::unique_ptr<CmTHashTable<WrittenEntry>> written;
    std::unique_ptr<CmTOrderedArray<ReadObjectEntry>> readObjects;
    std::unique_ptr<CmTOrderedArray<ReadClassEntry>> readClasses;
    std::int32_t depth = 0;
    std::int64_t streamEnd = -1;  // cached; looked up again before a size is refused
};

// Program-wide functions that reset per-write state of their modules; writers of large
// object graphs run them before they start. Called in registration order.
using FArchiveHook = void (*)();
void registerArchiveHook(FArchiveHook hook);
void runArchiveHooks();
