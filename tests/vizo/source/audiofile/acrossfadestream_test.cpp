#include "vizo/source/audiofile/acrossfadestream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/aspeakerarrangement.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiomemorystream.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/audioprocess/minterpolator.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr double kAcftPi = 3.14159265358979323846;

// Sample c of frame f of the file with frequency `hertz`, in double precision.
double acftSine(double hertz, int64 frame, int32 channel) {
    return 0.7 * std::sin(2.0 * kAcftPi * (hertz + 50.0 * channel) * static_cast<double>(frame) /
                          44100.0);
}

CmRef<MLinearInterpolator> acftLine(double from, double to) {
    CmRef<MLinearInterpolator> curve(new MLinearInterpolator);
    curve->addPoint(0.0, from);
    curve->addPoint(1.0, to);
    curve->update();
    return curve;
}

// A mono 16-bit memory stream of `frames` frames.
CmRef<AudioMemoryStream> acftMemory(int32 frames, int16 value = 1000) {
    CmRef<AudioMemoryStream> stream(new AudioMemoryStream);
    std::vector<int16> samples(static_cast<std::size_t>(frames), value);
    EXPECT_EQ(stream->openAccess(kAudioAccessForReadWrite)->write(frames, samples.data()), frames);
    return stream;
}

class ACrossfadeStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerWaveHandler();
        ASSERT_FALSE(folder.path().empty());
        low = writeSines("low.wav", 220.0, 8000);
        high = writeSines("high.wav", 660.0, 8000);
        ASSERT_TRUE(low);
        ASSERT_TRUE(high);
    }

    // A stereo float Wave file of sines, written and opened again through the file object.
    CmRef<AudioFile> writeSines(const char* name, double hertz, int32 frames) {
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
                for (int32 c = 0; c < 2; ++c)
                    samples[f * 2 + c] = static_cast<float>(acftSine(hertz, f, c));
            const int32 written = access->write(frames, samples.data());
            access->close();
            access->release();
            if (written != frames) return CmRef<AudioFile>();
        }
        CmRef<AudioFile> file(new AudioFile(path.get(), false));
        return file->getFrameCount() == frames ? file : CmRef<AudioFile>();
    }

    TestSupport::TempFolder folder{"crossfade-stream"};
    CmRef<AudioFile> low;
    CmRef<AudioFile> high;
};

}  // namespace

TEST(ACrossfadeStream, FrameCountAndStreamEndsFollowShiftAndLengths) {
    struct Case {
        int32 out;
        int32 in;
        int32 shift;
        int64 frames;
        int64 firstStreamStart;
        int64 secondStreamEnd;
    };
    // First start 300, second start 500.
    const Case cases[] = {
        {1000, 1000, 0, 1001, 300, 1500},
        {1000, 1000, 100, 1101, 300, 1500},
        {1000, 1000, -100, 1101, 200, 1600},
        {500, 800, 0, 801, 300, 1300},
        {800, 200, 300, 801, 300, 1000},
        {-5, 10, 0, 11, 300, 510},
    };
    CmRef<AudioMemoryStream> one = acftMemory(10);
    for (const Case& c : cases) {
        CmRef<ACrossfadeStream> fade(new ACrossfadeStream(one.get(), 300, nullptr, c.out, one.get(),
                                                          500, nullptr, c.in, c.shift, 1.0F));
        EXPECT_EQ(fade->getFrameCount(), c.frames) << c.out << "/" << c.in << "/" << c.shift;
        EXPECT_EQ(fade->getFirstStreamStart(), c.firstStreamStart) << c.shift;
        EXPECT_EQ(fade->getSecondStreamEnd(), c.secondStreamEnd) << c.shift;
    }
}

TEST(ACrossfadeStream, ExactGainsFollowTheirRules) {
    CmRef<MLinearInterpolator> out = acftLine(1.0, 0.0);
    CmRef<MLinearInterpolator> in = acftLine(0.0, 1.0);
    CmRef<AudioMemoryStream> one = acftMemory(10);
    CmRef<ACrossfadeStream> fade(new ACrossfadeStream(one.get(), 0, out.get(), 1000, one.get(), 0,
                                                      in.get(), 400, -100, 0.5F));
    AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    struct Case {
        int64 index;
        double first;
        double second;
    };
    const Case cases[] = {
        {-100, 1.0, 0.0}, {-1, 1.0, 0.0},       {0, 1.0, 0.0},   {250, 0.75, 0.3125},
        {399, 0.601, 0.49875}, {400, 0.6, 0.5}, {999, 0.001, 0.5}, {1000, 0.0, 0.5},
        {5000, 0.0, 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(fade->firstGain(c.index), c.first, 1e-12) << c.index;
        EXPECT_NEAR(fade->secondGain(c.index), c.second, 1e-12) << c.index;
    }
    CmRef<ACrossfadeStream> plain(new ACrossfadeStream(one.get(), 0, nullptr, 1000, one.get(), 0,
                                                       nullptr, 400, 0, 0.25F));
    EXPECT_EQ(plain->firstGain(10), 1.0);
    EXPECT_EQ(plain->firstGain(1000), 0.0);
    EXPECT_EQ(plain->secondGain(-1), 0.0);
    EXPECT_EQ(plain->secondGain(0), 0.25);
    access->close();
}

TEST_F(ACrossfadeStreamTest, LinearCrossfadeOfSinesMatchesTheExactMix) {
    struct Case {
        const char* label;
        int32 out;
        int32 in;
        int32 shift;
        float volume;
        int32 block;
    };
    const Case cases[] = {
        {"equal, no shift", 2000, 2000, 0, 1.0F, 512},
        {"second later", 1500, 2000, 300, 0.8F, 441},
        {"first later", 2000, 1000, -250, 1.25F, 97},
        {"short blocks", 700, 700, 0, 0.5F, 33},
    };
    const int64 firstStart = 1000;
    const int64 secondStart = 3000;
    for (const Case& c : cases) {
        CmRef<MLinearInterpolator> out = acftLine(1.0, 0.0);
        CmRef<MLinearInterpolator> in = acftLine(0.0, 1.0);
        CmRef<ACrossfadeStream> fade(new ACrossfadeStream(low.get(), firstStart, out.get(), c.out,
                                                          high.get(), secondStart, in.get(), c.in,
                                                          c.shift, c.volume));
        AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
        ASSERT_NE(access, nullptr) << c.label;
        const int64 length = fade->getFrameCount();
        const int64 lead1 = std::max(-c.shift, 0);
        const int64 lead2 = std::max(c.shift, 0);
        std::vector<float> block(static_cast<std::size_t>(c.block) * 2);
        double worst = 0.0;
        int64 at = 0;
        while (at < length) {
            const auto frames = static_cast<int32>(std::min<int64>(c.block, length - at));
            ASSERT_EQ(access->read(frames, block.data()), frames) << c.label << " at " << at;
            for (int32 k = 0; k < frames; ++k) {
                const int64 i = at + k - lead1;
                const int64 v = at + k - lead2;
                const double g1 = i < 0 ? 1.0 : (i >= c.out ? 0.0 : 1.0 - static_cast<double>(i) / c.out);
                const double g2 =
                    v < 0 ? 0.0 : (v >= c.in ? c.volume : c.volume * static_cast<double>(v) / c.in);
                for (int32 ch = 0; ch < 2; ++ch) {
                    const double expected = g1 * acftSine(220.0, firstStart + i, ch) +
                                            g2 * acftSine(660.0, secondStart + v, ch);
                    worst = std::max(worst, std::fabs(block[k * 2 + ch] - expected));
                }
            }
            at += frames;
        }
        EXPECT_LT(worst, 1e-5) << c.label;
        EXPECT_EQ(access->tell(), length) << c.label;
        access->close();
    }
}

TEST_F(ACrossfadeStreamTest, SecondVolumeWithoutCurvePlaysFromTheFirstFrame) {
    CmRef<MLinearInterpolator> out = acftLine(1.0, 0.0);
    CmRef<ACrossfadeStream> fade(new ACrossfadeStream(low.get(), 0, out.get(), 1000, high.get(), 0,
                                                      nullptr, 1000, 0, 0.5F));
    AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
    std::vector<float> block(2 * 200);
    ASSERT_EQ(access->read(200, block.data()), 200);
    for (int32 k = 0; k < 200; ++k) {
        const double g1 = 1.0 - k / 1000.0;
        for (int32 ch = 0; ch < 2; ++ch)
            ASSERT_NEAR(block[k * 2 + ch], g1 * acftSine(220.0, k, ch) + 0.5 * acftSine(660.0, k, ch),
                        1e-5)
                << k;
    }
    access->close();
}

TEST_F(ACrossfadeStreamTest, FirstReadSeeksBothStreamsAndGivesSilenceBeforeTheirFirstFrames) {
    // With a shift of 100 the second stream starts 100 frames before its start; with the
    // starts at 0 those frames lie before the file and must not come from its header.
    struct Case {
        const char* label;
        int64 firstStart;
        int64 secondStart;
        int32 shift;
    };
    const Case cases[] = {{"second from -100", 300, 0, 100}, {"first from -100", 0, 500, -100},
                          {"both inside", 300, 500, 100}};
    for (const Case& c : cases) {
        CmRef<ACrossfadeStream> fade(new ACrossfadeStream(low.get(), c.firstStart, nullptr, 1000,
                                                          high.get(), c.secondStart, nullptr, 1000,
                                                          c.shift, 1.0F));
        ASSERT_EQ(fade->getFrameCount(), 1101);
        AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
        std::vector<float> block(2 * 150);
        ASSERT_EQ(access->read(150, block.data()), 150) << c.label;
        const int64 lead1 = std::max(-c.shift, 0);
        const int64 lead2 = std::max(c.shift, 0);
        EXPECT_EQ(fade->getFirstAccessor()->getSourcePosition(), c.firstStart - lead1 + 150) << c.label;
        EXPECT_EQ(fade->getSecondAccessor()->getSourcePosition(), c.secondStart - lead2 + 150)
            << c.label;
        for (int32 k = 0; k < 150; ++k) {
            const int64 i = c.firstStart - lead1 + k;
            const int64 v = c.secondStart - lead2 + k;
            // No curves: the first plays at 1.0 until its fade ends, the second at 1.0
            // from its fade's start; frames before a file are silent.
            const double g2 = k - lead2 < 0 ? 0.0 : 1.0;
            for (int32 ch = 0; ch < 2; ++ch) {
                const double first = i < 0 ? 0.0 : acftSine(220.0, i, ch);
                const double second = v < 0 ? 0.0 : acftSine(660.0, v, ch);
                ASSERT_TRUE(std::isfinite(block[k * 2 + ch])) << c.label << k;
                ASSERT_NEAR(block[k * 2 + ch], first + g2 * second, 1e-5) << c.label << " frame " << k;
            }
        }
        access->close();
    }
}

TEST_F(ACrossfadeStreamTest, SourceThatEndsTooSoonFailsTheRead) {
    // The first file ends 50 frames into a fade-out of 100.
    CmRef<ACrossfadeStream> fade(new ACrossfadeStream(low.get(), 7950, nullptr, 100, high.get(), 0,
                                                      nullptr, 100, 0, 1.0F));
    AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
    std::vector<float> block(2 * 101);
    EXPECT_EQ(access->read(40, block.data()), 40);
    EXPECT_EQ(access->read(61, block.data()), kAudioAccessFailed);
    EXPECT_EQ(access->tell(), 40);
    access->close();
}

TEST(ACrossfadeStream, OpenedTwiceAndClosedTwiceLeavesNoAccessor) {
    CmRef<AudioMemoryStream> first = acftMemory(100);
    CmRef<AudioMemoryStream> second = acftMemory(100);
    CmRef<ACrossfadeStream> fade(new ACrossfadeStream(first.get(), 0, nullptr, 50, second.get(), 0,
                                                      nullptr, 50, 0, 1.0F));
    AudioAccessStream* one = fade->openAccess(kAudioAccessForReading);
    AudioAccessStream* two = fade->openAccess(kAudioAccessForReading);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one, two);
    EXPECT_EQ(fade->getFirstAccessor()->getRefCount(), 2);
    EXPECT_EQ(first->getRefCount(), 3);
    EXPECT_TRUE(one->close());
    EXPECT_NE(fade->getFirstAccessor(), nullptr);
    EXPECT_NE(fade->getSecondAccessor(), nullptr);
    EXPECT_TRUE(two->close());
    EXPECT_EQ(fade->getFirstAccessor(), nullptr);
    EXPECT_EQ(fade->getSecondAccessor(), nullptr);
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_FALSE(two->close());
    float frame[1] = {};
    EXPECT_EQ(two->read(1, frame), ACrossfadeStream::kNotOpen);
    // Opens nobody closed end with the stream.
    fade->openAccess(kAudioAccessForReading);
    fade.reset();
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 1);
}

TEST(ACrossfadeStream, NeverOpenedSeekAnswersMinusOneAndKeepsThePosition) {
    CmRef<AudioMemoryStream> one = acftMemory(100);
    CmRef<ACrossfadeStream> fade(new ACrossfadeStream(one.get(), 0, nullptr, 50, one.get(), 0,
                                                      nullptr, 50, 0, 1.0F));
    AudioAccessStream* part = fade->createAccess(0);
    EXPECT_EQ(part, nullptr);
    AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
    EXPECT_EQ(access->seek(40), 40);
    access->close();
    EXPECT_EQ(access->seek(7), ACrossfadeStream::kNotOpen);
    EXPECT_EQ(access->tell(), 40);
    EXPECT_EQ(fade->getPosition(), 40);
}

TEST(ACrossfadeStream, WritesAreRefused) {
    CmRef<AudioMemoryStream> one = acftMemory(100);
    CmRef<ACrossfadeStream> fade(new ACrossfadeStream(one.get(), 0, nullptr, 50, one.get(), 0,
                                                      nullptr, 50, 0, 1.0F));
    EXPECT_EQ(fade->openAccess(kAudioAccessWrite), nullptr);
    EXPECT_EQ(fade->openAccess(kAudioAccessForReadWrite), nullptr);
    EXPECT_EQ(fade->getFirstAccessor(), nullptr);
    AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
    const float frames[2] = {1.0F, 2.0F};
    EXPECT_EQ(access->write(2, frames), static_cast<int32>(0x80000001u));
    EXPECT_EQ(access->tell(), 0);
    access->close();
}

TEST(ACrossfadeStream, MissingStreamFailsTheRead) {
    CmRef<AudioMemoryStream> one = acftMemory(100);
    CmRef<ACrossfadeStream> fade(new ACrossfadeStream(one.get(), 0, nullptr, 50, nullptr, 0,
                                                      nullptr, 50, 0, 1.0F));
    AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
    ASSERT_NE(access, nullptr);
    std::vector<float> block(10);
    // The missing second stream cannot be read.
    EXPECT_LT(access->read(10, block.data()), 0);
    EXPECT_EQ(access->tell(), 0);
    access->close();
}

TEST(ACrossfadeStream, ChannelsRateAndArrangementComeFromTheWiderStream) {
    CmRef<AudioMemoryStream> mono = acftMemory(10);
    CmRef<AudioMemoryStream> stereo(new AudioMemoryStream);
    {
        CmRef<FAttributes> form(new FAttributes);
        const std::vector<std::uint8_t> bytes(4 + 4, 0);
        form->setBinary("Data", bytes.data(), 8, true);
        form->setInt("FrameCount", 1);
        form->setInt("Channels", 2);
        form->setFloat("Rate", 96000.0);
        ASSERT_TRUE(stereo->restoreAttributes(*form));
    }
    struct Case {
        const char* label;
        AudioStream* first;
        AudioStream* second;
        int16 channels;
        std::int32_t type;
        float rate;
    };
    const Case cases[] = {
        {"mono then stereo", mono.get(), stereo.get(), 2, 1, 44100.0F},
        {"stereo then mono", stereo.get(), mono.get(), 2, 1, 96000.0F},
        {"second only", nullptr, stereo.get(), 2, 1, 1.0F},
        {"first only", mono.get(), nullptr, 1, 0, 44100.0F},
    };
    for (const Case& c : cases) {
        CmRef<ACrossfadeStream> fade(new ACrossfadeStream(c.first, 0, nullptr, 10, c.second, 0,
                                                          nullptr, 10, 0, 1.0F));
        EXPECT_EQ(fade->getChannels(), c.channels) << c.label;
        EXPECT_EQ(fade->getFrameSize(), c.channels * 4) << c.label;
        EXPECT_FLOAT_EQ(fade->getSampleRate(), c.rate) << c.label;
        EXPECT_EQ(fade->getSource(), c.first) << c.label;
        ASpeakerArrangement arrangement;
        EXPECT_TRUE(fade->getSpeakerArrangement(arrangement));
        EXPECT_EQ(arrangement.getType(), c.type) << c.label;
    }
    CmRef<ACrossfadeStream> none(new ACrossfadeStream(nullptr, 0, nullptr, 10, nullptr, 0, nullptr,
                                                      10, 0, 1.0F));
    EXPECT_EQ(none->getChannels(), 0);
    EXPECT_TRUE(none->isAccessible());
}

TEST(ACrossfadeStream, MonoAndStereoMixAsStereo) {
    CmRef<AudioMemoryStream> mono = acftMemory(200, 16384);  // 0.5
    CmRef<AudioMemoryStream> stereo(new AudioMemoryStream);
    {
        CmRef<FAttributes> form(new FAttributes);
        std::vector<int16> frames(2 * 200, -8192);  // -0.25
        std::vector<std::uint8_t> bytes(4 + frames.size() * 2, 0);
        std::memcpy(bytes.data() + 4, frames.data(), frames.size() * 2);
        form->setBinary("Data", bytes.data(), static_cast<Krelthorn::uint32>(bytes.size()), true);
        form->setInt("FrameCount", 200);
        form->setInt("Channels", 2);
        ASSERT_TRUE(stereo->restoreAttributes(*form));
    }
    CmRef<ACrossfadeStream> fade(new ACrossfadeStream(mono.get(), 0, nullptr, 150, stereo.get(), 0,
                                                      nullptr, 150, 0, 1.0F));
    AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
    std::vector<float> block(2 * 151);
    ASSERT_EQ(access->read(151, block.data()), 151);
    // Before the fade-out ends both play at 1.0 on each channel; at its end only the second.
    for (const int32 ch : {0, 1}) {
        EXPECT_NEAR(block[ch], 0.25F, 1e-6);
        EXPECT_NEAR(block[149 * 2 + ch], 0.25F, 1e-6);
        EXPECT_NEAR(block[150 * 2 + ch], -0.25F, 1e-6);
    }
    access->close();
}

TEST(ACrossfadeStream, CloneSharesStreamsAndCopiesCurvesAndPosition) {
    CmRef<AudioMemoryStream> one = acftMemory(100);
    CmRef<AudioMemoryStream> two = acftMemory(100);
    CmRef<MLinearInterpolator> out = acftLine(1.0, 0.0);
    CmRef<MLinearInterpolator> in = acftLine(0.0, 1.0);
    CmRef<ACrossfadeStream> fade(new ACrossfadeStream(one.get(), 5, out.get(), 60, two.get(), 7,
                                                      in.get(), 40, 20, 0.75F));
    AudioAccessStream* access = fade->openAccess(kAudioAccessForReading);
    EXPECT_DOUBLE_EQ(fade->getFadeOut()->getXMax(), 60.0);
    EXPECT_DOUBLE_EQ(fade->getFadeIn()->getXMax(), 40.0);
    EXPECT_DOUBLE_EQ(out->getXMax(), 1.0);
    access->seek(33);
    CmRef<CmObject> copy(fade->clone());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isA("ACrossfadeStream"));
    auto* clone = static_cast<ACrossfadeStream*>(copy.get());
    EXPECT_EQ(one->getRefCount(), 4);  // ours, the stream's, its accessor's, the clone's
    EXPECT_EQ(clone->getSource(), one.get());
    EXPECT_EQ(clone->getSecondStream(), two.get());
    EXPECT_EQ(clone->getPosition(), 33);
    EXPECT_EQ(clone->getFrameCount(), fade->getFrameCount());
    EXPECT_EQ(clone->getFirstAccessor(), nullptr);
    ASSERT_NE(clone->getFadeOut(), nullptr);
    EXPECT_NE(clone->getFadeOut(), fade->getFadeOut());
    EXPECT_TRUE(clone->getFadeIn()->isEqual(fade->getFadeIn()));
    EXPECT_NEAR(clone->secondGain(20), 0.375, 1e-12);
    access->close();
    EXPECT_TRUE(fade->isA("AudioProcessingStreamBase"));
    EXPECT_FALSE(fade->isA("AudioProcessingStream"));
    EXPECT_EQ(createObjectByName("ACrossfadeStream"), nullptr);
}
