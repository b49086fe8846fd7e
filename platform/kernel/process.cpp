#include "platform/kernel/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace Platform {

namespace {

// Children handed over by detach. Made on first use and never destroyed, so a waiting
// thread that finishes during the program's exit still finds it.
struct ProcessReaper {
    std::mutex lock;
    std::condition_variable allReaped;
    std::size_t waiting = 0;
    // Children no waiting thread could be made for; collected without blocking by the
    // reaper's later calls.
    std::vector<int> unwatched;
};

ProcessReaper& processReaper() {
    static ProcessReaper* const reaper = new ProcessReaper;
    return *reaper;
}

// Reaps the unwatched children that have ended. Reaper lock held.
void processReapUnwatchedLocked(ProcessReaper& reaper) {
    for (auto it = reaper.unwatched.begin(); it != reaper.unwatched.end();) {
        siginfo_t info{};
        const int rc = ::waitid(P_PID, static_cast<id_t>(*it), &info, WEXITED | WNOHANG);
        if (rc == 0 && info.si_pid == 0) {
            ++it;
            continue;
        }
        it = reaper.unwatched.erase(it);
        --reaper.waiting;
    }
    if (reaper.waiting == 0) reaper.allReaped.notify_all();
}

int processWaitBlocking(int pid, int pidfd, siginfo_t& info) {
    int rc;
    do {
        info = siginfo_t{};
        rc = pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED)
                        : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    } while (rc == -1 && errno == EINTR);
    return rc;
}

void processHandToReaper(int pid, int pidfd) {
    ProcessReaper& reaper = processReaper();
    {
        std::lock_guard<std::mutex> guard(reaper.lock);
        ++reaper.waiting;
    }
    try {
        std::thread([pid, pidfd] {
            siginfo_t info;
            processWaitBlocking(pid, pidfd, info);
            if (pidfd >= 0) ::close(pidfd);
            ProcessReaper& owner = processReaper();
            std::lock_guard<std::mutex> guard(owner.lock);
            if (--owner.waiting == 0) owner.allReaped.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        if (pidfd >= 0) ::close(pidfd);
        std::lock_guard<std::mutex> guard(reaper.lock);
        reaper.unwatched.push_back(pid);
        processReapUnwatchedLocked(reaper);
    }
}

// Through the system calls themselves: the C library's wrappers are missing or unusable
// from C++ in some of its versions.
int processPidfdOpen(int pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

bool processPidfdSignal(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#else
    (void)pidfd;
    (void)signal;
    return false;
#endif
}

std::string processErrorText(int code) {
    return std::strerror(code);
}

bool processTextIsClean(std::string_view text) {
    return text.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t size = text.size();
    for (;;) {
        while (i < size && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= size) break;
        std::string argument;
        bool quoted = false;
        while (i < size) {
            const char c = text[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                std::size_t run = 0;
                while (i < size && text[i] == '\\') {
                    ++run;
                    ++i;
                }
                if (i < size && text[i] == '"') {
                    argument.append(run / 2, '\\');
                    if (run % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                    // An even run leaves the quote to act below.
                } else {
                    argument.append(run, '\\');
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += c;
            ++i;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

ChildProcess::~ChildProcess() { detach(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      startedPid_(std::exchange(other.startedPid_, 0)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      exitCode_(std::exchange(other.exitCode_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        detach();
        pid_ = std::exchange(other.pid_, 0);
        startedPid_ = std::exchange(other.startedPid_, 0);
        pidfd_ = std::exchange(other.pidfd_, -1);
        exitCode_ = std::exchange(other.exitCode_, -1);
    }
    return *this;
}

bool ChildProcess::start(std::string_view program, const std::vector<std::string>& arguments,
                         std::string* error) {
    auto fail = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    if (isStarted()) return fail("a child is still held");
    if (program.empty() || program.front() != '/')
        return fail("the program path is not absolute");
    if (!processTextIsClean(program)) return fail("the program path holds a NUL character");
    for (const std::string& argument : arguments) {
        if (!processTextIsClean(argument)) return fail("an argument holds a NUL character");
    }

    const std::string path(program);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (::posix_spawnattr_init(&attributes) != 0) return fail("no spawn attributes");
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        ::posix_spawnattr_destroy(&attributes);
        return fail("no spawn actions");
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t every;
    sigfillset(&every);
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);
    int rc = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attributes, &every);
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    // Descriptors the program opened without close-on-exec stay with it, not the child.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    if (rc == 0) rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) return fail(processErrorText(rc));

    pid_ = pid;
    startedPid_ = pid;
    exitCode_ = -1;
    // The id still names our child here: it is not reaped before we wait for it.
    pidfd_ = processPidfdOpen(pid);
    if (error) error->clear();
    return true;
}

void ChildProcess::reaped(int code) {
    exitCode_ = code;
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = 0;
}

void ChildProcess::reapedWith(int code, int status) {
    reaped(code == CLD_EXITED ? status : 128 + status);
}

bool ChildProcess::isRunning() {
    if (pid_ <= 0) return false;
    for (;;) {
        siginfo_t info{};
        const int rc = pidfd_ >= 0
                           ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG)
                           : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
        if (rc == 0) {
            if (info.si_pid == 0) return true;
            reapedWith(info.si_code, info.si_status);
            return false;
        }
        if (errno == EINTR) continue;
        // Reaped elsewhere: nothing left to wait for.
        reaped(-1);
        return false;
    }
}

bool ChildProcess::waitForExit(std::int32_t milliseconds) {
    if (pid_ <= 0) return true;
    if (milliseconds < 0) {
        siginfo_t info;
        if (processWaitBlocking(pid_, pidfd_, info) == 0) {
            reapedWith(info.si_code, info.si_status);
        } else {
            reaped(-1);
        }
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (isRunning()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        if (pidfd_ >= 0) {
            pollfd readable{pidfd_, POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 2 ? left : 2));
        }
    }
    return true;
}

bool ChildProcess::terminate() {
    if (pidfd_ < 0 || !isRunning()) return false;
    return processPidfdSignal(pidfd_, SIGTERM);
}

void ChildProcess::detach() {
    if (pid_ <= 0) return;
    if (!isRunning()) return;
    processHandToReaper(pid_, pidfd_);
    pid_ = 0;
    pidfd_ = -1;
}

bool startDetachedProcess(std::string_view program, const std::vector<std::string>& arguments,
                          std::string* error) {
    ChildProcess child;
    if (!child.start(program, arguments, error)) return false;
    child.detach();
    return true;
}

std::size_t countDetachedProcesses() {
    ProcessReaper& reaper = processReaper();
    std::lock_guard<std::mutex> guard(reaper.lock);
    processReapUnwatchedLocked(reaper);
    return reaper.waiting;
}

bool waitForDetachedProcesses(std::int32_t milliseconds) {
    ProcessReaper& reaper = processReaper();
    std::unique_lock<std::mutex> guard(reaper.lock);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        processReapUnwatchedLocked(reaper);
        if (reaper.waiting == 0) return true;
        // Unwatched children have no thread to signal their end: look again shortly.
        const auto step = reaper.unwatched.empty() ? std::chrono::milliseconds(1000)
                                                   : std::chrono::milliseconds(2);
        if (milliseconds < 0) {
            reaper.allReaped.wait_for(guard, step);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        reaper.allReaped.wait_until(guard, std::min(deadline, now + step));
    }
}

}  // namespace Platform
