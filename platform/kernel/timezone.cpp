#include "platform/kernel/timezone.h"

#include <climits>
#include <ctime>
#include <limits>

namespace Platform {

bool utcToLocal(std::int64_t utcSeconds, LocalReading& reading) noexcept {
    if (utcSeconds < std::numeric_limits<time_t>::min() ||
        utcSeconds > std::numeric_limits<time_t>::max()) {
        return false;
    }
    // localtime_r need not look at TZ again by itself; tzset makes it.
    tzset();
    const time_t instant = static_cast<time_t>(utcSeconds);
    struct tm local {};
    if (!localtime_r(&instant, &local)) return false;
    reading.fields.year = static_cast<std::int64_t>(local.tm_year) + 1900;
    reading.fields.month = local.tm_mon + 1;
    reading.fields.day = local.tm_mday;
    reading.fields.hour = local.tm_hour;
    reading.fields.minute = local.tm_min;
    reading.fields.second = local.tm_sec;
    reading.utcOffset = static_cast<std::int32_t>(local.tm_gmtoff);
    reading.daylightSaving = local.tm_isdst > 0;
    return true;
}

bool localToUtc(const CivilTime& fields, LocalKind kind, std::int64_t& utcSeconds) noexcept {
    const std::int64_t tmYear = fields.year - 1900;
    if (tmYear < INT_MIN || tmYear > INT_MAX) return false;
    struct tm local {};
    local.tm_year = static_cast<int>(tmYear);
    local.tm_mon = fields.month - 1;
    local.tm_mday = fields.day;
    local.tm_hour = fields.hour;
    local.tm_min = fields.minute;
    local.tm_sec = fields.second;
    // 0 asks mktime to read the fields as standard time even inside summer time.
    local.tm_isdst = kind == LocalKind::Standard ? 0 : -1;
    // mktime answers -1 both for failure and for one second before 1970; it sets the
    // weekday only on success.
    local.tm_wday = -1;
    tzset();
    const time_t instant = mktime(&local);
    if (local.tm_wday == -1) return false;
    utcSeconds = static_cast<std::int64_t>(instant);
    return true;
}

}  // namespace Platform
