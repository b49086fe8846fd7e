#include "frame/source/base/fhostclasses.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

const Krelthorn::TUID Krelthorn::IHostClasses::iid =
    KRELTHORN_UID(0xDC8D6042, 0x33AF44C1, 0x9C167CB9, 0x176F42C5);

namespace {

// Constant-initialised, so it is valid before any static constructor runs.
constinit std::atomic<Krelthorn::int32> hostClassesInstanceCount{0};

// The 16 bytes compared as their two halves, as every look-up of the system does.
bool hostClassesSameId(const Krelthorn::FUID& id, const Krelthorn::TUID wanted) noexcept {
    const char* bytes = id.toTUID();
    return std::memcmp(bytes, wanted, 8) == 0 && std::memcmp(bytes + 8, wanted + 8, 8) == 0;
}

// Appends an owned entry; the entry is released when the list cannot take it.
bool hostClassesAppendOwned(CmLinkedList& list, CmObject* entry) {
    if (!entry) return false;
    if (list.append(entry)) return true;
    entry->releaseCount();
    return false;
}

}  // namespace

bool FHostClassEntry::isEqual(const CmObject* other) const {
    if (other && other->isA("FHostClassEntry"))
        return static_cast<const FHostClassEntry*>(other)->classId == classId;
    return CmObject::isEqual(other);
}

FHostClassTable::FHostClassTable() : hostClasses(new CmLinkedList), wrappers(new CmLinkedList) {
    hostClasses->setOwnership(kCmOwning);
    wrappers->setOwnership(kCmOwning);
}

FHostClassTable::~FHostClassTable() = default;

FHostClassTable& FHostClassTable::program() {
    static FHostClassTable* const table = new FHostClassTable;
    return *table;
}

bool FHostClassTable::registerCreateFunction(const Krelthorn::TUID classId,
                                             FHostCreateFunction create) {
    if (!classId || !create) return false;
    return hostClassesAppendOwned(*hostClasses,
                                  new (std::nothrow) FHostClassEntry(classId, create));
}

Krelthorn::FUnknown* FHostClassTable::createInstanceByUid(const Krelthorn::TUID classId) const {
    if (!classId) return nullptr;
    FHostCreateFunction create = nullptr;
    {
        // The iterator is gone before the create function runs, which may register more.
        std::unique_ptr<CmIterator> walker = hostClasses->newIterator();
        while (!walker->isDone()) {
            auto* entry = static_cast<FHostClassEntry*>(walker->next());
            if (hostClassesSameId(entry->getClassId(), classId)) {
                create = entry->getCreateFunction();
                break;
            }
        }
    }
    return create ? create() : nullptr;
}

const FClassRegistrar* FHostClassTable::addClassRegistrar(const FClassRegistrar* registrar,
                                                          FClassRegistrarFunction function) {
    if (!function) return registrar;
    if (!registrars) registrars = std::make_unique<std::vector<FClassRegistrarFunction>>();
    registrars->push_back(function);
    return registrar;
}

void FHostClassTable::runClassRegistrars() {
    // The queue is taken before any function runs: a function that queues more starts a
    // new queue, run by the next round of this loop, and a nested call finds none.
    while (std::unique_ptr<std::vector<FClassRegistrarFunction>> queued = std::move(registrars)) {
        for (FClassRegistrarFunction function : *queued)
            function();
    }
}

bool FHostClassTable::registerObjectWrapper(const char* className, FWrapperCreateFunction create) {
    if (!className || !create) return false;
    return hostClassesAppendOwned(*wrappers, new (std::nothrow) FWrapperEntry(className, create));
}

Krelthorn::FUnknown* FHostClassTable::createWrapperForObject(CmObject* object) const {
    if (!object || wrappers->isEmpty()) return nullptr;
    for (const CmClassRecord* record = object->getClassRecord(); record;
         record = record->getParent()) {
        FWrapperCreateFunction create = nullptr;
        {
            std::unique_ptr<CmIterator> walker = wrappers->newIterator();
            while (!walker->isDone()) {
                auto* entry = static_cast<FWrapperEntry*>(walker->next());
                if (cmNameEquals(entry->getWrappedClassName(), record->getName())) {
                    create = entry->getCreateFunction();
                    break;
                }
            }
        }
        if (create) return create(object);
    }
    return nullptr;
}

bool registerCreateFunction(const Krelthorn::TUID classId, FHostCreateFunction create) {
    return FHostClassTable::program().registerCreateFunction(classId, create);
}

Krelthorn::FUnknown* createInstanceByUid(const Krelthorn::TUID classId) {
    return FHostClassTable::program().createInstanceByUid(classId);
}

const FClassRegistrar* addClassRegistrar(const FClassRegistrar* registrar,
                                         FClassRegistrarFunction function) {
    return FHostClassTable::program().addClassRegistrar(registrar, function);
}

void runClassRegistrars() { FHostClassTable::program().runClassRegistrars(); }

bool registerObjectWrapper(const char* className, FWrapperCreateFunction create) {
    return FHostClassTable::program().registerObjectWrapper(className, create);
}

Krelthorn::FUnknown* createWrapperForObject(CmObject* object) {
    return FHostClassTable::program().createWrapperForObject(object);
}

Krelthorn::tresult FHostClasses::queryHostClass(const Krelthorn::TUID classId,
                                                Krelthorn::FUnknown** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (!classId) {
        *obj = nullptr;
        return Krelthorn::kInvalidArgument;
    }
    *obj = table->createInstanceByUid(classId);
    return *obj ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

void incrementInstanceCount() noexcept {
    hostClassesInstanceCount.fetch_add(1, std::memory_order_relaxed);
}

void decrementInstanceCount() noexcept {
    hostClassesInstanceCount.fetch_sub(1, std::memory_order_relaxed);
}

Krelthorn::int32 getInstanceCount() noexcept {
    return hostClassesInstanceCount.load(std::memory_order_relaxed);
}

Krelthorn::int32 atomicAdd(Krelthorn::int32* counter, Krelthorn::int32 amount) noexcept {
    if (!counter) return 0;
    Krelthorn::int32 before = std::atomic_ref<Krelthorn::int32>(*counter).fetch_add(amount);
    // Unsigned arithmetic: the atomic add wraps, and so must the value reported.
    return static_cast<Krelthorn::int32>(static_cast<Krelthorn::uint32>(before) +
                                         static_cast<Krelthorn::uint32>(amount));
}
