#pragma once
// Child processes: started from a program path and an argument vector, never through a
// shell, so no text handed over as an argument can become a command. Every child is
// reaped: by its ChildProcess object while that lives, else by the reaper, which waits
// for a handed-over child in the background.
//
// A child is signalled only through a process descriptor (pidfd) that refers to
// exactly that process; without one it is never signalled, since a bare process id may
// name another process by then.
//
// Threading: a ChildProcess belongs to one thread at a time; the free functions are safe
// from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// Splits a command-line text into arguments by the rules programs of the old system
// used for their own command lines: blanks and tabs separate arguments; double quotes
// group a run that may hold blanks and are removed; 2n backslashes before a double
// quote give n backslashes and the quote acts as above, 2n+1 give n backslashes and a
// literal quote; other backslashes stay as they are (paths hold them). "" gives an
// empty argument. Nothing is expanded or interpreted.
std::vector<std::string> splitCommandLine(std::string_view text);

class ChildProcess {
public:
    ChildProcess() noexcept = default;
    // A child that has not been reaped is handed to the reaper; it is not ended.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program`, an absolute disk path (never looked up in the search path),
    // with `arguments` behind it. The child gets standard input, output and error and
    // no other descriptor, default signal handling, a session of its own and this
    // process's environment. False, with the reason, for a relative or empty path, a
    // text holding a NUL character, a program that cannot be run, and while this
    // object still holds a child.
    bool start(std::string_view program, const std::vector<std::string>& arguments,
               std::string* error = nullptr);

    // A child was started and has not been reaped yet.
    bool isStarted() const noexcept { return pid_ > 0; }
    // The process id of the child last started; 0 before.
    int processId() const noexcept { return startedPid_; }
    // True while the child runs; a child found ended is reaped here.
    bool isRunning();
    // Waits for the end up to the time (negative: no limit); true once the child has
    // ended and is reaped (at once when there is none).
    bool waitForExit(std::int32_t milliseconds);
    // Asks a running child to end (SIGTERM) through its process descriptor. False when
    // there is no child or no descriptor.
    bool terminate();
    // After the child was reaped here: its exit status, or 128 + the signal that ended
    // it; -1 before.
    int exitCode() const noexcept { return exitCode_; }
    // Hands a child that has not been reaped to the reaper; the object holds none
    // afterwards.
    void detach();

private:
    void reaped(int code);
    // From the wait record of an ended child: how it ended and its status or signal.
    void reapedWith(int code, int status);

    int pid_ = 0;
    int startedPid_ = 0;
    int pidfd_ = -1;
    int exitCode_ = -1;
};

// Starts a child (as ChildProcess::start) and hands it to the reaper at once.
bool startDetachedProcess(std::string_view program, const std::vector<std::string>& arguments,
                          std::string* error = nullptr);

// Children the reaper waits for.
std::size_t countDetachedProcesses();
// Waits up to the time (negative: no limit) until the reaper has reaped every child
// handed to it; true when none is left.
bool waitForDetachedProcesses(std::int32_t milliseconds);

}  // namespace Platform
