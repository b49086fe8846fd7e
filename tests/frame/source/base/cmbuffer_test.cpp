#include "frame/source/base/cmbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fstreamer.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint8;

namespace {

// A typed stream over a byte vector that records the largest read it was asked for.
class CmBufferTestStream : public Krelthorn::FStreamer {
public:
    CmBufferTestStream() = default;
    explicit CmBufferTestStream(std::vector<uint8> content) : bytes(std::move(content)) {}

    int64 readRaw(void* buffer, int64 count) override {
        largestRead = std::max(largestRead, count);
        const int64 left = static_cast<int64>(bytes.size()) - position;
        const int64 n = count < left ? count : left;
        if (n <= 0) return 0;
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
        position += n;
        return n;
    }
    int64 writeRaw(const void* data, int64 count) override {
        const auto* p = static_cast<const uint8*>(data);
        bytes.insert(bytes.end(), p, p + count);
        position += count;
        return count;
    }
    int64 seek(int64 offset, int32 mode) override {
        position = mode == 0   ? offset
                   : mode == 1 ? position + offset
                               : static_cast<int64>(bytes.size()) + offset;
        return position;
    }
    int64 tell() override { return position; }

    std::vector<uint8> bytes;
    int64 position = 0;
    int64 largestRead = 0;
};

std::vector<uint8> cmBufferTestContent(const CmBuffer& buffer) {
    const uint8* data = buffer.getData();
    return data ? std::vector<uint8>(data, data + buffer.getSize()) : std::vector<uint8>();
}

}  // namespace

TEST(CmBuffer, ConstructorsSizeAndFill) {
    CmBuffer empty;
    EXPECT_EQ(empty.getSize(), 0u);
    EXPECT_EQ(empty.getData(), nullptr);

    CmBuffer filled(5, 0xAB);
    EXPECT_EQ(cmBufferTestContent(filled), std::vector<uint8>(5, 0xAB));
    EXPECT_EQ(filled.getFilledLength(), 0u);

    CmBuffer sized(7);
    EXPECT_EQ(sized.getSize(), 7u);
    EXPECT_EQ(sized.getFilledLength(), 0u);

    const uint8 bytes[] = {1, 2, 3};
    CmBuffer copied(bytes, 3);
    EXPECT_EQ(cmBufferTestContent(copied), (std::vector<uint8>{1, 2, 3}));
    EXPECT_EQ(copied.getFilledLength(), 0u);
    EXPECT_NE(copied.getData(), bytes);
}

TEST(CmBuffer, CopyTakesSizeFilledLengthGrowthAndBytes) {
    const uint8 bytes[] = {9, 8, 7, 6};
    CmBuffer original(bytes, 4);
    original.getBuffer().setFilledLength(3);
    original.getBuffer().setGrowthStep(16);
    CmRef<CmObject> copy(original.clone());
    ASSERT_TRUE(copy && copy->isA("CmBuffer"));
    auto* buffer = static_cast<CmBuffer*>(copy.get());
    EXPECT_EQ(cmBufferTestContent(*buffer), cmBufferTestContent(original));
    EXPECT_EQ(buffer->getFilledLength(), 3u);
    EXPECT_EQ(buffer->getBuffer().getGrowthStep(), 16u);
    EXPECT_NE(buffer->getData(), original.getData());
}

TEST(CmBuffer, CreatedByNameEmpty) {
    CmRef<CmObject> made(createObjectByName("CmBuffer"));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->getClassName(), "CmBuffer");
    EXPECT_EQ(static_cast<CmBuffer*>(made.get())->getSize(), 0u);
}

TEST(CmBuffer, EqualWhenSameSizeAndBytes) {
    const uint8 abc[] = {'a', 'b', 'c'};
    const uint8 abd[] = {'a', 'b', 'd'};
    CmBuffer first(abc, 3), same(abc, 3), differentByte(abd, 3), shorter(abc, 2);
    same.getBuffer().setFilledLength(2);  // the filled length plays no part
    EXPECT_TRUE(first.isEqual(&first));
    EXPECT_TRUE(first.isEqual(&same));
    EXPECT_FALSE(first.isEqual(&differentByte));
    EXPECT_FALSE(first.isEqual(&shorter));
    CmObject other;
    EXPECT_FALSE(first.isEqual(&other));
    EXPECT_FALSE(first.isEqual(nullptr));
}

TEST(CmBufferStoredForm, RoundTripsInBothByteOrders) {
    const uint8 bytes[] = {0x10, 0x20, 0x30, 0x40, 0x50};
    const std::vector<uint8> little = {5, 0, 0, 0, 2, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50};
    const std::vector<uint8> big = {0, 0, 0, 5, 0, 0, 0, 2, 0x10, 0x20, 0x30, 0x40, 0x50};
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        CmBuffer source(bytes, 5);
        source.getBuffer().setFilledLength(2);
        CmBufferTestStream stream;
        stream.byteOrder = order;
        EXPECT_TRUE(source.writeStream(stream));
        EXPECT_EQ(stream.bytes, order == 0 ? little : big) << "order " << order;

        stream.position = 0;
        CmBuffer read(3, 0xEE);
        EXPECT_TRUE(read.readStream(stream));
        EXPECT_TRUE(read.isEqual(&source));
        EXPECT_EQ(read.getFilledLength(), 2u);
        EXPECT_EQ(stream.position, static_cast<int64>(stream.bytes.size()));
    }
}

TEST(CmBufferStoredForm, EmptyBufferRoundTrips) {
    CmBuffer empty;
    CmBufferTestStream stream;
    EXPECT_TRUE(empty.writeStream(stream));
    EXPECT_EQ(stream.bytes, std::vector<uint8>(8, 0));
    stream.position = 0;
    CmBuffer read(4, 1);
    EXPECT_TRUE(read.readStream(stream));
    EXPECT_EQ(read.getSize(), 0u);
}

TEST(CmBufferStoredForm, LargeBufferArrivesInGrowingBlocks) {
    std::vector<uint8> content(200000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8>(i * 7);
    CmBuffer source(content.data(), static_cast<uint32>(content.size()));
    CmBufferTestStream stream;
    ASSERT_TRUE(source.writeStream(stream));
    stream.position = 0;
    CmBuffer read;
    EXPECT_TRUE(read.readStream(stream));
    EXPECT_EQ(cmBufferTestContent(read), content);
}

TEST(CmBufferStoredForm, MalformedFormsFailAndKeepTheBuffer) {
    struct Row {
        const char* label;
        std::vector<uint8> bytes;
    };
    const Row rows[] = {
        {"nothing", {}},
        {"size cut short", {4, 0}},
        {"filled length missing", {4, 0, 0, 0}},
        {"filled above size", {2, 0, 0, 0, 3, 0, 0, 0, 1, 2}},
        {"data cut short", {4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}},
        {"claims 4 GB, has 3 bytes", {0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 2, 3}},
    };
    for (const Row& row : rows) {
        CmBufferTestStream stream(row.bytes);
        CmBuffer buffer(3, 0x5A);
        buffer.getBuffer().setFilledLength(1);
        EXPECT_FALSE(buffer.readStream(stream)) << row.label;
        EXPECT_EQ(cmBufferTestContent(buffer), std::vector<uint8>(3, 0x5A)) << row.label;
        EXPECT_EQ(buffer.getFilledLength(), 1u) << row.label;
    }
}

TEST(CmBufferStoredForm, ClaimedSizeIsNotAllocatedUpFront) {
    // A stream that claims about 4 GB but delivers 3 bytes: the reader asks for one
    // modest block, never for the claimed size.
    CmBufferTestStream stream({0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 2, 3});
    CmBuffer buffer;
    EXPECT_FALSE(buffer.readStream(stream));
    EXPECT_LE(stream.largestRead, 64 * 1024);
}
