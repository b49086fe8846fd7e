#include "platform/files/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/fileerror.h"
#include "platform/files/filesystem.h"
#include "platform/kernel/process.h"
#include "tests/platform/files/filestestfolder.h"
#include "tests/support/argumentrecorder.h"

namespace {

constexpr std::int32_t kShellWaitLimit = 20000;

// Points the opener at a recorder for one test, and puts the search back after it.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        Platform::setDesktopOpener(recorder.program());
    }
    void TearDown() override { Platform::setDesktopOpener(""); }

    FilesTest::TempFolder temp;
    TestSupport::ArgumentRecorder recorder{temp.path(), "opener"};
};

TEST_F(ShellTest, ShortcutsAreLinksToAbsoluteTargets) {
    ASSERT_TRUE(FilesTest::writeText(temp / "song.wav", "RIFF"));
    ASSERT_TRUE(FilesTest::exists(temp / "song.wav"));
    std::uint32_t error = 99;
    ASSERT_TRUE(Platform::createShortcut(temp / "song.wav", temp / "song.wav.lnk", &error));
    EXPECT_EQ(error, Platform::kFileErrorNone);
    std::string target;
    ASSERT_TRUE(Platform::resolveShortcut(temp / "song.wav.lnk", target, &error));
    EXPECT_EQ(target, temp / "song.wav");
    // Never replaces an entry.
    EXPECT_FALSE(Platform::createShortcut(temp / "other", temp / "song.wav.lnk", &error));
    EXPECT_EQ(error, Platform::kFileErrorAlreadyExists);
    ASSERT_TRUE(Platform::resolveShortcut(temp / "song.wav.lnk", target));
    EXPECT_EQ(target, temp / "song.wav");
}

TEST_F(ShellTest, ResolvingTable) {
    ASSERT_TRUE(FilesTest::writeText(temp / "file.txt", "x"));
    ASSERT_EQ(::mkdir((temp / "folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("file.txt", (temp / "relative.lnk").c_str()), 0);
    ASSERT_EQ(::symlink("../file.txt", (temp / "folder/up.lnk").c_str()), 0);
    ASSERT_EQ(::symlink((temp / "folder").c_str(), (temp / "tofolder.lnk").c_str()), 0);
    ASSERT_EQ(::symlink((temp / "gone").c_str(), (temp / "dangling.lnk").c_str()), 0);
    ASSERT_TRUE(FilesTest::writeText(temp / "plain.lnk", "not a link"));
    struct Row {
        const char* link;
        bool resolves;
        std::string target;
    };
    const Row rows[] = {
        {"relative.lnk", true, temp / "file.txt"},
        {"folder/up.lnk", true, temp / "file.txt"},
        {"tofolder.lnk", true, temp / "folder"},
        {"dangling.lnk", false, ""},
        {"plain.lnk", false, ""},
        {"missing.lnk", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        std::string target = "unchanged";
        EXPECT_EQ(Platform::resolveShortcut(temp / row.link, target), row.resolves);
        EXPECT_EQ(target, row.target);
    }
}

TEST_F(ShellTest, TheOpenerGetsOneAbsoluteArgument) {
    const std::string hostile = "\"; touch " + (temp / "marker") + "; echo \"";
    ASSERT_TRUE(Platform::openWithDesktop(temp / hostile));
    ASSERT_TRUE(Platform::waitForDetachedProcesses(kShellWaitLimit));
    EXPECT_EQ(recorder.arguments(), std::vector<std::string>{temp / hostile});
    EXPECT_FALSE(FilesTest::exists(temp / "marker"));
}

TEST_F(ShellTest, RelativePathsAreMadeAbsoluteSoNoneReadsAsAnOption) {
    const std::string cwd = Platform::currentFolder();
    ASSERT_FALSE(cwd.empty());
    ASSERT_TRUE(Platform::openWithDesktop("-h"));
    ASSERT_TRUE(Platform::waitForDetachedProcesses(kShellWaitLimit));  // keeps the log in order
    ASSERT_TRUE(Platform::openWithApplication(recorder.program(), "--help"));
    ASSERT_TRUE(Platform::waitForDetachedProcesses(kShellWaitLimit));
    EXPECT_EQ(recorder.arguments(), (std::vector<std::string>{cwd + "/-h", cwd + "/--help"}));
}

TEST_F(ShellTest, WithoutAnOpenerNothingStarts) {
    FilesTest::ScopedEnv path("PATH", (temp / "nothing-here").c_str());
    Platform::setDesktopOpener("");
    EXPECT_EQ(Platform::desktopOpener(), "");
    std::string error;
    EXPECT_FALSE(Platform::openWithDesktop(temp.path(), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ShellTest, TheOpenerIsFoundOnlyInAbsoluteSearchFolders) {
    ASSERT_EQ(::mkdir((temp / "bin").c_str(), 0700), 0);
    TestSupport::ArgumentRecorder found(temp / "bin", "xdg-open");
    Platform::setDesktopOpener("");
    {
        // A relative entry would let the current folder supply the program.
        FilesTest::ScopedEnv path("PATH", ("bin::" + (temp / "bin")).c_str());
        EXPECT_EQ(Platform::desktopOpener(), temp / "bin/xdg-open");
    }
    {
        FilesTest::ScopedEnv path("PATH", "bin:.");
        EXPECT_EQ(Platform::desktopOpener(), "");
    }
}

}  // namespace
