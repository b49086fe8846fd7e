#include "platform/files/specialfolders.h"

#include <ftw.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/files/diskpath.h"
#include "platform/files/file.h"

namespace Platform {

namespace {

std::string specialEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    // Relative values are invalid by the XDG rules and would depend on the current folder.
    if (!value || value[0] != '/') return {};
    std::string path(value);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool specialIsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder when missing; true when it is a folder afterwards.
bool specialEnsureFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) return true;
    return errno == EEXIST && specialIsFolder(path);
}

bool specialEnsureFolderTree(const std::string& path, mode_t mode) {
    if (path.empty() || specialIsFolder(path)) return !path.empty();
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        !specialEnsureFolderTree(path.substr(0, slash), mode)) {
        return false;
    }
    return specialEnsureFolder(path, mode);
}

bool specialIsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string specialTemporaryFolder;
std::once_flag specialTemporaryOnce;
pid_t specialTemporaryOwner = 0;

int specialRemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP) {
        ::rmdir(path);
    } else {
        ::unlink(path);
    }
    return 0;
}

void specialRemoveTemporaryFolder() {
    // A forked child that exits must not take the parent's folder with it.
    if (specialTemporaryFolder.empty() || ::getpid() != specialTemporaryOwner) return;
    // Physical walk, children first: links are removed, never followed.
    ::nftw(specialTemporaryFolder.c_str(), specialRemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string specialExecutable;
std::once_flag specialExecutableOnce;

// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs: only "$HOME/…" or absolute
// values count.
std::string specialDocumentsFromUserDirs(const std::string& file, const std::string& home) {
    std::string text;
    if (!readWholeFile(file, text)) return {};
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        while (!line.empty() &&
               (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
        line = line.substr(1, line.size() - 2);
        std::string value;
        if (line.substr(0, 5) == "$HOME") {
            if (home.empty()) continue;
            value = home + std::string(line.substr(5));
        } else if (!line.empty() && line.front() == '/') {
            value = std::string(line);
        } else {
            continue;
        }
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        // A value equal to home means "not set" in that file's convention; it is then home
        // anyway.
        return value;
    }
    return {};
}

}  // namespace

std::string homeFolder() {
    std::string home = specialEnvironmentPath("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        home = found->pw_dir;
        while (home.size() > 1 && home.back() == '/')
            home.pop_back();
    }
    return home;
}

std::string userDataFolder() {
    std::string folder = specialEnvironmentPath("XDG_CONFIG_HOME");
    if (!folder.empty()) return folder;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/.config";
}

std::string userShareFolder() {
    std::string folder = specialEnvironmentPath("XDG_DATA_HOME");
    if (!folder.empty()) return folder;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/.local/share";
}

std::string settingsFolder(std::string_view maker, std::string_view product, bool create) {
    if (!specialIsPlainName(maker) || !specialIsPlainName(product)) return {};
    const std::string base = userDataFolder();
    if (base.empty()) return {};
    const std::string makerFolder = base + "/" + nameToDisk(maker);
    const std::string folder = makerFolder + "/" + nameToDisk(product) + "_64";
    if (create) {
        if (!specialEnsureFolderTree(base, 0700) || !specialEnsureFolder(makerFolder, 0700) ||
            !specialEnsureFolder(folder, 0700)) {
            return {};
        }
    }
    return folder;
}

std::string temporaryFolder() {
    std::call_once(specialTemporaryOnce, [] {
        std::string base = specialEnvironmentPath("TMPDIR");
        if (base.empty() || !specialIsFolder(base)) base = "/tmp";
        std::string pattern = (base == "/" ? "" : base) + "/dravik4-XXXXXX";
        // mkdtemp makes the folder with mode 0700.
        if (::mkdtemp(pattern.data())) {
            specialTemporaryFolder = pattern;
            specialTemporaryOwner = ::getpid();
            std::atexit(specialRemoveTemporaryFolder);
        }
    });
    return specialTemporaryFolder;
}

std::string executablePath() {
    std::call_once(specialExecutableOnce, [] {
        std::string buffer(4096, '\0');
        for (;;) {
            const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0) return;
            if (static_cast<std::size_t>(n) < buffer.size()) {
                buffer.resize(static_cast<std::size_t>(n));
                break;
            }
            if (buffer.size() >= (1u << 20)) return;
            buffer.resize(buffer.size() * 2);
        }
        constexpr std::string_view deleted = " (deleted)";
        if (buffer.size() > deleted.size() &&
            std::string_view(buffer).substr(buffer.size() - deleted.size()) == deleted) {
            buffer.resize(buffer.size() - deleted.size());
        }
        specialExecutable = buffer;
    });
    return specialExecutable;
}

std::string programFolder() {
    const std::string exe = executablePath();
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string documentsFolder() {
    const std::string home = homeFolder();
    std::string folder = specialEnvironmentPath("XDG_DOCUMENTS_DIR");
    if (folder.empty()) {
        const std::string config = userDataFolder();
        if (!config.empty())
            folder = specialDocumentsFromUserDirs(config + "/user-dirs.dirs", home);
    }
    if (!folder.empty() && specialIsFolder(folder)) return folder;
    return home;
}

}  // namespace Platform
