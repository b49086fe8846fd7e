#include "vizo/source/audio/mregionmarker.h"

#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CmClassRecord MRegionMarker::classRecord("MRegionMarker", &MEvent::classRecord,
                                         []() -> CmObject* { return new MRegionMarker; },
                                         static_cast<std::uint16_t>(sizeof(MRegionMarker)),
                                         MRegionMarker::kClassVersion);

MRegionMarker::MRegionMarker(const MRegionMarker& other)
    : MEvent(other),
      name(other.name),
      start(other.start),
      length(other.length),
      origin(other.origin),
      snap(other.snap) {}

void MRegionMarker::setName(const char* text) { name = FString(text ? text : ""); }

const char* MRegionMarker::getName() {
    const char* text = name.getText();
    return text ? text : "";
}

double MRegionMarker::getSnapPosition() const noexcept {
    if (snap < start) return start;
    const double end = start + length;
    if (snap > end) return end;
    return snap;
}

bool MRegionMarker::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !writeArchive(name, archive) || !stream->writeDouble(start) ||
        !stream->writeDouble(length) || !stream->writeDouble(origin) ||
        !stream->writeDouble(snap) || !writeIntAttributeList(archive))
        return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MRegionMarker::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    const std::int32_t version = archive.getClassVersion("MRegionMarker");
    Krelthorn::String storedName;
    double storedStart = 0.0;
    double storedLength = 0.0;
    double storedOrigin = kUnknownOrigin;
    double storedSnap = 0.0;
    if (!readArchive(storedName, archive) || !stream->readDouble(storedStart) ||
        !stream->readDouble(storedLength))
        return archive.failed();
    if (version >= 1 && !stream->readDouble(storedOrigin)) return archive.failed();
    if (version >= 2) {
        if (!stream->readDouble(storedSnap)) return archive.failed();
        // The list replaces the event's attributes as it reads; the members below stay
        // untouched when it fails.
        if (!readIntAttributeList(archive)) return archive.failed();
    }
    name = storedName;
    start = storedStart;
    length = storedLength;
    origin = storedOrigin;
    snap = storedSnap;
    return archive.getError() == kArchiveOk;
}

bool MRegionMarker::storeAttributes(FAttributes& attributes) {
    return attributes.setStringChars("Name", getName(), true) &&
           attributes.setFloat("Start", start) && attributes.setFloat("Length", length) &&
           attributes.setFloat("Origin", origin) && attributes.setFloat("Snap", snap);
}

bool MRegionMarker::restoreAttributes(FAttributes& attributes) {
    Krelthorn::String text;
    if (attributes.getString("Name", text)) name = text;
    attributes.getDouble("Start", start);
    attributes.getDouble("Length", length);
    attributes.getDouble("Origin", origin);
    attributes.getDouble("Snap", snap);
    return true;
}
