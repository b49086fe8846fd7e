#include "frame/source/collect/findexedobjectarchive.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

// ---- Test classes ------------------------------------------------------------------------------

// A 32-bit value; class version 2. Counts constructions.
class IdxTestLeaf : public CmObject {
    CM_DECLARE_CLASS(IdxTestLeaf, CmObject)
public:
    IdxTestLeaf() { ++made; }
    explicit IdxTestLeaf(std::int32_t value) : value(value) { ++made; }
    IdxTestLeaf(const IdxTestLeaf& other) : CmObject(other), value(other.value) { ++made; }
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(value);
    }
    bool readBinary(FBinaryArchive& archive) override {
        versionSeen = archive.getVersion();
        return archive.getStream()->readInt32(value);
    }
    static inline int made = 0;
    std::int32_t value = 0;
    std::int32_t versionSeen = -1;
};
CmClassRecord IdxTestLeaf::classRecord(
    "IdxTestLeaf", &CmObject::classRecord, []() -> CmObject* { return new IdxTestLeaf; },
    static_cast<std::uint16_t>(sizeof(IdxTestLeaf)), 2);

// A 16-bit tag and two shared members (the usual one-argument operations).
class IdxTestPair : public CmObject {
    CM_DECLARE_CLASS(IdxTestPair, CmObject)
public:
    IdxTestPair() { ++made; }
    IdxTestPair(std::int16_t tag, CmObject* a, CmObject* b)
        : tag(tag), first(CmRef<CmObject>::share(a)), second(CmRef<CmObject>::share(b)) {
        ++made;
    }
    IdxTestPair(const IdxTestPair& other)
        : CmObject(other), tag(other.tag), first(other.first), second(other.second) {
        ++made;
    }
    bool writeBinary(FBinaryArchive& archive) override {
        archive.getStream()->writeInt16(tag);
        const bool a = archive.writeObject(first.get());
        const bool b = archive.writeObject(second.get());
        return a && b;
    }
    bool readBinary(FBinaryArchive& archive) override {
        if (!archive.getStream()->readInt16(tag)) return false;
        first.reset(archive.readObject(nullptr));
        second.reset(archive.readObject(nullptr));
        return true;
    }
    static inline int made = 0;
    std::int16_t tag = 0;
    CmRef<CmObject> first;
    CmRef<CmObject> second;
};
CM_DEFINE_CLASS(IdxTestPair, CmObject);

// Two members written and read unshared.
class IdxTestCopies : public CmObject {
    CM_DECLARE_CLASS(IdxTestCopies, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.writeObject(first.get(), false) && archive.writeObject(second.get(), false);
    }
    bool readBinary(FBinaryArchive& archive) override {
        first.reset(archive.readObject(nullptr, false));
        second.reset(archive.readObject(nullptr, false));
        return true;
    }
    CmRef<CmObject> first;
    CmRef<CmObject> second;
};
CM_DEFINE_CLASS(IdxTestCopies, CmObject);

// One member that must be an IdxTestLeaf.
class IdxTestHolder : public CmObject {
    CM_DECLARE_CLASS(IdxTestHolder, CmObject)
public:
    bool readBinary(FBinaryArchive& archive) override {
        member.reset(archive.readObject("IdxTestLeaf", true));
        return true;
    }
    CmRef<CmObject> member;
};
CM_DEFINE_CLASS(IdxTestHolder, CmObject);

// Its read fails after taking a value; its write fails when asked to.
class IdxTestBroken : public CmObject {
    CM_DECLARE_CLASS(IdxTestBroken, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        archive.getStream()->writeInt32(99);
        return writeSucceeds;
    }
    bool readBinary(FBinaryArchive& archive) override {
        std::int32_t value = 0;
        archive.getStream()->readInt32(value);
        return false;
    }
    bool writeSucceeds = true;
};
CM_DEFINE_CLASS(IdxTestBroken, CmObject);

// ---- Fixtures by hand -------------------------------------------------------------------------

// Little-endian bytes, as a stream with byte order 0 stores them.
struct IdxBytes {
    std::vector<std::uint8_t> data;

    IdxBytes& i16(std::int16_t v) {
        data.push_back(static_cast<std::uint8_t>(v));
        data.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        return *this;
    }
    IdxBytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    IdxBytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    // A new class: -1, the counted name, the version.
    IdxBytes& newClass(const std::string& name, std::int16_t version) {
        i32(-1);
        if (name.empty()) return i32(0).i16(version);
        i32(static_cast<std::int32_t>(name.size() + 1));
        data.insert(data.end(), name.begin(), name.end());
        data.push_back(0);
        return i16(version);
    }
    IdxBytes& knownClass(std::int32_t number) {
        return u32(static_cast<std::uint32_t>(number) | 0x80000000u);
    }
};

struct IdxReader {
    explicit IdxReader(const IdxBytes& bytes)
        : data(bytes.data),
          stream(data.data(), static_cast<std::int32_t>(data.size())),
          archive(&stream, false) {}
    std::vector<std::uint8_t> data;
    FMemoryStream stream;
    FIndexedObjectArchive archive;
};

std::vector<std::uint8_t> idxContent(FMemoryStream& stream) {
    const auto* begin = static_cast<const std::uint8_t*>(stream.getData());
    return std::vector<std::uint8_t>(begin, begin + stream.getSize());
}

template <typename T>
T* idxAs(const CmRef<CmObject>& object, const char* name) {
    return object && object->isA(name) ? static_cast<T*>(object.get()) : nullptr;
}

std::int32_t idxLeafValue(const CmRef<CmObject>& object) {
    auto* leaf = idxAs<IdxTestLeaf>(object, "IdxTestLeaf");
    return leaf ? leaf->value : INT32_MIN;
}

// Pair(7, leaf 42, the same leaf). Numbers: pair class 1, pair 2, leaf class 3, leaf 4.
IdxBytes idxSharedLeafStream() {
    IdxBytes bytes;
    bytes.newClass("IdxTestPair", 0).i16(7);
    bytes.newClass("IdxTestLeaf", 2).i32(42);
    bytes.i32(4);
    return bytes;
}

// ---- Writing ----------------------------------------------------------------------------------

TEST(IndexedArchiveWrite, SharedObjectInFullOnceThenByNumber) {
    CmRef<IdxTestLeaf> leaf(new IdxTestLeaf(42));
    CmRef<IdxTestPair> pair(new IdxTestPair(7, leaf.get(), leaf.get()));
    FMemoryStream stream;
    FIndexedObjectArchive archive(&stream, true);
    ASSERT_TRUE(archive.writeRoot(pair.get()));
    EXPECT_EQ(idxContent(stream), idxSharedLeafStream().data);
    EXPECT_EQ(archive.indexOf(&IdxTestPair::classRecord), 1);
    EXPECT_EQ(archive.indexOf(pair.get()), 2);
    EXPECT_EQ(archive.indexOf(leaf.get()), 4);
    EXPECT_EQ(archive.indexOf(&stream), 0);
    EXPECT_EQ(archive.getNextIndex(), 5);
    EXPECT_EQ(archive.getError(), 0);
}

TEST(IndexedArchiveWrite, SecondObjectOfAClassCarriesTheClassNumber) {
    CmRef<IdxTestLeaf> a(new IdxTestLeaf(1));
    CmRef<IdxTestLeaf> b(new IdxTestLeaf(2));
    CmRef<IdxTestPair> pair(new IdxTestPair(-2, a.get(), b.get()));
    FMemoryStream stream;
    FIndexedObjectArchive archive(&stream, true);
    ASSERT_TRUE(archive.writeObject(pair.get(), true));
    IdxBytes expected;
    expected.newClass("IdxTestPair", 0).i16(-2);
    expected.newClass("IdxTestLeaf", 2).i32(1);
    expected.knownClass(3).i32(2);
    EXPECT_EQ(idxContent(stream), expected.data);
}

TEST(IndexedArchiveWrite, UnsharedObjectsTakeNoNumber) {
    CmRef<IdxTestLeaf> leaf(new IdxTestLeaf(5));
    CmRef<IdxTestCopies> copies(new IdxTestCopies);
    copies->first = CmRef<CmObject>::share(leaf.get());
    copies->second = CmRef<CmObject>::share(leaf.get());
    FMemoryStream stream;
    FIndexedObjectArchive archive(&stream, true);
    ASSERT_TRUE(archive.writeObject(copies.get(), false));
    ASSERT_TRUE(archive.writeObject(leaf.get(), true));
    IdxBytes expected;
    expected.newClass("IdxTestCopies", 0);
    expected.newClass("IdxTestLeaf", 2).i32(5);
    expected.knownClass(2).i32(5);  // written in full again
    expected.knownClass(2).i32(5);  // now shared: number 3
    EXPECT_EQ(idxContent(stream), expected.data);
    EXPECT_EQ(archive.indexOf(copies.get()), 0);
    EXPECT_EQ(archive.indexOf(leaf.get()), 3);

    stream.rewind();
    FIndexedObjectArchive reader(&stream, false);
    CmRef<CmObject> read(reader.readObject(nullptr, false));
    auto* readCopies = idxAs<IdxTestCopies>(read, "IdxTestCopies");
    ASSERT_NE(readCopies, nullptr);
    EXPECT_NE(readCopies->first.get(), readCopies->second.get());
    EXPECT_EQ(idxLeafValue(readCopies->first), 5);
    EXPECT_EQ(idxLeafValue(readCopies->second), 5);
    CmRef<CmObject> shared(reader.readObject(nullptr));
    EXPECT_EQ(idxLeafValue(shared), 5);
    EXPECT_EQ(reader.getEntryCount(), 4);  // entry 0, two classes, one shared object
    EXPECT_EQ(reader.getError(), 0);
}

TEST(IndexedArchiveWrite, NullIsTagZero) {
    FMemoryStream stream;
    FIndexedObjectArchive archive(&stream, true);
    ASSERT_TRUE(archive.writeObject(nullptr, true));
    EXPECT_EQ(idxContent(stream), IdxBytes().i32(0).data);
    EXPECT_EQ(archive.getNextIndex(), 1);
}

TEST(IndexedArchiveWrite, FailedObjectWriteIsReported) {
    CmRef<IdxTestBroken> broken(new IdxTestBroken);
    broken->writeSucceeds = false;
    FMemoryStream stream;
    FIndexedObjectArchive archive(&stream, true);
    EXPECT_FALSE(archive.writeObject(broken.get(), true));
    EXPECT_EQ(archive.getError(), kArchiveReadFailed);
}

TEST(IndexedArchiveWrite, BigEndianNumbers) {
    CmRef<IdxTestLeaf> leaf(new IdxTestLeaf(0x01020304));
    FMemoryStream stream;
    stream.byteOrder = 1;
    FIndexedObjectArchive archive(&stream, true);
    ASSERT_TRUE(archive.writeObject(leaf.get(), true));
    ASSERT_TRUE(archive.writeObject(leaf.get(), true));
    const std::vector<std::uint8_t> expected = {
        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 12, 'I', 'd', 'x', 'T', 'e', 's', 't',
        'L',  'e',  'a',  'f',  0, 0, 2, 1,  2,   3,   4,   0,   0,   0,   2};
    EXPECT_EQ(idxContent(stream), expected);
}

TEST(IndexedArchiveWrite, ClassHeaderAloneRoundTrip) {
    FMemoryStream stream;
    FIndexedObjectArchive archive(&stream, true);
    ASSERT_TRUE(archive.writeClassHeader(&IdxTestLeaf::classRecord));
    ASSERT_TRUE(archive.writeClassHeader(&IdxTestLeaf::classRecord));
    EXPECT_FALSE(archive.writeClass(nullptr));
    IdxBytes expected;
    expected.newClass("IdxTestLeaf", 2).knownClass(1);
    EXPECT_EQ(idxContent(stream), expected.data);

    stream.rewind();
    FIndexedObjectArchive reader(&stream, false);
    EXPECT_EQ(reader.readClassHeader(), &IdxTestLeaf::classRecord);
    EXPECT_EQ(reader.readClass(), &IdxTestLeaf::classRecord);
    EXPECT_EQ(reader.getError(), 0);
    EXPECT_EQ(reader.readClass(), nullptr);  // the stream has ended
    EXPECT_EQ(reader.getError(), kArchiveReadFailed);
}

// ---- Reading ----------------------------------------------------------------------------------

TEST(IndexedArchiveRead, SharedObjectComesBackTwiceWithAnAddedReference) {
    IdxReader reader(idxSharedLeafStream());
    CmRef<CmObject> root(reader.archive.readRoot(nullptr));
    auto* pair = idxAs<IdxTestPair>(root, "IdxTestPair");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->tag, 7);
    ASSERT_EQ(pair->first.get(), pair->second.get());
    auto* leaf = idxAs<IdxTestLeaf>(pair->first, "IdxTestLeaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->value, 42);
    EXPECT_EQ(leaf->versionSeen, 2);
    EXPECT_EQ(leaf->getRefCount(), 3);  // two members and the archive
    EXPECT_EQ(reader.archive.getVersion(), 0);
    EXPECT_EQ(reader.archive.getEntryCount(), 5);
    EXPECT_EQ(reader.archive.getError(), 0);
}

TEST(IndexedArchiveRead, NullGivesNullWithoutError) {
    IdxReader reader(IdxBytes().i32(0));
    EXPECT_EQ(reader.archive.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.archive.getError(), 0);
}

TEST(IndexedArchiveRead, ReadObjectsOutliveTheCallersReferences) {
    IdxBytes bytes;
    bytes.newClass("IdxTestLeaf", 2).i32(9);
    bytes.i32(2).i32(2);
    IdxReader reader(bytes);
    CmObject* first = reader.archive.readObject(nullptr);
    ASSERT_NE(first, nullptr);
    first->releaseCount();  // the caller lets go at once
    CmRef<CmObject> again(reader.archive.readObject("IdxTestLeaf"));
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(idxLeafValue(again), 9);
}

TEST(IndexedArchiveRead, WrongClassOfBackReferenceGivesWrongClassAndNoReference) {
    IdxBytes bytes;
    bytes.newClass("IdxTestPair", 0).i16(0).i32(0).i32(0);  // pair number 2
    bytes.newClass("IdxTestHolder", 0).i32(2);              // its member refers to the pair
    IdxReader reader(bytes);
    CmRef<CmObject> pair(reader.archive.readObject(nullptr));
    ASSERT_TRUE(pair);
    CmRef<CmObject> holder(reader.archive.readObject(nullptr));
    ASSERT_NE(idxAs<IdxTestHolder>(holder, "IdxTestHolder"), nullptr);
    EXPECT_FALSE(idxAs<IdxTestHolder>(holder, "IdxTestHolder")->member);
    EXPECT_EQ(reader.archive.getError(), kArchiveWrongClass);
    EXPECT_EQ(pair->getRefCount(), 2);  // ours and the archive's
}

TEST(IndexedArchiveRead, WrongClassConstructsNothing) {
    IdxBytes bytes;
    bytes.newClass("IdxTestPair", 0).i16(0).i32(0).i32(0);
    IdxReader reader(bytes);
    const int pairsBefore = IdxTestPair::made;
    EXPECT_EQ(reader.archive.readObject("IdxTestLeaf"), nullptr);
    EXPECT_EQ(reader.archive.getError(), kArchiveWrongClass);
    EXPECT_EQ(IdxTestPair::made, pairsBefore);
}

TEST(IndexedArchiveRead, RequiredBaseClassIsAccepted) {
    IdxReader reader(idxSharedLeafStream());
    CmRef<CmObject> root(reader.archive.readObject("CmObject"));
    EXPECT_NE(idxAs<IdxTestPair>(root, "IdxTestPair"), nullptr);
    EXPECT_EQ(reader.archive.getError(), 0);
}

TEST(IndexedArchiveRead, FailedReadIsDestroyedAndLaterBackReferencesRefused) {
    IdxBytes bytes;
    bytes.newClass("IdxTestLeaf", 2).i32(1);    // leaf number 2
    bytes.newClass("IdxTestBroken", 0).i32(0);  // broken number 4
    bytes.i32(2);                               // a valid back-reference, read after the failure
    IdxReader reader(bytes);
    CmRef<CmObject> leaf(reader.archive.readObject(nullptr));
    ASSERT_TRUE(leaf);
    EXPECT_EQ(reader.archive.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.archive.getError(), kArchiveObjectReadFailed);
    EXPECT_EQ(reader.archive.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.archive.getError(), kArchiveObjectReadFailed);
    EXPECT_EQ(leaf->getRefCount(), 2);
}

TEST(IndexedArchiveRead, EntryTableGrowsByItsStep) {
    for (const std::int32_t leaves : {4094, 4095}) {
        SCOPED_TRACE(leaves);
        FMemoryStream stream;
        std::vector<CmRef<IdxTestLeaf>> written;
        {
            FIndexedObjectArchive writer(&stream, true);
            for (std::int32_t i = 0; i < leaves; ++i) {
                written.emplace_back(new IdxTestLeaf(i));
                writer.writeObject(written.back().get(), true);
            }
        }
        stream.rewind();
        FIndexedObjectArchive reader(&stream, false);
        EXPECT_EQ(reader.getEntryCapacity(), 4096);
        for (std::int32_t i = 0; i < leaves; ++i) {
            CmRef<CmObject> leaf(reader.readObject(nullptr));
            ASSERT_EQ(idxLeafValue(leaf), i);
        }
        EXPECT_EQ(reader.getEntryCount(), 2 + leaves);
        EXPECT_EQ(reader.getEntryCapacity(), leaves + 2 > 4096 ? 8192 : 4096);
        EXPECT_EQ(reader.getError(), 0);
    }
}

TEST(IndexedArchiveRead, NestingDeeperThanTheLimitFails) {
    for (const std::int32_t depth :
         {FIndexedObjectArchive::kMaxNesting, FIndexedObjectArchive::kMaxNesting + 1}) {
        SCOPED_TRACE(depth);
        CmRef<IdxTestPair> chain(new IdxTestPair(0, nullptr, nullptr));
        for (std::int32_t i = 1; i < depth; ++i) {
            chain = CmRef<IdxTestPair>(
                new IdxTestPair(static_cast<std::int16_t>(i), chain.get(), nullptr));
        }
        FMemoryStream stream;
        {
            FIndexedObjectArchive writer(&stream, true);
            ASSERT_TRUE(writer.writeObject(chain.get(), true));
        }
        chain.reset();
        stream.rewind();
        FIndexedObjectArchive reader(&stream, false);
        CmRef<CmObject> root(reader.readObject(nullptr));
        if (depth <= FIndexedObjectArchive::kMaxNesting) {
            EXPECT_TRUE(root);
            EXPECT_EQ(reader.getError(), 0);
        } else {
            EXPECT_EQ(reader.getError(), kArchiveReadFailed);
        }
    }
}

// Each malformed stream gives null and the expected error on the first read.
TEST(IndexedArchiveRead, MalformedStreamsFail) {
    struct Case {
        const char* label;
        IdxBytes bytes;
        std::int32_t error;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", IdxBytes(), kArchiveReadFailed});
    cases.push_back({"tag cut short", IdxBytes().i16(5), kArchiveReadFailed});
    cases.push_back(
        {"unknown class", IdxBytes().newClass("IdxTestNoSuchClass", 0).i32(1), kArchiveReadFailed});
    cases.push_back({"no class name", IdxBytes().newClass("", 0).i32(1), kArchiveReadFailed});
    cases.push_back({"abstract class", IdxBytes().newClass("CmContainer", 0), kArchiveReadFailed});
    {
        IdxBytes longName;
        longName.i32(-1).i32(2000);
        longName.data.insert(longName.data.end(), 1999, 'A');
        longName.data.push_back(0);
        longName.i16(0);
        cases.push_back({"class name over 1 KB", longName, kArchiveReadFailed});
    }
    cases.push_back({"name cut short", IdxBytes().i32(-1).i32(12).i32(0), kArchiveReadFailed});
    cases.push_back({"version missing",
                     [] {
                         IdxBytes b;
                         b.newClass("IdxTestLeaf", 0);
                         b.data.resize(b.data.size() - 2);
                         return b;
                     }(),
                     kArchiveReadFailed});
    cases.push_back(
        {"class number of nothing", IdxBytes().knownClass(7).i32(1), kArchiveReadFailed});
    cases.push_back(
        {"class number 0 (the empty entry)", IdxBytes().knownClass(0).i32(1), kArchiveReadFailed});
    cases.push_back({"back-reference past the table", IdxBytes().i32(1), kArchiveReadFailed});
    cases.push_back(
        {"back-reference far past the table", IdxBytes().i32(INT32_MAX), kArchiveReadFailed});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        IdxReader reader(c.bytes);
        EXPECT_EQ(reader.archive.readObject(nullptr), nullptr);
        EXPECT_EQ(reader.archive.getError(), c.error);
    }
}

// References into entries that hold no object, after a valid start.
TEST(IndexedArchiveRead, BackReferencesToEmptyEntriesFail) {
    struct Case {
        const char* label;
        IdxBytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"to a class", IdxBytes().newClass("IdxTestLeaf", 2).i32(3).i32(1)});
    cases.push_back({"class number of an object",
                     IdxBytes().newClass("IdxTestLeaf", 2).i32(3).knownClass(2).i32(1)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        IdxReader reader(c.bytes);
        CmRef<CmObject> first(reader.archive.readObject(nullptr));
        ASSERT_EQ(idxLeafValue(first), 3);
        EXPECT_EQ(reader.archive.readObject(nullptr), nullptr);
        EXPECT_EQ(reader.archive.getError(), kArchiveReadFailed);
    }
}

TEST(IndexedArchiveRead, EveryTruncationEndsWithoutCrash) {
    CmRef<IdxTestLeaf> leaf(new IdxTestLeaf(42));
    CmRef<IdxTestPair> inner(new IdxTestPair(1, leaf.get(), nullptr));
    CmRef<IdxTestPair> pair(new IdxTestPair(7, inner.get(), leaf.get()));
    FMemoryStream written;
    {
        FIndexedObjectArchive writer(&written, true);
        ASSERT_TRUE(writer.writeObject(pair.get(), true));
    }
    const auto full = idxContent(written);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        IdxBytes bytes;
        bytes.data.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        IdxReader reader(bytes);
        CmRef<CmObject> root(reader.archive.readObject(nullptr));
        // A short read fails; the pair's own read passes its members' failures on.
        EXPECT_NE(reader.archive.getError(), 0);
    }
}

}  // namespace
