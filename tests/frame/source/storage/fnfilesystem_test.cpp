#include "frame/source/storage/fnfilesystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/fnfileiterator.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/storage/ihostpath.h"
#include "platform/files/diskpath.h"
#include "tests/support/tempfolder.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint64;

namespace {

namespace fs = std::filesystem;

// The shared temporary folder, with the path texts these tests need.
class FnfsTempFolder : public TestSupport::TempFolder {
public:
    FnfsTempFolder() : TestSupport::TempFolder("fnfs") {}
    // The path text of a disk path below the folder ("" for the folder itself).
    std::string text(const std::string& relative = "") const {
        std::string result;
        Platform::fromDiskPath(relative.empty() ? path() : path() + "/" + relative, result);
        return result;
    }
    std::string at(const std::string& relative) const { return *this / relative; }
};

void fnfsWrite(const std::string& disk, const std::string& content) {
    std::ofstream out(disk, std::ios::binary);
    out << content;
}

std::string fnfsRead(const std::string& disk) {
    std::ifstream in(disk, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CmRef<FNPath> fnfsPath(const std::string& text, Krelthorn::int16 kind = kPathFile) {
    return CmRef<FNPath>(new FNPath(text.c_str(), kind));
}

class FnfsTest : public ::testing::Test {
protected:
    FNFileSystem& system = FNFileSystem::program();
    FnfsTempFolder temp;

    void SetUp() override { ASSERT_FALSE(temp.path().empty()); }
};

TEST_F(FnfsTest, ProgramFileSystemIsTheRegisteredOneAndNeverFreed) {
    EXPECT_EQ(FNFileSystem::getInstance(), &system);
    EXPECT_EQ(system.releaseCount(), 1u);
    EXPECT_EQ(system.addRefCount(), 1u);
    CmObject* made = FNFileSystem::classRecord.create();
    EXPECT_EQ(made, &system);
}

TEST_F(FnfsTest, CreateFileMakesEveryMissingFolder) {
    auto path = fnfsPath(temp.text("new/deeper/file.txt"));
    int32 error = -1;
    FStream* stream = system.createFile(path.get(), FFileSystem::kWrite, &error);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(stream->writeRaw("hello", 5), 5);
    EXPECT_TRUE(system.closeStream(stream));
    EXPECT_TRUE(fs::is_directory(temp.at("new")));
    EXPECT_TRUE(fs::is_directory(temp.at("new/deeper")));
    EXPECT_EQ(fnfsRead(temp.at("new/deeper/file.txt")), "hello");
}

TEST_F(FnfsTest, CreateFileEmptiesAnExistingFile) {
    fnfsWrite(temp.at("old.txt"), "old content");
    auto path = fnfsPath(temp.text("old.txt"));
    FStream* stream = system.createFile(path.get(), FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(system.closeStream(stream));
    EXPECT_EQ(fs::file_size(temp.at("old.txt")), 0u);
}

TEST_F(FnfsTest, OpenMissingFileReportsNotFound) {
    auto path = fnfsPath(temp.text("missing.txt"));
    int32 error = 0;
    EXPECT_EQ(system.openFile(path.get(), FFileSystem::kRead, &error), nullptr);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(FFileStream::translateError(error), -2002);
}

TEST_F(FnfsTest, DriveAndShareTextsNameNothing) {
    for (const char* text : {"C:\\new\\file.txt", "\\\\server\\share\\file.txt"}) {
        auto path = fnfsPath(text);
        int32 error = 0;
        EXPECT_EQ(system.createFile(path.get(), FFileSystem::kWrite, &error), nullptr) << text;
        EXPECT_NE(error, 0) << text;
        EXPECT_FALSE(system.fileExists(path.get())) << text;
    }
}

TEST_F(FnfsTest, ReadOnlyFileOpensForWritingOnlyWithMakeWritable) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    struct Case {
        uint32 mode;
        bool opens;
    };
    const Case cases[] = {
        {FFileSystem::kWrite, false},
        {FFileSystem::kRead | FFileSystem::kWrite, false},
        {FFileSystem::kWrite | FFileSystem::kMakeWritable, true},
    };
    for (const Case& c : cases) {
        const std::string disk = temp.at("locked.txt");
        fnfsWrite(disk, "data");
        fs::permissions(disk, fs::perms::owner_read | fs::perms::group_read);
        auto path = fnfsPath(temp.text("locked.txt"));
        int32 error = 0;
        FStream* stream = system.openFile(path.get(), c.mode, &error);
        EXPECT_EQ(stream != nullptr, c.opens) << c.mode;
        if (stream) {
            EXPECT_EQ(stream->writeRaw("x", 1), 1);
            EXPECT_TRUE(system.closeStream(stream));
            EXPECT_TRUE(system.canWrite(path.get()));
            EXPECT_EQ(fnfsRead(disk), "xata");
        } else {
            EXPECT_EQ(error, 5);
            EXPECT_EQ(FFileStream::translateError(error), -2006);
            EXPECT_FALSE(system.canWrite(path.get()));
        }
        fs::permissions(disk, fs::perms::owner_all, fs::perm_options::add);
        fs::remove(disk);
    }
}

TEST_F(FnfsTest, ForeignPathsFailQuietly) {
    CmRef<FPath> plain(new FPath("\\tmp\\x", kPathFile));
    EXPECT_EQ(system.createFile(plain.get(), FFileSystem::kWrite), nullptr);
    EXPECT_EQ(system.openFile(plain.get(), FFileSystem::kRead), nullptr);
    EXPECT_FALSE(system.fileExists(plain.get()));
    EXPECT_FALSE(system.removeFile(plain.get()));
    EXPECT_FALSE(system.createFolder(plain.get()));
    EXPECT_EQ(system.newIterator(plain.get(), true), nullptr);
    EXPECT_EQ(system.getFileSize(plain.get()), 0);
    EXPECT_FALSE(system.closeStream(nullptr));
}

TEST_F(FnfsTest, ExistsSizeAndFolderTests) {
    fnfsWrite(temp.at("five.bin"), "12345");
    fs::create_directory(temp.at("dir"));
    auto file = fnfsPath(temp.text("five.bin"));
    auto folder = fnfsPath(temp.text("dir"));
    EXPECT_TRUE(system.fileExists(file.get()));
    EXPECT_EQ(system.getFileSize(file.get()), 5);
    EXPECT_FALSE(system.folderExists(file.get()));
    EXPECT_EQ(system.getFileSize(folder.get()), 0);
    EXPECT_TRUE(system.folderExists(folder.get()));
    EXPECT_TRUE(folder->isFolder());
    auto missing = fnfsPath(temp.text("none"));
    EXPECT_FALSE(system.fileExists(missing.get()));
    EXPECT_FALSE(system.folderExists(missing.get()));
}

TEST_F(FnfsTest, FileTimesOfMissingFileAnswerFalseAndLeaveOutputs) {
    auto missing = fnfsPath(temp.text("none"));
    CmTime modified = CmTime::fromSeconds(1234);
    CmTime created = CmTime::fromSeconds(5678);
    EXPECT_FALSE(system.getFileTimes(missing.get(), modified, created));
    EXPECT_EQ(modified.getSeconds(), 1234u);
    EXPECT_EQ(created.getSeconds(), 5678u);

    fnfsWrite(temp.at("now.txt"), "x");
    auto file = fnfsPath(temp.text("now.txt"));
    ASSERT_TRUE(system.getFileTimes(file.get(), modified, created));
    const CmTime now =
        CmTime::fromSeconds(static_cast<uint32>(std::time(nullptr) - CmTime::kUnixSecondsAt1901))
            .toLocal();
    EXPECT_LE(now.getSeconds() - modified.getSeconds(), 60u);
}

TEST_F(FnfsTest, RenameWithinFolderAndToAbsoluteText) {
    fnfsWrite(temp.at("a.txt"), "A");
    fs::create_directory(temp.at("other"));
    auto path = fnfsPath(temp.text("a.txt"));
    ASSERT_TRUE(system.renameFile(path.get(), "b.txt"));
    EXPECT_STREQ(path->getName().getText(), "b.txt");
    EXPECT_EQ(fnfsRead(temp.at("b.txt")), "A");
    EXPECT_FALSE(fs::exists(temp.at("a.txt")));

    const std::string target = temp.text("other/c.txt");
    ASSERT_TRUE(system.renameFile(path.get(), target.c_str()));
    FString full;
    path->getFullPath(full);
    EXPECT_STREQ(full.getText(), target.c_str());
    EXPECT_EQ(fnfsRead(temp.at("other/c.txt")), "A");

    // A name with a separator would land relative to the process's folder.
    EXPECT_FALSE(system.renameFile(path.get(), "sub\\d.txt"));
}

TEST_F(FnfsTest, MoveFileNeedsSourceAndFreeTarget) {
    fnfsWrite(temp.at("m.txt"), "M");
    fnfsWrite(temp.at("taken.txt"), "T");
    auto source = fnfsPath(temp.text("m.txt"));
    auto taken = fnfsPath(temp.text("taken.txt"));
    EXPECT_FALSE(system.moveFile(source.get(), taken.get(), true));
    EXPECT_EQ(fnfsRead(temp.at("taken.txt")), "T");
    auto free = fnfsPath(temp.text("moved.txt"));
    ASSERT_TRUE(system.moveFile(source.get(), free.get(), true));
    EXPECT_TRUE(*source == *free);
    EXPECT_EQ(fnfsRead(temp.at("moved.txt")), "M");
    EXPECT_FALSE(system.moveFile(fnfsPath(temp.text("m.txt")).get(), free.get(), false));
}

TEST_F(FnfsTest, CreateFolderCases) {
    auto deep = fnfsPath(temp.text("x/y/z"), kPathFolder);
    EXPECT_TRUE(system.createFolder(deep.get()));
    EXPECT_TRUE(fs::is_directory(temp.at("x/y/z")));
    EXPECT_TRUE(system.createFolder(deep.get()));  // exists already

    // A file path makes its folder, not itself.
    auto file = fnfsPath(temp.text("p/q/file.txt"));
    EXPECT_TRUE(system.createFolder(file.get()));
    EXPECT_TRUE(fs::is_directory(temp.at("p/q")));
    EXPECT_FALSE(fs::exists(temp.at("p/q/file.txt")));
    EXPECT_TRUE(file->isFile());

    // A file in the way.
    fnfsWrite(temp.at("blocker"), "b");
    auto blocked = fnfsPath(temp.text("blocker/sub"), kPathFolder);
    EXPECT_FALSE(system.createFolder(blocked.get()));
}

TEST_F(FnfsTest, RecursiveRemovalRemovesLinksNotTargets) {
    FnfsTempFolder outside;
    fnfsWrite(outside.at("keep.txt"), "keep");
    fs::create_directory(outside.at("keepdir"));
    fnfsWrite(outside.at("keepdir/inner.txt"), "inner");

    fs::create_directories(temp.at("tree/sub"));
    fnfsWrite(temp.at("tree/sub/file.txt"), "f");
    fs::create_directory_symlink(outside.at("keepdir"), temp.at("tree/dirlink"));
    fs::create_symlink(outside.at("keep.txt"), temp.at("tree/sub/filelink"));
    // A loop back to the tree itself.
    fs::create_directory_symlink(temp.at("tree"), temp.at("tree/sub/loop"));

    auto tree = fnfsPath(temp.text("tree"), kPathFolder);
    ASSERT_TRUE(system.removeFolder(tree.get(), true));
    EXPECT_FALSE(fs::exists(temp.at("tree")));
    EXPECT_EQ(fnfsRead(outside.at("keep.txt")), "keep");
    EXPECT_EQ(fnfsRead(outside.at("keepdir/inner.txt")), "inner");
}

TEST_F(FnfsTest, RecursiveRemovalOfALinkRemovesOnlyTheLink) {
    fs::create_directory(temp.at("real"));
    fnfsWrite(temp.at("real/x.txt"), "x");
    fs::create_directory_symlink(temp.at("real"), temp.at("alias"));
    auto alias = fnfsPath(temp.text("alias"), kPathFolder);
    EXPECT_TRUE(system.removeFolder(alias.get(), true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.at("alias"))));
    EXPECT_TRUE(fs::exists(temp.at("real/x.txt")));
}

TEST_F(FnfsTest, NonRecursiveRemovalNeedsAnEmptyFolder) {
    fs::create_directory(temp.at("full"));
    fnfsWrite(temp.at("full/x"), "x");
    auto full = fnfsPath(temp.text("full"), kPathFolder);
    EXPECT_FALSE(system.removeFolder(full.get(), false));
    EXPECT_TRUE(fs::exists(temp.at("full/x")));
    fs::remove(temp.at("full/x"));
    EXPECT_TRUE(system.removeFolder(full.get(), false));
    EXPECT_FALSE(fs::exists(temp.at("full")));
}

TEST_F(FnfsTest, CopyOntoExistingDestinationGivesNullAndKeepsBoth) {
    fnfsWrite(temp.at("src.txt"), "source");
    fnfsWrite(temp.at("dst.txt"), "destination");
    auto source = fnfsPath(temp.text("src.txt"));
    auto destination = fnfsPath(temp.text("dst.txt"));
    EXPECT_EQ(system.copyFile(source.get(), destination.get()), nullptr);
    EXPECT_EQ(FFileSystem::copyFileBetween(system, source.get(), system, destination.get()),
              nullptr);
    EXPECT_EQ(fnfsRead(temp.at("src.txt")), "source");
    EXPECT_EQ(fnfsRead(temp.at("dst.txt")), "destination");
}

TEST_F(FnfsTest, CopyIntoExistingFolderTakesTheSourceName) {
    std::string content(200000, 'q');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    fnfsWrite(temp.at("big.bin"), content);
    fs::create_directory(temp.at("into"));
    auto source = fnfsPath(temp.text("big.bin"));
    auto folder = fnfsPath(temp.text("into"), kPathFolder);
    EXPECT_EQ(system.copyFile(source.get(), folder.get()), folder.get());
    EXPECT_EQ(fnfsRead(temp.at("into/big.bin")), content);

    auto missingFolder = fnfsPath(temp.text("nowhere"), kPathFolder);
    EXPECT_EQ(system.copyFile(source.get(), missingFolder.get()), nullptr);
}

// Cancels as soon as the copy asks.
class FnfsCancellingHook : public UProgressHook {
public:
    bool isCanceled() override { return true; }
};

TEST_F(FnfsTest, CancelledCopyRemovesTheDestination) {
    fnfsWrite(temp.at("long.bin"), std::string(300000, 'c'));
    auto source = fnfsPath(temp.text("long.bin"));
    auto destination = fnfsPath(temp.text("copy.bin"));
    FnfsCancellingHook hook;
    EXPECT_EQ(system.copyFile(source.get(), destination.get(), &hook), nullptr);
    EXPECT_FALSE(fs::exists(temp.at("copy.bin")));
    EXPECT_TRUE(fs::exists(temp.at("long.bin")));
}

// A source whose reads fail after the first block.
class FnfsFailingStream : public FStream {
public:
    using FStream::seek;
    using FStream::tell;
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override {
        if (reads++ > 0) return -1;
        std::memset(buffer, 'r', static_cast<std::size_t>(count));
        return count;
    }
    Krelthorn::int64 writeRaw(const void*, Krelthorn::int64) override { return -1; }
    Krelthorn::int64 seek(Krelthorn::int64, Krelthorn::int32) override { return 0; }
    Krelthorn::int64 tell() override { return 0; }
    void rewind() override {}
    int reads = 0;
};

class FnfsFailingSystem : public FFileSystem {
public:
    FStream* openFile(FPath*, Krelthorn::uint32, Krelthorn::int32*) override {
        return new FnfsFailingStream;
    }
    bool closeStream(FStream* stream) override {
        stream->releaseCount();
        return true;
    }
    bool fileExists(FPath*) override { return true; }
    Krelthorn::int64 getFileSize(FPath*) override { return 1 << 20; }
};

TEST_F(FnfsTest, ReadErrorDuringCopyBetweenSystemsRemovesTheDestination) {
    FnfsFailingSystem failing;
    auto source = fnfsPath("\\virtual\\source.bin");
    auto destination = fnfsPath(temp.text("copy.bin"));
    EXPECT_EQ(FFileSystem::copyFileBetween(failing, source.get(), system, destination.get()),
              nullptr);
    EXPECT_FALSE(fs::exists(temp.at("copy.bin")));
}

TEST_F(FnfsTest, CopyBetweenSystemsWithOverwriteReplaces) {
    fnfsWrite(temp.at("s.txt"), "new");
    fnfsWrite(temp.at("d.txt"), "old and longer");
    auto source = fnfsPath(temp.text("s.txt"));
    auto destination = fnfsPath(temp.text("d.txt"));
    EXPECT_EQ(FFileSystem::copyFileBetween(system, source.get(), system, destination.get(), nullptr,
                                           true),
              destination.get());
    EXPECT_EQ(fnfsRead(temp.at("d.txt")), "new");
}

TEST_F(FnfsTest, LegalFileNames) {
    struct Case {
        const char* in;
        char replacement;
        const char* out;
        bool changed;
    };
    const Case cases[] = {
        {"a:b?c", 0, "a_b_c", true},
        {"\\*?/:<>|\"", '-', "---------", true},
        {"plain name.wav", 0, "plain name.wav", false},
    };
    for (const Case& c : cases) {
        Krelthorn::String name(c.in);
        EXPECT_EQ(system.makeLegalFileName(name, c.replacement), c.changed) << c.in;
        EXPECT_STREQ(name.getText(), c.out) << c.in;
    }
    Krelthorn::String longName(std::string(300, 'n').c_str());
    EXPECT_TRUE(system.makeLegalFileName(longName));
    EXPECT_EQ(longName.length(), 260);
}

TEST_F(FnfsTest, LegalFolderTexts) {
    struct Case {
        const char* in;
        char replacement;
        const char* out;
        bool changed;
    };
    const Case cases[] = {
        {"C:\\a:b\\c?d", 0, "C:\\a_b\\cSd", true},
        {"\\x*y\\<q>|\"/", 0, "\\xxy\\_q____", true},
        {"\\a:b?", '#', "\\a:b#", true},
        {"\\ok\\path", 0, "\\ok\\path", false},
    };
    for (const Case& c : cases) {
        Krelthorn::String text(c.in);
        EXPECT_EQ(FNFileSystem::makeLegalFolderText(text, c.replacement), c.changed) << c.in;
        EXPECT_STREQ(text.getText(), c.out) << c.in;
    }
}

TEST_F(FnfsTest, RootTexts) {
    struct Case {
        const char* text;
        bool root;
    };
    const Case cases[] = {
        {"", true},
        {"\\", true},
        {"X", true},
        {"C:", true},
        {"C:\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"C:\\a", false},
        {"\\\\server\\share\\dir", false},
        {"\\a", false},
        {"1:\\", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(system.isRootText(c.text), c.root) << c.text;
}

TEST_F(FnfsTest, AbsolutePaths) {
    EXPECT_TRUE(system.isAbsolutePath(fnfsPath("\\a\\b").get()));
    EXPECT_TRUE(system.isAbsolutePath(fnfsPath("C:\\a\\b").get()));
    EXPECT_FALSE(system.isAbsolutePath(fnfsPath("..\\a\\b").get()));
    EXPECT_FALSE(system.isAbsolutePath(fnfsPath("a\\b").get()));
}

TEST_F(FnfsTest, SizeTexts) {
    struct Case {
        std::size_t bytes;
        int32 largest;
        const char* text;
    };
    const Case cases[] = {
        {1536, 4, "1.500 KB"},
        {512, 4, "0.512 Bytes"},
        {1536, 1, "1.536 Bytes"},
        {3 * 1024 * 1024, 4, "3.000 MB"},
        {3 * 1024 * 1024, 2, "3072.000 KB"},
    };
    for (const Case& c : cases) {
        fnfsWrite(temp.at("sized"), std::string(c.bytes, 's'));
        Krelthorn::String text;
        ASSERT_TRUE(system.formatFileSize(fnfsPath(temp.text("sized")).get(), text, c.largest));
        EXPECT_STREQ(text.getText(), c.text) << c.bytes;
    }
    fnfsWrite(temp.at("empty"), "");
    Krelthorn::String text;
    EXPECT_FALSE(system.formatFileSize(fnfsPath(temp.text("empty")).get(), text, 4));
}

TEST_F(FnfsTest, DriveRootPaths) {
    struct Case {
        uint32 mask;
        const char* text;
    };
    const Case cases[] = {{0x1, "A:"}, {0x6, "B:"}, {0x8, "D:"}, {0x2000000, "Z:"}};
    for (const Case& c : cases) {
        CmRef<FNPath> root = FNFileSystem::driveRootPath(c.mask);
        ASSERT_TRUE(root) << c.mask;
        FString full;
        root->getFullPath(full);
        EXPECT_STREQ(full.getText(), c.text);
        EXPECT_TRUE(root->isFolder());
        EXPECT_EQ(root->getRefCount(), 1);
    }
    EXPECT_FALSE(FNFileSystem::driveRootPath(0));
    EXPECT_FALSE(FNFileSystem::driveRootPath(0xFC000000u));
}

TEST_F(FnfsTest, VolumesAndFreeSpaceHaveTheirShape) {
    CmRef<CmLinkedList> volumes(new CmLinkedList);
    volumes->setOwnership(kCmOwning);
    EXPECT_TRUE(system.listVolumes(*volumes, FNFileSystem::kAllVolumes));
    for (auto it = volumes->newIterator(); !it->isDone(); it->next()) {
        auto* volume = static_cast<FNPath*>(it->current());
        ASSERT_TRUE(volume->isA("FNPath"));
        EXPECT_TRUE(volume->isFolder());
        EXPECT_TRUE(system.folderExists(volume));
    }

    auto folder = fnfsPath(temp.text(), kPathFolder);
    uint64 available = 0, total = 0;
    ASSERT_TRUE(system.getFreeSpace(folder.get(), available, total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
    // A path still to be made counts on its nearest existing folder.
    uint64 laterAvailable = 0, laterTotal = 0;
    EXPECT_TRUE(
        system.getFreeSpace(fnfsPath(temp.text("not/yet/here")).get(), laterAvailable, laterTotal));
    EXPECT_EQ(laterTotal, total);

    CmRef<FNPath> root = system.getVolumeRoot(folder.get());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->isFolder());
    EXPECT_TRUE(folder->isInside(*root));
    Krelthorn::String name;
    system.getVolumeName(folder.get(), name);
    EXPECT_NE(system.getVolumeSerialNumber(folder.get()), 0u);
    EXPECT_STREQ(system.getVolumeKindName(FNFileSystem::kVolumeFixed), "Harddisk");
    EXPECT_STREQ(system.getVolumeKindName(FNFileSystem::kVolumeRemote), "Network Drive");
    EXPECT_STREQ(system.getVolumeKindName(FNFileSystem::kVolumeRamDisk), "");
}

TEST_F(FnfsTest, WritableStateChangesOnlyWhenItDiffers) {
    fnfsWrite(temp.at("w.txt"), "w");
    auto path = fnfsPath(temp.text("w.txt"));
    EXPECT_FALSE(system.setWritable(path.get(), true));  // already writable
    EXPECT_TRUE(system.setWritable(path.get(), false));
    EXPECT_EQ(fs::status(temp.at("w.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(system.setWritable(path.get(), true));
    EXPECT_FALSE(system.setWritable(fnfsPath(temp.text("none")).get(), true));
}

TEST_F(FnfsTest, HiddenMeansALeadingDot) {
    EXPECT_TRUE(system.isHidden(nullptr));
    EXPECT_TRUE(system.isHidden(fnfsPath(temp.text(".secret")).get()));
    EXPECT_FALSE(system.isHidden(fnfsPath(temp.text("visible")).get()));
}

TEST_F(FnfsTest, RecycleBinMovesIntoTheTrash) {
    // The trash of the test's own data folder, never the user's.
    FnfsTempFolder share;
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", share.path().c_str(), 1);
    fnfsWrite(temp.at("trash me.txt"), "bye");
    auto path = fnfsPath(temp.text("trash me.txt"));
    const bool moved = system.moveToRecycleBin(path.get());
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    if (!moved && fs::exists(temp.at("trash me.txt")))
        GTEST_SKIP() << "the temporary folder lies on a file system without a usable trash";
    EXPECT_FALSE(fs::exists(temp.at("trash me.txt")));
    EXPECT_EQ(fnfsRead(share.at("Trash/files/trash me.txt")), "bye");
    EXPECT_TRUE(fs::exists(share.at("Trash/info/trash me.txt.trashinfo")));
    EXPECT_FALSE(system.moveToRecycleBin(path.get()));
}

TEST_F(FnfsTest, ChangeFileTypeRenamesToTheNewExtension) {
    fnfsWrite(temp.at("take.aif"), "t");
    auto path = fnfsPath(temp.text("take.aif"));
    CmRef<FFileType> type(new FFileType);
    type->setExtension("wav");
    type->setDescription("Wave");
    ASSERT_TRUE(system.changeFileType(path.get(), *type));
    EXPECT_STREQ(path->getName().getText(), "take.wav");
    EXPECT_TRUE(fs::exists(temp.at("take.wav")));
    EXPECT_FALSE(fs::exists(temp.at("take.aif")));
}

TEST_F(FnfsTest, CopyFolderStructureSkipsATargetInsideTheSource) {
    fs::create_directories(temp.at("src/a/deep"));
    fs::create_directories(temp.at("src/b"));
    // Shares its first letters with the target's name, yet lies outside it.
    fs::create_directories(temp.at("src/copyright"));
    fnfsWrite(temp.at("src/a/file.txt"), "f");
    auto source = fnfsPath(temp.text("src"), kPathFolder);
    auto target = fnfsPath(temp.text("src/copy"), kPathFolder);
    ASSERT_TRUE(system.createFolder(target.get()));
    EXPECT_TRUE(system.copyFolderStructure(source.get(), target.get()));
    EXPECT_TRUE(fs::is_directory(temp.at("src/copy/a/deep")));
    EXPECT_TRUE(fs::is_directory(temp.at("src/copy/b")));
    EXPECT_TRUE(fs::is_directory(temp.at("src/copy/copyright")));
    EXPECT_FALSE(fs::exists(temp.at("src/copy/copy")));
    EXPECT_FALSE(fs::exists(temp.at("src/copy/a/file.txt")));
}

TEST_F(FnfsTest, CopyFolderContentsCopiesLinksAsLinks) {
    FnfsTempFolder outside;
    fnfsWrite(outside.at("target.txt"), "target");
    fs::create_directories(temp.at("src/sub/deeper"));
    fnfsWrite(temp.at("src/top.txt"), "top");
    fnfsWrite(temp.at("src/sub/mid.txt"), "mid");
    fnfsWrite(temp.at("src/sub/deeper/low.txt"), "low");
    fs::create_symlink(outside.at("target.txt"), temp.at("src/link.txt"));
    fs::create_directory_symlink(temp.at("src"), temp.at("src/sub/loop"));

    auto source = fnfsPath(temp.text("src"), kPathFolder);
    auto all = fnfsPath(temp.text("all"), kPathFolder);
    ASSERT_TRUE(system.createFolder(all.get()));
    system.copyFolderContents(source.get(), all.get(), -1);
    EXPECT_EQ(fnfsRead(temp.at("all/top.txt")), "top");
    EXPECT_EQ(fnfsRead(temp.at("all/sub/deeper/low.txt")), "low");
    EXPECT_TRUE(fs::is_symlink(temp.at("all/link.txt")));
    EXPECT_EQ(fs::read_symlink(temp.at("all/link.txt")), fs::path(outside.at("target.txt")));
    EXPECT_TRUE(fs::is_symlink(temp.at("all/sub/loop")));

    auto shallow = fnfsPath(temp.text("shallow"), kPathFolder);
    ASSERT_TRUE(system.createFolder(shallow.get()));
    system.copyFolderContents(source.get(), shallow.get(), 1);
    EXPECT_EQ(fnfsRead(temp.at("shallow/sub/mid.txt")), "mid");
    EXPECT_FALSE(fs::exists(temp.at("shallow/sub/deeper")));
}

TEST_F(FnfsTest, RemoveEmptyFoldersKeepsTheBranchWithAFile) {
    fs::create_directories(temp.at("t/one/two/three"));
    fnfsWrite(temp.at("t/one/two/three/only.txt"), "o");
    fs::create_directories(temp.at("t/empty1/inner"));
    fs::create_directories(temp.at("t/one/empty2"));
    auto top = fnfsPath(temp.text("t"), kPathFolder);
    EXPECT_FALSE(system.removeEmptyFolders(top.get()));
    EXPECT_FALSE(fs::exists(temp.at("t/empty1")));
    EXPECT_FALSE(fs::exists(temp.at("t/one/empty2")));
    EXPECT_TRUE(fs::exists(temp.at("t/one/two/three/only.txt")));

    fs::create_directories(temp.at("e/x/y"));
    auto emptyTree = fnfsPath(temp.text("e"), kPathFolder);
    EXPECT_TRUE(system.removeEmptyFolders(emptyTree.get()));
    EXPECT_TRUE(fs::exists(temp.at("e")));
    EXPECT_FALSE(fs::exists(temp.at("e/x")));
    EXPECT_TRUE(system.isFolderEmpty(emptyTree.get()));
    EXPECT_FALSE(system.isFolderEmpty(top.get()));
}

TEST_F(FnfsTest, FindFilesSearchesEveryLevelWithoutEnteringLinks) {
    fs::create_directories(temp.at("f/a/b"));
    fnfsWrite(temp.at("f/song.wav"), "1");
    fnfsWrite(temp.at("f/a/SONG.wav"), "2");
    fnfsWrite(temp.at("f/a/b/song.wav"), "3");
    fnfsWrite(temp.at("f/a/b/other.wav"), "4");
    fs::create_directory_symlink(temp.at("f"), temp.at("f/a/loop"));
    auto top = fnfsPath(temp.text("f"), kPathFolder);
    // Names compare in the program's default mode.
    const bool savedMode = Krelthorn::isCaseSensitiveDefault();
    for (bool caseSensitive : {true, false}) {
        Krelthorn::setCaseSensitiveDefault(caseSensitive);
        CmRef<CmLinkedList> found(new CmLinkedList);
        found->setOwnership(kCmSharing);
        system.findFiles("song.wav", top.get(), *found);
        EXPECT_EQ(found->getCount(), caseSensitive ? 2 : 3);
        for (auto it = found->newIterator(); !it->isDone(); it->next())
            EXPECT_EQ(it->current()->getRefCount(), 1);
    }
    Krelthorn::setCaseSensitiveDefault(savedMode);
}

TEST_F(FnfsTest, CountFilesDoesNotEnterLinks) {
    fs::create_directories(temp.at("c/sub"));
    fnfsWrite(temp.at("c/one"), "1");
    fnfsWrite(temp.at("c/sub/two"), "22");
    fs::create_directory_symlink(temp.at("c"), temp.at("c/sub/loop"));
    int64 total = 0;
    // Files one and two plus the link itself, which is counted, never entered.
    EXPECT_EQ(system.countFiles(fnfsPath(temp.text("c"), kPathFolder).get(), false, true, &total),
              3);
    EXPECT_EQ(total, 3);
}

TEST_F(FnfsTest, PluginFaceIsReachedByBothIdentifiers) {
    runClassRegistrars();
    Krelthorn::FUnknown* first = createInstanceByUid(Krelthorn::IHostFileSystem::iid);
    Krelthorn::FUnknown* second = createInstanceByUid(Krelthorn::IHostFileSystem::iidAlternate);
    auto* face = static_cast<Krelthorn::IHostFileSystem*>(&system);
    EXPECT_EQ(first, face);
    EXPECT_EQ(second, face);
    void* asked = nullptr;
    ASSERT_EQ(system.queryInterface(Krelthorn::IHostFileSystem::iidAlternate, &asked),
              Krelthorn::kResultOk);
    EXPECT_EQ(asked, static_cast<void*>(face));
}

TEST_F(FnfsTest, PluginFaceWritesReadsAndRemoves) {
    Krelthorn::IHostFileSystem& host = system;
    auto path = fnfsPath(temp.text("plug/data.bin"));
    Krelthorn::IHostPath* pathFace = path.get();

    Krelthorn::IBStream* stream = nullptr;
    ASSERT_EQ(host.createHostFile(pathFace, FFileSystem::kWrite, &stream), Krelthorn::kResultOk);
    ASSERT_NE(stream, nullptr);
    Krelthorn::int32 written = 0;
    EXPECT_EQ(stream->write("abc", 3, &written), Krelthorn::kResultOk);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(host.closeHostStream(stream), Krelthorn::kResultOk);
    EXPECT_EQ(fnfsRead(temp.at("plug/data.bin")), "abc");

    Krelthorn::int32 exists = 0;
    EXPECT_EQ(host.hostFileExists(pathFace, &exists), Krelthorn::kResultOk);
    EXPECT_EQ(exists, 1);

    CmRef<CmTime> time(new CmTime);
    EXPECT_EQ(host.getHostFileTime(pathFace, 1, static_cast<Krelthorn::ITime*>(time.get())),
              Krelthorn::kResultOk);
    EXPECT_NE(time->getSeconds(), 0u);
    EXPECT_EQ(host.getHostFileTime(pathFace, 2, static_cast<Krelthorn::ITime*>(time.get())),
              Krelthorn::kInvalidArgument);

    auto folder = fnfsPath(temp.text("plug"), kPathFolder);
    EXPECT_EQ(host.hostFolderExists(static_cast<Krelthorn::IHostPath*>(folder.get())),
              Krelthorn::kResultOk);
    EXPECT_EQ(host.removeHostPath(static_cast<Krelthorn::IHostPath*>(folder.get())),
              Krelthorn::kResultOk);
    EXPECT_FALSE(fs::exists(temp.at("plug")));
    EXPECT_EQ(host.hostFileExists(pathFace, &exists), Krelthorn::kResultFalse);
    EXPECT_EQ(exists, 0);
}

TEST_F(FnfsTest, PluginFaceRefusesObjectsOfOtherClasses) {
    Krelthorn::IHostFileSystem& host = system;
    CmRef<CmObject> other(new CmObject);
    Krelthorn::IBStream* stream = nullptr;
    EXPECT_EQ(host.createHostFile(other.get(), FFileSystem::kWrite, &stream),
              Krelthorn::kInvalidArgument);
    EXPECT_EQ(host.closeHostStream(other.get()), Krelthorn::kInvalidArgument);
    EXPECT_EQ(host.hostFolderExists(nullptr), Krelthorn::kInvalidArgument);
    auto path = fnfsPath(temp.text("x"));
    EXPECT_EQ(host.getHostFileTime(static_cast<Krelthorn::IHostPath*>(path.get()), 0, other.get()),
              Krelthorn::kInvalidArgument);
}

TEST_F(FnfsTest, PluginFaceMakesNamesAndPaths) {
    Krelthorn::IHostFileSystem& host = system;
    char name[] = "a:b?c";
    EXPECT_EQ(host.makeLegalHostName(name), Krelthorn::kResultOk);
    EXPECT_STREQ(name, "a_b_c");
    char legal[] = "fine.txt";
    EXPECT_EQ(host.makeLegalHostName(legal), Krelthorn::kResultFalse);

    Krelthorn::IHostPath* made = nullptr;
    ASSERT_EQ(host.pathFromUrl("/audio/take.wav", &made), Krelthorn::kResultOk);
    char text[64] = {};
    EXPECT_EQ(made->getPathText(text, sizeof text), Krelthorn::kResultOk);
    EXPECT_STREQ(text, "\\audio\\take.wav");
    made->release();
}

TEST_F(FnfsTest, SpecialFoldersExistAndTheTemporaryOneIsPrivate) {
    CmRef<FNPath> temporary(new FNPath("", FNPath::kTemporaryFolder, kPathFolder, nullptr, false));
    ASSERT_FALSE(temporary->folderText().length() == 0);
    EXPECT_TRUE(system.folderExists(temporary.get()));
    EXPECT_TRUE(system.canWrite(temporary.get()));
    std::string disk;
    ASSERT_TRUE(FNFileSystem::diskPathOf(temporary.get(), disk));
    EXPECT_EQ(fs::status(disk).permissions() & fs::perms::all, fs::perms::owner_all);

    // A file made through the file system in a sub-folder of the temporary folder.
    CmRef<FNPath> inside(
        new FNPath("note.txt", FNPath::kTemporaryFolder, kPathFile, "fnfs-special", true));
    FStream* stream = system.createFile(inside.get(), FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(system.closeStream(stream));
    EXPECT_TRUE(system.fileExists(inside.get()));
    CmRef<FNPath> sub(new FNPath(*inside));
    ASSERT_TRUE(sub->ascend());
    EXPECT_TRUE(system.removeFolder(sub.get(), true));

    CmRef<FNPath> program(new FNPath("", FNPath::kApplicationFolder, kPathFolder, nullptr, false));
    EXPECT_TRUE(system.folderExists(program.get()));
}

}  // namespace
