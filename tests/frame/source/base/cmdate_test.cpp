#include "frame/source/base/cmdate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/ulanguage.h"

namespace {

// Chooses a user-interface language for one test and puts the process-wide record back
// afterwards.
class CmDateLanguageTest : public ::testing::Test {
protected:
    void SetUp() override { saved = getLanguageSettings(); }
    void TearDown() override { getLanguageSettings() = saved; }
    void useLanguage(const char* code) {
        setUiLanguageIndex(getLanguageSettings(), findLanguageByCode(code));
    }

private:
    ULanguageSettings saved;
};

std::string cmdateFormatted(const CmDate& date, Krelthorn::int32 style) {
    Krelthorn::String text;
    if (!date.format(text, style)) return "<failed>";
    return text.getText();
}

TEST(CmDateTest, KnownDayNumbersAndWeekdays) {
    struct Case {
        Krelthorn::int32 day, month, year;
        Krelthorn::uint32 dayNumber;
        const char* weekday;
    };
    const Case cases[] = {
        {1, 1, 2000, 2451545, "Saturday"},  {31, 12, 1999, 2451544, "Friday"},
        {29, 2, 2000, 2451604, "Tuesday"},  {1, 1, 1901, 2415386, "Tuesday"},
        {1, 1, 1970, 2440588, "Thursday"},  {15, 10, 1582, 2299161, "Friday"},
        {1, 3, 1600, 2305508, "Wednesday"}, {31, 12, 9999, 5373484, "Friday"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.day << "." << c.month << "." << c.year);
        const CmDate date(c.day, c.month, c.year);
        EXPECT_EQ(date.getDayNumber(), c.dayNumber);
        EXPECT_STREQ(date.weekdayNameOfDate(), c.weekday);
        EXPECT_EQ(date.dayOfMonth(), c.day);
        EXPECT_EQ(date.month(), c.month);
        EXPECT_EQ(date.year(), c.year);
    }
}

TEST(CmDateTest, LeapYearAndDayValidity) {
    struct Case {
        Krelthorn::int32 day, month, year;
        bool valid;
    };
    const Case cases[] = {
        {29, 2, 2000, true},  {29, 2, 1900, false}, {29, 2, 2001, false}, {29, 2, 2004, true},
        {28, 2, 1900, true},  {31, 4, 2000, false}, {30, 4, 2000, true},  {31, 12, 2000, true},
        {0, 1, 2000, false},  {32, 1, 2000, false}, {1, 0, 2000, false},  {1, 13, 2000, false},
        {-1, 1, 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.day << "." << c.month << "." << c.year);
        EXPECT_EQ(CmDate::isValidDay(c.day, c.month, c.year), c.valid);
        EXPECT_EQ(CmDate::dayNumberFromDMY(c.day, c.month, c.year) != 0, c.valid);
        EXPECT_EQ(CmDate(c.day, c.month, c.year).isEmpty(), !c.valid);
    }
    EXPECT_TRUE(CmDate::isLeapYear(2000));
    EXPECT_FALSE(CmDate::isLeapYear(1900));
    EXPECT_EQ(CmDate::daysInMonth(2, 2000), 29);
    EXPECT_EQ(CmDate::daysInMonth(2, 2100), 28);
    EXPECT_EQ(CmDate::daysInMonth(13, 2000), 0);
}

TEST(CmDateTest, TwoDigitYearsMeanNineteenHundreds) {
    EXPECT_EQ(CmDate(1, 1, 99).getDayNumber(), CmDate(1, 1, 1999).getDayNumber());
    EXPECT_EQ(CmDate(1, 1, 0).getDayNumber(), CmDate(1, 1, 1900).getDayNumber());
    EXPECT_TRUE(CmDate(29, 2, 0).isEmpty()) << "1900 is no leap year";
    EXPECT_EQ(CmDate(1, 1, 100).year(), 100);
    EXPECT_TRUE(CmDate(1, 1, -5).isEmpty());
    EXPECT_EQ(CmDate(5, "march", 2000).getDayNumber(), CmDate(5, 3, 2000).getDayNumber());
    EXPECT_TRUE(CmDate(5, "Mar", 2000).isEmpty());
    EXPECT_TRUE(CmDate(5, static_cast<const char*>(nullptr), 2000).isEmpty());
}

// Walks every day of eight centuries with independent month lengths: consecutive
// day numbers, fields, day of year and weekday must all agree.
TEST(CmDateTest, EveryDayOfEightCenturiesRoundTrips) {
    Krelthorn::uint32 expected = CmDate(31, 12, 1599).getDayNumber();
    Krelthorn::int32 weekday = CmDate(expected).weekday();
    for (Krelthorn::int32 year = 1600; year <= 2400; ++year) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const Krelthorn::int32 lengths[12] = {
            31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        Krelthorn::int32 dayOfYear = 0;
        for (Krelthorn::int32 month = 1; month <= 12; ++month) {
            for (Krelthorn::int32 day = 1; day <= lengths[month - 1]; ++day) {
                ++expected;
                ++dayOfYear;
                weekday = weekday % 7 + 1;
                const CmDate date(day, month, year);
                ASSERT_EQ(date.getDayNumber(), expected) << day << "." << month << "." << year;
                Krelthorn::int32 m = 0, d = 0, y = 0;
                ASSERT_EQ(date.toMDY(m, d, y), month);
                ASSERT_EQ(d, day);
                ASSERT_EQ(y, year);
                ASSERT_EQ(date.dayOfYear(), dayOfYear);
                ASSERT_EQ(date.weekday(), weekday);
                ASSERT_EQ(date.isInLeapYear(), leap);
            }
        }
    }
}

TEST(CmDateTest, LargestDayNumbersConvertWithoutWrapping) {
    for (Krelthorn::uint32 number : {0xFFFFFFFFu, 0xC0000000u, 0x40000001u}) {
        SCOPED_TRACE(number);
        const CmDate date(number);
        ASSERT_GE(date.year(), 100);
        EXPECT_EQ(CmDate::dayNumberFromDMY(date.dayOfMonth(), date.month(), date.year()), number)
            << date.dayOfMonth() << "." << date.month() << "." << date.year();
    }
    EXPECT_EQ(CmDate(1721120).month(), 3);
    EXPECT_EQ(CmDate(1721120).dayOfMonth(), 1);
    EXPECT_EQ(CmDate(1721120).year(), 0);
    EXPECT_TRUE(CmDate(0xFFFFFFFFu).plusDays(1).isEmpty());
    const CmDate last(0xFFFFFFFFu);
    EXPECT_TRUE(CmDate(last.dayOfMonth(), last.month(), last.year() + 1).isEmpty());
}

TEST(CmDateTest, DatesWithoutCalendarFieldsAnswerZero) {
    for (Krelthorn::uint32 number : {0u, 1u, 1721119u}) {
        const CmDate date(number);
        EXPECT_EQ(date.dayOfMonth(), 0);
        EXPECT_EQ(date.month(), 0);
        EXPECT_EQ(date.year(), 0);
        EXPECT_EQ(date.dayOfYear(), 0);
        EXPECT_EQ(date.monthNameOfDate(), nullptr);
        CmDate changed(date);
        EXPECT_FALSE(changed.setDay(1));
        EXPECT_FALSE(changed.setMonth(1));
        EXPECT_FALSE(changed.setYear(2000));
        EXPECT_EQ(changed.getDayNumber(), number);
        Krelthorn::String text("kept");
        EXPECT_FALSE(date.format(text, 0));
        EXPECT_STREQ(text.getText(), "kept");
    }
}

TEST(CmDateTest, SettersRefuseDaysThatDoNotExist) {
    enum Setter { Day, Month, Year };
    struct Case {
        const char* label;
        CmDate start;
        Setter setter;
        Krelthorn::int32 value;
        bool ok;
        CmDate expected;
    };
    const Case cases[] = {
        {"Feb has no 31st", CmDate(31, 1, 2000), Month, 2, false, CmDate(31, 1, 2000)},
        {"2001 has no 29 Feb", CmDate(29, 2, 2000), Year, 2001, false, CmDate(29, 2, 2000)},
        {"2004 has", CmDate(29, 2, 2000), Year, 2004, true, CmDate(29, 2, 2004)},
        {"two-digit year", CmDate(3, 5, 2000), Year, 4, true, CmDate(3, 5, 1904)},
        {"negative year", CmDate(3, 5, 2000), Year, -4, false, CmDate(3, 5, 2000)},
        {"April has no 31st", CmDate(1, 4, 2000), Day, 31, false, CmDate(1, 4, 2000)},
        {"day 30", CmDate(1, 4, 2000), Day, 30, true, CmDate(30, 4, 2000)},
        {"day 0", CmDate(1, 4, 2000), Day, 0, false, CmDate(1, 4, 2000)},
        {"month 13", CmDate(1, 4, 2000), Month, 13, false, CmDate(1, 4, 2000)},
        {"month 0", CmDate(1, 4, 2000), Month, 0, false, CmDate(1, 4, 2000)},
        {"month 12", CmDate(31, 1, 2000), Month, 12, true, CmDate(31, 12, 2000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmDate date(c.start);
        bool ok = false;
        switch (c.setter) {
            case Day:
                ok = date.setDay(c.value);
                break;
            case Month:
                ok = date.setMonth(c.value);
                break;
            case Year:
                ok = date.setYear(c.value);
                break;
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(date.getDayNumber(), c.expected.getDayNumber());
    }
}

TEST(CmDateTest, SettersKeepEarlyYearsAsTheyAre) {
    // A year below 100 must stay as it is, not become 19xx, when only the day changes.
    CmDate early(CmDate::kFirstCalendarDay + 20000);
    ASSERT_LT(early.year(), 100);
    const Krelthorn::int32 year = early.year();
    ASSERT_TRUE(early.setDay(2));
    EXPECT_EQ(early.year(), year);
}

TEST(CmDateTest, PreviousWeekdayIsStrictlyEarlier) {
    const CmDate sunday(2, 1, 2000);
    ASSERT_EQ(sunday.weekday(), 7);
    EXPECT_EQ(sunday.previousWeekday(7).getDayNumber(), CmDate(26, 12, 1999).getDayNumber());
    const CmDate monday(3, 1, 2000);
    EXPECT_EQ(monday.previousWeekday(7).getDayNumber(), sunday.getDayNumber());
    EXPECT_EQ(monday.previousWeekday(1).getDayNumber(), CmDate(27, 12, 1999).getDayNumber());
    EXPECT_EQ(monday.previousWeekday(2).getDayNumber(), CmDate(28, 12, 1999).getDayNumber());
    EXPECT_EQ(monday.previousWeekdayByName("SUNDAY").getDayNumber(), sunday.getDayNumber());
    EXPECT_TRUE(monday.previousWeekday(0).isEmpty());
    EXPECT_TRUE(monday.previousWeekday(8).isEmpty());
    EXPECT_TRUE(monday.previousWeekdayByName("Sun").isEmpty());
    EXPECT_TRUE(CmDate(3).previousWeekday(7).isEmpty()) << "no wrap below day 0";
}

TEST(CmDateTest, NamesParseFullEnglishNamesInAnyCase) {
    struct Case {
        const char* text;
        Krelthorn::int32 weekday;
        Krelthorn::int32 month;
    };
    const Case cases[] = {
        {"sunday", 7, 0},  {"SUNDAY", 7, 0},  {"Monday", 1, 0},  {"Sun", 0, 0},
        {"sundays", 0, 0}, {" sunday", 0, 0}, {"", 0, 0},        {"december", 0, 12},
        {"May", 0, 5},     {"Dec", 0, 0},     {"M\xC4RZ", 0, 0}, {"janUARY", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CmDate::weekdayFromName(c.text), c.weekday);
        EXPECT_EQ(CmDate::monthFromName(c.text), c.month);
    }
    EXPECT_EQ(CmDate::weekdayFromName(nullptr), 0);
    EXPECT_EQ(CmDate::monthFromName(nullptr), 0);
    EXPECT_STREQ(CmDate::weekdayName(7), "Sunday");
    EXPECT_STREQ(CmDate::monthName(1), "January");
    EXPECT_EQ(CmDate::weekdayName(0), nullptr);
    EXPECT_EQ(CmDate::weekdayName(8), nullptr);
    EXPECT_EQ(CmDate::monthName(13), nullptr);
}

TEST(CmDateTest, DayOfYearConstruction) {
    struct Case {
        Krelthorn::int32 dayOfYear, year;
        CmDate expected;
    };
    const Case cases[] = {
        {0, 0, CmDate(1, 1, 1901)},
        {365, 0, CmDate(1, 1, 1902)},
        {1, 2000, CmDate(1, 1, 2000)},
        {60, 2000, CmDate(29, 2, 2000)},
        {60, 2001, CmDate(1, 3, 2001)},
        {366, 2001, CmDate(1, 1, 2002)},
        {1, 5, CmDate(1, 1, 1905)},
        {1, 100, CmDate(1, 1, 2000)},
        {1, 101, CmDate(1, 1, 101)},
        {0, 2000, CmDate(31, 12, 1999)},
        {1, -3, CmDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dayOfYear << "/" << c.year);
        EXPECT_EQ(CmDate::fromDayOfYear(c.dayOfYear, c.year).getDayNumber(),
                  c.expected.getDayNumber());
    }
    EXPECT_EQ(CmDate::fromDayOfYear(0, 0).getDayNumber(), CmDate::kDayNumber1901);
}

TEST(CmDateTest, FirstDayOfMonthCountsLeapFebruary) {
    const CmDate leap(10, 7, 2000);
    const CmDate common(10, 7, 2001);
    EXPECT_EQ(leap.firstDayOfMonth(1), 1);
    EXPECT_EQ(leap.firstDayOfMonth(2), 32);
    EXPECT_EQ(leap.firstDayOfMonth(3), 61);
    EXPECT_EQ(common.firstDayOfMonth(3), 60);
    EXPECT_EQ(common.firstDayOfMonth(12), 335);
    EXPECT_EQ(leap.firstDayOfMonth(13), 0);
    EXPECT_EQ(leap.firstDayOfOwnMonth(), 183);
    EXPECT_EQ(leap.firstDayOfOwnMonth() + 9, leap.dayOfYear());
}

TEST(CmDateTest, DayArithmetic) {
    const CmDate start(28, 2, 2000);
    EXPECT_EQ(start.plusDays(1).getDayNumber(), CmDate(29, 2, 2000).getDayNumber());
    EXPECT_EQ(start.plusDays(-59).getDayNumber(), CmDate(31, 12, 1999).getDayNumber());
    EXPECT_TRUE(CmDate(5).plusDays(-6).isEmpty());
    const CmDate later(1, 3, 2001);
    EXPECT_EQ(later.minusDate(start).getDayNumber(), 367u);
    EXPECT_EQ(static_cast<Krelthorn::int32>(start.minusDate(later).getDayNumber()), -367);
}

TEST(CmDateTest, ObjectBehaviourByDayNumber) {
    CmRef<CmObject> made(createObjectByName("CmDate"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("CmDate"));
    EXPECT_TRUE(made->isA("CmObject"));
    EXPECT_EQ(static_cast<CmDate*>(made.get())->getDayNumber(), 0u);

    CmRef<CmDate> a(new CmDate(1, 1, 2000));
    CmRef<CmDate> b(new CmDate(1, 1, 2000));
    CmRef<CmDate> c(new CmDate(2, 1, 2000));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(made.get()));
    EXPECT_EQ(a->compare(b.get()), 0);
    EXPECT_EQ(a->compare(c.get()), -1);
    EXPECT_EQ(c->compare(a.get()), 1);
    EXPECT_EQ(a->hash(1000), 2451545u % 1000);
    EXPECT_EQ(a->hash(0), 0u);

    CmObject plain;
    EXPECT_FALSE(a->isEqual(&plain));
    EXPECT_EQ(a->compare(&plain), plain.compare(a.get()) * -1);

    CmRef<CmObject> copy(a->clone());
    EXPECT_TRUE(copy->isEqual(a.get()));
    EXPECT_EQ(copy->getRefCount(), 1);
}

TEST(CmDateTest, DateInterfaceReachesTheObject) {
    CmRef<CmDate> date(new CmDate(17, 8, 2023));
    void* found = nullptr;
    ASSERT_EQ(date->queryInterface(Krelthorn::IDate::iid, &found), Krelthorn::kResultOk);
    auto* iface = static_cast<Krelthorn::IDate*>(found);
    EXPECT_EQ(date->getRefCount(), 2);
    Krelthorn::int32 day = 0, month = 0, year = 0;
    EXPECT_EQ(iface->getDay(&day), Krelthorn::kResultOk);
    EXPECT_EQ(iface->getMonth(&month), Krelthorn::kResultOk);
    EXPECT_EQ(iface->getYear(&year), Krelthorn::kResultOk);
    EXPECT_EQ(day, 17);
    EXPECT_EQ(month, 8);
    EXPECT_EQ(year, 2023);
    EXPECT_EQ(iface->getDay(nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(iface->getText(0, nullptr), Krelthorn::kInvalidArgument);

    // The all-zero identifier leads back to the object itself.
    void* object = nullptr;
    ASSERT_EQ(iface->queryInterface(Krelthorn::kNullUID, &object), Krelthorn::kResultOk);
    EXPECT_EQ(object, static_cast<void*>(static_cast<CmObject*>(date.get())));
    EXPECT_EQ(objectFromUnknown(iface, "CmDate"), date.get());
    EXPECT_EQ(iface->release(), 1u);

    void* other = &found;
    EXPECT_EQ(date->queryInterface(Krelthorn::IStringResult::iid, &other), Krelthorn::kNoInterface);
    EXPECT_EQ(other, nullptr);
}

TEST(CmDateTest, SetTodayFollowsTheLocalClock) {
    CmRef<CmDate> date(new CmDate);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::time_t before = std::time(nullptr);
        ASSERT_EQ(date->setToday(), Krelthorn::kResultOk);
        std::tm local{};
        ASSERT_NE(localtime_r(&before, &local), nullptr);
        const CmDate expected(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
        if (std::time(nullptr) / 86400 != before / 86400) continue;  // midnight passed
        EXPECT_EQ(date->getDayNumber(), expected.getDayNumber());
        return;
    }
}

TEST_F(CmDateLanguageTest, FormatsInTheUserInterfaceLanguage) {
    struct Case {
        const char* code;
        Krelthorn::int32 style;
        const char* expected;
    };
    const Case cases[] = {
        {"us", 0, "1/2/2000"},
        {"us", 1, "Sunday, January 2, 2000"},
        {"us", 2, "Sunday, January 2, 2000"},
        {"us", 3, "1/2/2000"},
        {"de", 0, "02.01.2000"},
        {"de", 1, "Sonntag, 2. Januar 2000"},
        {"fr", 1, "dimanche 2 janvier 2000"},
        {"es", 1, "domingo, 2 de enero de 2000"},
        {"it", 0, "02/01/2000"},
        {"sv", 0, "1/2/2000"},  // no wording of its own: English
    };
    const CmDate date(2, 1, 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " style " << c.style);
        useLanguage(c.code);
        EXPECT_EQ(cmdateFormatted(date, c.style), c.expected);
    }
    useLanguage("us");
    Krelthorn::String text("kept");
    EXPECT_FALSE(date.format(text, 4));
    EXPECT_STREQ(text.getText(), "kept");
    useLanguage("de");
    EXPECT_EQ(cmdateFormatted(CmDate(1, 3, 2000), 1), "Mittwoch, 1. M\xE4rz 2000");
}

TEST_F(CmDateLanguageTest, GetTextCutsAt127Bytes) {
    useLanguage("us");
    CmRef<CmDate> date(new CmDate(2, 1, 2000));
    char text[128];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(date->getText(1, text), Krelthorn::kResultOk);
    EXPECT_STREQ(text, "Sunday, January 2, 2000");
    CmRef<CmDate> empty(new CmDate);
    EXPECT_EQ(empty->getText(0, text), Krelthorn::kResultFalse);
}

TEST_F(CmDateLanguageTest, FormattedDatesParseBack) {
    for (const char* code : {"us", "de", "fr", "es", "it"}) {
        useLanguage(code);
        for (const CmDate& date :
             {CmDate(2, 1, 2000), CmDate(31, 12, 1999), CmDate(29, 2, 2024), CmDate(1, 8, 1950)}) {
            for (Krelthorn::int32 style : {0, 1}) {
                const std::string text = cmdateFormatted(date, style);
                SCOPED_TRACE(testing::Message() << code << ": " << text);
                CmDate parsed;
                ASSERT_TRUE(parsed.parse(text.c_str()));
                EXPECT_EQ(parsed.getDayNumber(), date.getDayNumber());
            }
        }
    }
}

TEST_F(CmDateLanguageTest, ParsesEnglishDateTexts) {
    useLanguage("us");
    struct Case {
        const char* text;
        CmDate expected;  // the empty date: parse fails
    };
    const Case cases[] = {
        {"1/2/2000", CmDate(2, 1, 2000)},
        {"01-02-2000", CmDate(2, 1, 2000)},
        {"2000-01-02", CmDate(2, 1, 2000)},
        {"January 2, 2000", CmDate(2, 1, 2000)},
        {"2 jan 2000", CmDate(2, 1, 2000)},
        {"Sunday, January 2, 2000", CmDate(2, 1, 2000)},
        {"1/2/00", CmDate(2, 1, 2000)},
        {"1/2/29", CmDate(2, 1, 2029)},
        {"1/2/30", CmDate(2, 1, 1930)},
        {"3/2000", CmDate(1, 3, 2000)},
        {"1/2/2000 12:30", CmDate(2, 1, 2000)},
        {"2/30/2000", CmDate()},
        {"13/1/2000", CmDate()},
        {"12:30", CmDate()},
        {"hello", CmDate()},
        {"1/2/3/4", CmDate()},
        {"1/2/2000 #", CmDate()},
        {"", CmDate()},
        {"   ", CmDate()},
        {"1234567890/1/1", CmDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CmDate date(7, 7, 1977);
        const bool ok = date.parse(c.text);
        EXPECT_EQ(ok, !c.expected.isEmpty());
        EXPECT_EQ(date.getDayNumber(),
                  ok ? c.expected.getDayNumber() : CmDate(7, 7, 1977).getDayNumber());
    }
    CmDate date;
    EXPECT_FALSE(date.parse(nullptr));
    const std::string longText = "1/2/2000" + std::string(92, ' ');
    EXPECT_FALSE(date.parse(longText.c_str())) << "more than 99 characters";
    EXPECT_TRUE(date.parse(longText.substr(0, 99).c_str()));
}

TEST_F(CmDateLanguageTest, NumericOrderFollowsTheLanguage) {
    useLanguage("de");
    CmDate date;
    ASSERT_TRUE(date.parse("2.1.2000"));
    EXPECT_EQ(date.getDayNumber(), CmDate(2, 1, 2000).getDayNumber());
    ASSERT_TRUE(date.parse("5. M\xE4rz 2001"));
    EXPECT_EQ(date.getDayNumber(), CmDate(5, 3, 2001).getDayNumber());
    ASSERT_TRUE(date.parse("5 March 2001")) << "English month names are understood too";
    EXPECT_EQ(date.getDayNumber(), CmDate(5, 3, 2001).getDayNumber());
}

TEST(CmDateTest, LanguageTableFindsCodesAndIdentifiers) {
    EXPECT_EQ(findLanguageByCode("jp"), 3);
    EXPECT_EQ(findLanguageByCode("ja"), 0) << "the Japanese code is jp";
    EXPECT_EQ(findLanguageByCode("bp"), 49);
    EXPECT_EQ(findLanguageByCode(nullptr), 0);
    EXPECT_STREQ(getLanguageCode(24), "hr");
    EXPECT_EQ(getLanguageCode(50), nullptr);
    EXPECT_EQ(getLanguageCode(-1), nullptr);
    EXPECT_EQ(getLanguageId(49), 0x16);
    EXPECT_EQ(getLanguageId(50), 0);
    EXPECT_EQ(findLanguageById(0x1A), 24) << "Serbian shares Croatian's identifier";
    EXPECT_EQ(findLanguageById(0x16), 21);
    EXPECT_EQ(findLanguageById(0x3F), -1);
}

TEST(CmDateTest, SystemLanguageComesFromTheLocale) {
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    struct Case {
        const char* locale;
        Krelthorn::int32 index;
    };
    const Case cases[] = {
        {"sr_RS.UTF-8", 24}, {"de_DE.UTF-8", 1}, {"pt_BR", 21}, {"en_GB.UTF-8", 0},
        {"ja_JP.eucJP", 3},  {"nb_NO", 19},      {"fr", 2},     {"C.UTF-8", 0},
        {"POSIX", 0},        {"xx_YY", 0},       {"us_US", 0},  {"german", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        setenv("LC_ALL", c.locale, 1);
        ULanguageSettings settings;
        EXPECT_EQ(getSystemLanguageIndex(settings), c.index);
        EXPECT_TRUE(settings.detectedValid);
        EXPECT_EQ(getUiLanguageIndex(settings), c.index);
        setUiLanguageIndex(settings, 5);
        EXPECT_EQ(getUiLanguageIndex(settings), 5);
        EXPECT_EQ(getSystemLanguageIndex(settings), c.index);
    }
    if (old) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

}  // namespace

TEST(CmDateTest, InterfaceIdIsRegisteredInTheHostClassList) {
    runClassRegistrars();
    Krelthorn::FUnknown* unknown = createInstanceByUid(Krelthorn::IDate::iid);
    ASSERT_NE(unknown, nullptr);
    CmObject* object = objectFromUnknown(unknown, "CmDate");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->getClassName(), "CmDate");
    auto* value = static_cast<CmDate*>(object);
    // A new zero value, handed out as its interface with one reference.
    EXPECT_EQ(value->getDayNumber(), 0u);
    EXPECT_EQ(static_cast<void*>(unknown),
              static_cast<void*>(static_cast<Krelthorn::IDate*>(value)));
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_EQ(unknown->release(), 0u);
}
