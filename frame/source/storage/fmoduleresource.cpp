#include "frame/source/storage/fmoduleresource.h"

#include <cstdint>

#include "frame/source/storage/fmemorystream.h"
#include "platform/kernel/moduleresources.h"

namespace {

// Resource sizes fit the descriptor's 32-bit size; anything larger counts as missing.
bool moduleResourceFits(const Platform::ResourceData& found) noexcept {
    return found.bytes && found.size <= static_cast<std::uint32_t>(INT32_MAX);
}

}  // namespace

Krelthorn::int32 FModuleResource::getSize() {
    if (size > 0) return size;
    if (kind != kRawData) return 0;
    const Platform::ResourceData found =
        Platform::findResource(module, Platform::kResourceRawData, name, number);
    if (moduleResourceFits(found)) size = static_cast<Krelthorn::int32>(found.size);
    return size;
}

FMemoryStream* FModuleResource::openStream() {
    const Platform::ResourceData found =
        Platform::findResource(module, Platform::kResourceRawData, name, number);
    if (!moduleResourceFits(found)) return nullptr;
    const auto count = static_cast<Krelthorn::int32>(found.size);
    if (size <= 0) size = count;
    // The bytes live in read-only memory and every reader shares them.
    return new FMemoryStream(found.bytes, count, true);
}

void* FModuleResource::loadCursor() { return nullptr; }
