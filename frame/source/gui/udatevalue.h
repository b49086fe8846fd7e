#pragma once
// Calendar values on the integer value:
// - UDateValue: a day as its Julian day number (1 January 2000 is 2451545), from
//   1 January 1601 to 31 December 32767, shown and read in the user-interface language
//   with the date format its format member selects (0 short, 1 and 2 long, 3 the
//   language's default); stepped by one day.
// - USecondsValue: a time of day in seconds, shown as the local time of day with
//   seconds (the number modulo 86400) and read from a time text.
// A text that does not read as a date or time changes nothing.
//
// Threading: values belong to the UI thread (see UValue).

#include <cstdint>

#include "frame/source/base/cmdate.h"
#include "frame/source/base/fstring.h"
#include "frame/source/gui/uintvalue.h"

class USecondsValue : public UIntValue {
    CM_DECLARE_CLASS(USecondsValue, UIntValue)
public:
    // 0..2147483647, number 0. The format is kept but plays no part in the text.
    explicit USecondsValue(std::int32_t format = 0);
    USecondsValue(const USecondsValue& other);
    ~USecondsValue() override = default;

    std::int32_t getFormat() const noexcept { return format; }
    void setFormat(std::int32_t newFormat) noexcept { format = newFormat; }

    void toString(Krelthorn::String& out) const override;
    // A time text read by the time object, set with an edit.
    Krelthorn::tresult setText(const char* text) override;

protected:
    std::int32_t format;
};

class UDateValue : public UIntValue {
    CM_DECLARE_CLASS(UDateValue, UIntValue)
public:
    static constexpr std::int32_t kFirstDay = 2305814;  // 1 January 1601
    static constexpr std::int32_t kLastDay = 13689325;  // 31 December 32767

    // Today, stepped (flag 0x8000).
    explicit UDateValue(std::int32_t format = 0);
    UDateValue(const UDateValue& other);
    ~UDateValue() override = default;

    // The date's day number through setInt (no edit).
    void setDate(const CmDate& date);
    // changed(1) when the format differs.
    void setFormat(std::int32_t newFormat);
    std::int32_t getFormat() const noexcept { return format; }

    // In the selected format; the short form for a format the language does not have.
    void toString(Krelthorn::String& out) const override;
    // A date text read by the date object, set with an edit.
    Krelthorn::tresult setText(const char* text) override;

protected:
    std::int32_t format;
};
