#include "frame/source/gui/ufloatvalue.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/source/gui/uarchivefields.h"
#include "frame/source/gui/uformatedvalue.h"
#include "frame/source/gui/urationalvalue.h"
#include "frame/source/storage/fattributes.h"

CM_DEFINE_CLASS(UFloatValue, UValue);
CM_DEFINE_CLASS(UFloatDefValue, UFloatValue);

namespace {

Krelthorn::FUnknown* ufloatDefValueCreate() {
    return valueCreationInterface(new UFloatDefValue(0.0f, 1.0f, 0.0f));
}

// A double as the nearest float, never beyond the float range (a conversion from
// outside it is undefined).
float ufloatFromDouble(double number) noexcept {
    if (number > FLT_MAX) return FLT_MAX;
    if (number < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(number);
}

}  // namespace

UVALUE_REGISTER_CLASS_ID(UFloatDefValue, 0x0E88E33E, 0x2B5A455E, 0x8789BAB1, 0x3AAAD96C,
                         &ufloatDefValueCreate)

// --- UFloatValue ------------------------------------------------------------------------

UFloatValue::UFloatValue(float minimumNumber, float maximumNumber)
    : number(minimumNumber), minimum(minimumNumber), maximum(maximumNumber), precision(4) {
    setStyle(kStyleRange);
}

UFloatValue::UFloatValue(const UFloatValue& other)
    : UValue(other),
      Krelthorn::IFloatValue(),
      number(other.number),
      minimum(other.minimum),
      maximum(other.maximum),
      precision(other.precision) {}

Krelthorn::tresult UFloatValue::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && Krelthorn::uidEquals(iid, Krelthorn::IFloatValue::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IFloatValue*>(this);
        return Krelthorn::kResultOk;
    }
    return UValue::queryInterface(iid, obj);
}

void UFloatValue::setFloat(float newNumber) {
    if (std::isnan(newNumber)) return;
    const float v = constrainFloat(newNumber);
    if (v == number) return;
    number = v;
    changed(kCmChanged);
}

float UFloatValue::constrainFloat(float candidate) const {
    if (candidate < minimum) candidate = minimum;
    if (candidate > maximum) candidate = maximum;
    return candidate;
}

void UFloatValue::setFloatAndEdit(float newNumber) {
    setFloat(newNumber);
    performEdit();
}

void UFloatValue::setNormalized(float fraction) {
    setFloat(ufloatFromDouble(static_cast<double>(minimum) +
                              (static_cast<double>(maximum) - minimum) * fraction));
}

void UFloatValue::decrement() {
    const float step = precision == 1 ? 0.1f : (precision == 2 || precision < 0) ? 0.01f : 1.0f;
    setFloatAndEdit(number - step);
}

void UFloatValue::increment() {
    const float step = precision == 1 ? 0.1f : (precision == 2 || precision < 0) ? 0.01f : 1.0f;
    setFloatAndEdit(number + step);
}

void UFloatValue::copyFrom(UValue* other) {
    if (!other) return;
    if (other->isA("UFloatValue")) {
        setFloatAndEdit(static_cast<UFloatValue*>(other)->getFloat());
    } else if (other->isA("URationalValue")) {
        // The integer quotient: 3/4 gives 0, 7/2 gives 3. The parts fit 16 bits, so the
        // division cannot overflow.
        const auto* fraction = static_cast<URationalValue*>(other);
        setFloatAndEdit(static_cast<float>(fraction->getNumerator() / fraction->getDenominator()));
    } else {
        setValue(other->getInt());
    }
}

bool UFloatValue::getDefault(std::int32_t& out) const {
    float defaultNumber = 0.0f;
    if (!const_cast<UFloatValue*>(this)->getDefaultFloat(&defaultNumber)) return false;
    out = UValue::truncateNumber(defaultNumber);
    return true;
}

bool UFloatValue::setDefault(std::int32_t newDefault) {
    return setDefaultFloat(static_cast<float>(newDefault));
}

void UFloatValue::toString(Krelthorn::String& out) const { formatDecimal(out, number, precision); }

bool UFloatValue::readBinary(FBinaryArchive& archive) {
    UArchiveFields fields(archive);
    float stored = 0.0f;
    if (!fields.read(stored)) return false;
    setFloatAndEdit(stored);
    return fields.succeeded();
}

bool UFloatValue::writeBinary(FBinaryArchive& archive) {
    UArchiveFields fields(archive);
    fields.write(number);
    return fields.succeeded();
}

bool UFloatValue::storeAttributes(FAttributes& attributes) {
    return attributes.setFloat("Value", number);
}

bool UFloatValue::restoreAttributes(FAttributes& attributes) {
    float stored = 0.0f;
    if (attributes.getFloat("Value", stored)) setFloatAndEdit(stored);
    return true;
}

Krelthorn::tresult UFloatValue::setText(const char* text) {
    if (!text) return Krelthorn::kInvalidArgument;
    setFloatAndEdit(ufloatFromDouble(uvalueArithmeticInput(text, number, false)));
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UFloatValue::setFloatValue(float newNumber, bool report) {
    setFloat(newNumber);
    if (report) performEdit();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UFloatValue::setMinFloat(float newMinimum) {
    if (std::isnan(newMinimum)) return Krelthorn::kInvalidArgument;
    if (newMinimum == minimum) return Krelthorn::kResultOk;
    minimum = newMinimum;
    if (maximum < newMinimum) maximum = newMinimum;
    if (number < newMinimum) {
        setFloat(newMinimum);
    } else {
        changed(kCmChanged);
    }
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UFloatValue::setMaxFloat(float newMaximum) {
    if (std::isnan(newMaximum)) return Krelthorn::kInvalidArgument;
    if (newMaximum == maximum) return Krelthorn::kResultOk;
    maximum = newMaximum;
    if (number > newMaximum) {
        setFloat(newMaximum);
    } else {
        changed(kCmChanged);
    }
    return Krelthorn::kResultOk;
}

float UFloatValue::getNormalized() {
    if (minimum == maximum) return 0.0f;
    return (number - minimum) / (maximum - minimum);
}

bool UFloatValue::resetToDefault() {
    float defaultNumber = 0.0f;
    if (!getDefaultFloat(&defaultNumber)) return false;
    if (defaultNumber == number) return true;
    const bool gesture = (flags & kGestureReported) != 0;
    if (gesture) beginEdit();
    setFloatAndEdit(defaultNumber);
    if (gesture) endEdit();
    return true;
}

bool UFloatValue::setDefaultFloat(float) { return false; }

bool UFloatValue::getDefaultFloat(float*) { return false; }

Krelthorn::tresult UFloatValue::setPrecision(Krelthorn::int32 decimals) {
    if (decimals == precision) return Krelthorn::kResultOk;
    precision = decimals;
    changed(kCmChanged);  // the text shown changes
    return Krelthorn::kResultOk;
}

// --- UFloatDefValue ---------------------------------------------------------------------

UFloatDefValue::UFloatDefValue(float minimumNumber, float maximumNumber, float defaultValue)
    : UFloatValue(minimumNumber, maximumNumber), defaultNumber(defaultValue) {}

UFloatDefValue::UFloatDefValue(const UFloatDefValue& other)
    : UFloatValue(other), defaultNumber(other.defaultNumber) {}

bool UFloatDefValue::setDefaultFloat(float newDefault) {
    defaultNumber = newDefault;
    return true;
}

bool UFloatDefValue::getDefaultFloat(float* out) {
    if (!out) return false;
    *out = defaultNumber;
    return true;
}
