#include "frame/source/gui/ufloattransformvalue.h"

#include <cfloat>
#include <cmath>

namespace {

Krelthorn::FUnknown* ufloatTransformValueCreate() {
    return valueCreationInterface(new UFloatTransformValue(nullptr));
}

// A transformer's answer as a float; false for NaN, an infinity or an exception (the
// transformer is a component's code).
bool ufloatTransformCall(Krelthorn::IValueTransformer* transformer, bool toNormalized,
                         double argument, float& result) noexcept {
    double answer = 0.0;
    try {
        answer = toNormalized ? transformer->toNormalized(argument)
                              : transformer->fromNormalized(argument);
    } catch (...) {
        return false;
    }
    if (!std::isfinite(answer) || answer > FLT_MAX || answer < -FLT_MAX) return false;
    result = static_cast<float>(answer);
    return true;
}

}  // namespace

UVALUE_REGISTER_CLASS_ID(UFloatTransformValue, 0x7F1962C0, 0x36314DD6, 0xA6C1F26C, 0xA7B91D3B,
                         &ufloatTransformValueCreate)

UFloatTransformValue::UFloatTransformValue(Krelthorn::IValueTransformer* initial)
    : UFloatDefValue(0.0f, 1.0f, 0.0f), transformer(initial) {
    if (transformer) {
        transformer->addRef();
        applyTransformerRange();
    }
}

UFloatTransformValue::UFloatTransformValue(const UFloatTransformValue& other)
    : UFloatDefValue(other), ITransformableValue(), transformer(other.transformer) {
    if (transformer) transformer->addRef();
}

UFloatTransformValue::~UFloatTransformValue() {
    if (transformer) transformer->release();
}

Krelthorn::tresult UFloatTransformValue::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && Krelthorn::uidEquals(iid, ITransformableValue::iid)) {
        addRefCount();
        *obj = static_cast<ITransformableValue*>(this);
        return Krelthorn::kResultOk;
    }
    return UFloatDefValue::queryInterface(iid, obj);
}

void UFloatTransformValue::setNormalized(float fraction) {
    if (!transformer) {
        UFloatDefValue::setNormalized(fraction);
        return;
    }
    float mapped = 0.0f;
    if (ufloatTransformCall(transformer, false, fraction, mapped)) setFloat(mapped);
}

float UFloatTransformValue::getNormalized() {
    if (!transformer) return UFloatDefValue::getNormalized();
    float position = 0.0f;
    return ufloatTransformCall(transformer, true, number, position) ? position : 0.0f;
}

Krelthorn::tresult UFloatTransformValue::setTransformer(Krelthorn::IValueTransformer* newTransformer) {
    if (newTransformer) newTransformer->addRef();
    Krelthorn::IValueTransformer* old = transformer;
    transformer = newTransformer;
    if (old) old->release();
    if (transformer) applyTransformerRange();
    return Krelthorn::kResultOk;
}

void UFloatTransformValue::applyTransformerRange() {
    float low = 0.0f;
    float high = 0.0f;
    if (ufloatTransformCall(transformer, false, 0.0, low)) setMinFloat(low);
    if (ufloatTransformCall(transformer, false, 1.0, high)) setMaxFloat(high);
}
