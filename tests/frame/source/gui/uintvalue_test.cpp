#include "frame/source/gui/uintvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/gui/ucolorvalue.h"
#include "frame/source/gui/udatevalue.h"
#include "frame/source/gui/ufloattransformvalue.h"
#include "frame/source/gui/ufloatvalue.h"
#include "frame/source/gui/urationalvalue.h"
#include "frame/source/storage/fattributes.h"
#include "tests/frame/source/gui/numericvaluewatch.h"
#include "tests/frame/source/gui/uiformsarchive.h"
#include "tests/support/objectroundtrip.h"

namespace {

constexpr std::int32_t kIntTestMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntTestMin = std::numeric_limits<std::int32_t>::min();

TEST(UIntValueTest, ConstructionStartsAtTheMinimumInRangeStyle) {
    UIntValue value(-5, 9);
    EXPECT_EQ(value.getInt(), -5);
    EXPECT_EQ(value.getMin(), -5);
    EXPECT_EQ(value.getMax(), 9);
    EXPECT_EQ(value.getStyle(), UValue::kStyleRange);
    EXPECT_TRUE(value.isEnabled());
    EXPECT_EQ(value.getType(), 1);
    EXPECT_TRUE(value.isA("UIntValue"));
    EXPECT_TRUE(value.isA("UValue"));
    EXPECT_TRUE(value.isA("CmObject"));
    EXPECT_FALSE(value.isA("UFloatValue"));
}

TEST(UIntValueTest, SetIntConstrainsAndNotifiesOnlyOnADifference) {
    NumericTest::Watch watch;
    UIntValue value(0, 10);
    watch.attach(value);
    value.setInt(50);
    EXPECT_EQ(value.getInt(), 10);
    EXPECT_EQ(watch.changes(), 1);
    value.setInt(10);
    value.setInt(99);  // constrained to the number it already holds
    EXPECT_EQ(watch.changes(), 1);
    value.setInt(-3);
    EXPECT_EQ(value.getInt(), 0);
    EXPECT_EQ(watch.changes(), 2);
    EXPECT_EQ(watch.edits(), 0) << "a setter does not echo back to the target";
}

TEST(UIntValueTest, TextInputIsArithmetic) {
    struct Row {
        std::int32_t minimum, maximum, start;
        const char* text;
        std::int32_t expected;
    };
    const Row rows[] = {
        {0, 100, 10, "5*", 50},    {0, 100, 10, "3+", 13},     {0, 100, 10, "0/", 10},
        {0, 100, 10, "abc", 0},    {0, 100, 10, "5-", 5},      {0, 100, 10, "4/", 2},
        {0, 100, 10, "2,5*", 25},  {0, 100, 10, "2.9+", 12},   {0, 100, 10, " 7", 7},
        {0, 100, 10, "", 0},       {0, 100, 10, "200", 100},   {0, 100, 10, "1e9*", 100},
        {0, 100, 10, "+42", 42},   {0, 100, 10, "inf", 0},     {0, 100, 10, "--5", 0},
        {-100, 100, 10, "-5", -5}, {-100, 100, 10, "-2*", -20}, {-100, 100, 10, "-0,5/", -20},
        {-100, 100, 10, "30-", -20},
        // Results beyond 32 bits are limited before the range, never wrapped.
        {kIntTestMin, kIntTestMax, kIntTestMax, "2*", kIntTestMax},
        {kIntTestMin, kIntTestMax, kIntTestMin, "1-", kIntTestMin},
        {kIntTestMin, kIntTestMax, 5, "99999999999", kIntTestMax},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << " \"" << row.text << "\"");
        NumericTest::Watch watch;
        UIntValue value(row.minimum, row.maximum);
        value.setInt(row.start);
        watch.attach(value);
        EXPECT_EQ(value.setText(row.text), Krelthorn::kResultOk);
        EXPECT_EQ(value.getInt(), row.expected);
        EXPECT_EQ(watch.edits(), 1) << "every text input is an edit, also without a change";
        EXPECT_EQ(watch.changes(), row.expected != row.start ? 1 : 0);
    }
}

TEST(UIntValueTest, NullTextIsRefusedWithoutAnEdit) {
    NumericTest::Watch watch;
    UIntValue value(0, 100);
    value.setInt(10);
    watch.attach(value);
    EXPECT_NE(value.setText(nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(value.getInt(), 10);
    EXPECT_EQ(watch.edits(), 0);
}

TEST(UIntValueTest, RangeSettersFollowTheNumber) {
    enum class Op { kMin, kMax };
    struct Row {
        const char* label;
        Op op;
        std::int32_t argument;
        std::int32_t minimum, maximum, number;
        int changes;
    };
    // Each row starts from 0..10 at 8.
    const Row rows[] = {
        {"max below the number", Op::kMax, 5, 0, 5, 5, 1},
        {"max above the number", Op::kMax, 9, 0, 9, 8, 1},
        {"max unchanged", Op::kMax, 10, 0, 10, 8, 0},
        {"max below the minimum wins", Op::kMax, -4, 0, -4, -4, 1},
        {"min above the maximum", Op::kMin, 20, 20, 20, 20, 1},
        {"min below the number", Op::kMin, 3, 3, 10, 8, 1},
        {"min above the number", Op::kMin, 9, 9, 10, 9, 1},
        {"min unchanged", Op::kMin, 0, 0, 10, 8, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        NumericTest::Watch watch;
        UIntValue value(0, 10);
        value.setInt(8);
        watch.attach(value);
        if (row.op == Op::kMin) {
            value.setMin(row.argument);
        } else {
            value.setMax(row.argument);
        }
        EXPECT_EQ(value.getMin(), row.minimum);
        EXPECT_EQ(value.getMax(), row.maximum);
        EXPECT_EQ(value.getInt(), row.number);
        EXPECT_EQ(watch.changes(), row.changes);
        EXPECT_EQ(watch.edits(), 0);
    }
}

TEST(UIntValueTest, SetNormalizedRoundsToTheNearestNumber) {
    struct Row {
        std::int32_t minimum, maximum;
        float fraction;
        std::int32_t expected;
    };
    const Row rows[] = {
        {0, 3, 0.5f, 2},  // truncating would give 1
        {0, 3, 0.49f, 1},
        {0, 3, 0.0f, 0},
        {0, 3, 1.0f, 3},
        {-10, 10, 0.25f, -5},
        {0, 10, 2.0f, 10},  // constrained
        {kIntTestMin, kIntTestMax, 1.0f, kIntTestMax},
        {kIntTestMin, kIntTestMax, 0.0f, kIntTestMin},
        {0, 10, std::nanf(""), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.minimum << ".." << row.maximum << " at "
                                        << row.fraction);
        UIntValue value(row.minimum, row.maximum);
        value.setInt(row.maximum);
        value.setNormalized(row.fraction);
        EXPECT_EQ(value.getInt(), row.expected);
    }
}

TEST(UIntValueTest, GetNormalizedCoversTheFullRangeAndAnEmptyOne) {
    UIntValue full(kIntTestMin, kIntTestMax);
    full.setInt(kIntTestMax);
    EXPECT_FLOAT_EQ(full.getNormalized(), 1.0f);
    full.setInt(kIntTestMin);
    EXPECT_FLOAT_EQ(full.getNormalized(), 0.0f);
    UIntValue part(10, 20);
    part.setInt(15);
    EXPECT_FLOAT_EQ(part.getNormalized(), 0.5f);
    UIntValue empty(4, 4);
    EXPECT_FLOAT_EQ(empty.getNormalized(), 0.0f);
}

TEST(UIntValueTest, StepsStopAtTheLimitsWithAnEdit) {
    NumericTest::Watch watch;
    UIntValue value(0, 2);
    watch.attach(value);
    value.increment();
    value.increment();
    EXPECT_EQ(value.getInt(), 2);
    EXPECT_EQ(watch.edits(), 2);
    value.increment();
    EXPECT_EQ(value.getInt(), 2);
    EXPECT_EQ(watch.edits(), 2) << "nothing happens at the maximum";
    value.decrement();
    EXPECT_EQ(value.getInt(), 1);
    EXPECT_EQ(watch.edits(), 3);
}

TEST(UIntValueTest, TextIsTheDecimalNumber) {
    UIntValue value(kIntTestMin, kIntTestMax);
    for (std::int32_t n : {0, -42, 1234567, kIntTestMin, kIntTestMax}) {
        value.setInt(n);
        const std::string text = NumericTest::textOf(value);
        double back = 0.0;
        ASSERT_TRUE(uvalueReadNumber(text.c_str(), back)) << text;
        EXPECT_EQ(static_cast<std::int32_t>(back), n) << text;
    }
    value.setInt(-42);
    EXPECT_EQ(NumericTest::textOf(value), "-42");
}

TEST(UIntValueTest, CopiesKeepNumberRangeTagAndDefault) {
    NumericTest::Recorder target;
    UIntDefValue original(-3, 30, 7);
    original.setInt(12);
    original.setTarget(&target, 44, false);
    CmRef<CmObject> copy(original.clone());
    ASSERT_TRUE(copy->isA("UIntDefValue"));
    auto* value = static_cast<UIntDefValue*>(copy.get());
    EXPECT_EQ(value->getInt(), 12);
    EXPECT_EQ(value->getMin(), -3);
    EXPECT_EQ(value->getMax(), 30);
    EXPECT_EQ(value->getTag(), 44);
    EXPECT_EQ(value->getTarget(), &target);
    std::int32_t defaultNumber = 0;
    ASSERT_TRUE(value->getDefault(defaultNumber));
    EXPECT_EQ(defaultNumber, 7);
}

TEST(UIntDefValueTest, StartsAtTheMinimumAndResetsToTheDefault) {
    NumericTest::Watch watch;
    UIntDefValue value(0, 10, 3);
    EXPECT_EQ(value.getInt(), 0) << "the number starts at the minimum, not the default";
    watch.attach(value);
    EXPECT_TRUE(value.resetToDefault());
    EXPECT_EQ(value.getInt(), 3);
    EXPECT_EQ(watch.edits(), 1);
    EXPECT_EQ(watch.changes(), 1);
    EXPECT_TRUE(value.resetToDefault());
    EXPECT_EQ(watch.edits(), 1) << "already at the default: nothing more";
    EXPECT_TRUE(value.setDefault(9));
    EXPECT_TRUE(value.resetToDefault());
    EXPECT_EQ(value.getInt(), 9);
    float asFloat = 0.0f;
    ASSERT_TRUE(value.getDefaultFloat(&asFloat));
    EXPECT_FLOAT_EQ(asFloat, 9.0f);
}

TEST(UIntDefValueTest, PlainIntegerValueHasNoDefault) {
    UIntValue value(0, 10);
    value.setInt(4);
    std::int32_t defaultNumber = -1;
    EXPECT_FALSE(value.getDefault(defaultNumber));
    EXPECT_FALSE(value.resetToDefault());
    EXPECT_EQ(value.getInt(), 4);
}

TEST(UIntValueTest, ClassRecordsMakeTheDocumentedValues) {
    CmRef<CmObject> plain(createObjectByName("UIntValue"));
    ASSERT_TRUE(plain);
    auto* intValue = static_cast<UIntValue*>(plain.get());
    EXPECT_EQ(intValue->getMin(), 0);
    EXPECT_EQ(intValue->getMax(), 1);
    CmRef<CmObject> withDefault(createObjectByName("UIntDefValue"));
    ASSERT_TRUE(withDefault);
    std::int32_t defaultNumber = -1;
    EXPECT_TRUE(static_cast<UIntDefValue*>(withDefault.get())->getDefault(defaultNumber));
    EXPECT_EQ(defaultNumber, 0);
}

TEST(UIntDefValueTest, HostClassIdMakesASteppedSwitchWithTheCreationReference) {
    Krelthorn::FUnknown* unknown = createInstanceByUid(kUIntDefValueClassUid);
    ASSERT_NE(unknown, nullptr);
    UValue* value = UValue::fromInterface(unknown);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->isA("UIntDefValue"));
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_EQ(value->getMin(), 0);
    EXPECT_EQ(value->getMax(), 1);
    EXPECT_EQ(value->getInt(), 0);
    EXPECT_TRUE(value->getFlag8000());
    std::int32_t defaultNumber = -1;
    EXPECT_TRUE(value->getDefault(defaultNumber));
    EXPECT_EQ(defaultNumber, 0);
    // The pointer is the IValue2 interface itself.
    void* asked = nullptr;
    ASSERT_EQ(unknown->queryInterface(Krelthorn::IValue2::iid, &asked), Krelthorn::kResultOk);
    EXPECT_EQ(asked, static_cast<void*>(unknown));
    unknown->release();
    EXPECT_EQ(unknown->release(), 0u);
}

class IntValueByteOrder : public ::testing::TestWithParam<std::int16_t> {};
INSTANTIATE_TEST_SUITE_P(BothOrders, IntValueByteOrder, ::testing::Values(0, 1));

TEST_P(IntValueByteOrder, BinaryFormRoundTripsThroughTheObjectArchive) {
    CmRef<UIntDefValue> value(new UIntDefValue(0, 1, 0));
    value->setMin(-100);
    value->setMax(kIntTestMax);
    value->setInt(-77);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(value.get(), GetParam(), "UIntDefValue");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("UIntDefValue"));
    // Only the number is stored, into the range of the new object (0..1).
    EXPECT_EQ(static_cast<UIntDefValue*>(read.get())->getInt(), 0);

    CmRef<UIntValue> wide(new UIntValue(kIntTestMin, kIntTestMax));
    bool written = false;
    wide->setInt(-77);
    const std::vector<std::uint8_t> bytes = UiForms::write(*wide, GetParam(), written);
    EXPECT_TRUE(written);
    ASSERT_EQ(bytes.size(), 4u);
    UIntValue back(kIntTestMin, kIntTestMax);
    const UiForms::ReadOutcome outcome = UiForms::read(back, bytes, GetParam());
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(back.getInt(), -77);
}

TEST_P(IntValueByteOrder, ShortBinaryFormFailsAndKeepsTheNumber) {
    for (std::size_t length : {0u, 1u, 3u}) {
        SCOPED_TRACE(length);
        NumericTest::Watch watch;
        UIntValue value(0, 100);
        value.setInt(42);
        watch.attach(value);
        const std::vector<std::uint8_t> bytes(length, 0x11);
        const UiForms::ReadOutcome outcome = UiForms::read(value, bytes, GetParam());
        EXPECT_FALSE(outcome.result);
        EXPECT_NE(outcome.error, kArchiveOk);
        EXPECT_EQ(value.getInt(), 42);
        EXPECT_EQ(watch.changes() + watch.edits(), 0);
    }
}

TEST(UIntValueTest, AttributesHoldValueAndRange) {
    UIntDefValue value(-50, 50, 5);
    value.setInt(-12);
    CmRef<FAttributes> attributes = NumericTest::storedAttributes(value);
    Krelthorn::int32 stored = 0;
    ASSERT_TRUE(attributes->getInt32("Value", stored));
    EXPECT_EQ(stored, -12);
    ASSERT_TRUE(attributes->getInt32("Min", stored));
    EXPECT_EQ(stored, -50);
    ASSERT_TRUE(attributes->getInt32("Max", stored));
    EXPECT_EQ(stored, 50);

    NumericTest::Watch watch;
    UIntDefValue restored(0, 1, 0);
    watch.attach(restored);
    EXPECT_TRUE(restored.restoreAttributes(*attributes));
    EXPECT_EQ(restored.getMin(), -50);
    EXPECT_EQ(restored.getMax(), 50);
    EXPECT_EQ(restored.getInt(), -12);
    EXPECT_EQ(watch.edits(), 0) << "restoring an integer value performs no edit";

    CmRef<FAttributes> empty(new FAttributes);
    EXPECT_TRUE(restored.restoreAttributes(*empty));
    EXPECT_EQ(restored.getInt(), -12) << "missing attributes leave the members";
}

// Every numeric value reads a form of at least four bytes; anything shorter must fail
// without touching what the value holds.
TEST(NumericValueFormsTest, EveryClassFailsAShortBinaryReadAndRoundTripsItsAttributes) {
    struct Row {
        const char* label;
        CmRef<UValue> value;  // set to a number other than its initial one
        CmRef<UValue> fresh;  // what the attributes are restored into
    };
    auto make = [](UValue* value, std::int32_t number, UValue* fresh) {
        value->setInt(number);
        return Row{value->getClassName(), CmRef<UValue>(value), CmRef<UValue>(fresh)};
    };
    Row rows[] = {
        make(new UIntValue(-10, 10), -7, new UIntValue(0, 1)),
        make(new UIntDefValue(-10, 10, 3), 9, new UIntDefValue(0, 1, 0)),
        make(new UFloatValue(-10.0f, 10.0f), -6, new UFloatValue(-10.0f, 10.0f)),
        make(new UFloatDefValue(-10.0f, 10.0f, 1.0f), 8, new UFloatDefValue(-10.0f, 10.0f, 0.0f)),
        make(new UFloatTransformValue(nullptr), 1, new UFloatTransformValue(nullptr)),
        make(new URationalValue, 0x0005FFF9, new URationalValue),
        make(new USecondsValue(0), 45296, new USecondsValue(0)),
        make(new UDateValue(0), 2451545, new UDateValue(0)),
        make(new UColorValue, 0xFF8000, new UColorValue),
        make(new UYesNoValue, 1, new UYesNoValue),
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::int32_t number = row.value->getInt();
        for (std::size_t length : {0u, 1u, 2u, 3u}) {
            const UiForms::ReadOutcome outcome =
                UiForms::read(*row.value, std::vector<std::uint8_t>(length, 0x40), 0);
            EXPECT_FALSE(outcome.result) << length << " bytes";
            EXPECT_EQ(row.value->getInt(), number);
        }
        bool written = false;
        const std::vector<std::uint8_t> bytes = UiForms::write(*row.value, 1, written);
        EXPECT_TRUE(written);
        const UiForms::ReadOutcome outcome = UiForms::read(*row.fresh, bytes, 1);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.position, 4);
        CmRef<FAttributes> attributes = NumericTest::storedAttributes(*row.value);
        row.fresh->setInt(row.fresh->getMin());
        EXPECT_TRUE(row.fresh->restoreAttributes(*attributes));
        EXPECT_EQ(row.fresh->getInt(), number);
    }
}

TEST(UYesNoValueTest, ShowsYesAndNoButReadsOnlyOn) {
    NumericTest::Watch watch;
    UYesNoValue value;
    watch.attach(value);
    EXPECT_EQ(NumericTest::textOf(value), "No");
    value.setInt(1);
    EXPECT_EQ(NumericTest::textOf(value), "Yes");
    struct Row {
        const char* text;
        std::int32_t expected;
    };
    const Row rows[] = {{"On", 1}, {"Yes", 0}, {"On", 1}, {"on", 0}, {"1", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        value.setText(row.text);
        EXPECT_EQ(value.getInt(), row.expected);
    }
    EXPECT_EQ(watch.edits(), 5);
}

TEST(UYesNoValueTest, IsAPlainValueToTheClassSystem) {
    UYesNoValue value;
    value.setInt(1);
    value.setTag(3);
    EXPECT_STREQ(value.getClassName(), "UValue");
    EXPECT_EQ(value.getClassRecord(), &UValue::classRecord);
    EXPECT_EQ(value.getType(), 0);
    CmRef<CmObject> copy(value.clone());
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->getClassName(), "UValue");
    auto* plain = static_cast<UValue*>(copy.get());
    EXPECT_EQ(plain->getInt(), 1);
    EXPECT_EQ(plain->getTag(), 3);
    EXPECT_EQ(NumericTest::textOf(*plain), "On") << "the copy shows the plain texts";
}

TEST(UValueNumberHelpersTest, ReadNumberTakesTheLeadingNumber) {
    struct Row {
        const char* text;
        bool read;
        double number;
    };
    const Row rows[] = {
        {"12", true, 12.0},       {"  -3.5x", true, -3.5}, {"2,25", true, 2.25},
        {"+7", true, 7.0},        {".5", true, 0.5},       {"1e3", true, 1000.0},
        {"abc", false, 0.0},      {"", false, 0.0},        {"-", false, 0.0},
        {"+-1", false, 0.0},      {"nan", false, 0.0},     {"-inf", false, 0.0},
        {"1e999", false, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        double number = 99.0;
        EXPECT_EQ(uvalueReadNumber(row.text, number), row.read);
        EXPECT_DOUBLE_EQ(number, row.number);
    }
    double number = 5.0;
    EXPECT_FALSE(uvalueReadNumber(nullptr, number));
}

TEST(UValueNumberHelpersTest, TruncateLimitsToThirtyTwoBits) {
    struct Row {
        double number;
        std::int32_t expected;
    };
    const Row rows[] = {
        {2.9, 2},          {-2.9, -2},          {1e20, kIntTestMax},
        {-1e20, kIntTestMin}, {2147483647.5, kIntTestMax}, {std::nan(""), 0},
        {HUGE_VAL, kIntTestMax}, {-HUGE_VAL, kIntTestMin},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(UValue::truncateNumber(row.number), row.expected);
    }
}

}  // namespace
