#include "frame/source/gui/urationalvalue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/gui/uintvalue.h"
#include "frame/source/storage/fattributes.h"
#include "tests/frame/source/gui/numericvaluewatch.h"
#include "tests/frame/source/gui/uiformsarchive.h"
#include "tests/support/objectroundtrip.h"

namespace {

struct RationalPair {
    std::int32_t p;
    std::int32_t q;
};

void rationalExpect(const URationalValue& value, RationalPair expected) {
    EXPECT_EQ(value.getNumerator(), expected.p);
    EXPECT_EQ(value.getDenominator(), expected.q);
}

TEST(URationalValueTest, StartsAtOneOverOne) {
    URationalValue value;
    rationalExpect(value, {1, 1});
    EXPECT_FALSE(value.isPositiveOnly());
    EXPECT_EQ(value.getStyle(), UValue::kStyleRange);
    EXPECT_EQ(value.getMin(), 0);
    EXPECT_EQ(value.getMax(), 100);
    value.setMin(-5);
    value.setMax(5);
    EXPECT_EQ(value.getMin(), 0) << "the range cannot be set";
    EXPECT_EQ(value.getMax(), 100);
    EXPECT_EQ(value.getType(), 0);
}

TEST(URationalValueTest, ConstrainCorrectsZeroNegativeAndOversizedParts) {
    struct Row {
        const char* label;
        bool positiveOnly;
        RationalPair given;
        RationalPair stored;
    };
    const Row rows[] = {
        {"zero denominator", false, {3, 0}, {3, 1}},
        {"zero numerator", false, {0, 4}, {1, 4}},
        {"negative kept", false, {-3, 4}, {-3, 4}},
        {"both negative kept", false, {-3, -4}, {-3, -4}},
        {"positive: negative denominator", true, {3, -4}, {3, 1}},
        {"positive: numerator left with it", true, {-3, -4}, {-3, 1}},
        {"positive: negative numerator", true, {-3, 4}, {1, 4}},
        {"too large", false, {40000, 70000}, {32767, 32767}},
        {"too small", false, {-40000, -70000}, {-32768, -32768}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        URationalValue value;
        value.setPositiveOnly(row.positiveOnly);
        value.setRational(row.given.p, row.given.q);
        rationalExpect(value, row.stored);
    }
}

TEST(URationalValueTest, SettersNotifyOnlyOnADifference) {
    NumericTest::Watch watch;
    URationalValue value;
    watch.attach(value);
    value.setRational(3, 4);
    value.setRational(3, 4);
    EXPECT_EQ(watch.changes(), 1);
    value.setNumerator(5);
    value.setDenominator(8);
    rationalExpect(value, {5, 8});
    EXPECT_EQ(watch.changes(), 3);
    value.setDenominator(0);  // becomes 1
    rationalExpect(value, {5, 1});
    EXPECT_EQ(watch.edits(), 0);
    value.setRationalAndEdit(5, 1);
    EXPECT_EQ(watch.edits(), 1);
    std::int32_t p = 0;
    std::int32_t q = 0;
    value.getRational(p, q);
    EXPECT_EQ(p, 5);
    EXPECT_EQ(q, 1);
}

TEST(URationalValueTest, PackedIntegerKeepsBothSignedParts) {
    struct Row {
        RationalPair pair;
        std::uint32_t packed;
    };
    const Row rows[] = {
        {{3, 4}, 0x00030004u},       {{3, -4}, 0x0003FFFCu},       {{-3, 4}, 0xFFFD0004u},
        {{-3, -4}, 0xFFFDFFFCu},     {{32767, -32768}, 0x7FFF8000u}, {{-32768, 32767}, 0x80007FFFu},
        {{1, 1}, 0x00010001u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.pair.p << "/" << row.pair.q);
        URationalValue value;
        value.setRational(row.pair.p, row.pair.q);
        EXPECT_EQ(static_cast<std::uint32_t>(value.getInt()), row.packed);
        URationalValue back;
        back.setInt(value.getInt());
        rationalExpect(back, row.pair);
    }
    URationalValue fromInt;
    fromInt.setInt(0x30004);
    rationalExpect(fromInt, {3, 4});
    fromInt.setInt(0);  // both halves 0: corrected to 1/1
    rationalExpect(fromInt, {1, 1});
}

TEST(URationalValueTest, TextShowsTheSignOnce) {
    struct Row {
        RationalPair pair;
        const char* text;
    };
    const Row rows[] = {
        {{3, 4}, "3/4"}, {{-3, 4}, "-3/4"}, {{3, -4}, "-3/4"}, {{-3, -4}, "3/4"},
        {{-32768, 1}, "-32768/1"},
    };
    for (const Row& row : rows) {
        URationalValue value;
        value.setRational(row.pair.p, row.pair.q);
        EXPECT_EQ(NumericTest::textOf(value), row.text);
    }
}

TEST(URationalValueTest, TextInputReadsBothPartsWithAnEdit) {
    struct Row {
        const char* text;
        RationalPair stored;
    };
    const Row rows[] = {
        {"6/8", {6, 8}},      {"3", {3, 1}},         {"-3/4", {-3, 4}},   {"3/-4", {3, -4}},
        {"2,9/4", {2, 4}},    {"7.9", {7, 1}},       {"x/y", {1, 1}},     {"5/", {5, 1}},
        {"/4", {1, 4}},       {"", {1, 1}},          {"99999/3", {32767, 3}},
        {"1e30/1e30", {32767, 32767}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        NumericTest::Watch watch;
        URationalValue value;
        value.setRational(9, 9);
        watch.attach(value);
        EXPECT_EQ(value.setText(row.text), Krelthorn::kResultOk);
        rationalExpect(value, row.stored);
        EXPECT_EQ(watch.edits(), 1);
    }
}

TEST(URationalValueTest, StepsMoveTheNumeratorWithAnEdit) {
    NumericTest::Watch watch;
    URationalValue value;
    value.setRational(3, 4);
    watch.attach(value);
    value.increment();
    rationalExpect(value, {4, 4});
    value.decrement();
    value.decrement();
    value.decrement();
    rationalExpect(value, {1, 4});
    value.decrement();  // 0 is corrected to 1
    rationalExpect(value, {1, 4});
    EXPECT_EQ(watch.edits(), 5);
    value.setRational(32767, 2);
    value.increment();
    rationalExpect(value, {32767, 2});
}

TEST(URationalValueTest, CopyFromTakesAPairOrAnInteger) {
    URationalValue source;
    source.setRational(-5, 16);
    UIntValue packed(0, 0x7FFFFFFF);
    packed.setInt(0x00070008);
    NumericTest::Watch watch;
    URationalValue value;
    watch.attach(value);
    value.copyFrom(&source);
    rationalExpect(value, {-5, 16});
    value.copyFrom(&packed);
    rationalExpect(value, {7, 8});
    EXPECT_EQ(watch.edits(), 2);
    CmRef<CmObject> copy(source.clone());
    ASSERT_TRUE(copy->isA("URationalValue"));
    rationalExpect(*static_cast<URationalValue*>(copy.get()), {-5, 16});
}

class RationalByteOrder : public ::testing::TestWithParam<std::int16_t> {};
INSTANTIATE_TEST_SUITE_P(BothOrders, RationalByteOrder, ::testing::Values(0, 1));

TEST_P(RationalByteOrder, NegativePartsRoundTripThroughTheStoredForms) {
    CmRef<URationalValue> value(new URationalValue);
    value->setRational(-3, -4);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(value.get(), GetParam(), "URationalValue");
    ASSERT_TRUE(read);
    rationalExpect(*static_cast<URationalValue*>(read.get()), {-3, -4});

    value->setRational(6, -8);
    CmRef<FAttributes> attributes = NumericTest::storedAttributes(*value);
    URationalValue restored;
    EXPECT_TRUE(restored.restoreAttributes(*attributes));
    rationalExpect(restored, {6, -8});
}

TEST_P(RationalByteOrder, ShortBinaryFormFailsAndKeepsThePair) {
    URationalValue value;
    value.setRational(5, 7);
    const UiForms::ReadOutcome outcome =
        UiForms::read(value, std::vector<std::uint8_t>(3, 0x01), GetParam());
    EXPECT_FALSE(outcome.result);
    rationalExpect(value, {5, 7});
}

}  // namespace
