#include "frame/source/storage/ffilesystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "frame/source/base/cmtime.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/ffileiterator.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/fpath.h"
#include "platform/files/diskpath.h"
#include "platform/files/file.h"
#include "platform/files/filesystem.h"
#include "tests/support/tempfolder.h"

using namespace Krelthorn;

namespace {

class FileSystemTempFolder : public TestSupport::TempFolder {
public:
    FileSystemTempFolder() : TestSupport::TempFolder("ffilesystem") {}
    std::string disk(const char* name) const { return *this / name; }
    bool ok() const { return !path().empty(); }
};

CmRef<FPath> fileSystemPathOf(const std::string& diskPath) {
    std::string text;
    Platform::fromDiskPath(diskPath, text);
    return CmRef<FPath>(new FPath(text.c_str(), kPathFile));
}

std::string fileSystemDiskOf(FPath* path) {
    FString text;
    path->getFullPath(text);
    return Platform::toDiskPath(text.getText());
}

void fileSystemWrite(const std::string& diskPath, const std::string& content) {
    std::ofstream(diskPath, std::ios::binary) << content;
}

std::string fileSystemRead(const std::string& diskPath) {
    std::string data;
    Platform::readWholeFile(diskPath, data);
    return data;
}

// The smallest disk file system a copy needs; the native one lives elsewhere.
class FileSystemDiskProbe : public FFileSystem {
public:
    FStream* createFile(FPath* path, uint32 mode, int32* error) override {
        return open(path, mode, Platform::FileDisposition::createAlways, error);
    }
    FStream* openFile(FPath* path, uint32 mode, int32* error) override {
        return open(path, mode, Platform::FileDisposition::openExisting, error);
    }
    bool closeStream(FStream* stream) override {
        if (!stream) return false;
        ++closed;
        stream->releaseCount();
        return true;
    }
    bool removeFile(FPath* path) override { return Platform::removeFile(fileSystemDiskOf(path)); }
    bool fileExists(FPath* path) override {
        return Platform::fileKind(fileSystemDiskOf(path)) != Platform::FileKind::none;
    }
    int64 getFileSize(FPath* path) override {
        if (reportedSize >= 0) return reportedSize;
        Platform::FileInfo info;
        return Platform::getFileInfo(fileSystemDiskOf(path), info) ? info.size : 0;
    }

    int64 reportedSize = -1;
    int closed = 0;

private:
    FStream* open(FPath* path, uint32 mode, Platform::FileDisposition how, int32* error) {
        Platform::File file;
        uint32 access = 0;
        if (mode & kRead) access |= Platform::kFileAccessRead;
        if (mode & kWrite) access |= Platform::kFileAccessWrite;
        if (!file.open(fileSystemDiskOf(path), access, how)) {
            if (error) *error = static_cast<int32>(file.error());
            return nullptr;
        }
        return new FFileStream(path, mode, std::move(file));
    }
};

class FileSystemRecordingHook : public UProgressHook {
public:
    bool isCanceled() override { return cancelAt >= 0 && progress >= cancelAt; }
    void begin() override { ++begun; }
    void end() override { ++ended; }
    void setMaximum(int32 value) override { maximum = value; }
    void setProgress(int32 value) override { progress = value; }
    void setText(const char* value) override { text = value ? value : ""; }
    int32 begun = 0;
    int32 ended = 0;
    int32 maximum = 0;
    int32 progress = 0;
    int32 cancelAt = -1;
    std::string text;
};

TEST(FFileSystem, BaseAnswersUnsupported) {
    FFileSystem system;
    CmRef<FPath> path(new FPath("x", "", kPathFile));
    CmTime modified;
    CmTime created;
    String name;
    EXPECT_EQ(system.openFile(path.get(), FFileSystem::kRead), nullptr);
    EXPECT_EQ(system.createFile(path.get(), FFileSystem::kWrite), nullptr);
    EXPECT_FALSE(system.fileExists(path.get()));
    EXPECT_FALSE(system.removeFolder(path.get(), true));
    EXPECT_EQ(system.getFileSize(path.get()), 0);
    EXPECT_EQ(system.newIterator(path.get(), true), nullptr);
    EXPECT_EQ(system.countFiles(path.get(), true, true), 0);
    // Unknown times are no success.
    EXPECT_FALSE(system.getFileTimes(path.get(), modified, created));
    EXPECT_EQ(system.copyFile(path.get(), path.get()), nullptr);
}

TEST(FFileSystem, CopyMovesTheContent) {
    FileSystemTempFolder temp;
    ASSERT_TRUE(temp.ok());
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    fileSystemWrite(temp.disk("source.bin"), content);
    auto source = fileSystemPathOf(temp.disk("source.bin"));
    auto destination = fileSystemPathOf(temp.disk("copy.bin"));
    FileSystemDiskProbe system;
    FileSystemRecordingHook hook;
    EXPECT_EQ(system.copyFile(source.get(), destination.get(), &hook), destination.get());
    EXPECT_EQ(fileSystemRead(temp.disk("copy.bin")), content);
    EXPECT_EQ(system.closed, 2);
    EXPECT_EQ(hook.begun, 1);
    EXPECT_EQ(hook.ended, 1);
    EXPECT_EQ(hook.maximum, 200000);
    EXPECT_EQ(hook.progress, 200000);
    EXPECT_EQ(hook.text, "Copying File: source.bin");
}

TEST(FFileSystem, ExistingDestinationWithoutOverwriteKeepsBothFiles) {
    FileSystemTempFolder temp;
    fileSystemWrite(temp.disk("a.txt"), "new content");
    fileSystemWrite(temp.disk("b.txt"), "old");
    auto source = fileSystemPathOf(temp.disk("a.txt"));
    auto destination = fileSystemPathOf(temp.disk("b.txt"));
    FileSystemDiskProbe system;
    int32 error = 0;
    EXPECT_EQ(system.copyFile(source.get(), destination.get(), nullptr, &error), nullptr);
    EXPECT_EQ(FFileSystem::copyFileBetween(system, source.get(), system, destination.get(), nullptr,
                                           false),
              nullptr);
    EXPECT_EQ(fileSystemRead(temp.disk("a.txt")), "new content");
    EXPECT_EQ(fileSystemRead(temp.disk("b.txt")), "old");
    // With overwrite it goes through.
    EXPECT_EQ(FFileSystem::copyFileBetween(system, source.get(), system, destination.get(), nullptr,
                                           true),
              destination.get());
    EXPECT_EQ(fileSystemRead(temp.disk("b.txt")), "new content");
    // Not even with overwrite onto itself: that would empty the source.
    auto same = fileSystemPathOf(temp.disk("a.txt"));
    EXPECT_EQ(FFileSystem::copyFileBetween(system, source.get(), system, same.get(), nullptr, true),
              nullptr);
    EXPECT_EQ(fileSystemRead(temp.disk("a.txt")), "new content");
}

TEST(FFileSystem, MissingSourceGivesNull) {
    FileSystemTempFolder temp;
    auto source = fileSystemPathOf(temp.disk("none.txt"));
    auto destination = fileSystemPathOf(temp.disk("out.txt"));
    FileSystemDiskProbe system;
    EXPECT_EQ(system.copyFile(source.get(), destination.get()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(temp.disk("out.txt")));
}

TEST(FFileSystem, CancelledCopyRemovesTheDestination) {
    FileSystemTempFolder temp;
    fileSystemWrite(temp.disk("big.bin"), std::string(300000, 'x'));
    auto source = fileSystemPathOf(temp.disk("big.bin"));
    auto destination = fileSystemPathOf(temp.disk("partial.bin"));
    FileSystemDiskProbe system;
    FileSystemRecordingHook hook;
    hook.cancelAt = 65536;
    EXPECT_EQ(system.copyFile(source.get(), destination.get(), &hook), nullptr);
    EXPECT_FALSE(std::filesystem::exists(temp.disk("partial.bin")));
    EXPECT_EQ(hook.ended, 1);
    EXPECT_EQ(system.closed, 2);
}

TEST(FFileSystem, ReadErrorIsNoEndOfFile) {
    // Reading offset 0 of the process's own memory fails with EIO at once; a copy that
    // took that for the end of the file would report an empty copy as success.
    if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP();
    FileSystemTempFolder temp;
    auto source = fileSystemPathOf("/proc/self/mem");
    auto destination = fileSystemPathOf(temp.disk("mem.bin"));
    FileSystemDiskProbe system;
    int32 error = 0;
    EXPECT_EQ(system.copyFile(source.get(), destination.get(), nullptr, &error), nullptr);
    EXPECT_EQ(error, 30);
    EXPECT_FALSE(std::filesystem::exists(temp.disk("mem.bin")));
}

TEST(FFileSystem, HugeTotalIsScaledIntoTheHookRange) {
    FileSystemTempFolder temp;
    fileSystemWrite(temp.disk("s.bin"), std::string(1000, 'x'));
    auto source = fileSystemPathOf(temp.disk("s.bin"));
    auto destination = fileSystemPathOf(temp.disk("d.bin"));
    FileSystemDiskProbe system;
    system.reportedSize = int64{0x7FFFFFFF} * 3 + 5;  // divisor 4
    FileSystemRecordingHook hook;
    EXPECT_EQ(system.copyFile(source.get(), destination.get(), &hook), destination.get());
    EXPECT_EQ(hook.maximum, static_cast<int32>(system.reportedSize / 4));
    EXPECT_EQ(hook.progress, 1000 / 4);
}

// A file system that exists only as a table of folder texts and their entries.
class FileSystemTreeProbe : public FFileSystem {
public:
    struct Entry {
        const char* name;
        int16 kind;
        int64 size;
    };

    class Iterator : public FFileIterator {
    public:
        Iterator(FPath* folder, const std::vector<Entry>& entries)
            : FFileIterator(folder), entries(entries) {}
        FPath* current() override {
            if (index >= entries.size()) return nullptr;
            item.reset(new FPath(entries[index].name, *folder, entries[index].kind));
            return item.get();
        }
        FPath* next() override {
            FPath* entry = current();
            if (entry) ++index;
            return entry;
        }
        void reset() override { index = 0; }

    private:
        const std::vector<Entry>& entries;
        size_t index = 0;
        CmRef<FPath> item;
    };

    std::unique_ptr<FFileIterator> newIterator(FPath* folder, bool) override {
        FString text;
        folder->getFullPath(text);
        auto found = tree.find(text.getText());
        if (found == tree.end()) return nullptr;
        return std::make_unique<Iterator>(folder, found->second);
    }
    int64 getFileSize(FPath* path) override {
        FString text;
        path->getFullPath(text);
        auto found = sizes.find(text.getText());
        return found == sizes.end() ? 0 : found->second;
    }

    std::map<std::string, std::vector<Entry>> tree;
    std::map<std::string, int64> sizes;
};

TEST(FFileSystem, CountFilesWalksEveryLevel) {
    FileSystemTreeProbe system;
    system.tree["\\root"] = {
        {"a.wav", kPathFile, 0}, {"sub", kPathFolder, 0}, {"b.wav", kPathFile, 0}};
    system.tree["\\root\\sub"] = {{"c.wav", kPathFile, 0}, {"deep", kPathFolder, 0}};
    system.tree["\\root\\sub\\deep"] = {{"d.wav", kPathFile, 0}};
    system.sizes = {{"\\root\\a.wav", 10},
                    {"\\root\\b.wav", 20},
                    {"\\root\\sub\\c.wav", 300},
                    {"\\root\\sub\\deep\\d.wav", 4000}};
    CmRef<FPath> root(new FPath("\\root", kPathFolder));
    const struct {
        bool folders;
        bool recursive;
        int32 count;
        int64 total;
    } cases[] = {
        {false, true, 4, 4330}, {true, true, 6, 4330}, {false, false, 2, 30}, {true, false, 3, 30}};
    for (const auto& c : cases) {
        int64 total = 0;
        EXPECT_EQ(system.countFiles(root.get(), c.folders, c.recursive, &total), c.count)
            << c.folders << c.recursive;
        EXPECT_EQ(total, c.total) << c.folders << c.recursive;
    }
    CmRef<FPath> missing(new FPath("\\nowhere", kPathFolder));
    EXPECT_EQ(system.countFiles(missing.get(), true, true), 0);
}

}  // namespace
