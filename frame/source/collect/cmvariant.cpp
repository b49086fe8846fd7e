#include "frame/source/collect/cmvariant.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/collect/cmdelegatingunknown.h"
#include "frame/source/storage/fattributes.h"

using Krelthorn::int64;
using Krelthorn::uint16;

CM_DEFINE_CLASS(CmVariant, CmObject);

namespace {

char* variantDuplicateText(const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// A text read as "%lf" would read it: leading blanks, then one number; 0 when none.
// strtod rather than sscanf: its result is defined for every input, overflow included.
double variantTextToFloat(const char* text) noexcept {
    if (!text) return 0.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end == text ? 0.0 : value;
}

// A text read as a signed decimal 64-bit number; out-of-range numbers saturate.
int64 variantTextToInt(const char* text) noexcept {
    if (!text) return 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return end == text ? 0 : static_cast<int64>(value);
}

// Truncation toward zero. Converting NaN, an infinity or a value outside the 64-bit range
// is undefined in C++, so those give -1.
int64 variantTruncate(double value) noexcept {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return -1;
    return static_cast<int64>(value);
}

}  // namespace

CmVariant::CmVariant(const CmVariant& other) : CmObject(other) {
    assign(other);
}

CmVariant& CmVariant::operator=(const CmVariant& other) {
    assign(other);
    return *this;
}

CmVariant::CmVariant(CmVariant&& other) noexcept : CmObject(other), type(other.type), payload(other.payload) {
    other.type = kEmpty;
    other.payload.integer = 0;
}

CmVariant& CmVariant::operator=(CmVariant&& other) noexcept {
    if (this != &other) {
        drop();
        type = other.type;
        payload = other.payload;
        other.type = kEmpty;
        other.payload.integer = 0;
    }
    return *this;
}

CmVariant::~CmVariant() {
    drop();
}

CmVariant CmVariant::fromInt(int64 value) noexcept {
    CmVariant variant;
    variant.setInt(value);
    return variant;
}

CmVariant CmVariant::fromFloat(double value) noexcept {
    CmVariant variant;
    variant.setFloat(value);
    return variant;
}

CmVariant CmVariant::fromText(const char* text) {
    CmVariant variant;
    variant.setString(text, true);
    return variant;
}

void CmVariant::drop() noexcept {
    if (type & kOwned) {
        switch (type & kKindBits) {
            case kText:
                delete[] payload.text;
                break;
            case kObject:
                if (payload.object) payload.object->releaseCount();
                break;
            default:
                break;
        }
    }
    type = kEmpty;
    payload.integer = 0;
}

double CmVariant::getFloat() const noexcept {
    switch (type & kKindBits) {
        case kFloat:
            return payload.number;
        case kInteger:
            return static_cast<double>(payload.integer);
        case kText:
            return variantTextToFloat(payload.text);
        default:
            return 0.0;
    }
}

int64 CmVariant::getInt() const noexcept {
    switch (type & kKindBits) {
        case kInteger:
            return payload.integer;
        case kFloat:
            return variantTruncate(payload.number);
        case kText:
            return variantTextToInt(payload.text);
        default:
            return 0;
    }
}

const char* CmVariant::getText() const noexcept {
    return (type & kKindBits) == kText ? payload.text : nullptr;
}

CmObject* CmVariant::getObject(const char* className) const noexcept {
    if ((type & kKindBits) != kObject || !payload.object) return nullptr;
    return payload.object->isA(className) ? payload.object : nullptr;
}

void CmVariant::clear() noexcept {
    drop();
}

void CmVariant::setInt(int64 value) noexcept {
    drop();
    type = kInteger;
    payload.integer = value;
}

void CmVariant::setFloat(double value) noexcept {
    drop();
    type = kFloat;
    payload.number = value;
}

void CmVariant::setString(const char* text, bool copy) {
    // Copy before dropping: the text may be this variant's own.
    char* owned = copy && text ? variantDuplicateText(text) : nullptr;
    drop();
    if (owned) {
        type = kText | kOwned;
        payload.text = owned;
    } else {
        type = kText;
        payload.text = const_cast<char*>(text);
    }
}

void CmVariant::ownString() {
    if (type == kText && payload.text) {
        payload.text = variantDuplicateText(payload.text);
        type = kText | kOwned;
    }
}

void CmVariant::setObject(Krelthorn::FUnknown* unknown) {
    if (unknown) unknown->addRef();  // keeps it alive should it be our own payload
    drop();
    type = kObject;
    if (!unknown) return;
    // Only the program's private identity marks one of its own objects: a component may
    // answer the published identifiers, the all-zero one included, with anything.
    CmObject* object = cmObjectBehind(unknown);
    if (object && object->isA("CmObject")) {
        payload.object = object;
        unknown->release();
        return;
    }
    // The wrapper takes over the reference added above.
    payload.object = new CmDelegatingUnknown(unknown, nullptr);
    type = kObject | kOwned;
}

void CmVariant::assign(const CmVariant& other) {
    if (&other == this) return;
    switch (other.type & kKindBits) {
        case kText: {
            char* copy = other.payload.text ? variantDuplicateText(other.payload.text) : nullptr;
            drop();
            type = copy ? (kText | kOwned) : kText;
            payload.text = copy;
            break;
        }
        case kObject: {
            CmObject* copy = other.payload.object ? other.payload.object->clone() : nullptr;
            drop();
            type = copy ? (kObject | kOwned) : kObject;
            payload.object = copy;
            break;
        }
        case kInteger:
            setInt(other.payload.integer);
            break;
        case kFloat:
            setFloat(other.payload.number);
            break;
        default:
            drop();
            break;
    }
}

void CmVariant::fromTaggedValue(const TaggedValue& value) {
    switch (value.getType()) {
        case TaggedValue::kInteger:
            setInt(value.getIntValue());
            break;
        case TaggedValue::kFloat:
            setFloat(value.getFloatValue());
            break;
        case TaggedValue::kText:
            setString(value.getText(), true);
            break;
        case TaggedValue::kInterface:
            setObject(value.getInterface());
            break;
        default:
            drop();
            break;
    }
}

TaggedValue CmVariant::toTaggedValue() const {
    TaggedValue value;
    switch (type & kKindBits) {
        case kInteger:
            value.setInt(payload.integer);
            break;
        case kFloat:
            value.setFloat(payload.number);
            break;
        case kText:
            value.setBorrowedText(payload.text);
            break;
        case kObject:
            if (payload.object) value.setInterface(payload.object, false);
            break;
        default:
            break;
    }
    return value;
}

void CmVariant::copyToTaggedValue(TaggedValue& target) const {
    if ((type & kKindBits) == kObject && !payload.object) return;
    target.clear();
    switch (type & kKindBits) {
        case kInteger:
            target.setInt(payload.integer);
            break;
        case kFloat:
            target.setFloat(payload.number);
            break;
        case kText:
            target.setBorrowedText(payload.text);
            break;
        case kObject:
            target.setInterface(payload.object, false);
            break;
        default:
            break;
    }
}

bool CmVariant::equals(const CmVariant& other) const noexcept {
    if (other.type == kEmpty) return type == kEmpty;
    if (type == kEmpty) return false;
    const uint16 kind = type & kKindBits;
    if (kind != (other.type & kKindBits)) return getFloat() == other.getFloat();
    switch (kind) {
        case kFloat:
            return payload.number == other.payload.number;
        case kInteger:
            return payload.integer == other.payload.integer;
        case kText: {
            const char* mine = payload.text;
            const char* theirs = other.payload.text;
            if (mine && theirs) return std::strcmp(mine, theirs) == 0;
            const char* present = mine ? mine : theirs;
            return !present || *present == 0;
        }
        case kObject:
            return payload.object && other.payload.object &&
                   payload.object->isEqual(other.payload.object);
        default:
            return false;
    }
}

std::int32_t CmVariant::compareTo(const CmVariant& other) const noexcept {
    const uint16 kind = type & kKindBits;
    if (kind == (other.type & kKindBits)) {
        if (kind == kText && payload.text && other.payload.text) {
            const int result = std::strcmp(payload.text, other.payload.text);  // unsigned bytes
            return result < 0 ? -1 : (result > 0 ? 1 : 0);
        }
        if (kind == kObject && payload.object && other.payload.object)
            return payload.object->compare(other.payload.object);
    }
    const double mine = getFloat();
    const double theirs = other.getFloat();
    if (mine == theirs) return 0;
    return mine > theirs ? 1 : -1;
}

bool CmVariant::toString(Krelthorn::String& text) const {
    switch (type & kKindBits) {
        case kText:
            text.assignChars(payload.text ? payload.text : "");
            return true;
        case kInteger:
            text.printf("%" PRId64, payload.integer);
            return true;
        case kFloat:
            text.printf("%.2f", payload.number);
            return true;
        case kObject: {
            if (!payload.object) return false;
            if (payload.object->isA("CmString")) {
                const char* own = static_cast<const CmString*>(payload.object)->getText();
                text.assignChars(own ? own : "");
                return true;
            }
            if (payload.object->isA("CmTime")) {
                const auto* time = static_cast<const CmTime*>(payload.object);
                Krelthorn::String date;
                time->localDate().format(date, 0);
                Krelthorn::String clock;
                time->format(clock, false);
                text.assign(date);
                text.appendChars(" ");
                text.append(clock);
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

bool CmVariant::isEqual(const CmObject* other) const {
    if (other && other->isA("CmVariant")) return equals(*static_cast<const CmVariant*>(other));
    return CmObject::isEqual(other);
}

std::int32_t CmVariant::compare(const CmObject* other) const {
    if (other && other->isA("CmVariant")) return compareTo(*static_cast<const CmVariant*>(other));
    return CmObject::compare(other);
}

bool CmVariant::storeAttributes(FAttributes& attributes) {
    attributes.setInt("type", type);
    switch (type & kKindBits) {
        case kObject:
            if (payload.object) {
                payload.object->addRefCount();  // the tree holds its own reference
                attributes.setObject("obj", payload.object, true);
            }
            break;
        case kFloat:
            attributes.setFloat("fValue", payload.number);
            break;
        case kText:
            attributes.setStringChars("str", payload.text, true);
            break;
        default:
            attributes.setInt("lValue", payload.integer);
            break;
    }
    return true;
}

bool CmVariant::restoreAttributes(FAttributes& attributes) {
    drop();
    uint16 stored = 0;
    if (!attributes.getUInt16("type", stored)) return false;
    switch (stored & kKindBits) {
        case kObject:
            payload.object = attributes.getObject("obj");  // a reference for the variant
            type = kObject | kOwned;
            break;
        case kFloat:
            payload.number = attributes.floatValue("fValue");
            type = kFloat;
            break;
        case kText: {
            const char* text = attributes.getStringChars("str");
            payload.text = text ? variantDuplicateText(text) : nullptr;
            type = text ? (kText | kOwned) : kText;
            break;
        }
        case kInteger:
            payload.integer = attributes.intValue("lValue");
            type = kInteger;
            break;
        default:
            // Empty, or bits that name no single kind: nothing the variant could hold.
            break;
    }
    return true;
}
