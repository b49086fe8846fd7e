#include "vizo/source/audiofile/audiofile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/diskpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/objectroundtrip.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/aspeakerarrangement.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofilehandler.h"
#include "vizo/source/media/attributes/attributeitemlist.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

namespace {

// The test double's own little format, ".afdbl": "AFDB", channels (int16), sample size
// (int16), rate (float), frame count (int64), then the frames from byte 20 on. It stands
// in for a real format so that the file object can be tested on its own.
constexpr int64 kAfiletDataOffset = 20;

int afiletRateChanges = 0;
double afiletLastOldRate = 0.0;
double afiletLastNewRate = 0.0;
int afiletHeaderUpdates = 0;

class AfiletHandler : public AudioFileHandler {
public:
    explicit AfiletHandler(AudioFile& file) : AudioFileHandler(file) {}

    bool parseHeader(FStream& stream) override {
        char magic[4] = {};
        int16 channels = 0;
        int16 sampleSize = 0;
        float rate = 0.0F;
        int64 frames = 0;
        if (stream.readRaw(magic, 4) != 4 || std::memcmp(magic, "AFDB", 4) != 0) return false;
        if (!stream.readInt16(channels) || !stream.readInt16(sampleSize) ||
            !stream.readFloat(rate) || !stream.readInt64(frames))
            return false;
        AudioFile& file = *getAudioFile();
        file.setChannels(channels);
        file.setSampleSize(sampleSize);
        file.setSampleRate(rate);
        file.setFrameCount(frames);
        return true;
    }
    bool canWrite() override { return true; }
    bool writeNewHeader(FStream& stream) override { return writeHeaderBytes(stream); }
    bool updateHeader(FStream& stream) override {
        ++afiletHeaderUpdates;
        return writeHeaderBytes(stream);
    }
    Krelthorn::int64 getDataOffset() override { return kAfiletDataOffset; }
    void rateChanged(double oldRate, double newRate) override {
        ++afiletRateChanges;
        afiletLastOldRate = oldRate;
        afiletLastNewRate = newRate;
    }

private:
    bool writeHeaderBytes(FStream& stream) {
        AudioFile& file = *getAudioFile();
        int64 channels = 0;
        int64 sampleSize = 0;
        int64 frames = 0;
        double rate = 0.0;
        file.getIntAttribute(kAttrAudioChannels, channels);
        file.getIntAttribute(kAttrAudioSampleSize, sampleSize);
        file.getIntAttribute(kAttrMediaFrameCount, frames);
        file.getFloatAttribute(kAttrAudioSampleRate, rate);
        stream.seek(0, Krelthorn::IBStream::kSeekSet);
        return stream.writeRaw("AFDB", 4) == 4 && stream.writeInt16(static_cast<int16>(channels)) &&
               stream.writeInt16(static_cast<int16>(sampleSize)) &&
               stream.writeFloat(static_cast<float>(rate)) && stream.writeInt64(frames);
    }
};

AudioFileHandler* afiletCreate(AudioFile& file) { return new AfiletHandler(file); }

// Registered once for the whole test program, readable and writable.
void afiletRegister() {
    static FFileType type("File object test", "AFDB", "afdbl");
    static const bool registered =
        (registerAudioFileHandler(&type, afiletCreate, nullptr,
                                  AMetaHandler::kReadable | AMetaHandler::kWritable),
         true);
    (void)registered;
}

void afiletResetCounters() {
    afiletRateChanges = 0;
    afiletLastOldRate = 0.0;
    afiletLastNewRate = 0.0;
    afiletHeaderUpdates = 0;
}

// The header bytes of the test format in the stream's default byte order, written
// through a memory stream so the byte order matches what parseHeader reads.
void afiletWriteFile(const std::string& disk, int16 channels, int16 sampleSize, float rate,
                     int64 frames, const char* magic = "AFDB") {
    std::ofstream out(disk, std::ios::binary | std::ios::trunc);
    out.write(magic, 4);
    auto put = [&out](const void* value, std::size_t size) {
        out.write(static_cast<const char*>(value), static_cast<std::streamsize>(size));
    };
    put(&channels, sizeof channels);
    put(&sampleSize, sizeof sampleSize);
    put(&rate, sizeof rate);
    put(&frames, sizeof frames);
    const std::vector<char> data(static_cast<std::size_t>(frames) *
                                     static_cast<std::size_t>(channels) *
                                     static_cast<std::size_t>((sampleSize + 7) / 8),
                                 '\x11');
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool afiletExists(const std::string& disk) {
    struct stat info {};
    return ::stat(disk.c_str(), &info) == 0;
}

// Runs a stretch of a test with an unprivileged effective user when the test program
// runs as the superuser; gives the superuser back at the end.
class AfiletUnprivileged {
public:
    AfiletUnprivileged() = default;
    AfiletUnprivileged(const AfiletUnprivileged&) = delete;
    AfiletUnprivileged& operator=(const AfiletUnprivileged&) = delete;
    ~AfiletUnprivileged() { leave(); }

    bool needed() const { return ::getuid() == 0; }
    bool enter() {
        if (!needed() || entered) return true;
        entered = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        if (!entered) leave();
        return entered;
    }
    void leave() {
        if (!needed()) return;
        (void)!::seteuid(0);
        (void)!::setegid(0);
        entered = false;
    }

private:
    static constexpr uid_t kNobody = 65534;
    bool entered = false;
};

// A file path object in the folder.
CmRef<FNPath> afiletPath(const TestSupport::TempFolder& folder, const char* name) {
    const FNPath parent = nativeFolderPath(folder.path());
    return CmRef<FNPath>(new FNPath(name, parent, kPathFile));
}

// The names of the live attributes, sorted.
std::vector<std::string> afiletLiveNames(KrMedia::IAttributes& set) {
    std::vector<std::string> names;
    for (int32 i = 0; i < set.countAttributes(); ++i) {
        uint32 flags = 0;
        const char* name = set.getAttributeAt(i, flags, nullptr);
        if (name && !(flags & KrMedia::IAttributes::kRemoved)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A stream that only describes a format; it opens no access.
class AfiletFormatStream : public AudioStream {
public:
    AfiletFormatStream(int16 channels, int16 sampleSize, float rate)
        : channels(channels), sampleSize(sampleSize), rate(rate) {}
    AudioAccessStream* createAccess(int32 /*flags*/) override { return nullptr; }
    AudioAccessStream* openAccess(int32 /*flags*/) override { return nullptr; }
    int16 getChannels() override { return channels; }
    int16 getSampleSize() override { return sampleSize; }
    int16 getFrameSize() override { return static_cast<int16>(channels * ((sampleSize + 7) / 8)); }
    int32 getSampleFormat() override { return kSampleFormatFloat; }
    float getSampleRate() override { return rate; }

private:
    int16 channels;
    int16 sampleSize;
    float rate;
};

class AudioFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        afiletRegister();
        afiletResetCounters();
        ASSERT_FALSE(folder.path().empty());
    }

    TestSupport::TempFolder folder{"afilet"};
};

// ---------------------------------------------------------------- format of a new file

TEST_F(AudioFileTest, FrameSizeFollowsChannelsAndSampleSize) {
    struct Step {
        const char* label;
        int16 channels;    // 0: not set in this step
        int16 sampleSize;  // 0: not set in this step
        int16 frameSize;
        int16 channelsAfter;
    };
    const Step steps[] = {
        {"2 ch 24 bit", 2, 24, 6, 2},
        {"1 ch", 1, 0, 3, 1},
        {"20 bit rounds up to 3 bytes", 0, 20, 3, 1},
        {"0 channels refused, size recomputed", 0, 0, 3, 1},
        {"6 ch 32 bit", 6, 32, 24, 6},
    };
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    for (const Step& step : steps) {
        if (step.channels) file->setChannels(step.channels);
        if (step.sampleSize) file->setSampleSize(step.sampleSize);
        if (!step.channels && !step.sampleSize) file->setChannels(0);
        EXPECT_EQ(file->getFrameSize(), step.frameSize) << step.label;
        EXPECT_EQ(file->getChannels(), step.channelsAfter) << step.label;
    }
}

TEST_F(AudioFileTest, SameSampleRateTwiceTellsHandlerOnce) {
    CmRef<FNPath> path = afiletPath(folder, "rate.afdbl");
    CmRef<AudioFile> file(new AudioFile(path.get(), true));
    ASSERT_NE(file->getHandler(), nullptr);
    file->setFileFlags(AudioFile::kModified, false);

    file->setSampleRate(48000.0F);
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kModified));
    EXPECT_EQ(afiletRateChanges, 1);
    EXPECT_DOUBLE_EQ(afiletLastOldRate, 44100.0);
    EXPECT_DOUBLE_EQ(afiletLastNewRate, 48000.0);

    file->setFileFlags(AudioFile::kModified, false);
    file->setSampleRate(48000.0F);
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kModified));
    EXPECT_EQ(afiletRateChanges, 1);
    EXPECT_FLOAT_EQ(file->getSampleRate(), 48000.0F);
}

TEST_F(AudioFileTest, UnusableSampleRateIsRefused) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    file->setFileFlags(AudioFile::kModified, false);
    for (const float rate : {0.0F, -44100.0F, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()}) {
        file->setSampleRate(rate);
        EXPECT_FLOAT_EQ(file->getSampleRate(), 44100.0F) << rate;
    }
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kModified));
}

TEST_F(AudioFileTest, FreshFileHoldsTheDefaultKeys) {
    std::vector<std::string> expected = {"AudioByteOrder",  "AudioChannels",     "AudioFrameFormat",
                                         "AudioFrameSize",  "AudioSampleFormat", "AudioSampleRate",
                                         "AudioSampleSize", "MediaFrameCount",   "MediaType"};

    CmRef<AudioFile> plain(new AudioFile(nullptr, true));
    EXPECT_EQ(afiletLiveNames(plain->getAttributeSet()), expected);

    CmRef<FNPath> path = afiletPath(folder, "fresh.afdbl");
    CmRef<AudioFile> withPath(new AudioFile(path.get(), true));
    expected.emplace_back("FilePath");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(afiletLiveNames(withPath->getAttributeSet()), expected);

    uint32 flags = 0;
    EXPECT_EQ(withPath->getAttributeSet().getAttributeFlags(kAttrFilePath, flags),
              Krelthorn::kResultOk);
    EXPECT_EQ(flags, 10U);
    CmObject* stored = withPath->getObjectAttribute(kAttrFilePath);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, path.get());  // a copy, not the file's own path
    EXPECT_TRUE(stored->isEqual(path.get()));
    EXPECT_STREQ(plain->getStringAttribute(kAttrMediaType), "Audio");
    EXPECT_FLOAT_EQ(plain->getSampleRate(), 44100.0F);
    EXPECT_EQ(plain->getSampleSize(), 16);
    EXPECT_EQ(plain->getFrameSize(), 2);
}

TEST_F(AudioFileTest, BitRateIsRateTimesFrameSizeUnlessGiven) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    file->setChannels(2);
    ASSERT_EQ(file->getFrameSize(), 4);
    EXPECT_FLOAT_EQ(file->getBitRate(), 1411200.0F);
    file->setFloatAttribute(kAttrAudioBitRate, 320000.0, false);
    EXPECT_FLOAT_EQ(file->getBitRate(), 320000.0F);
}

// ---------------------------------------------------------------- reading files

TEST_F(AudioFileTest, ReadsHeaderOfAnExistingFile) {
    afiletWriteFile(folder / "good.afdbl", 2, 24, 48000.0F, 100);
    CmRef<FNPath> path = afiletPath(folder, "good.afdbl");
    CmRef<AudioFile> file(new AudioFile(path.get(), false));
    EXPECT_TRUE(file->isAccessible());
    EXPECT_EQ(file->getStatus(), AudioFile::kStatusOk);
    EXPECT_EQ(file->getChannels(), 2);
    EXPECT_EQ(file->getFrameSize(), 6);
    EXPECT_EQ(file->getFrameCount(), 100);
    EXPECT_FLOAT_EQ(file->getSampleRate(), 48000.0F);
    // Reading the header is no change of the file.
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kModified));
    EXPECT_EQ(afiletRateChanges, 0);
}

TEST_F(AudioFileTest, BadFilesAreNotAccessible) {
    struct Case {
        const char* label;
        const char* name;
        const char* magic;  // null: no header written
        bool create;        // the file exists (empty when there is no header)
        int32 status;
    };
    const Case cases[] = {
        {"empty file", "empty.afdbl", nullptr, true, AudioFile::kStatusFailed},
        {"broken header", "broken.afdbl", "XXXX", true, AudioFile::kStatusFailed},
        {"missing file", "missing.afdbl", nullptr, false, AudioFile::kStatusFailed},
        {"no handler for the type", "sound.unknownext", "AFDB", true, AudioFile::kStatusNoHandler},
    };
    for (const Case& c : cases) {
        if (c.magic)
            afiletWriteFile(folder / c.name, 1, 16, 44100.0F, 10, c.magic);
        else if (c.create)
            std::ofstream(folder / c.name).close();
        CmRef<FNPath> path = afiletPath(folder, c.name);
        CmRef<AudioFile> file(new AudioFile(path.get(), false));
        if (AudioFileHandler* handler = file->getHandler()) {
            EXPECT_FALSE(handler->readHeader()) << c.label;
        }
        EXPECT_FALSE(file->ensureHeader()) << c.label;
        EXPECT_EQ(file->getStatus(), c.status) << c.label;
        EXPECT_FALSE(file->isAccessible()) << c.label;
        EXPECT_EQ(file->openAccess(kAudioAccessForReading), nullptr) << c.label;
    }
}

TEST_F(AudioFileTest, FileWithoutPermissionsIsNotAccessible) {
    afiletWriteFile(folder / "locked.afdbl", 1, 16, 44100.0F, 10);
    ASSERT_EQ(::chmod((folder / "locked.afdbl").c_str(), 0), 0);
    // Permissions do not bind the superuser (as which CI runs): the check then runs with
    // an unprivileged effective user, for which the folder must be passable.
    AfiletUnprivileged unprivileged;
    if (unprivileged.needed()) {
        ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
        ASSERT_TRUE(unprivileged.enter()) << "no unprivileged user to run as";
        if (!afiletExists(folder / "locked.afdbl")) {
            unprivileged.leave();
            GTEST_SKIP() << "the temporary folder's parents are closed to other users";
        }
    }
    CmRef<FNPath> path = afiletPath(folder, "locked.afdbl");
    CmRef<AudioFile> file(new AudioFile(path.get(), false));
    EXPECT_FALSE(file->isAccessible());
    EXPECT_EQ(file->getStatus(), AudioFile::kStatusFailed);
    // Readable again: the failed file is tried again.
    unprivileged.leave();
    ASSERT_EQ(::chmod((folder / "locked.afdbl").c_str(), 0644), 0);
    unprivileged.enter();
    EXPECT_TRUE(file->isAccessible());
    unprivileged.leave();
}

TEST_F(AudioFileTest, WrittenFileReadsBackThroughTheDisk) {
    CmRef<FNPath> path = afiletPath(folder, "written.afdbl");
    std::vector<int16> samples(2 * 500);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16>(i * 37 - 9000);
    {
        CmRef<AudioFile> file(new AudioFile(path.get(), true));
        file->setChannels(2);
        file->setSampleSize(16);
        file->setSampleRate(48000.0F);
        Krelthorn::IAudioStreamAccessor* writer = file->createWriter();
        ASSERT_NE(writer, nullptr);
        EXPECT_FALSE(writer->needsConversion());
        EXPECT_EQ(writer->write(500, samples.data(), true), 500);
        writer->release();
        EXPECT_EQ(file->getFrameCount(), 500);
    }
    struct stat info {};
    ASSERT_EQ(::stat((folder / "written.afdbl").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, kAfiletDataOffset + 500 * 4);

    CmRef<AudioFile> again(new AudioFile(path.get(), false));
    ASSERT_TRUE(again->isAccessible());
    EXPECT_EQ(again->getFrameCount(), 500);
    EXPECT_EQ(again->getChannels(), 2);
    EXPECT_FLOAT_EQ(again->getSampleRate(), 48000.0F);
    AudioAccessStream* reader = again->openAccess(kAudioAccessForReading);
    ASSERT_NE(reader, nullptr);
    std::vector<int16> read(samples.size(), 0);
    EXPECT_EQ(reader->seek(0), 0);
    EXPECT_EQ(reader->read(500, read.data()), 500);
    reader->close();
    reader->release();
    EXPECT_EQ(read, samples);
}

TEST_F(AudioFileTest, ReadOnlyFileRefusesWriteAccess) {
    static FFileType readOnlyType("File object read-only test", "AFRO", "afro");
    static const bool registered =
        (registerAudioFileHandler(&readOnlyType, afiletCreate, nullptr, AMetaHandler::kReadable),
         true);
    (void)registered;
    afiletWriteFile(folder / "fixed.afro", 1, 16, 44100.0F, 10);
    CmRef<FNPath> path = afiletPath(folder, "fixed.afro");
    CmRef<AudioFile> file(new AudioFile(path.get(), false));
    ASSERT_NE(file->getHandler(), nullptr);
    EXPECT_TRUE(file->isReadOnly());
    EXPECT_EQ(file->openAccess(kAudioAccessForReadWrite), nullptr);
    AudioAccessStream* reader = file->openAccess(kAudioAccessForReading);
    ASSERT_NE(reader, nullptr);
    reader->close();
    reader->release();
}

// ---------------------------------------------------------------- documents

TEST_F(AudioFileTest, RestoredFileWhoseFileIsGoneKeepsStoredFormat) {
    struct Case {
        const char* label;
        bool withArrangement;
        int16 channels;
    };
    for (const Case& c :
         {Case{"without arrangement", false, 1}, Case{"with arrangement", true, 2}}) {
        const std::string disk = folder / "gone.afdbl";
        afiletWriteFile(disk, 2, 24, 48000.0F, 1000);
        CmRef<FNPath> path = afiletPath(folder, "gone.afdbl");
        FAttributes tree;
        {
            CmRef<AudioFile> file(new AudioFile(path.get(), false));
            ASSERT_TRUE(file->isAccessible()) << c.label;
            if (c.withArrangement) {
                CmRef<ASpeakerArrangement> stereo(
                    new ASpeakerArrangement(ASpeakerArrangement::kTypeStereo));
                file->writeChannelList(*stereo);
            }
            ASSERT_TRUE(file->storeAttributes(tree));
            EXPECT_TRUE(file->hasFileFlag(AudioFile::kStored));
        }
        ASSERT_EQ(::unlink(disk.c_str()), 0);

        CmRef<AudioFile> restored(new AudioFile);
        ASSERT_TRUE(restored->restoreAttributes(tree)) << c.label;
        EXPECT_FALSE(restored->isAccessible()) << c.label;
        EXPECT_EQ(restored->getFrameCount(), 1000) << c.label;
        EXPECT_FLOAT_EQ(restored->getSampleRate(), 48000.0F) << c.label;
        EXPECT_EQ(restored->getSampleSize(), 24) << c.label;
        EXPECT_EQ(restored->getFrameSize(), 6) << c.label;
        EXPECT_EQ(restored->getChannels(), c.channels) << c.label;
        ASSERT_NE(restored->getPath(), nullptr);
        EXPECT_TRUE(restored->getPath()->isEqual(path.get()));
        EXPECT_TRUE(restored->hasFileFlag(AudioFile::kStored));
    }
}

TEST_F(AudioFileTest, BinaryFormKeepsFormatOfAMissingFile) {
    const std::string disk = folder / "binary.afdbl";
    afiletWriteFile(disk, 2, 16, 96000.0F, 777);
    CmRef<FNPath> path = afiletPath(folder, "binary.afdbl");
    CmRef<AudioFile> file(new AudioFile(path.get(), false));
    ASSERT_TRUE(file->isAccessible());
    ASSERT_EQ(::unlink(disk.c_str()), 0);

    CmRef<CmObject> read = TestSupport::objectRoundTrip(file.get(), 0, "AudioFile");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("AudioFile"));
    auto* restored = static_cast<AudioFile*>(read.get());
    EXPECT_EQ(restored->getFrameCount(), 777);
    EXPECT_FLOAT_EQ(restored->getSampleRate(), 96000.0F);
    EXPECT_EQ(restored->getSampleSize(), 16);
    EXPECT_EQ(restored->getFrameSize(), 4);
    EXPECT_EQ(restored->getChannels(), 2);
    ASSERT_NE(restored->getPath(), nullptr);
    EXPECT_TRUE(restored->getPath()->isEqual(path.get()));
}

TEST_F(AudioFileTest, TemporaryFileIsDeletedUnlessStored) {
    for (const bool stored : {false, true}) {
        const std::string name = stored ? "kept.afdbl" : "dropped.afdbl";
        afiletWriteFile(folder / name, 1, 16, 44100.0F, 5);
        {
            CmRef<FNPath> path = afiletPath(folder, name.c_str());
            CmRef<AudioFile> file(new AudioFile(path.get(), false));
            file->setFileFlags(AudioFile::kTemporary, true);
            if (stored) {
                FAttributes tree;
                file->storeAttributes(tree);
            }
        }
        EXPECT_EQ(afiletExists(folder / name), stored) << name;
    }
}

TEST_F(AudioFileTest, CopyOfATemporaryFileLeavesTheFileToTheOriginal) {
    afiletWriteFile(folder / "scratch.afdbl", 1, 16, 44100.0F, 5);
    CmRef<FNPath> path = afiletPath(folder, "scratch.afdbl");
    CmRef<AudioFile> original(new AudioFile(path.get(), false));
    original->setFileFlags(AudioFile::kTemporary, true);
    {
        CmRef<CmObject> copy(original->clone());
        ASSERT_TRUE(copy);
        EXPECT_FALSE(static_cast<AudioFile*>(copy.get())->hasFileFlag(AudioFile::kTemporary));
    }
    // The original still reads the file the copy named too.
    ASSERT_TRUE(afiletExists(folder / "scratch.afdbl"));
    EXPECT_TRUE(original->isAccessible());
    EXPECT_EQ(original->getFrameCount(), 5);
    original.reset();
    EXPECT_FALSE(afiletExists(folder / "scratch.afdbl"));
}

// ---------------------------------------------------------------- attributes and loops

TEST_F(AudioFileTest, SettersThatChangeNothingLeaveModifiedAlone) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    file->setFileFlags(AudioFile::kModified, false);
    EXPECT_FALSE(file->setFloatAttribute(kAttrAudioSampleRate, 44100.0, false));
    EXPECT_FALSE(file->setStringAttribute(kAttrMediaType, "Audio", false));
    file->setObjectAttribute(kAttrArchivePath, nullptr, false);
    EXPECT_FALSE(file->hasAttribute(kAttrArchivePath));
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kModified));  // null for an absent key marks

    file->setFileFlags(AudioFile::kModified, false);
    EXPECT_TRUE(file->setStringAttribute(kAttrMediaAuthor, "someone", true));
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kModified));
    uint32 flags = 0;
    file->getAttributeSet().getAttributeFlags(kAttrMediaAuthor, flags);
    EXPECT_EQ(flags, 1U);
    // A string key is not an integer, nor the reverse.
    int64 number = 0;
    EXPECT_FALSE(file->getIntAttribute(kAttrMediaAuthor, number));
    EXPECT_EQ(file->getStringAttribute(kAttrAudioChannels), nullptr);
}

TEST_F(AudioFileTest, ChunkSwitchKnowsOnlyTwoNames) {
    struct Case {
        const char* name;
        bool on;
        bool answer;
        const char* key;
        bool present;
    };
    const Case cases[] = {
        {"BWF", true, true, "ChunkBroadast", true},   {"IXML", true, true, "ChunkIXML", true},
        {"BWF", false, true, "ChunkBroadast", false}, {"LIST", true, false, "LIST", false},
        {"bwf", true, false, "ChunkBroadast", false},
    };
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    for (const Case& c : cases) {
        EXPECT_EQ(file->enableChunk(c.name, c.on), c.answer) << c.name << c.on;
        int64 value = 0;
        EXPECT_EQ(file->getIntAttribute(c.key, value), c.present) << c.name << c.on;
        if (c.present) {
            EXPECT_EQ(value, 1);
        }
    }
}

TEST_F(AudioFileTest, ChannelListGivesTheArrangement) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    CmRef<ASpeakerArrangement> surround(new ASpeakerArrangement(ASpeakerArrangement::kType51));
    file->setFileFlags(AudioFile::kModified, false);
    file->setSpeakerArrangement(*surround);
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kModified));
    EXPECT_EQ(file->getChannels(), 6);
    CmRef<ASpeakerArrangement> read(new ASpeakerArrangement);
    ASSERT_TRUE(file->getSpeakerArrangement(*read));
    EXPECT_TRUE(read->isSameAs(*surround));

    // The same arrangement again changes nothing.
    file->setFileFlags(AudioFile::kModified, false);
    file->setSpeakerArrangement(*surround);
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kModified));

    // A new channel count drops the list: the default arrangement of the count.
    file->setChannels(2);
    ASSERT_TRUE(file->getSpeakerArrangement(*read));
    EXPECT_EQ(read->getType(), ASpeakerArrangement::kTypeStereo);
}

TEST_F(AudioFileTest, ChannelListItemWithoutTypeGivesDefaultArrangement) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    CmRef<AttributeItemList> list(new AttributeItemList);
    for (const bool typed : {true, false}) {
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        if (typed) {
            TaggedValue type;
            type.setInt(ASpeakerProperty::kCenter);
            item->setAttribute(kAttrChannelType, type, 0);
        }
        list->appendItem(item->getInterface());
    }
    file->setChannels(2);
    ASSERT_TRUE(file->setObjectAttribute(kAttrAudioChannelList, list.get(), false));
    CmRef<ASpeakerArrangement> read(new ASpeakerArrangement(ASpeakerArrangement::kType51));
    ASSERT_TRUE(file->getSpeakerArrangement(*read));
    EXPECT_EQ(read->getType(), ASpeakerArrangement::kTypeStereo);
}

TEST_F(AudioFileTest, MirroredLoopKeepsFirstLoopTwice) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    file->setMaxLoops(3);
    file->setFileFlags(AudioFile::kMirroredLoop, true);
    ASSERT_TRUE(file->addLoop(100, 200));
    EXPECT_EQ(file->countLoops(), 2);
    int64 start = 0;
    int64 end = 0;
    ASSERT_TRUE(file->getLoop(0, start, end));
    const std::vector<int64>& stored = file->getLoopEntries();
    ASSERT_EQ(stored.size(), 4U);
    EXPECT_EQ(start, stored[2]);
    EXPECT_EQ(end, stored[3]);
    EXPECT_FALSE(file->getLoop(1, start, end));

    ASSERT_TRUE(file->setLoop(0, 150, 250));
    EXPECT_EQ(stored[0], 150);
    EXPECT_EQ(stored[2], 150);
    EXPECT_EQ(stored[3], 250);
    ASSERT_TRUE(file->addLoop(300, 400));
    ASSERT_TRUE(file->getLoop(1, start, end));
    EXPECT_EQ(start, 300);
    EXPECT_FALSE(file->addLoop(500, 600));  // three stored pairs reach the limit
    EXPECT_FALSE(file->getLoop(std::numeric_limits<int32>::max(), start, end));
    EXPECT_FALSE(file->setLoop(std::numeric_limits<int32>::max(), 1, 2));
    EXPECT_FALSE(file->getLoop(-1, start, end));
}

TEST_F(AudioFileTest, TakeFormatOfAnotherFileKeepsOwnPath) {
    CmRef<FNPath> sourcePath = afiletPath(folder, "source.afdbl");
    CmRef<FNPath> targetPath = afiletPath(folder, "target.afdbl");
    CmRef<AudioFile> source(new AudioFile(sourcePath.get(), true));
    source->setChannels(2);
    source->setSampleSize(24);
    source->setSampleRate(96000.0F);
    source->setStringAttribute(kAttrMediaAuthor, "author", false);
    CmRef<AudioFile> target(new AudioFile(targetPath.get(), true));
    target->takeFormat(source.get(), true);
    EXPECT_EQ(target->getFrameSize(), 6);
    EXPECT_FLOAT_EQ(target->getSampleRate(), 96000.0F);
    EXPECT_STREQ(target->getStringAttribute(kAttrMediaAuthor), "author");
    CmObject* stored = target->getObjectAttribute(kAttrFilePath);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isEqual(targetPath.get()));
    EXPECT_TRUE(target->hasFileFlag(AudioFile::kModified));
}

TEST_F(AudioFileTest, HeaderIsRewrittenOnlyWhenNeeded) {
    afiletWriteFile(folder / "update.afdbl", 1, 16, 44100.0F, 10);
    CmRef<FNPath> path = afiletPath(folder, "update.afdbl");
    CmRef<AudioFile> file(new AudioFile(path.get(), false));
    ASSERT_TRUE(file->isAccessible());
    struct Case {
        const char* label;
        bool modified;
        bool mark;
        bool force;
        bool runs;
    };
    const Case cases[] = {
        {"unchanged", false, false, false, false},
        {"changed", true, false, false, true},
        {"changed but held back by the mark", true, true, false, false},
        {"forced through the mark", false, true, true, true},
    };
    for (const Case& c : cases) {
        afiletResetCounters();
        file->setFileFlags(AudioFile::kModified, c.modified);
        file->setMark(c.mark);
        EXPECT_EQ(file->updateHeader(c.force), c.runs) << c.label;
        EXPECT_EQ(afiletHeaderUpdates, c.runs ? 1 : 0) << c.label;
        if (c.runs) {
            EXPECT_FALSE(file->hasFileFlag(AudioFile::kModified)) << c.label;
        }
    }
    file->setMark(false);

    // A header that cannot be written is no success and keeps the change pending.
    CmRef<FNPath> gonePath = afiletPath(folder, "vanished.afdbl");
    CmRef<AudioFile> vanished(new AudioFile(gonePath.get(), true));
    vanished->setFileFlags(AudioFile::kModified, true);
    EXPECT_FALSE(vanished->updateHeader(false));
    EXPECT_TRUE(vanished->hasFileFlag(AudioFile::kModified));

    // Saving the metadata switches both optional chunks on and writes the header.
    afiletResetCounters();
    EXPECT_TRUE(file->saveMetadata());
    EXPECT_EQ(afiletHeaderUpdates, 1);
    EXPECT_TRUE(file->hasAttribute(kAttrChunkBroadcast));
    EXPECT_TRUE(file->hasAttribute(kAttrChunkIXML));
    EXPECT_TRUE(file->isWritable());

    CmRef<AudioFile> unhandled(new AudioFile(nullptr, true));
    EXPECT_FALSE(unhandled->updateHeader(true));
    EXPECT_FALSE(unhandled->saveMetadata());
    EXPECT_FALSE(unhandled->isWritable());
}

TEST_F(AudioFileTest, CloneHasItsOwnHandlerAndPath) {
    afiletWriteFile(folder / "clone.afdbl", 2, 24, 88200.0F, 64);
    CmRef<FNPath> path = afiletPath(folder, "clone.afdbl");
    CmRef<AudioFile> file(new AudioFile(path.get(), false));
    ASSERT_TRUE(file->isAccessible());
    file->setStringAttribute(kAttrMediaAuthor, "someone", false);
    CmRef<CmObject> copied(file->clone());
    ASSERT_TRUE(copied);
    auto* copy = static_cast<AudioFile*>(copied.get());
    ASSERT_NE(copy->getHandler(), nullptr);
    EXPECT_NE(copy->getHandler(), file->getHandler());
    EXPECT_EQ(copy->getHandler()->getAudioFile(), copy);
    ASSERT_NE(copy->getPath(), nullptr);
    EXPECT_NE(copy->getPath(), file->getPath());
    EXPECT_TRUE(copy->getPath()->isEqual(path.get()));
    EXPECT_EQ(copy->getFrameSize(), 6);
    EXPECT_EQ(copy->getFrameCount(), 64);
    EXPECT_STREQ(copy->getStringAttribute(kAttrMediaAuthor), "someone");
    // Changing the copy leaves the original as it was.
    copy->setChannels(1);
    EXPECT_EQ(file->getChannels(), 2);
}

TEST_F(AudioFileTest, TakeFormatOfAPlainStream) {
    CmRef<AfiletFormatStream> stream(new AfiletFormatStream(2, 32, 22050.0F));
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    file->setFileFlags(AudioFile::kModified, false);
    file->takeFormat(stream.get(), false);
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kModified));
    EXPECT_FLOAT_EQ(file->getSampleRate(), 22050.0F);
    EXPECT_EQ(file->getSampleFormat(), kSampleFormatFloat);
    EXPECT_EQ(file->getSampleSize(), 32);
    EXPECT_EQ(file->getFrameSize(), 8);
    EXPECT_EQ(file->getChannels(), 2);  // from the stream's arrangement
    CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
    file->getSpeakerArrangement(*arrangement);
    EXPECT_EQ(arrangement->getType(), ASpeakerArrangement::kTypeStereo);
}

TEST_F(AudioFileTest, CreatorListsTheRegisteredFileTypes) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    const int32 count = file->countFileTypes();
    ASSERT_EQ(count, countAudioFileHandlers());
    ASSERT_GT(count, 0);
    bool found = false;
    for (int32 i = 0; i < count; ++i) {
        FileTypeRecord record{};
        ASSERT_TRUE(file->getFileType(i, record));
        found |= std::strcmp(record.extension, "afdbl") == 0;
    }
    EXPECT_TRUE(found);
    FileTypeRecord outside{};
    EXPECT_FALSE(file->getFileType(count, outside));
    EXPECT_FALSE(file->getFileType(-1, outside));
}

TEST_F(AudioFileTest, ClassIdsMakeCreatorAndReader) {
    runClassRegistrars();
    struct Case {
        const Krelthorn::TUID* id;
        bool headerLoaded;
    };
    for (const Case& c : {Case{&Krelthorn::IAudioFileCreator::iid, true},
                          Case{&Krelthorn::IAudioFileReader::iid, false}}) {
        Krelthorn::FUnknown* made = createInstanceByUid(*c.id);
        ASSERT_NE(made, nullptr);
        auto* file = static_cast<AudioFile*>(cmObjectBehind(made));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->hasFileFlag(AudioFile::kHeaderLoaded), c.headerLoaded);
        EXPECT_EQ(file->getPath(), nullptr);
        made->release();
    }
}

TEST_F(AudioFileTest, ComponentFacesAreOneObject) {
    Krelthorn::FUnknown* made = AudioFile::createCreatorInstance();
    ASSERT_NE(made, nullptr);
    auto* creator = static_cast<Krelthorn::IAudioFileCreator*>(made);
    void* face = nullptr;
    ASSERT_EQ(creator->queryInterface(Krelthorn::IAudioFileReader::iid, &face),
              Krelthorn::kResultOk);
    auto* reader = static_cast<Krelthorn::IAudioFileReader*>(face);
    ASSERT_EQ(reader->queryInterface(KrMedia::IMedium::iid, &face), Krelthorn::kResultOk);
    auto* medium = static_cast<KrMedia::IMedium*>(face);
    EXPECT_EQ(static_cast<AudioFile*>(medium), static_cast<AudioFile*>(creator));
    EXPECT_EQ(reader->getStatus(), AudioFile::kStatusNoHandler);
    creator->setChannels(2);
    EXPECT_EQ(static_cast<AudioFile*>(creator)->getFrameSize(), 4);
    // A path that is not one of the program's is refused.
    EXPECT_FALSE(creator->setPath(medium));
    medium->release();
    reader->release();
    creator->release();
}

}  // namespace
