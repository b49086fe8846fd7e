// Binary archive forms of the memory stream and the file type.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/allocationcap.h"
#include "tests/support/expandingstream.h"

using Krelthorn::int16;
using Krelthorn::uint8;

namespace {

std::vector<uint8> streamBinaryBytes(FMemoryStream& stream) {
    const auto* data = static_cast<const uint8*>(stream.getData());
    if (!data || stream.getSize() <= 0) return {};
    return std::vector<uint8>(data, data + stream.getSize());
}

CmRef<CmObject> streamBinaryRoundTrip(CmObject* object, int16 byteOrder, const char* className) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.writeObject(object));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject(className));
    EXPECT_EQ(reader.getError(), kArchiveOk);
    return read;
}

class StreamBinaryOrder : public ::testing::TestWithParam<int16> {};

INSTANTIATE_TEST_SUITE_P(BothOrders, StreamBinaryOrder, ::testing::Values(int16{0}, int16{1}));

TEST_P(StreamBinaryOrder, MemoryStreamContentRoundTrips) {
    CmRef<FMemoryStream> content(new FMemoryStream);
    const char bytes[] = "memory content";
    content->writeRaw(bytes, sizeof bytes);
    CmRef<CmObject> read = streamBinaryRoundTrip(content.get(), GetParam(), "FMemoryStream");
    ASSERT_TRUE(read);
    auto* copy = static_cast<FMemoryStream*>(read.get());
    ASSERT_EQ(copy->getSize(), static_cast<Krelthorn::int64>(sizeof bytes));
    EXPECT_EQ(std::memcmp(copy->getData(), bytes, sizeof bytes), 0);
    EXPECT_EQ(copy->tell(), 0);
}

TEST(StreamBinaryForms, EmptyMemoryStreamIsFourZeroBytesAndReadingItKeepsData) {
    CmRef<FMemoryStream> archiveStream(new FMemoryStream);
    CmRef<FMemoryStream> empty(new FMemoryStream);
    {
        FBinaryObjectArchive writer(archiveStream.get(), true);
        ASSERT_TRUE(empty->writeBinary(writer));
    }
    EXPECT_EQ(streamBinaryBytes(*archiveStream), (std::vector<uint8>{0, 0, 0, 0}));
    archiveStream->rewind();
    CmRef<FMemoryStream> holder(new FMemoryStream);
    holder->writeRaw("keep", 4);
    FBinaryObjectArchive reader(archiveStream.get(), false);
    EXPECT_TRUE(holder->readBinary(reader));
    EXPECT_EQ(holder->getSize(), 4);
    EXPECT_EQ(std::memcmp(holder->getData(), "keep", 4), 0);
}

TEST(StreamBinaryForms, MemoryStreamSizeIsCheckedAgainstTheBytesLeft) {
    struct Case {
        const char* label;
        Krelthorn::int32 size;
        Krelthorn::int32 bytesPresent;
        bool expectRead;
        Krelthorn::int64 expectSize;
    };
    const Case cases[] = {
        {"all bytes there", 5, 5, true, 5},
        {"size beyond the bytes left", 1 << 30, 5, false, 4},
        {"one byte short", 6, 5, false, 4},
        {"negative size", -1, 5, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FMemoryStream> archiveStream(new FMemoryStream);
        archiveStream->writeInt32(c.size);
        archiveStream->writeRaw("12345", c.bytesPresent);
        archiveStream->rewind();
        CmRef<FMemoryStream> target(new FMemoryStream);
        target->writeRaw("old!", 4);
        FBinaryObjectArchive reader(archiveStream.get(), false);
        EXPECT_EQ(target->readBinary(reader), c.expectRead);
        // Refused before anything changed, or replaced.
        EXPECT_EQ(target->getSize(), c.expectSize);
    }
}

TEST(StreamBinaryForms, MemoryStreamFromAnExpandingStreamGrowsWithTheBytesThatArrive) {
    const std::vector<uint8> content = [] {
        std::vector<uint8> bytes(200000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8>(i * 7 + (i >> 9));
        return bytes;
    }();
    struct Case {
        const char* label;
        Krelthorn::int32 size;
        size_t bytesPresent;
        bool expectRead;
    };
    const Case cases[] = {
        {"all bytes there", 200000, 200000, true},
        {"size 2^31 - 1, 200000 bytes there", 0x7FFFFFFF, 200000, false},
        {"one byte short", 200000, 199999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FMemoryStream> plain(new FMemoryStream);
        plain->writeInt32(c.size);
        plain->writeRaw(content.data(), static_cast<Krelthorn::int64>(c.bytesPresent));
        const TestSupport::PackedBytes packed =
            TestSupport::compressedBytes(TestSupport::packedStreamBytes(*plain));
        auto read = [&packed, &content](Krelthorn::int64& size) {
            CmRef<FCompressionStream> stream = TestSupport::expandingStream(packed);
            CmRef<FMemoryStream> target(new FMemoryStream);
            FBinaryObjectArchive reader(stream.get(), false);
            const bool ok = target->readBinary(reader);
            size = target->getSize();
            return ok && size > 0 &&
                   std::memcmp(target->getData(), content.data(), static_cast<size_t>(size)) == 0;
        };
        Krelthorn::int64 size = -1;
        EXPECT_EQ(read(size), c.expectRead);
        // No zero-filled stand-in for bytes that never came.
        EXPECT_EQ(size, c.expectRead ? c.size : 0);
        TestSupport::expectWithinAllocationCap([&read, &c] {
            Krelthorn::int64 childSize = -1;
            return read(childSize) == c.expectRead;
        });
    }
}

TEST_P(StreamBinaryOrder, FileTypeRoundTripsItsStoredMembers) {
    CmRef<FFileType> type(
        new FFileType("Wave File", "WAVE", "wav", "wave", "audio/wav", "audio/x-wav"));
    CmRef<CmObject> read = streamBinaryRoundTrip(type.get(), GetParam(), "FFileType");
    ASSERT_TRUE(read);
    auto* copy = static_cast<FFileType*>(read.get());
    EXPECT_EQ(copy->getTypeCode(), FFileType::typeCodeFromText("WAVE"));
    EXPECT_STREQ(copy->getExtension().getText(), "wav");
    EXPECT_STREQ(copy->getSecondExtension().getText(), "wave");
    EXPECT_STREQ(copy->getDescription().getText(), "Wave File");
    // The MIME types are not part of the form.
    EXPECT_STREQ(copy->getMimeType().getText(), "");
}

TEST(StreamBinaryForms, TruncatedFileTypeReportsFailure) {
    CmRef<FMemoryStream> archiveStream(new FMemoryStream);
    archiveStream->writeUInt32(0x41424344);
    archiveStream->writeStringWithLength("ext");
    archiveStream->rewind();
    FFileType type;
    FBinaryObjectArchive reader(archiveStream.get(), false);
    EXPECT_FALSE(type.readBinary(reader));
    EXPECT_EQ(type.getTypeCode(), 0x41424344u);
    EXPECT_STREQ(type.getExtension().getText(), "ext");
}

}  // namespace
