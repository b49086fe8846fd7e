#include "frame/source/gui/udatevalue.h"

#include <limits>

#include "frame/source/base/cmtime.h"

CM_DEFINE_CLASS(USecondsValue, UIntValue);
CM_DEFINE_CLASS(UDateValue, UIntValue);

namespace {

// A day number as the signed number the value holds; one beyond the signed range (the
// date object's numbers are unsigned) is taken as the largest, which the range limits.
std::int32_t udateSignedDay(Krelthorn::uint32 dayNumber) noexcept {
    if (dayNumber > static_cast<Krelthorn::uint32>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(dayNumber);
}

}  // namespace

// --- USecondsValue ----------------------------------------------------------------------

USecondsValue::USecondsValue(std::int32_t initialFormat)
    : UIntValue(0, std::numeric_limits<std::int32_t>::max()), format(initialFormat) {}

USecondsValue::USecondsValue(const USecondsValue& other) : UIntValue(other), format(other.format) {}

void USecondsValue::toString(Krelthorn::String& out) const {
    const auto secondsOfDay = static_cast<Krelthorn::uint32>(number % 86400);
    CmTime::fromSeconds(secondsOfDay).format(out, true);
}

Krelthorn::tresult USecondsValue::setText(const char* text) {
    if (!text) return Krelthorn::kInvalidArgument;
    CmTime time;
    if (!time.parse(text)) return Krelthorn::kResultFalse;
    Krelthorn::uint32 seconds = time.getSeconds();
    // A text with a date gives seconds beyond the signed range: keep its time of day,
    // which is all the value shows.
    if (seconds > static_cast<Krelthorn::uint32>(std::numeric_limits<std::int32_t>::max()))
        seconds %= 86400;
    return setValue(static_cast<Krelthorn::int32>(seconds));
}

// --- UDateValue -------------------------------------------------------------------------

UDateValue::UDateValue(std::int32_t initialFormat)
    : UIntValue(kFirstDay, kLastDay), format(initialFormat) {
    CmDate today;
    today.setToday();
    number = constrain(udateSignedDay(today.getDayNumber()));
    changeFlags(kStepped, true);
}

UDateValue::UDateValue(const UDateValue& other) : UIntValue(other), format(other.format) {}

void UDateValue::setDate(const CmDate& date) { setInt(udateSignedDay(date.getDayNumber())); }

void UDateValue::setFormat(std::int32_t newFormat) {
    if (newFormat == format) return;
    format = newFormat;
    changed(kCmChanged);
}

void UDateValue::toString(Krelthorn::String& out) const {
    const CmDate date(static_cast<Krelthorn::uint32>(number));
    if (date.format(out, format)) return;
    if (!date.format(out, 0)) out.assignChars("");
}

Krelthorn::tresult UDateValue::setText(const char* text) {
    if (!text) return Krelthorn::kInvalidArgument;
    CmDate date;
    if (!date.parse(text)) return Krelthorn::kResultFalse;
    return setValue(udateSignedDay(date.getDayNumber()));
}
