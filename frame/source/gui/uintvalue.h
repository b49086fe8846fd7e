#pragma once
// UIntValue: a signed 32-bit number within a range, the model of the numeric values.
// Its text form is the decimal number; the text it reads is the arithmetic input of
// value boxes ("5*" multiplies, "3+" adds, "2-" subtracts, "4/" divides, anything else
// is the number itself).
// UIntDefValue adds a default, so that resetToDefault works.
// UYesNoValue is a plain on/off value that shows the translated "Yes" and "No"; it has
// no class record of its own and stores and copies itself as a plain UValue.
//
// Threading: values belong to the UI thread (see UValue).

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/gui/uvalue.h"

// The number at the start of a text as value boxes read it: leading blanks, an optional
// sign, decimals with a comma or a point, an exponent. False, and 0, when the text does
// not start with a finite number.
bool uvalueReadNumber(const char* text, double& number);

// The arithmetic input of value boxes applied to the stored number: the text's number f
// and its last character ('*' stored * f, '+' stored + f, '-' stored - f, '/' stored / f,
// the stored number again for a division by 0, anything else f). `whole` truncates f, or
// the product and quotient, toward zero as the integer values do.
double uvalueArithmeticInput(const char* text, double stored, bool whole);

class UIntValue : public UValue {
    CM_DECLARE_CLASS(UIntValue, UValue)
public:
    // Range style, number = minimum. The class record makes 0..1.
    explicit UIntValue(std::int32_t minimum = 0, std::int32_t maximum = 1);
    // Flags, tag, target, number and range.
    UIntValue(const UIntValue& other);
    ~UIntValue() override = default;

    // UValue
    void setInt(std::int32_t number) override;
    std::int32_t getInt() const override { return number; }
    std::int32_t getMin() const override { return minimum; }
    // A minimum above the maximum raises the maximum too.
    void setMin(std::int32_t number) override;
    std::int32_t getMax() const override { return maximum; }
    // The minimum stays, so the maximum wins when it is the lower one.
    void setMax(std::int32_t number) override;
    // Rounded to the nearest number of the range.
    void setNormalized(float fraction) override;
    void toString(Krelthorn::String& out) const override;

    // Krelthorn::IParameter: the arithmetic input, set with an edit.
    Krelthorn::tresult setText(const char* text) override;
    // Krelthorn::IValue
    Krelthorn::int32 getType() override { return 1; }
    float getNormalized() override;

protected:
    std::int32_t number;
    std::int32_t minimum;
    std::int32_t maximum;
};

class UIntDefValue : public UIntValue {
    CM_DECLARE_CLASS(UIntDefValue, UIntValue)
public:
    // number = minimum, not the default. The class record makes 0..1, default 0.
    explicit UIntDefValue(std::int32_t minimum = 0, std::int32_t maximum = 1,
                          std::int32_t defaultNumber = 0);
    UIntDefValue(const UIntDefValue& other);
    ~UIntDefValue() override = default;

    bool getDefault(std::int32_t& out) const override;
    bool setDefault(std::int32_t number) override;

protected:
    std::int32_t defaultNumber;
};

// Class id of UIntDefValue in the host class list: 0..1, default 0, stepped.
inline constexpr Krelthorn::TUID kUIntDefValueClassUid =
    KRELTHORN_UID(0x2DDEF5F8, 0x479D4317, 0xB44FB7A9, 0xA82CE8AA);

class UYesNoValue : public UValue {
public:
    UYesNoValue() = default;
    UYesNoValue(const UYesNoValue& other) = default;
    ~UYesNoValue() override = default;

    // Copies as a plain value: there is no yes/no class to store or create.
    CmObject* clone() const override { return new UValue(*this); }

    // The translated "Yes" when on, "No" when off.
    void toString(Krelthorn::String& out) const override;
};
