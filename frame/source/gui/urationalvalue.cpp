#include "frame/source/gui/urationalvalue.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/source/gui/uintvalue.h"

CM_DEFINE_CLASS(URationalValue, UValue);

namespace {

std::int32_t urationalClampPart(std::int32_t part) noexcept {
    if (part < URationalValue::kPartMin) return URationalValue::kPartMin;
    if (part > URationalValue::kPartMax) return URationalValue::kPartMax;
    return part;
}

// One part of a "p/q" text, truncated; `fallback` when it holds no number.
std::int32_t urationalReadPart(const char* text, std::int32_t fallback) {
    double number = 0.0;
    if (!uvalueReadNumber(text, number)) return fallback;
    return UValue::truncateNumber(number);
}

}  // namespace

URationalValue::URationalValue() : numerator(1), denominator(1), positiveOnly(0) {
    setStyle(kStyleRange);
}

URationalValue::URationalValue(const URationalValue& other)
    : UValue(other),
      numerator(other.numerator),
      denominator(other.denominator),
      positiveOnly(other.positiveOnly) {}

void URationalValue::setNumerator(std::int32_t p) { setRational(p, denominator); }

void URationalValue::setDenominator(std::int32_t q) { setRational(numerator, q); }

void URationalValue::setRational(std::int32_t p, std::int32_t q) {
    constrainRational(p, q);
    if (p == numerator && q == denominator) return;
    numerator = p;
    denominator = q;
    changed(kCmChanged);
}

void URationalValue::getRational(std::int32_t& p, std::int32_t& q) const {
    p = numerator;
    q = denominator;
}

void URationalValue::setRationalAndEdit(std::int32_t p, std::int32_t q) {
    setRational(p, q);
    performEdit();
}

void URationalValue::constrainRational(std::int32_t& p, std::int32_t& q) const {
    p = urationalClampPart(p);
    q = urationalClampPart(q);
    if (q == 0) q = 1;
    if (p == 0) p = 1;
    if (positiveOnly) {
        if (q < 0) {
            q = 1;
        } else if (p < 0) {
            p = 1;
        }
    }
}

std::int32_t URationalValue::getInt() const {
    // Each part as its 16 bits: a negative denominator must not spill into the
    // numerator's half.
    const std::uint32_t packed = (static_cast<std::uint32_t>(numerator) & 0xFFFFu) << 16 |
                                 (static_cast<std::uint32_t>(denominator) & 0xFFFFu);
    return static_cast<std::int32_t>(packed);
}

void URationalValue::setInt(std::int32_t packed) {
    const auto bits = static_cast<std::uint32_t>(packed);
    const auto p = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits >> 16));
    const auto q = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu));
    setRational(p, q);
}

void URationalValue::decrement() { setRationalAndEdit(numerator - 1, denominator); }

void URationalValue::increment() { setRationalAndEdit(numerator + 1, denominator); }

void URationalValue::copyFrom(UValue* other) {
    if (!other) return;
    if (other->isA("URationalValue")) {
        const auto* fraction = static_cast<URationalValue*>(other);
        setRationalAndEdit(fraction->getNumerator(), fraction->getDenominator());
    } else {
        setValue(other->getInt());
    }
}

void URationalValue::toString(Krelthorn::String& out) const {
    const bool negative = (numerator < 0) != (denominator < 0);
    out.printf(negative ? "-%d/%d" : "%d/%d", std::abs(numerator), std::abs(denominator));
}

Krelthorn::tresult URationalValue::setText(const char* text) {
    if (!text) return Krelthorn::kInvalidArgument;
    std::int32_t p = 0;
    std::int32_t q = 1;
    if (const char* slash = std::strchr(text, '/')) {
        const std::string before(text, static_cast<std::size_t>(slash - text));
        p = urationalReadPart(before.c_str(), 0);
        q = urationalReadPart(slash + 1, 1);
    } else {
        p = urationalReadPart(text, 0);
    }
    setRationalAndEdit(p, q);
    return Krelthorn::kResultOk;
}
