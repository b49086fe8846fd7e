#include "frame/source/gui/ustringvalue.h"

#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"

using Krelthorn::int32;
using Krelthorn::tresult;

CM_DEFINE_CLASS(UStringValue, UValue);

namespace {

// The text attribute "String". An empty text is kept as a text cell without characters,
// which getString refuses: it is read as the empty text, not as a missing one.
bool stringValueReadText(FAttributes& attributes, Krelthorn::String& out) {
    if (attributes.getString("String", out)) return true;
    TaggedValue value;
    if (attributes.getInterface()->get("String", value) != Krelthorn::kResultOk ||
        value.getType() != TaggedValue::kText)
        return false;
    out = Krelthorn::String();
    return true;
}

}  // namespace

UVALUE_REGISTER_CLASS_ID(UStringValue, 0x2E7C535B, 0xB75D455B, 0xABBAAC5E, 0x67C49A69,
                         []() -> Krelthorn::FUnknown* {
                             return valueCreationInterface(new UStringValue);
                         })

UStringValue::UStringValue(const char* initial) : text(initial) {}

UStringValue::UStringValue(const UStringValue& other) : UValue(other), text(other.text) {}

bool UStringValue::storeText(const char* newText) {
    const char* given = newText ? newText : "";
    if (text.compareChars(given) == 0) return false;
    Krelthorn::String copy(given);
    text.adopt(copy);
    changed(kCmChanged);
    return true;
}

bool UStringValue::setString(const char* newText) { return storeText(newText); }

void UStringValue::setStringAndEdit(const char* newText) {
    storeText(newText);
    performEdit();
}

std::int32_t UStringValue::getInt() const { return text.length() > 0 ? 1 : 0; }

void UStringValue::toString(Krelthorn::String& out) const { out = text; }

void UStringValue::copyFrom(UValue* other) {
    if (!other || !other->isA("UStringValue")) return;
    setText(static_cast<UStringValue*>(other)->getString().getText());
}

bool UStringValue::readBinary(FBinaryArchive& archive) {
    Krelthorn::String read;
    if (!readArchive(read, archive)) {
        // The caller must learn of the failure even when the stream reported nothing.
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    text.adopt(read);
    performEdit();
    changed(kCmChanged);
    return archive.getError() == kArchiveOk;
}

bool UStringValue::writeBinary(FBinaryArchive& archive) { return writeArchive(text, archive); }

bool UStringValue::storeAttributes(FAttributes& attributes) {
    return attributes.setString("String", text, true);
}

bool UStringValue::restoreAttributes(FAttributes& attributes) {
    Krelthorn::String read;
    if (!stringValueReadText(attributes, read)) return false;
    text.adopt(read);
    changed(kCmChanged);
    return true;
}

tresult UStringValue::setText(const char* newText) noexcept {
    try {
        storeText(newText);
        performEdit();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

int32 UStringValue::getType() { return 3; }
