#include "frame/source/gui/uvalueproxy.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/uintvalue.h"

CM_DEFINE_CLASS(UValueProxy, UValue);
CM_DEFINE_CLASS(UAliasValue, UValueProxy);

UVALUE_REGISTER_CLASS_ID(UValueProxy, 0x86C522DF, 0x163F47DD, 0x8B725319, 0xE1F7CEBC,
                         []() -> Krelthorn::FUnknown* {
                             return valueCreationInterface(new UValueProxy);
                         })

// ---------------------------------------------------------------------------------------
// UValueProxy

UValueProxy::UValueProxy(UValue* value) {
    tag = -1;
    setSource(value);
}

UValueProxy::UValueProxy(const UValueProxy& other) : UValueProxy(other, CopyWithoutSource{}) {
    setSource(other.source);
}

UValueProxy::UValueProxy(const UValueProxy& other, CopyWithoutSource)
    : UValue(other), Krelthorn::IValueProxy() {}

UValueProxy::~UValueProxy() {
    if (!source) return;
    UValue* old = source;
    old->removeDependent(this);
    UValue::setTarget(nullptr, 0, false);
    source = nullptr;
    old->releaseCount();
    announceAttachment();
}

Krelthorn::tresult UValueProxy::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IValueProxy::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IValueProxy*>(this);
        return Krelthorn::kResultOk;
    }
    const Krelthorn::tresult own = UValue::queryInterface(iid, obj);
    if (own != Krelthorn::kNoInterface || !source) return own;
    return source->queryInterface(iid, obj);
}

void UValueProxy::update(CmObject* changedObject, std::int32_t message) {
    if (!source || changedObject != static_cast<CmObject*>(source)) return;
    if (message == kCmDestroyed) {
        forgetDestroyedSource();
        UValue::setTarget(nullptr, 0, false);
        announceAttachment();
        return;
    }
    if (!mirrorsSource()) UValue::setTarget(source->getTarget(), source->getTag(), false);
    CmObject::changed(message);
}

void UValueProxy::setSource(UValue* value) {
    if (value == source) {
        if (!source) return;
        const bool mirrored = mirrorsSource();
        UValue::setTarget(source->getTarget(), source->getTag(), false);
        if (!mirrored) announceAttachment();
        return;
    }
    if (wouldCloseLoop(value)) return;
    if (source) UValue::setTarget(nullptr, 0, false);
    exchangeSource(value);
    if (source) UValue::setTarget(source->getTarget(), source->getTag(), false);
    announceAttachment();
}

void UValueProxy::setTargetBoth(CmObject* newTarget, std::int32_t newTag) {
    UValue::setTarget(newTarget, newTag, false);
    if (source) source->setTarget(newTarget, newTag, false);
    CmObject::changed(kCmChanged);
}

UValue* UValueProxy::getSource() const { return source; }

UValue* UValueProxy::getRootSource() const {
    if (source && source->isA("UValueProxy")) {
        return static_cast<const UValueProxy*>(source)->getRootSource();
    }
    return source;
}

void UValueProxy::announceAttachment() {
    if (UController::isUiThread()) {
        CmObject::changed(kCmChanged);
    } else {
        deferAnnouncement();
    }
}

void UValueProxy::deferAnnouncement() {
    // Even with immediate notification asked for: the dependents are views of the UI
    // thread and must not run here.
    if ((flags & (kNotifyOff | kNotifyHeld)) == 0) deferUpdate(kCmChanged);
}

bool UValueProxy::wouldCloseLoop(const UValue* value) const {
    // Chains are loop-free (every attachment checks), so this walk ends.
    const UValue* walk = value;
    while (walk) {
        if (walk == static_cast<const UValue*>(this)) return true;
        if (!walk->isA("UValueProxy")) return false;
        walk = static_cast<const UValueProxy*>(walk)->getSource();
    }
    return false;
}

bool UValueProxy::mirrorsSource() const {
    return source && target == source->getTarget() && tag == source->getTag();
}

void UValueProxy::exchangeSource(UValue* value) {
    // Retained first: the old source may hold the only other reference to the new one.
    if (value) value->addRefCount();
    UValue* old = source;
    source = value;
    if (old) {
        old->removeDependent(this);
        old->releaseCount();
    }
    if (value) value->addDependent(this);
}

void UValueProxy::forgetDestroyedSource() {
    // The source is inside its destructor: its reference dies with it, and releasing it
    // here could destroy it a second time.
    UValue* old = source;
    source = nullptr;
    old->removeDependent(this);
}

void UValueProxy::setTag(std::int32_t newTag) {
    UValue::setTag(newTag);
    if (source) source->setTag(newTag);
}

void UValueProxy::setInt(std::int32_t number) {
    if (source) source->setInt(number);
}

std::int32_t UValueProxy::getInt() const { return source ? source->getInt() : UValue::getInt(); }

std::int32_t UValueProxy::getMin() const { return source ? source->getMin() : UValue::getMin(); }

void UValueProxy::setMin(std::int32_t number) {
    if (source) source->setMin(number);
}

std::int32_t UValueProxy::getMax() const { return source ? source->getMax() : UValue::getMax(); }

void UValueProxy::setMax(std::int32_t number) {
    if (source) source->setMax(number);
}

std::int32_t UValueProxy::constrain(std::int32_t number) const {
    return source ? source->constrain(number) : 0;
}

void UValueProxy::setNormalized(float fraction) {
    if (source) source->setNormalized(fraction);
}

void UValueProxy::setImmediateNotify(bool on) {
    UValue::setImmediateNotify(on);
    if (source) source->setImmediateNotify(on);
}

void UValueProxy::decrement() {
    if (source) source->decrement();
}

void UValueProxy::increment() {
    if (source) source->increment();
}

void UValueProxy::copyFrom(UValue* other) {
    if (source) source->copyFrom(other);
}

bool UValueProxy::getDefault(std::int32_t& number) const {
    return source ? source->getDefault(number) : false;
}

bool UValueProxy::setDefault(std::int32_t number) {
    return source ? source->setDefault(number) : false;
}

void UValueProxy::performEdit() {
    if (source) source->performEdit();
}

void UValueProxy::beginEdit() {
    if (source) source->beginEdit();
}

void UValueProxy::endEdit() {
    if (source) source->endEdit();
}

bool UValueProxy::isGestureReported() const {
    return source ? source->isGestureReported() : false;
}

void UValueProxy::setGestureReported(bool on) {
    if (source) source->setGestureReported(on);
}

bool UValueProxy::getFlag8000() const { return source ? source->getFlag8000() : true; }

void UValueProxy::setFlag8000(bool on) {
    if (source) source->setFlag8000(on);
}

void UValueProxy::setEditing(bool on) {
    if (source) source->setEditing(on);
}

void UValueProxy::toString(Krelthorn::String& out) const {
    if (source) source->toString(out);
}

void UValueProxy::toDisplayString(Krelthorn::String& out) const {
    if (source) source->toDisplayString(out);
}

void UValueProxy::setStyle(std::int32_t style) {
    if (source) source->setStyle(style);
}

std::int32_t UValueProxy::getStyle() const { return source ? source->getStyle() : 0; }

Krelthorn::tresult UValueProxy::setText(const char* text) {
    return source ? source->setText(text) : Krelthorn::kResultFalse;
}

Krelthorn::tresult UValueProxy::setValue(Krelthorn::int32 number) {
    if (!source) return Krelthorn::kResultFalse;
    // Held: a dependent told of the change may re-point the proxy.
    const CmRef<UValue> held = CmRef<UValue>::share(source);
    const Krelthorn::tresult result = held->setValue(number);
    if (!held->getTarget() && target) UValue::performEdit();
    return result;
}

Krelthorn::int32 UValueProxy::getType() { return source ? source->getType() : 0; }

Krelthorn::tresult UValueProxy::setNotify(bool on) {
    UValue::setNotify(on);
    if (source) source->setNotify(on);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UValueProxy::setEnabled(bool on) {
    return source ? source->setEnabled(on) : Krelthorn::kResultFalse;
}

bool UValueProxy::isEnabled() { return source ? source->isEnabled() : false; }

bool UValueProxy::isEditing() { return source ? source->isEditing() : false; }

Krelthorn::tresult UValueProxy::setTextReport(const char* text, bool report) {
    return source ? source->setTextReport(text, report) : Krelthorn::kResultFalse;
}

float UValueProxy::getFloatValue() { return source ? source->getFloatValue() : 0.0f; }

Krelthorn::tresult UValueProxy::setFloatValue(float number, bool report) {
    return source ? source->setFloatValue(number, report) : Krelthorn::kResultFalse;
}

float UValueProxy::getMinFloat() { return source ? source->getMinFloat() : 0.0f; }

float UValueProxy::getMaxFloat() { return source ? source->getMaxFloat() : 0.0f; }

Krelthorn::tresult UValueProxy::setMinFloat(float number) {
    return source ? source->setMinFloat(number) : Krelthorn::kResultFalse;
}

Krelthorn::tresult UValueProxy::setMaxFloat(float number) {
    return source ? source->setMaxFloat(number) : Krelthorn::kResultFalse;
}

float UValueProxy::getNormalized() { return source ? source->getNormalized() : 0.0f; }

Krelthorn::tresult UValueProxy::setNormalizedValue(float fraction, bool report) {
    if (!source) return Krelthorn::kResultFalse;
    const CmRef<UValue> held = CmRef<UValue>::share(source);
    held->setNormalized(fraction);
    if (report) performEdit();
    return Krelthorn::kResultOk;
}

bool UValueProxy::resetToDefault() { return source ? source->resetToDefault() : false; }

bool UValueProxy::setDefaultFloat(float number) {
    return source ? source->setDefaultFloat(number) : false;
}

bool UValueProxy::getDefaultFloat(float* number) {
    return source ? source->getDefaultFloat(number) : false;
}

Krelthorn::tresult UValueProxy::setSourceInterface(Krelthorn::IValue* value) {
    if (!value) {
        setSource(nullptr);
        return Krelthorn::kResultOk;
    }
    // Only the program's own values: a component's own implementation of the interface
    // is no UValue, whatever it answers to published identifiers.
    CmObject* object = objectFromUnknown(value, "UValue");
    if (!object) {
        setSource(nullptr);
        return Krelthorn::kInvalidArgument;
    }
    UValue* found = static_cast<UValue*>(object);
    if (wouldCloseLoop(found)) return Krelthorn::kInvalidArgument;
    setSource(found);
    return Krelthorn::kResultOk;
}

Krelthorn::IValue2* UValueProxy::getSourceInterface() {
    UValue* found = getSource();
    return found ? found->asInterface() : nullptr;
}

Krelthorn::IValue2* UValueProxy::getRootSourceInterface() {
    UValue* found = getRootSource();
    return found ? found->asInterface() : nullptr;
}

// ---------------------------------------------------------------------------------------
// UAliasValue

UAliasValue::UAliasValue(UValue* value) : UValueProxy(nullptr) { UAliasValue::setSource(value); }

UAliasValue::UAliasValue(const UAliasValue& other) : UValueProxy(other, CopyWithoutSource{}) {
    UAliasValue::setSource(other.source);
}

UAliasValue::~UAliasValue() {
    if (source) UAliasValue::setSource(nullptr);
}

void UAliasValue::update(CmObject* changedObject, std::int32_t message) {
    if (!source || changedObject != static_cast<CmObject*>(source)) return;
    if (message == kCmDestroyed) {
        forgetDestroyedSource();
        announceAliasChange();
        return;
    }
    CmObject::changed(message);
}

void UAliasValue::setSource(UValue* value) {
    if (value == source || wouldCloseLoop(value)) return;
    exchangeSource(value);
    announceAliasChange();
}

void UAliasValue::setTargetBoth(CmObject* newTarget, std::int32_t newTag) {
    if (source) source->setTarget(newTarget, newTag, false);
}

void UAliasValue::setTag(std::int32_t newTag) { UValue::setTag(newTag); }

void UAliasValue::announceAliasChange() {
    if (UController::isUiThread()) {
        changed(kCmChanged);
    } else {
        deferAnnouncement();
    }
}

// ---------------------------------------------------------------------------------------
// UValueSelector

UValueSelector::UValueSelector() : UValueProxy(nullptr), indexValue(new UIntValue(0, 1)) {
    choices.setOwnership(kCmSharing);
    indexValue->addDependent(this);
}

UValueSelector::UValueSelector(const UValueSelector& other)
    : UValueProxy(other),
      indexValue(static_cast<UIntValue*>(other.indexValue->clone())),
      choices(other.choices) {
    indexValue->addDependent(this);
}

UValueSelector::~UValueSelector() {
    indexValue->removeDependent(this);
    indexValue->releaseCount();
    indexValue = nullptr;
    choices.removeAll();
}

bool UValueSelector::isTypeOf(const char* name) const {
    return cmNameEquals(name, "UValueSelector");
}

const char* UValueSelector::getClassName() const { return "UValueSelector"; }

bool UValueSelector::isA(const char* name) const {
    return cmNameEquals(name, "UValueSelector") || UValueProxy::isA(name);
}

CmObject* UValueSelector::clone() const { return new UValueSelector(*this); }

void UValueSelector::update(CmObject* changedObject, std::int32_t message) {
    if (indexValue && changedObject == static_cast<CmObject*>(indexValue)) {
        if (message != kCmDestroyed) selectIndex(indexValue->getInt());
        return;
    }
    UValueProxy::update(changedObject, message);
}

void UValueSelector::addChoice(UValue* value) {
    if (!value || !choices.add(value)) return;
    indexValue->setMax(choices.getCount() - 1);
}

void UValueSelector::selectIndex(std::int32_t index) {
    CmObject* choice = choices.at(index);
    setSource(choice && choice->isA("UValue") ? static_cast<UValue*>(choice) : nullptr);
}
