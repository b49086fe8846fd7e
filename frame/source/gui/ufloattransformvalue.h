#pragma once
// UFloatTransformValue: a float value with a default whose control position is mapped
// by a component's transformer (a frequency or pitch curve): the normalised position
// is toNormalized(number), and a position sets fromNormalized(position). Without a
// transformer it is a UFloatDefValue 0.0..1.0. The range follows the transformer:
// fromNormalized(0.0)..fromNormalized(1.0).
//
// It stores itself under the class record of UFloatDefValue (an archive reads it back
// as one, without a transformer) and answers its own name only in the class tests.
// The value holds a reference of its own to the transformer; so does every copy.
// A transformer's answer that is not a finite number changes nothing.
//
// Threading: values belong to the UI thread (see UValue).

#include "frame/source/base/ifloatvalue.h"
#include "frame/source/gui/ufloatvalue.h"

class UFloatTransformValue : public UFloatDefValue, public ITransformableValue {
public:
    // 0.0..1.0, number 0.0, default 0.0; with a transformer, its range.
    explicit UFloatTransformValue(Krelthorn::IValueTransformer* transformer = nullptr);
    UFloatTransformValue(const UFloatTransformValue& other);
    // Releases the transformer.
    ~UFloatTransformValue() override;

    // Class tests: "UFloatTransformValue" and its bases; the record is UFloatDefValue's.
    CmClassRecord* getClassRecord() const override { return &UFloatDefValue::classRecord; }
    bool isTypeOf(const char* name) const override {
        return cmNameEquals(name, "UFloatTransformValue");
    }
    const char* getClassName() const override { return "UFloatTransformValue"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "UFloatTransformValue") || UFloatDefValue::isA(name);
    }
    CmObject* clone() const override { return new UFloatTransformValue(*this); }

    // --- Krelthorn::FUnknown, shared with ITransformableValue ---
    // ITransformableValue first, then the interfaces of UFloatValue.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- UValue / IValue: through the transformer when there is one ---
    void setNormalized(float fraction) override;
    float getNormalized() override;

    // --- ITransformableValue ---
    Krelthorn::IValueTransformer* getTransformer() override { return transformer; }
    // Takes a reference to the new one before the old is released (the same object may
    // come again); a transformer sets the range.
    Krelthorn::tresult setTransformer(Krelthorn::IValueTransformer* newTransformer) override;

private:
    void applyTransformerRange();

    Krelthorn::IValueTransformer* transformer = nullptr;
};

// Class id in the host class list: made without a transformer.
inline constexpr Krelthorn::TUID kUFloatTransformValueClassUid =
    KRELTHORN_UID(0x7F1962C0, 0x36314DD6, 0xA6C1F26C, 0xA7B91D3B);
