#include "frame/source/gui/ufloatvalue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/urationalvalue.h"
#include "frame/source/storage/fattributes.h"
#include "tests/frame/source/gui/numericvaluewatch.h"
#include "tests/frame/source/gui/uiformsarchive.h"
#include "tests/support/objectroundtrip.h"

namespace {

TEST(UFloatValueTest, ConstructionStartsAtTheMinimumWithFourDecimals) {
    UFloatValue value(-1.5f, 2.5f);
    EXPECT_FLOAT_EQ(value.getFloat(), -1.5f);
    EXPECT_EQ(value.getPrecision(), 4);
    EXPECT_EQ(value.getStyle(), UValue::kStyleRange);
    EXPECT_EQ(value.getType(), 2);
    EXPECT_EQ(NumericTest::textOf(value), "-1.5000");
    // The integer view truncates toward zero.
    EXPECT_EQ(value.getInt(), -1);
    EXPECT_EQ(value.getMin(), -1);
    EXPECT_EQ(value.getMax(), 2);
    EXPECT_TRUE(value.isA("UFloatValue"));
    EXPECT_FALSE(value.isA("UIntValue"));
}

TEST(UFloatValueTest, TextFollowsThePrecision) {
    struct Row {
        std::int32_t precision;
        float number;
        const char* expected;
    };
    const Row rows[] = {
        {2, -0.004f, "0.00"}, {-1, 1.5f, "1.5"},   {-1, 2.0f, "2"},    {-1, 0.25f, "0.25"},
        {-1, -0.001f, "0"},   {4, 0.5f, "0.5000"}, {0, 0.75f, "1"},    {1, -0.04f, "0.0"},
        {1, -0.26f, "-0.3"},  {3, -1.0f, "-1.000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.number << " precision " << row.precision);
        UFloatValue value(-10.0f, 10.0f);
        value.setPrecision(row.precision);
        value.setFloat(row.number);
        EXPECT_EQ(NumericTest::textOf(value), row.expected);
    }
}

TEST(UFloatValueTest, PrecisionComesThroughItsInterface) {
    UFloatValue value(0.0f, 10.0f);
    value.setFloat(2.5f);
    void* asked = nullptr;
    ASSERT_EQ(value.queryInterface(Krelthorn::IFloatValue::iid, &asked), Krelthorn::kResultOk);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(value.getRefCount(), 2);
    auto* floatInterface = static_cast<Krelthorn::IFloatValue*>(asked);
    EXPECT_EQ(floatInterface->setPrecision(1), Krelthorn::kResultOk);
    EXPECT_EQ(floatInterface->getPrecision(), 1);
    EXPECT_EQ(NumericTest::textOf(value), "2.5");
    floatInterface->release();
    EXPECT_EQ(value.getRefCount(), 1);
    // The value interfaces are still those of UValue.
    ASSERT_EQ(value.queryInterface(Krelthorn::IValue2::iid, &asked), Krelthorn::kResultOk);
    EXPECT_EQ(asked, static_cast<void*>(value.asInterface()));
    value.release();
}

TEST(UFloatValueTest, SetFloatConstrainsAndNotifiesOnlyOnADifference) {
    NumericTest::Watch watch;
    UFloatValue value(-1.0f, 1.0f);
    watch.attach(value);
    value.setFloat(0.25f);
    value.setFloat(0.25f);
    EXPECT_EQ(watch.changes(), 1);
    value.setFloat(7.0f);
    EXPECT_FLOAT_EQ(value.getFloat(), 1.0f);
    value.setFloat(std::numeric_limits<float>::infinity());
    EXPECT_EQ(watch.changes(), 2);
    value.setFloat(std::nanf(""));
    EXPECT_FLOAT_EQ(value.getFloat(), 1.0f) << "NaN is no number to store";
    EXPECT_EQ(watch.changes(), 2);
    value.setInt(-5);
    EXPECT_FLOAT_EQ(value.getFloat(), -1.0f);
    EXPECT_EQ(watch.edits(), 0);
    value.setFloatAndEdit(-1.0f);
    EXPECT_EQ(watch.edits(), 1) << "an edit is reported also without a change";
}

TEST(UFloatValueTest, TextInputIsArithmeticInFloatingPoint) {
    struct Row {
        const char* text;
        float expected;
    };
    // Each row starts at 2.0 in -10..10.
    const Row rows[] = {
        {"1.5*", 3.0f}, {"0,5+", 2.5f}, {"1-", 1.0f},      {"4/", 0.5f},  {"0/", 2.0f},
        {"abc", 0.0f},  {"-3.25", -3.25f}, {"100", 10.0f}, {"1e300*", 10.0f},
        {"-1e300*", -10.0f}, {"nan", 0.0f}, {"", 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        NumericTest::Watch watch;
        UFloatValue value(-10.0f, 10.0f);
        value.setFloat(2.0f);
        watch.attach(value);
        EXPECT_EQ(value.setText(row.text), Krelthorn::kResultOk);
        EXPECT_FLOAT_EQ(value.getFloat(), row.expected);
        EXPECT_EQ(watch.edits(), 1);
    }
}

TEST(UFloatValueTest, StepsFollowThePrecision) {
    struct Row {
        std::int32_t precision;
        float step;
    };
    const Row rows[] = {{1, 0.1f}, {2, 0.01f}, {-1, 0.01f}, {4, 1.0f}, {0, 1.0f}, {3, 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.precision);
        NumericTest::Watch watch;
        UFloatValue value(-5.0f, 5.0f);
        value.setFloat(0.5f);
        value.setPrecision(row.precision);
        watch.attach(value);
        value.increment();
        EXPECT_FLOAT_EQ(value.getFloat(), 0.5f + row.step);
        value.decrement();
        value.decrement();
        EXPECT_FLOAT_EQ(value.getFloat(), 0.5f - row.step);
        EXPECT_EQ(watch.edits(), 3);
    }
    NumericTest::Watch watch;
    UFloatValue top(0.0f, 1.0f);
    top.setFloat(1.0f);
    watch.attach(top);
    top.increment();
    EXPECT_FLOAT_EQ(top.getFloat(), 1.0f) << "the limit comes from constrainFloat";
    EXPECT_EQ(watch.edits(), 1) << "with an edit even at the limit";
}

TEST(UFloatValueTest, RangeSettersFollowTheIntegerRules) {
    enum class Op { kMin, kMax };
    struct Row {
        const char* label;
        Op op;
        float argument;
        float minimum, maximum, number;
        int changes;
    };
    // Each row starts from 0..10 at 8.
    const Row rows[] = {
        {"max below the number", Op::kMax, 5.5f, 0.0f, 5.5f, 5.5f, 1},
        {"max above the number", Op::kMax, 9.0f, 0.0f, 9.0f, 8.0f, 1},
        {"max unchanged", Op::kMax, 10.0f, 0.0f, 10.0f, 8.0f, 0},
        {"min above the maximum", Op::kMin, 20.0f, 20.0f, 20.0f, 20.0f, 1},
        {"min below the number", Op::kMin, 3.0f, 3.0f, 10.0f, 8.0f, 1},
        {"min above the number", Op::kMin, 8.5f, 8.5f, 10.0f, 8.5f, 1},
        {"NaN minimum ignored", Op::kMin, std::nanf(""), 0.0f, 10.0f, 8.0f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        NumericTest::Watch watch;
        UFloatValue value(0.0f, 10.0f);
        value.setFloat(8.0f);
        watch.attach(value);
        if (row.op == Op::kMin) {
            value.setMinFloat(row.argument);
        } else {
            value.setMaxFloat(row.argument);
        }
        EXPECT_FLOAT_EQ(value.getMinFloat(), row.minimum);
        EXPECT_FLOAT_EQ(value.getMaxFloat(), row.maximum);
        EXPECT_FLOAT_EQ(value.getFloat(), row.number);
        EXPECT_EQ(watch.changes(), row.changes);
    }
    UFloatValue integerView(0.0f, 10.0f);
    integerView.setMax(4);
    EXPECT_FLOAT_EQ(integerView.getMaxFloat(), 4.0f);
    integerView.setMin(6);
    EXPECT_FLOAT_EQ(integerView.getMinFloat(), 6.0f);
    EXPECT_FLOAT_EQ(integerView.getMaxFloat(), 6.0f);
}

TEST(UFloatValueTest, IntegerViewOfAHugeRangeIsLimited) {
    UFloatValue value(-FLT_MAX, FLT_MAX);
    EXPECT_EQ(value.getMin(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(value.getMax(), std::numeric_limits<std::int32_t>::max());
    value.setFloat(-2.75f);
    EXPECT_EQ(value.getInt(), -2);
}

TEST(UFloatValueTest, NormalizedPositionsAreUnrounded) {
    UFloatValue value(0.0f, 3.0f);
    value.setNormalized(0.5f);
    EXPECT_FLOAT_EQ(value.getFloat(), 1.5f);
    EXPECT_FLOAT_EQ(value.getNormalized(), 0.5f);
    value.setNormalized(2.0f);
    EXPECT_FLOAT_EQ(value.getFloat(), 3.0f);
    UFloatValue empty(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(empty.getNormalized(), 0.0f);
    NumericTest::Watch watch;
    UFloatValue reported(-1.0f, 1.0f);
    watch.attach(reported);
    reported.setNormalizedValue(0.75f, true);
    EXPECT_FLOAT_EQ(reported.getFloat(), 0.5f);
    EXPECT_EQ(watch.edits(), 1);
    reported.setFloatValue(0.125f, false);
    EXPECT_FLOAT_EQ(reported.getFloatValue(), 0.125f);
    EXPECT_EQ(watch.edits(), 1);
}

TEST(UFloatValueTest, PlainFloatValueHasNoDefault) {
    UFloatValue value(0.0f, 1.0f);
    float number = -1.0f;
    std::int32_t integer = -1;
    EXPECT_FALSE(value.getDefaultFloat(&number));
    EXPECT_FALSE(value.setDefaultFloat(0.5f));
    EXPECT_FALSE(value.getDefault(integer));
    EXPECT_FALSE(value.setDefault(1));
    EXPECT_FALSE(value.resetToDefault());
}

TEST(UFloatDefValueTest, ResetToDefaultWrapsAGestureWhenReported) {
    struct Row {
        bool gesture;
        int edits;
    };
    // With the gesture: beginEdit and endEdit (range style) each report an edit too.
    const Row rows[] = {{false, 1}, {true, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gesture);
        NumericTest::Watch watch;
        UFloatDefValue value(0.0f, 10.0f, 2.5f);
        EXPECT_FLOAT_EQ(value.getFloat(), 0.0f) << "starts at the minimum";
        value.setGestureReported(row.gesture);
        watch.attach(value);
        EXPECT_TRUE(value.resetToDefault());
        EXPECT_FLOAT_EQ(value.getFloat(), 2.5f);
        EXPECT_EQ(watch.edits(), row.edits);
        EXPECT_FALSE(value.isEditing());
        EXPECT_TRUE(value.resetToDefault());
        EXPECT_EQ(watch.edits(), row.edits) << "at the default already";
    }
}

TEST(UFloatDefValueTest, IntegerDefaultsConvert) {
    UFloatDefValue value(0.0f, 10.0f, 2.75f);
    std::int32_t integer = 0;
    ASSERT_TRUE(value.getDefault(integer));
    EXPECT_EQ(integer, 2);
    EXPECT_TRUE(value.setDefault(6));
    float number = 0.0f;
    ASSERT_TRUE(value.getDefaultFloat(&number));
    EXPECT_FLOAT_EQ(number, 6.0f);
    EXPECT_FALSE(value.getDefaultFloat(nullptr));
}

TEST(UFloatValueTest, CopyFromTakesTheSourceKind) {
    UFloatValue floatSource(0.0f, 10.0f);
    floatSource.setFloat(0.25f);
    URationalValue sevenHalves;
    sevenHalves.setRational(7, 2);
    URationalValue threeQuarters;
    threeQuarters.setRational(3, 4);
    UIntValue integer(0, 100);
    integer.setInt(5);
    struct Row {
        const char* label;
        UValue* source;
        float expected;
    };
    const Row rows[] = {
        {"float", &floatSource, 0.25f},
        {"fraction 7/2", &sevenHalves, 3.0f},
        {"fraction 3/4", &threeQuarters, 0.0f},
        {"integer", &integer, 5.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        NumericTest::Watch watch;
        UFloatValue value(-10.0f, 10.0f);
        value.setFloat(-9.0f);
        watch.attach(value);
        value.copyFrom(row.source);
        EXPECT_FLOAT_EQ(value.getFloat(), row.expected);
        EXPECT_EQ(watch.edits(), 1);
    }
    UFloatValue value(0.0f, 1.0f);
    value.copyFrom(nullptr);
    EXPECT_FLOAT_EQ(value.getFloat(), 0.0f);
}

TEST(UFloatValueTest, CopiesKeepNumberRangePrecisionAndDefault) {
    UFloatDefValue original(-2.0f, 2.0f, 1.25f);
    original.setFloat(0.5f);
    original.setPrecision(1);
    CmRef<CmObject> copy(original.clone());
    ASSERT_TRUE(copy->isA("UFloatDefValue"));
    auto* value = static_cast<UFloatDefValue*>(copy.get());
    EXPECT_FLOAT_EQ(value->getFloat(), 0.5f);
    EXPECT_FLOAT_EQ(value->getMinFloat(), -2.0f);
    EXPECT_FLOAT_EQ(value->getMaxFloat(), 2.0f);
    EXPECT_EQ(value->getPrecision(), 1);
    float number = 0.0f;
    ASSERT_TRUE(value->getDefaultFloat(&number));
    EXPECT_FLOAT_EQ(number, 1.25f);
}

class FloatValueByteOrder : public ::testing::TestWithParam<std::int16_t> {};
INSTANTIATE_TEST_SUITE_P(BothOrders, FloatValueByteOrder, ::testing::Values(0, 1));

TEST_P(FloatValueByteOrder, BinaryFormIsTheFloatAndReadingIsAnEdit) {
    UFloatValue value(-100.0f, 100.0f);
    value.setFloat(-42.625f);
    bool written = false;
    const std::vector<std::uint8_t> bytes = UiForms::write(value, GetParam(), written);
    EXPECT_TRUE(written);
    ASSERT_EQ(bytes.size(), 4u);

    NumericTest::Watch watch;
    UFloatValue back(-100.0f, 100.0f);
    watch.attach(back);
    const UiForms::ReadOutcome outcome = UiForms::read(back, bytes, GetParam());
    EXPECT_TRUE(outcome.result);
    EXPECT_FLOAT_EQ(back.getFloat(), -42.625f);
    EXPECT_EQ(watch.edits(), 1) << "restoring a float value reports an edit to its target";
}

TEST_P(FloatValueByteOrder, ObjectArchiveRoundTripKeepsTheNumberNotTheRange) {
    CmRef<UFloatDefValue> value(new UFloatDefValue(0.0f, 1.0f, 0.0f));
    value->setFloat(0.375f);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(value.get(), GetParam(), "UFloatDefValue");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("UFloatDefValue"));
    EXPECT_FLOAT_EQ(static_cast<UFloatDefValue*>(read.get())->getFloat(), 0.375f);

    CmRef<UFloatValue> wide(new UFloatValue(0.0f, 100.0f));
    wide->setFloat(50.0f);
    read = TestSupport::objectRoundTrip(wide.get(), GetParam(), "UFloatValue");
    ASSERT_TRUE(read);
    EXPECT_FLOAT_EQ(static_cast<UFloatValue*>(read.get())->getFloat(), 1.0f)
        << "the range is not stored: the number lands in the new object's 0..1";
}

TEST_P(FloatValueByteOrder, ShortBinaryFormFailsAndKeepsTheNumber) {
    for (std::size_t length : {0u, 2u, 3u}) {
        SCOPED_TRACE(length);
        NumericTest::Watch watch;
        UFloatValue value(0.0f, 1.0f);
        value.setFloat(0.5f);
        watch.attach(value);
        const UiForms::ReadOutcome outcome =
            UiForms::read(value, std::vector<std::uint8_t>(length, 0x3F), GetParam());
        EXPECT_FALSE(outcome.result);
        EXPECT_NE(outcome.error, kArchiveOk);
        EXPECT_FLOAT_EQ(value.getFloat(), 0.5f);
        EXPECT_EQ(watch.changes() + watch.edits(), 0);
    }
}

TEST(UFloatValueTest, WriteToAFullStreamFails) {
    char block[2] = {};
    CmRef<FMemoryStream> stream(new FMemoryStream(block, 2));  // lent: cannot grow
    UiForms::BareArchive archive(stream.get(), true);
    UFloatValue value(0.0f, 1.0f);
    EXPECT_FALSE(value.writeBinary(archive));
}

TEST(UFloatValueTest, AttributesHoldOnlyTheValue) {
    UFloatDefValue value(-5.0f, 5.0f, 1.0f);
    value.setFloat(-2.5f);
    CmRef<FAttributes> attributes = NumericTest::storedAttributes(value);
    float stored = 0.0f;
    ASSERT_TRUE(attributes->getFloat("Value", stored));
    EXPECT_FLOAT_EQ(stored, -2.5f);
    Krelthorn::int32 unused = 0;
    EXPECT_FALSE(attributes->getInt32("Min", unused));
    EXPECT_FALSE(attributes->getInt32("Max", unused));

    NumericTest::Watch watch;
    UFloatDefValue restored(-5.0f, 5.0f, 0.0f);
    watch.attach(restored);
    EXPECT_TRUE(restored.restoreAttributes(*attributes));
    EXPECT_FLOAT_EQ(restored.getFloat(), -2.5f);
    EXPECT_EQ(watch.edits(), 1);

    CmRef<FAttributes> empty(new FAttributes);
    EXPECT_TRUE(restored.restoreAttributes(*empty));
    EXPECT_FLOAT_EQ(restored.getFloat(), -2.5f);
    EXPECT_EQ(watch.edits(), 1) << "nothing to restore, nothing reported";
}

TEST(UFloatDefValueTest, ClassRecordAndHostClassIdMakeTheUnitRange) {
    CmRef<CmObject> byName(createObjectByName("UFloatDefValue"));
    ASSERT_TRUE(byName);
    auto* named = static_cast<UFloatDefValue*>(byName.get());
    EXPECT_FLOAT_EQ(named->getMinFloat(), 0.0f);
    EXPECT_FLOAT_EQ(named->getMaxFloat(), 1.0f);
    CmRef<CmObject> plain(createObjectByName("UFloatValue"));
    ASSERT_TRUE(plain);
    EXPECT_FLOAT_EQ(static_cast<UFloatValue*>(plain.get())->getMaxFloat(), 1.0f);

    Krelthorn::FUnknown* unknown = createInstanceByUid(kUFloatDefValueClassUid);
    ASSERT_NE(unknown, nullptr);
    UValue* value = UValue::fromInterface(unknown);
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->isA("UFloatDefValue"));
    EXPECT_EQ(value->getRefCount(), 1);
    auto* floatValue = static_cast<UFloatDefValue*>(value);
    EXPECT_FLOAT_EQ(floatValue->getMinFloat(), 0.0f);
    EXPECT_FLOAT_EQ(floatValue->getMaxFloat(), 1.0f);
    float number = -1.0f;
    ASSERT_TRUE(floatValue->getDefaultFloat(&number));
    EXPECT_FLOAT_EQ(number, 0.0f);
    EXPECT_EQ(unknown->release(), 0u);
}

}  // namespace
