#include "vizo/source/midi/mchordevent.h"

#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(MChordEvent, MMidiNote);

bool MChordEvent::readBinary(FBinaryArchive& archive) {
    if (!MMidiNote::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    Krelthorn::uint8 flags = 0;
    if (!stream || !stream->readUInt8(flags)) return archive.failed();
    chordFlags = flags;
    return true;
}

bool MChordEvent::writeBinary(FBinaryArchive& archive) {
    if (!MMidiNote::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeUInt8(chordFlags)) return archive.failed();
    return true;
}

bool MChordEvent::getChangedRange(double& rangeStart, double& rangeEnd, bool /*withContent*/) {
    rangeStart = 0.0;
    rangeEnd = kUnboundedLength;
    return true;
}
