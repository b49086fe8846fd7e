#include "frame/source/gui/ucolorvalue.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "tests/frame/source/gui/numericvaluewatch.h"
#include "tests/support/objectroundtrip.h"

namespace {

TEST(UColorValueTest, StartsBlackWithTheFullPositiveRange) {
    UColorValue value;
    EXPECT_EQ(value.getInt(), 0);
    EXPECT_EQ(value.getMin(), 0);
    EXPECT_EQ(value.getMax(), 2147483647);
    EXPECT_EQ(NumericTest::textOf(value), "#000000");
    value.setInt(0xFF8000);
    EXPECT_EQ(NumericTest::textOf(value), "#FF8000");
    value.setInt(0xAB);
    EXPECT_EQ(NumericTest::textOf(value), "#0000AB");
}

TEST(UColorValueTest, TextInputReadsHexAfterAHashOrDecimal) {
    struct Row {
        const char* text;
        std::int32_t expected;
        int edits;
    };
    // Each row starts at 0x123456.
    const Row rows[] = {
        {"#FF8000", 0xFF8000, 1},   {"#ff8000", 0xFF8000, 1},  {"#ff", 0xFF, 1},
        {"# 0x10", 0x10, 1},        {"255", 255, 1},           {" 16711680", 0xFF0000, 1},
        {"#123456", 0x123456, 1},   {"-5", 0, 1},              {"99999999999", 2147483647, 1},
        {"", 0x123456, 0},          {"#xyz", 0x123456, 0},     {"#", 0x123456, 0},
        {"abc", 0x123456, 0},       {"-1", 0x123456, 0},       {"#FFFFFFFF", 0x123456, 0},
        {"#FFFFFFFFFF", 0x123456, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        NumericTest::Watch watch;
        UColorValue value;
        value.setInt(0x123456);
        watch.attach(value);
        value.setText(row.text);
        EXPECT_EQ(value.getInt(), row.expected);
        EXPECT_EQ(watch.edits(), row.edits);
    }
}

TEST(UColorValueTest, ColourObjectsGiveAndTakeTheHighBytes) {
    NumericTest::Watch watch;
    UColorValue value;
    watch.attach(value);
    value.setColor(UColor(0x12FF, 0xAB00, 0x00FF));
    EXPECT_EQ(value.getInt(), 0x12AB00);
    EXPECT_EQ(watch.changes(), 1);
    EXPECT_EQ(watch.edits(), 0);
    UColor color(1, 2, 3);
    value.setInt(0x80FF01);
    value.getColor(color);
    EXPECT_EQ(color.getRed(), 0x8000);
    EXPECT_EQ(color.getGreen(), 0xFF00);
    EXPECT_EQ(color.getBlue(), 0x0100);
    EXPECT_EQ(color.getPaletteIndex(), UColor::kDirect);
}

TEST(UColorValueTest, StoredFormsRoundTrip) {
    CmRef<UColorValue> value(new UColorValue);
    value->setInt(0xC0FFEE);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(value.get(), 0, "UColorValue");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("UColorValue"));
    EXPECT_EQ(static_cast<UColorValue*>(read.get())->getInt(), 0xC0FFEE);
    CmRef<FAttributes> attributes = NumericTest::storedAttributes(*value);
    UColorValue restored;
    EXPECT_TRUE(restored.restoreAttributes(*attributes));
    EXPECT_EQ(restored.getInt(), 0xC0FFEE);
    CmRef<CmObject> byName(createObjectByName("UColorValue"));
    ASSERT_TRUE(byName);
    EXPECT_EQ(static_cast<UColorValue*>(byName.get())->getInt(), 0);
}

}  // namespace
