#include "platform/files/trash.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/fileerror.h"
#include "platform/files/filesystem.h"
#include "tests/platform/files/filestestfolder.h"

namespace {

// Each test has its own trash inside its temporary folder (same file system).
class TrashTest : public ::testing::Test {
protected:
    FilesTest::TempFolder dir;
    std::string share = dir / "share";
    FilesTest::ScopedEnv data{"XDG_DATA_HOME", share.c_str()};
    std::string trash = share + "/Trash";
};

TEST_F(TrashTest, FileMovesWithItsInfo) {
    ASSERT_EQ(Platform::homeTrashFolder(), trash);
    ASSERT_TRUE(FilesTest::writeText(dir / "my song.wav", "audio"));
    std::string trashedAs;
    std::uint32_t error = 1;
    ASSERT_TRUE(Platform::moveToTrash(dir / "my song.wav", &error, &trashedAs));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(trashedAs, trash + "/files/my song.wav");
    EXPECT_FALSE(FilesTest::exists(dir / "my song.wav"));
    EXPECT_EQ(FilesTest::readText(trashedAs), "audio");

    const auto info = FilesTest::readText(trash + "/info/my song.wav.trashinfo");
    ASSERT_TRUE(info.has_value());
    std::string real;
    ASSERT_TRUE(Platform::resolvePath(dir.path(), real));
    std::string escaped;
    for (char c : real + "/my song.wav")
        escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    EXPECT_EQ(info->rfind("[Trash Info]\nPath=" + escaped + "\nDeletionDate=", 0), 0u) << *info;
    // DeletionDate=YYYY-MM-DDThh:mm:ss
    const std::size_t date = info->find("DeletionDate=") + 13;
    ASSERT_GE(info->size(), date + 19);
    EXPECT_EQ((*info)[date + 4], '-');
    EXPECT_EQ((*info)[date + 10], 'T');
    EXPECT_EQ((*info)[date + 13], ':');
}

TEST_F(TrashTest, SameNameGetsAUniqueName) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(FilesTest::writeText(dir / "take.wav", std::to_string(round)));
        ASSERT_TRUE(Platform::moveToTrash(dir / "take.wav"));
    }
    EXPECT_EQ(FilesTest::readText(trash + "/files/take.wav"), "0");
    EXPECT_EQ(FilesTest::readText(trash + "/files/take.wav.2"), "1");
    EXPECT_EQ(FilesTest::readText(trash + "/files/take.wav.3"), "2");
    EXPECT_TRUE(FilesTest::exists(trash + "/info/take.wav.3.trashinfo"));

    // A stray file without info file does not get overwritten.
    ASSERT_TRUE(FilesTest::writeText(trash + "/files/other", "stray"));
    ASSERT_TRUE(FilesTest::writeText(dir / "other", "new"));
    std::string trashedAs;
    ASSERT_TRUE(Platform::moveToTrash(dir / "other", nullptr, &trashedAs));
    EXPECT_EQ(trashedAs, trash + "/files/other.2");
    EXPECT_EQ(FilesTest::readText(trash + "/files/other"), "stray");
    EXPECT_FALSE(FilesTest::exists(trash + "/info/other.trashinfo"));
}

TEST_F(TrashTest, FoldersAndLinksMoveAsThemselves) {
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_TRUE(FilesTest::writeText(dir / "folder/inner", "x"));
    ASSERT_TRUE(Platform::moveToTrash(dir / "folder"));
    EXPECT_EQ(FilesTest::readText(trash + "/files/folder/inner"), "x");

    ASSERT_TRUE(FilesTest::writeText(dir / "target", "stays"));
    ASSERT_EQ(::symlink("target", (dir / "shortcut.lnk").c_str()), 0);
    ASSERT_TRUE(Platform::moveToTrash(dir / "shortcut.lnk"));
    EXPECT_EQ(FilesTest::readText(dir / "target"), "stays");
    std::string text;
    ASSERT_TRUE(Platform::readSymbolicLink(trash + "/files/shortcut.lnk", text));
    EXPECT_EQ(text, "target");
}

TEST_F(TrashTest, MissingItemsAndTheTrashItself) {
    std::uint32_t error = 0;
    EXPECT_FALSE(Platform::moveToTrash(dir / "none", &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
    EXPECT_FALSE(Platform::moveToTrash("", &error));
    ASSERT_TRUE(FilesTest::writeText(dir / "x", ""));
    ASSERT_TRUE(Platform::moveToTrash(dir / "x"));
    EXPECT_FALSE(Platform::moveToTrash(share, &error));
    EXPECT_TRUE(FilesTest::exists(trash + "/files/x"));
    EXPECT_FALSE(Platform::moveToTrash(trash, &error));
    EXPECT_TRUE(FilesTest::exists(trash + "/files/x"));
}

}  // namespace
