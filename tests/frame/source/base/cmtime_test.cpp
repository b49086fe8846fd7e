#include "frame/source/base/cmtime.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <string>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/ulanguage.h"

namespace {

constexpr Krelthorn::uint32 cmtimeLast = 0xFFFFFFFFu;

// Runs a test under a time zone and user-interface language of its own and puts TZ and
// the language record back afterwards.
class CmTimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz = old != nullptr;
        if (old) savedTz = old;
        savedLanguage = getLanguageSettings();
        useLanguage("us");
    }
    void TearDown() override {
        if (hadTz) {
            setenv("TZ", savedTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        getLanguageSettings() = savedLanguage;
    }
    // False when the system lacks the zone's rules (no tzdata).
    bool useZone(const char* zone) {
        const std::string file = std::string("/usr/share/zoneinfo/") + zone;
        if (access(file.c_str(), R_OK) != 0) return false;
        setenv("TZ", zone, 1);
        tzset();
        return true;
    }
    void useLanguage(const char* code) {
        setUiLanguageIndex(getLanguageSettings(), findLanguageByCode(code));
    }

private:
    bool hadTz = false;
    std::string savedTz;
    ULanguageSettings savedLanguage;
};

#define CMTIME_USE_ZONE_OR_SKIP(zone)                                                \
    do {                                                                             \
        if (!useZone(zone))                                                          \
            GTEST_SKIP() << "no time zone data for " << zone << " (package tzdata)"; \
    } while (0)

Krelthorn::int64 cmtimeUnixOf(const CmTime& time) {
    return static_cast<Krelthorn::int64>(time.getSeconds()) + CmTime::kUnixSecondsAt1901;
}

CmTime cmtimeAtUnix(Krelthorn::int64 unix) {
    return CmTime::fromSeconds(static_cast<Krelthorn::uint32>(unix - CmTime::kUnixSecondsAt1901));
}

// mktime's answer for local wall-clock fields, the reference for fromLocal.
Krelthorn::int64 cmtimeMktime(int year, int month, int day, int hour, int minute, int second) {
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<Krelthorn::int64>(mktime(&local));
}

std::string cmtimeFormatted(const CmTime& time, bool withSeconds) {
    Krelthorn::String text;
    EXPECT_TRUE(time.format(text, withSeconds));
    return text.getText();
}

TEST_F(CmTimeZoneTest, UtcScaleHoldsTheBasicConversions) {
    CMTIME_USE_ZONE_OR_SKIP("UTC");
    EXPECT_EQ(CmTime(CmDate(1, 1, 1901), 0, 0, 1).getSeconds(), 1u);
    EXPECT_EQ(CmTime::fromSeconds(86400).localDate().getDayNumber(),
              CmDate(2, 1, 1901).getDayNumber());
    EXPECT_EQ(CmTime::fromSeconds(86399).localDate().getDayNumber(),
              CmDate(1, 1, 1901).getDayNumber());
    EXPECT_EQ(cmtimeUnixOf(CmTime(CmDate(1, 1, 1970), 0, 0, 0)), 0);

    const CmTime ofDay(12, 30, 15);
    EXPECT_EQ(ofDay.getSeconds(), 45015u);
    EXPECT_EQ(ofDay.hour(), 12);
    EXPECT_EQ(ofDay.minute(), 30);
    EXPECT_EQ(ofDay.second(), 15);
    EXPECT_EQ(ofDay.localHour(), 12);
    EXPECT_EQ(ofDay.localMinute(), 30);
    EXPECT_EQ(ofDay.toLocal().getSeconds(), 45015u);
    EXPECT_FALSE(ofDay.isDaylightSaving());

    const CmDate july(1, 7, 2020);
    EXPECT_EQ(CmTime::fromLocal(july, 12, 0, 0).getSeconds(), CmTime(july, 12, 0, 0).getSeconds());
    EXPECT_EQ(CmTime(july, CmTime(13, 45, 10)).getSeconds(), CmTime(july, 13, 45, 10).getSeconds());
    // Fields out of their range carry over like plain arithmetic.
    EXPECT_EQ(CmTime(july, 25, 0, 0).getSeconds(),
              CmTime(CmDate(2, 7, 2020), 1, 0, 0).getSeconds());
}

TEST_F(CmTimeZoneTest, ScaleEndsSaturateInsteadOfWrapping) {
    CMTIME_USE_ZONE_OR_SKIP("UTC");
    struct Case {
        const char* label;
        CmTime time;
        Krelthorn::uint32 expected;
    };
    const Case cases[] = {
        {"last second", CmTime(CmDate(6, 2, 2037), 6, 28, 15), cmtimeLast},
        {"one past it", CmTime(CmDate(6, 2, 2037), 6, 28, 16), cmtimeLast},
        {"2100", CmTime(CmDate(1, 1, 2100), 0, 0, 0), cmtimeLast},
        {"local 2100", CmTime::fromLocal(CmDate(1, 1, 2100), 0, 0, 0), cmtimeLast},
        {"1900", CmTime(CmDate(31, 12, 1900), 23, 59, 59), 0},
        {"empty date", CmTime(CmDate(), 12, 0, 0), 0},
        {"huge hours", CmTime(CmDate(1, 1, 2000), 2000000000, 0, 0), cmtimeLast},
        {"negative hours", CmTime(CmDate(1, 1, 1901), -5, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.time.getSeconds(), c.expected);
    }
    const CmTime last = CmTime::fromSeconds(cmtimeLast);
    EXPECT_EQ(last.hour(), 6);
    EXPECT_EQ(last.minute(), 28);
    EXPECT_EQ(last.second(), 15);
    EXPECT_EQ(last.localDate().getDayNumber(), CmDate(6, 2, 2037).getDayNumber());

    CmTime kept = CmTime::fromSeconds(1234);
    EXPECT_FALSE(kept.parse("1/1/2040 0:00"));
    EXPECT_FALSE(kept.parse("12/31/1900 23:00"));
    EXPECT_EQ(kept.getSeconds(), 1234u);

    CMTIME_USE_ZONE_OR_SKIP("Asia/Tokyo");
    EXPECT_EQ(CmTime::fromSeconds(cmtimeLast - 10).toLocal().getSeconds(), cmtimeLast);
    EXPECT_EQ(CmTime::fromSeconds(cmtimeLast).localDate().getDayNumber(),
              CmDate(6, 2, 2037).getDayNumber());
    CMTIME_USE_ZONE_OR_SKIP("America/New_York");
    EXPECT_EQ(CmTime::fromSeconds(10).toLocal().getSeconds(), 0u);
    EXPECT_EQ(CmTime::fromSeconds(10).localDate().getDayNumber(),
              CmDate(31, 12, 1900).getDayNumber());
}

TEST_F(CmTimeZoneTest, LocalReadingsAgreeWithTheLibrary) {
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
        CMTIME_USE_ZONE_OR_SKIP(zone);
        SCOPED_TRACE(zone);
        for (Krelthorn::int64 unix = -2177452800 + 86400; unix < 2117000000;
             unix += 11 * 3600 + 17 * 60) {
            const CmTime time = cmtimeAtUnix(unix);
            const time_t t = static_cast<time_t>(unix);
            struct tm local {};
            ASSERT_NE(localtime_r(&t, &local), nullptr);
            ASSERT_EQ(time.localHour(), local.tm_hour) << unix;
            ASSERT_EQ(time.localMinute(), local.tm_min) << unix;
            ASSERT_EQ(time.isDaylightSaving(), local.tm_isdst > 0) << unix;
            ASSERT_EQ(time.localDate().getDayNumber(),
                      CmDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900).getDayNumber())
                << unix;
            ASSERT_EQ(cmtimeUnixOf(time.toLocal()), unix + local.tm_gmtoff) << unix;
        }
    }
}

TEST_F(CmTimeZoneTest, WallClockTimesAgreeWithMktime) {
    struct Case {
        const char* zone;
        const char* label;
        int year, month, day, hour, minute;
    };
    const Case cases[] = {
        {"Europe/Berlin", "spring gap", 2020, 3, 29, 2, 30},
        {"Europe/Berlin", "autumn overlap", 2020, 10, 25, 2, 30},
        {"Europe/Berlin", "summer", 2020, 7, 1, 14, 0},
        {"Europe/Berlin", "winter", 2020, 1, 15, 14, 0},
        {"Europe/Berlin", "1945 double summer time", 1945, 6, 1, 12, 0},
        {"America/New_York", "spring gap", 2020, 3, 8, 2, 30},
        {"America/New_York", "autumn overlap", 2020, 11, 1, 1, 30},
        {"America/New_York", "year-round 1974", 1974, 1, 20, 12, 0},
        {"America/New_York", "before the 2007 rules", 2006, 3, 20, 12, 0},
        {"America/New_York", "after the 2007 rules", 2007, 3, 20, 12, 0},
        {"Australia/Sydney", "southern summer", 2020, 1, 15, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.label);
        CMTIME_USE_ZONE_OR_SKIP(c.zone);
        const CmDate date(c.day, c.month, c.year);
        EXPECT_EQ(cmtimeUnixOf(CmTime::fromLocal(date, c.hour, c.minute, 0)),
                  cmtimeMktime(c.year, c.month, c.day, c.hour, c.minute, 0));
        EXPECT_EQ(cmtimeUnixOf(CmTime(date, CmTime(c.hour, c.minute, 0))),
                  cmtimeMktime(c.year, c.month, c.day, c.hour, c.minute, 0));
    }
}

TEST_F(CmTimeZoneTest, SummerTimeComesFromTheZoneNotAFixedRule) {
    CMTIME_USE_ZONE_OR_SKIP("America/New_York");
    // Since 2007 New York changes on the second Sunday of March; the fixed rule would
    // still say standard time on 20 March.
    const CmTime march20 = CmTime::fromLocal(CmDate(20, 3, 2020), 12, 0, 0);
    EXPECT_LT(march20.getSeconds(), CmTime::beginDaylightSaving(2020).getSeconds());
    EXPECT_TRUE(march20.isDaylightSaving());
    EXPECT_EQ(march20.localHour(), 12);
    EXPECT_EQ(cmtimeUnixOf(march20), 1584720000) << "12:00 EDT is 16:00 UTC";

    // 2020-03-08 07:00 UTC: 01:59:59 EST is followed by 03:00:00 EDT.
    const CmTime before = cmtimeAtUnix(1583650800 - 1);
    const CmTime after = cmtimeAtUnix(1583650800);
    EXPECT_FALSE(before.isDaylightSaving());
    EXPECT_EQ(before.localHour(), 1);
    EXPECT_TRUE(after.isDaylightSaving());
    EXPECT_EQ(after.localHour(), 3);

    CMTIME_USE_ZONE_OR_SKIP("Australia/Sydney");
    EXPECT_TRUE(CmTime::fromLocal(CmDate(15, 1, 2020), 12, 0, 0).isDaylightSaving());
    EXPECT_FALSE(CmTime::fromLocal(CmDate(15, 7, 2020), 12, 0, 0).isDaylightSaving());
    CMTIME_USE_ZONE_OR_SKIP("Asia/Tokyo");
    EXPECT_FALSE(CmTime::fromLocal(CmDate(15, 7, 2020), 12, 0, 0).isDaylightSaving());
}

TEST_F(CmTimeZoneTest, FromDateReadsStandardTime) {
    CMTIME_USE_ZONE_OR_SKIP("Europe/Berlin");
    const CmTime summer(CmDate(1, 7, 2020), 12, 0, 0);
    EXPECT_EQ(cmtimeUnixOf(summer), 1593604800 - 3600) << "12:00 CET is 11:00 UTC";
    EXPECT_EQ(summer.localHour(), 13) << "shown as 13:00 CEST";
    const CmTime winter(CmDate(15, 1, 2020), 12, 0, 0);
    EXPECT_EQ(winter.localHour(), 12);
}

TEST_F(CmTimeZoneTest, TimesOfDayKeepTheirClockTimeInEveryZone) {
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                             "Pacific/Kiritimati", "America/St_Johns", "Asia/Tokyo"}) {
        CMTIME_USE_ZONE_OR_SKIP(zone);
        SCOPED_TRACE(zone);
        for (Krelthorn::int32 hour = 0; hour < 24; ++hour) {
            for (Krelthorn::int32 minute : {0, 29, 59}) {
                for (Krelthorn::int32 second : {0, 59}) {
                    CmRef<CmTime> time(new CmTime(hour, minute, second));
                    ASSERT_LT(time->getSeconds(), 2u * 86400u) << hour << ":" << minute;
                    Krelthorn::int32 h = -1, m = -1, s = -1;
                    time->getHour(&h);
                    time->getMinute(&m);
                    time->getSecond(&s);
                    ASSERT_EQ(h, hour) << hour << ":" << minute << ":" << second;
                    ASSERT_EQ(m, minute) << hour << ":" << minute << ":" << second;
                    ASSERT_EQ(s, second) << hour << ":" << minute << ":" << second;
                }
            }
        }
    }
}

TEST_F(CmTimeZoneTest, FixedSummerTimeRuleDates) {
    CMTIME_USE_ZONE_OR_SKIP("UTC");
    struct Case {
        Krelthorn::int32 year;
        bool begin;
        CmDate date;
        Krelthorn::int32 hour;
    };
    const Case cases[] = {
        {2006, true, CmDate(2, 4, 2006), 2},  {2006, false, CmDate(29, 10, 2006), 1},
        {2013, true, CmDate(31, 3, 2013), 2}, {2013, false, CmDate(27, 10, 2013), 1},
        {1980, true, CmDate(27, 4, 1980), 2}, {1974, true, CmDate(6, 1, 1974), 2},
        {1975, true, CmDate(23, 2, 1975), 2}, {1987, true, CmDate(5, 4, 1987), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << (c.begin ? " begin" : " end"));
        const CmTime found =
            c.begin ? CmTime::beginDaylightSaving(c.year) : CmTime::endDaylightSaving(c.year);
        EXPECT_EQ(found.getSeconds(), CmTime(c.date, c.hour, 0, 0).getSeconds());
    }
    CMTIME_USE_ZONE_OR_SKIP("Europe/Berlin");
    EXPECT_EQ(cmtimeUnixOf(CmTime::beginDaylightSaving(2006)), 1143936000 + 3600)
        << "2:00 CET, standard time, is 1:00 UTC";
}

TEST_F(CmTimeZoneTest, ParsesTimesOfDayAndTimeStamps) {
    CMTIME_USE_ZONE_OR_SKIP("UTC");
    struct Case {
        const char* text;
        bool ok;
        Krelthorn::uint32 seconds;
    };
    const Case cases[] = {
        {"12:30", true, 45000},
        {"2:05:09 PM", true, 14 * 3600 + 5 * 60 + 9},
        {"12:00 AM", true, 0},
        {"12:15 pm", true, 12 * 3600 + 15 * 60},
        {"3 PM", true, 15 * 3600},
        {"1/2/2000 12:30 PM", true, CmTime(CmDate(2, 1, 2000), 12, 30, 0).getSeconds()},
        {"1/2/2000", true, CmTime(CmDate(2, 1, 2000), 0, 0, 0).getSeconds()},
        {"January 2, 2000 23:59:59", true, CmTime(CmDate(2, 1, 2000), 23, 59, 59).getSeconds()},
        {"25:00", false, 0},
        {"12:60", false, 0},
        {"12:30:60", false, 0},
        {"13:00 PM", false, 0},
        {"0:30 AM", false, 0},
        {"12:", false, 0},
        {"12::30", false, 0},
        {"1:2:3:4", false, 0},
        {"12:30 13:30", false, 0},
        {"noon", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CmTime time = CmTime::fromSeconds(777);
        EXPECT_EQ(time.parse(c.text), c.ok);
        EXPECT_EQ(time.getSeconds(), c.ok ? c.seconds : 777u);
    }
    CmTime time = CmTime::fromSeconds(777);
    EXPECT_FALSE(time.parse(nullptr));
    EXPECT_EQ(time.getSeconds(), 777u);
}

TEST_F(CmTimeZoneTest, ParsedLocalTextsFollowTheZone) {
    CMTIME_USE_ZONE_OR_SKIP("Europe/Berlin");
    CmTime stamp;
    ASSERT_TRUE(stamp.parse("7/1/2020 14:00"));
    EXPECT_EQ(cmtimeUnixOf(stamp), 1593604800) << "14:00 CEST is 12:00 UTC";
    CmTime ofDay;
    ASSERT_TRUE(ofDay.parse("0:30"));
    EXPECT_EQ(ofDay.localHour(), 0);
    EXPECT_EQ(ofDay.localMinute(), 30);
    EXPECT_LT(ofDay.getSeconds(), 2u * 86400u);
    useLanguage("de");
    ASSERT_TRUE(stamp.parse("1.7.2020 14:00"));
    EXPECT_EQ(cmtimeUnixOf(stamp), 1593604800);
}

TEST_F(CmTimeZoneTest, FormatsLocalTimeInTheLanguage) {
    CMTIME_USE_ZONE_OR_SKIP("UTC");
    struct Case {
        const char* code;
        CmTime time;
        const char* withSeconds;
        const char* withoutSeconds;
    };
    const Case cases[] = {
        {"us", CmTime(14, 5, 9), "2:05:09 PM", "2:05 PM"},
        {"us", CmTime(0, 0, 0), "12:00:00 AM", "12:00 AM"},
        {"us", CmTime(12, 30, 0), "12:30:00 PM", "12:30 PM"},
        {"de", CmTime(14, 5, 9), "14:05:09", "14:05"},
        {"de", CmTime(9, 5, 9), "09:05:09", "09:05"},
        {"es", CmTime(9, 5, 9), "9:05:09", "9:05"},
        {"jp", CmTime(9, 5, 9), "9:05:09 AM", "9:05 AM"},  // no wording of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.withSeconds);
        useLanguage(c.code);
        EXPECT_EQ(cmtimeFormatted(c.time, true), c.withSeconds);
        EXPECT_EQ(cmtimeFormatted(c.time, false), c.withoutSeconds);
    }
    CMTIME_USE_ZONE_OR_SKIP("Europe/Berlin");
    useLanguage("us");
    EXPECT_EQ(cmtimeFormatted(cmtimeAtUnix(1593604800), false), "2:00 PM") << "CEST";
}

TEST(CmTimeTest, DurationTexts) {
    struct Case {
        Krelthorn::uint32 seconds;
        bool omitSeconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, false, "0 seconds"},
        {1, false, "1 second"},
        {60, false, "60 seconds"},
        {61, false, "1 minute, 1 second"},
        {120, false, "2 minutes"},
        {125, true, "2 minutes, 5 seconds"},
        {3600, false, "1 hour"},
        {3661, false, "1 hour, 1 minute, 1 second"},
        {3661, true, "1 hour, 1 minute"},
        {7205, true, "2 hours"},
        {7320, false, "2 hours, 2 minutes"},
        {90000, false, "25 hours"},
        {cmtimeLast, false, "1193046 hours, 28 minutes, 15 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Krelthorn::String text("old");
        formatDuration(text, c.seconds, c.omitSeconds);
        EXPECT_STREQ(text.getText(), c.expected);
        CmTime::fromSeconds(c.seconds).durationText(text, c.omitSeconds);
        EXPECT_STREQ(text.getText(), c.expected);
    }
    Krelthorn::String text("took ");
    CmTime::fromSeconds(3661).appendDurationText(text, true);
    EXPECT_STREQ(text.getText(), "took 1 hour, 1 minute");
}

TEST(CmTimeTest, ObjectBehaviourBySeconds) {
    CmRef<CmObject> made(createObjectByName("CmTime"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("CmTime"));
    EXPECT_TRUE(made->isA("CmObject"));
    EXPECT_EQ(static_cast<CmTime*>(made.get())->getSeconds(), 0u);

    CmRef<CmTime> a(new CmTime(CmTime::fromSeconds(500)));
    CmRef<CmTime> b(new CmTime(CmTime::fromSeconds(500)));
    CmRef<CmTime> c(new CmTime(CmTime::fromSeconds(0xFFFFFFF0u)));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_EQ(a->compare(c.get()), -1) << "unsigned order";
    EXPECT_EQ(c->compare(a.get()), 1);
    EXPECT_EQ(a->compare(b.get()), 0);
    EXPECT_EQ(a->hash(7), 500u % 7);
    CmRef<CmDate> date(new CmDate(500));
    EXPECT_FALSE(a->isEqual(date.get())) << "a date of the same number is no time";

    CmRef<CmObject> copy(a->clone());
    EXPECT_TRUE(copy->isEqual(a.get()));
}

TEST_F(CmTimeZoneTest, TimeInterfaceFillsADate) {
    CMTIME_USE_ZONE_OR_SKIP("America/New_York");
    // 2020-01-02 03:00 UTC is still 1 January in New York.
    CmRef<CmTime> time(new CmTime(cmtimeAtUnix(1577934000)));
    void* found = nullptr;
    ASSERT_EQ(time->queryInterface(Krelthorn::ITime::iid, &found), Krelthorn::kResultOk);
    auto* iface = static_cast<Krelthorn::ITime*>(found);

    CmRef<CmDate> date(new CmDate);
    void* dateFound = nullptr;
    ASSERT_EQ(date->queryInterface(Krelthorn::IDate::iid, &dateFound), Krelthorn::kResultOk);
    auto* dateIface = static_cast<Krelthorn::IDate*>(dateFound);
    EXPECT_EQ(iface->getDate(dateIface), Krelthorn::kResultOk);
    EXPECT_EQ(date->getDayNumber(), CmDate(1, 1, 2020).getDayNumber());
    dateIface->release();

    CmRef<CmObject> notADate(new CmObject);
    EXPECT_EQ(iface->getDate(notADate.get()), Krelthorn::kInvalidArgument);
    EXPECT_EQ(iface->getDate(nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(iface->getHour(nullptr), Krelthorn::kInvalidArgument);
    Krelthorn::int32 hour = -1;
    EXPECT_EQ(iface->getHour(&hour), Krelthorn::kResultOk);
    EXPECT_EQ(hour, 22);
    iface->release();
}

TEST_F(CmTimeZoneTest, SetNowIsTheLocalTimeOfDay) {
    CMTIME_USE_ZONE_OR_SKIP("Europe/Berlin");
    CmRef<CmTime> time(new CmTime);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        ASSERT_EQ(time->setNow(), Krelthorn::kResultOk);
        if (std::time(nullptr) / 60 != before / 60) continue;  // a minute passed
        struct tm local {};
        ASSERT_NE(localtime_r(&before, &local), nullptr);
        EXPECT_EQ(time->localHour(), local.tm_hour);
        EXPECT_EQ(time->localMinute(), local.tm_min);
        EXPECT_LT(time->getSeconds(), 2u * 86400u) << "the date is not kept";
        return;
    }
}

}  // namespace

TEST(CmTimeTest, InterfaceIdIsRegisteredInTheHostClassList) {
    runClassRegistrars();
    Krelthorn::FUnknown* unknown = createInstanceByUid(Krelthorn::ITime::iid);
    ASSERT_NE(unknown, nullptr);
    CmObject* object = objectFromUnknown(unknown, "CmTime");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->getClassName(), "CmTime");
    auto* value = static_cast<CmTime*>(object);
    // A new zero value, handed out as its interface with one reference.
    EXPECT_EQ(value->getSeconds(), 0u);
    EXPECT_EQ(static_cast<void*>(unknown),
              static_cast<void*>(static_cast<Krelthorn::ITime*>(value)));
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_EQ(unknown->release(), 0u);
}
