#include "frame/source/collect/fchunkstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/storage/fmemorystream.h"
#include "tests/support/expandingstream.h"

namespace {

constexpr Krelthorn::int32 kChunkTestForm = FChunkStream::makeTag("QEMX");
constexpr Krelthorn::int32 kChunkTestChunk = FChunkStream::makeTag("CHA2");

std::uint32_t chunkTestBigEndianAt(const FMemoryStream& stream, int offset) {
    const auto* bytes = static_cast<const unsigned char*>(stream.getData()) + offset;
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// A big-endian stream over a copy of the bytes, so that tags read as text.
CmRef<FMemoryStream> chunkTestStreamOf(const std::vector<unsigned char>& bytes) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = 1;
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<Krelthorn::int64>(bytes.size()));
    stream->rewind();
    return stream;
}

std::vector<unsigned char> chunkTestHeader(const char* tag, std::uint32_t value) {
    std::vector<unsigned char> bytes(tag, tag + 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
    return bytes;
}

}  // namespace

TEST(FChunkStream, MakeTagSpellsBigEndian) {
    EXPECT_EQ(FChunkStream::kRiffTag, 0x52494646);
    EXPECT_EQ(FChunkStream::makeTag("QEMX"), 0x51454D58);
}

TEST(FChunkStream, FormWithOneChunkPatchesSizes) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = 1;
    FChunkStream chunks(*stream);
    ASSERT_TRUE(chunks.beginForm(kChunkTestForm, 0));
    ASSERT_TRUE(chunks.beginChunk(kChunkTestChunk, 0));
    const char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(stream->writeRaw(data, 10), 10);
    ASSERT_TRUE(chunks.endChunk());
    EXPECT_EQ(stream->tell(), 30);  // back at the end after patching
    ASSERT_TRUE(chunks.endForm());
    EXPECT_EQ(stream->tell(), 8);

    ASSERT_EQ(stream->getSize(), 30);
    EXPECT_EQ(std::memcmp(stream->getData(), "RIFF", 4), 0);
    EXPECT_EQ(chunkTestBigEndianAt(*stream, 4), 18u);
    EXPECT_EQ(std::memcmp(static_cast<char*>(stream->getData()) + 8, "QEMXCHA2", 8), 0);
    EXPECT_EQ(chunkTestBigEndianAt(*stream, 16), 10u);

    Krelthorn::int32 type = 0, size = 0, id = 0;
    ASSERT_TRUE(chunks.readForm(type, size));
    EXPECT_EQ(type, kChunkTestForm);
    EXPECT_EQ(size, 18);
    ASSERT_TRUE(chunks.readChunkHeader(id, size));
    EXPECT_EQ(id, kChunkTestChunk);
    EXPECT_EQ(size, 10);
    char back[10] = {};
    EXPECT_EQ(stream->readRaw(back, 10), 10);
    EXPECT_EQ(std::memcmp(back, data, 10), 0);
    EXPECT_FALSE(chunks.readChunkHeader(id, size));
}

TEST(FChunkStream, FieldsFollowTheStreamByteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);  // little-endian
    FChunkStream chunks(*stream);
    ASSERT_TRUE(chunks.beginForm(kChunkTestForm));
    ASSERT_TRUE(chunks.beginChunk(kChunkTestChunk));
    ASSERT_TRUE(chunks.endChunk());
    ASSERT_TRUE(chunks.endForm());
    ASSERT_EQ(stream->getSize(), 20);
    const auto* bytes = static_cast<const unsigned char*>(stream->getData());
    EXPECT_EQ(std::memcmp(bytes, "FFIR", 4), 0);
    EXPECT_EQ(bytes[4], 8);   // form size, least significant byte first
    EXPECT_EQ(bytes[16], 0);  // the empty chunk's size
    Krelthorn::int32 type = 0, size = -1, id = 0;
    ASSERT_TRUE(chunks.readForm(type, size));
    EXPECT_EQ(type, kChunkTestForm);
    ASSERT_TRUE(chunks.readChunkHeader(id, size));
    EXPECT_EQ(size, 0);
}

TEST(FChunkStream, ReaderSkipsChunksBySeeking) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = 1;
    FChunkStream chunks(*stream);
    chunks.beginForm(kChunkTestForm);
    for (int length : {3, 0, 7}) {
        chunks.beginChunk(FChunkStream::makeTag("ROOT"));
        for (int i = 0; i < length; ++i)
            stream->writeInt8(static_cast<Krelthorn::int8>(length));
        chunks.endChunk();
    }
    chunks.endForm();

    Krelthorn::int32 type = 0, size = 0, id = 0;
    ASSERT_TRUE(chunks.readForm(type, size));
    std::vector<int> sizes;
    while (chunks.readChunkHeader(id, size)) {
        sizes.push_back(size);
        chunks.seek(size, Krelthorn::IBStream::kSeekCur);
    }
    EXPECT_EQ(sizes, (std::vector<int>{3, 0, 7}));
}

TEST(FChunkStream, ListSizeCountsTypeAndContent) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = 1;
    FChunkStream chunks(*stream);
    chunks.beginForm(kChunkTestForm);
    ASSERT_TRUE(chunks.beginList(FChunkStream::makeTag("LIST"), FChunkStream::makeTag("INFO")));
    chunks.beginChunk(kChunkTestChunk);
    stream->writeInt32(7);
    ASSERT_TRUE(chunks.endChunk());
    ASSERT_TRUE(chunks.endList());
    ASSERT_TRUE(chunks.endForm());

    Krelthorn::int32 type = 0, size = 0, id = 0;
    ASSERT_TRUE(chunks.readForm(type, size));
    ASSERT_TRUE(chunks.readListHeader(id, type, size));
    EXPECT_EQ(type, FChunkStream::makeTag("INFO"));
    EXPECT_EQ(size, 4 + 8 + 4);
    ASSERT_TRUE(chunks.readChunkHeader(id, size));
    EXPECT_EQ(size, 4);
}

TEST(FChunkStream, EndWithoutBeginFails) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FChunkStream chunks(*stream);
    EXPECT_FALSE(chunks.endChunk());
    EXPECT_FALSE(chunks.endList());
    EXPECT_FALSE(chunks.endForm());
    EXPECT_EQ(stream->getSize(), 0);
}

TEST(FChunkStream, MalformedFormsAreRefused) {
    struct Case {
        const char* label;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> notRiff = chunkTestHeader("RIFX", 4);
    notRiff.insert(notRiff.end(), {'Q', 'E', 'M', 'X'});
    std::vector<unsigned char> noType = chunkTestHeader("RIFF", 4);
    const Case cases[] = {
        {"empty", {}},
        {"short tag", {'R', 'I', 'F'}},
        {"other tag", notRiff},
        {"no form type", noType},
    };
    for (const Case& c : cases) {
        CmRef<FMemoryStream> stream = chunkTestStreamOf(c.bytes);
        FChunkStream chunks(*stream);
        Krelthorn::int32 type = 55, size = 55;
        EXPECT_FALSE(chunks.readForm(type, size)) << c.label;
        EXPECT_EQ(type, 0) << c.label;
        EXPECT_EQ(size, 0) << c.label;
    }
}

// A hostile size must end the walk: a negative one would seek backwards and loop, an
// oversized one would wander past the end.
namespace {

// A form "QEMX" holding one child "CHA2" that claims `size` bytes and carries
// `dataBytes` of them; a negative count cuts the child's header short instead.
std::vector<unsigned char> chunkTestFormWithChild(std::uint32_t size, int dataBytes) {
    std::vector<unsigned char> bytes = chunkTestHeader("RIFF", 100);
    bytes.insert(bytes.end(), {'Q', 'E', 'M', 'X'});
    if (dataBytes < 0) {
        bytes.insert(bytes.end(), {'C', 'H', 'A', '2', 0});
    } else {
        std::vector<unsigned char> header = chunkTestHeader("CHA2", size);
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), static_cast<std::size_t>(dataBytes), 0xEE);
    }
    return bytes;
}

}  // namespace

TEST(FChunkStream, BadChunkSizesStopTheReader) {
    struct Case {
        const char* label;
        std::uint32_t size;
        int dataBytes;
        bool accepted;
    };
    const Case cases[] = {
        {"exact", 4, 4, true},
        {"negative", 0xFFFFFFF0u, 4, false},
        {"minus eight loops back", static_cast<std::uint32_t>(-8), 0, false},
        {"past the end", 5, 4, false},
        {"huge", 0x7FFFFFFFu, 4, false},
        {"truncated header", 0, -1, false},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes = chunkTestFormWithChild(c.size, c.dataBytes);
        CmRef<FMemoryStream> stream = chunkTestStreamOf(bytes);
        FChunkStream chunks(*stream);
        Krelthorn::int32 type = 0, size = 0, id = 0;
        ASSERT_TRUE(chunks.readForm(type, size)) << c.label;
        int headers = 0;
        while (chunks.readChunkHeader(id, size) && headers < 10) {
            ++headers;
            chunks.seek(size, Krelthorn::IBStream::kSeekCur);
        }
        EXPECT_EQ(headers, c.accepted ? 1 : 0) << c.label;
        EXPECT_LE(stream->tell(), stream->getSize()) << c.label;
    }
}

TEST(FChunkStream, BadListSizesAreRefused) {
    for (std::uint32_t listSize : {0u, 3u, 0xFFFFFFFFu, 100u}) {
        std::vector<unsigned char> bytes = chunkTestHeader("LIST", listSize);
        bytes.insert(bytes.end(), {'I', 'N', 'F', 'O'});
        CmRef<FMemoryStream> stream = chunkTestStreamOf(bytes);
        FChunkStream chunks(*stream);
        Krelthorn::int32 id = 0, type = 0, size = 0;
        EXPECT_FALSE(chunks.readListHeader(id, type, size)) << listSize;
    }
    std::vector<unsigned char> bytes = chunkTestHeader("LIST", 4);
    bytes.insert(bytes.end(), {'I', 'N', 'F', 'O'});
    CmRef<FMemoryStream> stream = chunkTestStreamOf(bytes);
    FChunkStream chunks(*stream);
    Krelthorn::int32 id = 0, type = 0, size = 0;
    EXPECT_TRUE(chunks.readListHeader(id, type, size));
}

TEST(FChunkStream, ExpandingStreamWalksItsChunksAndEndsAtBadSizes) {
    struct Case {
        const char* label;
        std::uint32_t size;
        int dataBytes;
        int headers;  // headers the walk reads before it ends
    };
    // A size past the end cannot be seen ahead on a stream of unknown length: the skip
    // stops at the real end, where the walk ends.
    const Case cases[] = {
        {"exact", 4, 4, 1},
        {"negative", 0xFFFFFFF0u, 4, 0},
        {"minus eight loops back", static_cast<std::uint32_t>(-8), 0, 0},
        {"past the end", 5, 4, 1},
        {"huge", 0x7FFFFFFFu, 4, 1},
        {"truncated header", 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<unsigned char> bytes = chunkTestFormWithChild(c.size, c.dataBytes);
        CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(bytes, 1);
        FChunkStream chunks(*stream);
        Krelthorn::int32 type = 0, size = 0, id = 0;
        ASSERT_TRUE(chunks.readForm(type, size));
        EXPECT_EQ(type, kChunkTestForm);
        int headers = 0;
        while (chunks.readChunkHeader(id, size) && headers < 10) {
            ++headers;
            chunks.seek(size, Krelthorn::IBStream::kSeekCur);
        }
        EXPECT_EQ(headers, c.headers);
        EXPECT_LE(stream->tell(), static_cast<Krelthorn::int64>(bytes.size()));
    }
}
