#pragma once
// URationalValue: a fraction p/q (a time signature, a note value), both parts signed.
// Neither part is ever 0; with positive-only set no part is negative. The integer view
// of UValue packs the pair into one 32-bit number, numerator in the high half and
// denominator in the low half, each a signed 16-bit number; so that every stored pair
// survives that view (and the stored forms built on it), both parts are kept within
// -32768..32767.
//
// Threading: values belong to the UI thread (see UValue).

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/gui/uvalue.h"

class URationalValue : public UValue {
    CM_DECLARE_CLASS(URationalValue, UValue)
public:
    static constexpr std::int32_t kPartMin = -32768;
    static constexpr std::int32_t kPartMax = 32767;

    // 1/1, positive-only off, range style.
    URationalValue();
    URationalValue(const URationalValue& other);
    ~URationalValue() override = default;

    // --- The fraction's own operations ---
    virtual void setNumerator(std::int32_t p);
    virtual void setDenominator(std::int32_t q);
    virtual std::int32_t getNumerator() const { return numerator; }
    virtual std::int32_t getDenominator() const { return denominator; }
    // Constrains, then stores and notifies when the pair differs.
    virtual void setRational(std::int32_t p, std::int32_t q);
    virtual void getRational(std::int32_t& p, std::int32_t& q) const;
    // setRational, then performEdit.
    virtual void setRationalAndEdit(std::int32_t p, std::int32_t q);
    // A part of 0 becomes 1; with positive-only a negative denominator becomes 1 (the
    // numerator is then left), else a negative numerator becomes 1; both parts are
    // limited to the 16-bit range.
    virtual void constrainRational(std::int32_t& p, std::int32_t& q) const;

    bool isPositiveOnly() const noexcept { return positiveOnly != 0; }
    // Takes effect with the next setter.
    void setPositiveOnly(bool on) noexcept { positiveOnly = on ? 1 : 0; }

    // --- UValue ---
    // (numerator & 0xFFFF) << 16 | (denominator & 0xFFFF).
    std::int32_t getInt() const override;
    // Both halves read back as signed 16-bit parts.
    void setInt(std::int32_t packed) override;
    // A reported 0..100; the range cannot be set.
    std::int32_t getMin() const override { return 0; }
    void setMin(std::int32_t) override {}
    std::int32_t getMax() const override { return 100; }
    void setMax(std::int32_t) override {}
    // The numerator by one, with an edit.
    void decrement() override;
    void increment() override;
    // A fraction gives its pair, anything else its integer; with an edit.
    void copyFrom(UValue* other) override;
    // "3/4"; "-3/4" when exactly one part is negative.
    void toString(Krelthorn::String& out) const override;

    // Krelthorn::IParameter: "p/q" or "p" (denominator 1), commas as decimal points,
    // each part truncated; with an edit.
    Krelthorn::tresult setText(const char* text) override;

protected:
    std::int32_t numerator;
    std::int32_t denominator;
    std::int16_t positiveOnly;
};
