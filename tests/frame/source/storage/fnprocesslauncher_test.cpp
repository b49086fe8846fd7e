#include "frame/source/storage/fnprocesslauncher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/diskpath.h"
#include "platform/kernel/process.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr std::int32_t kLauncherWait = 20000;

bool launcherExists(const std::string& disk) {
    struct stat st;
    return ::lstat(disk.c_str(), &st) == 0;
}

std::vector<std::string> launcherLines(const std::string& disk) {
    std::ifstream in(disk, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool launcherIsOurUnreapedChild(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Polls a condition that another process makes true, in steps of a millisecond.
template <typename Condition>
bool launcherAwait(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLauncherWait);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A program that logs its arguments and "started", runs until the file "release" exists
// in its folder, then logs "end".
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        std::ofstream script(temp / "program", std::ios::binary);
        script << "#!/bin/sh\n"
               << "log='" << (temp / "log") << "'\n"
               << "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$log\"; done\n"
               << "printf 'started\\n' >> \"$log\"\n"
               << "while [ ! -e '" << (temp / "release") << "' ]; do sleep 0.01; done\n"
               << "printf 'end\\n' >> \"$log\"\n";
        script.close();
        ::chmod((temp / "program").c_str(), 0700);
        std::string text;
        ASSERT_TRUE(Platform::fromDiskPath(temp / "program", text));
        program.reset(new FNPath(text.c_str(), kPathFile));
    }

    int starts() const {
        int count = 0;
        for (const std::string& line : launcherLines(temp / "log"))
            count += line == "started";
        return count;
    }

    TestSupport::TempFolder temp{"launcher"};
    CmRef<FNPath> program;
};

TEST_F(LauncherTest, ASecondLaunchWhileRunningDoesNothing) {
    FNProcessLauncher launcher(*program);
    EXPECT_FALSE(launcher.windowPresent());
    EXPECT_EQ(launcher.getProcessId(), 0);
    ASSERT_TRUE(launcher.launch("first \"two words\""));
    ASSERT_TRUE(launcherAwait([&] { return starts() == 1; }));
    const int pid = launcher.getProcessId();
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(launcher.windowPresent());

    EXPECT_TRUE(launcher.launch("second"));
    EXPECT_EQ(launcher.getProcessId(), pid);

    std::ofstream(temp / "release").close();
    ASSERT_TRUE(launcherAwait([&] { return !launcher.windowPresent(); }));
    EXPECT_FALSE(launcherIsOurUnreapedChild(pid));  // reaped once it ended
    EXPECT_EQ(launcherLines(temp / "log"),
              (std::vector<std::string>{"[first]", "[two words]", "started", "end"}));

    // Once it has ended a launch starts it again.
    ASSERT_TRUE(launcher.launch(nullptr));
    ASSERT_TRUE(launcherAwait([&] { return !launcher.windowPresent(); }));
    EXPECT_NE(launcher.getProcessId(), pid);
    EXPECT_EQ(starts(), 2);
}

TEST_F(LauncherTest, ArgumentsRunNoShell) {
    std::ofstream(temp / "release").close();
    FNProcessLauncher launcher(*program);
    const std::string marker = temp / "marker";
    ASSERT_TRUE(launcher.launch(("x; touch " + marker + " $(touch " + marker + ")").c_str()));
    ASSERT_TRUE(launcherAwait([&] { return !launcher.windowPresent(); }));
    EXPECT_FALSE(launcherExists(marker));
    EXPECT_EQ(launcherLines(temp / "log"),
              (std::vector<std::string>{"[x;]", "[touch]", "[" + marker + "]", "[$(touch]",
                                        "[" + marker + ")]", "started", "end"}));
}

TEST_F(LauncherTest, DestroyingTheLauncherEndsAndReapsItsProgram) {
    ASSERT_TRUE(Platform::waitForDetachedProcesses(kLauncherWait));
    int pid = 0;
    {
        FNProcessLauncher launcher(*program);
        ASSERT_TRUE(launcher.launch(nullptr));
        ASSERT_TRUE(launcherAwait([&] { return starts() == 1; }));
        pid = launcher.getProcessId();
    }
    ASSERT_TRUE(Platform::waitForDetachedProcesses(kLauncherWait));
    EXPECT_FALSE(launcherIsOurUnreapedChild(pid));
    // Ended before it was released.
    EXPECT_EQ(launcherLines(temp / "log"), std::vector<std::string>{"started"});
}

TEST_F(LauncherTest, WhatCannotStartIsRefused) {
    FNProcessLauncher empty;
    EXPECT_FALSE(empty.launch(nullptr));
    std::string text;
    ASSERT_TRUE(Platform::fromDiskPath(temp / "missing", text));
    FNProcessLauncher missing(FNPath(text.c_str(), kPathFile));
    EXPECT_FALSE(missing.launch("x"));
    EXPECT_FALSE(missing.windowPresent());
    EXPECT_EQ(missing.getProcessId(), 0);
}

}  // namespace
