#include "platform/kernel/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/argumentrecorder.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr std::int32_t kProcessWaitLimit = 20000;

bool processExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether the id still names a child of ours that nobody has reaped.
bool processIsOurUnreapedChild(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

void processWriteScript(const std::string& path, const std::string& body) {
    std::ofstream out(path, std::ios::binary);
    out << "#!/bin/sh\n" << body;
    out.close();
    ::chmod(path.c_str(), 0700);
}

TEST(ProcessTest, SplitsCommandLinesWithoutInterpretingThem) {
    struct Row {
        const char* text;
        std::vector<std::string> words;
    };
    const Row rows[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
        {"a\\b\\c", {"a\\b\\c"}},               // backslashes before no quote stay
        {"\"\"", {""}},                          // an empty argument
        {"a\\\"b", {"a\"b"}},                    // odd run: literal quote
        {"a\\\\\"b c\"", {"a\\b c"}},            // even run: the quote groups
        {"ab\"c d\"e", {"abc de"}},              // quotes inside a word
        {"\"unterminated quote", {"unterminated quote"}},
        {"$(touch x) `touch y` ; | & > z", {"$(touch", "x)", "`touch", "y`", ";", "|", "&", ">", "z"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Platform::splitCommandLine(row.text), row.words);
    }
}

TEST(ProcessTest, ArgumentsArriveVerbatimAndRunNoShell) {
    TestSupport::TempFolder temp("process");
    ASSERT_FALSE(temp.path().empty());
    TestSupport::ArgumentRecorder recorder(temp.path());
    const std::string marker = temp / "marker";
    const std::vector<std::string> arguments = {
        "\"; touch " + marker,
        "\"; touch " + marker + "; echo \"",
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "a b  c",
        "",
        "-rf",
        "'single' \"double\" \\back",
    };
    Platform::ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start(recorder.program(), arguments, &error)) << error;
    ASSERT_TRUE(child.waitForExit(kProcessWaitLimit));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(recorder.arguments(), arguments);
    EXPECT_EQ(recorder.runs(), 1);
    EXPECT_FALSE(processExists(marker));
}

TEST(ProcessTest, RefusesWhatCannotBeStarted) {
    TestSupport::TempFolder temp("process");
    ASSERT_FALSE(temp.path().empty());
    processWriteScript(temp / "notexecutable", "exit 0\n");
    ::chmod((temp / "notexecutable").c_str(), 0600);
    struct Row {
        const char* label;
        std::string program;
        std::vector<std::string> arguments;
    };
    const Row rows[] = {
        {"empty path", "", {}},
        {"relative path", "true", {}},
        {"missing program", temp / "missing", {}},
        {"not executable", temp / "notexecutable", {}},
        {"NUL in an argument", "/bin/true", {std::string("a\0b", 3)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Platform::ChildProcess child;
        std::string error;
        EXPECT_FALSE(child.start(row.program, row.arguments, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(child.isStarted());
        EXPECT_FALSE(child.isRunning());
    }
}

TEST(ProcessTest, ExitCodesAndSignalsAreReported) {
    struct Row {
        const char* label;
        const char* script;
        int code;
    };
    const Row rows[] = {{"success", "exit 0\n", 0},
                        {"failure", "exit 3\n", 3},
                        {"killed", "kill -KILL $$\n", 128 + 9}};
    TestSupport::TempFolder temp("process");
    ASSERT_FALSE(temp.path().empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string program = temp / "exits";
        processWriteScript(program, row.script);
        Platform::ChildProcess child;
        ASSERT_TRUE(child.start(program, {}));
        const int pid = child.processId();
        EXPECT_GT(pid, 0);
        EXPECT_EQ(child.exitCode(), -1);
        ASSERT_TRUE(child.waitForExit(kProcessWaitLimit));
        EXPECT_EQ(child.exitCode(), row.code);
        EXPECT_FALSE(child.isStarted());
        EXPECT_FALSE(child.isRunning());
        EXPECT_EQ(child.processId(), pid);
        EXPECT_FALSE(processIsOurUnreapedChild(pid));
    }
}

TEST(ProcessTest, TerminateEndsTheChildThroughItsDescriptor) {
    Platform::ChildProcess child;
    ASSERT_TRUE(child.start("/bin/sleep", {"60"}));
    EXPECT_TRUE(child.isRunning());
    EXPECT_FALSE(child.start("/bin/true", {}));  // one child at a time
    ASSERT_TRUE(child.terminate());
    ASSERT_TRUE(child.waitForExit(kProcessWaitLimit));
    EXPECT_EQ(child.exitCode(), 128 + 15);
    EXPECT_FALSE(child.terminate());  // nothing left to signal
}

TEST(ProcessTest, TheChildInheritsNoDescriptors) {
    TestSupport::TempFolder temp("process");
    ASSERT_FALSE(temp.path().empty());
    // Opened the careless way, without close-on-exec.
    const int leaked = ::open((temp / "open.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaked, 3);
    const std::string program = temp / "probe";
    processWriteScript(program, "if [ -e /proc/$$/fd/$1 ]; then exit 1; fi\nexit 0\n");
    Platform::ChildProcess child;
    ASSERT_TRUE(child.start(program, {std::to_string(leaked)}));
    ASSERT_TRUE(child.waitForExit(kProcessWaitLimit));
    ::close(leaked);
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(ProcessTest, HandedOverChildrenAreReapedOnceTheyEnd) {
    ASSERT_TRUE(Platform::waitForDetachedProcesses(kProcessWaitLimit));
    int pid = 0;
    {
        Platform::ChildProcess child;
        ASSERT_TRUE(child.start("/bin/sleep", {"0.2"}));
        pid = child.processId();
    }  // still running: the reaper takes it
    ASSERT_TRUE(Platform::startDetachedProcess("/bin/true", {}));
    ASSERT_TRUE(Platform::waitForDetachedProcesses(kProcessWaitLimit));
    EXPECT_EQ(Platform::countDetachedProcesses(), 0u);
    EXPECT_FALSE(processIsOurUnreapedChild(pid));
}

TEST(ProcessTest, MovingKeepsOneOwner) {
    Platform::ChildProcess first;
    ASSERT_TRUE(first.start("/bin/sleep", {"60"}));
    Platform::ChildProcess second(std::move(first));
    EXPECT_FALSE(first.isStarted());
    EXPECT_FALSE(first.terminate());
    EXPECT_TRUE(second.isRunning());
    ASSERT_TRUE(second.terminate());
    EXPECT_TRUE(second.waitForExit(kProcessWaitLimit));
}

}  // namespace
