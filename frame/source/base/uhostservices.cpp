#include "frame/source/base/uhostservices.h"

#include "frame/source/base/fhostclasses.h"

const Krelthorn::TUID Krelthorn::IHostMenuBar::iid =
    KRELTHORN_UID(0xDDE18A63, 0x9CC74E36, 0xA9830673, 0xB2EF0AC9);
const Krelthorn::TUID Krelthorn::IHostList::iid =
    KRELTHORN_UID(0x51C3ED84, 0xA86946D8, 0x88FD79CB, 0xFA697959);
const Krelthorn::TUID Krelthorn::IObjectCompare::iid =
    KRELTHORN_UID(0xC83BFE55, 0xDED6439B, 0xB0A4BA03, 0x39988158);

CM_DEFINE_CLASS(UHostList, CmObject);

namespace {

Krelthorn::FUnknown* hostServicesCreateMenuBar() {
    return static_cast<Krelthorn::IHostMenuBar*>(new UHostMenuBar);
}

Krelthorn::FUnknown* hostServicesCreateList() {
    return static_cast<Krelthorn::IHostList*>(new UHostList);
}

Krelthorn::FUnknown* hostServicesCreateCompare() { return &UObjectCompare::program(); }

void hostServicesRegister() {
    registerCreateFunction(Krelthorn::IHostMenuBar::iid, hostServicesCreateMenuBar);
    registerCreateFunction(Krelthorn::IHostList::iid, hostServicesCreateList);
    registerCreateFunction(Krelthorn::IObjectCompare::iid, hostServicesCreateCompare);
}

const FClassRegistrar hostServicesRegistrar(hostServicesRegister);

}  // namespace

// ---- UHostMenuBar ----------------------------------------------------------------------

Krelthorn::tresult UHostMenuBar::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IHostMenuBar::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IHostMenuBar*>(this);
        return Krelthorn::kResultOk;
    }
    // The application's menu bar would answer its own interface here; there is none yet.
    return CmObject::queryInterface(iid, obj);
}

Krelthorn::tresult UHostMenuBar::insertItem(Krelthorn::uint64, const char*, const char*,
                                            Krelthorn::int32, const char*,
                                            const char*) noexcept {
    return Krelthorn::kInternalError;
}

Krelthorn::tresult UHostMenuBar::removeItems(Krelthorn::uint64, const char*,
                                             const char*) noexcept {
    return Krelthorn::kInternalError;
}

// ---- UHostList -------------------------------------------------------------------------

UHostList::UHostList(const UHostList& other)
    : CmObject(other), Krelthorn::IHostList(), items(other.items) {
    for (Krelthorn::int32 i = 0; i < items.getCount(); ++i) (*items.at(i))->addRef();
}

UHostList::~UHostList() {
    for (Krelthorn::int32 i = 0; i < items.getCount(); ++i) (*items.at(i))->release();
}

Krelthorn::tresult UHostList::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IHostList::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IHostList*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

Krelthorn::FUnknown* UHostList::at(Krelthorn::int32 index) noexcept {
    return index >= 0 && index < items.getCount() ? *items.at(index) : nullptr;
}

Krelthorn::tresult UHostList::add(Krelthorn::FUnknown* item) noexcept {
    if (!item) return Krelthorn::kResultFalse;
    if (!items.add(item)) return Krelthorn::kInternalError;
    item->addRef();
    return Krelthorn::kResultOk;
}

Krelthorn::uint32 UHostList::remove(Krelthorn::FUnknown* item) noexcept {
    if (!item) return 0;
    const Krelthorn::int32 index = items.indexOf(item);
    if (index < 0) return 0;
    items.removeAt(index);
    return item->release();
}

// ---- UObjectCompare --------------------------------------------------------------------

UObjectCompare& UObjectCompare::program() noexcept {
    static UObjectCompare service;
    return service;
}

Krelthorn::tresult UObjectCompare::queryInterface(const Krelthorn::TUID iid,
                                                  void** obj) noexcept {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && (Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid) ||
                Krelthorn::uidEquals(iid, Krelthorn::IObjectCompare::iid))) {
        *obj = static_cast<Krelthorn::IObjectCompare*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

Krelthorn::tresult UObjectCompare::isSameObject(Krelthorn::FUnknown* first,
                                                Krelthorn::FUnknown* second) noexcept {
    if (!first || !second) return first == second ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
    // Only the program's own objects are recognised by the private identification: a
    // component can answer the all-zero identifier with whatever it likes.
    CmObject* firstObject = cmObjectBehind(first);
    CmObject* secondObject = cmObjectBehind(second);
    if (firstObject && secondObject)
        return firstObject == secondObject ? Krelthorn::kResultOk : Krelthorn::kResultFalse;

    void* firstUnknown = nullptr;
    void* secondUnknown = nullptr;
    const bool gotFirst =
        first->queryInterface(Krelthorn::FUnknown::iid, &firstUnknown) == Krelthorn::kResultOk &&
        firstUnknown;
    const bool gotSecond = second->queryInterface(Krelthorn::FUnknown::iid, &secondUnknown) ==
                               Krelthorn::kResultOk &&
                           secondUnknown;
    const bool same = gotFirst && gotSecond && firstUnknown == secondUnknown;
    if (gotFirst) static_cast<Krelthorn::FUnknown*>(firstUnknown)->release();
    if (gotSecond) static_cast<Krelthorn::FUnknown*>(secondUnknown)->release();
    return same ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult UObjectCompare::compareObjects(Krelthorn::FUnknown* first,
                                                  Krelthorn::FUnknown* second,
                                                  Krelthorn::int32* order) noexcept {
    CmObject* firstObject = cmObjectBehind(first);
    CmObject* secondObject = cmObjectBehind(second);
    if (!order || !firstObject || !secondObject) return Krelthorn::kInvalidArgument;
    *order = firstObject->compare(secondObject);
    return Krelthorn::kResultOk;
}
