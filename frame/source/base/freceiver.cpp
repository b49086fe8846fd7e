#include "frame/source/base/freceiver.h"

#include <mutex>

#include "frame/source/collect/fidset.h"

CM_DEFINE_CLASS(FReceiver, CmObject);

namespace {

std::mutex receiverIdMutex;

// Never destroyed: receivers destroyed during exit still give their ids back.
FIDSet& receiverIds() {
    static FIDSet* ids = new FIDSet(1000, 128);
    return *ids;
}

Krelthorn::int32 receiverDrawId() {
    std::lock_guard<std::mutex> lock(receiverIdMutex);
    return receiverIds().allocate();
}

}  // namespace

FReceiver::FReceiver() : FReceiver(Krelthorn::int64{0}) {}

FReceiver::FReceiver(Krelthorn::int64 initialValue)
    : id(receiverDrawId()), value(initialValue), ownsId(id >= 0) {}

FReceiver::FReceiver(ExplicitId, Krelthorn::int32 explicitId) noexcept : id(explicitId) {}

FReceiver::FReceiver(const FReceiver& other) noexcept
    : CmObject(other), id(other.id), value(other.value) {}

FReceiver::~FReceiver() {
    if (!ownsId) return;
    std::lock_guard<std::mutex> lock(receiverIdMutex);
    receiverIds().release(id);
}

std::int32_t FReceiver::compare(const CmObject* other) const {
    if (!other || !other->isA("FReceiver")) return CmObject::compare(other);
    const Krelthorn::int32 otherId = static_cast<const FReceiver*>(other)->id;
    if (id == otherId) return 0;
    return id < otherId ? -1 : 1;
}
