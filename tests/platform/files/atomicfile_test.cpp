#include "platform/files/atomicfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/files/fileerror.h"
#include "platform/files/filesystem.h"
#include "tests/platform/files/filestestfolder.h"
#include "tests/support/filesizelimit.h"

namespace {

// Names in the folder other than the given ones (left-over temporary files).
std::vector<std::string> atomicTestStrays(const std::string& folder,
                                          const std::vector<std::string>& expected) {
    std::vector<Platform::FolderEntry> entries;
    Platform::listFolder(folder, entries);
    std::vector<std::string> strays;
    for (const auto& entry : entries) {
        bool known = false;
        for (const auto& name : expected)
            known = known || entry.name == name;
        if (!known) strays.push_back(entry.name);
    }
    return strays;
}

TEST(AtomicFile, SaveCreatesAndReplaces) {
    FilesTest::TempFolder dir;
    const std::string path = dir / "song.prj";
    std::uint32_t error = 1;
    ASSERT_TRUE(Platform::saveFileAtomically(path, "first", 5, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(FilesTest::readText(path), "first");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(Platform::saveFileAtomically(path, "second!", 7, &error));
    EXPECT_EQ(FilesTest::readText(path), "second!");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the old file's permissions
    EXPECT_TRUE(atomicTestStrays(dir.path(), {"song.prj"}).empty());
}

TEST(AtomicFile, FailedWriteKeepsTheOldFile) {
    FilesTest::TempFolder dir;
    const std::string path = dir / "keep.prj";
    ASSERT_TRUE(FilesTest::writeText(path, "old contents"));
    const std::vector<char> big(64 * 1024, 'n');
    {
        TestSupport::FileSizeLimit limit(16 * 1024);
        if (!limit.ok()) GTEST_SKIP() << "cannot lower the file-size limit";
        Platform::AtomicFile file;
        ASSERT_TRUE(file.begin(path));
        const std::string temporary = file.temporaryPath();
        EXPECT_TRUE(FilesTest::exists(temporary));
        EXPECT_FALSE(file.write(big.data(), big.size()));
        EXPECT_EQ(file.error(), Platform::kFileErrorDiskFull);
        EXPECT_FALSE(FilesTest::exists(temporary));
        EXPECT_FALSE(file.write("x", 1));  // refused after the failure
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.error(), Platform::kFileErrorDiskFull);  // first error kept
    }
    EXPECT_EQ(FilesTest::readText(path), "old contents");
    EXPECT_TRUE(atomicTestStrays(dir.path(), {"keep.prj"}).empty());
}

TEST(AtomicFile, FailureThroughTheFileIsCaughtAtCommit) {
    FilesTest::TempFolder dir;
    const std::string path = dir / "header.bin";
    ASSERT_TRUE(FilesTest::writeText(path, "old"));
    Platform::AtomicFile file;
    ASSERT_TRUE(file.begin(path));
    ASSERT_TRUE(file.write("0123456789", 10));
    // A rewrite through the file that fails (seek before the start).
    EXPECT_EQ(file.file().seek(-1, Platform::SeekOrigin::begin), -1);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.error(), Platform::kFileErrorNegativeSeek);
    EXPECT_EQ(FilesTest::readText(path), "old");
    EXPECT_TRUE(atomicTestStrays(dir.path(), {"header.bin"}).empty());

    // The same rewrite done right is committed.
    ASSERT_TRUE(file.begin(path));
    ASSERT_TRUE(file.write("0123456789", 10));
    ASSERT_EQ(file.file().seek(0, Platform::SeekOrigin::begin), 0);
    ASSERT_EQ(file.file().write("AB", 2), 2);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(FilesTest::readText(path), "AB23456789");
}

TEST(AtomicFile, AbandonedSaveLeavesNothing) {
    FilesTest::TempFolder dir;
    const std::string path = dir / "a.txt";
    ASSERT_TRUE(FilesTest::writeText(path, "old"));
    {
        Platform::AtomicFile file;
        ASSERT_TRUE(file.begin(path));
        ASSERT_TRUE(file.write("new", 3));
    }  // destroyed without commit
    EXPECT_EQ(FilesTest::readText(path), "old");
    EXPECT_TRUE(atomicTestStrays(dir.path(), {"a.txt"}).empty());
    {
        Platform::AtomicFile file;
        ASSERT_TRUE(file.begin(dir / "fresh.txt"));
        file.abandon();
        EXPECT_FALSE(file.commit());
    }
    EXPECT_FALSE(FilesTest::exists(dir / "fresh.txt"));
    EXPECT_TRUE(atomicTestStrays(dir.path(), {"a.txt"}).empty());
}

TEST(AtomicFile, LongestLegalNameCanBeSaved) {
    FilesTest::TempFolder dir;
    const std::string name(255, 'L');
    ASSERT_TRUE(Platform::saveFileAtomically(dir / name, "x", 1));
    EXPECT_EQ(FilesTest::readText(dir / name), "x");
}

TEST(AtomicFile, LinkAtTheDestinationIsReplacedNotFollowed) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "target", "target stays"));
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    ASSERT_TRUE(Platform::saveFileAtomically(dir / "link", "new", 3));
    EXPECT_EQ(FilesTest::readText(dir / "target"), "target stays");
    EXPECT_EQ(Platform::fileKind(dir / "link", false), Platform::FileKind::file);
    EXPECT_EQ(FilesTest::readText(dir / "link"), "new");
}

TEST(AtomicFile, BadDestinations) {
    FilesTest::TempFolder dir;
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::saveFileAtomically(dir / "missing/x", "a", 1, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
    EXPECT_FALSE(Platform::saveFileAtomically("", "a", 1, &error));
    EXPECT_EQ(error, Platform::kFileErrorPathNotFound);
    EXPECT_FALSE(Platform::saveFileAtomically(dir / "folder/", "a", 1, &error));
    EXPECT_EQ(error, Platform::kFileErrorInvalidName);
    // A folder at the destination is not replaced by a file.
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_TRUE(FilesTest::writeText(dir / "sub/inner", "x"));
    EXPECT_FALSE(Platform::saveFileAtomically(dir / "sub", "a", 1, &error));
    EXPECT_EQ(FilesTest::readText(dir / "sub/inner"), "x");
    EXPECT_TRUE(atomicTestStrays(dir.path(), {"sub"}).empty());
}

TEST(AtomicFile, ReadOnlyFolderKeepsTheOldFile) {
    if (FilesTest::runningAsRoot()) GTEST_SKIP() << "root writes into read-only folders";
    FilesTest::TempFolder dir;
    ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0755), 0);
    ASSERT_TRUE(FilesTest::writeText(dir / "ro/f", "old"));
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::saveFileAtomically(dir / "ro/f", "new", 3, &error));
    EXPECT_EQ(error, Platform::kFileErrorAccessDenied);
    EXPECT_EQ(FilesTest::readText(dir / "ro/f"), "old");
}

}  // namespace
