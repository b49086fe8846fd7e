#include "vizo/source/audiofile/apluginaudiostream.h"

#include <cmath>
#include <new>

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fhostclasses.h"
#include "vizo/source/audiofile/audioaccessor.h"

CM_DEFINE_CLASS(APluginAudioStream, AudioStream);

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// Gives back a plug-in's reference; whatever it throws stays on its side.
void aplugRelease(Krelthorn::FUnknown* object) noexcept {
    if (!object) return;
    try {
        object->release();
    } catch (...) {
    }
}

void aplugRegisterCreateFunctions() {
    registerCreateFunction(Krelthorn::IPlugAudioStreamCreator::iid,
                           &APluginAudioStream::createCreatorInstance);
    FComponentRegistry::registerPluginWrapperForInterface(Krelthorn::IPlugAudioStream::iid,
                                                          &APluginAudioStream::wrapPluginObject);
}

// Queued now, entered into the lists when the application starts.
const FClassRegistrar aplugRegistrar(aplugRegisterCreateFunctions);

}  // namespace

// ---------------------------------------------------------------- APluginAudioStream

namespace {

// A reference of our own to a plug-in's stream; none when taking it throws.
Krelthorn::IPlugAudioStream* aplugShare(Krelthorn::IPlugAudioStream* stream) noexcept {
    if (!stream) return nullptr;
    try {
        stream->addRef();
        return stream;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

APluginAudioStream::APluginAudioStream(Krelthorn::IPlugAudioStream* stream) noexcept
    : plugStream(aplugShare(stream)) {}

APluginAudioStream::APluginAudioStream(const APluginAudioStream& other) noexcept
    : AudioStream(other),
      Krelthorn::IPlugAudioStreamCreator(),
      plugStream(aplugShare(other.plugStream)) {}

APluginAudioStream::~APluginAudioStream() {
    Krelthorn::IPlugAudioStream* held = plugStream;
    plugStream = nullptr;
    aplugRelease(held);
}

CmObject* APluginAudioStream::clone() const { return new (std::nothrow) APluginAudioStream(*this); }

Krelthorn::FUnknown* APluginAudioStream::createCreatorInstance() {
    auto* stream = new (std::nothrow) APluginAudioStream();
    return stream ? static_cast<Krelthorn::IPlugAudioStreamCreator*>(stream) : nullptr;
}

CmObject* APluginAudioStream::wrapPluginObject(Krelthorn::FUnknown* object,
                                               FPluginComponent* /*component*/) {
    if (!object) return nullptr;
    void* face = nullptr;
    try {
        if (object->queryInterface(Krelthorn::IPlugAudioStream::iid, &face) != Krelthorn::kResultOk)
            face = nullptr;
    } catch (...) {
        return nullptr;
    }
    if (!face) return nullptr;
    auto* plug = static_cast<Krelthorn::IPlugAudioStream*>(face);
    auto* stream = new (std::nothrow) APluginAudioStream(plug);
    aplugRelease(plug);
    return stream;
}

Krelthorn::tresult APluginAudioStream::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IPlugAudioStreamCreator::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IPlugAudioStreamCreator*>(this);
        return Krelthorn::kResultOk;
    }
    return AudioStream::queryInterface(iid, obj);
}

AudioAccessStream* APluginAudioStream::openAccess(int32 accessFlags) {
    if (!plugStream) return nullptr;
    const bool forWriting = (accessFlags & (kAudioAccessWrite | kAudioAccessShareWrite)) != 0;
    Krelthorn::IPlugAudioAccess* plugAccess = nullptr;
    try {
        plugAccess = plugStream->openAccess(forWriting ? 1 : 0);
    } catch (...) {
        return nullptr;
    }
    if (!plugAccess) return nullptr;
    auto* access = new (std::nothrow) PlugAudioAccessStream(this, plugAccess);
    if (!access) aplugRelease(plugAccess);
    return access;
}

Krelthorn::IAudioStreamAccessor* APluginAudioStream::create(
    Krelthorn::IPlugAudioStream* stream) noexcept {
    try {
        Krelthorn::IPlugAudioStream* old = plugStream;
        plugStream = aplugShare(stream);
        aplugRelease(old);
        AudioAccessStream* access = openAccess(kAudioAccessWrite | kAudioAccessShareWrite);
        if (!access) return nullptr;
        // The accessor holds a reference to this stream: that one keeps it alive, no
        // other is taken here (it would never be given back).
        auto* accessor = new (std::nothrow) AudioAccessor(access, 1, true);
        if (!accessor) {
            access->close();
            access->release();
            return nullptr;
        }
        return accessor;
    } catch (...) {
        return nullptr;
    }
}

template <typename Value, typename Ask>
bool APluginAudioStream::askFormat(Ask ask, Value& value) noexcept {
    if (!plugStream || asking) return false;
    asking = true;
    bool answered = false;
    void* face = nullptr;
    try {
        if (plugStream->queryInterface(Krelthorn::IAudioStream::iid, &face) != Krelthorn::kResultOk)
            face = nullptr;
        if (face) {
            value = ask(*static_cast<Krelthorn::IAudioStream*>(face));
            answered = true;
        }
    } catch (...) {
        answered = false;
    }
    aplugRelease(static_cast<Krelthorn::IAudioStream*>(face));
    asking = false;
    return answered;
}

int32 APluginAudioStream::getFrameFormat() {
    int32 value = 0;
    if (askFormat([](Krelthorn::IAudioStream& s) { return s.getFrameFormat(); }, value) &&
        value >= kFrameFormatInterleaved && value <= kFrameFormatChannelBuffers)
        return value;
    return kDefaultFrameFormat;
}

int16 APluginAudioStream::getFrameSize() {
    int16 value = 0;
    if (askFormat([](Krelthorn::IAudioStream& s) { return s.getFrameSize(); }, value) && value > 0)
        return value;
    return kDefaultFrameSize;
}

int16 APluginAudioStream::getByteOrder() {
    int16 value = 0;
    if (askFormat([](Krelthorn::IAudioStream& s) { return s.getByteOrder(); }, value) &&
        (value == 0 || value == 1))
        return value;
    return kDefaultByteOrder;
}

int16 APluginAudioStream::getChannels() {
    int16 value = 0;
    if (askFormat([](Krelthorn::IAudioStream& s) { return s.getChannels(); }, value) && value > 0)
        return value;
    return kDefaultChannels;
}

float APluginAudioStream::getSampleRate() {
    float value = 0.0F;
    if (askFormat([](Krelthorn::IAudioStream& s) { return s.getSampleRate(); }, value) &&
        std::isfinite(value) && value > 0.0F)
        return value;
    return kDefaultSampleRate;
}

int64 APluginAudioStream::getFrameCount() {
    int64 value = 0;
    if (askFormat([](Krelthorn::IAudioStream& s) { return s.getFrameCount(); }, value) &&
        value >= 0)
        return value;
    return kDefaultFrameCount;
}

int32 APluginAudioStream::getSampleFormat() {
    int32 value = 0;
    if (askFormat([](Krelthorn::IAudioStream& s) { return s.getSampleFormat(); }, value) &&
        value >= kSampleFormatUnsigned8 && value <= kSampleFormatFloat)
        return value;
    return kDefaultSampleFormat;
}

int16 APluginAudioStream::getSampleSize() {
    int16 value = 0;
    if (askFormat([](Krelthorn::IAudioStream& s) { return s.getSampleSize(); }, value) && value > 0)
        return value;
    return kDefaultSampleSize;
}

// ---------------------------------------------------------------- PlugAudioAccessStream

PlugAudioAccessStream::PlugAudioAccessStream(APluginAudioStream* owner,
                                             Krelthorn::IPlugAudioAccess* access) noexcept
    : AudioAccessStream(owner), plugAccess(access) {}

PlugAudioAccessStream::~PlugAudioAccessStream() {
    Krelthorn::IPlugAudioAccess* held = plugAccess;
    plugAccess = nullptr;
    aplugRelease(held);
}

int32 PlugAudioAccessStream::read(int32 frames, void* buffer) {
    if (!plugAccess || frames < 0 || (frames > 0 && !buffer)) return kAudioAccessFailed;
    try {
        const int32 got = plugAccess->read(frames, buffer);
        return got > frames ? kAudioAccessFailed : got;
    } catch (...) {
        return kAudioAccessFailed;
    }
}

int32 PlugAudioAccessStream::write(int32 frames, const void* buffer) {
    if (!plugAccess || frames < 0 || (frames > 0 && !buffer)) return kAudioAccessFailed;
    try {
        const int32 put = plugAccess->write(frames, buffer);
        return put > frames ? kAudioAccessFailed : put;
    } catch (...) {
        return kAudioAccessFailed;
    }
}

int64 PlugAudioAccessStream::seek(int64 frame) {
    if (!plugAccess) return kAudioAccessFailed;
    try {
        return plugAccess->seek(frame);
    } catch (...) {
        return kAudioAccessFailed;
    }
}

int64 PlugAudioAccessStream::tell() {
    if (!plugAccess) return kAudioAccessFailed;
    try {
        return plugAccess->getPosition();
    } catch (...) {
        return kAudioAccessFailed;
    }
}

bool PlugAudioAccessStream::close() {
    if (!plugAccess) return false;
    try {
        return plugAccess->close() == Krelthorn::kResultOk;
    } catch (...) {
        return false;
    }
}
