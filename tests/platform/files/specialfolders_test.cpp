#include "platform/files/specialfolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include "tests/platform/files/filestestfolder.h"

namespace {

unsigned specialTestMode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

TEST(SpecialFolders, SettingsFolderUnderXdgConfigHome) {
    FilesTest::TempFolder dir;
    FilesTest::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const std::string expected = dir / "config/Krelthorn/Dravik4_64";
    EXPECT_EQ(Platform::settingsFolder("Krelthorn", "Dravik4", false), expected);
    EXPECT_FALSE(FilesTest::exists(expected));
    EXPECT_EQ(Platform::settingsFolder("Krelthorn", "Dravik4", true), expected);
    EXPECT_EQ(specialTestMode(expected), 0700u);
    EXPECT_EQ(specialTestMode(dir / "config/Krelthorn"), 0700u);
    // Code-page names arrive as UTF-8 on disk.
    EXPECT_EQ(Platform::settingsFolder("M\xE4ker", "P", false), dir / "config/M\xC3\xA4ker/P_64");
}

TEST(SpecialFolders, SettingsFolderFallsBackToHomeConfig) {
    FilesTest::TempFolder dir;
    FilesTest::ScopedEnv home("HOME", dir.path().c_str());
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        FilesTest::ScopedEnv config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(Platform::userDataFolder(), dir / ".config");
        EXPECT_EQ(Platform::settingsFolder("K", "D", false), dir / ".config/K/D_64");
    }
}

TEST(SpecialFolders, SettingsFolderRefusesNamesThatAreNotNames) {
    FilesTest::TempFolder dir;
    FilesTest::ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    EXPECT_EQ(Platform::settingsFolder("", "D", true), "");
    EXPECT_EQ(Platform::settingsFolder("K", "a/b", true), "");
    EXPECT_EQ(Platform::settingsFolder("..", "D", true), "");
    EXPECT_EQ(Platform::settingsFolder("K\\x", "D", true), "");
}

TEST(SpecialFolders, SettingsFolderFailsWhenAFileIsInTheWay) {
    FilesTest::TempFolder dir;
    FilesTest::ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    ASSERT_TRUE(FilesTest::writeText(dir / "K", "a file"));
    EXPECT_EQ(Platform::settingsFolder("K", "D", true), "");
}

TEST(SpecialFolders, TemporaryFolderIsPrivateAndMadeOnce) {
    const std::string folder = Platform::temporaryFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(specialTestMode(folder), 0700u);
    EXPECT_EQ(Platform::temporaryFolder(), folder);
    EXPECT_EQ(folder.back() == '/', false);
}

TEST(SpecialFolders, TemporaryFolderGoesAwayAtExitOfItsOwnProcessOnly) {
    const std::string mine = Platform::temporaryFolder();
    ASSERT_FALSE(mine.empty());
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherits the parent's folder; exiting must leave it alone.
        ::close(channel[0]);
        const std::string inherited = Platform::temporaryFolder();
        const bool ok = inherited == mine && FilesTest::writeText(inherited + "/from-child", "x");
        const char answer = ok ? '1' : '0';
        (void)!::write(channel[1], &answer, 1);
        std::exit(0);
    }
    ::close(channel[1]);
    char answer = 0;
    EXPECT_EQ(::read(channel[0], &answer, 1), 1);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(answer, '1');
    EXPECT_TRUE(FilesTest::exists(mine));
    EXPECT_TRUE(FilesTest::exists(mine + "/from-child"));
    ::unlink((mine + "/from-child").c_str());
}

TEST(SpecialFolders, ProgramFolderHoldsTheExecutable) {
    const std::string exe = Platform::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    EXPECT_NE(exe.find("test_platform_files"), std::string::npos);
    EXPECT_EQ(Platform::programFolder() + "/test_platform_files", exe);
}

TEST(SpecialFolders, DocumentsFolderChoices) {
    FilesTest::TempFolder dir;
    ASSERT_EQ(::mkdir((dir / "Docs").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "Papers").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "config").c_str(), 0755), 0);
    FilesTest::ScopedEnv home("HOME", dir.path().c_str());
    FilesTest::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    {
        FilesTest::ScopedEnv docs("XDG_DOCUMENTS_DIR", (dir / "Docs").c_str());
        EXPECT_EQ(Platform::documentsFolder(), dir / "Docs");
    }
    FilesTest::ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(Platform::documentsFolder(), dir.path());  // no user-dirs.dirs
    ASSERT_TRUE(FilesTest::writeText(dir / "config/user-dirs.dirs",
                                     "# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
    EXPECT_EQ(Platform::documentsFolder(), dir / "Papers");
    ASSERT_TRUE(FilesTest::writeText(dir / "config/user-dirs.dirs",
                                     "XDG_DOCUMENTS_DIR=\"" + dir / "Docs" + "\"\n"));
    EXPECT_EQ(Platform::documentsFolder(), dir / "Docs");
    // A folder that does not exist, or a relative value, gives the home folder.
    ASSERT_TRUE(FilesTest::writeText(dir / "config/user-dirs.dirs",
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n"));
    EXPECT_EQ(Platform::documentsFolder(), dir.path());
    ASSERT_TRUE(
        FilesTest::writeText(dir / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"Docs\"\n"));
    EXPECT_EQ(Platform::documentsFolder(), dir.path());
}

TEST(SpecialFolders, ShareFolderForTheTrash) {
    FilesTest::TempFolder dir;
    FilesTest::ScopedEnv home("HOME", dir.path().c_str());
    {
        FilesTest::ScopedEnv data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(Platform::userShareFolder(), dir / ".local/share");
    }
    FilesTest::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    EXPECT_EQ(Platform::userShareFolder(), dir / "data");
}

}  // namespace
