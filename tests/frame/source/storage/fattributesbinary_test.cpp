// The binary form of attribute trees inside a binary object archive: round trips of
// every kind of cell, shared objects, references, the older record kinds and damaged
// input.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fattrlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fxmlobject.h"
#include "tests/support/allocationcap.h"
#include "tests/support/expandingstream.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint8;

// An object whose archive read always fails (the archive then skips it with -97).
class FAttributesBinaryRefusingObject : public CmObject {
    CM_DECLARE_CLASS(FAttributesBinaryRefusingObject, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(0x0BADF00D);
    }
    bool readBinary(FBinaryArchive&) override { return false; }
};
CM_DEFINE_CLASS(FAttributesBinaryRefusingObject, CmObject);

// An object that reads four bytes more than it wrote; the archive steps back to its end.
class FAttributesBinaryGreedyObject : public CmObject {
    CM_DECLARE_CLASS(FAttributesBinaryGreedyObject, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(7);
    }
    bool readBinary(FBinaryArchive& archive) override {
        int32 value = 0;
        return archive.getStream()->readInt32(value) && archive.getStream()->readInt32(value);
    }
};
CM_DEFINE_CLASS(FAttributesBinaryGreedyObject, CmObject);

namespace {

std::vector<uint8> fAttributesBinaryBytes(FMemoryStream& stream) {
    const auto* data = static_cast<const uint8*>(stream.getData());
    if (!data || stream.getSize() <= 0) return {};
    return std::vector<uint8>(data, data + stream.getSize());
}

// How often `needle` occurs in the bytes.
int fAttributesBinaryOccurrences(const std::vector<uint8>& bytes, const char* needle,
                                 std::size_t length) {
    int found = 0;
    for (std::size_t i = 0; i + length <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, needle, length) == 0) ++found;
    }
    return found;
}

// The node's own binary form (no archive object record around it).
std::vector<uint8> fAttributesBinaryWrite(FAttributes& node, int16 byteOrder, bool& result) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    FBinaryObjectArchive writer(stream.get(), true);
    result = node.writeObject(writer);
    return fAttributesBinaryBytes(*stream);
}

// Reads a node from hand-made bytes that `fill` writes (it may use the writing archive
// for the older object kinds).
bool fAttributesBinaryRead(const std::function<void(FMemoryStream&, FBinaryArchive&)>& fill,
                           FAttributes& node) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        fill(*stream, writer);
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    return node.readObject(reader);
}

void fAttributesBinaryText(FMemoryStream& s, const char* text) { s.writeStringWithLength(text); }

void fAttributesBinaryIntCell(FMemoryStream& s, const char* name, int64 value) {
    fAttributesBinaryText(s, name);
    s.writeInt16(1);
    s.writeInt64(value);
}

// Starts an object cell: name, type 2, sub-type.
void fAttributesBinaryObjectCell(FMemoryStream& s, const char* name, int16 kind) {
    fAttributesBinaryText(s, name);
    s.writeInt16(2);
    s.writeInt16(kind);
}

// A nested node whose one cell holds a string value the reader refuses.
void fAttributesBinaryBadNode(FMemoryStream& s) {
    s.writeInt32(1);
    fAttributesBinaryText(s, "bad");
    s.writeInt16(8);
    s.writeInt32(20000);
}

// Bytes delivered the way an expanding compression stream delivers them: no length is
// known ahead, so a reader learns the end only by reaching it, and a seek back starts
// again at 0. After many reads the stream reports itself invalid, so that a reader that
// never stops ends (with that error) and the test can tell.
class FAttributesBinaryForwardStream : public FStream {
public:
    static constexpr int kGiveUpAfter = 100000;

    explicit FAttributesBinaryForwardStream(const std::vector<uint8>& data) : bytes(data) {}

    int64 readRaw(void* buffer, int64 count) override {
        ++reads;
        const int64 left = static_cast<int64>(bytes.size()) - position;
        const int64 n = count < left ? count : left;
        if (n > 0) std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
        position += n;
        if (n < count) ++readsPastEnd;
        return n;
    }
    int64 writeRaw(const void*, int64) override { return 0; }
    int64 seek(int64 offset, int32 mode) override {
        int64 target = mode == kSeekSet ? offset : mode == kSeekCur ? position + offset : -1;
        if (target < position) target = 0;
        if (target > static_cast<int64>(bytes.size())) target = static_cast<int64>(bytes.size());
        position = target;
        return position;
    }
    int64 tell() override { return position; }
    using FStream::seek;
    using FStream::tell;
    void rewind() override { position = 0; }
    int64 getBytesLeft() override { return -1; }
    bool isValid() override { return reads < kGiveUpAfter; }

    int getReadsPastEnd() const { return readsPastEnd; }

private:
    std::vector<uint8> bytes;
    int64 position = 0;
    int reads = 0;
    int readsPastEnd = 0;
};

CmRef<FAttributes> fAttributesBinaryRoundTrip(FAttributes& node, int16 byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.writeObject(&node));
        EXPECT_EQ(writer.getError(), kArchiveOk);
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmObject* read = reader.readObject("FAttributes");
    EXPECT_EQ(reader.getError(), kArchiveOk);
    return CmRef<FAttributes>(static_cast<FAttributes*>(read));
}

class FAttributesBinaryOrder : public ::testing::TestWithParam<int16> {};

INSTANTIATE_TEST_SUITE_P(BothOrders, FAttributesBinaryOrder, ::testing::Values(int16{0}, int16{1}));

TEST_P(FAttributesBinaryOrder, EmptyNodeIsFourZeroBytes) {
    CmRef<FAttributes> node(new FAttributes);
    bool written = false;
    EXPECT_EQ(fAttributesBinaryWrite(*node, GetParam(), written), (std::vector<uint8>{0, 0, 0, 0}));
    EXPECT_TRUE(written);
}

TEST_P(FAttributesBinaryOrder, EveryKindOfCellRoundTrips) {
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("int", -5000000000LL);
    node->setFloat("float", 1.5);
    node->setStringChars("text", "some text", true);
    node->setStringChars("empty", "", true);
    auto* sub = new FAttributes;
    sub->setInt("x", 7);
    node->setObject("sub", sub, true);
    for (int64 i : {1, 2, 3})
        node->queueInt("ints", i);
    node->queueFloat("floats", 0.25);
    node->queueString("texts", "first", true);
    node->queueString("texts", "second", true);
    for (int64 i : {10, 20}) {
        auto* member = new FAttributes;
        member->setInt("n", i);
        node->queueSubAttributes("nodes", member);
    }
    const uint8 blob[3] = {1, 0, 255};
    node->setBinary("blob", blob, 3, true);
    node->setBinary("borrowedBlob", blob, 2, false);
    node->queueObject("objects", new CmString("o1"), true);
    node->queueObject("objects", new CmString("o2"), true);
    CmRef<CmString> foreign(new CmString("behind an interface"));
    auto* interfaceCell = new FStringIDAttribute("interface");
    interfaceCell->setInterface(foreign.get(), 0);
    node->getAttributeList()->add(interfaceCell);

    CmRef<FAttributes> copy = fAttributesBinaryRoundTrip(*node, GetParam());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->intValue("int"), -5000000000LL);
    EXPECT_EQ(copy->floatValue("float"), 1.5);
    EXPECT_STREQ(copy->getStringChars("text"), "some text");
    EXPECT_FALSE(copy->hasAttribute("empty"));
    ASSERT_NE(copy->getSubAttributes("sub"), nullptr);
    EXPECT_EQ(copy->getSubAttributes("sub")->intValue("x"), 7);
    int64 number = 0;
    for (int64 expected : {1, 2, 3}) {
        ASSERT_TRUE(copy->unqueueInt("ints", number));
        EXPECT_EQ(number, expected);
    }
    double real = 0;
    ASSERT_TRUE(copy->unqueueFloat("floats", real));
    EXPECT_EQ(real, 0.25);
    Krelthorn::String text;
    ASSERT_TRUE(copy->unqueueString("texts", text));
    EXPECT_STREQ(text.getText(), "first");
    ASSERT_TRUE(copy->unqueueString("texts", text));
    EXPECT_STREQ(text.getText(), "second");
    for (int64 expected : {10, 20}) {
        CmRef<FAttributes> member(copy->unqueueSubAttributes("nodes"));
        ASSERT_TRUE(member);
        EXPECT_EQ(member->intValue("n"), expected);
    }
    ASSERT_EQ(copy->getBinarySize("blob"), 3);
    uint8 got[3] = {};
    ASSERT_TRUE(copy->getBinary("blob", got, 3));
    EXPECT_EQ(std::memcmp(got, blob, 3), 0);
    EXPECT_EQ(copy->getBinarySize("borrowedBlob"), 2);
    for (const char* expected : {"o1", "o2"}) {
        CmRef<CmObject> object(copy->unqueueObject("objects", "CmString"));
        ASSERT_TRUE(object);
        EXPECT_STREQ(static_cast<CmString*>(object.get())->getText(), expected);
    }
    EXPECT_FALSE(copy->hasAttribute("interface"));
}

TEST(FAttributesBinary, SharedObjectIsWrittenOnceAndReadBackAsOneObject) {
    CmRef<CmString> shared(new CmString("shared text"));
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("a", shared.get(), false);
    node->setObject("b", shared.get(), false);
    node->queueObject("list", shared.get(), false);
    bool written = false;
    const std::vector<uint8> bytes = fAttributesBinaryWrite(*node, 0, written);
    ASSERT_TRUE(written);
    EXPECT_EQ(fAttributesBinaryOccurrences(bytes, "CmString", 9), 1);
    EXPECT_EQ(fAttributesBinaryOccurrences(bytes, "shared text", 11), 1);

    CmRef<FAttributes> copy = fAttributesBinaryRoundTrip(*node, 0);
    ASSERT_TRUE(copy);
    CmRef<CmObject> a(copy->getObject("a", "CmString"));
    CmRef<CmObject> b(copy->getObject("b", "CmString"));
    CmRef<CmObject> listed(copy->unqueueObject("list", "CmString"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get(), listed.get());
    EXPECT_STREQ(static_cast<CmString*>(a.get())->getText(), "shared text");
}

TEST(FAttributesBinary, PlaceholdersKeepOneDefinitionThroughASecondWrite) {
    // A tree of records and references (as a reader or resolveInstances leaves it) is
    // written again: still one definition, and both names still give one object.
    CmRef<CmString> shared(new CmString("again"));
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("a", shared.get(), false);
    node->setObject("b", shared.get(), false);
    ASSERT_TRUE(node->resolveInstances());
    CmRef<FAttributes> first = fAttributesBinaryRoundTrip(*node, 1);
    ASSERT_TRUE(first);
    bool written = false;
    const std::vector<uint8> bytes = fAttributesBinaryWrite(*first, 1, written);
    ASSERT_TRUE(written);
    EXPECT_EQ(fAttributesBinaryOccurrences(bytes, "CmString", 9), 1);
    CmRef<FAttributes> second = fAttributesBinaryRoundTrip(*first, 0);
    ASSERT_TRUE(second);
    CmRef<CmObject> a(second->getObject("a", "CmString"));
    CmRef<CmObject> b(second->getObject("b", "CmString"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_STREQ(static_cast<CmString*>(a.get())->getText(), "again");
}

TEST(FAttributesBinary, ObjectThatRefersToItselfIsWrittenOnce) {
    // A list that holds itself: its stored node names it again, as a reference.
    CmRef<CmLinkedList> list(new CmLinkedList);
    list->add(list.get());
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("list", list.get(), false);
    bool written = false;
    const std::vector<uint8> bytes = fAttributesBinaryWrite(*node, 0, written);
    EXPECT_TRUE(written);
    EXPECT_EQ(fAttributesBinaryOccurrences(bytes, "CmLinkedList", 13), 1);
}

TEST(FAttributesBinary, ObjectThatRefusesToStoreItselfFailsTheWrite) {
    CmRef<CmObject> plain(new CmObject);  // the root stores nothing
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("plain", plain.get(), false);
    bool written = true;
    fAttributesBinaryWrite(*node, 0, written);
    EXPECT_FALSE(written);
}

TEST(FAttributesBinary, NodeThatHoldsItselfFailsInsteadOfRecursing) {
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("self", node.get(), false);
    bool written = true;
    fAttributesBinaryWrite(*node, 0, written);
    EXPECT_FALSE(written);
}

TEST(FAttributesBinary, ReferenceDefinedLaterResolvesToTheSameObject) {
    CmRef<FAttributes> node(new FAttributes);
    const bool read = fAttributesBinaryRead(
        [](FMemoryStream& s, FBinaryArchive&) {
            s.writeInt32(2);
            fAttributesBinaryObjectCell(s, "ref", 21);
            s.writeUInt64(5);
            fAttributesBinaryObjectCell(s, "def", 20);
            fAttributesBinaryText(s, "CmString");
            s.writeUInt64(5);
            s.writeInt32(1);
            fAttributesBinaryText(s, "s");
            s.writeInt16(8);
            s.writeInt32(3);
            s.writeRaw("abc", 3);
        },
        *node);
    ASSERT_TRUE(read);
    CmRef<CmObject> viaReference(node->getObject("ref", "CmString"));
    CmRef<CmObject> viaDefinition(node->getObject("def", "CmString"));
    ASSERT_TRUE(viaReference);
    EXPECT_EQ(viaReference.get(), viaDefinition.get());
    EXPECT_STREQ(static_cast<CmString*>(viaReference.get())->getText(), "abc");
}

TEST(FAttributesBinary, ReferenceWithoutDefinitionFailsTheRead) {
    CmRef<FAttributes> node(new FAttributes);
    EXPECT_FALSE(fAttributesBinaryRead(
        [](FMemoryStream& s, FBinaryArchive&) {
            s.writeInt32(2);
            fAttributesBinaryObjectCell(s, "ref", 21);
            s.writeUInt64(77);
            fAttributesBinaryIntCell(s, "after", 1);
        },
        *node));
    // Everything was read; only the reference points nowhere.
    EXPECT_EQ(node->intValue("after"), 1);
    EXPECT_EQ(node->getObject("ref"), nullptr);
}

// A failed nested node ends the read: nothing after it is taken as a cell.
TEST(FAttributesBinary, FailedNestedNodeEndsTheReadWithFalse) {
    struct Case {
        const char* label;
        void (*write)(FMemoryStream&);
    };
    const Case cases[] = {
        {"nested node",
         [](FMemoryStream& s) {
             fAttributesBinaryObjectCell(s, "sub", 6);
             fAttributesBinaryBadNode(s);
         }},
        {"node of a sub-list",
         [](FMemoryStream& s) {
             fAttributesBinaryObjectCell(s, "sub", 5);
             s.writeInt32(1);
             fAttributesBinaryBadNode(s);
         }},
        {"definition",
         [](FMemoryStream& s) {
             fAttributesBinaryObjectCell(s, "sub", 20);
             fAttributesBinaryText(s, "CmString");
             s.writeUInt64(9);
             fAttributesBinaryBadNode(s);
         }},
        {"definition in an object list",
         [](FMemoryStream& s) {
             fAttributesBinaryObjectCell(s, "sub", 201);
             s.writeInt32(1);
             s.writeInt16(20);
             fAttributesBinaryText(s, "CmString");
             s.writeUInt64(9);
             fAttributesBinaryBadNode(s);
         }},
        {"node restored by class name",
         [](FMemoryStream& s) {
             fAttributesBinaryObjectCell(s, "sub", 108);
             fAttributesBinaryText(s, "CmString");
             fAttributesBinaryBadNode(s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> node(new FAttributes);
        const bool read = fAttributesBinaryRead(
            [&c](FMemoryStream& s, FBinaryArchive&) {
                s.writeInt32(3);
                fAttributesBinaryIntCell(s, "before", 1);
                c.write(s);
                fAttributesBinaryIntCell(s, "after", 2);
            },
            *node);
        EXPECT_FALSE(read);
        EXPECT_EQ(node->intValue("before"), 1);  // cells read so far stay
        EXPECT_FALSE(node->hasAttribute("sub"));
        EXPECT_FALSE(node->hasAttribute("after"));
    }
}

TEST(FAttributesBinary, DamagedInputFailsWithoutHarm) {
    struct Case {
        const char* label;
        void (*write)(FMemoryStream&);
    };
    const Case cases[] = {
        {"no count", [](FMemoryStream&) {}},
        {"count beyond the bytes left", [](FMemoryStream& s) { s.writeInt32(0x7FFFFFFF); }},
        {"name longer than 50000",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             s.writeInt32(50001);
             s.writeInt32(0);
         }},
        {"negative name length",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             s.writeInt32(-3);
             s.writeInt16(1);
         }},
        {"short integer",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             fAttributesBinaryText(s, "i");
             s.writeInt16(1);
             s.writeInt32(0);
         }},
        {"negative string value",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             fAttributesBinaryText(s, "s");
             s.writeInt16(8);
             s.writeInt32(-1);
         }},
        {"string value of 10001 bytes",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             fAttributesBinaryText(s, "s");
             s.writeInt16(8);
             s.writeInt32(10001);
             std::vector<char> bytes(10001, 'x');
             s.writeRaw(bytes.data(), 10001);
         }},
        {"integer list beyond the bytes left",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             fAttributesBinaryObjectCell(s, "l", 2);
             s.writeInt32(1000000);
             s.writeInt64(1);
         }},
        {"negative text list count",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             fAttributesBinaryObjectCell(s, "l", 4);
             s.writeInt32(-1);
         }},
        {"negative block size",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             fAttributesBinaryObjectCell(s, "b", 7);
             s.writeInt32(-1);
         }},
        {"block beyond the bytes left",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             fAttributesBinaryObjectCell(s, "b", 7);
             s.writeInt32(1 << 30);
             s.writeInt32(0);
         }},
        {"short definition id",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             fAttributesBinaryObjectCell(s, "d", 20);
             fAttributesBinaryText(s, "CmString");
             s.writeInt16(0);
         }},
        {"nodes nested too deep",
         [](FMemoryStream& s) {
             for (int i = 0; i < 400; ++i) {
                 s.writeInt32(1);
                 fAttributesBinaryObjectCell(s, "n", 6);
             }
             s.writeInt32(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> node(new FAttributes);
        EXPECT_FALSE(
            fAttributesBinaryRead([&c](FMemoryStream& s, FBinaryArchive&) { c.write(s); }, *node));
    }
}

TEST(FAttributesBinary, BlockFromAnExpandingStreamGrowsWithTheBytesThatArrive) {
    struct Case {
        const char* label;
        int32 size;
        int32 bytesPresent;
        bool expectRead;
    };
    const Case cases[] = {
        {"all bytes there", 70000, 70000, true},
        {"size 2^31 - 1, four bytes there", 0x7FFFFFFF, 4, false},
        {"one byte short", 70000, 69999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FMemoryStream> plain(new FMemoryStream);
        plain->writeInt32(1);
        fAttributesBinaryObjectCell(*plain, "b", 7);
        plain->writeInt32(c.size);
        const std::vector<uint8> bytes(static_cast<size_t>(c.bytesPresent), 0xA5);
        plain->writeRaw(bytes.data(), c.bytesPresent);
        const TestSupport::PackedBytes packed =
            TestSupport::compressedBytes(TestSupport::packedStreamBytes(*plain));
        auto read = [&packed, &c] {
            CmRef<FCompressionStream> stream = TestSupport::expandingStream(packed);
            CmRef<FAttributes> node(new FAttributes);
            FBinaryObjectArchive reader(stream.get(), false);
            const bool ok = node->readObject(reader);
            return ok == c.expectRead &&
                   (!ok || node->getBinarySize("b") == static_cast<int32>(c.size));
        };
        EXPECT_TRUE(read());
        TestSupport::expectWithinAllocationCap(read);
    }
}

TEST(FAttributesBinary, KindsWithNothingAfterThemStoreNothing) {
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(fAttributesBinaryRead(
        [](FMemoryStream& s, FBinaryArchive&) {
            s.writeInt32(4);
            fAttributesBinaryText(s, "interface");
            s.writeInt16(0x0100);
            fAttributesBinaryObjectCell(s, "unknownSubType", 50);
            fAttributesBinaryText(s, "none");
            s.writeInt16(0);
            fAttributesBinaryIntCell(s, "after", 3);
        },
        *node));
    EXPECT_EQ(node->getAttributeCount(), 1);
    EXPECT_EQ(node->intValue("after"), 3);
}

TEST(FAttributesBinary, NegativeCountIsAnEmptyNode) {
    CmRef<FAttributes> node(new FAttributes);
    EXPECT_TRUE(
        fAttributesBinaryRead([](FMemoryStream& s, FBinaryArchive&) { s.writeInt32(-4); }, *node));
    EXPECT_EQ(node->getAttributeCount(), 0);
}

TEST(FAttributesBinary, OlderObjectKindsAreReadThroughTheArchive) {
    CmRef<FAttributes> node(new FAttributes);
    const bool read = fAttributesBinaryRead(
        [](FMemoryStream& s, FBinaryArchive& archive) {
            s.writeInt32(4);
            fAttributesBinaryObjectCell(s, "member", 8);
            CmRef<CmString> member(new CmString("archived"));
            archive.writeObject(member.get());
            // An object list whose first object fails to read: skipped, error cleared.
            fAttributesBinaryObjectCell(s, "list", 1);
            s.writeInt32(2);
            CmRef<FAttributesBinaryRefusingObject> refusing(new FAttributesBinaryRefusingObject);
            archive.writeObject(refusing.get());
            CmRef<CmString> second(new CmString("second"));
            archive.writeObject(second.get());
            // Restored at once by class name; an unknown class is left out.
            fAttributesBinaryObjectCell(s, "restored", 108);
            fAttributesBinaryText(s, "CmString");
            s.writeInt32(1);
            fAttributesBinaryText(s, "s");
            s.writeInt16(8);
            s.writeInt32(2);
            s.writeRaw("hi", 2);
            fAttributesBinaryObjectCell(s, "restoredList", 101);
            s.writeInt32(2);
            fAttributesBinaryText(s, "NoSuchClassAnywhere");
            s.writeInt32(0);
            fAttributesBinaryText(s, "CmString");
            s.writeInt32(1);
            fAttributesBinaryText(s, "s");
            s.writeInt16(8);
            s.writeInt32(2);
            s.writeRaw("yo", 2);
        },
        *node);
    ASSERT_TRUE(read);
    CmRef<CmObject> member(node->getObject("member", "CmString"));
    ASSERT_TRUE(member);
    EXPECT_STREQ(static_cast<CmString*>(member.get())->getText(), "archived");
    EXPECT_EQ(node->getQueueCount("list"), 1);
    CmRef<CmObject> second(node->unqueueObject("list", "CmString"));
    ASSERT_TRUE(second);
    EXPECT_STREQ(static_cast<CmString*>(second.get())->getText(), "second");
    CmRef<CmObject> restored(node->getObject("restored", "CmString"));
    ASSERT_TRUE(restored);
    EXPECT_STREQ(static_cast<CmString*>(restored.get())->getText(), "hi");
    ASSERT_EQ(node->getQueueCount("restoredList"), 1);
    CmRef<CmObject> listed(node->unqueueObject("restoredList", "CmString"));
    ASSERT_TRUE(listed);
    EXPECT_STREQ(static_cast<CmString*>(listed.get())->getText(), "yo");
}

TEST(FAttributesBinary, NodeThatGetsItselfAsAMemberFailsWithoutARing) {
    // An archived node whose one object cell refers back to the node itself: only forged
    // input says this. Holding it would leak the node (the leak checker would see it).
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeInt32(-1);
    fAttributesBinaryText(*stream, "FAttributes");
    stream->writeInt16(static_cast<int16>(FAttributes::classRecord.getVersion()));
    const int64 sizeField = stream->tell();
    stream->writeInt32(0);
    stream->writeInt32(1);
    fAttributesBinaryObjectCell(*stream, "self", 8);
    stream->writeInt32(static_cast<int32>(sizeField));
    const int64 end = stream->tell();
    stream->seek(sizeField, 0);
    stream->writeInt32(static_cast<int32>(end - sizeField - 4));
    stream->rewind();

    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("FAttributes"));
    EXPECT_FALSE(read);
    EXPECT_NE(reader.getError(), kArchiveOk);
    EXPECT_EQ(stream->tell(), end);
}

TEST(FAttributesBinary, ReadingAddsToTheCellsANodeHas) {
    CmRef<FAttributes> source(new FAttributes);
    source->setInt("new", 1);
    source->setInt("both", 2);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(source->writeObject(writer));
    }
    stream->rewind();
    CmRef<FAttributes> target(new FAttributes);
    target->setInt("old", 0);
    target->setInt("both", 9);
    FBinaryObjectArchive reader(stream.get(), false);
    ASSERT_TRUE(target->readObject(reader));
    EXPECT_EQ(target->intValue("old"), 0);
    EXPECT_EQ(target->intValue("new"), 1);
    EXPECT_EQ(target->intValue("both"), 2);
}

TEST(FAttributesBinary, OlderObjectListEndsWhenTheStreamRunsOut) {
    // An older object list claims more objects than the input holds. A stream of known
    // length refuses the count or meets its end; one of unknown length must stop at the
    // first object that finds no bytes left, not try again once for every claimed entry.
    // An object that fails is skipped only where the archive stepped over it.
    enum First { kNone, kRefusing, kGreedy };
    struct Case {
        const char* label;
        int32 count;
        First first;  // an object ahead of the texts
        int texts;    // CmString objects after it
        bool expectKnown;
        bool expectUnknown;
        int32 expectListed;  // where the read succeeds
    };
    const Case cases[] = {
        {"2^31 - 1 claimed, none there", 0x7FFFFFFF, kNone, 0, false, false, 0},
        {"2^31 - 1 claimed, two there", 0x7FFFFFFF, kNone, 2, false, false, 0},
        {"three claimed, two there", 3, kNone, 2, false, false, 0},
        {"two claimed, two there", 2, kNone, 2, true, true, 2},
        {"three claimed, a failing one and two there", 3, kRefusing, 2, true, true, 2},
        // Reading past its data sends a stream that cannot go back to its start.
        {"two claimed, one that reads too far first", 2, kGreedy, 1, true, false, 2},
        {"2^31 - 1 claimed, one that reads too far first", 0x7FFFFFFF, kGreedy, 1, false, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FMemoryStream> plain(new FMemoryStream);
        {
            FBinaryObjectArchive writer(plain.get(), true);
            plain->writeInt32(1);
            fAttributesBinaryObjectCell(*plain, "list", 1);
            plain->writeInt32(c.count);
            CmRef<CmObject> first;
            if (c.first == kRefusing) first = CmRef<CmObject>(new FAttributesBinaryRefusingObject);
            if (c.first == kGreedy) first = CmRef<CmObject>(new FAttributesBinaryGreedyObject);
            if (first) {
                ASSERT_TRUE(writer.writeObject(first.get()));
            }
            for (int i = 0; i < c.texts; ++i) {
                CmRef<CmString> text(new CmString("entry"));
                ASSERT_TRUE(writer.writeObject(text.get(), false));
            }
        }
        const std::vector<uint8> bytes = fAttributesBinaryBytes(*plain);

        {
            SCOPED_TRACE("length known");
            plain->rewind();
            CmRef<FAttributes> node(new FAttributes);
            FBinaryObjectArchive reader(plain.get(), false);
            EXPECT_EQ(node->readObject(reader), c.expectKnown);
            if (c.expectKnown) {
                EXPECT_EQ(node->getQueueCount("list"), c.expectListed);
            }
        }
        {
            SCOPED_TRACE("length unknown");
            CmRef<FAttributesBinaryForwardStream> stream(
                new FAttributesBinaryForwardStream(bytes));
            CmRef<FAttributes> node(new FAttributes);
            FBinaryObjectArchive reader(stream.get(), false);
            EXPECT_EQ(node->readObject(reader), c.expectUnknown);
            if (c.expectUnknown) {
                EXPECT_EQ(node->getQueueCount("list"), c.expectListed);
            }
            // One look past the end tells that the input is over.
            EXPECT_LE(stream->getReadsPastEnd(), 1);
            EXPECT_NE(reader.getError(), kArchiveStreamInvalid);
        }
    }
}

TEST(FAttributesBinary, OlderObjectListFromAnExpandingStreamStopsAtItsEnd) {
    CmRef<FMemoryStream> plain(new FMemoryStream);
    {
        FBinaryObjectArchive writer(plain.get(), true);
        plain->writeInt32(1);
        fAttributesBinaryObjectCell(*plain, "list", 1);
        plain->writeInt32(0x7FFFFFFF);
        CmRef<CmString> text(new CmString("only"));
        ASSERT_TRUE(writer.writeObject(text.get()));
    }
    CmRef<FCompressionStream> stream =
        TestSupport::expandingStreamOf(TestSupport::packedStreamBytes(*plain));
    CmRef<FAttributes> node(new FAttributes);
    FBinaryObjectArchive reader(stream.get(), false);
    EXPECT_FALSE(node->readObject(reader));
    EXPECT_FALSE(node->hasAttribute("list"));
}

}  // namespace
