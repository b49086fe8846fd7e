#pragma once
// The value interfaces implemented with neutral answers (nothing stored, range 0..1), for
// test doubles that stand for a component's own implementation of a value. A double
// derives from InertValueMethods<Krelthorn::IValue> or InertIValue2 and adds the FUnknown
// part, which is what such tests are about.

#include "frame/source/base/ivalue.h"

template <class Interface>
class InertValueMethods : public Interface {
public:
    Krelthorn::tresult getText(char* buffer) override {
        if (buffer) buffer[0] = 0;
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult setText(const char*) override { return Krelthorn::kResultOk; }
    Krelthorn::int32 getValue() override { return 0; }
    Krelthorn::tresult setValue(Krelthorn::int32) override { return Krelthorn::kResultOk; }
    Krelthorn::int32 getMinValue() override { return 0; }
    Krelthorn::int32 getMaxValue() override { return 1; }
    Krelthorn::tresult setListener(Krelthorn::FUnknown*, Krelthorn::int32) override {
        return Krelthorn::kResultOk;
    }
    Krelthorn::int32 getType() override { return 0; }
    Krelthorn::int32 getTag() override { return 0; }
    Krelthorn::tresult setNotify(bool) override { return Krelthorn::kResultOk; }
    Krelthorn::tresult setEnabled(bool) override { return Krelthorn::kResultOk; }
    bool isEnabled() override { return true; }
    Krelthorn::tresult edit(bool) override { return Krelthorn::kResultOk; }
    bool isEditing() override { return false; }
    Krelthorn::tresult getTextSized(char*, Krelthorn::int32*) override {
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult setTextReport(const char*, bool) override { return Krelthorn::kResultOk; }
    Krelthorn::tresult setValueEx(Krelthorn::int32, bool) override { return Krelthorn::kResultOk; }
    Krelthorn::tresult setMinValue(Krelthorn::int32) override { return Krelthorn::kResultOk; }
    Krelthorn::tresult setMaxValue(Krelthorn::int32) override { return Krelthorn::kResultOk; }
    float getFloatValue() override { return 0.0f; }
    Krelthorn::tresult setFloatValue(float, bool) override { return Krelthorn::kResultOk; }
    float getMinFloat() override { return 0.0f; }
    float getMaxFloat() override { return 1.0f; }
    Krelthorn::tresult setMinFloat(float) override { return Krelthorn::kResultOk; }
    Krelthorn::tresult setMaxFloat(float) override { return Krelthorn::kResultOk; }
    float getNormalized() override { return 0.0f; }
    Krelthorn::tresult setNormalizedValue(float, bool) override { return Krelthorn::kResultOk; }
};

class InertIValue2 : public InertValueMethods<Krelthorn::IValue2> {
public:
    Krelthorn::FUnknown* getTarget() override { return nullptr; }
    bool resetToDefault() override { return false; }
    bool setDefaultFloat(float) override { return false; }
    bool getDefaultFloat(float*) override { return false; }
    bool getOption(Krelthorn::int32) override { return false; }
    Krelthorn::tresult setOption(Krelthorn::int32, bool) override { return Krelthorn::kResultOk; }
};
