#pragma once
// MAudioEvent: a stretch of an audio clip placed on the time line, with its volume,
// fades, description, stacking priority and lane, a crossfade link to a neighbouring
// event and optional pitch, stretch and volume-curve settings.
//
// Times: the start is in the domain of the container the event lives in; length,
// offset, snap point and both fade lengths are in the event's own domain, the clip's
// (samples at the clip's rate, or musical); an event without a clip uses seconds.
//
// Crossfade links: the earlier event of a pair holds the later one as its next partner
// (a counted reference, stored), the later one the earlier as its previous partner (a
// plain pointer, never stored, rebuilt after reading). Both sides are unlinked when
// either event is destroyed or leaves its container, so no event keeps a partner that
// may already be gone.
//
// In-memory copies: through an archive marked as an in-process copy the binary form
// carries the clip as a handle of the open FInProcessCopyHandles scope, which holds every
// clip it hands out until it closes; a reader refuses a handle its scope does not know.
//
// Editing (maudioeventediting.cpp): split, glue, trimming, size and offset limits,
// snapping to a zero crossing and the time-domain conversion take global times
// (seconds) seen through the context of the event's container. None of them executes a
// command: split and glue hand new events to the caller, the conversion adds commands
// to the caller's macro. Krelthorn::IAudioEvent changes the event either at once or, with
// a project edit, as the model's own undoable commands.
//
// Threading: UI thread only, like the rest of the project model.

#include <cstdint>
#include <string>

#include "vizo/source/project/mevent.h"

namespace Krelthorn {
class IAudioClip;

// The face of an audio event for components. Slot order after the three operations of
// FUnknown is fixed. Setters answer 0 or kInvalidArgument; a context is accepted when
// it is the program's MContext (the clip setter: an MEditContext), a project edit when
// it is the program's PProjectEdit. With a project edit not in its direct mode (2) a
// setter hands the matching command to the edit and changes nothing itself; otherwise
// it changes the event at once. Interfaces handed out carry no reference.
class IAudioEvent : public FUnknown {
public:
    // The bound clip's face, or null.
    virtual IAudioClip* getEventClip() = 0;
    // A null clip unbinds; anything but a PAudioClip is refused. Directly, an event of
    // length exactly 0 first takes the clip's length in frames.
    virtual tresult setEventClip(FUnknown* context, FUnknown* clip, FUnknown* edit) = 0;
    // Null when empty.
    virtual const char* getEventDescription() = 0;
    virtual tresult setEventDescription(FUnknown* context, const char* text, FUnknown* edit) = 0;
    // Linear gain.
    virtual float getEventVolume() = 0;
    virtual tresult setEventVolume(FUnknown* context, float volume, FUnknown* edit) = 0;
    // Global lengths (seconds): the fade-in measured from the start, the fade-out back
    // from the end; 0 without a valid context. The setters need a valid context always.
    virtual double getFadeInTime(FUnknown* context) = 0;
    virtual tresult setFadeInTime(FUnknown* context, double length, FUnknown* edit) = 0;
    virtual double getFadeOutTime(FUnknown* context) = 0;
    virtual tresult setFadeOutTime(FUnknown* context, double length, FUnknown* edit) = 0;
    // The crossfade partners, or null.
    virtual IAudioEvent* getNextCrossfadeEvent() = 0;
    virtual IAudioEvent* getPreviousCrossfadeEvent() = 0;
    // Another audio event becomes the next partner; anything else (null included) ends
    // the crossfade into the next partner.
    virtual tresult setCrossfadeEvent(FUnknown* context, FUnknown* other, FUnknown* edit) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x02E2246D, 0x915A41FB, 0x8F589069, 0xE33CBB17);

protected:
    ~IAudioEvent() = default;
};

}  // namespace Krelthorn

class AudioStream;
class AudioWarpStream;
class FMessage;
class ITransposeContext;
class MFade;
class MFadeIn;
class MFadeOut;
class MInterpolator;
class PAudioClip;
class TWarpContext;

class MAudioEvent : public MEvent, public Krelthorn::IAudioEvent {
    CM_DECLARE_CLASS(MAudioEvent, MEvent)
public:
    // Binary form version: 1 added volume, 2 moved times into the clip's domain, 3
    // dropped the crossfade record.
    static constexpr std::uint16_t kClassVersion = 3;

    // Audio-event flags.
    static constexpr std::uint16_t kUnlimitedEnd = 0x1;
    static constexpr std::uint16_t kAsymmetricCrossfade = 0x2;

    // Integer-keyed cells.
    static constexpr std::uint32_t kNextPartnerId = mEventAttributeId("CFNt");
    static constexpr std::uint32_t kPreviousPartnerId = mEventAttributeId("CFPv");
    static constexpr std::uint32_t kVolumeCurveId = mEventAttributeId("VlCv");
    static constexpr std::uint32_t kPitchFactorId = mEventAttributeId("PitF");
    static constexpr std::uint32_t kStretchFactorId = mEventAttributeId("StrF");
    static constexpr std::uint32_t kEventFlagsId = mEventAttributeId("AEFl");

    // The clip's pending-change bit that asks its events to convert seconds.
    static constexpr std::uint32_t kAdjustTimeDomainChange = 0x40000;

    MAudioEvent() noexcept = default;
    // A default event bound to the clip, its snap point taken from the clip.
    explicit MAudioEvent(PAudioClip* clip);
    // The event base's copy, the values, the clip, own copies of the fades; never a
    // crossfade partner; no container.
    MAudioEvent(const MAudioEvent& other);
    // Unlinks both crossfade partners, leaves the clip's referrers and releases it.
    ~MAudioEvent() override;

    // --- CmObject / FUnknown: all faces share the object's count ---
    // Krelthorn::IAudioEvent with a reference; anything else as the event base.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    std::int32_t handleMessage(FMessage* message) override;

    // --- MEvent ---
    // Mode 1 none; every other mode a copy. One reference for the caller.
    MEvent* copy(Krelthorn::int32 mode) override;
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    void setOffset(double value) override { offset = value; }
    double getOffset() const override { return offset; }
    // The snap point relative to the start: past the offset, at most the length; else 0.
    double getSyncPoint() const override;
    void setSyncPoint(double time) override { snapPoint = time + offset; }
    bool isAudible() const override;
    void setVertical(Krelthorn::int32 value) override { vertical = value; }
    void setPriority(Krelthorn::int32 value) override { priority = value; }
    // "desc (clip)", the description alone, the clip's name alone or null. The text is
    // this event's own and stays valid until its next call on this event.
    const char* getName() override;
    // The same text as a value of its own.
    std::string composeName() const;
    // setClip.
    bool setNode(MDataNode* node) override;
    MDataNode* getNode() const override;
    MDataNode* getContainerNode() const override { return container; }
    // Leaving a container ends both crossfade links.
    void setContainerNode(MDataNode* node) override;
    TTimeDomain getTimeDomain() const override;
    Krelthorn::int16 getTranspose() const override;
    Krelthorn::int16 getRootKey() const override;

    // --- editing (maudioeventediting.cpp) ---
    // Without a clip the event base's split. With a clip, a piece lying inside a
    // crossfade is dropped: the right one when the position is at or after the start of
    // the crossfade into the next partner, the left one when it is at or before the end
    // of the previous partner. The left piece keeps a fade-in no longer than itself and
    // no fade-out, the right piece a fade-out no longer than itself and no fade-in. True
    // when a piece remains (one reference each for the caller).
    bool split(MContext* context, double position, MEvent*& left, MEvent*& right) override;
    // With another audio event (an MContext needed): the same clip at the same clip
    // origin (within 1e-5 s) gives one event from the earlier start to the later end
    // with the later event's fade-out; otherwise, on a track, a new audio part event
    // holding copies of both at their places. With an audio part event the part takes
    // this event in. None for anything else. One reference for the caller.
    MEvent* glue(CmObject* context, MEvent* other) override;
    // The event base's conversion, then the fade lengths and the snap point re-expressed
    // in the new domain over the same global time (only those above 0; only through a
    // context of the container). False when the base refuses.
    bool convertTimeDomain(MContext* context, MMacroCommand* macro, const TTimeDomain& domain,
                           CmContainer* visited) override;
    // Moves the global position to the clip's zero crossing nearest to it (through the
    // warp transforms, at the project's rate); unchanged when there is none, without a
    // clip or without a context. Always true.
    bool snapPosition(CmObject* context, double& position) override;
    // Global limits within which the event's edges may be moved: the start no later and
    // the end no earlier than one sample short of a crossfade partner or the other edge;
    // with a clip, `sizing` (content stays in place) bounds them by the clip's audio, and
    // flag 0x1 lifts the end's bound. False, outputs untouched, without an MContext.
    bool getSizeLimits(CmObject* context, bool sizing, double& minStart, double& maxStart,
                       double& minEnd, double& maxEnd) override;
    // With a clip: 0 to the clip's length (warped, seconds) less the event's global
    // length, negative for an event longer than its clip; false without an MContext.
    // Without a clip the event base's full range.
    bool getOffsetLimits(CmObject* context, double& minimum, double& maximum) override;
    // Moves the start later by the global amount (length shorter, offset larger); a
    // fade-in keeps its global end, a fade-out that would begin before the new start is
    // first cut to it. Nothing without an MContext.
    void trimStart(CmObject* context, double amount) override;
    // Shortens the global length by the amount (not below 0); a fade-out keeps its global
    // start, a fade-in that would end after the new end is first cut to it.
    void trimEnd(CmObject* context, double amount) override;

    // --- Krelthorn::IAudioEvent ---
    Krelthorn::IAudioClip* getEventClip() override;
    Krelthorn::tresult setEventClip(Krelthorn::FUnknown* context, Krelthorn::FUnknown* clip,
                                    Krelthorn::FUnknown* edit) override;
    const char* getEventDescription() override { return getDescription(); }
    Krelthorn::tresult setEventDescription(Krelthorn::FUnknown* context, const char* text,
                                           Krelthorn::FUnknown* edit) override;
    float getEventVolume() override { return volume; }
    Krelthorn::tresult setEventVolume(Krelthorn::FUnknown* context, float value,
                                      Krelthorn::FUnknown* edit) override;
    double getFadeInTime(Krelthorn::FUnknown* context) override;
    Krelthorn::tresult setFadeInTime(Krelthorn::FUnknown* context, double value,
                                     Krelthorn::FUnknown* edit) override;
    double getFadeOutTime(Krelthorn::FUnknown* context) override;
    Krelthorn::tresult setFadeOutTime(Krelthorn::FUnknown* context, double value,
                                      Krelthorn::FUnknown* edit) override;
    Krelthorn::IAudioEvent* getNextCrossfadeEvent() override;
    Krelthorn::IAudioEvent* getPreviousCrossfadeEvent() override;
    Krelthorn::tresult setCrossfadeEvent(Krelthorn::FUnknown* context, Krelthorn::FUnknown* other,
                                         Krelthorn::FUnknown* edit) override;

    // --- Krelthorn::IProjectObject2 ---
    bool isKind(const char* kind) override;
    Krelthorn::int32 getPriority() override { return priority; }
    Krelthorn::int32 getVertical() override { return vertical; }

    // --- the clip ---
    PAudioClip* getClip() const noexcept { return clip; }
    // Rescales sample-domain times when the rate differs, then rebinds. Always true.
    bool setClip(PAudioClip* newClip);
    bool isTransposeLocked() const;
    // The clip's musical tempo; false (value untouched) without a clip or tempo.
    bool getClipTempo(double& tempo) const;

    // --- values ---
    float getVolume() const noexcept { return volume; }
    void setVolume(float value) noexcept { volume = value; }
    double getSnapPoint() const noexcept { return snapPoint; }
    void setSnapPoint(double value) noexcept { snapPoint = value; }
    std::uint16_t getAudioEventFlags() const noexcept { return audioFlags; }
    // Null when empty.
    const char* getDescription() const noexcept;
    void setDescription(const char* text);

    // --- fades ---
    MFadeIn* getFadeIn() const noexcept { return fadeIn; }
    MFadeOut* getFadeOut() const noexcept { return fadeOut; }
    double getFadeInLength() const;
    double getFadeOutLength() const;
    void setFadeInLength(double value);
    void setFadeOutLength(double value);
    MInterpolator* getFadeInCurve() const;
    MInterpolator* getFadeOutCurve() const;
    // Takes over the caller's reference (null removes the fade).
    void replaceFadeIn(MFadeIn* fade);
    void replaceFadeOut(MFadeOut* fade);
    double getFadeInSplice() const;
    void setFadeInSplice(double value);
    double getFadeOutSplice() const;
    void setFadeOutSplice(double value);
    // offset + length - fade-out length.
    double fadeOutStart() const;

    // --- crossfade ---
    bool isCrossfadeSymmetric() const noexcept { return (audioFlags & kAsymmetricCrossfade) == 0; }
    void setCrossfadeSymmetric(bool on) noexcept;
    MAudioEvent* getNextCrossfadePartner() const;
    MAudioEvent* getPreviousCrossfadePartner() const;
    // One side only; null removes it.
    void setNextCrossfadePartner(MAudioEvent* partner);
    void setPreviousCrossfadePartner(MAudioEvent* partner);
    // other: this.next = other, other.previous = this. Null: ends the link to the next
    // partner on both sides.
    void linkCrossfade(MAudioEvent* other);
    // Ends every link on both sides.
    void unlinkCrossfades();
    // Global overlap with the next partner; 0 without one or without a context.
    double crossfadeLength(MContext* context) const;

    // --- further settings ---
    // Borrowed; null when none.
    MInterpolator* getVolumeCurve() const;
    // Takes over the caller's reference; null removes the curve.
    void setVolumeCurve(MInterpolator* curve);
    double getPitchFactor() const;
    void setPitchFactor(double factor);
    double getStretchFactor() const;
    void setStretchFactor(double factor);

    // --- snap point ---
    double snapPositionInClip(bool lowerBoundOnly) const noexcept;
    void validateSnapPoint() noexcept;
    void initSnapPointFromClip();
    // Adds the clip's warp scale and, for a stretch factor other than 1, the factor to
    // the context; false when it then holds no transform, else true with the origin at
    // the event's clip origin (global; start - offset without a context).
    bool buildWarpContext(MContext* context, TWarpContext& warp) const;

    // --- playback stream (maudioeventstream.cpp) ---
    // The stream the event plays: the clip's audio with the volume curve, the time
    // stretch, the pitch factor and the project's transposition applied, in clip frames
    // at the project's rate. A player caches it on the event under "PStm" (class
    // "AudioStream", a counted reference, neither stored nor copied) and clears the cache
    // of every event it filled when it goes, so a cached stream lives only as long as the
    // player that built it. UI thread, like the rest of the model.
    static constexpr std::uint32_t kStreamCacheId = mEventAttributeId("PStm");
    // A transposed piece shorter than this many frames keeps the untransposed audio.
    static constexpr Krelthorn::int64 kMinWarpPieceFrames = 101;

    // The cached stream when there is one; otherwise builds it and, when the result is
    // not the clip's own stream, caches it and sets `cached` (the caller then lists the
    // event so that it can clear the cache later); else `cached` is false. No reference
    // for the caller: the cache or the clip keeps the stream alive. Null without audio.
    AudioStream* playbackStream(MContext* context, bool& cached);
    // Builds the stream without looking at the cache. Global times come through the
    // context, the rate from its root (the default rate without one). Without a context
    // the start counts as seconds and length and offset are converted from the event's
    // own domain. One reference for the caller; null without a clip or without audio.
    AudioStream* createPlaybackStream(MContext* context) const;
    // The same with the given transpose service (null: none) in place of the program's.
    AudioStream* createPlaybackStream(MContext* context, ITransposeContext* transpose) const;
    // The cached stream, borrowed; null when none.
    AudioStream* getCachedPlaybackStream() const;
    // Drops the cached stream (nothing when there is none).
    void clearPlaybackStream();
    // A warp stream over `stream` for clip frames first .. end, with the clip's grain
    // size, warp precision, overlap and variance, the pitch ratio and the warp context
    // (either may be null), prepared. The stream takes the range only when
    // 0 <= first < end (else it plays its whole output). One reference for the caller;
    // null for a null stream.
    static AudioWarpStream* createWarpStream(AudioStream* stream, PAudioClip* clip,
                                             Krelthorn::int64 first, Krelthorn::int64 end,
                                             TWarpContext* warp, double ratio);

private:
    void rescale(double factor);
    void convertFromSeconds();
    bool writeCopyForm(FBinaryArchive& archive);
    bool readCopyForm(FBinaryArchive& archive);
    void linkPreviousAfterRead();
    void unlinkPartners(bool destroying);
    void addWarpTransforms(TWarpContext& warp) const;

    float volume = 1.0f;
    MDataNode* container = nullptr;  // not owned
    PAudioClip* clip = nullptr;      // counted
    double start = 0.0;
    double length = 0.0;
    double offset = 0.0;
    double snapPoint = 0.0;
    Krelthorn::int32 priority = -1;
    Krelthorn::int32 vertical = 0;
    std::uint16_t audioFlags = 0;
    MFadeIn* fadeIn = nullptr;    // owned
    MFadeOut* fadeOut = nullptr;  // owned
    std::string description;
    std::string nameBuffer;
};
