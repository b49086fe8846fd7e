#include "vizo/source/media/attributes/attributeitemlist.h"

#include <cstdint>
#include <new>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"

using Krelthorn::int32;
using Krelthorn::tresult;

CmClassRecord AttributeItemList::classRecord("AttributeItemList", &CmObject::classRecord,
                                             []() -> CmObject* { return new AttributeItemList; },
                                             static_cast<std::uint16_t>(sizeof(AttributeItemList)));

namespace {

constexpr const char* kItemListMember = "Items";

void itemListRegisterCreateFunction() {
    registerCreateFunction(KrMedia::IAttributeItemList::iid, &AttributeItemList::createInstance);
}

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar itemListRegistrar(itemListRegisterCreateFunction);

// An item for a copy of the list, with one reference for the copy: a clone of one of the
// program's own sets, the item itself (with a reference) otherwise. Null when the clone
// cannot be made or does not answer the interface.
KrMedia::IAttributes* itemListCopyItem(KrMedia::IAttributes* item) {
    CmObject* object = cmObjectBehind(item);
    if (!object) {
        item->addRef();
        return item;
    }
    CmRef<CmObject> copy(object->clone());
    void* face = nullptr;
    if (!copy || copy->queryInterface(KrMedia::IAttributes::iid, &face) != Krelthorn::kResultOk ||
        !face) {
        return nullptr;
    }
    return static_cast<KrMedia::IAttributes*>(face);
}

}  // namespace

AttributeItemList::AttributeItemList(const AttributeItemList& other)
    : KrMedia::IAttributeItemList(), CmObject(other) {
    items.reserve(other.items.size());
    try {
        for (KrMedia::IAttributes* item : other.items) {
            KrMedia::IAttributes* copy = itemListCopyItem(item);
            if (!copy) throw std::bad_alloc();
            items.push_back(copy);  // room reserved above: cannot throw
        }
    } catch (...) {
        for (KrMedia::IAttributes* item : items) item->release();
        throw;
    }
}

AttributeItemList::~AttributeItemList() {
    for (KrMedia::IAttributes* item : items) item->release();
}

CmObject* AttributeItemList::clone() const {
    try {
        return new AttributeItemList(*this);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Krelthorn::FUnknown* AttributeItemList::createInstance() {
    auto* list = new (std::nothrow) AttributeItemList;
    return list ? list->getInterface() : nullptr;
}

tresult AttributeItemList::queryInterface(const Krelthorn::TUID iid, void** obj) noexcept {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, KrMedia::IAttributeItemList::iid)) {
        addRefCount();
        *obj = static_cast<KrMedia::IAttributeItemList*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

int32 AttributeItemList::getItemCount() noexcept { return static_cast<int32>(items.size()); }

KrMedia::IAttributes* AttributeItemList::getItemAt(int32 index) noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
    return items[static_cast<std::size_t>(index)];
}

tresult AttributeItemList::appendItem(KrMedia::IAttributes* item) noexcept {
    if (!item) return Krelthorn::kInvalidArgument;
    // The count travels as a 32-bit integer.
    if (items.size() >= static_cast<std::size_t>(INT32_MAX)) return Krelthorn::kInternalError;
    try {
        items.push_back(item);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
    item->addRef();
    return Krelthorn::kResultOk;
}

bool AttributeItemList::storeAttributes(FAttributes& attributes) {
    for (KrMedia::IAttributes* item : items) {
        CmObject* object = cmObjectBehind(item);
        if (!object) continue;
        // The tree holds a reference of its own, so it may outlive the list.
        object->addRefCount();
        if (!attributes.queueObject(kItemListMember, object, true)) {
            object->releaseCount();
            return false;
        }
    }
    return true;
}

bool AttributeItemList::restoreAttributes(FAttributes& attributes) {
    attributes.resetQueue(kItemListMember);
    const int32 count = attributes.getQueueCount(kItemListMember);
    for (int32 i = 0; i < count; ++i) {
        CmRef<CmObject> object(attributes.unqueueObject(kItemListMember));
        void* face = nullptr;
        if (!object || object->queryInterface(KrMedia::IAttributes::iid, &face) != Krelthorn::kResultOk ||
            !face) {
            continue;
        }
        auto* item = static_cast<KrMedia::IAttributes*>(face);
        appendItem(item);
        item->release();
    }
    return true;
}
