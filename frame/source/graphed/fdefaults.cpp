#include "frame/source/graphed/fdefaults.h"

#include "frame/source/storage/fattributes.h"

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(FDefaults, CmObject);

FDefaults::FDefaults(const char* sectionName, int32 layoutNumber)
    : name(sectionName), number(layoutNumber) {}

FDefaults::FDefaults(const FDefaults& other)
    : CmObject(other), name(other.name), number(other.number) {
    if (other.values) values = new FAttributes(*other.values);
}

FDefaults::~FDefaults() { clearValues(); }

FAttributes& FDefaults::makeValues() {
    if (!values) values = new FAttributes;
    return *values;
}

void FDefaults::clearValues() {
    if (values) values->releaseCount();
    values = nullptr;
}

bool FDefaults::isEmpty() const noexcept { return !values || values->getAttributeCount() == 0; }

bool FDefaults::setInt(const char* valueName, int32 value) {
    return makeValues().setInt(valueName, value);
}

int32 FDefaults::getInt(const char* valueName) const {
    int32 value = 0;
    return queryInt(valueName, value) ? value : 0;
}

bool FDefaults::queryInt(const char* valueName, int32& value) const {
    return values && values->getInt32(valueName, value);
}

bool FDefaults::initInt(const char* valueName, int32 value) {
    if (values && values->hasAttribute(valueName)) return true;
    return setInt(valueName, value);
}

bool FDefaults::setInt64(const char* valueName, int64 value) {
    return makeValues().setInt(valueName, value);
}

int64 FDefaults::getInt64(const char* valueName) const {
    int64 value = 0;
    return queryInt64(valueName, value) ? value : 0;
}

bool FDefaults::queryInt64(const char* valueName, int64& value) const {
    return values && values->getInt64(valueName, value);
}

bool FDefaults::initInt64(const char* valueName, int64 value) {
    if (values && values->hasAttribute(valueName)) return true;
    return setInt64(valueName, value);
}

bool FDefaults::setFloat(const char* valueName, double value) {
    return makeValues().setFloat(valueName, value);
}

double FDefaults::getFloat(const char* valueName) const {
    double value = 0.0;
    return queryFloat(valueName, value) ? value : 0.0;
}

bool FDefaults::queryFloat(const char* valueName, double& value) const {
    return values && values->getDouble(valueName, value);
}

bool FDefaults::initFloat(const char* valueName, double value) {
    if (values && values->hasAttribute(valueName)) return true;
    return setFloat(valueName, value);
}

bool FDefaults::setString(const char* valueName, const char* text) {
    if (!text) return false;
    return makeValues().setStringChars(valueName, text, true);
}

const char* FDefaults::getString(const char* valueName) const {
    return values ? values->getStringChars(valueName) : nullptr;
}

bool FDefaults::initString(const char* valueName, const char* text) {
    if (values && values->hasAttribute(valueName)) return true;
    return setString(valueName, text);
}

bool FDefaults::setObject(const char* valueName, CmObject* object) {
    if (!object) return false;
    if (!valueName || !makeValues().replaceObject(valueName, object, true)) {
        object->releaseCount();
        return false;
    }
    return true;
}

CmObject* FDefaults::getObject(const char* valueName, const char* className) const {
    if (!values) return nullptr;
    CmObject* object = values->getObject(valueName, className);
    // The cell (or the placeholder that made the object) keeps its own reference.
    if (object) object->releaseCount();
    return object;
}

bool FDefaults::removeAttribute(const char* valueName) {
    return values && values->removeAttribute(valueName);
}

bool FDefaults::isEqual(const CmObject* other) const {
    if (!other || !other->isA("FDefaults")) return false;
    return name.compare(static_cast<const FDefaults*>(other)->name,
                        Krelthorn::kCompareCaseInsensitive) == 0;
}

std::int32_t FDefaults::compare(const CmObject* other) const {
    if (!other || !other->isA("FDefaults")) return CmObject::compare(other);
    return name.compare(static_cast<const FDefaults*>(other)->name,
                        Krelthorn::kCompareCaseInsensitive);
}

bool FDefaults::storeAttributes(FAttributes& node) {
    node.setString("Group", name, true);
    if (number != 0) node.setInt("Version", number);
    FAttributes& shared = makeValues();
    shared.addRefCount();
    if (!node.setObject("Values", &shared, true)) {
        shared.releaseCount();
        return false;
    }
    return true;
}

bool FDefaults::restoreAttributes(FAttributes& node) {
    Krelthorn::String group;
    if (node.getString("Group", group)) name = group;
    // Stored unsigned; numbers such as -2 come back through the same bits.
    Krelthorn::uint32 version = 0;
    if (node.getUInt32("Version", version)) number = static_cast<int32>(version);
    FAttributes* stored = node.getSubAttributes("Values");
    clearValues();
    if (stored) {
        stored->addRefCount();
        values = stored;
    }
    return true;
}
