#pragma once
// The float-value extensions of a value as components see it:
// - Krelthorn::IFloatValue, the number of decimals a floating-point value shows;
// - Krelthorn::IValueTransformer, a component's mapping between a value's number and
//   the normalised position 0..1 of its control (frequency and pitch curves);
// - ITransformableValue, a value that accepts such a transformer.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: as the object behind them says; values belong to the UI thread.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IFloatValue : public FUnknown {
public:
    // Decimals shown; below 0: two, with trailing zeros dropped.
    virtual tresult setPrecision(int32 decimals) = 0;
    virtual int32 getPrecision() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x7D4AA696, 0x0B66405B, 0xB861C0B6, 0x299C53F2);

protected:
    ~IFloatValue() = default;
};

class IValueTransformer : public FUnknown {
public:
    // Number to position 0..1 and back.
    virtual double toNormalized(double number) = 0;
    virtual double fromNormalized(double fraction) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xCB3D0E2C, 0xDCBF4570, 0x91501248, 0xF4E1728C);

protected:
    ~IValueTransformer() = default;
};

}  // namespace Krelthorn

class ITransformableValue : public Krelthorn::FUnknown {
public:
    // The transformer without an added reference; null when there is none.
    virtual Krelthorn::IValueTransformer* getTransformer() = 0;
    // The value keeps a reference of its own; null removes the transformer.
    virtual Krelthorn::tresult setTransformer(Krelthorn::IValueTransformer* transformer) = 0;

    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0x2B68E071, 0xCF504B0A, 0x8BE6DA0E, 0x3161CA42);

protected:
    ~ITransformableValue() = default;
};
