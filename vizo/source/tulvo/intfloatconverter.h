#pragma once
// Conversion between the sample formats of audio files and the engine's 32-bit float
// samples: 8-bit signed and unsigned, 16-bit, packed 24-bit, 32-bit integer and 32-bit
// float, little-endian or byte-reversed ("BE"), mono or two-channel interleaved.
//
// Reading (`int8ToFloat` .. `floatBEStereoToFloat`): decoded integer times gain / K, where
// K is the format's full scale (128, 32768, 2^23, 2^31; 1 for float). Stereo forms split
// interleaved frames into two float buffers.
//
// Writing (`floatToFloatClip` .. `floatToFloatBERamp`): every writing call applies a
// linear gain ramp (the gain rises by `step` before each sample and reaches `endGain` at
// the last one), limits integer results to the format's range, measures the peak of what
// it writes (after the gain, before limiting; 1.0 is full scale) starting from the peak it
// is given, and can clear its source buffers afterwards. 8-bit output truncates toward
// zero, 16- and 32-bit output rounds half away from zero, 24-bit output rounds at 32-bit
// resolution and keeps the upper three bytes. Integer forms write not-a-number samples as
// silence (0; 128 for unsigned 8-bit) and clip infinities; float forms pass not-a-number
// unchanged; it never raises a peak. Unsigned 8-bit peaks measure the
// offset value (x + 1) times the gain, so they report the largest sample, not the largest
// magnitude.
//
// Integer and byte-reversed data is passed as untyped bytes: no alignment is required.
// Counts are samples (mono) or frames (stereo); a count of 0 or less, or a null buffer,
// writes and clears nothing (a writing call then returns the peak it was given). The
// 32-bit unused-bit count (0..31, high bits of the container that carry no sample) is
// clamped into that range.
//
// The virtual functions are a fixed contract with separately built optimised modules:
// never reorder, insert or remove one.
//
// Threading: stateless; any thread may call any operation at once as long as the buffers
// of concurrent calls do not overlap. Nothing allocates or locks. A writing call may write
// into its own source (in place) only without the clear flag.

#include "vizo/source/tulvo/basemodule.h"

#include <cstdint>

class IntFloatConverter : public BaseModule {
public:
    // Reading into float.
    virtual void int8ToFloat(const void* src, float* dst, std::int32_t count,
                             float gain) noexcept = 0;
    virtual void int8StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                   std::int32_t count, float gainLeft,
                                   float gainRight) noexcept = 0;
    virtual void uint8ToFloat(const void* src, float* dst, std::int32_t count,
                              float gain) noexcept = 0;
    virtual void uint8StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                    std::int32_t count, float gainLeft,
                                    float gainRight) noexcept = 0;
    virtual void int16ToFloat(const void* src, float* dst, std::int32_t count,
                              float gain) noexcept = 0;
    virtual void int16StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                    std::int32_t count, float gainLeft,
                                    float gainRight) noexcept = 0;
    virtual void int16BEToFloat(const void* src, float* dst, std::int32_t count,
                                float gain) noexcept = 0;
    virtual void int16BEStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                      std::int32_t count, float gainLeft,
                                      float gainRight) noexcept = 0;
    virtual void int24ToFloat(const void* src, float* dst, std::int32_t count,
                              float gain) noexcept = 0;
    virtual void int24StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                    std::int32_t count, float gainLeft,
                                    float gainRight) noexcept = 0;
    virtual void int24BEToFloat(const void* src, float* dst, std::int32_t count,
                                float gain) noexcept = 0;
    virtual void int24BEStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                      std::int32_t count, float gainLeft,
                                      float gainRight) noexcept = 0;
    virtual void int32ToFloat(const void* src, float* dst, std::int32_t count, float gain,
                              std::int32_t unusedBits) noexcept = 0;
    virtual void int32StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                    std::int32_t count, float gainLeft, float gainRight,
                                    std::int32_t unusedBits) noexcept = 0;
    virtual void int32BEToFloat(const void* src, float* dst, std::int32_t count, float gain,
                                std::int32_t unusedBits) noexcept = 0;
    virtual void int32BEStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                      std::int32_t count, float gainLeft, float gainRight,
                                      std::int32_t unusedBits) noexcept = 0;
    // Gain exactly 1 copies bit for bit (not-a-number patterns included).
    virtual void floatToFloat(const void* src, float* dst, std::int32_t count,
                              float gain) noexcept = 0;
    virtual void floatStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                    std::int32_t count, float gainLeft,
                                    float gainRight) noexcept = 0;
    virtual void floatBEToFloat(const void* src, float* dst, std::int32_t count,
                                float gain) noexcept = 0;
    virtual void floatBEStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                                      std::int32_t count, float gainLeft,
                                      float gainRight) noexcept = 0;

    // Writing from float. Mono: one source, one destination. "Dual": two sources, each
    // with its own ramp, summed and written identically to two destinations. Results are
    // the running peak.
    virtual float floatToFloatClip(float* src, void* dst, std::int32_t count, float endGain,
                                   float step, float peak, bool clear) noexcept = 0;
    virtual float floatToFloatBEClip(float* src, void* dst, std::int32_t count,
                                     float endGain, float step, float peak,
                                     bool clear) noexcept = 0;
    virtual float floatMixToFloatDualClip(float* src1, float* src2, void* dst1, void* dst2,
                                          std::int32_t count, float endGain1,
                                          float endGain2, float step1, float step2,
                                          float peak, bool clear) noexcept = 0;
    virtual float floatMixToFloatBEDualClip(float* src1, float* src2, void* dst1,
                                            void* dst2, std::int32_t count, float endGain1,
                                            float endGain2, float step1, float step2,
                                            float peak, bool clear) noexcept = 0;
    virtual float floatToInt8(float* src, void* dst, std::int32_t count, float endGain,
                              float step, float peak, bool clear) noexcept = 0;
    virtual float floatMixToInt8Dual(float* src1, float* src2, void* dst1, void* dst2,
                                     std::int32_t count, float endGain1, float endGain2,
                                     float step1, float step2, float peak,
                                     bool clear) noexcept = 0;
    virtual float floatToUInt8(float* src, void* dst, std::int32_t count, float endGain,
                               float step, float peak, bool clear) noexcept = 0;
    // The 128 offset is added after the gains here (the mono and pair forms scale it).
    virtual float floatMixToUInt8Dual(float* src1, float* src2, void* dst1, void* dst2,
                                      std::int32_t count, float endGain1, float endGain2,
                                      float step1, float step2, float peak,
                                      bool clear) noexcept = 0;
    virtual float floatToInt16(float* src, void* dst, std::int32_t count, float endGain,
                               float step, float peak, bool clear) noexcept = 0;
    virtual float floatToInt16BE(float* src, void* dst, std::int32_t count, float endGain,
                                 float step, float peak, bool clear) noexcept = 0;
    virtual float floatMixToInt16Dual(float* src1, float* src2, void* dst1, void* dst2,
                                      std::int32_t count, float endGain1, float endGain2,
                                      float step1, float step2, float peak,
                                      bool clear) noexcept = 0;
    virtual float floatMixToInt16BEDual(float* src1, float* src2, void* dst1, void* dst2,
                                        std::int32_t count, float endGain1, float endGain2,
                                        float step1, float step2, float peak,
                                        bool clear) noexcept = 0;
    virtual float floatToInt24(float* src, void* dst, std::int32_t count, float endGain,
                               float step, float peak, bool clear) noexcept = 0;
    virtual float floatToInt24BE(float* src, void* dst, std::int32_t count, float endGain,
                                 float step, float peak, bool clear) noexcept = 0;
    virtual float floatMixToInt24Dual(float* src1, float* src2, void* dst1, void* dst2,
                                      std::int32_t count, float endGain1, float endGain2,
                                      float step1, float step2, float peak,
                                      bool clear) noexcept = 0;
    virtual float floatMixToInt24BEDual(float* src1, float* src2, void* dst1, void* dst2,
                                        std::int32_t count, float endGain1, float endGain2,
                                        float step1, float step2, float peak,
                                        bool clear) noexcept = 0;
    virtual float floatToInt32(float* src, void* dst, std::int32_t count, float endGain,
                               float step, float peak, bool clear,
                               std::int32_t unusedBits) noexcept = 0;
    virtual float floatToInt32BE(float* src, void* dst, std::int32_t count, float endGain,
                                 float step, float peak, bool clear,
                                 std::int32_t unusedBits) noexcept = 0;
    virtual float floatMixToInt32Dual(float* src1, float* src2, void* dst1, void* dst2,
                                      std::int32_t count, float endGain1, float endGain2,
                                      float step1, float step2, float peak, bool clear,
                                      std::int32_t unusedBits) noexcept = 0;
    virtual float floatMixToInt32BEDual(float* src1, float* src2, void* dst1, void* dst2,
                                        std::int32_t count, float endGain1, float endGain2,
                                        float step1, float step2, float peak, bool clear,
                                        std::int32_t unusedBits) noexcept = 0;

    // Two sources (left, right), each with its own ramp and peak, written as interleaved
    // frames. A null peak pointer starts that channel at 0 and receives nothing.
    virtual void floatPairToInt8Interleaved(float* srcLeft, float* srcRight, void* dst,
                                            std::int32_t count, float endGainLeft,
                                            float endGainRight, float stepLeft,
                                            float stepRight, float* peakLeft,
                                            float* peakRight, bool clear) noexcept = 0;
    virtual void floatPairToUInt8Interleaved(float* srcLeft, float* srcRight, void* dst,
                                             std::int32_t count, float endGainLeft,
                                             float endGainRight, float stepLeft,
                                             float stepRight, float* peakLeft,
                                             float* peakRight, bool clear) noexcept = 0;
    virtual void floatPairToInt16Interleaved(float* srcLeft, float* srcRight, void* dst,
                                             std::int32_t count, float endGainLeft,
                                             float endGainRight, float stepLeft,
                                             float stepRight, float* peakLeft,
                                             float* peakRight, bool clear) noexcept = 0;
    virtual void floatPairToInt16BEInterleaved(float* srcLeft, float* srcRight, void* dst,
                                               std::int32_t count, float endGainLeft,
                                               float endGainRight, float stepLeft,
                                               float stepRight, float* peakLeft,
                                               float* peakRight, bool clear) noexcept = 0;
    virtual void floatPairToInt24Interleaved(float* srcLeft, float* srcRight, void* dst,
                                             std::int32_t count, float endGainLeft,
                                             float endGainRight, float stepLeft,
                                             float stepRight, float* peakLeft,
                                             float* peakRight, bool clear) noexcept = 0;
    virtual void floatPairToInt24BEInterleaved(float* srcLeft, float* srcRight, void* dst,
                                               std::int32_t count, float endGainLeft,
                                               float endGainRight, float stepLeft,
                                               float stepRight, float* peakLeft,
                                               float* peakRight, bool clear) noexcept = 0;
    virtual void floatPairToFloatInterleaved(float* srcLeft, float* srcRight, void* dst,
                                             std::int32_t count, float endGainLeft,
                                             float endGainRight, float stepLeft,
                                             float stepRight, float* peakLeft,
                                             float* peakRight, bool clear) noexcept = 0;
    virtual void floatPairToFloatBEInterleaved(float* srcLeft, float* srcRight, void* dst,
                                               std::int32_t count, float endGainLeft,
                                               float endGainRight, float stepLeft,
                                               float stepRight, float* peakLeft,
                                               float* peakRight, bool clear) noexcept = 0;

    // Two sources, each with its own ramp, summed into one float destination, not clipped.
    virtual float floatMixToFloat(float* src1, float* src2, void* dst, std::int32_t count,
                                  float endGain1, float endGain2, float step1, float step2,
                                  float peak, bool clear) noexcept = 0;
    virtual float floatMixToFloatBE(float* src1, float* src2, void* dst, std::int32_t count,
                                    float endGain1, float endGain2, float step1,
                                    float step2, float peak, bool clear) noexcept = 0;
    // As floatToFloatClip without the clipping.
    virtual float floatToFloatRamp(float* src, void* dst, std::int32_t count, float endGain,
                                   float step, float peak, bool clear) noexcept = 0;
    virtual float floatToFloatBERamp(float* src, void* dst, std::int32_t count,
                                     float endGain, float step, float peak,
                                     bool clear) noexcept = 0;

protected:
    constexpr IntFloatConverter() noexcept = default;
    IntFloatConverter(const IntFloatConverter&) = default;
    IntFloatConverter& operator=(const IntFloatConverter&) = default;
    ~IntFloatConverter() = default;
};

// The portable implementation; it defines the results every optimised module must give.
// `release` deletes the object, so only objects made with new may be released.
class IntFloatConverterGeneric final : public IntFloatConverter {
public:
    constexpr IntFloatConverterGeneric() noexcept = default;
    ~IntFloatConverterGeneric() = default;

    void release() noexcept override;
    std::int32_t getDescriptionId() noexcept override;
    std::int32_t getReservedValue() noexcept override;

    void int8ToFloat(const void* src, float* dst, std::int32_t count,
                     float gain) noexcept override;
    void int8StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                           std::int32_t count, float gainLeft,
                           float gainRight) noexcept override;
    void uint8ToFloat(const void* src, float* dst, std::int32_t count,
                      float gain) noexcept override;
    void uint8StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                            std::int32_t count, float gainLeft,
                            float gainRight) noexcept override;
    void int16ToFloat(const void* src, float* dst, std::int32_t count,
                      float gain) noexcept override;
    void int16StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                            std::int32_t count, float gainLeft,
                            float gainRight) noexcept override;
    void int16BEToFloat(const void* src, float* dst, std::int32_t count,
                        float gain) noexcept override;
    void int16BEStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                              std::int32_t count, float gainLeft,
                              float gainRight) noexcept override;
    void int24ToFloat(const void* src, float* dst, std::int32_t count,
                      float gain) noexcept override;
    void int24StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                            std::int32_t count, float gainLeft,
                            float gainRight) noexcept override;
    void int24BEToFloat(const void* src, float* dst, std::int32_t count,
                        float gain) noexcept override;
    void int24BEStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                              std::int32_t count, float gainLeft,
                              float gainRight) noexcept override;
    void int32ToFloat(const void* src, float* dst, std::int32_t count, float gain,
                      std::int32_t unusedBits) noexcept override;
    void int32StereoToFloat(const void* src, float* dstLeft, float* dstRight,
                            std::int32_t count, float gainLeft, float gainRight,
                            std::int32_t unusedBits) noexcept override;
    void int32BEToFloat(const void* src, float* dst, std::int32_t count, float gain,
                        std::int32_t unusedBits) noexcept override;
    void int32BEStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                              std::int32_t count, float gainLeft, float gainRight,
                              std::int32_t unusedBits) noexcept override;
    void floatToFloat(const void* src, float* dst, std::int32_t count,
                      float gain) noexcept override;
    void floatStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                            std::int32_t count, float gainLeft,
                            float gainRight) noexcept override;
    void floatBEToFloat(const void* src, float* dst, std::int32_t count,
                        float gain) noexcept override;
    void floatBEStereoToFloat(const void* src, float* dstLeft, float* dstRight,
                              std::int32_t count, float gainLeft,
                              float gainRight) noexcept override;

    float floatToFloatClip(float* src, void* dst, std::int32_t count, float endGain,
                           float step, float peak, bool clear) noexcept override;
    float floatToFloatBEClip(float* src, void* dst, std::int32_t count, float endGain,
                             float step, float peak, bool clear) noexcept override;
    float floatMixToFloatDualClip(float* src1, float* src2, void* dst1, void* dst2,
                                  std::int32_t count, float endGain1, float endGain2,
                                  float step1, float step2, float peak,
                                  bool clear) noexcept override;
    float floatMixToFloatBEDualClip(float* src1, float* src2, void* dst1, void* dst2,
                                    std::int32_t count, float endGain1, float endGain2,
                                    float step1, float step2, float peak,
                                    bool clear) noexcept override;
    float floatToInt8(float* src, void* dst, std::int32_t count, float endGain, float step,
                      float peak, bool clear) noexcept override;
    float floatMixToInt8Dual(float* src1, float* src2, void* dst1, void* dst2,
                             std::int32_t count, float endGain1, float endGain2,
                             float step1, float step2, float peak,
                             bool clear) noexcept override;
    float floatToUInt8(float* src, void* dst, std::int32_t count, float endGain, float step,
                       float peak, bool clear) noexcept override;
    float floatMixToUInt8Dual(float* src1, float* src2, void* dst1, void* dst2,
                              std::int32_t count, float endGain1, float endGain2,
                              float step1, float step2, float peak,
                              bool clear) noexcept override;
    float floatToInt16(float* src, void* dst, std::int32_t count, float endGain, float step,
                       float peak, bool clear) noexcept override;
    float floatToInt16BE(float* src, void* dst, std::int32_t count, float endGain,
                         float step, float peak, bool clear) noexcept override;
    float floatMixToInt16Dual(float* src1, float* src2, void* dst1, void* dst2,
                              std::int32_t count, float endGain1, float endGain2,
                              float step1, float step2, float peak,
                              bool clear) noexcept override;
    float floatMixToInt16BEDual(float* src1, float* src2, void* dst1, void* dst2,
                                std::int32_t count, float endGain1, float endGain2,
                                float step1, float step2, float peak,
                                bool clear) noexcept override;
    float floatToInt24(float* src, void* dst, std::int32_t count, float endGain, float step,
                       float peak, bool clear) noexcept override;
    float floatToInt24BE(float* src, void* dst, std::int32_t count, float endGain,
                         float step, float peak, bool clear) noexcept override;
    float floatMixToInt24Dual(float* src1, float* src2, void* dst1, void* dst2,
                              std::int32_t count, float endGain1, float endGain2,
                              float step1, float step2, float peak,
                              bool clear) noexcept override;
    float floatMixToInt24BEDual(float* src1, float* src2, void* dst1, void* dst2,
                                std::int32_t count, float endGain1, float endGain2,
                                float step1, float step2, float peak,
                                bool clear) noexcept override;
    float floatToInt32(float* src, void* dst, std::int32_t count, float endGain, float step,
                       float peak, bool clear, std::int32_t unusedBits) noexcept override;
    float floatToInt32BE(float* src, void* dst, std::int32_t count, float endGain,
                         float step, float peak, bool clear,
                         std::int32_t unusedBits) noexcept override;
    float floatMixToInt32Dual(float* src1, float* src2, void* dst1, void* dst2,
                              std::int32_t count, float endGain1, float endGain2,
                              float step1, float step2, float peak, bool clear,
                              std::int32_t unusedBits) noexcept override;
    float floatMixToInt32BEDual(float* src1, float* src2, void* dst1, void* dst2,
                                std::int32_t count, float endGain1, float endGain2,
                                float step1, float step2, float peak, bool clear,
                                std::int32_t unusedBits) noexcept override;

    void floatPairToInt8Interleaved(float* srcLeft, float* srcRight, void* dst,
                                    std::int32_t count, float endGainLeft,
                                    float endGainRight, float stepLeft, float stepRight,
                                    float* peakLeft, float* peakRight,
                                    bool clear) noexcept override;
    void floatPairToUInt8Interleaved(float* srcLeft, float* srcRight, void* dst,
                                     std::int32_t count, float endGainLeft,
                                     float endGainRight, float stepLeft, float stepRight,
                                     float* peakLeft, float* peakRight,
                                     bool clear) noexcept override;
    void floatPairToInt16Interleaved(float* srcLeft, float* srcRight, void* dst,
                                     std::int32_t count, float endGainLeft,
                                     float endGainRight, float stepLeft, float stepRight,
                                     float* peakLeft, float* peakRight,
                                     bool clear) noexcept override;
    void floatPairToInt16BEInterleaved(float* srcLeft, float* srcRight, void* dst,
                                       std::int32_t count, float endGainLeft,
                                       float endGainRight, float stepLeft, float stepRight,
                                       float* peakLeft, float* peakRight,
                                       bool clear) noexcept override;
    void floatPairToInt24Interleaved(float* srcLeft, float* srcRight, void* dst,
                                     std::int32_t count, float endGainLeft,
                                     float endGainRight, float stepLeft, float stepRight,
                                     float* peakLeft, float* peakRight,
                                     bool clear) noexcept override;
    void floatPairToInt24BEInterleaved(float* srcLeft, float* srcRight, void* dst,
                                       std::int32_t count, float endGainLeft,
                                       float endGainRight, float stepLeft, float stepRight,
                                       float* peakLeft, float* peakRight,
                                       bool clear) noexcept override;
    void floatPairToFloatInterleaved(float* srcLeft, float* srcRight, void* dst,
                                     std::int32_t count, float endGainLeft,
                                     float endGainRight, float stepLeft, float stepRight,
                                     float* peakLeft, float* peakRight,
                                     bool clear) noexcept override;
    void floatPairToFloatBEInterleaved(float* srcLeft, float* srcRight, void* dst,
                                       std::int32_t count, float endGainLeft,
                                       float endGainRight, float stepLeft, float stepRight,
                                       float* peakLeft, float* peakRight,
                                       bool clear) noexcept override;

    float floatMixToFloat(float* src1, float* src2, void* dst, std::int32_t count,
                          float endGain1, float endGain2, float step1, float step2,
                          float peak, bool clear) noexcept override;
    float floatMixToFloatBE(float* src1, float* src2, void* dst, std::int32_t count,
                            float endGain1, float endGain2, float step1, float step2,
                            float peak, bool clear) noexcept override;
    float floatToFloatRamp(float* src, void* dst, std::int32_t count, float endGain,
                           float step, float peak, bool clear) noexcept override;
    float floatToFloatBERamp(float* src, void* dst, std::int32_t count, float endGain,
                             float step, float peak, bool clear) noexcept override;
};

// The program-wide conversion module. Until optimised modules can be loaded this is
// always the portable implementation, made at compile time (no start-up order, no
// allocation). Never release the object it answers: the module's life belongs to the
// engine's start-up and shut-down.
IntFloatConverter& getIntFloatConverter() noexcept;
