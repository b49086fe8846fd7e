#pragma once
// CmDate: a calendar date held as its astronomical Julian day number (1 January 2000 is
// 2451545), a value object with equality, ordering and hashing by day number, also
// reachable by plug-ins through Krelthorn::IDate.
//
// Day number 0 is the empty date: every failed construction or conversion gives it.
// Day numbers below 1 March of year 0 have no day, month or year; their queries answer
// 0 (and null names). The Gregorian rules apply to every year.
//
// Where a day, month and year are given (constructors, dayNumberFromDMY, setYear), a
// year from 0 to 99 means 1900 + year. Negative years give the empty date.
//
// Threading: a plain value without locks; one thread at a time.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

namespace Krelthorn {

// The date interface for plug-ins. The slot order is part of the binary interface.
// Results: kResultOk, kResultFalse, or kInvalidArgument for a null out-parameter.
class IDate : public FUnknown {
public:
    virtual tresult getDay(int32* day) = 0;
    virtual tresult getMonth(int32* month) = 0;
    virtual tresult getYear(int32* year) = 0;
    virtual tresult setToday() = 0;
    // Formats with the given style into `text`, a buffer of 128 bytes (at most 127
    // characters and a terminating zero).
    virtual tresult getText(int32 style, char* text) = 0;

    static const TUID iid;

protected:
    ~IDate() = default;
};

}  // namespace Krelthorn

struct UDateWording;

// The fields a date or time text holds, read by the rules of a language.
struct CmDateTimeFields {
    bool hasDate = false;
    Krelthorn::int32 day = 0;
    Krelthorn::int32 month = 0;
    Krelthorn::int32 year = 0;  // four digits; two-digit years are already placed
    bool hasTime = false;
    Krelthorn::int32 hour = 0;
    Krelthorn::int32 minute = 0;
    Krelthorn::int32 second = 0;
};

// Reads a date, a time, or a date and a time from a text in the program's code page,
// the way the language with the given primary identifier writes them: numbers in that
// language's order (or year first when the first has four digits), month names of the
// language or English (full or their first three letters), weekday names (ignored),
// times as h:mm or h:mm:ss with an optional AM/PM designator. Two-digit years 00-29 are
// 2000-2029, 30-99 are 1930-1999; a date without a year is in the current year. False
// for a null, empty or unreadable text, a text of more than 99 characters, or a
// calendar date that does not exist.
bool cmReadDateTimeText(const char* text, Krelthorn::uint16 primaryId, CmDateTimeFields& fields);

// Writes the fields by a pattern of UDateWording (ulanguage.h) into `text`, replacing
// its content. False, with `text` unchanged, when the string cannot grow.
bool cmFormatDateTimeText(Krelthorn::String& text, const char* pattern, const UDateWording& wording,
                          const CmDateTimeFields& fields);

class CmDate : public CmObject, public Krelthorn::IDate {
    CM_DECLARE_CLASS(CmDate, CmObject)
public:
    static constexpr Krelthorn::uint32 kFirstCalendarDay = 1721120;  // 1 March of year 0
    static constexpr Krelthorn::uint32 kDayNumber1901 = 2415386;     // 1 January 1901

    // The empty date.
    CmDate() noexcept = default;
    // CmDateFromDayNumber.
    explicit CmDate(Krelthorn::uint32 number) noexcept : dayNumber(number) {}
    // CmDateFromDMY: the empty date when the day does not exist.
    CmDate(Krelthorn::int32 day, Krelthorn::int32 month, Krelthorn::int32 year) noexcept;
    // CmDateFromMonthName: the month by its English name; the empty date for another
    // text.
    CmDate(Krelthorn::int32 day, const char* monthName, Krelthorn::int32 year) noexcept;
    CmDate(const CmDate& other) noexcept = default;
    CmDate& operator=(const CmDate& other) noexcept = default;
    ~CmDate() override = default;

    // CmDateFromDayOfYear. Year 0: `dayOfYear` counts days from 1 January 1901 (0 is that
    // day). Years 1 to 100 mean 1900 + year. Otherwise `dayOfYear` 1 is 1 January; it
    // is not checked against the year's length. The empty date when the result lies
    // outside the day numbers.
    static CmDate fromDayOfYear(Krelthorn::int32 dayOfYear, Krelthorn::int32 year) noexcept;

    // Calendar helpers on plain numbers.
    static Krelthorn::uint32 dayNumberFromDMY(Krelthorn::int32 day, Krelthorn::int32 month,
                                              Krelthorn::int32 year) noexcept;
    static bool isLeapYear(Krelthorn::int32 year) noexcept;
    // 0 for a month outside 1 to 12.
    static Krelthorn::int32 daysInMonth(Krelthorn::int32 month, Krelthorn::int32 year) noexcept;
    static bool isValidDay(Krelthorn::int32 day, Krelthorn::int32 month,
                           Krelthorn::int32 year) noexcept;
    // English names, weekday 1 (Monday) to 7, month 1 to 12; null outside.
    static const char* weekdayName(Krelthorn::int32 weekday) noexcept;
    static const char* monthName(Krelthorn::int32 month) noexcept;
    // Full English names, letter case ignored; 0 for anything else.
    static Krelthorn::int32 weekdayFromName(const char* text) noexcept;
    static Krelthorn::int32 monthFromName(const char* text) noexcept;

    Krelthorn::uint32 getDayNumber() const noexcept { return dayNumber; }
    void setDayNumber(Krelthorn::uint32 number) noexcept { dayNumber = number; }
    bool isEmpty() const noexcept { return dayNumber == 0; }

    Krelthorn::int32 dayOfMonth() const noexcept;
    Krelthorn::int32 month() const noexcept;
    Krelthorn::int32 year() const noexcept;
    // Answers the month.
    Krelthorn::int32 toMDY(Krelthorn::int32& month, Krelthorn::int32& day,
                           Krelthorn::int32& year) const noexcept;
    // 1 for 1 January.
    Krelthorn::int32 dayOfYear() const noexcept;
    bool isInLeapYear() const noexcept;
    // 1 (Monday) to 7 (Sunday).
    Krelthorn::int32 weekday() const noexcept;
    const char* weekdayNameOfDate() const noexcept;
    const char* monthNameOfDate() const noexcept;
    // The day of this date's year on which the month begins; 0 for a month outside 1
    // to 12.
    Krelthorn::int32 firstDayOfMonth(Krelthorn::int32 month) const noexcept;
    Krelthorn::int32 firstDayOfOwnMonth() const noexcept;

    // The latest date strictly before this one on that weekday (a week earlier when this
    // date falls on it); the empty date for a weekday outside 1 to 7 or a name that is
    // none.
    CmDate previousWeekday(Krelthorn::int32 weekday) const noexcept;
    CmDate previousWeekdayByName(const char* name) const noexcept;
    // The empty date when the result lies outside the day numbers.
    CmDate plusDays(Krelthorn::int32 days) const noexcept;
    // A count of days held as a date: this day number less the other's, modulo 2^32, so
    // that it reads as a signed 32-bit count when the other date is later.
    CmDate minusDate(const CmDate& other) const noexcept;

    // Each answers false, with nothing changed, when the resulting day does not exist.
    bool setDay(Krelthorn::int32 day) noexcept;
    bool setMonth(Krelthorn::int32 month) noexcept;
    bool setYear(Krelthorn::int32 year) noexcept;
    // A date in the user-interface language; false, with nothing changed, when the text
    // holds no date.
    bool parse(const char* text);
    // Style 0 short date, 1 and 2 long date, 3 the language's default (short) form, in
    // the user-interface language. False, with the string unchanged, for another style
    // or a date without day, month and year.
    bool format(Krelthorn::String& text, Krelthorn::int32 style) const;

    // CmObject
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return CmObject::addRef(); }
    Krelthorn::uint32 release() override { return CmObject::release(); }
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;
    std::uint32_t hash(std::uint32_t modulus) const override;
    // Binary form: the day number as an unsigned 32-bit integer in the stream's byte
    // order.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    // Krelthorn::IDate. setToday sets the current local date.
    Krelthorn::tresult getDay(Krelthorn::int32* day) override;
    Krelthorn::tresult getMonth(Krelthorn::int32* month) override;
    Krelthorn::tresult getYear(Krelthorn::int32* year) override;
    Krelthorn::tresult setToday() override;
    Krelthorn::tresult getText(Krelthorn::int32 style, char* text) override;

private:
    Krelthorn::uint32 dayNumber = 0;
};
