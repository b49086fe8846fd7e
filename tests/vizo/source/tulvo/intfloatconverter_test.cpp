#include "vizo/source/tulvo/intfloatconverter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr float kIfcNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kIfcInf = std::numeric_limits<float>::infinity();
constexpr std::uint8_t kIfcGuard = 0xA5;
constexpr float kIfcGuardFloat = -12345.0f;

// Source bytes placed one byte past an aligned start: no operation may need alignment.
struct IfcUnaligned {
    explicit IfcUnaligned(const Bytes& bytes) : storage(bytes.size() + 8, kIfcGuard) {
        std::memcpy(storage.data() + 1, bytes.data(), bytes.size());
    }
    const void* data() const { return storage.data() + 1; }
    void* data() { return storage.data() + 1; }
    // The bytes written at data(), and the guard byte just after them.
    Bytes written(std::size_t size) const {
        return Bytes(storage.begin() + 1, storage.begin() + 1 + static_cast<std::ptrdiff_t>(size));
    }
    std::uint8_t after(std::size_t size) const { return storage[1 + size]; }
    Bytes storage;
};

using IfcWriteMono = float (*)(IntFloatConverter&, float* src, void* dst, std::int32_t count,
                               float endGain, float step, float peak, bool clear);
using IfcWriteDual = float (*)(IntFloatConverter&, float* src1, float* src2, void* dst1,
                               void* dst2, std::int32_t count, float endGain1, float endGain2,
                               float step1, float step2, float peak, bool clear);
using IfcWritePair = void (*)(IntFloatConverter&, float* srcLeft, float* srcRight, void* dst,
                              std::int32_t count, float endGainLeft, float endGainRight,
                              float stepLeft, float stepRight, float* peakLeft,
                              float* peakRight, bool clear);

#define IFC_MONO(call)                                                                        \
    [](IntFloatConverter& c, float* s, void* d, std::int32_t n, float g, float st, float p,   \
       bool cl) { return c.call; }
#define IFC_DUAL(call)                                                                        \
    [](IntFloatConverter& c, float* s1, float* s2, void* d1, void* d2, std::int32_t n,        \
       float g1, float g2, float st1, float st2, float p, bool cl) { return c.call; }
#define IFC_PAIR(name)                                                                        \
    [](IntFloatConverter& c, float* l, float* r, void* d, std::int32_t n, float gl, float gr, \
       float sl, float sr, float* pl, float* pr, bool cl) {                                   \
        c.name(l, r, d, n, gl, gr, sl, sr, pl, pr, cl);                                       \
    }

struct IfcMonoOp {
    const char* name;
    IfcWriteMono write;
    std::size_t bytes;
};

const IfcMonoOp kIfcMonoOps[] = {
    {"floatToFloatClip", IFC_MONO(floatToFloatClip(s, d, n, g, st, p, cl)), 4},
    {"floatToFloatBEClip", IFC_MONO(floatToFloatBEClip(s, d, n, g, st, p, cl)), 4},
    {"floatToInt8", IFC_MONO(floatToInt8(s, d, n, g, st, p, cl)), 1},
    {"floatToUInt8", IFC_MONO(floatToUInt8(s, d, n, g, st, p, cl)), 1},
    {"floatToInt16", IFC_MONO(floatToInt16(s, d, n, g, st, p, cl)), 2},
    {"floatToInt16BE", IFC_MONO(floatToInt16BE(s, d, n, g, st, p, cl)), 2},
    {"floatToInt24", IFC_MONO(floatToInt24(s, d, n, g, st, p, cl)), 3},
    {"floatToInt24BE", IFC_MONO(floatToInt24BE(s, d, n, g, st, p, cl)), 3},
    {"floatToInt32", IFC_MONO(floatToInt32(s, d, n, g, st, p, cl, 0)), 4},
    {"floatToInt32BE", IFC_MONO(floatToInt32BE(s, d, n, g, st, p, cl, 0)), 4},
    {"floatToFloatRamp", IFC_MONO(floatToFloatRamp(s, d, n, g, st, p, cl)), 4},
    {"floatToFloatBERamp", IFC_MONO(floatToFloatBERamp(s, d, n, g, st, p, cl)), 4},
};

struct IfcDualOp {
    const char* name;
    IfcWriteDual write;
    std::size_t bytes;
};

const IfcDualOp kIfcDualOps[] = {
    {"floatMixToFloatDualClip",
     IFC_DUAL(floatMixToFloatDualClip(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl)), 4},
    {"floatMixToFloatBEDualClip",
     IFC_DUAL(floatMixToFloatBEDualClip(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl)), 4},
    {"floatMixToInt8Dual", IFC_DUAL(floatMixToInt8Dual(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl)),
     1},
    {"floatMixToUInt8Dual",
     IFC_DUAL(floatMixToUInt8Dual(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl)), 1},
    {"floatMixToInt16Dual",
     IFC_DUAL(floatMixToInt16Dual(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl)), 2},
    {"floatMixToInt16BEDual",
     IFC_DUAL(floatMixToInt16BEDual(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl)), 2},
    {"floatMixToInt24Dual",
     IFC_DUAL(floatMixToInt24Dual(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl)), 3},
    {"floatMixToInt24BEDual",
     IFC_DUAL(floatMixToInt24BEDual(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl)), 3},
    {"floatMixToInt32Dual",
     IFC_DUAL(floatMixToInt32Dual(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl, 0)), 4},
    {"floatMixToInt32BEDual",
     IFC_DUAL(floatMixToInt32BEDual(s1, s2, d1, d2, n, g1, g2, st1, st2, p, cl, 0)), 4},
};

struct IfcPairOp {
    const char* name;
    IfcWritePair write;
    std::size_t bytes;  // per sample
};

const IfcPairOp kIfcPairOps[] = {
    {"floatPairToInt8Interleaved", IFC_PAIR(floatPairToInt8Interleaved), 1},
    {"floatPairToUInt8Interleaved", IFC_PAIR(floatPairToUInt8Interleaved), 1},
    {"floatPairToInt16Interleaved", IFC_PAIR(floatPairToInt16Interleaved), 2},
    {"floatPairToInt16BEInterleaved", IFC_PAIR(floatPairToInt16BEInterleaved), 2},
    {"floatPairToInt24Interleaved", IFC_PAIR(floatPairToInt24Interleaved), 3},
    {"floatPairToInt24BEInterleaved", IFC_PAIR(floatPairToInt24BEInterleaved), 3},
    {"floatPairToFloatInterleaved", IFC_PAIR(floatPairToFloatInterleaved), 4},
    {"floatPairToFloatBEInterleaved", IFC_PAIR(floatPairToFloatBEInterleaved), 4},
};

// One sample written by a mono operation at end gain 1, step 0.
Bytes ifcWriteOne(IfcWriteMono write, std::size_t bytes, float input) {
    IntFloatConverterGeneric converter;
    float source = input;
    IfcUnaligned target(Bytes(bytes, kIfcGuard));
    write(converter, &source, target.data(), 1, 1.0f, 0.0f, -1.0f, false);
    EXPECT_EQ(target.after(bytes), kIfcGuard);
    return target.written(bytes);
}

}  // namespace

// --- reading ---------------------------------------------------------------------------

TEST(IntFloatConverterReading, EachFormatScalesToFullScale) {
    using Read = void (*)(IntFloatConverter&, const void*, float*, std::int32_t, float);
    struct Case {
        const char* label;
        Read read;
        float gain;
        Bytes input;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"int8", [](IntFloatConverter& c, const void* s, float* d, std::int32_t n,
                    float g) { c.int8ToFloat(s, d, n, g); },
         1.0f, {0x80, 0x7F, 0x00, 0xFF}, {-1.0f, 127.0f / 128.0f, 0.0f, -1.0f / 128.0f}},
        {"uint8 is offset binary", [](IntFloatConverter& c, const void* s, float* d,
                                      std::int32_t n, float g) { c.uint8ToFloat(s, d, n, g); },
         1.0f, {0x00, 0x80, 0xFF}, {-1.0f, 0.0f, 127.0f / 128.0f}},
        {"uint8 with gain", [](IntFloatConverter& c, const void* s, float* d, std::int32_t n,
                               float g) { c.uint8ToFloat(s, d, n, g); },
         0.5f, {0x00, 0xFF}, {-0.5f, 127.0f / 256.0f}},
        {"int16", [](IntFloatConverter& c, const void* s, float* d, std::int32_t n,
                     float g) { c.int16ToFloat(s, d, n, g); },
         1.0f, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00}, {-1.0f, 32767.0f / 32768.0f, 1.0f / 32768.0f}},
        {"int16 byte-reversed", [](IntFloatConverter& c, const void* s, float* d,
                                   std::int32_t n, float g) { c.int16BEToFloat(s, d, n, g); },
         1.0f, {0x80, 0x00, 0x7F, 0xFF, 0x00, 0x01}, {-1.0f, 32767.0f / 32768.0f, 1.0f / 32768.0f}},
        {"int24", [](IntFloatConverter& c, const void* s, float* d, std::int32_t n,
                     float g) { c.int24ToFloat(s, d, n, g); },
         1.0f, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03},
         {-1.0f, 8388607.0f / 8388608.0f, -1.0f / 8388608.0f, 0x030201 / 8388608.0f}},
        {"int24 byte-reversed", [](IntFloatConverter& c, const void* s, float* d,
                                   std::int32_t n, float g) { c.int24BEToFloat(s, d, n, g); },
         1.0f, {0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03},
         {-1.0f, 8388607.0f / 8388608.0f, -1.0f / 8388608.0f, 0x010203 / 8388608.0f}},
        {"int24 with gain", [](IntFloatConverter& c, const void* s, float* d, std::int32_t n,
                               float g) { c.int24ToFloat(s, d, n, g); },
         2.0f, {0x00, 0x00, 0xC0}, {-1.0f}},
        {"int32 full width", [](IntFloatConverter& c, const void* s, float* d, std::int32_t n,
                                float g) { c.int32ToFloat(s, d, n, g, 0); },
         1.0f, {0x00, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x40},
         {-1.0f, 2147483392.0f / 2147483648.0f, 0.5f}},
        {"int32 with 8 unused bits", [](IntFloatConverter& c, const void* s, float* d,
                                        std::int32_t n, float g) { c.int32ToFloat(s, d, n, g, 8); },
         1.0f, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0xFF},
         {2147483392.0f / 2147483648.0f, -1.0f}},
        {"int32 unused bits are shifted out", [](IntFloatConverter& c, const void* s, float* d,
                                                 std::int32_t n,
                                                 float g) { c.int32ToFloat(s, d, n, g, 8); },
         1.0f, {0x00, 0x00, 0x40, 0x7F}, {0.5f}},
        {"int32 byte-reversed", [](IntFloatConverter& c, const void* s, float* d, std::int32_t n,
                                   float g) { c.int32BEToFloat(s, d, n, g, 0); },
         0.5f, {0x80, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}, {-0.5f, 0.25f}},
        {"float", [](IntFloatConverter& c, const void* s, float* d, std::int32_t n,
                     float g) { c.floatToFloat(s, d, n, g); },
         0.5f, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0xBF}, {0.5f, -0.5f}},
        {"float byte-reversed", [](IntFloatConverter& c, const void* s, float* d,
                                   std::int32_t n, float g) { c.floatBEToFloat(s, d, n, g); },
         1.0f, {0x3F, 0x80, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00}, {1.0f, -2.0f}},
        {"float byte-reversed with gain", [](IntFloatConverter& c, const void* s, float* d,
                                             std::int32_t n,
                                             float g) { c.floatBEToFloat(s, d, n, g); },
         -2.0f, {0x3F, 0x80, 0x00, 0x00}, {-2.0f}},
    };
    IntFloatConverterGeneric converter;
    for (const Case& item : cases) {
        const IfcUnaligned source(item.input);
        std::vector<float> out(item.expected.size() + 1, kIfcGuardFloat);
        item.read(converter, source.data(), out.data(), static_cast<std::int32_t>(item.expected.size()),
                  item.gain);
        for (std::size_t i = 0; i < item.expected.size(); ++i)
            EXPECT_EQ(out[i], item.expected[i]) << item.label << " sample " << i;
        EXPECT_EQ(out.back(), kIfcGuardFloat) << item.label << " wrote past the count";
    }
}

TEST(IntFloatConverterReading, Int32ShiftsEqualAcrossContainerLayouts) {
    // A 24-bit sample stored high (unused bits 0) and low (unused bits 8) reads the same.
    IntFloatConverterGeneric converter;
    const std::uint8_t high[] = {0x00, 0x56, 0x34, 0x92};
    const std::uint8_t low[] = {0x56, 0x34, 0x92, 0xFF};
    float fromHigh = 0.0f;
    float fromLow = 0.0f;
    converter.int32ToFloat(high, &fromHigh, 1, 1.0f, 0);
    converter.int32ToFloat(low, &fromLow, 1, 1.0f, 8);
    EXPECT_EQ(fromHigh, fromLow);
    EXPECT_EQ(fromHigh, static_cast<float>(static_cast<std::int32_t>(0x92345600u)) / 2147483648.0f);
}

TEST(IntFloatConverterReading, UnusedBitCountOutsideItsRangeIsClamped) {
    IntFloatConverterGeneric converter;
    const std::uint8_t one[] = {0x01, 0x00, 0x00, 0x00};
    float negative = 0.0f;
    float huge = 0.0f;
    converter.int32ToFloat(one, &negative, 1, 1.0f, -5);
    converter.int32ToFloat(one, &huge, 1, 1.0f, 40);
    EXPECT_EQ(negative, 1.0f / 2147483648.0f);  // as 0
    EXPECT_EQ(huge, -1.0f);                     // as 31: the one bit becomes the sign bit
}

TEST(IntFloatConverterReading, StereoSplitsFramesWithSeparateGains) {
    using Read = void (*)(IntFloatConverter&, const void*, float*, float*, std::int32_t, float,
                          float);
    struct Case {
        const char* label;
        Read read;
        Bytes frames;  // two frames: (half scale, minus quarter scale), (quarter, half)
    };
#define IFC_STEREO(call)                                                                     \
    [](IntFloatConverter& c, const void* s, float* l, float* r, std::int32_t n, float gl,    \
       float gr) { c.call; }
    const Case cases[] = {
        {"int8", IFC_STEREO(int8StereoToFloat(s, l, r, n, gl, gr)), {0x40, 0xE0, 0x20, 0x40}},
        {"uint8", IFC_STEREO(uint8StereoToFloat(s, l, r, n, gl, gr)), {0xC0, 0x60, 0xA0, 0xC0}},
        {"int16", IFC_STEREO(int16StereoToFloat(s, l, r, n, gl, gr)),
         {0x00, 0x40, 0x00, 0xE0, 0x00, 0x20, 0x00, 0x40}},
        {"int16 byte-reversed", IFC_STEREO(int16BEStereoToFloat(s, l, r, n, gl, gr)),
         {0x40, 0x00, 0xE0, 0x00, 0x20, 0x00, 0x40, 0x00}},
        {"int24", IFC_STEREO(int24StereoToFloat(s, l, r, n, gl, gr)),
         {0x00, 0x00, 0x40, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x20, 0x00, 0x00, 0x40}},
        {"int24 byte-reversed", IFC_STEREO(int24BEStereoToFloat(s, l, r, n, gl, gr)),
         {0x40, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x20, 0x00, 0x00, 0x40, 0x00, 0x00}},
        {"int32", IFC_STEREO(int32StereoToFloat(s, l, r, n, gl, gr, 0)),
         {0, 0, 0, 0x40, 0, 0, 0, 0xE0, 0, 0, 0, 0x20, 0, 0, 0, 0x40}},
        {"int32 byte-reversed", IFC_STEREO(int32BEStereoToFloat(s, l, r, n, gl, gr, 0)),
         {0x40, 0, 0, 0, 0xE0, 0, 0, 0, 0x20, 0, 0, 0, 0x40, 0, 0, 0}},
        {"float", IFC_STEREO(floatStereoToFloat(s, l, r, n, gl, gr)),
         {0, 0, 0, 0x3F, 0, 0, 0x80, 0xBE, 0, 0, 0x80, 0x3E, 0, 0, 0, 0x3F}},
        {"float byte-reversed", IFC_STEREO(floatBEStereoToFloat(s, l, r, n, gl, gr)),
         {0x3F, 0, 0, 0, 0xBE, 0x80, 0, 0, 0x3E, 0x80, 0, 0, 0x3F, 0, 0, 0}},
    };
#undef IFC_STEREO
    IntFloatConverterGeneric converter;
    for (const Case& item : cases) {
        const IfcUnaligned source(item.frames);
        float left[3] = {kIfcGuardFloat, kIfcGuardFloat, kIfcGuardFloat};
        float right[3] = {kIfcGuardFloat, kIfcGuardFloat, kIfcGuardFloat};
        item.read(converter, source.data(), left, right, 2, 2.0f, -1.0f);
        EXPECT_EQ(left[0], 1.0f) << item.label;
        EXPECT_EQ(left[1], 0.5f) << item.label;
        EXPECT_EQ(right[0], 0.25f) << item.label;
        EXPECT_EQ(right[1], -0.5f) << item.label;
        EXPECT_EQ(left[2], kIfcGuardFloat) << item.label;
        EXPECT_EQ(right[2], kIfcGuardFloat) << item.label;

        // Unity gains take the copying path for float data; the values stay the same.
        item.read(converter, source.data(), left, right, 1, 1.0f, 1.0f);
        EXPECT_EQ(left[0], 0.5f) << item.label;
        EXPECT_EQ(right[0], -0.25f) << item.label;
    }
}

TEST(IntFloatConverterReading, FloatAtUnityGainKeepsEveryBitPattern) {
    const std::uint32_t patterns[] = {0x7FA00001u, 0xFFC12345u, 0x80000000u, 0x00000001u,
                                      0x7F800000u};
    IntFloatConverterGeneric converter;
    for (const std::uint32_t bits : patterns) {
        const std::uint8_t little[] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                       static_cast<std::uint8_t>(bits >> 16),
                                       static_cast<std::uint8_t>(bits >> 24)};
        const std::uint8_t big[] = {little[3], little[2], little[1], little[0]};
        const std::uint8_t frame[] = {little[0], little[1], little[2], little[3],
                                      big[0],    big[1],    big[2],    big[3]};
        float mono = 0.0f;
        float fromBig = 0.0f;
        float left = 0.0f;
        float right = 0.0f;
        converter.floatToFloat(little, &mono, 1, 1.0f);
        converter.floatBEToFloat(big, &fromBig, 1, 1.0f);
        converter.floatStereoToFloat(frame, &left, &right, 1, 1.0f, 1.0f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(mono), bits) << std::hex << bits;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(fromBig), bits) << std::hex << bits;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(left), bits) << std::hex << bits;
    }
    // A not-a-number gain multiplies instead of copying.
    const float one = 1.0f;
    float out = 0.0f;
    converter.floatToFloat(&one, &out, 1, kIfcNaN);
    EXPECT_TRUE(std::isnan(out));
}

TEST(IntFloatConverterReading, CountOfZeroOrLessWritesNothing) {
    IntFloatConverterGeneric converter;
    const std::uint8_t source[16] = {0x11, 0x22, 0x33, 0x44};
    for (const std::int32_t count : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        float a = kIfcGuardFloat;
        float b = kIfcGuardFloat;
        converter.int8ToFloat(source, &a, count, 1.0f);
        converter.uint8StereoToFloat(source, &a, &b, count, 1.0f, 1.0f);
        converter.int16BEToFloat(source, &a, count, 1.0f);
        converter.int24StereoToFloat(source, &a, &b, count, 1.0f, 1.0f);
        converter.int32ToFloat(source, &a, count, 1.0f, 0);
        converter.floatToFloat(source, &a, count, 1.0f);
        converter.floatBEStereoToFloat(source, &a, &b, count, 1.0f, 1.0f);
        EXPECT_EQ(a, kIfcGuardFloat) << count;
        EXPECT_EQ(b, kIfcGuardFloat) << count;
    }
    float a = kIfcGuardFloat;
    converter.int16ToFloat(nullptr, &a, 4, 1.0f);
    converter.int16ToFloat(source, nullptr, 4, 1.0f);
    EXPECT_EQ(a, kIfcGuardFloat);
}

// --- writing: limits, rounding, byte order ---------------------------------------------

TEST(IntFloatConverterWriting, EachFormatLimitsAndRoundsAsDocumented) {
    struct Case {
        const char* label;
        IfcWriteMono write;
        float input;
        Bytes expected;
    };
    const IfcWriteMono int8 = IFC_MONO(floatToInt8(s, d, n, g, st, p, cl));
    const IfcWriteMono uint8 = IFC_MONO(floatToUInt8(s, d, n, g, st, p, cl));
    const IfcWriteMono int16 = IFC_MONO(floatToInt16(s, d, n, g, st, p, cl));
    const IfcWriteMono int16be = IFC_MONO(floatToInt16BE(s, d, n, g, st, p, cl));
    const IfcWriteMono int24 = IFC_MONO(floatToInt24(s, d, n, g, st, p, cl));
    const IfcWriteMono int24be = IFC_MONO(floatToInt24BE(s, d, n, g, st, p, cl));
    const IfcWriteMono int32 = IFC_MONO(floatToInt32(s, d, n, g, st, p, cl, 0));
    const IfcWriteMono int32low = IFC_MONO(floatToInt32(s, d, n, g, st, p, cl, 8));
    const IfcWriteMono int32be = IFC_MONO(floatToInt32BE(s, d, n, g, st, p, cl, 0));
    const IfcWriteMono int32lowbe = IFC_MONO(floatToInt32BE(s, d, n, g, st, p, cl, 8));
    const IfcWriteMono clip = IFC_MONO(floatToFloatClip(s, d, n, g, st, p, cl));
    const IfcWriteMono clipbe = IFC_MONO(floatToFloatBEClip(s, d, n, g, st, p, cl));
    const IfcWriteMono ramp = IFC_MONO(floatToFloatRamp(s, d, n, g, st, p, cl));
    const IfcWriteMono rampbe = IFC_MONO(floatToFloatBERamp(s, d, n, g, st, p, cl));
    const float step16 = 1.0f / 32768.0f;
    const float step24 = 1.0f / 8388608.0f;
    const Case cases[] = {
        {"int8 just below full scale", int8, 0.999f, {0x7F}},
        {"int8 minus one", int8, -1.0f, {0x80}},
        {"int8 truncates up", int8, 0.0078f, {0x00}},
        {"int8 truncates toward zero", int8, -0.0078f, {0x00}},
        {"int8 minus half", int8, -0.5f, {0xC0}},
        {"int8 over", int8, 3.0f, {0x7F}},
        {"int8 under", int8, -3.0f, {0x80}},
        {"int8 NaN", int8, kIfcNaN, {0x00}},
        {"uint8 zero", uint8, 0.0f, {0x80}},
        {"uint8 minus one", uint8, -1.0f, {0x00}},
        {"uint8 one", uint8, 1.0f, {0xFF}},
        {"uint8 half", uint8, 0.5f, {0xC0}},
        {"uint8 under", uint8, -kIfcInf, {0x00}},
        {"uint8 NaN is silence", uint8, kIfcNaN, {0x80}},
        {"int16 one", int16, 1.0f, {0xFF, 0x7F}},
        {"int16 minus one", int16, -1.0f, {0x00, 0x80}},
        {"int16 half a step rounds away", int16, 0.5f * step16, {0x01, 0x00}},
        {"int16 minus half a step rounds away", int16, -0.5f * step16, {0xFF, 0xFF}},
        {"int16 2.5 steps", int16, 2.5f * step16, {0x03, 0x00}},
        {"int16 -2.5 steps", int16, -2.5f * step16, {0xFD, 0xFF}},
        {"int16 a quarter step", int16, 0.25f * step16, {0x00, 0x00}},
        {"int16 over", int16, 1.5f, {0xFF, 0x7F}},
        {"int16 infinity", int16, kIfcInf, {0xFF, 0x7F}},
        {"int16 minus infinity", int16, -kIfcInf, {0x00, 0x80}},
        {"int16 NaN", int16, kIfcNaN, {0x00, 0x00}},
        {"int16 byte-reversed", int16be, 1.0f, {0x7F, 0xFF}},
        {"int16 byte-reversed small", int16be, 258.0f * step16, {0x01, 0x02}},
        {"int16 byte-reversed minus one step", int16be, -step16, {0xFF, 0xFF}},
        {"int24 one", int24, 1.0f, {0xFF, 0xFF, 0x7F}},
        {"int24 minus one", int24, -1.0f, {0x00, 0x00, 0x80}},
        {"int24 minus half a step floors", int24, -0.5f * step24, {0xFF, 0xFF, 0xFF}},
        {"int24 half a step floors", int24, 0.5f * step24, {0x00, 0x00, 0x00}},
        {"int24 one step", int24, step24, {0x01, 0x00, 0x00}},
        {"int24 a sample", int24, 0x123456 * step24, {0x56, 0x34, 0x12}},
        {"int24 over", int24, 2.0f, {0xFF, 0xFF, 0x7F}},
        {"int24 minus infinity", int24, -kIfcInf, {0x00, 0x00, 0x80}},
        {"int24 NaN", int24, kIfcNaN, {0x00, 0x00, 0x00}},
        {"int24 byte-reversed", int24be, 0x123456 * step24, {0x12, 0x34, 0x56}},
        {"int24 byte-reversed one", int24be, 1.0f, {0x7F, 0xFF, 0xFF}},
        {"int32 one", int32, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"int32 minus one", int32, -1.0f, {0x00, 0x00, 0x00, 0x80}},
        {"int32 half", int32, 0.5f, {0x00, 0x00, 0x00, 0x40}},
        {"int32 rounds away", int32, 2.5f / 2147483648.0f, {0x03, 0x00, 0x00, 0x00}},
        // Odd integers above 2^23: adding 0.5 in single precision would tie to the even
        // neighbour; the exact value is kept.
        {"int32 odd sample above 2^23", int32, 8388609.0f / 2147483648.0f,
         {0x01, 0x00, 0x80, 0x00}},
        {"int32 odd negative sample above 2^23", int32, -16777215.0f / 2147483648.0f,
         {0x01, 0x00, 0x00, 0xFF}},
        {"int32 half above 2^22 rounds away", int32, 4194304.5f / 2147483648.0f,
         {0x01, 0x00, 0x40, 0x00}},
        {"int32 NaN", int32, kIfcNaN, {0x00, 0x00, 0x00, 0x00}},
        {"int32 infinity", int32, kIfcInf, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"int32 8 unused bits one", int32low, 1.0f, {0xFF, 0xFF, 0x7F, 0x00}},
        {"int32 8 unused bits minus one", int32low, -1.0f, {0x00, 0x00, 0x80, 0xFF}},
        // Rounds to 2^23, one past the narrowed top: kept at the top instead of wrapping.
        {"int32 8 unused bits just below one", int32low, 1.0f - 1.0f / 16777216.0f,
         {0xFF, 0xFF, 0x7F, 0x00}},
        {"int32 byte-reversed", int32be, 1.0f, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"int32 byte-reversed 8 unused bits", int32lowbe, -1.0f, {0xFF, 0x80, 0x00, 0x00}},
        {"clip over", clip, 1.5f, {0x00, 0x00, 0x80, 0x3F}},
        {"clip under", clip, -1.5f, {0x00, 0x00, 0x80, 0xBF}},
        {"clip inside", clip, 0.25f, {0x00, 0x00, 0x80, 0x3E}},
        {"clip byte-reversed one", clipbe, 1.0f, {0x3F, 0x80, 0x00, 0x00}},
        {"clip byte-reversed minus one", clipbe, -7.0f, {0xBF, 0x80, 0x00, 0x00}},
        {"ramp does not clip", ramp, 1.5f, {0x00, 0x00, 0xC0, 0x3F}},
        {"ramp byte-reversed", rampbe, 1.5f, {0x3F, 0xC0, 0x00, 0x00}},
    };
    for (const Case& item : cases)
        EXPECT_EQ(ifcWriteOne(item.write, item.expected.size(), item.input), item.expected)
            << item.label;
}

TEST(IntFloatConverterWriting, FloatFormsPassNotANumber) {
    for (const IfcMonoOp& op : kIfcMonoOps) {
        if (std::string(op.name).find("Float") == std::string::npos) continue;
        Bytes written = ifcWriteOne(op.write, 4, kIfcNaN);
        const bool reversed = std::string(op.name).find("BE") != std::string::npos;
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= std::uint32_t{written[reversed ? 3 - i : i]} << (8 * i);
        EXPECT_TRUE(std::isnan(std::bit_cast<float>(bits))) << op.name;
    }
}

// --- writing: ramps, peaks, clearing ---------------------------------------------------

TEST(IntFloatConverterWriting, RampReachesTheEndGainAtTheLastSample) {
    IntFloatConverterGeneric converter;
    float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float out[4] = {};
    converter.floatToFloatRamp(ones, out, 4, 1.0f, 0.25f, -1.0f, false);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));

    // A fade over two blocks continues where the first ended.
    std::int16_t samples[8] = {};
    converter.floatToInt16(ones, samples, 4, 0.5f, 0.125f, -1.0f, false);
    converter.floatToInt16(ones, samples + 4, 4, 1.0f, 0.125f, -1.0f, false);
    EXPECT_EQ(std::vector<std::int16_t>(samples, samples + 8),
              (std::vector<std::int16_t>{4096, 8192, 12288, 16384, 20480, 24576, 28672, 32767}));

    // A falling ramp on unsigned 8-bit scales the offset too: silence stays at the gain's
    // share of the offset.
    float zeros[2] = {0.0f, 0.0f};
    std::uint8_t bytes[2] = {};
    converter.floatToUInt8(zeros, bytes, 2, 0.5f, -0.5f, -1.0f, false);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 64);
}

TEST(IntFloatConverterWriting, DualAndPairFormsRampEachSourceSeparately) {
    IntFloatConverterGeneric converter;
    float a[2] = {1.0f, 1.0f};
    float b[2] = {1.0f, 1.0f};
    std::int16_t dual1[2] = {};
    std::int16_t dual2[2] = {};
    // Source 1 rises 0 -> 0.25 -> 0.5, source 2 falls 0.5 -> 0.25 -> 0.
    converter.floatMixToInt16Dual(a, b, dual1, dual2, 2, 0.5f, 0.0f, 0.25f, -0.25f, -1.0f, false);
    EXPECT_EQ(dual1[0], 16384);  // 0.25 + 0.25
    EXPECT_EQ(dual1[1], 16384);  // 0.5 + 0
    EXPECT_EQ(std::memcmp(dual1, dual2, sizeof dual1), 0);

    std::int16_t frames[4] = {};
    converter.floatPairToInt16Interleaved(a, b, frames, 2, 0.5f, 0.0f, 0.25f, -0.25f, nullptr,
                                          nullptr, false);
    EXPECT_EQ(std::vector<std::int16_t>(frames, frames + 4),
              (std::vector<std::int16_t>{8192, 8192, 16384, 0}));

    float mixed[2] = {};
    converter.floatMixToFloat(a, b, mixed, 2, 0.5f, 0.0f, 0.25f, -0.25f, -1.0f, false);
    EXPECT_EQ(mixed[0], 0.5f);
    EXPECT_EQ(mixed[1], 0.5f);
}

TEST(IntFloatConverterWriting, PeakIsMeasuredBeforeLimitingAndCarriedOver) {
    struct Case {
        const char* label;
        IfcWriteMono write;
        std::vector<float> block;
        float gain;
        float given;
        float expected;
    };
    const IfcWriteMono int16 = IFC_MONO(floatToInt16(s, d, n, g, st, p, cl));
    const IfcWriteMono uint8 = IFC_MONO(floatToUInt8(s, d, n, g, st, p, cl));
    const IfcWriteMono clip = IFC_MONO(floatToFloatClip(s, d, n, g, st, p, cl));
    const IfcWriteMono int32low = IFC_MONO(floatToInt32(s, d, n, g, st, p, cl, 8));
    const IfcWriteMono int24be = IFC_MONO(floatToInt24BE(s, d, n, g, st, p, cl));
    const Case cases[] = {
        {"full scale", int16, {0.25f, -1.0f}, 1.0f, -1.0f, 1.0f},
        {"clipped block reports above one", clip, {1.5f, -0.5f}, 1.0f, -1.0f, 1.5f},
        {"after the gain", int16, {0.5f, -0.25f}, 0.5f, -1.0f, 0.25f},
        {"larger given peak is kept", int16, {0.5f, -0.5f}, 1.0f, 0.8f, 0.8f},
        {"larger given peak is kept, 32-bit", int32low, {0.5f}, 1.0f, 0.8f, 0.8f},
        {"negative samples count by magnitude", int24be, {0.25f, -0.75f}, 1.0f, 0.5f, 0.75f},
        {"NaN never raises it", int16, {kIfcNaN, 0.25f}, 1.0f, -1.0f, 0.25f},
        {"unsigned reports the largest value", uint8, {-0.9f, 0.5f}, 1.0f, -1.0f, 0.5f},
        {"empty block returns the given peak", int16, {}, 1.0f, 0.3f, 0.3f},
        {"empty block returns the given peak, 32-bit", int32low, {}, 1.0f, 0.3f, 0.3f},
    };
    IntFloatConverterGeneric converter;
    for (const Case& item : cases) {
        std::vector<float> block = item.block;
        std::uint8_t target[64] = {};
        const float peak = item.write(converter, block.data(), target,
                                      static_cast<std::int32_t>(block.size()), item.gain, 0.0f,
                                      item.given, false);
        EXPECT_EQ(peak, item.expected) << item.label;
    }

    // Every mono form hands back the given peak for an empty block (unsigned 8-bit within
    // one rounding of its offset arithmetic).
    for (const IfcMonoOp& op : kIfcMonoOps) {
        float dummy = 0.0f;
        std::uint8_t target[4] = {};
        EXPECT_NEAR(op.write(converter, &dummy, target, 0, 1.0f, 0.0f, 0.7f, false), 0.7f, 1e-7f)
            << op.name;
    }
}

TEST(IntFloatConverterWriting, DualFormsWriteTheSameBytesToBothTargets) {
    struct Case {
        const char* label;
        Bytes expected;  // one sample of 0.25 * 1 + 0.5 * 0.5 = 0.5
    };
    const Case cases[] = {
        {"floatMixToFloatDualClip", {0x00, 0x00, 0x00, 0x3F}},
        {"floatMixToFloatBEDualClip", {0x3F, 0x00, 0x00, 0x00}},
        {"floatMixToInt8Dual", {0x40}},
        {"floatMixToUInt8Dual", {0xC0}},
        {"floatMixToInt16Dual", {0x00, 0x40}},
        {"floatMixToInt16BEDual", {0x40, 0x00}},
        {"floatMixToInt24Dual", {0x00, 0x00, 0x40}},
        {"floatMixToInt24BEDual", {0x40, 0x00, 0x00}},
        {"floatMixToInt32Dual", {0x00, 0x00, 0x00, 0x40}},
        {"floatMixToInt32BEDual", {0x40, 0x00, 0x00, 0x00}},
    };
    ASSERT_EQ(std::size(cases), std::size(kIfcDualOps));
    IntFloatConverterGeneric converter;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const IfcDualOp& op = kIfcDualOps[k];
        ASSERT_STREQ(op.name, cases[k].label);
        float src1[2] = {0.25f, 1.5f};
        float src2[2] = {0.5f, 1.0f};
        IfcUnaligned first(Bytes(2 * op.bytes, kIfcGuard));
        IfcUnaligned second(Bytes(2 * op.bytes, kIfcGuard));
        const float peak = op.write(converter, src1, src2, first.data(), second.data(), 2, 1.0f,
                                    0.5f, 0.0f, 0.0f, -1.0f, false);
        EXPECT_EQ(first.written(op.bytes), cases[k].expected) << op.name;
        EXPECT_EQ(first.written(2 * op.bytes), second.written(2 * op.bytes)) << op.name;
        EXPECT_EQ(first.after(2 * op.bytes), kIfcGuard) << op.name;
        EXPECT_EQ(second.after(2 * op.bytes), kIfcGuard) << op.name;
        // The second sample sums to 2.0: limited in the data, reported in the peak.
        EXPECT_EQ(peak, 2.0f) << op.name;
    }
}

TEST(IntFloatConverterWriting, UnsignedMonoScalesTheOffsetAndDualDoesNot) {
    IntFloatConverterGeneric converter;
    float silence[1] = {0.0f};
    float other[1] = {0.0f};
    std::uint8_t mono = 0;
    std::uint8_t dual1 = 0;
    std::uint8_t dual2 = 0;
    const float monoPeak = converter.floatToUInt8(silence, &mono, 1, 0.5f, 0.0f, -1.0f, false);
    const float dualPeak = converter.floatMixToUInt8Dual(silence, other, &dual1, &dual2, 1, 0.5f,
                                                         0.5f, 0.0f, 0.0f, -1.0f, false);
    EXPECT_EQ(mono, 64);
    EXPECT_EQ(monoPeak, -0.5f);
    EXPECT_EQ(dual1, 128);
    EXPECT_EQ(dual2, 128);
    EXPECT_EQ(dualPeak, 0.0f);
}

TEST(IntFloatConverterWriting, PairFormsInterleaveWithOwnPeaks) {
    struct Case {
        const char* label;
        Bytes expected;  // frames (0.5, -0.25), (0.25, 0.5)
    };
    const Case cases[] = {
        {"floatPairToInt8Interleaved", {0x40, 0xE0, 0x20, 0x40}},
        {"floatPairToUInt8Interleaved", {0xC0, 0x60, 0xA0, 0xC0}},
        {"floatPairToInt16Interleaved", {0x00, 0x40, 0x00, 0xE0, 0x00, 0x20, 0x00, 0x40}},
        {"floatPairToInt16BEInterleaved", {0x40, 0x00, 0xE0, 0x00, 0x20, 0x00, 0x40, 0x00}},
        {"floatPairToInt24Interleaved",
         {0x00, 0x00, 0x40, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x20, 0x00, 0x00, 0x40}},
        {"floatPairToInt24BEInterleaved",
         {0x40, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x20, 0x00, 0x00, 0x40, 0x00, 0x00}},
        {"floatPairToFloatInterleaved",
         {0, 0, 0, 0x3F, 0, 0, 0x80, 0xBE, 0, 0, 0x80, 0x3E, 0, 0, 0, 0x3F}},
        {"floatPairToFloatBEInterleaved",
         {0x3F, 0, 0, 0, 0xBE, 0x80, 0, 0, 0x3E, 0x80, 0, 0, 0x3F, 0, 0, 0}},
    };
    ASSERT_EQ(std::size(cases), std::size(kIfcPairOps));
    IntFloatConverterGeneric converter;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const IfcPairOp& op = kIfcPairOps[k];
        ASSERT_STREQ(op.name, cases[k].label);
        float left[2] = {0.5f, 0.25f};
        float right[2] = {-0.25f, 0.5f};
        IfcUnaligned target(Bytes(4 * op.bytes, kIfcGuard));
        float peakLeft = 0.1f;
        float peakRight = 0.9f;
        op.write(converter, left, right, target.data(), 2, 1.0f, 1.0f, 0.0f, 0.0f, &peakLeft,
                 &peakRight, false);
        EXPECT_EQ(target.written(4 * op.bytes), cases[k].expected) << op.name;
        EXPECT_EQ(target.after(4 * op.bytes), kIfcGuard) << op.name;
        EXPECT_FLOAT_EQ(peakLeft, 0.5f) << op.name;
        EXPECT_FLOAT_EQ(peakRight, 0.9f) << op.name;
        EXPECT_EQ(left[0], 0.5f) << op.name << " changed its source without the clear flag";

        // Null peak pointers: the samples are still written.
        IfcUnaligned again(Bytes(4 * op.bytes, kIfcGuard));
        op.write(converter, left, right, again.data(), 2, 1.0f, 1.0f, 0.0f, 0.0f, nullptr,
                 nullptr, false);
        EXPECT_EQ(again.written(4 * op.bytes), cases[k].expected) << op.name;

        // A peak given as the start of a new measurement is replaced by the block's.
        float freshLeft = -1.0f;
        op.write(converter, left, right, again.data(), 2, 1.0f, 1.0f, 0.0f, 0.0f, &freshLeft,
                 nullptr, false);
        EXPECT_EQ(freshLeft, 0.5f) << op.name;
    }
}

TEST(IntFloatConverterWriting, ClearFlagZeroesEverySourceAndOnlyWhenSet) {
    IntFloatConverterGeneric converter;
    const std::vector<float> block = {0.5f, -0.25f, 0.125f};
    const std::vector<float> zeros(3, 0.0f);
    for (const bool clear : {false, true}) {
        const std::vector<float>& expected = clear ? zeros : block;
        for (const IfcMonoOp& op : kIfcMonoOps) {
            std::vector<float> src = block;
            std::uint8_t target[16] = {};
            op.write(converter, src.data(), target, 3, 1.0f, 0.0f, -1.0f, clear);
            EXPECT_EQ(src, expected) << op.name << " clear " << clear;
        }
        for (const IfcDualOp& op : kIfcDualOps) {
            std::vector<float> src1 = block;
            std::vector<float> src2 = block;
            std::uint8_t t1[16] = {};
            std::uint8_t t2[16] = {};
            op.write(converter, src1.data(), src2.data(), t1, t2, 3, 1.0f, 1.0f, 0.0f, 0.0f,
                     -1.0f, clear);
            EXPECT_EQ(src1, expected) << op.name << " clear " << clear;
            EXPECT_EQ(src2, expected) << op.name << " clear " << clear;
        }
        for (const IfcPairOp& op : kIfcPairOps) {
            std::vector<float> left = block;
            std::vector<float> right = block;
            std::uint8_t target[32] = {};
            op.write(converter, left.data(), right.data(), target, 3, 1.0f, 1.0f, 0.0f, 0.0f,
                     nullptr, nullptr, clear);
            EXPECT_EQ(left, expected) << op.name << " clear " << clear;
            EXPECT_EQ(right, expected) << op.name << " clear " << clear;
        }
        std::vector<float> src1 = block;
        std::vector<float> src2 = block;
        float target[3] = {};
        converter.floatMixToFloatBE(src1.data(), src2.data(), target, 3, 1.0f, 1.0f, 0.0f, 0.0f,
                                    -1.0f, clear);
        EXPECT_EQ(src1, expected) << "floatMixToFloatBE clear " << clear;
        EXPECT_EQ(src2, expected) << "floatMixToFloatBE clear " << clear;
    }
}

TEST(IntFloatConverterWriting, EmptyOrMissingBuffersWriteAndClearNothing) {
    IntFloatConverterGeneric converter;
    for (const IfcMonoOp& op : kIfcMonoOps) {
        float src[1] = {0.5f};
        Bytes target(4, kIfcGuard);
        op.write(converter, src, target.data(), 0, 1.0f, 0.0f, -1.0f, true);
        op.write(converter, src, target.data(), -3, 1.0f, 0.0f, -1.0f, true);
        op.write(converter, src, nullptr, 1, 1.0f, 0.0f, -1.0f, true);
        op.write(converter, nullptr, target.data(), 1, 1.0f, 0.0f, -1.0f, true);
        EXPECT_EQ(target, Bytes(4, kIfcGuard)) << op.name;
        EXPECT_EQ(src[0], 0.5f) << op.name;
    }
    for (const IfcDualOp& op : kIfcDualOps) {
        float src[1] = {0.5f};
        Bytes target(4, kIfcGuard);
        op.write(converter, src, src, target.data(), nullptr, 1, 1.0f, 1.0f, 0.0f, 0.0f, -1.0f,
                 true);
        EXPECT_EQ(target, Bytes(4, kIfcGuard)) << op.name;
        EXPECT_EQ(src[0], 0.5f) << op.name;
    }
    for (const IfcPairOp& op : kIfcPairOps) {
        float src[1] = {0.5f};
        float peak = 0.25f;
        op.write(converter, src, nullptr, nullptr, 1, 1.0f, 1.0f, 0.0f, 0.0f, &peak, nullptr,
                 true);
        EXPECT_EQ(src[0], 0.5f) << op.name;
        EXPECT_NEAR(peak, 0.25f, 1e-7f) << op.name;
    }
}

TEST(IntFloatConverterWriting, InPlaceWritingReadsEachSampleBeforeOverwritingIt) {
    IntFloatConverterGeneric converter;
    float buffer[8] = {1.0f, -1.0f, 0.5f, 0.25f, -0.5f, 0.0f, 0.125f, -0.125f};
    converter.floatToInt16(buffer, buffer, 8, 1.0f, 0.0f, -1.0f, false);
    std::int16_t samples[8];
    std::memcpy(samples, buffer, sizeof samples);
    EXPECT_EQ(std::vector<std::int16_t>(samples, samples + 8),
              (std::vector<std::int16_t>{32767, -32768, 16384, 8192, -16384, 0, 4096, -4096}));

    float floats[3] = {2.0f, -0.5f, 0.75f};
    converter.floatToFloatClip(floats, floats, 3, 1.0f, 0.0f, -1.0f, false);
    EXPECT_EQ(std::vector<float>(floats, floats + 3), (std::vector<float>{1.0f, -0.5f, 0.75f}));
}

TEST(IntFloatConverterWriting, WriteThenReadRoundTripsEveryIntegerSample) {
    // 16-bit: every value survives float and back unchanged.
    IntFloatConverterGeneric converter;
    std::vector<std::int16_t> all(65536);
    for (std::int32_t i = 0; i < 65536; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i - 32768);
    std::vector<float> floats(all.size());
    converter.int16BEToFloat(all.data(), floats.data(), 65536, 1.0f);  // reversed bytes in
    std::vector<std::int16_t> back(all.size());
    converter.floatToInt16BE(floats.data(), back.data(), 65536, 1.0f, 0.0f, -1.0f, false);
    EXPECT_EQ(back, all);

    // 24-bit: every combination of the upper two bytes, the lowest byte varying too.
    std::vector<std::int32_t> values24;
    for (std::int32_t k = 0; k < 65536; ++k)
        values24.push_back(k * 256 + (k & 0xFF) - (1 << 23));
    values24.push_back((1 << 23) - 1);
    const auto count24 = static_cast<std::int32_t>(values24.size());
    Bytes packed;
    for (const std::int32_t value : values24)
        for (int b = 0; b < 3; ++b)
            packed.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b)));
    std::vector<float> floats24(values24.size());
    converter.int24ToFloat(packed.data(), floats24.data(), count24, 1.0f);
    Bytes packedBack(packed.size());
    converter.floatToInt24(floats24.data(), packedBack.data(), count24, 1.0f, 0.0f, -1.0f, false);
    EXPECT_TRUE(packedBack == packed);

    // 32-bit: samples a float holds exactly, densely where single-precision rounding would
    // tie (2^23 to 2^24 in magnitude), sparsely elsewhere.
    std::vector<std::int32_t> wide;
    for (std::int32_t v = (1 << 23) - 4096; v < (1 << 23) + 65536; ++v) {
        wide.push_back(v);
        wide.push_back(-v);
    }
    for (std::int32_t v = -(1 << 24); v <= (1 << 24); v += 251)
        wide.push_back(v);
    wide.push_back(2147483647 - 127);  // the largest below full scale that a float holds
    wide.push_back(-2147483647 - 1);
    const auto count32 = static_cast<std::int32_t>(wide.size());
    std::vector<float> floats32(wide.size());
    converter.int32ToFloat(wide.data(), floats32.data(), count32, 1.0f, 0);
    std::vector<std::int32_t> wideBack(wide.size());
    converter.floatToInt32(floats32.data(), wideBack.data(), count32, 1.0f, 0.0f, -1.0f, false, 0);
    EXPECT_TRUE(wideBack == wide);
}

TEST(IntFloatConverterModule, ProgramWideObjectIsThePortableOne) {
    IntFloatConverter& module = getIntFloatConverter();
    EXPECT_EQ(&module, &getIntFloatConverter());
    EXPECT_NE(dynamic_cast<IntFloatConverterGeneric*>(&module), nullptr);
    EXPECT_EQ(module.getDescriptionId(), 0);
    EXPECT_EQ(module.getReservedValue(), 0);
    std::int16_t sample = 0;
    float one = 1.0f;
    module.floatToInt16(&one, &sample, 1, 1.0f, 0.0f, -1.0f, false);
    EXPECT_EQ(sample, 32767);
}
