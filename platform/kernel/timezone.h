#pragma once
// Local time through the system's time zone rules (TZ, else /etc/localtime), with the
// zone's whole history: offsets and daylight-saving changes as the C library knows
// them. Instants are Unix seconds (since 1970-01-01 00:00 UTC), 64-bit, so dates far
// before 1970 and after 2038 convert as well.
//
// Threading: safe from any thread. Every call re-reads TZ (tzset), so a change of the
// environment takes effect with the next call; changing the environment while another
// thread converts is the caller's race, as with the C library itself.

#include <cstdint>

namespace Platform {

// Calendar fields of a moment, Gregorian calendar. Fields out of their usual range
// (hour 25, minute -10) are normalised by localToUtc the way the C library does.
struct CivilTime {
    std::int64_t year = 1970;
    std::int32_t month = 1;  // 1 to 12
    std::int32_t day = 1;    // 1 to 31
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
};

// What a wall clock in the system's zone shows at an instant.
struct LocalReading {
    CivilTime fields;
    std::int32_t utcOffset = 0;   // seconds east of Greenwich: local = UTC + offset
    bool daylightSaving = false;  // the zone's rules put the instant in summer time
};

// The local wall clock at a universal instant. False when the system cannot convert it
// (a year outside what the C library holds); `reading` is then unchanged.
bool utcToLocal(std::int64_t utcSeconds, LocalReading& reading) noexcept;

enum class LocalKind {
    // As a wall clock shows them. A time skipped by a spring change or shown twice by an
    // autumn change is resolved as the C library's mktime resolves it.
    WallClock,
    // As the zone's standard time of that date, whether or not summer time is in force.
    Standard,
};

// The universal instant of local fields. False when the fields lie outside what the C
// library can convert; `utcSeconds` is then unchanged.
bool localToUtc(const CivilTime& fields, LocalKind kind, std::int64_t& utcSeconds) noexcept;

}  // namespace Platform
