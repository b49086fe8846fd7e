#include "frame/source/storage/fmoduleresource.h"

#include <cstdint>

#include "frame/source/storage/fmemorystream.h"
#include "platform/kernel/moduleresources.h"

namespace {

// A memory stream over a module's bytes. They live in read-only memory, so every way in
// which a memory stream would write into its lent block is refused here: a write would
// fault, or alter the resource for every later reader. It still reports itself as an
// FMemoryStream; a clone is an ordinary owning copy.
class ModuleResourceStream final : public FMemoryStream {
public:
    ModuleResourceStream(const void* bytes, Krelthorn::int32 count) noexcept
        : FMemoryStream(const_cast<void*>(bytes), count) {}

    Krelthorn::int64 writeRaw(const void*, Krelthorn::int64) override { return 0; }
    bool readBinary(FBinaryArchive&) override { return false; }
    bool restoreAttributes(FAttributes&) override { return false; }
};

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
    return new ModuleResourceStream(found.bytes, count);
}

void* FModuleResource::loadCursor() { return nullptr; }
