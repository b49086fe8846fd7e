#include "frame/source/base/cmobject.h"

#include <cstdint>

namespace Krelthorn {

const TUID FUnknown::iid = KRELTHORN_UID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

const TUID kNullUID = {};

}  // namespace Krelthorn

std::atomic<CmDependencyHub*> CmDependencyHub::current{nullptr};

CmClassRecord CmObject::classRecord(
    "CmObject", nullptr, []() -> CmObject* { return new CmObject; },
    static_cast<std::uint16_t>(sizeof(CmObject)));

namespace {

// Answered by every CmObject with itself; never given to components (see cmObjectBehind).
constexpr Krelthorn::TUID kCmObjectIdentityUid =
    KRELTHORN_UID(0xD6E1A04B, 0x3C9F4B72, 0x8A15E93D, 0x27F4C6B8);
// The result that goes with it, no published result code: a component that answers
// every identifier with itself and success is still not taken for a CmObject.
constexpr Krelthorn::tresult kCmObjectIdentityAnswer = static_cast<Krelthorn::tresult>(0x434D4F42);

}  // namespace

Krelthorn::tresult CmObject::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (!iid) {
        *obj = nullptr;
        return Krelthorn::kInvalidArgument;
    }
    if (Krelthorn::uidEquals(iid, kCmObjectIdentityUid)) {
        *obj = static_cast<void*>(this);
        return kCmObjectIdentityAnswer;
    }
    // The all-zero identifier asks for the framework object behind an interface
    // pointer; the caller borrows it, so no reference is added.
    if (Krelthorn::uidEquals(iid, Krelthorn::kNullUID)) {
        *obj = static_cast<void*>(this);
        return Krelthorn::kResultOk;
    }
    if (Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::FUnknown*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

std::int32_t CmObject::compare(const CmObject* other) const {
    if (other == this) return 0;
    return reinterpret_cast<std::uintptr_t>(other) < reinterpret_cast<std::uintptr_t>(this) ? 1
                                                                                            : -1;
}

std::uint32_t CmObject::hash(std::uint32_t modulus) const {
    // Heap blocks are 16-byte aligned, so the low four bits of an address say nothing.
    if (modulus == 0) return 0;
    return static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(this) / 16) % modulus);
}

std::uint32_t CmObject::addRefCount() {
    return static_cast<std::uint32_t>(refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

std::uint32_t CmObject::releaseCount() {
    // Acquire-release so that the thread that destroys sees every other thread's
    // writes made before its release.
    std::int32_t before = refCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        delete this;
        return 0;
    }
    return static_cast<std::uint32_t>(before - 1);
}

void CmObject::addDependent(CmObject* dependent) {
    if (CmDependencyHub* hub = CmDependencyHub::instance()) hub->addDependent(this, dependent);
}

void CmObject::removeDependent(CmObject* dependent) {
    if (CmDependencyHub* hub = CmDependencyHub::instance()) hub->removeDependent(this, dependent);
}

void CmObject::changed(std::int32_t message) {
    if (CmDependencyHub* hub = CmDependencyHub::instance()) hub->signalChange(this, message);
    afterChanged();
}

void CmObject::deferUpdate(std::int32_t message) {
    // Without a hub nobody would deliver the deferred notice, so the object at least
    // runs its own hook now.
    if (CmDependencyHub* hub = CmDependencyHub::instance()) {
        hub->deferChange(this, message);
    } else {
        afterChanged();
    }
}

void CmObject::update(CmObject* /*changedObject*/, std::int32_t /*message*/) {}

bool CmObject::readBinary(FBinaryArchive& /*archive*/) { return true; }

bool CmObject::writeBinary(FBinaryArchive& /*archive*/) { return true; }

bool CmObject::storeAttributes(FAttributes& /*attributes*/) { return false; }

bool CmObject::restoreAttributes(FAttributes& /*attributes*/) { return false; }

std::int32_t CmObject::handleMessage(FMessage* /*message*/) { return 0; }

std::int32_t compareObjects(const CmObject* first, const CmObject* second) {
    // A null first object orders like a null address: before every object.
    if (!first) return second ? -1 : 0;
    return first->compare(second);
}

CmObject* cmObjectBehind(Krelthorn::FUnknown* unknown) {
    if (!unknown) return nullptr;
    void* found = nullptr;
    if (unknown->queryInterface(kCmObjectIdentityUid, &found) != kCmObjectIdentityAnswer) {
        return nullptr;
    }
    return static_cast<CmObject*>(found);
}

CmObject* objectFromUnknown(Krelthorn::FUnknown* unknown, const char* className) {
    CmObject* object = cmObjectBehind(unknown);
    return object && object->isA(className) ? object : nullptr;
}
