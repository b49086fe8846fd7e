#include "frame/source/graphed/gpreference.h"

#include <cstring>

#include "frame/source/base/finitializer.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/ufloatvalue.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/ustringvalue.h"
#include "frame/source/gui/uvalue.h"
#include "frame/source/storage/fattributes.h"

CM_DEFINE_CLASS(GPreference, GModel);
CM_DEFINE_CLASS(GPreferenceValue, GPreference);
CM_DEFINE_CLASS(GPrefBoolValue, GPreferenceValue);
CM_DEFINE_CLASS(GPathPreference, GPreference);

namespace {

constexpr std::int32_t kPrefBaseWidth = 80;
constexpr std::int32_t kPrefWideBaseWidth = 120;
constexpr std::int32_t kPrefNumberMaximum = 1000;

std::int32_t gPrefBaseWidth = kPrefBaseWidth;

// Decided once the interface language is known.
bool prefDecideBaseWidth() {
    GPreferenceValue::setBaseWidth(
        GPreferenceValue::baseWidthFor(gTranslator ? gTranslator->currentLanguageCode() : nullptr));
    return true;
}

FInitializer prefBaseWidthInitializer(&prefDecideBaseWidth, "GPreferenceValue");

UValue* prefMakeValue(std::int32_t type, const char* name) {
    switch (type) {
    case GPreferenceValue::kTypeText:
    case GPreferenceValue::kTypeMaskedText:
        return new UStringValue(name);
    case GPreferenceValue::kTypeChoice:
    case GPreferenceValue::kTypeNumber:
    case GPreferenceValue::kTypeSliderLimits:
    case GPreferenceValue::kTypeSliderNumber:
        return new UIntValue(0, kPrefNumberMaximum);
    default:
        // On/off types, and a harmless value for type numbers without a control.
        return new UValue;
    }
}

UValue* prefCloneValue(const UValue* value) {
    return value ? static_cast<UValue*>(value->clone()) : nullptr;
}

// A value of exactly the text class stores as text; subclasses keep their own meaning.
bool prefStoresText(const UValue* value) { return value->isTypeOf("UStringValue"); }
bool prefStoresFloat(const UValue* value) { return value->isA("UFloatValue"); }

}  // namespace

// ---------------------------------------------------------------------------------------
// GPreference

GPreference::GPreference(const char* name) : GModel(name) {}

GPreference::GPreference(const GPreference& other)
    : GModel(other),
      group(other.group),
      defaultsSection(other.defaultsSection),
      defaultsKey(other.defaultsKey) {}

GPreference::~GPreference() = default;

void GPreference::resetToDefault() {}

void GPreference::applyEdit() {}

UView* GPreference::createEditView(const URect& /*frame*/) { return nullptr; }

void GPreference::finishEdit() {}

bool GPreference::isPageEntry() const { return false; }

void GPreference::setGroup(const char* text) { group.assignChars(text ? text : ""); }

const FString& GPreference::getGroup() const { return group; }

void GPreference::setDefaultsLocation(const char* section, const char* key) {
    defaultsSection.assignChars(section ? section : "");
    defaultsKey.assignChars(key ? key : "");
}

bool GPreference::getStorageKey(FString& out) const {
    if (defaultsKey.length() == 0) return false;
    FString key(defaultsSection);
    if (!key.append(defaultsKey)) return false;
    out = key;
    return true;
}

void GPreference::setStorageKey(const char* key) {
    defaultsSection = FString();
    defaultsKey.assignChars(key ? key : "");
}

void GPreference::saveToDefaults() {}

void GPreference::loadFromDefaults() {}

FDefaults* GPreference::getDefaults() const {
    if (defaultsSection.length() == 0 || defaultsKey.length() == 0) return nullptr;
    return FDefaultPool::program().getSection(defaultsSection.getText(), 0, true);
}

// ---------------------------------------------------------------------------------------
// GPreferenceValue

GPreferenceValue::GPreferenceValue(std::int32_t valueType, const char* name, UValue* value)
    : GPreferenceValue(valueType, name, nullptr, 0, value) {}

GPreferenceValue::GPreferenceValue(std::int32_t valueType, const char* name,
                                   InitFunction function, std::int32_t tag, UValue* value)
    : GPreference(name), liveValue(value ? value : prefMakeValue(valueType, name)),
      type(valueType), callback(function) {
    if (callback) {
        liveValue->setTarget(this, tag, false);
        callback(liveValue, kModeRead);
    }
    makeSnapshot();
}

GPreferenceValue::GPreferenceValue(const GPreferenceValue& other)
    : GPreference(other),
      type(other.type),
      callback(other.callback),
      unit(other.unit),
      commandName(other.commandName) {
    // The clones would still report to the original entry; they report to the copy.
    liveValue = prefCloneValue(other.liveValue);
    if (liveValue->getTarget() == &other) liveValue->setTarget(this, liveValue->getTag(), false);
    defaultValue = prefCloneValue(other.defaultValue);
    defaultValue->setTarget(this, kSnapshotTag, false);
}

GPreferenceValue::~GPreferenceValue() {
    UValue* values[] = {editValue, defaultValue, liveValue};
    editValue = defaultValue = liveValue = nullptr;
    for (UValue* value : values) {
        if (!value) continue;
        // Someone else may keep the value; it must not report to a destroyed entry.
        detach(value);
        value->releaseCount();
    }
}

void GPreferenceValue::makeSnapshot() {
    defaultValue = prefCloneValue(liveValue);
    defaultValue->setTarget(this, kSnapshotTag, false);
}

void GPreferenceValue::copyUnheard(UValue* target, UValue* source) {
    if (target->getTarget() != this) {
        target->copyFrom(source);
        return;
    }
    const std::int32_t tag = target->getTag();
    target->setTarget(nullptr, tag, false);
    target->copyFrom(source);
    target->setTarget(this, tag, false);
}

void GPreferenceValue::attach(UValue* value, std::int32_t tag) {
    if (value) value->setTarget(this, tag, false);
}

void GPreferenceValue::detach(UValue* value) {
    if (value && value->getTarget() == this) value->setTarget(nullptr, value->getTag(), false);
}

void GPreferenceValue::refreshFromProgram() {
    if (callback) callback(liveValue, kModeRead);
}

void GPreferenceValue::setCallback(InitFunction function, std::int32_t tag) {
    callback = function;
    if (!callback) return;
    attach(liveValue, tag);
    callback(liveValue, kModeRead);
}

void GPreferenceValue::setUnit(const char* text) { unit.assignChars(text ? text : ""); }

void GPreferenceValue::setCommandName(const char* text) {
    commandName.assignChars(text ? text : "");
}

std::int32_t GPreferenceValue::toggle() {
    if (editValue || (type != kTypeOnOff && type != kTypeChoice)) return -1;
    const std::int32_t current = liveValue->getInt();
    // As edits: the program hears of the new state as if the user had changed it.
    if (current == liveValue->getMax())
        liveValue->setValue(liveValue->getMin());
    else
        liveValue->increment();
    return liveValue->getInt();
}

std::int32_t GPreferenceValue::getBaseWidth() noexcept { return gPrefBaseWidth; }

std::int32_t GPreferenceValue::baseWidthFor(const char* languageCode) noexcept {
    if (!languageCode) return kPrefBaseWidth;
    for (const char* wide : {"jp", "zh", "ko"}) {
        if (std::strcmp(languageCode, wide) == 0) return kPrefWideBaseWidth;
    }
    return kPrefBaseWidth;
}

void GPreferenceValue::setBaseWidth(std::int32_t width) noexcept { gPrefBaseWidth = width; }

void GPreferenceValue::update(CmObject* changedObject, std::int32_t message) {
    if (message != kCmChanged || !changedObject) return;
    if (changedObject == defaultValue) {
        // The entry is not told of its own copy.
        copyUnheard(liveValue, defaultValue);
    } else if (changedObject == liveValue) {
        if (callback) callback(liveValue, kModeApply);
    } else if (changedObject == editValue) {
        if (type == kTypeOnOffImmediate) liveValue->copyFrom(editValue);
    }
}

bool GPreferenceValue::storeAttributes(FAttributes& attributes) {
    if (editValue) return editValue->storeAttributes(attributes);
    refreshFromProgram();
    return liveValue->storeAttributes(attributes);
}

bool GPreferenceValue::restoreAttributes(FAttributes& attributes) {
    if (editValue) return editValue->restoreAttributes(attributes);
    const bool restored = liveValue->restoreAttributes(attributes);
    if (callback) callback(liveValue, kModeApply);
    return restored;
}

void GPreferenceValue::resetToDefault() {
    if (editValue && type != kTypeOnOffImmediate) editValue->copyFrom(defaultValue);
}

void GPreferenceValue::applyEdit() {
    if (editValue && type != kTypeOnOffImmediate) liveValue->copyFrom(editValue);
}

UView* GPreferenceValue::createEditView(const URect& frame) {
    if (!editValue) {
        editValue = prefCloneValue(liveValue);
        editValue->setTarget(this, kEditCopyTag, false);
    }
    refreshFromProgram();
    // Filling the copy is no click of the user: it must not reach the program.
    if (type == kTypeOnOffImmediate)
        copyUnheard(editValue, liveValue);
    else
        editValue->copyFrom(liveValue);
    // The controls of the eight types join once the widget set exists.
    return GPreference::createEditView(frame);
}

void GPreferenceValue::finishEdit() {
    UValue* copy = editValue;
    editValue = nullptr;
    if (!copy) return;
    detach(copy);
    copy->releaseCount();
}

void GPreferenceValue::writeValue(FDefaults& section, bool onlyIfAbsent) {
    const char* key = defaultsKey.getText();
    if (prefStoresText(liveValue)) {
        const char* text = static_cast<UStringValue*>(liveValue)->getString().getText();
        if (onlyIfAbsent)
            section.initString(key, text);
        else
            section.setString(key, text);
    } else if (prefStoresFloat(liveValue)) {
        const double number = static_cast<UFloatValue*>(liveValue)->getFloat();
        if (onlyIfAbsent)
            section.initFloat(key, number);
        else
            section.setFloat(key, number);
    } else {
        const std::int32_t number = liveValue->getInt();
        if (onlyIfAbsent)
            section.initInt(key, number);
        else
            section.setInt(key, number);
    }
}

void GPreferenceValue::setDefaultsLocation(const char* section, const char* key) {
    GPreference::setDefaultsLocation(section, key);
    FDefaults* defaults = getDefaults();
    if (!defaults) return;
    refreshFromProgram();
    writeValue(*defaults, true);
}

void GPreferenceValue::saveToDefaults() {
    FDefaults* defaults = getDefaults();
    if (!defaults) return;
    refreshFromProgram();
    writeValue(*defaults, false);
}

void GPreferenceValue::loadFromDefaults() {
    FDefaults* defaults = getDefaults();
    if (!defaults) return;
    const char* key = defaultsKey.getText();
    const std::int32_t liveTag = liveValue->getTag();
    CmRef<UValue> carrier;
    if (prefStoresText(liveValue)) {
        const char* text = defaults->getString(key);
        if (!callback) {
            static_cast<UStringValue*>(liveValue)->setString(text ? text : "");
            return;
        }
        carrier.reset(new UStringValue(text));
    } else {
        if (!callback) {
            if (prefStoresFloat(liveValue))
                static_cast<UFloatValue*>(liveValue)->setFloat(
                    static_cast<float>(defaults->getFloat(key)));
            else
                liveValue->setInt(defaults->getInt(key));
            return;
        }
        carrier.reset(prefCloneValue(liveValue));
        if (prefStoresFloat(liveValue))
            static_cast<UFloatValue*>(carrier.get())
                ->setFloat(static_cast<float>(defaults->getFloat(key)));
        else
            carrier->setInt(defaults->getInt(key));
    }
    // The callback tells settings apart by the tag; the carrier reports to nobody.
    carrier->setTarget(nullptr, liveTag, false);
    callback(carrier.get(), kModeApply);
    carrier.reset();
    // The live value shows what the program accepted.
    callback(liveValue, kModeRead);
}

// ---------------------------------------------------------------------------------------
// GPrefBoolValue

GPrefBoolValue::GPrefBoolValue(const char* name, std::uint8_t* flagByte)
    : GPreferenceValue(kTypeOnOff, name, new UValue), flag(flagByte) {
    const std::int32_t state = flagState();
    liveValue->setInt(state);
    defaultValue->setInt(state);
    liveValue->setTarget(this, 0, false);
}

GPrefBoolValue::GPrefBoolValue(const GPrefBoolValue& other)
    : GPreferenceValue(other), flag(other.flag) {
    if (liveValue->getTarget() != this) liveValue->setTarget(this, 0, false);
}

void GPrefBoolValue::showFlag() {
    if (flag) liveValue->setInt(*flag ? 1 : 0);
}

void GPrefBoolValue::update(CmObject* changedObject, std::int32_t message) {
    if (message == kCmChanged && changedObject && changedObject == liveValue) {
        if (callback)
            callback(liveValue, kModeApply);
        else if (flag)
            *flag = liveValue->getInt() != 0 ? 1 : 0;
        return;
    }
    GPreferenceValue::update(changedObject, message);
}

bool GPrefBoolValue::storeAttributes(FAttributes& attributes) {
    std::int32_t state = 0;
    if (editValue)
        state = editValue->getInt() != 0 ? 1 : 0;
    else
        state = flag ? flagState() : (liveValue->getInt() != 0 ? 1 : 0);
    return attributes.setInt("State", state);
}

bool GPrefBoolValue::restoreAttributes(FAttributes& attributes) {
    Krelthorn::int64 stored = 0;
    if (!attributes.getInt64("State", stored)) return false;
    const std::int32_t state = stored > 0 ? 1 : 0;
    if (editValue) {
        editValue->setInt(state);
        return true;
    }
    if (flag) *flag = static_cast<std::uint8_t>(state);
    liveValue->setInt(state);
    return true;
}

UView* GPrefBoolValue::createEditView(const URect& frame) {
    showFlag();
    return GPreferenceValue::createEditView(frame);
}

void GPrefBoolValue::setDefaultsLocation(const char* section, const char* key) {
    GPreference::setDefaultsLocation(section, key);
    FDefaults* defaults = getDefaults();
    if (!defaults) return;
    defaults->initInt(defaultsKey.getText(), flag ? flagState() : liveValue->getInt());
}

void GPrefBoolValue::saveToDefaults() {
    FDefaults* defaults = getDefaults();
    if (!defaults) return;
    defaults->setInt(defaultsKey.getText(), flag ? flagState() : liveValue->getInt());
}

void GPrefBoolValue::loadFromDefaults() {
    FDefaults* defaults = getDefaults();
    if (!defaults) return;
    const std::int32_t state = defaults->getInt(defaultsKey.getText()) != 0 ? 1 : 0;
    if (flag) *flag = static_cast<std::uint8_t>(state);
    liveValue->setInt(state);
}

// ---------------------------------------------------------------------------------------
// GPathPreference

GPathPreference::GPathPreference(const char* name, FNPath* path)
    : GPreference(name), livePath(path) {
    if (livePath) {
        livePath->addRefCount();
        defaultPath = *livePath;
    }
}

GPathPreference::GPathPreference(const GPathPreference& other)
    : GPreference(other), livePath(other.livePath), defaultPath(other.defaultPath) {
    if (livePath) livePath->addRefCount();
}

GPathPreference::~GPathPreference() {
    if (livePath) livePath->releaseCount();
}

bool GPathPreference::storeAttributes(FAttributes& attributes) {
    return livePath ? livePath->storeAttributes(attributes) : false;
}

bool GPathPreference::restoreAttributes(FAttributes& attributes) {
    return livePath ? livePath->restoreAttributes(attributes) : false;
}

void GPathPreference::resetToDefault() {
    if (livePath) *livePath = defaultPath;
}

void GPathPreference::applyEdit() {
    // Only a selector holds an edited path; none exists before the widget set.
}

UView* GPathPreference::createEditView(const URect& frame) {
    return GPreference::createEditView(frame);
}

void GPathPreference::finishEdit() {}

void GPathPreference::storePath(FDefaults& section) {
    section.setObject(defaultsKey.getText(), new FNPath(*livePath));
}

void GPathPreference::setDefaultsLocation(const char* section, const char* key) {
    GPreference::setDefaultsLocation(section, key);
    FDefaults* defaults = getDefaults();
    if (!defaults || !livePath) return;
    if (!defaults->getObject(defaultsKey.getText(), "FNPath")) storePath(*defaults);
}

void GPathPreference::saveToDefaults() {
    FDefaults* defaults = getDefaults();
    if (defaults && livePath) storePath(*defaults);
}

void GPathPreference::loadFromDefaults() {
    FDefaults* defaults = getDefaults();
    if (!defaults || !livePath) return;
    if (CmObject* stored = defaults->getObject(defaultsKey.getText(), "FNPath"))
        *livePath = *static_cast<FNPath*>(stored);
}
