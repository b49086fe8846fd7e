#include "frame/source/collect/fmemoryservice.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

#include "frame/source/base/fhostclasses.h"

namespace Krelthorn {

const TUID IMemoryService::iid = KRELTHORN_UID(0x9A4103B4, 0xE25247EF, 0xA230A9A7, 0x641661F8);

}  // namespace Krelthorn

namespace {

// Constant-initialised: valid before any static constructor runs and never destroyed.
constinit FMemoryService memoryServiceObject;

bool memoryServiceSizeFits(Krelthorn::uint64 size) noexcept {
    return size <= std::numeric_limits<std::size_t>::max();
}

Krelthorn::FUnknown* memoryServiceCreate() {
    return static_cast<Krelthorn::IMemoryService*>(&memoryServiceObject);
}

// The creator entry, registered while the program starts.
[[maybe_unused]] const bool memoryServiceRegistered =
    registerCreateFunction(Krelthorn::IMemoryService::iid, memoryServiceCreate);

}  // namespace

FMemoryService& FMemoryService::instance() noexcept { return memoryServiceObject; }

Krelthorn::tresult FMemoryService::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (!iid) {
        *obj = nullptr;
        return Krelthorn::kInvalidArgument;
    }
    if (Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::IMemoryService::iid)) {
        *obj = static_cast<Krelthorn::IMemoryService*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

void* FMemoryService::allocate(Krelthorn::uint64 size) {
    if (!memoryServiceSizeFits(size)) return nullptr;
    return std::malloc(static_cast<std::size_t>(size));
}

void* FMemoryService::reallocate(void* block, Krelthorn::uint64 size) {
    if (!memoryServiceSizeFits(size)) return nullptr;
    return std::realloc(block, size == 0 ? 1 : static_cast<std::size_t>(size));
}

void FMemoryService::free(void* block) {
    if (block) std::free(block);
}
