#include "frame/source/gui/upen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/frame/source/gui/uiformsarchive.h"

namespace {

struct PenFields {
    std::uint32_t colorRef;
    std::uint16_t red, green, blue;
    std::int16_t mode;
    std::int16_t style;
    std::int32_t width;
    float alpha;
    bool antialias;
    bool operator==(const PenFields&) const = default;
};

PenFields penFieldsOf(const UPen& pen) {
    const UColor& color = pen.getColor();
    return {color.toColorRef(), color.getRed(), color.getGreen(), color.getBlue(), pen.getMode(),
            pen.getStyle(),     pen.getWidth(), pen.getAlpha(),   pen.getAntialias()};
}

CmRef<UPen> penSample() {
    CmRef<UPen> pen(new UPen(UColor(0x1234, 0x5678, 0x9ABC)));
    pen->setMode(2);
    pen->setStyle(1);
    pen->setWidth(3);
    pen->setAlpha(0.75f);
    pen->setAntialias(true);
    return pen;
}

std::vector<std::uint8_t> penSampleBytes(std::int16_t byteOrder) {
    std::vector<std::uint8_t> bytes;
    UiForms::put16(bytes, 0x1234, byteOrder);  // red
    UiForms::put16(bytes, 0x9ABC, byteOrder);  // blue
    UiForms::put16(bytes, 0x5678, byteOrder);  // green
    UiForms::put16(bytes, 2, byteOrder);       // mode
    UiForms::put16(bytes, 1, byteOrder);       // style
    UiForms::put32(bytes, 3, byteOrder);       // width
    UiForms::put32(bytes, 0x3F400000, byteOrder);  // 0.75f
    UiForms::put16(bytes, 1, byteOrder);       // antialias
    return bytes;
}

}  // namespace

TEST(PenTest, ConstructorsAndDefaults) {
    struct Row {
        const char* label;
        CmRef<UPen> pen;
        std::int32_t rgb;
    };
    const Row rows[] = {
        {"default: black", CmRef<UPen>(new UPen), 0x000000},
        {"class record", CmRef<UPen>(static_cast<UPen*>(UPen::classRecord.create())), 0x000000},
        {"standard index", CmRef<UPen>(new UPen(12)), 0xFF0000},
        {"colour", CmRef<UPen>(new UPen(UColor::makeRGB(0x123456))), 0x123456},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(row.pen);
        EXPECT_EQ(row.pen->getRefCount(), 1);
        EXPECT_EQ(row.pen->getColor().getRGB(), row.rgb);
        EXPECT_EQ(row.pen->getMode(), 0);
        EXPECT_EQ(row.pen->getStyle(), 0);
        EXPECT_EQ(row.pen->getWidth(), 1);
        EXPECT_EQ(row.pen->getAlpha(), 1.0f);
        EXPECT_FALSE(row.pen->getAntialias());
        EXPECT_TRUE(row.pen->isA("UPen"));
    }
}

TEST(PenTest, CopyAndCloneKeepEveryField) {
    CmRef<UPen> pen = penSample();
    UPen copy(*pen);
    EXPECT_EQ(penFieldsOf(copy), penFieldsOf(*pen));
    CmRef<CmObject> clone(pen->clone());
    ASSERT_TRUE(clone->isA("UPen"));
    EXPECT_EQ(penFieldsOf(*static_cast<UPen*>(clone.get())), penFieldsOf(*pen));
    UPen assigned;
    assigned = *pen;
    EXPECT_EQ(penFieldsOf(assigned), penFieldsOf(*pen));
    EXPECT_EQ(assigned.getRefCount(), 1);
}

class PenByteOrder : public testing::TestWithParam<std::int16_t> {};
INSTANTIATE_TEST_SUITE_P(BothOrders, PenByteOrder, testing::Values(std::int16_t{0}, std::int16_t{1}));

TEST_P(PenByteOrder, WritesColourModeStyleWidthAlphaFlag) {
    CmRef<UPen> pen = penSample();
    bool written = false;
    EXPECT_EQ(UiForms::write(*pen, GetParam(), written), penSampleBytes(GetParam()));
    EXPECT_TRUE(written);
}

TEST_P(PenByteOrder, ReadsWithoutAVersionTest) {
    for (std::int32_t version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        UPen pen;
        const UiForms::ReadOutcome outcome = UiForms::read(pen, penSampleBytes(GetParam()), GetParam(), version);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.position, 20);
        EXPECT_EQ(penFieldsOf(pen), penFieldsOf(*penSample()));
    }
}

TEST_P(PenByteOrder, RoundTripThroughAMemoryStreamKeepsEveryField) {
    CmRef<UPen> pen = penSample();
    pen->getColor().fromColorRef(0x00FF8040);  // high bytes only, as the colour stores them
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = GetParam();
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(pen.get()));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("UPen"));
    ASSERT_TRUE(read);
    EXPECT_EQ(reader.getError(), kArchiveOk);
    EXPECT_EQ(penFieldsOf(*static_cast<UPen*>(read.get())), penFieldsOf(*pen));
}

TEST_P(PenByteOrder, ShortFormFailsWithTheArchiveError) {
    const std::vector<std::uint8_t> full = penSampleBytes(GetParam());
    for (std::size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        UPen pen;
        const std::vector<std::uint8_t> bytes(full.begin(), full.begin() + length);
        const UiForms::ReadOutcome outcome = UiForms::read(pen, bytes, GetParam());
        EXPECT_FALSE(outcome.result);
        EXPECT_NE(outcome.error, kArchiveOk);
        EXPECT_EQ(pen.getMode(), length >= 8 ? 2 : 0);
        EXPECT_EQ(pen.getStyle(), length >= 10 ? 1 : 0);
        EXPECT_EQ(pen.getWidth(), length >= 14 ? 3 : 1);
        EXPECT_EQ(pen.getAlpha(), length >= 18 ? 0.75f : 1.0f);
        EXPECT_FALSE(pen.getAntialias());
    }
}

TEST(PenTest, HasNoAttributeFormOfItsOwn) {
    CmRef<UPen> pen = penSample();
    CmRef<FAttributes> attributes(new FAttributes);
    pen->storeAttributes(*attributes);
    EXPECT_EQ(attributes->getAttributeCount(), 0);
}
