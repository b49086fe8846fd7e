#pragma once
// PAudioSegment: the playback event of one piece of audio. Players flatten audio events
// into segments and queue them in time order for the audio engine; each names the stream
// to play (the event's node, referenced), where it starts, how long it lasts and from
// which offset of the stream it plays (seconds), its linear gain, the automatic fades it
// should get (flag bits below, mirrored from the track's auto-fade settings) and, while
// the engine plays it, the engine's own per-segment data.
//
// Threading: a segment belongs to the thread of the player or queue holding it; the
// engine attaches its data on its own thread while the segment is handed to it. Nothing
// here takes a lock; the getters allocate nothing.

#include <cstdint>

#include "vizo/source/project/peventqueue.h"

class AudioStream;
class MAutoFadeSetting;

class PAudioSegment : public PEvent {
    CM_DECLARE_CLASS(PAudioSegment, PEvent)
public:
    // Bits of the flag word. The first three mirror the auto-fade settings' switches
    // (MAutoFadeSetting::kAutoFadeIn, kAutoFadeOut, kAutoCrossfade); a player may clear
    // them again where the event has a fade of its own.
    static constexpr std::uint16_t kAutoFadeIn = 0x10;
    static constexpr std::uint16_t kAutoFadeOut = 0x20;
    static constexpr std::uint16_t kAutoCrossfade = 0x40;
    static constexpr std::uint16_t kAutoFadeMask = kAutoFadeIn | kAutoFadeOut | kAutoCrossfade;
    // The segment is the crossfade region between two events.
    static constexpr std::uint16_t kCrossfadeRegion = 0x80;

    // Kinds of the playback-object property query.
    static constexpr Krelthorn::int32 kPropertyNoStream = 0;
    static constexpr Krelthorn::int32 kPropertyCrossfadeRegion = 1;

    // Base defaults (time -1, no length, no offset), gain 1, no plain stream, no
    // settings, no engine data; the stream (may be null) becomes the node with a
    // reference.
    explicit PAudioSegment(AudioStream* stream = nullptr) noexcept;
    // From another segment: its flag word, the base members other than times and node
    // (source event, z-order key, serial), its gain, plain stream and auto-fade settings
    // (with a reference of its own); with `withTimes` also its time, duration, offset and
    // stream (with a reference). Never the engine data.
    PAudioSegment(const PAudioSegment& other, bool withTimes) noexcept;
    // The clone: everything of the base's copy (times, stream with a reference), gain,
    // plain stream and settings (with a reference); no engine data.
    PAudioSegment(const PAudioSegment& other) noexcept;
    PAudioSegment& operator=(const PAudioSegment&) = delete;
    // Releases the settings and the engine data, then the base releases the stream.
    ~PAudioSegment() override;

    // The stream the segment plays (its node); null when it has none or the node is no
    // stream.
    AudioStream* getStream() const noexcept;
    // Releases the old stream, retains the new one.
    void setStream(AudioStream* stream);

    // The stream before fades and crossfades were cut into the played one (not owned:
    // the clip or the played cluster keeps it alive); the played stream when none is set.
    AudioStream* plainStream() const noexcept;
    // The member as set, null when none.
    AudioStream* getPlainStreamMember() const noexcept { return plain; }
    void setPlainStream(AudioStream* stream) noexcept { plain = stream; }

    float getGain() const noexcept { return gain; }
    void setGain(float value) noexcept { gain = value; }

    // Releases the previous settings and keeps the new ones with a reference; copies
    // their first three switches into kAutoFadeIn, kAutoFadeOut and kAutoCrossfade (each
    // set or cleared). Null only releases the old settings and leaves the flags alone.
    void setAutoFadeSetting(MAutoFadeSetting* setting);
    MAutoFadeSetting* getAutoFadeSetting() const noexcept { return autoFadeSetting; }
    // Any of the three automatic-fade bits.
    bool hasAutoFades() const noexcept { return (getFlags() & kAutoFadeMask) != 0; }

    // Takes over the caller's reference to the engine's object and releases the one held
    // before (unless it is the same object, which keeps its one reference).
    void setEngineData(CmObject* data);
    CmObject* getEngineData() const noexcept { return engineData; }

    // --- Krelthorn::IPlaybackObject ---
    // kPropertyNoStream: the segment has no stream; kPropertyCrossfadeRegion: flag 0x80;
    // every other kind: false.
    bool getProperty(Krelthorn::int32 kind) const override;

private:
    float gain = 1.0f;
    AudioStream* plain = nullptr;                // not referenced
    MAutoFadeSetting* autoFadeSetting = nullptr;  // one reference
    CmObject* engineData = nullptr;              // owned (one reference)
};
