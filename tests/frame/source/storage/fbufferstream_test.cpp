#include "frame/source/storage/fbufferstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint8;

TEST(FBufferStream, WritesAppendAtTheFilledLength) {
    CmBuffer buffer;
    buffer.getBuffer().setGrowthStep(8);
    FBufferStream stream(&buffer);
    EXPECT_EQ(stream.writeRaw("abc", 3), 3);
    EXPECT_EQ(stream.tell(), 3);
    EXPECT_EQ(buffer.getFilledLength(), 3u);
    EXPECT_EQ(buffer.getSize(), 11u);  // growth step plus what was needed
    EXPECT_TRUE(stream.writeInt32(0x01020304));
    EXPECT_EQ(stream.tell(), 7);
    EXPECT_EQ(std::memcmp(buffer.getData(), "abc\x04\x03\x02\x01", 7), 0);
    EXPECT_EQ(stream.writeRaw(nullptr, 3), 0);
    EXPECT_EQ(stream.writeRaw("x", -1), 0);
}

TEST(FBufferStream, ReadsRunToTheAllocatedEnd) {
    const uint8 bytes[] = {1, 2, 3, 4, 5, 6};
    CmBuffer buffer(bytes, 6);  // filled length 0: reading starts at the first byte
    FBufferStream stream(&buffer);
    uint8 got[8] = {};
    EXPECT_EQ(stream.readRaw(got, 4), 4);
    EXPECT_EQ(std::memcmp(got, bytes, 4), 0);
    EXPECT_EQ(stream.readRaw(got, 8), 2);  // cut at the end
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(stream.tell(), 6);
    EXPECT_EQ(stream.readRaw(got, 1), 0);  // nothing left: back to the start
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(stream.readRaw(got, 1), 1);
    EXPECT_EQ(got[0], 1);
}

TEST(FBufferStream, FullBufferReadsNothingThenStartsOver) {
    CmBuffer buffer(16, 0x33);
    buffer.getBuffer().setFilledLength(16);
    FBufferStream stream(&buffer);
    uint8 byte = 0;
    EXPECT_EQ(stream.readRaw(&byte, 4), 0);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(stream.readRaw(&byte, 1), 1);
    EXPECT_EQ(byte, 0x33);
}

TEST(FBufferStream, SeekModes) {
    struct Row {
        const char* label;
        int64 start;
        int64 offset;
        int32 mode;
        int64 position;
        uint32 sizeAtLeast;
    };
    const Row rows[] = {
        {"set within", 0, 5, 0, 5, 10},
        {"set beyond grows", 0, 40, 0, 40, 40},
        {"current forward", 4, 3, 1, 7, 10},
        {"current back", 4, -3, 1, 1, 10},
        {"current below 0 ignored", 4, -5, 1, 4, 10},
        {"end back", 4, 3, 2, 7, 10},
        {"end exact", 4, 0, 2, 10, 10},
        {"end before start ignored", 4, 11, 2, 4, 10},
        {"end past end ignored", 4, -1, 2, 4, 10},
        {"negative set ignored", 4, -1, 0, 4, 10},
        {"beyond 32 bits ignored", 4, int64{1} << 33, 0, 4, 10},
        {"unknown mode", 4, 1, 3, 4, 10},
    };
    for (const Row& row : rows) {
        CmBuffer buffer(10, 0);
        FBufferStream stream(&buffer);
        stream.seek(row.start, 0);
        EXPECT_EQ(stream.seek(row.offset, row.mode), row.position) << row.label;
        EXPECT_EQ(stream.tell(), row.position) << row.label;
        EXPECT_GE(buffer.getSize(), row.sizeAtLeast) << row.label;
    }
}

TEST(FBufferStream, RewindAndTypedRoundTrip) {
    CmBuffer buffer;
    FBufferStream stream(&buffer);
    stream.byteOrder = 1;
    EXPECT_TRUE(stream.writeInt64(-123456789012345ll));
    EXPECT_TRUE(stream.writeDouble(0.125));
    stream.rewind();
    EXPECT_EQ(stream.tell(), 0);
    int64 number = 0;
    double fraction = 0;
    EXPECT_TRUE(stream.readInt64(number));
    EXPECT_TRUE(stream.readDouble(fraction));
    EXPECT_EQ(number, -123456789012345ll);
    EXPECT_DOUBLE_EQ(fraction, 0.125);
}

TEST(FBufferStream, WithoutBufferTouchesNothing) {
    CmRef<CmObject> made(createObjectByName("FBufferStream"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("FStream"));
    auto* stream = static_cast<FBufferStream*>(made.get());
    EXPECT_EQ(stream->getBuffer(), nullptr);
    char byte = 'x';
    EXPECT_EQ(stream->readRaw(&byte, 1), 0);
    EXPECT_EQ(stream->writeRaw(&byte, 1), 0);
    EXPECT_EQ(stream->seek(5, 0), 0);
    EXPECT_EQ(stream->tell(), 0);
    stream->rewind();
}

TEST(FBufferStream, CloneRefersToTheSameBuffer) {
    CmBuffer buffer;
    FBufferStream stream(&buffer);
    stream.byteOrder = 1;
    CmRef<CmObject> clone(stream.clone());
    auto* copy = static_cast<FBufferStream*>(clone.get());
    EXPECT_EQ(copy->getBuffer(), &buffer);
    EXPECT_EQ(copy->byteOrder, 1);
    EXPECT_EQ(buffer.getRefCount(), 1);  // no reference taken
    EXPECT_TRUE(copy->isA("FBufferStream"));
    EXPECT_TRUE(copy->isA("CmObject"));
}

TEST(FBufferStream, CarriesStoredFormsOfStringsAndBuffers) {
    CmBuffer target;
    FBufferStream stream(&target);
    const uint8 bytes[] = {7, 8, 9};
    CmBuffer payload(bytes, 3);
    payload.getBuffer().setFilledLength(3);
    ASSERT_TRUE(writeStream(Krelthorn::String("text"), stream));
    ASSERT_TRUE(payload.writeStream(stream));
    stream.rewind();
    Krelthorn::String text;
    CmBuffer back;
    EXPECT_TRUE(readStream(text, stream));
    EXPECT_TRUE(back.readStream(stream));
    EXPECT_STREQ(text.getText(), "text");
    EXPECT_TRUE(back.isEqual(&payload));
}

TEST(FBufferStream, ReadTextLineIntoCmBuffer) {
    CmBuffer source;
    FBufferStream stream(&source);
    const std::string text = "  first line \r\nsecond\n";
    stream.writeRaw(text.data(), static_cast<int64>(text.size()));
    // Cut the allocation to the content, so the stream ends where the text ends.
    source.getBuffer().setSize(static_cast<uint32>(text.size()));
    stream.rewind();
    CmBuffer line;
    ASSERT_TRUE(stream.readTextLine(line, 1));
    EXPECT_STREQ(reinterpret_cast<const char*>(line.getData()), "first line");
    EXPECT_EQ(line.getFilledLength(), 10u);
    ASSERT_TRUE(stream.readTextLine(line, 0));
    EXPECT_STREQ(reinterpret_cast<const char*>(line.getData()), "second");
}
