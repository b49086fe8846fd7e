#include "frame/source/storage/fmemorystream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fuid.h"
#include "frame/source/storage/fattributes.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

using MemStreamTestBytes = std::vector<unsigned char>;

MemStreamTestBytes memStreamTestContent(const FMemoryStream& stream) {
    const auto* data = static_cast<const unsigned char*>(stream.getData());
    return data ? MemStreamTestBytes(data, data + stream.getSize()) : MemStreamTestBytes();
}

MemStreamTestBytes memStreamTestPattern(size_t count, unsigned seed = 1) {
    MemStreamTestBytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>((i * 13 + seed) & 0xFF);
    return bytes;
}

void memStreamTestWrite(FMemoryStream& stream, const MemStreamTestBytes& bytes) {
    ASSERT_EQ(stream.writeRaw(bytes.data(), static_cast<int64>(bytes.size())),
              static_cast<int64>(bytes.size()));
}

bool memStreamTestAllZero(const FMemoryStream& stream, int64 from, int64 to) {
    const auto* data = static_cast<const unsigned char*>(stream.getData());
    for (int64 i = from; i < to; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

// Makes any following test immune to a seam left armed by a failing assertion.
struct MemStreamTestAllocationGuard {
    ~MemStreamTestAllocationGuard() { FMemoryStream::failNextAllocations(0); }
};

}  // namespace

// ---- Growth -------------------------------------------------------------------------------------

TEST(FMemoryStream, StartsEmptyAndOwning) {
    FMemoryStream stream;
    EXPECT_EQ(stream.getData(), nullptr);
    EXPECT_EQ(stream.getSize(), 0);
    EXPECT_EQ(stream.getAllocatedSize(), 0);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_TRUE(stream.isValid());
    EXPECT_EQ(stream.byteOrder, 0);
}

TEST(FMemoryStream, GrowsInStepsOf4096) {
    FMemoryStream stream;
    ASSERT_EQ(stream.writeRaw("x", 1), 1);
    EXPECT_EQ(stream.getSize(), 1);
    EXPECT_EQ(stream.getAllocatedSize(), 4096);
    const MemStreamTestBytes more = memStreamTestPattern(4096);
    memStreamTestWrite(stream, more);
    EXPECT_EQ(stream.getSize(), 4097);
    EXPECT_EQ(stream.getAllocatedSize(), 8192);
    MemStreamTestBytes expected{'x'};
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(memStreamTestContent(stream), expected);
}

TEST(FMemoryStream, SmallWritesReallocateOnlyAtBoundaries) {
    FMemoryStream stream;
    const void* block = nullptr;
    int moves = 0;
    for (int i = 0; i < 3 * 4096; ++i) {
        stream.writeUInt8(static_cast<Krelthorn::uint8>(i));
        if (stream.getData() != block) {
            block = stream.getData();
            ++moves;
        }
        ASSERT_EQ(stream.getAllocatedSize() % 4096, 0);
    }
    EXPECT_LE(moves, 3);
    EXPECT_EQ(stream.getAllocatedSize(), 3 * 4096);
}

TEST(FMemoryStream, SetSizeKeepsTheAllocationAndTrimGivesItBack) {
    FMemoryStream stream;
    const MemStreamTestBytes bytes = memStreamTestPattern(4000);
    memStreamTestWrite(stream, bytes);
    ASSERT_EQ(stream.getAllocatedSize(), 4096);
    stream.setSize(100);
    EXPECT_EQ(stream.getSize(), 100);
    EXPECT_EQ(stream.getAllocatedSize(), 4096);
    EXPECT_TRUE(stream.trimToSize());
    EXPECT_EQ(stream.getAllocatedSize(), 100);
    EXPECT_EQ(memStreamTestContent(stream), MemStreamTestBytes(bytes.begin(), bytes.begin() + 100));
    // Growing again goes back to whole steps.
    stream.seek(0, 2);
    stream.writeRaw("y", 1);
    EXPECT_EQ(stream.getAllocatedSize(), 4096);
}

TEST(FMemoryStream, SetSizeZeroOrLessEmptiesTheStream) {
    for (int64 size : {int64{0}, int64{-5}}) {
        FMemoryStream stream;
        memStreamTestWrite(stream, memStreamTestPattern(10));
        stream.setSize(size);
        EXPECT_EQ(stream.getData(), nullptr);
        EXPECT_EQ(stream.getSize(), 0);
        EXPECT_EQ(stream.getAllocatedSize(), 0);
        EXPECT_EQ(stream.tell(), 0);
        EXPECT_TRUE(stream.isValid());
    }
}

TEST(FMemoryStream, TrimToPositionCutsTheContent) {
    FMemoryStream stream;
    memStreamTestWrite(stream, memStreamTestPattern(100));
    stream.seek(40, 0);
    EXPECT_TRUE(stream.trimToPosition());
    EXPECT_EQ(stream.getSize(), 40);
    EXPECT_EQ(stream.getAllocatedSize(), 40);
    EXPECT_EQ(memStreamTestContent(stream), memStreamTestPattern(40));

    stream.seek(-3, 0);
    EXPECT_TRUE(stream.trimToPosition());
    EXPECT_EQ(stream.getSize(), 0);
    EXPECT_EQ(stream.getData(), nullptr);
}

TEST(FMemoryStream, TrimToPositionStaysInsideTheBlock) {
    FMemoryStream stream;
    memStreamTestWrite(stream, memStreamTestPattern(10));
    stream.seek(100000, 0);  // far beyond the 4096-byte block
    EXPECT_TRUE(stream.trimToPosition());
    EXPECT_EQ(stream.getSize(), 4096);
    EXPECT_EQ(stream.getAllocatedSize(), 4096);
    EXPECT_TRUE(memStreamTestAllZero(stream, 10, 4096));
}

// ---- Reads, seeks, gaps -------------------------------------------------------------------------

TEST(FMemoryStream, SeekTable) {
    struct Case {
        int64 start;
        int64 offset;
        int32 mode;
        int64 expected;
    };
    const Case cases[] = {
        {0, 10, 2, 50},
        {0, -10, 2, 40},
        {0, 80, 0, 80},
        {20, -5, 1, 15},
        {20, 7, 9, 20},
        {20, -100, 2, -50},
        {0, -4, 0, -4},
        {30, 0, 2, 50},
        {INT64_MAX, 10, 1, INT64_MAX},
        {INT64_MIN, -10, 1, INT64_MIN},
    };
    for (const Case& c : cases) {
        FMemoryStream stream;
        memStreamTestWrite(stream, memStreamTestPattern(50));
        stream.seek(c.start, 0);
        EXPECT_EQ(stream.seek(c.offset, c.mode), c.expected)
            << c.start << " " << c.offset << " " << c.mode;
        EXPECT_EQ(stream.tell(), c.expected);
    }
}

TEST(FMemoryStream, ReadPastTheEndComesBackToTheEnd) {
    FMemoryStream stream;
    memStreamTestWrite(stream, memStreamTestPattern(50));
    char buffer[16];
    EXPECT_EQ(stream.seek(80, 0), 80);
    EXPECT_EQ(stream.readRaw(buffer, 4), 0);
    EXPECT_EQ(stream.tell(), 50);

    stream.seek(46, 0);
    EXPECT_EQ(stream.readRaw(buffer, 8), 4);
    EXPECT_EQ(std::memcmp(buffer, memStreamTestPattern(50).data() + 46, 4), 0);
    EXPECT_EQ(stream.tell(), 50);
}

TEST(FMemoryStream, NothingIsReadOrWrittenAtANegativePosition) {
    FMemoryStream stream;
    memStreamTestWrite(stream, memStreamTestPattern(20));
    stream.seek(-4, 0);
    char buffer[8] = {};
    EXPECT_EQ(stream.readRaw(buffer, 8), 0);
    EXPECT_EQ(stream.writeRaw("abcdefgh", 8), 0);
    EXPECT_EQ(stream.tell(), -4);
    EXPECT_EQ(memStreamTestContent(stream), memStreamTestPattern(20));
}

TEST(FMemoryStream, WritesThatCannotStoreLeaveTheSize) {
    FMemoryStream stream;
    memStreamTestWrite(stream, memStreamTestPattern(10));
    stream.seek(30, 0);
    EXPECT_EQ(stream.writeRaw(nullptr, 5), 0);
    EXPECT_EQ(stream.writeRaw("abc", 0), 0);
    EXPECT_EQ(stream.writeRaw("abc", -3), 0);
    EXPECT_EQ(stream.getSize(), 10);
    char buffer[4];
    stream.rewind();
    EXPECT_EQ(stream.readRaw(nullptr, 4), 0);
    EXPECT_EQ(stream.readRaw(buffer, 0), 0);
    EXPECT_EQ(stream.tell(), 0);
}

TEST(FMemoryStream, GapsAndGrowthReadAsZero) {
    // Leave dirty memory behind in the allocator, in the sizes the stream will ask for.
    for (int i = 0; i < 8; ++i) {
        void* dirty = std::malloc(8192);
        std::memset(dirty, 0xCD, 8192);
        std::free(dirty);
    }
    FMemoryStream gap;
    memStreamTestWrite(gap, {'a', 'b', 'c'});
    gap.seek(5000, 0);
    ASSERT_EQ(gap.writeRaw("x", 1), 1);
    EXPECT_EQ(gap.getSize(), 5001);
    EXPECT_TRUE(memStreamTestAllZero(gap, 3, 5000));

    FMemoryStream grown;
    grown.setSize(6000);
    EXPECT_EQ(grown.getSize(), 6000);
    EXPECT_TRUE(memStreamTestAllZero(grown, 0, 6000));

    // Old content behind a shrunken size does not come back either.
    FMemoryStream shrunk;
    memStreamTestWrite(shrunk, MemStreamTestBytes(4000, 0xAA));
    shrunk.setSize(10);
    shrunk.setSize(3000);
    EXPECT_TRUE(memStreamTestAllZero(shrunk, 10, 3000));
    shrunk.setSize(10);
    shrunk.seek(2000, 0);
    shrunk.writeRaw("z", 1);
    EXPECT_TRUE(memStreamTestAllZero(shrunk, 10, 2000));
}

// ---- Lent blocks --------------------------------------------------------------------------------

TEST(FMemoryStream, LentBlockIsReadInPlace) {
    char block[5] = {'h', 'e', 'l', 'l', 'o'};
    FMemoryStream stream(block, 5);
    EXPECT_EQ(stream.getData(), block);
    EXPECT_EQ(stream.getSize(), 5);
    EXPECT_EQ(stream.getAllocatedSize(), 5);
    char buffer[8] = {};
    EXPECT_EQ(stream.readRaw(buffer, 8), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_FALSE(stream.trimToSize());
}

TEST(FMemoryStream, LentBlockWrittenPastItsEndFailsUntouched) {
    MemStreamTestBytes block = memStreamTestPattern(100);
    const MemStreamTestBytes original = block;
    {
        FMemoryStream stream(block.data(), 100);
        stream.seek(90, 0);
        const MemStreamTestBytes payload(20, 0xEE);
        EXPECT_EQ(stream.writeRaw(payload.data(), 20), 0);
        EXPECT_FALSE(stream.isValid());
        EXPECT_EQ(stream.getData(), block.data());
        EXPECT_EQ(stream.getSize(), 100);
        // Failed for good: even a write that would fit stores nothing.
        stream.rewind();
        EXPECT_EQ(stream.writeRaw("a", 1), 0);
        EXPECT_FALSE(stream.writeInt32(5));
    }
    EXPECT_EQ(block, original);
}

TEST(FMemoryStream, LentBlockTakesWritesInside) {
    char block[8] = {};
    FMemoryStream stream(block, 8);
    stream.seek(2, 0);
    EXPECT_EQ(stream.writeRaw("abc", 3), 3);
    EXPECT_EQ(std::memcmp(block + 2, "abc", 3), 0);
    EXPECT_TRUE(stream.isValid());
}

TEST(FMemoryStream, LentBlockCanShrinkWithoutFailing) {
    char block[100];
    std::memset(block, 'k', sizeof block);
    FMemoryStream stream(block, 100);
    stream.setSize(40);
    EXPECT_TRUE(stream.isValid());
    EXPECT_EQ(stream.getSize(), 40);
    EXPECT_EQ(stream.getData(), block);
    stream.seek(0, 2);
    EXPECT_EQ(stream.tell(), 40);
}

TEST(FMemoryStream, SetSizeZeroReleasesALentBlockWithoutFreeingIt) {
    MemStreamTestBytes block = memStreamTestPattern(64);
    const MemStreamTestBytes original = block;
    FMemoryStream stream(block.data(), 64);
    stream.setSize(0);
    EXPECT_EQ(stream.getData(), nullptr);
    EXPECT_EQ(stream.getSize(), 0);
    // With no block it grows a block of its own.
    EXPECT_EQ(stream.writeRaw("new", 3), 3);
    EXPECT_NE(stream.getData(), static_cast<void*>(block.data()));
    EXPECT_EQ(stream.getAllocatedSize(), 4096);
    EXPECT_TRUE(stream.trimToSize());
    EXPECT_EQ(block, original);
}

TEST(FMemoryStream, LentConstructorRefusesNonsense) {
    char block[4] = {};
    FMemoryStream negative(block, -1);
    EXPECT_EQ(negative.getData(), nullptr);
    EXPECT_EQ(negative.getSize(), 0);
    FMemoryStream none(nullptr, 50);
    EXPECT_EQ(none.getSize(), 0);
    EXPECT_EQ(none.writeRaw("ab", 2), 2);  // an empty stream owns what it grows
}

TEST(FMemoryStream, TrimToPositionOfALentBlockOnlyMovesTheSize) {
    char block[10] = {};
    FMemoryStream stream(block, 10);
    stream.seek(6, 0);
    EXPECT_FALSE(stream.trimToPosition());
    EXPECT_EQ(stream.getSize(), 6);
    EXPECT_EQ(stream.getData(), block);
}

TEST(FMemoryStream, ReadOnlyBlockIsNeverWritten) {
    const char block[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    char copy[8];
    std::memcpy(copy, block, sizeof copy);
    FMemoryStream stream(copy, 8, true);
    EXPECT_TRUE(stream.isReadOnly());
    EXPECT_EQ(stream.writeRaw("xy", 2), 0);
    // Shrinking works; growing again would zero-fill the block and is refused.
    stream.setSize(3);
    stream.setSize(8);
    EXPECT_EQ(stream.getSize(), 3);
    stream.seek(7, 0);
    stream.trimToPosition();
    EXPECT_EQ(stream.getSize(), 3);
    FAttributes attributes;
    attributes.setBinary("Data", "zz", 2, true);
    EXPECT_FALSE(stream.restoreAttributes(attributes));
    EXPECT_EQ(std::memcmp(copy, block, sizeof copy), 0);

    // A transfer keeps the block read-only; a copy owns writable bytes of its own.
    FMemoryStream moved(std::move(stream));
    EXPECT_TRUE(moved.isReadOnly());
    EXPECT_FALSE(stream.isReadOnly());
    EXPECT_EQ(stream.writeRaw("ok", 2), 2);
    FMemoryStream owned(moved);
    EXPECT_FALSE(owned.isReadOnly());
    EXPECT_EQ(owned.writeRaw("ok", 2), 2);
    EXPECT_EQ(std::memcmp(copy, block, sizeof copy), 0);
}

// ---- Failed growth ------------------------------------------------------------------------------

TEST(FMemoryStream, FailedGrowthEmptiesAndFailsTheStream) {
    MemStreamTestAllocationGuard guard;
    FMemoryStream stream;
    memStreamTestWrite(stream, memStreamTestPattern(100));
    FMemoryStream::failNextAllocations(2);  // the reallocation and the fresh block
    const MemStreamTestBytes big = memStreamTestPattern(5000);
    EXPECT_EQ(stream.writeRaw(big.data(), 5000), 0);
    EXPECT_FALSE(stream.isValid());
    EXPECT_EQ(stream.getData(), nullptr);
    EXPECT_EQ(stream.getSize(), 0);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(stream.writeRaw("a", 1), 0);
    EXPECT_EQ(stream.getSize(), 0);
}

TEST(FMemoryStream, FailedReallocationFallsBackToACopy) {
    MemStreamTestAllocationGuard guard;
    FMemoryStream stream;
    memStreamTestWrite(stream, memStreamTestPattern(4096));
    FMemoryStream::failNextAllocations(1);  // only the reallocation
    EXPECT_EQ(stream.writeRaw("z", 1), 1);
    EXPECT_TRUE(stream.isValid());
    MemStreamTestBytes expected = memStreamTestPattern(4096);
    expected.push_back('z');
    EXPECT_EQ(memStreamTestContent(stream), expected);
}

TEST(FMemoryStream, FailedTrimKeepsTheContent) {
    MemStreamTestAllocationGuard guard;
    FMemoryStream stream;
    memStreamTestWrite(stream, memStreamTestPattern(300));
    FMemoryStream::failNextAllocations(1);
    EXPECT_TRUE(stream.trimToSize());
    EXPECT_EQ(stream.getAllocatedSize(), 300);
    EXPECT_EQ(memStreamTestContent(stream), memStreamTestPattern(300));
}

TEST(FMemoryStream, ImpossibleSizesFailWithoutWrapping) {
    FMemoryStream huge;
    huge.setSize(INT64_MAX);
    EXPECT_FALSE(huge.isValid());

    FMemoryStream far;
    far.seek(INT64_MAX - 2, 0);
    EXPECT_EQ(far.writeRaw("abcdef", 6), 0);
    EXPECT_FALSE(far.isValid());
    EXPECT_EQ(far.getSize(), 0);
}

// ---- Copies and transfers -----------------------------------------------------------------------

TEST(FMemoryStream, CopyIsAnOwningStreamWithTheContent) {
    MemStreamTestBytes block = memStreamTestPattern(300);
    FMemoryStream lent(block.data(), 300);
    lent.byteOrder = 1;
    lent.seek(7, 0);
    FMemoryStream copy(lent);
    EXPECT_EQ(memStreamTestContent(copy), block);
    EXPECT_NE(copy.getData(), lent.getData());
    EXPECT_EQ(copy.byteOrder, 1);
    EXPECT_EQ(copy.tell(), 300);
    EXPECT_EQ(copy.getAllocatedSize(), 4096);

    CmRef<CmObject> clone(lent.clone());
    ASSERT_TRUE(clone->isA("FMemoryStream"));
    auto* cloned = static_cast<FMemoryStream*>(clone.get());
    EXPECT_EQ(memStreamTestContent(*cloned), block);
}

TEST(FMemoryStream, AssignmentTakesContentAndByteOrder) {
    FMemoryStream source;
    memStreamTestWrite(source, memStreamTestPattern(50, 3));
    source.byteOrder = 1;
    FMemoryStream target;
    memStreamTestWrite(target, memStreamTestPattern(9000, 5));
    target = source;
    EXPECT_EQ(memStreamTestContent(target), memStreamTestPattern(50, 3));
    EXPECT_EQ(target.byteOrder, 1);
    EXPECT_EQ(target.tell(), 50);
    EXPECT_EQ(target.getAllocatedSize(), 4096);

    FMemoryStream& alias = target;
    target = alias;
    EXPECT_EQ(memStreamTestContent(target), memStreamTestPattern(50, 3));
}

TEST(FMemoryStream, TransferTakesTheBlockAndLeavesTheOtherEmpty) {
    FMemoryStream source;
    memStreamTestWrite(source, memStreamTestPattern(70));
    source.seek(12, 0);
    source.byteOrder = 1;
    const void* block = source.getData();
    FMemoryStream moved(std::move(source));
    EXPECT_EQ(moved.getData(), block);
    EXPECT_EQ(moved.getSize(), 70);
    EXPECT_EQ(moved.tell(), 12);
    EXPECT_EQ(moved.byteOrder, 1);
    EXPECT_EQ(source.getData(), nullptr);
    EXPECT_EQ(source.getSize(), 0);
    EXPECT_EQ(source.writeRaw("a", 1), 1);  // empty and owning
    EXPECT_EQ(source.getAllocatedSize(), 4096);

    // A lent block moves as lent: nobody frees it.
    char lentBlock[16] = {};
    FMemoryStream lent(lentBlock, 16);
    FMemoryStream target;
    memStreamTestWrite(target, memStreamTestPattern(10));
    target = std::move(lent);
    EXPECT_EQ(target.getData(), lentBlock);
    EXPECT_FALSE(target.trimToSize());
}

TEST(FMemoryStream, CopyToWritesTheWholeContentOnce) {
    FMemoryStream source;
    memStreamTestWrite(source, memStreamTestPattern(5000));
    FMemoryStream destination;
    memStreamTestWrite(destination, {'>', '>'});
    EXPECT_TRUE(source.copyTo(destination));
    MemStreamTestBytes expected{'>', '>'};
    const MemStreamTestBytes pattern = memStreamTestPattern(5000);
    expected.insert(expected.end(), pattern.begin(), pattern.end());
    EXPECT_EQ(memStreamTestContent(destination), expected);
    EXPECT_EQ(source.tell(), 0);

    FMemoryStream empty;
    EXPECT_TRUE(empty.copyTo(destination));

    char small[100];
    FMemoryStream full(small, 100);
    EXPECT_FALSE(source.copyTo(full));
}

TEST(FMemoryStream, CopyToItselfKeepsTheContent) {
    FMemoryStream stream;
    memStreamTestWrite(stream, memStreamTestPattern(4096));
    stream.seek(100, 0);
    EXPECT_TRUE(stream.copyTo(stream));
    EXPECT_EQ(memStreamTestContent(stream), memStreamTestPattern(4096));

    // Appending its own bytes grows the block under the source.
    FMemoryStream twice;
    memStreamTestWrite(twice, memStreamTestPattern(4096));
    EXPECT_EQ(twice.writeRaw(twice.getData(), twice.getSize()), 4096);
    MemStreamTestBytes expected = memStreamTestPattern(4096);
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(memStreamTestContent(twice), expected);
}

// ---- Class system and faces ---------------------------------------------------------------------

TEST(FMemoryStream, IsRegisteredAndCreatedByName) {
    CmClassRecord* record = findClassRecord("FMemoryStream");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->getParent(), nullptr);
    EXPECT_STREQ(record->getParent()->getName(), "FStream");
    CmRef<CmObject> object(createObjectByName("FMemoryStream"));
    ASSERT_TRUE(object);
    EXPECT_STREQ(object->getClassName(), "FMemoryStream");
    EXPECT_TRUE(object->isA("FMemoryStream"));
    EXPECT_TRUE(object->isA("FStream"));
    EXPECT_TRUE(object->isA("CmObject"));
    EXPECT_FALSE(object->isA("FBufferStream"));
    auto* stream = static_cast<FMemoryStream*>(object.get());
    EXPECT_EQ(stream->getSize(), 0);
    EXPECT_EQ(stream->writeRaw("abc", 3), 3);
}

TEST(FMemoryStream, ClassIdGivesTheUnknownOnlyFace) {
    const Krelthorn::FUID expected(0x6F532C9A, 0x0E024493, 0x97F568BF, 0xC248C27D);
    EXPECT_EQ(std::memcmp(expected.toTUID(), FMemoryStream::cid, 16), 0);

    CmRef<FMemoryStream> stream(new FMemoryStream);
    void* face = nullptr;
    ASSERT_EQ(stream->queryInterface(FMemoryStream::cid, &face), Krelthorn::kResultOk);
    auto* unknown =
        static_cast<Krelthorn::FUnknown*>(static_cast<FMemoryStreamUnknown*>(stream.get()));
    EXPECT_EQ(face, static_cast<void*>(unknown));
    EXPECT_NE(face, static_cast<void*>(static_cast<Krelthorn::IBStream*>(stream.get())));
    EXPECT_EQ(stream->getRefCount(), 2);

    // From that face the byte-stream face and the object itself are reachable.
    void* ibface = nullptr;
    ASSERT_EQ(unknown->queryInterface(Krelthorn::IBStream::iid, &ibface), Krelthorn::kResultOk);
    EXPECT_EQ(ibface, static_cast<void*>(static_cast<Krelthorn::IBStream*>(stream.get())));
    void* self = nullptr;
    ASSERT_EQ(unknown->queryInterface(Krelthorn::kNullUID, &self), Krelthorn::kResultOk);
    EXPECT_EQ(static_cast<CmObject*>(self), static_cast<CmObject*>(stream.get()));
    EXPECT_EQ(stream->getRefCount(), 3);
    static_cast<Krelthorn::IBStream*>(ibface)->release();
    EXPECT_EQ(unknown->release(), 1u);
}

TEST(FMemoryStream, CreateFunctionHandsOutOneReference) {
    Krelthorn::FUnknown* unknown = FMemoryStream::createInstance();
    ASSERT_NE(unknown, nullptr);
    void* face = nullptr;
    ASSERT_EQ(unknown->queryInterface(Krelthorn::IBStream::iid, &face), Krelthorn::kResultOk);
    auto* ibstream = static_cast<Krelthorn::IBStream*>(face);
    int32 written = 0;
    EXPECT_EQ(ibstream->write("abcd", 4, &written), Krelthorn::kResultOk);
    EXPECT_EQ(written, 4);
    EXPECT_EQ(ibstream->release(), 1u);
    EXPECT_EQ(unknown->release(), 0u);  // destroyed; LeakSanitizer checks the block
}

// ---- File type ----------------------------------------------------------------------------------

namespace {

const char* memStreamTestText(const FString& text) { return text.getText() ? text.getText() : ""; }

FFileType memStreamTestXmlType() {
    return FFileType("XML File", "TEXT", "xml", nullptr, "text/xml");
}

}  // namespace

TEST(FMemoryStream, FileTypeStartsEmptyAndIsSetByCopy) {
    FMemoryStream stream;
    EXPECT_FALSE(stream.getFileType().hasTypeInformation());
    EXPECT_STREQ(memStreamTestText(stream.getFileType().getDescription()), "");

    FFileType type = memStreamTestXmlType();
    stream.setFileType(type);
    // The stream keeps its own copy: later changes to the given type do not reach it.
    type.setExtension("txt");
    type.setDescription("Changed");
    EXPECT_STREQ(memStreamTestText(stream.getFileType().getExtension()), "xml");
    EXPECT_STREQ(memStreamTestText(stream.getFileType().getMimeType()), "text/xml");
    EXPECT_STREQ(memStreamTestText(stream.getFileType().getDescription()), "XML File");
    EXPECT_EQ(stream.getFileType().getTypeCode(), FFileType::typeCodeFromText("TEXT"));

    // Setting again replaces every member, including the ones the new type leaves empty.
    stream.setFileType(FFileType(FFileType::typeCodeFromText("DATA")));
    EXPECT_STREQ(memStreamTestText(stream.getFileType().getExtension()), "");
    EXPECT_STREQ(memStreamTestText(stream.getFileType().getDescription()), "");
    EXPECT_EQ(stream.getFileType().getTypeCode(), FFileType::typeCodeFromText("DATA"));

    // getFileType gives access to the stream's own record.
    stream.getFileType().setExtension("BIN");
    EXPECT_STREQ(memStreamTestText(stream.getFileType().getExtension()), "bin");
}

TEST(FMemoryStream, CopiesCarryTheFileTypeAssignmentsKeepTheirOwn) {
    const FFileType xml = memStreamTestXmlType();
    const FFileType text("Text File", "TEXT", "txt", "txt", "text/plain");
    FMemoryStream source;
    memStreamTestWrite(source, memStreamTestPattern(20));
    source.setFileType(xml);

    FMemoryStream copy(source);
    EXPECT_TRUE(copy.getFileType().matches(xml));
    EXPECT_STREQ(memStreamTestText(copy.getFileType().getDescription()), "XML File");
    // The copy's type is its own record.
    copy.getFileType().setExtension("dat");
    EXPECT_STREQ(memStreamTestText(source.getFileType().getExtension()), "xml");

    CmRef<CmObject> clone(source.clone());
    ASSERT_TRUE(clone->isA("FMemoryStream"));
    EXPECT_TRUE(static_cast<FMemoryStream*>(clone.get())->getFileType().matches(xml));

    FMemoryStream assigned;
    assigned.setFileType(text);
    assigned = source;
    EXPECT_EQ(memStreamTestContent(assigned), memStreamTestPattern(20));
    EXPECT_TRUE(assigned.getFileType().matches(text));
    EXPECT_FALSE(assigned.getFileType().matches(xml));

    FMemoryStream untyped;
    untyped = source;
    EXPECT_FALSE(untyped.getFileType().hasTypeInformation());

    FMemoryStream transferTarget;
    transferTarget.setFileType(text);
    FMemoryStream transferSource(source);
    transferTarget = std::move(transferSource);
    EXPECT_EQ(memStreamTestContent(transferTarget), memStreamTestPattern(20));
    EXPECT_TRUE(transferTarget.getFileType().matches(text));

    FMemoryStream movedFrom(source);
    FMemoryStream moved(std::move(movedFrom));
    EXPECT_TRUE(moved.getFileType().matches(xml));
}

// ---- Host class list ----------------------------------------------------------------------------

TEST(FMemoryStream, ClassIdIsRegisteredInTheHostClassList) {
    runClassRegistrars();
    Krelthorn::FUnknown* unknown = createInstanceByUid(FMemoryStream::cid);
    ASSERT_NE(unknown, nullptr);
    CmObject* object = objectFromUnknown(unknown, "FMemoryStream");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->getClassName(), "FMemoryStream");
    auto* stream = static_cast<FMemoryStream*>(object);
    // Handed out as the FUnknown-only face of an empty owning stream, with one reference.
    EXPECT_EQ(static_cast<void*>(unknown),
              static_cast<void*>(static_cast<FMemoryStreamUnknown*>(stream)));
    EXPECT_EQ(stream->getRefCount(), 1);
    EXPECT_EQ(stream->getSize(), 0);
    EXPECT_EQ(stream->writeRaw("abc", 3), 3);
    EXPECT_EQ(stream->getAllocatedSize(), 4096);
    EXPECT_EQ(unknown->release(), 0u);
}

// ---- Attribute trees ----------------------------------------------------------------------------

TEST(FMemoryStream, AttributesRoundTripTheContent) {
    const MemStreamTestBytes content = memStreamTestPattern(5000, 7);
    CmRef<FMemoryStream> source(new FMemoryStream);
    memStreamTestWrite(*source, content);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(source->storeAttributes(*node));
    // The block refers to the stream's own bytes.
    EXPECT_EQ(node->getBinaryBuffer("Data"), source->getData());
    EXPECT_EQ(node->getBinarySize("Data"), 5000);

    CmRef<FMemoryStream> target(new FMemoryStream);
    memStreamTestWrite(*target, memStreamTestPattern(9000, 3));
    ASSERT_TRUE(target->restoreAttributes(*node));
    EXPECT_EQ(memStreamTestContent(*target), content);
    EXPECT_EQ(target->tell(), 0);
    EXPECT_TRUE(target->isValid());
}

TEST(FMemoryStream, RestoreFromANamedBlockCopiesIt) {
    const MemStreamTestBytes content = memStreamTestPattern(40, 2);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(node->setBinary("Payload", content.data(), 40, true));
    FMemoryStream stream;
    ASSERT_TRUE(stream.restoreFromAttribute("Payload", *node));
    EXPECT_EQ(memStreamTestContent(stream), content);
    // A copy: the tree's block is not the stream's.
    EXPECT_NE(stream.getData(), node->getBinaryBuffer("Payload"));
}

TEST(FMemoryStream, EmptyStreamStoresAnEmptyBlock) {
    FMemoryStream empty;
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(empty.storeAttributes(*node));
    EXPECT_TRUE(node->hasAttribute("Data"));
    EXPECT_EQ(node->getBinarySize("Data"), 0);
    FMemoryStream target;
    memStreamTestWrite(target, memStreamTestPattern(10));
    EXPECT_TRUE(target.restoreAttributes(*node));
    EXPECT_EQ(target.getSize(), 0);
}

// Nothing that is not a block of bytes under the name gives content: the stream ends
// empty (and the restore succeeds, as for an empty block).
TEST(FMemoryStream, RestoreWithoutABlockEmptiesTheStream) {
    struct Case {
        const char* label;
        void (*fill)(FAttributes&);
    };
    const Case cases[] = {
        {"absent", [](FAttributes&) {}},
        {"other name", [](FAttributes& n) { ASSERT_TRUE(n.setBinary("Other", "abcd", 4, true)); }},
        {"number as size", [](FAttributes& n) { ASSERT_TRUE(n.setInt("Data", 100000)); }},
        {"text", [](FAttributes& n) { ASSERT_TRUE(n.setStringChars("Data", "4096", true)); }},
        {"nested node",
         [](FAttributes& n) { ASSERT_TRUE(n.setObject("Data", new FAttributes, true)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> node(new FAttributes);
        c.fill(*node);
        FMemoryStream stream;
        memStreamTestWrite(stream, memStreamTestPattern(300));
        EXPECT_TRUE(stream.restoreAttributes(*node));
        EXPECT_EQ(stream.getSize(), 0);
        EXPECT_EQ(stream.getData(), nullptr);
        EXPECT_TRUE(stream.isValid());
    }
}

TEST(FMemoryStream, RestoreIntoTooSmallALentBlockFails) {
    char lent[16] = {};
    FMemoryStream stream(lent, sizeof lent);
    const MemStreamTestBytes content = memStreamTestPattern(64);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(node->setBinary("Data", content.data(), 64, false));
    EXPECT_FALSE(stream.restoreAttributes(*node));
    EXPECT_FALSE(stream.isValid());
    EXPECT_LE(stream.getSize(), 16);
}

TEST(FMemoryStream, FailedGrowthOnRestoreLeavesNoContent) {
    MemStreamTestAllocationGuard guard;
    const MemStreamTestBytes content = memStreamTestPattern(100);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(node->setBinary("Data", content.data(), 100, true));
    FMemoryStream stream;
    FMemoryStream::failNextAllocations(1);
    EXPECT_FALSE(stream.restoreAttributes(*node));
    EXPECT_EQ(stream.getSize(), 0);
    EXPECT_FALSE(stream.isValid());
}

TEST(FMemoryStream, RestoreFromItsOwnBlockKeepsTheContent) {
    const MemStreamTestBytes content = memStreamTestPattern(70);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    memStreamTestWrite(*stream, content);
    CmRef<FAttributes> node(new FAttributes);
    // The tree holds the stream itself as the block (shared).
    stream->addRefCount();
    ASSERT_TRUE(node->setObject("Data", stream.get(), true));
    ASSERT_TRUE(stream->restoreAttributes(*node));
    EXPECT_EQ(memStreamTestContent(*stream), content);
    EXPECT_EQ(stream->tell(), 0);
}
