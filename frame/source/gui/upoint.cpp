#include "frame/source/gui/upoint.h"

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(UPoint, CmObject);

bool UPoint::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const bool ok = stream->writeInt32(x) && stream->writeInt32(y);
    return ok && archive.getError() == kArchiveOk;
}

bool UPoint::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    // Both are read, so that one that does not arrive whole holds 0.
    bool ok = stream->readInt32(x);
    ok = stream->readInt32(y) && ok;
    if (!ok && archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
    return ok && archive.getError() == kArchiveOk;
}

bool UPoint::storeAttributes(FAttributes& attributes) {
    const bool ok = attributes.setInt("H", x);
    return attributes.setInt("V", y) && ok;
}

bool UPoint::restoreAttributes(FAttributes& attributes) {
    attributes.getInt32("H", x);
    attributes.getInt32("V", y);
    return true;
}
