#include "vizo/source/audiofile/audioattributes.h"

#include <cmath>
#include <cstring>

#include "frame/source/base/fattributevalue.h"
#include "vizo/source/media/attributes/iattributes.h"
#include "vizo/source/media/attributes/pattributes.h"

using Krelthorn::int64;
using Krelthorn::uint32;

namespace {

// Metadata a file takes over from another file, in the order it is copied.
constexpr const char* kAudioMetadataKeys[] = {
    kAttrChunkBroadcast,     kAttrAudioOriginTime,     kAttrMediaAuthor,
    kAttrAudioRecordDate,    kAttrAudioNotes,          kAttrMediaProjectName,
    kAttrAudioBWFDescription, kAttrAudioBWFOrigRef,    kAttrAudioBWFCodingHistory,
    kAttrAudioFrameSize,     kAttrAudioByteOrder,      kAttrAudioFrameFormat,
    kAttrAudioSampleFormat,  kAttrAudioChannels,       kAttrAudioSampleSize,
    kAttrAudioSampleRate,    kAttrMediaFrameCount,
};

constexpr const char* kAudioLockedFormatKeys[] = {
    kAttrAudioByteOrder, kAttrAudioFrameFormat, kAttrAudioFrameSize, kAttrAudioSampleFormat,
    kAttrAudioSampleSize,
};

}  // namespace

void setAudioAttribute(KrMedia::IAttributes& attributes, const char* key, const TaggedValue& value,
                       uint32 flags) {
    attributes.setAttribute(key, value, flags);
    attributes.setAttributeFlags(key, flags);
}

void setAudioTextAttribute(KrMedia::IAttributes& attributes, const char* key, const char* text,
                           uint32 flags) {
    TaggedValue tagged;
    if (tagged.setText(text)) setAudioAttribute(attributes, key, tagged, flags);
}

bool getAudioNumberAttribute(KrMedia::IAttributes& attributes, const char* key, double& number) {
    TaggedValue value;
    if (attributes.getAttribute(key, value) != Krelthorn::kResultOk) return false;
    if (value.getType() == TaggedValue::kFloat) {
        number = value.getFloatValue();
        return true;
    }
    if (value.getType() == TaggedValue::kInteger) {
        number = static_cast<double>(value.getIntValue());
        return true;
    }
    return false;
}

void setAudioIntAttribute(KrMedia::IAttributes& attributes, const char* key, int64 value,
                          uint32 flags) {
    TaggedValue tagged;
    tagged.setInt(value);
    setAudioAttribute(attributes, key, tagged, flags);
}

void setAudioFloatAttribute(KrMedia::IAttributes& attributes, const char* key, double value,
                            uint32 flags) {
    TaggedValue tagged;
    tagged.setFloat(value);
    setAudioAttribute(attributes, key, tagged, flags);
}

void setDefaultAudioFormatAttributes(KrMedia::IAttributes& attributes) {
    setAudioIntAttribute(attributes, kAttrAudioByteOrder, 0, kAttrFlagsFormat);
    setAudioIntAttribute(attributes, kAttrMediaFrameCount, 0, kAttrFlagsInfo);
    setAudioFloatAttribute(attributes, kAttrAudioSampleRate, kDefaultAudioSampleRate, kAttrFlagsInfo);
    setAudioIntAttribute(attributes, kAttrAudioFrameFormat, 0, kAttrFlagsFormat);
    setAudioIntAttribute(attributes, kAttrAudioFrameSize, 2, kAttrFlagsFormat);
    setAudioIntAttribute(attributes, kAttrAudioSampleFormat, 1, kAttrFlagsFormat);
    setAudioIntAttribute(attributes, kAttrAudioSampleSize, 16, kAttrFlagsInfo);
    setAudioIntAttribute(attributes, kAttrAudioChannels, 1, kAttrFlagsInfo);
}

bool normalizeReadAttributes(KrMedia::IAttributes& attributes) {
    TaggedValue rateValue;
    if (attributes.getAttribute(kAttrAudioSampleRate, rateValue) != Krelthorn::kResultOk ||
        rateValue.getType() != TaggedValue::kFloat) {
        return false;
    }
    const double rate = rateValue.getFloatValue();
    // A negative or non-finite rate would turn into negative or meaningless times.
    if (!std::isfinite(rate) || rate <= 0.0) return false;

    TaggedValue samples;
    if (attributes.getAttribute(kAttrTempOriginTimeSamples, samples) == Krelthorn::kResultOk) {
        const double seconds = static_cast<double>(samples.getIntValue()) / rate;
        attributes.removeAttribute(kAttrTempOriginTimeSamples);
        setAudioFloatAttribute(attributes, kAttrAudioOriginTime, seconds, kAttrFlagsInfo);
    }
    TaggedValue frames;
    if (attributes.getAttribute(kAttrMediaFrameCount, frames) == Krelthorn::kResultOk) {
        const double seconds = static_cast<double>(frames.getIntValue()) / rate;
        setAudioFloatAttribute(attributes, kAttrMediaDuration, seconds, kAttrFlagsInfo);
    }
    return true;
}

namespace {

template <typename Keys>
void aattrCopyKeys(KrMedia::IAttributes& target, KrMedia::IAttributes& source, const Keys& keys) {
    if (&target == &source) return;
    for (const char* key : keys) {
        uint32 flags = 0;
        if (source.getAttributeFlags(key, flags) != Krelthorn::kResultOk) continue;
        if (copyMediaAttribute(&target, key, &source)) target.setAttributeFlags(key, flags);
    }
}

}  // namespace

void copyAudioMetadataAttributes(KrMedia::IAttributes& target, KrMedia::IAttributes& source) {
    aattrCopyKeys(target, source, kAudioMetadataKeys);
}

void copyAudioAttributes(KrMedia::IAttributes& target, KrMedia::IAttributes& source,
                         std::initializer_list<const char*> keys) {
    aattrCopyKeys(target, source, keys);
}

void lockAudioFormatAttributeFlags(KrMedia::IAttributes& attributes) {
    for (const char* key : kAudioLockedFormatKeys) attributes.setAttributeFlags(key, kAttrFlagsFormat);
}

const char* audioChunkAttribute(const char* chunkName) noexcept {
    if (!chunkName) return nullptr;
    if (std::strcmp(chunkName, "BWF") == 0) return kAttrChunkBroadcast;
    if (std::strcmp(chunkName, "IXML") == 0) return kAttrChunkIXML;
    return nullptr;
}

bool switchAudioChunk(KrMedia::IAttributes& attributes, const char* chunkName, bool on) {
    const char* key = audioChunkAttribute(chunkName);
    if (!key) return false;
    if (on) {
        setAudioIntAttribute(attributes, key, 1, kAttrFlagsFormat);
    } else {
        attributes.removeAttribute(key);
    }
    return true;
}
