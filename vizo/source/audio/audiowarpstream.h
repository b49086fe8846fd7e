#pragma once
// Time-warped audio: a processing stream that plays a source stretched in time so that
// it follows a warp context (a constant factor, or the warp tabs of an audio warp
// scale), and optionally transposed by resampling.
//
// AudioWarpStreamBase holds the warp map (output frame -> source frame), the output
// range, the factors, the access to the source, the output buffer and the range fades.
// AudioWarpStream adds the stretcher: a waveform-similarity overlap-add. The output is
// cut into segments of one hop; each segment takes its audio from a source position
// near the one the map gives, chosen so that it continues the previous segment with the
// best correlation, and is crossfaded with a Hann window. Segments are analysed lazily,
// when a read first needs them, and the choice is kept.
//
// Set-up: construct on the source, call the four stretcher setters and the pitch
// factor, set the range, prepare with the clip and the warp context (either may be
// null), then open access and read. A range shorter than one block, or a source
// shorter than one hop, makes the stream a pass-through of its source.
//
// Threading: no lock. The creator configures and prepares the stream; afterwards one
// reader at a time (a disk thread or the preview) opens, reads, seeks and closes it and
// performs the analysis while reading. Buffers are sized by prepare and openAccess, so
// reads in steady state allocate nothing (the resampler grows its own blocks only when
// a window is longer than any before).

#include <cstdint>
#include <vector>

#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audioprocessingstream.h"

class ALSampleRateConverter;
class AudioAccessor;
class CmBuffer;
class MLinearInterpolator;
class PAudioClip;
class TLocalTempoTrack;
class TWarpContext;

// Lets a caller ask where an output position of a warped stream takes its audio from.
class ITimeWarpHook {
public:
    // The source frame (fractions allowed) that output frame `outputFrame` plays.
    virtual double mapToSource(double outputFrame) = 0;

protected:
    ~ITimeWarpHook() = default;
};

class AudioWarpStreamBase : public AudioProcessingStreamBase, public ITimeWarpHook {
    CM_DECLARE_ABSTRACT_CLASS(AudioWarpStreamBase, AudioProcessingStreamBase)
public:
    static constexpr Krelthorn::int32 kFadeLength = 80;
    // The output buffer holds this many blocks.
    static constexpr Krelthorn::int32 kBufferBlocks = 12;
    static constexpr Krelthorn::int32 kInitialBlockSize = 1024;
    static constexpr double kMinPitchFactor = 0.2;
    static constexpr double kMaxPitchFactor = 5.0;

    ~AudioWarpStreamBase() override;

    // --- stream format: the source's channels and rate, the warped length ---
    Krelthorn::int16 getChannels() override;
    float getSampleRate() override;
    Krelthorn::int64 getFrameCount() override { return length; }
    bool isAccessible() override;
    AudioStream* getSource() override { return source; }

    // Write access (0x2) is refused (null); so is a source that refuses access with the
    // flags, and an accessor that ends up without an access stream. Sizes the output
    // buffer to channels x 12 x blockSize floats; a later open adds a reference to the
    // accessor. The answer is the stream's own access part.
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;

    // Builds the map, the length, the range, the fade table (and in the stretcher the
    // segment table) for the clip and the warp context. Both may be null: without a clip
    // the audio runs at the project's rate; without a context the length factor alone
    // stretches. The context's domain is set to the stream's sample domain. Answers
    // whether the stream is prepared.
    virtual bool prepare(PAudioClip* clip, TWarpContext* context);
    // Keeps the output buffer supplied; whether frames were added or enough are
    // buffered (false: nothing more comes).
    virtual bool fill() = 0;

    // Kept within 0.2 .. 5; a value that is not a number is ignored.
    void setPitchFactor(double factor) noexcept;
    // Output length / source length when no warp context gives one; taken only when it
    // is a finite number above 0.
    void setLengthFactor(double factor) noexcept;
    // The output range; taken only when 0 <= start < end.
    void setRange(Krelthorn::int64 rangeStart, Krelthorn::int64 rangeEnd) noexcept;

    // Without a map the frame itself; beyond the map's last point its last source frame.
    double mapToSource(double outputFrame) override;

    // --- the access part's operations ---
    // Interleaved float frames: with an accessor, a map and while active the stretched
    // output (silence before the range start, after its end and while unprepared) and
    // the answer is `frames`; without map or when not active the source's frames as the
    // accessor reads them. -1 without accessor or for a negative count or no buffer.
    // Reads before the range start move the position by the frames delivered.
    Krelthorn::int32 read(Krelthorn::int32 frames, float* buffer) noexcept;
    // The output position (the source's while passing through); seek answers -1
    // without accessor.
    virtual Krelthorn::int64 seek(Krelthorn::int64 frame) noexcept = 0;
    virtual Krelthorn::int64 tell() noexcept = 0;
    // False without accessor. Gives back one reference of the accessor; the last one
    // also drops the output buffer's frames.
    bool closeAccess() override;

    // --- state ---
    Krelthorn::int64 getLength() const noexcept { return length; }
    Krelthorn::int32 getBlockSize() const noexcept { return blockSize; }
    double getPitchFactor() const noexcept { return pitchFactor; }
    double getLengthFactor() const noexcept { return lengthFactor; }
    double getWarpSampleRate() const noexcept { return sampleRate; }
    Krelthorn::int64 getRangeStart() const noexcept { return start; }
    Krelthorn::int64 getRangeEnd() const noexcept { return end; }
    bool isPrepared() const noexcept { return prepared; }
    bool isActive() const noexcept { return active; }
    // The range fade curve (kFadeLength values rising from 0 to 1); filled by prepare.
    const float* getFadeTable() const noexcept { return fadeTable; }
    AudioAccessor* getAccessor() const noexcept { return accessor; }
    // Output buffer capacity in frames (0 before the first open).
    Krelthorn::int32 getBufferFrames() const noexcept;

protected:
    // On a source stream (a reference of its own; null allowed: nothing to read).
    explicit AudioWarpStreamBase(AudioStream* sourceStream);
    // On an accessor the caller opened (a reference of its own); its stream becomes the
    // source.
    explicit AudioWarpStreamBase(AudioAccessor* existing);
    // Settings and range of the other stream; its own (empty) buffers, tables and map,
    // no accessor: prepare rebuilds them.
    AudioWarpStreamBase(const AudioWarpStreamBase& other);
    AudioWarpStreamBase& operator=(const AudioWarpStreamBase&) = delete;

    Krelthorn::int32 readAccess(Krelthorn::int32 frames, void* buffer) override;
    Krelthorn::int64 seekAccess(Krelthorn::int64 frame) override { return seek(frame); }
    Krelthorn::int64 tellAccess() override { return tell(); }

    // Crossfades the first and last kFadeLength frames of the range with the plain
    // source (read at the mapped positions), so a transposed range starts and ends on
    // the source itself. `frames` interleaved frames from output frame `firstFrame`.
    void applyRangeFades(float* output, Krelthorn::int64 firstFrame,
                         Krelthorn::int32 frames) noexcept;

    // Makes or grows the output buffer to channels x kBufferBlocks x blockSize floats
    // (growing drops the buffered frames); false when that cannot be had.
    bool sizeOutBuffer();
    // Frames buffered but not read yet.
    Krelthorn::int32 unreadFrames() const noexcept { return fillCount - readPos; }
    float* bufferFrames() noexcept;
    // Drops the buffered frames.
    void clearBuffer() noexcept { fillCount = readPos = 0; }
    // Ratio of output span to source span over the range; 0 when the map gives no
    // positive finite source span.
    double rangeRatio() noexcept;

    Krelthorn::int64 length = 0;
    Krelthorn::int32 channels = 1;
    Krelthorn::int32 blockSize = kInitialBlockSize;
    double pitchFactor = 1.0;
    double lengthFactor = 1.0;
    double sampleRate = 44100.0;
    MLinearInterpolator* map = nullptr;     // owned
    TLocalTempoTrack* localTempo = nullptr;  // owned; musical clips only
    AudioStream* source = nullptr;          // one reference
    AudioAccessor* accessor = nullptr;      // one reference per open
    CmBuffer* outBuffer = nullptr;          // owned
    float fadeTable[kFadeLength] = {};
    Krelthorn::int32 fillCount = 0;
    Krelthorn::int32 readPos = 0;
    Krelthorn::int64 srcBase = 0;
    Krelthorn::int64 outBase = 0;
    Krelthorn::int64 start = -1;
    Krelthorn::int64 end = -1;
    bool prepared = false;
    bool active = true;

private:
    // References on the accessor this stream holds (construction's and the opens').
    Krelthorn::int32 accessorRefs = 0;
    // The range fades' source frames (channels x kFadeLength floats).
    std::vector<float> fadeSource;
};

class AudioWarpStream : public AudioWarpStreamBase {
    CM_DECLARE_CLASS_COMMON(AudioWarpStream, AudioWarpStreamBase)
public:
    static constexpr Krelthorn::int32 kDefaultGrainSize = 1740;
    static constexpr Krelthorn::int32 kMinGrainSize = 222;
    static constexpr Krelthorn::int32 kMaxGrainSize = 7500;
    static constexpr Krelthorn::int32 kDefaultPrecision = 3;
    // Segments not analysed yet hold kUnanalysed; anything below kAnalysedFloor counts.
    static constexpr Krelthorn::int64 kUnanalysed = -10000;
    static constexpr Krelthorn::int64 kAnalysedFloor = -9999;

    // The stretcher's settings start as the setters' defaults (grain 1740, precision 3,
    // overlap 0.2 of a block, variance 1.0 of the grain); the block is 1024 frames until
    // a grain size is set.
    explicit AudioWarpStream(AudioStream* sourceStream);
    explicit AudioWarpStream(AudioAccessor* existing);
    AudioWarpStream(const AudioWarpStream& other);
    AudioWarpStream& operator=(const AudioWarpStream&) = delete;
    ~AudioWarpStream() override;

    // Settings and range; buffers, tables, map and resampler of its own (none until
    // prepared); no accessor.
    CmObject* clone() const override;

    // The four stretcher settings: on a prepared stream they take effect with the next
    // prepare (which derives the working grain, overlap and variance from them).
    // Grain 1740 for 0, else within 222 .. 7500; block = 2 x grain; an overlap of 0 or
    // above the grain becomes 0.2 of the block.
    void setGrainSize(Krelthorn::int32 grainSize) noexcept;
    // 1 .. 30, else 3.
    void setWarpPrecision(Krelthorn::int32 precision) noexcept;
    // Share of the block; a result below 1 or above the grain gives 0.2 of the block.
    void setWarpOverlap(double share) noexcept;
    // Share of the grain; a result below 0 or above the grain gives the grain.
    void setWarpVariance(double share) noexcept;

    bool prepare(PAudioClip* clip, TWarpContext* context) override;
    bool fill() override;
    Krelthorn::int64 seek(Krelthorn::int64 frame) noexcept override;
    Krelthorn::int64 tell() noexcept override;

    Krelthorn::int32 getGrainSize() const noexcept { return grain; }
    Krelthorn::int32 getHop() const noexcept { return hop; }
    Krelthorn::int32 getOverlap() const noexcept { return overlap; }
    Krelthorn::int32 getVariance() const noexcept { return variance; }
    Krelthorn::int32 getPrecision() const noexcept { return precision; }
    Krelthorn::int32 getSegmentTotal() const noexcept { return segTotal; }
    Krelthorn::int32 getSegmentCount() const noexcept { return segCount; }
    // The chosen source frame of a segment (kUnanalysed when not analysed yet, or
    // outside the table).
    Krelthorn::int64 getSegmentSource(Krelthorn::int32 index) const noexcept;
    bool hasResampler() const noexcept { return resampler != nullptr; }
    // Bytes of the working buffers the stream holds now: the output buffer, the read
    // and resample windows, the Hann window and the segment table (the resampler's own
    // state not counted).
    std::size_t getBufferBytes() const noexcept;

protected:
    // Analyses segments `from` .. `to` on the current window; false when its data is not
    // inside the window (nothing changes then).
    bool analyse(Krelthorn::int32 from, Krelthorn::int32 to) noexcept;
    void ensureAnalysed(Krelthorn::int32 from, Krelthorn::int32 to) noexcept;
    // Writes output frames outBase .. outBase + frames - 1 into `output` from the
    // analysis window `window` (srcBase at index bufMargin); frames rendered (0 or
    // `frames`).
    Krelthorn::int32 render(const float* window, Krelthorn::int32 frames, float* output) noexcept;

private:
    // The settings as the setters left them; prepare derives the working ones from them.
    struct Requested {
        Krelthorn::int32 grain;
        Krelthorn::int32 overlap;
        Krelthorn::int32 variance;
        Krelthorn::int32 blockSize;
    };

    // The setters' rules on the working settings only.
    void applyGrainSize(Krelthorn::int32 grainSize) noexcept;
    void applyOverlap(double share) noexcept;
    void applyVariance(double share) noexcept;
    // A setter works on the settings as set; on a prepared stream the working ones stay.
    Requested beginSetting() noexcept;
    void endSetting(const Requested& working) noexcept;
    // The resampled source frame of output frame y.
    Krelthorn::int64 resampledSource(double y) noexcept;
    bool buildSegmentTable() noexcept;
    // Sizes the read and resample windows for the largest fill.
    bool sizeWindows() noexcept;
    // Source frames read before the reference point of a fill (H).
    Krelthorn::int64 marginFrames() noexcept;
    // Score of candidate offsets around nominal frame u for the template at `templ`.
    Krelthorn::int32 bestOffset(const float* area, const float* templ, const float* area2,
                                const float* templ2, Krelthorn::int32 len, Krelthorn::int32 radius,
                                Krelthorn::int32 step, double threshold) const noexcept;
    // Whether interleaved indices [from, to) relative to srcBase lie in the window.
    bool inWindow(Krelthorn::int64 from, Krelthorn::int64 to) const noexcept;

    ALSampleRateConverter* resampler = nullptr;  // owned; pitch factors other than 1
    std::vector<Krelthorn::int64> segSrc;
    Krelthorn::int64 nextOut = 0;
    Krelthorn::int32 segTotal = 0;
    Krelthorn::int32 lastAnalysed = -1;
    Krelthorn::int32 segCount = 0;
    Krelthorn::int32 grain = kDefaultGrainSize;
    Krelthorn::int32 hop = 0;
    Krelthorn::int32 overlap = 696;  // int(2 x 1740 x 0.2f)
    Krelthorn::int32 variance = kDefaultGrainSize;
    Krelthorn::int32 precision = kDefaultPrecision;
    Requested requested{kDefaultGrainSize, 696, kDefaultGrainSize, kInitialBlockSize};
    // Interleaved samples before srcBase (margin) and frames after it (extent) that the
    // current window holds.
    Krelthorn::int64 bufExtent = 0;
    Krelthorn::int64 bufMargin = 0;
    std::vector<float> window;  // Hann, 2 x overlap frames, interleaved
    // The source read of one fill, and its resampled form; sized by prepare.
    std::vector<float> readWindow;
    // The analysis window of the render in progress (srcBase at its index 0).
    const float* analysisWindow = nullptr;
    std::vector<float> resampledWindow;
};
