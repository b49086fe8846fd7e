#pragma once
// CmTime: a point in time as 32-bit unsigned seconds of universal time since 1 January
// 1901 00:00 UTC, a value object with equality, ordering and hashing by seconds, also
// reachable by plug-ins through Krelthorn::ITime. The range ends at 2037-02-06 06:28:15
// UTC.
//
// Local time comes from the system's time zone rules (platform/kernel/timezone.h), with
// the zone's real offsets and summer-time changes for the instant in question.
//
// Times of day: a value made from a time of day alone (hours, minutes, seconds) is that
// local clock time on 1 January 1901, so one type serves for time stamps and times of
// day; only its local hour, minute and second matter. Where that instant would fall
// before the start of the scale (zones east of Greenwich, early hours) it is kept one
// day later instead.
//
// Out of range: constructors saturate at the ends of the scale (0 and 0xFFFFFFFF) and
// parse refuses; nothing wraps around.
//
// Threading: a plain value without locks; one thread at a time.

#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

namespace Krelthorn {

// The time interface for plug-ins. The slot order is part of the binary interface.
// Results: kResultOk, or kInvalidArgument for a null out-parameter or a date object
// that is no CmDate.
class ITime : public FUnknown {
public:
    virtual tresult getHour(int32* hour) = 0;      // local
    virtual tresult getMinute(int32* minute) = 0;  // local
    virtual tresult getSecond(int32* second) = 0;
    virtual tresult setNow() = 0;
    // Sets a CmDate, given through any of its interfaces, to the local date of the time.
    virtual tresult getDate(FUnknown* date) = 0;

    static const TUID iid;

protected:
    ~ITime() = default;
};

}  // namespace Krelthorn

// A duration in words, replacing the text: up to 60 seconds "N second(s)"; above, the
// hours, minutes and seconds that are not 0, joined by ", ". With `omitSeconds` the
// seconds are left out when there are hours.
void formatDuration(Krelthorn::String& text, Krelthorn::uint32 seconds, bool omitSeconds);

class CmTime : public CmObject, public Krelthorn::ITime {
    CM_DECLARE_CLASS(CmTime, CmObject)
public:
    // 1901-01-01 00:00 UTC in Unix seconds.
    static constexpr Krelthorn::int64 kUnixSecondsAt1901 = -2177452800ll;

    // 0 seconds.
    CmTime() noexcept = default;
    // CmTimeFromHMS: a local time of day.
    CmTime(Krelthorn::int32 hours, Krelthorn::int32 minutes, Krelthorn::int32 seconds);
    // CmTimeFromDate: the fields read as the zone's standard time of that date.
    CmTime(const CmDate& date, Krelthorn::int32 hours, Krelthorn::int32 minutes,
           Krelthorn::int32 seconds);
    // CmTimeFromDateAndTime: the date at the local clock time of `timeOfDay`, read as the
    // wall clock.
    CmTime(const CmDate& date, const CmTime& timeOfDay);
    CmTime(const CmTime& other) noexcept = default;
    CmTime& operator=(const CmTime& other) noexcept = default;
    ~CmTime() override = default;

    // CmTimeFromLocal: the fields read as the wall clock of that date, summer time
    // included.
    static CmTime fromLocal(const CmDate& date, Krelthorn::int32 hours, Krelthorn::int32 minutes,
                            Krelthorn::int32 seconds);
    static CmTime fromSeconds(Krelthorn::uint32 seconds) noexcept;

    Krelthorn::uint32 getSeconds() const noexcept { return seconds; }
    void setSeconds(Krelthorn::uint32 value) noexcept { seconds = value; }

    // The value's own fields of the day, seconds modulo 86400, without any zone.
    Krelthorn::int32 hour() const noexcept;
    Krelthorn::int32 minute() const noexcept;
    Krelthorn::int32 second() const noexcept;

    // The local wall-clock reading held on the same scale (its hour(), minute() and the
    // day of getSeconds() / 86400 are local), saturated at the ends of the scale.
    CmTime toLocal() const;
    Krelthorn::int32 localHour() const;
    Krelthorn::int32 localMinute() const;
    // The local calendar date.
    CmDate localDate() const;
    // Whether the zone's rules put the instant in summer time.
    bool isDaylightSaving() const;

    // A date and time, or a time alone, in the user-interface language. False, with
    // nothing changed, for a text that holds neither or a moment outside the scale.
    bool parse(const char* text);
    // The local hour and minute, and the second when asked, in the user-interface
    // language's time format. Always true; the text is empty when it cannot be built.
    bool format(Krelthorn::String& text, bool withSeconds) const;
    // The value as a duration in seconds (formatDuration); durationText replaces the
    // text, appendDurationText adds to it.
    void durationText(Krelthorn::String& text, bool omitSeconds) const;
    void appendDurationText(Krelthorn::String& text, bool omitSeconds) const;

    // A fixed calendar rule, not the system zone's: summer time from the first Sunday
    // on or after 31 March (the last Sunday before 30 April up to 1986; 6 January 1974 and
    // 23 February 1975) at 2:00, until the last Sunday before 31 October at 1:00, both
    // as standard time. Nothing here uses it to decide local time.
    static CmTime beginDaylightSaving(Krelthorn::int32 year);
    static CmTime endDaylightSaving(Krelthorn::int32 year);

    // CmObject
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return CmObject::addRef(); }
    Krelthorn::uint32 release() override { return CmObject::release(); }
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;
    std::uint32_t hash(std::uint32_t modulus) const override;
    // Binary form: the seconds as an unsigned 32-bit integer in the stream's byte
    // order.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    // Krelthorn::ITime. setNow sets the current local time of day (the date is not
    // kept).
    Krelthorn::tresult getHour(Krelthorn::int32* hour) override;
    Krelthorn::tresult getMinute(Krelthorn::int32* minute) override;
    Krelthorn::tresult getSecond(Krelthorn::int32* second) override;
    Krelthorn::tresult setNow() override;
    Krelthorn::tresult getDate(Krelthorn::FUnknown* date) override;

private:
    Krelthorn::uint32 seconds = 0;
};
