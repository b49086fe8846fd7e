#include "vizo/source/audiofile/audiostream.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/aspeakerarrangement.h"
#include "vizo/source/audiofile/audioaccessor.h"

CM_DEFINE_ABSTRACT_CLASS(AudioStream, CmObject);
CM_DEFINE_CLASS(AudioFormat, CmObject);

namespace {

// The path of a stream of the program, or none.
FPath* austPathOf(const CmObject* object) {
    if (!object || !object->isA("AudioStream")) return nullptr;
    return const_cast<AudioStream*>(static_cast<const AudioStream*>(object))->getPath();
}

}  // namespace

// ---------------------------------------------------------------- AudioStream

Krelthorn::tresult AudioStream::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IAudioStream::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IAudioStream*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

bool AudioStream::isEqual(const CmObject* other) const {
    FPath* own = austPathOf(this);
    FPath* others = austPathOf(other);
    return own && others && own->isEqual(others);
}

std::int32_t AudioStream::compare(const CmObject* other) const {
    FPath* own = austPathOf(this);
    FPath* others = austPathOf(other);
    if (!own || !others) return 0;
    if (own->isEqual(others)) return 0;
    return own->compare(others);
}

bool AudioStream::readBinary(FBinaryArchive& archive) { return archive.getError() == kArchiveOk; }

bool AudioStream::writeBinary(FBinaryArchive& /*archive*/) { return true; }

bool AudioStream::storeAttributes(FAttributes& /*attributes*/) { return true; }

bool AudioStream::restoreAttributes(FAttributes& /*attributes*/) { return true; }

void AudioStream::setMark(bool on) { flags = on ? (flags | kMarkFlag) : (flags & ~kMarkFlag); }

bool AudioStream::getSpeakerArrangement(ASpeakerArrangement& arrangement) {
    makeDefaultArrangement(getChannels(), arrangement);
    return true;
}

Krelthorn::int16 AudioStream::getSampleSize() {
    const Krelthorn::int32 count = getChannels();
    if (count <= 0) return 0;
    return static_cast<Krelthorn::int16>(getFrameSize() / count * 8);
}

float AudioStream::getBitRate() {
    return getSampleRate() * static_cast<float>(getFrameSize()) * 8.0F;
}

Krelthorn::IAudioStreamAccessor* AudioStream::createAccessor() {
    // A component may call this: nothing thrown while opening may reach it.
    try {
        auto* accessor = new (std::nothrow) AudioAccessor(this, kAudioAccessForReading, 1);
        return accessor ? static_cast<Krelthorn::IAudioStreamAccessor*>(accessor) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

FFileType* AudioStream::getFileType() {
    FPath* path = getPath();
    return path ? &path->getFileType() : nullptr;
}

void AudioStream::makeDefaultArrangement(Krelthorn::int16 channels,
                                         ASpeakerArrangement& arrangement) {
    switch (channels) {
        case 1:
            arrangement.setType(0);
            break;  // mono
        case 2:
            arrangement.setType(1);
            break;  // stereo
        case 6:
            arrangement.setType(15);
            break;  // 5.1
        case 8:
            arrangement.setType(22);
            break;  // 7.1 cine
        default:
            arrangement.setChannelCount(channels);
            break;
    }
}

// ---------------------------------------------------------------- AudioFormat

bool AudioFormat::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && stream->writeFloat(rate) && stream->writeInt16(sampleSize) &&
           stream->writeInt16(channels);
}

bool AudioFormat::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    float storedRate = 0.0F;
    Krelthorn::int16 storedSampleSize = 0;
    Krelthorn::int16 storedChannels = 0;
    if (!stream || !stream->readFloat(storedRate) || !stream->readInt16(storedSampleSize) ||
        !stream->readInt16(storedChannels) || !std::isfinite(storedRate))
        return archive.failed();
    rate = storedRate;
    sampleSize = storedSampleSize;
    channels = storedChannels;
    return archive.getError() == kArchiveOk;
}

bool AudioFormat::storeAttributes(FAttributes& attributes) {
    return attributes.setFloat("rate", rate) && attributes.setInt("sampleSize", sampleSize) &&
           attributes.setInt("channels", channels);
}

bool AudioFormat::restoreAttributes(FAttributes& attributes) {
    double storedRate = 0.0;
    Krelthorn::int64 storedSampleSize = 0;
    Krelthorn::int64 storedChannels = 0;
    if (!attributes.getDouble("rate", storedRate) ||
        !attributes.getInt64("sampleSize", storedSampleSize) ||
        !attributes.getInt64("channels", storedChannels))
        return false;
    if (!std::isfinite(storedRate) || std::fabs(storedRate) > std::numeric_limits<float>::max() ||
        !std::in_range<Krelthorn::int16>(storedSampleSize) ||
        !std::in_range<Krelthorn::int16>(storedChannels))
        return false;
    rate = static_cast<float>(storedRate);
    sampleSize = static_cast<Krelthorn::int16>(storedSampleSize);
    channels = static_cast<Krelthorn::int16>(storedChannels);
    return true;
}
