#include "vizo/source/audiofile/audioconverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vizo/source/audiofile/audiobuffer.h"

namespace {

using Format = AudioConverter::Format;
using Bytes = std::vector<std::uint8_t>;

Format convFormat(float rate, int bits, std::int32_t kind, int channels,
                  std::int16_t byteOrder = AudioConverter::kLittleEndian,
                  std::int32_t frameFormat = AudioConverter::kInterleaved) {
    Format format;
    format.sampleRate = rate;
    format.sampleSize = static_cast<std::int16_t>(bits);
    format.sampleFormat = kind;
    format.channels = static_cast<std::int16_t>(channels);
    format.frameSize = static_cast<std::int16_t>(channels * bits / 8);
    format.byteOrder = byteOrder;
    format.frameFormat = frameFormat;
    return format;
}

Format convU8(int channels, float rate = 44100.0f) {
    return convFormat(rate, 8, AudioConverter::kUnsigned8, channels);
}
Format convS8(int channels, float rate = 44100.0f) {
    return convFormat(rate, 8, AudioConverter::kSignedInt, channels);
}
Format convI16(int channels, float rate = 44100.0f,
               std::int16_t byteOrder = AudioConverter::kLittleEndian,
               std::int32_t frameFormat = AudioConverter::kInterleaved) {
    return convFormat(rate, 16, AudioConverter::kSignedInt, channels, byteOrder, frameFormat);
}
Format convI24(int channels, float rate = 44100.0f,
               std::int16_t byteOrder = AudioConverter::kLittleEndian,
               std::int32_t frameFormat = AudioConverter::kInterleaved) {
    return convFormat(rate, 24, AudioConverter::kSignedInt, channels, byteOrder, frameFormat);
}
Format convI32(int channels, float rate = 44100.0f,
               std::int16_t byteOrder = AudioConverter::kLittleEndian) {
    return convFormat(rate, 32, AudioConverter::kSignedInt, channels, byteOrder);
}
Format convF32(int channels, float rate = 44100.0f,
               std::int16_t byteOrder = AudioConverter::kLittleEndian,
               std::int32_t frameFormat = AudioConverter::kInterleaved) {
    return convFormat(rate, 32, AudioConverter::kFloat32, channels, byteOrder, frameFormat);
}

// Little-endian bytes of samples, so that rows read as the values they hold.
Bytes i16(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}
Bytes i16be(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return out;
}
Bytes i24(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        for (int shift = 0; shift < 24; shift += 8)
            out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
    return out;
}
Bytes i32(std::initializer_list<std::int64_t> values) {
    Bytes out;
    for (std::int64_t v : values)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
    return out;
}
Bytes f32(std::initializer_list<float> values) {
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

std::string convHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text;
}

struct ConvRow {
    const char* label;
    Format source;
    Format target;
    float gain;
    std::int32_t frames;
    Bytes input;
    Bytes expected;
};

// Converts through a heap copy of exactly the input's and the expected output's size, so
// the sanitizer sees any byte read or written outside them.
Bytes convRun(AudioConverter& converter, const Bytes& input, std::int32_t frames,
              std::size_t outBytes, bool* ok, std::int32_t* framesOut = nullptr) {
    std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[input.size() ? input.size() : 1]);
    std::memcpy(in.get(), input.data(), input.size());
    // Over-aligned: float targets are written as floats.
    std::unique_ptr<float[]> out(new float[(outBytes + 3) / 4 ? (outBytes + 3) / 4 : 1]);
    std::int32_t count = frames;
    *ok = converter.convert(in.get(), out.get(), count, false, frames);
    if (framesOut) *framesOut = count;
    Bytes result(outBytes);
    std::memcpy(result.data(), out.get(), outBytes);
    return result;
}

}  // namespace

TEST(AudioConverter, ConvertsSamplesChannelsAndGain) {
    const std::vector<ConvRow> rows = {
        {"16-bit stereo to float: x / 32768", convI16(2), convF32(2), 1.0f, 2,
         i16({16384, -32768, 1, 32767}), f32({0.5f, -1.0f, 1.0f / 32768, 32767.0f / 32768})},
        {"16-bit stereo to float with gain", convI16(2), convF32(2), 0.5f, 1, i16({16384, -32768}),
         f32({0.25f, -0.5f})},
        {"float to 24-bit big-endian", convF32(1), convI24(1, 44100.0f, AudioConverter::kBigEndian),
         1.0f, 3, f32({1.0f, -1.0f, 0.5f}),
         Bytes{0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00}},
        {"float beyond full scale to 24-bit is bounded", convF32(1), convI24(1), 1.0f, 3,
         f32({2.0f, -3.0f, 1e30f}), i24({0x7FFFFF, -0x800000, 0x7FFFFF})},
        {"float beyond full scale to 24-bit mono is bounded", convF32(2), convI24(1), 1.0f, 1,
         f32({2.0f, 5.0f}), i24({0x7FFFFF})},
        {"unsigned 8 to float", convU8(1), convF32(1), 1.0f, 2, Bytes{0, 192}, f32({-1.0f, 0.5f})},
        {"float to 32-bit big-endian integer", convF32(1), convI32(1, 44100.0f, 1), 1.0f, 2,
         f32({1.0f, -1.0f}), Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}},
        {"unsigned 8 mono to 16 stereo", convU8(1), convI16(2), 1.0f, 3, Bytes{0, 128, 255},
         i16({-32768, -32768, 0, 0, 32512, 32512})},
        {"stereo to mono: mean truncated toward zero", convI16(2), convI16(1), 1.0f, 3,
         i16({-3, 0, 100, 201, -32768, -32768}), i16({-1, 150, -32768})},
        {"5 to 2 keeps the first two", convI16(5), convI16(2), 1.0f, 1, i16({1, 2, 3, 4, 5}),
         i16({1, 2})},
        {"6 to 2 averages each half", convI16(6), convI16(2), 1.0f, 1, i16({3, 6, 10, -1, -2, -4}),
         i16({6, -2})},
        {"2 to 3 repeats the last channel", convI16(2), convI16(3), 1.0f, 1, i16({7, -9}),
         i16({7, -9, -9})},
        {"2 to 4 repeats each channel", convI16(2), convI16(4), 1.0f, 1, i16({7, -9}),
         i16({7, 7, -9, -9})},
        {"float stereo to mono", convF32(2), convF32(1), 1.0f, 1, f32({0.25f, 0.5f}),
         f32({0.375f})},
        {"24-bit stereo to mono mean", convI24(2), convI24(1), 1.0f, 1, i24({4, 6}), i24({5})},
        // The 24-bit mean is rounded at 32-bit resolution and then cut to three bytes.
        {"24-bit mean of -3 and 0", convI24(2), convI24(1), 1.0f, 1, i24({-3, 0}), i24({-2})},
        {"gain 0.5 on unsigned 8: distance from 128 halves", convU8(1), convU8(1), 0.5f, 4,
         Bytes{0, 128, 255, 1}, Bytes{64, 128, 191, 65}},
        {"gain 2 on 16-bit saturates", convI16(1), convI16(1), 2.0f, 4,
         i16({20000, -20000, 100, -16385}), i16({32767, -32768, 200, -32768})},
        {"gain 2 on signed 8 saturates", convS8(1), convS8(1), 2.0f, 3, Bytes{100, 0x9C, 5},
         Bytes{127, 0x80, 10}},
        {"gain 3 on unsigned 8 saturates", convU8(1), convU8(1), 3.0f, 2, Bytes{250, 10},
         Bytes{255, 0}},
        {"infinite gain on unsigned 8 saturates and keeps silence at 128", convU8(1), convU8(1),
         INFINITY, 3, Bytes{0, 128, 255}, Bytes{0, 128, 255}},
        {"infinite gain on 16-bit keeps silence at 0", convI16(1), convI16(1), INFINITY, 2,
         i16({0, -5}), i16({0, -32768})},
        {"gain 2 on 24-bit saturates", convI24(1), convI24(1), 2.0f, 3,
         i24({0x600000, -0x600000, 0x100}), i24({0x7FFFFF, -0x800000, 0x200})},
        {"gain 2 on 32-bit integer saturates", convI32(1), convI32(1), 2.0f, 2,
         i32({0x60000000, -0x60000000}), i32({0x7FFFFFFF, -0x80000000LL})},
        {"float to unsigned 8 with gain keeps silence at 128", convF32(1), convU8(1), 0.5f, 3,
         f32({0.0f, -1.0f, 0.5f}), Bytes{128, 64, 160}},
        {"unsigned 8 to signed 8", convU8(1), convS8(1), 1.0f, 3, Bytes{0, 128, 255},
         Bytes{0x80, 0, 127}},
        {"signed 8 to 24", convS8(1), convI24(1), 1.0f, 2, Bytes{0x81, 5},
         Bytes{0, 0, 0x81, 0, 0, 5}},
        {"16 to 24 widens with a zero low byte", convI16(1), convI24(1), 1.0f, 1, i16({0x1234}),
         Bytes{0, 0x34, 0x12}},
        {"24 to 16 keeps the upper bytes", convI24(1), convI16(1), 1.0f, 2,
         i24({0x1234FF, -0x000001}), i16({0x1234, -1})},
        {"32 to 16 keeps the upper bytes", convI32(1), convI16(1), 1.0f, 1, i32({0x7ABCDEF0}),
         i16({0x7ABC})},
        {"16 to unsigned 8 takes the high byte", convI16(1), convU8(1), 1.0f, 2,
         i16({-32768, 0x7FFF}), Bytes{0, 255}},
        {"32 to 24 keeps the upper three bytes", convI32(1), convI24(1), 1.0f, 2,
         i32({0x12345678, -0x12345678}), i24({0x123456, -0x123457})},
        {"24 to unsigned 8 takes the top byte", convI24(1), convU8(1), 1.0f, 2,
         i24({0x12FFFF, -0x000001}), Bytes{0x92, 0x7F}},
        {"32 to signed 8 takes the top byte", convI32(1), convS8(1), 1.0f, 1, i32({-0x7F000000}),
         Bytes{0x81}},
        {"signed 8 to 16", convS8(1), convI16(1), 1.0f, 2, Bytes{0x80, 0x7F},
         i16({-32768, 0x7F00})},
        {"unsigned 8 to 24", convU8(1), convI24(1), 1.0f, 2, Bytes{0, 255},
         Bytes{0, 0, 0x80, 0, 0, 0x7F}},
        {"float to 32-bit integer with a channel change", convF32(2), convI32(1), 1.0f, 1,
         f32({0.5f, 0.5f}), i32({0x40000000})},
        {"big-endian 16 to little-endian 16", convI16(1, 44100.0f, 1), convI16(1), 1.0f, 2,
         i16be({0x1234, -2}), i16({0x1234, -2})},
        {"16 to big-endian 16 with gain", convI16(1), convI16(1, 44100.0f, 1), 2.0f, 1,
         i16({0x0102}), i16be({0x0204})},
        {"16 stereo to float channel blocks", convI16(2),
         convF32(2, 44100.0f, 0, AudioConverter::kChannelBlocks), 1.0f, 2,
         i16({16384, -16384, 8192, -8192}), f32({0.5f, 0.25f, -0.5f, -0.25f})},
        {"float channel blocks to 16 stereo",
         convF32(2, 44100.0f, 0, AudioConverter::kChannelBlocks), convI16(2), 1.0f, 2,
         f32({0.5f, 0.25f, -0.5f, -0.25f}), i16({16384, -16384, 8192, -8192})},
        {"16 channel blocks to interleaved 16",
         convI16(2, 44100.0f, 0, AudioConverter::kChannelBlocks), convI16(2), 1.0f, 2,
         i16({1, 2, 3, 4}), i16({1, 3, 2, 4})},
        {"16 interleaved to channel blocks with gain", convI16(2),
         convI16(2, 44100.0f, 0, AudioConverter::kChannelBlocks), 2.0f, 2, i16({1, 3, 2, 4}),
         i16({2, 4, 6, 8})},
        {"big-endian channel blocks to interleaved unsigned 8",
         convI16(2, 44100.0f, 1, AudioConverter::kChannelBlocks), convU8(2), 1.0f, 2,
         i16be({0x0100, 0x0200, -0x0100, 0x7F00}), Bytes{0x81, 0x7F, 0x82, 0xFF}},
    };
    for (const ConvRow& row : rows) {
        AudioConverter converter(0);
        converter.setSourceFormat(row.source);
        converter.setTargetFormat(row.target);
        converter.setGain(row.gain);
        bool ok = false;
        std::int32_t frames = 0;
        const Bytes out =
            convRun(converter, row.input, row.frames, row.expected.size(), &ok, &frames);
        EXPECT_TRUE(ok) << row.label;
        EXPECT_EQ(frames, row.frames) << row.label;
        EXPECT_EQ(convHex(out), convHex(row.expected)) << row.label;
    }
}

TEST(AudioConverter, RefusesWhatItCannotConvert) {
    struct Refusal {
        const char* label;
        Format source;
        Format target;
        std::int32_t frames;
        std::int32_t capacity;
    };
    Format twelveBit = convI16(1);
    twelveBit.sampleSize = 12;
    Format wideContainer = convI24(2);
    wideContainer.frameSize = 8;  // 24-bit samples in 4-byte containers
    Format noChannels = convI16(1);
    noChannels.channels = 0;
    noChannels.frameSize = 0;
    const std::vector<Refusal> rows = {
        {"24-bit, 3 channels to 2", convI24(3), convI24(2), 4, 4},
        {"24-bit, 2 channels to 3", convI24(2), convI24(3), 4, 4},
        {"12-bit source", twelveBit, convF32(1), 4, 4},
        {"12-bit target", convF32(1), twelveBit, 4, 4},
        {"24-bit channel blocks cannot be interleaved",
         convI24(2, 44100.0f, 0, AudioConverter::kChannelBlocks), convI24(2), 4, 4},
        {"24-bit cannot be split into channel blocks", convI16(2),
         convI24(2, 44100.0f, 0, AudioConverter::kChannelBlocks), 4, 4},
        {"16-bit to 32-bit integer has no widening", convI16(1), convI32(1), 4, 4},
        {"frame size disagrees with the samples", wideContainer, convI16(2), 4, 4},
        {"no channels", noChannels, convI16(1), 4, 4},
        {"more frames than the target holds", convI16(1), convI16(1), 5, 4},
        {"negative frame count", convI16(1), convI16(1), -1, 4},
        {"ratio 200 is out of range", convF32(1, 8820000.0f), convF32(1, 44100.0f), 64, 1024},
        {"8-bit rate change of three channels", convU8(3, 44100.0f), convU8(3, 48000.0f), 8, 64},
    };
    for (const Refusal& row : rows) {
        AudioConverter converter(0);
        converter.setSourceFormat(row.source);
        converter.setTargetFormat(row.target);
        std::vector<float> in(4096, 0.25f);
        std::vector<float> out(4096);
        std::int32_t frames = row.frames;
        EXPECT_FALSE(converter.convert(in.data(), out.data(), frames, false, row.capacity))
            << row.label;
        EXPECT_EQ(frames, 0) << row.label;
    }
}

TEST(AudioConverter, MissingBlocksAreRefused) {
    AudioConverter converter(0);
    converter.setSourceFormat(convI16(2, 44100.0f, 0, AudioConverter::kChannelBuffers));
    converter.setTargetFormat(convF32(2));
    std::int16_t left[4] = {};
    void* channels[2] = {left, nullptr};
    float out[8];
    std::int32_t frames = 4;
    EXPECT_FALSE(converter.convert(channels, out, frames, false, 4));
    frames = 4;
    EXPECT_FALSE(converter.convert(nullptr, out, frames, false, 4));
    frames = 4;
    EXPECT_FALSE(converter.convert(channels, nullptr, frames, false, 4));
}

TEST(AudioConverter, BigEndianSourceIsNeverWritten) {
    struct Case {
        const char* label;
        Format source;
        Format target;
        float gain;
        std::int32_t frames;
        std::int32_t capacity;
    };
    const Format be16Stereo = convI16(2, 44100.0f, AudioConverter::kBigEndian);
    const std::vector<Case> cases = {
        {"direct to float", be16Stereo, convF32(2), 1.0f, 4, 4},
        {"direct split to float blocks", be16Stereo,
         convF32(2, 44100.0f, 0, AudioConverter::kChannelBlocks), 1.0f, 4, 4},
        {"general path to mono 16", be16Stereo, convI16(1), 1.0f, 4, 4},
        {"byte order only", be16Stereo, convI16(2), 1.0f, 4, 4},
        {"gain into a big-endian target", be16Stereo, convI16(2, 44100.0f, 1), 0.5f, 4, 4},
        {"24-bit to 16", convI24(2, 44100.0f, 1), convI16(2), 1.0f, 4, 4},
        {"32-bit integer to unsigned 8", convI32(2, 44100.0f, 1), convU8(2), 1.0f, 2, 2},
        {"float across a rate change", convF32(2, 48000.0f, 1), convF32(2, 44100.0f), 1.0f, 64,
         128},
    };
    for (const Case& c : cases) {
        AudioConverter converter(0);
        converter.setSourceFormat(c.source);
        converter.setTargetFormat(c.target);
        converter.setGain(c.gain);
        Bytes input(static_cast<std::size_t>(c.source.frameSize) * c.frames);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<std::uint8_t>(0x11 + 37 * i);
        if (c.source.sampleFormat == AudioConverter::kFloat32)  // finite big-endian floats
            for (std::size_t i = 0; i < input.size(); i += 4)
                input[i] = 0x3E;
        const Bytes original = input;
        std::vector<float> out(static_cast<std::size_t>(c.capacity) * c.target.frameSize / 4 + 1);
        std::int32_t frames = c.frames;
        EXPECT_TRUE(converter.convert(input.data(), out.data(), frames, false, c.capacity))
            << c.label;
        EXPECT_TRUE(input == original) << c.label;
    }
}

TEST(AudioConverter, BigEndianResultsMatchTheLittleEndianOnes) {
    // The same samples in either byte order must give the same target.
    const Bytes le = i16({1000, -2000, 30000, -32768, 5, 6});
    const Bytes be = i16be({1000, -2000, 30000, -32768, 5, 6});
    for (const Format& target : {convF32(1), convI16(1), convI24(2), convU8(2)}) {
        AudioConverter fromLittle(0);
        fromLittle.setSourceFormat(convI16(2));
        fromLittle.setTargetFormat(target);
        AudioConverter fromBig(0);
        fromBig.setSourceFormat(convI16(2, 44100.0f, AudioConverter::kBigEndian));
        fromBig.setTargetFormat(target);
        bool okLittle = false;
        bool okBig = false;
        const std::size_t outBytes = static_cast<std::size_t>(target.frameSize) * 3;
        EXPECT_EQ(convHex(convRun(fromBig, be, 3, outBytes, &okBig)),
                  convHex(convRun(fromLittle, le, 3, outBytes, &okLittle)))
            << target.sampleSize << "-bit, " << target.channels << " channels";
        EXPECT_TRUE(okLittle);
        EXPECT_TRUE(okBig);
    }
}

TEST(AudioConverter, SeparateChannelBuffersAreReadAndWrittenThroughTheirPointers) {
    // Stereo 16-bit buffers in, float buffers out (one direct call per channel).
    std::int16_t left[3] = {16384, -16384, 0};
    std::int16_t right[3] = {8192, 0, -32768};
    void* in[2] = {left, right};
    float outLeft[3] = {};
    float outRight[3] = {};
    void* out[2] = {outLeft, outRight};
    AudioConverter direct(0);
    direct.setSourceFormat(convI16(2, 44100.0f, 0, AudioConverter::kChannelBuffers));
    direct.setTargetFormat(convF32(2, 44100.0f, 0, AudioConverter::kChannelBuffers));
    std::int32_t frames = 3;
    ASSERT_TRUE(direct.convert(in, out, frames, false, 3));
    EXPECT_EQ(outLeft[0], 0.5f);
    EXPECT_EQ(outLeft[1], -0.5f);
    EXPECT_EQ(outRight[0], 0.25f);
    EXPECT_EQ(outRight[2], -1.0f);

    // Buffers gathered into interleaved mono-mixed frames, and scattered back out.
    AudioConverter gather(0);
    gather.setSourceFormat(convI16(2, 44100.0f, 0, AudioConverter::kChannelBuffers));
    gather.setTargetFormat(convI16(2));
    std::int16_t interleaved[6] = {};
    frames = 3;
    ASSERT_TRUE(gather.convert(in, interleaved, frames, false, 3));
    const std::int16_t expected[6] = {16384, 8192, -16384, 0, 0, -32768};
    EXPECT_EQ(0, std::memcmp(interleaved, expected, sizeof expected));

    AudioConverter scatter(0);
    scatter.setSourceFormat(convI16(2));
    scatter.setTargetFormat(convI16(2, 44100.0f, 1, AudioConverter::kChannelBuffers));
    std::int16_t backLeft[3] = {};
    std::int16_t backRight[3] = {};
    void* back[2] = {backLeft, backRight};
    frames = 3;
    ASSERT_TRUE(scatter.convert(interleaved, back, frames, false, 3));
    // Big-endian target: each buffer holds the swapped samples.
    EXPECT_EQ(static_cast<std::uint16_t>(backLeft[0]), 0x0040);
    EXPECT_EQ(static_cast<std::uint16_t>(backRight[2]), 0x0080);
    EXPECT_EQ(static_cast<std::uint16_t>(backLeft[1]), 0x00C0);

    // A mono block of separate buffers is its one pointer.
    AudioConverter mono(0);
    mono.setSourceFormat(convI16(1, 44100.0f, 0, AudioConverter::kChannelBuffers));
    mono.setTargetFormat(convI16(2));
    void* monoIn[1] = {left};
    std::int16_t monoOut[6] = {};
    frames = 3;
    ASSERT_TRUE(mono.convert(monoIn, monoOut, frames, false, 3));
    EXPECT_EQ(monoOut[0], 16384);
    EXPECT_EQ(monoOut[1], 16384);
    EXPECT_EQ(monoOut[3], -16384);
}

TEST(AudioConverter, RateOutputBeyondTheCapacityArrivesOnLaterCalls) {
    // Linear 1:2 of 0, 1, 2, 3 in blocks (0, 1) and (2, 3) gives 0, 0.5, ... 2.5; with
    // room for one frame per call nothing is lost, only delayed.
    AudioConverter converter(0);
    converter.setSourceFormat(convF32(1, 22050.0f));
    converter.setTargetFormat(convF32(1, 44100.0f));
    std::vector<float> collected;
    const float blocks[2][2] = {{0.0f, 1.0f}, {2.0f, 3.0f}};
    for (const auto& block : blocks) {
        std::unique_ptr<float[]> in(new float[2]{block[0], block[1]});
        std::unique_ptr<float[]> out(new float[1]);
        std::int32_t frames = 2;
        ASSERT_TRUE(converter.convert(in.get(), out.get(), frames, false, 1));
        ASSERT_LE(frames, 1);
        if (frames == 1) collected.push_back(out[0]);
    }
    for (int drain = 0; drain < 10; ++drain) {
        std::unique_ptr<float[]> out(new float[1]);
        std::int32_t frames = 0;
        ASSERT_TRUE(converter.convert(nullptr, out.get(), frames, false, 1));
        ASSERT_LE(frames, 1);
        if (frames == 1) collected.push_back(out[0]);
    }
    EXPECT_EQ(collected, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f}));
}

TEST(AudioConverter, UpsamplingToTwentyFourBitsHappensBeforeWidening) {
    // 16-bit in, 24-bit out at a higher rate: resampled as 16-bit, then widened, so every
    // low byte is zero.
    std::vector<std::int16_t> ramp(256);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(0.05 * i)));
    for (std::int8_t quality : {std::int8_t{0}, std::int8_t{3}}) {
        AudioConverter converter(quality);
        converter.setSourceFormat(convI16(1, 44100.0f));
        converter.setTargetFormat(convI24(1, 48000.0f));
        const std::int32_t capacity = converter.getMaxOutputFrames(256);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity) * 3);
        std::int32_t frames = 256;
        ASSERT_TRUE(converter.convert(ramp.data(), out.data(), frames, true, capacity));
        ASSERT_GT(frames, 200);
        int nonZeroUpper = 0;
        for (std::int32_t i = 0; i < frames; ++i) {
            EXPECT_EQ(out[3 * i], 0) << "frame " << i;
            nonZeroUpper += out[3 * i + 2] != 0;
        }
        EXPECT_GT(nonZeroUpper, frames / 2);
    }
}

TEST(AudioConverter, RateConversionNeverWritesPastTheCapacity) {
    // Random kinds, channel counts, ratios, block sizes and output capacities, with
    // exactly sized heap blocks: the sanitizer fails the test on any overrun.
    std::mt19937 random(4301);
    const Format kinds[] = {convU8(1),  convS8(2),  convI16(2), convI24(2),
                            convI32(1), convF32(3), convI16(1), convF32(1)};
    const float rates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    for (int round = 0; round < 60; ++round) {
        Format source = kinds[random() % std::size(kinds)];
        Format target = source;
        source.sampleRate = rates[random() % std::size(rates)];
        target.sampleRate = rates[random() % std::size(rates)];
        if (source.sampleRate == target.sampleRate) target.sampleRate = 32000.0f;
        const bool linearOnly16 = source.sampleSize == 16 && source.channels > 2;
        const std::int8_t quality = (round % 2 || linearOnly16) ? 3 : 0;
        AudioConverter converter(quality);
        converter.setSourceFormat(source);
        converter.setTargetFormat(target);
        std::int64_t totalIn = 0;
        std::int64_t totalOut = 0;
        const int blocks = 1 + static_cast<int>(random() % 6);
        for (int block = 0; block <= blocks; ++block) {
            const bool last = block == blocks;
            const std::int32_t frames = static_cast<std::int32_t>(random() % 700);
            const std::int32_t capacity = static_cast<std::int32_t>(random() % 400);
            const std::size_t inBytes = static_cast<std::size_t>(frames) * source.frameSize;
            std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[inBytes ? inBytes : 1]);
            for (std::int64_t i = 0; i < static_cast<std::int64_t>(frames) * source.frameSize; ++i)
                in[i] = static_cast<std::uint8_t>(random());
            if (source.sampleFormat == AudioConverter::kFloat32)
                for (std::int64_t i = 0; i < static_cast<std::int64_t>(frames) * source.channels;
                     ++i)
                    reinterpret_cast<float*>(in.get())[i] = 0.001f * static_cast<float>(i % 500);
            // Exactly `capacity` frames (new[] blocks are aligned for floats).
            const std::size_t outBytes = static_cast<std::size_t>(capacity) * target.frameSize;
            std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[outBytes ? outBytes : 1]);
            std::int32_t count = frames;
            ASSERT_TRUE(converter.convert(in.get(), out.get(), count, last, capacity))
                << "round " << round;
            ASSERT_GE(count, 0);
            ASSERT_LE(count, capacity) << "round " << round;
            totalIn += frames;
            totalOut += count;
        }
        // Everything kept back comes out on calls without input.
        for (int drain = 0; drain < 1000; ++drain) {
            const std::int32_t capacity = 97;
            std::unique_ptr<std::uint8_t[]> out(
                new std::uint8_t[static_cast<std::size_t>(capacity) * target.frameSize]);
            std::int32_t count = 0;
            ASSERT_TRUE(converter.convert(nullptr, out.get(), count, false, capacity));
            ASSERT_LE(count, capacity);
            totalOut += count;
            if (count == 0) break;
        }
        if (quality > 0 && source.sampleSize > 8) {
            const auto expected = static_cast<std::int64_t>(static_cast<double>(target.sampleRate) /
                                                            source.sampleRate * totalIn);
            EXPECT_EQ(totalOut, expected)
                << "round " << round << ": " << source.sampleRate << " to " << target.sampleRate;
        }
    }
}

TEST(AudioConverter, CloneCopiesSettingsAndStartsWithoutHistory) {
    AudioConverter original(3);
    original.setSourceFormat(convF32(1, 44100.0f));
    original.setTargetFormat(convF32(1, 48000.0f));
    original.setGain(0.75f);
    std::vector<float> in(512);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.01f * static_cast<float>(i));
    std::vector<float> out(1024);
    std::int32_t frames = 512;
    ASSERT_TRUE(original.convert(in.data(), out.data(), frames, false, 1024));

    std::unique_ptr<CmObject, void (*)(CmObject*)> copy(original.clone(),
                                                        [](CmObject* o) { o->release(); });
    ASSERT_TRUE(copy->isA("AudioConverter"));
    auto* clone = static_cast<AudioConverter*>(copy.get());
    EXPECT_EQ(clone->getSourceFormat(), original.getSourceFormat());
    EXPECT_EQ(clone->getTargetFormat(), original.getTargetFormat());
    EXPECT_EQ(clone->getGain(), 0.75f);
    EXPECT_EQ(clone->getQuality(), 3);

    // The clone converts like a fresh converter, not like one in the middle of a stream.
    AudioConverter fresh(3);
    fresh.setSourceFormat(convF32(1, 44100.0f));
    fresh.setTargetFormat(convF32(1, 48000.0f));
    fresh.setGain(0.75f);
    std::vector<float> fromClone(1024);
    std::vector<float> fromFresh(1024);
    std::vector<float> fromOriginal(1024);
    std::int32_t cloneFrames = 512;
    std::int32_t freshFrames = 512;
    std::int32_t originalFrames = 512;
    ASSERT_TRUE(clone->convert(in.data(), fromClone.data(), cloneFrames, false, 1024));
    ASSERT_TRUE(fresh.convert(in.data(), fromFresh.data(), freshFrames, false, 1024));
    ASSERT_TRUE(original.convert(in.data(), fromOriginal.data(), originalFrames, false, 1024));
    EXPECT_EQ(cloneFrames, freshFrames);
    EXPECT_EQ(fromClone, fromFresh);
    EXPECT_NE(fromOriginal, fromFresh);
}

TEST(AudioConverter, ScratchBlocksComeFromAndReturnToTheConversionPool) {
    AudioBufferPool& pool = getConversionBlockPool();
    pool.trim(0);
    Bytes input = i16be({1, 2, 3, 4, 5, 6, 7, 8});
    Bytes output(4);
    {
        // Swap into scratch, then size conversion into scratch, then the channel change
        // into the target: two scratch blocks.
        AudioConverter converter(0);
        converter.setSourceFormat(convI16(2, 44100.0f, AudioConverter::kBigEndian));
        converter.setTargetFormat(convS8(1));
        std::int32_t frames = 4;
        ASSERT_TRUE(converter.convert(input.data(), output.data(), frames, false, 4));
        EXPECT_EQ(pool.getPooledCount(), 0);
    }
    EXPECT_EQ(pool.getPooledCount(), 2);
    {
        AudioConverter again(0);
        again.setSourceFormat(convI16(2, 44100.0f, AudioConverter::kBigEndian));
        again.setTargetFormat(convS8(1));
        std::int32_t frames = 4;
        ASSERT_TRUE(again.convert(input.data(), output.data(), frames, false, 4));
        EXPECT_EQ(pool.getPooledCount(), 0);  // both reused, none allocated anew
    }
    EXPECT_EQ(pool.getPooledCount(), 2);
}

TEST(AudioConverter, FormatsAreTakenFromStreamAndAccessorGetters) {
    struct FakeSource {
        float getSampleRate() { return 96000.0f; }
        std::int16_t getFrameSize() { return 6; }
        std::int16_t getSampleSize() { return 24; }
        std::int32_t getSampleFormat() { return 1; }
        std::int16_t getByteOrder() { return 1; }
        std::int16_t getChannels() { return 2; }
        std::int32_t getFrameFormat() { return 1; }
    } source;
    AudioConverter converter(0);
    converter.setSourceFromStream(&source);
    converter.setTargetFromAccessor(&source);
    const Format expected = convI24(2, 96000.0f, 1, AudioConverter::kChannelBlocks);
    EXPECT_EQ(converter.getSourceFormat(), expected);
    EXPECT_EQ(converter.getTargetFormat(), expected);
    converter.setTargetFromStream(static_cast<FakeSource*>(nullptr));
    EXPECT_EQ(converter.getTargetFormat(), expected);
}

TEST(AudioConverter, MisalignedSixteenAndThirtyTwoBitBlocksAreRefused) {
    // Such samples are loaded and stored as typed values; 8- and 24-bit blocks are bytes.
    struct Row {
        const char* label;
        Format source;
        Format target;
        std::size_t sourceOffset;
        std::size_t targetOffset;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"float source off by one", convF32(1), convI16(1), 1, 0, false},
        {"float target off by two", convI16(1), convF32(1), 0, 2, false},
        {"16-bit source into a rate change", convI16(1, 44100.0f), convI16(1, 48000.0f), 1, 0,
         false},
        {"16-bit target of a rate change", convF32(1, 44100.0f), convI16(1, 48000.0f), 0, 1,
         false},
        {"32-bit integer target", convI16(2), convI32(1), 0, 3, false},
        {"24-bit and 8-bit blocks at odd addresses", convI24(2), convU8(1), 1, 1, true},
        {"aligned 16-bit blocks", convI16(1, 44100.0f), convF32(1, 48000.0f), 2, 4, true},
    };
    for (const Row& row : rows) {
        AudioConverter converter(0);
        converter.setSourceFormat(row.source);
        converter.setTargetFormat(row.target);
        std::vector<float> in(64, 0.0f);
        std::vector<float> out(256, 0.0f);
        auto* source = reinterpret_cast<std::uint8_t*>(in.data()) + row.sourceOffset;
        auto* target = reinterpret_cast<std::uint8_t*>(out.data()) + row.targetOffset;
        std::int32_t frames = 16;
        EXPECT_EQ(converter.convert(source, target, frames, false, 32), row.accepted)
            << row.label;
        EXPECT_EQ(frames > 0, row.accepted) << row.label;
    }
    // Separate channel buffers are checked one by one.
    AudioConverter buffers(0);
    buffers.setSourceFormat(convI16(2, 44100.0f, 0, AudioConverter::kChannelBuffers));
    buffers.setTargetFormat(convF32(2));
    std::vector<std::int16_t> left(9);
    std::vector<std::int16_t> right(9);
    void* channels[2] = {left.data(), reinterpret_cast<std::uint8_t*>(right.data()) + 1};
    std::vector<float> out(16);
    std::int32_t frames = 8;
    EXPECT_FALSE(buffers.convert(channels, out.data(), frames, false, 8));
}

TEST(AudioConverter, AnyFormatPairStaysInsideItsBlocksAndLeavesTheSourceAlone) {
    // Random sizes, kinds, channel counts (1-6), byte orders, layouts, rates, gains, block
    // lengths and capacities through exactly sized heap blocks: every stage and scratch
    // size is exercised, the sanitizer fails on any overrun, and the caller's source
    // bytes must come back unchanged whether the pair is supported or not.
    std::mt19937 random(777);
    const int sizes[] = {8, 16, 24, 32};
    const float rates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f};
    const auto pick = [&] {
        const int bits = sizes[random() % 4];
        std::int32_t kind = AudioConverter::kSignedInt;
        if (bits == 8 && random() % 2) kind = AudioConverter::kUnsigned8;
        if (bits == 32 && random() % 2) kind = AudioConverter::kFloat32;
        return convFormat(rates[random() % 5], bits, kind, 1 + static_cast<int>(random() % 6),
                          static_cast<std::int16_t>(random() % 2),
                          static_cast<std::int32_t>(random() % 2));
    };
    int converted = 0;
    for (int round = 0; round < 700; ++round) {
        const Format source = pick();
        Format target = pick();
        if (random() % 2) target.sampleRate = source.sampleRate;
        AudioConverter converter(static_cast<std::int8_t>(random() % 2 ? 3 : 0));
        converter.setSourceFormat(source);
        converter.setTargetFormat(target);
        converter.setGain(random() % 3 ? 1.0f : 1.7f);
        for (int block = 0; block < 3; ++block) {
            const auto frames = static_cast<std::int32_t>(random() % 300);
            auto capacity = static_cast<std::int32_t>(random() % 300);
            if (source.sampleRate == target.sampleRate)
                capacity = frames + static_cast<std::int32_t>(random() % 3);
            const std::size_t inBytes = static_cast<std::size_t>(frames) * source.frameSize;
            std::unique_ptr<float[]> in(new float[(inBytes + 3) / 4 + 1]);
            auto* bytes = reinterpret_cast<std::uint8_t*>(in.get());
            for (std::size_t i = 0; i < inBytes; ++i)
                bytes[i] = static_cast<std::uint8_t>(random());
            if (source.sampleFormat == AudioConverter::kFloat32) {
                // Finite values in either byte order.
                for (std::size_t i = 0; i + 4 <= inBytes; i += 4) {
                    bytes[i + (source.byteOrder ? 0 : 3)] = 0x3F;
                    bytes[i + (source.byteOrder ? 1 : 2)] &= 0x7F;
                }
            }
            const Bytes before(bytes, bytes + inBytes);
            const std::size_t outBytes = static_cast<std::size_t>(capacity) * target.frameSize;
            std::unique_ptr<float[]> out(new float[(outBytes + 3) / 4 + 1]);
            std::int32_t count = frames;
            const bool ok = converter.convert(in.get(), out.get(), count, block == 2, capacity);
            ASSERT_TRUE(Bytes(bytes, bytes + inBytes) == before) << "round " << round;
            if (!ok) continue;
            ++converted;
            ASSERT_GE(count, 0);
            ASSERT_LE(count, capacity) << "round " << round;
        }
    }
    EXPECT_GT(converted, 500);
}

TEST(AudioConverter, RateStreamStartsAnewWhenTheSampleScaleChanges) {
    // Float history (and frames kept back) must not meet 16-bit samples: after the switch
    // a constant 16-bit signal comes out constant.
    for (std::int8_t quality : {std::int8_t{0}, std::int8_t{3}}) {
        AudioConverter converter(quality);
        converter.setSourceFormat(convF32(1, 44100.0f));
        converter.setTargetFormat(convF32(1, 48000.0f));
        std::vector<float> floats(400, -0.9f);
        std::vector<float> floatOut(8);
        std::int32_t frames = 400;
        ASSERT_TRUE(converter.convert(floats.data(), floatOut.data(), frames, false, 8));

        converter.setSourceFormat(convI16(1, 44100.0f));
        converter.setTargetFormat(convI16(1, 48000.0f));
        std::vector<std::int16_t> samples(400, 16384);
        const std::int32_t capacity = converter.getMaxOutputFrames(400);
        std::vector<std::int16_t> out(static_cast<std::size_t>(capacity));
        frames = 400;
        ASSERT_TRUE(converter.convert(samples.data(), out.data(), frames, false, capacity));
        ASSERT_GT(frames, 300);
        for (std::int32_t i = 0; i < frames; ++i)
            ASSERT_NEAR(out[i], 16384, 2) << "quality " << int{quality} << ", frame " << i;
    }
}
