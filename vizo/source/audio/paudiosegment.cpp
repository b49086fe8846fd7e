#include "vizo/source/audio/paudiosegment.h"

#include "vizo/source/audio/mfade.h"
#include "vizo/source/audiofile/audiostream.h"

CM_DEFINE_CLASS(PAudioSegment, PEvent);

PAudioSegment::PAudioSegment(AudioStream* stream) noexcept {
    if (stream) setNode(stream);
}

PAudioSegment::PAudioSegment(const PAudioSegment& other, bool withTimes) noexcept
    : gain(other.gain), plain(other.plain), autoFadeSetting(other.autoFadeSetting) {
    if (autoFadeSetting) autoFadeSetting->addRefCount();
    setPrecedence(other.getPrecedence());
    setSource(other.getSource());
    setSerial(other.getSerial());
    setFlags(other.getFlags());
    if (withTimes) {
        PEvent::setTime(other.getTime());
        PEvent::setDuration(other.getDuration());
        PEvent::setOffset(other.getOffset());
        setNode(other.getNode());
    }
}

PAudioSegment::PAudioSegment(const PAudioSegment& other) noexcept
    : PEvent(other), gain(other.gain), plain(other.plain), autoFadeSetting(other.autoFadeSetting) {
    if (autoFadeSetting) autoFadeSetting->addRefCount();
}

PAudioSegment::~PAudioSegment() {
    if (autoFadeSetting) autoFadeSetting->releaseCount();
    autoFadeSetting = nullptr;
    if (engineData) engineData->releaseCount();
    engineData = nullptr;
}

AudioStream* PAudioSegment::getStream() const noexcept {
    return dynamic_cast<AudioStream*>(getNode());
}

void PAudioSegment::setStream(AudioStream* stream) {
    setNode(stream);
}

AudioStream* PAudioSegment::plainStream() const noexcept {
    return plain ? plain : getStream();
}

void PAudioSegment::setAutoFadeSetting(MAutoFadeSetting* setting) {
    // Retain before releasing: the same settings given again must survive.
    if (setting) setting->addRefCount();
    if (autoFadeSetting) autoFadeSetting->releaseCount();
    autoFadeSetting = setting;
    if (!setting) return;
    const std::uint16_t switches = setting->getFlags();
    std::uint16_t bits = getFlags() & static_cast<std::uint16_t>(~kAutoFadeMask);
    if (switches & MAutoFadeSetting::kAutoFadeIn) bits |= kAutoFadeIn;
    if (switches & MAutoFadeSetting::kAutoFadeOut) bits |= kAutoFadeOut;
    if (switches & MAutoFadeSetting::kAutoCrossfade) bits |= kAutoCrossfade;
    setFlags(bits);
}

void PAudioSegment::setEngineData(CmObject* data) {
    if (data == engineData) return;
    if (engineData) engineData->releaseCount();
    engineData = data;
}

bool PAudioSegment::getProperty(Krelthorn::int32 kind) const {
    switch (kind) {
        case kPropertyNoStream:
            return getStream() == nullptr;
        case kPropertyCrossfadeRegion:
            return (getFlags() & kCrossfadeRegion) != 0;
        default:
            return false;
    }
}
