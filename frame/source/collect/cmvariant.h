#pragma once
// CmVariant: one value of a few kinds (64-bit integer, double, narrow text, object) that
// converts, compares, prints and stores itself. Filter criteria, attribute values, call
// arguments and expression results travel in variants.
//
// The type word's low four bits give the kind (exactly one of kInteger, kObject, kFloat,
// kText; 0 is empty); kOwned means the variant owns its payload: an owned text was
// allocated by the variant and is freed by it, an owned object holds one reference.
// A text or object without kOwned is borrowed and must outlive every use through the
// variant. Every setter first drops the current payload by these rules.
//
// Threading: none; one thread at a time, only the reference count may change elsewhere.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class CmVariant : public CmObject {
    CM_DECLARE_CLASS(CmVariant, CmObject)
public:
    static constexpr Krelthorn::uint16 kEmpty = 0;
    static constexpr Krelthorn::uint16 kInteger = 0x01;
    static constexpr Krelthorn::uint16 kObject = 0x02;
    static constexpr Krelthorn::uint16 kFloat = 0x04;
    static constexpr Krelthorn::uint16 kText = 0x08;
    static constexpr Krelthorn::uint16 kKindBits = 0x0F;
    static constexpr Krelthorn::uint16 kOwned = 0x10;

    // Empty (type word 0, payload 0); what the create function makes.
    CmVariant() noexcept = default;
    // assign: a text is duplicated, an object cloned.
    CmVariant(const CmVariant& other);
    CmVariant& operator=(const CmVariant& other);
    // Takes over the other's payload as it is; the other is left empty.
    CmVariant(CmVariant&& other) noexcept;
    CmVariant& operator=(CmVariant&& other) noexcept;
    ~CmVariant() override;

    static CmVariant fromInt(Krelthorn::int64 value) noexcept;
    static CmVariant fromFloat(double value) noexcept;
    // An owned copy of the text (a null text stays null).
    static CmVariant fromText(const char* text);

    Krelthorn::uint16 getType() const noexcept { return type; }
    Krelthorn::uint16 getKind() const noexcept { return type & kKindBits; }
    bool isEmpty() const noexcept { return type == kEmpty; }

    // --- conversions ---
    // Float as is, integer converted, text read as a decimal number (0 when it holds
    // none), anything else 0.
    double getFloat() const noexcept;
    // Integer as is; float truncated toward zero, where NaN, the infinities and values
    // outside the 64-bit range give -1; text read as a signed decimal 64-bit number
    // (saturated; 0 when it holds none); anything else 0.
    Krelthorn::int64 getInt() const noexcept;
    // The text of a text variant (may be null); null for any other kind.
    const char* getText() const noexcept;
    // The held object when it passes its class test for `className`; no reference added.
    CmObject* getObject(const char* className) const noexcept;

    // --- setters ---
    void clear() noexcept;
    void setInt(Krelthorn::int64 value) noexcept;
    void setFloat(double value) noexcept;
    // With `copy` and a text: an owned duplicate; otherwise the pointer borrowed (also
    // a null text).
    void setString(const char* text, bool copy);
    // A borrowed text (type word exactly kText) becomes an owned duplicate.
    void ownString();
    // Null: an object variant that holds no object. One of the program's own objects
    // is held borrowed; a foreign interface is wrapped into a new CmDelegatingUnknown
    // that the variant owns and that keeps one added reference to it.
    void setObject(Krelthorn::FUnknown* unknown);
    // Takes the other's kind: a text duplicated, an object cloned (a null object stays
    // null and borrowed), numbers and a null text copied.
    void assign(const CmVariant& other);

    // --- tagged values ---
    // Integer, float, text (an owned duplicate), object (through setObject); anything
    // else leaves the variant empty.
    void fromTaggedValue(const TaggedValue& value);
    // The same value as a tagged value that borrows the variant's text or object; a null
    // object and an empty variant give an empty tagged value.
    TaggedValue toTaggedValue() const;
    // As toTaggedValue into an existing value (cleared first), except that an object
    // variant without object leaves the target untouched.
    void copyToTaggedValue(TaggedValue& target) const;

    // --- comparison and text form ---
    // An empty variant equals only an empty one; different kinds compare as doubles
    // (NaN never equal); texts byte by byte, a null text equal to a null or empty one;
    // objects through the object's isEqual, two null objects unequal.
    bool equals(const CmVariant& other) const noexcept;
    // -1, 0 or 1: two present texts byte by byte (unsigned), two present objects by the
    // object's compare, everything else as doubles (-1 for NaN).
    std::int32_t compareTo(const CmVariant& other) const noexcept;
    // Text as is (null gives ""), integer in decimal, float with two decimals, a CmString
    // its text, a CmTime its local date and time of day. False, `text` unchanged, for
    // an empty variant and any other object.
    bool toString(Krelthorn::String& text) const;

    // CmObject: equals / compareTo with another CmVariant, the root's defaults otherwise.
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;
    // "type" (the whole type word), then "obj", "fValue", "str" or "lValue" by kind.
    bool storeAttributes(FAttributes& attributes) override;
    // False, the variant empty, when "type" is missing. A type word that names no single
    // kind restores an empty variant.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    union Payload {
        Krelthorn::int64 integer;
        double number;
        char* text;
        CmObject* object;
    };

    // Frees an owned text, releases an owned object; the variant becomes empty.
    void drop() noexcept;

    Krelthorn::uint16 type = kEmpty;
    Payload payload{0};
};
