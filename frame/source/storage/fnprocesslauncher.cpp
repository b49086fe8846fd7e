#include "frame/source/storage/fnprocesslauncher.h"

#include <string>
#include <vector>

#include "frame/source/storage/fnfilesystem.h"
#include "platform/files/filesystem.h"
#include "platform/kernel/process.h"

FNProcessLauncher::FNProcessLauncher()
    : path(new FNPath(kPathFile)), process(std::make_unique<Platform::ChildProcess>()) {}

FNProcessLauncher::FNProcessLauncher(const FNPath& program)
    : path(new FNPath(program)), process(std::make_unique<Platform::ChildProcess>()) {}

FNProcessLauncher::~FNProcessLauncher() {
    process->terminate();
    // The child is reaped in the background once it has ended.
    process->detach();
}

bool FNProcessLauncher::launch(const char* arguments) {
    if (process->isRunning()) return true;
    std::string disk;
    if (!FNFileSystem::diskPathOf(path.get(), disk)) return false;
    const std::vector<std::string> words =
        arguments ? Platform::splitCommandLine(arguments) : std::vector<std::string>{};
    Platform::ChildProcess started;
    if (!started.start(Platform::absolutePath(disk), words)) return false;
    *process = std::move(started);
    return true;
}

bool FNProcessLauncher::windowPresent() { return process->isRunning(); }

Krelthorn::int32 FNProcessLauncher::getProcessId() const noexcept {
    return static_cast<Krelthorn::int32>(process->processId());
}
