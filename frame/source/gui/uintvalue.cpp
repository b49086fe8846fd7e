#include "frame/source/gui/uintvalue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "frame/source/base/translationtable.h"

CM_DEFINE_CLASS(UIntValue, UValue);
CM_DEFINE_CLASS(UIntDefValue, UIntValue);

namespace {

Krelthorn::FUnknown* uintDefValueCreate() {
    auto* value = new UIntDefValue(0, 1, 0);
    value->setFlag8000(true);
    return valueCreationInterface(value);
}

}  // namespace

UVALUE_REGISTER_CLASS_ID(UIntDefValue, 0x2DDEF5F8, 0x479D4317, 0xB44FB7A9, 0xA82CE8AA,
                         &uintDefValueCreate)

double uvalueArithmeticInput(const char* text, double stored, bool whole) {
    double f = 0.0;
    uvalueReadNumber(text, f);
    const auto part = [whole](double x) { return whole ? std::trunc(x) : x; };
    const std::size_t length = std::strlen(text);
    switch (length > 0 ? text[length - 1] : 0) {
        case '*':
            return part(stored * f);
        case '+':
            return stored + part(f);
        case '-':
            return stored - part(f);
        case '/':
            return f == 0.0 ? stored : part(stored / f);
        default:
            return part(f);
    }
}

bool uvalueReadNumber(const char* text, double& number) {
    number = 0.0;
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p == '+' || *p == '-') return false;
    std::string digits(p);
    std::replace(digits.begin(), digits.end(), ',', '.');
    double value = 0.0;
    const auto outcome = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                         std::chars_format::general);
    // Infinities and NaN would defeat every range check after them: they read as nothing.
    if (outcome.ec != std::errc() || !std::isfinite(value)) return false;
    number = negative ? -value : value;
    return true;
}

// --- UIntValue --------------------------------------------------------------------------

UIntValue::UIntValue(std::int32_t minimumNumber, std::int32_t maximumNumber)
    : number(minimumNumber), minimum(minimumNumber), maximum(maximumNumber) {
    setStyle(kStyleRange);
}

UIntValue::UIntValue(const UIntValue& other)
    : UValue(other), number(other.number), minimum(other.minimum), maximum(other.maximum) {}

void UIntValue::setInt(std::int32_t newNumber) {
    const std::int32_t v = constrain(newNumber);
    if (v == number) return;
    number = v;
    changed(kCmChanged);
}

void UIntValue::setMin(std::int32_t newMinimum) {
    if (newMinimum == minimum) return;
    minimum = newMinimum;
    if (maximum < newMinimum) maximum = newMinimum;
    if (number < newMinimum) {
        setInt(newMinimum);
    } else {
        changed(kCmChanged);
    }
}

void UIntValue::setMax(std::int32_t newMaximum) {
    if (newMaximum == maximum) return;
    maximum = newMaximum;
    if (number > newMaximum) {
        setInt(newMaximum);
    } else {
        changed(kCmChanged);
    }
}

void UIntValue::setNormalized(float fraction) {
    const double span = static_cast<double>(maximum) - static_cast<double>(minimum);
    const double step = std::trunc(span * static_cast<double>(fraction) + 0.5);
    setInt(truncateNumber(static_cast<double>(minimum) + step));
}

float UIntValue::getNormalized() {
    if (minimum == maximum) return 0.0f;
    // In 64 bits: the span of a full 32-bit range does not fit 32.
    const auto offset = static_cast<std::int64_t>(number) - minimum;
    const auto span = static_cast<std::int64_t>(maximum) - minimum;
    return static_cast<float>(static_cast<double>(offset) / static_cast<double>(span));
}

void UIntValue::toString(Krelthorn::String& out) const { out.printf("%d", number); }

Krelthorn::tresult UIntValue::setText(const char* text) {
    if (!text) return Krelthorn::kInvalidArgument;
    return setValue(truncateNumber(uvalueArithmeticInput(text, number, true)));
}

// --- UIntDefValue -----------------------------------------------------------------------

UIntDefValue::UIntDefValue(std::int32_t minimumNumber, std::int32_t maximumNumber,
                           std::int32_t defaultValue)
    : UIntValue(minimumNumber, maximumNumber), defaultNumber(defaultValue) {}

UIntDefValue::UIntDefValue(const UIntDefValue& other)
    : UIntValue(other), defaultNumber(other.defaultNumber) {}

bool UIntDefValue::getDefault(std::int32_t& out) const {
    out = defaultNumber;
    return true;
}

bool UIntDefValue::setDefault(std::int32_t newDefault) {
    defaultNumber = newDefault;
    return true;
}

// --- UYesNoValue ------------------------------------------------------------------------

void UYesNoValue::toString(Krelthorn::String& out) const {
    out.assignChars(gTranslator->translate((flags & kOn) ? "Yes" : "No"));
}
