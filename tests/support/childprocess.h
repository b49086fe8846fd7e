#pragma once
// Running a piece of a test in a forked child, for behaviour that ends a process (a
// fault, a signal) or changes process-wide state that must not leak into other tests;
// and reading back the files such a child wrote.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace TestSupport {

struct ChildResult {
    bool exited = false;
    int exitCode = -1;
    bool signalled = false;
    int signalNumber = 0;
};

// Runs `body` in a forked child; its answer is the child's exit code (98 when it threw).
// The child never returns into the test framework. A quiet child's standard error goes
// nowhere (a child meant to die would otherwise fill the output with a sanitizer's
// report).
inline ChildResult runInChild(const std::function<int()>& body, bool quiet = false) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDERR_FILENO);
        }
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    ChildResult result;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return result;
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signalled = WIFSIGNALED(status);
    result.signalNumber = result.signalled ? WTERMSIG(status) : 0;
    return result;
}

// The whole file; empty when it cannot be read.
inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace TestSupport
