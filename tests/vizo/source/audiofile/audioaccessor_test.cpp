#include "vizo/source/audiofile/audioaccessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "vizo/source/audiofile/alsamplerateconverter.h"
#include "vizo/source/audiofile/audiostream.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// What the accessor did to the in-memory stream's access streams.
struct AaccLog {
    int opens = 0;
    int32 openFlags = -1;
    int closes = 0;
    int releases = 0;
    const void* lastReadBuffer = nullptr;
    int32 lastReadFrames = -1;
    const void* lastWriteBuffer = nullptr;
    int32 lastWriteFrames = -1;
    std::vector<int32> writeSizes;
};

// A stream over frames held in memory, in any format the test sets.
class AaccMemoryStream : public AudioStream {
public:
    float rate = 44100.0F;
    int16 frameBytes = 4;
    int16 sampleBits = 16;
    int32 sampleKind = kSampleFormatInteger;
    int32 layout = kFrameFormatInterleaved;
    int16 channelCount = 2;
    int16 order = 0;
    bool accessible = true;
    bool failSeek = false;
    int32 forcedReadResult = 0;  // non-zero: every read answers this
    std::vector<char> bytes;
    AaccLog log;

    AudioAccessStream* openAccess(int32 accessFlags) override;
    AudioAccessStream* createAccess(int32 accessFlags) override { return openAccess(accessFlags); }
    bool isAccessible() override { return accessible; }

    int32 getFrameFormat() override { return layout; }
    int16 getFrameSize() override { return frameBytes; }
    int16 getByteOrder() override { return order; }
    int16 getChannels() override { return channelCount; }
    float getSampleRate() override { return rate; }
    int64 getFrameCount() override {
        return frameBytes > 0 ? static_cast<int64>(bytes.size()) / frameBytes : 0;
    }
    int32 getSampleFormat() override { return sampleKind; }
    int16 getSampleSize() override { return sampleBits; }

    void makeReadOnly() { setReadOnly(true); }

    // 16-bit interleaved samples, as given.
    void setSamples16(const std::vector<int16>& samples) {
        bytes.resize(samples.size() * sizeof(int16));
        if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    }
    std::vector<int16> samples16() const {
        std::vector<int16> out(bytes.size() / sizeof(int16));
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(int16));
        return out;
    }
};

class AaccMemoryAccess : public AudioAccessStream {
public:
    explicit AaccMemoryAccess(AaccMemoryStream* owner) : AudioAccessStream(owner), memory(owner) {}

    int32 read(int32 frames, void* buffer) override {
        memory->log.lastReadBuffer = buffer;
        memory->log.lastReadFrames = frames;
        if (memory->forcedReadResult != 0) return memory->forcedReadResult;
        const int64 available = std::max<int64>(0, memory->getFrameCount() - cursor);
        const int64 count = std::min<int64>(frames, available);
        if (count > 0)
            std::memcpy(buffer, memory->bytes.data() + cursor * memory->frameBytes,
                        static_cast<std::size_t>(count * memory->frameBytes));
        cursor += count;
        return static_cast<int32>(count);
    }
    int32 write(int32 frames, const void* buffer) override {
        memory->log.lastWriteBuffer = buffer;
        memory->log.lastWriteFrames = frames;
        memory->log.writeSizes.push_back(frames);
        if (!buffer) return frames;
        const auto end = static_cast<std::size_t>((cursor + frames) * memory->frameBytes);
        if (memory->bytes.size() < end) memory->bytes.resize(end);
        std::memcpy(
            memory->bytes.data() + cursor * memory->frameBytes, buffer,
            static_cast<std::size_t>(frames) * static_cast<std::size_t>(memory->frameBytes));
        cursor += frames;
        return frames;
    }
    int64 seek(int64 frame) override {
        if (memory->failSeek) return -1;
        cursor = frame;
        return cursor;
    }
    int64 tell() override { return cursor; }
    bool close() override {
        ++memory->log.closes;
        return true;
    }
    void release() override {
        ++memory->log.releases;
        delete this;
    }

private:
    AaccMemoryStream* memory;
    int64 cursor = 0;
};

AudioAccessStream* AaccMemoryStream::openAccess(int32 accessFlags) {
    ++log.opens;
    log.openFlags = accessFlags;
    return new AaccMemoryAccess(this);
}

CmRef<AaccMemoryStream> aaccStereo16(float rate, std::vector<int16> samples) {
    CmRef<AaccMemoryStream> stream(new AaccMemoryStream);
    stream->rate = rate;
    stream->setSamples16(samples);
    return stream;
}

// A ramp of 16-bit stereo frames: left counts up, right counts down.
std::vector<int16> aaccRamp(int frames) {
    std::vector<int16> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(static_cast<int16>((i * 37) % 20000 - 10000));
        samples.push_back(static_cast<int16>(10000 - (i * 53) % 20000));
    }
    return samples;
}

}  // namespace

// ---------------------------------------------------------------- sizes

TEST(AudioAccessor, ChannelsSampleSizeAndFrameSizeAreFittedToEachOther) {
    struct Row {
        const char* label;
        int16 channels, sampleSize, frameSize;  // starting format
        int change;                             // 0 setChannels, 1 setFrameSize, 2 setSampleSize
        int16 value;
        int16 wantSampleSize, wantFrameSize;
    };
    const Row rows[] = {
        {"six channels of 16 bits make 12-byte frames", 2, 16, 4, 0, 6, 16, 12},
        {"an 8-byte stereo frame makes 32-bit samples", 2, 16, 4, 1, 8, 32, 8},
        {"24-bit samples in 4-byte containers are kept", 2, 32, 8, 2, 24, 24, 8},
        {"a larger frame keeps 24-bit samples", 2, 24, 6, 1, 8, 24, 8},
        {"fewer channels shrink the frame", 6, 16, 12, 0, 2, 16, 4},
        {"a smaller sample shrinks the frame", 2, 16, 4, 2, 8, 8, 2},
        {"mono 16 bits widened to 32 bits", 1, 16, 2, 2, 32, 32, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        AudioAccessor accessor(static_cast<AudioStream*>(nullptr), kAudioAccessForReading, 1);
        // Set the starting format without fitting in between.
        CmRef<AaccMemoryStream> model(new AaccMemoryStream);
        model->channelCount = row.channels;
        model->sampleBits = row.sampleSize;
        model->frameBytes = row.frameSize;
        accessor.setFormatFrom(static_cast<Krelthorn::IAudioStream*>(model.get()), false);
        ASSERT_EQ(accessor.getFrameSize(), row.frameSize);
        bool changed = false;
        switch (row.change) {
            case 0:
                changed = accessor.setChannels(row.value);
                break;
            case 1:
                changed = accessor.setFrameSize(row.value);
                break;
            default:
                changed = accessor.setSampleSize(row.value);
                break;
        }
        EXPECT_TRUE(changed);
        EXPECT_EQ(accessor.getSampleSize(), row.wantSampleSize);
        EXPECT_EQ(accessor.getFrameSize(), row.wantFrameSize);
    }
}

TEST(AudioAccessor, SizesThatCannotBeRepresentedAreRefusedAndChangeNothing) {
    AudioAccessor accessor(static_cast<AudioStream*>(nullptr), kAudioAccessForReading, 1);
    ASSERT_TRUE(accessor.setChannels(2));
    ASSERT_TRUE(accessor.setSampleSize(16));
    ASSERT_EQ(accessor.getFrameSize(), 4);
    // 20000 channels of 2 bytes do not fit a 16-bit frame size.
    EXPECT_FALSE(accessor.setChannels(20000));
    EXPECT_FALSE(accessor.setChannels(0));
    EXPECT_FALSE(accessor.setChannels(-3));
    EXPECT_FALSE(accessor.setSampleSize(0));
    EXPECT_FALSE(accessor.setFrameSize(-4));
    EXPECT_FALSE(accessor.setSampleRate(0.0F));
    EXPECT_FALSE(accessor.setSampleRate(std::nanf("")));
    EXPECT_FALSE(accessor.setSampleFormat(3));
    EXPECT_FALSE(accessor.setFrameFormat(-1));
    EXPECT_EQ(accessor.getChannels(), 2);
    EXPECT_EQ(accessor.getSampleSize(), 16);
    EXPECT_EQ(accessor.getFrameSize(), 4);
    EXPECT_EQ(accessor.getSampleRate(), 44100.0F);
}

// ---------------------------------------------------------------- opening

TEST(AudioAccessor, OpensItsSourceAndTakesItsFormatWithLittleEndianAndUnityGain) {
    CmRef<AaccMemoryStream> stream(new AaccMemoryStream);
    stream->rate = 48000.0F;
    stream->order = 1;
    stream->channelCount = 6;
    stream->frameBytes = 18;
    stream->sampleBits = 24;
    AudioAccessor accessor(stream.get(), kAudioAccessForReadWrite, 1);
    ASSERT_TRUE(accessor.isOpen());
    EXPECT_EQ(stream->log.openFlags, kAudioAccessForReadWrite);
    EXPECT_EQ(accessor.getSampleRate(), 48000.0F);
    EXPECT_EQ(accessor.getChannels(), 6);
    EXPECT_EQ(accessor.getFrameSize(), 18);
    EXPECT_EQ(accessor.getSampleSize(), 24);
    EXPECT_EQ(accessor.getByteOrder(), 0);
    EXPECT_EQ(accessor.getGain(), 1.0F);
    // The stream's own byte order differs, so reads would be converted.
    EXPECT_TRUE(accessor.needsConversion());
}

TEST(AudioAccessor, ReadOnlyOrUnreachableSourcesGiveAnAccessorWithoutAccess) {
    struct Row {
        const char* label;
        bool readOnly, accessible;
        int32 flags;
        bool open;
    };
    const Row rows[] = {
        {"read-only source opened for writing", true, true, kAudioAccessForReadWrite, false},
        {"read-only source opened with the write bit alone", true, true, kAudioAccessWrite, false},
        {"read-only source opened for reading", true, true, kAudioAccessForReading, true},
        {"source that cannot be reached", false, false, kAudioAccessForReading, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, aaccRamp(8));
        if (row.readOnly) stream->makeReadOnly();
        stream->accessible = row.accessible;
        AudioAccessor accessor(stream.get(), row.flags, 1);
        EXPECT_EQ(accessor.isOpen(), row.open);
        if (row.open) continue;
        EXPECT_EQ(stream->log.opens, 0);
        std::vector<int16> buffer(16);
        EXPECT_EQ(accessor.read(8, buffer.data()), static_cast<int32>(0x80000000u));
        EXPECT_EQ(accessor.write(8, buffer.data(), false), static_cast<int32>(0x80000000u));
        EXPECT_EQ(accessor.getLength(), 0);
        // The refused accessor keeps its own defaults.
        accessor.resetFormat();
        EXPECT_EQ(accessor.getSampleRate(), 44100.0F);
    }
}

TEST(AudioAccessor, EndingClosesAndReleasesTheAccessStreamAndGivesBackTheSource) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, aaccRamp(4));
    {
        AudioAccessor accessor(stream.get(), kAudioAccessForReading, 1);
        EXPECT_EQ(stream->getRefCount(), 2);
    }
    EXPECT_EQ(stream->log.closes, 1);
    EXPECT_EQ(stream->log.releases, 1);
    EXPECT_EQ(stream->getRefCount(), 1);

    // An access stream that stays with its opener is neither closed nor released.
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    {
        AudioAccessor accessor(access, 0, false);
        EXPECT_TRUE(accessor.isOpen());
        EXPECT_EQ(accessor.getChannels(), 2);
        EXPECT_EQ(stream->getRefCount(), 2);
    }
    EXPECT_EQ(stream->log.closes, 1);
    EXPECT_EQ(stream->log.releases, 1);
    EXPECT_EQ(stream->getRefCount(), 1);
    access->close();
    access->release();
}

TEST(AudioAccessor, IsNeverCopiedAndAnswersItsInterface) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, aaccRamp(4));
    CmRef<AudioAccessor> accessor(new AudioAccessor(stream.get(), kAudioAccessForReading, 1));
    EXPECT_EQ(accessor->clone(), nullptr);
    EXPECT_EQ(AudioAccessor::classRecord.create(), nullptr);
    void* face = nullptr;
    ASSERT_EQ(accessor->queryInterface(Krelthorn::IAudioStreamAccessor::iid, &face),
              Krelthorn::kResultOk);
    ASSERT_EQ(face, static_cast<Krelthorn::IAudioStreamAccessor*>(accessor.get()));
    EXPECT_EQ(accessor->getRefCount(), 2);
    static_cast<Krelthorn::IAudioStreamAccessor*>(face)->release();
}

// ---------------------------------------------------------------- format copies

TEST(AudioAccessor, CopyFormatTakesAnotherAccessorsFormatButNotItsGain) {
    AudioAccessor from(static_cast<AudioStream*>(nullptr), kAudioAccessForReading, 1);
    ASSERT_TRUE(from.setSampleRate(96000.0F));
    ASSERT_TRUE(from.setChannels(4));
    ASSERT_TRUE(from.setSampleSize(24));
    ASSERT_TRUE(from.setSampleFormat(kSampleFormatInteger));
    ASSERT_TRUE(from.setFrameFormat(kFrameFormatBlocks));
    from.setByteOrder(1);
    from.setGain(0.25F);

    AudioAccessor to(static_cast<AudioStream*>(nullptr), kAudioAccessForReading, 1);
    to.copyFormat(static_cast<Krelthorn::IAudioStreamAccessor*>(&from));
    EXPECT_EQ(to.getSampleRate(), 96000.0F);
    EXPECT_EQ(to.getChannels(), 4);
    EXPECT_EQ(to.getSampleSize(), 24);
    EXPECT_EQ(to.getFrameSize(), 12);
    EXPECT_EQ(to.getFrameFormat(), kFrameFormatBlocks);
    EXPECT_EQ(to.getByteOrder(), 1);
    EXPECT_EQ(to.getGain(), 1.0F);

    // A stream is not an accessor: nothing changes.
    CmRef<AaccMemoryStream> stream(new AaccMemoryStream);
    to.copyFormat(static_cast<Krelthorn::IAudioStream*>(stream.get()));
    EXPECT_EQ(to.getSampleRate(), 96000.0F);
    to.copyFormat(nullptr);
    EXPECT_EQ(to.getChannels(), 4);
}

TEST(AudioAccessor, SetFormatFromTakesTheStreamsByteOrderOnlyWhenAsked) {
    CmRef<AaccMemoryStream> stream(new AaccMemoryStream);
    stream->rate = 22050.0F;
    stream->order = 1;
    AudioAccessor accessor(static_cast<AudioStream*>(nullptr), kAudioAccessForReading, 1);
    accessor.setByteOrder(1);
    accessor.setFormatFrom(static_cast<Krelthorn::IAudioStream*>(stream.get()), false);
    EXPECT_EQ(accessor.getSampleRate(), 22050.0F);
    EXPECT_EQ(accessor.getByteOrder(), 0);
    accessor.setFormatFrom(static_cast<Krelthorn::IAudioStream*>(stream.get()), true);
    EXPECT_EQ(accessor.getByteOrder(), 1);
    // An accessor is not a stream.
    AudioAccessor other(static_cast<AudioStream*>(nullptr), kAudioAccessForReading, 1);
    accessor.setFormatFrom(static_cast<Krelthorn::IAudioStreamAccessor*>(&other), true);
    EXPECT_EQ(accessor.getSampleRate(), 22050.0F);
}

TEST(AudioAccessor, AnyFormatDifferenceOrGainAsksForConversion) {
    struct Row {
        const char* label;
        int16 streamFrameSize, streamSampleSize;  // stereo
        void (*change)(AudioAccessor&);
    };
    // Each change leaves every other value as the stream has it.
    const Row rows[] = {
        {"rate", 8, 24, [](AudioAccessor& a) { a.setSampleRate(48000.0F); }},
        {"sample size alone", 8, 24, [](AudioAccessor& a) { a.setSampleSize(32); }},
        {"frame size alone", 6, 24, [](AudioAccessor& a) { a.setFrameSize(8); }},
        {"sample format", 8, 24, [](AudioAccessor& a) { a.setSampleFormat(kSampleFormatFloat); }},
        {"frame format", 8, 24, [](AudioAccessor& a) { a.setFrameFormat(kFrameFormatBlocks); }},
        {"channels alone", 8, 24, [](AudioAccessor& a) { a.setChannels(1); }},
        {"byte order", 8, 24, [](AudioAccessor& a) { a.setByteOrder(1); }},
        {"gain", 8, 24, [](AudioAccessor& a) { a.setGain(0.999F); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<AaccMemoryStream> stream(new AaccMemoryStream);
        stream->frameBytes = row.streamFrameSize;
        stream->sampleBits = row.streamSampleSize;
        AudioAccessor accessor(stream.get(), kAudioAccessForReading, 1);
        ASSERT_FALSE(accessor.needsConversion());
        row.change(accessor);
        EXPECT_TRUE(accessor.needsConversion());
        accessor.resetFormat();
        EXPECT_FALSE(accessor.needsConversion());
    }
    // Without an access stream there is nothing to convert, and positions are taken as
    // they are.
    AudioAccessor unopened(static_cast<AudioStream*>(nullptr), kAudioAccessForReading, 1);
    unopened.setGain(0.5F);
    EXPECT_FALSE(unopened.needsConversion());
    EXPECT_EQ(unopened.setPosition(10), 10);
    EXPECT_EQ(unopened.getPosition(), 10);
}

// ---------------------------------------------------------------- positions and length

TEST(AudioAccessor, PositionsAcrossRatesUseTheSinglePrecisionRatio) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(48000.0F, aaccRamp(4));
    AudioAccessor accessor(stream.get(), kAudioAccessForReading, 1);
    ASSERT_TRUE(accessor.setSampleRate(44100.0F));
    EXPECT_EQ(accessor.setPosition(44100), 44099);
    EXPECT_EQ(accessor.getSourcePosition(), 48000);
    EXPECT_EQ(accessor.getPosition(), 44099);

    ASSERT_TRUE(accessor.setSampleRate(48000.0F));
    EXPECT_EQ(accessor.setPosition(44100), 44100);
    EXPECT_EQ(accessor.getSourcePosition(), 44100);
}

TEST(AudioAccessor, LongPositionsAcrossRatesStayWithinAFrame) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(48000.0F, aaccRamp(4));
    AudioAccessor accessor(stream.get(), kAudioAccessForReading, 1);
    ASSERT_TRUE(accessor.setSampleRate(44100.0F));
    // Days of audio: far beyond what a single-precision product can hold to the frame.
    for (const int64 frame : {int64{1} << 24, int64{987654321}, int64{1} << 40}) {
        SCOPED_TRACE(frame);
        const int64 answered = accessor.setPosition(frame);
        EXPECT_LE(answered, frame);
        EXPECT_GE(answered, frame - 1);
        EXPECT_EQ(accessor.getPosition(), answered);
    }
}

TEST(AudioAccessor, LengthIsTheSourceLengthOrTheRateConvertersEstimate) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(48000.0F, aaccRamp(48000));
    AudioAccessor sinc(stream.get(), kAudioAccessForReading, 1);
    EXPECT_EQ(sinc.getLength(), 48000);
    ASSERT_TRUE(sinc.setSampleRate(44100.0F));
    // trunc((n + 64) × b / a + 20), never below a plain trunc(b / a × n).
    const int64 estimate = sinc.getLength();
    EXPECT_NE(estimate, 48000);
    EXPECT_GE(estimate, 44100);
    EXPECT_EQ(estimate, ALSampleRateConverter::getMaxOutputFrames(48000, 48000.0, 44100.0, 1));

    AudioAccessor linear(stream.get(), kAudioAccessForReading, 0);
    ASSERT_TRUE(linear.setSampleRate(44100.0F));
    EXPECT_EQ(linear.getLength(),
              ALSampleRateConverter::getMaxOutputFrames(48000, 48000.0, 44100.0, 0));
    EXPECT_LT(linear.getLength(), estimate);
}

// ---------------------------------------------------------------- reading

TEST(AudioAccessor, EqualFormatsAtUnityGainPassReadsThroughUnchanged) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, aaccRamp(7));
    AudioAccessor accessor(stream.get(), kAudioAccessForReading, 1);
    ASSERT_FALSE(accessor.needsConversion());
    std::vector<int16> buffer(20, 0x5A5A);
    // Asked for 10, the stream holds 7: exactly the stream's answer, into the caller's
    // buffer itself.
    EXPECT_EQ(accessor.read(10, buffer.data()), 7);
    EXPECT_EQ(stream->log.lastReadBuffer, buffer.data());
    EXPECT_EQ(stream->log.lastReadFrames, 10);
    EXPECT_EQ(std::vector<int16>(buffer.begin(), buffer.begin() + 14), aaccRamp(7));
    EXPECT_EQ(buffer[14], 0x5A5A);
    EXPECT_EQ(accessor.getPosition(), 7);

    stream->forcedReadResult = -5;
    EXPECT_EQ(accessor.read(3, buffer.data()), -5);
    EXPECT_EQ(accessor.getPosition(), 7);
}

TEST(AudioAccessor, AFailedSeekFailsTheRead) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, aaccRamp(8));
    AudioAccessor accessor(stream.get(), kAudioAccessForReading, 1);
    stream->failSeek = true;
    std::vector<int16> buffer(16);
    EXPECT_EQ(accessor.read(4, buffer.data()), kAudioAccessFailed);
    EXPECT_EQ(stream->log.lastReadFrames, -1);
}

TEST(AudioAccessor, GainMakesEqualFormatsGoThroughTheConverter) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, {1000, -1000, 20000, -32768});
    AudioAccessor accessor(stream.get(), kAudioAccessForReading, 1);
    accessor.setGain(0.5F);
    ASSERT_TRUE(accessor.needsConversion());
    std::vector<int16> buffer(4);
    EXPECT_EQ(accessor.read(2, buffer.data()), 2);
    EXPECT_NE(stream->log.lastReadBuffer, buffer.data());
    EXPECT_EQ(buffer, (std::vector<int16>{500, -500, 10000, -16384}));
    EXPECT_EQ(accessor.getPosition(), 2);
    // The stream's data is untouched.
    EXPECT_EQ(stream->samples16(), (std::vector<int16>{1000, -1000, 20000, -32768}));
}

TEST(AudioAccessor, ReadsConvertSixteenBitSourcesToFloat) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, {16384, -32768, 0, 32767});
    AudioAccessor accessor(stream.get(), kAudioAccessForReading, 1);
    ASSERT_TRUE(accessor.setSampleFormat(kSampleFormatFloat));
    ASSERT_TRUE(accessor.setSampleSize(32));
    ASSERT_EQ(accessor.getFrameSize(), 8);
    std::vector<float> buffer(4, 99.0F);
    ASSERT_EQ(accessor.read(2, buffer.data()), 2);
    EXPECT_FLOAT_EQ(buffer[0], 0.5F);
    EXPECT_FLOAT_EQ(buffer[1], -1.0F);
    EXPECT_FLOAT_EQ(buffer[2], 0.0F);
    EXPECT_FLOAT_EQ(buffer[3], 32767.0F / 32768.0F);
}

TEST(AudioAccessor, ResampledReadsInAnyBlockSizesGiveOneStreamAndNeverOverrun) {
    for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
        for (const float rate : {44100.0F, 22050.0F, 96000.0F}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " rate " << rate);
            const std::vector<int16> source = aaccRamp(3000);
            // One read that takes the whole source (and so flushes) at once.
            CmRef<AaccMemoryStream> whole = aaccStereo16(48000.0F, source);
            AudioAccessor wholeReader(whole.get(), kAudioAccessForReading, mode);
            ASSERT_TRUE(wholeReader.setSampleRate(rate));
            std::vector<int16> expected;
            for (int32 got = 1; got > 0;) {
                std::vector<int16> block(2 * 20000);
                got = wholeReader.read(20000, block.data());
                ASSERT_GE(got, 0);
                expected.insert(expected.end(), block.begin(), block.begin() + 2 * got);
            }
            // The whole stream, cut at the length the rate change gives.
            EXPECT_NEAR(static_cast<double>(expected.size() / 2), 3000.0 * rate / 48000.0, 2.0);

            // The same stream in random small reads, each into a buffer exactly as large as
            // the request (the sanitizer catches any write past it).
            CmRef<AaccMemoryStream> pieces = aaccStereo16(48000.0F, source);
            AudioAccessor pieceReader(pieces.get(), kAudioAccessForReading, mode);
            ASSERT_TRUE(pieceReader.setSampleRate(rate));
            std::mt19937 random(1234);
            std::vector<int16> joined;
            int idle = 0;
            while (idle < 50 && joined.size() < expected.size() + 200) {
                const int32 frames = std::uniform_int_distribution<int32>(1, 97)(random);
                auto block = std::make_unique<int16[]>(static_cast<std::size_t>(2 * frames));
                const int32 got = pieceReader.read(frames, block.get());
                ASSERT_GE(got, 0);
                ASSERT_LE(got, frames);
                idle = got == 0 ? idle + 1 : 0;
                joined.insert(joined.end(), block.get(), block.get() + 2 * got);
            }
            EXPECT_EQ(joined, expected);
        }
    }
}

TEST(AudioAccessor, ResampledReadsKeepEachChannelsLevel) {
    // Constant channels at an integral ratio: linear interpolation gives the constants
    // back exactly, so any mix-up of channels, formats or directions shows.
    std::vector<int16> samples;
    for (int i = 0; i < 1000; ++i) {
        samples.push_back(1000);
        samples.push_back(-2000);
    }
    CmRef<AaccMemoryStream> stream = aaccStereo16(48000.0F, samples);
    AudioAccessor accessor(stream.get(), kAudioAccessForReading, 0);
    ASSERT_TRUE(accessor.setSampleRate(24000.0F));
    int32 total = 0;
    for (int32 got = 1; got > 0; total += got) {
        std::vector<int16> buffer(2 * 64, 0);
        got = accessor.read(64, buffer.data());
        ASSERT_GE(got, 0);
        for (int32 i = 0; i < got; ++i) {
            ASSERT_EQ(buffer[2 * i], 1000) << "frame " << total + i;
            ASSERT_EQ(buffer[2 * i + 1], -2000) << "frame " << total + i;
        }
    }
    EXPECT_NEAR(total, 500, 1);
    EXPECT_EQ(accessor.getSourcePosition(), 1000);
}

TEST(AudioAccessor, ResampledReadsLayChannelsOutForTheFramesDelivered) {
    const std::vector<int16> source = aaccRamp(400);
    CmRef<AaccMemoryStream> plainStream = aaccStereo16(48000.0F, source);
    AudioAccessor plain(plainStream.get(), kAudioAccessForReading, 0);
    ASSERT_TRUE(plain.setSampleRate(32000.0F));
    std::vector<int16> interleaved(2 * 100);
    const int32 count = plain.read(100, interleaved.data());
    ASSERT_GT(count, 50);

    CmRef<AaccMemoryStream> blockStream = aaccStereo16(48000.0F, source);
    AudioAccessor blocks(blockStream.get(), kAudioAccessForReading, 0);
    ASSERT_TRUE(blocks.setSampleRate(32000.0F));
    ASSERT_TRUE(blocks.setFrameFormat(kFrameFormatBlocks));
    std::vector<int16> blockBuffer(2 * 100, 0x7777);
    ASSERT_EQ(blocks.read(100, blockBuffer.data()), count);

    CmRef<AaccMemoryStream> separateStream = aaccStereo16(48000.0F, source);
    AudioAccessor separate(separateStream.get(), kAudioAccessForReading, 0);
    ASSERT_TRUE(separate.setSampleRate(32000.0F));
    ASSERT_TRUE(separate.setFrameFormat(kFrameFormatChannelBuffers));
    std::vector<int16> left(100, 0x7777);
    std::vector<int16> right(100, 0x7777);
    void* channels[2] = {left.data(), right.data()};
    ASSERT_EQ(separate.read(100, channels), count);

    for (int32 i = 0; i < count; ++i) {
        EXPECT_EQ(blockBuffer[i], interleaved[2 * i]);
        EXPECT_EQ(blockBuffer[count + i], interleaved[2 * i + 1]);
        EXPECT_EQ(left[i], interleaved[2 * i]);
        EXPECT_EQ(right[i], interleaved[2 * i + 1]);
    }
    EXPECT_EQ(blockBuffer[2 * count], 0x7777);
    EXPECT_EQ(left[count], 0x7777);
}

TEST(AudioAccessor, ConversionReadsRefuseAMissingBuffer) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(48000.0F, aaccRamp(100));
    AudioAccessor accessor(stream.get(), kAudioAccessForReading, 1);
    ASSERT_TRUE(accessor.setSampleRate(44100.0F));
    EXPECT_EQ(accessor.read(10, nullptr), kAudioAccessFailed);
    EXPECT_EQ(accessor.read(-1, nullptr), kAudioAccessFailed);
    EXPECT_EQ(accessor.getSourcePosition(), 0);
}

// ---------------------------------------------------------------- writing

TEST(AudioAccessor, WriteWithoutBufferAndWithoutLastAcrossRatesIsALengthMismatch) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(48000.0F, {});
    AudioAccessor accessor(stream.get(), kAudioAccessForReadWrite, 1);
    ASSERT_TRUE(accessor.setSampleRate(44100.0F));
    EXPECT_EQ(accessor.write(100, nullptr, false), static_cast<int32>(0x80000001u));
    EXPECT_TRUE(stream->log.writeSizes.empty());

    // At equal rates the length agrees: the stream writes from no buffer.
    ASSERT_TRUE(accessor.setSampleRate(48000.0F));
    accessor.setGain(0.5F);
    EXPECT_EQ(accessor.write(100, nullptr, false), 100);
    EXPECT_EQ(stream->log.lastWriteBuffer, nullptr);
    EXPECT_EQ(accessor.getPosition(), 100);
}

TEST(AudioAccessor, EqualFormatsWriteTheCallersBufferDirectly) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, {});
    AudioAccessor accessor(stream.get(), kAudioAccessForReadWrite, 1);
    const std::vector<int16> samples = aaccRamp(5);
    EXPECT_EQ(accessor.write(5, samples.data(), false), 5);
    EXPECT_EQ(stream->log.lastWriteBuffer, samples.data());
    EXPECT_EQ(stream->samples16(), samples);
    EXPECT_EQ(accessor.getPosition(), 5);
}

TEST(AudioAccessor, AFailedSeekFailsTheWrite) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, {});
    AudioAccessor accessor(stream.get(), kAudioAccessForReadWrite, 1);
    stream->failSeek = true;
    const std::vector<int16> samples = aaccRamp(5);
    EXPECT_EQ(accessor.write(5, samples.data(), false), kAudioAccessFailed);
    EXPECT_EQ(stream->log.lastWriteFrames, -1);
    EXPECT_EQ(accessor.getPosition(), 0);
}

TEST(AudioAccessor, ConvertedWritesNeverChangeTheCallersBuffer) {
    CmRef<AaccMemoryStream> stream = aaccStereo16(44100.0F, {});
    AudioAccessor accessor(stream.get(), kAudioAccessForReadWrite, 1);
    // The caller's frames are big-endian: the converter must swap a copy.
    accessor.setByteOrder(1);
    accessor.setGain(0.5F);
    const std::vector<int16> little = {1000, -1000, 2000, 16384};
    std::vector<std::uint8_t> big;
    for (const int16 sample : little) {
        const auto bits = static_cast<std::uint16_t>(sample);
        big.push_back(static_cast<std::uint8_t>(bits >> 8));
        big.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    }
    const std::vector<std::uint8_t> before = big;
    EXPECT_EQ(accessor.write(2, big.data(), false), 2);
    EXPECT_EQ(big, before);
    EXPECT_NE(stream->log.lastWriteBuffer, static_cast<const void*>(big.data()));
    EXPECT_EQ(stream->samples16(), (std::vector<int16>{500, -500, 1000, 8192}));
}

TEST(AudioAccessor, ResampledWritesFitTheirBlockAndFlushWithLast) {
    for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(int(mode));
        CmRef<AaccMemoryStream> stream = aaccStereo16(48000.0F, {});
        AudioAccessor accessor(stream.get(), kAudioAccessForReadWrite, mode);
        ASSERT_TRUE(accessor.setSampleRate(44100.0F));
        const std::vector<int16> samples = aaccRamp(4410);
        int64 written = 0;
        for (int32 start = 0; start < 4410; start += 441) {
            const int32 got = accessor.write(441, samples.data() + 2 * start, false);
            ASSERT_GE(got, 0);
            written += got;
        }
        // Without a buffer, `last` flushes what the rate conversion still holds.
        const int32 flushed = accessor.write(0, nullptr, true);
        ASSERT_GE(flushed, 0);
        written += flushed;
        EXPECT_EQ(written, stream->getFrameCount());
        EXPECT_NEAR(static_cast<double>(written), 4800.0, 2.0);
        EXPECT_EQ(accessor.getSourcePosition(), written);
    }
}
