#include "frame/source/base/cmtime.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/ulanguage.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "platform/kernel/timezone.h"

namespace Krelthorn {

const TUID ITime::iid = KRELTHORN_UID(0x4C2FA131, 0x3BFB4E3E, 0xBFE284C5, 0x29C65CC5);

}  // namespace Krelthorn

CM_DEFINE_CLASS(CmTime, CmObject);

namespace {

// Plug-ins ask the host for a time of 0 seconds through Krelthorn::ITime::iid.
Krelthorn::FUnknown* cmtimeCreateInterface() {
    auto* object = new (std::nothrow) CmTime;
    return object ? static_cast<Krelthorn::ITime*>(object) : nullptr;
}

void cmtimeRegisterCreateFunction() {
    registerCreateFunction(Krelthorn::ITime::iid, &cmtimeCreateInterface);
}

const FClassRegistrar cmtimeRegistrar(cmtimeRegisterCreateFunction);

constexpr Krelthorn::int64 cmtimeSecondsPerDay = 86400;
constexpr Krelthorn::int64 cmtimeLastValue = 0xFFFFFFFFll;

Krelthorn::uint32 cmtimeSaturate(Krelthorn::int64 secondsSince1901) {
    if (secondsSince1901 < 0) return 0;
    if (secondsSince1901 > cmtimeLastValue) return static_cast<Krelthorn::uint32>(cmtimeLastValue);
    return static_cast<Krelthorn::uint32>(secondsSince1901);
}

Krelthorn::int64 cmtimeNowUtcSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Krelthorn::int64 cmtimeFloorDiv(Krelthorn::int64 a, Krelthorn::int64 b) {
    const Krelthorn::int64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Seconds since 1901 of local fields on a date; far below 0 for a date without
// calendar fields (they all lie long before 1901).
Krelthorn::int64 cmtimeFromLocalFields(const CmDate& date, Krelthorn::int32 hours,
                                       Krelthorn::int32 minutes, Krelthorn::int32 seconds,
                                       Platform::LocalKind kind) {
    if (date.getDayNumber() < CmDate::kFirstCalendarDay) {
        return -cmtimeLastValue;
    }
    Platform::CivilTime fields;
    Krelthorn::int32 month = 0;
    Krelthorn::int32 day = 0;
    Krelthorn::int32 year = 0;
    date.toMDY(month, day, year);
    fields.year = year;
    fields.month = month;
    fields.day = day;
    fields.hour = hours;
    fields.minute = minutes;
    fields.second = seconds;
    Krelthorn::int64 utc = 0;
    if (Platform::localToUtc(fields, kind, utc)) return utc - CmTime::kUnixSecondsAt1901;
    // Beyond what the system converts: read the fields as universal time, which is
    // still far enough outside the scale to saturate the right way.
    return (static_cast<Krelthorn::int64>(date.getDayNumber()) - CmDate::kDayNumber1901) *
               cmtimeSecondsPerDay +
           static_cast<Krelthorn::int64>(hours) * 3600 +
           static_cast<Krelthorn::int64>(minutes) * 60 + seconds;
}

// A local time of day: that clock time on 1 January 1901, or a day later where it
// would fall before the scale's start.
Krelthorn::uint32 cmtimeTimeOfDay(Krelthorn::int32 hours, Krelthorn::int32 minutes,
                                  Krelthorn::int32 seconds) {
    Krelthorn::int64 value = cmtimeFromLocalFields(CmDate(CmDate::kDayNumber1901), hours, minutes,
                                                   seconds, Platform::LocalKind::WallClock);
    if (value < 0 && value >= -cmtimeSecondsPerDay) value += cmtimeSecondsPerDay;
    return cmtimeSaturate(value);
}

// The local reading of a value; without a system answer the value's own fields as
// universal time.
Platform::LocalReading cmtimeLocalReading(Krelthorn::uint32 value) {
    Platform::LocalReading reading;
    const Krelthorn::int64 unix = static_cast<Krelthorn::int64>(value) + CmTime::kUnixSecondsAt1901;
    if (!Platform::utcToLocal(unix, reading)) {
        reading = Platform::LocalReading();
        const Krelthorn::int64 ofDay = static_cast<Krelthorn::int64>(value) % cmtimeSecondsPerDay;
        reading.fields.hour = static_cast<Krelthorn::int32>(ofDay / 3600);
        reading.fields.minute = static_cast<Krelthorn::int32>(ofDay / 60 % 60);
        reading.fields.second = static_cast<Krelthorn::int32>(ofDay % 60);
    }
    return reading;
}

// The pattern without its seconds and the separator in front of them:
// "h:mm:ss tt" becomes "h:mm tt".
void cmtimeWithoutSeconds(const char* pattern, char* out, std::size_t capacity) {
    std::snprintf(out, capacity, "%s", pattern);
    char* seconds = std::strchr(out, 's');
    if (!seconds) return;
    char* cut = seconds;
    while (cut > out && cut[-1] != 'm')
        --cut;
    char* rest = seconds;
    while (*rest == 's')
        ++rest;
    std::memmove(cut, rest, std::strlen(rest) + 1);
}

bool cmtimeAppendUnit(Krelthorn::String& text, Krelthorn::uint32 count, const char* one,
                      const char* many) {
    char part[48];
    std::snprintf(part, sizeof part, "%u %s", count, count == 1 ? one : many);
    return text.appendChars(part);
}

}  // namespace

void formatDuration(Krelthorn::String& text, Krelthorn::uint32 seconds, bool omitSeconds) {
    Krelthorn::String out;
    if (seconds <= 60) {
        cmtimeAppendUnit(out, seconds, "second", "seconds");
    } else {
        const Krelthorn::uint32 hours = seconds / 3600;
        const Krelthorn::uint32 minutes = seconds % 3600 / 60;
        const Krelthorn::uint32 rest = seconds % 60;
        const bool withSeconds = rest != 0 && !(omitSeconds && hours != 0);
        if (hours) cmtimeAppendUnit(out, hours, "hour", "hours");
        if (minutes) {
            if (out.length()) out.appendChars(", ");
            cmtimeAppendUnit(out, minutes, "minute", "minutes");
        }
        if (withSeconds) {
            if (out.length()) out.appendChars(", ");
            cmtimeAppendUnit(out, rest, "second", "seconds");
        }
    }
    text.adopt(out);
}

CmTime::CmTime(Krelthorn::int32 hours, Krelthorn::int32 minutes, Krelthorn::int32 secs)
    : seconds(cmtimeTimeOfDay(hours, minutes, secs)) {}

CmTime::CmTime(const CmDate& date, Krelthorn::int32 hours, Krelthorn::int32 minutes,
               Krelthorn::int32 secs)
    : seconds(cmtimeSaturate(
          cmtimeFromLocalFields(date, hours, minutes, secs, Platform::LocalKind::Standard))) {}

CmTime::CmTime(const CmDate& date, const CmTime& timeOfDay) {
    const Platform::LocalReading reading = cmtimeLocalReading(timeOfDay.seconds);
    seconds = cmtimeSaturate(cmtimeFromLocalFields(date, reading.fields.hour, reading.fields.minute,
                                                   reading.fields.second,
                                                   Platform::LocalKind::WallClock));
}

CmTime CmTime::fromLocal(const CmDate& date, Krelthorn::int32 hours, Krelthorn::int32 minutes,
                         Krelthorn::int32 secs) {
    return fromSeconds(cmtimeSaturate(
        cmtimeFromLocalFields(date, hours, minutes, secs, Platform::LocalKind::WallClock)));
}

CmTime CmTime::fromSeconds(Krelthorn::uint32 value) noexcept {
    CmTime time;
    time.seconds = value;
    return time;
}

Krelthorn::int32 CmTime::hour() const noexcept {
    return static_cast<Krelthorn::int32>(seconds % 86400 / 3600);
}

Krelthorn::int32 CmTime::minute() const noexcept {
    return static_cast<Krelthorn::int32>(seconds % 3600 / 60);
}

Krelthorn::int32 CmTime::second() const noexcept {
    return static_cast<Krelthorn::int32>(seconds % 60);
}

CmTime CmTime::toLocal() const {
    const Platform::LocalReading reading = cmtimeLocalReading(seconds);
    return fromSeconds(cmtimeSaturate(static_cast<Krelthorn::int64>(seconds) + reading.utcOffset));
}

Krelthorn::int32 CmTime::localHour() const { return cmtimeLocalReading(seconds).fields.hour; }

Krelthorn::int32 CmTime::localMinute() const { return cmtimeLocalReading(seconds).fields.minute; }

CmDate CmTime::localDate() const {
    const Platform::LocalReading reading = cmtimeLocalReading(seconds);
    const Krelthorn::int64 local = static_cast<Krelthorn::int64>(seconds) + reading.utcOffset;
    return CmDate(static_cast<Krelthorn::uint32>(cmtimeFloorDiv(local, cmtimeSecondsPerDay) +
                                                 CmDate::kDayNumber1901));
}

bool CmTime::isDaylightSaving() const { return cmtimeLocalReading(seconds).daylightSaving; }

bool CmTime::parse(const char* text) {
    CmDateTimeFields fields;
    const Krelthorn::uint16 language = getLanguageId(getUiLanguageIndex(getLanguageSettings()));
    if (!cmReadDateTimeText(text, language, fields)) return false;
    if (!fields.hasDate) {
        seconds = cmtimeTimeOfDay(fields.hour, fields.minute, fields.second);
        return true;
    }
    const CmDate date(CmDate::dayNumberFromDMY(fields.day, fields.month, fields.year));
    const Krelthorn::int64 value = cmtimeFromLocalFields(
        date, fields.hour, fields.minute, fields.second, Platform::LocalKind::WallClock);
    if (value < 0 || value > cmtimeLastValue) return false;
    seconds = static_cast<Krelthorn::uint32>(value);
    return true;
}

bool CmTime::format(Krelthorn::String& text, bool withSeconds) const {
    const UDateWording& wording =
        getDateWording(getLanguageId(getUiLanguageIndex(getLanguageSettings())));
    char pattern[64];
    if (withSeconds) {
        std::snprintf(pattern, sizeof pattern, "%s", wording.time);
    } else {
        cmtimeWithoutSeconds(wording.time, pattern, sizeof pattern);
    }
    const Platform::LocalReading reading = cmtimeLocalReading(seconds);
    CmDateTimeFields fields;
    fields.hasTime = true;
    fields.hour = reading.fields.hour;
    fields.minute = reading.fields.minute;
    fields.second = reading.fields.second;
    if (!cmFormatDateTimeText(text, pattern, wording, fields)) {
        Krelthorn::String empty;
        text.adopt(empty);
    }
    return true;
}

void CmTime::durationText(Krelthorn::String& text, bool omitSeconds) const {
    formatDuration(text, seconds, omitSeconds);
}

void CmTime::appendDurationText(Krelthorn::String& text, bool omitSeconds) const {
    Krelthorn::String duration;
    formatDuration(duration, seconds, omitSeconds);
    text.append(duration);
}

CmTime CmTime::beginDaylightSaving(Krelthorn::int32 year) {
    CmDate day;
    if (year == 1974) {
        day = CmDate(6, 1, 1974);
    } else if (year == 1975) {
        day = CmDate(23, 2, 1975);
    } else if (year <= 1986) {
        day = CmDate(30, 4, year).previousWeekday(7);
    } else {
        day = CmDate(31, 3, year).previousWeekday(7).plusDays(7);
    }
    return CmTime(day, 2, 0, 0);
}

CmTime CmTime::endDaylightSaving(Krelthorn::int32 year) {
    return CmTime(CmDate(31, 10, year).previousWeekday(7), 1, 0, 0);
}

Krelthorn::tresult CmTime::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::ITime::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::ITime*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

bool CmTime::isEqual(const CmObject* other) const {
    if (other && other->isA("CmTime")) {
        return static_cast<const CmTime*>(other)->seconds == seconds;
    }
    return CmObject::isEqual(other);
}

std::int32_t CmTime::compare(const CmObject* other) const {
    if (other && other->isA("CmTime")) {
        const Krelthorn::uint32 theirs = static_cast<const CmTime*>(other)->seconds;
        return seconds < theirs ? -1 : (seconds > theirs ? 1 : 0);
    }
    return CmObject::compare(other);
}

std::uint32_t CmTime::hash(std::uint32_t modulus) const {
    return modulus == 0 ? 0 : seconds % modulus;
}

Krelthorn::tresult CmTime::getHour(Krelthorn::int32* hourOut) {
    if (!hourOut) return Krelthorn::kInvalidArgument;
    *hourOut = localHour();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult CmTime::getMinute(Krelthorn::int32* minuteOut) {
    if (!minuteOut) return Krelthorn::kInvalidArgument;
    *minuteOut = localMinute();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult CmTime::getSecond(Krelthorn::int32* secondOut) {
    if (!secondOut) return Krelthorn::kInvalidArgument;
    *secondOut = cmtimeLocalReading(seconds).fields.second;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult CmTime::setNow() {
    Platform::LocalReading now;
    if (Platform::utcToLocal(cmtimeNowUtcSeconds(), now)) {
        seconds = cmtimeTimeOfDay(now.fields.hour, now.fields.minute, now.fields.second);
    }
    return Krelthorn::kResultOk;
}

Krelthorn::tresult CmTime::getDate(Krelthorn::FUnknown* date) {
    CmObject* object = objectFromUnknown(date, "CmDate");
    if (!object) return Krelthorn::kInvalidArgument;
    static_cast<CmDate*>(object)->setDayNumber(localDate().getDayNumber());
    return Krelthorn::kResultOk;
}

bool CmTime::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    Krelthorn::uint32 value = 0;
    if (!stream || !stream->readUInt32(value)) return false;
    seconds = value;
    return archive.getError() == kArchiveOk;
}

bool CmTime::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && stream->writeUInt32(seconds) && archive.getError() == kArchiveOk;
}
