#include "frame/source/storage/fstream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmbytebuffer.h"
#include "frame/source/base/fuid.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fstreamer.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint16;
using Krelthorn::uint32;
using Krelthorn::uint64;
using Krelthorn::uint8;

namespace {

using FStreamTestBytes = std::vector<unsigned char>;

FStreamTestBytes fstreamTestContent(const FMemoryStream& stream) {
    const auto* data = static_cast<const unsigned char*>(stream.getData());
    return data ? FStreamTestBytes(data, data + stream.getSize()) : FStreamTestBytes();
}

// An owning memory stream holding `bytes`, positioned at its start.
void fstreamTestFill(FMemoryStream& stream, const FStreamTestBytes& bytes) {
    if (!bytes.empty()) stream.writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
    stream.rewind();
}

void fstreamTestFill(FMemoryStream& stream, const std::string& text) {
    fstreamTestFill(stream, FStreamTestBytes(text.begin(), text.end()));
}

// A stream over a vector, for the generic FStream operations that memory streams
// replace or cannot show: a write limit, and reads that report an error (-1) the way
// file streams do.
class FStreamTestVectorStream : public FStream {
public:
    using FStream::seek;
    using FStream::tell;

    int64 readRaw(void* buffer, int64 count) override {
        ++readCalls;
        if (failReadsFrom >= 0 && position >= failReadsFrom) return -1;
        const int64 left = static_cast<int64>(bytes.size()) - position;
        const int64 n = count < left ? count : left;
        if (n <= 0) return 0;
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
        position += n;
        return n;
    }
    int64 writeRaw(const void* source, int64 count) override {
        if (count > writeLimit) count = writeLimit;
        if (count <= 0) return 0;
        writeLimit -= count;
        const auto* p = static_cast<const unsigned char*>(source);
        if (static_cast<int64>(bytes.size()) < position + count)
            bytes.resize(static_cast<size_t>(position + count));
        std::memcpy(bytes.data() + position, p, static_cast<size_t>(count));
        position += count;
        return count;
    }
    int64 seek(int64 offset, int32 mode) override {
        if (mode == kSeekSet) position = offset;
        if (mode == kSeekCur) position += offset;
        if (mode == kSeekEnd) position = static_cast<int64>(bytes.size()) + offset;
        return position;
    }
    int64 tell() override { return position; }
    void rewind() override { position = 0; }

    FStreamTestBytes bytes;
    int64 position = 0;
    int64 writeLimit = INT64_MAX;
    int64 failReadsFrom = -1;
    int readCalls = 0;
};

FStreamTestBytes fstreamTestPattern(size_t count) {
    FStreamTestBytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + 3) & 0xFF);
    return bytes;
}

// A byte buffer with the operations readTextLine needs (reserve, byteAt,
// setFilledLength).
struct FStreamTestLineBuffer {
    uint32 reserve(uint32 n) {
        if (failReserve) return static_cast<uint32>(block.size());
        if (block.size() < n) block.resize(n);
        return static_cast<uint32>(block.size());
    }
    char* byteAt(uint32 index) {
        if (index >= block.size()) {
            spare = 0;
            return &spare;
        }
        return &block[index];
    }
    bool setFilledLength(uint32 n) {
        if (n > block.size()) return false;
        filled = n;
        return true;
    }
    std::string text() const { return block.empty() ? std::string() : std::string(block.data()); }

    std::vector<char> block;
    uint32 filled = 0xFFFF;
    char spare = 0;
    bool failReserve = false;
};

}  // namespace

// ---- Typed values and byte order ----------------------------------------------------------------

TEST(FStreamer, WriteInt32StoresBytesInTheStreamsByteOrder) {
    struct Case {
        int16 order;
        FStreamTestBytes expected;
    };
    const Case cases[] = {
        {0, {0x04, 0x03, 0x02, 0x01}},
        {1, {0x01, 0x02, 0x03, 0x04}},
        {7, {0x01, 0x02, 0x03, 0x04}},  // any non-zero order is most significant first
    };
    for (const Case& c : cases) {
        FMemoryStream stream;
        stream.byteOrder = c.order;
        ASSERT_TRUE(stream.writeInt32(0x01020304));
        EXPECT_EQ(fstreamTestContent(stream), c.expected) << "order " << c.order;
    }
}

TEST(FStreamer, EveryWidthIsSwappedInByteOrderOne) {
    FMemoryStream stream;
    stream.byteOrder = 1;
    ASSERT_TRUE(stream.writeInt8(0x11));
    ASSERT_TRUE(stream.writeUInt16(0x2233));
    ASSERT_TRUE(stream.writeInt64(0x0102030405060708LL));
    ASSERT_TRUE(stream.writeFloat(1.0f));   // 3F800000
    ASSERT_TRUE(stream.writeDouble(-2.0));  // C000000000000000
    const FStreamTestBytes expected = {0x11, 0x22, 0x33, 0x01, 0x02, 0x03, 0x04, 0x05,
                                       0x06, 0x07, 0x08, 0x3F, 0x80, 0x00, 0x00, 0xC0,
                                       0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(fstreamTestContent(stream), expected);
}

TEST(FStreamer, Int8IsTheSameByteInBothOrders) {
    for (int16 order : {0, 1}) {
        FMemoryStream stream;
        stream.byteOrder = order;
        ASSERT_TRUE(stream.writeInt8(-2));
        ASSERT_TRUE(stream.writeUInt8(0x7F));
        EXPECT_EQ(fstreamTestContent(stream), (FStreamTestBytes{0xFE, 0x7F}));
    }
}

TEST(FStreamer, EveryTypeRoundTripsInBothOrders) {
    for (int16 order : {0, 1}) {
        FMemoryStream stream;
        stream.byteOrder = order;
        ASSERT_TRUE(stream.writeInt8(-5));
        ASSERT_TRUE(stream.writeUInt8(250));
        ASSERT_TRUE(stream.writeInt16(-12345));
        ASSERT_TRUE(stream.writeUInt16(54321));
        ASSERT_TRUE(stream.writeInt32(-123456789));
        ASSERT_TRUE(stream.writeUInt32(3456789012u));
        ASSERT_TRUE(stream.writeInt64(-1234567890123456789LL));
        ASSERT_TRUE(stream.writeUInt64(12345678901234567890ULL));
        ASSERT_TRUE(stream.writeFloat(3.25f));
        ASSERT_TRUE(stream.writeDouble(-6.125e100));
        ASSERT_TRUE(stream.writeBool(true));
        ASSERT_TRUE(stream.writeBool(false));
        EXPECT_EQ(stream.getSize(), 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 2 + 2);
        stream.rewind();

        Krelthorn::int8 i8 = 0;
        uint8 u8 = 0;
        int16 i16 = 0;
        uint16 u16 = 0;
        int32 i32 = 0;
        uint32 u32 = 0;
        int64 i64 = 0;
        uint64 u64 = 0;
        float f = 0;
        double d = 0;
        bool b1 = false, b2 = true;
        ASSERT_TRUE(stream.readInt8(i8));
        ASSERT_TRUE(stream.readUInt8(u8));
        ASSERT_TRUE(stream.readInt16(i16));
        ASSERT_TRUE(stream.readUInt16(u16));
        ASSERT_TRUE(stream.readInt32(i32));
        ASSERT_TRUE(stream.readUInt32(u32));
        ASSERT_TRUE(stream.readInt64(i64));
        ASSERT_TRUE(stream.readUInt64(u64));
        ASSERT_TRUE(stream.readFloat(f));
        ASSERT_TRUE(stream.readDouble(d));
        ASSERT_TRUE(stream.readBool(b1));
        ASSERT_TRUE(stream.readBool(b2));
        EXPECT_EQ(i8, -5);
        EXPECT_EQ(u8, 250);
        EXPECT_EQ(i16, -12345);
        EXPECT_EQ(u16, 54321);
        EXPECT_EQ(i32, -123456789);
        EXPECT_EQ(u32, 3456789012u);
        EXPECT_EQ(i64, -1234567890123456789LL);
        EXPECT_EQ(u64, 12345678901234567890ULL);
        EXPECT_EQ(f, 3.25f);
        EXPECT_EQ(d, -6.125e100);
        EXPECT_TRUE(b1);
        EXPECT_FALSE(b2);
    }
}

TEST(FStreamer, BoolIsASixteenBitValue) {
    FMemoryStream big;
    big.byteOrder = 1;
    ASSERT_TRUE(big.writeBool(true));
    EXPECT_EQ(fstreamTestContent(big), (FStreamTestBytes{0x00, 0x01}));

    FMemoryStream little;
    ASSERT_TRUE(little.writeBool(true));
    EXPECT_EQ(fstreamTestContent(little), (FStreamTestBytes{0x01, 0x00}));
}

TEST(FStreamer, ReadBoolIsTrueForAnyNonZeroValue) {
    struct Case {
        FStreamTestBytes bytes;
        int16 order;
        bool ok;
        bool value;
    };
    const Case cases[] = {
        {{0x00, 0x02}, 1, true, true},  {{0x00, 0x02}, 0, true, true},
        {{0x00, 0x00}, 1, true, false}, {{0xFF, 0xFF}, 0, true, true},
        {{0x01}, 1, false, false},  // short
        {{}, 0, false, false},
    };
    for (const Case& c : cases) {
        FMemoryStream stream;
        fstreamTestFill(stream, c.bytes);
        stream.byteOrder = c.order;
        bool value = !c.value;
        EXPECT_EQ(stream.readBool(value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(FStreamer, ShortReadsFailAndZeroTheirTarget) {
    FMemoryStream stream;
    fstreamTestFill(stream, FStreamTestBytes{0xAA, 0xBB, 0xCC});
    int64 value = 77;
    EXPECT_FALSE(stream.readInt64(value));
    EXPECT_EQ(value, 0);

    struct Case {
        size_t available;
        const char* label;
        bool (*read)(FMemoryStream&);
    };
    const Case cases[] = {
        {1, "int16",
         [](FMemoryStream& s) {
             int16 v = 5;
             return !s.readInt16(v) && v == 0;
         }},
        {1, "uint16",
         [](FMemoryStream& s) {
             uint16 v = 5;
             return !s.readUInt16(v) && v == 0;
         }},
        {3, "int32",
         [](FMemoryStream& s) {
             int32 v = 5;
             return !s.readInt32(v) && v == 0;
         }},
        {3, "uint32",
         [](FMemoryStream& s) {
             uint32 v = 5;
             return !s.readUInt32(v) && v == 0;
         }},
        {7, "uint64",
         [](FMemoryStream& s) {
             uint64 v = 5;
             return !s.readUInt64(v) && v == 0;
         }},
        {2, "float",
         [](FMemoryStream& s) {
             float v = 5;
             return !s.readFloat(v) && v == 0.0f;
         }},
        {7, "double",
         [](FMemoryStream& s) {
             double v = 5;
             return !s.readDouble(v) && v == 0.0;
         }},
    };
    for (const Case& c : cases) {
        FMemoryStream shortStream;
        fstreamTestFill(shortStream, FStreamTestBytes(c.available, 0x5A));
        EXPECT_TRUE(c.read(shortStream)) << c.label;
    }
}

TEST(FStreamer, FailedEightBitReadLeavesTheTarget) {
    FMemoryStream stream;
    Krelthorn::int8 signedValue = 42;
    uint8 unsignedValue = 43;
    EXPECT_FALSE(stream.readInt8(signedValue));
    EXPECT_FALSE(stream.readUInt8(unsignedValue));
    EXPECT_EQ(signedValue, 42);
    EXPECT_EQ(unsignedValue, 43);
}

TEST(FStreamer, ArraysRoundTripElementByElement) {
    const int32 values[] = {1, -2, 0x7FFFFFFF, INT32_MIN};
    FMemoryStream stream;
    stream.byteOrder = 1;
    ASSERT_TRUE(stream.writeInt32Array(values, 4));
    EXPECT_EQ(fstreamTestContent(stream)[3], 0x01);
    stream.rewind();
    int32 back[4] = {};
    ASSERT_TRUE(stream.readInt32Array(back, 4));
    EXPECT_EQ(std::memcmp(back, values, sizeof values), 0);

    const double doubles[] = {0.5, -1e300};
    FMemoryStream doubleStream;
    ASSERT_TRUE(doubleStream.writeDoubleArray(doubles, 2));
    doubleStream.rewind();
    double doublesBack[2] = {};
    ASSERT_TRUE(doubleStream.readDoubleArray(doublesBack, 2));
    EXPECT_EQ(doublesBack[1], -1e300);
}

TEST(FStreamer, ArrayReadStopsAtTheFirstShortElement) {
    FMemoryStream stream;
    const uint16 stored[] = {10, 20};
    ASSERT_TRUE(stream.writeUInt16Array(stored, 2));
    stream.writeUInt8(0xEE);  // half of a third element
    stream.rewind();
    uint16 back[4] = {1, 2, 3, 4};
    EXPECT_FALSE(stream.readUInt16Array(back, 4));
    EXPECT_EQ(back[0], 10);
    EXPECT_EQ(back[1], 20);
    EXPECT_EQ(back[2], 0);  // the failing element
    EXPECT_EQ(back[3], 4);  // never reached
}

TEST(FStreamer, ArrayWriteStopsAtTheFirstRefusedElement) {
    char block[6] = {};
    FMemoryStream lent(block, 6);
    const int16 values[] = {1, 2, 3, 4};
    EXPECT_FALSE(lent.writeInt16Array(values, 4));
    EXPECT_EQ(lent.tell(), 6);
    EXPECT_EQ(block[4], 3);
}

TEST(FStreamer, ArraysWithoutElementsOrValues) {
    FMemoryStream stream;
    EXPECT_TRUE(stream.writeInt64Array(nullptr, 0));
    EXPECT_TRUE(stream.readFloatArray(nullptr, -3));
    EXPECT_FALSE(stream.writeInt64Array(nullptr, 2));
    EXPECT_FALSE(stream.readUInt64Array(nullptr, 2));
    EXPECT_EQ(stream.getSize(), 0);
}

// ---- The IBStream face and IBStreamer -----------------------------------------------------------

TEST(FStreamInterface, QueryInterfaceGivesTheByteStreamFaceSharingTheCount) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    void* face = nullptr;
    ASSERT_EQ(stream->queryInterface(Krelthorn::IBStream::iid, &face), Krelthorn::kResultOk);
    auto* ibstream = static_cast<Krelthorn::IBStream*>(face);
    EXPECT_EQ(ibstream, static_cast<Krelthorn::IBStream*>(stream.get()));
    EXPECT_EQ(stream->getRefCount(), 2);
    EXPECT_EQ(ibstream->addRef(), 3u);
    EXPECT_EQ(ibstream->release(), 2u);
    EXPECT_EQ(ibstream->release(), 1u);

    void* none = reinterpret_cast<void*>(1);
    const Krelthorn::TUID other = {1, 2, 3};
    EXPECT_EQ(stream->queryInterface(other, &none), Krelthorn::kNoInterface);
    EXPECT_EQ(none, nullptr);
}

TEST(FStreamInterface, IdentifierIsTheFourWordsInStoredOrder) {
    const Krelthorn::FUID expected(0x0370E886, 0x26DD4BC6, 0xB52FDB02, 0x9A23CA01);
    EXPECT_EQ(std::memcmp(expected.toTUID(), Krelthorn::IBStream::iid, 16), 0);
}

TEST(FStreamInterface, ReadAtTheEndAnswersFalseAndLeavesTheCount) {
    FMemoryStream stream;
    fstreamTestFill(stream, std::string("xy"));
    Krelthorn::IBStream& face = stream;
    char buffer[8] = {};
    int32 count = -7;
    ASSERT_EQ(face.read(buffer, 8, &count), Krelthorn::kResultOk);
    EXPECT_EQ(count, 2);  // fewer than asked is still success
    count = -7;
    EXPECT_EQ(face.read(buffer, 8, &count), Krelthorn::kResultFalse);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(face.read(buffer, 8, nullptr), Krelthorn::kResultFalse);
}

TEST(FStreamInterface, BadArgumentsAnswerInvalidArgumentAndCopyNothing) {
    FMemoryStream stream;
    fstreamTestFill(stream, std::string("abcdef"));
    Krelthorn::IBStream& face = stream;
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    int32 count = 99;
    EXPECT_EQ(face.read(buffer, -1, &count), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face.read(nullptr, 4, &count), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face.write(nullptr, 4, &count), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face.write("zz", -2, &count), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face.tell(nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(count, 99);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(fstreamTestContent(stream), (FStreamTestBytes{'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST(FStreamInterface, WriteThatTakesLessAnswersFalse) {
    char block[4] = {};
    FMemoryStream stream(block, 4);
    Krelthorn::IBStream& face = stream;
    int32 count = -1;
    ASSERT_EQ(face.write("ab", 2, &count), Krelthorn::kResultOk);
    EXPECT_EQ(count, 2);
    count = -1;
    EXPECT_EQ(face.write("cdef", 4, &count), Krelthorn::kResultFalse);
    EXPECT_EQ(count, -1);
}

TEST(FStreamInterface, SeekMapsModesAndReportsNegativePositions) {
    FMemoryStream stream;
    fstreamTestFill(stream, FStreamTestBytes(50, 1));
    Krelthorn::IBStream& face = stream;
    struct Case {
        int64 pos;
        int32 mode;
        int64 expected;
        Krelthorn::tresult result;
    };
    const Case cases[] = {
        {20, 0, 20, Krelthorn::kResultOk},
        {5, 1, 25, Krelthorn::kResultOk},
        {-10, 2, 40, Krelthorn::kResultOk},
        {7, 9, 7, Krelthorn::kResultOk},  // unknown mode: from the start
        {-3, -1, -3, Krelthorn::kResultFalse},
        {-60, 2, -10, Krelthorn::kResultFalse},
    };
    for (const Case& c : cases) {
        int64 result = 12345;
        EXPECT_EQ(face.seek(c.pos, c.mode, &result), c.result) << c.pos << "/" << c.mode;
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(face.seek(3, 0, nullptr), Krelthorn::kResultOk);
    int64 position = -1;
    EXPECT_EQ(face.tell(&position), Krelthorn::kResultOk);
    EXPECT_EQ(position, 3);
}

TEST(FStreamInterface, IBStreamerReadsAndWritesThroughTheInterface) {
    CmRef<FMemoryStream> memory(new FMemoryStream);
    Krelthorn::IBStreamer streamer(memory.get());
    streamer.byteOrder = 1;
    ASSERT_TRUE(streamer.writeInt32(0x0A0B0C0D));
    ASSERT_TRUE(streamer.writeDouble(2.5));
    EXPECT_EQ(fstreamTestContent(*memory)[0], 0x0A);
    EXPECT_EQ(streamer.tell(), 12);
    EXPECT_EQ(streamer.seek(0, 0), 0);
    int32 value = 0;
    double d = 0;
    ASSERT_TRUE(streamer.readInt32(value));
    ASSERT_TRUE(streamer.readDouble(d));
    EXPECT_EQ(value, 0x0A0B0C0D);
    EXPECT_EQ(d, 2.5);
    int16 more = 9;
    EXPECT_FALSE(streamer.readInt16(more));
    EXPECT_EQ(more, 0);
    EXPECT_EQ(memory->getRefCount(), 1);  // the streamer holds no reference
}

TEST(FStreamInterface, IBStreamerWithoutAStreamDoesNothing) {
    Krelthorn::IBStreamer streamer(nullptr);
    int32 value = 4;
    EXPECT_FALSE(streamer.readInt32(value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(streamer.writeInt32(1));
    EXPECT_EQ(streamer.seek(0, 0), -1);
    EXPECT_EQ(streamer.tell(), 0);
}

// ---- Sized sections -----------------------------------------------------------------------------

TEST(FSizedSection, StoresTheSizeInFrontAndSkipsOnReading) {
    for (int16 order : {0, 1}) {
        FMemoryStream stream;
        stream.byteOrder = order;
        ASSERT_TRUE(stream.writeRaw("0123456789", 10) == 10);
        FSizedSection writing(stream);
        writing.startWriting();
        const FStreamTestBytes body = fstreamTestPattern(20);
        stream.writeRaw(body.data(), 20);
        EXPECT_EQ(writing.finishWriting(), 20);
        EXPECT_EQ(stream.tell(), 34);
        stream.writeInt32(0x55667788);  // something behind the section

        stream.seek(10, 0);
        int32 stored = 0;
        ASSERT_TRUE(stream.readInt32(stored));
        EXPECT_EQ(stored, 20);

        stream.seek(10, 0);
        FSizedSection reading(stream);
        EXPECT_EQ(reading.startReading(), 20);
        int32 partial = 0;
        stream.readInt32(partial);
        reading.finishReading();
        EXPECT_EQ(stream.tell(), 34);
        int32 behind = 0;
        ASSERT_TRUE(stream.readInt32(behind));
        EXPECT_EQ(behind, 0x55667788);
    }
}

TEST(FSizedSection, FinishWithoutStartDoesNothing) {
    FMemoryStream stream;
    stream.writeInt32(1);
    FSizedSection section(stream);
    EXPECT_EQ(section.finishWriting(), 0);
    section.finishReading();
    EXPECT_EQ(stream.tell(), 4);
    EXPECT_EQ(stream.getSize(), 4);
}

TEST(FSizedSection, DamagedSizesNeverMoveBackwards) {
    struct Case {
        FStreamTestBytes bytes;
        const char* label;
        int32 size;
        int64 endPosition;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, "negative size", 0, 4},
        {{0x00, 0x00, 0x00, 0x80}, "most negative size", 0, 4},
        {{0x02, 0x00}, "truncated size", 0, 4},
        {{0x10, 0x00, 0x00, 0x00, 1}, "size past the end", 16, 20},
    };
    for (const Case& c : cases) {
        FMemoryStream stream;
        fstreamTestFill(stream, c.bytes);
        FSizedSection section(stream);
        EXPECT_EQ(section.startReading(), c.size) << c.label;
        section.finishReading();
        EXPECT_EQ(stream.tell(), c.endPosition) << c.label;
    }
}

// ---- Strings ------------------------------------------------------------------------------------

TEST(FStreamStrings, StoredFormIsLengthThenBytesWithTerminator) {
    struct Case {
        const char* text;
        int16 order;
        FStreamTestBytes expected;
    };
    const Case cases[] = {
        {nullptr, 0, {0, 0, 0, 0}},
        {nullptr, 1, {0, 0, 0, 0}},
        {"", 0, {1, 0, 0, 0, 0}},
        {"", 1, {0, 0, 0, 1, 0}},
        {"abc", 1, {0, 0, 0, 4, 'a', 'b', 'c', 0}},
        {"abc", 0, {4, 0, 0, 0, 'a', 'b', 'c', 0}},
    };
    for (const Case& c : cases) {
        FMemoryStream stream;
        stream.byteOrder = c.order;
        ASSERT_TRUE(stream.writeStringWithLength(c.text));
        EXPECT_EQ(fstreamTestContent(stream), c.expected);
        EXPECT_EQ(FStream::storedStringSize(c.text), static_cast<int64>(c.expected.size()));
    }
}

TEST(FStreamStrings, ReadGivesTheCallersOwnText) {
    FMemoryStream stream;
    stream.byteOrder = 1;
    stream.writeStringWithLength("hello");
    stream.writeString(nullptr);
    stream.writeStringWithLength("");
    stream.writeString("again");
    stream.rewind();
    char* first = stream.readStringWithLength();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "hello");
    std::free(first);
    EXPECT_EQ(stream.readStringWithLength(), nullptr);  // no text stays no text
    char* empty = stream.readStringWithLength();
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    char* again = stream.readString();
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again, "again");
    std::free(again);
}

TEST(FStreamStrings, LongTextRoundTrips) {
    std::string text(300000, 'q');
    text[123456] = 'Z';
    FMemoryStream stream;
    ASSERT_TRUE(stream.writeStringWithLength(text.c_str()));
    stream.rewind();
    char* back = stream.readStringWithLength();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), text);
    std::free(back);
}

// Malformed stored strings: each row is the stream's bytes and what reading gives.
TEST(FStreamStrings, MalformedStoredStringsGiveNoText) {
    struct Case {
        FStreamTestBytes bytes;
        const char* label;
        const char* expected;  // null: no text
    };
    const Case cases[] = {
        {{}, "empty stream", nullptr},
        {{0x05, 0x00}, "truncated length", nullptr},
        {{0x00, 0x00, 0x00, 0x00}, "length 0", nullptr},
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, "negative length", nullptr},
        {{0x00, 0x00, 0x00, 0x80}, "most negative length", nullptr},
        {{0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 0}, "length far past the end", nullptr},
        {{0x00, 0x00, 0x01, 0x00, 'a', 'b', 0}, "length 65536 past the end", nullptr},
        {{0x04, 0x00, 0x00, 0x00, 'a', 'b', 0}, "one byte short", nullptr},
        {{0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, "no terminating zero", nullptr},
        {{0x04, 0x00, 0x00, 0x00, 'a', 0, 'c', 0}, "zero inside", "a"},
        {{0x01, 0x00, 0x00, 0x00, 0}, "only the zero", ""},
    };
    for (const Case& c : cases) {
        FMemoryStream stream;
        fstreamTestFill(stream, c.bytes);
        char* text = stream.readStringWithLength();
        if (c.expected) {
            ASSERT_NE(text, nullptr) << c.label;
            EXPECT_STREQ(text, c.expected) << c.label;
        } else {
            EXPECT_EQ(text, nullptr) << c.label;
        }
        std::free(text);
    }
}

TEST(FStreamStrings, FailingLengthWriteFailsTheString) {
    char block[6] = {};
    FMemoryStream stream(block, 6);
    EXPECT_TRUE(stream.writeStringWithLength("a"));  // 4 + 2 bytes fit exactly
    EXPECT_FALSE(stream.writeStringWithLength("b"));
}

// ---- Lines --------------------------------------------------------------------------------------

TEST(FStreamLines, ReadLineTable) {
    struct Case {
        std::string bytes;
        int64 size;
        const char* label;
        std::string text;
        int64 result;
        int64 positionAfter;
    };
    const Case cases[] = {
        {"abcdef", 4, "cut at the size", "abc", 3, 4},
        {std::string("ab\r\ncd"), 16, "CR LF removed", "ab", 2, 4},
        {"ab\n", 16, "bare LF kept", "ab\n", 3, 3},
        {"ab\ncd", 16, "stops at the LF", "ab\n", 3, 3},
        {std::string("ab\0cd", 5), 16, "stops at a zero byte", "ab", 2, 3},
        {"abc", 16, "end of data", "abc", 3, 3},
        {"", 16, "nothing to read", "", 0, 0},
        {"xyz", 1, "size 1 keeps only the terminator", "", 0, 1},
        {"ab\r", 16, "lone CR stays", "ab\r", 3, 3},
        {"a\r\n", 3, "CR LF at the size", "a", 1, 3},
        {"\r\nx", 16, "empty CR LF line", "", 0, 2},
    };
    for (const Case& c : cases) {
        FMemoryStream stream;
        fstreamTestFill(stream, c.bytes);
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(stream.readLine(buffer, c.size), c.result) << c.label;
        EXPECT_EQ(std::string(buffer), c.text) << c.label;
        EXPECT_EQ(stream.tell(), c.positionAfter) << c.label;
    }
}

TEST(FStreamLines, ReadLineWithoutRoomTouchesNothing) {
    FMemoryStream stream;
    fstreamTestFill(stream, std::string("abc\n"));
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(stream.readLine(buffer + 2, 0), 0);
    EXPECT_EQ(stream.readLine(buffer + 2, -5), 0);
    EXPECT_EQ(stream.readLine(nullptr, 10), 0);
    EXPECT_EQ(std::string(buffer, 4), "####");
    EXPECT_EQ(stream.tell(), 0);
}

TEST(FStreamLines, ReadTextLineTable) {
    const std::string sample = std::string(" \tx y ") + "\r\n\n" + "z";
    struct Case {
        std::string bytes;
        uint8 mode;
        const char* label;
        std::string text;
        int64 positionAfter;
    };
    const Case cases[] = {
        {sample, 1, "mode 1 trims blanks and tabs", "x y", 9},
        {sample, 0, "mode 0 keeps the whole line", " \tx y ", 9},
        {sample, 2, "mode 2 gives the empty text", "", 9},
        {"abc", 0, "end of data ends the line", "abc", 3},
        {"  \t ", 1, "only blanks", "", 4},
        {"\r\n\r\nabc", 0, "empty line with its breaks", "", 4},
        {"a\rb", 0, "CR alone breaks", "a", 2},
        {"last\n", 0, "final line", "last", 5},
    };
    for (const Case& c : cases) {
        FMemoryStream stream;
        fstreamTestFill(stream, c.bytes);
        FStreamTestLineBuffer line;
        ASSERT_TRUE(stream.readTextLine(line, c.mode)) << c.label;
        EXPECT_EQ(line.text(), c.text) << c.label;
        EXPECT_EQ(line.filled, c.text.size()) << c.label;
        EXPECT_EQ(stream.tell(), c.positionAfter) << c.label;
    }
}

TEST(FStreamLines, ReadTextLineAtTheEndFailsAndLeavesTheBuffer) {
    FMemoryStream stream;
    fstreamTestFill(stream, std::string("one\ntwo"));
    FStreamTestLineBuffer line;
    ASSERT_TRUE(stream.readTextLine(line, 0));
    EXPECT_EQ(line.text(), "one");
    ASSERT_TRUE(stream.readTextLine(line, 0));
    EXPECT_EQ(line.text(), "two");
    EXPECT_FALSE(stream.readTextLine(line, 0));
    EXPECT_EQ(line.text(), "two");
    EXPECT_EQ(line.filled, 3u);
}

TEST(FStreamLines, ReadTextLineWithoutRoomFailsButMovesOn) {
    FMemoryStream stream;
    fstreamTestFill(stream, std::string("first\nsecond"));
    FStreamTestLineBuffer line;
    line.failReserve = true;
    EXPECT_FALSE(stream.readTextLine(line, 0));
    EXPECT_EQ(line.filled, 0xFFFFu);
    EXPECT_EQ(stream.tell(), 6);
}

TEST(FStreamLines, ReadTextLineFillsAByteBuffer) {
    FMemoryStream stream;
    fstreamTestFill(stream, std::string("\t key = 1 \r\nnext"));
    CmByteBuffer line;
    ASSERT_TRUE(stream.readTextLine(line, 1));
    EXPECT_EQ(line.getFilledLength(), 7u);
    EXPECT_STREQ(reinterpret_cast<const char*>(line.getData()), "key = 1");
    EXPECT_EQ(stream.tell(), 12);
}

TEST(FStreamLines, WriteTextWithAndWithoutTerminator) {
    FMemoryStream stream;
    EXPECT_EQ(stream.writeText("ab", false), 2);
    EXPECT_EQ(stream.writeText("cd", true), 3);
    EXPECT_EQ(stream.writeText(nullptr, true), 1);
    EXPECT_EQ(stream.writeText("", false), 0);
    EXPECT_EQ(fstreamTestContent(stream), (FStreamTestBytes{'a', 'b', 'c', 'd', 0, 0}));
}

// ---- Copies and comparisons ---------------------------------------------------------------------

TEST(FStreamCopy, ReadFromCopiesExactlyTheCount) {
    FMemoryStream source;
    fstreamTestFill(source, fstreamTestPattern(3000));
    source.seek(100, 0);
    FMemoryStream destination;
    ASSERT_TRUE(destination.readFrom(source, 2500));
    const FStreamTestBytes all = fstreamTestPattern(3000);
    const FStreamTestBytes expected(all.begin() + 100, all.begin() + 2600);
    EXPECT_EQ(fstreamTestContent(destination), expected);
    EXPECT_EQ(source.tell(), 2600);
    EXPECT_TRUE(destination.readFrom(source, 0));
}

TEST(FStreamCopy, ShortSourceCopiesOnlyWhatWasReadAndFails) {
    FMemoryStream source;
    fstreamTestFill(source, fstreamTestPattern(1500));
    FMemoryStream destination;
    EXPECT_FALSE(destination.readFrom(source, 4000));
    EXPECT_EQ(fstreamTestContent(destination), fstreamTestPattern(1500));

    FMemoryStream empty;
    FMemoryStream target;
    EXPECT_FALSE(empty.writeTo(target, 10));
    EXPECT_EQ(target.getSize(), 0);
}

TEST(FStreamCopy, RefusingDestinationFailsTheCopy) {
    FMemoryStream source;
    fstreamTestFill(source, fstreamTestPattern(2000));
    char block[1500];
    FMemoryStream destination(block, 1500);
    EXPECT_FALSE(source.writeTo(destination, 2000));
}

TEST(FStreamCopy, CopyToRewindsAndCopiesEveryBlock) {
    for (size_t size : {size_t{0}, size_t{1023}, size_t{1024}, size_t{2048}, size_t{5000}}) {
        FStreamTestVectorStream source;
        source.bytes = fstreamTestPattern(size);
        source.position = 17;
        FMemoryStream destination;
        ASSERT_TRUE(source.copyTo(destination)) << size;
        EXPECT_EQ(fstreamTestContent(destination), source.bytes) << size;
    }
}

TEST(FStreamCopy, CopyFromRewindsTheSource) {
    FMemoryStream source;
    fstreamTestFill(source, fstreamTestPattern(2100));
    source.seek(0, 2);
    FStreamTestVectorStream destination;
    ASSERT_TRUE(destination.copyFrom(source));
    EXPECT_EQ(destination.bytes, fstreamTestPattern(2100));
}

TEST(FStreamCopy, ReadErrorOrShortWriteFailsTheCopy) {
    FStreamTestVectorStream failing;
    failing.bytes = fstreamTestPattern(4000);
    failing.failReadsFrom = 2048;
    FMemoryStream destination;
    EXPECT_FALSE(failing.copyTo(destination));
    EXPECT_EQ(destination.getSize(), 2048);

    FMemoryStream source;
    fstreamTestFill(source, fstreamTestPattern(3000));
    FStreamTestVectorStream limited;
    limited.writeLimit = 1500;
    EXPECT_FALSE(limited.copyFrom(source));
}

TEST(FStreamCopy, HasSameContentComparesWholeStreams) {
    struct Case {
        FStreamTestBytes a;
        FStreamTestBytes b;
        const char* label;
        bool same;
    };
    FStreamTestBytes changedLast = fstreamTestPattern(2500);
    changedLast.back() ^= 1;
    const Case cases[] = {
        {fstreamTestPattern(2500), fstreamTestPattern(2500), "equal over blocks", true},
        {fstreamTestPattern(2048), fstreamTestPattern(2048), "equal at a block boundary", true},
        {{}, {}, "both empty", true},
        {fstreamTestPattern(2500), changedLast, "last byte differs", false},
        {fstreamTestPattern(2500), fstreamTestPattern(2499), "one is a prefix", false},
        {fstreamTestPattern(10), {}, "other empty", false},
    };
    for (const Case& c : cases) {
        FMemoryStream a;
        FMemoryStream b;
        fstreamTestFill(a, c.a);
        fstreamTestFill(b, c.b);
        a.seek(5, 0);
        EXPECT_EQ(a.hasSameContent(b), c.same) << c.label;
    }
    FMemoryStream self;
    fstreamTestFill(self, fstreamTestPattern(3000));
    EXPECT_TRUE(self.hasSameContent(self));
}

TEST(FStreamCopy, ReadErrorsAreNeverTheSameContent) {
    FStreamTestVectorStream a;
    FStreamTestVectorStream b;
    a.failReadsFrom = 0;
    b.failReadsFrom = 0;
    EXPECT_FALSE(a.hasSameContent(b));
}

TEST(FStreamClass, IsAbstractAndNamedFStream) {
    CmClassRecord* record = findClassRecord("FStream");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->getParent()->getName(), "CmObject");
    EXPECT_EQ(createObjectByName("FStream"), nullptr);
    FStreamTestVectorStream stream;
    EXPECT_STREQ(stream.getClassName(), "FStream");
    EXPECT_TRUE(stream.isA("CmObject"));
    EXPECT_TRUE(stream.isValid());
}

TEST(FStream, FileTypeStartsEmptyAndTravelsWithACopy) {
    FStreamTestVectorStream original;
    EXPECT_FALSE(original.getFileType().hasTypeInformation());
    EXPECT_EQ(original.getFileType().getTypeCode(), 0u);

    const FFileType wave("Wave File", "WAVE", "WAV", nullptr, "audio/wav");
    original.setFileType(wave);
    original.byteOrder = 1;
    // setFileType copies: changing the given type afterwards leaves the stream's own alone.
    FFileType changed(wave);
    changed.setExtension("aif");
    EXPECT_STREQ(original.getFileType().getExtension().getText(), "wav");

    const FStreamTestVectorStream copy(original);
    EXPECT_TRUE(copy.getFileType().matches(wave));
    EXPECT_EQ(copy.getFileType().getTypeCode(), FFileType::typeCodeFromText("WAVE"));
    EXPECT_EQ(copy.byteOrder, 1);
    // The copy holds a type of its own.
    original.getFileType().setExtension("snd");
    EXPECT_STREQ(copy.getFileType().getExtension().getText(), "wav");
}
