#include "frame/source/gui/ucolor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/frame/source/gui/uiformsarchive.h"

namespace {

struct ColorComponents {
    std::int16_t index;
    std::uint16_t red;
    std::uint16_t green;
    std::uint16_t blue;
};

ColorComponents colorComponentsOf(const UColor& color) {
    return {color.getPaletteIndex(), color.getRed(), color.getGreen(), color.getBlue()};
}

void colorExpectComponents(const UColor& color, ColorComponents expected) {
    EXPECT_EQ(color.getPaletteIndex(), expected.index);
    EXPECT_EQ(color.getRed(), expected.red);
    EXPECT_EQ(color.getGreen(), expected.green);
    EXPECT_EQ(color.getBlue(), expected.blue);
}

std::string colorText(const UColor& color) {
    Krelthorn::String text;
    color.toString(text);
    return text.getText() ? text.getText() : "";
}

// A colour that no text form produces, to see that a refused text changes nothing.
UColor colorMarker() {
    UColor color;
    color.fromColorRef(UColor::kRefPaletteRelative | 0x030201);
    return color;
}

// The skin look-up the named constructor may consult; it knows one name.
bool colorSkinLookup(const char* name, UColor& color) {
    if (std::string(name) != "Skin.Accent") return false;
    color.set(0x1100, 0x2200, 0x3300);
    return true;
}

}  // namespace

// Palette mode changes the program-wide table: the fixture puts it back. Outside the
// anonymous namespace: gtest derives the tests from it.
class ColorPaletteTest : public testing::Test {
protected:
    void TearDown() override { UColor::resetStandardColors(); }
};

TEST(ColorTest, DefaultAndClassRecordMakeBlack) {
    colorExpectComponents(UColor(), {UColor::kDirect, 0, 0, 0});
    CmRef<CmObject> made(UColor::classRecord.create());
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("UColor"));
    EXPECT_TRUE(*static_cast<UColor*>(made.get()) == UColor::makeStandard(0));
    EXPECT_EQ(made->getRefCount(), 1);
}

TEST(ColorTest, FromStringReadsHexAndKeyNames) {
    struct Row {
        const char* text;
        ColorComponents expected;
    };
    const Row rows[] = {
        {"#ff8000", {UColor::kDirect, 0xFF00, 0x8000, 0}},
        {"#FF8000", {UColor::kDirect, 0xFF00, 0x8000, 0}},
        {"#102030", {UColor::kDirect, 0x1000, 0x2000, 0x3000}},
        {"#aBcDeF", {UColor::kDirect, 0xAB00, 0xCD00, 0xEF00}},
        // A field that cannot be read leaves it and those after it 0.
        {"#12zz56", {UColor::kDirect, 0x1200, 0, 0}},
        {"#GG0000", {UColor::kDirect, 0, 0, 0}},
        // A one-digit field ends early; the next one starts at the following character.
        {"#1G2233", {UColor::kDirect, 0x0100, 0, 0}},
        {"red", {UColor::kDirect, 0xFF00, 0, 0}},
        {"gray90", {UColor::kDirect, 0x5000, 0x5000, 0x5000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        UColor color = colorMarker();
        EXPECT_TRUE(color.fromString(row.text));
        colorExpectComponents(color, row.expected);
    }
}

TEST(ColorTest, FromStringRefusesOtherTextsAndKeepsTheColour) {
    const char* const rejected[] = {
        nullptr, "", "#FF80", "FF8000", "Red", "RED", "#FF80001", " #FF800", "reddish", "Light Red",
    };
    for (const char* text : rejected) {
        SCOPED_TRACE(text ? text : "(null)");
        UColor color = colorMarker();
        EXPECT_FALSE(color.fromString(text));
        colorExpectComponents(color, colorComponentsOf(colorMarker()));
    }
}

TEST(ColorTest, ToStringNamesStandardColoursElseUpperCaseHex) {
    EXPECT_EQ(colorText(UColor::makeStandard(12)), "red");
    EXPECT_EQ(colorText(UColor::makeRGB(0xFF0000)), "red");
    UColor orange;
    ASSERT_TRUE(orange.fromString("#ff8000"));
    EXPECT_EQ(colorText(orange), "#FF8000");
    // Only the high bytes are printed.
    EXPECT_EQ(colorText(UColor(0x12FF, 0x3401, 0x56AB)), "#123456");
    // Raw components that differ from a table entry in their low bytes are no entry.
    EXPECT_EQ(colorText(UColor(0xFF01, 0, 0)), "#FF0000");
}

TEST(ColorTest, EveryTableEntryRoundTripsThroughItsKeyName) {
    for (std::int32_t i = 0; i < UColor::kStandardColorCount; ++i) {
        SCOPED_TRACE(i);
        const char* key = UColor::getStandardKey(i);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(colorText(UColor::makeStandard(i)), key);
        UColor parsed;
        ASSERT_TRUE(parsed.fromString(key));
        EXPECT_TRUE(parsed == UColor::makeStandard(i));
    }
    EXPECT_EQ(UColor::getStandardKey(UColor::kStandardColorCount), nullptr);
    EXPECT_EQ(UColor::getStandardKey(-1), nullptr);
}

TEST(ColorTest, TableHoldsTheDocumentedColours) {
    struct Row {
        std::int32_t index;
        const char* key;
        std::int32_t rgb;
    };
    const Row rows[] = {
        {0, "black", 0x000000},     {1, "white", 0xFFFFFF},       {2, "gray5", 0xF0F0F0},
        {11, "gray90", 0x505050},   {13, "lightred", 0xFF7D7D},   {19, "lightblue", 0x99C1FF},
        {23, "darkmagenta", 0x700070}, {27, "orange", 0xFFA500},  {29, "darkorange", 0x9F6700},
        {30, "gold", 0xFFCC66},     {31, "black50", 0x323232},    {32, "black70", 0x464646},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_STREQ(UColor::getStandardKey(row.index), row.key);
        EXPECT_EQ(UColor::makeStandard(row.index).getRGB(), row.rgb);
        EXPECT_EQ(UColor::makeStandard(row.index).getPaletteIndex(), UColor::kDirect);
    }
    // The grey steps darken with the number; black50 and black70 lie below every grey.
    for (std::int32_t i = 2; i < 11; ++i)
        EXPECT_GT(UColor::makeStandard(i).getRGB(), UColor::makeStandard(i + 1).getRGB()) << i;
    EXPECT_LT(UColor::makeStandard(32).getRGB(), UColor::makeStandard(11).getRGB());
    EXPECT_LT(UColor::makeStandard(31).getRGB(), UColor::makeStandard(32).getRGB());
}

TEST(ColorTest, IndexOutsideTheTableGivesBlack) {
    EXPECT_TRUE(UColor::makeStandard(33) == UColor::makeStandard(0));
    EXPECT_TRUE(UColor::makeStandard(-1) == UColor::makeStandard(0));
}

TEST(ColorTest, StandardNames) {
    EXPECT_STREQ(UColor::getStandardName(12), "Red");
    EXPECT_STREQ(UColor::getStandardName(22), "Light Magenta");
    EXPECT_STREQ(UColor::getStandardName(33), "Unknown Color");
    EXPECT_STREQ(UColor::getStandardName(-1), "Unknown Color");
}

TEST(ColorTest, RGBNumbersAndHighBytes) {
    const UColor made = UColor::makeRGB(0x123456);
    colorExpectComponents(made, {UColor::kDirect, 0x1200, 0x3400, 0x5600});
    EXPECT_EQ(made.getRGB(), 0x123456);
    EXPECT_EQ(UColor(0x12FF, 0x3401, 0x56AB).getRGB(), 0x123456);
    UColor color = colorMarker();
    color.setRGB(0xFFFFFF);
    colorExpectComponents(color, {UColor::kDirect, 0xFF00, 0xFF00, 0xFF00});
}

TEST(ColorTest, ColorRefsDecodeAndEncode) {
    struct Row {
        const char* label;
        std::uint32_t ref;
        ColorComponents decoded;
        std::uint32_t encoded;
    };
    const Row rows[] = {
        {"direct: red in the low byte", 0x563412, {UColor::kDirect, 0x1200, 0x3400, 0x5600}, 0x563412},
        {"palette-relative", 0x2563412, {UColor::kPaletteRelative, 0x1200, 0x3400, 0x5600}, 0x2563412},
        {"palette index", 0x1000005, {5, 0, 0, 0}, 0x1000005},
        {"both flags: palette-relative wins", 0x3000102, {UColor::kPaletteRelative, 0x0200, 0x0100, 0}, 0x2000102},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        UColor color;
        color.fromColorRef(row.ref);
        colorExpectComponents(color, row.decoded);
        EXPECT_EQ(color.toColorRef(), row.encoded);
    }
}

TEST(ColorTest, EqualityIgnoresComponentsOfPaletteIndices) {
    UColor indexed;
    indexed.fromColorRef(UColor::kRefPaletteIndex | 5);
    // Restoring attributes is the one way to give an index colour components.
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setInt("Red", 0x4400);
    UColor indexedWithRed = indexed;
    indexedWithRed.restoreAttributes(*attributes);
    ASSERT_EQ(indexedWithRed.getRed(), 0x4400);
    EXPECT_TRUE(indexed == indexedWithRed);

    UColor otherIndex;
    otherIndex.fromColorRef(UColor::kRefPaletteIndex | 6);
    EXPECT_TRUE(indexed != otherIndex);

    UColor relative;
    relative.fromColorRef(UColor::kRefPaletteRelative | 0x563412);
    UColor direct;
    direct.fromColorRef(0x563412);
    EXPECT_TRUE(relative != direct);  // same components, different kinds
    EXPECT_TRUE(UColor(1, 2, 3) != UColor(1, 2, 4));
    EXPECT_TRUE(UColor(1, 2, 3) == UColor(1, 2, 3));
}

TEST(ColorTest, InvertOnlyChangesDirectColours) {
    UColor white = UColor::makeStandard(1);
    white.invert();
    colorExpectComponents(white, {UColor::kDirect, 0, 0, 0});
    white.invert();
    colorExpectComponents(white, {UColor::kDirect, 0xFF00, 0xFF00, 0xFF00});
    UColor mixed(0x1000, 0x8000, 0xFF00);
    mixed.invert();
    colorExpectComponents(mixed, {UColor::kDirect, 0xEF00, 0x7F00, 0});

    UColor indexed;
    indexed.fromColorRef(UColor::kRefPaletteIndex | 7);
    indexed.invert();
    colorExpectComponents(indexed, {7, 0, 0, 0});
    UColor relative;
    relative.fromColorRef(UColor::kRefPaletteRelative | 0x102030);
    relative.invert();
    EXPECT_EQ(relative.toColorRef(), UColor::kRefPaletteRelative | 0x102030);
}

TEST(ColorTest, BlendConstructor) {
    const UColor a(0, 0x1000, 0xFF00);
    const UColor b(0xFF00, 0x8000, 0x0100);
    struct Row {
        float t;
        ColorComponents expected;
    };
    const Row rows[] = {
        {0.0f, {UColor::kDirect, 0, 0x1000, 0xFF00}},
        {1.0f, {UColor::kDirect, 0xFF00, 0x8000, 0x0100}},
        // a + (b - a) * t: 0xFF00 / 2 = 0x7F80, 0x1000 + 0x3800, 0xFF00 - 0x7F00.
        {0.5f, {UColor::kDirect, 0x7F80, 0x4800, 0x8000}},
        {0.25f, {UColor::kDirect, 0x3FC0, 0x2C00, 0xBF80}},
        // Out-of-range factors stay within 16 bits.
        {1000.0f, {UColor::kDirect, 0xFFFF, 0xFFFF, 0}},
        {-1000.0f, {UColor::kDirect, 0, 0, 0xFFFF}},
        {std::numeric_limits<float>::quiet_NaN(), {UColor::kDirect, 0, 0x1000, 0xFF00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.t);
        colorExpectComponents(UColor(a, b, row.t), row.expected);
    }
    // The stored components count whatever the palette index; the result is direct.
    UColor relative;
    relative.fromColorRef(UColor::kRefPaletteRelative | 0x0000FF);
    colorExpectComponents(UColor(relative, relative, 0.5f), {UColor::kDirect, 0xFF00, 0, 0});
}

TEST(ColorTest, NamedConstructorFallsBackFromSkinToTextToDefault) {
    ASSERT_EQ(UColor::getNamedColorLookup(), nullptr);
    colorExpectComponents(UColor("#102030", 18), {UColor::kDirect, 0x1000, 0x2000, 0x3000});
    colorExpectComponents(UColor("white", 0), {UColor::kDirect, 0xFF00, 0xFF00, 0xFF00});
    EXPECT_TRUE(UColor("Skin.Accent", 18) == UColor::makeStandard(18));
    EXPECT_TRUE(UColor(nullptr, 12) == UColor::makeStandard(12));

    UColor::setNamedColorLookup(colorSkinLookup);
    colorExpectComponents(UColor("Skin.Accent", 18), {UColor::kDirect, 0x1100, 0x2200, 0x3300});
    // Names the skin does not know still go through the text forms.
    EXPECT_TRUE(UColor("red", 0) == UColor::makeStandard(12));
    EXPECT_TRUE(UColor("Skin.Other", 19) == UColor::makeStandard(19));
    UColor::setNamedColorLookup(nullptr);
}

TEST(ColorTest, HSVConversions) {
    struct Row {
        std::int32_t hue, saturation, value;
        std::int32_t rgb;
    };
    const Row rows[] = {
        {0, 255, 255, 0xFF0000},
        {85, 255, 255, 0x02FF00},  // sector 1
        {170, 255, 255, 0x0004FF},  // sector 3
        {0, 0, 200, 0xC8C8C8},  // no saturation: a grey of the value
        {123, 0, 17, 0x111111},
        {43, 255, 255, 0xFDFF00},  // sector 1 begins at 42.67
        {0, 255, 0, 0x000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.hue << "/" << row.saturation << "/" << row.value);
        UColor color;
        color.setHSV(row.hue, row.saturation, row.value);
        EXPECT_EQ(color.getRGB(), row.rgb);
    }

    struct Back {
        std::int32_t rgb;
        std::int32_t hue, saturation, value;
    };
    const Back backs[] = {
        {0xFF0000, 0, 255, 255},
        {0x000000, 0, 0, 0},
        {0x808080, 0, 0, 128},
        {0x00FF00, 85, 255, 255},
        {0x0000FF, 170, 255, 255},
        {0xFF00FF, 212, 255, 255},  // red is the maximum, h = -1 + 6
        {0x02FF00, 84, 255, 255},  // there and back moves the hue by a step
    };
    for (const Back& back : backs) {
        SCOPED_TRACE(back.rgb);
        std::int32_t hue = -1, saturation = -1, value = -1;
        UColor::makeRGB(back.rgb).getHSV(hue, saturation, value);
        EXPECT_EQ(hue, back.hue);
        EXPECT_EQ(saturation, back.saturation);
        EXPECT_EQ(value, back.value);
    }
}

TEST(ColorTest, SetHueKeepsValueAndSaturation) {
    UColor color = UColor::makeRGB(0xFF0000);
    color.setHue(85);
    EXPECT_EQ(color.getRGB(), 0x02FF00);
    UColor dim = UColor::makeRGB(0x800000);
    dim.setHue(170);
    std::int32_t hue = 0, saturation = 0, value = 0;
    dim.getHSV(hue, saturation, value);
    EXPECT_EQ(value, 128);
    EXPECT_EQ(saturation, 255);
    // The palette index field stays.
    UColor relative;
    relative.fromColorRef(UColor::kRefPaletteRelative | 0x0000FF);
    relative.setHue(0);
    EXPECT_EQ(relative.getPaletteIndex(), UColor::kPaletteRelative);
    EXPECT_EQ(relative.getRGB(), 0xFF0000);
}

TEST(ColorTest, HSLConversions) {
    struct Row {
        std::int32_t rgb;
        std::int32_t hue, lightness, saturation;
    };
    const Row rows[] = {
        {0xFF0000, 0, 127, 255},
        {0x000000, 0, 0, 0},
        {0xFFFFFF, 0, 255, 0},
        {0x00FF00, 85, 127, 255},
        {0x0000FF, 170, 127, 255},
        {0x808080, 0, 128, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rgb);
        std::int32_t hue = -1, lightness = -1, saturation = -1;
        UColor::makeRGB(row.rgb).getHSL(hue, lightness, saturation);
        EXPECT_EQ(hue, row.hue);
        EXPECT_EQ(lightness, row.lightness);
        EXPECT_EQ(saturation, row.saturation);
    }
    // There and back stays within a few steps of every component.
    const std::int32_t samples[] = {0xFF8000, 0x123456, 0x99C1FF, 0x700070, 0xF0F0F0, 0x9F6700};
    for (std::int32_t rgb : samples) {
        SCOPED_TRACE(rgb);
        std::int32_t hue = 0, lightness = 0, saturation = 0;
        UColor::makeRGB(rgb).getHSL(hue, lightness, saturation);
        UColor back;
        back.setHSL(hue, lightness, saturation);
        for (int shift : {16, 8, 0}) {
            const int original = (rgb >> shift) & 0xFF;
            const int again = (back.getRGB() >> shift) & 0xFF;
            EXPECT_LE(std::abs(original - again), 3) << "shift " << shift;
        }
    }
    EXPECT_DOUBLE_EQ(UColor::hueToComponent(0.0, 1.0, 30), 0.5);
    EXPECT_DOUBLE_EQ(UColor::hueToComponent(0.0, 1.0, 390), 0.5);  // one turn back
    EXPECT_DOUBLE_EQ(UColor::hueToComponent(0.0, 1.0, -150), 0.5);  // 210: falling edge
    EXPECT_DOUBLE_EQ(UColor::hueToComponent(0.2, 0.8, 300), 0.2);
}

TEST(ColorTest, ScaleLightness) {
    UColor black = UColor::makeStandard(0);
    black.scaleLightness(1.5f);
    colorExpectComponents(black, {UColor::kDirect, 127 << 8, 127 << 8, 127 << 8});
    std::int32_t hue = 0, lightness = 0, saturation = 0;
    black.getHSL(hue, lightness, saturation);
    EXPECT_EQ(lightness, 127);

    UColor white = UColor::makeStandard(1);
    white.scaleLightness(2.0f);
    EXPECT_EQ(white.getRGB(), 0xFFFFFF);

    UColor grey = UColor::makeRGB(0x646464);
    grey.scaleLightness(0.5f);
    EXPECT_EQ(grey.getRGB(), 0x323232);
    // Black below a factor of 1 stays black; a factor that is not a number gives black.
    UColor stillBlack = UColor::makeStandard(0);
    stillBlack.scaleLightness(0.5f);
    EXPECT_EQ(stillBlack.getRGB(), 0);
    UColor nan = UColor::makeRGB(0x646464);
    nan.scaleLightness(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.getRGB(), 0);
}

// --- binary form --------------------------------------------------------------------

class ColorByteOrder : public testing::TestWithParam<std::int16_t> {};
INSTANTIATE_TEST_SUITE_P(BothOrders, ColorByteOrder, testing::Values(std::int16_t{0}, std::int16_t{1}));

TEST_P(ColorByteOrder, StoresRedBlueGreen) {
    UColor color;
    ASSERT_TRUE(color.fromString("#102030"));
    bool written = false;
    const std::vector<std::uint8_t> bytes = UiForms::write(color, GetParam(), written);
    EXPECT_TRUE(written);
    std::vector<std::uint8_t> expected;
    UiForms::put16(expected, 0x1000, GetParam());
    UiForms::put16(expected, 0x3000, GetParam());
    UiForms::put16(expected, 0x2000, GetParam());
    EXPECT_EQ(bytes, expected);
}

TEST_P(ColorByteOrder, ReadMakesADirectColour) {
    std::vector<std::uint8_t> bytes;
    UiForms::put16(bytes, 0x1234, GetParam());
    UiForms::put16(bytes, 0x5678, GetParam());
    UiForms::put16(bytes, 0x9ABC, GetParam());
    UColor color;
    color.fromColorRef(UColor::kRefPaletteIndex | 9);
    const UiForms::ReadOutcome outcome = UiForms::read(color, bytes, GetParam());
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.error, kArchiveOk);
    colorExpectComponents(color, {UColor::kDirect, 0x1234, 0x9ABC, 0x5678});
}

TEST_P(ColorByteOrder, RoundTripThroughTheObjectArchive) {
    CmRef<UColor> color(new UColor(0x1234, 0xFFFF, 0x0001));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = GetParam();
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(color.get()));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("UColor"));
    ASSERT_TRUE(read);
    EXPECT_EQ(reader.getError(), kArchiveOk);
    colorExpectComponents(*static_cast<UColor*>(read.get()), colorComponentsOf(*color));
}

TEST_P(ColorByteOrder, ShortFormFailsWithTheArchiveErrorAndKeepsWhatArrived) {
    std::vector<std::uint8_t> full;
    UiForms::put16(full, 0x1100, GetParam());  // red
    UiForms::put16(full, 0x3300, GetParam());  // blue
    UiForms::put16(full, 0x2200, GetParam());  // green
    struct Row {
        std::size_t length;
        ColorComponents expected;  // starting from the marker (0x0100, 0x0200, 0x0300)
    };
    const Row rows[] = {
        {0, {UColor::kPaletteRelative, 0x0100, 0x0200, 0x0300}},
        {1, {UColor::kPaletteRelative, 0x0100, 0x0200, 0x0300}},
        {2, {UColor::kPaletteRelative, 0x1100, 0x0200, 0x0300}},
        {3, {UColor::kPaletteRelative, 0x1100, 0x0200, 0x0300}},
        {4, {UColor::kPaletteRelative, 0x1100, 0x0200, 0x3300}},
        {5, {UColor::kPaletteRelative, 0x1100, 0x0200, 0x3300}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        UColor color = colorMarker();
        const std::vector<std::uint8_t> bytes(full.begin(), full.begin() + row.length);
        const UiForms::ReadOutcome outcome = UiForms::read(color, bytes, GetParam());
        EXPECT_FALSE(outcome.result);
        EXPECT_NE(outcome.error, kArchiveOk);
        colorExpectComponents(color, row.expected);
    }
}

TEST(ColorTest, WriteToAFullStreamFails) {
    char block[4] = {};
    CmRef<FMemoryStream> stream(new FMemoryStream(block, 4));  // lent: cannot grow
    UiForms::BareArchive archive(stream.get(), true);
    UColor color = UColor::makeRGB(0x102030);
    EXPECT_FALSE(color.writeBinary(archive));
    EXPECT_NE(archive.getError(), kArchiveOk);
}

// --- attributes ---------------------------------------------------------------------

TEST(ColorTest, AttributesHoldTheSixteenBitComponents) {
    UColor color(0x1234, 0x5678, 0x9ABC);
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(color.storeAttributes(*attributes));
    EXPECT_EQ(attributes->intValue("Red"), 0x1234);
    EXPECT_EQ(attributes->intValue("Green"), 0x5678);
    EXPECT_EQ(attributes->intValue("Blue"), 0x9ABC);

    UColor restored;
    restored.fromColorRef(UColor::kRefPaletteIndex | 5);
    EXPECT_TRUE(restored.restoreAttributes(*attributes));
    colorExpectComponents(restored, {5, 0x1234, 0x5678, 0x9ABC});  // the index stays

    CmRef<FAttributes> onlyGreen(new FAttributes);
    onlyGreen->setInt("Green", 0xFFFF);
    UColor partial(1, 2, 3);
    EXPECT_TRUE(partial.restoreAttributes(*onlyGreen));
    colorExpectComponents(partial, {UColor::kDirect, 1, 0xFFFF, 3});
    CmRef<FAttributes> empty(new FAttributes);
    EXPECT_TRUE(partial.restoreAttributes(*empty));
}

// --- palette mode -------------------------------------------------------------------

TEST_F(ColorPaletteTest, TableEntriesBecomePaletteIndices) {
    std::vector<std::int32_t> asked;
    UColor::usePalette([&asked](std::int32_t rgb) {
        asked.push_back(rgb);
        return static_cast<std::int32_t>(asked.size()) + 9;  // 10, 11, ...
    });
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(UColor::kStandardColorCount));
    EXPECT_EQ(asked[0], 0x000000);
    EXPECT_EQ(asked[12], 0xFF0000);
    EXPECT_EQ(asked[19], 0x99C1FF);
    for (std::int32_t i = 0; i < UColor::kStandardColorCount; ++i) {
        SCOPED_TRACE(i);
        const UColor color = UColor::makeStandard(i);
        EXPECT_EQ(color.getPaletteIndex(), i + 10);
        EXPECT_EQ(color.toColorRef(), UColor::kRefPaletteIndex | static_cast<std::uint32_t>(i + 10));
    }
    // Text forms follow the table.
    EXPECT_EQ(colorText(UColor::makeStandard(12)), "red");
    UColor parsed;
    ASSERT_TRUE(parsed.fromString("white"));
    EXPECT_EQ(parsed.getPaletteIndex(), 11);
    // Direct colours are not in the table any more.
    EXPECT_EQ(colorText(UColor::makeRGB(0xFF0000)), "#FF0000");

    UColor::resetStandardColors();
    EXPECT_EQ(UColor::makeStandard(12).toColorRef(), 0x0000FFu);
}

TEST_F(ColorPaletteTest, NoPaletteChangesNothing) {
    UColor::usePalette({});
    for (std::int32_t i = 0; i < UColor::kStandardColorCount; ++i)
        EXPECT_EQ(UColor::makeStandard(i).getPaletteIndex(), UColor::kDirect) << i;
}
