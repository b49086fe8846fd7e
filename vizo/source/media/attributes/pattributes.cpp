#include "vizo/source/media/attributes/pattributes.h"

#include <new>
#include <string>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"

using Krelthorn::int32;
using Krelthorn::tresult;
using Krelthorn::uint32;

namespace KrMedia {

CmClassRecord PAttributes::classRecord("KrMedia::PAttributes", &CmObject::classRecord,
                                       []() -> CmObject* { return new PAttributes; },
                                       static_cast<std::uint16_t>(sizeof(PAttributes)));

}  // namespace KrMedia

namespace {

using KrMedia::PStringIDMediaAttribute;

constexpr const char* kPattrListMember = "List";

void pattrRegisterCreateFunction() {
    registerCreateFunction(KrMedia::IAttributes::iid, &KrMedia::PAttributes::createInstance);
}

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar pattrRegistrar(pattrRegisterCreateFunction);

// Entries called by components must not let an exception cross back into them.
template <class Body>
tresult pattrGuard(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

// The cell's value as the interface hands it out (texts and objects borrowed); false
// for an empty cell, a plain pointer or any kind the interface cannot carry.
bool pattrConvert(const FAttributeValue& cell, TaggedValue& value) {
    switch (cell.getType()) {
        case FAttributeValue::kInteger:
            value.setInt(cell.getInt());
            return true;
        case FAttributeValue::kFloat:
            value.setFloat(cell.getFloat());
            return true;
        case FAttributeValue::kString: {
            const char* text = cell.getString();
            value.setBorrowedText(text ? text : "");
            return true;
        }
        case FAttributeValue::kObject:
            value.setInterface(cell.getObject(), false);
            return true;
        case FAttributeValue::kInterface:
            value.setInterface(cell.getInterface(), false);
            return true;
        default:
            return false;
    }
}

PStringIDMediaAttribute* pattrElementAt(const CmOrderedArray* entries, int32 index) {
    return entries ? static_cast<PStringIDMediaAttribute*>(entries->at(index)) : nullptr;
}

// A copy of an object value: a clone of a class-system object, the value itself for any
// other interface. Null when the clone cannot be made.
CmRef<CmObject> pattrCloneObject(CmObject* object) {
    return CmRef<CmObject>(object ? object->clone() : nullptr);
}

// Carries a removed source attribute over as removed: a live destination element is
// removed (setting the cleared value would turn it into a live 0 or empty text), an
// absent one is made and marked removed with the source's flags.
bool pattrSetRemoved(KrMedia::IAttributes& destination, const char* name, uint32 flags) {
    if (!destination.contains(name)) {
        TaggedValue placeholder;
        placeholder.setInt(0);
        if (destination.setAttribute(name, placeholder, flags & ~KrMedia::IAttributes::kRemoved) !=
            Krelthorn::kResultOk) {
            return false;
        }
    }
    return destination.removeAttribute(name) == Krelthorn::kResultOk;
}

// Sets the value on the destination, a class-system object as a clone when `cloneObjects`;
// false when the clone cannot be made or the destination refuses.
bool pattrSetCopied(KrMedia::IAttributes& destination, const char* name, const TaggedValue& value,
                    uint32 flags, bool cloneObjects = true) {
    if (flags & KrMedia::IAttributes::kRemoved) return pattrSetRemoved(destination, name, flags);
    if (cloneObjects && value.getType() == TaggedValue::kInterface) {
        if (CmObject* object = cmObjectBehind(value.getInterface())) {
            CmRef<CmObject> copy = pattrCloneObject(object);
            if (!copy) return false;
            TaggedValue copied;
            copied.setInterface(copy.get(), false);
            return destination.setAttribute(name, copied, flags) == Krelthorn::kResultOk;
        }
    }
    return destination.setAttribute(name, value, flags) == Krelthorn::kResultOk;
}

// Sets every attribute of the source on the destination in index order, with its flags;
// those with flag 0x8 only when `copyAll`.
void pattrSetEach(KrMedia::IAttributes& destination, KrMedia::IAttributes& source, bool copyAll,
                  bool cloneObjects) {
    const int32 count = source.countAttributes();
    for (int32 i = 0; i < count; ++i) {
        uint32 flags = 0;
        TaggedValue value;
        const char* name = source.getAttributeAt(i, flags, &value);
        if (!name) continue;
        if ((flags & KrMedia::IAttributes::kNotCopied) && !copyAll) continue;
        // Copies: setting may replace the element these borrowed parts belong to, when
        // both sets are one.
        const std::string key(name);
        const TaggedValue owned(value);
        pattrSetCopied(destination, key.c_str(), owned, flags, cloneObjects);
    }
}

}  // namespace

namespace KrMedia {

PAttributes::PAttributes(const PAttributes& other) : IAttributes(), CmObject(other) {
    const int32 count = other.entries ? other.entries->getCount() : 0;
    try {
        for (int32 i = 0; i < count; ++i) {
            const PStringIDMediaAttribute* element = pattrElementAt(other.entries, i);
            if (!element || element->isRemoved()) continue;
            CmRef<PStringIDMediaAttribute> copy(new PStringIDMediaAttribute(*element));
            if (!makeEntries().add(copy.get())) throw std::bad_alloc();
            (void)copy.detach();  // the array owns it now
        }
    } catch (...) {
        // No destructor runs for a copy that failed half-way.
        releaseAndClear(entries);
        throw;
    }
}

PAttributes::~PAttributes() { releaseAndClear(entries); }

CmObject* PAttributes::clone() const {
    try {
        return new PAttributes(*this);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Krelthorn::FUnknown* PAttributes::createInstance() {
    auto* set = new (std::nothrow) PAttributes;
    return set ? set->getInterface() : nullptr;
}

tresult PAttributes::queryInterface(const Krelthorn::TUID iid, void** obj) noexcept {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, IAttributes::iid)) {
        addRefCount();
        *obj = static_cast<IAttributes*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

CmOrderedArray& PAttributes::makeEntries() {
    if (!entries) {
        entries = new CmOrderedArray(0, 10);
        entries->setOwnership(kCmOwning);
    }
    return *entries;
}

PStringIDMediaAttribute* PAttributes::findElement(const char* name) const {
    if (!name || !entries) return nullptr;
    // The array finds elements by name through a probe that holds only the name.
    PStringIDMediaAttribute probe(name, 0, 0);
    const int32 index = entries->indexOf(static_cast<CmObject*>(&probe));
    return index >= 0 ? pattrElementAt(entries, index) : nullptr;
}

void PAttributes::removeAll() {
    if (entries) entries->removeAll();
}

bool PAttributes::contains(const char* name) noexcept {
    try {
        return findElement(name) != nullptr;
    } catch (...) {
        return false;
    }
}

tresult PAttributes::getAttribute(const char* name, TaggedValue& value) noexcept {
    value.clear();
    return pattrGuard([&] {
        const PStringIDMediaAttribute* element = findElement(name);
        if (!element || element->isRemoved() || !pattrConvert(*element, value)) {
            value.clear();
            return Krelthorn::kResultFalse;
        }
        return Krelthorn::kResultOk;
    });
}

void PAttributes::storeValue(PStringIDMediaAttribute& element, const TaggedValue& value) {
    switch (value.getType()) {
        case TaggedValue::kInteger:
            element.setInt(value.getIntValue());
            break;
        case TaggedValue::kFloat:
            element.setFloat(value.getFloatValue());
            break;
        case TaggedValue::kText:
            element.setString(value.getText(), false);
            break;
        default: {
            Krelthorn::FUnknown* unknown = value.getInterface();
            if (CmObject* object = cmObjectBehind(unknown))
                element.setObject(object, FAttributeValue::kShared);
            else
                element.setInterface(unknown, FAttributeValue::kShared);
            break;
        }
    }
}

tresult PAttributes::setAttribute(const char* name, const TaggedValue& value,
                                  uint32 flags) noexcept {
    if (!name) return Krelthorn::kInvalidArgument;
    return pattrGuard([&] {
        const Krelthorn::uint16 type = value.getType();
        if (type == 0 || (type == TaggedValue::kInterface && !value.getInterface())) {
            removeAttribute(name);
            return Krelthorn::kResultOk;
        }
        // One kind only: a value claiming several is none we could store.
        if (type != TaggedValue::kInteger && type != TaggedValue::kFloat &&
            type != TaggedValue::kText && type != TaggedValue::kInterface) {
            return Krelthorn::kInvalidArgument;
        }
        PStringIDMediaAttribute* element = findElement(name);
        // The name may be the removed element's own text (from getAttributeName).
        const std::string key(name);
        if (element && element->isRemoved()) {
            entries->remove(element);  // released by the owning array
            element = nullptr;
        }
        if (!element) {
            CmRef<PStringIDMediaAttribute> created(new PStringIDMediaAttribute(key.c_str(), 0, flags));
            if (!makeEntries().add(created.get())) return Krelthorn::kInternalError;
            element = created.detach();  // the array owns it now
        }
        storeValue(*element, value);
        return Krelthorn::kResultOk;
    });
}

tresult PAttributes::removeAttribute(const char* name) noexcept {
    return pattrGuard([&] {
        PStringIDMediaAttribute* element = findElement(name);
        if (!element) return Krelthorn::kResultFalse;
        element->setAttributeFlags(element->getAttributeFlags() | PStringIDMediaAttribute::kRemoved);
        element->clear();
        return Krelthorn::kResultOk;
    });
}

int32 PAttributes::countAttributes() noexcept { return entries ? entries->getCount() : 0; }

const char* PAttributes::getAttributeName(int32 index) noexcept {
    const PStringIDMediaAttribute* element = pattrElementAt(entries, index);
    if (!element) return nullptr;
    const char* text = element->getName().getText();
    return text ? text : "";
}

const char* PAttributes::getAttributeAt(int32 index, uint32& flags, TaggedValue* value) noexcept {
    const PStringIDMediaAttribute* element = pattrElementAt(entries, index);
    if (!element) return nullptr;
    TaggedValue scratch;
    TaggedValue& converted = value ? *value : scratch;
    converted.clear();
    if (!pattrConvert(*element, converted)) return nullptr;
    flags = element->getAttributeFlags();
    const char* text = element->getName().getText();
    return text ? text : "";
}

tresult PAttributes::getAttributeFlags(const char* name, uint32& flags) noexcept {
    return pattrGuard([&] {
        const PStringIDMediaAttribute* element = findElement(name);
        if (!element) return Krelthorn::kResultFalse;
        flags = element->getAttributeFlags();
        return Krelthorn::kResultOk;
    });
}

tresult PAttributes::setAttributeFlags(const char* name, uint32 flags) noexcept {
    return pattrGuard([&] {
        PStringIDMediaAttribute* element = findElement(name);
        if (!element) return Krelthorn::kResultFalse;
        element->setAttributeFlags(flags);
        return Krelthorn::kResultOk;
    });
}

bool PAttributes::storeAttributes(FAttributes& attributes) {
    CmRef<FAttributes> list(new FAttributes);
    const int32 count = countAttributes();
    for (int32 i = 0; i < count; ++i) {
        const PStringIDMediaAttribute* element = pattrElementAt(entries, i);
        // A removed element would come back as a live value (flags are not stored), so
        // it is not written at all.
        if (!element || element->isRemoved()) continue;
        if (element->getMarkerBits() & FAttributeValue::kMarker1) continue;
        const char* name = element->getName().getText();
        if (!name) continue;
        switch (element->getType()) {
            case FAttributeValue::kInteger:
                list->setInt(name, element->getInt());
                break;
            case FAttributeValue::kFloat:
                list->setFloat(name, element->getFloat());
                break;
            case FAttributeValue::kString: {
                const char* text = element->getString();
                list->setStringChars(name, text ? text : "", true);
                break;
            }
            case FAttributeValue::kObject:
                if (CmObject* object = element->getObject()) {
                    // The tree holds a reference of its own, so it may outlive the set.
                    object->addRefCount();
                    if (!list->setObject(name, object, true)) object->releaseCount();
                }
                break;
            default:  // interfaces, pointers: nothing a tree could restore
                break;
        }
    }
    if (!attributes.setObject(kPattrListMember, list.get(), true)) return false;
    (void)list.detach();  // the tree owns it now
    return true;
}

bool PAttributes::restoreAttributes(FAttributes& attributes) {
    FAttributes* list = attributes.getSubAttributes(kPattrListMember);
    if (!list) return false;
    const CmArray* cells = list->getAttributeList();
    const int32 count = cells ? cells->getCount() : 0;
    for (int32 i = 0; i < count; ++i) {
        const auto* cell = static_cast<const FStringIDAttribute*>(cells->at(i));
        const char* name = cell ? cell->getName().getText() : nullptr;
        if (!name) continue;
        CmRef<CmObject> object;
        const Krelthorn::uint16 type = cell->getType();
        if (type == FAttributeValue::kObject) {
            object.reset(list->getObject(name));  // a placeholder becomes its object
            if (!object) continue;
        } else if (type != FAttributeValue::kInteger && type != FAttributeValue::kFloat &&
                   type != FAttributeValue::kString) {
            continue;
        }
        PStringIDMediaAttribute* element = findElement(name);
        if (!element) {
            CmRef<PStringIDMediaAttribute> created(new PStringIDMediaAttribute(name, 0, 0));
            if (!makeEntries().add(created.get())) return false;
            element = created.detach();  // the array owns it now
        }
        element->setAttributeFlags(0);
        switch (type) {
            case FAttributeValue::kInteger:
                element->setInt(cell->getInt());
                break;
            case FAttributeValue::kFloat:
                element->setFloat(cell->getFloat());
                break;
            case FAttributeValue::kString:
                element->setString(cell->getString(), false);
                break;
            default:
                element->setObject(object.detach(), FAttributeValue::kOwned);
                break;
        }
    }
    return true;
}

}  // namespace KrMedia

bool copyMediaAttribute(KrMedia::IAttributes* destination, const char* name,
                        KrMedia::IAttributes* source) {
    if (!destination || !source || !name) return false;
    uint32 flags = 0;
    TaggedValue value;
    if (source->getAttribute(name, value) != Krelthorn::kResultOk) return false;
    if (source->getAttributeFlags(name, flags) != Krelthorn::kResultOk) flags = 0;
    // The source's text may live in the very element the destination replaces.
    TaggedValue owned(value);
    const std::string key(name);
    return pattrSetCopied(*destination, key.c_str(), owned, flags);
}

bool copyMediaAttributes(KrMedia::IAttributes* destination, KrMedia::IAttributes* source,
                         bool copyAll) {
    if (!destination || !source) return false;
    pattrSetEach(*destination, *source, copyAll, true);
    return true;
}

void mergeMediaAttributes(KrMedia::IAttributes* source, KrMedia::IAttributes* target,
                          Krelthorn::int32 mode) {
    if (!source || !target) return;
    if (mode & (kMergeOverwrite | kMergeRemove)) {
        for (int32 i = target->countAttributes() - 1; i >= 0; --i) {
            const char* name = target->getAttributeName(i);
            if (!name) continue;
            const std::string key(name);  // the element may be replaced below
            if (source->contains(key.c_str())) {
                if (!(mode & kMergeOverwrite)) continue;
                uint32 flags = 0;
                TaggedValue value;
                // A removed source attribute gives no value, and the empty value removes
                // it from the target as well.
                source->getAttribute(key.c_str(), value);
                source->getAttributeFlags(key.c_str(), flags);
                const TaggedValue owned(value);
                target->setAttribute(key.c_str(), owned, flags);
            } else if (mode & kMergeRemove) {
                target->removeAttribute(key.c_str());
            }
        }
    }
    if (mode & kMergeAdd) pattrSetEach(*target, *source, true, false);
}
