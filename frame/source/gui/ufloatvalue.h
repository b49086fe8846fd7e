#pragma once
// UFloatValue: a 32-bit floating-point number within a range, shown with a number of
// decimals (4 at construction; below 0: two, trailing zeros dropped). Components set
// the decimals through Krelthorn::IFloatValue. The integer operations of UValue see
// the number truncated toward zero.
// UFloatDefValue adds a default, so that resetToDefault works.
//
// Threading: values belong to the UI thread (see UValue).

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/base/ifloatvalue.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/uvalue.h"

class UFloatValue : public UValue, public Krelthorn::IFloatValue {
    CM_DECLARE_CLASS(UFloatValue, UValue)
public:
    // Range style, number = minimum, precision 4. The class record makes 0.0..1.0.
    explicit UFloatValue(float minimum = 0.0f, float maximum = 1.0f);
    // Flags, tag, target, number, range and precision.
    UFloatValue(const UFloatValue& other);
    ~UFloatValue() override = default;

    // --- Krelthorn::FUnknown, shared with IFloatValue ---
    // Adds Krelthorn::IFloatValue to the interfaces of UValue.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- The float value's own operations ---
    virtual float getFloat() const { return number; }
    // Constrains, then stores and notifies when the number differs. NaN is ignored.
    virtual void setFloat(float newNumber);
    // Below the minimum gives the minimum, then above the maximum the maximum.
    virtual float constrainFloat(float candidate) const;
    // setFloat, then performEdit (also when nothing changed).
    virtual void setFloatAndEdit(float newNumber);
    // The default-float operations are those of Krelthorn::IValue2 below: false here,
    // real storage in UFloatDefValue.

    float getMinimum() const noexcept { return minimum; }
    float getMaximum() const noexcept { return maximum; }

    // --- UValue ---
    // Truncated toward zero.
    std::int32_t getInt() const override { return UValue::truncateNumber(number); }
    void setInt(std::int32_t newNumber) override { setFloat(static_cast<float>(newNumber)); }
    std::int32_t getMin() const override { return UValue::truncateNumber(minimum); }
    void setMin(std::int32_t newMinimum) override { setMinFloat(static_cast<float>(newMinimum)); }
    std::int32_t getMax() const override { return UValue::truncateNumber(maximum); }
    void setMax(std::int32_t newMaximum) override { setMaxFloat(static_cast<float>(newMaximum)); }
    // Unrounded: minimum + span * fraction.
    void setNormalized(float fraction) override;
    // By 0.1 (precision 1), 0.01 (2 or below 0) or 1.0, with an edit; the range limits.
    void decrement() override;
    void increment() override;
    // A float source gives its number, a fraction its integer quotient, anything else
    // its integer; with an edit.
    void copyFrom(UValue* other) override;
    // The float default truncated; stored as a float.
    bool getDefault(std::int32_t& out) const override;
    bool setDefault(std::int32_t newDefault) override;
    void toString(Krelthorn::String& out) const override;
    // A 32-bit float through setFloatAndEdit; false when it did not arrive.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // The float attribute "Value" only: the range is not stored.
    bool storeAttributes(FAttributes& attributes) override;
    // "Value" when present, through setFloatAndEdit.
    bool restoreAttributes(FAttributes& attributes) override;

    // --- Krelthorn::IParameter: the arithmetic input in floating point, with an edit ---
    Krelthorn::tresult setText(const char* text) override;

    // --- Krelthorn::IValue ---
    Krelthorn::int32 getType() override { return 2; }
    float getFloatValue() override { return number; }
    Krelthorn::tresult setFloatValue(float newNumber, bool report) override;
    float getMinFloat() override { return minimum; }
    float getMaxFloat() override { return maximum; }
    // A minimum above the maximum raises the maximum; a number outside is brought in.
    Krelthorn::tresult setMinFloat(float newMinimum) override;
    Krelthorn::tresult setMaxFloat(float newMaximum) override;
    float getNormalized() override;

    // --- Krelthorn::IValue2 ---
    bool resetToDefault() override;
    bool setDefaultFloat(float newDefault) override;
    bool getDefaultFloat(float* out) override;

    // --- Krelthorn::IFloatValue ---
    Krelthorn::tresult setPrecision(Krelthorn::int32 decimals) override;
    Krelthorn::int32 getPrecision() override { return precision; }

protected:
    float number;
    float minimum;
    float maximum;
    std::int32_t precision;
};

class UFloatDefValue : public UFloatValue {
    CM_DECLARE_CLASS(UFloatDefValue, UFloatValue)
public:
    // number = minimum. The class record makes 0.0..1.0, default 0.0.
    explicit UFloatDefValue(float minimum = 0.0f, float maximum = 1.0f,
                            float defaultNumber = 0.0f);
    UFloatDefValue(const UFloatDefValue& other);
    ~UFloatDefValue() override = default;

    bool setDefaultFloat(float newDefault) override;
    bool getDefaultFloat(float* out) override;

protected:
    float defaultNumber;
};

// Class id of UFloatDefValue in the host class list: 0.0..1.0, default 0.
inline constexpr Krelthorn::TUID kUFloatDefValueClassUid =
    KRELTHORN_UID(0x0E88E33E, 0x2B5A455E, 0x8789BAB1, 0x3AAAD96C);
