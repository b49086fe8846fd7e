#include "vizo/source/audiofile/audioprocessingstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "vizo/source/audiofile/aspeakerarrangement.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiomemorystream.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// A float source whose sample c of frame f is f + c / 8. It is its own access stream and
// notes the lowest position any read started at and how often its access was opened and
// closed.
class AprotSource : public AudioStream {
public:
    AprotSource(int16 channels, int64 frames) : channels(channels), frames(frames) {}

    AudioAccessStream* createAccess(int32 /*flags*/) override { return nullptr; }
    AudioAccessStream* openAccess(int32 /*flags*/) override {
        ++opens;
        return &access;
    }
    int16 getChannels() override { return channels; }
    int16 getFrameSize() override { return static_cast<int16>(channels * 4); }
    int32 getSampleFormat() override { return kSampleFormatFloat; }
    int16 getSampleSize() override { return 32; }
    float getSampleRate() override { return 48000.0F; }
    int64 getFrameCount() override { return frames; }

    static float valueAt(int64 frame, int32 channel) {
        return static_cast<float>(frame) + static_cast<float>(channel) / 8.0F;
    }

    int16 channels;
    int64 frames;
    int64 lowestRead = std::numeric_limits<int64>::max();
    int opens = 0;
    int closes = 0;

private:
    class Access : public AudioAccessStream {
    public:
        explicit Access(AprotSource& owner) : AudioAccessStream(&owner), source(owner) {}
        int32 read(int32 count, void* buffer) override {
            source.lowestRead = std::min(source.lowestRead, at);
            const int64 left = std::max<int64>(source.frames - at, 0);
            const auto got = static_cast<int32>(std::min<int64>(count, left));
            auto* out = static_cast<float*>(buffer);
            for (int32 k = 0; k < got; ++k)
                for (int32 c = 0; c < source.channels; ++c)
                    out[k * source.channels + c] = valueAt(at + k, c);
            at += got;
            return got;
        }
        int32 write(int32, const void*) override { return kAudioAccessFailed; }
        int64 seek(int64 frame) override { return at = frame; }
        int64 tell() override { return at; }
        bool close() override {
            ++source.closes;
            return true;
        }
        void release() override {}

    private:
        AprotSource& source;
        int64 at = 0;
    };
    Access access{*this};
};

// Doubles every sample and notes what each call saw; may be told to refuse.
class AprotDoubling : public AudioProcessingStream {
public:
    AprotDoubling(AudioStream* source, int64 start, int64 frames)
        : AudioProcessingStream(source, start, frames) {}
    CmObject* clone() const override { return nullptr; }

    bool processBlock(float* buffer, int32 frames, int32 channels, int64 position) noexcept override {
        calls.push_back({frames, channels, position});
        for (int32 i = 0; i < frames * channels; ++i) buffer[i] *= 2.0F;
        return !refuse;
    }

    struct Call {
        int32 frames;
        int32 channels;
        int64 position;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    bool refuse = false;
};

}  // namespace

TEST(AudioProcessingStream, EachBlockIsProcessedWithItsPosition) {
    CmRef<AprotSource> source(new AprotSource(2, 1000));
    CmRef<AprotDoubling> stream(new AprotDoubling(source.get(), 100, 500));
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->tell(), 0);
    EXPECT_EQ(access->seek(20), 20);
    std::vector<float> read(2 * 64);
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(access->read(64, read.data()), 64) << block;
        for (int k = 0; k < 64; ++k)
            for (int c = 0; c < 2; ++c)
                ASSERT_FLOAT_EQ(read[k * 2 + c],
                                2.0F * AprotSource::valueAt(100 + 20 + block * 64 + k, c));
    }
    EXPECT_EQ(access->tell(), 20 + 3 * 64);
    const std::vector<AprotDoubling::Call> expected = {{64, 2, 20}, {64, 2, 84}, {64, 2, 148}};
    EXPECT_EQ(stream->calls, expected);
    // The source's end comes through as a short read, processed as it is.
    access->seek(1000 - 100 - 10);
    EXPECT_EQ(access->read(64, read.data()), 10);
    EXPECT_EQ(stream->calls.back(), (AprotDoubling::Call{10, 2, 890}));
    access->close();
}

TEST(AudioProcessingStream, FramesBeforeTheSourcesFirstFrameAreSilence) {
    CmRef<AprotSource> source(new AprotSource(1, 1000));
    CmRef<AprotDoubling> stream(new AprotDoubling(source.get(), 10, 500));
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    struct Case {
        int64 at;
        int32 frames;
        int32 silent;
    };
    for (const Case c : {Case{-30, 40, 20}, Case{-200, 50, 50}, Case{-10, 5, 0}}) {
        source->lowestRead = std::numeric_limits<int64>::max();
        ASSERT_EQ(access->seek(c.at), c.at);
        std::vector<float> read(static_cast<std::size_t>(c.frames), -1.0F);
        ASSERT_EQ(access->read(c.frames, read.data()), c.frames) << c.at;
        for (int32 k = 0; k < c.frames; ++k) {
            const int64 sourceFrame = 10 + c.at + k;
            const float expected = sourceFrame < 0 ? 0.0F : 2.0F * AprotSource::valueAt(sourceFrame, 0);
            ASSERT_FLOAT_EQ(read[k], expected) << c.at << " frame " << k;
        }
        EXPECT_GE(source->lowestRead, 0) << c.at;
        EXPECT_EQ(access->tell(), c.at + c.frames) << c.at;
    }
    access->close();
}

TEST(AudioProcessingStream, NothingIsEverWritten) {
    CmRef<AprotSource> source(new AprotSource(1, 100));
    CmRef<AprotDoubling> stream(new AprotDoubling(source.get(), 0, 100));
    for (const int32 flags : {kAudioAccessWrite, kAudioAccessForReadWrite, 0x3})
        EXPECT_EQ(stream->openAccess(flags), nullptr) << flags;
    EXPECT_EQ(stream->getAccessor(), nullptr);
    EXPECT_EQ(stream->createAccess(kAudioAccessForReadWrite), nullptr);
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    const float frames[4] = {1, 2, 3, 4};
    EXPECT_EQ(access->write(4, frames), static_cast<int32>(0x80000001u));
    EXPECT_EQ(access->tell(), 0);
    access->close();
}

TEST(AudioProcessingStream, OpenedTwiceAndClosedTwiceLeavesNoAccessor) {
    CmRef<AprotSource> source(new AprotSource(1, 100));
    CmRef<AprotDoubling> stream(new AprotDoubling(source.get(), 0, 100));
    AudioAccessStream* first = stream->openAccess(kAudioAccessForReading);
    AudioAccessStream* second = stream->openAccess(kAudioAccessForReading);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    ASSERT_NE(stream->getAccessor(), nullptr);
    EXPECT_EQ(stream->getAccessor()->getRefCount(), 2);
    EXPECT_EQ(source->opens, 1);
    EXPECT_TRUE(first->close());
    EXPECT_NE(stream->getAccessor(), nullptr);
    EXPECT_TRUE(second->close());
    EXPECT_EQ(stream->getAccessor(), nullptr);
    EXPECT_EQ(source->closes, 1);
    EXPECT_EQ(source->getRefCount(), 2);  // ours and the stream's
    EXPECT_TRUE(second->close());
    // An open nobody closed is ended with the stream.
    stream->openAccess(kAudioAccessForReading);
    stream.reset();
    EXPECT_EQ(source->closes, 2);
    EXPECT_EQ(source->getRefCount(), 1);
}

TEST(AudioProcessingStream, WithoutAccessorReadsFailAndSeeksAnswerMinusOne) {
    CmRef<AprotSource> source(new AprotSource(1, 100));
    CmRef<AprotDoubling> stream(new AprotDoubling(source.get(), 0, 100));
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    access->close();
    float frame = 0.0F;
    EXPECT_EQ(access->read(1, &frame), kAudioAccessFailed);
    EXPECT_EQ(access->seek(5), -1);
    EXPECT_EQ(access->tell(), 0);
    EXPECT_TRUE(stream->calls.empty());
}

TEST(AudioProcessingStream, RefusingHookFailsTheRead) {
    CmRef<AprotSource> source(new AprotSource(1, 100));
    CmRef<AprotDoubling> stream(new AprotDoubling(source.get(), 0, 100));
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    stream->refuse = true;
    float frames[8] = {};
    EXPECT_EQ(access->read(8, frames), kAudioAccessFailed);
    EXPECT_EQ(access->seek(std::numeric_limits<int64>::max()), -1);
    EXPECT_EQ(access->read(-1, frames), kAudioAccessFailed);
    EXPECT_EQ(access->read(0, frames), 0);
    access->close();
}

TEST(AudioProcessingStream, FormatIsFloatOfTheSourcesChannels) {
    CmRef<AprotSource> source(new AprotSource(2, 777));
    CmRef<AprotDoubling> stream(new AprotDoubling(source.get(), 3, 500));
    EXPECT_EQ(stream->getSampleFormat(), kSampleFormatFloat);
    EXPECT_EQ(stream->getSampleSize(), 32);
    EXPECT_EQ(stream->getFrameSize(), 8);
    EXPECT_EQ(stream->getFrameFormat(), kFrameFormatInterleaved);
    EXPECT_EQ(stream->getByteOrder(), 0);
    EXPECT_EQ(stream->getChannels(), 2);
    EXPECT_FLOAT_EQ(stream->getSampleRate(), 48000.0F);
    EXPECT_EQ(stream->getFrameCount(), 500);
    EXPECT_EQ(stream->getSource(), source.get());
    EXPECT_TRUE(stream->isAccessible());
    EXPECT_TRUE(stream->isA("AudioProcessingStreamBase"));
    ASpeakerArrangement arrangement;
    EXPECT_TRUE(stream->getSpeakerArrangement(arrangement));
    EXPECT_EQ(arrangement.getType(), 1);  // stereo
    CmRef<AprotDoubling> early(new AprotDoubling(source.get(), -1, 500));
    CmRef<AprotDoubling> orphan(new AprotDoubling(nullptr, 0, 500));
    EXPECT_FALSE(early->isAccessible());
    EXPECT_FALSE(orphan->isAccessible());
    EXPECT_EQ(orphan->getSource(), nullptr);
}

TEST(AudioProcessingStream, IntegerSourceArrivesAsFloat) {
    CmRef<AudioMemoryStream> source(new AudioMemoryStream);
    const int16 samples[4] = {16384, -16384, 8192, 0};
    ASSERT_EQ(source->openAccess(kAudioAccessForReadWrite)->write(4, samples), 4);
    CmRef<AprotDoubling> stream(new AprotDoubling(source.get(), 1, 3));
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(stream->getAccessor()->getSampleFormat(), kSampleFormatFloat);
    float read[3] = {};
    access->seek(0);
    ASSERT_EQ(access->read(3, read), 3);
    EXPECT_FLOAT_EQ(read[0], -1.0F);
    EXPECT_FLOAT_EQ(read[1], 0.5F);
    EXPECT_FLOAT_EQ(read[2], 0.0F);
    access->close();
}

TEST(AudioSparseGain, LinesAreExactForLinesAndNeverSpanABreakpoint) {
    // A gain of 1 before frame 0, then a line down to 0 at frame 1000, then 0.
    auto exact = [](int64 i) {
        if (i < 0) return 1.0;
        if (i >= 1000) return 0.0;
        return 1.0 - static_cast<double>(i) / 1000.0;
    };
    for (const int64 from : {int64{-250}, int64{-1}, int64{0}, int64{937}}) {
        AudioSparseGain<decltype(exact)> gain(exact, 0, 1000);
        gain.begin(from);
        for (int64 i = from; i < from + 1500; ++i)
            ASSERT_NEAR(gain.next(i), exact(i), 1e-12) << from << " at " << i;
    }
    // Positions of hours keep their precision.
    constexpr int64 far = (int64{1} << 33) + 17;
    auto slope = [](int64 i) { return static_cast<double>(i - far) * 1e-6; };
    AudioSparseGain<decltype(slope)> line(slope, far + 12345, far + 12345);
    line.begin(far);
    for (int64 i = far; i < far + 20000; ++i) ASSERT_NEAR(line.next(i), slope(i), 1e-12) << i;
}
