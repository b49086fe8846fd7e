#include "platform/files/filesystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/fileerror.h"
#include "tests/platform/files/filestestfolder.h"

namespace {

using Platform::FileKind;

std::vector<std::string> fsTestNames(const std::vector<Platform::FolderEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return names;
}

TEST(FileSystem, InfoOfFilesFoldersAndLinks) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "file.txt", "12345"));
    ASSERT_TRUE(FilesTest::writeText(dir / ".hidden", ""));
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("file.txt", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir / "folderlink").c_str()), 0);

    const struct {
        const char* name;
        bool follow;
        FileKind kind;
        bool isLink;
        bool hidden;
        std::int64_t size;
    } cases[] = {
        {"file.txt", true, FileKind::file, false, false, 5},
        {".hidden", true, FileKind::file, false, true, 0},
        {"sub", true, FileKind::folder, false, false, 0},
        {"link", true, FileKind::file, true, false, 5},
        {"link", false, FileKind::link, true, false, 8},  // size of the link text
        {"dangling", true, FileKind::link, true, false, 7},
        {"folderlink", true, FileKind::folder, true, false, 0},
        {"folderlink", false, FileKind::link, true, false, 3},
    };
    for (const auto& c : cases) {
        Platform::FileInfo info;
        std::uint32_t error = 99;
        ASSERT_TRUE(Platform::getFileInfo(dir / c.name, info, c.follow, &error)) << c.name;
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(info.kind, c.kind) << c.name << " follow " << c.follow;
        EXPECT_EQ(info.isLink, c.isLink) << c.name;
        EXPECT_EQ(info.hidden, c.hidden) << c.name;
        EXPECT_EQ(info.size, c.size) << c.name << " follow " << c.follow;
    }

    Platform::FileInfo info;
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::getFileInfo(dir / "absent", info, true, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
    EXPECT_FALSE(info.exists());
    EXPECT_FALSE(Platform::getFileInfo(dir / "file.txt/x", info, true, &error));
    EXPECT_EQ(error, Platform::kFileErrorPathNotFound);
    EXPECT_TRUE(Platform::pathExists(dir / "dangling", false));
    EXPECT_TRUE(Platform::isFolder(dir / "folderlink"));
    EXPECT_EQ(Platform::fileKind(dir / "absent"), FileKind::none);
}

TEST(FileSystem, TimesAreTheFilesTimes) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "t", "x"));
    const struct timespec times[2] = {{1000000000, 5}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "t").c_str(), times, 0), 0);
    Platform::FileInfo info;
    ASSERT_TRUE(Platform::getFileInfo(dir / "t", info));
    EXPECT_EQ(info.modified, (Platform::FileTime{1234567890, 123456789}));
    EXPECT_EQ(info.accessed, (Platform::FileTime{1000000000, 5}));
    // Creation is the birth time (now) or, without one, the modification time.
    EXPECT_TRUE(info.created == info.modified || info.created.seconds > 1234567890);
}

TEST(FileSystem, ReadOnlyIsTheOwnerWriteBit) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "f", "x"));
    ASSERT_EQ(::chmod((dir / "f").c_str(), 0666), 0);
    ASSERT_TRUE(Platform::setReadOnly(dir / "f", true));
    struct stat st;
    ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    Platform::FileInfo info;
    ASSERT_TRUE(Platform::getFileInfo(dir / "f", info));
    EXPECT_TRUE(info.readOnly);
    ASSERT_TRUE(Platform::setReadOnly(dir / "f", false));
    ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_TRUE(Platform::getFileInfo(dir / "f", info));
    EXPECT_FALSE(info.readOnly);
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::setReadOnly(dir / "none", true, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
}

TEST(FileSystem, RemoveFileRemovesALinkNotItsTarget) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "target", "keep"));
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    ASSERT_TRUE(Platform::removeFile(dir / "link"));
    EXPECT_FALSE(FilesTest::exists(dir / "link"));
    EXPECT_EQ(FilesTest::readText(dir / "target"), "keep");

    std::uint32_t error = 0;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    EXPECT_FALSE(Platform::removeFile(dir / "sub", &error));
    EXPECT_EQ(error, Platform::kFileErrorAccessDenied);
    EXPECT_FALSE(Platform::removeFile(dir / "none", &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
    EXPECT_TRUE(Platform::removeFile(dir / "target", &error));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(FilesTest::exists(dir / "target"));
}

TEST(FileSystem, FoldersAreMadeOneLevelAndRemovedOnlyWhenEmpty) {
    FilesTest::TempFolder dir;
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::createFolder(dir / "a/b", &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
    ASSERT_TRUE(Platform::createFolder(dir / "a", &error));
    EXPECT_FALSE(Platform::createFolder(dir / "a", &error));
    EXPECT_EQ(error, Platform::kFileErrorAlreadyExists);
    ASSERT_TRUE(Platform::createFolder(dir / "a/b", &error));
    EXPECT_FALSE(Platform::removeFolder(dir / "a", &error));
    EXPECT_EQ(error, Platform::kFileErrorFolderNotEmpty);

    // A link to a folder is not removed as a folder, and its target survives.
    ASSERT_EQ(::symlink((dir / "a/b").c_str(), (dir / "blink").c_str()), 0);
    EXPECT_FALSE(Platform::removeFolder(dir / "blink", &error));
    EXPECT_EQ(error, Platform::kFileErrorPathNotFound);
    EXPECT_FALSE(Platform::removeFolder(dir / "blink/", &error));
    EXPECT_TRUE(FilesTest::exists(dir / "a/b"));

    ASSERT_TRUE(FilesTest::writeText(dir / "plain", ""));
    EXPECT_FALSE(Platform::removeFolder(dir / "plain", &error));
    EXPECT_EQ(error, Platform::kFileErrorPathNotFound);

    EXPECT_TRUE(Platform::removeFolder(dir / "a/b", &error));
    EXPECT_TRUE(Platform::removeFolder(dir / "a", &error));
    EXPECT_FALSE(FilesTest::exists(dir / "a"));
}

TEST(FileSystem, MoveWithoutReplaceKeepsBothFiles) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "from", "source"));
    ASSERT_TRUE(FilesTest::writeText(dir / "to", "destination"));
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::movePath(dir / "from", dir / "to", false, &error));
    EXPECT_EQ(error, Platform::kFileErrorAlreadyExists);
    EXPECT_EQ(FilesTest::readText(dir / "from"), "source");
    EXPECT_EQ(FilesTest::readText(dir / "to"), "destination");

    EXPECT_TRUE(Platform::movePath(dir / "from", dir / "to", true, &error));
    EXPECT_FALSE(FilesTest::exists(dir / "from"));
    EXPECT_EQ(FilesTest::readText(dir / "to"), "source");

    EXPECT_FALSE(Platform::movePath(dir / "from", dir / "x", false, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);

    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_TRUE(FilesTest::writeText(dir / "folder/inner", "in"));
    EXPECT_TRUE(Platform::movePath(dir / "folder", dir / "renamed", false, &error));
    EXPECT_EQ(FilesTest::readText(dir / "renamed/inner"), "in");
}

TEST(FileSystem, MoveBetweenFileSystemsCopiesAFile) {
    FilesTest::TempFolder dir;
    FilesTest::ScopedEnv tmp("TMPDIR", "/dev/shm");
    FilesTest::TempFolder other;
    struct stat a, b;
    if (other.path().empty() || ::stat(dir.path().c_str(), &a) != 0 ||
        ::stat(other.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system at hand";
    }
    ASSERT_TRUE(FilesTest::writeText(dir / "f", "moving"));
    ASSERT_EQ(::chmod((dir / "f").c_str(), 0640), 0);
    const struct timespec times[2] = {{1000, 0}, {2000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    std::uint32_t error = 1;
    ASSERT_TRUE(Platform::movePath(dir / "f", other / "f", false, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(FilesTest::exists(dir / "f"));
    EXPECT_EQ(FilesTest::readText(other / "f"), "moving");
    struct stat st;
    ASSERT_EQ(::stat((other / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);

    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
    EXPECT_FALSE(Platform::movePath(dir / "d", other / "d", false, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotSameDevice);
    EXPECT_TRUE(FilesTest::exists(dir / "d"));
}

TEST(FileSystem, CopyNeverOverwritesUnasked) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "a", "alpha"));
    ASSERT_TRUE(FilesTest::writeText(dir / "b", "beta"));
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::copyFileContents(dir / "a", dir / "b", false, &error));
    EXPECT_EQ(error, Platform::kFileErrorFileExists);
    EXPECT_EQ(FilesTest::readText(dir / "b"), "beta");
    EXPECT_FALSE(Platform::copyFileContents(dir / "a", dir / "a", true, &error));
    EXPECT_EQ(FilesTest::readText(dir / "a"), "alpha");
    ASSERT_EQ(::symlink("a", (dir / "alias").c_str()), 0);
    EXPECT_FALSE(Platform::copyFileContents(dir / "alias", dir / "a", true, &error));
    EXPECT_EQ(FilesTest::readText(dir / "a"), "alpha");
    EXPECT_TRUE(Platform::copyFileContents(dir / "a", dir / "b", true, &error));
    EXPECT_EQ(FilesTest::readText(dir / "b"), "alpha");
    EXPECT_TRUE(Platform::copyFileContents(dir / "a", dir / "c", false, &error));
    EXPECT_EQ(FilesTest::readText(dir / "c"), "alpha");
    EXPECT_FALSE(Platform::copyFileContents(dir / "none", dir / "d", false, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
    EXPECT_FALSE(FilesTest::exists(dir / "d"));
}

TEST(FileSystem, LinksAndResolvedPaths) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "target", ""));
    std::uint32_t error = 0;
    ASSERT_TRUE(Platform::createSymbolicLink("target", dir / "short.lnk", &error));
    EXPECT_FALSE(Platform::createSymbolicLink("target", dir / "short.lnk", &error));
    EXPECT_EQ(error, Platform::kFileErrorAlreadyExists);
    std::string text;
    ASSERT_TRUE(Platform::readSymbolicLink(dir / "short.lnk", text));
    EXPECT_EQ(text, "target");
    EXPECT_FALSE(Platform::readSymbolicLink(dir / "target", text, &error));
    EXPECT_EQ(error, Platform::kFileErrorInvalidName);  // not a link: EINVAL

    const std::string longTarget(3000, 'x');
    ASSERT_TRUE(Platform::createSymbolicLink(longTarget, dir / "long"));
    ASSERT_TRUE(Platform::readSymbolicLink(dir / "long", text));
    EXPECT_EQ(text, longTarget);

    std::string real, expected;
    ASSERT_TRUE(Platform::resolvePath(dir.path(), expected));
    ASSERT_TRUE(Platform::resolvePath(dir / "./short.lnk", real));
    EXPECT_EQ(real, expected + "/target");
    EXPECT_FALSE(Platform::resolvePath(dir / "none", real, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);

    // A loop of links is an error, not a hang.
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    EXPECT_FALSE(Platform::resolvePath(dir / "loop", real, &error));
    EXPECT_EQ(error, Platform::kFileErrorCannotResolve);
}

TEST(FileSystem, AbsolutePathFoldsDotsLexically) {
    const std::string cwd = Platform::currentFolder();
    ASSERT_FALSE(cwd.empty());
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"/a/b/../c", "/a/c"}, {"/a/./b//c/", "/a/b/c"},
        {"/..", "/"},          {"/", "/"},
        {"/a/..", "/"},        {"x", cwd == "/" ? "/x" : cwd + "/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::absolutePath(c.in), c.out) << c.in;
}

TEST(FileSystem, CurrentFolderChanges) {
    FilesTest::TempFolder dir;
    const std::string old = Platform::currentFolder();
    ASSERT_TRUE(Platform::setCurrentFolder(dir.path()));
    std::string real;
    ASSERT_TRUE(Platform::resolvePath(dir.path(), real));
    EXPECT_EQ(Platform::currentFolder(), real);
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::setCurrentFolder(dir / "none", &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
    ASSERT_TRUE(Platform::setCurrentFolder(old));
}

TEST(FileSystem, ListingIsSortedWithoutDotEntries) {
    FilesTest::TempFolder dir;
    for (const char* name :
         {"b.wav", "A.wav", "a.wav", "B.txt", "\xC3\xA9t\xC3\xA9", "Zed", ".dot"}) {
        ASSERT_TRUE(FilesTest::writeText(dir / name, "x"));
    }
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    std::vector<Platform::FolderEntry> entries;
    std::uint32_t error = 1;
    ASSERT_TRUE(Platform::listFolder(dir.path(), entries, {}, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(fsTestNames(entries),
              (std::vector<std::string>{".dot", "A.wav", "a.wav", "B.txt", "b.wav", "folder", "Zed",
                                        "\xE9t\xE9"}));
    EXPECT_TRUE(entries[0].info.hidden);
    EXPECT_EQ(entries[5].info.kind, FileKind::folder);
    EXPECT_EQ(entries[7].diskName, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(entries[1].info.size, 1);

    Platform::ListOptions options;
    options.pattern = "*.WAV";
    ASSERT_TRUE(Platform::listFolder(dir.path(), entries, options));
    EXPECT_EQ(fsTestNames(entries), (std::vector<std::string>{"A.wav", "a.wav", "b.wav"}));
}

TEST(FileSystem, ListingSkipsNamesOutsideTheCodePage) {
    FilesTest::TempFolder dir;
    for (const char* name : {"ok.txt", "\xE6\x97\xA5.txt", "bad\xFF", "back\\slash"}) {
        ASSERT_TRUE(FilesTest::writeText(dir / name, "x"));
    }
    std::vector<Platform::FolderEntry> entries;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Platform::listFolder(dir.path(), entries));
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fsTestNames(entries), std::vector<std::string>{"ok.txt"});
    EXPECT_NE(warnings.find("back\\slash"), std::string::npos);
    EXPECT_NE(warnings.find("\xE6\x97\xA5.txt"), std::string::npos);

    Platform::ListOptions quiet;
    quiet.warnSkipped = false;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Platform::listFolder(dir.path(), entries, quiet));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FileSystem, ListingReportsLinksAndNeverFollowsThemUnasked) {
    FilesTest::TempFolder dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_TRUE(FilesTest::writeText(dir / "real/file", "12345"));
    ASSERT_EQ(::symlink("real", (dir / "tofolder").c_str()), 0);
    ASSERT_EQ(::symlink("real/file", (dir / "tofile").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    ASSERT_EQ(::symlink("nothing", (dir / "dangling").c_str()), 0);

    std::vector<Platform::FolderEntry> entries;
    ASSERT_TRUE(Platform::listFolder(dir.path(), entries));
    ASSERT_EQ(entries.size(), 5u);
    for (const auto& entry : entries) {
        const bool isReal = entry.name == "real";
        EXPECT_EQ(entry.info.kind, isReal ? FileKind::folder : FileKind::link) << entry.name;
        EXPECT_EQ(entry.info.isLink, !isReal) << entry.name;
    }

    Platform::ListOptions follow;
    follow.followLinks = true;
    ASSERT_TRUE(Platform::listFolder(dir.path(), entries, follow));
    ASSERT_EQ(fsTestNames(entries),
              (std::vector<std::string>{"dangling", "loop", "real", "tofile", "tofolder"}));
    EXPECT_EQ(entries[0].info.kind, FileKind::link);
    EXPECT_EQ(entries[1].info.kind, FileKind::link);
    EXPECT_EQ(entries[3].info.kind, FileKind::file);
    EXPECT_EQ(entries[3].info.size, 5);
    EXPECT_EQ(entries[4].info.kind, FileKind::folder);
    EXPECT_TRUE(entries[4].info.isLink);
}

TEST(FileSystem, ListingFailures) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "file", ""));
    std::vector<Platform::FolderEntry> entries(3);
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::listFolder(dir / "none", entries, {}, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(Platform::listFolder(dir / "file", entries, {}, &error));
    EXPECT_EQ(error, Platform::kFileErrorPathNotFound);
    EXPECT_FALSE(Platform::listFolder("", entries, {}, &error));
    EXPECT_EQ(error, Platform::kFileErrorPathNotFound);
}

}  // namespace
