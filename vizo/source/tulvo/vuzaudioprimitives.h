#pragma once
// Block operations on 32-bit float sample buffers that the audio engine runs many times per
// block: copy, scale, sum, mix, clear, delay and test.
//
// Counts are samples; a count of 0 or less does nothing (and answers true). Gains are
// single-precision; "gain exactly 1" is an ordered comparison, so a not-a-number gain
// multiplies. Sums over several sources add them in source order, multiply by the gain,
// and in the mixing forms add the destination's old value last. Every operation answers
// true when done, except `isAboveThreshold`, whose answer is its result. Wrong arguments (a
// null buffer, fewer than one source or destination, unusable delay positions) change
// nothing and answer false.
//
// The virtual functions are a fixed contract with separately built optimised modules:
// never reorder, insert or remove one. Note the count comes first here, unlike in the
// sample conversion module.
//
// Threading: stateless; many engine threads call it at once on different buffers. Nothing
// allocates or locks.

#include "vizo/source/tulvo/basemodule.h"

#include <cstdint>

class VuzAudioprimitives : public BaseModule {
public:
    // dst = gain * src; *peak becomes the larger of itself and every magnitude written (read
    // once before, written once after, so it accumulates across calls). Not-a-number values
    // never raise it.
    virtual bool copyGainPeak(std::int32_t count, const float* src, float* dst, float* peak,
                              float gain) noexcept = 0;
    // Writes src into the ring from writePos, then reads dst from readPos, both wrapping at
    // ringSize: dst is src delayed by (writePos - readPos) modulo ringSize samples. src and
    // dst may be the same buffer. Positions must lie in [0, ringSize) and differ. The
    // positions are passed by value; the caller advances its own by count modulo ringSize.
    virtual bool delayRing(std::int32_t count, const float* src, float* dst, float* ring,
                           std::int32_t ringSize, std::int32_t writePos,
                           std::int32_t readPos) noexcept = 0;
    // value 0 clears; any other value writes value, -value, value, ... (keeps quiet buffers
    // away from denormal numbers).
    virtual bool fill(std::int32_t count, float* dst, float value) noexcept = 0;
    virtual bool copyGain(std::int32_t count, const float* src, float* dst,
                          float gain) noexcept = 0;
    virtual bool copyGainToMany(std::int32_t count, const float* src, float* const* dsts,
                                std::int32_t n, float gain) noexcept = 0;
    virtual bool sumGainFromMany(std::int32_t count, const float* const* srcs, float* dst,
                                 std::int32_t n, float gain) noexcept = 0;
    // dst += gain * src.
    virtual bool mixGain(std::int32_t count, const float* src, float* dst,
                         float gain) noexcept = 0;
    virtual bool mixGainToMany(std::int32_t count, const float* src, float* const* dsts,
                               std::int32_t n, float gain) noexcept = 0;
    virtual bool mixGainFromMany(std::int32_t count, const float* const* srcs, float* dst,
                                 std::int32_t n, float gain) noexcept = 0;
    // value 0 does nothing; otherwise buf[0] += value, buf[1] -= value, buf[2] += value, ...
    virtual bool addAntiDenormal(std::int32_t count, float* buf, float value) noexcept = 0;
    // True when some sample's magnitude is greater than threshold (not-a-number never is).
    virtual bool isAboveThreshold(std::int32_t count, const float* buf,
                                  float threshold) noexcept = 0;
    virtual bool copy(std::int32_t count, const float* src, float* dst) noexcept = 0;

protected:
    constexpr VuzAudioprimitives() noexcept = default;
    VuzAudioprimitives(const VuzAudioprimitives&) = default;
    VuzAudioprimitives& operator=(const VuzAudioprimitives&) = default;
    ~VuzAudioprimitives() = default;
};

// The portable implementation; it defines the results every optimised module must give.
// `release` deletes the object, so only objects made with new may be released.
class VuzAudioprimitivesGeneric final : public VuzAudioprimitives {
public:
    constexpr VuzAudioprimitivesGeneric() noexcept = default;
    ~VuzAudioprimitivesGeneric() = default;

    void release() noexcept override;
    std::int32_t getDescriptionId() noexcept override;
    std::int32_t getReservedValue() noexcept override;

    bool copyGainPeak(std::int32_t count, const float* src, float* dst, float* peak,
                      float gain) noexcept override;
    bool delayRing(std::int32_t count, const float* src, float* dst, float* ring,
                   std::int32_t ringSize, std::int32_t writePos,
                   std::int32_t readPos) noexcept override;
    bool fill(std::int32_t count, float* dst, float value) noexcept override;
    bool copyGain(std::int32_t count, const float* src, float* dst,
                  float gain) noexcept override;
    bool copyGainToMany(std::int32_t count, const float* src, float* const* dsts,
                        std::int32_t n, float gain) noexcept override;
    bool sumGainFromMany(std::int32_t count, const float* const* srcs, float* dst,
                         std::int32_t n, float gain) noexcept override;
    bool mixGain(std::int32_t count, const float* src, float* dst,
                 float gain) noexcept override;
    bool mixGainToMany(std::int32_t count, const float* src, float* const* dsts,
                       std::int32_t n, float gain) noexcept override;
    bool mixGainFromMany(std::int32_t count, const float* const* srcs, float* dst,
                         std::int32_t n, float gain) noexcept override;
    bool addAntiDenormal(std::int32_t count, float* buf, float value) noexcept override;
    bool isAboveThreshold(std::int32_t count, const float* buf,
                          float threshold) noexcept override;
    bool copy(std::int32_t count, const float* src, float* dst) noexcept override;
};

// The program-wide primitives module. Until optimised modules can be loaded this is always
// the portable implementation, made at compile time (no start-up order, no allocation).
// Never release the object it answers: the module's life belongs to the engine's start-up
// and shut-down.
VuzAudioprimitives& getAudioPrimitives() noexcept;
