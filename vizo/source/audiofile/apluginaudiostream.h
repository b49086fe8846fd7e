#pragma once
// APluginAudioStream: makes an audio stream object of a plug-in (reached only through the
// plug-in interfaces below) usable as an AudioStream; PlugAudioAccessStream is the access
// stream that forwards reads and writes to the plug-in's access object.
//
// The stream also serves plug-ins as Krelthorn::IPlugAudioStreamCreator: a plug-in hands
// in its stream and gets back an accessor through which the program's conversions reach
// it.
//
// Every call into the plug-in is guarded (nothing thrown comes back, answers are checked)
// and the host entries a plug-in calls are noexcept.
//
// Threading: one thread at a time, as the plug-in's objects allow; only the reference
// count may change elsewhere.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "vizo/source/audiofile/audiostream.h"

class FPluginComponent;

// ---- plug-in interfaces ----
// Slot order after the three operations of FUnknown and the argument types are binary
// interface with plug-in libraries: do not change them.
namespace Krelthorn {

// A positioned channel on a plug-in's audio stream; counts and positions are frames of
// the stream's own format.
class IPlugAudioAccess : public FUnknown {
public:
    // Frames read or written, or a negative error.
    virtual int32 read(int32 frames, void* buffer) = 0;
    virtual int32 write(int32 frames, const void* buffer) = 0;
    // The new position, or a negative error.
    virtual int64 seek(int64 frame) = 0;
    virtual int64 getPosition() = 0;
    // kResultOk when the access ended cleanly.
    virtual tresult close() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x5B0E7C21, 0x6A3D4F88, 0x9E41C7B2, 0x0D95A6E3);

protected:
    ~IPlugAudioAccess() = default;
};

// The audio a plug-in component supplies. Asked for IAudioStream it may answer the
// stream's format.
class IPlugAudioStream : public FUnknown {
public:
    // A new access object with one reference for the caller, for writing when
    // `forWriting` is not 0; null when the stream cannot be opened so.
    virtual IPlugAudioAccess* openAccess(int32 forWriting) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x29167B89, 0xE42B4FCD, 0x89398FB5, 0x3B551098);

protected:
    ~IPlugAudioStream() = default;
};

// Lets a plug-in reach its own stream through the program's accessor.
class IPlugAudioStreamCreator : public FUnknown {
public:
    // Keeps `stream` (a reference of its own) and answers a new accessor (one reference
    // for the caller) over a write access of it; null when it cannot be opened.
    virtual IAudioStreamAccessor* create(IPlugAudioStream* stream) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x8262DEAA, 0xB1344E50, 0x97D79A4D, 0x47A3CA64);

protected:
    ~IPlugAudioStreamCreator() = default;
};

}  // namespace Krelthorn
// ---- end of plug-in interfaces ----

class APluginAudioStream : public AudioStream, public Krelthorn::IPlugAudioStreamCreator {
    CM_DECLARE_CLASS_COMMON(APluginAudioStream, AudioStream)
public:
    // The formats answered without a plug-in stream, or when it does not answer.
    static constexpr Krelthorn::int32 kDefaultFrameFormat = kFrameFormatInterleaved;
    static constexpr Krelthorn::int16 kDefaultFrameSize = 2;
    static constexpr Krelthorn::int16 kDefaultByteOrder = 0;
    static constexpr Krelthorn::int16 kDefaultChannels = 1;
    static constexpr float kDefaultSampleRate = 1.0F;
    static constexpr Krelthorn::int64 kDefaultFrameCount = 0;
    static constexpr Krelthorn::int32 kDefaultSampleFormat = kSampleFormatInteger;
    static constexpr Krelthorn::int16 kDefaultSampleSize = 16;

    // Over a plug-in stream (a reference of its own), or empty.
    explicit APluginAudioStream(Krelthorn::IPlugAudioStream* plugStream = nullptr) noexcept;
    // The clone: the same plug-in stream, with a reference of its own.
    APluginAudioStream(const APluginAudioStream& other) noexcept;
    APluginAudioStream& operator=(const APluginAudioStream&) = delete;
    ~APluginAudioStream() override;

    CmObject* clone() const override;

    // --- CmObject / FUnknown (both faces) ---
    // IPlugAudioStreamCreator for its id; everything else as AudioStream.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- AudioStream ---
    // A new PlugAudioAccessStream over the plug-in's access, opened for writing when the
    // flags hold 0x2 or 0x8; null without plug-in stream or when it gives no access.
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;
    AudioAccessStream* createAccess(Krelthorn::int32 /*accessFlags*/) override { return nullptr; }

    // --- the plug-in stream's format (its IAudioStream), else the defaults above; an
    // answer no stream could have (channels, sizes or rate not positive, a negative
    // frame count) counts as no answer ---
    Krelthorn::int32 getFrameFormat() override;
    Krelthorn::int16 getFrameSize() override;
    Krelthorn::int16 getByteOrder() override;
    Krelthorn::int16 getChannels() override;
    float getSampleRate() override;
    Krelthorn::int64 getFrameCount() override;
    Krelthorn::int32 getSampleFormat() override;
    Krelthorn::int16 getSampleSize() override;

    // --- Krelthorn::IPlugAudioStreamCreator ---
    // The accessor (mode 1, closing the access when released) keeps this stream alive
    // for as long as it exists.
    Krelthorn::IAudioStreamAccessor* create(Krelthorn::IPlugAudioStream* stream) noexcept override;

    // Borrowed; null when there is none.
    Krelthorn::IPlugAudioStream* getPlugStream() const noexcept { return plugStream; }

    // --- registration (run by the deferred class registrations) ---
    // An empty stream handed out as its creator interface.
    static Krelthorn::FUnknown* createCreatorInstance();
    // A stream over the object's plug-in stream interface; null when it has none.
    static CmObject* wrapPluginObject(Krelthorn::FUnknown* object, FPluginComponent* component);

private:
    // Asks the plug-in stream's IAudioStream; false when there is none or it threw.
    template <typename Value, typename Ask>
    bool askFormat(Ask ask, Value& value) noexcept;

    Krelthorn::IPlugAudioStream* plugStream = nullptr;  // one reference
    // Set while the plug-in answers a format question, so that a plug-in that hands
    // this very stream back cannot make the question endless.
    bool asking = false;
};

// Forwards to a plug-in's access object, holding one reference of it.
class PlugAudioAccessStream : public AudioAccessStream {
public:
    // Takes over the caller's reference to `plugAccess`.
    PlugAudioAccessStream(APluginAudioStream* owner, Krelthorn::IPlugAudioAccess* plugAccess) noexcept;
    PlugAudioAccessStream(const PlugAudioAccessStream&) = delete;
    PlugAudioAccessStream& operator=(const PlugAudioAccessStream&) = delete;
    // Releases the plug-in's access object.
    ~PlugAudioAccessStream() override;

    // The plug-in's answer; kAudioAccessFailed for a bad count or buffer, when it throws
    // or when it claims more frames than asked.
    Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) override;
    Krelthorn::int32 write(Krelthorn::int32 frames, const void* buffer) override;
    // The plug-in's answer; kAudioAccessFailed when it throws.
    Krelthorn::int64 seek(Krelthorn::int64 frame) override;
    Krelthorn::int64 tell() override;
    // True when the plug-in's close answers kResultOk.
    bool close() override;

    Krelthorn::IPlugAudioAccess* getPlugAccess() const noexcept { return plugAccess; }

private:
    Krelthorn::IPlugAudioAccess* plugAccess;
};
