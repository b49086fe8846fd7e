#pragma once
// FNProcessLauncher: starts an external program for a launch item, once. While the
// program it started still runs, launching again does nothing (that program is what
// the user asked for); the running program counts as its window being present. The
// program is started from its path and an argument vector, never through a shell.
//
// Destroying the launcher asks a program it started that still runs to end, through a
// process descriptor that names exactly that process; where the system offers none the
// program is left running. Every program started is reaped once it ends.
//
// Threading: the UI thread only.

#include <memory>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fnpath.h"

namespace Platform {
class ChildProcess;
}

class FNProcessLauncher {
public:
    // No program.
    FNProcessLauncher();
    // The path is copied.
    explicit FNProcessLauncher(const FNPath& program);
    FNProcessLauncher(const FNProcessLauncher&) = delete;
    FNProcessLauncher& operator=(const FNProcessLauncher&) = delete;
    ~FNProcessLauncher();

    // True at once while the program started last still runs. Otherwise starts the
    // program with the arguments, a command-line text split into words by the old
    // system's rules (quotes group, nothing is expanded); true when it started.
    bool launch(const char* arguments = nullptr);
    // Whether the program started last still runs; one that ended is reaped here.
    bool windowPresent();

    const FNPath& getPath() const noexcept { return *path; }
    // The process id of the program started last; 0 before.
    Krelthorn::int32 getProcessId() const noexcept;

private:
    CmRef<FNPath> path;
    std::unique_ptr<Platform::ChildProcess> process;
};
