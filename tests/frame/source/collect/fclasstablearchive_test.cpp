#include "frame/source/collect/fclasstablearchive.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/pzlibengine.h"
#include "frame/source/collect/fcompressionstream.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/allocationcap.h"
#include "tests/support/expandingstream.h"

namespace {

// ---- Test classes ------------------------------------------------------------------------------

// A 32-bit value; stored with class version 3. Counts constructions and records the
// version the archive reported while it read itself.
class CtaTestLeaf : public CmObject {
    CM_DECLARE_CLASS(CtaTestLeaf, CmObject)
public:
    CtaTestLeaf() { ++made; }
    explicit CtaTestLeaf(std::int32_t value) : value(value) { ++made; }
    CtaTestLeaf(const CtaTestLeaf& other) : CmObject(other), value(other.value) { ++made; }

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
CmClassRecord CtaTestLeaf::classRecord(
    "CtaTestLeaf", &CmObject::classRecord, []() -> CmObject* { return new CtaTestLeaf; },
    static_cast<std::uint16_t>(sizeof(CtaTestLeaf)), 3);

// A 16-bit tag and two members, through the one-argument member operations.
class CtaTestPair : public CmObject {
    CM_DECLARE_CLASS(CtaTestPair, CmObject)
public:
    CtaTestPair() { ++made; }
    CtaTestPair(std::int16_t tag, CmObject* a, CmObject* b)
        : tag(tag), first(CmRef<CmObject>::share(a)), second(CmRef<CmObject>::share(b)) {
        ++made;
    }
    CtaTestPair(const CtaTestPair& other)
        : CmObject(other), tag(other.tag), first(other.first), second(other.second) {
        ++made;
    }

    bool writeBinary(FBinaryArchive& archive) override {
        archive.getStream()->writeInt16(tag);
        archive.writeObject(first.get());
        archive.writeObject(second.get());
        return true;
    }
    bool readBinary(FBinaryArchive& archive) override {
        archive.getStream()->readInt16(tag);
        first.reset(archive.readObject(nullptr));
        second.reset(archive.readObject(nullptr));
        return true;
    }

    static inline int made = 0;
    std::int16_t tag = 0;
    CmRef<CmObject> first;
    CmRef<CmObject> second;
};
CM_DEFINE_CLASS(CtaTestPair, CmObject);

// One member that must be a CtaTestLeaf, through the two-argument operations.
class CtaTestHolder : public CmObject {
    CM_DECLARE_CLASS(CtaTestHolder, CmObject)
public:
    CtaTestHolder() = default;
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.writeObject(member.get(), true);
    }
    bool readBinary(FBinaryArchive& archive) override {
        member.reset(archive.readObject("CtaTestLeaf", true));
        return true;
    }
    CmRef<CmObject> member;
};
CM_DEFINE_CLASS(CtaTestHolder, CmObject);

// Writes three values and reads only the first.
class CtaTestShort : public CmObject {
    CM_DECLARE_CLASS(CtaTestShort, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        FStream* s = archive.getStream();
        return s->writeInt32(value) && s->writeInt32(11) && s->writeInt32(12);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return archive.getStream()->readInt32(value);
    }
    std::int32_t value = 0;
};
CM_DEFINE_CLASS(CtaTestShort, CmObject);

// Writes one value and reads three.
class CtaTestGreedy : public CmObject {
    CM_DECLARE_CLASS(CtaTestGreedy, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(values[0]);
    }
    bool readBinary(FBinaryArchive& archive) override {
        FStream* s = archive.getStream();
        return s->readInt32(values[0]) && s->readInt32(values[1]) && s->readInt32(values[2]);
    }
    std::int32_t values[3] = {0, -1, -1};
};
CM_DEFINE_CLASS(CtaTestGreedy, CmObject);

// Writes a value, then reports failure when asked to; reading always fails.
class CtaTestBroken : public CmObject {
    CM_DECLARE_CLASS(CtaTestBroken, CmObject)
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
CM_DEFINE_CLASS(CtaTestBroken, CmObject);

// ---- Fixtures by hand -------------------------------------------------------------------------

// Little-endian bytes, as a stream with byte order 0 stores them.
struct CtaBytes {
    std::vector<std::uint8_t> data;

    CtaBytes& u16(std::uint16_t v) {
        data.push_back(static_cast<std::uint8_t>(v));
        data.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    CtaBytes& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
    CtaBytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    CtaBytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    // Stored text: length with the terminating zero (0 for none), then the bytes.
    CtaBytes& text(const std::string& s) {
        if (s.empty()) return i32(0);
        i32(static_cast<std::int32_t>(s.size() + 1));
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
        return *this;
    }
    CtaBytes& add(const CtaBytes& other) {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
    std::int32_t size() const { return static_cast<std::int32_t>(data.size()); }
};

struct CtaRow {
    std::string name;
    std::int32_t firstSize;
    std::int16_t version;
};

// A whole block: header with the rows, then the content; the size is computed.
CtaBytes ctaBlock(const std::vector<CtaRow>& rows, const CtaBytes& content) {
    CtaBytes table;
    table.i32(static_cast<std::int32_t>(rows.size()));
    for (const auto& row : rows)
        table.text(row.name).i32(row.firstSize).i16(row.version);
    CtaBytes block;
    block.u32(0x61526348).i32(4 + 4 + table.size() + content.size()).add(table).add(content);
    return block;
}

// A reader over a copy of the bytes.
struct CtaReader {
    explicit CtaReader(const CtaBytes& bytes)
        : data(bytes.data),
          stream(data.data(), static_cast<std::int32_t>(data.size())),
          archive(&stream, 0) {}
    std::vector<std::uint8_t> data;
    FMemoryStream stream;
    FClassTableArchive archive;
};

std::vector<std::uint8_t> ctaContent(FMemoryStream& stream) {
    const auto* begin = static_cast<const std::uint8_t*>(stream.getData());
    return std::vector<std::uint8_t>(begin, begin + stream.getSize());
}

template <typename T>
T* ctaAs(const CmRef<CmObject>& object, const char* name) {
    return object && object->isA(name) ? static_cast<T*>(object.get()) : nullptr;
}

// The value of a leaf; INT32_MIN for anything else.
std::int32_t ctaLeafValue(const CmRef<CmObject>& object) {
    auto* leaf = ctaAs<CtaTestLeaf>(object, "CtaTestLeaf");
    return leaf ? leaf->value : INT32_MIN;
}

// Pair(7, leaf 42, the same leaf): the leaf in full once, then by its number 1.
CtaBytes ctaSharedLeafBlock() {
    CtaBytes content;
    content.u16(0).i32(18);         // root: class 0, 18 bytes
    content.i16(7);                 // the pair's tag
    content.u16(1).i32(4).i32(42);  // leaf: class 1, 4 bytes
    content.u16(0xFFFF).i32(1);     // the same leaf again
    return ctaBlock({{"CtaTestPair", 18, 0}, {"CtaTestLeaf", 4, 3}}, content);
}

// ---- Writing ------------------------------------------------------------------------------

TEST(ClassTableArchiveWrite, SharedObjectInFullOnceThenByNumber) {
    CmRef<CtaTestLeaf> leaf(new CtaTestLeaf(42));
    CmRef<CtaTestPair> pair(new CtaTestPair(7, leaf.get(), leaf.get()));
    FMemoryStream stream;
    FClassTableArchive archive(&stream, 1);
    ASSERT_TRUE(archive.writeRoot(pair.get()));
    EXPECT_EQ(ctaContent(stream), ctaSharedLeafBlock().data);
    EXPECT_EQ(archive.getError(), 0);
}

TEST(ClassTableArchiveWrite, KnownClassWrittenOnceThenByNumber) {
    CmRef<CtaTestLeaf> a(new CtaTestLeaf(1));
    CmRef<CtaTestLeaf> b(new CtaTestLeaf(2));
    CmRef<CtaTestPair> pair(new CtaTestPair(-1, a.get(), b.get()));
    FMemoryStream stream;
    FClassTableArchive archive(&stream, 1);
    ASSERT_TRUE(archive.writeRoot(pair.get()));
    CtaBytes content;
    content.u16(0).i32(22).i16(-1);
    content.u16(1).i32(4).i32(1);
    content.u16(1).i32(4).i32(2);  // the class by its number, no name again
    EXPECT_EQ(ctaContent(stream),
              ctaBlock({{"CtaTestPair", 22, 0}, {"CtaTestLeaf", 4, 3}}, content).data);
}

TEST(ClassTableArchiveWrite, NullMemberIsFFFEWithItsOwnNamelessRow) {
    CmRef<CtaTestLeaf> leaf(new CtaTestLeaf(5));
    CmRef<CtaTestPair> pair(new CtaTestPair(3, nullptr, leaf.get()));
    FMemoryStream stream;
    FClassTableArchive archive(&stream, 1);
    ASSERT_TRUE(archive.writeRoot(pair.get()));
    CtaBytes content;
    content.u16(0).i32(14).i16(3);
    content.u16(0xFFFE);
    content.u16(2).i32(4).i32(5);  // the null row took number 1
    EXPECT_EQ(ctaContent(stream),
              ctaBlock({{"CtaTestPair", 14, 0}, {"", -1, 0}, {"CtaTestLeaf", 4, 3}}, content).data);
}

TEST(ClassTableArchiveWrite, BigEndianStreamStartsWithTheTagLetters) {
    CmRef<CtaTestLeaf> leaf(new CtaTestLeaf(0x01020304));
    FMemoryStream stream;
    stream.byteOrder = 1;
    FClassTableArchive archive(&stream, 1);
    ASSERT_TRUE(archive.writeRoot(leaf.get()));
    const auto bytes = ctaContent(stream);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "aRcH");
    EXPECT_EQ(bytes.back(), 0x04);
    stream.rewind();
    FClassTableArchive reader(&stream, 0);
    CmRef<CmObject> read(reader.readRoot(nullptr));
    ASSERT_NE(ctaAs<CtaTestLeaf>(read, "CtaTestLeaf"), nullptr);
    EXPECT_EQ(ctaLeafValue(read), 0x01020304);
}

TEST(ClassTableArchiveWrite, LaterBlockRefersToEarlierObjectsByNumber) {
    CmRef<CtaTestLeaf> first(new CtaTestLeaf(10));
    CmRef<CtaTestLeaf> second(new CtaTestLeaf(20));
    CmRef<CtaTestPair> pair(new CtaTestPair(1, first.get(), second.get()));
    FMemoryStream stream;
    FClassTableArchive archive(&stream, 1);
    ASSERT_TRUE(archive.writeRoot(first.get()));
    ASSERT_TRUE(archive.writeRoot(pair.get()));

    CtaBytes expected = ctaBlock({{"CtaTestLeaf", 4, 3}}, CtaBytes().u16(0).i32(4).i32(10));
    CtaBytes content;
    content.u16(1).i32(18).i16(1);
    content.u16(0xFFFF).i32(0);     // the leaf of the first block
    content.u16(0).i32(4).i32(20);  // numbers and rows run on
    expected.add(ctaBlock({{"CtaTestLeaf", 4, 3}, {"CtaTestPair", 18, 0}}, content));
    EXPECT_EQ(ctaContent(stream), expected.data);

    // Read back: the pair's first member is the very leaf of the first block, and it
    // is still alive although the caller let go of it.
    stream.rewind();
    FClassTableArchive reader(&stream, 0);
    CmObject* leafRead = reader.readRoot(nullptr);
    ASSERT_NE(leafRead, nullptr);
    leafRead->releaseCount();
    CmRef<CmObject> pairRead(reader.readRoot(nullptr));
    auto* readPair = ctaAs<CtaTestPair>(pairRead, "CtaTestPair");
    ASSERT_NE(readPair, nullptr);
    EXPECT_EQ(readPair->first.get(), leafRead);
    ASSERT_NE(ctaAs<CtaTestLeaf>(readPair->first, "CtaTestLeaf"), nullptr);
    EXPECT_EQ(ctaLeafValue(readPair->first), 10);
    EXPECT_EQ(ctaLeafValue(readPair->second), 20);
    EXPECT_EQ(reader.getError(), 0);
}

TEST(ClassTableArchiveWrite, FailedObjectWriteLeavesNullAndReports) {
    CmRef<CtaTestBroken> broken(new CtaTestBroken);
    broken->writeSucceeds = false;
    CmRef<CtaTestLeaf> inner(new CtaTestLeaf(4));
    CmRef<CtaTestLeaf> after(new CtaTestLeaf(8));
    CmRef<CtaTestPair> pair(new CtaTestPair(2, broken.get(), after.get()));
    FMemoryStream stream;
    FClassTableArchive archive(&stream, 1);
    EXPECT_FALSE(archive.writeRoot(pair.get()));
    EXPECT_EQ(archive.getError(), kArchiveReadFailed);
    CtaBytes content;
    content.u16(0).i32(14).i16(2);
    content.u16(0xFFFE);           // in place of the object that could not write itself
    content.u16(2).i32(4).i32(8);  // its class row stays, its number does not
    EXPECT_EQ(
        ctaContent(stream),
        ctaBlock({{"CtaTestPair", 14, 0}, {"CtaTestBroken", -1, 0}, {"CtaTestLeaf", 4, 3}}, content)
            .data);
    EXPECT_EQ(archive.getObjectCount(), 2);

    stream.rewind();
    FClassTableArchive reader(&stream, 0);
    CmRef<CmObject> read(reader.readRoot(nullptr));
    auto* readPair = ctaAs<CtaTestPair>(read, "CtaTestPair");
    ASSERT_NE(readPair, nullptr);
    EXPECT_FALSE(readPair->first);
    EXPECT_EQ(ctaLeafValue(readPair->second), 8);
    EXPECT_EQ(reader.getError(), 0);
}

TEST(ClassTableArchiveWrite, MeasureGivesTheBlockSizeAndChangesNothing) {
    CmRef<CtaTestLeaf> leaf(new CtaTestLeaf(42));
    CmRef<CtaTestPair> pair(new CtaTestPair(7, leaf.get(), leaf.get()));
    FMemoryStream stream;
    FClassTableArchive archive(&stream, 1);
    const std::int32_t measured = archive.measureRoot(pair.get());
    EXPECT_EQ(stream.getSize(), 0);
    EXPECT_EQ(archive.getObjectCount(), 0);
    EXPECT_EQ(archive.getClassCount(), 0);
    ASSERT_TRUE(archive.writeRoot(pair.get()));
    EXPECT_EQ(ctaContent(stream), ctaSharedLeafBlock().data);
    EXPECT_EQ(measured, ctaSharedLeafBlock().size());
    // Measuring the same root again: it is known now and would be a reference.
    EXPECT_EQ(archive.measureRoot(pair.get()), 12 + 44 + 6);
}

TEST(ClassTableArchiveWrite, StringBlockRoundTrip) {
    FMemoryStream stream;
    FClassTableArchive archive(&stream, 1);
    ASSERT_TRUE(archive.writeStringRoot(Krelthorn::String("Take 1")));
    ASSERT_TRUE(archive.writeStringRoot(Krelthorn::String()));
    CtaBytes expected = ctaBlock({}, CtaBytes().text("Take 1"));
    expected.add(ctaBlock({}, CtaBytes().i32(0)));
    EXPECT_EQ(ctaContent(stream), expected.data);

    stream.rewind();
    FClassTableArchive reader(&stream, 0);
    Krelthorn::String text("old");
    ASSERT_TRUE(reader.readStringRoot(text));
    EXPECT_STREQ(text.getText(), "Take 1");
    ASSERT_TRUE(reader.readStringRoot(text));
    EXPECT_EQ(text.length(), 0);
}

TEST(ClassTableArchiveWrite, DataBlockRoundTripWithoutReference) {
    CmRef<CtaTestLeaf> leaf(new CtaTestLeaf(6));
    CmRef<CtaTestPair> pair(new CtaTestPair(9, leaf.get(), nullptr));
    FMemoryStream stream;
    FClassTableArchive archive(&stream, 1);
    EXPECT_EQ(archive.measureRootData(pair.get()), 12 + 22 + 10 + 2 + 10 + 2);
    ASSERT_TRUE(archive.writeRootData(pair.get()));
    CtaBytes content;
    content.i16(9).u16(0).i32(4).i32(6).u16(0xFFFE);
    EXPECT_EQ(ctaContent(stream), ctaBlock({{"CtaTestLeaf", 4, 3}, {"", -1, 0}}, content).data);

    stream.rewind();
    FClassTableArchive reader(&stream, 0);
    CtaTestPair target;
    ASSERT_TRUE(reader.readRootInto(&target));
    EXPECT_EQ(target.tag, 9);
    EXPECT_EQ(ctaLeafValue(target.first), 6);
    EXPECT_FALSE(target.second);
    EXPECT_EQ(stream.tell(), stream.getSize());
}

// ---- Reading --------------------------------------------------------------------------------

TEST(ClassTableArchiveRead, SharedObjectComesBackTwiceWithAnAddedReference) {
    CtaReader reader(ctaSharedLeafBlock());
    CmRef<CmObject> root(reader.archive.readRoot(nullptr));
    auto* pair = ctaAs<CtaTestPair>(root, "CtaTestPair");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->tag, 7);
    ASSERT_EQ(pair->first.get(), pair->second.get());
    auto* leaf = ctaAs<CtaTestLeaf>(pair->first, "CtaTestLeaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->value, 42);
    EXPECT_EQ(leaf->versionSeen, 3);
    // Two members and the archive's own reference.
    EXPECT_EQ(leaf->getRefCount(), 3);
    EXPECT_EQ(reader.archive.getVersion(), 0);
    EXPECT_EQ(reader.archive.getError(), 0);
    EXPECT_EQ(reader.stream.tell(), reader.stream.getSize());
}

TEST(ClassTableArchiveRead, NullMemberGivesNullWithoutError) {
    CtaBytes content;
    content.u16(0).i32(14).i16(3).u16(0xFFFE).u16(1).i32(4).i32(5);
    CtaReader reader(ctaBlock({{"CtaTestPair", 14, 0}, {"CtaTestLeaf", 4, 3}}, content));
    CmRef<CmObject> root(reader.archive.readRoot(nullptr));
    auto* pair = ctaAs<CtaTestPair>(root, "CtaTestPair");
    ASSERT_NE(pair, nullptr);
    EXPECT_FALSE(pair->first);
    EXPECT_EQ(ctaLeafValue(pair->second), 5);
    EXPECT_EQ(reader.archive.getError(), 0);
}

TEST(ClassTableArchiveRead, FirstSizeFlagTakesTheRowSize) {
    CtaBytes content;
    content.u16(0).i32(14).i16(1);
    content.u16(0x8001).i32(31);  // size from the row
    content.u16(0x8001).i32(32);
    CtaReader reader(ctaBlock({{"CtaTestPair", 14, 0}, {"CtaTestLeaf", 4, 3}}, content));
    CmRef<CmObject> root(reader.archive.readRoot(nullptr));
    auto* pair = ctaAs<CtaTestPair>(root, "CtaTestPair");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(ctaLeafValue(pair->first), 31);
    EXPECT_EQ(ctaLeafValue(pair->second), 32);
}

TEST(ClassTableArchiveRead, UnknownClassIsSkippedAndTheRestRead) {
    CtaBytes content;
    content.u16(0).i32(24).i16(4);
    content.u16(2).i32(6).u16(1).u16(2).u16(3);  // 6 bytes of a class nobody knows
    content.u16(1).i32(4).i32(77);
    CtaReader reader(ctaBlock(
        {{"CtaTestPair", 24, 0}, {"CtaTestLeaf", 4, 3}, {"CtaTestNoSuchClass", 6, 0}}, content));
    CmRef<CmObject> root(reader.archive.readRoot(nullptr));
    auto* pair = ctaAs<CtaTestPair>(root, "CtaTestPair");
    ASSERT_NE(pair, nullptr);
    EXPECT_FALSE(pair->first);
    EXPECT_EQ(ctaLeafValue(pair->second), 77);
    EXPECT_EQ(reader.archive.getError(), 0);
    // The unknown object kept its number: the leaf is number 2.
    EXPECT_EQ(reader.archive.getObjectCount(), 3);
}

TEST(ClassTableArchiveRead, UnknownRootIsNullAndTheNextBlockIsRead) {
    CtaBytes data;
    data.u16(5).data.push_back(9);  // 3 bytes of a class nobody knows
    CtaBytes bytes = ctaBlock({{"CtaTestNoSuchClass", 3, 0}}, CtaBytes().u16(0).i32(3).add(data));
    bytes.add(ctaBlock({{"CtaTestLeaf", 4, 3}}, CtaBytes().u16(0).i32(4).i32(123)));
    CtaReader reader(bytes);
    EXPECT_EQ(reader.archive.readRoot(nullptr), nullptr);
    EXPECT_EQ(reader.archive.getError(), 0);
    CmRef<CmObject> second(reader.archive.readRoot(nullptr));
    ASSERT_NE(ctaAs<CtaTestLeaf>(second, "CtaTestLeaf"), nullptr);
    EXPECT_EQ(ctaLeafValue(second), 123);
}

TEST(ClassTableArchiveRead, UnderAndOverReadingObjectsLeaveTheNextInPlace) {
    struct Case {
        const char* label;
        const char* className;
        CtaBytes data;
    };
    const std::vector<Case> cases = {
        {"reads less", "CtaTestShort", CtaBytes().i32(5).i32(11).i32(12)},
        {"reads more", "CtaTestGreedy", CtaBytes().i32(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CtaBytes content;
        const std::int32_t pairSize = 2 + 6 + c.data.size() + 10;
        content.u16(0).i32(pairSize).i16(1);
        content.u16(1).i32(c.data.size()).add(c.data);
        content.u16(2).i32(4).i32(66);
        CtaReader reader(ctaBlock(
            {{"CtaTestPair", pairSize, 0}, {c.className, c.data.size(), 0}, {"CtaTestLeaf", 4, 3}},
            content));
        CmRef<CmObject> root(reader.archive.readRoot(nullptr));
        auto* pair = ctaAs<CtaTestPair>(root, "CtaTestPair");
        ASSERT_NE(pair, nullptr);
        ASSERT_TRUE(pair->first);
        EXPECT_EQ(ctaLeafValue(pair->second), 66);
        if (auto* greedy = ctaAs<CtaTestGreedy>(pair->first, "CtaTestGreedy")) {
            EXPECT_EQ(greedy->values[0], 5);
            EXPECT_EQ(greedy->values[1], 0);  // zeros past its own bytes
            EXPECT_EQ(greedy->values[2], 0);
        } else {
            auto* shortOne = ctaAs<CtaTestShort>(pair->first, "CtaTestShort");
            ASSERT_NE(shortOne, nullptr);
            EXPECT_EQ(shortOne->value, 5);
        }
        EXPECT_EQ(reader.archive.getError(), 0);
        EXPECT_EQ(reader.stream.tell(), reader.stream.getSize());
    }
}

TEST(ClassTableArchiveRead, FailedObjectReadIsDroppedAndItsNumberStaysEmpty) {
    // pair(broken, pair(leaf, back-reference to the broken object))
    CtaBytes inner;
    inner.i16(2).u16(2).i32(4).i32(1).u16(0xFFFF).i32(1);
    CtaBytes content;
    content.u16(0).i32(2 + 10 + 6 + inner.size()).i16(1);
    content.u16(1).i32(4).i32(99);
    content.u16(0).i32(inner.size()).add(inner);
    CtaReader reader(ctaBlock(
        {{"CtaTestPair", -1, 0}, {"CtaTestBroken", 4, 0}, {"CtaTestLeaf", 4, 3}}, content));
    CmRef<CmObject> root(reader.archive.readRoot(nullptr));
    auto* pair = ctaAs<CtaTestPair>(root, "CtaTestPair");
    ASSERT_NE(pair, nullptr);
    EXPECT_FALSE(pair->first);
    auto* innerPair = ctaAs<CtaTestPair>(pair->second, "CtaTestPair");
    ASSERT_NE(innerPair, nullptr);
    EXPECT_EQ(ctaLeafValue(innerPair->first), 1);
    // The back-reference finds the empty place of the dropped object.
    EXPECT_FALSE(innerPair->second);
    EXPECT_EQ(reader.archive.getError(), kArchiveReadFailed);
}

TEST(ClassTableArchiveRead, ExpectedClassMismatchConstructsNothing) {
    // holder(member: a pair where a leaf is required)
    CtaBytes content;
    content.u16(0).i32(12);
    content.u16(1).i32(6).i16(0).u16(0xFFFE).u16(0xFFFE);
    CtaReader reader(ctaBlock({{"CtaTestHolder", 12, 0}, {"CtaTestPair", 6, 0}}, content));
    const int pairsBefore = CtaTestPair::made;
    CmRef<CmObject> root(reader.archive.readRoot(nullptr));
    auto* holder = ctaAs<CtaTestHolder>(root, "CtaTestHolder");
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(holder->member);
    EXPECT_EQ(CtaTestPair::made, pairsBefore);
    EXPECT_EQ(reader.archive.getError(), kArchiveWrongClass);
    EXPECT_EQ(reader.stream.tell(), reader.stream.getSize());
}

TEST(ClassTableArchiveRead, ExpectedClassMismatchOfBackReference) {
    // pair(pair(null, null), holder(back-reference to the inner pair))
    CtaBytes content;
    content.u16(0).i32(26).i16(0);
    content.u16(0).i32(6).i16(0).u16(0xFFFE).u16(0xFFFE);
    content.u16(1).i32(6).u16(0xFFFF).i32(1);
    CtaReader reader(ctaBlock({{"CtaTestPair", 26, 0}, {"CtaTestHolder", 6, 0}}, content));
    CmRef<CmObject> root(reader.archive.readRoot(nullptr));
    auto* pair = ctaAs<CtaTestPair>(root, "CtaTestPair");
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(ctaAs<CtaTestHolder>(pair->second, "CtaTestHolder"), nullptr);
    EXPECT_FALSE(ctaAs<CtaTestHolder>(pair->second, "CtaTestHolder")->member);
    EXPECT_EQ(reader.archive.getError(), kArchiveWrongClass);
    // The inner pair holds the reference of the outer one and of the archive only.
    EXPECT_EQ(pair->first->getRefCount(), 2);
}

TEST(ClassTableArchiveRead, ExpectedRootClassIsChecked) {
    CtaReader wrong(ctaSharedLeafBlock());
    const int leavesBefore = CtaTestLeaf::made;
    EXPECT_EQ(wrong.archive.readRoot("CtaTestLeaf"), nullptr);
    EXPECT_EQ(wrong.archive.getError(), kArchiveWrongClass);
    EXPECT_EQ(CtaTestLeaf::made, leavesBefore);

    CtaReader right(ctaSharedLeafBlock());
    CmRef<CmObject> root(right.archive.readRoot("CmObject"));
    EXPECT_NE(ctaAs<CtaTestPair>(root, "CtaTestPair"), nullptr);
    EXPECT_EQ(right.archive.getError(), 0);
}

TEST(ClassTableArchiveRead, OlderBlockIsSkipped) {
    CtaBytes old;
    old.u32(0x41726368).i32(3).i32(2).i32(0);
    old.text("Song").u16(1).u16(2).u16(3);
    old.text("").u16(0).u16(0).u16(0);
    old.u16(1).data.push_back(3);  // 3 data bytes
    ASSERT_EQ(old.size(), 3 + 16 + (9 + 6) + (4 + 6));
    old.add(ctaBlock({{"CtaTestLeaf", 4, 3}}, CtaBytes().u16(0).i32(4).i32(8)));
    CtaReader reader(old);
    EXPECT_EQ(reader.archive.readRoot(nullptr), nullptr);
    EXPECT_EQ(reader.archive.getError(), 0);
    CmRef<CmObject> next(reader.archive.readRoot(nullptr));
    ASSERT_NE(ctaAs<CtaTestLeaf>(next, "CtaTestLeaf"), nullptr);
    EXPECT_EQ(ctaLeafValue(next), 8);
}

TEST(ClassTableArchiveRead, ReadObjectsOutliveTheCallersReferences) {
    // Block 1: a leaf. Block 2: a pair whose members refer back to it.
    CtaBytes bytes = ctaBlock({{"CtaTestLeaf", 4, 3}}, CtaBytes().u16(0).i32(4).i32(55));
    bytes.add(ctaBlock({{"CtaTestLeaf", 4, 3}, {"CtaTestPair", 14, 0}},
                       CtaBytes().u16(1).i32(14).i16(0).u16(0xFFFF).i32(0).u16(0xFFFF).i32(0)));
    CtaReader reader(bytes);
    reader.archive.readRoot(nullptr)->releaseCount();  // the caller lets go at once
    CmRef<CmObject> root(reader.archive.readRoot(nullptr));
    auto* pair = ctaAs<CtaTestPair>(root, "CtaTestPair");
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(ctaAs<CtaTestLeaf>(pair->first, "CtaTestLeaf"), nullptr);
    EXPECT_EQ(ctaLeafValue(pair->first), 55);
    EXPECT_EQ(pair->first.get(), pair->second.get());
}

TEST(ClassTableArchiveRead, NestingDeeperThanTheLimitFails) {
    for (const std::int32_t depth :
         {FClassTableArchive::kMaxNesting, FClassTableArchive::kMaxNesting + 1}) {
        SCOPED_TRACE(depth);
        CmRef<CtaTestPair> chain(new CtaTestPair(0, nullptr, nullptr));
        for (std::int32_t i = 1; i < depth; ++i) {
            chain = CmRef<CtaTestPair>(
                new CtaTestPair(static_cast<std::int16_t>(i), chain.get(), nullptr));
        }
        FMemoryStream stream;
        {
            FClassTableArchive writer(&stream, 1);
            ASSERT_TRUE(writer.writeRoot(chain.get()));
        }
        chain.reset();
        stream.rewind();
        FClassTableArchive reader(&stream, 0);
        CmRef<CmObject> root(reader.readRoot(nullptr));
        if (depth <= FClassTableArchive::kMaxNesting) {
            EXPECT_TRUE(root);
            EXPECT_EQ(reader.getError(), 0);
        } else {
            EXPECT_EQ(reader.getError(), kArchiveReadFailed);
        }
        EXPECT_EQ(stream.tell(), stream.getSize());
    }
}

// Broken blocks: each gives -98 and no object, and the reader stops.
TEST(ClassTableArchiveRead, MalformedBlocksFailWithReadError) {
    const CtaBytes leafRef = CtaBytes().u16(0).i32(4).i32(1);
    const std::vector<CtaRow> leafRow = {{"CtaTestLeaf", 4, 3}};
    struct Case {
        const char* label;
        CtaBytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", CtaBytes()});
    cases.push_back({"unknown tag", CtaBytes().u32(0x12345678).i32(12).i32(0)});
    cases.push_back({"tag only", CtaBytes().u32(0x61526348)});
    cases.push_back(
        {"negative block size", CtaBytes().u32(0x61526348).i32(-1).i32(0).add(leafRef)});
    cases.push_back(
        {"block size past the end", CtaBytes().u32(0x61526348).i32(1000).i32(0).add(leafRef)});
    cases.push_back(
        {"block size below its header", CtaBytes().u32(0x61526348).i32(8).i32(0).add(leafRef)});
    cases.push_back({"class count beyond the bytes",
                     CtaBytes().u32(0x61526348).i32(22).i32(0x7FFFFFFF).add(leafRef)});
    cases.push_back(
        {"negative class count", CtaBytes().u32(0x61526348).i32(22).i32(-1).add(leafRef)});
    {
        CtaBytes longName;
        longName.u32(0x61526348).i32(12 + 4 + 2000 + 6 + 10).i32(1);
        longName.i32(2000);
        longName.data.insert(longName.data.end(), 2000, 'A');
        longName.i32(4).i16(0).add(leafRef);
        cases.push_back({"class name over 1 KB", longName});
    }
    cases.push_back(
        {"row number past the table", ctaBlock(leafRow, CtaBytes().u16(1).i32(4).i32(1))});
    cases.push_back({"negative object size", ctaBlock(leafRow, CtaBytes().u16(0).i32(-4).i32(1))});
    cases.push_back(
        {"object size past the block", ctaBlock(leafRow, CtaBytes().u16(0).i32(400).i32(1))});
    cases.push_back(
        {"row size unknown", ctaBlock({{"CtaTestLeaf", -1, 3}}, CtaBytes().u16(0x8000).i32(1))});
    cases.push_back({"index past the table", ctaBlock(leafRow, CtaBytes().u16(0xFFFF).i32(0))});
    cases.push_back({"negative index", ctaBlock(leafRow, CtaBytes().u16(0xFFFF).i32(-1))});
    cases.push_back({"reference cut short", ctaBlock(leafRow, CtaBytes().u16(0))});
    cases.push_back({"no reference", ctaBlock(leafRow, CtaBytes())});
    {
        // A member reference whose bytes lie past its parent's window.
        CtaBytes content;
        content.u16(0).i32(2).i16(0);
        content.u16(0xFFFE).u16(0xFFFE);
        cases.push_back({"member past its window", ctaBlock({{"CtaTestPair", 2, 0}}, content)});
    }
    {
        // A nested object that claims more than its parent's window holds.
        CtaBytes content;
        content.u16(0).i32(12).i16(0);
        content.u16(1).i32(40).i32(1).u16(0xFFFE);
        content.data.insert(content.data.end(), 40, 0);
        cases.push_back({"nested size past the window",
                         ctaBlock({{"CtaTestPair", 12, 0}, {"CtaTestLeaf", 4, 3}}, content)});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CtaReader reader(c.bytes);
        CmRef<CmObject> root(reader.archive.readRoot(nullptr));
        EXPECT_EQ(reader.archive.getError(), kArchiveReadFailed);
        if (root) {
            EXPECT_TRUE(root->isA("CtaTestPair"));  // only the outer one
        }
        // Once failed, the archive reads nothing more.
        const std::int64_t position = reader.stream.tell();
        EXPECT_EQ(reader.archive.readRoot(nullptr), nullptr);
        EXPECT_EQ(reader.stream.tell(), position);
    }
}

namespace {

// A small graph written as one record: a pair holding an inner pair, both sharing one
// leaf. Empty when it could not be written.
std::vector<std::uint8_t> ctaSharedGraphBytes() {
    CmRef<CtaTestLeaf> leaf(new CtaTestLeaf(42));
    CmRef<CtaTestPair> inner(new CtaTestPair(1, leaf.get(), nullptr));
    CmRef<CtaTestPair> pair(new CtaTestPair(7, inner.get(), leaf.get()));
    FMemoryStream written;
    {
        FClassTableArchive writer(&written, 1);
        if (!writer.writeRoot(pair.get())) return {};
    }
    return ctaContent(written);
}

}  // namespace

TEST(ClassTableArchiveRead, EveryTruncationEndsWithoutLooping) {
    const auto full = ctaSharedGraphBytes();
    ASSERT_FALSE(full.empty());
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        CtaBytes bytes;
        bytes.data.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        CtaReader reader(bytes);
        CmRef<CmObject> root(reader.archive.readRoot(nullptr));
        EXPECT_FALSE(root);
        EXPECT_EQ(reader.archive.getError(), kArchiveReadFailed);
    }
}

TEST(ClassTableArchive, EntriesAreClassesOfTheirOwn) {
    CmRef<CmObject> classEntry(createObjectByName("FClassEntry"));
    ASSERT_TRUE(classEntry);
    auto* row = static_cast<FClassEntry*>(classEntry.get());
    EXPECT_STREQ(row->getName(), "");
    EXPECT_EQ(row->getFirstSize(), -1);
    EXPECT_EQ(row->getNumber(), -1);
    FClassEntry named("CtaTestLeaf", 4, 3, 2);
    CmRef<CmObject> copy(named.clone());
    EXPECT_STREQ(static_cast<FClassEntry*>(copy.get())->getName(), "CtaTestLeaf");
    EXPECT_NE(static_cast<FClassEntry*>(copy.get())->getName(), named.getName());
    CmRef<CmObject> objectEntry(createObjectByName("FObjectEntry"));
    ASSERT_TRUE(objectEntry);
    EXPECT_EQ(static_cast<FObjectEntry*>(objectEntry.get())->getState(), FObjectEntry::kNotWritten);
}

// ---- Streams of unknown length ---------------------------------------------------------------

// Blocks written straight through a compressing stream (the writer never seeks), as
// compressed bytes.
template <typename Write>
TestSupport::PackedBytes ctaCompressedBlocks(Write write) {
    registerZlibEngine();
    FMemoryStream target;
    {
        CmRef<FCompressionStream> packer(new FCompressionStream(&target, nullptr));
        EXPECT_TRUE(packer->beginCompression(0.6));
        {
            FClassTableArchive writer(packer.get(), 1);
            write(writer);
            EXPECT_EQ(writer.getError(), kArchiveOk);
        }
        EXPECT_TRUE(packer->endCompression());
    }
    return TestSupport::packedStreamBytes(target);
}

TEST(ClassTableArchiveRead, BlocksWrittenThroughACompressionStreamReadBackWhileExpanding) {
    CmRef<CtaTestLeaf> leaf(new CtaTestLeaf(42));
    CmRef<CtaTestPair> inner(new CtaTestPair(1, leaf.get(), nullptr));
    CmRef<CtaTestPair> pair(new CtaTestPair(7, inner.get(), leaf.get()));
    CmRef<CtaTestLeaf> data(new CtaTestLeaf(-9));
    const TestSupport::PackedBytes packed = ctaCompressedBlocks([&](FClassTableArchive& writer) {
        EXPECT_TRUE(writer.writeRoot(pair.get()));
        EXPECT_TRUE(writer.writeStringRoot(Krelthorn::String("Take 2")));
        EXPECT_TRUE(writer.writeRoot(leaf.get()));  // by its number from the first block
        EXPECT_TRUE(writer.writeRootData(data.get()));
    });
    CmRef<FCompressionStream> stream = TestSupport::expandingStream(packed);
    ASSERT_EQ(stream->getBytesLeft(), -1);
    FClassTableArchive reader(stream.get(), 0);

    CmRef<CmObject> root(reader.readRoot("CtaTestPair"));
    auto* readPair = ctaAs<CtaTestPair>(root, "CtaTestPair");
    ASSERT_NE(readPair, nullptr);
    EXPECT_EQ(readPair->tag, 7);
    auto* readInner = ctaAs<CtaTestPair>(readPair->first, "CtaTestPair");
    ASSERT_NE(readInner, nullptr);
    EXPECT_EQ(readInner->tag, 1);
    EXPECT_EQ(ctaLeafValue(readInner->first), 42);
    EXPECT_FALSE(readInner->second);
    // The leaf met twice is one object.
    EXPECT_EQ(readInner->first.get(), readPair->second.get());

    Krelthorn::String text;
    ASSERT_TRUE(reader.readStringRoot(text));
    EXPECT_STREQ(text.getText(), "Take 2");
    CmRef<CmObject> again(reader.readRoot("CtaTestLeaf"));
    EXPECT_EQ(again.get(), readPair->second.get());
    CtaTestLeaf target;
    ASSERT_TRUE(reader.readRootInto(&target));
    EXPECT_EQ(target.value, -9);
    EXPECT_EQ(reader.getError(), kArchiveOk);
}

namespace {

struct CtaUnknownLengthCase {
    const char* label;
    CtaBytes bytes;
};

std::vector<CtaUnknownLengthCase> ctaUnknownLengthCases() {
    std::vector<CtaUnknownLengthCase> cases;
    {
        // The class count the claimed block size allows: about 2^31 / 10 rows.
        CtaBytes b;
        b.u32(0x61526348).i32(0x7FFFFFFF).i32((0x7FFFFFFF - 12) / 10);
        b.text("CtaTestLeaf").i32(4).i16(3);
        b.text("CtaTestPair").i32(-1).i16(0);
        cases.push_back({"block of 2^31 - 1 bytes claiming 214748363 classes", b});
    }
    {
        CtaBytes content;
        content.u16(0).i32(0x7FFFFF00).i32(5);
        CtaBytes b;
        b.u32(0x61526348).i32(0x7FFFFFFF).i32(1).text("CtaTestLeaf").i32(4).i16(3).add(content);
        cases.push_back({"root claiming 2^31 - 256 bytes", b});
    }
    {
        // A list that claims 2^31 - 1 elements and holds one.
        CtaBytes content;
        content.u16(0).i32(0x7FFFFF00);
        content.i16(1).i32(0x7FFFFFFF);
        content.u16(1).i32(6).text("x");
        CtaBytes b;
        b.u32(0x61526348).i32(0x7FFFFFFF).i32(2);
        b.text("CmLinkedList").i32(-1).i16(0).text("CmString").i32(6).i16(0).add(content);
        cases.push_back({"list claiming 2^31 - 1 elements", b});
    }
    {
        const CtaBytes whole = ctaSharedLeafBlock();
        CtaBytes half;
        half.data.assign(whole.data.begin(), whole.data.begin() + whole.size() / 2 + 3);
        cases.push_back({"cut short in its content", half});
    }
    return cases;
}

// Reads a root from the compressed bytes; true when it failed as a broken stream must.
bool ctaRootFails(const TestSupport::PackedBytes& packed) {
    CmRef<FCompressionStream> stream = TestSupport::expandingStream(packed);
    FClassTableArchive reader(stream.get(), 0);
    CmRef<CmObject> root(reader.readRoot(nullptr));
    return !root && reader.getError() == kArchiveReadFailed;
}

}  // namespace

TEST(ClassTableArchiveRead, HostileBlocksOnExpandingStreamFailFastWithinTheAllocationCap) {
    for (const CtaUnknownLengthCase& c : ctaUnknownLengthCases()) {
        SCOPED_TRACE(c.label);
        const TestSupport::PackedBytes packed = TestSupport::compressedBytes(c.bytes.data);
        EXPECT_TRUE(ctaRootFails(packed));
        TestSupport::expectWithinAllocationCap([&packed] { return ctaRootFails(packed); });
    }
}

TEST(ClassTableArchiveRead, EveryTruncationOnExpandingStreamFailsWithoutLooping) {
    const auto full = ctaSharedGraphBytes();
    ASSERT_FALSE(full.empty());
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const TestSupport::PackedBytes head(full.begin(),
                                            full.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(ctaRootFails(TestSupport::compressedBytes(head)));
    }
}

}  // namespace
