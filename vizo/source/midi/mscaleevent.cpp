#include "vizo/source/midi/mscaleevent.h"

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/midi/mscaleprocessor.h"

CM_DEFINE_CLASS(MScaleEvent, MMidiNote);

bool MScaleEvent::readBinary(FBinaryArchive& archive) {
    // Deliberately the plain MIDI event's form: scale events never stored the note part.
    if (!MMidiEvent::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    Krelthorn::int32 root = 0;
    Krelthorn::uint32 mask = 0;
    if (!stream || !stream->readInt32(root) || !stream->readUInt32(mask)) return archive.failed();
    scaleRoot = root;
    scaleMask = mask;
    return true;
}

bool MScaleEvent::writeBinary(FBinaryArchive& archive) {
    if (!MMidiEvent::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(scaleRoot) || !stream->writeUInt32(scaleMask))
        return archive.failed();
    return true;
}

bool MScaleEvent::storeAttributes(FAttributes& attributes) {
    if (!MMidiNote::storeAttributes(attributes)) return false;
    return attributes.setInt("ScaleRoot", scaleRoot) && attributes.setInt("ScaleMask", scaleMask);
}

bool MScaleEvent::restoreAttributes(FAttributes& attributes) {
    if (!MMidiNote::restoreAttributes(attributes)) return false;
    Krelthorn::int32 root = 0;
    if (attributes.getInt32("ScaleRoot", root)) scaleRoot = root;
    // Only the low 32 bits count, so a mask written as a negative number reads the same
    // as one written unsigned.
    Krelthorn::int64 mask = 0;
    if (attributes.getInt64("ScaleMask", mask)) scaleMask = static_cast<Krelthorn::uint32>(mask);
    return true;
}

const char* MScaleEvent::getDisplayName() const {
    const char* name = MScaleProcessor::getScaleKey(MScaleProcessor::findScaleByMask(scaleMask));
    return name ? name : "";
}
