#include "platform/kernel/timezone.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Runs a test under a time zone of its own and puts TZ back afterwards.
class TimezoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz = old != nullptr;
        if (old) savedTz = old;
    }
    void TearDown() override {
        if (hadTz) {
            setenv("TZ", savedTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // False when the system lacks the zone's rules (no tzdata).
    bool useZone(const char* zone) {
        const std::string file = std::string("/usr/share/zoneinfo/") + zone;
        if (access(file.c_str(), R_OK) != 0) return false;
        setenv("TZ", zone, 1);
        tzset();
        return true;
    }

private:
    bool hadTz = false;
    std::string savedTz;
};

#define TIMEZONE_USE_OR_SKIP(zone)                                                   \
    do {                                                                             \
        if (!useZone(zone))                                                          \
            GTEST_SKIP() << "no time zone data for " << zone << " (package tzdata)"; \
    } while (0)

// The C library's own answer, the reference for every comparison here.
struct tm timezoneLibraryLocal(std::int64_t utc) {
    const time_t t = static_cast<time_t>(utc);
    struct tm local {};
    localtime_r(&t, &local);
    return local;
}

TEST_F(TimezoneTest, BerlinSpringChangeAgreesWithTheLibrary) {
    TIMEZONE_USE_OR_SKIP("Europe/Berlin");
    // 2020-03-29 01:00 UTC: the clocks jump from 02:00 CET to 03:00 CEST.
    const std::int64_t change = 1585443600;
    Platform::LocalReading before;
    Platform::LocalReading after;
    ASSERT_TRUE(Platform::utcToLocal(change - 1, before));
    ASSERT_TRUE(Platform::utcToLocal(change, after));
    EXPECT_EQ(before.fields.hour, 1);
    EXPECT_EQ(before.fields.minute, 59);
    EXPECT_EQ(before.fields.second, 59);
    EXPECT_EQ(before.utcOffset, 3600);
    EXPECT_FALSE(before.daylightSaving);
    EXPECT_EQ(after.fields.hour, 3);
    EXPECT_EQ(after.fields.minute, 0);
    EXPECT_EQ(after.utcOffset, 7200);
    EXPECT_TRUE(after.daylightSaving);
    EXPECT_EQ(after.fields.year, 2020);
    EXPECT_EQ(after.fields.month, 3);
    EXPECT_EQ(after.fields.day, 29);
}

TEST_F(TimezoneTest, ReadingsMatchLocaltimeAcrossYears) {
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "UTC"}) {
        TIMEZONE_USE_OR_SKIP(zone);
        SCOPED_TRACE(zone);
        // Every 7 hours and 13 minutes from 1901 to 2040: odd steps meet every hour of
        // the day and both sides of each change.
        for (std::int64_t utc = -2177452800; utc < 2208988800; utc += 7 * 3600 + 13 * 60) {
            Platform::LocalReading reading;
            ASSERT_TRUE(Platform::utcToLocal(utc, reading));
            const struct tm expected = timezoneLibraryLocal(utc);
            ASSERT_EQ(reading.fields.year, expected.tm_year + 1900) << utc;
            ASSERT_EQ(reading.fields.month, expected.tm_mon + 1) << utc;
            ASSERT_EQ(reading.fields.day, expected.tm_mday) << utc;
            ASSERT_EQ(reading.fields.hour, expected.tm_hour) << utc;
            ASSERT_EQ(reading.fields.minute, expected.tm_min) << utc;
            ASSERT_EQ(reading.utcOffset, expected.tm_gmtoff) << utc;
            ASSERT_EQ(reading.daylightSaving, expected.tm_isdst > 0) << utc;
        }
    }
}

TEST_F(TimezoneTest, WallClockFieldsRoundTripOutsideChanges) {
    TIMEZONE_USE_OR_SKIP("America/New_York");
    for (std::int64_t utc : {-2177452800ll, 0ll, 1583650800ll, 1604210400ll, 4102444800ll}) {
        Platform::LocalReading reading;
        ASSERT_TRUE(Platform::utcToLocal(utc, reading));
        std::int64_t back = 0;
        ASSERT_TRUE(Platform::localToUtc(reading.fields, Platform::LocalKind::WallClock, back));
        // An autumn hour is shown twice; either instant is a correct answer for it.
        EXPECT_TRUE(back == utc || back == utc - 3600 || back == utc + 3600) << utc;
    }
}

TEST_F(TimezoneTest, GapsAndOverlapsResolveAsMktime) {
    TIMEZONE_USE_OR_SKIP("Europe/Berlin");
    struct Case {
        const char* label;
        int month, day, hour, minute;
    };
    const Case cases[] = {
        {"spring gap", 3, 29, 2, 30},
        {"autumn overlap", 10, 25, 2, 30},
        {"winter", 1, 15, 12, 0},
        {"summer", 7, 1, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Platform::CivilTime fields;
        fields.year = 2020;
        fields.month = c.month;
        fields.day = c.day;
        fields.hour = c.hour;
        fields.minute = c.minute;
        std::int64_t utc = 0;
        ASSERT_TRUE(Platform::localToUtc(fields, Platform::LocalKind::WallClock, utc));
        struct tm local {};
        local.tm_year = 120;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_isdst = -1;
        EXPECT_EQ(utc, static_cast<std::int64_t>(mktime(&local)));
    }
}

TEST_F(TimezoneTest, StandardTimeIgnoresSummerTime) {
    TIMEZONE_USE_OR_SKIP("Europe/Berlin");
    Platform::CivilTime noon;
    noon.year = 2020;
    noon.month = 7;
    noon.day = 1;
    noon.hour = 12;
    std::int64_t standard = 0;
    std::int64_t wall = 0;
    ASSERT_TRUE(Platform::localToUtc(noon, Platform::LocalKind::Standard, standard));
    ASSERT_TRUE(Platform::localToUtc(noon, Platform::LocalKind::WallClock, wall));
    EXPECT_EQ(standard, 1593604800 - 3600) << "12:00 CET is 11:00 UTC";
    EXPECT_EQ(wall, 1593604800 - 7200) << "12:00 CEST is 10:00 UTC";

    noon.month = 1;
    noon.day = 15;
    ASSERT_TRUE(Platform::localToUtc(noon, Platform::LocalKind::Standard, standard));
    ASSERT_TRUE(Platform::localToUtc(noon, Platform::LocalKind::WallClock, wall));
    EXPECT_EQ(standard, wall);
}

TEST_F(TimezoneTest, OutOfRangeFailsWithoutTouchingTheResult) {
    TIMEZONE_USE_OR_SKIP("UTC");
    Platform::CivilTime far;
    far.year = 5000000000000ll;
    std::int64_t utc = 42;
    EXPECT_FALSE(Platform::localToUtc(far, Platform::LocalKind::WallClock, utc));
    EXPECT_EQ(utc, 42);

    Platform::LocalReading reading;
    reading.fields.hour = 7;
    EXPECT_FALSE(Platform::utcToLocal(INT64_MAX, reading));
    EXPECT_EQ(reading.fields.hour, 7);

    // One second before 1970 is a real instant, not mktime's error value.
    Platform::CivilTime last;
    last.year = 1969;
    last.month = 12;
    last.day = 31;
    last.hour = 23;
    last.minute = 59;
    last.second = 59;
    ASSERT_TRUE(Platform::localToUtc(last, Platform::LocalKind::WallClock, utc));
    EXPECT_EQ(utc, -1);
}

TEST_F(TimezoneTest, FollowsAChangeOfTz) {
    TIMEZONE_USE_OR_SKIP("America/New_York");
    Platform::LocalReading newYork;
    ASSERT_TRUE(Platform::utcToLocal(0, newYork));
    TIMEZONE_USE_OR_SKIP("Asia/Tokyo");
    Platform::LocalReading tokyo;
    ASSERT_TRUE(Platform::utcToLocal(0, tokyo));
    EXPECT_EQ(newYork.utcOffset, -5 * 3600);
    EXPECT_EQ(tokyo.utcOffset, 9 * 3600);
}

}  // namespace
