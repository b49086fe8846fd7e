#include "frame/source/gui/uvalue.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/gui/uplugtarget.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

namespace {

IValueHook* gUValueEditHook = nullptr;

// Copies at most capacity - 1 bytes of the text and a terminating zero; capacity >= 1.
void copyValueText(const Krelthorn::String& text, char* buffer, Krelthorn::int32 capacity) {
    const Krelthorn::int32 length = text.length();
    const Krelthorn::int32 count = length < capacity - 1 ? length : capacity - 1;
    if (count > 0) std::memcpy(buffer, text.getText(), static_cast<std::size_t>(count));
    buffer[count] = '\0';
}

const char* translatedValueText(const char* text) {
    const char* translated = gTranslator->translate(text);
    return translated ? translated : text;
}

}  // namespace

CM_DEFINE_CLASS(UValue, CmObject);

UVALUE_REGISTER_CLASS_ID(UValue, 0x780588D2, 0x311A488A, 0x8CF82954, 0x7E768DBF,
                         []() -> Krelthorn::FUnknown* { return valueCreationInterface(new UValue); })

UValue::UValue() : flags(kStyleOnOff | kEnabled), tag(0), target(nullptr) {}

UValue::UValue(const UValue& other)
    : CmObject(other),
      Krelthorn::IValue2(),
      flags(other.flags),
      tag(other.tag),
      target(other.target) {
    // The copy owns a reference of its own, so each copy releases only what it holds.
    if ((flags & kTargetOwned) && target) target->addRefCount();
}

UValue::~UValue() {
    if ((flags & kTargetOwned) && target) {
        CmObject* owned = target;
        target = nullptr;
        flags &= ~kTargetOwned;
        owned->releaseCount();
    }
    if (CmDependencyHub* hub = CmDependencyHub::instance()) {
        hub->signalChange(this, kCmDestroyed);
        hub->removeDependent(this, nullptr);
    }
    // No queued change may outlive the value, even one left without a dependent.
    if (FDependencies* registry = FDependencies::getInstance()) registry->cancelDeferred(this);
}

std::int32_t UValue::truncateNumber(double number) noexcept {
    if (std::isnan(number)) return 0;
    if (number >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (number <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(number);
}

// --- FUnknown ---

Krelthorn::tresult UValue::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (!iid) {
        *obj = nullptr;
        return Krelthorn::kInvalidArgument;
    }
    if (Krelthorn::uidEquals(iid, Krelthorn::IParameter::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::IValue::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::IValue2::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IValue2*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

// --- CmObject ---

void UValue::addDependent(CmObject* dependent) {
    flags &= ~kNotifyHeld;
    CmObject::addDependent(dependent);
}

void UValue::changed(std::int32_t message) {
    if (flags & (kNotifyOff | kNotifyHeld)) return;
    if (flags & kImmediateNotify) {
        CmObject::changed(message);
    } else {
        deferUpdate(message);
    }
}

bool UValue::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    std::int32_t number = 0;
    // A short stream leaves the value as it was and says so, instead of storing noise.
    if (!stream || !stream->readInt32(number)) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    setInt(number);
    return true;
}

bool UValue::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const bool written = stream->writeInt32(getInt());
    return written && archive.getError() == kArchiveOk;
}

bool UValue::storeAttributes(FAttributes& attributes) {
    attributes.setInt("Value", getInt());
    attributes.setInt("Min", getMin());
    attributes.setInt("Max", getMax());
    return true;
}

bool UValue::restoreAttributes(FAttributes& attributes) {
    Krelthorn::int32 number = 0;
    if (attributes.getInt32("Min", number)) setMin(number);
    if (attributes.getInt32("Max", number)) setMax(number);
    if (attributes.getInt32("Value", number)) setInt(number);
    return true;
}

// --- The value's own operations ---

void UValue::setTarget(CmObject* newTarget, std::int32_t newTag, bool owned) {
    const bool ownsNew = owned && newTarget;
    // The new reference is taken before the old one goes, so attaching the owned target
    // again never frees it in between.
    if (ownsNew) newTarget->addRefCount();
    CmObject* old = (flags & kTargetOwned) ? target : nullptr;
    target = newTarget;
    tag = newTag;
    flags = ownsNew ? (flags | kTargetOwned) : (flags & ~kTargetOwned);
    if (old) old->releaseCount();
}

void UValue::setTag(std::int32_t newTag) { tag = newTag; }

void UValue::setInt(std::int32_t number) {
    const bool on = number != 0;
    if (on == ((flags & kOn) != 0)) return;
    changeFlags(kOn, on);
    changed(kCmChanged);
}

std::int32_t UValue::getInt() const { return (flags & kOn) ? 1 : 0; }

std::int32_t UValue::getMin() const { return 0; }

void UValue::setMin(std::int32_t /*number*/) {}

std::int32_t UValue::getMax() const { return 1; }

void UValue::setMax(std::int32_t /*number*/) {}

std::int32_t UValue::constrain(std::int32_t number) const {
    const std::int32_t low = getMin();
    const std::int32_t high = getMax();
    if (number < low) number = low;
    if (number > high) number = high;
    return number;
}

void UValue::setNormalized(float fraction) {
    const std::int64_t low = getMin();
    const float range = static_cast<float>(static_cast<std::int64_t>(getMax()) - low);
    const std::int64_t offset = truncateNumber(static_cast<double>(range * fraction));
    setInt(truncateNumber(static_cast<double>(offset + low)));
}

void UValue::setImmediateNotify(bool on) { changeFlags(kImmediateNotify, on); }

void UValue::decrement() {
    const std::int32_t current = getInt();
    if (current == getMin() || current == std::numeric_limits<std::int32_t>::min()) return;
    setValue(current - 1);
}

void UValue::increment() {
    const std::int32_t current = getInt();
    if (current == getMax() || current == std::numeric_limits<std::int32_t>::max()) return;
    setValue(current + 1);
}

void UValue::copyFrom(UValue* other) {
    if (other) setValue(other->getInt());
}

bool UValue::getDefault(std::int32_t& /*number*/) const { return false; }

bool UValue::setDefault(std::int32_t /*number*/) { return false; }

IValueHook* UValue::activeEditHook() const noexcept {
    return (flags & kNoEditHook) ? nullptr : gUValueEditHook;
}

void UValue::performEdit() {
    if (IValueHook* hook = activeEditHook()) hook->onValueEdit(this);
    if (!target) return;
    // An owned target stays alive through its own update even when that update attaches
    // another target to this value.
    CmRef<CmObject> keep;
    if (flags & kTargetOwned) keep = CmRef<CmObject>::share(target);
    target->update(this, kCmChanged);
}

bool UValue::announceGesture(const char* messageName) {
    if (IValueHook* hook = activeEditHook()) hook->onValueEdit(this);
    if (!(flags & kWantsEditMessages) || !target) return false;
    CmRef<CmObject> keep;
    if (flags & kTargetOwned) keep = CmRef<CmObject>::share(target);
    CmObject* receiver = target;
    CmRef<FMessage> message(new FMessage(messageName));
    message->setObject("Value", this, false);
    receiver->handleMessage(message.get());
    return receiver->isA("UPlugTarget");
}

void UValue::beginEdit() {
    flags |= kEditing;
    const bool plugTarget = announceGesture("BeginEdit");
    if ((flags & kGestureReported) && !plugTarget) performEdit();
}

void UValue::endEdit() {
    flags &= ~kEditing;
    const bool plugTarget = announceGesture("EndEdit");
    if (flags & kAlwaysEditOnEnd) {
        performEdit();
        return;
    }
    // Range and zoom values report their final position; on/off and list values
    // already reported every change.
    const std::int32_t style = getStyle();
    if ((flags & kGestureReported) && !plugTarget && (style == kStyleRange || style == kStyleZoom))
        performEdit();
}

bool UValue::isGestureReported() const { return (flags & kGestureReported) != 0; }

void UValue::setGestureReported(bool on) { changeFlags(kGestureReported, on); }

bool UValue::getFlag8000() const { return (flags & kStepped) != 0; }

void UValue::setFlag8000(bool on) { changeFlags(kStepped, on); }

bool UValue::getFlag40000() const { return (flags & kFlag40000) != 0; }

void UValue::setFlag40000(bool on) { changeFlags(kFlag40000, on); }

void UValue::setEditing(bool on) { changeFlags(kEditing, on); }

void UValue::toStringNormalized(float fraction, Krelthorn::String& out) {
    const bool silenced = (flags & kNotifyOff) == 0;
    if (silenced) setNotify(false);
    const float saved = getNormalized();
    setNormalized(fraction);
    toString(out);
    setNormalized(saved);
    if (silenced) setNotify(true);
}

void UValue::toStringFor(std::int32_t number, Krelthorn::String& out) {
    const bool silenced = (flags & kNotifyOff) == 0;
    if (silenced) setNotify(false);
    const std::int32_t saved = getInt();
    setInt(number);
    toString(out);
    setInt(saved);
    if (silenced) setNotify(true);
}

void UValue::toString(Krelthorn::String& out) const {
    out.assignChars(translatedValueText((flags & kOn) ? "On" : "Off"));
}

void UValue::toDisplayString(Krelthorn::String& out) const { toString(out); }

void UValue::setStyle(std::int32_t style) {
    flags = (flags & ~kStyleMask) | (static_cast<std::uint32_t>(style) & kStyleMask);
}

std::int32_t UValue::getStyle() const { return static_cast<std::int32_t>(flags & kStyleMask); }

// --- Krelthorn::IParameter ---

Krelthorn::tresult UValue::getText(char* buffer) {
    if (!buffer) return Krelthorn::kInvalidArgument;
    Krelthorn::String text;
    toString(text);
    copyValueText(text, buffer, kTextBufferSize);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UValue::setText(const char* text) {
    if (!text) return Krelthorn::kInvalidArgument;
    return setValue(std::strcmp(text, translatedValueText("On")) == 0 ? 1 : 0);
}

Krelthorn::int32 UValue::getValue() { return getInt(); }

Krelthorn::tresult UValue::setValue(Krelthorn::int32 number) {
    setInt(number);
    performEdit();
    return Krelthorn::kResultOk;
}

Krelthorn::int32 UValue::getMinValue() { return getMin(); }

Krelthorn::int32 UValue::getMaxValue() { return getMax(); }

Krelthorn::tresult UValue::setListener(Krelthorn::FUnknown* component, Krelthorn::int32 newTag) {
    if (!component) {
        setTarget(nullptr, newTag, true);
        return Krelthorn::kResultOk;
    }
    CmRef<UPlugTarget> plugTarget(new UPlugTarget(component));
    if (UPlugTarget::offersEditGestures(component)) flags |= kWantsEditMessages;
    setTarget(plugTarget.get(), newTag, true);
    return Krelthorn::kResultOk;
}

// --- Krelthorn::IValue ---

Krelthorn::int32 UValue::getType() { return 0; }

Krelthorn::int32 UValue::getTag() { return tag; }

Krelthorn::tresult UValue::setNotify(bool on) {
    changeFlags(kNotifyOff, !on);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UValue::setEnabled(bool on) {
    if (on == ((flags & kEnabled) != 0)) return Krelthorn::kResultOk;
    changeFlags(kEnabled, on);
    changed(kCmChanged);
    return Krelthorn::kResultOk;
}

bool UValue::isEnabled() { return (flags & kEnabled) != 0; }

Krelthorn::tresult UValue::edit(bool begin) {
    if (begin) {
        beginEdit();
    } else {
        endEdit();
    }
    return Krelthorn::kResultOk;
}

bool UValue::isEditing() { return (flags & kEditing) != 0; }

Krelthorn::tresult UValue::getTextSized(char* buffer, Krelthorn::int32* size) {
    Krelthorn::String text;
    toString(text);
    if (!buffer) {
        if (!size) return Krelthorn::kInvalidArgument;
        *size = text.length() + 1;
        return Krelthorn::kResultOk;
    }
    // A caller without a size gets the interface's standard buffer, never the whole
    // text; a size below 1 leaves no room even for the terminator.
    const Krelthorn::int32 capacity = size ? *size : kTextBufferSize;
    if (capacity < 1) return Krelthorn::kInvalidArgument;
    copyValueText(text, buffer, capacity);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UValue::setTextReport(const char* text, bool report) {
    if (!text) return Krelthorn::kInvalidArgument;
    if (report) return setText(text);
    // The target is away for the call, so the edit reaches only the edit hook.
    CmObject* away = target;
    const std::uint32_t awayOwned = flags & kTargetOwned;
    target = nullptr;
    flags &= ~kTargetOwned;
    const Krelthorn::tresult result = setText(text);
    if (!target) {
        target = away;
        flags |= awayOwned;
    } else if (awayOwned && away) {
        // Another target was attached meanwhile; the old one goes as setTarget would
        // have let it go.
        away->releaseCount();
    }
    return result;
}

Krelthorn::tresult UValue::setValueEx(Krelthorn::int32 number, bool report) {
    setInt(number);
    if (report) performEdit();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UValue::setMinValue(Krelthorn::int32 number) {
    setMin(number);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UValue::setMaxValue(Krelthorn::int32 number) {
    setMax(number);
    return Krelthorn::kResultOk;
}

float UValue::getFloatValue() { return static_cast<float>(getInt()); }

Krelthorn::tresult UValue::setFloatValue(float number, bool report) {
    return setValueEx(truncateNumber(static_cast<double>(number)), report);
}

float UValue::getMinFloat() { return static_cast<float>(getMin()); }

float UValue::getMaxFloat() { return static_cast<float>(getMax()); }

Krelthorn::tresult UValue::setMinFloat(float number) {
    setMin(truncateNumber(static_cast<double>(number)));
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UValue::setMaxFloat(float number) {
    setMax(truncateNumber(static_cast<double>(number)));
    return Krelthorn::kResultOk;
}

float UValue::getNormalized() {
    const std::int64_t low = getMin();
    const std::int64_t range = static_cast<std::int64_t>(getMax()) - low;
    if (range == 0) return 0.0f;
    return static_cast<float>(static_cast<std::int64_t>(getInt()) - low) /
           static_cast<float>(range);
}

Krelthorn::tresult UValue::setNormalizedValue(float fraction, bool report) {
    setNormalized(fraction);
    if (report) performEdit();
    return Krelthorn::kResultOk;
}

// --- Krelthorn::IValue2 ---

CmObject* UValue::getTarget() { return target; }

bool UValue::resetToDefault() {
    std::int32_t standard = 0;
    if (!getDefault(standard)) return false;
    if (standard == getInt()) return true;
    const bool gesture = (flags & kGestureReported) != 0;
    if (gesture) beginEdit();
    setValue(standard);
    if (gesture) endEdit();
    return true;
}

bool UValue::setDefaultFloat(float number) {
    return setDefault(truncateNumber(static_cast<double>(number) + 0.5));
}

bool UValue::getDefaultFloat(float* number) {
    if (!number) return false;
    std::int32_t standard = 0;
    if (!getDefault(standard)) return false;
    *number = static_cast<float>(standard);
    return true;
}

bool UValue::getOption(Krelthorn::int32 code) {
    switch (code) {
        case kOptionGestureReported:
            return isGestureReported();
        case kOptionTwo:
            return (flags & kOption2) != 0;
        case kOptionCentred:
            return (flags & kCentred) != 0;
        case kOptionEight:
            return (flags & kOption8) != 0;
        default:
            return false;
    }
}

Krelthorn::tresult UValue::setOption(Krelthorn::int32 code, bool on) {
    switch (code) {
        case kOptionGestureReported:
            setGestureReported(on);
            return Krelthorn::kResultOk;
        case kOptionTwo:
            changeFlags(kOption2, on);
            return Krelthorn::kResultOk;
        default:
            return Krelthorn::kResultFalse;
    }
}

// --- Program-wide ---

void UValue::setEditHook(IValueHook* hook) noexcept { gUValueEditHook = hook; }

IValueHook* UValue::getEditHook() noexcept { return gUValueEditHook; }

Krelthorn::IValue* UValue::getValueInterface(UValue* value) {
    if (!value) return nullptr;
    if (Krelthorn::FUnknown* adapter = createWrapperForObject(value)) {
        void* face = nullptr;
        const bool offered =
            adapter->queryInterface(Krelthorn::IValue::iid, &face) == Krelthorn::kResultOk && face;
        adapter->release();
        if (offered) return static_cast<Krelthorn::IValue*>(face);
    }
    value->addRefCount();
    return static_cast<Krelthorn::IValue2*>(value);
}

UValue* UValue::fromInterface(Krelthorn::FUnknown* unknown) {
    CmObject* object = cmObjectBehind(unknown);
    if (!object || !object->isA("UValue")) return nullptr;
    return static_cast<UValue*>(object);
}
