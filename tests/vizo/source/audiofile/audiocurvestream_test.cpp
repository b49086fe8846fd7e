#include "vizo/source/audiofile/audiocurvestream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/audioprocess/minterpolator.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr double kAcurtPi = 3.14159265358979323846;

// Sample c of frame f of the test files: a sine per channel, in double precision.
double acurtSine(int64 frame, int32 channel) {
    return 0.8 * std::sin(2.0 * kAcurtPi * (440.0 + 110.0 * channel) * static_cast<double>(frame) /
                          44100.0);
}

// A straight curve from (0, from) to (1, to); the stream stretches it over its length.
CmRef<MLinearInterpolator> acurtLine(double from, double to) {
    CmRef<MLinearInterpolator> curve(new MLinearInterpolator);
    curve->addPoint(0.0, from);
    curve->addPoint(1.0, to);
    curve->update();
    return curve;
}

// A float source of any length that is 1.0 everywhere; its own access stream.
class AcurtOnes : public AudioStream {
public:
    explicit AcurtOnes(int64 frames) : frames(frames) {}
    AudioAccessStream* createAccess(int32) override { return nullptr; }
    AudioAccessStream* openAccess(int32) override { return &access; }
    int16 getChannels() override { return 1; }
    int16 getFrameSize() override { return 4; }
    int32 getSampleFormat() override { return kSampleFormatFloat; }
    int16 getSampleSize() override { return 32; }
    float getSampleRate() override { return 48000.0F; }
    int64 getFrameCount() override { return frames; }

private:
    class Access : public AudioAccessStream {
    public:
        explicit Access(AcurtOnes& owner) : AudioAccessStream(&owner) {}
        int32 read(int32 count, void* buffer) override {
            std::fill_n(static_cast<float*>(buffer), count, 1.0F);
            at += count;
            return count;
        }
        int32 write(int32, const void*) override { return kAudioAccessFailed; }
        int64 seek(int64 frame) override { return at = frame; }
        int64 tell() override { return at; }
        void release() override {}

    private:
        int64 at = 0;
    };
    int64 frames;
    Access access{*this};
};

class AudioCurveStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerWaveHandler();
        ASSERT_FALSE(folder.path().empty());
        sines = writeSines("sines.wav", 30000);
        ASSERT_TRUE(sines);
    }

    // A stereo float Wave file of the sines, written and opened again through the
    // file object.
    CmRef<AudioFile> writeSines(const char* name, int32 frames) {
        const FNPath parent = nativeFolderPath(folder.path());
        CmRef<FNPath> path(new FNPath(name, parent, kPathFile));
        {
            CmRef<AudioFile> file(new AudioFile(path.get(), true));
            file->setChannels(2);
            file->setSampleFormat(kSampleFormatFloat);
            file->setSampleSize(32);
            file->setSampleRate(44100.0F);
            AudioAccessStream* access = file->createAccess(kAudioAccessRead | kAudioAccessWrite);
            if (!access) return CmRef<AudioFile>();
            std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
            for (int32 f = 0; f < frames; ++f)
                for (int32 c = 0; c < 2; ++c) samples[f * 2 + c] = static_cast<float>(acurtSine(f, c));
            const int32 written = access->write(frames, samples.data());
            access->close();
            access->release();
            if (written != frames) return CmRef<AudioFile>();
        }
        CmRef<AudioFile> file(new AudioFile(path.get(), false));
        return file->getFrameCount() == frames ? file : CmRef<AudioFile>();
    }

    TestSupport::TempFolder folder{"curve-stream"};
    CmRef<AudioFile> sines;
};

}  // namespace

TEST_F(AudioCurveStreamTest, LinearFadesMatchTheExactProductOverASineFile) {
    struct Case {
        const char* label;
        double from;
        double to;
        int64 start;
        int64 length;
        int32 block;
    };
    const Case cases[] = {
        {"fade in, blocks of 441", 0.0, 1.0, 1234, 10000, 441},
        {"fade out, blocks of 100", 1.0, 0.0, 0, 7777, 100},
        {"fade in, blocks of 37", 0.0, 1.0, 20000, 3001, 37},
        {"half to full, blocks of 4096", 0.5, 1.0, 5, 20000, 4096},
    };
    for (const Case& c : cases) {
        CmRef<MLinearInterpolator> curve = acurtLine(c.from, c.to);
        CmRef<AudioCurveStream> stream(new AudioCurveStream(sines.get(), c.start, c.length, curve.get()));
        AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
        ASSERT_NE(access, nullptr) << c.label;
        ASSERT_EQ(access->seek(0), 0) << c.label;
        std::vector<float> block(static_cast<std::size_t>(c.block) * 2);
        double worst = 0.0;
        // Up to 500 frames past the end, where the fade is silent.
        for (int64 at = 0; at < c.length + 500; at += c.block) {
            ASSERT_EQ(access->read(c.block, block.data()), c.block) << c.label << " at " << at;
            for (int32 k = 0; k < c.block; ++k) {
                const int64 i = at + k;
                const double gain =
                    i >= c.length ? 0.0
                                  : c.from + (c.to - c.from) * static_cast<double>(i) /
                                                 static_cast<double>(c.length);
                for (int32 ch = 0; ch < 2; ++ch)
                    worst = std::max(worst, std::fabs(block[k * 2 + ch] - gain * acurtSine(c.start + i, ch)));
            }
        }
        EXPECT_LT(worst, 1e-5) << c.label;
        access->close();
    }
}

TEST_F(AudioCurveStreamTest, WithoutACurveTheSourcePassesUnchanged) {
    CmRef<AudioCurveStream> stream(new AudioCurveStream(sines.get(), 100, 1000, nullptr));
    EXPECT_EQ(stream->getCurve(), nullptr);
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    std::vector<float> block(2 * 1000);
    ASSERT_EQ(access->read(1000, block.data()), 1000);
    for (int32 k = 0; k < 1000; ++k)
        for (int32 ch = 0; ch < 2; ++ch)
            ASSERT_FLOAT_EQ(block[k * 2 + ch], static_cast<float>(acurtSine(100 + k, ch))) << k;
    access->close();
}

TEST_F(AudioCurveStreamTest, CurveIsFittedToTheLengthOnFirstOpenOnly) {
    CmRef<MLinearInterpolator> curve = acurtLine(0.0, 1.0);
    CmRef<AudioCurveStream> stream(new AudioCurveStream(sines.get(), 0, 2500, curve.get()));
    ASSERT_NE(stream->getCurve(), nullptr);
    EXPECT_NE(stream->getCurve(), curve.get());
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    EXPECT_DOUBLE_EQ(stream->getCurve()->getXMax(), 2500.0);
    EXPECT_DOUBLE_EQ(stream->getCurve()->getValue(1250.0), 0.5);
    // The caller's curve is left as it was.
    EXPECT_DOUBLE_EQ(curve->getXMax(), 1.0);
    // A later open does not stretch it again.
    stream->getCurve()->setXRange(0.0, 10.0);
    stream->openAccess(kAudioAccessForReading);
    EXPECT_DOUBLE_EQ(stream->getCurve()->getXMax(), 10.0);
    access->close();
    access->close();
    EXPECT_EQ(stream->getAccessor(), nullptr);
}

TEST_F(AudioCurveStreamTest, CloneHasItsOwnCurveAndSourceReference) {
    CmRef<MLinearInterpolator> curve = acurtLine(1.0, 0.0);
    CmRef<AudioCurveStream> stream(new AudioCurveStream(sines.get(), 10, 300, curve.get()));
    stream->openAccess(kAudioAccessForReading);
    const int32 before = sines->getRefCount();
    CmRef<CmObject> copy(stream->clone());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isA("AudioCurveStream"));
    auto* clone = static_cast<AudioCurveStream*>(copy.get());
    EXPECT_EQ(sines->getRefCount(), before + 1);
    EXPECT_EQ(clone->getSource(), sines.get());
    EXPECT_EQ(clone->getStart(), 10);
    EXPECT_EQ(clone->getFrameCount(), 300);
    EXPECT_EQ(clone->getAccessor(), nullptr);
    ASSERT_NE(clone->getCurve(), nullptr);
    EXPECT_NE(clone->getCurve(), stream->getCurve());
    EXPECT_TRUE(clone->getCurve()->isEqual(stream->getCurve()));
    copy.reset();
    EXPECT_EQ(sines->getRefCount(), before);
    stream->openAccess(0)->close();
    EXPECT_TRUE(stream->isA("AudioProcessingStream"));
    EXPECT_EQ(createObjectByName("AudioCurveStream"), nullptr);
}

TEST(AudioCurveStream, GainsNearTwoToTheThirtyOneFramesStayExact) {
    const int64 length = (int64{1} << 31) + 6000;
    CmRef<AcurtOnes> ones(new AcurtOnes(length + 1000));
    CmRef<MLinearInterpolator> curve = acurtLine(0.0, 1.0);
    CmRef<AudioCurveStream> stream(new AudioCurveStream(ones.get(), 0, length, curve.get()));
    AudioAccessStream* access = stream->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    for (const int64 from : {(int64{1} << 31) - 3000, (int64{1} << 30) + 17, length - 2100}) {
        ASSERT_EQ(access->seek(from), from);
        std::vector<float> block(1000);
        for (int64 at = from; at < from + 3000; at += 1000) {
            ASSERT_EQ(access->read(1000, block.data()), 1000);
            for (int32 k = 0; k < 1000; ++k) {
                const int64 i = at + k;
                const double exact =
                    i >= length ? 0.0 : static_cast<double>(i) / static_cast<double>(length);
                ASSERT_TRUE(std::isfinite(block[k])) << i;
                ASSERT_NEAR(block[k], exact, 1e-4) << i;
            }
        }
    }
    access->close();
}
