#include "frame/source/base/cmdate.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/ulanguage.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "platform/kernel/timezone.h"
#include "platform/text/codepage.h"

namespace Krelthorn {

const TUID IDate::iid = KRELTHORN_UID(0x4004BD88, 0x90674F58, 0x847DE119, 0x1A1FFAF4);

}  // namespace Krelthorn

CM_DEFINE_CLASS(CmDate, CmObject);

namespace {

// Plug-ins ask the host for the empty date through Krelthorn::IDate::iid.
Krelthorn::FUnknown* cmdateCreateInterface() {
    auto* object = new (std::nothrow) CmDate;
    return object ? static_cast<Krelthorn::IDate*>(object) : nullptr;
}

void cmdateRegisterCreateFunction() {
    registerCreateFunction(Krelthorn::IDate::iid, &cmdateCreateInterface);
}

const FClassRegistrar cmdateRegistrar(cmdateRegisterCreateFunction);

constexpr Krelthorn::int64 cmdateLastDayNumber = 0xFFFFFFFFll;

const char* const cmdateWeekdayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                           "Friday", "Saturday", "Sunday"};
const char* const cmdateMonthNames[12] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
const Krelthorn::int32 cmdateMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const Krelthorn::int32 cmdateMonthStarts[12] = {1,   32,  60,  91,  121, 152,
                                                182, 213, 244, 274, 305, 335};

bool cmdateIsLeap(Krelthorn::int64 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

Krelthorn::int32 cmdateMonthLength(Krelthorn::int32 month, Krelthorn::int64 year) {
    if (month < 1 || month > 12) return 0;
    return cmdateMonthLengths[month - 1] + (month == 2 && cmdateIsLeap(year) ? 1 : 0);
}

// The day number of a Gregorian date, without any checks; valid for dates from
// 1 March of year 0 on (the shifted year must not be negative).
Krelthorn::int64 cmdateJulianDay(Krelthorn::int64 day, Krelthorn::int64 month,
                                 Krelthorn::int64 year) {
    if (month <= 2) {
        year -= 1;
        month += 9;
    } else {
        month -= 3;
    }
    return day + ((year / 100) * 146097) / 4 + (153 * month + 2) / 5 + ((year % 100) * 1461) / 4 +
           1721119;
}

// The day number of an existing date at or after 1 March of year 0 that fits in 32
// bits, else 0 (the empty date). No two-digit rule here.
Krelthorn::uint32 cmdateCheckedDayNumber(Krelthorn::int64 day, Krelthorn::int32 month,
                                         Krelthorn::int64 year) {
    if (year < 0 || day < 1 || day > cmdateMonthLength(month, year)) return 0;
    if (year == 0 && month <= 2) return 0;
    const Krelthorn::int64 number = cmdateJulianDay(day, month, year);
    return number <= cmdateLastDayNumber ? static_cast<Krelthorn::uint32>(number) : 0;
}

// The day number of 0 January (31 December of the year before), from 1 March so the
// formula never sees a negative year.
Krelthorn::int64 cmdateZeroJanuary(Krelthorn::int64 year) {
    return cmdateJulianDay(1, 3, year) - (60 + (cmdateIsLeap(year) ? 1 : 0));
}

Krelthorn::int32 cmdateTwoDigitYear(Krelthorn::int32 year) {
    return year >= 0 && year < 100 ? year + 1900 : year;
}

struct CmdateCivil {
    Krelthorn::int32 day = 0;
    Krelthorn::int32 month = 0;
    Krelthorn::int32 year = 0;
};

// Day, month and year of a day number (64-bit, so every 32-bit day number converts);
// false below 1 March of year 0.
bool cmdateCivilOf(Krelthorn::uint32 dayNumber, CmdateCivil& civil) {
    if (dayNumber < CmDate::kFirstCalendarDay) return false;
    Krelthorn::int64 a = 4 * static_cast<Krelthorn::int64>(dayNumber) - 6884476;
    const Krelthorn::int64 century = (a - 1) / 146097;
    a = a - 146097 * century - 1;
    a -= a % 4;
    const Krelthorn::int64 yearInCentury = (a + 3) / 1461;
    const Krelthorn::int64 f = 5 * ((a + 3 - 1461 * yearInCentury + 4) / 4);
    const Krelthorn::int64 monthIndex = (f - 3) / 153;
    civil.day = static_cast<Krelthorn::int32>(((f - 3) % 153 + 5) / 5);
    Krelthorn::int64 year = 100 * century + yearInCentury;
    if (monthIndex < 10) {
        civil.month = static_cast<Krelthorn::int32>(monthIndex + 3);
    } else {
        civil.month = static_cast<Krelthorn::int32>(monthIndex - 9);
        year += 1;
    }
    civil.year = static_cast<Krelthorn::int32>(year);
    return true;
}

// Compares a text with an upper-case ASCII name, turning only a to z to upper case.
bool cmdateNameMatches(const char* text, const char* upperName) {
    for (; *upperName; ++text, ++upperName) {
        char c = *text;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *upperName) return false;
    }
    return *text == '\0';
}

const char* const cmdateWeekdaysUpper[7] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                            "FRIDAY", "SATURDAY", "SUNDAY"};
const char* const cmdateMonthsUpper[12] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                           "MAY",       "JUNE",     "JULY",     "AUGUST",
                                           "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};

Krelthorn::int64 cmdateNowUtcSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Today's local date; the instant 1 when the clock cannot be read as local time.
bool cmdateLocalToday(CmdateCivil& civil) {
    Platform::LocalReading reading;
    if (!Platform::utcToLocal(cmdateNowUtcSeconds(), reading) &&
        !Platform::utcToLocal(1, reading)) {
        return false;
    }
    civil.day = reading.fields.day;
    civil.month = reading.fields.month;
    civil.year = static_cast<Krelthorn::int32>(reading.fields.year);
    return true;
}

// ---- Reading date and time texts ----

enum class CmdateTokenKind { Number, Word, DateSeparator, TimeSeparator };

struct CmdateToken {
    CmdateTokenKind kind = CmdateTokenKind::Word;
    Krelthorn::int32 value = 0;   // numbers
    Krelthorn::int32 digits = 0;  // numbers
    const char* start = nullptr;
    Krelthorn::int32 length = 0;
};

constexpr Krelthorn::int32 cmdateMaxTextLength = 99;
constexpr Krelthorn::int32 cmdateMaxTokens = 64;

// Case-insensitive comparison of a run of the code page with a zero-terminated name;
// with `prefixOnly` the run may be the name's first letters.
bool cmdateRunMatches(const char* run, Krelthorn::int32 length, const char* name, bool prefixOnly) {
    Krelthorn::int32 i = 0;
    for (; i < length; ++i) {
        if (name[i] == '\0') return false;
        if (Platform::toUpperAnsi(run[i]) != Platform::toUpperAnsi(name[i])) return false;
    }
    return prefixOnly || name[i] == '\0';
}

// Month 1 to 12 of a word: the full name or its first three letters, in the language or
// in English; 0 for another word.
Krelthorn::int32 cmdateMonthOfWord(const CmdateToken& word, const UDateWording& wording) {
    const UDateWording* sources[2] = {&wording, &getEnglishDateWording()};
    for (const UDateWording* source : sources) {
        for (Krelthorn::int32 m = 0; m < 12; ++m) {
            const char* name = source->monthNames[m];
            if (cmdateRunMatches(word.start, word.length, name, false) ||
                (word.length == 3 && cmdateRunMatches(word.start, 3, name, true))) {
                return m + 1;
            }
        }
    }
    return 0;
}

bool cmdateIsWeekdayWord(const CmdateToken& word, const UDateWording& wording) {
    const UDateWording* sources[2] = {&wording, &getEnglishDateWording()};
    for (const UDateWording* source : sources) {
        for (const char* name : source->weekdayNames) {
            if (cmdateRunMatches(word.start, word.length, name, false) ||
                (word.length == 3 && cmdateRunMatches(word.start, 3, name, true))) {
                return true;
            }
        }
    }
    return false;
}

// Words the language writes between the numbers of its long date (Spanish "de"): the
// quoted literals of the pattern.
bool cmdateIsFillerWord(const CmdateToken& word, const UDateWording& wording) {
    const char* p = wording.longDate;
    bool quoted = false;
    while (*p) {
        if (*p == '\'') {
            quoted = !quoted;
            ++p;
            continue;
        }
        if (quoted && Platform::isLetterAnsi(*p)) {
            const char* begin = p;
            while (*p && *p != '\'' && Platform::isLetterAnsi(*p))
                ++p;
            const Krelthorn::int32 length = static_cast<Krelthorn::int32>(p - begin);
            if (length == word.length) {
                bool same = true;
                for (Krelthorn::int32 i = 0; i < length && same; ++i)
                    same = Platform::toUpperAnsi(begin[i]) == Platform::toUpperAnsi(word.start[i]);
                if (same) return true;
            }
            continue;
        }
        ++p;
    }
    return false;
}

// 1 for AM, 2 for PM, 0 for another word.
Krelthorn::int32 cmdateDesignatorOf(const CmdateToken& word, const UDateWording& wording) {
    const char* am[2] = {wording.amDesignator, "AM"};
    const char* pm[2] = {wording.pmDesignator, "PM"};
    for (Krelthorn::int32 i = 0; i < 2; ++i) {
        if (*am[i] && cmdateRunMatches(word.start, word.length, am[i], false)) return 1;
        if (*pm[i] && cmdateRunMatches(word.start, word.length, pm[i], false)) return 2;
    }
    return 0;
}

bool cmdateTokenize(const char* text, CmdateToken* tokens, Krelthorn::int32& count) {
    count = 0;
    const char* p = text;
    while (*p) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == ',') {
            ++p;
            continue;
        }
        if (count == cmdateMaxTokens) return false;
        CmdateToken& token = tokens[count];
        token.start = p;
        if (Platform::isDigitAnsi(c)) {
            token.kind = CmdateTokenKind::Number;
            token.value = 0;
            token.digits = 0;
            while (Platform::isDigitAnsi(*p)) {
                // Nine digits always fit; a longer number is no date or time part.
                if (++token.digits > 9) return false;
                token.value = token.value * 10 + (*p - '0');
                ++p;
            }
        } else if (Platform::isLetterAnsi(c)) {
            token.kind = CmdateTokenKind::Word;
            while (Platform::isLetterAnsi(*p))
                ++p;
        } else if (c == '/' || c == '-' || c == '.') {
            token.kind = CmdateTokenKind::DateSeparator;
            ++p;
        } else if (c == ':') {
            token.kind = CmdateTokenKind::TimeSeparator;
            ++p;
        } else {
            return false;
        }
        token.length = static_cast<Krelthorn::int32>(p - token.start);
        ++count;
    }
    return true;
}

bool cmdateIsYearLike(const CmdateToken& number) { return number.digits >= 3 || number.value > 31; }

// Two-digit years as the system places them: 00-29 in this century's first part.
Krelthorn::int32 cmdatePlaceYear(const CmdateToken& number) {
    if (number.digits > 2) return number.value;
    return number.value < 30 ? 2000 + number.value : 1900 + number.value;
}

bool cmdateCurrentYear(Krelthorn::int32& year) {
    CmdateCivil today;
    if (!cmdateLocalToday(today)) return false;
    year = today.year;
    return true;
}

// Places up to three numbers and an optional month name as day, month and year.
bool cmdateAssignDate(const CmdateToken* numbers, Krelthorn::int32 count,
                      Krelthorn::int32 monthFromName, const UDateWording& wording,
                      CmDateTimeFields& fields) {
    Krelthorn::int32 day = 0;
    Krelthorn::int32 month = 0;
    Krelthorn::int32 year = 0;
    if (monthFromName) {
        month = monthFromName;
        if (count == 1) {
            if (cmdateIsYearLike(numbers[0])) {
                day = 1;
                year = cmdatePlaceYear(numbers[0]);
            } else {
                day = numbers[0].value;
                if (!cmdateCurrentYear(year)) return false;
            }
        } else if (count == 2) {
            const bool yearFirst = cmdateIsYearLike(numbers[0]);
            day = numbers[yearFirst ? 1 : 0].value;
            year = cmdatePlaceYear(numbers[yearFirst ? 0 : 1]);
        } else {
            return false;
        }
    } else if (count == 3) {
        const char* order = cmdateIsYearLike(numbers[0]) ? "YMD" : wording.numericOrder;
        for (Krelthorn::int32 i = 0; i < 3; ++i) {
            switch (order[i]) {
                case 'D':
                    day = numbers[i].value;
                    break;
                case 'M':
                    month = numbers[i].value;
                    break;
                default:
                    year = cmdatePlaceYear(numbers[i]);
                    break;
            }
        }
    } else if (count == 2) {
        if (cmdateIsYearLike(numbers[0]) || cmdateIsYearLike(numbers[1])) {
            // A month of a year: its first day.
            const bool yearFirst = cmdateIsYearLike(numbers[0]);
            day = 1;
            month = numbers[yearFirst ? 1 : 0].value;
            year = cmdatePlaceYear(numbers[yearFirst ? 0 : 1]);
        } else {
            const bool dayFirst = wording.numericOrder[0] == 'D';
            day = numbers[dayFirst ? 0 : 1].value;
            month = numbers[dayFirst ? 1 : 0].value;
            if (!cmdateCurrentYear(year)) return false;
        }
    } else {
        return false;
    }
    if (year < 1 || cmdateMonthLength(month, year) == 0 || day < 1 ||
        day > cmdateMonthLength(month, year)) {
        return false;
    }
    fields.hasDate = true;
    fields.day = day;
    fields.month = month;
    fields.year = year;
    return true;
}

// ---- Writing date and time texts ----

bool cmdateAppendNumber(Krelthorn::String& out, Krelthorn::int64 value,
                        Krelthorn::int32 minDigits) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", static_cast<int>(minDigits),
                  static_cast<long long>(value));
    return out.appendChars(digits);
}

}  // namespace

bool cmReadDateTimeText(const char* text, Krelthorn::uint16 primaryId, CmDateTimeFields& fields) {
    if (!text || !*text || std::strlen(text) > cmdateMaxTextLength) return false;
    CmdateToken tokens[cmdateMaxTokens];
    Krelthorn::int32 count = 0;
    if (!cmdateTokenize(text, tokens, count) || count == 0) return false;

    const UDateWording& wording = getDateWording(primaryId);
    CmDateTimeFields result;
    CmdateToken dateNumbers[3];
    Krelthorn::int32 dateNumberCount = 0;
    Krelthorn::int32 monthFromName = 0;

    for (Krelthorn::int32 i = 0; i < count; ++i) {
        const CmdateToken& token = tokens[i];
        if (token.kind == CmdateTokenKind::Number) {
            const bool timeFollows =
                i + 1 < count && (tokens[i + 1].kind == CmdateTokenKind::TimeSeparator ||
                                  (tokens[i + 1].kind == CmdateTokenKind::Word &&
                                   cmdateDesignatorOf(tokens[i + 1], wording) != 0));
            if (!timeFollows) {
                if (dateNumberCount == 3) return false;
                dateNumbers[dateNumberCount++] = token;
                continue;
            }
            // A time: h, h:mm or h:mm:ss, then perhaps AM or PM.
            if (result.hasTime) return false;
            Krelthorn::int32 parts[3] = {token.value, 0, 0};
            Krelthorn::int32 partCount = 1;
            while (partCount < 3 && i + 2 < count &&
                   tokens[i + 1].kind == CmdateTokenKind::TimeSeparator &&
                   tokens[i + 2].kind == CmdateTokenKind::Number) {
                parts[partCount++] = tokens[i + 2].value;
                i += 2;
            }
            if (i + 1 < count && tokens[i + 1].kind == CmdateTokenKind::TimeSeparator) {
                return false;
            }
            Krelthorn::int32 designator = 0;
            if (i + 1 < count && tokens[i + 1].kind == CmdateTokenKind::Word) {
                designator = cmdateDesignatorOf(tokens[i + 1], wording);
                if (designator) ++i;
            }
            Krelthorn::int32 hour = parts[0];
            if (designator) {
                if (hour < 1 || hour > 12) return false;
                hour = hour % 12 + (designator == 2 ? 12 : 0);
            }
            if (hour > 23 || parts[1] > 59 || parts[2] > 59) return false;
            result.hasTime = true;
            result.hour = hour;
            result.minute = parts[1];
            result.second = parts[2];
        } else if (token.kind == CmdateTokenKind::Word) {
            if (const Krelthorn::int32 month = cmdateMonthOfWord(token, wording)) {
                if (monthFromName) return false;
                monthFromName = month;
            } else if (!cmdateIsWeekdayWord(token, wording) &&
                       !cmdateIsFillerWord(token, wording)) {
                return false;
            }
        } else if (token.kind == CmdateTokenKind::TimeSeparator) {
            return false;  // a colon that belongs to no time
        }
        // Date separators only part the numbers.
    }

    if (dateNumberCount > 0 || monthFromName) {
        if (!cmdateAssignDate(dateNumbers, dateNumberCount, monthFromName, wording, result)) {
            return false;
        }
    }
    if (!result.hasDate && !result.hasTime) return false;
    fields = result;
    return true;
}

bool cmFormatDateTimeText(Krelthorn::String& text, const char* pattern, const UDateWording& wording,
                          const CmDateTimeFields& fields) {
    Krelthorn::String out;
    bool ok = true;
    const char* p = pattern;
    while (*p && ok) {
        const char c = *p;
        if (c == '\'') {
            // Quoted text is written as it stands.
            const char* end = std::strchr(p + 1, '\'');
            const Krelthorn::int32 length =
                static_cast<Krelthorn::int32>(end ? end - (p + 1) : std::strlen(p + 1));
            if (length > 0) ok = out.appendChars(p + 1, length);
            p = end ? end + 1 : p + 1 + length;
            continue;
        }
        Krelthorn::int32 run = 1;
        while (p[run] == c)
            ++run;
        switch (c) {
            case 'd':
                if (run >= 3) {
                    const Krelthorn::int64 number =
                        cmdateJulianDay(fields.day, fields.month, fields.year);
                    ok = out.appendChars(wording.weekdayNames[number % 7]);
                } else {
                    ok = cmdateAppendNumber(out, fields.day, run);
                }
                break;
            case 'M':
                if (run >= 3 && fields.month >= 1 && fields.month <= 12) {
                    ok = out.appendChars(wording.monthNames[fields.month - 1]);
                } else {
                    ok = cmdateAppendNumber(out, fields.month, run >= 2 ? 2 : 1);
                }
                break;
            case 'y':
                ok = run <= 2 ? cmdateAppendNumber(out, fields.year % 100, 2)
                              : cmdateAppendNumber(out, fields.year, 4);
                break;
            case 'h':
                ok = cmdateAppendNumber(out, fields.hour % 12 == 0 ? 12 : fields.hour % 12,
                                        run >= 2 ? 2 : 1);
                break;
            case 'H':
                ok = cmdateAppendNumber(out, fields.hour, run >= 2 ? 2 : 1);
                break;
            case 'm':
                ok = cmdateAppendNumber(out, fields.minute, run >= 2 ? 2 : 1);
                break;
            case 's':
                ok = cmdateAppendNumber(out, fields.second, run >= 2 ? 2 : 1);
                break;
            case 't': {
                const char* designator =
                    fields.hour < 12 ? wording.amDesignator : wording.pmDesignator;
                if (*designator) ok = out.appendChars(designator);
                break;
            }
            default:
                ok = out.appendRepeated(c, run);
                break;
        }
        p += run;
    }
    if (!ok) return false;
    text.adopt(out);
    return true;
}

CmDate::CmDate(Krelthorn::int32 day, Krelthorn::int32 month, Krelthorn::int32 year) noexcept
    : dayNumber(dayNumberFromDMY(day, month, year)) {}

CmDate::CmDate(Krelthorn::int32 day, const char* name, Krelthorn::int32 year) noexcept
    : dayNumber(dayNumberFromDMY(day, monthFromName(name), year)) {}

CmDate CmDate::fromDayOfYear(Krelthorn::int32 dayOfYear, Krelthorn::int32 year) noexcept {
    Krelthorn::int64 number = 0;
    if (year == 0) {
        number = static_cast<Krelthorn::int64>(kDayNumber1901) + dayOfYear;
    } else if (year > 0) {
        const Krelthorn::int64 fullYear = year <= 100 ? 1900 + year : year;
        number = cmdateZeroJanuary(fullYear) + dayOfYear;
    }
    return CmDate(
        number > 0 && number <= cmdateLastDayNumber ? static_cast<Krelthorn::uint32>(number) : 0);
}

Krelthorn::uint32 CmDate::dayNumberFromDMY(Krelthorn::int32 day, Krelthorn::int32 month,
                                           Krelthorn::int32 year) noexcept {
    return cmdateCheckedDayNumber(day, month, cmdateTwoDigitYear(year));
}

bool CmDate::isLeapYear(Krelthorn::int32 year) noexcept { return cmdateIsLeap(year); }

Krelthorn::int32 CmDate::daysInMonth(Krelthorn::int32 month, Krelthorn::int32 year) noexcept {
    return cmdateMonthLength(month, year);
}

bool CmDate::isValidDay(Krelthorn::int32 day, Krelthorn::int32 month,
                        Krelthorn::int32 year) noexcept {
    return day >= 1 && day <= cmdateMonthLength(month, year);
}

const char* CmDate::weekdayName(Krelthorn::int32 weekday) noexcept {
    return weekday >= 1 && weekday <= 7 ? cmdateWeekdayNames[weekday - 1] : nullptr;
}

const char* CmDate::monthName(Krelthorn::int32 month) noexcept {
    return month >= 1 && month <= 12 ? cmdateMonthNames[month - 1] : nullptr;
}

Krelthorn::int32 CmDate::weekdayFromName(const char* text) noexcept {
    if (!text) return 0;
    for (Krelthorn::int32 i = 0; i < 7; ++i) {
        if (cmdateNameMatches(text, cmdateWeekdaysUpper[i])) return i + 1;
    }
    return 0;
}

Krelthorn::int32 CmDate::monthFromName(const char* text) noexcept {
    if (!text) return 0;
    for (Krelthorn::int32 i = 0; i < 12; ++i) {
        if (cmdateNameMatches(text, cmdateMonthsUpper[i])) return i + 1;
    }
    return 0;
}

Krelthorn::int32 CmDate::dayOfMonth() const noexcept {
    CmdateCivil civil;
    cmdateCivilOf(dayNumber, civil);
    return civil.day;
}

Krelthorn::int32 CmDate::month() const noexcept {
    CmdateCivil civil;
    cmdateCivilOf(dayNumber, civil);
    return civil.month;
}

Krelthorn::int32 CmDate::year() const noexcept {
    CmdateCivil civil;
    cmdateCivilOf(dayNumber, civil);
    return civil.year;
}

Krelthorn::int32 CmDate::toMDY(Krelthorn::int32& monthOut, Krelthorn::int32& dayOut,
                               Krelthorn::int32& yearOut) const noexcept {
    CmdateCivil civil;
    cmdateCivilOf(dayNumber, civil);
    monthOut = civil.month;
    dayOut = civil.day;
    yearOut = civil.year;
    return civil.month;
}

Krelthorn::int32 CmDate::dayOfYear() const noexcept {
    CmdateCivil civil;
    if (!cmdateCivilOf(dayNumber, civil)) return 0;
    return static_cast<Krelthorn::int32>(dayNumber - cmdateZeroJanuary(civil.year));
}

bool CmDate::isInLeapYear() const noexcept {
    CmdateCivil civil;
    return cmdateCivilOf(dayNumber, civil) && cmdateIsLeap(civil.year);
}

Krelthorn::int32 CmDate::weekday() const noexcept {
    return static_cast<Krelthorn::int32>(dayNumber % 7) + 1;
}

const char* CmDate::weekdayNameOfDate() const noexcept { return weekdayName(weekday()); }

const char* CmDate::monthNameOfDate() const noexcept { return monthName(month()); }

Krelthorn::int32 CmDate::firstDayOfMonth(Krelthorn::int32 monthNumber) const noexcept {
    if (monthNumber < 1 || monthNumber > 12) return 0;
    return cmdateMonthStarts[monthNumber - 1] + (monthNumber > 2 && isInLeapYear() ? 1 : 0);
}

Krelthorn::int32 CmDate::firstDayOfOwnMonth() const noexcept { return firstDayOfMonth(month()); }

CmDate CmDate::previousWeekday(Krelthorn::int32 weekdayNumber) const noexcept {
    if (weekdayNumber < 1 || weekdayNumber > 7) return CmDate();
    const Krelthorn::int32 remainder = static_cast<Krelthorn::int32>(dayNumber % 7);
    const Krelthorn::uint32 back =
        static_cast<Krelthorn::uint32>((remainder - weekdayNumber + 7) % 7 + 1);
    // Near day number 0 there is no earlier date to go to.
    return CmDate(dayNumber > back ? dayNumber - back : 0);
}

CmDate CmDate::previousWeekdayByName(const char* name) const noexcept {
    return previousWeekday(weekdayFromName(name));
}

CmDate CmDate::plusDays(Krelthorn::int32 days) const noexcept {
    const Krelthorn::int64 number = static_cast<Krelthorn::int64>(dayNumber) + days;
    return CmDate(
        number > 0 && number <= cmdateLastDayNumber ? static_cast<Krelthorn::uint32>(number) : 0);
}

CmDate CmDate::minusDate(const CmDate& other) const noexcept {
    return CmDate(dayNumber - other.dayNumber);
}

bool CmDate::setDay(Krelthorn::int32 day) noexcept {
    CmdateCivil civil;
    if (!cmdateCivilOf(dayNumber, civil)) return false;
    const Krelthorn::uint32 number = cmdateCheckedDayNumber(day, civil.month, civil.year);
    if (number == 0) return false;
    dayNumber = number;
    return true;
}

bool CmDate::setMonth(Krelthorn::int32 monthNumber) noexcept {
    CmdateCivil civil;
    if (!cmdateCivilOf(dayNumber, civil)) return false;
    const Krelthorn::uint32 number = cmdateCheckedDayNumber(civil.day, monthNumber, civil.year);
    if (number == 0) return false;
    dayNumber = number;
    return true;
}

bool CmDate::setYear(Krelthorn::int32 yearNumber) noexcept {
    CmdateCivil civil;
    if (!cmdateCivilOf(dayNumber, civil)) return false;
    const Krelthorn::uint32 number =
        cmdateCheckedDayNumber(civil.day, civil.month, cmdateTwoDigitYear(yearNumber));
    if (number == 0) return false;
    dayNumber = number;
    return true;
}

bool CmDate::parse(const char* text) {
    CmDateTimeFields fields;
    const Krelthorn::uint16 language = getLanguageId(getUiLanguageIndex(getLanguageSettings()));
    // A text that holds only a time names no date.
    if (!cmReadDateTimeText(text, language, fields) || !fields.hasDate) return false;
    const Krelthorn::uint32 number = dayNumberFromDMY(fields.day, fields.month, fields.year);
    if (number == 0) return false;
    dayNumber = number;
    return true;
}

bool CmDate::format(Krelthorn::String& text, Krelthorn::int32 style) const {
    CmdateCivil civil;
    if (!cmdateCivilOf(dayNumber, civil)) return false;
    const UDateWording& wording =
        getDateWording(getLanguageId(getUiLanguageIndex(getLanguageSettings())));
    const char* pattern = nullptr;
    switch (style) {
        case 0:
        case 3:
            pattern = wording.shortDate;
            break;
        case 1:
        case 2:
            pattern = wording.longDate;
            break;
        default:
            return false;
    }
    CmDateTimeFields fields;
    fields.hasDate = true;
    fields.day = civil.day;
    fields.month = civil.month;
    fields.year = civil.year;
    return cmFormatDateTimeText(text, pattern, wording, fields);
}

Krelthorn::tresult CmDate::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IDate::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IDate*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

bool CmDate::isEqual(const CmObject* other) const {
    if (other && other->isA("CmDate")) {
        return static_cast<const CmDate*>(other)->dayNumber == dayNumber;
    }
    return CmObject::isEqual(other);
}

std::int32_t CmDate::compare(const CmObject* other) const {
    if (other && other->isA("CmDate")) {
        const Krelthorn::uint32 theirs = static_cast<const CmDate*>(other)->dayNumber;
        return dayNumber < theirs ? -1 : (dayNumber > theirs ? 1 : 0);
    }
    return CmObject::compare(other);
}

std::uint32_t CmDate::hash(std::uint32_t modulus) const {
    return modulus == 0 ? 0 : dayNumber % modulus;
}

Krelthorn::tresult CmDate::getDay(Krelthorn::int32* day) {
    if (!day) return Krelthorn::kInvalidArgument;
    *day = dayOfMonth();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult CmDate::getMonth(Krelthorn::int32* monthOut) {
    if (!monthOut) return Krelthorn::kInvalidArgument;
    *monthOut = month();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult CmDate::getYear(Krelthorn::int32* yearOut) {
    if (!yearOut) return Krelthorn::kInvalidArgument;
    *yearOut = year();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult CmDate::setToday() {
    CmdateCivil today;
    if (cmdateLocalToday(today)) {
        dayNumber = cmdateCheckedDayNumber(today.day, today.month, today.year);
    }
    return Krelthorn::kResultOk;
}

Krelthorn::tresult CmDate::getText(Krelthorn::int32 style, char* text) {
    if (!text) return Krelthorn::kInvalidArgument;
    Krelthorn::String formatted;
    if (!format(formatted, style)) return Krelthorn::kResultFalse;
    const Krelthorn::int32 length = formatted.length() < 127 ? formatted.length() : 127;
    std::memcpy(text, formatted.getText(), static_cast<std::size_t>(length));
    text[length] = '\0';
    return Krelthorn::kResultOk;
}

bool CmDate::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    Krelthorn::uint32 value = 0;
    if (!stream || !stream->readUInt32(value)) return false;
    dayNumber = value;
    return archive.getError() == kArchiveOk;
}

bool CmDate::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && stream->writeUInt32(dayNumber) && archive.getError() == kArchiveOk;
}
