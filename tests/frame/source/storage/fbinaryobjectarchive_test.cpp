#include "frame/source/storage/fbinaryobjectarchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/allocationcap.h"
#include "tests/support/expandingstream.h"

using Krelthorn::int32;
using Krelthorn::int64;

// ---- Test classes (global: the class system registers them by name) ----------------------------

// Two plain fields.
class ArcTestPoint : public CmObject {
    CM_DECLARE_CLASS(ArcTestPoint, CmObject)
public:
    ArcTestPoint() = default;
    ArcTestPoint(int32 px, int32 py) : x(px), y(py) {}
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(x) && archive.getStream()->writeInt32(y);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return archive.getStream()->readInt32(x) && archive.getStream()->readInt32(y);
    }
    int32 x = 0;
    int32 y = 0;
};
CM_DEFINE_CLASS(ArcTestPoint, CmObject);

// A chain of classes: ArcTestLeaf -> ArcTestMiddle -> ArcTestBase -> CmObject, and
// ArcTestSibling -> ArcTestBase.
class ArcTestBase : public CmObject {
    CM_DECLARE_CLASS(ArcTestBase, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(value);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return archive.getStream()->readInt32(value);
    }
    int32 value = 0;
};
CM_DEFINE_CLASS(ArcTestBase, CmObject);

class ArcTestMiddle : public ArcTestBase {
    CM_DECLARE_CLASS(ArcTestMiddle, ArcTestBase)
};
CM_DEFINE_CLASS(ArcTestMiddle, ArcTestBase);

class ArcTestLeaf : public ArcTestMiddle {
    CM_DECLARE_CLASS(ArcTestLeaf, ArcTestMiddle)
};
CM_DEFINE_CLASS(ArcTestLeaf, ArcTestMiddle);

class ArcTestSibling : public ArcTestBase {
    CM_DECLARE_CLASS(ArcTestSibling, ArcTestBase)
};
CM_DEFINE_CLASS(ArcTestSibling, ArcTestBase);

// Registered without a create function.
class ArcTestAbstract : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(ArcTestAbstract, CmObject)
};
CM_DEFINE_ABSTRACT_CLASS(ArcTestAbstract, CmObject);

// Counts constructions and destructions, so tests can see what was made and freed.
class ArcTestCounted : public CmObject {
    CM_DECLARE_CLASS(ArcTestCounted, CmObject)
public:
    ArcTestCounted() { ++created; }
    ArcTestCounted(const ArcTestCounted& other) : CmObject(other), value(other.value) { ++created; }
    ~ArcTestCounted() override { ++destroyed; }
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(value);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return archive.getStream()->readInt32(value);
    }
    int32 value = 0;
    static int created;
    static int destroyed;
};
int ArcTestCounted::created = 0;
int ArcTestCounted::destroyed = 0;
CM_DEFINE_CLASS(ArcTestCounted, CmObject);

// Class version 7; remembers the version the archive reported while it read.
class ArcTestVersioned : public CmObject {
    CM_DECLARE_CLASS(ArcTestVersioned, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(value);
    }
    bool readBinary(FBinaryArchive& archive) override {
        seenVersion = archive.getVersion();
        return archive.getStream()->readInt32(value);
    }
    int32 value = 0;
    int32 seenVersion = -1;
};
CmClassRecord ArcTestVersioned::classRecord(
    "ArcTestVersioned", &CmObject::classRecord, []() -> CmObject* { return new ArcTestVersioned; },
    static_cast<std::uint16_t>(sizeof(ArcTestVersioned)), 7);

// Writes three values and reads only the first.
class ArcTestSkimmer : public CmObject {
    CM_DECLARE_CLASS(ArcTestSkimmer, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        FStream* s = archive.getStream();
        return s->writeInt32(1) && s->writeInt32(2) && s->writeInt32(3);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return archive.getStream()->readInt32(first);
    }
    int32 first = 0;
};
CM_DEFINE_CLASS(ArcTestSkimmer, CmObject);

// Writes one value and reads three, running into whatever follows.
class ArcTestGreedy : public CmObject {
    CM_DECLARE_CLASS(ArcTestGreedy, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(first);
    }
    bool readBinary(FBinaryArchive& archive) override {
        int32 ignored = 0;
        FStream* s = archive.getStream();
        s->readInt32(first);
        s->readInt32(ignored);
        s->readInt32(ignored);
        return true;
    }
    int32 first = 0;
};
CM_DEFINE_CLASS(ArcTestGreedy, CmObject);

// Its read fails after one value; its write fails when asked to.
class ArcTestFailing : public CmObject {
    CM_DECLARE_CLASS(ArcTestFailing, CmObject)
public:
    ArcTestFailing() { ++created; }
    ArcTestFailing(const ArcTestFailing& other) : CmObject(other) { ++created; }
    ~ArcTestFailing() override { ++destroyed; }
    bool writeBinary(FBinaryArchive& archive) override {
        return !failWrite && archive.getStream()->writeInt32(5) &&
               archive.getStream()->writeInt32(6);
    }
    bool readBinary(FBinaryArchive& archive) override {
        int32 value = 0;
        archive.getStream()->readInt32(value);
        return false;
    }
    bool failWrite = false;
    static int created;
    static int destroyed;
};
int ArcTestFailing::created = 0;
int ArcTestFailing::destroyed = 0;
CM_DEFINE_CLASS(ArcTestFailing, CmObject);

// Holds one member object; reading tolerates a member that fails, so the outermost
// read shows the error of the innermost one.
class ArcTestNest : public CmObject {
    CM_DECLARE_CLASS(ArcTestNest, CmObject)
public:
    ArcTestNest() = default;
    ArcTestNest(const ArcTestNest& other) : CmObject(other), child(other.child) {
        if (child) child->addRefCount();
    }
    ~ArcTestNest() override {
        if (child) child->releaseCount();
    }
    bool writeBinary(FBinaryArchive& archive) override { return archive.writeObject(child); }
    bool readBinary(FBinaryArchive& archive) override {
        if (child) child->releaseCount();
        child = archive.readObject(nullptr);
        return true;
    }
    CmObject* child = nullptr;
};
CM_DEFINE_CLASS(ArcTestNest, CmObject);

namespace {

// ---- Fixture bytes ------------------------------------------------------------------------------

// Builds the stored form by hand, in either byte order.
class ArcTestBytes {
public:
    explicit ArcTestBytes(bool bigEndian) : big(bigEndian) {}

    ArcTestBytes& i32(std::int64_t value) {
        const auto v = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    ArcTestBytes& u16(std::uint16_t value) {
        bytes.push_back(static_cast<std::uint8_t>(big ? value >> 8 : value));
        bytes.push_back(static_cast<std::uint8_t>(big ? value : value >> 8));
        return *this;
    }
    ArcTestBytes& text(const char* name) {
        const auto length = static_cast<std::int64_t>(std::strlen(name) + 1);
        i32(length);
        bytes.insert(bytes.end(), name, name + length);
        return *this;
    }
    ArcTestBytes& ancestor(const char* name, std::uint16_t version = 0) {
        return i32(-2).text(name).u16(version);
    }
    ArcTestBytes& record(const char* name, std::uint16_t version = 0) {
        return i32(-1).text(name).u16(version);
    }
    ArcTestBytes& classRef(std::int64_t offset) { return i32(0x80000000LL | offset); }
    ArcTestBytes& raw(std::size_t count, std::uint8_t value) {
        bytes.insert(bytes.end(), count, value);
        return *this;
    }
    std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }

    std::vector<std::uint8_t> bytes;

private:
    bool big;
};

std::vector<std::uint8_t> arcTestContent(const FMemoryStream& stream) {
    const auto* data = static_cast<const std::uint8_t*>(stream.getData());
    return data ? std::vector<std::uint8_t>(data, data + stream.getSize())
                : std::vector<std::uint8_t>();
}

// A stream over a copy of the fixture, positioned at 0, in the fixture's byte order.
void arcTestLoad(FMemoryStream& stream, const ArcTestBytes& fixture, bool bigEndian) {
    stream.byteOrder = bigEndian ? 1 : 0;
    stream.writeRaw(fixture.bytes.data(), fixture.size());
    stream.rewind();
}

// Size of "-2/-1, name, version" for a name.
std::int64_t arcTestRecordSize(const char* name) {
    return 4 + 4 + static_cast<std::int64_t>(std::strlen(name) + 1) + 2;
}

}  // namespace

// Parameter: the stream's byte order is most significant byte first.
class ArcTestByteOrder : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(BothOrders, ArcTestByteOrder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

// ---- Writing ------------------------------------------------------------------------------------

TEST_P(ArcTestByteOrder, SharedObjectIsWrittenOnceThenAsOffsetOfItsSizeField) {
    const bool big = GetParam();
    FMemoryStream stream;
    stream.byteOrder = big ? 1 : 0;
    CmRef<ArcTestPoint> point(new ArcTestPoint(0x11223344, -2));
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(point.get()));
        ASSERT_TRUE(archive.writeObject(point.get(), true));
        EXPECT_EQ(archive.getError(), kArchiveOk);
    }
    ArcTestBytes expected(big);
    expected.ancestor("CmObject").record("ArcTestPoint");
    const std::int64_t sizeField = expected.size();
    expected.i32(8).i32(0x11223344).i32(-2).i32(sizeField);
    EXPECT_EQ(sizeField, arcTestRecordSize("CmObject") + arcTestRecordSize("ArcTestPoint"));
    EXPECT_EQ(arcTestContent(stream), expected.bytes);

    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> first(reader.readObject("ArcTestPoint"));
    CmRef<CmObject> second(reader.readObject("ArcTestPoint"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(reader.getError(), kArchiveOk);
    auto* read = static_cast<ArcTestPoint*>(first.get());
    EXPECT_EQ(read->x, 0x11223344);
    EXPECT_EQ(read->y, -2);
    // Two for the caller, one the reader holds until it goes.
    EXPECT_EQ(first->getRefCount(), 3);
    EXPECT_EQ(stream.tell(), stream.getSize());
}

TEST_P(ArcTestByteOrder, SecondObjectOfAClassRefersToTheFirstClassRecord) {
    const bool big = GetParam();
    FMemoryStream stream;
    stream.byteOrder = big ? 1 : 0;
    CmRef<ArcTestPoint> a(new ArcTestPoint(1, 2));
    CmRef<ArcTestPoint> b(new ArcTestPoint(3, 4));
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(a.get()));
        ASSERT_TRUE(archive.writeObject(b.get()));
    }
    ArcTestBytes expected(big);
    expected.ancestor("CmObject");
    const std::int64_t pointRecord = expected.size();
    expected.record("ArcTestPoint").i32(8).i32(1).i32(2);
    expected.classRef(pointRecord).i32(8).i32(3).i32(4);
    EXPECT_EQ(arcTestContent(stream), expected.bytes);

    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> first(reader.readObject("ArcTestPoint"));
    CmRef<CmObject> second(reader.readObject("ArcTestPoint"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(static_cast<ArcTestPoint*>(second.get())->x, 3);
    EXPECT_EQ(static_cast<ArcTestPoint*>(second.get())->y, 4);
}

TEST(FBinaryObjectArchive, AncestorsNotMetBeforeAreWrittenNearestFirst) {
    FMemoryStream stream;
    CmRef<ArcTestLeaf> leaf(new ArcTestLeaf);
    leaf->value = 10;
    CmRef<ArcTestMiddle> middle(new ArcTestMiddle);
    middle->value = 20;
    CmRef<ArcTestSibling> sibling(new ArcTestSibling);
    sibling->value = 30;
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(leaf.get()));
        ASSERT_TRUE(archive.writeObject(middle.get()));
        ASSERT_TRUE(archive.writeObject(sibling.get()));
    }
    ArcTestBytes expected(false);
    expected.ancestor("ArcTestMiddle");  // at 0
    const std::int64_t baseRecord = expected.size();
    expected.ancestor("ArcTestBase").ancestor("CmObject").record("ArcTestLeaf").i32(4).i32(10);
    // A class met as an ancestor is referred to by its -2 record.
    expected.classRef(0).i32(4).i32(20);
    // Only the class itself: its parent is known.
    expected.record("ArcTestSibling").i32(4).i32(30);
    EXPECT_EQ(arcTestContent(stream), expected.bytes);
    EXPECT_EQ(baseRecord, arcTestRecordSize("ArcTestMiddle"));

    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> readLeaf(reader.readObject("ArcTestBase"));
    CmRef<CmObject> readMiddle(reader.readObject("ArcTestMiddle"));
    CmRef<CmObject> readSibling(reader.readObject(nullptr));
    ASSERT_TRUE(readLeaf && readMiddle && readSibling);
    EXPECT_TRUE(readLeaf->isTypeOf("ArcTestLeaf"));
    EXPECT_TRUE(readMiddle->isTypeOf("ArcTestMiddle"));
    EXPECT_EQ(static_cast<ArcTestBase*>(readMiddle.get())->value, 20);
    EXPECT_TRUE(readSibling->isTypeOf("ArcTestSibling"));
    EXPECT_EQ(reader.getError(), kArchiveOk);
}

TEST_P(ArcTestByteOrder, NullObjectIsTheMarkerZeroAndReadsBackWithoutError) {
    const bool big = GetParam();
    FMemoryStream stream;
    stream.byteOrder = big ? 1 : 0;
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(nullptr));
    }
    EXPECT_EQ(arcTestContent(stream), ArcTestBytes(big).i32(0).bytes);
    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    EXPECT_EQ(reader.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.getError(), kArchiveOk);
    EXPECT_EQ(stream.tell(), 4);
}

TEST(FBinaryObjectArchive, UnsharedObjectIsWrittenInFullEachTime) {
    FMemoryStream stream;
    CmRef<ArcTestPoint> point(new ArcTestPoint(7, 8));
    FBinaryObjectArchive archive(&stream, true);
    ASSERT_TRUE(archive.writeObject(point.get(), false));
    const std::int64_t once = stream.tell();
    ASSERT_TRUE(archive.writeObject(point.get(), false));
    // The class is referred to, the object written again in full.
    EXPECT_EQ(stream.tell() - once, 4 + 4 + 8);
}

TEST(FBinaryObjectArchive, ArchiveMadeAtPosition12CountsOffsetsFrom12) {
    FMemoryStream stream;
    ArcTestBytes prefix(false);
    prefix.raw(12, 0xEE);
    stream.writeRaw(prefix.bytes.data(), prefix.size());
    CmRef<ArcTestPoint> a(new ArcTestPoint(1, 2));
    CmRef<ArcTestPoint> b(new ArcTestPoint(3, 4));
    {
        FBinaryObjectArchive archive(&stream, true);
        EXPECT_EQ(archive.getBase(), 12);
        ASSERT_TRUE(archive.writeObject(a.get()));
        ASSERT_TRUE(archive.writeObject(b.get()));
        ASSERT_TRUE(archive.writeObject(a.get()));
    }
    ArcTestBytes expected(false);
    expected.raw(12, 0xEE).ancestor("CmObject");
    const std::int64_t pointRecord = expected.size() - 12;
    expected.record("ArcTestPoint");
    const std::int64_t sizeField = expected.size() - 12;
    expected.i32(8).i32(1).i32(2);
    expected.classRef(pointRecord).i32(8).i32(3).i32(4);
    expected.i32(sizeField);
    EXPECT_EQ(arcTestContent(stream), expected.bytes);

    stream.seek(12, Krelthorn::IBStream::kSeekSet);
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> first(reader.readObject(nullptr));
    CmRef<CmObject> second(reader.readObject(nullptr));
    CmRef<CmObject> third(reader.readObject(nullptr));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.get(), third.get());
    EXPECT_EQ(static_cast<ArcTestPoint*>(second.get())->x, 3);
    EXPECT_EQ(reader.getError(), kArchiveOk);
}

TEST(FBinaryObjectArchive, FailedObjectWriteSetsErrorAndStopsTheArchive) {
    FMemoryStream stream;
    CmRef<ArcTestFailing> failing(new ArcTestFailing);
    failing->failWrite = true;
    CmRef<ArcTestPoint> point(new ArcTestPoint);
    FBinaryObjectArchive archive(&stream, true);
    EXPECT_FALSE(archive.writeObject(failing.get()));
    EXPECT_EQ(archive.getError(), kArchiveReadFailed);
    const std::int64_t position = stream.tell();
    EXPECT_FALSE(archive.writeObject(point.get()));
    EXPECT_FALSE(archive.writeObject(nullptr));
    EXPECT_EQ(stream.tell(), position);
}

TEST(FBinaryObjectArchive, StreamThatBecomesInvalidGivesMinus99) {
    std::uint8_t block[16] = {};
    FMemoryStream stream(block, sizeof block);
    CmRef<ArcTestPoint> point(new ArcTestPoint(1, 2));
    FBinaryObjectArchive archive(&stream, true);
    EXPECT_FALSE(archive.writeObject(point.get()));
    EXPECT_EQ(archive.getError(), kArchiveStreamInvalid);
    EXPECT_FALSE(archive.writeObject(nullptr));

    // The same when an owning stream cannot grow.
    {
        FMemoryStream owning;
        FBinaryObjectArchive grower(&owning, true);
        FMemoryStream::failNextAllocations(1);
        EXPECT_FALSE(grower.writeObject(point.get()));
        FMemoryStream::failNextAllocations(0);
        EXPECT_EQ(grower.getError(), kArchiveStreamInvalid);
    }

    // A reader over a stream that fails reports it too.
    std::uint8_t zeros[8] = {};
    FMemoryStream lent(zeros, sizeof zeros);
    FBinaryObjectArchive reader(&lent, false);
    lent.setSize(1000);  // a lent block cannot grow: the stream fails
    EXPECT_EQ(reader.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.getError(), kArchiveStreamInvalid);
}

TEST(FBinaryObjectArchive, EachDirectionRefusesTheOther) {
    FMemoryStream stream;
    CmRef<ArcTestPoint> point(new ArcTestPoint);
    {
        FBinaryObjectArchive reader(&stream, false);
        EXPECT_FALSE(reader.writeObject(point.get()));
        EXPECT_FALSE(reader.writeClassHeader(&ArcTestPoint::classRecord));
    }
    EXPECT_EQ(stream.getSize(), 0);
    FBinaryObjectArchive writer(&stream, true);
    ASSERT_TRUE(writer.writeObject(point.get()));
    stream.rewind();
    EXPECT_EQ(writer.readObject(nullptr), nullptr);
    EXPECT_EQ(writer.readClassHeader(), nullptr);
    EXPECT_FALSE(writer.keepReference(point.get()));
    EXPECT_EQ(writer.getClassVersion("ArcTestPoint"), 0);
    EXPECT_EQ(stream.tell(), 0);
}

// ---- Reading ------------------------------------------------------------------------------------

TEST_P(ArcTestByteOrder, UnknownClassReadsAsNoObjectAndIsSkipped) {
    const bool big = GetParam();
    ArcTestBytes fixture(big);
    fixture.record("ArcTestNoSuchClass").i32(8).i32(1).i32(2);
    const std::int64_t afterFirst = fixture.size();
    fixture.classRef(0).i32(4).i32(9);
    const std::int64_t afterSecond = fixture.size();
    fixture.ancestor("CmObject").record("ArcTestPoint").i32(8).i32(5).i32(6);
    FMemoryStream stream;
    arcTestLoad(stream, fixture, big);

    FBinaryObjectArchive reader(&stream, false);
    EXPECT_EQ(reader.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.getError(), kArchiveOk);
    EXPECT_EQ(stream.tell(), afterFirst);
    EXPECT_EQ(reader.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.getError(), kArchiveOk);
    EXPECT_EQ(stream.tell(), afterSecond);
    CmRef<CmObject> point(reader.readObject("ArcTestPoint"));
    ASSERT_TRUE(point);
    EXPECT_EQ(static_cast<ArcTestPoint*>(point.get())->y, 6);
}

TEST(FBinaryObjectArchive, ClassRecordInsideSkippedDataIsFoundByItsOffset) {
    // An unknown object whose data holds the first object of a class (as an ancestor or
    // as the class itself); a later object refers to that record, which the reader
    // never passed. A known class is used, an unknown one skipped without error.
    struct Case {
        std::int32_t marker;
        const char* innerClass;
        bool known;
    };
    const Case cases[] = {
        {-1, "ArcTestPoint", true},
        {-2, "ArcTestPoint", true},
        {-1, "ArcTestAlsoMissing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.innerClass) + " " + std::to_string(c.marker));
        ArcTestBytes fixture(false);
        fixture.record("ArcTestNoSuchClass");
        const std::int64_t innerRecord = fixture.size() + 4;
        ArcTestBytes inner(false);
        inner.i32(c.marker).text(c.innerClass).u16(0).i32(0).i32(0);
        fixture.i32(inner.size());
        fixture.bytes.insert(fixture.bytes.end(), inner.bytes.begin(), inner.bytes.end());
        fixture.classRef(innerRecord).i32(8).i32(3).i32(4);
        fixture.i32(0);
        FMemoryStream stream;
        arcTestLoad(stream, fixture, false);

        FBinaryObjectArchive reader(&stream, false);
        EXPECT_EQ(reader.readObject(nullptr), nullptr);
        EXPECT_EQ(reader.getError(), kArchiveOk);
        CmRef<CmObject> object(reader.readObject(nullptr));
        EXPECT_EQ(reader.getError(), kArchiveOk);
        EXPECT_EQ(stream.tell(), stream.getSize() - 4);
        if (c.known) {
            ASSERT_TRUE(object);
            EXPECT_EQ(static_cast<ArcTestPoint*>(object.get())->x, 3);
        } else {
            EXPECT_FALSE(object);
        }
    }
}

TEST(FBinaryObjectArchive, ClassThatCannotBeCreatedGivesMinus98AndIsSkipped) {
    ArcTestBytes fixture(false);
    fixture.record("ArcTestAbstract").i32(4).i32(123);
    fixture.ancestor("CmObject").record("ArcTestPoint").i32(8).i32(5).i32(6);
    FMemoryStream stream;
    arcTestLoad(stream, fixture, false);
    FBinaryObjectArchive reader(&stream, false);
    EXPECT_EQ(reader.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.getError(), kArchiveReadFailed);
    EXPECT_EQ(stream.tell(), arcTestRecordSize("ArcTestAbstract") + 8);
    reader.setError(kArchiveOk);
    CmRef<CmObject> point(reader.readObject("ArcTestPoint"));
    ASSERT_TRUE(point);
    EXPECT_EQ(static_cast<ArcTestPoint*>(point.get())->x, 5);
}

TEST(FBinaryObjectArchive, ExpectedClassMismatchOfAFullObjectReleasesItAndSkipsItsData) {
    FMemoryStream stream;
    CmRef<ArcTestCounted> counted(new ArcTestCounted);
    CmRef<ArcTestPoint> point(new ArcTestPoint(4, 5));
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(counted.get()));
        ASSERT_TRUE(archive.writeObject(point.get()));
    }
    stream.rewind();
    const int createdBefore = ArcTestCounted::created;
    const int destroyedBefore = ArcTestCounted::destroyed;
    FBinaryObjectArchive reader(&stream, false);
    EXPECT_EQ(reader.readObject("ArcTestPoint"), nullptr);
    EXPECT_EQ(reader.getError(), kArchiveWrongClass);
    EXPECT_EQ(ArcTestCounted::created, createdBefore + 1);
    EXPECT_EQ(ArcTestCounted::destroyed, destroyedBefore + 1);
    // The stream stands behind the refused object's data.
    reader.setError(kArchiveOk);
    CmRef<CmObject> next(reader.readObject("ArcTestPoint"));
    ASSERT_TRUE(next);
    EXPECT_EQ(static_cast<ArcTestPoint*>(next.get())->y, 5);
}

TEST(FBinaryObjectArchive, ExpectedClassMismatchOfABackReferenceMakesNothing) {
    FMemoryStream stream;
    CmRef<ArcTestCounted> counted(new ArcTestCounted);
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(counted.get()));
        ASSERT_TRUE(archive.writeObject(counted.get()));
    }
    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> first(reader.readObject("ArcTestCounted"));
    ASSERT_TRUE(first);
    const int createdBefore = ArcTestCounted::created;
    const std::int32_t refsBefore = first->getRefCount();
    EXPECT_EQ(reader.readObject("ArcTestPoint"), nullptr);
    EXPECT_EQ(reader.getError(), kArchiveWrongClass);
    EXPECT_EQ(ArcTestCounted::created, createdBefore);
    EXPECT_EQ(first->getRefCount(), refsBefore);
}

TEST(FBinaryObjectArchive, ExpectedClassIsAcceptedAlongTheClassChain) {
    FMemoryStream stream;
    CmRef<ArcTestLeaf> leaf(new ArcTestLeaf);
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(leaf.get()));
        ASSERT_TRUE(archive.writeObject(leaf.get()));
    }
    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> full(reader.readObject("ArcTestMiddle"));
    CmRef<CmObject> shared(reader.readObject("CmObject"));
    EXPECT_TRUE(full);
    EXPECT_EQ(full.get(), shared.get());
    EXPECT_EQ(reader.getError(), kArchiveOk);
}

TEST(FBinaryObjectArchive, StreamResumesBehindAnObjectThatReadTooLittleOrTooMuch) {
    FMemoryStream stream;
    CmRef<ArcTestSkimmer> skimmer(new ArcTestSkimmer);
    CmRef<ArcTestGreedy> greedy(new ArcTestGreedy);
    greedy->first = 77;
    CmRef<ArcTestPoint> point(new ArcTestPoint(8, 9));
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(skimmer.get()));
        ASSERT_TRUE(archive.writeObject(greedy.get()));
        ASSERT_TRUE(archive.writeObject(point.get()));
    }
    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> readSkimmer(reader.readObject("ArcTestSkimmer"));
    CmRef<CmObject> readGreedy(reader.readObject("ArcTestGreedy"));
    CmRef<CmObject> readPoint(reader.readObject("ArcTestPoint"));
    ASSERT_TRUE(readSkimmer && readGreedy && readPoint);
    EXPECT_EQ(static_cast<ArcTestSkimmer*>(readSkimmer.get())->first, 1);
    EXPECT_EQ(static_cast<ArcTestGreedy*>(readGreedy.get())->first, 77);
    EXPECT_EQ(static_cast<ArcTestPoint*>(readPoint.get())->x, 8);
    EXPECT_EQ(reader.getError(), kArchiveOk);
}

TEST(FBinaryObjectArchive, ObjectWhoseReadFailsGivesMinus97AndIsDiscarded) {
    FMemoryStream stream;
    CmRef<ArcTestFailing> failing(new ArcTestFailing);
    CmRef<ArcTestPoint> point(new ArcTestPoint(1, 2));
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(failing.get()));
        ASSERT_TRUE(archive.writeObject(point.get()));
        ASSERT_TRUE(archive.writeObject(failing.get()));
    }
    stream.rewind();
    const int createdBefore = ArcTestFailing::created;
    const int destroyedBefore = ArcTestFailing::destroyed;
    {
        FBinaryObjectArchive reader(&stream, false);
        EXPECT_EQ(reader.readObject(nullptr), nullptr);
        EXPECT_EQ(reader.getError(), kArchiveObjectReadFailed);
        // Freed at once, not kept by the reader's table.
        EXPECT_EQ(ArcTestFailing::destroyed, destroyedBefore + 1);
        reader.setError(kArchiveOk);
        CmRef<CmObject> next(reader.readObject("ArcTestPoint"));
        ASSERT_TRUE(next);
        EXPECT_EQ(static_cast<ArcTestPoint*>(next.get())->y, 2);
        // The back-reference to the discarded object names nothing.
        EXPECT_EQ(reader.readObject(nullptr), nullptr);
        EXPECT_EQ(reader.getError(), kArchiveReadFailed);
    }
    EXPECT_EQ(ArcTestFailing::created - createdBefore, 1);
    EXPECT_EQ(ArcTestFailing::destroyed - destroyedBefore, 1);
}

TEST(FBinaryObjectArchive, ReaderKeepsReadObjectsAliveForLaterBackReferences) {
    FMemoryStream stream;
    CmRef<ArcTestCounted> counted(new ArcTestCounted);
    counted->value = 42;
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(counted.get()));
        ASSERT_TRUE(archive.writeObject(counted.get()));
    }
    stream.rewind();
    const int destroyedBefore = ArcTestCounted::destroyed;
    {
        FBinaryObjectArchive reader(&stream, false);
        // The caller drops the object at once; a later reference still reaches it.
        CmObject* first = reader.readObject(nullptr);
        ASSERT_NE(first, nullptr);
        first->releaseCount();
        EXPECT_EQ(ArcTestCounted::destroyed, destroyedBefore);
        CmRef<CmObject> again(reader.readObject("ArcTestCounted"));
        ASSERT_TRUE(again);
        EXPECT_EQ(static_cast<ArcTestCounted*>(again.get())->value, 42);
    }
    EXPECT_EQ(ArcTestCounted::destroyed, destroyedBefore + 1);
}

TEST(FBinaryObjectArchive, KeepReferenceHandsTheReferenceToTheArchive) {
    FMemoryStream stream;
    CmRef<ArcTestCounted> counted(new ArcTestCounted);
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(counted.get()));
        ASSERT_TRUE(archive.writeObject(counted.get(), false));
        ASSERT_TRUE(archive.writeObject(counted.get()));
    }
    stream.rewind();
    const int destroyedBefore = ArcTestCounted::destroyed;
    {
        FBinaryObjectArchive reader(&stream, false);
        CmObject* kept = reader.readObject(nullptr);
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(reader.keepReference(kept));  // our reference is now the archive's
        // An object read without share is not the archive's to keep.
        CmObject* unshared = reader.readObject(nullptr, false);
        ASSERT_NE(unshared, nullptr);
        EXPECT_FALSE(reader.keepReference(unshared));
        unshared->releaseCount();
        EXPECT_FALSE(reader.keepReference(nullptr));
        CmObject* again = reader.readObject(nullptr);
        EXPECT_EQ(again, kept);
        EXPECT_EQ(kept->getRefCount(), 3);
        again->releaseCount();
        EXPECT_EQ(ArcTestCounted::destroyed, destroyedBefore + 1);  // only the unshared one
    }
    EXPECT_EQ(ArcTestCounted::destroyed, destroyedBefore + 2);
}

TEST(FBinaryObjectArchive, ClassVersionIsReportedWhileReadingAndByName) {
    FMemoryStream stream;
    CmRef<ArcTestVersioned> versioned(new ArcTestVersioned);
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(versioned.get()));
    }
    ArcTestBytes expected(false);
    expected.ancestor("CmObject").record("ArcTestVersioned", 7).i32(4).i32(0);
    EXPECT_EQ(arcTestContent(stream), expected.bytes);

    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    EXPECT_EQ(reader.getClassVersion("ArcTestVersioned"), 0);
    CmRef<CmObject> read(reader.readObject(nullptr));
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<ArcTestVersioned*>(read.get())->seenVersion, 7);
    EXPECT_EQ(reader.getVersion(), 0);
    EXPECT_EQ(reader.getClassVersion("ArcTestVersioned"), 7);
    EXPECT_EQ(reader.getClassVersion("CmObject"), 0);
    EXPECT_EQ(reader.getClassVersion("ArcTestPoint"), 0);
}

TEST(FBinaryObjectArchive, StoredVersionWinsOverTheCurrentOne) {
    ArcTestBytes fixture(false);
    fixture.record("ArcTestVersioned", 3).i32(4).i32(12);
    FMemoryStream stream;
    arcTestLoad(stream, fixture, false);
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> read(reader.readObject("ArcTestVersioned"));
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<ArcTestVersioned*>(read.get())->seenVersion, 3);
    EXPECT_EQ(reader.getClassVersion("ArcTestVersioned"), 3);
}

TEST(FBinaryObjectArchive, ClassHeaderGoesAheadOfTheObjectsThatUseIt) {
    FMemoryStream stream;
    CmRef<ArcTestVersioned> versioned(new ArcTestVersioned);
    versioned->value = 99;
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeClassHeader(&ArcTestVersioned::classRecord));
        ASSERT_TRUE(archive.writeObject(versioned.get()));
    }
    ArcTestBytes expected(false);
    expected.ancestor("CmObject");
    const std::int64_t record = expected.size();
    expected.record("ArcTestVersioned", 7).i32(0);
    expected.classRef(record).i32(4).i32(99);
    EXPECT_EQ(arcTestContent(stream), expected.bytes);

    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    EXPECT_EQ(reader.readClassHeader(), &ArcTestVersioned::classRecord);
    EXPECT_EQ(reader.getVersion(), 7);
    EXPECT_EQ(reader.getClassVersion("ArcTestVersioned"), 7);
    CmRef<CmObject> read(reader.readObject("ArcTestVersioned"));
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<ArcTestVersioned*>(read.get())->value, 99);
    EXPECT_EQ(reader.getVersion(), 7);  // restored to what the header set
}

TEST(FBinaryObjectArchive, SharedMemberGraphRoundTrips) {
    FMemoryStream stream;
    CmRef<ArcTestPoint> leaf(new ArcTestPoint(6, 7));
    CmRef<ArcTestNest> left(new ArcTestNest);
    left->child = CmRef<ArcTestPoint>::share(leaf.get()).detach();
    CmRef<ArcTestNest> right(new ArcTestNest);
    right->child = CmRef<ArcTestPoint>::share(leaf.get()).detach();
    {
        FBinaryObjectArchive archive(&stream, true);
        ASSERT_TRUE(archive.writeObject(left.get()));
        ASSERT_TRUE(archive.writeObject(right.get()));
    }
    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> readLeft(reader.readObject("ArcTestNest"));
    CmRef<CmObject> readRight(reader.readObject("ArcTestNest"));
    ASSERT_TRUE(readLeft && readRight);
    CmObject* a = static_cast<ArcTestNest*>(readLeft.get())->child;
    CmObject* b = static_cast<ArcTestNest*>(readRight.get())->child;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<ArcTestPoint*>(a)->y, 7);
    EXPECT_EQ(reader.getError(), kArchiveOk);
}

namespace {

// A chain of `levels` nested objects, the innermost a point.
CmRef<ArcTestNest> arcTestChain(int levels) {
    CmRef<ArcTestNest> outer(new ArcTestNest);
    ArcTestNest* walk = outer.get();
    for (int level = 1; level < levels; ++level) {
        auto* inner = new ArcTestNest;
        walk->child = inner;
        walk = inner;
    }
    walk->child = new ArcTestPoint(1, 1);
    return outer;
}

int arcTestChainDepth(CmObject* object) {
    int depth = 0;
    while (object) {
        ++depth;
        object =
            object->isTypeOf("ArcTestNest") ? static_cast<ArcTestNest*>(object)->child : nullptr;
    }
    return depth;
}

}  // namespace

TEST(FBinaryObjectArchive, NestingDeeperThanTheCapFailsWithMinus98) {
    struct Case {
        int objects;  // nests + the innermost point
        std::int32_t error;
    };
    const Case cases[] = {
        {FBinaryObjectArchive::kMaxReadDepth, kArchiveOk},
        {FBinaryObjectArchive::kMaxReadDepth + 1, kArchiveReadFailed},
        {FBinaryObjectArchive::kMaxReadDepth + 40, kArchiveReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        FMemoryStream stream;
        CmRef<ArcTestNest> chain = arcTestChain(c.objects - 1);
        {
            FBinaryObjectArchive archive(&stream, true);
            ASSERT_TRUE(archive.writeObject(chain.get()));
        }
        stream.rewind();
        FBinaryObjectArchive reader(&stream, false);
        CmRef<CmObject> read(reader.readObject(nullptr));
        ASSERT_TRUE(read);
        EXPECT_EQ(reader.getError(), c.error);
        EXPECT_EQ(arcTestChainDepth(read.get()),
                  std::min(c.objects, static_cast<int>(FBinaryObjectArchive::kMaxReadDepth)));
        EXPECT_EQ(stream.tell(), stream.getSize());
    }
}

// ---- Malformed input ----------------------------------------------------------------------------

TEST(FBinaryObjectArchive, MalformedInputFailsCleanlyWithoutLooping) {
    const std::int64_t pointRecordEnd = arcTestRecordSize("ArcTestPoint");
    struct Case {
        const char* label;
        ArcTestBytes bytes;
        std::int32_t error;
    };
    auto bytes = [] { return ArcTestBytes(false); };
    std::string longName(FBinaryObjectArchive::kMaxClassNameLength, 'A');
    const Case cases[] = {
        {"truncated marker", bytes().raw(2, 0xFF), kArchiveReadFailed},
        {"negative size", bytes().record("ArcTestPoint").i32(-8).i32(1).i32(2), kArchiveReadFailed},
        {"size past the end", bytes().record("ArcTestPoint").i32(9).i32(1).i32(2),
         kArchiveReadFailed},
        {"huge size", bytes().record("ArcTestPoint").i32(0x7FFFFFFF), kArchiveReadFailed},
        {"unknown class, size past the end", bytes().record("ArcTestNoSuchClass").i32(100),
         kArchiveReadFailed},
        {"unknown class, negative size", bytes().record("ArcTestNoSuchClass").i32(-40),
         kArchiveReadFailed},
        {"class reference, negative size",
         bytes().record("ArcTestPoint").i32(8).i32(1).i32(2).classRef(0).i32(-28),
         kArchiveReadFailed},
        {"missing size", bytes().record("ArcTestPoint"), kArchiveReadFailed},
        {"missing version", bytes().i32(-1).text("ArcTestPoint"), kArchiveReadFailed},
        {"class name too long", bytes().record(longName.c_str()).i32(0), kArchiveReadFailed},
        {"ancestor name too long", bytes().ancestor(longName.c_str()).record("ArcTestPoint"),
         kArchiveReadFailed},
        {"class name length 2^31-1", bytes().i32(-1).i32(0x7FFFFFFF), kArchiveReadFailed},
        {"ancestor without name", bytes().i32(-2).i32(0), kArchiveWrongClass},
        {"ancestor with cut name", bytes().i32(-2).i32(20).raw(3, 'a'), kArchiveWrongClass},
        {"class without name", bytes().i32(-1).i32(0).u16(0).i32(0), kArchiveReadFailed},
        {"name without terminating zero", bytes().i32(-1).i32(3).raw(3, 'a').u16(0).i32(0),
         kArchiveReadFailed},
        {"back-reference to nothing", bytes().i32(4), kArchiveReadFailed},
        {"back-reference past the end",
         bytes().record("ArcTestPoint").i32(8).i32(1).i32(2).i32(0x7FFF), kArchiveReadFailed},
        {"class reference outside the stream", bytes().classRef(0x100000).i32(0),
         kArchiveReadFailed},
        {"class reference to itself", bytes().classRef(0).i32(0), kArchiveReadFailed},
        {"class reference ahead", bytes().classRef(8).i32(0).record("ArcTestPoint").i32(0),
         kArchiveReadFailed},
        {"class reference into data",
         bytes().record("ArcTestPoint").i32(8).i32(1).i32(2).classRef(pointRecordEnd).i32(0),
         kArchiveReadFailed},
        {"negative marker -5", bytes().i32(-5).i32(0), kArchiveReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FMemoryStream stream;
        arcTestLoad(stream, c.bytes, false);
        FBinaryObjectArchive reader(&stream, false);
        // Read on until the error, as a careless caller would; it must end.
        std::int32_t error = kArchiveOk;
        int reads = 0;
        for (; reads < 64 && error == kArchiveOk; ++reads) {
            CmRef<CmObject> object(reader.readObject(nullptr));
            error = reader.getError();
        }
        EXPECT_LT(reads, 64);
        EXPECT_EQ(error, c.error);
    }
}

TEST(FBinaryObjectArchive, SizeFailureNeverLoopsWhenTheCallerClearsTheError) {
    // A reader that clears the error and reads on (as list readers do) must still come
    // to the end of a stream full of bad sizes.
    ArcTestBytes fixture(false);
    fixture.record("ArcTestPoint").i32(-12);
    for (int i = 0; i < 8; ++i)
        fixture.classRef(0).i32(-12);
    FMemoryStream stream;
    arcTestLoad(stream, fixture, false);
    FBinaryObjectArchive reader(&stream, false);
    int reads = 0;
    while (stream.tell() < stream.getSize() && reads < 1000) {
        CmRef<CmObject> object(reader.readObject(nullptr));
        EXPECT_FALSE(object);
        reader.setError(kArchiveOk);
        ++reads;
    }
    EXPECT_EQ(reads, 9);
}

// ---- Streams of unknown length ------------------------------------------------------------------

namespace {

// Reads objects until the archive reports an error, at most `limit` times; answers the
// error and counts the objects that came back.
std::int32_t arcTestReadToError(FStream& stream, int& objects, int limit = 64) {
    FBinaryObjectArchive reader(&stream, false);
    objects = 0;
    for (int reads = 0; reads < limit && reader.getError() == kArchiveOk; ++reads) {
        CmRef<CmObject> object(reader.readObject(nullptr));
        if (object) ++objects;
    }
    return reader.getError();
}

}  // namespace

TEST_P(ArcTestByteOrder, ObjectsReadFromAnExpandingCompressionStream) {
    const bool big = GetParam();
    FMemoryStream written;
    written.byteOrder = big ? 1 : 0;
    CmRef<ArcTestSkimmer> skimmer(new ArcTestSkimmer);
    CmRef<ArcTestPoint> leaf(new ArcTestPoint(6, 7));
    CmRef<ArcTestNest> left(new ArcTestNest);
    left->child = CmRef<ArcTestPoint>::share(leaf.get()).detach();
    CmRef<ArcTestNest> right(new ArcTestNest);
    right->child = CmRef<ArcTestPoint>::share(leaf.get()).detach();
    CmRef<ArcTestLeaf> derived(new ArcTestLeaf);
    derived->value = -3;
    {
        FBinaryObjectArchive archive(&written, true);
        ASSERT_TRUE(archive.writeObject(skimmer.get()));
        ASSERT_TRUE(archive.writeObject(left.get()));
        ASSERT_TRUE(archive.writeObject(right.get()));
        ASSERT_TRUE(archive.writeObject(derived.get()));
    }
    CmRef<FCompressionStream> stream = TestSupport::expandingStream(
        TestSupport::compressedBytes(arcTestContent(written)), big ? 1 : 0);
    ASSERT_EQ(stream->getBytesLeft(), -1);
    FBinaryObjectArchive reader(stream.get(), false);
    // Data an object leaves unread is stepped over by reading on.
    CmRef<CmObject> readSkimmer(reader.readObject("ArcTestSkimmer"));
    CmRef<CmObject> readLeft(reader.readObject("ArcTestNest"));
    CmRef<CmObject> readRight(reader.readObject("ArcTestNest"));
    CmRef<CmObject> readDerived(reader.readObject("ArcTestBase"));
    ASSERT_TRUE(readSkimmer && readLeft && readRight && readDerived);
    EXPECT_EQ(reader.getError(), kArchiveOk);
    EXPECT_EQ(static_cast<ArcTestSkimmer*>(readSkimmer.get())->first, 1);
    CmObject* a = static_cast<ArcTestNest*>(readLeft.get())->child;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, static_cast<ArcTestNest*>(readRight.get())->child);
    EXPECT_EQ(static_cast<ArcTestPoint*>(a)->y, 7);
    ASSERT_TRUE(readDerived->isTypeOf("ArcTestLeaf"));
    EXPECT_EQ(static_cast<ArcTestLeaf*>(readDerived.get())->value, -3);
}

TEST_P(ArcTestByteOrder, UnknownClassIsSkippedOnAnExpandingStream) {
    const bool big = GetParam();
    ArcTestBytes fixture(big);
    fixture.record("ArcTestNoSuchClass").i32(8).i32(1).i32(2);
    fixture.classRef(0).i32(4).i32(9);
    fixture.ancestor("CmObject").record("ArcTestPoint").i32(8).i32(5).i32(6);
    CmRef<FCompressionStream> stream =
        TestSupport::expandingStreamOf(fixture.bytes, big ? 1 : 0);
    FBinaryObjectArchive reader(stream.get(), false);
    EXPECT_EQ(reader.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.readObject(nullptr), nullptr);
    EXPECT_EQ(reader.getError(), kArchiveOk);
    CmRef<CmObject> point(reader.readObject("ArcTestPoint"));
    ASSERT_TRUE(point);
    EXPECT_EQ(static_cast<ArcTestPoint*>(point.get())->y, 6);
}

namespace {

struct ArcTestUnknownLengthCase {
    const char* label;
    ArcTestBytes bytes;
    int objects;  // objects that come back before the error
};

std::vector<ArcTestUnknownLengthCase> arcTestUnknownLengthCases() {
    auto bytes = [] { return ArcTestBytes(false); };
    std::vector<ArcTestUnknownLengthCase> cases;
    cases.push_back({"size 2^31 - 1, eight bytes present",
                     bytes().record("ArcTestPoint").i32(0x7FFFFFFF).i32(1).i32(2), 0});
    cases.push_back({"size one past the bytes present",
                     bytes().record("ArcTestPoint").i32(9).i32(1).i32(2), 0});
    cases.push_back({"unknown class of 2^31 - 1 bytes",
                     bytes().record("ArcTestNoSuchClass").i32(0x7FFFFFFF).i32(1), 0});
    cases.push_back({"point, then an object past the end",
                     bytes()
                         .record("ArcTestPoint")
                         .i32(8)
                         .i32(1)
                         .i32(2)
                         .classRef(0)
                         .i32(0x7FFFFF00)
                         .i32(3),
                     1});
    {
        // A list claiming 2^31 - 1 elements inside an object of 2^31 - 1 bytes.
        ArcTestBytes list = bytes().ancestor("CmContainer").record("CmLinkedList");
        list.i32(0x7FFFFFFF).u16(kCmOwning).i32(0x7FFFFFFF);
        list.ancestor("CmObject").record("CmString").i32(6).text("x");
        cases.push_back({"list claiming 2^31 - 1 elements", list, 0});
    }
    {
        // The stream cannot go back to the end of an object that read past it.
        ArcTestBytes greedy = bytes().record("ArcTestGreedy").i32(4).i32(77);
        greedy.classRef(0).i32(4).i32(78).classRef(0).i32(4).i32(79);
        cases.push_back({"object that reads past its own bytes", greedy, 0});
    }
    {
        // Nor back to a class record inside data that was skipped.
        ArcTestBytes skipped = bytes().record("ArcTestNoSuchClass");
        const std::int64_t innerRecord = skipped.size() + 4;
        ArcTestBytes inner(false);
        inner.i32(-1).text("ArcTestPoint").u16(0).i32(0).i32(0);
        skipped.i32(inner.size());
        skipped.bytes.insert(skipped.bytes.end(), inner.bytes.begin(), inner.bytes.end());
        skipped.classRef(innerRecord).i32(8).i32(3).i32(4);
        cases.push_back({"class record inside skipped data", skipped, 0});
    }
    return cases;
}

}  // namespace

TEST(FBinaryObjectArchive, HostileSizesOnExpandingStreamFailFastWithinTheAllocationCap) {
    for (const ArcTestUnknownLengthCase& c : arcTestUnknownLengthCases()) {
        SCOPED_TRACE(c.label);
        const TestSupport::PackedBytes packed = TestSupport::compressedBytes(c.bytes.bytes);
        auto read = [&packed](int& objects) {
            CmRef<FCompressionStream> stream = TestSupport::expandingStream(packed);
            return arcTestReadToError(*stream, objects);
        };
        int objects = -1;
        EXPECT_EQ(read(objects), kArchiveReadFailed);
        EXPECT_EQ(objects, c.objects);
        TestSupport::expectWithinAllocationCap([&read, &c] {
            int childObjects = -1;
            return read(childObjects) == kArchiveReadFailed && childObjects == c.objects;
        });
    }
}

TEST(FBinaryObjectArchive, EveryTruncationOnExpandingStreamFailsWithoutLooping) {
    FMemoryStream written;
    CmRef<ArcTestNest> chain = arcTestChain(3);
    CmRef<ArcTestVersioned> versioned(new ArcTestVersioned);
    {
        FBinaryObjectArchive archive(&written, true);
        ASSERT_TRUE(archive.writeObject(chain.get()));
        ASSERT_TRUE(archive.writeObject(versioned.get()));
    }
    const std::vector<std::uint8_t> full = arcTestContent(written);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<std::uint8_t> head(full.begin(),
                                             full.begin() + static_cast<std::ptrdiff_t>(cut));
        CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(head);
        int objects = 0;
        EXPECT_NE(arcTestReadToError(*stream, objects), kArchiveOk);
        // The chain comes back only when all of it was there.
        EXPECT_LE(objects, 1);
    }
}

// ---- Hooks --------------------------------------------------------------------------------------

namespace {

std::vector<int>& arcTestHookCalls() {
    static std::vector<int> calls;
    return calls;
}

}  // namespace

TEST(FBinaryObjectArchive, HooksRunInRegistrationOrder) {
    registerArchiveHook([] { arcTestHookCalls().push_back(1); });
    registerArchiveHook([] { arcTestHookCalls().push_back(2); });
    registerArchiveHook(nullptr);
    arcTestHookCalls().clear();
    runArchiveHooks();
    EXPECT_EQ(arcTestHookCalls(), (std::vector<int>{1, 2}));
    runArchiveHooks();
    EXPECT_EQ(arcTestHookCalls(), (std::vector<int>{1, 2, 1, 2}));
}

TEST(FBinaryArchiveFailed, SetsTheReadFailureOnlyWhenNoEarlierErrorIsSet) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive archive(stream.get(), true);
    EXPECT_FALSE(archive.failed());
    EXPECT_EQ(archive.getError(), kArchiveReadFailed);
    archive.setError(kArchiveObjectReadFailed);
    EXPECT_FALSE(archive.failed());
    EXPECT_EQ(archive.getError(), kArchiveObjectReadFailed);
}
