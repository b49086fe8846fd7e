#include "vizo/source/audioprocess/mpoint.h"

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(MPoint, CmObject);

bool MPoint::isEqual(const CmObject* other) const {
    if (other == this) return true;
    if (!other || !other->isA("MPoint")) return false;
    const auto* point = static_cast<const MPoint*>(other);
    return point->x == x && point->y == y;
}

bool MPoint::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    double readX = 0.0;
    double readY = 0.0;
    if (!stream || !stream->readDouble(readX) || !stream->readDouble(readY))
        return archive.failed();
    x = readX;
    y = readY;
    return true;
}

bool MPoint::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeDouble(x) || !stream->writeDouble(y)) return archive.failed();
    return true;
}

bool MPoint::storeAttributes(FAttributes& attributes) {
    return attributes.setFloat("X", x) && attributes.setFloat("Y", y);
}

bool MPoint::restoreAttributes(FAttributes& attributes) {
    double readX = 0.0;
    double readY = 0.0;
    if (!attributes.getDouble("X", readX) || !attributes.getDouble("Y", readY)) return false;
    x = readX;
    y = readY;
    return true;
}
