#include "vizo/source/audio/faudiofileimp.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/ihostpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/aifffilehandler.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wave64filehandler.h"
#include "vizo/source/audiofile/wavefilehandler.h"

namespace {

using Krelthorn::AudioFileFormat;
using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;
using Krelthorn::uint32;
using Krelthorn::uint64;

constexpr double kAfimptRate = 44100.0;

// --- a stream in memory: 16-bit stereo frames, sample (f, c) = f * 2 + c - 20000 ---

int16 afimptSample(int64 frame, int32 channel) {
    return static_cast<int16>((frame * 2 + channel) % 40000 - 20000);
}

// Reports `reportedFrames` (which may be negative); its reads fail once `failAt` frames
// were read. At a failure it notes whether the file `watch` existed then.
class AfimptSource : public AudioStream {
public:
    explicit AfimptSource(int64 frames, int64 failAt = -1)
        : reportedFrames(frames), failAt(failAt) {}
    AudioAccessStream* createAccess(int32) override { return nullptr; }
    AudioAccessStream* openAccess(int32 flags) override {
        if (flags & kAudioAccessWrite) return nullptr;
        return new Access(*this);
    }
    int16 getChannels() override { return 2; }
    int16 getFrameSize() override { return 4; }
    int32 getFrameFormat() override { return kFrameFormatInterleaved; }
    int32 getSampleFormat() override { return kSampleFormatInteger; }
    int16 getSampleSize() override { return 16; }
    float getSampleRate() override { return static_cast<float>(kAfimptRate); }
    int64 getFrameCount() override { return reportedFrames; }

    std::string watch;
    bool watchedExisted = false;
    int failures = 0;

private:
    class Access : public AudioAccessStream {
    public:
        explicit Access(AfimptSource& owner) : AudioAccessStream(&owner), owner(owner) {}
        int32 read(int32 count, void* buffer) override {
            if (owner.failAt >= 0 && at + count > owner.failAt) {
                ++owner.failures;
                owner.watchedExisted = !owner.watch.empty() && std::filesystem::exists(owner.watch);
                return kAudioAccessFailed;
            }
            const int64 n = std::clamp<int64>(owner.reportedFrames - at, 0, count);
            auto* out = static_cast<int16*>(buffer);
            for (int64 f = 0; f < n; ++f)
                for (int32 c = 0; c < 2; ++c) *out++ = afimptSample(at + f, c);
            at += n;
            return static_cast<int32>(n);
        }
        int32 write(int32, const void*) override { return kAudioAccessFailed; }
        int64 seek(int64 frame) override { return at = std::max<int64>(0, frame); }
        int64 tell() override { return at; }

    private:
        AfimptSource& owner;
        int64 at = 0;
    };

    int64 reportedFrames;
    int64 failAt;
};

// --- files through libsndfile, the outside reader and writer ---

bool afimptWriteFile(const std::string& disk, int format, int rate, int channels,
                     const std::vector<int16>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(disk.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool ok = sf_writef_short(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

// The file's format and its samples scaled to 32 bits (sf_readf_int's convention, so
// files of different sample sizes compare directly).
bool afimptReadFile(const std::string& disk, SF_INFO& info, std::vector<int>& samples) {
    info = SF_INFO{};
    SNDFILE* file = sf_open(disk.c_str(), SFM_READ, &info);
    if (!file) return false;
    samples.assign(static_cast<std::size_t>(info.frames * info.channels), 0);
    const bool ok = sf_readf_int(file, samples.data(), info.frames) == info.frames;
    sf_close(file);
    return ok;
}

std::vector<int16> afimptRamp(int64 frames) {
    std::vector<int16> out;
    out.reserve(static_cast<std::size_t>(frames * 2));
    for (int64 f = 0; f < frames; ++f)
        for (int32 c = 0; c < 2; ++c) out.push_back(afimptSample(f, c));
    return out;
}

// A stereo sine (both channels) of `hertz` at 44.1 kHz, at half scale.
std::vector<int16> afimptSine(int64 frames, double hertz) {
    std::vector<int16> out;
    out.reserve(static_cast<std::size_t>(frames * 2));
    for (int64 f = 0; f < frames; ++f) {
        const auto v = static_cast<int16>(
            std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(f) /
                                           kAfimptRate)));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

// Rising zero crossings of channel 0 per second between two frames.
double afimptFrequency(const std::vector<int>& samples, int channels, int rate, int64 from, int64 to) {
    int64 first = -1;
    int64 last = -1;
    int64 crossings = 0;
    for (int64 f = from + 1; f < to; ++f) {
        if (samples[static_cast<std::size_t>((f - 1) * channels)] < 0 &&
            samples[static_cast<std::size_t>(f * channels)] >= 0) {
            if (first < 0) first = f;
            last = f;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

std::set<std::string> afimptListing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string afimptFileBytes(const std::string& disk) {
    std::ifstream in(disk, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the free-space double answers; a negative value makes the query fail.
int64 afimptFreeBytes = 0;
bool afimptFreeSpace(FPath*, uint64& available) {
    if (afimptFreeBytes < 0) return false;
    available = static_cast<uint64>(afimptFreeBytes);
    return true;
}

// Releases the interface at the end of a scope.
template <typename T>
struct AfimptHeld {
    T* object = nullptr;
    ~AfimptHeld() {
        if (object) object->release();
    }
    T* operator->() const { return object; }
};

class FAudioFileImpTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerWaveHandler();
        registerAiffHandler();
        registerWave64Handler();
        ASSERT_FALSE(folder.path().empty());
        folderPath = nativeFolderPath(folder.path());
        afimptFreeBytes = std::numeric_limits<int64>::max();
    }

    CmRef<FNPath> pathOf(const std::string& name) const {
        return CmRef<FNPath>(new FNPath(name.c_str(), folderPath, kPathFile));
    }
    CmRef<AudioFile> openFile(const std::string& name) const {
        CmRef<FNPath> path = pathOf(name);
        return CmRef<AudioFile>(new AudioFile(path.get(), false));
    }
    // A new interface object over the stream (one reference for the test).
    static AfimptHeld<FAudioFileImp> wrap(AudioStream* stream) {
        return AfimptHeld<FAudioFileImp>{new FAudioFileImp(stream)};
    }
    std::string disk(const std::string& name) const { return folder / name; }

    TestSupport::TempFolder folder{"afimp"};
    FNPath folderPath{kPathFolder};
};

// ------------------------------------------------------------ format

TEST_F(FAudioFileImpTest, SetFormatFollowsTheBitCountRuleOnFileAndAccessor) {
    struct Case {
        const char* label;
        AudioFileFormat record;
        double rate;
        int16 channels;
        int16 sampleSize;
        int32 sampleFormat;
    };
    // Each row starts from 22050 Hz, 2 channels, 12-bit integer samples.
    const Case cases[] = {
        {"frame size 2 gives 16-bit integer", {48000.0, 1, 2, 0}, 48000.0, 1, 16, kSampleFormatInteger},
        {"32 bits give float", {0.0, 0, 0, 32}, 22050.0, 2, 32, kSampleFormatFloat},
        {"8 bits give unsigned", {0.0, 0, 0, 8}, 22050.0, 2, 8, kSampleFormatUnsigned8},
        {"the sample size wins over the frame size", {96000.0, 4, 2, 24}, 96000.0, 4, 24,
         kSampleFormatInteger},
        {"frame size 4 without sample size gives float", {0.0, 1, 4, -3}, 22050.0, 1, 32,
         kSampleFormatFloat},
        {"no sizes leave the sample format", {44100.0, 0, 0, 0}, 44100.0, 2, 12, kSampleFormatInteger},
        {"negative values change nothing", {-1.0, -2, -4, -8}, 22050.0, 2, 12, kSampleFormatInteger},
    };
    const AudioFileFormat start{22050.0, 2, 0, 12};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AfimptHeld<FAudioFileImp> imp{new FAudioFileImp()};
        ASSERT_EQ(imp->setFormat(&start), Krelthorn::kResultOk);
        ASSERT_EQ(imp->setFormat(&c.record), Krelthorn::kResultOk);
        AudioFile* file = imp->getStream() ? imp->getStream()->asAudioFile() : nullptr;
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getSampleRate(), static_cast<float>(c.rate));
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getSampleSize(), c.sampleSize);
        EXPECT_EQ(file->getSampleFormat(), c.sampleFormat);
        AudioFileFormat seen{};
        ASSERT_EQ(imp->getFormat(&seen), Krelthorn::kResultOk);
        EXPECT_EQ(seen.sampleRate, c.rate);
        EXPECT_EQ(seen.channels, c.channels);
        EXPECT_EQ(seen.sampleSize, c.sampleSize);
        EXPECT_EQ(seen.frameSize, c.channels * ((c.sampleSize + 7) / 8));

        AfimptHeld<FAudioAccImp> acc{
            new FAudioAccImp(static_cast<AudioStream*>(nullptr), kAudioAccessForReading, 1)};
        ASSERT_EQ(acc->setFormat(&start), Krelthorn::kResultOk);
        ASSERT_EQ(acc->setFormat(&c.record), Krelthorn::kResultOk);
        ASSERT_EQ(acc->getFormat(&seen), Krelthorn::kResultOk);
        EXPECT_EQ(seen.sampleRate, c.rate);
        EXPECT_EQ(seen.channels, c.channels);
        EXPECT_EQ(seen.sampleSize, c.sampleSize);
        EXPECT_EQ(acc->getAccessor().getSampleFormat(), c.sampleFormat);
    }
}

TEST_F(FAudioFileImpTest, SetFormatRefusesValuesThatDoNotFitAndChangesNothing) {
    const AudioFileFormat start{22050.0, 2, 0, 16};
    const AudioFileFormat refused[] = {
        {48000.0, 70000, 0, 24},  // channels
        {48000.0, 1, 0, 40000},   // sample size
        {48000.0, 1, 5000, 0},    // frame size × 8
    };
    for (const AudioFileFormat& record : refused) {
        AfimptHeld<FAudioFileImp> imp{new FAudioFileImp()};
        ASSERT_EQ(imp->setFormat(&start), Krelthorn::kResultOk);
        EXPECT_EQ(imp->setFormat(&record), Krelthorn::kInvalidArgument);
        AudioFileFormat seen{};
        ASSERT_EQ(imp->getFormat(&seen), Krelthorn::kResultOk);
        EXPECT_EQ(seen.sampleRate, 22050.0);
        EXPECT_EQ(seen.channels, 2);
        EXPECT_EQ(seen.sampleSize, 16);
    }
    AfimptHeld<FAudioFileImp> imp{new FAudioFileImp()};
    EXPECT_EQ(imp->setFormat(nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(imp->getFormat(nullptr), Krelthorn::kInvalidArgument);
}

TEST_F(FAudioFileImpTest, FileOperationsFailOnAStreamThatIsNotAFile) {
    CmRef<AfimptSource> source(new AfimptSource(100));
    AfimptHeld<FAudioFileImp> imp = wrap(source.get());
    const AudioFileFormat record{48000.0, 1, 0, 16};
    EXPECT_EQ(imp->setFormat(&record), Krelthorn::kResultFalse);
    EXPECT_EQ(imp->setFrameCount(5), Krelthorn::kResultFalse);
    int32 little = -5;
    EXPECT_EQ(imp->isLittleEndian(&little), Krelthorn::kResultFalse);
    Krelthorn::IAudioAccessor* writer = nullptr;
    EXPECT_EQ(imp->createWriter(&writer), Krelthorn::kResultFalse);
    EXPECT_EQ(writer, nullptr);
    Krelthorn::FUnknown* clip = nullptr;
    EXPECT_EQ(imp->createClip(&clip), Krelthorn::kResultFalse);
    EXPECT_EQ(clip, nullptr);
    int32 kind = 7;
    Krelthorn::IHostPath* path = nullptr;
    EXPECT_EQ(imp->getPath(&path, &kind), Krelthorn::kResultFalse);  // no path
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(kind, 0);
    // The stream stays what it was: nothing replaced it with a file.
    EXPECT_EQ(imp->getStream(), source.get());
    int64 frames = 0;
    EXPECT_EQ(imp->getFrameCount(&frames), Krelthorn::kResultOk);
    EXPECT_EQ(frames, 100);
}

TEST_F(FAudioFileImpTest, FrameCountMarksTheFileOnlyWhenItChanges) {
    AfimptHeld<FAudioFileImp> imp{new FAudioFileImp()};
    int64 frames = -1;
    EXPECT_EQ(imp->getFrameCount(&frames), Krelthorn::kResultFalse);  // no stream yet
    ASSERT_EQ(imp->setFrameCount(1234), Krelthorn::kResultOk);
    AudioFile* file = imp->getStream()->asAudioFile();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kModified));
    uint32 entryFlags = 0;
    ASSERT_EQ(file->getAttributeSet().getAttributeFlags(kAttrMediaFrameCount, entryFlags),
              Krelthorn::kResultOk);
    EXPECT_EQ(entryFlags, 2u);
    ASSERT_EQ(imp->getFrameCount(&frames), Krelthorn::kResultOk);
    EXPECT_EQ(frames, 1234);
    file->setFileFlags(AudioFile::kModified, false);
    ASSERT_EQ(imp->setFrameCount(1234), Krelthorn::kResultOk);
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kModified));
    ASSERT_EQ(imp->setFrameCount(99), Krelthorn::kResultOk);
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kModified));
}

// ------------------------------------------------------------ paths

TEST_F(FAudioFileImpTest, GetPathTellsTheFileKindAndHandsOutThePath) {
    struct Case {
        const char* name;
        int format;
        int32 kind;
        int32 littleEndian;
    };
    const Case cases[] = {
        {"take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 1},
        {"take.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 0},
        {"take.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(afimptWriteFile(disk(c.name), c.format, 44100, 2, afimptRamp(10)));
        CmRef<AudioFile> file = openFile(c.name);
        AfimptHeld<FAudioFileImp> imp = wrap(file.get());
        AfimptHeld<Krelthorn::IHostPath> path;
        int32 kind = 7;
        ASSERT_EQ(imp->getPath(&path.object, &kind), Krelthorn::kResultOk);
        EXPECT_EQ(kind, c.kind);
        ASSERT_NE(path.object, nullptr);
        EXPECT_EQ(static_cast<FPath*>(path.object), file->getPath());
        int32 little = -1;
        ASSERT_EQ(imp->isLittleEndian(&little), Krelthorn::kResultOk);
        EXPECT_EQ(little, c.littleEndian);
        // Either question may be asked alone.
        kind = 7;
        EXPECT_EQ(imp->getPath(nullptr, &kind), Krelthorn::kResultOk);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST_F(FAudioFileImpTest, GetPathWithoutStreamOrPath) {
    AfimptHeld<FAudioFileImp> imp{new FAudioFileImp()};
    Krelthorn::IHostPath* path = nullptr;
    int32 kind = 7;
    EXPECT_EQ(imp->getPath(&path, &kind), Krelthorn::kUnexpected);
    EXPECT_EQ(kind, 7);
    // A new file without path has no handler either.
    AudioFileFormat seen{};
    ASSERT_EQ(imp->getFormat(&seen), Krelthorn::kResultOk);  // makes the file
    EXPECT_EQ(imp->getPath(&path, &kind), Krelthorn::kResultFalse);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(kind, -1);
}

TEST_F(FAudioFileImpTest, SetPathNamesTypesAndHandsThePathToTheFile) {
    const std::string wav = getWaveFileType(0)->getExtension().getText();
    const std::string aif = getAiffFileType(0)->getExtension().getText();
    struct Case {
        const char* label;
        const char* name;
        int32 kind;
        tresult result;
        std::string expected;  // the path's name afterwards
    };
    const Case cases[] = {
        {"nameless wave", "", 0, Krelthorn::kResultOk, "Audio." + wav},
        {"extension replaced", "take.aif", 0, Krelthorn::kResultOk, "take." + wav},
        {"extension added", "take", 1, Krelthorn::kResultOk, "take." + aif},
        {"negative kind keeps the name", "take.xyz", -1, Krelthorn::kResultOk, "take.xyz"},
        {"unknown kind", "take.wav", 2, Krelthorn::kResultFalse, "take.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AfimptHeld<FAudioFileImp> imp{new FAudioFileImp()};
        CmRef<FNPath> path = pathOf(c.name);
        EXPECT_EQ(imp->setPath(static_cast<CmObject*>(path.get()), c.kind), c.result);
        EXPECT_EQ(path->getName().getText(), c.expected);
        ASSERT_NE(imp->getStream(), nullptr);
        if (c.result == Krelthorn::kResultOk) {
            EXPECT_EQ(imp->getStream()->getPath(), path.get());
        }
    }
    // Not a path: refused, whatever the kind.
    AfimptHeld<FAudioFileImp> imp{new FAudioFileImp()};
    CmRef<AfimptSource> other(new AfimptSource(1));
    EXPECT_EQ(imp->setPath(static_cast<CmObject*>(other.get()), 0), Krelthorn::kInvalidArgument);
    // Without an object the file's own path is worked on; without one there is none to
    // name.
    EXPECT_EQ(imp->setPath(nullptr, 0), Krelthorn::kResultFalse);
    EXPECT_EQ(imp->setPath(nullptr, -1), Krelthorn::kResultOk);
    CmRef<AudioFile> file = openFile("own.wav");
    AfimptHeld<FAudioFileImp> owner = wrap(file.get());
    EXPECT_EQ(owner->setPath(nullptr, 1), Krelthorn::kResultOk);
    EXPECT_EQ(std::string(file->getPath()->getName().getText()), "own." + aif);
}

// ------------------------------------------------------------ accessors

TEST_F(FAudioFileImpTest, CreateAccessorOnAMissingFileFailsAndLeavesNothing) {
    const int32 before = getInstanceCount();
    for (int32 write : {0, 1}) {
        SCOPED_TRACE(write);
        CmRef<AudioFile> file = openFile("missing.wav");
        AfimptHeld<FAudioFileImp> imp = wrap(file.get());
        Krelthorn::IAudioAccessor* accessor = reinterpret_cast<Krelthorn::IAudioAccessor*>(0x1);
        EXPECT_EQ(imp->createAccessor(write, &accessor), Krelthorn::kResultFalse);
        EXPECT_EQ(accessor, nullptr);
        EXPECT_TRUE(afimptListing(folder.path()).empty());
    }
    EXPECT_EQ(getInstanceCount(), before);  // the unopened accessor objects are gone
    AfimptHeld<FAudioFileImp> none{new FAudioFileImp()};
    Krelthorn::IAudioAccessor* accessor = nullptr;
    EXPECT_EQ(none->createAccessor(0, &accessor), Krelthorn::kResultFalse);
    EXPECT_EQ(none->getStream(), nullptr);  // no file is made for it
}

TEST_F(FAudioFileImpTest, AccessorReadsSeeksAndTellsTheFileFrames) {
    const std::vector<int16> ramp = afimptRamp(1000);
    ASSERT_TRUE(afimptWriteFile(disk("ramp.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, ramp));
    CmRef<AudioFile> file = openFile("ramp.wav");
    AfimptHeld<FAudioFileImp> imp = wrap(file.get());
    AfimptHeld<Krelthorn::IAudioAccessor> acc;
    ASSERT_EQ(imp->createAccessor(0, &acc.object), Krelthorn::kResultOk);
    ASSERT_NE(acc.object, nullptr);
    AudioFileFormat format{};
    ASSERT_EQ(acc->getFormat(&format), Krelthorn::kResultOk);
    EXPECT_EQ(format.sampleRate, 44100.0);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.frameSize, 4);
    EXPECT_EQ(format.sampleSize, 16);

    std::vector<int16> got(1200 * 2, 0);
    int32 count = -1;
    EXPECT_EQ(acc->read(600, got.data(), &count), Krelthorn::kResultOk);
    EXPECT_EQ(count, 600);
    EXPECT_EQ(acc->read(600, got.data() + 1200, &count), Krelthorn::kResultOk);
    EXPECT_EQ(count, 400);  // short at the end
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), got.begin()));
    EXPECT_EQ(acc->read(10, got.data(), &count), Krelthorn::kResultFalse);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(acc->read(10, nullptr, &count), Krelthorn::kInvalidArgument);

    int64 position = -1;
    EXPECT_EQ(acc->seek(100, &position), Krelthorn::kResultOk);
    EXPECT_EQ(position, 100);
    EXPECT_EQ(acc->tell(&position), Krelthorn::kResultOk);
    EXPECT_EQ(position, 100);
    EXPECT_EQ(acc->tell(nullptr), Krelthorn::kInvalidArgument);
    int16 frame[2] = {};
    EXPECT_EQ(acc->read(1, frame, nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(frame[0], afimptSample(100, 0));
    EXPECT_EQ(frame[1], afimptSample(100, 1));
    // A read-only accessor cannot write.
    EXPECT_EQ(acc->write(1, frame, &count), Krelthorn::kResultFalse);
    EXPECT_LE(count, 0);
}

TEST_F(FAudioFileImpTest, AccessorForWritingChangesTheFrames) {
    ASSERT_TRUE(afimptWriteFile(disk("edit.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                afimptRamp(300)));
    CmRef<AudioFile> file = openFile("edit.wav");
    {
        AfimptHeld<FAudioFileImp> imp = wrap(file.get());
        AfimptHeld<Krelthorn::IAudioAccessor> acc;
        ASSERT_EQ(imp->createAccessor(1, &acc.object), Krelthorn::kResultOk);
        int64 position = 0;
        ASSERT_EQ(acc->seek(50, &position), Krelthorn::kResultOk);
        const std::vector<int16> ones(20 * 2, 7);
        int32 count = 0;
        EXPECT_EQ(acc->write(20, ones.data(), &count), Krelthorn::kResultOk);
        EXPECT_EQ(count, 20);
    }
    SF_INFO info{};
    std::vector<int> samples;
    ASSERT_TRUE(afimptReadFile(disk("edit.wav"), info, samples));
    ASSERT_EQ(info.frames, 300);
    for (int64 f = 0; f < 300; ++f) {
        const bool edited = f >= 50 && f < 70;
        ASSERT_EQ(samples[static_cast<std::size_t>(f * 2)],
                  (edited ? 7 : afimptSample(f, 0)) * 65536)
            << f;
    }
}

TEST_F(FAudioFileImpTest, WriterMakesAFileAnotherReaderDecodes) {
    AfimptHeld<FAudioFileImp> imp{new FAudioFileImp()};
    Krelthorn::IAudioAccessor* none = nullptr;
    EXPECT_EQ(imp->createWriter(&none), Krelthorn::kResultFalse);  // no stream yet
    CmRef<FNPath> path = pathOf("");
    ASSERT_EQ(imp->setPath(static_cast<CmObject*>(path.get()), 0), Krelthorn::kResultOk);
    const AudioFileFormat record{22050.0, 2, 0, 16};
    ASSERT_EQ(imp->setFormat(&record), Krelthorn::kResultOk);
    EXPECT_EQ(imp->createWriter(nullptr), Krelthorn::kResultFalse);
    const std::vector<int16> ramp = afimptRamp(500);
    {
        AfimptHeld<Krelthorn::IAudioAccessor> writer;
        ASSERT_EQ(imp->createWriter(&writer.object), Krelthorn::kResultOk);
        int32 count = 0;
        EXPECT_EQ(writer->write(500, ramp.data(), &count), Krelthorn::kResultOk);
        EXPECT_EQ(count, 500);
    }
    SF_INFO info{};
    std::vector<int> samples;
    ASSERT_TRUE(afimptReadFile(disk("Audio.wav"), info, samples));
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(info.frames, 500);
    for (std::size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(samples[i], ramp[i] * 65536) << i;
    int64 frames = 0;
    ASSERT_EQ(imp->getFrameCount(&frames), Krelthorn::kResultOk);
    EXPECT_EQ(frames, 500);
}

// ------------------------------------------------------------ conversion

TEST_F(FAudioFileImpTest, ConvertToAtTheSameRateKeepsEverySample) {
    const std::vector<int16> ramp = afimptRamp(40000);  // more than two blocks
    ASSERT_TRUE(afimptWriteFile(disk("src.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, ramp));
    CmRef<AudioFile> file = openFile("src.wav");
    AfimptHeld<FAudioFileImp> imp = wrap(file.get());
    CmRef<FNPath> target = pathOf("copy");
    target->setFileType(*getWaveFileType(0));
    const AudioFileFormat record{44100.0, 2, 0, 24};
    ASSERT_EQ(imp->convertTo(static_cast<CmObject*>(target.get()), &record), Krelthorn::kResultOk);
    EXPECT_EQ(std::string(target->getName().getText()), "copy.wav");
    SF_INFO info{};
    std::vector<int> samples;
    ASSERT_TRUE(afimptReadFile(disk("copy.wav"), info, samples));
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ASSERT_EQ(info.frames, 40000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(samples[i], ramp[i] * 65536) << i;
}

TEST_F(FAudioFileImpTest, ConvertToAnotherRateResamples) {
    constexpr int64 kFrames = 44100 + 12345;
    ASSERT_TRUE(afimptWriteFile(disk("src.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                afimptSine(kFrames, 1000.0)));
    CmRef<AudioFile> file = openFile("src.wav");
    AfimptHeld<FAudioFileImp> imp = wrap(file.get());
    CmRef<FNPath> target = pathOf("up.wav");
    const AudioFileFormat record{48000.0, 2, 0, 24};
    ASSERT_EQ(imp->convertTo(static_cast<CmObject*>(target.get()), &record), Krelthorn::kResultOk);
    SF_INFO info{};
    std::vector<int> samples;
    ASSERT_TRUE(afimptReadFile(disk("up.wav"), info, samples));
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, kFrames * 48000 / 44100);
    // The tone keeps its pitch at the new rate.
    EXPECT_NEAR(afimptFrequency(samples, 2, 48000, 4800, info.frames - 4800), 1000.0, 1.0);
}

TEST_F(FAudioFileImpTest, ConvertToNeverOverwritesAFileOfTheUser) {
    ASSERT_TRUE(afimptWriteFile(disk("src.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                afimptRamp(100)));
    ASSERT_TRUE(afimptWriteFile(disk("out.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                                std::vector<int16>(50, 3)));
    const std::string kept = afimptFileBytes(disk("out.wav"));
    CmRef<AudioFile> file = openFile("src.wav");
    AfimptHeld<FAudioFileImp> imp = wrap(file.get());
    CmRef<FNPath> target = pathOf("out.wav");
    const AudioFileFormat record{44100.0, 2, 0, 16};
    ASSERT_EQ(imp->convertTo(static_cast<CmObject*>(target.get()), &record), Krelthorn::kResultOk);
    const std::string made = target->getName().getText();
    EXPECT_NE(made, "out.wav");
    EXPECT_EQ(afimptFileBytes(disk("out.wav")), kept);
    SF_INFO info{};
    std::vector<int> samples;
    ASSERT_TRUE(afimptReadFile(disk(made), info, samples));
    EXPECT_EQ(info.frames, 100);
}

TEST_F(FAudioFileImpTest, ConvertToRefusesWithoutCreatingAnything) {
    ASSERT_TRUE(afimptWriteFile(disk("src.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                afimptRamp(1000)));
    std::ofstream(disk("plain")) << "a file where a folder would be";
    const std::set<std::string> before = afimptListing(folder.path());
    // 1000 frames of 16 bits need 2000 bytes beside the spare megabyte.
    const int64 needed = 1000 * 16 / 8 + 1048576;
    const AudioFileFormat good{48000.0, 2, 0, 24};
    struct Case {
        const char* label;
        int64 freeBytes;  // negative: the query fails
        AudioStream* source;
        const char* target;
        AudioFileFormat record;
        tresult result;
    };
    CmRef<AudioFile> file = openFile("src.wav");
    CmRef<AfimptSource> negative(new AfimptSource(-5));
    const Case cases[] = {
        {"one byte too little room", needed - 1, file.get(), "out.wav", good, Krelthorn::kResultFalse},
        {"free space unknown", -1, file.get(), "out.wav", good, Krelthorn::kResultFalse},
        {"negative frame count", needed, negative.get(), "out.wav", good, Krelthorn::kResultFalse},
        {"folder cannot be made", needed, file.get(), "plain\\out.wav", good, Krelthorn::kResultFalse},
        {"no stream", needed, nullptr, "out.wav", good, Krelthorn::kResultFalse},
        {"rate 0", needed, file.get(), "out.wav", {0.0, 2, 0, 24}, Krelthorn::kInvalidArgument},
        {"rate not a number", needed, file.get(), "out.wav", {std::nan(""), 2, 0, 24},
         Krelthorn::kInvalidArgument},
        {"no channels", needed, file.get(), "out.wav", {48000.0, 0, 0, 24}, Krelthorn::kInvalidArgument},
        {"no sample size", needed, file.get(), "out.wav", {48000.0, 2, 6, 0}, Krelthorn::kInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        afimptFreeBytes = c.freeBytes;
        AfimptHeld<FAudioFileImp> imp = wrap(c.source);
        imp->setFreeSpaceQuery(&afimptFreeSpace);
        CmRef<FNPath> target = pathOf(c.target);
        EXPECT_EQ(imp->convertTo(static_cast<CmObject*>(target.get()), &c.record), c.result);
        EXPECT_EQ(afimptListing(folder.path()), before);
    }
    AfimptHeld<FAudioFileImp> imp = wrap(file.get());
    EXPECT_EQ(imp->convertTo(static_cast<CmObject*>(file.get()), &good), Krelthorn::kInvalidArgument);
    CmRef<FNPath> target = pathOf("out.wav");
    EXPECT_EQ(imp->convertTo(static_cast<CmObject*>(target.get()), nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(afimptListing(folder.path()), before);
    // Exactly enough room is enough.
    afimptFreeBytes = needed;
    imp->setFreeSpaceQuery(&afimptFreeSpace);
    EXPECT_EQ(imp->convertTo(static_cast<CmObject*>(target.get()), &good), Krelthorn::kResultOk);
    EXPECT_TRUE(std::filesystem::exists(disk("out.wav")));
}

TEST_F(FAudioFileImpTest, FailedConversionDeletesTheTarget) {
    // A source whose second block cannot be read: the target exists by then.
    CmRef<AfimptSource> failing(new AfimptSource(40000, 20000));
    failing->watch = disk("out.wav");
    {
        AfimptHeld<FAudioFileImp> imp = wrap(failing.get());
        CmRef<FNPath> target = pathOf("out.wav");
        const AudioFileFormat record{44100.0, 2, 0, 16};
        EXPECT_EQ(imp->convertTo(static_cast<CmObject*>(target.get()), &record), Krelthorn::kResultFalse);
    }
    EXPECT_EQ(failing->failures, 1);
    EXPECT_TRUE(failing->watchedExisted);
    EXPECT_TRUE(afimptListing(folder.path()).empty());

    // A source file gone from disk cannot be read at all: the empty target goes too.
    ASSERT_TRUE(afimptWriteFile(disk("src.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                afimptRamp(100)));
    CmRef<AudioFile> file = openFile("src.wav");
    ASSERT_EQ(file->getFrameCount(), 100);
    std::filesystem::remove(disk("src.wav"));
    AfimptHeld<FAudioFileImp> imp = wrap(file.get());
    CmRef<FNPath> target = pathOf("out.wav");
    const AudioFileFormat record{44100.0, 2, 0, 16};
    EXPECT_EQ(imp->convertTo(static_cast<CmObject*>(target.get()), &record), Krelthorn::kResultFalse);
    EXPECT_TRUE(afimptListing(folder.path()).empty());
}

TEST_F(FAudioFileImpTest, ShortSourceEndsTheConversionWithItsFrames) {
    // The source claims more frames than it gives: what it gave is kept, tail included.
    class Longer : public AfimptSource {
    public:
        Longer() : AfimptSource(1000) {}
        int64 getFrameCount() override { return 5000; }
    };
    CmRef<Longer> longer(new Longer());
    AfimptHeld<FAudioFileImp> imp = wrap(longer.get());
    CmRef<FNPath> target = pathOf("short.wav");
    const AudioFileFormat record{88200.0, 2, 0, 16};
    ASSERT_EQ(imp->convertTo(static_cast<CmObject*>(target.get()), &record), Krelthorn::kResultOk);
    SF_INFO info{};
    std::vector<int> samples;
    ASSERT_TRUE(afimptReadFile(disk("short.wav"), info, samples));
    EXPECT_EQ(info.samplerate, 88200);
    EXPECT_EQ(info.frames, 2000);
}

// ------------------------------------------------------------ objects and references

TEST_F(FAudioFileImpTest, ClassIdMakesAnObjectWithoutStreamThatCountsWhileItLives) {
    runClassRegistrars();
    const int32 before = getInstanceCount();
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IAudioFile::iid);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(getInstanceCount(), before + 1);
    auto* imp = static_cast<FAudioFileImp*>(static_cast<Krelthorn::IAudioFile*>(made));
    EXPECT_EQ(imp->getStream(), nullptr);
    void* face = nullptr;
    for (const Krelthorn::TUID* id : {&Krelthorn::FUnknown::iid, &Krelthorn::IAudioFile::iid}) {
        ASSERT_EQ(made->queryInterface(*id, &face), Krelthorn::kResultOk);
        EXPECT_EQ(face, static_cast<Krelthorn::IAudioFile*>(imp));
    }
    face = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(made->queryInterface(Krelthorn::IAudioStream::iid, &face), Krelthorn::kNoInterface);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(made->release(), 2u);
    EXPECT_EQ(made->release(), 1u);
    EXPECT_EQ(made->release(), 0u);
    EXPECT_EQ(getInstanceCount(), before);
}

TEST_F(FAudioFileImpTest, OtherIdsGoToTheStreamAndTheLastReleaseDropsIt) {
    CmRef<AudioFile> file = openFile("any.wav");
    const int32 alone = file->getRefCount();
    auto* imp = new FAudioFileImp(file.get());
    EXPECT_EQ(file->getRefCount(), alone + 1);
    void* face = nullptr;
    ASSERT_EQ(imp->queryInterface(Krelthorn::IAudioStream::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<Krelthorn::IAudioStream*>(file.get()));
    EXPECT_EQ(file->getRefCount(), alone + 2);
    static_cast<Krelthorn::IAudioStream*>(face)->release();
    // The accessor is counted too, and goes with its last release.
    const int32 before = getInstanceCount();
    auto* acc = new FAudioAccImp(static_cast<AudioStream*>(nullptr), kAudioAccessForReading, 1);
    EXPECT_EQ(getInstanceCount(), before + 1);
    ASSERT_EQ(acc->queryInterface(Krelthorn::IAudioAccessor::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<Krelthorn::IAudioAccessor*>(acc));
    EXPECT_EQ(acc->queryInterface(Krelthorn::IAudioFile::iid, &face), Krelthorn::kNoInterface);
    EXPECT_EQ(acc->release(), 1u);
    EXPECT_EQ(acc->release(), 0u);
    EXPECT_EQ(getInstanceCount(), before);
    EXPECT_EQ(imp->release(), 0u);
    EXPECT_EQ(file->getRefCount(), alone);
}

TEST_F(FAudioFileImpTest, SetStreamSetClipAndCreateClipExchangeTheAudio) {
    ASSERT_TRUE(afimptWriteFile(disk("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                afimptRamp(64)));
    CmRef<AudioFile> first = openFile("a.wav");
    CmRef<AudioFile> second = openFile("b.wav");
    const int32 firstAlone = first->getRefCount();
    AfimptHeld<FAudioFileImp> imp = wrap(first.get());
    CmRef<FNPath> notAStream = pathOf("x.wav");
    EXPECT_EQ(imp->setStream(static_cast<CmObject*>(notAStream.get())), Krelthorn::kResultFalse);
    EXPECT_EQ(imp->setStream(nullptr), Krelthorn::kResultFalse);
    EXPECT_EQ(imp->getStream(), first.get());
    EXPECT_EQ(imp->setStream(static_cast<CmObject*>(second.get())), Krelthorn::kResultOk);
    EXPECT_EQ(imp->getStream(), second.get());
    EXPECT_EQ(first->getRefCount(), firstAlone);
    // Setting the same stream again keeps it alive.
    EXPECT_EQ(imp->setStream(static_cast<CmObject*>(second.get())), Krelthorn::kResultOk);
    EXPECT_EQ(imp->getStream(), second.get());

    EXPECT_EQ(imp->setStream(static_cast<CmObject*>(first.get())), Krelthorn::kResultOk);
    AfimptHeld<Krelthorn::FUnknown> made;
    ASSERT_EQ(imp->createClip(&made.object), Krelthorn::kResultOk);
    auto* clip = static_cast<PAudioClip*>(objectFromUnknown(made.object, "PAudioClip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getFirstFile(), first.get());
    EXPECT_EQ(clip->getLengthFrames(), 64);
    EXPECT_EQ(imp->createClip(nullptr), Krelthorn::kInvalidArgument);

    AfimptHeld<FAudioFileImp> other{new FAudioFileImp()};
    EXPECT_EQ(other->setClip(static_cast<CmObject*>(first.get())), Krelthorn::kResultFalse);
    EXPECT_EQ(other->setClip(made.object), Krelthorn::kResultOk);
    EXPECT_EQ(other->getStream(), static_cast<AudioStream*>(clip->getCluster()));
    int64 frames = 0;
    ASSERT_EQ(other->getFrameCount(&frames), Krelthorn::kResultOk);
    EXPECT_EQ(frames, 64);
}

}  // namespace
