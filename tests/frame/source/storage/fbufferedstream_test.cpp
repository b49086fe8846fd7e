#include "frame/source/storage/fbufferedstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/fbufferpool.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fmemorystream.h"
#include "platform/files/file.h"
#include "tests/support/tempfolder.h"

using namespace Krelthorn;

namespace {

class BufferedTempFolder : public TestSupport::TempFolder {
public:
    BufferedTempFolder() : TestSupport::TempFolder("fbufferedstream") {}
    std::string file(const char* name) const { return *this / name; }
    bool ok() const { return !path().empty(); }
};

CmRef<FFileStream> bufferedOpenFile(const std::string& diskPath, Platform::FileDisposition how) {
    Platform::File file;
    if (!file.open(diskPath, Platform::kFileAccessReadWrite, how)) return CmRef<FFileStream>();
    return CmRef<FFileStream>(
        new FFileStream(nullptr, FFileSystem::kRead | FFileSystem::kWrite, std::move(file)));
}

std::vector<uint8> bufferedReadDisk(const std::string& diskPath) {
    std::string data;
    if (!Platform::readWholeFile(diskPath, data)) return {};
    return std::vector<uint8>(data.begin(), data.end());
}

class BufferedCancelHook : public UProgressHook {
public:
    bool isCanceled() override { return cancelled; }
    bool cancelled = false;
};

// Random reads, writes and seeks through the buffered stream, checked against a plain
// byte vector; then the file on disk must equal the model, and must end where it does.
void bufferedRunModel(uint32 blockSize, uint32 seed, int operations) {
    BufferedTempFolder temp;
    ASSERT_TRUE(temp.ok());
    const std::string name = temp.file("model.bin");
    std::vector<uint8> model;
    std::mt19937 random(seed);
    auto below = [&](uint32 n) { return static_cast<uint32>(random() % n); };
    {
        // Start from existing data so that blocks are loaded, not only made.
        auto file = bufferedOpenFile(name, Platform::FileDisposition::createAlways);
        ASSERT_TRUE(file);
        model.resize(blockSize * 2 + 5);
        for (auto& byte : model)
            byte = static_cast<uint8>(random());
        ASSERT_EQ(file->writeRaw(model.data(), static_cast<int64>(model.size())),
                  static_cast<int64>(model.size()));
        file->rewind();
        CmRef<FBufferedStream> stream(new FBufferedStream(file.get(), blockSize, true));
        int64 position = 0;
        std::vector<uint8> scratch;
        for (int step = 0; step < operations; ++step) {
            const uint32 what = below(10);
            if (what < 3) {
                // Mostly a step back into what was just written, else anywhere.
                const int64 target = what == 2
                                         ? std::max<int64>(0, position - below(blockSize + 1))
                                         : below(static_cast<uint32>(model.size()) + blockSize + 1);
                ASSERT_EQ(stream->seek(target, IBStream::kSeekSet), target);
                position = target;
            } else if (what < 6) {
                const uint32 count = 1 + below(blockSize * 3);
                scratch.resize(count);
                for (auto& byte : scratch)
                    byte = static_cast<uint8>(random());
                // Now and then a whole aligned block, which goes to the file directly.
                if (what == 5 && blockSize > 1) {
                    position -= position % blockSize;
                    stream->seek(position, IBStream::kSeekSet);
                    scratch.resize(blockSize);
                }
                ASSERT_EQ(stream->writeRaw(scratch.data(), static_cast<int64>(scratch.size())),
                          static_cast<int64>(scratch.size()))
                    << "step " << step;
                if (model.size() < position + scratch.size()) {
                    model.resize(position + scratch.size(), 0);
                }
                std::copy(scratch.begin(), scratch.end(), model.begin() + position);
                position += static_cast<int64>(scratch.size());
            } else {
                const uint32 count = 1 + below(blockSize * 3);
                scratch.assign(count, 0xEE);
                const int64 expected = std::max<int64>(
                    0, std::min<int64>(count, static_cast<int64>(model.size()) - position));
                ASSERT_EQ(stream->readRaw(scratch.data(), count), expected) << "step " << step;
                ASSERT_TRUE(std::equal(scratch.begin(), scratch.begin() + expected,
                                       model.begin() + position))
                    << "step " << step;
                position += expected;
            }
            ASSERT_EQ(stream->tell(), position) << "step " << step;
            ASSERT_EQ(stream->getLogicalSize(), static_cast<int64>(model.size()));
        }
        EXPECT_FALSE(file->hasError());
    }
    EXPECT_EQ(std::filesystem::file_size(name), model.size());
    EXPECT_EQ(bufferedReadDisk(name), model);
}

TEST(FBufferedStream, RandomReadsAndWritesAgreeWithModel) {
    const struct {
        uint32 blockSize;
        uint32 seed;
    } cases[] = {{1, 11}, {7, 12}, {64, 13}, {4096, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blockSize);
        bufferedRunModel(c.blockSize, c.seed, 3000);
    }
}

TEST(FBufferedStream, ShortWriteFillsOneBlockAndDestructionCutsToWrittenLength) {
    BufferedTempFolder temp;
    const std::string name = temp.file("ten.bin");
    auto file = bufferedOpenFile(name, Platform::FileDisposition::createAlways);
    ASSERT_TRUE(file);
    {
        CmRef<FBufferedStream> stream(new FBufferedStream(file.get(), 4096, true));
        ASSERT_EQ(stream->writeRaw("0123456789", 10), 10);
        EXPECT_EQ(file->getSize(), 0);  // still in the block
        stream->flush();
        EXPECT_EQ(file->getSize(), 4096);  // the whole block went out
    }
    EXPECT_EQ(file->getSize(), 10);
    EXPECT_EQ(bufferedReadDisk(name),
              std::vector<uint8>({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST(FBufferedStream, AlignedWholeBlockWriteBypassesTheBuffer) {
    BufferedTempFolder temp;
    auto file = bufferedOpenFile(temp.file("aligned.bin"), Platform::FileDisposition::createAlways);
    ASSERT_TRUE(file);
    CmRef<FBufferedStream> stream(new FBufferedStream(file.get(), 16, true));
    const std::string block(16, 'b');
    ASSERT_EQ(stream->writeRaw(block.data(), 16), 16);
    EXPECT_EQ(file->getSize(), 16);  // on disk without flush
    EXPECT_EQ(stream->tell(), 16);
    ASSERT_EQ(stream->writeRaw("xyz", 3), 3);
    EXPECT_EQ(file->getSize(), 16);  // a partial block waits in the buffer
}

TEST(FBufferedStream, WriteRunningPastLoadedDataReadsBackBeforeFlush) {
    FMemoryStream* memory = new FMemoryStream;
    CmRef<FMemoryStream> inner(memory);
    ASSERT_EQ(inner->writeRaw("0123456789", 10), 10);
    inner->rewind();
    CmRef<FBufferedStream> stream(new FBufferedStream(inner.get(), 64, true));
    stream->seek(5, IBStream::kSeekSet);
    ASSERT_EQ(stream->writeRaw("abcdefghij", 10), 10);
    stream->seek(5, IBStream::kSeekSet);
    char buffer[16] = {};
    EXPECT_EQ(stream->readRaw(buffer, 16), 10);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
}

TEST(FBufferedStream, RefusesWritesUnlessWritable) {
    CmRef<FMemoryStream> inner(new FMemoryStream);
    ASSERT_EQ(inner->writeRaw("data", 4), 4);
    inner->rewind();
    CmRef<FBufferedStream> stream(new FBufferedStream(inner.get(), 8, false));
    EXPECT_EQ(stream->writeRaw("x", 1), -1);
    char buffer[8] = {};
    EXPECT_EQ(stream->readRaw(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "data");
}

TEST(FBufferedStream, SeeksPastTheInt64RangeAreClamped) {
    CmRef<FMemoryStream> inner(new FMemoryStream);
    ASSERT_EQ(inner->writeRaw("data", 4), 4);
    inner->rewind();
    CmRef<FBufferedStream> stream(new FBufferedStream(inner.get(), 8, false));
    char buffer[8] = {};
    EXPECT_EQ(stream->seek(INT64_MIN, IBStream::kSeekEnd), 0);
    EXPECT_EQ(stream->seek(INT64_MAX, IBStream::kSeekCur), INT64_MAX);
    EXPECT_EQ(stream->seek(INT64_MAX, IBStream::kSeekCur), INT64_MAX);
    EXPECT_EQ(stream->readRaw(buffer, 8), 0);
    EXPECT_EQ(stream->seek(INT64_MIN, IBStream::kSeekCur), 0);
    EXPECT_EQ(stream->readRaw(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "data");
}

TEST(FBufferedStream, WriteThatWouldPassTheInt64RangeIsRefused) {
    CmRef<FMemoryStream> inner(new FMemoryStream);
    CmRef<FBufferedStream> stream(new FBufferedStream(inner.get(), 8, true));
    ASSERT_EQ(stream->seek(INT64_MAX - 1, IBStream::kSeekSet), INT64_MAX - 1);
    EXPECT_EQ(stream->writeRaw("ab", 2), -1);
    EXPECT_EQ(stream->tell(), INT64_MAX - 1);
}

TEST(FBufferedStream, CancelledHookTurnsTransfersIntoMinusOne) {
    CmRef<FMemoryStream> inner(new FMemoryStream);
    CmRef<FBufferedStream> stream(new FBufferedStream(inner.get(), 8, true));
    BufferedCancelHook hook;
    stream->setProgressHook(&hook);
    EXPECT_EQ(stream->writeRaw("ab", 2), 2);
    hook.cancelled = true;
    char byte;
    EXPECT_EQ(stream->writeRaw("c", 1), -1);
    EXPECT_EQ(stream->readRaw(&byte, 1), -1);
    EXPECT_EQ(stream->tell(), 2);
}

TEST(FBufferedStream, MadeByNameHasNoSourceAndIsSafe) {
    CmRef<CmObject> object(FBufferedStream::classRecord.create());
    ASSERT_TRUE(object);
    for (const char* name : {"FBufferedStream", "FStream", "CmObject"}) {
        EXPECT_TRUE(object->isA(name)) << name;
    }
    auto* stream = static_cast<FBufferedStream*>(object.get());
    EXPECT_EQ(stream->getInnerStream(), nullptr);
    EXPECT_EQ(stream->tell(), 0);
    char byte = 0;
    EXPECT_EQ(stream->readRaw(&byte, 1), 0);
    EXPECT_EQ(stream->writeRaw(&byte, 1), -1);
    EXPECT_FALSE(stream->isValid());
}

TEST(FBufferedStream, CloneSharesTheSourceAndBothRelease) {
    CmRef<FMemoryStream> inner(new FMemoryStream);
    ASSERT_EQ(inner->writeRaw("abcdef", 6), 6);
    inner->rewind();
    {
        CmRef<FBufferedStream> stream(new FBufferedStream(inner.get(), 4, false));
        EXPECT_EQ(inner->getRefCount(), 2);
        char buffer[2];
        ASSERT_EQ(stream->readRaw(buffer, 2), 2);
        CmRef<FBufferedStream> copy(static_cast<FBufferedStream*>(stream->clone()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(inner->getRefCount(), 3);
        EXPECT_EQ(copy->getInnerStream(), inner.get());
        EXPECT_EQ(copy->tell(), 2);
        ASSERT_EQ(copy->readRaw(buffer, 2), 2);
        EXPECT_EQ(std::string(buffer, 2), "cd");
    }
    EXPECT_EQ(inner->getRefCount(), 1);
}

TEST(FBufferedStream, SetInnerStreamReleasesTheOldOne) {
    CmRef<FMemoryStream> first(new FMemoryStream);
    CmRef<FMemoryStream> second(new FMemoryStream);
    ASSERT_EQ(second->writeRaw("xyz", 3), 3);
    second->seek(1, IBStream::kSeekSet);
    CmRef<FBufferedStream> stream(new FBufferedStream(first.get(), 4, true));
    stream->setInnerStream(second.get());
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_EQ(stream->tell(), 1);
    EXPECT_EQ(stream->getLogicalSize(), 3);
}

TEST(FBufferedStream, PoolBlockIsReusedAfterDestruction) {
    FBufferPool pool;
    CmRef<FMemoryStream> inner(new FMemoryStream);
    { CmRef<FBufferedStream> stream(new FBufferedStream(inner.get(), 256, false, &pool)); }
    EXPECT_EQ(pool.spareCount(), 1);
    {
        CmRef<FBufferedStream> stream(new FBufferedStream(inner.get(), 128, false, &pool));
        EXPECT_EQ(pool.spareCount(), 0);  // the 256-byte block serves a 128-byte stream
        EXPECT_TRUE(stream->isValid());
    }
    { CmRef<FBufferedStream> stream(new FBufferedStream(inner.get(), 512, false, &pool)); }
    EXPECT_EQ(pool.spareCount(), 2);  // too small to serve 512; both are kept
}

}  // namespace
