#include "vizo/source/audiofile/alsamplerateconverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

// Made only with its rates and channels: no create function.
CmClassRecord ALSampleRateConverter::classRecord(
    "ALSampleRateConverter", &CmObject::classRecord, nullptr,
    static_cast<std::uint16_t>(sizeof(ALSampleRateConverter)));

namespace {

constexpr std::int32_t kSrcL = ALSampleRateConverter::kTableOversampling;
constexpr std::int64_t kSrcMostFrames = std::numeric_limits<std::int32_t>::max();

// Modified Bessel function of the first kind, order 0, by its power series.
double srcBesselI0(double x) noexcept {
    double sum = 1.0;
    double term = 1.0;
    for (int m = 1; m < 10000; ++m) {
        const double t = x / 2.0 / m;
        term *= t * t;
        sum += term;
        if (term < sum * 1e-21) break;
    }
    return sum;
}

// False for NaN as well.
bool srcRatioUsable(double r) noexcept { return r >= 0.01 && r <= 100.0; }

double srcRatioOf(double source, double destination) noexcept {
    if (source == 0.0 || destination == 0.0) return 0.0;
    const double r = source / destination;
    return srcRatioUsable(r) ? r : 0.0;
}

std::int64_t srcClampCount(double value) noexcept {
    if (!(value > 0.0)) return 0;
    constexpr double kMost = 4611686018427387904.0;  // 2^62
    return value >= kMost ? static_cast<std::int64_t>(kMost) : static_cast<std::int64_t>(value);
}

// Eight partial sums: independent chains the compiler can keep in vector registers.
// `count` is a multiple of 8 (2N with N >= 16).
float srcDot(const float* w, const float* x, std::int32_t count) noexcept {
    float acc[8] = {};
    for (std::int32_t m = 0; m < count; m += 8) {
        for (int j = 0; j < 8; ++j)
            acc[j] += w[m + j] * x[m + j];
    }
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

bool srcOverlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) noexcept {
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

// How results become samples of each type. Sinc results are rounded and clamped, linear
// ones (between two samples of the type, so in range) truncated; pending frames are kept
// as float and may meet a call of another type, so they are always clamped.
template <typename T>
struct SrcSample;

template <>
struct SrcSample<float> {
    static float fromSinc(float y) noexcept { return y; }
    static float fromLinear(float y) noexcept { return y; }
    static float fromPending(float y) noexcept { return y; }
};

template <>
struct SrcSample<std::int16_t> {
    static std::int16_t fromSinc(float y) noexcept {
        if (y >= 32767.0f) return 32767;
        if (y <= -32768.0f) return -32768;
        if (y != y) return 0;
        return static_cast<std::int16_t>(std::round(y));
    }
    static std::int16_t fromLinear(float y) noexcept {
        return static_cast<std::int16_t>(std::clamp(y, -32768.0f, 32767.0f));
    }
    static std::int16_t fromPending(float y) noexcept { return fromSinc(y); }
};

template <>
struct SrcSample<std::uint8_t> {
    static std::uint8_t fromSinc(float y) noexcept {
        if (y >= 255.0f) return 255;
        if (!(y > 0.0f)) return 0;
        return static_cast<std::uint8_t>(std::round(y));
    }
    static std::uint8_t fromLinear(float y) noexcept {
        return static_cast<std::uint8_t>(std::clamp(y, 0.0f, 255.0f));
    }
    static std::uint8_t fromPending(float y) noexcept { return fromSinc(y); }
};

}  // namespace

// Where the frames of one call go: the caller's buffer while it has room, then the
// converter's surplus store. Both rooms are checked, so a frame beyond both is dropped
// rather than written out of bounds (the bounds the converter reserves make that
// unreachable).
template <typename T>
class SrcOutputSink {
public:
    SrcOutputSink(T* out, std::int32_t outRoom, float* spill, std::int64_t spillRoom,
                  std::int32_t channelCount) noexcept
        : output(out),
          room(outRoom),
          surplus(spill),
          surplusRoom(spillRoom),
          channels(channelCount) {}

    template <bool Sinc>
    void put(const float* values) noexcept {
        if (written < room) {
            T* d = output + static_cast<std::int64_t>(written) * channels;
            for (std::int32_t c = 0; c < channels; ++c)
                d[c] =
                    Sinc ? SrcSample<T>::fromSinc(values[c]) : SrcSample<T>::fromLinear(values[c]);
            ++written;
        } else if (spilled < surplusRoom) {
            float* d = surplus + spilled * channels;
            for (std::int32_t c = 0; c < channels; ++c)
                d[c] = static_cast<float>(Sinc ? SrcSample<T>::fromSinc(values[c])
                                               : SrcSample<T>::fromLinear(values[c]));
            ++spilled;
        } else {
            ++dropped;
        }
    }

    std::int64_t produced() const noexcept { return written + spilled + dropped; }

    // Takes back the newest `count` frames.
    void cut(std::int64_t count) noexcept {
        const std::int64_t fromDropped = std::min(count, dropped);
        dropped -= fromDropped;
        count -= fromDropped;
        const std::int64_t fromSpilled = std::min(count, spilled);
        spilled -= fromSpilled;
        count -= fromSpilled;
        written -= static_cast<std::int32_t>(std::min<std::int64_t>(count, written));
    }

    std::int32_t getWritten() const noexcept { return written; }
    std::int64_t getSpilled() const noexcept { return spilled; }

private:
    T* output;
    std::int32_t room;
    float* surplus;
    std::int64_t surplusRoom;
    std::int32_t channels;
    std::int32_t written = 0;
    std::int64_t spilled = 0;
    std::int64_t dropped = 0;
};

ALSampleRateConverter::ALSampleRateConverter(std::int32_t channelCount, double source,
                                             double destination, std::int32_t requestedQuality)
    : sourceRate(source), destinationRate(destination) {
    updateRatio();
    setChannels(channelCount);
    setQuality(requestedQuality > 0 ? kSincQuality : kLinearQuality);
}

ALSampleRateConverter::~ALSampleRateConverter() = default;

void ALSampleRateConverter::setRates(double source, double destination) {
    sourceRate = source;
    destinationRate = destination;
    updateRatio();
}

void ALSampleRateConverter::updateRatio() {
    ratio = srcRatioOf(sourceRate, destinationRate);
    if (ratio == 0.0 || !isSinc()) return;
    phaseStep = kSrcL * ratio;
    if (ratio == designedRatio) return;
    if (!designFilter(ratio > 1.0 ? 0.5 / ratio : 0.5)) ratio = 0.0;
}

void ALSampleRateConverter::setChannels(std::int32_t count) {
    const std::int32_t wanted = std::max(count, 0);
    if (wanted != channels) {
        const bool wasEmpty = channels == 0;
        channels = wanted;
        try {
            lastFrame.assign(static_cast<std::size_t>(wanted), 0.0f);
            frame.assign(static_cast<std::size_t>(wanted), 0.0f);
        } catch (...) {
            channels = 0;
            lastFrame.clear();
            frame.clear();
        }
        surplus.clear();
        if (isSinc() && !makeHistories(blockCapacity, false)) channels = 0;
        // Without channels the converter was disabled; a usable count enables it again.
        if (wasEmpty && channels > 0) updateRatio();
    }
    reset();
}

void ALSampleRateConverter::setQuality(std::int32_t requested) {
    if (requested <= 0) {
        quality = kLinearQuality;
        taps = 16;
        histories.clear();
        histories.shrink_to_fit();
        filterTable.clear();
        deltaTable.clear();
        designedRatio = 0.0;
        historyStride = 0;
    } else {
        // 16 x 2^(quality - 1) taps per side; beyond 3 the tables would grow without
        // bound (and the count overflow), so higher requests get the largest filter.
        quality = std::min(requested, kSincQuality);
        taps = 16 << (quality - 1);
        designedRatio = 0.0;
        try {
            weights.assign(static_cast<std::size_t>(2 * taps), 0.0f);
        } catch (...) {
            ratio = 0.0;
        }
        if (!makeHistories(blockCapacity, false)) ratio = 0.0;
        if (ratio != 0.0) {
            phaseStep = kSrcL * ratio;
            if (!designFilter(ratio > 1.0 ? 0.5 / ratio : 0.5)) ratio = 0.0;
        }
    }
    reset();
}

void ALSampleRateConverter::reset() noexcept {
    std::fill(lastFrame.begin(), lastFrame.end(), 0.0f);
    if (channels <= 0) ratio = 0.0;
    linearOrigin = 0.0;
    linearRatio = 0.0;
    linearCount = 0;
    linearInput = 0;
    linearStarted = false;
    phase = 0.0;
    firstBlock = true;
    retained = 0;
    historyEnd = 0;
    totalInput = 0;
    totalOutput = 0;
    pendingStart = 0;
    pendingFrames = 0;
}

bool ALSampleRateConverter::designFilter(double cutoff) noexcept {
    const std::int32_t n = taps;
    const std::int32_t m = n * kSrcL;
    try {
        std::vector<double> h(static_cast<std::size_t>(m) + 1);
        std::vector<float> table(static_cast<std::size_t>(kSrcL + 1) * n);
        std::vector<float> delta(table.size());

        const double w = 2.0 * std::numbers::pi * cutoff / kSrcL;
        const double i0Beta = srcBesselI0(kKaiserBeta);
        h[0] = 1.0;
        for (std::int32_t k = 1; k <= m; ++k) {
            const double x = k * w;
            const double r = static_cast<double>(k) / m;
            h[k] = std::sin(x) / x * srcBesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta;
        }
        // Unity gain at phase 0.
        double sum = 0.0;
        for (std::int32_t k = 1; k <= n; ++k)
            sum += h[static_cast<std::size_t>(k) * kSrcL];
        const double scale = 1.0 / (h[0] + 2.0 * sum);
        for (double& v : h)
            v *= scale;

        // Polyphase order: row r holds the entries r, r + L, r + 2L, ... so that the taps
        // of one output are read in sequence. Row L exists for the right-hand side at
        // phase 0; its last entry is h[M], whose delta runs to 0.
        for (std::int32_t r = 0; r <= kSrcL; ++r) {
            for (std::int32_t k = 0; k < n; ++k) {
                const std::int64_t index = r + static_cast<std::int64_t>(k) * kSrcL;
                if (index > m) continue;
                const double next = index < m ? h[index + 1] : 0.0;
                table[static_cast<std::size_t>(r) * n + k] = static_cast<float>(h[index]);
                delta[static_cast<std::size_t>(r) * n + k] = static_cast<float>(next - h[index]);
            }
        }
        filterTable.swap(table);
        deltaTable.swap(delta);
    } catch (...) {
        return false;
    }
    designedRatio = ratio;
    return true;
}

bool ALSampleRateConverter::makeHistories(std::int32_t newBlockCapacity,
                                          bool keepContext) noexcept {
    const std::int64_t stride = static_cast<std::int64_t>(newBlockCapacity) + 3 * taps + 1;
    if (stride > kSrcMostFrames) return false;
    try {
        std::vector<float> made(
            static_cast<std::size_t>(channels) * static_cast<std::size_t>(stride), 0.0f);
        if (keepContext && retained > 0) {
            for (std::int32_t c = 0; c < channels; ++c) {
                std::memcpy(made.data() + c * stride,
                            histories.data() + static_cast<std::int64_t>(c) * historyStride,
                            sizeof(float) * static_cast<std::size_t>(retained));
            }
        } else {
            retained = 0;
        }
        histories.swap(made);
    } catch (...) {
        return false;
    }
    historyStride = static_cast<std::int32_t>(stride);
    blockCapacity = newBlockCapacity;
    return true;
}

bool ALSampleRateConverter::reserveSurplus(std::int64_t frames) noexcept {
    if (frames <= 0) return true;
    const auto perFrame = static_cast<std::int64_t>(channels);
    std::int64_t tail = static_cast<std::int64_t>(pendingStart) + pendingFrames;
    const auto fits = [&] {
        return (tail + frames) * perFrame <= static_cast<std::int64_t>(surplus.size());
    };
    if (fits()) return true;
    if (pendingStart > 0) {
        std::memmove(surplus.data(), surplus.data() + pendingStart * perFrame,
                     sizeof(float) * static_cast<std::size_t>(pendingFrames * perFrame));
        pendingStart = 0;
        tail = pendingFrames;
        if (fits()) return true;
    }
    if (tail + frames > kSrcMostFrames) return false;
    try {
        surplus.resize(static_cast<std::size_t>((tail + frames) * perFrame));
    } catch (...) {
        return false;
    }
    return true;
}

std::int64_t ALSampleRateConverter::linearBound(std::int32_t frames) const noexcept {
    if (frames <= 0 || ratio == 0.0) return 0;
    const double next = linearStarted
                            ? linearOrigin + static_cast<double>(linearCount) * linearRatio
                            : (ratio < 1.0 ? 0.0 : 1.0);
    const double lastPosition = static_cast<double>(linearInput + frames - 1);
    if (!(next < lastPosition)) return 0;
    return srcClampCount(std::floor((lastPosition - next) / ratio)) + 2;
}

std::int64_t ALSampleRateConverter::sincBound(std::int32_t frames, bool last) const noexcept {
    if ((frames <= 0 && !last) || ratio == 0.0 || phaseStep <= 0.0) return 0;
    const std::int64_t n = taps;
    const std::int64_t context = firstBlock ? n : retained;
    const std::int64_t end = context + frames + (last ? n : 0);
    // Outputs lie at cursor positions n, n + step / L, ... while the cursor has n samples
    // ahead of it.
    const double room = static_cast<double>(end - 2 * n) * kSrcL - phase;
    if (!(room > 0.0)) return 0;
    return srcClampCount(std::floor(room / phaseStep)) + 2;
}

std::int64_t ALSampleRateConverter::getNextMaxOutputFrames(std::int32_t frames,
                                                           bool last) const noexcept {
    if (frames < 0) return pendingFrames;
    std::int64_t most = linearBound(frames);
    if (isSinc()) most = std::max(most, sincBound(frames, last));
    return pendingFrames + most;
}

std::int64_t ALSampleRateConverter::getMaxOutputFrames(std::int64_t frames, double fromRate,
                                                       double toRate,
                                                       std::int32_t forQuality) noexcept {
    if (frames < 0 || !(fromRate > 0.0) || !(toRate > 0.0) || !std::isfinite(fromRate) ||
        !std::isfinite(toRate))
        return 0;
    const double scale = toRate / fromRate;
    const double n = static_cast<double>(frames);
    const double estimate = forQuality <= 0 ? (n + 10.0) * scale : (n + 64.0) * scale + 20.0;
    // One call delivers up to n x scale + 1 linear frames (one more for rounding); the
    // estimate alone falls short of that when the rate drops by more than a factor of 5.
    const double least = n * scale + 3.0;
    return srcClampCount(std::max(estimate, least));
}

std::int64_t ALSampleRateConverter::getInputFrames(std::int64_t frames, double fromRate,
                                                   double toRate) noexcept {
    if (frames < 0 || !(fromRate > 0.0) || !(toRate > 0.0) || !std::isfinite(fromRate) ||
        !std::isfinite(toRate))
        return 0;
    return srcClampCount(fromRate / toRate * static_cast<double>(frames));
}

template <typename T>
std::int32_t ALSampleRateConverter::deliverPending(T* output, std::int32_t room) noexcept {
    const std::int32_t count = std::min(pendingFrames, room);
    if (count <= 0) return 0;
    const float* from = surplus.data() + static_cast<std::int64_t>(pendingStart) * channels;
    const std::int64_t samples = static_cast<std::int64_t>(count) * channels;
    for (std::int64_t s = 0; s < samples; ++s)
        output[s] = SrcSample<T>::fromPending(from[s]);
    pendingStart += count;
    pendingFrames -= count;
    if (pendingFrames == 0) pendingStart = 0;
    return count;
}

template <typename T>
void ALSampleRateConverter::fillSinc(const T* input, std::int32_t frames, bool last) noexcept {
    const std::int32_t n = taps;
    totalInput += frames;
    std::int32_t start = retained;
    for (std::int32_t c = 0; c < channels; ++c) {
        float* h = histories.data() + static_cast<std::int64_t>(c) * historyStride;
        if (firstBlock) {
            // Primed with the first sample, so the first output belongs to it.
            const float first = frames > 0 ? static_cast<float>(input[c]) : 0.0f;
            std::fill(h, h + n, first);
            start = n;
        }
        for (std::int32_t i = 0; i < frames; ++i)
            h[start + i] = static_cast<float>(input[static_cast<std::int64_t>(i) * channels + c]);
        if (last) {
            // The newest sample held; an empty last block must end the stream the way the
            // same input ending in a longer block would. Zeros only without any input.
            float final = 0.0f;
            if (frames > 0)
                final =
                    static_cast<float>(input[static_cast<std::int64_t>(frames - 1) * channels + c]);
            else if (start > 0)
                final = h[start - 1];
            std::fill(h + start + frames, h + start + frames + n, final);
        }
    }
    firstBlock = false;
    historyEnd = start + frames + (last ? n : 0);
}

template <typename T>
void ALSampleRateConverter::runSinc(SrcOutputSink<T>& sink) noexcept {
    const std::int32_t n = taps;
    const std::int32_t end = historyEnd;
    std::int32_t cursor = n;
    float* w = weights.data();

    // Whole input samples still carried in the phase.
    while (phase >= kSrcL && cursor + n < end) {
        phase -= kSrcL;
        ++cursor;
    }
    while (cursor + n < end) {
        const auto whole = static_cast<std::int32_t>(phase);
        const auto fraction = static_cast<float>(phase - whole);
        const double mirrored = kSrcL - phase;
        const auto mirroredWhole = static_cast<std::int32_t>(mirrored);
        const auto mirroredFraction = static_cast<float>(mirrored - mirroredWhole);
        // w[m] weighs history sample cursor - n + 1 + m: the left side (cursor, cursor - 1,
        // ...) reversed into the first half, the right side (cursor + 1, ...) after it.
        const float* left = filterTable.data() + static_cast<std::int64_t>(whole) * n;
        const float* leftDelta = deltaTable.data() + static_cast<std::int64_t>(whole) * n;
        const float* right = filterTable.data() + static_cast<std::int64_t>(mirroredWhole) * n;
        const float* rightDelta = deltaTable.data() + static_cast<std::int64_t>(mirroredWhole) * n;
        for (std::int32_t k = 0; k < n; ++k) {
            w[n - 1 - k] = left[k] + fraction * leftDelta[k];
            w[n + k] = right[k] + mirroredFraction * rightDelta[k];
        }
        for (std::int32_t c = 0; c < channels; ++c) {
            const float* h = histories.data() + static_cast<std::int64_t>(c) * historyStride;
            frame[c] = srcDot(w, h + cursor - n + 1, 2 * n);
        }
        sink.template put<true>(frame.data());

        phase += phaseStep;
        bool ended = false;
        while (phase >= kSrcL) {
            if (cursor + n >= end) {
                ended = true;  // the surplus phase stays for the next block
                break;
            }
            phase -= kSrcL;
            ++cursor;
        }
        if (ended) break;
    }

    // Keep the context around the cursor: n samples behind it and all ahead of it (n,
    // unless the stream so far is shorter than the filter).
    const std::int32_t from = cursor - n;
    retained = end - from;
    for (std::int32_t c = 0; c < channels; ++c) {
        float* h = histories.data() + static_cast<std::int64_t>(c) * historyStride;
        std::memmove(h, h + from, sizeof(float) * static_cast<std::size_t>(retained));
    }
}

template <typename T>
void ALSampleRateConverter::runLinear(const T* input, std::int32_t frames,
                                      SrcOutputSink<T>& sink) noexcept {
    if (frames <= 0) return;
    if (!linearStarted) {
        linearOrigin = ratio < 1.0 ? 0.0 : 1.0;
        linearRatio = ratio;
        linearCount = 0;
        linearStarted = true;
    }
    if (ratio != linearRatio) {
        // Continue from the next position at the new step.
        linearOrigin += static_cast<double>(linearCount) * linearRatio;
        linearCount = 0;
        linearRatio = ratio;
    }
    const std::int64_t start = linearInput;
    const auto lastPosition = static_cast<double>(start + frames - 1);
    for (;;) {
        const double position = linearOrigin + static_cast<double>(linearCount) * linearRatio;
        if (!(position < lastPosition)) break;
        const double whole = std::floor(position);
        const auto fraction = static_cast<float>(position - whole);
        // -1 is the previous block's last frame.
        const std::int64_t index =
            std::max<std::int64_t>(static_cast<std::int64_t>(whole) - start, -1);
        const T* next = input + (index + 1) * channels;
        for (std::int32_t c = 0; c < channels; ++c) {
            const float a =
                index < 0 ? lastFrame[c] : static_cast<float>(input[index * channels + c]);
            const auto b = static_cast<float>(next[c]);
            frame[c] = (1.0f - fraction) * a + fraction * b;
        }
        sink.template put<false>(frame.data());
        ++linearCount;
    }
    const T* final = input + static_cast<std::int64_t>(frames - 1) * channels;
    for (std::int32_t c = 0; c < channels; ++c)
        lastFrame[c] = static_cast<float>(final[c]);
    linearInput += frames;
}

template <typename T>
std::int32_t ALSampleRateConverter::convertBlock(const T* input, T* output, std::int32_t frames,
                                                 std::int32_t channelCount, bool last,
                                                 std::int32_t outputCapacity,
                                                 bool linearOnly) noexcept {
    if (ratio == 0.0 || channelCount < 1 || channelCount != channels) return 0;
    if (frames < 0 || outputCapacity < 0) return 0;
    if ((frames > 0 && !input) || (outputCapacity > 0 && !output)) return 0;
    const bool sinc = isSinc() && !linearOnly;
    if (!sinc) last = false;  // linear interpolation has nothing to flush
    const bool noInput = frames == 0 && !last;

    if (sinc && frames > blockCapacity) {
        const std::int64_t grown = static_cast<std::int64_t>(frames) + 1024;
        if (grown > kSrcMostFrames || !makeHistories(static_cast<std::int32_t>(grown), true))
            return 0;
    }

    // Linear interpolation reads its input while it writes; when the two overlap every
    // frame is computed into the surplus store first and delivered from there.
    const std::size_t frameBytes = sizeof(T) * static_cast<std::size_t>(channels);
    const bool computeFirst =
        !sinc && !noInput && outputCapacity > 0 &&
        srcOverlaps(input, frameBytes * static_cast<std::size_t>(frames), output,
                    frameBytes * static_cast<std::size_t>(outputCapacity));
    const std::int64_t most = noInput ? 0 : (sinc ? sincBound(frames, last) : linearBound(frames));
    const std::int64_t directRoom =
        computeFirst || pendingFrames >= outputCapacity ? 0 : outputCapacity - pendingFrames;
    if (!reserveSurplus(most - directRoom)) return 0;

    const std::int64_t outputBefore = totalOutput;
    const auto run = [&](SrcOutputSink<T>& sink) {
        if (noInput) return;
        if (sinc) {
            runSinc(sink);
        } else {
            totalInput += frames;
            runLinear(input, frames, sink);
        }
        const std::int64_t produced = sink.produced();
        totalOutput += produced;
        if (last) {
            // The flush overshoots; the stream ends at its exact length.
            const auto expected = static_cast<std::int64_t>(destinationRate / sourceRate *
                                                            static_cast<double>(totalInput));
            if (expected < totalOutput)
                sink.cut(produced - std::max<std::int64_t>(expected - outputBefore, 0));
        }
        pendingFrames += static_cast<std::int32_t>(sink.getSpilled());
    };
    const auto tail = [&] {
        return surplus.data() +
               (static_cast<std::int64_t>(pendingStart) + pendingFrames) * channels;
    };
    const auto tailRoom = [&] {
        const std::int64_t size =
            channels > 0 ? static_cast<std::int64_t>(surplus.size()) / channels : 0;
        return size - pendingStart - pendingFrames;
    };

    if (computeFirst) {
        SrcOutputSink<T> sink(nullptr, 0, tail(), tailRoom(), channels);
        run(sink);
        return deliverPending(output, outputCapacity);
    }
    // The block goes into the history before anything is written, so a sinc output may
    // overlap its input.
    if (sinc && !noInput) fillSinc(input, frames, last);
    const std::int32_t delivered = deliverPending(output, outputCapacity);
    const std::int32_t room = pendingFrames > 0 ? 0 : outputCapacity - delivered;
    SrcOutputSink<T> sink(output + static_cast<std::int64_t>(delivered) * channels, room, tail(),
                          tailRoom(), channels);
    run(sink);
    return delivered + sink.getWritten();
}

std::int32_t ALSampleRateConverter::convertFloat(const float* input, float* output,
                                                 std::int32_t frames, std::int32_t channelCount,
                                                 bool last, std::int32_t outputCapacity) noexcept {
    return convertBlock(input, output, frames, channelCount, last, outputCapacity, false);
}

std::int32_t ALSampleRateConverter::convert16(const std::int16_t* input, std::int16_t* output,
                                              std::int32_t frames, std::int32_t channelCount,
                                              bool last, std::int32_t outputCapacity) noexcept {
    if (!isSinc() && channelCount > 2) return 0;
    return convertBlock(input, output, frames, channelCount, last, outputCapacity, false);
}

std::int32_t ALSampleRateConverter::convert8(const std::uint8_t* input, std::uint8_t* output,
                                             std::int32_t frames, std::int32_t channelCount,
                                             std::int32_t outputCapacity) noexcept {
    if (channelCount > 2) return 0;
    return convertBlock(input, output, frames, channelCount, false, outputCapacity, true);
}
