#include "frame/source/storage/ffilestream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fpath.h"
#include "platform/files/fileerror.h"
#include "tests/support/tempfolder.h"

using namespace Krelthorn;

namespace {

class FileStreamTempFolder : public TestSupport::TempFolder {
public:
    FileStreamTempFolder() : TestSupport::TempFolder("ffilestream") {}
};

CmRef<FFileStream> fileStreamOpen(const std::string& diskPath, uint32 mode,
                                  Platform::FileDisposition disposition, FPath* path = nullptr) {
    Platform::File file;
    uint32 access = 0;
    if (mode & FFileSystem::kRead) access |= Platform::kFileAccessRead;
    if (mode & FFileSystem::kWrite) access |= Platform::kFileAccessWrite;
    if (!file.open(diskPath, access, disposition)) return CmRef<FFileStream>();
    return CmRef<FFileStream>(new FFileStream(path, mode, std::move(file)));
}

class FileStreamCancelHook : public UProgressHook {
public:
    bool isCanceled() override { return cancelled; }
    void setProgress(int32 value) override { progress = value; }
    int32 getProgress() override { return progress; }
    void advance(int32 step) override { progress += step; }
    bool cancelled = false;
    int32 progress = 0;
};

TEST(FFileStream, WriteSeekReadRoundTrip) {
    FileStreamTempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const std::string name = temp.path() + "/data.bin";
    auto stream = fileStreamOpen(name, FFileSystem::kRead | FFileSystem::kWrite,
                                 Platform::FileDisposition::createAlways);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->isOpen());
    EXPECT_EQ(stream->writeRaw("0123456789", 10), 10);
    EXPECT_EQ(stream->getSize(), 10);
    EXPECT_TRUE(stream->isAtEnd());
    EXPECT_EQ(stream->seek(-4, IBStream::kSeekEnd), 6);
    char buffer[8] = {};
    EXPECT_EQ(stream->readRaw(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(stream->seek(-8, IBStream::kSeekCur), 2);
    EXPECT_FALSE(stream->isAtEnd());
    EXPECT_EQ(stream->readRaw(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "234");
    stream->rewind();
    EXPECT_EQ(stream->tell(), 0);
    EXPECT_FALSE(stream->hasError());
}

TEST(FFileStream, TruncateKeepsPositionAndCutsTheFile) {
    FileStreamTempFolder temp;
    const std::string name = temp.path() + "/cut.bin";
    auto stream = fileStreamOpen(name, FFileSystem::kRead | FFileSystem::kWrite,
                                 Platform::FileDisposition::createAlways);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->writeRaw("abcdefgh", 8), 8);
    EXPECT_TRUE(stream->truncate(3));
    EXPECT_EQ(stream->tell(), 8);
    EXPECT_EQ(stream->getSize(), 3);
    EXPECT_FALSE(stream->truncate(-1));
    EXPECT_EQ(stream->getError(true), static_cast<int32>(Platform::kFileErrorInvalidParameter));
}

TEST(FFileStream, WriteAndDirectSizeAgree) {
    FileStreamTempFolder temp;
    const std::string name = temp.path() + "/direct.bin";
    auto stream = fileStreamOpen(name, FFileSystem::kWrite | FFileSystem::kDirect,
                                 Platform::FileDisposition::createAlways);
    ASSERT_TRUE(stream);
    EXPECT_GT(stream->getSectorSize(), 0u);
    ASSERT_EQ(stream->writeRaw("abcdef", 6), 6);
    ASSERT_EQ(stream->seek(2, IBStream::kSeekSet), 2);
    // Measured by seeking to the end and back.
    EXPECT_EQ(stream->getSize(), 6);
    EXPECT_EQ(stream->tell(), 2);
}

TEST(FFileStream, PathReferenceIsHeldUntilDestruction) {
    FileStreamTempFolder temp;
    CmRef<FPath> path(new FPath("held.bin", "", kPathFile));
    {
        auto stream = fileStreamOpen(temp.path() + "/held.bin", FFileSystem::kWrite,
                                     Platform::FileDisposition::createAlways, path.get());
        ASSERT_TRUE(stream);
        EXPECT_EQ(path->getRefCount(), 2);
        EXPECT_EQ(stream->getPath(), path.get());
    }
    EXPECT_EQ(path->getRefCount(), 1);
}

TEST(FFileStream, CloneIsRefusedSoNoHandleHasTwoOwners) {
    FileStreamTempFolder temp;
    auto stream = fileStreamOpen(temp.path() + "/clone.bin", FFileSystem::kWrite,
                                 Platform::FileDisposition::createAlways);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->clone(), nullptr);
}

TEST(FFileStream, MadeByNameIsClosedAndRecordsInvalidHandle) {
    CmRef<CmObject> object(FFileStream::classRecord.create());
    ASSERT_TRUE(object);
    ASSERT_TRUE(object->isA("FStream"));
    auto* stream = static_cast<FFileStream*>(object.get());
    EXPECT_FALSE(stream->isOpen());
    char byte = 0;
    EXPECT_EQ(stream->readRaw(&byte, 1), 0);
    EXPECT_EQ(stream->seek(0, IBStream::kSeekSet), -1);
    EXPECT_EQ(stream->getError(true), static_cast<int32>(Platform::kFileErrorInvalidHandle));
}

// System error numbers as the file layer reports them, and the native codes.
TEST(FFileStream, ErrorTranslationTable) {
    const struct {
        int32 system;
        int32 native;
    } cases[] = {{0, 0},       {2, -2002},   {5, -2006},    {29, -2001}, {30, -2001}, {31, -2001},
                 {112, -2004}, {123, -2003}, {6009, -2005}, {6, -2000},  {3, -2000},  {131, -2000}};
    for (const auto& c : cases) {
        EXPECT_EQ(FFileStream::translateError(c.system), c.native) << c.system;
    }
}

TEST(FFileStream, DiskFullMapsTo112) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto stream =
        fileStreamOpen("/dev/full", FFileSystem::kWrite, Platform::FileDisposition::openExisting);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->writeRaw("abc", 3), 0);
    EXPECT_EQ(stream->getError(true), 112);
    EXPECT_EQ(stream->getError(), FFileStream::kNativeErrorDiskFull);
    EXPECT_FALSE(stream->getErrorText().length() == 0);
}

TEST(FFileStream, ReadFaultIsRecordedNotTakenForEndOfFile) {
    // Offset 0 of the process's own memory is never mapped: the read fails with EIO.
    auto stream = fileStreamOpen("/proc/self/mem", FFileSystem::kRead,
                                 Platform::FileDisposition::openExisting);
    if (!stream) GTEST_SKIP() << "no /proc/self/mem";
    char buffer[16];
    EXPECT_EQ(stream->readRaw(buffer, sizeof buffer), 0);
    EXPECT_TRUE(stream->hasError());
    EXPECT_EQ(stream->getError(true), 30);
    EXPECT_EQ(stream->getError(), FFileStream::kNativeErrorFault);
}

TEST(FFileStream, FirstErrorIsKeptUntilCleared) {
    FileStreamTempFolder temp;
    const std::string name = temp.path() + "/first.bin";
    {
        auto writer =
            fileStreamOpen(name, FFileSystem::kWrite, Platform::FileDisposition::createAlways);
        ASSERT_TRUE(writer);
    }
    auto stream = fileStreamOpen(name, FFileSystem::kRead, Platform::FileDisposition::openExisting);
    ASSERT_TRUE(stream);
    // Writing through a handle opened for reading is refused with 5.
    EXPECT_EQ(stream->writeRaw("x", 1), 0);
    EXPECT_EQ(stream->getError(true), 5);
    // A seek before the start fails with another number; 5 stays.
    EXPECT_EQ(stream->seek(-10, IBStream::kSeekSet), -1);
    EXPECT_EQ(stream->getError(true), 5);
    EXPECT_EQ(stream->getError(), FFileStream::kNativeErrorAccessDenied);
    stream->setError(112);
    EXPECT_EQ(stream->getError(true), 5);

    stream->clearError();
    EXPECT_FALSE(stream->hasError());
    EXPECT_EQ(stream->seek(-10, IBStream::kSeekSet), -1);
    EXPECT_EQ(stream->getError(true), static_cast<int32>(Platform::kFileErrorNegativeSeek));
    // A later failure of another kind does not replace it.
    EXPECT_EQ(stream->seek(0, 7), -1);
    EXPECT_EQ(stream->getError(true), static_cast<int32>(Platform::kFileErrorNegativeSeek));
    EXPECT_EQ(stream->getError(), FFileStream::kNativeErrorOther);
}

TEST(FFileStream, CancelledHookStopsTransfersWithoutTouchingTheFile) {
    FileStreamTempFolder temp;
    const std::string name = temp.path() + "/hook.bin";
    auto stream = fileStreamOpen(name, FFileSystem::kRead | FFileSystem::kWrite,
                                 Platform::FileDisposition::createAlways);
    ASSERT_TRUE(stream);
    FileStreamCancelHook hook;
    stream->setProgressHook(&hook);
    EXPECT_EQ(stream->writeRaw("abcd", 4), 4);
    EXPECT_EQ(hook.progress, 4);
    EXPECT_EQ(stream->seek(1, IBStream::kSeekSet), 1);
    EXPECT_EQ(hook.progress, 1);
    hook.cancelled = true;
    EXPECT_EQ(stream->writeRaw("xy", 2), -1);
    char buffer[4];
    EXPECT_EQ(stream->readRaw(buffer, 2), -1);
    EXPECT_EQ(stream->tell(), 1);
    stream->setProgressHook(nullptr);
    EXPECT_EQ(stream->getSize(), 4);
}

}  // namespace
