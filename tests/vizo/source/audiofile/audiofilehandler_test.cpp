#include "vizo/source/audiofile/audiofilehandler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fbufferedstream.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofileaccess.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

// A tiny format of the tests: "HDLR", then the frame count as 32-bit little-endian,
// then 16-bit mono frames.
constexpr char kHdlrMagic[4] = {'H', 'D', 'L', 'R'};
constexpr int64 kHdlrHeaderSize = 8;

class HdlrTestHandler : public AudioFileHandler {
public:
    explicit HdlrTestHandler(AudioFile& file) : AudioFileHandler(file) {}

    bool parseHeader(FStream& stream) override {
        ++parses;
        sawLoading = getAudioFile()->hasFileFlag(AudioFile::kLoading);
        positionAtParse = stream.tell();
        unsigned char header[kHdlrHeaderSize] = {};
        if (stream.readRaw(header, kHdlrHeaderSize) != kHdlrHeaderSize) return false;
        if (markModifiedWhileParsing) getAudioFile()->setFileFlags(AudioFile::kModified, true);
        if (std::memcmp(header, kHdlrMagic, 4) != 0) return false;
        const int64 frames = header[4] | (header[5] << 8) | (header[6] << 16) |
                             (static_cast<int64>(header[7]) << 24);
        TaggedValue value;
        value.setInt(frames);
        getAudioFile()->getAttributeSet().setAttribute(kAttrMediaFrameCount, value, 2);
        return true;
    }
    bool canWrite() override { return true; }
    bool writeNewHeader(FStream& stream) override {
        ++newHeaders;
        if (failNewHeader) return false;
        return writeHeaderBytes(stream, 0);
    }
    bool updateHeader(FStream& stream) override {
        ++updates;
        TaggedValue value;
        getAudioFile()->getAttributeSet().getAttribute(kAttrMediaFrameCount, value);
        return writeHeaderBytes(stream, value.getIntValue());
    }
    int64 getDataOffset() override { return kHdlrHeaderSize; }

    int parses = 0;
    int newHeaders = 0;
    int updates = 0;
    bool sawLoading = false;
    int64 positionAtParse = -1;
    bool markModifiedWhileParsing = false;
    bool failNewHeader = false;

private:
    static bool writeHeaderBytes(FStream& stream, int64 frames) {
        unsigned char header[kHdlrHeaderSize];
        std::memcpy(header, kHdlrMagic, 4);
        for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<unsigned char>(frames >> (8 * i));
        stream.seek(0, FStream::kSeekSet);
        return stream.writeRaw(header, kHdlrHeaderSize) == kHdlrHeaderSize;
    }
};

AudioFileHandler* hdlrCreate(AudioFile& file) { return new HdlrTestHandler(file); }
AudioFileHandler* hdlrCreateNone(AudioFile&) { return nullptr; }
bool hdlrProbeAcceptsProbeName(FPath* path) {
    return path && std::strcmp(path->getName().getText(), "accepted.bin") == 0;
}

// Registered once in the program-wide list for the extension only these tests use.
const FFileType& hdlrFileType() {
    static FFileType type("Handler test", "HDLR", "hdlrtst");
    static const bool registered =
        (registerAudioFileHandler(&type, hdlrCreate, nullptr, 7), true);
    (void)registered;
    return type;
}

std::string hdlrReadFile(const std::string& disk) {
    std::ifstream in(disk, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void hdlrWriteFile(const std::string& disk, const std::string& bytes) {
    std::ofstream out(disk, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string hdlrHeaderBytes(uint32 frames) {
    std::string bytes(kHdlrMagic, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(frames >> (8 * i)));
    return bytes;
}

bool hdlrExists(const std::string& disk) {
    struct stat st{};
    return ::stat(disk.c_str(), &st) == 0;
}

class AudioFileHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hdlrFileType();
        ASSERT_FALSE(folder.path().empty());
        folderPath = nativeFolderPath(folder.path());
    }

    // An audio file object for a file in the folder, with its test handler.
    CmRef<AudioFile> makeFile(const std::string& name, bool isNew = false) {
        CmRef<FNPath> path(new FNPath(name.c_str(), folderPath, kPathFile));
        CmRef<AudioFile> file(new AudioFile(path.get(), isNew));
        return file;
    }
    static HdlrTestHandler* handlerOf(AudioFile& file) {
        return dynamic_cast<HdlrTestHandler*>(file.getHandler());
    }

    TestSupport::TempFolder folder{"f44a-handler"};
    FNPath folderPath;
};

// --- registry ---

TEST(AudioFileHandlerRegistry, LaterFrontRegistrationIsFoundFirst) {
    FFileType first("First", "FRST", "one");
    FFileType second("Second", "SCND", "two");
    FFileType plain("Plain", "PLN ", "three");
    AudioFileHandlerRegistry registry;
    registry.add(&first, hdlrCreate, nullptr, AMetaHandler::kFront | 0x6);
    registry.add(&plain, hdlrCreate, nullptr, 0x6);
    registry.add(&second, hdlrCreate, nullptr, AMetaHandler::kFront | 0x6);

    ASSERT_EQ(registry.count(), 3);
    EXPECT_EQ(registry.typeAt(0), &second);
    EXPECT_EQ(registry.typeAt(1), &first);
    EXPECT_EQ(registry.typeAt(2), &plain);
    EXPECT_EQ(registry.typeAt(3), nullptr);
    EXPECT_EQ(registry.typeAt(-1), nullptr);

    // A path both front registrations fit goes to the later one.
    AudioFileHandlerRegistry overlapping;
    FFileType one("One", "ONE ", "dat");
    FFileType two("Two", "TWO ", "dat");
    overlapping.add(&one, hdlrCreate, nullptr, AMetaHandler::kFront);
    overlapping.add(&two, hdlrCreate, nullptr, AMetaHandler::kFront);
    FNPath path("\\music\\take.dat", kPathFile);
    AMetaHandler* found = nullptr;
    for (AMetaHandler* record = overlapping.first(); record; record = record->getNext()) {
        if (record->fits(&path)) {
            found = record;
            break;
        }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getFileType(), &two);
}

TEST(AudioFileHandlerRegistry, CollectFileTypesFiltersByIncludeAndExclude) {
    FFileType aiff("A", "A   ", "a1");
    FFileType aifc("B", "B   ", "a2");
    FFileType sd2("C", "C   ", "a3");
    FFileType wave("D", "D   ", "wv");
    FFileType w64("E", "E   ", "w6");
    FFileType rex("F", "F   ", "rx");
    AudioFileHandlerRegistry registry;
    registry.add(&aiff, hdlrCreate, nullptr, 7);
    registry.add(&aifc, hdlrCreate, nullptr, 15);
    registry.add(&sd2, hdlrCreate, nullptr, 2);
    registry.add(&wave, hdlrCreate, nullptr, 7);
    registry.add(&w64, hdlrCreate, nullptr, 6);
    registry.add(&rex, hdlrCreate, nullptr, 10);
    // Flags 7 and 15 carry 0x1: those records went to the front, the latest first.

    struct Case {
        uint32 include;
        uint32 exclude;
        std::vector<const FFileType*> expected;
    };
    const Case cases[] = {
        {4, 8, {&wave, &aiff, &w64}},
        {4, 0, {&wave, &aifc, &aiff, &w64}},
        {2, 0, {&wave, &aifc, &aiff, &sd2, &w64, &rex}},
        {0, 0, {&wave, &aifc, &aiff, &sd2, &w64, &rex}},
        {0, 8, {&wave, &aiff, &sd2, &w64}},
        {0x100, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<const FFileType*> list;
        EXPECT_EQ(registry.collect(list, c.include, c.exclude), !c.expected.empty())
            << c.include << "/" << c.exclude;
        EXPECT_EQ(list, c.expected) << c.include << "/" << c.exclude;
    }

    // Appends to what the caller already has, and then answers true.
    std::vector<const FFileType*> list{&rex};
    EXPECT_TRUE(registry.collect(list, 0x100, 0));
    EXPECT_EQ(list.size(), 1u);
}

TEST(AudioFileHandlerRegistry, ProbeAcceptsOnlyWhenProbesAreAsked) {
    FFileType type("Probe", "PRB ", "prb");
    AudioFileHandlerRegistry registry;
    registry.add(&type, hdlrCreate, hdlrProbeAcceptsProbeName, 2);
    FNPath matching("\\x\\take.prb", kPathFile);
    FNPath probed("\\x\\accepted.bin", kPathFile);
    FNPath other("\\x\\other.bin", kPathFile);

    EXPECT_TRUE(registry.canHandle(&matching, false));
    EXPECT_FALSE(registry.canHandle(&probed, false));
    EXPECT_TRUE(registry.canHandle(&probed, true));
    EXPECT_FALSE(registry.canHandle(&other, true));
    EXPECT_FALSE(registry.canHandle(nullptr, true));
}

TEST(AudioFileHandlerRegistry, ProgramListHoldsRegistrationsInSearchOrder) {
    const FFileType& type = hdlrFileType();
    static FFileType frontType("Front test", "FRNT", "hdlrfront");
    const int32 before = countAudioFileHandlers();
    AMetaHandler* front = registerAudioFileHandler(&frontType, hdlrCreateNone, nullptr,
                                                   AMetaHandler::kFront | 2);
    ASSERT_EQ(countAudioFileHandlers(), before + 1);
    EXPECT_EQ(getFirstAudioFileHandler(), front);
    EXPECT_EQ(getAudioFileHandlerType(0), &frontType);
    EXPECT_EQ(getAudioFileHandlerType(before + 1), nullptr);

    bool seen = false;
    for (int32 i = 0; i < countAudioFileHandlers(); ++i) seen |= getAudioFileHandlerType(i) == &type;
    EXPECT_TRUE(seen);
    std::vector<const FFileType*> writable;
    collectFileTypes(writable, 4, 8);
    EXPECT_NE(std::find(writable.begin(), writable.end(), &type), writable.end());
    EXPECT_EQ(std::find(writable.begin(), writable.end(), &frontType), writable.end());

    FNPath path("\\x\\take.hdlrtst", kPathFile);
    EXPECT_TRUE(canHandleAudioFile(&path, false));
}

TEST(AudioFileHandlerRegistry, ReadersWalkAConsistentListWhileRecordsAreAdded) {
    static FFileType raceType("Race", "RACE", "race");
    AudioFileHandlerRegistry registry;
    std::atomic<bool> done{false};
    std::atomic<bool> broken{false};
    std::thread reader([&] {
        int last = 0;
        while (!done.load()) {
            int n = 0;
            for (AMetaHandler* r = registry.first(); r; r = r->getNext()) {
                if (r->getFileType() != &raceType) broken.store(true);
                ++n;
            }
            if (n < last) broken.store(true);  // records are never lost
            last = n;
        }
    });
    for (int i = 0; i < 2000; ++i) registry.add(&raceType, hdlrCreate, nullptr, (i % 3) ? 2 : 3);
    done.store(true);
    reader.join();
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(registry.count(), 2000);
}

// --- the handler base with a file ---

TEST_F(AudioFileHandlerTest, EmptyFileIsNeverOpenedOrParsed) {
    hdlrWriteFile(folder / "empty.hdlrtst", "");
    CmRef<AudioFile> file = makeFile("empty.hdlrtst");
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->openStream(kAudioAccessForReading), nullptr);
    EXPECT_FALSE(handler->readHeader());
    EXPECT_EQ(handler->parses, 0);
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kUnreadable));  // not opened, so not parsed
    EXPECT_EQ(handler->openAccess(kAudioAccessForReading), nullptr);
    EXPECT_EQ(file->getStatus(), AudioFile::kStatusFailed);
}

TEST_F(AudioFileHandlerTest, ReadHeaderParsesFromTheStartWithLoadingSet) {
    hdlrWriteFile(folder / "good.hdlrtst", hdlrHeaderBytes(3) + std::string(6, '\x11'));
    CmRef<AudioFile> file = makeFile("good.hdlrtst");
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);

    EXPECT_TRUE(handler->readHeader());
    EXPECT_EQ(handler->parses, 1);
    EXPECT_TRUE(handler->sawLoading);
    EXPECT_EQ(handler->positionAtParse, 0);
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kLoading));
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kUnreadable));
    EXPECT_EQ(handler->updates, 0);  // nothing changed: nothing written
    int64 frames = -1;
    EXPECT_TRUE(file->getIntAttribute(kAttrMediaFrameCount, frames));
    EXPECT_EQ(frames, 3);
}

TEST_F(AudioFileHandlerTest, FailedParseMarksUnreadableAndNeverRewritesTheFile) {
    const std::string garbage = "JUNKJUNKJUNK";
    hdlrWriteFile(folder / "bad.hdlrtst", garbage);
    CmRef<AudioFile> file = makeFile("bad.hdlrtst");
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    handler->markModifiedWhileParsing = true;

    EXPECT_FALSE(handler->readHeader());
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kUnreadable));
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kLoading));
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kModified));
    EXPECT_EQ(handler->updates, 0);
    EXPECT_EQ(hdlrReadFile(folder / "bad.hdlrtst"), garbage);
}

TEST_F(AudioFileHandlerTest, ParseThatMarksTheFileModifiedWritesTheHeaderBackOnce) {
    // The file claims 0 frames; the parse fixes the count and asks for a rewrite.
    hdlrWriteFile(folder / "fix.hdlrtst", hdlrHeaderBytes(0) + std::string(4, '\x22'));
    CmRef<AudioFile> file = makeFile("fix.hdlrtst");
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    handler->markModifiedWhileParsing = true;

    EXPECT_TRUE(handler->readHeader());
    EXPECT_EQ(handler->updates, 1);
    EXPECT_FALSE(file->hasFileFlag(AudioFile::kModified));

    // Modified before the read: the header is not the parse's business to write.
    file->setFileFlags(AudioFile::kModified, true);
    EXPECT_TRUE(handler->readHeader());
    EXPECT_EQ(handler->updates, 1);
    EXPECT_TRUE(file->hasFileFlag(AudioFile::kModified));
}

TEST_F(AudioFileHandlerTest, OpenAccessUsesTheCacheOnlyForSharedReads) {
    hdlrWriteFile(folder / "open.hdlrtst", hdlrHeaderBytes(4) + std::string(8, '\x33'));
    CmRef<AudioFile> file = makeFile("open.hdlrtst");
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(handler->readHeader());

    struct Case {
        int32 flags;
        bool cached;
    };
    const Case cases[] = {
        {kAudioAccessForReading | kAudioAccessCached, true},
        {kAudioAccessRead | kAudioAccessCached, true},
        {kAudioAccessForReadWrite | kAudioAccessCached, false},
        {kAudioAccessForReading | kAudioAccessShareWrite | kAudioAccessCached, false},
        {kAudioAccessForReading, false},
    };
    for (const Case& c : cases) {
        AudioAccessStream* access = handler->openAccess(c.flags);
        ASSERT_NE(access, nullptr) << c.flags;
        EXPECT_EQ(dynamic_cast<AudioBlockAccessStream*>(access) != nullptr, c.cached) << c.flags;
        ASSERT_NE(dynamic_cast<AudioFileAccessStream*>(access), nullptr) << c.flags;
        access->close();
        access->release();
    }
}

TEST_F(AudioFileHandlerTest, OpenAccessOfAMissingFileGivesNone) {
    CmRef<AudioFile> file = makeFile("missing.hdlrtst");
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->openAccess(kAudioAccessForReading | kAudioAccessCached), nullptr);
    EXPECT_EQ(handler->openAccess(kAudioAccessForReading), nullptr);
    EXPECT_FALSE(handler->writeHeader());
    EXPECT_FALSE(handler->readHeader());
    EXPECT_FALSE(hdlrExists(folder / "missing.hdlrtst"));
}

TEST_F(AudioFileHandlerTest, CreateAccessWritesTheNewHeaderAndZeroFrames) {
    CmRef<AudioFile> file = makeFile("new.hdlrtst", true);
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    TaggedValue stale;
    stale.setInt(77);
    file->getAttributeSet().setAttribute(kAttrMediaFrameCount, stale, 0);

    AudioAccessStream* access = handler->createAccess(kAudioAccessForReadWrite);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(handler->newHeaders, 1);
    int64 frames = -1;
    EXPECT_TRUE(file->getIntAttribute(kAttrMediaFrameCount, frames));
    EXPECT_EQ(frames, 0);
    uint32 flags = 0;
    file->getAttributeSet().getAttributeFlags(kAttrMediaFrameCount, flags);
    EXPECT_EQ(flags, 2u);
    access->close();
    access->release();
    EXPECT_EQ(hdlrReadFile(folder / "new.hdlrtst").substr(0, 8), hdlrHeaderBytes(0));
}

TEST_F(AudioFileHandlerTest, FailedNewHeaderDeletesTheHalfMadeFile) {
    CmRef<AudioFile> file = makeFile("half.hdlrtst", true);
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    handler->failNewHeader = true;
    EXPECT_EQ(handler->createAccess(kAudioAccessForReadWrite), nullptr);
    EXPECT_EQ(handler->createStream(kAudioAccessForReadWrite | kAudioAccessCached), nullptr);
    EXPECT_FALSE(hdlrExists(folder / "half.hdlrtst"));
}

TEST_F(AudioFileHandlerTest, BufferedCreateWritesEveryByteAndEndsTheFileAtItsLength) {
    CmRef<AudioFile> file = makeFile("buffered.hdlrtst", true);
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    FStream* stream = handler->createStream(kAudioAccessForReadWrite | kAudioAccessCached);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->isA("FBufferedStream"));
    // More than one buffer's worth, ending inside a block.
    std::string payload(65536 + 1000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 1);
    stream->seek(kHdlrHeaderSize, FStream::kSeekSet);
    ASSERT_EQ(stream->writeRaw(payload.data(), static_cast<int64>(payload.size())),
              static_cast<int64>(payload.size()));
    EXPECT_TRUE(AudioFileHandler::closeStream(stream));

    const std::string bytes = hdlrReadFile(folder / "buffered.hdlrtst");
    ASSERT_EQ(bytes.size(), kHdlrHeaderSize + payload.size());
    EXPECT_EQ(bytes.substr(0, 8), hdlrHeaderBytes(0));
    EXPECT_EQ(bytes.substr(8), payload);
}

TEST_F(AudioFileHandlerTest, WriteHeaderRewritesFromTheAttributes) {
    hdlrWriteFile(folder / "rewrite.hdlrtst", hdlrHeaderBytes(1) + std::string(20, '\x44'));
    CmRef<AudioFile> file = makeFile("rewrite.hdlrtst");
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    TaggedValue frames;
    frames.setInt(10);
    file->getAttributeSet().setAttribute(kAttrMediaFrameCount, frames, 2);
    EXPECT_TRUE(handler->writeHeader());
    EXPECT_EQ(hdlrReadFile(folder / "rewrite.hdlrtst"), hdlrHeaderBytes(10) + std::string(20, '\x44'));
}

TEST_F(AudioFileHandlerTest, CopyAttributesTakesMetadataIntoTheFile) {
    CmRef<AudioFile> file = makeFile("copy.hdlrtst", true);
    HdlrTestHandler* handler = handlerOf(*file);
    ASSERT_NE(handler, nullptr);
    KrMedia::PAttributes source;
    TaggedValue author;
    author.setText("Someone");
    source.setAttribute(kAttrMediaAuthor, author, 0);
    TaggedValue rate;
    rate.setFloat(22050.0);
    source.setAttribute(kAttrAudioSampleRate, rate, 2);
    TaggedValue muid;
    muid.setText("id");
    source.setAttribute(kAttrAudioMUID, muid, 2);

    handler->copyAttributes(&source);
    handler->copyAttributes(nullptr);  // nothing to take
    EXPECT_STREQ(file->getStringAttribute(kAttrMediaAuthor), "Someone");
    double value = 0;
    EXPECT_TRUE(file->getFloatAttribute(kAttrAudioSampleRate, value));
    EXPECT_DOUBLE_EQ(value, 22050.0);
    EXPECT_EQ(file->getStringAttribute(kAttrAudioMUID), nullptr);
}

TEST_F(AudioFileHandlerTest, RecreatingAFileDropsBlocksAnotherObjectCached) {
    const std::string oldData("\x01\x01\x02\x02\x03\x03\x04\x04", 8);
    hdlrWriteFile(folder / "shared.hdlrtst", hdlrHeaderBytes(4) + oldData);
    CmRef<AudioFile> reader = makeFile("shared.hdlrtst");
    HdlrTestHandler* readHandler = handlerOf(*reader);
    ASSERT_NE(readHandler, nullptr);
    ASSERT_TRUE(readHandler->readHeader());

    auto readAll = [&] {
        std::string frames(8, '\0');
        AudioAccessStream* access =
            readHandler->openAccess(kAudioAccessForReading | kAudioAccessCached);
        EXPECT_NE(dynamic_cast<AudioBlockAccessStream*>(access), nullptr);
        if (!access) return std::string();
        access->seek(0);
        EXPECT_EQ(access->read(4, frames.data()), 4);
        access->close();
        access->release();
        return frames;
    };
    ASSERT_EQ(readAll(), oldData);

    // Another object makes the file anew with other samples.
    CmRef<AudioFile> writer = makeFile("shared.hdlrtst", true);
    HdlrTestHandler* writeHandler = handlerOf(*writer);
    ASSERT_NE(writeHandler, nullptr);
    FStream* stream = writeHandler->createStream(kAudioAccessForReadWrite);
    ASSERT_NE(stream, nullptr);
    const std::string newData("\x70\x71\x72\x73\x74\x75\x76\x77", 8);
    stream->seek(kHdlrHeaderSize, FStream::kSeekSet);
    ASSERT_EQ(stream->writeRaw(newData.data(), 8), 8);
    EXPECT_TRUE(AudioFileHandler::closeStream(stream));

    EXPECT_EQ(readAll(), newData);
}

}  // namespace
