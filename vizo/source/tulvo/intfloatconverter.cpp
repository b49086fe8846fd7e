#include "vizo/source/tulvo/intfloatconverter.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

using Byte = unsigned char;

// --- byte access (sources and destinations need no alignment) -------------------------

inline std::uint32_t ifcLoad32(const Byte* p, bool bigEndian) noexcept {
    if (bigEndian) {
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    }
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[1]} << 8) | std::uint32_t{p[0]};
}

inline void ifcStore32(Byte* p, std::uint32_t value, bool bigEndian) noexcept {
    if (bigEndian) {
        p[0] = static_cast<Byte>(value >> 24);
        p[1] = static_cast<Byte>(value >> 16);
        p[2] = static_cast<Byte>(value >> 8);
        p[3] = static_cast<Byte>(value);
    } else {
        p[0] = static_cast<Byte>(value);
        p[1] = static_cast<Byte>(value >> 8);
        p[2] = static_cast<Byte>(value >> 16);
        p[3] = static_cast<Byte>(value >> 24);
    }
}

inline float ifcBitsToFloat(std::uint32_t bits) noexcept {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline std::uint32_t ifcFloatToBits(float value) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The unused-bit count is a shift: keep it where a shift is defined.
inline std::int32_t ifcUnusedBits(std::int32_t unusedBits) noexcept {
    return unusedBits < 0 ? 0 : (unusedBits > 31 ? 31 : unusedBits);
}

// --- reading -------------------------------------------------------------------------

enum class IfcSource { Int8, UInt8, Int16, Int24, Int32, Float };

template <IfcSource kind>
constexpr std::ptrdiff_t ifcSourceBytes() noexcept {
    switch (kind) {
    case IfcSource::Int8:
    case IfcSource::UInt8: return 1;
    case IfcSource::Int16: return 2;
    case IfcSource::Int24: return 3;
    case IfcSource::Int32:
    case IfcSource::Float: return 4;
    }
    return 1;
}

// 1 / full scale, exact (powers of two).
template <IfcSource kind>
constexpr float ifcSourceInverseScale() noexcept {
    switch (kind) {
    case IfcSource::Int8:
    case IfcSource::UInt8: return 1.0f / 128.0f;
    case IfcSource::Int16: return 1.0f / 32768.0f;
    case IfcSource::Int24: return 1.0f / 8388608.0f;
    case IfcSource::Int32: return 1.0f / 2147483648.0f;
    case IfcSource::Float: return 1.0f;
    }
    return 1.0f;
}

// One sample of an integer format as an exact integer (32-bit: shifted, bits lost).
template <IfcSource kind, bool bigEndian>
inline std::int32_t ifcDecode(const Byte* p, std::int32_t unusedBits) noexcept {
    if constexpr (kind == IfcSource::Int8) {
        return static_cast<std::int8_t>(p[0]);
    } else if constexpr (kind == IfcSource::UInt8) {
        return std::int32_t{p[0]} - 128;
    } else if constexpr (kind == IfcSource::Int16) {
        const Byte high = bigEndian ? p[0] : p[1];
        const Byte low = bigEndian ? p[1] : p[0];
        return static_cast<std::int16_t>(static_cast<std::uint16_t>((high << 8) | low));
    } else if constexpr (kind == IfcSource::Int24) {
        const Byte high = bigEndian ? p[0] : p[2];
        const Byte low = bigEndian ? p[2] : p[0];
        return std::int32_t{static_cast<std::int8_t>(high)} * 65536 + std::int32_t{p[1]} * 256 +
               std::int32_t{low};
    } else {
        return static_cast<std::int32_t>(ifcLoad32(p, bigEndian) << unusedBits);
    }
}

// One sample times the factor, rounded once to single precision.
template <IfcSource kind, bool bigEndian>
inline float ifcReadOne(const Byte* p, float factor, std::int32_t unusedBits) noexcept {
    // 8 to 24 bits are exact in a float; a 32-bit value is rounded to float first.
    return static_cast<float>(ifcDecode<kind, bigEndian>(p, unusedBits)) * factor;
}

template <IfcSource kind, bool bigEndian>
void ifcReadMono(const void* src, float* dst, std::int32_t count, float gain,
                 std::int32_t unusedBits) noexcept {
    if (count <= 0 || src == nullptr || dst == nullptr) return;
    const auto* in = static_cast<const Byte*>(src);
    constexpr std::ptrdiff_t bytes = ifcSourceBytes<kind>();
    const std::int32_t shift = ifcUnusedBits(unusedBits);
    const float factor = gain * ifcSourceInverseScale<kind>();
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = ifcReadOne<kind, bigEndian>(in + i * bytes, factor, shift);
}

template <IfcSource kind, bool bigEndian>
void ifcReadStereo(const void* src, float* dstLeft, float* dstRight, std::int32_t count,
                   float gainLeft, float gainRight, std::int32_t unusedBits) noexcept {
    if (count <= 0 || src == nullptr || dstLeft == nullptr || dstRight == nullptr) return;
    const auto* in = static_cast<const Byte*>(src);
    constexpr std::ptrdiff_t bytes = ifcSourceBytes<kind>();
    const std::int32_t shift = ifcUnusedBits(unusedBits);
    const float factorLeft = gainLeft * ifcSourceInverseScale<kind>();
    const float factorRight = gainRight * ifcSourceInverseScale<kind>();
    for (std::int32_t i = 0; i < count; ++i) {
        const Byte* frame = in + i * (2 * bytes);
        dstLeft[i] = ifcReadOne<kind, bigEndian>(frame, factorLeft, shift);
        dstRight[i] = ifcReadOne<kind, bigEndian>(frame + bytes, factorRight, shift);
    }
}

// Float data: at gain exactly 1 the bits pass unchanged (not-a-number patterns included).
inline void ifcReadFloat(const Byte* p, float* dst, bool bigEndian, bool unity,
                         float gain) noexcept {
    const std::uint32_t bits = ifcLoad32(p, bigEndian);
    if (unity) std::memcpy(dst, &bits, sizeof bits);
    else *dst = ifcBitsToFloat(bits) * gain;
}

void ifcReadFloatMono(const void* src, float* dst, std::int32_t count, float gain,
                      bool bigEndian) noexcept {
    if (count <= 0 || src == nullptr || dst == nullptr) return;
    const auto* in = static_cast<const Byte*>(src);
    const bool unity = gain == 1.0f;
    if (unity && !bigEndian) {
        std::memmove(dst, in, static_cast<std::size_t>(count) * sizeof(float));
        return;
    }
    for (std::int32_t i = 0; i < count; ++i)
        ifcReadFloat(in + std::ptrdiff_t{i} * 4, dst + i, bigEndian, unity, gain);
}

void ifcReadFloatStereo(const void* src, float* dstLeft, float* dstRight, std::int32_t count,
                        float gainLeft, float gainRight, bool bigEndian) noexcept {
    if (count <= 0 || src == nullptr || dstLeft == nullptr || dstRight == nullptr) return;
    const auto* in = static_cast<const Byte*>(src);
    const bool unity = gainLeft == 1.0f && gainRight == 1.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        ifcReadFloat(in + std::ptrdiff_t{i} * 8, dstLeft + i, bigEndian, unity, gainLeft);
        ifcReadFloat(in + std::ptrdiff_t{i} * 8 + 4, dstRight + i, bigEndian, unity, gainRight);
    }
}

// --- writing -------------------------------------------------------------------------

enum class IfcTarget { FloatClip, Float, Int8, UInt8, Int16, Int24, Int32 };

// Half away from zero, exact for every float v inside the 32-bit range: in double, v + 0.5
// is exact, where in single precision it would tie to even above 2^23 (2^23 + 1 would
// become 2^23 + 2).
inline std::int64_t ifcRoundHalfAway(float v) noexcept {
    const double wide = static_cast<double>(v);
    return static_cast<std::int64_t>(wide >= 0.0 ? wide + 0.5 : wide - 0.5);
}

// Limits, rounds and stores one scaled value v of one destination format.
template <IfcTarget kind, bool bigEndian>
struct IfcWriter {
    static constexpr bool isFloat = kind == IfcTarget::FloatClip || kind == IfcTarget::Float;
    static constexpr bool isUnsigned = kind == IfcTarget::UInt8;
    static constexpr std::ptrdiff_t bytes = kind == IfcTarget::Int8 || kind == IfcTarget::UInt8
                                                ? 1
                                                : (kind == IfcTarget::Int16
                                                       ? 2
                                                       : (kind == IfcTarget::Int24 ? 3 : 4));

    // Full scale K; 32-bit: 2^(31 - unusedBits).
    float scale = 1.0f;
    std::int32_t shift = 0;
    std::int32_t max32 = 0x7FFFFFFF;
    std::int32_t min32 = -2147483647 - 1;

    explicit IfcWriter(std::int32_t unusedBits = 0) noexcept {
        if constexpr (kind == IfcTarget::Int8 || kind == IfcTarget::UInt8) {
            scale = 128.0f;
        } else if constexpr (kind == IfcTarget::Int16) {
            scale = 32768.0f;
        } else if constexpr (kind == IfcTarget::Int24) {
            scale = 2147483648.0f;
        } else if constexpr (kind == IfcTarget::Int32) {
            shift = ifcUnusedBits(unusedBits);
            scale = static_cast<float>(std::uint32_t{1} << (31 - shift));
            max32 = 0x7FFFFFFF >> shift;
            min32 = (-2147483647 - 1) >> shift;
        }
    }

    void put(Byte* p, float v) const noexcept {
        if constexpr (kind == IfcTarget::FloatClip) {
            const float limited = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
            ifcStore32(p, ifcFloatToBits(limited), bigEndian);
        } else if constexpr (kind == IfcTarget::Float) {
            ifcStore32(p, ifcFloatToBits(v), bigEndian);
        } else if constexpr (kind == IfcTarget::Int8) {
            std::int32_t s = 0;
            if (v >= 127.0f) s = 127;
            else if (v < -128.0f) s = -128;
            else if (!std::isnan(v)) s = static_cast<std::int32_t>(v);
            p[0] = static_cast<Byte>(s);
        } else if constexpr (kind == IfcTarget::UInt8) {
            std::int32_t s = 128;
            if (v >= 255.0f) s = 255;
            else if (v < 0.0f) s = 0;
            else if (!std::isnan(v)) s = static_cast<std::int32_t>(v);
            p[0] = static_cast<Byte>(s);
        } else if constexpr (kind == IfcTarget::Int16) {
            std::int32_t s = 0;
            if (v >= 32767.0f) s = 32767;
            else if (v < -32768.0f) s = -32768;
            else if (!std::isnan(v)) s = static_cast<std::int32_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
            const auto bits = static_cast<std::uint16_t>(s);
            p[bigEndian ? 0 : 1] = static_cast<Byte>(bits >> 8);
            p[bigEndian ? 1 : 0] = static_cast<Byte>(bits);
        } else if constexpr (kind == IfcTarget::Int24) {
            std::int32_t s = 0;
            if (v >= 2147483392.0f) {
                s = 0x7FFFFF;
            } else if (v < -2147483648.0f) {
                s = -8388608;
            } else if (!std::isnan(v)) {
                // Rounded at 32-bit resolution, then the low byte dropped (floors at 24 bits).
                s = static_cast<std::int32_t>(ifcRoundHalfAway(v)) >> 8;
            }
            const auto bits = static_cast<std::uint32_t>(s);
            p[bigEndian ? 0 : 2] = static_cast<Byte>(bits >> 16);
            p[1] = static_cast<Byte>(bits >> 8);
            p[bigEndian ? 2 : 0] = static_cast<Byte>(bits);
        } else {
            std::int32_t s = 0;
            if (v >= scale) {
                s = max32;
            } else if (v < -scale) {
                s = min32;
            } else if (!std::isnan(v)) {
                // Just below full scale, rounding can reach the value one past the top of a
                // narrowed sample (unusedBits 8 and more), which would read back as -1.0.
                const std::int64_t r = ifcRoundHalfAway(v);
                s = static_cast<std::int32_t>(r > max32 ? max32 : (r < min32 ? min32 : r));
            }
            ifcStore32(p, static_cast<std::uint32_t>(s), bigEndian);
        }
    }
};

// The peak carried in and out in the caller's units (1.0 full scale).
template <class Writer>
inline float ifcPeakIn(const Writer& writer, float peak) noexcept {
    if constexpr (Writer::isUnsigned) return (peak + 1.0f) * 128.0f;
    else if constexpr (Writer::isFloat) return peak;
    else return peak * writer.scale;
}

template <class Writer>
inline float ifcPeakOut(const Writer& writer, float measured) noexcept {
    if constexpr (Writer::isUnsigned) return measured / 128.0f - 1.0f;
    else if constexpr (Writer::isFloat) return measured;
    else return measured / writer.scale;
}

// A ramp reaching endGain at the last of count samples, in the destination's units.
struct IfcRamp {
    float gain;
    float step;
};

template <class Writer>
inline IfcRamp ifcRamp(const Writer& writer, std::int32_t count, float endGain,
                       float step) noexcept {
    const float start = endGain - static_cast<float>(count) * step;
    if constexpr (Writer::isFloat) return {start, step};
    else return {start * writer.scale, step * writer.scale};
}

inline void ifcClear(float* buffer, std::int32_t count) noexcept {
    std::memset(buffer, 0, static_cast<std::size_t>(count) * sizeof(float));
}

inline void ifcRaisePeak(float& peak, float v) noexcept {
    const float magnitude = std::fabs(v);
    if (magnitude > peak) peak = magnitude;
}

template <class Writer>
float ifcWriteMono(float* src, void* dst, std::int32_t count, float endGain, float step,
                   float peak, bool clear, std::int32_t unusedBits = 0) noexcept {
    const Writer writer(unusedBits);
    IfcRamp ramp = ifcRamp(writer, count, endGain, step);
    float measured = ifcPeakIn(writer, peak);
    if (count > 0 && src != nullptr && dst != nullptr) {
        auto* out = static_cast<Byte*>(dst);
        for (std::int32_t i = 0; i < count; ++i) {
            ramp.gain += ramp.step;
            const float x = src[i];
            const float v = Writer::isUnsigned ? (x + 1.0f) * ramp.gain : ramp.gain * x;
            writer.put(out + i * Writer::bytes, v);
            ifcRaisePeak(measured, v);
        }
        if (clear) ifcClear(src, count);
    }
    return ifcPeakOut(writer, measured);
}

// Two sources summed; the same bytes go to dst1 and, unless the call has one target, dst2.
template <class Writer, bool oneTarget = false>
float ifcWriteDual(float* src1, float* src2, void* dst1, void* dst2, std::int32_t count,
                   float endGain1, float endGain2, float step1, float step2, float peak,
                   bool clear, std::int32_t unusedBits = 0) noexcept {
    const Writer writer(unusedBits);
    IfcRamp ramp1 = ifcRamp(writer, count, endGain1, step1);
    IfcRamp ramp2 = ifcRamp(writer, count, endGain2, step2);
    float measured = ifcPeakIn(writer, peak);
    if (count > 0 && src1 != nullptr && src2 != nullptr && dst1 != nullptr &&
        (oneTarget || dst2 != nullptr)) {
        auto* out1 = static_cast<Byte*>(dst1);
        auto* out2 = static_cast<Byte*>(dst2);
        for (std::int32_t i = 0; i < count; ++i) {
            ramp1.gain += ramp1.step;
            ramp2.gain += ramp2.step;
            float v = ramp1.gain * src1[i] + ramp2.gain * src2[i];
            if constexpr (Writer::isUnsigned) v += 128.0f;
            Byte sample[4];
            writer.put(sample, v);
            std::memcpy(out1 + i * Writer::bytes, sample, Writer::bytes);
            if constexpr (!oneTarget) std::memcpy(out2 + i * Writer::bytes, sample, Writer::bytes);
            ifcRaisePeak(measured, v);
        }
        if (clear) {
            ifcClear(src1, count);
            ifcClear(src2, count);
        }
    }
    return ifcPeakOut(writer, measured);
}

template <class Writer>
void ifcWritePair(float* srcLeft, float* srcRight, void* dst, std::int32_t count,
                  float endGainLeft, float endGainRight, float stepLeft, float stepRight,
                  float* peakLeft, float* peakRight, bool clear) noexcept {
    const Writer writer;
    IfcRamp rampLeft = ifcRamp(writer, count, endGainLeft, stepLeft);
    IfcRamp rampRight = ifcRamp(writer, count, endGainRight, stepRight);
    float measuredLeft = peakLeft != nullptr ? ifcPeakIn(writer, *peakLeft) : 0.0f;
    float measuredRight = peakRight != nullptr ? ifcPeakIn(writer, *peakRight) : 0.0f;
    if (count > 0 && srcLeft != nullptr && srcRight != nullptr && dst != nullptr) {
        auto* out = static_cast<Byte*>(dst);
        for (std::int32_t i = 0; i < count; ++i) {
            rampLeft.gain += rampLeft.step;
            rampRight.gain += rampRight.step;
            const float left = srcLeft[i];
            const float right = srcRight[i];
            const float vLeft =
                Writer::isUnsigned ? (left + 1.0f) * rampLeft.gain : rampLeft.gain * left;
            const float vRight =
                Writer::isUnsigned ? (right + 1.0f) * rampRight.gain : rampRight.gain * right;
            writer.put(out + i * (2 * Writer::bytes), vLeft);
            writer.put(out + i * (2 * Writer::bytes) + Writer::bytes, vRight);
            ifcRaisePeak(measuredLeft, vLeft);
            ifcRaisePeak(measuredRight, vRight);
        }
        if (clear) {
            ifcClear(srcLeft, count);
            ifcClear(srcRight, count);
        }
    }
    if (peakLeft != nullptr) *peakLeft = ifcPeakOut(writer, measuredLeft);
    if (peakRight != nullptr) *peakRight = ifcPeakOut(writer, measuredRight);
}

using IfcFloatClipLE = IfcWriter<IfcTarget::FloatClip, false>;
using IfcFloatClipBE = IfcWriter<IfcTarget::FloatClip, true>;
using IfcFloatLE = IfcWriter<IfcTarget::Float, false>;
using IfcFloatBE = IfcWriter<IfcTarget::Float, true>;
using IfcInt8 = IfcWriter<IfcTarget::Int8, false>;
using IfcUInt8 = IfcWriter<IfcTarget::UInt8, false>;
using IfcInt16LE = IfcWriter<IfcTarget::Int16, false>;
using IfcInt16BE = IfcWriter<IfcTarget::Int16, true>;
using IfcInt24LE = IfcWriter<IfcTarget::Int24, false>;
using IfcInt24BE = IfcWriter<IfcTarget::Int24, true>;
using IfcInt32LE = IfcWriter<IfcTarget::Int32, false>;
using IfcInt32BE = IfcWriter<IfcTarget::Int32, true>;

constinit IntFloatConverterGeneric gTulvoIntFloatConverter;

}  // namespace

IntFloatConverter& getIntFloatConverter() noexcept { return gTulvoIntFloatConverter; }

void IntFloatConverterGeneric::release() noexcept { delete this; }

std::int32_t IntFloatConverterGeneric::getDescriptionId() noexcept { return 0; }

std::int32_t IntFloatConverterGeneric::getReservedValue() noexcept { return 0; }

// --- reading into float ----------------------------------------------------------------

void IntFloatConverterGeneric::int8ToFloat(const void* src, float* dst, std::int32_t count,
                                           float gain) noexcept {
    ifcReadMono<IfcSource::Int8, false>(src, dst, count, gain, 0);
}

void IntFloatConverterGeneric::int8StereoToFloat(const void* src, float* dstLeft,
                                                 float* dstRight, std::int32_t count,
                                                 float gainLeft, float gainRight) noexcept {
    ifcReadStereo<IfcSource::Int8, false>(src, dstLeft, dstRight, count, gainLeft, gainRight, 0);
}

void IntFloatConverterGeneric::uint8ToFloat(const void* src, float* dst, std::int32_t count,
                                            float gain) noexcept {
    ifcReadMono<IfcSource::UInt8, false>(src, dst, count, gain, 0);
}

void IntFloatConverterGeneric::uint8StereoToFloat(const void* src, float* dstLeft,
                                                  float* dstRight, std::int32_t count,
                                                  float gainLeft, float gainRight) noexcept {
    ifcReadStereo<IfcSource::UInt8, false>(src, dstLeft, dstRight, count, gainLeft, gainRight,
                                           0);
}

void IntFloatConverterGeneric::int16ToFloat(const void* src, float* dst, std::int32_t count,
                                            float gain) noexcept {
    ifcReadMono<IfcSource::Int16, false>(src, dst, count, gain, 0);
}

void IntFloatConverterGeneric::int16StereoToFloat(const void* src, float* dstLeft,
                                                  float* dstRight, std::int32_t count,
                                                  float gainLeft, float gainRight) noexcept {
    ifcReadStereo<IfcSource::Int16, false>(src, dstLeft, dstRight, count, gainLeft, gainRight,
                                           0);
}

void IntFloatConverterGeneric::int16BEToFloat(const void* src, float* dst, std::int32_t count,
                                              float gain) noexcept {
    ifcReadMono<IfcSource::Int16, true>(src, dst, count, gain, 0);
}

void IntFloatConverterGeneric::int16BEStereoToFloat(const void* src, float* dstLeft,
                                                    float* dstRight, std::int32_t count,
                                                    float gainLeft, float gainRight) noexcept {
    ifcReadStereo<IfcSource::Int16, true>(src, dstLeft, dstRight, count, gainLeft, gainRight, 0);
}

void IntFloatConverterGeneric::int24ToFloat(const void* src, float* dst, std::int32_t count,
                                            float gain) noexcept {
    ifcReadMono<IfcSource::Int24, false>(src, dst, count, gain, 0);
}

void IntFloatConverterGeneric::int24StereoToFloat(const void* src, float* dstLeft,
                                                  float* dstRight, std::int32_t count,
                                                  float gainLeft, float gainRight) noexcept {
    ifcReadStereo<IfcSource::Int24, false>(src, dstLeft, dstRight, count, gainLeft, gainRight,
                                           0);
}

void IntFloatConverterGeneric::int24BEToFloat(const void* src, float* dst, std::int32_t count,
                                              float gain) noexcept {
    ifcReadMono<IfcSource::Int24, true>(src, dst, count, gain, 0);
}

void IntFloatConverterGeneric::int24BEStereoToFloat(const void* src, float* dstLeft,
                                                    float* dstRight, std::int32_t count,
                                                    float gainLeft, float gainRight) noexcept {
    ifcReadStereo<IfcSource::Int24, true>(src, dstLeft, dstRight, count, gainLeft, gainRight, 0);
}

void IntFloatConverterGeneric::int32ToFloat(const void* src, float* dst, std::int32_t count,
                                            float gain, std::int32_t unusedBits) noexcept {
    ifcReadMono<IfcSource::Int32, false>(src, dst, count, gain, unusedBits);
}

void IntFloatConverterGeneric::int32StereoToFloat(const void* src, float* dstLeft,
                                                  float* dstRight, std::int32_t count,
                                                  float gainLeft, float gainRight,
                                                  std::int32_t unusedBits) noexcept {
    ifcReadStereo<IfcSource::Int32, false>(src, dstLeft, dstRight, count, gainLeft, gainRight,
                                           unusedBits);
}

void IntFloatConverterGeneric::int32BEToFloat(const void* src, float* dst, std::int32_t count,
                                              float gain, std::int32_t unusedBits) noexcept {
    ifcReadMono<IfcSource::Int32, true>(src, dst, count, gain, unusedBits);
}

void IntFloatConverterGeneric::int32BEStereoToFloat(const void* src, float* dstLeft,
                                                    float* dstRight, std::int32_t count,
                                                    float gainLeft, float gainRight,
                                                    std::int32_t unusedBits) noexcept {
    ifcReadStereo<IfcSource::Int32, true>(src, dstLeft, dstRight, count, gainLeft, gainRight,
                                          unusedBits);
}

void IntFloatConverterGeneric::floatToFloat(const void* src, float* dst, std::int32_t count,
                                            float gain) noexcept {
    ifcReadFloatMono(src, dst, count, gain, false);
}

void IntFloatConverterGeneric::floatStereoToFloat(const void* src, float* dstLeft,
                                                  float* dstRight, std::int32_t count,
                                                  float gainLeft, float gainRight) noexcept {
    ifcReadFloatStereo(src, dstLeft, dstRight, count, gainLeft, gainRight, false);
}

void IntFloatConverterGeneric::floatBEToFloat(const void* src, float* dst, std::int32_t count,
                                              float gain) noexcept {
    ifcReadFloatMono(src, dst, count, gain, true);
}

void IntFloatConverterGeneric::floatBEStereoToFloat(const void* src, float* dstLeft,
                                                    float* dstRight, std::int32_t count,
                                                    float gainLeft, float gainRight) noexcept {
    ifcReadFloatStereo(src, dstLeft, dstRight, count, gainLeft, gainRight, true);
}

// --- writing from float ----------------------------------------------------------------

float IntFloatConverterGeneric::floatToFloatClip(float* src, void* dst, std::int32_t count,
                                                 float endGain, float step, float peak,
                                                 bool clear) noexcept {
    return ifcWriteMono<IfcFloatClipLE>(src, dst, count, endGain, step, peak, clear);
}

float IntFloatConverterGeneric::floatToFloatBEClip(float* src, void* dst, std::int32_t count,
                                                   float endGain, float step, float peak,
                                                   bool clear) noexcept {
    return ifcWriteMono<IfcFloatClipBE>(src, dst, count, endGain, step, peak, clear);
}

float IntFloatConverterGeneric::floatMixToFloatDualClip(float* src1, float* src2, void* dst1,
                                                        void* dst2, std::int32_t count,
                                                        float endGain1, float endGain2,
                                                        float step1, float step2, float peak,
                                                        bool clear) noexcept {
    return ifcWriteDual<IfcFloatClipLE>(src1, src2, dst1, dst2, count, endGain1, endGain2,
                                        step1, step2, peak, clear);
}

float IntFloatConverterGeneric::floatMixToFloatBEDualClip(float* src1, float* src2, void* dst1,
                                                          void* dst2, std::int32_t count,
                                                          float endGain1, float endGain2,
                                                          float step1, float step2, float peak,
                                                          bool clear) noexcept {
    return ifcWriteDual<IfcFloatClipBE>(src1, src2, dst1, dst2, count, endGain1, endGain2,
                                        step1, step2, peak, clear);
}

float IntFloatConverterGeneric::floatToInt8(float* src, void* dst, std::int32_t count,
                                            float endGain, float step, float peak,
                                            bool clear) noexcept {
    return ifcWriteMono<IfcInt8>(src, dst, count, endGain, step, peak, clear);
}

float IntFloatConverterGeneric::floatMixToInt8Dual(float* src1, float* src2, void* dst1,
                                                   void* dst2, std::int32_t count,
                                                   float endGain1, float endGain2, float step1,
                                                   float step2, float peak,
                                                   bool clear) noexcept {
    return ifcWriteDual<IfcInt8>(src1, src2, dst1, dst2, count, endGain1, endGain2, step1,
                                 step2, peak, clear);
}

float IntFloatConverterGeneric::floatToUInt8(float* src, void* dst, std::int32_t count,
                                             float endGain, float step, float peak,
                                             bool clear) noexcept {
    return ifcWriteMono<IfcUInt8>(src, dst, count, endGain, step, peak, clear);
}

float IntFloatConverterGeneric::floatMixToUInt8Dual(float* src1, float* src2, void* dst1,
                                                    void* dst2, std::int32_t count,
                                                    float endGain1, float endGain2, float step1,
                                                    float step2, float peak,
                                                    bool clear) noexcept {
    return ifcWriteDual<IfcUInt8>(src1, src2, dst1, dst2, count, endGain1, endGain2, step1,
                                  step2, peak, clear);
}

float IntFloatConverterGeneric::floatToInt16(float* src, void* dst, std::int32_t count,
                                             float endGain, float step, float peak,
                                             bool clear) noexcept {
    return ifcWriteMono<IfcInt16LE>(src, dst, count, endGain, step, peak, clear);
}

float IntFloatConverterGeneric::floatToInt16BE(float* src, void* dst, std::int32_t count,
                                               float endGain, float step, float peak,
                                               bool clear) noexcept {
    return ifcWriteMono<IfcInt16BE>(src, dst, count, endGain, step, peak, clear);
}

float IntFloatConverterGeneric::floatMixToInt16Dual(float* src1, float* src2, void* dst1,
                                                    void* dst2, std::int32_t count,
                                                    float endGain1, float endGain2, float step1,
                                                    float step2, float peak,
                                                    bool clear) noexcept {
    return ifcWriteDual<IfcInt16LE>(src1, src2, dst1, dst2, count, endGain1, endGain2, step1,
                                    step2, peak, clear);
}

float IntFloatConverterGeneric::floatMixToInt16BEDual(float* src1, float* src2, void* dst1,
                                                      void* dst2, std::int32_t count,
                                                      float endGain1, float endGain2,
                                                      float step1, float step2, float peak,
                                                      bool clear) noexcept {
    return ifcWriteDual<IfcInt16BE>(src1, src2, dst1, dst2, count, endGain1, endGain2, step1,
                                    step2, peak, clear);
}

float IntFloatConverterGeneric::floatToInt24(float* src, void* dst, std::int32_t count,
                                             float endGain, float step, float peak,
                                             bool clear) noexcept {
    return ifcWriteMono<IfcInt24LE>(src, dst, count, endGain, step, peak, clear);
}

float IntFloatConverterGeneric::floatToInt24BE(float* src, void* dst, std::int32_t count,
                                               float endGain, float step, float peak,
                                               bool clear) noexcept {
    return ifcWriteMono<IfcInt24BE>(src, dst, count, endGain, step, peak, clear);
}

float IntFloatConverterGeneric::floatMixToInt24Dual(float* src1, float* src2, void* dst1,
                                                    void* dst2, std::int32_t count,
                                                    float endGain1, float endGain2, float step1,
                                                    float step2, float peak,
                                                    bool clear) noexcept {
    return ifcWriteDual<IfcInt24LE>(src1, src2, dst1, dst2, count, endGain1, endGain2, step1,
                                    step2, peak, clear);
}

float IntFloatConverterGeneric::floatMixToInt24BEDual(float* src1, float* src2, void* dst1,
                                                      void* dst2, std::int32_t count,
                                                      float endGain1, float endGain2,
                                                      float step1, float step2, float peak,
                                                      bool clear) noexcept {
    return ifcWriteDual<IfcInt24BE>(src1, src2, dst1, dst2, count, endGain1, endGain2, step1,
                                    step2, peak, clear);
}

float IntFloatConverterGeneric::floatToInt32(float* src, void* dst, std::int32_t count,
                                             float endGain, float step, float peak, bool clear,
                                             std::int32_t unusedBits) noexcept {
    return ifcWriteMono<IfcInt32LE>(src, dst, count, endGain, step, peak, clear, unusedBits);
}

float IntFloatConverterGeneric::floatToInt32BE(float* src, void* dst, std::int32_t count,
                                               float endGain, float step, float peak,
                                               bool clear, std::int32_t unusedBits) noexcept {
    return ifcWriteMono<IfcInt32BE>(src, dst, count, endGain, step, peak, clear, unusedBits);
}

float IntFloatConverterGeneric::floatMixToInt32Dual(float* src1, float* src2, void* dst1,
                                                    void* dst2, std::int32_t count,
                                                    float endGain1, float endGain2, float step1,
                                                    float step2, float peak, bool clear,
                                                    std::int32_t unusedBits) noexcept {
    return ifcWriteDual<IfcInt32LE>(src1, src2, dst1, dst2, count, endGain1, endGain2, step1,
                                    step2, peak, clear, unusedBits);
}

float IntFloatConverterGeneric::floatMixToInt32BEDual(float* src1, float* src2, void* dst1,
                                                      void* dst2, std::int32_t count,
                                                      float endGain1, float endGain2,
                                                      float step1, float step2, float peak,
                                                      bool clear,
                                                      std::int32_t unusedBits) noexcept {
    return ifcWriteDual<IfcInt32BE>(src1, src2, dst1, dst2, count, endGain1, endGain2, step1,
                                    step2, peak, clear, unusedBits);
}

void IntFloatConverterGeneric::floatPairToInt8Interleaved(float* srcLeft, float* srcRight,
                                                          void* dst, std::int32_t count,
                                                          float endGainLeft, float endGainRight,
                                                          float stepLeft, float stepRight,
                                                          float* peakLeft, float* peakRight,
                                                          bool clear) noexcept {
    ifcWritePair<IfcInt8>(srcLeft, srcRight, dst, count, endGainLeft, endGainRight, stepLeft,
                          stepRight, peakLeft, peakRight, clear);
}

void IntFloatConverterGeneric::floatPairToUInt8Interleaved(float* srcLeft, float* srcRight,
                                                           void* dst, std::int32_t count,
                                                           float endGainLeft,
                                                           float endGainRight, float stepLeft,
                                                           float stepRight, float* peakLeft,
                                                           float* peakRight,
                                                           bool clear) noexcept {
    ifcWritePair<IfcUInt8>(srcLeft, srcRight, dst, count, endGainLeft, endGainRight, stepLeft,
                           stepRight, peakLeft, peakRight, clear);
}

void IntFloatConverterGeneric::floatPairToInt16Interleaved(float* srcLeft, float* srcRight,
                                                           void* dst, std::int32_t count,
                                                           float endGainLeft,
                                                           float endGainRight, float stepLeft,
                                                           float stepRight, float* peakLeft,
                                                           float* peakRight,
                                                           bool clear) noexcept {
    ifcWritePair<IfcInt16LE>(srcLeft, srcRight, dst, count, endGainLeft, endGainRight,
                             stepLeft, stepRight, peakLeft, peakRight, clear);
}

void IntFloatConverterGeneric::floatPairToInt16BEInterleaved(float* srcLeft, float* srcRight,
                                                             void* dst, std::int32_t count,
                                                             float endGainLeft,
                                                             float endGainRight,
                                                             float stepLeft, float stepRight,
                                                             float* peakLeft, float* peakRight,
                                                             bool clear) noexcept {
    ifcWritePair<IfcInt16BE>(srcLeft, srcRight, dst, count, endGainLeft, endGainRight,
                             stepLeft, stepRight, peakLeft, peakRight, clear);
}

void IntFloatConverterGeneric::floatPairToInt24Interleaved(float* srcLeft, float* srcRight,
                                                           void* dst, std::int32_t count,
                                                           float endGainLeft,
                                                           float endGainRight, float stepLeft,
                                                           float stepRight, float* peakLeft,
                                                           float* peakRight,
                                                           bool clear) noexcept {
    ifcWritePair<IfcInt24LE>(srcLeft, srcRight, dst, count, endGainLeft, endGainRight,
                             stepLeft, stepRight, peakLeft, peakRight, clear);
}

void IntFloatConverterGeneric::floatPairToInt24BEInterleaved(float* srcLeft, float* srcRight,
                                                             void* dst, std::int32_t count,
                                                             float endGainLeft,
                                                             float endGainRight,
                                                             float stepLeft, float stepRight,
                                                             float* peakLeft, float* peakRight,
                                                             bool clear) noexcept {
    ifcWritePair<IfcInt24BE>(srcLeft, srcRight, dst, count, endGainLeft, endGainRight,
                             stepLeft, stepRight, peakLeft, peakRight, clear);
}

void IntFloatConverterGeneric::floatPairToFloatInterleaved(float* srcLeft, float* srcRight,
                                                           void* dst, std::int32_t count,
                                                           float endGainLeft,
                                                           float endGainRight, float stepLeft,
                                                           float stepRight, float* peakLeft,
                                                           float* peakRight,
                                                           bool clear) noexcept {
    ifcWritePair<IfcFloatLE>(srcLeft, srcRight, dst, count, endGainLeft, endGainRight,
                             stepLeft, stepRight, peakLeft, peakRight, clear);
}

void IntFloatConverterGeneric::floatPairToFloatBEInterleaved(float* srcLeft, float* srcRight,
                                                             void* dst, std::int32_t count,
                                                             float endGainLeft,
                                                             float endGainRight,
                                                             float stepLeft, float stepRight,
                                                             float* peakLeft, float* peakRight,
                                                             bool clear) noexcept {
    ifcWritePair<IfcFloatBE>(srcLeft, srcRight, dst, count, endGainLeft, endGainRight,
                             stepLeft, stepRight, peakLeft, peakRight, clear);
}

float IntFloatConverterGeneric::floatMixToFloat(float* src1, float* src2, void* dst,
                                                std::int32_t count, float endGain1,
                                                float endGain2, float step1, float step2,
                                                float peak, bool clear) noexcept {
    return ifcWriteDual<IfcFloatLE, true>(src1, src2, dst, nullptr, count, endGain1, endGain2, step1,
                                    step2, peak, clear);
}

float IntFloatConverterGeneric::floatMixToFloatBE(float* src1, float* src2, void* dst,
                                                  std::int32_t count, float endGain1,
                                                  float endGain2, float step1, float step2,
                                                  float peak, bool clear) noexcept {
    return ifcWriteDual<IfcFloatBE, true>(src1, src2, dst, nullptr, count, endGain1, endGain2, step1,
                                    step2, peak, clear);
}

float IntFloatConverterGeneric::floatToFloatRamp(float* src, void* dst, std::int32_t count,
                                                 float endGain, float step, float peak,
                                                 bool clear) noexcept {
    return ifcWriteMono<IfcFloatLE>(src, dst, count, endGain, step, peak, clear);
}

float IntFloatConverterGeneric::floatToFloatBERamp(float* src, void* dst, std::int32_t count,
                                                   float endGain, float step, float peak,
                                                   bool clear) noexcept {
    return ifcWriteMono<IfcFloatBE>(src, dst, count, endGain, step, peak, clear);
}
