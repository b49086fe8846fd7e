#pragma once
// KrMedia::PStringIDMediaAttribute: one element of a media attribute set: a value cell
// keyed by name (FStringIDAttribute) plus the 32-bit attribute flags the caller gave when
// the attribute was first set. Bit 0x20 marks it removed.
//
// The binary form is that of FStringIDAttribute (name, then value): the attribute flags
// are not part of it.
//
// Threading: none; the set that holds it is guarded by its owner.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/ftypes.h"

namespace KrMedia {

class PStringIDMediaAttribute : public FStringIDAttribute {
public:
    static CmClassRecord classRecord;
    CmClassRecord* getClassRecord() const override { return &classRecord; }
    bool isTypeOf(const char* name) const override {
        return cmNameEquals(name, "KrMedia::PStringIDMediaAttribute");
    }
    const char* getClassName() const override { return "KrMedia::PStringIDMediaAttribute"; }
    bool isA(const char* name) const override {
        return isTypeOf(name) || FStringIDAttribute::isA(name);
    }
    CmObject* clone() const override { return new PStringIDMediaAttribute(*this); }

    static constexpr Krelthorn::uint32 kRemoved = 0x20;

    PStringIDMediaAttribute() noexcept = default;
    // `storageBits` are the cell's two storage bits (bit 0 -> 0x40, bit 1 -> 0x80).
    PStringIDMediaAttribute(const char* name, Krelthorn::uint16 storageBits,
                            Krelthorn::uint32 attributeFlags);
    // The value as the cell's copy makes it, the name and the attribute flags.
    PStringIDMediaAttribute(const PStringIDMediaAttribute& other) = default;
    ~PStringIDMediaAttribute() override = default;

    Krelthorn::uint32 getAttributeFlags() const noexcept { return attributeFlags; }
    void setAttributeFlags(Krelthorn::uint32 flags) noexcept { attributeFlags = flags; }
    bool isRemoved() const noexcept { return (attributeFlags & kRemoved) != 0; }

private:
    Krelthorn::uint32 attributeFlags = 0;
};

}  // namespace KrMedia
