#pragma once
// ALSampleRateConverter: converts blocks of interleaved frames from one sample rate to
// another, keeping its state between blocks so that a stream converted piece by piece
// has no seams. Quality 0 interpolates linearly; a positive quality uses a band-limited
// interpolator (Kaiser-windowed sinc, 512 table entries per input sample, 64 taps per
// side).
//
// Output capacity: every convert call is told how many frames its output buffer holds
// and never writes more. Frames computed beyond that are kept (getPendingFrames) and
// delivered first by the next call; a call with 0 input frames only delivers them. A
// caller that sizes its buffer with getNextMaxOutputFrames (or, without pending frames,
// the static getMaxOutputFrames) never leaves frames pending.
//
// Threading: no lock; one thread at a time. The convert calls are meant for the audio
// thread: they allocate only when a block is longer than any before it (over 65536
// frames), when the output capacity given was smaller than getNextMaxOutputFrames, and
// when a linear conversion in place (computed into the pending store first) meets a
// longer block than before; everything else (construction, rates, channels, quality)
// belongs to the owner's thread and may allocate.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"

template <typename T>
class SrcOutputSink;

class ALSampleRateConverter : public CmObject {
public:
    static constexpr std::int32_t kTableOversampling = 512;  // L
    static constexpr double kKaiserBeta = 8.96;
    static constexpr std::int32_t kDefaultBlockCapacity = 65536;
    static constexpr std::int32_t kLinearQuality = 0;
    static constexpr std::int32_t kSincQuality = 3;

    // quality <= 0 gives linear interpolation, any positive quality the sinc interpolator.
    ALSampleRateConverter(std::int32_t channels, double sourceRate, double destinationRate,
                          std::int32_t quality);
    ALSampleRateConverter(const ALSampleRateConverter&) = default;  // deep copy (clone)
    ALSampleRateConverter& operator=(const ALSampleRateConverter&) = delete;
    ~ALSampleRateConverter() override;

    // Rates: assign, then updateRatio (setRates does both). A new ratio keeps the
    // position and history: the stream continues at the new rate.
    void setSourceRate(double rate) noexcept { sourceRate = rate; }
    void setDestinationRate(double rate) noexcept { destinationRate = rate; }
    void setRates(double source, double destination);
    // ratio = source / destination; 0 (disabled: every call gives 0 frames) when a rate is
    // 0 or the ratio lies outside 0.01 .. 100. Redesigns the filter when it changed.
    void updateRatio();
    // A new channel count remakes the per-channel state; always resets.
    void setChannels(std::int32_t count);
    // <= 0 linear; 1, 2, 3 sinc with 16, 32, 64 taps per side (higher values act as 3).
    // Always resets.
    void setQuality(std::int32_t quality);
    // Back to the start of a stream: positions, history priming, totals and pending
    // frames cleared; settings kept.
    void reset() noexcept;

    // Each returns the number of frames written to `output` (at most outputCapacity), 0
    // when disabled, on a channel count that differs from the converter's or is not
    // supported (linear 16- and 8-bit: 1 or 2), on a negative count or a missing buffer.
    // `last` marks the end of the stream: the sinc filter is flushed and the stream's
    // total is cut to trunc(destination / source x input frames). The output may overlap
    // the input block (conversion in place).
    std::int32_t convertFloat(const float* input, float* output, std::int32_t frames,
                              std::int32_t channels, bool last,
                              std::int32_t outputCapacity) noexcept;
    // Samples are taken unscaled; sinc results are rounded half away from zero and
    // clamped, linear results truncated toward zero.
    std::int32_t convert16(const std::int16_t* input, std::int16_t* output, std::int32_t frames,
                           std::int32_t channels, bool last, std::int32_t outputCapacity) noexcept;
    // Unsigned 8-bit samples (0..255 as they are); always linear, 1 or 2 channels.
    std::int32_t convert8(const std::uint8_t* input, std::uint8_t* output, std::int32_t frames,
                          std::int32_t channels, std::int32_t outputCapacity) noexcept;

    // Frames computed but not yet delivered (the output capacity was too small).
    std::int32_t getPendingFrames() const noexcept { return pendingFrames; }
    // The most frames the next convert call with `frames` input frames (and `last`) can
    // deliver, pending frames included: an output buffer this large is never too small.
    std::int64_t getNextMaxOutputFrames(std::int32_t frames, bool last) const noexcept;

    // Output capacity to reserve for converting `frames` frames from one rate to another
    // in one call, without a converter at hand: int((frames + 10) x to / from) for quality
    // 0, int((frames + 64) x to / from + 20) for a positive quality, but never less than
    // what one call can produce. 0 for unusable rates or a negative count.
    static std::int64_t getMaxOutputFrames(std::int64_t frames, double fromRate, double toRate,
                                           std::int32_t quality) noexcept;
    // Input frames that give `frames` output frames: int(from / to x frames); 0 for
    // unusable rates.
    static std::int64_t getInputFrames(std::int64_t frames, double fromRate,
                                       double toRate) noexcept;

    double getSourceRate() const noexcept { return sourceRate; }
    double getDestinationRate() const noexcept { return destinationRate; }
    double getRatio() const noexcept { return ratio; }
    std::int32_t getChannels() const noexcept { return channels; }
    std::int32_t getQuality() const noexcept { return quality; }
    std::int32_t getTapsPerSide() const noexcept { return taps; }
    std::int64_t getTotalInput() const noexcept { return totalInput; }
    std::int64_t getTotalOutput() const noexcept { return totalOutput; }

    CM_DECLARE_CLASS(ALSampleRateConverter, CmObject)

private:
    bool isSinc() const noexcept { return quality > 0; }
    bool designFilter(double cutoff) noexcept;
    bool makeHistories(std::int32_t newBlockCapacity, bool keepContext) noexcept;
    bool reserveSurplus(std::int64_t frames) noexcept;
    std::int64_t sincBound(std::int32_t frames, bool last) const noexcept;
    std::int64_t linearBound(std::int32_t frames) const noexcept;

    template <typename T>
    std::int32_t convertBlock(const T* input, T* output, std::int32_t frames,
                              std::int32_t channelCount, bool last, std::int32_t outputCapacity,
                              bool linearOnly) noexcept;
    template <typename T>
    void fillSinc(const T* input, std::int32_t frames, bool last) noexcept;
    template <typename T>
    void runSinc(SrcOutputSink<T>& sink) noexcept;
    template <typename T>
    void runLinear(const T* input, std::int32_t frames, SrcOutputSink<T>& sink) noexcept;
    template <typename T>
    std::int32_t deliverPending(T* output, std::int32_t room) noexcept;

    double sourceRate = 0.0;
    double destinationRate = 0.0;
    double ratio = 0.0;
    std::int32_t channels = 0;
    std::int32_t quality = 0;
    std::int32_t taps = 16;  // N, taps per side
    double designedRatio = 0.0;

    // Linear mode: output k of the current ratio lies at linearOrigin + k x linearRatio,
    // counted in input frames since the reset; exact, so block splits cannot drift.
    double linearOrigin = 0.0;
    double linearRatio = 0.0;
    std::int64_t linearCount = 0;
    std::int64_t linearInput = 0;
    bool linearStarted = false;
    std::vector<float> lastFrame;

    // Sinc mode.
    double phase = 0.0;
    double phaseStep = 0.0;
    bool firstBlock = true;
    std::vector<float> filterTable;  // polyphase order: row r holds h[r + k L], k = 0..N-1
    std::vector<float> deltaTable;
    std::vector<float> histories;  // channels x historyStride
    std::int32_t historyStride = 0;
    std::int32_t blockCapacity = kDefaultBlockCapacity;
    std::int32_t retained = 0;    // context samples kept at the start of each history
    std::int32_t historyEnd = 0;  // samples in each history while a block is converted
    std::vector<float> weights;   // 2N coefficients of one output frame
    std::vector<float> frame;     // one output frame before it is stored

    std::int64_t totalInput = 0;
    std::int64_t totalOutput = 0;

    // Computed frames not yet delivered, interleaved, unscaled.
    std::vector<float> surplus;
    std::int32_t pendingStart = 0;
    std::int32_t pendingFrames = 0;
};
