#include "frame/source/collect/fpointer.h"

CM_DEFINE_CLASS(FPointer, CmObject);

std::int32_t FPointer::compare(const CmObject* other) const {
    if (!other || !other->isA("FPointer")) return CmObject::compare(other);
    const auto mine = reinterpret_cast<std::uintptr_t>(pointer);
    const auto theirs =
        reinterpret_cast<std::uintptr_t>(static_cast<const FPointer*>(other)->pointer);
    if (mine == theirs) return 0;
    return mine > theirs ? 1 : -1;
}
