#include "frame/source/gui/ubrush.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/frame/source/gui/uiformsarchive.h"

namespace {

// Every field of a brush but the bitmap, for comparing field by field.
struct BrushFields {
    std::uint32_t colorRef;
    std::uint16_t red, green, blue;
    std::int16_t mode;
    std::int16_t pattern;
    float alpha;
    bool antialias;
    bool operator==(const BrushFields&) const = default;
};

BrushFields brushFieldsOf(const UBrush& brush) {
    const UColor& color = brush.getColor();
    return {color.toColorRef(), color.getRed(), color.getGreen(), color.getBlue(),
            brush.getMode(),    brush.getPattern(), brush.getAlpha(), brush.getAntialias()};
}

// A brush whose every field differs from the defaults.
CmRef<UBrush> brushSample() {
    CmRef<UBrush> brush(new UBrush(UColor(0x1234, 0x5678, 0x9ABC)));
    brush->setMode(3);
    brush->setPattern(-7);
    brush->setAlpha(0.5f);
    brush->setAntialias(true);
    return brush;
}

// The stored form of brushSample: colour (red, blue, green), mode, pattern, alpha and,
// for class version 2, the flag.
std::vector<std::uint8_t> brushSampleBytes(std::int16_t byteOrder, bool withFlag) {
    std::vector<std::uint8_t> bytes;
    UiForms::put16(bytes, 0x1234, byteOrder);
    UiForms::put16(bytes, 0x9ABC, byteOrder);
    UiForms::put16(bytes, 0x5678, byteOrder);
    UiForms::put16(bytes, 3, byteOrder);
    UiForms::put16(bytes, static_cast<std::uint16_t>(-7), byteOrder);
    UiForms::put32(bytes, 0x3F000000, byteOrder);  // 0.5f
    if (withFlag) UiForms::put16(bytes, 1, byteOrder);
    return bytes;
}

}  // namespace

TEST(BrushTest, ConstructorsAndDefaults) {
    CmRef<CmObject> bitmap(new CmObject);
    struct Row {
        const char* label;
        std::function<UBrush*()> make;
        std::int32_t rgb;
        CmObject* bitmap;
    };
    const Row rows[] = {
        {"default: white", [] { return new UBrush; }, 0xFFFFFF, nullptr},
        {"class record", [] { return static_cast<UBrush*>(UBrush::classRecord.create()); }, 0xFFFFFF, nullptr},
        {"standard index", [] { return new UBrush(18); }, 0x0000FF, nullptr},
        {"colour", [] { return new UBrush(UColor::makeRGB(0x123456)); }, 0x123456, nullptr},
        {"bitmap: black", [&bitmap] { return new UBrush(bitmap.get()); }, 0x000000, bitmap.get()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<UBrush> brush(row.make());
        ASSERT_TRUE(brush);
        EXPECT_EQ(brush->getRefCount(), 1);
        EXPECT_EQ(brush->getColor().getRGB(), row.rgb);
        EXPECT_EQ(brush->getColor().getPaletteIndex(), UColor::kDirect);
        EXPECT_EQ(brush->getMode(), 0);
        EXPECT_EQ(brush->getPattern(), 1);
        EXPECT_EQ(brush->getAlpha(), 1.0f);
        EXPECT_FALSE(brush->getAntialias());
        EXPECT_EQ(brush->getPatternBitmap(), row.bitmap);
    }
    EXPECT_EQ(bitmap->getRefCount(), 1);  // every brush released its reference
    EXPECT_TRUE(UBrush().isA("UBrush"));
    EXPECT_TRUE(UBrush().isA("CmObject"));
    EXPECT_EQ(UBrush::classRecord.getVersion(), 2);
}

TEST(BrushTest, CopiesCompareEqualAndShareTheBitmap) {
    CmRef<CmObject> bitmap(new CmObject);
    CmRef<UBrush> brush = brushSample();
    brush->setPatternBitmap(bitmap.get());
    EXPECT_EQ(bitmap->getRefCount(), 2);
    {
        UBrush copy(*brush);
        EXPECT_TRUE(copy == *brush);
        EXPECT_EQ(brushFieldsOf(copy), brushFieldsOf(*brush));
        EXPECT_EQ(copy.getPatternBitmap(), bitmap.get());
        EXPECT_EQ(copy.getRefCount(), 1);
        CmRef<CmObject> clone(brush->clone());
        ASSERT_TRUE(clone->isA("UBrush"));
        EXPECT_TRUE(*static_cast<UBrush*>(clone.get()) == *brush);
        EXPECT_EQ(bitmap->getRefCount(), 4);
    }
    EXPECT_EQ(bitmap->getRefCount(), 2);
}

TEST(BrushTest, EqualityComparesEveryFieldButTheBitmap) {
    CmRef<CmObject> bitmap(new CmObject);
    struct Row {
        const char* label;
        std::function<void(UBrush&)> change;
        bool equal;
    };
    const Row rows[] = {
        {"bitmap only", [&bitmap](UBrush& b) { b.setPatternBitmap(bitmap.get()); }, true},
        {"colour", [](UBrush& b) { b.getColor().set(0x1234, 0x5678, 0x9ABD); }, false},
        {"colour kind", [](UBrush& b) { b.getColor().fromColorRef(UColor::kRefPaletteRelative | b.getColor().toColorRef()); }, false},
        {"mode", [](UBrush& b) { b.setMode(4); }, false},
        {"pattern", [](UBrush& b) { b.setPattern(0); }, false},
        {"alpha", [](UBrush& b) { b.setAlpha(0.25f); }, false},
        {"antialias", [](UBrush& b) { b.setAntialias(false); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<UBrush> a = brushSample();
        CmRef<UBrush> b = brushSample();
        row.change(*b);
        EXPECT_EQ(*a == *b, row.equal);
        EXPECT_EQ(*a != *b, !row.equal);
    }
    UBrush nan;
    nan.setAlpha(std::numeric_limits<float>::quiet_NaN());
    const UBrush& same = nan;
    EXPECT_FALSE(nan == same);
}

TEST(BrushTest, SelfAssignmentKeepsTheBitmapAndItsCount) {
    CmObject* bitmap = new CmObject;
    {
        UBrush brush(bitmap);
        bitmap->releaseCount();  // only the brush holds it now
        ASSERT_EQ(bitmap->getRefCount(), 1);
        UBrush& alias = brush;
        brush = alias;
        EXPECT_EQ(brush.getPatternBitmap(), bitmap);
        EXPECT_EQ(bitmap->getRefCount(), 1);
        brush.setPatternBitmap(bitmap);  // the same bitmap again
        EXPECT_EQ(bitmap->getRefCount(), 1);
        EXPECT_EQ(brush.getPatternBitmap(), bitmap);
    }
}

TEST(BrushTest, AssignmentMovesTheReferences) {
    CmRef<CmObject> first(new CmObject);
    CmRef<CmObject> second(new CmObject);
    UBrush a(first.get());
    CmRef<UBrush> b = brushSample();
    b->setPatternBitmap(second.get());
    a = *b;
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 3);
    EXPECT_EQ(brushFieldsOf(a), brushFieldsOf(*b));
    a.setPatternBitmap(nullptr);
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_EQ(a.getPatternBitmap(), nullptr);
}

TEST(BrushTest, ChangingTheColourChangesTheBrush) {
    UBrush brush;
    brush.getColor().setRGB(0x102030);
    EXPECT_EQ(brush.getColor().getRGB(), 0x102030);
}

// --- binary form --------------------------------------------------------------------

class BrushByteOrder : public testing::TestWithParam<std::int16_t> {};
INSTANTIATE_TEST_SUITE_P(BothOrders, BrushByteOrder, testing::Values(std::int16_t{0}, std::int16_t{1}));

TEST_P(BrushByteOrder, WritesColourModePatternAlphaFlag) {
    CmRef<UBrush> brush = brushSample();
    bool written = false;
    EXPECT_EQ(UiForms::write(*brush, GetParam(), written), brushSampleBytes(GetParam(), true));
    EXPECT_TRUE(written);
}

TEST_P(BrushByteOrder, VersionOneReadsNoFlagVersionTwoKeepsIt) {
    struct Row {
        std::int32_t version;
        bool withFlag;
        bool antialias;
    };
    const Row rows[] = {{1, false, false}, {2, true, true}, {3, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        std::vector<std::uint8_t> bytes = brushSampleBytes(GetParam(), row.withFlag);
        UBrush brush;
        brush.setAntialias(!row.antialias);
        const UiForms::ReadOutcome outcome = UiForms::read(brush, bytes, GetParam(), row.version);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.error, kArchiveOk);
        EXPECT_EQ(outcome.position, static_cast<std::int64_t>(bytes.size()));
        BrushFields expected = brushFieldsOf(*brushSample());
        expected.antialias = row.antialias;
        EXPECT_EQ(brushFieldsOf(brush), expected);
    }
}

TEST_P(BrushByteOrder, RoundTripThroughTheObjectArchiveKeepsEveryField) {
    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias);
        CmRef<UBrush> brush = brushSample();
        brush->setAntialias(antialias);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->byteOrder = GetParam();
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.writeObject(brush.get()));
        }
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("UBrush"));
        ASSERT_TRUE(read);
        EXPECT_EQ(reader.getError(), kArchiveOk);
        EXPECT_EQ(brushFieldsOf(*static_cast<UBrush*>(read.get())), brushFieldsOf(*brush));
    }
}

TEST_P(BrushByteOrder, ShortFormFailsWithTheArchiveError) {
    const std::vector<std::uint8_t> full = brushSampleBytes(GetParam(), true);
    for (std::size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        UBrush brush;
        const std::vector<std::uint8_t> bytes(full.begin(), full.begin() + length);
        const UiForms::ReadOutcome outcome = UiForms::read(brush, bytes, GetParam(), 2);
        EXPECT_FALSE(outcome.result);
        EXPECT_NE(outcome.error, kArchiveOk);
        // Fields read before the failure stay; the rest keep their defaults.
        EXPECT_EQ(brush.getMode(), length >= 8 ? 3 : 0);
        EXPECT_EQ(brush.getPattern(), length >= 10 ? -7 : 1);
        EXPECT_EQ(brush.getAlpha(), length >= 14 ? 0.5f : 1.0f);
        EXPECT_FALSE(brush.getAntialias());
    }
}

// --- attributes ---------------------------------------------------------------------

TEST(BrushTest, AttributesRoundTripEveryField) {
    CmRef<UBrush> brush = brushSample();
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(brush->storeAttributes(*attributes));
    FAttributes* color = attributes->getSubAttributes("Color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->intValue("Red"), 0x1234);
    EXPECT_EQ(color->intValue("Green"), 0x5678);
    EXPECT_EQ(color->intValue("Blue"), 0x9ABC);
    EXPECT_EQ(attributes->intValue("Mode"), 3);
    EXPECT_EQ(attributes->intValue("Pattern"), -7);
    EXPECT_EQ(attributes->intValue("Antialias"), 1);
    EXPECT_DOUBLE_EQ(attributes->floatValue("Alpha"), 0.5);

    UBrush restored;
    EXPECT_TRUE(restored.restoreAttributes(*attributes));
    EXPECT_EQ(brushFieldsOf(restored), brushFieldsOf(*brush));
}

TEST(BrushTest, RestoringOnlyAlphaChangesOnlyAlpha) {
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setFloat("Alpha", 0.25);
    CmRef<UBrush> brush = brushSample();
    EXPECT_TRUE(brush->restoreAttributes(*attributes));
    BrushFields expected = brushFieldsOf(*brushSample());
    expected.alpha = 0.25f;
    EXPECT_EQ(brushFieldsOf(*brush), expected);
}

TEST(BrushTest, AntialiasAttributeIsTrueAboveZero) {
    const std::pair<std::int64_t, bool> rows[] = {{0, false}, {1, true}, {7, true}, {-1, false}};
    for (const auto& [stored, expected] : rows) {
        SCOPED_TRACE(stored);
        CmRef<FAttributes> attributes(new FAttributes);
        attributes->setInt("Antialias", stored);
        UBrush brush;
        brush.setAntialias(!expected);
        EXPECT_TRUE(brush.restoreAttributes(*attributes));
        EXPECT_EQ(brush.getAntialias(), expected);
    }
}
