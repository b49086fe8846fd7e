#pragma once
// CmRational: a plain storable fraction of two signed 64-bit integers, numerator and
// denominator (0/1 when new). It carries musical time signatures in media attributes
// and fraction values in stored documents, so its attribute keys and binary layout are
// part of those files.
//
// Equality is exact (1/2 is not equal to 2/4); ordering compares the quotients, so 1/2
// and 2/4 order as equal. Nothing is reduced or checked: a denominator of 0 is stored as
// it is, and users that divide by it must test it first.
//
// Threading: a plain value without locks; one thread at a time.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class CmRational : public CmObject {
    CM_DECLARE_CLASS(CmRational, CmObject)
public:
    CmRational() noexcept = default;
    CmRational(Krelthorn::int64 num, Krelthorn::int64 denom) noexcept
        : numerator(num), denominator(denom) {}
    CmRational(const CmRational& other) noexcept = default;
    CmRational& operator=(const CmRational& other) noexcept = default;
    ~CmRational() override = default;

    Krelthorn::int64 getNumerator() const noexcept { return numerator; }
    Krelthorn::int64 getDenominator() const noexcept { return denominator; }
    void setNumerator(Krelthorn::int64 value) noexcept { numerator = value; }
    void setDenominator(Krelthorn::int64 value) noexcept { denominator = value; }
    void set(Krelthorn::int64 num, Krelthorn::int64 denom) noexcept {
        numerator = num;
        denominator = denom;
    }
    // The quotient as a double; NaN or an infinity for a denominator of 0.
    double quotient() const noexcept;

    // CmObject
    // Another CmRational: equal exactly when both parts are equal.
    bool isEqual(const CmObject* other) const override;
    // Another CmRational: 0 for equal parts, else the quotients compared (1 greater,
    // -1 smaller or unordered, as for 0/0).
    std::int32_t compare(const CmObject* other) const override;
    std::uint32_t hash(std::uint32_t modulus) const override;
    // Attributes: the 64-bit integers "Numerator" and "Denominator"; restoring answers
    // true only when both are present (nothing changes otherwise).
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // Binary form: numerator, then denominator, as 64-bit integers in the stream's byte
    // order. A failed read changes nothing.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

private:
    Krelthorn::int64 numerator = 0;
    Krelthorn::int64 denominator = 1;
};
