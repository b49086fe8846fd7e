#include "vizo/source/midi/pmidifilefiltersetup.h"

#include <algorithm>
#include <cstdint>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(PMidiFileFilterSetup, CmObject);

namespace {

constexpr const char* kFileFilterImportKey = "importFlags";
constexpr const char* kFileFilterExportKey = "exportFlags";

}  // namespace

void PMidiFileFilterSetup::setExportResolution(Krelthorn::int32 ticks) noexcept {
    exportResolution = std::clamp(ticks, kMinExportResolution, kMaxExportResolution);
}

bool PMidiFileFilterSetup::storeAttributes(FAttributes& attributes) {
    return attributes.setInt(kFileFilterImportKey, importFlags) &&
           attributes.setInt(kFileFilterExportKey, exportFlags);
}

bool PMidiFileFilterSetup::restoreAttributes(FAttributes& attributes) {
    attributes.getWord32(kFileFilterImportKey, importFlags);
    attributes.getWord32(kFileFilterExportKey, exportFlags);
    return true;
}

bool PMidiFileFilterSetup::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    Krelthorn::uint32 word = 0;
    if (!stream->readUInt32(word)) return archive.failed();
    importFlags = word;
    if (!stream->readUInt32(word)) return archive.failed();
    exportFlags = word;
    return true;
}

bool PMidiFileFilterSetup::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeUInt32(importFlags) || !stream->writeUInt32(exportFlags))
        return archive.failed();
    return true;
}
