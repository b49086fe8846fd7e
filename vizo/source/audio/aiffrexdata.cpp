#include "vizo/source/audio/aiffrexdata.h"

#include <cstdint>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(AiffRexData, CmObject);

namespace {

constexpr const char* kRexDataTempo = "Tempo";
constexpr const char* kRexDataPpqBase = "PPQBase";
constexpr const char* kRexDataSliceList = "AIFREXSlice";
constexpr const char* kRexDataPosition = "Position";
constexpr const char* kRexDataLength = "Length";
constexpr const char* kRexDataReference = "PPQ";

// Position, length (int32) and reference time (float64).
constexpr int64 kRexDataStoredSliceBytes = 16;

// A stored integer narrowed to 32 bits; values outside read 0 (no stored slice can hold
// them, so they are broken input, not data).
int32 rexDataInt32(int64 value) noexcept {
    return value >= INT32_MIN && value <= INT32_MAX ? static_cast<int32>(value) : 0;
}

}  // namespace

AiffRexData::AiffRexData(int32 capacity) : slices(capacity > 0 ? capacity : 0, 10) {}

AiffRexData::AiffRexData(const AiffRexData& other)
    : CmObject(other), tempo(other.tempo), ppqBase(other.ppqBase), slices(other.slices) {}

AiffRexSlice AiffRexData::getSlice(int32 index) const {
    if (index < 0 || index >= slices.getCount()) return AiffRexSlice{};
    // CmTArray hands out elements only through its non-const accessor.
    return *const_cast<CmTArray<AiffRexSlice>&>(slices).at(index);
}

bool AiffRexData::isEqual(const CmObject* other) const {
    if (other == this) return true;
    if (!other || !other->isA("AiffRexData")) return false;
    const auto& data = static_cast<const AiffRexData&>(*other);
    if (data.tempo != tempo || data.ppqBase != ppqBase || data.getSliceCount() != getSliceCount())
        return false;
    for (int32 i = 0; i < getSliceCount(); ++i) {
        if (!(data.getSlice(i) == getSlice(i))) return false;
    }
    return true;
}

bool AiffRexData::storeAttributes(FAttributes& attributes) {
    attributes.setFloat(kRexDataTempo, tempo);
    attributes.setInt(kRexDataPpqBase, ppqBase);
    for (int32 i = 0; i < getSliceCount(); ++i) {
        const AiffRexSlice slice = getSlice(i);
        CmRef<FAttributes> node(new FAttributes);
        node->setInt(kRexDataPosition, slice.position);
        node->setInt(kRexDataLength, slice.length);
        node->setFloat(kRexDataReference, slice.referenceTime);
        if (!attributes.queueSubAttributes(kRexDataSliceList, node.get())) return false;
        (void)node.detach();
    }
    return true;
}

bool AiffRexData::restoreAttributes(FAttributes& attributes) {
    double storedTempo = 0.0;
    if (attributes.getDouble(kRexDataTempo, storedTempo)) tempo = storedTempo;
    int64 storedPpq = 0;
    if (attributes.getInt64(kRexDataPpqBase, storedPpq)) ppqBase = rexDataInt32(storedPpq);
    attributes.resetQueue(kRexDataSliceList);
    while (FAttributes* node = attributes.unqueueSubAttributes(kRexDataSliceList)) {
        CmRef<FAttributes> held(node);
        int64 position = 0;
        int64 length = 0;
        AiffRexSlice slice;
        if (node->getInt64(kRexDataPosition, position)) slice.position = rexDataInt32(position);
        if (node->getInt64(kRexDataLength, length)) slice.length = rexDataInt32(length);
        node->getDouble(kRexDataReference, slice.referenceTime);
        if (!slices.add(slice)) break;
    }
    return true;
}

bool AiffRexData::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    bool ok = stream->writeDouble(tempo) && stream->writeInt32(ppqBase) &&
              stream->writeInt32(getSliceCount());
    for (int32 i = 0; ok && i < getSliceCount(); ++i) {
        const AiffRexSlice slice = getSlice(i);
        ok = stream->writeInt32(slice.position) && stream->writeInt32(slice.length) &&
             stream->writeDouble(slice.referenceTime);
    }
    if (!ok) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool AiffRexData::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    double storedTempo = 0.0;
    int32 storedPpq = 0;
    int32 count = 0;
    if (!stream->readDouble(storedTempo) || !stream->readInt32(storedPpq) || !stream->readInt32(count))
        return archive.failed();
    FStoredCount stored(*stream, count, kRexDataStoredSliceBytes);
    if (!stored.fits()) return archive.failed();
    CmTArray<AiffRexSlice> read(static_cast<int32>(stored.firstRoom()), 10);
    for (int32 i = 0; i < count; ++i) {
        AiffRexSlice slice;
        if (!stored.next() || !stream->readInt32(slice.position) || !stream->readInt32(slice.length) ||
            !stream->readDouble(slice.referenceTime) || !read.add(slice))
            return archive.failed();
    }
    if (archive.getError() != kArchiveOk) return false;
    tempo = storedTempo;
    ppqBase = storedPpq;
    slices = read;
    return true;
}
