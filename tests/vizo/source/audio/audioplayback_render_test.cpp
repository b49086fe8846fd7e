// Rendered checks of the collected playback segments: the audio read through the segments
// of a track is compared with what the events should sound like, computed here from the
// generated source files.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/fft.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudioplayer.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiosegment.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiostream.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/project/mroot.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr int32 kRate = 44100;

// The samples of a sine, as written to the file (32-bit float: the comparison is finer
// than 16-bit steps).
std::vector<float> renderSine(int64 frames, double frequency, double amplitude) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int64 i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate));
    return out;
}

double renderValue(float sample) { return static_cast<double>(sample); }

// Frames of a segment's stream from its offset, as 32-bit float mono.
std::vector<float> renderRead(AudioStream* stream, int64 from, int64 frames) {
    std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
    if (!stream || frames <= 0) return out;
    CmRef<AudioAccessor> accessor(new AudioAccessor(stream, kAudioAccessForReading, 1));
    EXPECT_TRUE(accessor->isOpen());
    if (!accessor->isOpen()) return out;
    EXPECT_TRUE(accessor->setSampleFormat(kSampleFormatFloat));
    EXPECT_TRUE(accessor->setSampleSize(32));
    EXPECT_TRUE(accessor->setChannels(1));
    accessor->setPosition(from);
    int64 done = 0;
    while (done < frames) {
        const auto n = static_cast<int32>(std::min<int64>(4096, frames - done));
        const int32 got = accessor->read(n, out.data() + done);
        EXPECT_EQ(got, n) << "at " << done;
        if (got != n) break;
        done += n;
    }
    return out;
}

// The peak frequency of a block by FFT (power-of-two length, Hann window).
double renderPeakFrequency(const std::vector<float>& samples, std::size_t from, std::size_t n) {
    std::vector<std::complex<double>> data(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        data[i] = samples[from + i] * window;
    }
    fftInPlace(data);
    std::size_t best = 1;
    for (std::size_t k = 1; k < n / 2; ++k)
        if (std::abs(data[k]) > std::abs(data[best])) best = k;
    return static_cast<double>(best) * kRate / static_cast<double>(n);
}

class AudioPlaybackRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerWaveHandler();
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->setLength(100.0);
        track = new MTestTrackEvent("Audio");
        ASSERT_TRUE(root->getNode()->addEvent(track));
    }

    // Writes the samples as a 32-bit float mono Wave file and answers a clip over it.
    CmRef<PAudioClip> makeClip(const std::string& name, const std::vector<float>& samples) {
        const std::string disk = folder / name;
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(disk.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (!file) return CmRef<PAudioClip>();
        EXPECT_EQ(sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size())),
                  static_cast<sf_count_t>(samples.size()));
        sf_close(file);
        CmRef<FNPath> path(new FNPath(name.c_str(), nativeFolderPath(folder.path()), kPathFile));
        return CmRef<PAudioClip>(new PAudioClip(path.get()));
    }

    MAudioEvent* addEvent(PAudioClip* clip, double start, int64 length, int64 offset,
                          float volume) {
        auto* event = new MAudioEvent(clip);
        event->setStart(start);
        event->setLength(static_cast<double>(length));
        event->setOffset(static_cast<double>(offset));
        event->setVolume(volume);
        EXPECT_TRUE(track->getNode()->addEvent(event));
        return event;
    }

    // The track's audio from 0 for `frames` frames, read through the collected segments.
    std::vector<double> renderTrack(int64 frames) {
        MAudioCollector collector;
        MPlayContext rootContext(root.get());
        EXPECT_TRUE(collector.collect(rootContext, track, 0.0, 0.0));
        std::vector<double> out(static_cast<std::size_t>(frames), 0.0);
        for (PEvent* event = collector.getOutput().getFirstEvent(); event;
             event = event->getNextEvent()) {
            auto* segment = static_cast<PAudioSegment*>(event);
            const int64 start = std::llround(segment->getTime() * kRate);
            const int64 length = std::llround(segment->getDuration() * kRate);
            const int64 offset = std::llround(segment->getOffset() * kRate);
            const std::vector<float> audio = renderRead(segment->getStream(), offset, length);
            for (int64 i = 0; i < length; ++i) {
                const int64 at = start + i;
                if (at >= 0 && at < frames)
                    out[static_cast<std::size_t>(at)] +=
                        segment->getGain() * static_cast<double>(audio[static_cast<std::size_t>(i)]);
            }
        }
        return out;
    }

    TestSupport::TempFolder folder{"aplay"};
    CmRef<MRoot> root;
    MTestTrackEvent* track = nullptr;
};

TEST_F(AudioPlaybackRenderTest, CrossfadedEventsMatchTheMixComputedHere) {
    const int64 length = kRate;  // 1 s each
    const std::vector<float> sineA = renderSine(2 * kRate, 440.0, 0.5);
    const std::vector<float> sineB = renderSine(2 * kRate, 660.0, 0.5);
    CmRef<PAudioClip> clipA = makeClip("a.wav", sineA);
    CmRef<PAudioClip> clipB = makeClip("b.wav", sineB);
    ASSERT_TRUE(clipA && clipB);

    struct MixCase {
        int64 overlap;  // frames
        float volumeA, volumeB;
        int64 offsetA, offsetB;
    };
    const MixCase cases[] = {
        {4410, 1.0f, 1.0f, 0, 0},
        {2205, 0.8f, 0.4f, 300, 1000},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.overlap);
        MDataNode* node = track->getNode();
        while (node->getEventCount() > 0) ASSERT_TRUE(node->removeEvent(node->getEvent(0)));
        MAudioEvent* a = addEvent(clipA.get(), 0.0, length, c.offsetA, c.volumeA);
        const int64 bStart = length - c.overlap;
        MAudioEvent* b = addEvent(clipB.get(), static_cast<double>(bStart) / kRate, length,
                                  c.offsetB, c.volumeB);
        a->linkCrossfade(b);
        // Linear fades over the overlap on both sides.
        const double fade = static_cast<double>(c.overlap);
        a->setFadeOutLength(fade);
        a->getFadeOut()->setCurve(makeDefaultLinearFadeCurve(false, fade));
        b->setFadeInLength(fade);
        b->getFadeIn()->setCurve(makeDefaultLinearFadeCurve(true, fade));

        const int64 total = bStart + length;
        const std::vector<double> heard = renderTrack(total + 100);
        double worst = 0.0;
        int64 worstAt = -1;
        for (int64 t = 0; t < total + 100; ++t) {
            double expected = 0.0;
            const double va = t < length ? renderValue(sineA[static_cast<std::size_t>(t + c.offsetA)]) : 0.0;
            const int64 tb = t - bStart;
            const double vb =
                tb >= 0 && tb < length ? renderValue(sineB[static_cast<std::size_t>(tb + c.offsetB)]) : 0.0;
            if (t < bStart) {
                expected = c.volumeA * va;
            } else if (t < length) {
                const double x = static_cast<double>(tb) / fade;
                expected = c.volumeA * va * (1.0 - x) + c.volumeB * vb * x;
            } else if (t < total) {
                expected = c.volumeB * vb;
            }
            const double error = std::abs(heard[static_cast<std::size_t>(t)] - expected);
            if (error > worst) {
                worst = error;
                worstAt = t;
            }
        }
        EXPECT_LT(worst, 1e-5) << "worst at frame " << worstAt;
    }
}

TEST_F(AudioPlaybackRenderTest, PitchFactorTwoPlaysTheSineAtDoubleFrequencyForTheSameTime) {
    const std::vector<float> sine = renderSine(3 * kRate, 440.0, 0.5);
    CmRef<PAudioClip> clip = makeClip("p.wav", sine);
    ASSERT_TRUE(clip);
    const int64 length = kRate;  // 1 s
    struct PitchCase {
        double factor;
        double expected;
    };
    const PitchCase cases[] = {{1.0, 440.0}, {2.0, 880.0}};
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(c.factor);
        MDataNode* node = track->getNode();
        while (node->getEventCount() > 0) ASSERT_TRUE(node->removeEvent(node->getEvent(0)));
        MAudioEvent* event = addEvent(clip.get(), 0.5, length, 0, 1.0f);
        event->setPitchFactor(c.factor);

        MAudioCollector collector;
        MPlayContext rootContext(root.get());
        ASSERT_TRUE(collector.collect(rootContext, track, 0.0, 0.0));
        PEvent* first = collector.getOutput().getFirstEvent();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->getNextEvent(), nullptr);
        auto* segment = static_cast<PAudioSegment*>(first);
        // The same duration: the segment lasts as long as the event.
        EXPECT_NEAR(segment->getTime(), 0.5, 1.0 / kRate);
        EXPECT_NEAR(segment->getDuration(), 1.0, 1.0 / kRate);

        const std::vector<float> audio = renderRead(
            segment->getStream(), std::llround(segment->getOffset() * kRate), length);
        constexpr std::size_t kBlock = 16384;
        // Early and late in the segment: the pitch holds over the whole duration.
        for (std::size_t from : {std::size_t{2048}, static_cast<std::size_t>(length) - kBlock - 512}) {
            SCOPED_TRACE(from);
            EXPECT_NEAR(renderPeakFrequency(audio, from, kBlock), c.expected, 3.0);
        }
        // Sound to the end, not silence after a shortened stream.
        double tail = 0.0;
        for (int64 i = length - 2048; i < length; ++i)
            tail += static_cast<double>(audio[static_cast<std::size_t>(i)]) *
                    audio[static_cast<std::size_t>(i)];
        EXPECT_GT(std::sqrt(tail / 2048.0), 0.2);
    }
}

}  // namespace
