#include "frame/source/storage/fattributes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fattrlist.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fxmlobject.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;
using Krelthorn::uint16;
using Krelthorn::uint32;

CM_DEFINE_CLASS(FAttributes, CmObject);

namespace {

// Archives naming the old class create nodes too.
CmClassRecord fAttributesOldNameRecord("Attributes", FAttributes::classRecord);

// What a component gets when it asks the host for a new IAttributes.
Krelthorn::FUnknown* fAttributesCreateInterface() {
    auto* node = new FAttributes;
    return node->getInterface();
}

[[maybe_unused]] const bool fAttributesInterfaceRegistered =
    registerCreateFunction(Krelthorn::IAttributes::iid, &fAttributesCreateInterface);

// IDs of placeholder records: a program-wide sequence, so that records made by separate
// passes that end up in one document never share an ID, and no address leaks into a
// file.
std::atomic<Krelthorn::uint64> fAttributesNextRecordId{1};

bool fAttributesIsPlainType(uint16 type) {
    return type == FAttributeValue::kInteger || type == FAttributeValue::kFloat ||
           type == FAttributeValue::kString || type == FAttributeValue::kObject;
}

// Truncation toward zero that cannot overflow.
int64 fAttributesTruncate(double number) {
    if (std::isnan(number)) return 0;
    if (number >= 9223372036854775807.0) return std::numeric_limits<int64>::max();
    if (number <= -9223372036854775808.0) return std::numeric_limits<int64>::min();
    return static_cast<int64>(number);
}

// The name a record stores for an object: the storage name of the object's own class
// record (an alias may have renamed it), else the class name. A class without a record
// of its own reports its parent's record, which must not name it.
const char* fAttributesStoredClassName(const CmObject& object) {
    const char* className = object.getClassName();
    const CmClassRecord* record = object.getClassRecord();
    if (record && record->isNamed(className) && record->getStorageName())
        return record->getStorageName();
    return className;
}

FAttributes* fAttributesNodeOf(CmObject* object) {
    return object && object->isA("FAttributes") ? static_cast<FAttributes*>(object) : nullptr;
}

}  // namespace

// --- the resolution table ---

// The records made by one resolveInstances pass, keyed by the address of the object
// they stand for. It keeps every object it was asked about and every record alive
// until the pass ends: a converted object that the tree released could otherwise be
// freed and its address handed to a new object, which would then be taken for it.
class FAttributes::InstanceTable {
public:
    InstanceTable() = default;
    InstanceTable(const InstanceTable&) = delete;
    InstanceTable& operator=(const InstanceTable&) = delete;
    ~InstanceTable() {
        for (auto& entry : records) {
            entry.second->releaseCount();
            const_cast<CmObject*>(entry.first)->releaseCount();
        }
    }

    FXmlInstance* find(const CmObject* object) const {
        auto found = records.find(object);
        return found == records.end() ? nullptr : found->second;
    }
    void enter(CmObject* object, FXmlInstance* record) {
        object->addRefCount();
        record->addRefCount();
        records.emplace(object, record);
    }

    // The placeholder that replaces an object, with a reference for the caller: a
    // reference to its record when the object was met before, otherwise a new record
    // holding the object's attributes (themselves resolved). Null, with `ok` false,
    // when the object refuses to store itself; `ok` is also false when an object inside
    // refused (the record is then returned partly resolved).
    CmObject* convert(CmObject* object, bool& ok) {
        ok = true;
        if (FXmlInstance* record = find(object)) return new FXmlReference(record);
        CmRef<FAttributes> node(new FAttributes);
        if (!object->storeAttributes(*node)) {
            ok = false;
            return nullptr;
        }
        FAttributes* attributes = node.detach();  // the record takes it over
        auto* record = new FXmlInstance(fAttributesNextRecordId.fetch_add(1),
                                        fAttributesStoredClassName(*object), attributes);
        // Entered before its attributes are resolved, so that an object inside that
        // refers back to this one becomes a reference instead of recursing for ever.
        enter(object, record);
        ok = attributes->resolveWith(*this);
        return record;
    }

private:
    std::unordered_map<const CmObject*, FXmlInstance*> records;
};

// --- construction ---

FAttributes::FAttributes(const FAttributes& other) : CmObject(other) {
    if (!other.attributes) return;
    CmArray& list = makeList();
    for (int32 i = 0; i < other.attributes->getCount(); ++i) {
        CmObject* copy = other.attributes->at(i)->clone();
        if (copy && !list.add(copy)) copy->releaseCount();
    }
}

FAttributes::~FAttributes() {
    if (attributes) attributes->releaseCount();
}

tresult FAttributes::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IAttributes::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IAttributes*>(&face);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

// --- cells ---

CmArray& FAttributes::makeList() {
    if (!attributes) {
        attributes = new CmArray(0, 10);
        attributes->setOwnership(kCmOwning);
    }
    return *attributes;
}

int32 FAttributes::getAttributeCount() const noexcept {
    return attributes ? attributes->getCount() : 0;
}

int32 FAttributes::indexOfCell(const char* name) const {
    if (!name || !attributes) return -1;
    const int32 count = attributes->getCount();
    for (int32 i = 0; i < count; ++i) {
        const auto* cell = static_cast<const FStringIDAttribute*>(attributes->at(i));
        if (std::strcmp(cell->getName().getText(), name) == 0) return i;
    }
    return -1;
}

FStringIDAttribute* FAttributes::findCell(const char* name) const {
    const int32 index = indexOfCell(name);
    return index >= 0 ? static_cast<FStringIDAttribute*>(attributes->at(index)) : nullptr;
}

FStringIDAttribute* FAttributes::cellFor(const char* name) {
    if (!name) return nullptr;
    if (FStringIDAttribute* cell = findCell(name)) return cell;
    auto* cell = new FStringIDAttribute(name);
    if (makeList().add(cell)) return cell;
    cell->releaseCount();
    return nullptr;
}

CmObject* FAttributes::objectOf(const char* name) const {
    const FStringIDAttribute* cell = findCell(name);
    return cell && cell->getType() == FAttributeValue::kObject ? cell->getObject() : nullptr;
}

FAttrList* FAttributes::listOf(const char* name, const char* className) const {
    CmObject* object = objectOf(name);
    return object && object->isA(className) ? static_cast<FAttrList*>(object) : nullptr;
}

// --- scalars ---

bool FAttributes::setInt(const char* name, int64 value) {
    FStringIDAttribute* cell = cellFor(name);
    if (cell) cell->setInt(value);
    return cell != nullptr;
}

bool FAttributes::setFloat(const char* name, double value) {
    FStringIDAttribute* cell = cellFor(name);
    if (cell) cell->setFloat(value);
    return cell != nullptr;
}

bool FAttributes::setString(const char* name, const Krelthorn::String& text, bool copy) {
    return setStringChars(name, text.getText(), copy);
}

bool FAttributes::setStringChars(const char* name, const char* text, bool copy) {
    FStringIDAttribute* cell = cellFor(name);
    if (cell) cell->setString(text, !copy);
    return cell != nullptr;
}

bool FAttributes::getInt64(const char* name, int64& value) const {
    const FStringIDAttribute* cell = findCell(name);
    if (!cell) return false;
    switch (cell->getType()) {
        case FAttributeValue::kInteger:
            value = cell->getInt();
            return true;
        case FAttributeValue::kFloat:
            value = fAttributesTruncate(cell->getFloat());
            return true;
        case FAttributeValue::kString: {
            const char* text = cell->getString();
            if (!text) return false;
            value = static_cast<int64>(std::strtoll(text, nullptr, 10));
            return true;
        }
        default:
            return false;
    }
}

int64 FAttributes::intValue(const char* name) const {
    int64 value = 0;
    return getInt64(name, value) ? value : 0;
}

namespace {

template <typename T>
bool fAttributesNarrow(const FAttributes& node, const char* name, T& value) {
    int64 wide = 0;
    if (!node.getInt64(name, wide)) return false;
    value = static_cast<T>(wide);
    return true;
}

}  // namespace

bool FAttributes::getInt8(const char* name, Krelthorn::int8& value) const {
    return fAttributesNarrow(*this, name, value);
}
bool FAttributes::getUInt8(const char* name, Krelthorn::uint8& value) const {
    return fAttributesNarrow(*this, name, value);
}
bool FAttributes::getInt16(const char* name, Krelthorn::int16& value) const {
    return fAttributesNarrow(*this, name, value);
}
bool FAttributes::getUInt16(const char* name, Krelthorn::uint16& value) const {
    return fAttributesNarrow(*this, name, value);
}
bool FAttributes::getInt32(const char* name, int32& value) const {
    return fAttributesNarrow(*this, name, value);
}
bool FAttributes::getUInt32(const char* name, uint32& value) const {
    return fAttributesNarrow(*this, name, value);
}
bool FAttributes::getWord32(const char* name, uint32& word) const {
    int64 stored = 0;
    if (!getInt64(name, stored)) return false;
    const int64 least = std::numeric_limits<int32>::min();
    const int64 most = std::numeric_limits<uint32>::max();
    if (stored < least || stored > most) return false;
    word = static_cast<uint32>(stored);
    return true;
}
bool FAttributes::getLong(const char* name, long& value) const {
    return fAttributesNarrow(*this, name, value);
}
bool FAttributes::getULong(const char* name, unsigned long& value) const {
    return fAttributesNarrow(*this, name, value);
}

bool FAttributes::getBool(const char* name, bool& value) const {
    int64 wide = 0;
    if (!getInt64(name, wide)) return false;
    value = wide > 0;
    return true;
}

bool FAttributes::getDouble(const char* name, double& value) const {
    const FStringIDAttribute* cell = findCell(name);
    if (!cell) return false;
    switch (cell->getType()) {
        case FAttributeValue::kFloat:
            value = cell->getFloat();
            return true;
        case FAttributeValue::kInteger:
            value = static_cast<double>(cell->getInt());
            return true;
        case FAttributeValue::kString: {
            const char* text = cell->getString();
            double number = 0.0;
            if (!text || std::sscanf(text, "%lf", &number) != 1) return false;
            value = number;
            return true;
        }
        default:
            return false;
    }
}

bool FAttributes::getFloat(const char* name, float& value) const {
    double wide = 0.0;
    if (!getDouble(name, wide)) return false;
    value = static_cast<float>(wide);
    return true;
}

double FAttributes::floatValue(const char* name) const {
    double value = 0.0;
    return getDouble(name, value) ? value : 0.0;
}

bool FAttributes::getString(const char* name, Krelthorn::String& text) const {
    const FStringIDAttribute* cell = findCell(name);
    if (!cell) return false;
    const uint16 type = cell->getType();
    if (type != FAttributeValue::kString && type != FAttributeValue::kObject) return false;
    const char* chars = cell->getString();  // a stored CmString answers too
    if (!chars) return false;
    return text.assignChars(chars);
}

const char* FAttributes::getStringChars(const char* name) const {
    const FStringIDAttribute* cell = findCell(name);
    if (!cell) return nullptr;
    const uint16 type = cell->getType();
    return type == FAttributeValue::kString || type == FAttributeValue::kObject ? cell->getString()
                                                                                : nullptr;
}

// --- objects ---

CmObject* FAttributesDetail::resolvedObjectOf(const FAttributeValue& cell) {
    if (cell.getType() != FAttributeValue::kObject) return nullptr;
    CmObject* object = cell.getObject();
    if (object && object->isA("FXmlObject")) return static_cast<FXmlObject*>(object)->getObject();
    return object;
}

bool FAttributesDetail::blockBytesOf(const CmObject* object, const void*& data, int64& size) {
    if (!object) return false;
    if (object->isTypeOf("CmBuffer")) {
        const auto* buffer = static_cast<const CmBuffer*>(object);
        data = buffer->getData();
        size = buffer->getSize();
        return true;
    }
    if (object->isTypeOf("FAttrBuffer")) {
        const auto* buffer = static_cast<const FAttrBuffer*>(object);
        data = buffer->getData();
        size = buffer->getSize();
        return true;
    }
    if (object->isTypeOf("FMemoryStream")) {
        const auto* stream = static_cast<const FMemoryStream*>(object);
        data = stream->getData();
        size = stream->getSize();
        return true;
    }
    return false;
}

uint32 FAttributesDetail::keyFromName(const char* name) noexcept {
    uint32 key = 0;
    if (!name) return 0;
    for (int i = 0; i < 4 && name[i]; ++i)
        key |= static_cast<uint32>(static_cast<unsigned char>(name[i])) << (8 * i);
    return key;
}

bool FAttributes::setObject(const char* name, CmObject* object, bool owned) {
    if (!object) return true;
    FStringIDAttribute* cell = cellFor(name);
    if (!cell) return false;
    cell->setObject(object, owned ? FAttributeValue::kOwned : uint16{0});
    return true;
}

bool FAttributes::replaceObject(const char* name, CmObject* object, bool owned) {
    if (!object) {
        removeAttribute(name);
        return true;
    }
    return setObject(name, object, owned);
}

CmObject* FAttributes::getObject(const char* name, const char* className) {
    const FStringIDAttribute* cell = findCell(name);
    if (!cell || cell->getType() != FAttributeValue::kObject) return nullptr;
    CmObject* object = cell->getObject();
    if (object && object->isA("FXmlObject"))
        object = static_cast<FXmlObject*>(object)->getObjectOf(className);
    if (!object || (className && !object->isA(className))) return nullptr;
    object->addRefCount();
    return object;
}

FAttributes* FAttributes::getSubAttributes(const char* name) const {
    return fAttributesNodeOf(objectOf(name));
}

FAttributes* FAttributes::getInstanceAttributes(const char* name) const {
    CmObject* object = objectOf(name);
    if (!object || !object->isA("FXmlObject")) return nullptr;
    return static_cast<FXmlObject*>(object)->getAttributes();
}

bool FAttributes::hasAttribute(const char* name) const { return indexOfCell(name) >= 0; }

bool FAttributes::removeAttribute(const char* name) {
    const int32 index = indexOfCell(name);
    return index >= 0 && attributes->removeAt(index);
}

bool FAttributes::removeAll() {
    if (attributes) attributes->removeAll();
    return true;
}

// --- queues ---

bool FAttributes::queueInt(const char* name, int64 value) {
    auto* list = static_cast<FIntList*>(listOf(name, "FIntList"));
    if (!list) {
        if (!name) return false;
        list = new FIntList;
        if (!setObject(name, list, true)) {
            list->releaseCount();
            return false;
        }
    }
    return list->add(value);
}

bool FAttributes::queueFloat(const char* name, double value) {
    auto* list = static_cast<FFloatList*>(listOf(name, "FFloatList"));
    if (!list) {
        if (!name) return false;
        list = new FFloatList;
        if (!setObject(name, list, true)) {
            list->releaseCount();
            return false;
        }
    }
    return list->add(value);
}

bool FAttributes::queueString(const char* name, const char* text, bool copy) {
    if (!text || !name) return false;
    auto* list = static_cast<FStringList*>(listOf(name, "FStringList"));
    if (list) {
        if (list->isOwning() != copy) return false;
    } else {
        list = new FStringList(copy);
        if (!setObject(name, list, true)) {
            list->releaseCount();
            return false;
        }
    }
    return list->add(text);
}

bool FAttributes::queueObject(const char* name, CmObject* object, bool owned) {
    if (!object || !name) return false;
    auto* list = static_cast<FObjectList*>(listOf(name, "FObjectList"));
    if (list) {
        if (list->isOwning() != owned) return false;
    } else {
        list = new FObjectList(owned);
        if (!setObject(name, list, true)) {
            list->releaseCount();
            return false;
        }
    }
    return list->add(object);
}

bool FAttributes::queueSubAttributes(const char* name, FAttributes* node) {
    if (!node || !name) return false;
    auto* list = static_cast<FSubList*>(listOf(name, "FSubList"));
    if (!list) {
        list = new FSubList;
        if (!setObject(name, list, true)) {
            list->releaseCount();
            return false;
        }
    }
    return list->add(node);
}

bool FAttributes::unqueueInt(const char* name, int64& value) {
    auto* list = static_cast<FIntList*>(listOf(name, "FIntList"));
    return list && list->next(value);
}

bool FAttributes::unqueueInt(const char* name, int32& value) {
    int64 wide = 0;
    if (!unqueueInt(name, wide)) return false;
    value = static_cast<int32>(wide);
    return true;
}

bool FAttributes::unqueueInt(const char* name, Krelthorn::int16& value) {
    int64 wide = 0;
    if (!unqueueInt(name, wide)) return false;
    value = static_cast<Krelthorn::int16>(wide);
    return true;
}

bool FAttributes::unqueueFloat(const char* name, double& value) {
    auto* list = static_cast<FFloatList*>(listOf(name, "FFloatList"));
    return list && list->next(value);
}

bool FAttributes::unqueueString(const char* name, Krelthorn::String& text) {
    auto* list = static_cast<FStringList*>(listOf(name, "FStringList"));
    return list && list->next(text);
}

CmObject* FAttributes::unqueueObject(const char* name, const char* className) {
    auto* list = static_cast<FObjectList*>(listOf(name, "FObjectList"));
    if (!list) return nullptr;
    CmObject* object = list->next();
    if (object && object->isA("FXmlObject"))
        object = static_cast<FXmlObject*>(object)->getObjectOf(className);
    if (!object || (className && !object->isA(className))) return nullptr;
    object->addRefCount();
    return object;
}

FAttributes* FAttributes::unqueueSubAttributes(const char* name) {
    auto* list = static_cast<FSubList*>(listOf(name, "FSubList"));
    if (!list) return nullptr;
    FAttributes* node = fAttributesNodeOf(list->next());
    if (node) node->addRefCount();
    return node;
}

int32 FAttributes::getQueueCount(const char* name) const {
    const FAttrList* list = listOf(name, "FAttrList");
    return list ? list->getCount() : 0;
}

bool FAttributes::resetQueue(const char* name) {
    FAttrList* list = listOf(name, "FAttrList");
    if (!list) return false;
    list->resetPosition();
    return true;
}

void FAttributes::rewindQueues() {
    if (!attributes) return;
    for (int32 i = 0; i < attributes->getCount(); ++i) {
        const auto* cell = static_cast<const FAttributeValue*>(attributes->at(i));
        if (cell->getType() != FAttributeValue::kObject) continue;
        CmObject* object = cell->getObject();
        if (FAttributes* node = fAttributesNodeOf(object)) {
            node->rewindQueues();
        } else if (object && object->isA("FSubList")) {
            auto* list = static_cast<FSubList*>(object);
            list->resetPosition();
            for (int32 j = 0; j < list->getCount(); ++j) {
                if (FAttributes* sub = fAttributesNodeOf(list->at(j))) sub->rewindQueues();
            }
        } else if (object && object->isA("FAttrList")) {
            static_cast<FAttrList*>(object)->resetPosition();
        }
    }
}

// --- binary blocks ---

bool FAttributes::setBinary(const char* name, const void* data, uint32 size, bool copy) {
    if (!name || (!data && size > 0)) return false;
    CmObject* block = nullptr;
    if (copy) {
        auto* buffer = new CmBuffer(data, size);
        if (buffer->getSize() != size) {  // the copy could not be made
            buffer->releaseCount();
            return false;
        }
        block = buffer;
    } else {
        block = new FAttrBuffer(data, size);
    }
    if (!setObject(name, block, true)) {
        block->releaseCount();
        return false;
    }
    return true;
}

bool FAttributes::blockOf(const char* name, const void*& data, int64& size) const {
    return FAttributesDetail::blockBytesOf(objectOf(name), data, size);
}

int32 FAttributes::getBinarySize(const char* name) const {
    const void* data = nullptr;
    int64 size = 0;
    if (!blockOf(name, data, size)) return 0;
    return size > std::numeric_limits<int32>::max() ? std::numeric_limits<int32>::max()
                                                    : static_cast<int32>(size);
}

const void* FAttributes::getBinaryBuffer(const char* name) const {
    const void* data = nullptr;
    int64 size = 0;
    return blockOf(name, data, size) ? data : nullptr;
}

bool FAttributes::getBinary(const char* name, void* destination, int32 size) const {
    const void* data = nullptr;
    int64 held = 0;
    if (size < 0 || !blockOf(name, data, held) || held < size) return false;
    if (size == 0) return true;
    if (!destination || !data) return false;
    std::memcpy(destination, data, static_cast<std::size_t>(size));
    return true;
}

// --- members ---

bool FAttributes::storeMember(const char* name, CmObject* object) {
    if (!object || !name) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (!object->storeAttributes(*node)) return false;
    if (!setObject(name, node.get(), true)) return false;
    (void)node.detach();  // the tree owns it now
    return true;
}

bool FAttributes::restoreMember(const char* name, CmObject* object) {
    FAttributes* node = getSubAttributes(name);
    return node && object && object->restoreAttributes(*node);
}

bool FAttributes::queueMember(const char* name, CmObject* object, bool detach) {
    if (!object || !name) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (!object->storeAttributes(*node)) return false;
    // A node that still holds live objects would change with them.
    if (detach && !node->resolveInstances()) return false;
    if (!queueSubAttributes(name, node.get())) return false;
    (void)node.detach();  // the list owns it now
    return true;
}

bool FAttributes::unqueueMember(const char* name, CmObject* object) {
    if (!object) return false;
    CmRef<FAttributes> node(unqueueSubAttributes(name));
    return node && object->restoreAttributes(*node);
}

// --- additional attributes ---

bool FAttributes::storeAdditionalCells(const CmArrayBlock* cells, const char* name) {
    if (!cells || !name) return true;
    CmRef<FAttributes> node;
    for (int32 i = 0; i < cells->getCount(); ++i) {
        CmObject* element = cells->at(i);
        if (!element || !element->isA("FAttributeValue")) continue;
        const auto* cell = static_cast<const FAttributeValue*>(element);
        if (cell->getFlags() & FAttributeValue::kMarker1) continue;  // not persistent
        const uint16 type = cell->getType();
        if (!fAttributesIsPlainType(type)) continue;

        char idName[5] = {};
        const char* memberName = nullptr;
        if (element->isA("FIntIDAttribute")) {
            const uint32 id = static_cast<const FIntIDAttribute*>(cell)->getId();
            for (int b = 0; b < 4; ++b)
                idName[b] = static_cast<char>((id >> (8 * b)) & 0xFF);
            memberName = idName;  // ends at the first zero byte
        } else if (element->isA("FStringIDAttribute")) {
            memberName = static_cast<const FStringIDAttribute*>(cell)->getName().getText();
        } else {
            continue;
        }

        if (!node) node.reset(new FAttributes);
        switch (type) {
            case FAttributeValue::kInteger:
                node->setInt(memberName, cell->getInt());
                break;
            case FAttributeValue::kFloat:
                node->setFloat(memberName, cell->getFloat());
                break;
            case FAttributeValue::kString:
                node->setStringChars(memberName, cell->getString(), false);
                break;
            default:
                node->setObject(memberName, cell->getObject(), false);
                break;
        }
    }
    if (node && node->getAttributeCount() > 0) {
        if (!setObject(name, node.get(), true)) return false;
        (void)node.detach();
    }
    return true;
}

// --- search ---

FAttributes* FAttributes::findPath(const char* key, const char* head, const char* tail,
                                   bool wantNode, TaggedValue* value) {
    if (!attributes) return nullptr;
    const char* current = key;
    auto named = [](const FStringIDAttribute& cell, const char* text) {
        return cell.getName().compareChars(text, Krelthorn::kCompareDefault) == 0;
    };
    for (int32 i = 0; i < attributes->getCount(); ++i) {
        const auto* cell = static_cast<const FStringIDAttribute*>(attributes->at(i));
        const uint16 type = cell->getType();
        if (type == FAttributeValue::kObject) {
            CmObject* object = cell->getObject();
            FAttributes* node = fAttributesNodeOf(object);
            if (!node && object && object->isA("FXmlObject"))
                node = static_cast<FXmlObject*>(object)->getAttributes();
            if (wantNode && node && named(*cell, current)) return node;
            if (named(*cell, head)) current = tail;
            if (node) {
                if (FAttributes* found = node->findPath(current, head, tail, wantNode, value))
                    return found;
            } else if (object && object->isA("FSubList")) {
                auto* list = static_cast<FSubList*>(object);
                FAttributes* found = nullptr;
                for (int32 j = 0; j < list->getCount() && !found; ++j) {
                    if (FAttributes* sub = fAttributesNodeOf(list->at(j)))
                        found = sub->findPath(current, head, tail, wantNode, value);
                }
                list->resetPosition();
                if (found) return found;
            }
        } else if (!wantNode &&
                   (type == FAttributeValue::kInteger || type == FAttributeValue::kFloat ||
                    type == FAttributeValue::kString)) {
            if (named(*cell, head)) current = tail;
            if (named(*cell, current)) {
                if (type == FAttributeValue::kInteger)
                    value->setInt(cell->getInt());
                else if (type == FAttributeValue::kFloat)
                    value->setFloat(cell->getFloat());
                else
                    value->setBorrowedText(cell->getString());
                return this;
            }
        }
    }
    return nullptr;
}

namespace {

// Splits a path at its first "|"; without one, head and tail are the whole path.
struct FAttributesPath {
    explicit FAttributesPath(const char* path) : whole(path) {
        const char* bar = std::strchr(path, '|');
        if (bar) {
            head.assignChars(path, static_cast<int32>(bar - path));
            tail.assignChars(bar + 1);
        } else {
            head.assignChars(path);
            tail.assignChars(path);
        }
    }
    const char* whole;
    FString head;
    FString tail;
};

}  // namespace

FAttributes* FAttributes::findSubAttributes(const char* path) {
    if (!path) return nullptr;
    FAttributesPath split(path);
    return findPath(split.whole, split.head.getText(), split.tail.getText(), true, nullptr);
}

bool FAttributes::findValue(const char* path, TaggedValue& value) {
    if (!path) return false;
    FAttributesPath split(path);
    TaggedValue found;
    if (!findPath(split.whole, split.head.getText(), split.tail.getText(), false, &found))
        return false;
    value = found;
    return true;
}

// --- sharing ---

bool FAttributes::storeAttributes(FAttributes& target) {
    if (&target == this) return true;
    CmArray& list = makeList();
    if (target.attributes == &list) return true;
    list.addRefCount();
    if (target.attributes) target.attributes->releaseCount();
    target.attributes = &list;
    return true;
}

bool FAttributes::restoreAttributes(FAttributes& source) { return source.storeAttributes(*this); }

// --- resolving live objects ---

bool FAttributes::resolveInstances() {
    InstanceTable table;
    return resolveWith(table);
}

bool FAttributes::resolveWith(InstanceTable& table) {
    if (!attributes) return true;
    // Cells are replaced in place; none is added or removed, so the count holds.
    for (int32 i = 0; i < attributes->getCount(); ++i) {
        auto* cell = static_cast<FAttributeValue*>(attributes->at(i));
        const uint16 type = cell->getType();
        if (type == FAttributeValue::kString) {
            if (cell->getFlags() & FAttributeValue::kShared)
                cell->setString(cell->getString(), false);
            continue;
        }
        if (type != FAttributeValue::kObject) continue;
        CmObject* object = cell->getObject();
        if (!object) continue;

        if (object->isTypeOf("FAttributes")) {
            if (!static_cast<FAttributes*>(object)->resolveWith(table)) return false;
        } else if (object->isA("FSubList")) {
            auto* list = static_cast<FSubList*>(object);
            for (int32 j = 0; j < list->getCount(); ++j) {
                if (FAttributes* node = fAttributesNodeOf(list->at(j))) {
                    if (!node->resolveWith(table)) {
                        list->resetPosition();
                        return false;
                    }
                }
            }
            list->resetPosition();
        } else if (object->isA("FStringList")) {
            auto* list = static_cast<FStringList*>(object);
            if (!list->isOwning()) list->makeOwning();
        } else if (object->isA("FObjectList")) {
            auto* list = static_cast<FObjectList*>(object);
            if (list->getCount() == 0) continue;
            CmRef<FObjectList> converted(new FObjectList(true));
            bool ok = true;
            for (int32 j = 0; j < list->getCount(); ++j) {
                CmObject* entry = list->at(j);
                CmObject* replacement = nullptr;
                if (ok && !entry->isA("FXmlObject")) {
                    replacement = table.convert(entry, ok);
                }
                if (!replacement) {
                    // Placeholders, and after a refusal every entry left, go over as
                    // they are, with a reference of the new list's own.
                    entry->addRefCount();
                    replacement = entry;
                }
                if (!converted->add(replacement)) replacement->releaseCount();
            }
            cell->setObject(converted.detach(), FAttributeValue::kOwned);
            if (!ok) return false;
        } else if (object->isA("FAttrList")) {
            // Numbers only: nothing live.
        } else if (object->isTypeOf("FAttrBuffer")) {
            const auto* buffer = static_cast<const FAttrBuffer*>(object);
            CmRef<FMemoryStream> stream(new FMemoryStream);
            const int64 size = buffer->getSize();
            if (size > 0 && stream->writeRaw(buffer->getData(), size) != size) continue;
            stream->rewind();
            cell->setObject(stream.detach(), FAttributeValue::kOwned);
        } else if (object->isTypeOf("CmBuffer") || object->isTypeOf("FMemoryStream")) {
            // A borrowed block becomes one the tree holds a reference to; an owned or
            // shared one is held already.
            if (!(cell->getFlags() & FAttributeValue::kOwnershipBits)) {
                CmObject* block = cell->detachObject();
                cell->setObject(block, FAttributeValue::kShared);
            }
        } else if (object->isA("FXmlObject")) {
            // Already a record.
        } else {
            bool ok = true;
            CmObject* replacement = table.convert(object, ok);
            if (replacement) cell->setObject(replacement, FAttributeValue::kOwned);
            if (!ok) return false;
        }
    }
    return true;
}

// --- the interface face ---

tresult FAttributes::Face::set(const char* name, TaggedValue& value) {
    return put(name, value, false);
}

tresult FAttributes::Face::queue(const char* name, TaggedValue& value) {
    return put(name, value, true);
}

tresult FAttributes::Face::put(const char* name, TaggedValue& value, bool queued) {
    if (!name) return Krelthorn::kResultFalse;
    bool done = false;
    switch (value.getType()) {
        case TaggedValue::kInteger:
            done = queued ? node.queueInt(name, value.getIntValue())
                          : node.setInt(name, value.getIntValue());
            break;
        case TaggedValue::kFloat:
            done = queued ? node.queueFloat(name, value.getFloatValue())
                          : node.setFloat(name, value.getFloatValue());
            break;
        case TaggedValue::kText:
            done = queued ? node.queueString(name, value.getText(), true)
                          : node.setStringChars(name, value.getText(), true);
            break;
        case TaggedValue::kInterface: {
            CmObject* object = objectFromUnknown(value.getInterface(), "CmObject");
            // A foreign interface needs the interface holder object, which is not part of
            // this build yet: refused.
            if (!object) break;
            const bool owned = (value.flags & TaggedValue::kOwned) != 0;
            FAttributes* sub = queued ? fAttributesNodeOf(object) : nullptr;
            if (sub && sub->isTypeOf("FAttributes")) {
                // The list always releases its nodes: without the flag it needs a
                // reference of its own.
                if (!owned) sub->addRefCount();
                done = node.queueSubAttributes(name, sub);
                if (!done && !owned) sub->releaseCount();
            } else {
                done = queued ? node.queueObject(name, object, owned)
                              : node.setObject(name, object, owned);
            }
            // Cleared only once taken over: a refused object is still the caller's.
            if (done && owned)
                value.flags = static_cast<uint16>(value.flags & ~TaggedValue::kOwned);
            break;
        }
        default:
            break;
    }
    return done ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FAttributes::Face::setBinary(const char* name, const void* data, int32 size, bool copy) {
    if (size < 0) return Krelthorn::kResultFalse;
    return node.setBinary(name, data, static_cast<uint32>(size), copy) ? Krelthorn::kResultOk
                                                                       : Krelthorn::kResultFalse;
}

tresult FAttributes::Face::get(const char* name, TaggedValue& value) {
    const FStringIDAttribute* cell = node.findCell(name);
    if (!cell) return Krelthorn::kResultFalse;
    switch (cell->getType()) {
        case FAttributeValue::kInteger:
            value.setInt(cell->getInt());
            return Krelthorn::kResultOk;
        case FAttributeValue::kFloat:
            value.setFloat(cell->getFloat());
            return Krelthorn::kResultOk;
        case FAttributeValue::kString:
            value.setBorrowedText(cell->getString());
            return Krelthorn::kResultOk;
        case FAttributeValue::kObject: {
            CmObject* object = FAttributesDetail::resolvedObjectOf(*cell);
            if (!object) return Krelthorn::kResultFalse;
            value.setInterface(object, false);
            return Krelthorn::kResultOk;
        }
        default:
            return Krelthorn::kResultFalse;
    }
}

tresult FAttributes::Face::unqueue(const char* name, TaggedValue& value) {
    FAttrList* list = node.listOf(name, "FAttrList");
    if (!list) return Krelthorn::kResultFalse;
    if (list->isA("FIntList")) {
        int64 number = 0;
        if (!static_cast<FIntList*>(list)->next(number)) return Krelthorn::kResultFalse;
        value.setInt(number);
        return Krelthorn::kResultOk;
    }
    if (list->isA("FFloatList")) {
        double number = 0.0;
        if (!static_cast<FFloatList*>(list)->next(number)) return Krelthorn::kResultFalse;
        value.setFloat(number);
        return Krelthorn::kResultOk;
    }
    if (list->isA("FStringList")) {
        const char* text = static_cast<FStringList*>(list)->nextText();
        if (!text) return Krelthorn::kResultFalse;
        // A copy, so that the component can keep it beyond the tree.
        return value.setText(text) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
    }
    if (list->isA("FSubList")) {
        FAttributes* sub = fAttributesNodeOf(static_cast<FSubList*>(list)->next());
        if (!sub) return Krelthorn::kResultFalse;
        sub->addRefCount();
        value.setInterface(sub, true);
        return Krelthorn::kResultOk;
    }
    if (!list->isA("FObjectList")) return Krelthorn::kResultFalse;
    CmObject* object = static_cast<FObjectList*>(list)->next();
    if (object && object->isA("FXmlObject")) object = static_cast<FXmlObject*>(object)->getObject();
    if (!object) return Krelthorn::kResultFalse;
    if (object->isA("CmString")) {
        // A copy of the text: the stored string stays as it is, so the list reads the
        // same again after a reset.
        return value.setText(static_cast<CmString*>(object)->getText()) ? Krelthorn::kResultOk
                                                                        : Krelthorn::kResultFalse;
    }
    object->addRefCount();
    value.setInterface(object, true);
    return Krelthorn::kResultOk;
}

tresult FAttributes::Face::resetQueue(const char* name) {
    return node.resetQueue(name) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FAttributes::Face::resetAllQueues() {
    node.rewindQueues();
    return Krelthorn::kResultOk;
}

tresult FAttributes::Face::getBinary(const char* name, void* data, int32 size) {
    return node.getBinary(name, data, size) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

// --- binary form ---

namespace {

// Record kinds of the binary form: cell types, then the object sub-types after type 2.
enum FAttributesBinaryKind : Krelthorn::int16 {
    kFAttributesBinaryOldObjectList = 1,
    kFAttributesBinaryIntList = 2,
    kFAttributesBinaryFloatList = 3,
    kFAttributesBinaryStringList = 4,
    kFAttributesBinarySubList = 5,
    kFAttributesBinaryNode = 6,
    kFAttributesBinaryBlock = 7,
    kFAttributesBinaryOldObject = 8,
    kFAttributesBinaryDefinition = 20,
    kFAttributesBinaryReference = 21,
    kFAttributesBinaryOldRestoredList = 101,
    kFAttributesBinaryOldRestored = 108,
    kFAttributesBinaryObjectList = 201,
};

// Longest text (terminating zero included) and string value the form carries; the
// writer refuses what the reader would refuse.
constexpr int32 kFAttributesBinaryMaxText = 50000;
constexpr int32 kFAttributesBinaryMaxStringValue = 10000;
// Deepest nesting of nodes either side follows: a node that holds itself, or a damaged
// file, must not exhaust the stack.
constexpr int32 kFAttributesBinaryMaxDepth = 256;

bool fAttributesIsKnownList(const CmObject& object) {
    return object.isTypeOf("FObjectList") || object.isTypeOf("FSubList") ||
           object.isTypeOf("FIntList") || object.isTypeOf("FFloatList") ||
           object.isTypeOf("FStringList");
}

// One pass of writing a tree. It keeps every live object it gave an ID alive until the
// pass ends: an object made and dropped while storing another could otherwise free an
// address that a later object takes over, which would then pass for the first.
class FAttributesBinaryWriter {
public:
    explicit FAttributesBinaryWriter(FStream& stream) noexcept : out(stream) {}
    FAttributesBinaryWriter(const FAttributesBinaryWriter&) = delete;
    FAttributesBinaryWriter& operator=(const FAttributesBinaryWriter&) = delete;
    ~FAttributesBinaryWriter() {
        for (auto& entry : liveIds)
            const_cast<CmObject*>(entry.first)->releaseCount();
    }

    bool writeNode(FAttributes& node) {
        if (depth >= kFAttributesBinaryMaxDepth) return false;
        ++depth;
        const bool ok = writeCells(node);
        --depth;
        return ok;
    }

private:
    bool writeCells(FAttributes& node) {
        CmArray* cells = node.getAttributeList();
        const int32 count = cells ? cells->getCount() : 0;
        if (!out.writeInt32(count)) return false;
        for (int32 i = 0; i < count; ++i) {
            auto* cell = static_cast<FStringIDAttribute*>(cells->at(i));
            if (!writeText(cell->getName().getText()) || !writeValue(*cell)) return false;
        }
        return true;
    }

    bool writeText(const char* text) {
        if (text && std::strlen(text) + 1 > static_cast<std::size_t>(kFAttributesBinaryMaxText))
            return false;
        return out.writeStringWithLength(text);
    }

    bool writeValue(FAttributeValue& cell) {
        const uint16 type = cell.getType();
        switch (type) {
            case FAttributeValue::kInteger:
                return out.writeInt16(static_cast<Krelthorn::int16>(type)) &&
                       out.writeInt64(cell.getInt());
            case FAttributeValue::kFloat:
                return out.writeInt16(static_cast<Krelthorn::int16>(type)) &&
                       out.writeDouble(cell.getFloat());
            case FAttributeValue::kString: {
                const char* text = cell.getString();
                const std::size_t length = text ? std::strlen(text) : 0;
                if (length > static_cast<std::size_t>(kFAttributesBinaryMaxStringValue))
                    return false;
                return out.writeInt16(static_cast<Krelthorn::int16>(type)) &&
                       out.writeInt32(static_cast<int32>(length)) &&
                       (length == 0 || out.writeRaw(text, static_cast<int64>(length)) ==
                                           static_cast<int64>(length));
            }
            case FAttributeValue::kObject: {
                CmObject* object = cell.getObject();
                // No reader could follow a type 2 without its object: such a cell goes as
                // a type with nothing after it.
                if (!object || (object->isA("FAttrList") && !fAttributesIsKnownList(*object)))
                    return out.writeInt16(0);
                return out.writeInt16(static_cast<Krelthorn::int16>(type)) && writeObject(*object);
            }
            default:
                // Interfaces, pointers: the type alone.
                return out.writeInt16(static_cast<Krelthorn::int16>(type));
        }
    }

    bool writeKind(FAttributesBinaryKind kind) { return out.writeInt16(kind); }

    bool writeObject(CmObject& object) {
        if (object.isTypeOf("FAttributes"))
            return writeKind(kFAttributesBinaryNode) &&
                   writeNode(static_cast<FAttributes&>(object));
        if (object.isA("FAttrList")) return writeList(static_cast<FAttrList&>(object));
        const void* data = nullptr;
        int64 size = 0;
        if (FAttributesDetail::blockBytesOf(&object, data, size)) {
            if (size > INT32_MAX) return false;
            return writeKind(kFAttributesBinaryBlock) && out.writeInt32(static_cast<int32>(size)) &&
                   (size == 0 || out.writeRaw(data, size) == size);
        }
        return writeShared(object);
    }

    bool writeList(FAttrList& list) {
        list.resetPosition();
        const int32 count = list.getCount();
        if (list.isTypeOf("FObjectList")) {
            auto& objects = static_cast<FObjectList&>(list);
            if (!writeKind(kFAttributesBinaryObjectList) || !out.writeInt32(count)) return false;
            for (int32 i = 0; i < count; ++i) {
                CmObject* entry = objects.at(i);
                if (!entry || !writeShared(*entry)) return false;
            }
            return true;
        }
        if (list.isTypeOf("FSubList")) {
            auto& nodes = static_cast<FSubList&>(list);
            if (!writeKind(kFAttributesBinarySubList) || !out.writeInt32(count)) return false;
            for (int32 i = 0; i < count; ++i) {
                FAttributes* node = fAttributesNodeOf(nodes.at(i));
                if (node ? !writeNode(*node) : !out.writeInt32(0)) return false;
            }
            return true;
        }
        if (list.isTypeOf("FIntList")) {
            auto& numbers = static_cast<FIntList&>(list);
            if (!writeKind(kFAttributesBinaryIntList) || !out.writeInt32(count)) return false;
            for (int32 i = 0; i < count; ++i) {
                if (!out.writeInt64(numbers.at(i))) return false;
            }
            return true;
        }
        if (list.isTypeOf("FFloatList")) {
            auto& numbers = static_cast<FFloatList&>(list);
            if (!writeKind(kFAttributesBinaryFloatList) || !out.writeInt32(count)) return false;
            for (int32 i = 0; i < count; ++i) {
                if (!out.writeDouble(numbers.at(i))) return false;
            }
            return true;
        }
        auto& texts = static_cast<FStringList&>(list);  // the last known kind
        if (!writeKind(kFAttributesBinaryStringList) || !out.writeInt32(count)) return false;
        for (int32 i = 0; i < count; ++i) {
            if (!writeText(texts.at(i))) return false;
        }
        return true;
    }

    // A definition the first time, a reference after that.
    bool writeShared(CmObject& object) {
        CmObject* target = &object;
        if (object.isA("FXmlReference")) {
            auto& reference = static_cast<FXmlReference&>(object);
            target = reference.getRecord();
            if (!target) return writeReference(writtenIdOfRecord(reference.getId()));
        }
        if (target->isA("FXmlInstance")) {
            auto* record = static_cast<FXmlInstance*>(target);
            const Krelthorn::uint64 id = writtenIdOfRecord(record->getId());
            if (!definedRecords.insert(record->getId()).second) return writeReference(id);
            return writeRecordDefinition(*record, id);
        }
        auto found = liveIds.find(target);
        if (found != liveIds.end()) return writeReference(found->second);
        const Krelthorn::uint64 id = nextId++;
        target->addRefCount();
        liveIds.emplace(target, id);
        // Entered before its attributes are written, so that an object inside that
        // refers back to this one becomes a reference instead of recursing for ever.
        return writeLiveDefinition(*target, id);
    }

    bool writeReference(Krelthorn::uint64 id) {
        return writeKind(kFAttributesBinaryReference) && out.writeUInt64(id);
    }

    bool writeDefinitionHead(const char* className, Krelthorn::uint64 id) {
        return writeKind(kFAttributesBinaryDefinition) && writeText(className) &&
               out.writeUInt64(id);
    }

    bool writeLiveDefinition(CmObject& object, Krelthorn::uint64 id) {
        CmRef<FAttributes> node(new FAttributes);
        if (!object.storeAttributes(*node)) return false;
        return writeDefinitionHead(fAttributesStoredClassName(object), id) && writeNode(*node);
    }

    bool writeRecordDefinition(FXmlInstance& record, Krelthorn::uint64 id) {
        if (FAttributes* attributes = record.getAttributes()) {
            return writeDefinitionHead(record.getStoredClassName().getText(), id) &&
                   writeNode(*attributes);
        }
        if (CmObject* object = record.getObject()) return writeLiveDefinition(*object, id);
        // A record whose object could not be made: its class name and no attributes.
        return writeDefinitionHead(record.getStoredClassName().getText(), id) && out.writeInt32(0);
    }

    // The ID a record (or a reference to one) is written under. Every definition of the
    // pass gets an ID of its own, numbered from 1, so that records that came from
    // different files with the same ID, and live objects, never share one; and no
    // address goes into the file.
    Krelthorn::uint64 writtenIdOfRecord(Krelthorn::uint64 recordId) {
        auto entry = recordIds.emplace(recordId, nextId);
        if (entry.second) ++nextId;
        return entry.first->second;
    }

    FStream& out;
    std::unordered_map<const CmObject*, Krelthorn::uint64> liveIds;      // references held
    std::unordered_map<Krelthorn::uint64, Krelthorn::uint64> recordIds;  // stored -> written
    std::unordered_set<Krelthorn::uint64> definedRecords;                // stored IDs
    Krelthorn::uint64 nextId = 1;
    int32 depth = 0;
};

// The nodes whose binary read runs on this thread, outermost first.
thread_local std::vector<const CmObject*> fAttributesNodesBeingRead;

// One pass of reading a tree: the records read so far by ID, and the references that
// wait for them until the whole tree is in.
class FAttributesBinaryReader {
public:
    FAttributesBinaryReader(FStream& stream, FBinaryArchive& archive) noexcept
        : in(stream), archive(archive) {}
    FAttributesBinaryReader(const FAttributesBinaryReader&) = delete;
    FAttributesBinaryReader& operator=(const FAttributesBinaryReader&) = delete;
    ~FAttributesBinaryReader() {
        for (auto& entry : records)
            entry.second->releaseCount();
        for (FXmlReference* reference : pending)
            reference->releaseCount();
    }

    bool readNode(FAttributes& node) {
        if (depth >= kFAttributesBinaryMaxDepth) return false;
        ++depth;
        const bool ok = readCells(node);
        --depth;
        return ok;
    }

    // Ties every pending reference to its record; false when an ID has none.
    bool resolve() {
        bool allFound = true;
        for (FXmlReference* reference : pending) {
            auto found = records.find(reference->getId());
            if (found == records.end())
                allFound = false;
            else
                reference->setRecord(found->second);
        }
        return allFound;
    }

private:
    // Whether `count` entries of at least `entrySize` bytes each can still follow.
    bool countFits(int32 count, int64 entrySize) {
        if (count < 0) return false;
        const int64 left = archiveBytesLeft(archive);
        return left < 0 || static_cast<int64>(count) * entrySize <= left;
    }

    // A text: its byte count with the terminating zero, then the bytes; a count of 0 is
    // a missing text (`present` false). Counts above the limit, negative ones and short
    // reads answer false.
    bool readText(FString& text, bool& present) {
        int32 count = 0;
        present = false;
        if (!in.readInt32(count) || count < 0 || count > kFAttributesBinaryMaxText) return false;
        if (count == 0) return true;
        char* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(count)));
        if (!block) return false;
        if (in.readRaw(block, count) != count) {
            std::free(block);
            return false;
        }
        block[count - 1] = 0;  // a text stored without its zero loses its last byte
        text.adoptBuffer(block);
        present = true;
        return true;
    }

    bool readCells(FAttributes& node) {
        int32 count = 0;
        if (!in.readInt32(count)) return false;
        if (count < 1) return true;
        // A cell takes at least a name length and a type.
        if (!countFits(count, 6)) return false;
        for (int32 i = 0; i < count; ++i) {
            FString name;
            bool present = false;
            Krelthorn::int16 type = 0;
            if (!readText(name, present) || !in.readInt16(type)) return false;
            if (!readValue(node, name.getText(), type)) return false;
        }
        return true;
    }

    bool readValue(FAttributes& node, const char* name, Krelthorn::int16 type) {
        switch (type) {
            case FAttributeValue::kInteger: {
                int64 number = 0;
                if (!in.readInt64(number)) return false;
                node.setInt(name, number);
                return true;
            }
            case FAttributeValue::kFloat: {
                double number = 0.0;
                if (!in.readDouble(number)) return false;
                node.setFloat(name, number);
                return true;
            }
            case FAttributeValue::kString:
                return readStringValue(node, name);
            case FAttributeValue::kObject: {
                Krelthorn::int16 kind = 0;
                return in.readInt16(kind) && readObjectValue(node, name, kind);
            }
            default:
                return true;  // nothing follows
        }
    }

    bool readStringValue(FAttributes& node, const char* name) {
        int32 length = 0;
        if (!in.readInt32(length) || length < 0 || length > kFAttributesBinaryMaxStringValue)
            return false;
        if (length == 0) return true;
        // On the heap: this runs inside the recursion over nested nodes.
        std::vector<char> text(static_cast<std::size_t>(length) + 1, 0);
        if (in.readRaw(text.data(), length) != length) return false;
        node.setStringChars(name, text.data(), true);
        return true;
    }

    // Stores an object owned under the name; it is released when that fails.
    static void store(FAttributes& node, const char* name, CmObject* object) {
        if (object && !node.setObject(name, object, true)) object->releaseCount();
    }

    bool readObjectValue(FAttributes& node, const char* name, Krelthorn::int16 kind) {
        switch (kind) {
            case kFAttributesBinaryNode: {
                CmRef<FAttributes> sub(new FAttributes);
                if (!readNode(*sub)) return false;
                store(node, name, sub.detach());
                return true;
            }
            case kFAttributesBinaryIntList:
            case kFAttributesBinaryFloatList: {
                int32 count = 0;
                if (!in.readInt32(count) || !countFits(count, 8)) return false;
                for (int32 i = 0; i < count; ++i) {
                    if (kind == kFAttributesBinaryIntList) {
                        int64 number = 0;
                        if (!in.readInt64(number)) return false;
                        node.queueInt(name, number);
                    } else {
                        double number = 0.0;
                        if (!in.readDouble(number)) return false;
                        node.queueFloat(name, number);
                    }
                }
                return true;
            }
            case kFAttributesBinaryStringList:
                return readStringList(node, name);
            case kFAttributesBinarySubList: {
                int32 count = 0;
                if (!in.readInt32(count) || !countFits(count, 4)) return false;
                for (int32 i = 0; i < count; ++i) {
                    CmRef<FAttributes> sub(new FAttributes);
                    if (!readNode(*sub)) return false;
                    if (node.queueSubAttributes(name, sub.get())) (void)sub.detach();
                }
                return true;
            }
            case kFAttributesBinaryBlock: {
                int32 size = 0;
                if (!in.readInt32(size) || !countFits(size, 1)) return false;
                CmRef<FMemoryStream> block(new FMemoryStream);
                if (size > 0 && archiveBytesLeft(archive) < 0) {
                    // A stream of unknown length only claims the size: the block grows
                    // as the bytes arrive.
                    if (!block->readFrom(in, static_cast<Krelthorn::uint32>(size))) return false;
                    block->rewind();
                } else if (size > 0) {
                    block->setSize(size);
                    if (block->getSize() != size || in.readRaw(block->getData(), size) != size)
                        return false;
                }
                store(node, name, block.detach());
                return true;
            }
            case kFAttributesBinaryDefinition: {
                CmObject* record = readDefinition();
                if (!record) return false;
                store(node, name, record);
                return true;
            }
            case kFAttributesBinaryReference: {
                CmObject* reference = readReference();
                if (!reference) return false;
                store(node, name, reference);
                return true;
            }
            case kFAttributesBinaryObjectList:
                return readObjectList(node, name);
            case kFAttributesBinaryOldObjectList: {
                int32 count = 0;
                if (!in.readInt32(count) || !countFits(count, 4)) return false;
                CmRef<FObjectList> list(new FObjectList(true));
                for (int32 i = 0; i < count; ++i) {
                    CmObject* object = nullptr;
                    if (!readArchivedObject(object)) return false;
                    if (object && !list->add(object)) object->releaseCount();
                }
                store(node, name, list.detach());
                return true;
            }
            case kFAttributesBinaryOldObject: {
                CmObject* object = nullptr;
                if (!readArchivedObject(object)) return false;
                store(node, name, object);
                return true;
            }
            case kFAttributesBinaryOldRestoredList: {
                int32 count = 0;
                if (!in.readInt32(count) || !countFits(count, 8)) return false;
                CmRef<FObjectList> list(new FObjectList(true));
                for (int32 i = 0; i < count; ++i) {
                    CmObject* object = nullptr;
                    if (!readRestored(object)) return false;
                    if (object && !list->add(object)) object->releaseCount();
                }
                store(node, name, list.detach());
                return true;
            }
            case kFAttributesBinaryOldRestored: {
                CmObject* object = nullptr;
                if (!readRestored(object)) return false;
                store(node, name, object);
                return true;
            }
            default:
                return true;  // nothing follows
        }
    }

    bool readStringList(FAttributes& node, const char* name) {
        int32 count = 0;
        if (!in.readInt32(count) || !countFits(count, 4)) return false;
        for (int32 i = 0; i < count; ++i) {
            FString text;
            bool present = false;
            if (!readText(text, present)) return false;
            if (!present) continue;  // a missing text adds no entry
            if (!node.queueString(name, text.getText(), true) && name) {
                // The name held a list that borrows its texts: an owning one replaces it.
                node.removeAttribute(name);
                node.queueString(name, text.getText(), true);
            }
        }
        return true;
    }

    bool readObjectList(FAttributes& node, const char* name) {
        int32 count = 0;
        if (!in.readInt32(count) || !countFits(count, 2)) return false;
        CmRef<FObjectList> list(new FObjectList(true));
        for (int32 i = 0; i < count; ++i) {
            Krelthorn::int16 tag = 0;
            if (!in.readInt16(tag)) return false;
            CmObject* entry = nullptr;
            if (tag == kFAttributesBinaryDefinition) {
                entry = readDefinition();
                if (!entry) return false;
            } else if (tag == kFAttributesBinaryReference) {
                entry = readReference();
                if (!entry) return false;
            } else {
                continue;  // nothing follows
            }
            if (!list->add(entry)) entry->releaseCount();
        }
        store(node, name, list.detach());
        return true;
    }

    // A new record with a reference for the caller; null when the definition fails.
    CmObject* readDefinition() {
        FString className;
        bool present = false;
        Krelthorn::uint64 id = 0;
        if (!readText(className, present) || !in.readUInt64(id)) return nullptr;
        CmRef<FAttributes> attributes(new FAttributes);
        if (!readNode(*attributes)) return nullptr;
        auto* record = new FXmlInstance(id, className.getText(), attributes.detach());
        // The first definition of an ID is the one references find.
        if (records.emplace(id, record).second) record->addRefCount();
        return record;
    }

    // A new unresolved reference with a reference for the caller.
    CmObject* readReference() {
        Krelthorn::uint64 id = 0;
        if (!in.readUInt64(id)) return nullptr;
        auto* reference = new FXmlReference(id);
        reference->addRefCount();
        pending.push_back(reference);
        return reference;
    }

    // One object in the object archive's own form. An object whose class could not be
    // made or whose read failed is left out and the archive's error cleared; any other
    // error answers false, and so does a failure that left the stream no further on
    // (the error then stays set).
    bool readArchivedObject(CmObject*& object) {
        const int64 before = in.tell();
        object = archive.readObject(nullptr);
        if (object && isBeingRead(object)) {
            // Only damaged or forged input makes a node its own member; holding it would
            // make a reference ring that is never freed.
            object->releaseCount();
            object = nullptr;
            archive.setError(kArchiveReadFailed);
            return false;
        }
        if (object) return true;
        const int32 error = archive.getError();
        if (error == kArchiveOk) return true;  // a stored null, or a class nobody knows
        if (error != kArchiveReadFailed && error != kArchiveObjectReadFailed) return false;
        // Skipping is sound only where the archive stepped over what failed. A read that
        // took no byte met the end of the input, which a stream of unknown length shows
        // only so; one that left the stream behind where it was (a stream that cannot go
        // back restarts at 0) would read the same bytes again. Either way a list that
        // claims more objects would retry once for every one it claims.
        if (before < 0 || in.tell() <= before) return false;
        archive.setError(kArchiveOk);
        return true;
    }

    // A class name and a node, restored at once into an object of that class; the object
    // is left out (null) when it cannot be made or refuses.
    bool readRestored(CmObject*& object) {
        object = nullptr;
        FString className;
        bool present = false;
        if (!readText(className, present)) return false;
        CmRef<FAttributes> attributes(new FAttributes);
        if (!readNode(*attributes)) return false;
        CmObject* made = createObjectByName(className.getText());
        if (made && !made->restoreAttributes(*attributes)) {
            made->releaseCount();
            made = nullptr;
        }
        object = made;
        return true;
    }

    static bool isBeingRead(const CmObject* object) {
        return std::find(fAttributesNodesBeingRead.begin(), fAttributesNodesBeingRead.end(),
                         object) != fAttributesNodesBeingRead.end();
    }

    FStream& in;
    FBinaryArchive& archive;
    std::unordered_map<Krelthorn::uint64, FXmlInstance*> records;  // references held
    std::vector<FXmlReference*> pending;                           // references held
    int32 depth = 0;
};

}  // namespace

bool FAttributes::writeObject(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    FAttributesBinaryWriter writer(*stream);
    return writer.writeNode(*this);
}

bool FAttributes::readObject(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    FAttributesBinaryReader reader(*stream, archive);
    fAttributesNodesBeingRead.push_back(this);
    const bool read = reader.readNode(*this);
    fAttributesNodesBeingRead.pop_back();
    // References read before a failure still find what was defined.
    const bool resolved = reader.resolve();
    return read && resolved;
}

bool FAttributes::writeBinary(FBinaryArchive& archive) {
    return writeObject(archive) && archive.getError() == kArchiveOk;
}

bool FAttributes::readBinary(FBinaryArchive& archive) {
    return readObject(archive) && archive.getError() == kArchiveOk;
}
