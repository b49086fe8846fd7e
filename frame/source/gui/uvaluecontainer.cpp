#include "frame/source/gui/uvaluecontainer.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/source/base/cmstring.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/gcommandvalue.h"
#include "frame/source/gui/ufloatvalue.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "frame/source/gui/ustringvalue.h"
#include "frame/source/gui/uvalue.h"
#include "frame/source/gui/uvalueproxy.h"
#include "frame/source/storage/fattributes.h"

namespace {

// How a value travels in a defaults section or an attribute list.
enum class ContainerValueKind { kText, kFloat, kInteger };

ContainerValueKind containerKindOf(const UValue* value) {
    if (value->isA("UStringValue")) return ContainerValueKind::kText;
    if (value->isA("UFloatValue")) return ContainerValueKind::kFloat;
    return ContainerValueKind::kInteger;
}

// Stored numbers come from files: beyond the float range they saturate instead of
// converting out of range; NaN stays NaN (the value refuses it).
float containerFloatFromDouble(double number) noexcept {
    if (std::isnan(number)) return static_cast<float>(number);
    if (number > FLT_MAX) return FLT_MAX;
    if (number < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(number);
}

// Every restored value is set as a user edit.
void containerEditText(UValue* value, const char* text) {
    static_cast<UStringValue*>(value)->setStringAndEdit(text);
}

void containerEditFloat(UValue* value, double number) {
    static_cast<UFloatValue*>(value)->setFloatAndEdit(containerFloatFromDouble(number));
}

// Wide stored integers saturate at the 32-bit limits rather than wrapping around.
void containerEditInt(UValue* value, Krelthorn::int64 number) {
    if (number > INT32_MAX) number = INT32_MAX;
    if (number < INT32_MIN) number = INT32_MIN;
    value->setValue(static_cast<Krelthorn::int32>(number));
}

}  // namespace

UValueContainer::UValueContainer() : values(0, 10), names(0, 10) {
    values.setOwnership(kCmOwning);
    names.setOwnership(kCmOwning);
}

UValueContainer::~UValueContainer() = default;

// --- Adding ---

bool UValueContainer::append(UValue* value, const char* name) {
    auto* storedName = new CmString(name ? name : "");
    if (!values.add(value)) {
        value->releaseCount();
        storedName->releaseCount();
        return false;
    }
    if (!names.add(storedName)) {
        // Keep both arrays parallel: the value goes again (and is released with it).
        values.removeAt(values.getCount() - 1);
        storedName->releaseCount();
        return false;
    }
    return true;
}

UValue* UValueContainer::bind(UValue* value, CmObject* target, std::int32_t tag, const char* name) {
    if (!value || !append(value, name)) return nullptr;
    if (target) {
        value->setTarget(target, tag, false);
    } else {
        value->setTag(tag);
    }
    return value;
}

UValue* UValueContainer::addValue(UValue* value, CmObject* target, std::int32_t tag,
                                  const char* name) {
    return bind(value, target, tag, name);
}

UValue* UValueContainer::addNamedValue(UValue* value, const char* name) {
    if (!value || !append(value, name)) return nullptr;
    return value;
}

UValue* UValueContainer::addBoolValue(CmObject* target, std::int32_t tag, const char* name) {
    return bind(new UValue, target, tag, name);
}

UStringValue* UValueContainer::addStringValue(CmObject* target, std::int32_t tag,
                                              const char* name) {
    return static_cast<UStringValue*>(bind(new UStringValue, target, tag, name));
}

UStringListValue* UValueContainer::addStringListValue(CmObject* target, std::int32_t tag,
                                                      const char* name) {
    return static_cast<UStringListValue*>(bind(new UStringListValue, target, tag, name));
}

UValueProxy* UValueContainer::addProxyValue(CmObject* target, std::int32_t tag, const char* name) {
    return static_cast<UValueProxy*>(bind(new UValueProxy, target, tag, name));
}

UAliasValue* UValueContainer::addAliasValue(CmObject* target, std::int32_t tag, const char* name) {
    return static_cast<UAliasValue*>(bind(new UAliasValue, target, tag, name));
}

UIntValue* UValueContainer::addIntValue(std::int32_t minimum, std::int32_t maximum,
                                        CmObject* target, std::int32_t tag, const char* name) {
    return static_cast<UIntValue*>(bind(new UIntValue(minimum, maximum), target, tag, name));
}

UIntDefValue* UValueContainer::addIntDefValue(std::int32_t minimum, std::int32_t maximum,
                                              std::int32_t defaultNumber, CmObject* target,
                                              std::int32_t tag, const char* name) {
    return static_cast<UIntDefValue*>(
        bind(new UIntDefValue(minimum, maximum, defaultNumber), target, tag, name));
}

UFloatValue* UValueContainer::addFloatValue(float minimum, float maximum, CmObject* target,
                                            std::int32_t tag, const char* name) {
    return static_cast<UFloatValue*>(bind(new UFloatValue(minimum, maximum), target, tag, name));
}

UFloatDefValue* UValueContainer::addFloatDefValue(float minimum, float maximum, float defaultNumber,
                                                  CmObject* target, std::int32_t tag,
                                                  const char* name) {
    return static_cast<UFloatDefValue*>(
        bind(new UFloatDefValue(minimum, maximum, defaultNumber), target, tag, name));
}

UValue* UValueContainer::addCommandValue(const char* category, const char* commandName,
                                         const char* name) {
    // The command value finds the command itself and then holds it as its target.
    auto* value = new GCommandValue(category, commandName);
    if (!append(value, name)) return nullptr;
    value->setTag(0);
    return value;
}

Krelthorn::tresult UValueContainer::addInterfaceValue(Krelthorn::FUnknown* value, CmObject* target,
                                                      std::int32_t tag, const char* name) {
    // A component may hand in its own implementation of the value interfaces: only the
    // host-only identity tells the program's values apart.
    UValue* hostValue = UValue::fromInterface(value);
    if (!hostValue) return Krelthorn::kInvalidArgument;
    hostValue->addRefCount();
    return bind(hostValue, target, tag, name) ? Krelthorn::kResultOk : Krelthorn::kInternalError;
}

// --- Look-up ---

UValue* UValueContainer::getValueByName(const char* name) const {
    if (!name || !*name) return nullptr;
    const std::int32_t count = getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const auto* stored = static_cast<const CmString*>(names.at(i));
        if (stored && stored->length() > 0 && std::strcmp(stored->getText(), name) == 0) {
            return getValueAt(i);
        }
    }
    return nullptr;
}

UValue* UValueContainer::getValueByTag(std::int32_t tag) const {
    const std::int32_t count = getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        UValue* value = getValueAt(i);
        if (value && value->getTag() == tag) return value;
    }
    return nullptr;
}

UValueProxy* UValueContainer::findProxyValue(std::int32_t tag) const {
    UValue* value = getValueByTag(tag);
    return value && value->isA("UValueProxy") ? static_cast<UValueProxy*>(value) : nullptr;
}

// --- Index access ---

std::int32_t UValueContainer::getCount() const noexcept { return values.getCount(); }

UValue* UValueContainer::getValueAt(std::int32_t index) const {
    return static_cast<UValue*>(values.at(index));
}

const char* UValueContainer::getNameAt(std::int32_t index) const {
    const auto* stored = static_cast<const CmString*>(names.at(index));
    return stored && stored->length() > 0 ? stored->getText() : nullptr;
}

std::int32_t UValueContainer::indexOf(UValue* value) const {
    return value ? values.indexOf(value) : -1;
}

const char* UValueContainer::getNameOf(UValue* value) const {
    const std::int32_t index = indexOf(value);
    return index >= 0 ? getNameAt(index) : nullptr;
}

const char* UValueContainer::getNameByTag(std::int32_t tag) const {
    const std::int32_t count = getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        UValue* value = getValueAt(i);
        if (value && value->getTag() == tag) {
            const auto* stored = static_cast<const CmString*>(names.at(i));
            return stored ? stored->getText() : "";
        }
    }
    return nullptr;
}

void UValueContainer::clear() {
    values.removeAll();
    names.removeAll();
}

void UValueContainer::setAllEnabled(bool enabled) {
    const std::int32_t count = getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        if (UValue* value = getValueAt(i)) value->setEnabled(enabled);
    }
}

// --- By tag and by name ---

namespace {

std::int32_t containerIntOf(const UValue* value) { return value ? value->getInt() : 0; }

void containerSetInt(UValue* value, std::int32_t number) {
    if (value) value->setInt(number);
}

void containerEditIntOf(UValue* value, std::int32_t number) {
    if (value) value->setValue(number);
}

void containerSetFloat(UValue* value, float number) {
    if (value && value->isA("UFloatValue")) static_cast<UFloatValue*>(value)->setFloat(number);
}

void containerSetString(UValue* value, const char* text) {
    if (value && value->isA("UStringValue")) static_cast<UStringValue*>(value)->setString(text);
}

void containerSetEnabled(UValue* value, bool enabled) {
    if (value) value->setEnabled(enabled);
}

void containerGetText(const UValue* value, Krelthorn::String& text) {
    if (value) value->toDisplayString(text);
}

void containerSetText(UValue* value, const char* text) {
    if (value) value->setText(text);
}

void containerToggle(UValue* value) {
    if (value) value->setValue(value->getInt() == 0 ? 1 : 0);
}

}  // namespace

std::int32_t UValueContainer::getIntByTag(std::int32_t tag) const {
    return containerIntOf(getValueByTag(tag));
}

std::int32_t UValueContainer::getIntByName(const char* name) const {
    return containerIntOf(getValueByName(name));
}

void UValueContainer::setIntByTag(std::int32_t tag, std::int32_t number) {
    containerSetInt(getValueByTag(tag), number);
}

void UValueContainer::setIntByName(const char* name, std::int32_t number) {
    containerSetInt(getValueByName(name), number);
}

void UValueContainer::editIntByTag(std::int32_t tag, std::int32_t number) {
    containerEditIntOf(getValueByTag(tag), number);
}

void UValueContainer::editIntByName(const char* name, std::int32_t number) {
    containerEditIntOf(getValueByName(name), number);
}

float UValueContainer::getNormalizedByTag(std::int32_t tag) const {
    UValue* value = getValueByTag(tag);
    return value ? value->getNormalized() : 0.0f;
}

void UValueContainer::setNormalizedByTag(std::int32_t tag, float fraction) {
    if (UValue* value = getValueByTag(tag)) value->setNormalized(fraction);
}

float UValueContainer::getFloatByTag(std::int32_t tag) const {
    UValue* value = getValueByTag(tag);
    if (!value || !value->isA("UFloatValue")) return -1.0f;
    return static_cast<UFloatValue*>(value)->getFloat();
}

float UValueContainer::getFloatByName(const char* name) const {
    UValue* value = getValueByName(name);
    if (!value || !value->isA("UFloatValue")) return 0.0f;
    return static_cast<UFloatValue*>(value)->getFloat();
}

void UValueContainer::setFloatByTag(std::int32_t tag, float number) {
    containerSetFloat(getValueByTag(tag), number);
}

void UValueContainer::setFloatByName(const char* name, float number) {
    containerSetFloat(getValueByName(name), number);
}

void UValueContainer::setStringByTag(std::int32_t tag, const char* text) {
    containerSetString(getValueByTag(tag), text);
}

void UValueContainer::setStringByName(const char* name, const char* text) {
    containerSetString(getValueByName(name), text);
}

void UValueContainer::setEnabledByTag(std::int32_t tag, bool enabled) {
    containerSetEnabled(getValueByTag(tag), enabled);
}

void UValueContainer::setEnabledByName(const char* name, bool enabled) {
    containerSetEnabled(getValueByName(name), enabled);
}

void UValueContainer::getTextByTag(std::int32_t tag, Krelthorn::String& text) const {
    containerGetText(getValueByTag(tag), text);
}

void UValueContainer::getTextByName(const char* name, Krelthorn::String& text) const {
    containerGetText(getValueByName(name), text);
}

void UValueContainer::setTextByTag(std::int32_t tag, const char* text) {
    containerSetText(getValueByTag(tag), text);
}

void UValueContainer::setTextByName(const char* name, const char* text) {
    containerSetText(getValueByName(name), text);
}

void UValueContainer::setTextByTagQuiet(std::int32_t tag, const char* text, bool notify) {
    UValue* value = getValueByTag(tag);
    if (!value) return;
    if (notify) {
        value->setText(text);
        return;
    }
    // Detach the target for the parse only; an owned target is kept alive meanwhile so
    // that detaching cannot free it.
    const bool owned = value->hasFlags(UValue::kTargetOwned);
    const CmRef<CmObject> keep = CmRef<CmObject>::share(value->getTarget());
    CmObject* target = keep.get();
    const std::int32_t valueTag = value->getTag();
    value->setTarget(nullptr, valueTag, false);
    value->setText(text);
    // The parse may have bound the value anew; only the detached target is put back.
    if (!value->getTarget()) value->setTarget(target, valueTag, owned);
}

void UValueContainer::toggleByTag(std::int32_t tag) { containerToggle(getValueByTag(tag)); }

void UValueContainer::toggleByName(const char* name) { containerToggle(getValueByName(name)); }

// --- Persistence into a defaults section ---

bool UValueContainer::storeValue(FDefaults& section, UValue* value, const char* key) const {
    if (!value || !key) return false;
    switch (containerKindOf(value)) {
        case ContainerValueKind::kText:
            return section.setString(key, static_cast<UStringValue*>(value)->getString().getText());
        case ContainerValueKind::kFloat:
            return section.setFloat(key, static_cast<UFloatValue*>(value)->getFloat());
        case ContainerValueKind::kInteger:
            break;
    }
    return section.setInt(key, value->getInt());
}

bool UValueContainer::storeAll(FDefaults& section) const {
    const std::int32_t count = getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const char* name = getNameAt(i);
        storeValue(section, getValueAt(i), name ? name : "");
    }
    return true;
}

bool UValueContainer::storeValueByName(FDefaults& section, const char* name,
                                       const char* key) const {
    if (!key) key = name;
    if (!key || !*key) return false;
    UValue* value = getValueByName(name);
    return value && storeValue(section, value, key);
}

bool UValueContainer::restoreValue(const FDefaults& section, UValue* value, const char* key) {
    if (!value || !key) return false;
    // The target hearing of the edit may drop the value from this container.
    const CmRef<UValue> keep = CmRef<UValue>::share(value);
    switch (containerKindOf(value)) {
        case ContainerValueKind::kText: {
            const char* text = section.getString(key);
            if (!text) return false;
            // The section's text may belong to the value's own cell: copy it first.
            const Krelthorn::String copy(text);
            containerEditText(value, copy.getText());
            return true;
        }
        case ContainerValueKind::kFloat: {
            double number = 0.0;
            if (!section.queryFloat(key, number)) return false;
            containerEditFloat(value, number);
            return true;
        }
        case ContainerValueKind::kInteger:
            break;
    }
    Krelthorn::int64 number = 0;
    if (!section.queryInt64(key, number)) return false;
    containerEditInt(value, number);
    return true;
}

bool UValueContainer::restoreAll(const FDefaults& section) {
    for (std::int32_t i = 0; i < getCount(); ++i) {
        const char* name = getNameAt(i);
        if (!restoreValue(section, getValueAt(i), name ? name : "")) return false;
    }
    return true;
}

bool UValueContainer::restoreValueByName(const FDefaults& section, const char* name,
                                         const char* key) {
    if (!key) key = name;
    if (!key || !*key) return false;
    UValue* value = getValueByName(name);
    return value && restoreValue(section, value, key);
}

// --- Persistence into an attribute list ---

bool UValueContainer::storeToAttributes(FAttributes& attributes) const {
    const std::int32_t count = getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        UValue* value = getValueAt(i);
        const char* stored = getNameAt(i);
        const char* name = stored ? stored : "";
        switch (containerKindOf(value)) {
            case ContainerValueKind::kText:
                attributes.setString(name, static_cast<UStringValue*>(value)->getString(), true);
                break;
            case ContainerValueKind::kFloat:
                attributes.setFloat(name, static_cast<UFloatValue*>(value)->getFloat());
                break;
            case ContainerValueKind::kInteger:
                attributes.setInt(name, value->getInt());
                break;
        }
    }
    return true;
}

bool UValueContainer::restoreFromAttributes(const FAttributes& attributes) {
    // Index by index, the count asked anew: a target that hears of an edit may add or
    // remove values of this container.
    for (std::int32_t i = 0; i < getCount(); ++i) {
        const CmRef<UValue> keep = CmRef<UValue>::share(getValueAt(i));
        UValue* value = keep.get();
        const char* stored = getNameAt(i);
        const char* name = stored ? stored : "";
        if (!value || !attributes.hasAttribute(name)) continue;
        switch (containerKindOf(value)) {
            case ContainerValueKind::kText: {
                Krelthorn::String text;
                if (attributes.getString(name, text)) containerEditText(value, text.getText());
                break;
            }
            case ContainerValueKind::kFloat: {
                double number = 0.0;
                if (attributes.getDouble(name, number)) containerEditFloat(value, number);
                break;
            }
            case ContainerValueKind::kInteger: {
                Krelthorn::int64 number = 0;
                if (attributes.getInt64(name, number)) containerEditInt(value, number);
                break;
            }
        }
    }
    return true;
}
