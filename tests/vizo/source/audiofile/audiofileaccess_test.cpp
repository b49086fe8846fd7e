#include "vizo/source/audiofile/audiofileaccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/diskpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofilehandler.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

// Files of these tests: `afaDataOffset` header bytes of 0xEE, then 4-byte frames each
// holding its own frame number (32-bit little-endian), so every copied byte can be checked.
int64 afaDataOffset = 0;

class AfaTestHandler : public AudioFileHandler {
public:
    explicit AfaTestHandler(AudioFile& file) : AudioFileHandler(file), offset(afaDataOffset) {}

    bool parseHeader(FStream&) override { return true; }
    bool canWrite() override { return true; }
    bool writeNewHeader(FStream&) override { return true; }
    bool updateHeader(FStream& stream) override {
        ++updates;
        updatePosition = stream.tell();
        return true;
    }
    int64 getDataOffset() override { return offset; }

    int updates = 0;
    int64 updatePosition = -1;

private:
    int64 offset;
};

AudioFileHandler* afaCreateHandler(AudioFile& file) { return new AfaTestHandler(file); }

// Registered once, at the end of the program-wide list, for an extension only these tests use.
void afaRegisterHandler() {
    static FFileType type("Access test", "AFAC", "afacache");
    static const bool registered =
        (registerAudioFileHandler(&type, afaCreateHandler, nullptr, 7), true);
    (void)registered;
}

std::vector<std::uint8_t> afaFrameBytes(int64 firstFrame, int64 frames) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    for (int64 i = 0; i < frames; ++i) {
        const auto value = static_cast<uint32>(firstFrame + i);
        std::memcpy(bytes.data() + i * 4, &value, 4);
    }
    return bytes;
}

void afaWriteFile(const std::string& disk, int64 headerBytes, int64 frames) {
    std::ofstream out(disk, std::ios::binary | std::ios::trunc);
    const std::string header(static_cast<std::size_t>(headerBytes), '\xEE');
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    const std::vector<std::uint8_t> body = afaFrameBytes(0, frames);
    out.write(reinterpret_cast<const char*>(body.data()),
              static_cast<std::streamsize>(body.size()));
}

std::string afaReadFile(const std::string& disk) {
    std::ifstream in(disk, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Index of the first 4-byte frame that does not hold firstFrame + i; -1 when all do.
int64 afaFirstWrongFrame(const std::uint8_t* bytes, int64 firstFrame, int64 frames) {
    for (int64 i = 0; i < frames; ++i) {
        uint32 value = 0;
        std::memcpy(&value, bytes + i * 4, 4);
        if (value != static_cast<uint32>(firstFrame + i)) return i;
    }
    return -1;
}

class AudioFileAccessTest : public testing::Test {
protected:
    void SetUp() override {
        afaRegisterHandler();
        afaDataOffset = 0;
    }

    CmRef<FNPath> pathOf(const std::string& name) {
        std::string text;
        EXPECT_TRUE(Platform::fromDiskPath(folder / name, text));
        return CmRef<FNPath>(new FNPath(text.c_str(), kPathFile));
    }

    // A file of `frames` 4-byte frames on disk and its object, which claims `claimed`
    // frames (the frames on disk when negative).
    CmRef<AudioFile> makeFile(const std::string& name, int64 frames, int64 claimed = -1) {
        afaWriteFile(folder / name, afaDataOffset, frames);
        CmRef<FNPath> path = pathOf(name);
        CmRef<AudioFile> file(new AudioFile(path.get(), true));
        file->setChannels(2);
        file->setSampleSize(16);
        file->setFrameCount(claimed < 0 ? frames : claimed);
        return file;
    }

    static FStream* openBytes(AudioFile& file,
                              uint32 mode = FFileSystem::kRead | FFileSystem::kShareRead) {
        return FNFileSystem::program().openFile(file.getPath(), mode);
    }

    static std::unique_ptr<AudioBlockAccessStream, void (*)(AudioBlockAccessStream*)> blockStream(
        AudioFile& file) {
        return {new AudioBlockAccessStream(&file, openBytes(file)), [](AudioBlockAccessStream* s) {
                    s->close();
                    s->release();
                }};
    }

    // Makes the file's set anew until it has the largest block size (sets made in turn
    // step through five sizes), and leaves it unused in the cache.
    static void giveFullBlockSize(AudioFile& file) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            AudioBlockBuffers* set = acquireBlockSet(&file);
            ASSERT_NE(set, nullptr);
            const uint32 size = set->getBlockSize();
            releaseBlockSet(set);
            if (size == AudioBlockBuffer::kBlockRoom) return;
            dropBlockSet(&file);
        }
        FAIL() << "no set with the largest block size in five";
    }

    TestSupport::TempFolder folder{"afa"};
};

}  // namespace

TEST_F(AudioFileAccessTest, ReadFromLastFrameOfBlockCrossesIntoNextBlock) {
    CmRef<AudioFile> file = makeFile("cross.afacache", 100000);
    giveFullBlockSize(*file);
    auto stream = blockStream(*file);
    ASSERT_EQ(stream->getBlockSet()->getBlockSize(), 327680U);

    EXPECT_EQ(stream->seek(81919), 81919);
    std::vector<std::uint8_t> buffer(16);
    EXPECT_EQ(stream->read(4, buffer.data()), 4);
    EXPECT_EQ(afaFirstWrongFrame(buffer.data(), 81919, 4), -1);
    // The first frame's 4 bytes end block 0 exactly; the other three come from block 1.
    EXPECT_TRUE(stream->getBlockSet()->holdsBlock(0));
    EXPECT_TRUE(stream->getBlockSet()->holdsBlock(1));
    EXPECT_EQ(stream->getBlockSet()->countBlocks(), 2);
    EXPECT_EQ(stream->tell(), 81923);
    dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, BlockSizeStepsDownOverFiveSetsThenStartsAgain) {
    std::vector<CmRef<AudioFile>> files;
    std::vector<uint32> sizes;
    for (int i = 0; i < 6; ++i) {
        files.emplace_back(new AudioFile(nullptr, true));
        AudioBlockBuffers* set = acquireBlockSet(files.back().get());
        ASSERT_NE(set, nullptr);
        sizes.push_back(set->getBlockSize());
        releaseBlockSet(set);
    }
    const std::set<uint32> firstFive(sizes.begin(), sizes.begin() + 5);
    EXPECT_EQ(firstFive, (std::set<uint32>{286720, 296960, 307200, 317440, 327680}));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const uint32 expected = sizes[i] == 286720 ? 327680 : sizes[i] - 10240;
        EXPECT_EQ(sizes[i + 1], expected);
    }
    EXPECT_EQ(sizes[5], sizes[0]);
    for (auto& file : files)
        dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, FifthBlockReplacesTheFirstFilledEvenWhenReadLast) {
    CmRef<AudioFile> file = makeFile("evict.afacache", 6 * 81920);
    giveFullBlockSize(*file);
    auto stream = blockStream(*file);
    AudioBlockBuffers* set = stream->getBlockSet();
    std::vector<std::uint8_t> buffer(4 * 8);
    // Blocks 0..3 filled in this order, then block 0 read again (a hit).
    for (int64 block : {0, 1, 2, 3, 0}) {
        stream->seek(block * 81920 + 5);
        ASSERT_EQ(stream->read(8, buffer.data()), 8);
        EXPECT_EQ(afaFirstWrongFrame(buffer.data(), block * 81920 + 5, 8), -1);
    }
    ASSERT_EQ(set->countBlocks(), 4);
    stream->seek(4 * 81920 + 100);
    ASSERT_EQ(stream->read(8, buffer.data()), 8);
    EXPECT_EQ(afaFirstWrongFrame(buffer.data(), 4 * 81920 + 100, 8), -1);
    EXPECT_EQ(set->countBlocks(), 4);
    EXPECT_FALSE(set->holdsBlock(0));
    for (int64 block : {1, 2, 3, 4})
        EXPECT_TRUE(set->holdsBlock(block)) << block;
    dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, FileShorterThanItsHeaderSaysGivesTheFramesCopied) {
    struct Row {
        const char* label;
        int64 framesOnDisk, claimed, start;
        int32 asked, expected;
    };
    // 81920 frames fill a 327680-byte block exactly: the next block has no byte at all.
    const Row rows[] = {
        {"ends inside a block", 1000, 5000, 500, 2000, 500},
        {"ends on a block boundary", 81920, 100000, 81900, 100, 20},
        {"starts at the end", 1000, 5000, 1000, 10, 0},
        // Not a byte of the block could be read, so nothing was copied: an error.
        {"starts on a missing block", 81920, 100000, 81920, 10, kAudioAccessFailed},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<AudioFile> file =
            makeFile("short" + std::to_string(n++) + ".afacache", row.framesOnDisk, row.claimed);
        giveFullBlockSize(*file);
        auto stream = blockStream(*file);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(row.asked) * 4);
        stream->seek(row.start);
        EXPECT_EQ(stream->read(row.asked, buffer.data()), row.expected);
        EXPECT_EQ(afaFirstWrongFrame(buffer.data(), row.start, row.expected), -1);
        // A block that could not be filled is not found by its index later.
        EXPECT_FALSE(stream->getBlockSet()->holdsBlock(1));
        dropBlockSet(file.get());
    }
}

TEST_F(AudioFileAccessTest, BlockMemoryShortageReusesABlockOrFails) {
    CmRef<AudioFile> file = makeFile("memory.afacache", 3 * 81920);
    giveFullBlockSize(*file);
    auto stream = blockStream(*file);
    AudioBlockBuffers* set = stream->getBlockSet();
    std::vector<std::uint8_t> buffer(32);

    getAudioBlockPool().trim(0);
    AudioBuffer::failNextAllocations(1);
    EXPECT_EQ(stream->read(8, buffer.data()), kAudioAccessFailed);  // no block to fall back on
    EXPECT_EQ(set->countBlocks(), 0);
    stream->seek(0);
    ASSERT_EQ(stream->read(8, buffer.data()), 8);

    getAudioBlockPool().trim(0);
    AudioBuffer::failNextAllocations(1);
    stream->seek(81920);
    ASSERT_EQ(stream->read(8, buffer.data()), 8);  // block 0's memory now holds block 1
    EXPECT_EQ(afaFirstWrongFrame(buffer.data(), 81920, 8), -1);
    EXPECT_EQ(set->countBlocks(), 1);
    EXPECT_TRUE(set->holdsBlock(1));
    EXPECT_FALSE(set->holdsBlock(0));
    AudioBuffer::failNextAllocations(0);
    stream.reset();
    dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, BlockReadStopsAtTheClaimedFrameCount) {
    afaDataOffset = 44;
    CmRef<AudioFile> file = makeFile("claimed.afacache", 1000, 600);
    auto stream = blockStream(*file);
    std::vector<std::uint8_t> buffer(400 * 4);
    EXPECT_EQ(stream->seek(300), 300);
    EXPECT_EQ(stream->getBytePosition(), 44 + 300 * 4);
    EXPECT_EQ(stream->read(400, buffer.data()), 300);
    EXPECT_EQ(afaFirstWrongFrame(buffer.data(), 300, 300), -1);
    EXPECT_EQ(stream->tell(), 600);
    EXPECT_EQ(stream->read(1, buffer.data()), 0);
    dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, BlockStreamRefusesWritesAndBadRequests) {
    CmRef<AudioFile> file = makeFile("refuse.afacache", 100);
    auto stream = blockStream(*file);
    std::vector<std::uint8_t> buffer(64);
    EXPECT_EQ(stream->write(4, buffer.data()), kAudioAccessFailed);
    EXPECT_EQ(stream->read(0, buffer.data()), kAudioAccessFailed);
    EXPECT_EQ(stream->read(-3, buffer.data()), kAudioAccessFailed);
    EXPECT_EQ(stream->read(4, nullptr), kAudioAccessFailed);
    // A position before the file and one that does not fit 64 bits.
    EXPECT_EQ(stream->seek(-5), -5);
    EXPECT_EQ(stream->read(4, buffer.data()), kAudioAccessFailed);
    EXPECT_EQ(stream->seek(INT64_MAX / 2), INT64_MAX / 2);
    EXPECT_EQ(stream->read(4, buffer.data()), kAudioAccessFailed);
    // Without a frame size nothing is read and no position is told.
    file->removeAttribute(kAttrAudioFrameSize);
    stream->seek(0);
    EXPECT_EQ(stream->read(4, buffer.data()), kAudioAccessFailed);
    EXPECT_EQ(stream->tell(), kAudioAccessFailed);
    dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, PositionAtTheTopOfTheRangeReadsNothing) {
    // One byte per frame, so a frame position may reach the largest byte position.
    CmRef<AudioFile> file = makeFile("top.afacache", 100);
    file->setChannels(1);
    file->setSampleSize(8);
    ASSERT_EQ(file->getFrameSize(), 1);
    auto stream = blockStream(*file);
    std::vector<std::uint8_t> buffer(16);
    EXPECT_EQ(stream->seek(INT64_MAX - 2), INT64_MAX - 2);
    EXPECT_EQ(stream->read(10, buffer.data()), 0);  // past the 100 frames claimed
    // A frame count as large as the range: the frames left are asked of the disk.
    file->setFrameCount(INT64_MAX);
    EXPECT_EQ(stream->read(10, buffer.data()), kAudioAccessFailed);
    dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, PlainStreamMovesFramesAfterTheDataOffset) {
    afaDataOffset = 44;
    CmRef<AudioFile> file = makeFile("plain.afacache", 0);
    FStream* bytes = openBytes(*file, FFileSystem::kRead | FFileSystem::kWrite);
    ASSERT_NE(bytes, nullptr);
    auto* stream = new AudioFileAccessStream(file.get(), bytes);
    auto* handler = static_cast<AfaTestHandler*>(file->getHandler());
    ASSERT_NE(handler, nullptr);

    const std::vector<std::uint8_t> frames = afaFrameBytes(0, 10);
    EXPECT_EQ(stream->seek(0), 0);
    EXPECT_EQ(stream->write(10, frames.data()), 10);
    EXPECT_NE(stream->getAccessFlags() & AudioFileAccessStream::kWritten, 0);
    int64 count = 0;
    EXPECT_TRUE(file->getIntAttribute(kAttrMediaFrameCount, count));
    EXPECT_EQ(count, 10);
    EXPECT_EQ(stream->tell(), 10);
    // Writing inside the known frames does not lower the count.
    EXPECT_EQ(stream->seek(2), 2);
    EXPECT_EQ(stream->write(1, frames.data() + 8), 1);
    EXPECT_TRUE(file->getIntAttribute(kAttrMediaFrameCount, count));
    EXPECT_EQ(count, 10);

    std::vector<std::uint8_t> buffer(40);
    EXPECT_EQ(stream->seek(8), 8);
    EXPECT_EQ(stream->read(5, buffer.data()), 2);  // shortened at the frame count
    EXPECT_EQ(afaFirstWrongFrame(buffer.data(), 8, 2), -1);
    EXPECT_EQ(stream->read(5, buffer.data()), 0);

    EXPECT_TRUE(stream->close());
    EXPECT_EQ(handler->updates, 1);  // the written stream's header is rewritten on close
    EXPECT_EQ(stream->getByteStream(), nullptr);
    EXPECT_TRUE(stream->close());
    EXPECT_EQ(handler->updates, 1);
    stream->release();

    const std::string disk = afaReadFile(folder / "plain.afacache");
    ASSERT_EQ(disk.size(), 44U + 40U);
    EXPECT_EQ(afaFirstWrongFrame(reinterpret_cast<const std::uint8_t*>(disk.data()) + 44, 0, 10),
              -1);
}

TEST_F(AudioFileAccessTest, PlainStreamFailsWithoutWhatItNeeds) {
    CmRef<AudioFile> file = makeFile("needs.afacache", 10);
    std::vector<std::uint8_t> buffer(40);
    struct Row {
        const char* label;
        bool withBytes;
        bool withFrameSize;
        int32 frames;
        void* target;
    };
    const Row rows[] = {
        {"no byte stream", false, true, 4, buffer.data()},
        {"no frame size", true, false, 4, buffer.data()},
        {"zero frames", true, true, 0, buffer.data()},
        {"negative frames", true, true, -1, buffer.data()},
        {"no buffer", true, true, 4, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.withFrameSize)
            file->fitFrameSize();
        else
            file->removeAttribute(kAttrAudioFrameSize);
        auto* stream =
            new AudioFileAccessStream(file.get(), row.withBytes ? openBytes(*file) : nullptr);
        EXPECT_EQ(stream->read(row.frames, row.target), kAudioAccessFailed);
        EXPECT_EQ(stream->write(row.frames, row.target), kAudioAccessFailed);
        if (!row.withBytes || !row.withFrameSize) {
            EXPECT_EQ(stream->tell(), kAudioAccessFailed);
        }
        if (!row.withBytes) {
            EXPECT_EQ(stream->seek(1), kAudioAccessFailed);
        }
        EXPECT_EQ(stream->getAccessFlags() & AudioFileAccessStream::kWritten, 0);
        stream->close();
        stream->release();
    }
}

TEST_F(AudioFileAccessTest, NextReaderOfTheFileFindsTheBlocksOfTheLast) {
    CmRef<AudioFile> file = makeFile("share.afacache", 2000);
    std::vector<std::uint8_t> buffer(40);
    AudioBlockBuffers* first = nullptr;
    {
        auto stream = blockStream(*file);
        first = stream->getBlockSet();
        ASSERT_EQ(stream->read(10, buffer.data()), 10);
        EXPECT_EQ(first->getUses(), 1U);
    }
    ASSERT_TRUE(hasBlockSet(file.get()));
    auto again = blockStream(*file);
    EXPECT_EQ(again->getBlockSet(), first);
    EXPECT_TRUE(first->holdsBlock(0));
    EXPECT_EQ(first->getUses(), 1U);
    again.reset();
    dropBlockSet(file.get());
    EXPECT_FALSE(hasBlockSet(file.get()));
}

TEST_F(AudioFileAccessTest, WritingThePathThroughAnotherObjectDropsItsBlocks) {
    CmRef<AudioFile> reader = makeFile("shared.afacache", 1000);
    std::vector<std::uint8_t> buffer(40);
    {
        auto stream = blockStream(*reader);
        ASSERT_EQ(stream->read(10, buffer.data()), 10);
    }
    ASSERT_TRUE(hasBlockSet(reader.get()));

    // A second object of the same path writes frames 0..9 as 500..509.
    CmRef<AudioFile> writer(new AudioFile(reader->getPath(), true));
    writer->setChannels(2);
    writer->setFrameCount(1000);
    auto* writing = new AudioFileAccessStream(
        writer.get(), openBytes(*writer, FFileSystem::kRead | FFileSystem::kWrite));
    EXPECT_FALSE(hasBlockSet(reader.get()));  // dropped when opened for writing
    // A reader that comes back while the other object writes ...
    auto during = blockStream(*reader);
    ASSERT_EQ(during->read(1, buffer.data()), 1);
    const std::vector<std::uint8_t> newFrames = afaFrameBytes(500, 10);
    writing->seek(0);
    ASSERT_EQ(writing->write(10, newFrames.data()), 10);
    writing->close();
    writing->release();
    // ... does not keep the bytes it saw before the write ended.
    during->seek(0);
    ASSERT_EQ(during->read(10, buffer.data()), 10);
    EXPECT_EQ(afaFirstWrongFrame(buffer.data(), 500, 10), -1);
    during.reset();

    auto after = blockStream(*reader);
    ASSERT_EQ(after->read(10, buffer.data()), 10);
    EXPECT_EQ(afaFirstWrongFrame(buffer.data(), 500, 10), -1);
    after.reset();
    dropBlockSet(reader.get());
}

TEST_F(AudioFileAccessTest, FileObjectGivenAnotherPathGetsANewSet) {
    CmRef<AudioFile> file = makeFile("one.afacache", 100);
    afaWriteFile(folder / "two.afacache", 0, 0);
    {
        auto stream = blockStream(*file);
        std::vector<std::uint8_t> buffer(4);
        ASSERT_EQ(stream->read(1, buffer.data()), 1);
    }
    CmRef<FNPath> other = pathOf("two.afacache");
    // Frames 0.. of the first file, as the second file's bytes are written now.
    {
        std::ofstream out(folder / "two.afacache", std::ios::binary);
        const std::vector<std::uint8_t> body = afaFrameBytes(7000, 100);
        out.write(reinterpret_cast<const char*>(body.data()),
                  static_cast<std::streamsize>(body.size()));
    }
    file->setPath(other.get());
    file->setChannels(2);
    file->setFrameCount(100);
    auto stream = blockStream(*file);
    std::vector<std::uint8_t> buffer(40);
    ASSERT_EQ(stream->read(10, buffer.data()), 10);
    EXPECT_EQ(afaFirstWrongFrame(buffer.data(), 7000, 10), -1);
    stream.reset();
    dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, TrimRemovesTheLeastRecentlyAcquiredUnusedSets) {
    setChannelCountAndTrim(2);  // keeps 2 × 2 + 4 = 8 sets; older ones sit in front of ours
    std::vector<CmRef<AudioFile>> files;
    std::vector<AudioBlockBuffers*> sets;
    for (int i = 0; i < 9; ++i) {
        files.emplace_back(new AudioFile(nullptr, true));
        sets.push_back(acquireBlockSet(files.back().get()));
    }
    // Sets in use are never trimmed; the last use given up trims.
    for (AudioBlockBuffers* set : sets)
        releaseBlockSet(set);
    EXPECT_EQ(countBlockSets(), 8);
    EXPECT_FALSE(hasBlockSet(files[0].get()));
    for (int i = 1; i < 9; ++i)
        EXPECT_TRUE(hasBlockSet(files[i].get())) << i;

    AudioBlockBuffers* held = acquireBlockSet(files[1].get());
    setChannelCountAndTrim(0);
    EXPECT_EQ(getBlockCacheChannelCount(), 0);
    EXPECT_EQ(countBlockSets(), 4);
    EXPECT_TRUE(hasBlockSet(files[1].get()));  // in use, and the most recently acquired
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(hasBlockSet(files[i].get())) << i;
    releaseBlockSet(held);
    for (auto& file : files)
        dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, PoolGrowsToFourBlocksPerChannelAndShrinksOnTrim) {
    setChannelCountAndTrim(0);
    AudioBufferPool& pool = getAudioBlockPool();
    ASSERT_LE(pool.getPooledCount(), 4);
    ASSERT_EQ(countBlockSets(), 0) << "sets of other tests left in the cache";
    setChannelCountAndGrow(2);
    EXPECT_EQ(pool.getPooledCount(), 12);
    EXPECT_EQ(pool.getPooledSize(11), AudioBlockBuffer::kBlockRoom);

    // Blocks held by a set count towards the total.
    CmRef<AudioFile> file = makeFile("pool.afacache", 100);
    {
        auto stream = blockStream(*file);
        std::vector<std::uint8_t> buffer(4);
        ASSERT_EQ(stream->read(1, buffer.data()), 1);
    }
    EXPECT_EQ(pool.getPooledCount(), 11);
    setChannelCountAndGrow(3);
    EXPECT_EQ(pool.getPooledCount(), 15);
    setChannelCountAndTrim(1);
    EXPECT_EQ(pool.getPooledCount(), 8);
    dropBlockSet(file.get());  // its block goes back to the pool
    EXPECT_EQ(pool.getPooledCount(), 9);
    setChannelCountAndTrim(0);
    EXPECT_EQ(pool.getPooledCount(), 4);
}

TEST_F(AudioFileAccessTest, EightThreadsReadingOneFileGetIdenticalBytes) {
    constexpr int64 kFrames = 600000;  // 2.4 MB: more than four blocks, so blocks are replaced
    CmRef<AudioFile> file = makeFile("threads.afacache", kFrames);
    std::atomic<int> wrongReads{0};
    std::atomic<int> failedReads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            auto* stream = new AudioBlockAccessStream(file.get(), openBytes(*file));
            std::mt19937 random(static_cast<unsigned>(t) * 7919U + 1U);
            std::uniform_int_distribution<int64> place(0, kFrames - 512);
            std::vector<std::uint8_t> buffer(512 * 4);
            for (int i = 0; i < 3000; ++i) {
                const int64 start = place(random);
                stream->seek(start);
                if (stream->read(512, buffer.data()) != 512) {
                    ++failedReads;
                    continue;
                }
                if (afaFirstWrongFrame(buffer.data(), start, 512) != -1) ++wrongReads;
            }
            stream->close();
            stream->release();
        });
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(failedReads.load(), 0);
    EXPECT_EQ(wrongReads.load(), 0);
    dropBlockSet(file.get());
}

TEST_F(AudioFileAccessTest, CachedOpenOfTheFileGoesThroughTheBlockCache) {
    CmRef<AudioFile> file = makeFile("open.afacache", 300);
    AudioAccessStream* opened = file->openAccess(kAudioAccessForReading | kAudioAccessCached);
    ASSERT_NE(opened, nullptr);
    auto* cached = dynamic_cast<AudioBlockAccessStream*>(opened);
    ASSERT_NE(cached, nullptr);
    std::vector<std::uint8_t> buffer(40);
    cached->seek(290);
    EXPECT_EQ(cached->read(10, buffer.data()), 10);
    EXPECT_EQ(afaFirstWrongFrame(buffer.data(), 290, 10), -1);
    EXPECT_TRUE(hasBlockSet(file.get()));
    opened->close();
    opened->release();
    const AudioFile* gone = file.get();
    file.reset();  // the destroyed file takes its set out of the cache
    EXPECT_FALSE(hasBlockSet(const_cast<AudioFile*>(gone)));
}
