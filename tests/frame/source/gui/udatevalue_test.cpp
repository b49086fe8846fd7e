#include "frame/source/gui/udatevalue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmdate.h"
#include "frame/source/base/ulanguage.h"
#include "frame/source/storage/fattributes.h"
#include "tests/frame/source/gui/numericvaluewatch.h"
#include "tests/support/objectroundtrip.h"
#include "tests/support/scopedenv.h"

namespace {

// Runs a test in English (United States) and universal time and puts both back.
class CalendarValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLanguage = getLanguageSettings();
        setUiLanguageIndex(getLanguageSettings(), findLanguageByCode("us"));
        ::tzset();
    }
    void TearDown() override {
        getLanguageSettings() = savedLanguage;
        zone.reset();
        ::tzset();
    }
    void useLanguage(const char* code) {
        setUiLanguageIndex(getLanguageSettings(), findLanguageByCode(code));
    }

    std::unique_ptr<TestSupport::ScopedEnv> zone = std::make_unique<TestSupport::ScopedEnv>("TZ", "UTC");

private:
    ULanguageSettings savedLanguage;
};

std::int32_t calendarToday() {
    CmDate today;
    today.setToday();
    return static_cast<std::int32_t>(today.getDayNumber());
}

TEST_F(CalendarValueTest, DateValueStartsTodayInTheCalendarRange) {
    const std::int32_t before = calendarToday();
    UDateValue value;
    const std::int32_t after = calendarToday();
    EXPECT_GE(value.getInt(), before);
    EXPECT_LE(value.getInt(), after);
    EXPECT_EQ(value.getMin(), 2305814);
    EXPECT_EQ(value.getMax(), 13689325);
    EXPECT_EQ(CmDate(static_cast<Krelthorn::uint32>(value.getMin())).year(), 1601);
    EXPECT_EQ(CmDate(static_cast<Krelthorn::uint32>(value.getMax())).year(), 32767);
    EXPECT_TRUE(value.getFlag8000()) << "stepped";
    EXPECT_EQ(value.getType(), 1);
    EXPECT_EQ(value.getFormat(), 0);
}

TEST_F(CalendarValueTest, DateValueStepsOneDayWithAnEditAndStopsAtTheFirstDay) {
    NumericTest::Watch watch;
    UDateValue value;
    const std::int32_t start = value.getInt();
    watch.attach(value);
    value.decrement();
    EXPECT_EQ(value.getInt(), start - 1);
    EXPECT_EQ(watch.edits(), 1);
    value.increment();
    value.increment();
    EXPECT_EQ(value.getInt(), start + 1);
    EXPECT_EQ(watch.edits(), 3);
    value.setInt(UDateValue::kFirstDay);
    value.decrement();
    EXPECT_EQ(value.getInt(), UDateValue::kFirstDay);
    EXPECT_EQ(watch.edits(), 3);
}

TEST_F(CalendarValueTest, DateTextFollowsTheFormatAndTheLanguage) {
    UDateValue value;
    value.setInt(2451546);  // 2 January 2000
    const std::string shortText = NumericTest::textOf(value);
    EXPECT_NE(shortText.find("2000"), std::string::npos) << shortText;
    value.setFormat(1);
    const std::string longText = NumericTest::textOf(value);
    EXPECT_NE(longText.find("January"), std::string::npos) << longText;
    value.setFormat(77);  // no such format: the short form
    EXPECT_EQ(NumericTest::textOf(value), shortText);
    // Whatever the value shows, it reads back to the same day.
    for (std::int32_t format : {0, 1, 2, 3}) {
        SCOPED_TRACE(format);
        value.setFormat(format);
        value.setInt(2460000);
        const std::string text = NumericTest::textOf(value);
        value.setInt(2451545);
        value.setText(text.c_str());
        EXPECT_EQ(value.getInt(), 2460000) << text;
    }
    useLanguage("de");
    value.setFormat(0);
    value.setInt(2451546);
    EXPECT_NE(NumericTest::textOf(value), shortText) << "the German short date differs";
}

TEST_F(CalendarValueTest, DateTextInputSetsTheDayWithAnEdit) {
    struct Row {
        const char* text;
        std::int32_t expected;
        int edits;
    };
    // Each row starts at 1 January 2000 (2451545).
    const Row rows[] = {
        {"1/2/2000", 2451546, 1},
        {"January 3, 2000", 2451547, 1},
        {"1/1/1500", UDateValue::kFirstDay, 1},  // before the range: the first day
        {"1/1/2000", 2451545, 1},                // same day: still an edit
        {"hello", 2451545, 0},
        {"", 2451545, 0},
        {"2/30/2000", 2451545, 0},  // no such day
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        NumericTest::Watch watch;
        UDateValue value;
        value.setInt(2451545);
        watch.attach(value);
        value.setText(row.text);
        EXPECT_EQ(value.getInt(), row.expected);
        EXPECT_EQ(watch.edits(), row.edits);
    }
}

TEST_F(CalendarValueTest, SetDateAndSetFormatNotifyWithoutAnEdit) {
    NumericTest::Watch watch;
    UDateValue value;
    watch.attach(value);
    value.setDate(CmDate(2, 1, 2000));
    EXPECT_EQ(value.getInt(), 2451546);
    EXPECT_EQ(watch.changes(), 1);
    value.setDate(CmDate(1, 1, 1000));
    EXPECT_EQ(value.getInt(), UDateValue::kFirstDay);
    value.setFormat(1);
    value.setFormat(1);
    EXPECT_EQ(watch.changes(), 3);
    EXPECT_EQ(watch.edits(), 0);
}

TEST_F(CalendarValueTest, DateValueStoredFormsRoundTrip) {
    CmRef<UDateValue> value(new UDateValue(2));
    value->setInt(2460000);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(value.get(), 0, "UDateValue");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("UDateValue"));
    EXPECT_EQ(static_cast<UDateValue*>(read.get())->getInt(), 2460000);

    CmRef<FAttributes> attributes = NumericTest::storedAttributes(*value);
    UDateValue restored;
    EXPECT_TRUE(restored.restoreAttributes(*attributes));
    EXPECT_EQ(restored.getInt(), 2460000);
    EXPECT_EQ(restored.getMin(), UDateValue::kFirstDay);
}

TEST_F(CalendarValueTest, SecondsValueShowsTheTimeOfDay) {
    struct Row {
        std::int32_t seconds;
        const char* text;
    };
    const Row rows[] = {
        {0, "12:00:00 AM"},
        {3661, "1:01:01 AM"},
        {50709, "2:05:09 PM"},
        {86400 + 3661, "1:01:01 AM"},  // the number modulo one day
        {2147483647, "3:14:07 AM"},
    };
    USecondsValue value;
    EXPECT_EQ(value.getInt(), 0);
    EXPECT_EQ(value.getMax(), 2147483647);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        value.setInt(row.seconds);
        EXPECT_EQ(NumericTest::textOf(value), row.text);
    }
    useLanguage("de");
    value.setInt(50709);
    EXPECT_EQ(NumericTest::textOf(value), "14:05:09");
}

TEST_F(CalendarValueTest, SecondsTextInputSetsTheTimeWithAnEdit) {
    struct Row {
        const char* text;
        std::int32_t expected;
        int edits;
    };
    // Each row starts at 100.
    const Row rows[] = {
        {"2:05:09 PM", 50709, 1},
        {"0:30", 1800, 1},
        {"12:00:00 AM", 0, 1},
        {"not a time", 100, 0},
        {"", 100, 0},
        {"25:00", 100, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        NumericTest::Watch watch;
        USecondsValue value(3);
        value.setInt(100);
        watch.attach(value);
        value.setText(row.text);
        EXPECT_EQ(value.getInt(), row.expected);
        EXPECT_EQ(watch.edits(), row.edits);
        EXPECT_EQ(value.getFormat(), 3);
    }
}

TEST_F(CalendarValueTest, SecondsValueStoredFormsRoundTrip) {
    CmRef<USecondsValue> value(new USecondsValue(1));
    value->setInt(45296);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(value.get(), 1, "USecondsValue");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("USecondsValue"));
    EXPECT_EQ(static_cast<USecondsValue*>(read.get())->getInt(), 45296);
    CmRef<CmObject> copy(value->clone());
    EXPECT_EQ(static_cast<USecondsValue*>(copy.get())->getFormat(), 1);
    EXPECT_EQ(static_cast<USecondsValue*>(copy.get())->getInt(), 45296);
}

TEST_F(CalendarValueTest, ClassRecordsMakeTodayAndMidnight) {
    const std::int32_t before = calendarToday();
    CmRef<CmObject> date(createObjectByName("UDateValue"));
    ASSERT_TRUE(date);
    EXPECT_GE(static_cast<UDateValue*>(date.get())->getInt(), before);
    CmRef<CmObject> seconds(createObjectByName("USecondsValue"));
    ASSERT_TRUE(seconds);
    EXPECT_EQ(static_cast<USecondsValue*>(seconds.get())->getInt(), 0);
}

}  // namespace
