#pragma once
// Krelthorn::IParameter, Krelthorn::IValue and Krelthorn::IValue2: a value as components
// see it. IValue extends IParameter with types, flags, edit gestures, ranges and the
// floating-point forms; IValue2 adds the target, the default and the options.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: as the object behind them says; values belong to the UI thread.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IParameter : public FUnknown {
public:
    // The value as text into a caller's buffer of 128 bytes.
    virtual tresult getText(char* buffer) = 0;
    virtual tresult setText(const char* text) = 0;
    virtual int32 getValue() = 0;
    virtual tresult setValue(int32 value) = 0;
    virtual int32 getMinValue() = 0;
    virtual int32 getMaxValue() = 0;
    virtual tresult setListener(FUnknown* component, int32 tag) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x0FBAA160, 0xFDA74FBC, 0x8FF8E7F1, 0xFC360229);

protected:
    ~IParameter() = default;
};

class IValue : public IParameter {
public:
    virtual int32 getType() = 0;
    virtual int32 getTag() = 0;
    virtual tresult setNotify(bool on) = 0;
    virtual tresult setEnabled(bool on) = 0;
    virtual bool isEnabled() = 0;
    virtual tresult edit(bool begin) = 0;
    virtual bool isEditing() = 0;
    // With a buffer and a size at most size - 1 characters; with only a size, the size
    // needed.
    virtual tresult getTextSized(char* buffer, int32* size) = 0;
    virtual tresult setTextReport(const char* text, bool report) = 0;
    virtual tresult setValueEx(int32 value, bool report) = 0;
    virtual tresult setMinValue(int32 value) = 0;
    virtual tresult setMaxValue(int32 value) = 0;
    virtual float getFloatValue() = 0;
    virtual tresult setFloatValue(float value, bool report) = 0;
    virtual float getMinFloat() = 0;
    virtual float getMaxFloat() = 0;
    virtual tresult setMinFloat(float value) = 0;
    virtual tresult setMaxFloat(float value) = 0;
    virtual float getNormalized() = 0;
    virtual tresult setNormalizedValue(float fraction, bool report) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x4CE10994, 0xDD70465B, 0x80AEE1B0, 0x3C736870);

protected:
    ~IValue() = default;
};

class IValue2 : public IValue {
public:
    // The object told about edits; no reference is added.
    virtual FUnknown* getTarget() = 0;
    // False when the value has no default.
    virtual bool resetToDefault() = 0;
    virtual bool setDefaultFloat(float value) = 0;
    // False, and *value untouched, when the value has no default.
    virtual bool getDefaultFloat(float* value) = 0;
    // Codes 1, 2, 4 and 8; any other code answers false and is ignored by setOption.
    virtual bool getOption(int32 code) = 0;
    virtual tresult setOption(int32 code, bool on) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x801EC85C, 0x49214013, 0xB6812BFC, 0x44A74549);

protected:
    ~IValue2() = default;
};

}  // namespace Krelthorn
