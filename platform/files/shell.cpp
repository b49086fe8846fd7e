#include "platform/files/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/files/fileerror.h"
#include "platform/files/filesystem.h"
#include "platform/kernel/process.h"

namespace Platform {

namespace {

std::mutex shellOpenerLock;
std::string shellOpenerOverride;

bool shellIsExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Relative PATH entries (and empty ones, which mean the current folder) are skipped: a
// document folder must never supply the program that opens its documents.
std::string shellFindInPath(std::string_view name) {
    const char* variable = std::getenv("PATH");
    std::string_view rest = variable ? variable : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') continue;
        std::string candidate(folder);
        if (candidate.back() != '/') candidate += '/';
        candidate += name;
        if (shellIsExecutableFile(candidate)) return candidate;
    }
    return {};
}

bool shellFail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

}  // namespace

bool createShortcut(std::string_view target, std::string_view linkPath, std::uint32_t* error) {
    if (target.empty() || linkPath.empty()) {
        if (error) *error = kFileErrorInvalidParameter;
        return false;
    }
    return createSymbolicLink(absolutePath(target), linkPath, error);
}

bool resolveShortcut(std::string_view linkPath, std::string& target, std::uint32_t* error) {
    target.clear();
    FileInfo info;
    if (!getFileInfo(linkPath, info, false, error)) return false;
    if (!info.isLink) {
        if (error) *error = kFileErrorInvalidParameter;
        return false;
    }
    std::string text;
    if (!readSymbolicLink(linkPath, text, error)) return false;
    if (text.empty()) {
        if (error) *error = kFileErrorNotFound;
        return false;
    }
    if (text.front() != '/') {
        const std::string link = absolutePath(linkPath);
        const std::size_t slash = link.rfind('/');
        text = link.substr(0, slash == std::string::npos ? 0 : slash + 1) + text;
    }
    std::string resolved = absolutePath(text);
    if (!pathExists(resolved, true)) {
        if (error) *error = kFileErrorNotFound;
        return false;
    }
    target = std::move(resolved);
    if (error) *error = kFileErrorNone;
    return true;
}

std::string desktopOpener() {
    {
        std::lock_guard<std::mutex> guard(shellOpenerLock);
        if (!shellOpenerOverride.empty()) return shellOpenerOverride;
    }
    return shellFindInPath("xdg-open");
}

void setDesktopOpener(std::string_view program) {
    std::lock_guard<std::mutex> guard(shellOpenerLock);
    shellOpenerOverride.assign(program);
}

bool openWithDesktop(std::string_view diskPath, std::string* error) {
    if (diskPath.empty()) return shellFail(error, "no path");
    const std::string opener = desktopOpener();
    if (opener.empty()) return shellFail(error, "no desktop opener (xdg-open) found");
    return startDetachedProcess(opener, {absolutePath(diskPath)}, error);
}

bool openWithApplication(std::string_view application, std::string_view diskPath,
                         std::string* error) {
    if (application.empty() || diskPath.empty()) return shellFail(error, "no path");
    return startDetachedProcess(absolutePath(application), {absolutePath(diskPath)}, error);
}

}  // namespace Platform
