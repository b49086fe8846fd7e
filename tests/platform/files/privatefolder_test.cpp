#include "platform/files/privatefolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/files/fileerror.h"
#include "tests/platform/files/filestestfolder.h"

namespace {

std::uint32_t privateFolderMode(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFFFFFu;
}

TEST(PrivateFolder, CreatesWithOwnerOnlyMode) {
    FilesTest::TempFolder temp;
    const std::string folder = temp / "cache";
    ASSERT_TRUE(Platform::createPrivateFolder(folder));
    EXPECT_EQ(privateFolderMode(folder), 0700u);
    // Accepted again; refused when it must be new.
    std::uint32_t error = 0;
    EXPECT_TRUE(Platform::createPrivateFolder(folder, &error));
    EXPECT_FALSE(Platform::createPrivateFolder(folder, &error, false));
    EXPECT_EQ(error, Platform::kFileErrorAlreadyExists);
}

TEST(PrivateFolder, TightensAnExistingFolderOfOurs) {
    FilesTest::TempFolder temp;
    const std::string folder = temp / "open";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ASSERT_TRUE(Platform::createPrivateFolder(folder));
    EXPECT_EQ(privateFolderMode(folder), 0700u);
}

TEST(PrivateFolder, RefusesALinkOrAFileInItsPlace) {
    FilesTest::TempFolder temp;
    const std::string target = temp / "elsewhere";
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    const std::string link = temp / "planted";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string file = temp / "file";
    ASSERT_TRUE(FilesTest::writeText(file, "x"));
    for (const std::string& path : {link, file}) {
        std::uint32_t error = 0;
        EXPECT_FALSE(Platform::createPrivateFolder(path, &error)) << path;
        EXPECT_EQ(error, Platform::kFileErrorAccessDenied) << path;
    }
    // The link's target kept its mode: nothing was done through the link.
    EXPECT_EQ(privateFolderMode(target), 0755u);
}

TEST(PrivateFolder, TreeMakesMissingLevelsPrivate) {
    FilesTest::TempFolder temp;
    const std::string deep = temp / "a/b/c";
    ASSERT_TRUE(Platform::createFolderTreePrivate(deep));
    EXPECT_EQ(privateFolderMode(temp / "a"), 0700u);
    EXPECT_EQ(privateFolderMode(deep), 0700u);
    EXPECT_TRUE(Platform::createFolderTreePrivate(deep + "/"));
    ASSERT_TRUE(FilesTest::writeText(temp / "plain", "x"));
    EXPECT_FALSE(Platform::createFolderTreePrivate(temp / "plain/below"));
}

TEST(PrivateFolder, RemoveTreeNeverFollowsLinks) {
    FilesTest::TempFolder temp;
    const std::string outside = temp / "outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    ASSERT_TRUE(FilesTest::writeText(outside + "/keep.txt", "keep"));

    const std::string tree = temp / "tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tree + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tree + "/sub/deeper").c_str(), 0500),
              0);  // removable: its parent is writable
    ASSERT_TRUE(FilesTest::writeText(tree + "/sub/file.txt", "x"));
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/sub/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (tree + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target", (tree + "/dangling").c_str()), 0);

    EXPECT_TRUE(Platform::removeTreeNoFollow(tree));
    EXPECT_FALSE(FilesTest::exists(tree));
    EXPECT_EQ(FilesTest::readText(outside + "/keep.txt").value_or(""), "keep");
}

TEST(PrivateFolder, RemoveTreeTakesALinkAsALink) {
    FilesTest::TempFolder temp;
    const std::string outside = temp / "outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    ASSERT_TRUE(FilesTest::writeText(outside + "/keep.txt", "keep"));
    const std::string link = temp / "link";
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);

    EXPECT_TRUE(Platform::removeTreeNoFollow(link));
    EXPECT_FALSE(FilesTest::exists(link));
    EXPECT_TRUE(FilesTest::exists(outside + "/keep.txt"));
    // Nothing there is nothing to do; bad input is refused.
    EXPECT_TRUE(Platform::removeTreeNoFollow(temp / "missing"));
    EXPECT_FALSE(Platform::removeTreeNoFollow(""));
}

TEST(PrivateFolder, CacheRootFollowsTheEnvironment) {
    {
        FilesTest::ScopedEnv cache("XDG_CACHE_HOME", "/somewhere/cache/");
        EXPECT_EQ(Platform::userCacheFolder(), "/somewhere/cache");
    }
    FilesTest::ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");
    FilesTest::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(Platform::userCacheFolder(), "/home/someone/.cache");
}

}  // namespace
