#include "vizo/source/tulvo/vuzaudioprimitives.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

inline std::size_t vapBytes(std::int32_t count) noexcept {
    return static_cast<std::size_t>(count) * sizeof(float);
}

template <class Pointer>
bool vapAllSet(Pointer const* list, std::int32_t n) noexcept {
    if (list == nullptr || n < 1) return false;
    for (std::int32_t j = 0; j < n; ++j)
        if (list[j] == nullptr) return false;
    return true;
}

// Sources added in order, then the gain; the mixing form adds the old value last.
template <bool mixing>
void vapSumFromMany(std::int32_t count, const float* const* srcs, float* dst, std::int32_t n,
                    float gain) noexcept {
    for (std::int32_t i = 0; i < count; ++i) {
        float sum = srcs[0][i];
        for (std::int32_t j = 1; j < n; ++j) sum += srcs[j][i];
        if constexpr (mixing) dst[i] = sum * gain + dst[i];
        else dst[i] = sum * gain;
    }
}

// One product per sample, stored to (or added into) every destination.
template <bool mixing>
void vapGainToMany(std::int32_t count, const float* src, float* const* dsts, std::int32_t n,
                   float gain) noexcept {
    for (std::int32_t i = 0; i < count; ++i) {
        const float product = gain * src[i];
        for (std::int32_t j = 0; j < n; ++j) {
            if constexpr (mixing) dsts[j][i] = product + dsts[j][i];
            else dsts[j][i] = product;
        }
    }
}

constinit VuzAudioprimitivesGeneric gTulvoAudioPrimitives;

}  // namespace

VuzAudioprimitives& getAudioPrimitives() noexcept { return gTulvoAudioPrimitives; }

void VuzAudioprimitivesGeneric::release() noexcept { delete this; }

std::int32_t VuzAudioprimitivesGeneric::getDescriptionId() noexcept { return 0; }

std::int32_t VuzAudioprimitivesGeneric::getReservedValue() noexcept { return 0; }

bool VuzAudioprimitivesGeneric::copyGainPeak(std::int32_t count, const float* src, float* dst,
                                             float* peak, float gain) noexcept {
    if (count <= 0) return true;
    if (src == nullptr || dst == nullptr || peak == nullptr) return false;
    float measured = *peak;
    for (std::int32_t i = 0; i < count; ++i) {
        const float value = gain * src[i];
        dst[i] = value;
        const float magnitude = std::fabs(value);
        if (magnitude > measured) measured = magnitude;
    }
    *peak = measured;
    return true;
}

bool VuzAudioprimitivesGeneric::delayRing(std::int32_t count, const float* src, float* dst,
                                          float* ring, std::int32_t ringSize,
                                          std::int32_t writePos,
                                          std::int32_t readPos) noexcept {
    if (count <= 0) return true;
    // Equal positions would give chunks of length 0 and never finish.
    if (src == nullptr || dst == nullptr || ring == nullptr || ringSize < 2 || writePos < 0 ||
        writePos >= ringSize || readPos < 0 || readPos >= ringSize || writePos == readPos)
        return false;
    std::int32_t done = 0;
    while (done < count) {
        std::int32_t chunk = readPos < writePos ? ringSize - writePos : readPos - writePos;
        if (chunk > count - done) chunk = count - done;
        // Written before read, so src and dst may be one buffer.
        std::memmove(ring + writePos, src + done, vapBytes(chunk));
        const std::int32_t first = chunk < ringSize - readPos ? chunk : ringSize - readPos;
        std::memmove(dst + done, ring + readPos, vapBytes(first));
        if (first < chunk) std::memmove(dst + done + first, ring, vapBytes(chunk - first));
        done += chunk;
        writePos = (writePos + chunk) % ringSize;
        readPos = (readPos + chunk) % ringSize;
    }
    return true;
}

bool VuzAudioprimitivesGeneric::fill(std::int32_t count, float* dst, float value) noexcept {
    if (count <= 0) return true;
    if (dst == nullptr) return false;
    if (value == 0.0f) {
        std::memset(dst, 0, vapBytes(count));
        return true;
    }
    const float negative = -value;
    std::int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        dst[i] = value;
        dst[i + 1] = negative;
    }
    if (i < count) dst[i] = value;
    return true;
}

bool VuzAudioprimitivesGeneric::copyGain(std::int32_t count, const float* src, float* dst,
                                         float gain) noexcept {
    if (count <= 0) return true;
    if (src == nullptr || dst == nullptr) return false;
    if (gain == 1.0f) {
        std::memmove(dst, src, vapBytes(count));
        return true;
    }
    for (std::int32_t i = 0; i < count; ++i) dst[i] = gain * src[i];
    return true;
}

bool VuzAudioprimitivesGeneric::copyGainToMany(std::int32_t count, const float* src,
                                               float* const* dsts, std::int32_t n,
                                               float gain) noexcept {
    if (count <= 0) return true;
    if (src == nullptr || !vapAllSet(dsts, n)) return false;
    if (n == 1 && gain == 1.0f) {
        std::memmove(dsts[0], src, vapBytes(count));
        return true;
    }
    vapGainToMany<false>(count, src, dsts, n, gain);
    return true;
}

bool VuzAudioprimitivesGeneric::sumGainFromMany(std::int32_t count, const float* const* srcs,
                                                float* dst, std::int32_t n,
                                                float gain) noexcept {
    if (count <= 0) return true;
    if (dst == nullptr || !vapAllSet(srcs, n)) return false;
    if (n == 1 && gain == 1.0f) {
        std::memmove(dst, srcs[0], vapBytes(count));
        return true;
    }
    vapSumFromMany<false>(count, srcs, dst, n, gain);
    return true;
}

bool VuzAudioprimitivesGeneric::mixGain(std::int32_t count, const float* src, float* dst,
                                        float gain) noexcept {
    if (count <= 0) return true;
    if (src == nullptr || dst == nullptr) return false;
    for (std::int32_t i = 0; i < count; ++i) dst[i] = gain * src[i] + dst[i];
    return true;
}

bool VuzAudioprimitivesGeneric::mixGainToMany(std::int32_t count, const float* src,
                                              float* const* dsts, std::int32_t n,
                                              float gain) noexcept {
    if (count <= 0) return true;
    if (src == nullptr || !vapAllSet(dsts, n)) return false;
    vapGainToMany<true>(count, src, dsts, n, gain);
    return true;
}

bool VuzAudioprimitivesGeneric::mixGainFromMany(std::int32_t count, const float* const* srcs,
                                                float* dst, std::int32_t n,
                                                float gain) noexcept {
    if (count <= 0) return true;
    if (dst == nullptr || !vapAllSet(srcs, n)) return false;
    vapSumFromMany<true>(count, srcs, dst, n, gain);
    return true;
}

bool VuzAudioprimitivesGeneric::addAntiDenormal(std::int32_t count, float* buf,
                                                float value) noexcept {
    if (count <= 0 || value == 0.0f) return true;
    if (buf == nullptr) return false;
    std::int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        buf[i] += value;
        buf[i + 1] -= value;
    }
    if (i < count) buf[i] += value;
    return true;
}

bool VuzAudioprimitivesGeneric::isAboveThreshold(std::int32_t count, const float* buf,
                                                 float threshold) noexcept {
    if (count <= 0 || buf == nullptr) return false;
    for (std::int32_t i = 0; i < count; ++i)
        if (std::fabs(buf[i]) > threshold) return true;
    return false;
}

bool VuzAudioprimitivesGeneric::copy(std::int32_t count, const float* src, float* dst) noexcept {
    if (count <= 0) return true;
    if (src == nullptr || dst == nullptr) return false;
    std::memmove(dst, src, vapBytes(count));
    return true;
}
