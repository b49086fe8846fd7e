#include "vizo/source/audiofile/aclusteraccessstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/storage/fnpath.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// An access stream ended the way its owner ends it.
struct AcasClose {
    void operator()(AudioAccessStream* access) const {
        access->close();
        access->release();
    }
};
using AcasAccess = std::unique_ptr<AudioAccessStream, AcasClose>;

AcasAccess acasOpen(AudioCluster& cluster, int32 flags = kAudioAccessForReading) {
    return AcasAccess(cluster.openAccess(flags));
}

AudioClusterAccessStream& acasOf(const AcasAccess& access) {
    return static_cast<AudioClusterAccessStream&>(*access);
}

// Samples as the tests expect them: a file frame is first + index; 0 is silence.
std::vector<std::int16_t> acasRun(std::int16_t first, int count) {
    std::vector<std::int16_t> run(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) run[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(first + i);
    return run;
}

std::vector<std::int16_t> acasJoin(std::initializer_list<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class ClusterAccessTest : public testing::Test {
protected:
    void SetUp() override {
        file = files.write16("take.wav", 1000, 1);  // frame i holds i + 1, never 0
        ASSERT_EQ(file->getFrameCount(), 1000);
        cluster = CmRef<AudioCluster>(new AudioCluster(file.get()));
    }

    // Reads `frames` at `from`; the buffer is prefilled with a marker no read produces.
    std::vector<std::int16_t> readAt(AudioAccessStream& access, int64 from, int32 frames,
                                     int32* answered = nullptr) {
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(frames), -7777);
        access.seek(from);
        const int32 result = access.read(frames, buffer.data());
        if (answered) *answered = result;
        if (result >= 0) buffer.resize(static_cast<std::size_t>(result));
        return buffer;
    }

    AclusTest::WaveFolder files;
    CmRef<AudioFile> file;
    CmRef<AudioCluster> cluster;
};

}  // namespace

TEST_F(ClusterAccessTest, ReadBeforeTheStartGivesSilenceThenTheFirstFrames) {
    AcasAccess access = acasOpen(*cluster);
    ASSERT_TRUE(access);
    int32 answered = 0;
    const auto got = readAt(*access, -100, 300, &answered);
    EXPECT_EQ(answered, 300);
    EXPECT_EQ(got, acasJoin({std::vector<std::int16_t>(100, 0), acasRun(1, 200)}));
    EXPECT_EQ(access->tell(), 200);

    // Entirely before the start: only silence, and the position moves on.
    const auto early = readAt(*access, -500, 100, &answered);
    EXPECT_EQ(answered, 100);
    EXPECT_EQ(early, std::vector<std::int16_t>(100, 0));
    EXPECT_EQ(access->tell(), -400);
}

TEST_F(ClusterAccessTest, ReadPastTheEndFillsWithSilence) {
    AcasAccess access = acasOpen(*cluster);
    ASSERT_TRUE(access);
    int32 answered = 0;
    const auto got = readAt(*access, 800, 500, &answered);
    EXPECT_EQ(answered, 500);
    EXPECT_EQ(got, acasJoin({acasRun(801, 200), std::vector<std::int16_t>(300, 0)}));
    EXPECT_EQ(access->tell(), 1300);
    EXPECT_EQ(readAt(*access, 5000, 10), std::vector<std::int16_t>(10, 0));
    EXPECT_EQ(access->read(0, nullptr), 0);
    EXPECT_EQ(access->read(-1, nullptr), -1);
}

TEST_F(ClusterAccessTest, ReadSpansSilenceAndPiecesOfTwoFiles) {
    CmRef<AudioFile> other = files.write16("other.wav", 100, 5001);
    ASSERT_TRUE(cluster->removeRange(200, 100));
    ASSERT_TRUE(cluster->insert(200, 50, nullptr));
    ASSERT_TRUE(cluster->insert(250, 30, other.get()));
    // (F 0..200)(S 200..250)(G 0..30 at 250)(F 300.. at 280)
    AcasAccess access = acasOpen(*cluster);
    ASSERT_TRUE(access);
    EXPECT_EQ(acasOf(access).countAccessors(), 2);
    const auto got = readAt(*access, 190, 110);
    EXPECT_EQ(got, acasJoin({acasRun(191, 10), std::vector<std::int16_t>(50, 0), acasRun(5001, 30),
                             acasRun(301, 20)}));

    // Read in small steps, the same frames come out.
    std::vector<std::int16_t> stepped;
    access->seek(190);
    for (int i = 0; i < 11; ++i) {
        std::int16_t block[10];
        ASSERT_EQ(access->read(10, block), 10);
        stepped.insert(stepped.end(), block, block + 10);
    }
    EXPECT_EQ(stepped, got);
}

TEST_F(ClusterAccessTest, AReaderKeepsTheLayoutItWasOpenedWith) {
    AcasAccess before = acasOpen(*cluster);
    ASSERT_TRUE(before);
    ASSERT_TRUE(cluster->removeRange(0, 500));
    ASSERT_TRUE(cluster->insert(0, 10, nullptr));
    AcasAccess after = acasOpen(*cluster);
    ASSERT_TRUE(after);
    EXPECT_EQ(readAt(*before, 0, 20), acasRun(1, 20));
    EXPECT_EQ(readAt(*after, 0, 20), acasJoin({std::vector<std::int16_t>(10, 0), acasRun(501, 10)}));
    ASSERT_EQ(acasOf(before).getSnapshot().size(), 1U);
    EXPECT_EQ(acasOf(before).getSnapshot()[0]->length, 1000);
}

TEST_F(ClusterAccessTest, WritesOfAudioAndSilenceMakeSegments) {
    CmRef<FNPath> path = files.pathOf("recorded.wav");
    CmRef<AudioCluster> recording(new AudioCluster(path.get(), true));
    AudioFile* target = recording->getAudioFile();
    ASSERT_NE(target, nullptr);
    target->setChannels(1);
    target->setSampleSize(16);
    target->setSampleRate(44100.0F);
    {
        AcasAccess writer(recording->createAccess(kAudioAccessForReadWrite));
        ASSERT_TRUE(writer);
        EXPECT_TRUE(acasOf(writer).isLive());
        const auto first = acasRun(1, 100);
        const auto second = acasRun(101, 100);
        EXPECT_EQ(writer->write(100, first.data()), 100);
        EXPECT_EQ(writer->write(50, nullptr), 50);
        EXPECT_EQ(writer->write(100, second.data()), 100);
        EXPECT_EQ(writer->tell(), 250);
        // Three segments now: a writing stream keeps its place.
        EXPECT_EQ(writer->seek(10), 250);
    }
    ASSERT_EQ(recording->countSegments(), 3);
    struct Expected {
        bool audio;
        int64 offset, start, length;
    };
    const Expected expected[] = {{true, 0, 0, 100}, {false, 0, 100, 50}, {true, 100, 150, 100}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const AClusterSegment* s = recording->getSegment(i);
        EXPECT_EQ(s->stream, expected[i].audio ? static_cast<AudioStream*>(target) : nullptr);
        EXPECT_EQ(s->offset, expected[i].offset);
        EXPECT_EQ(s->start, expected[i].start);
        EXPECT_EQ(s->length, expected[i].length);
    }
    EXPECT_EQ(target->getFrameCount(), 200);

    // The file on disk holds the audio only; the cluster puts the silence between.
    AcasAccess reader = acasOpen(*recording);
    ASSERT_TRUE(reader);
    EXPECT_EQ(readAt(*reader, 0, 250),
              acasJoin({acasRun(1, 100), std::vector<std::int16_t>(50, 0), acasRun(101, 100)}));
    CmRef<AudioFile> onDisk = files.open("recorded.wav");
    EXPECT_EQ(onDisk->getFrameCount(), 200);
}

TEST_F(ClusterAccessTest, WritingStreamsOnlyForOneSubstream) {
    CmRef<AudioFile> other = files.write16("other.wav", 10);
    ASSERT_TRUE(cluster->insert(0, 0, other.get()));
    EXPECT_EQ(cluster->createAccess(kAudioAccessForReadWrite), nullptr);
}

TEST_F(ClusterAccessTest, SeekOfAReadingStreamAlwaysMoves) {
    ASSERT_TRUE(cluster->insert(10, 10, nullptr));
    AcasAccess access = acasOpen(*cluster);
    ASSERT_TRUE(access);
    EXPECT_FALSE(acasOf(access).isLive());
    EXPECT_EQ(access->seek(123), 123);
    EXPECT_EQ(access->tell(), 123);
    EXPECT_EQ(access->seek(-5), -5);
}

TEST_F(ClusterAccessTest, UnsignedEightBitSilenceIsTheMiddleValue) {
    CmRef<AudioFile> bytes = files.write8("eight.wav", 100, 0x10);
    CmRef<AudioCluster> eight(new AudioCluster(bytes.get()));
    ASSERT_TRUE(eight->insert(50, 20, nullptr));
    AcasAccess access = acasOpen(*eight);
    ASSERT_TRUE(access);
    std::vector<std::uint8_t> buffer(200, 0x55);
    access->seek(-10);
    ASSERT_EQ(access->read(200, buffer.data()), 200);
    std::vector<std::uint8_t> expected;
    expected.insert(expected.end(), 10, 0x80);  // before the start
    expected.insert(expected.end(), 50, 0x10);
    expected.insert(expected.end(), 20, 0x80);  // the silent piece
    expected.insert(expected.end(), 50, 0x10);
    expected.insert(expected.end(), 70, 0x80);  // past the end
    EXPECT_EQ(buffer, expected);
}

TEST_F(ClusterAccessTest, ALastPieceLongerThanItsFileEndsWhereTheFileDoes) {
    cluster->getSegment(0)->length = 1200;  // stored before the file was cut
    AcasAccess access = acasOpen(*cluster);
    ASSERT_TRUE(access);
    int32 answered = 0;
    const auto got = readAt(*access, 900, 200, &answered);
    EXPECT_EQ(answered, 100);
    EXPECT_EQ(got, acasRun(901, 100));
    EXPECT_EQ(access->tell(), 1000);
    EXPECT_EQ(acasOf(access).getSnapshot()[0]->length, 1000);
    EXPECT_EQ(cluster->getSegment(0)->length, 1200);  // only the stream's copy is cut
    EXPECT_EQ(readAt(*access, 990, 20), acasJoin({acasRun(991, 10), std::vector<std::int16_t>(10, 0)}));
}

TEST_F(ClusterAccessTest, AShortPieceInTheMiddleFailsTheRead) {
    ASSERT_TRUE(cluster->insert(1000, 10, nullptr));
    cluster->getSegment(0)->length = 1100;
    cluster->getSegment(1)->start = 1100;
    AcasAccess access = acasOpen(*cluster);
    ASSERT_TRUE(access);
    int32 answered = 0;
    readAt(*access, 950, 100, &answered);
    EXPECT_EQ(answered, -1);
}

TEST_F(ClusterAccessTest, MissingStreamsOnlyMatterWhenASegmentNeedsThem) {
    CmRef<AudioFile> missing(new AudioFile(files.pathOf("missing.wav").get(), false));
    ASSERT_TRUE(cluster->insert(0, 0, missing.get()));  // a substream no segment uses
    {
        AcasAccess access = acasOpen(*cluster);
        ASSERT_TRUE(access);
        EXPECT_EQ(acasOf(access).countAccessors(), 1);
        EXPECT_EQ(readAt(*access, 0, 5), acasRun(1, 5));
    }
    CmRef<AudioCluster> needing(new AudioCluster(file.get()));
    needing->getSegment(0)->stream = missing.get();
    ASSERT_TRUE(needing->insert(0, 0, missing.get()));
    EXPECT_EQ(needing->openAccess(kAudioAccessForReading), nullptr);
}

TEST_F(ClusterAccessTest, CloseReleasesTheAccessorsAndLaterReadsFail) {
    const int32 before = file->getRefCount();
    AcasAccess access = acasOpen(*cluster);
    ASSERT_TRUE(access);
    EXPECT_GT(file->getRefCount(), before);  // the accessor holds the file
    EXPECT_TRUE(access->close());
    EXPECT_EQ(acasOf(access).countAccessors(), 0);
    EXPECT_EQ(file->getRefCount(), before);
    EXPECT_TRUE(access->close());
    std::int16_t sample = 0;
    EXPECT_EQ(access->read(1, &sample), -1);
    // Silence needs no accessor.
    ASSERT_TRUE(cluster->insert(0, 5, nullptr));
    AcasAccess again = acasOpen(*cluster);
    ASSERT_TRUE(again->close());
    std::int16_t quiet[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(again->read(5, quiet), 5);
    EXPECT_EQ(quiet[4], 0);
    again->seek(0);
    EXPECT_EQ(again->read(10, quiet), -1);  // the file piece after it has no accessor now
}

TEST_F(ClusterAccessTest, ReadersOnTwoThreadsEachSeeTheWholeCluster) {
    ASSERT_TRUE(cluster->insert(300, 40, nullptr));
    const auto expected = acasJoin({acasRun(1, 300), std::vector<std::int16_t>(40, 0), acasRun(301, 700)});
    AcasAccess first = acasOpen(*cluster);
    AcasAccess second = acasOpen(*cluster);
    ASSERT_TRUE(first && second);
    auto readAll = [&expected](AudioAccessStream* access, int* mismatches) {
        for (int round = 0; round < 40; ++round) {
            access->seek(0);
            std::vector<std::int16_t> got(expected.size());
            for (std::size_t done = 0; done < got.size();) {
                const int32 step = static_cast<int32>(std::min<std::size_t>(37, got.size() - done));
                if (access->read(step, got.data() + done) != step) {
                    ++*mismatches;
                    return;
                }
                done += static_cast<std::size_t>(step);
            }
            if (got != expected) ++*mismatches;
        }
    };
    int firstMismatches = 0;
    int secondMismatches = 0;
    std::thread one(readAll, first.get(), &firstMismatches);
    std::thread two(readAll, second.get(), &secondMismatches);
    one.join();
    two.join();
    EXPECT_EQ(firstMismatches, 0);
    EXPECT_EQ(secondMismatches, 0);
}

namespace {

// 16-bit stereo frames held in memory and delivered in channel blocks (all of channel 0,
// then all of channel 1): channel 0 of frame i holds i + 1, channel 1 holds -(i + 1).
class AcasBlockStream : public AudioStream {
public:
    AudioAccessStream* openAccess(int32) override;
    AudioAccessStream* createAccess(int32) override { return nullptr; }
    int32 getFrameFormat() override { return kFrameFormatBlocks; }
    Krelthorn::int16 getFrameSize() override { return 4; }
    Krelthorn::int16 getChannels() override { return 2; }
    float getSampleRate() override { return 44100.0F; }
    int64 getFrameCount() override { return 100; }
    int32 getSampleFormat() override { return kSampleFormatInteger; }
    Krelthorn::int16 getSampleSize() override { return 16; }
};

class AcasBlockAccess : public AudioAccessStream {
public:
    explicit AcasBlockAccess(AudioStream* owner) : AudioAccessStream(owner) {}
    int32 read(int32 frames, void* buffer) override {
        const int64 count = std::max<int64>(0, std::min<int64>(frames, 100 - cursor));
        auto* out = static_cast<std::int16_t*>(buffer);
        for (int64 i = 0; i < count; ++i) {
            out[i] = static_cast<std::int16_t>(cursor + i + 1);
            out[count + i] = static_cast<std::int16_t>(-(cursor + i + 1));
        }
        cursor += count;
        return static_cast<int32>(count);
    }
    int32 write(int32, const void*) override { return -1; }
    int64 seek(int64 frame) override { return cursor = frame; }
    int64 tell() override { return cursor; }

private:
    int64 cursor = 0;
};

AudioAccessStream* AcasBlockStream::openAccess(int32) { return new AcasBlockAccess(this); }

}  // namespace

TEST_F(ClusterAccessTest, BuffersHoldInterleavedFramesWhateverTheSourceLayout) {
    CmRef<AcasBlockStream> blocks(new AcasBlockStream);
    CmRef<AudioCluster> stereo(new AudioCluster(blocks.get()));
    ASSERT_TRUE(stereo->insert(2, 2, nullptr));
    AcasAccess access = acasOpen(*stereo);
    ASSERT_TRUE(access);
    std::vector<std::int16_t> got(2 * 8, 99);
    access->seek(-1);
    ASSERT_EQ(access->read(8, got.data()), 8);
    EXPECT_EQ(got, (std::vector<std::int16_t>{0, 0, 1, -1, 2, -2, 0, 0, 0, 0, 3, -3, 4, -4, 5, -5}));
}
