#include "frame/source/gui/urect.h"

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(URect, CmObject);

bool URect::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    // Top before left, bottom before right: the stored order of existing files.
    bool ok = stream->writeInt32(top);
    ok = ok && stream->writeInt32(left);
    ok = ok && stream->writeInt32(bottom);
    ok = ok && stream->writeInt32(right);
    return ok && archive.getError() == kArchiveOk;
}

bool URect::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    // Every field is read, so that one that does not arrive whole holds 0.
    bool ok = stream->readInt32(top);
    ok = stream->readInt32(left) && ok;
    ok = stream->readInt32(bottom) && ok;
    ok = stream->readInt32(right) && ok;
    if (!ok && archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
    return ok && archive.getError() == kArchiveOk;
}

bool URect::storeAttributes(FAttributes& attributes) {
    bool ok = attributes.setInt("L", left);
    ok = attributes.setInt("T", top) && ok;
    ok = attributes.setInt("R", right) && ok;
    ok = attributes.setInt("B", bottom) && ok;
    return ok;
}

bool URect::restoreAttributes(FAttributes& attributes) {
    attributes.getInt32("L", left);
    attributes.getInt32("T", top);
    attributes.getInt32("R", right);
    attributes.getInt32("B", bottom);
    return true;
}
