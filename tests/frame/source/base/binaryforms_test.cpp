// Binary archive forms of the foundation's value objects and containers, written and
// read through the binary object archive over a memory stream.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmbitset.h"
#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/collect/cmdlinkedlist.h"
#include "frame/source/collect/cmstack.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/allocationcap.h"
#include "tests/support/expandingstream.h"
#include "tests/support/objectroundtrip.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::uint32;
using Krelthorn::uint8;

// An object whose read always fails, so that the archive skips its data with -97.
class BinaryFormsRefusingObject : public CmObject {
    CM_DECLARE_CLASS(BinaryFormsRefusingObject, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt32(0x0BADF00D);
    }
    bool readBinary(FBinaryArchive&) override { return false; }
};
CM_DEFINE_CLASS(BinaryFormsRefusingObject, CmObject);

namespace {

using BinaryFormsIdList = FAttributeList<FIntIDAttribute, unsigned long, CmOrderedArray>;

// The stream's bytes from `from` to its end.
std::vector<uint8> binaryFormsBytes(FMemoryStream& stream, Krelthorn::int64 from = 0) {
    const auto* data = static_cast<const uint8*>(stream.getData());
    if (!data || stream.getSize() <= from) return {};
    return std::vector<uint8>(data + from, data + stream.getSize());
}


// Calls the object's own writeBinary on a fresh stream, so the bytes are its data only.
std::vector<uint8> binaryFormsDataOf(CmObject& object, int16 byteOrder, bool& result) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    FBinaryObjectArchive writer(stream.get(), true);
    result = object.writeBinary(writer);
    return binaryFormsBytes(*stream);
}

std::vector<std::string> binaryFormsTexts(const CmContainer& container) {
    std::vector<std::string> texts;
    std::unique_ptr<CmIterator> iterator = container.newIterator();
    while (!iterator->isDone()) {
        CmObject* element = iterator->next();
        texts.push_back(element && element->isA("CmString")
                            ? static_cast<CmString*>(element)->getText()
                            : std::string("<not a string>"));
    }
    return texts;
}

class BinaryFormsByteOrder : public ::testing::TestWithParam<int16> {};

INSTANTIATE_TEST_SUITE_P(BothOrders, BinaryFormsByteOrder, ::testing::Values(int16{0}, int16{1}));

// --- CmBuffer ------------------------------------------------------------------------------

TEST_P(BinaryFormsByteOrder, BufferRoundTripsSizeFilledLengthAndBytes) {
    const uint8 bytes[6] = {1, 2, 3, 250, 0, 7};
    CmRef<CmBuffer> buffer(new CmBuffer(bytes, 6));
    buffer->getBuffer().setFilledLength(4);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(buffer.get(), GetParam(), "CmBuffer");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("CmBuffer"));
    auto* copy = static_cast<CmBuffer*>(read.get());
    EXPECT_EQ(copy->getSize(), 6u);
    EXPECT_EQ(copy->getFilledLength(), 4u);
    EXPECT_EQ(std::memcmp(copy->getData(), bytes, 6), 0);
}

TEST_P(BinaryFormsByteOrder, BufferStoresSizeAndFilledLengthInTheStreamOrder) {
    const uint8 bytes[2] = {0xAA, 0xBB};
    CmBuffer buffer(bytes, 2);
    buffer.getBuffer().setFilledLength(1);
    bool written = false;
    const std::vector<uint8> data = binaryFormsDataOf(buffer, GetParam(), written);
    EXPECT_TRUE(written);
    const std::vector<uint8> little = {2, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB};
    const std::vector<uint8> big = {0, 0, 0, 2, 0, 0, 0, 1, 0xAA, 0xBB};
    EXPECT_EQ(data, GetParam() == 0 ? little : big);
}

TEST(BinaryForms, BufferSizeBeyondTheBytesLeftFailsAndKeepsTheBuffer) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeUInt32(1000000);  // size
    stream->writeUInt32(0);        // filled length
    stream->writeInt32(1);         // far fewer bytes than claimed
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    const uint8 old[3] = {9, 9, 9};
    CmBuffer buffer(old, 3);
    EXPECT_FALSE(buffer.readBinary(reader));
    EXPECT_EQ(buffer.getSize(), 3u);
    EXPECT_EQ(buffer.getData()[0], 9);
}

// --- CmBitSet ------------------------------------------------------------------------------

TEST_P(BinaryFormsByteOrder, BitSetRoundTripsSizeAndWords) {
    CmRef<CmBitSet> bits(new CmBitSet(70));
    for (int32 i : {0, 5, 31, 32, 69})
        bits->setBit(i);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(bits.get(), GetParam(), "CmBitSet");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("CmBitSet"));
    EXPECT_TRUE(*static_cast<CmBitSet*>(read.get()) == *bits);
    EXPECT_EQ(static_cast<CmBitSet*>(read.get())->size(), 70);
}

TEST_P(BinaryFormsByteOrder, BitSetWordsAreLittleEndianWhateverTheStreamOrder) {
    CmBitSet bits(9);
    bits.setBit(0);
    bits.setBit(8);
    bool written = false;
    const std::vector<uint8> data = binaryFormsDataOf(bits, GetParam(), written);
    EXPECT_TRUE(written);
    const std::vector<uint8> sizeLittle = {9, 0, 0, 0};
    const std::vector<uint8> sizeBig = {0, 0, 0, 9};
    std::vector<uint8> expected = GetParam() == 0 ? sizeLittle : sizeBig;
    for (uint8 b : {0x01, 0x01, 0x00, 0x00})
        expected.push_back(b);
    EXPECT_EQ(data, expected);
}

// --- containers ----------------------------------------------------------------------------

struct BinaryFormsContainerKind {
    const char* className;
    CmContainer* (*make)();
};

const BinaryFormsContainerKind kBinaryFormsContainerKinds[] = {
    {"CmLinkedList", []() -> CmContainer* { return new CmLinkedList; }},
    {"CmArray", []() -> CmContainer* { return new CmArray(0, 2); }},
    {"CmOrderedArray", []() -> CmContainer* { return new CmOrderedArray(0, 2); }},
    {"CmDLinkedList", []() -> CmContainer* { return new CmDLinkedList; }},
    {"CmStack", []() -> CmContainer* { return new CmStack; }},
};

TEST_P(BinaryFormsByteOrder, SharingContainersRoundTripWithOneReferencePerElement) {
    for (const BinaryFormsContainerKind& kind : kBinaryFormsContainerKinds) {
        SCOPED_TRACE(kind.className);
        CmRef<CmContainer> container(kind.make());
        container->setOwnership(kCmSharing);
        for (const char* text : {"alpha", "bravo", "charlie"}) {
            CmRef<CmString> element(new CmString(text));
            ASSERT_TRUE(container->add(element.get()));
        }
        CmRef<CmObject> read = TestSupport::objectRoundTrip(container.get(), GetParam(), "CmContainer");
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->isTypeOf(kind.className));
        auto* copy = static_cast<CmContainer*>(read.get());
        EXPECT_EQ(copy->getOwnership(), kCmSharing);
        EXPECT_EQ(binaryFormsTexts(*copy), binaryFormsTexts(*container));
        // The reading archive is gone: the container's reference is the only one.
        std::unique_ptr<CmIterator> iterator = copy->newIterator();
        while (!iterator->isDone())
            EXPECT_EQ(iterator->next()->getRefCount(), 1);
    }
}

TEST_P(BinaryFormsByteOrder, ArrayKeepsItsGrowthStep) {
    CmRef<CmArray> array(new CmArray(0, 7));
    array->setOwnership(kCmOwning);
    ASSERT_TRUE(array->add(new CmString("x")));
    CmRef<CmObject> read = TestSupport::objectRoundTrip(array.get(), GetParam(), "CmArray");
    ASSERT_TRUE(read);
    auto* copy = static_cast<CmArray*>(read.get());
    EXPECT_EQ(copy->getGrowthStep(), 7);
    EXPECT_EQ(copy->getOwnership(), kCmOwning);
    EXPECT_EQ(binaryFormsTexts(*copy), std::vector<std::string>{"x"});
}

TEST(BinaryForms, OrderedArrayRebuildsItsOrderFromTheElements) {
    // Written in list order, read into an ordered array: the order comes from compare.
    CmRef<FMemoryStream> stream(new FMemoryStream);
    CmRef<CmLinkedList> list(new CmLinkedList);
    list->setOwnership(kCmOwning);
    for (const char* text : {"pear", "apple", "fig"})
        list->add(new CmString(text));
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(list->writeBinary(writer));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmOrderedArray> ordered(new CmOrderedArray);
    ASSERT_TRUE(ordered->readBinary(reader));
    EXPECT_EQ(binaryFormsTexts(*ordered), (std::vector<std::string>{"apple", "fig", "pear"}));
    EXPECT_EQ(ordered->getOwnership(), kCmOwning);
}

TEST(BinaryForms, IntrusiveListRoundTripsItsLinks) {
    CmRef<CmIDLinkedList> list(new CmIDLinkedList);
    list->setOwnership(kCmOwning);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(list->add(new CmIDLink));
    CmRef<CmObject> read = TestSupport::objectRoundTrip(list.get(), 1, "CmIDLinkedList");
    ASSERT_TRUE(read);
    auto* copy = static_cast<CmIDLinkedList*>(read.get());
    EXPECT_EQ(copy->getCount(), 3);
    EXPECT_EQ(copy->getOwnership(), kCmOwning);
}

TEST(BinaryForms, ReferencesOnlyContainerSharesElementsWithTheirOwner) {
    // One graph: an owning array holds the element, a mode-0 list refers to it too.
    CmRef<CmString> element(new CmString("shared"));
    CmRef<CmArray> owner(new CmArray);
    owner->setOwnership(kCmSharing);
    owner->add(element.get());
    CmRef<CmLinkedList> referrer(new CmLinkedList);
    referrer->add(element.get());
    CmRef<CmLinkedList> graph(new CmLinkedList);
    graph->setOwnership(kCmSharing);
    graph->add(owner.get());
    graph->add(referrer.get());

    CmRef<CmObject> read = TestSupport::objectRoundTrip(graph.get(), 0, "CmLinkedList");
    ASSERT_TRUE(read);
    auto* copy = static_cast<CmLinkedList*>(read.get());
    ASSERT_EQ(copy->getCount(), 2);
    auto* ownerCopy = static_cast<CmArray*>(copy->at(0));
    auto* referrerCopy = static_cast<CmLinkedList*>(copy->at(1));
    EXPECT_EQ(referrerCopy->getOwnership(), kCmReferencesOnly);
    ASSERT_EQ(referrerCopy->getCount(), 1);
    EXPECT_EQ(referrerCopy->at(0), ownerCopy->at(0));
    // Only the sharing array holds it: no reference leaked through the mode-0 list.
    EXPECT_EQ(ownerCopy->at(0)->getRefCount(), 1);
}

TEST(BinaryForms, ContainerWriteStopsAtAnElementThatFails) {
    CmRef<CmLinkedList> list(new CmLinkedList);
    list->setOwnership(kCmOwning);
    auto* cell = new FAttributeValue;
    cell->setPointer(list.get());  // a pointer cell cannot be written
    list->add(cell);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive writer(stream.get(), true);
    EXPECT_FALSE(writer.writeObject(list.get()));
    EXPECT_EQ(writer.getError(), kArchiveReadFailed);
}

// The array form written by hand: growth step, mode, count, then the elements.
struct BinaryFormsArrayCase {
    const char* label;
    int32 step;
    int32 count;
    int32 elementsWritten;
    int32 initialCapacity;
    bool expectRead;
    int32 expectCount;
};

const BinaryFormsArrayCase kBinaryFormsArrayCases[] = {
    {"plain", 10, 2, 2, 0, true, 2},
    {"negative growth step", -1, 2, 2, 0, false, 0},
    {"step 0 without room", 0, 2, 2, 0, false, 0},
    {"step 0 without enough room", 0, 2, 2, 1, false, 0},
    {"step 0 with room", 0, 2, 2, 2, true, 2},
    {"count beyond the bytes left", 10, 100000, 1, 0, false, 0},
    {"negative count", 10, -1, 0, 0, false, 0},
    {"stream ends early", 10, 3, 2, 0, false, 2},
};

TEST(BinaryForms, ArrayReadFailsCleanlyOnDamagedForms) {
    for (const BinaryFormsArrayCase& c : kBinaryFormsArrayCases) {
        SCOPED_TRACE(c.label);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            stream->writeInt32(c.step);
            stream->writeInt16(kCmSharing);
            stream->writeInt32(c.count);
            for (int32 i = 0; i < c.elementsWritten; ++i) {
                CmRef<CmString> element(new CmString("e"));
                ASSERT_TRUE(writer.writeObject(element.get(), false));
            }
        }
        stream->rewind();
        CmRef<CmArray> array(new CmArray(c.initialCapacity, 5));
        {
            FBinaryObjectArchive reader(stream.get(), false);
            EXPECT_EQ(array->readBinary(reader), c.expectRead);
        }
        EXPECT_EQ(array->getCount(), c.expectCount);
        if (!c.expectRead && c.expectCount == 0) {
            // Nothing changed: not the growth step, not the mode.
            EXPECT_EQ(array->getGrowthStep(), 5);
            EXPECT_EQ(array->getOwnership(), kCmReferencesOnly);
        }
        for (int32 i = 0; i < array->getCount(); ++i)
            EXPECT_EQ(array->at(i)->getRefCount(), 1);
    }
}

TEST(BinaryForms, ContainerReadStopsAtANullElementAndKeepsWhatCameBefore) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        stream->writeInt16(kCmOwning);
        stream->writeInt32(3);
        CmRef<CmString> element(new CmString("first"));
        writer.writeObject(element.get());
        writer.writeObject(nullptr);
        CmRef<CmString> last(new CmString("last"));
        writer.writeObject(last.get());
    }
    stream->rewind();
    CmRef<CmLinkedList> list(new CmLinkedList);
    FBinaryObjectArchive reader(stream.get(), false);
    EXPECT_FALSE(list->readBinary(reader));
    EXPECT_EQ(binaryFormsTexts(*list), std::vector<std::string>{"first"});
    EXPECT_EQ(list->getOwnership(), kCmOwning);
}

// --- containers from streams of unknown length --------------------------------------------

namespace {

// The object through a writing archive into memory: class information, size, data.
TestSupport::PackedBytes binaryFormsRecord(CmObject* object, int16 byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.writeObject(object));
    }
    return TestSupport::packedStreamBytes(*stream);
}

void binaryFormsWriteTexts(FBinaryObjectArchive& writer, int32 count) {
    for (int32 i = 0; i < count; ++i) {
        CmRef<CmString> element(new CmString("e"));
        EXPECT_TRUE(writer.writeObject(element.get(), false));
    }
}

// A container's own form written by hand: the array form starts with its growth step.
struct BinaryFormsHostileCase {
    const char* label;
    bool array;
    int32 step;
    int32 storedCount;
    int32 elementsWritten;
    bool expectRead;
    // Elements read: a stream of known length refuses a count it cannot hold at once,
    // one of unknown length reads what arrives.
    int32 expectKnown;
    int32 expectUnknown;
};

const BinaryFormsHostileCase kBinaryFormsHostileCases[] = {
    {"list claiming 2^31 - 1 elements, two present", false, 0, 0x7FFFFFFF, 2, false, 0, 2},
    {"list claiming 2^31 - 1 elements, none present", false, 0, 0x7FFFFFFF, 0, false, 0, 0},
    {"array claiming 2^31 - 1 elements, two present", true, 16, 0x7FFFFFFF, 2, false, 0, 2},
    {"array growing by 2^31 - 1 slots", true, 0x7FFFFFFF, 2, 2, true, 2, 2},
    {"list cut short: three counted, one present", false, 0, 3, 1, false, 1, 1},
};

TestSupport::PackedBytes binaryFormsHostileBytes(const BinaryFormsHostileCase& c) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        if (c.array) stream->writeInt32(c.step);
        stream->writeInt16(kCmOwning);
        stream->writeInt32(c.storedCount);
        binaryFormsWriteTexts(writer, c.elementsWritten);
    }
    return TestSupport::packedStreamBytes(*stream);
}

// Reads the case's container from the stream; answers the result and the elements read.
bool binaryFormsReadHostile(const BinaryFormsHostileCase& c, FStream& stream, int32& elements) {
    CmRef<CmContainer> container(c.array ? static_cast<CmContainer*>(new CmArray(0, 5))
                                         : new CmLinkedList);
    bool read = false;
    {
        FBinaryObjectArchive reader(&stream, false);
        read = container->readBinary(reader);
    }
    elements = container->getCount();
    return read;
}

}  // namespace

TEST_P(BinaryFormsByteOrder, ContainersReadFromAnExpandingCompressionStream) {
    for (const BinaryFormsContainerKind& kind : kBinaryFormsContainerKinds) {
        SCOPED_TRACE(kind.className);
        CmRef<CmContainer> container(kind.make());
        container->setOwnership(kCmOwning);
        for (const char* text : {"alpha", "bravo", "charlie", "delta"})
            ASSERT_TRUE(container->add(new CmString(text)));
        CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(
            binaryFormsRecord(container.get(), GetParam()), GetParam());
        ASSERT_EQ(stream->getBytesLeft(), -1);
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("CmContainer"));
        ASSERT_TRUE(read);
        EXPECT_EQ(reader.getError(), kArchiveOk);
        ASSERT_TRUE(read->isTypeOf(kind.className));
        auto* copy = static_cast<CmContainer*>(read.get());
        EXPECT_EQ(copy->getOwnership(), kCmOwning);
        EXPECT_EQ(binaryFormsTexts(*copy), binaryFormsTexts(*container));
    }
}

TEST(BinaryForms, HostileContainerFormsFailFastWithinTheAllocationCap) {
    for (const BinaryFormsHostileCase& c : kBinaryFormsHostileCases) {
        const TestSupport::PackedBytes plain = binaryFormsHostileBytes(c);
        const TestSupport::PackedBytes packed = TestSupport::compressedBytes(plain);
        for (const bool expanding : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (expanding ? ", expanding" : ", in memory"));
            auto read = [&](int32& elements) {
                CmRef<FStream> stream;
                if (expanding) {
                    stream.reset(TestSupport::expandingStream(packed).detach());
                } else {
                    auto* memory = new FMemoryStream;
                    memory->writeRaw(plain.data(), static_cast<Krelthorn::int64>(plain.size()));
                    memory->rewind();
                    stream.reset(memory);
                }
                return binaryFormsReadHostile(c, *stream, elements);
            };
            const int32 expectCount = expanding ? c.expectUnknown : c.expectKnown;
            int32 elements = -1;
            EXPECT_EQ(read(elements), c.expectRead);
            EXPECT_EQ(elements, expectCount);
            TestSupport::expectWithinAllocationCap([&] {
                int32 childElements = -1;
                return read(childElements) == c.expectRead && childElements == expectCount;
            });
        }
    }
}

TEST(BinaryForms, EveryTruncatedContainerOnAnExpandingStreamFailsWithoutLooping) {
    CmRef<CmArray> array(new CmArray(0, 4));
    array->setOwnership(kCmOwning);
    for (const char* text : {"one", "two", "three"})
        ASSERT_TRUE(array->add(new CmString(text)));
    const TestSupport::PackedBytes record = binaryFormsRecord(array.get(), 0);
    for (size_t cut = 0; cut < record.size(); ++cut) {
        SCOPED_TRACE(cut);
        CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(
            TestSupport::PackedBytes(record.begin(), record.begin() + static_cast<long>(cut)));
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("CmArray"));
        EXPECT_FALSE(read);
        EXPECT_NE(reader.getError(), kArchiveOk);
    }
}

// --- CmString, date and time ---------------------------------------------------------------

TEST(BinaryForms, StringRoundTripsAndStoresItsTerminator) {
    CmString text("abc");
    bool written = false;
    EXPECT_EQ(binaryFormsDataOf(text, 1, written),
              (std::vector<uint8>{0, 0, 0, 4, 'a', 'b', 'c', 0}));
    EXPECT_TRUE(written);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(&text, 1, "CmString");
    ASSERT_TRUE(read);
    EXPECT_STREQ(static_cast<CmString*>(read.get())->getText(), "abc");
}

TEST(BinaryForms, ArchiveStringLengthLimitIs50000) {
    for (int32 length : {50000, 50001}) {
        SCOPED_TRACE(length);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->writeInt32(length);
        std::vector<char> bytes(static_cast<size_t>(length), 'x');
        stream->writeRaw(bytes.data(), length);
        stream->writeInt32(0x12345678);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        FString text("old");
        EXPECT_EQ(readArchive(text, reader), length == 50000);
        if (length == 50000) {
            EXPECT_EQ(text.length(), 49999);
        } else {
            EXPECT_STREQ(text.getText(), "old");  // skipped, unchanged
        }
        int32 after = 0;
        EXPECT_TRUE(stream->readInt32(after));  // the reader stays in step
        EXPECT_EQ(after, 0x12345678);
    }
}

TEST_P(BinaryFormsByteOrder, DateAndTimeStoreUnsigned32BitValues) {
    CmDate date(0xF1020304u);
    bool written = false;
    const std::vector<uint8> little = {0x04, 0x03, 0x02, 0xF1};
    const std::vector<uint8> big = {0xF1, 0x02, 0x03, 0x04};
    EXPECT_EQ(binaryFormsDataOf(date, GetParam(), written), GetParam() == 0 ? little : big);
    EXPECT_TRUE(written);
    CmRef<CmObject> readDate = TestSupport::objectRoundTrip(&date, GetParam(), "CmDate");
    ASSERT_TRUE(readDate);
    EXPECT_EQ(static_cast<CmDate*>(readDate.get())->getDayNumber(), 0xF1020304u);

    CmRef<CmTime> time(new CmTime);
    time->setSeconds(0xF1020304u);
    EXPECT_EQ(binaryFormsDataOf(*time, GetParam(), written), GetParam() == 0 ? little : big);
    CmRef<CmObject> readTime = TestSupport::objectRoundTrip(time.get(), GetParam(), "CmTime");
    ASSERT_TRUE(readTime);
    EXPECT_EQ(static_cast<CmTime*>(readTime.get())->getSeconds(), 0xF1020304u);
}

// --- attribute cells -----------------------------------------------------------------------

TEST(BinaryForms, BorrowedTextsPointersAndInterfacesAreNotWrittenAsData) {
    static const char kBorrowed[] = "borrowed";
    CmRef<CmString> object(new CmString("held"));
    struct Case {
        const char* label;
        void (*fill)(FAttributeValue&, CmObject*);
        std::vector<uint8> flagsOnly;
    };
    const Case cases[] = {
        {"borrowed text",
         [](FAttributeValue& c, CmObject*) { c.setString(kBorrowed, true); },
         {0x18, 0x00}},
        {"pointer", [](FAttributeValue& c, CmObject* o) { c.setPointer(o); }, {0x00, 0x02}},
        {"interface", [](FAttributeValue& c, CmObject* o) { c.setInterface(o, 0); }, {0x00, 0x01}},
        {"no type", [](FAttributeValue&, CmObject*) {}, {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FAttributeValue cell;
        c.fill(cell, object.get());
        bool written = true;
        EXPECT_EQ(binaryFormsDataOf(cell, 0, written), c.flagsOnly);
        EXPECT_FALSE(written);
    }
    EXPECT_EQ(object->getRefCount(), 1);
}

TEST(BinaryForms, CellsRoundTripTheirValueAndMarkerBits) {
    CmRef<FIntIDAttribute> integer(new FIntIDAttribute(0x80000001u, 2));
    integer->setInt(-1234567890123LL);
    CmRef<FIntIDAttribute> number(new FIntIDAttribute(7));
    number->setFloat(2.5);
    CmRef<FStringIDAttribute> text(new FStringIDAttribute("name"));
    text->setString("owned text", false);

    CmRef<CmObject> readInteger = TestSupport::objectRoundTrip(integer.get(), 1, "FIntIDAttribute");
    ASSERT_TRUE(readInteger);
    auto* i = static_cast<FIntIDAttribute*>(readInteger.get());
    EXPECT_EQ(i->getId(), 0x80000001u);
    EXPECT_EQ(i->getInt(), -1234567890123LL);
    EXPECT_EQ(i->getMarkerBits(), FAttributeValue::kMarker2);

    CmRef<CmObject> readNumber = TestSupport::objectRoundTrip(number.get(), 0, "FIntIDAttribute");
    ASSERT_TRUE(readNumber);
    EXPECT_EQ(static_cast<FIntIDAttribute*>(readNumber.get())->getFloat(), 2.5);

    CmRef<CmObject> readText = TestSupport::objectRoundTrip(text.get(), 0, "FStringIDAttribute");
    ASSERT_TRUE(readText);
    auto* t = static_cast<FStringIDAttribute*>(readText.get());
    EXPECT_STREQ(t->getName().getText(), "name");
    EXPECT_STREQ(t->getString(), "owned text");
    EXPECT_NE(t->getStringObject(), nullptr);
}

TEST(BinaryForms, ObjectCellHoldsTheReferenceItReadWhateverTheStoredOwnership) {
    for (uint16_t bits : {uint16_t{0}, FAttributeValue::kShared, FAttributeValue::kOwned}) {
        SCOPED_TRACE(bits);
        CmRef<CmString> object(new CmString("inside"));
        CmRef<FAttributeValue> cell(new FAttributeValue);
        // An owned object takes over a reference: hand the cell one of its own.
        if (bits == FAttributeValue::kOwned) object->addRefCount();
        cell->setObject(object.get(), bits);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(cell.get(), 0, "FAttributeValue");
        ASSERT_TRUE(read);
        auto* copy = static_cast<FAttributeValue*>(read.get());
        ASSERT_NE(copy->getObject(), nullptr);
        EXPECT_STREQ(copy->getString(), "inside");
        EXPECT_EQ(copy->getObject()->getRefCount(), 1);
        EXPECT_NE(copy->getFlags() & FAttributeValue::kOwnershipBits, 0);
    }
}

TEST(BinaryForms, CellWithUnstorableFlagsFailsToRead) {
    for (uint16_t flags : {uint16_t{0x0018}, uint16_t{0x0200}, uint16_t{0x0100}, uint16_t{0}}) {
        SCOPED_TRACE(flags);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->writeUInt16(flags);
        stream->writeInt64(0);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        FAttributeValue cell;
        EXPECT_FALSE(cell.readBinary(reader));
    }
}

// --- keyed attribute lists -----------------------------------------------------------------

TEST(BinaryForms, KeyedListLeavesOutNotPersistentAndPointerCells) {
    BinaryFormsIdList list;
    list.setIntIdAttribute(1, 11);
    list.setIntIdAttribute(2, 22, 1);  // caller bit 0: not persistent
    list.setFloatAttributeById(3, 0.25);
    list.setIntIdStringAttribute(4, "four");
    list.setObjectAttributeById(5, new CmString("five"), 1);
    list.setIntIdAttribute(6, 0);
    list.findAttributeCellById(6)->setPointer(&list);

    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = 1;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(list.writeIntAttributeList(writer));
    }
    const std::vector<uint8> count = binaryFormsBytes(*stream);
    ASSERT_GE(count.size(), 4u);
    EXPECT_EQ(count[3], 4);  // cells 1, 3, 4 and 5

    stream->rewind();
    BinaryFormsIdList copy;
    copy.setIntIdAttribute(99, 1);  // emptied by the read
    {
        FBinaryObjectArchive reader(stream.get(), false);
        ASSERT_TRUE(copy.readIntAttributeList(reader));
        EXPECT_EQ(reader.getError(), kArchiveOk);
    }
    EXPECT_EQ(copy.getAttributeCount(), 4);
    EXPECT_EQ(copy.intAttributeById(1), 11);
    EXPECT_FALSE(copy.hasAttributeById(2));
    EXPECT_EQ(copy.getFloatAttributeById(3), 0.25);
    EXPECT_STREQ(copy.getIntIdStringAttribute(4), "four");
    CmObject* five = copy.getObjectAttributeById(5, "CmString");
    ASSERT_NE(five, nullptr);
    EXPECT_STREQ(static_cast<CmString*>(five)->getText(), "five");
    EXPECT_EQ(five->getRefCount(), 1);
    EXPECT_FALSE(copy.hasAttributeById(6));
    EXPECT_FALSE(copy.hasAttributeById(99));
}

TEST(BinaryForms, KeyedListDropsACellThatFailsAndReadsOn) {
    // Cells: 1 (integer), 2 (object whose read fails: -97), 3 (object behind a reference
    // to nothing: -98), 4 (integer).
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        stream->writeInt32(4);
        FIntIDAttribute first(1);
        first.setInt(10);
        ASSERT_TRUE(first.writeBinary(writer));
        FIntIDAttribute refusing(2);
        refusing.setObject(new BinaryFormsRefusingObject, FAttributeValue::kOwned);
        ASSERT_TRUE(refusing.writeBinary(writer));
        stream->writeUInt32(3);
        stream->writeUInt16(FAttributeValue::kObject | FAttributeValue::kOwned);
        stream->writeInt32(0x00777777);  // a back-reference to an offset holding nothing
        FIntIDAttribute last(4);
        last.setInt(40);
        ASSERT_TRUE(last.writeBinary(writer));
    }
    stream->rewind();
    BinaryFormsIdList list;
    FBinaryObjectArchive reader(stream.get(), false);
    EXPECT_TRUE(list.readIntAttributeList(reader));
    EXPECT_EQ(reader.getError(), kArchiveOk);
    EXPECT_EQ(list.getAttributeCount(), 2);
    EXPECT_EQ(list.intAttributeById(1), 10);
    EXPECT_EQ(list.intAttributeById(4), 40);
}

TEST(BinaryForms, KeyedListFailsOnOtherFailures) {
    struct Case {
        const char* label;
        void (*write)(FMemoryStream&);
    };
    const Case cases[] = {
        {"cell with a borrowed text",
         [](FMemoryStream& s) {
             s.writeInt32(2);
             s.writeUInt32(1);
             s.writeUInt16(0x0018);
             s.writeUInt32(2);
             s.writeUInt16(FAttributeValue::kInteger);
             s.writeInt64(5);
         }},
        {"count beyond the bytes left",
         [](FMemoryStream& s) {
             s.writeInt32(1000000);
             s.writeUInt32(1);
         }},
        {"negative count", [](FMemoryStream& s) { s.writeInt32(-1); }},
        {"no count", [](FMemoryStream&) {}},
        {"short cell",
         [](FMemoryStream& s) {
             s.writeInt32(1);
             s.writeUInt32(1);
             s.writeUInt16(FAttributeValue::kInteger);
             s.writeInt16(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        c.write(*stream);
        stream->rewind();
        BinaryFormsIdList list;
        FBinaryObjectArchive reader(stream.get(), false);
        EXPECT_FALSE(list.readIntAttributeList(reader));
    }
}

TEST(BinaryForms, NameKeyedListRoundTripsAndKeepsTheLastOfARepeatedName) {
    FAttributeList<FStringIDAttribute, const char*, CmOrderedArray> list;
    list.setIntAttribute("b", 2);
    list.setStringAttribute("a", "text");
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(list.writeAttributeList(writer));
        // One more cell under a name already written.
        FStringIDAttribute again("b");
        again.setInt(3);
        ASSERT_TRUE(again.writeBinary(writer));
    }
    // Count 3 instead of 2.
    stream->seek(0, Krelthorn::IBStream::kSeekSet);
    stream->writeInt32(3);
    stream->rewind();
    FAttributeList<FStringIDAttribute, const char*, CmOrderedArray> copy;
    FBinaryObjectArchive reader(stream.get(), false);
    ASSERT_TRUE(copy.readAttributeList(reader));
    EXPECT_EQ(copy.getAttributeCount(), 2);
    EXPECT_STREQ(copy.getStringAttribute("a"), "text");
    EXPECT_EQ(copy.intAttribute("b"), 3);
}

}  // namespace
