#include "platform/files/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/files/diskpath.h"
#include "platform/files/file.h"
#include "platform/files/fileerror.h"

namespace Platform {

namespace {

void fsSetError(std::uint32_t* error, std::uint32_t value) {
    if (error) *error = value;
}

bool fsFail(std::uint32_t* error, int errnoValue) {
    fsSetError(error, fileErrorFromErrno(errnoValue));
    return false;
}

bool fsSucceed(std::uint32_t* error) {
    fsSetError(error, kFileErrorNone);
    return true;
}

// The kernel takes terminated strings; a NUL inside a name would cut it silently.
bool fsPathUsable(std::string_view path, std::uint32_t* error) {
    if (path.empty()) {
        fsSetError(error, kFileErrorPathNotFound);
        return false;
    }
    if (path.find('\0') != std::string_view::npos) {
        fsSetError(error, kFileErrorInvalidName);
        return false;
    }
    return true;
}

std::string_view fsLastName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool fsIsHiddenName(std::string_view name) {
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

FileKind fsKindOfMode(unsigned mode) {
    if (S_ISREG(mode)) return FileKind::file;
    if (S_ISDIR(mode)) return FileKind::folder;
    if (S_ISLNK(mode)) return FileKind::link;
    return FileKind::other;
}

// statx where the kernel has it (for the birth time), else fstatat.
int fsStat(int dirFd, const char* path, bool follow, FileInfo& info) {
    const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
#ifdef STATX_BTIME
    struct statx sx;
    if (::statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        info.kind = fsKindOfMode(sx.stx_mode);
        info.size = static_cast<std::int64_t>(sx.stx_size);
        info.mode = sx.stx_mode & 07777;
        info.modified = {sx.stx_mtime.tv_sec, static_cast<std::int32_t>(sx.stx_mtime.tv_nsec)};
        info.accessed = {sx.stx_atime.tv_sec, static_cast<std::int32_t>(sx.stx_atime.tv_nsec)};
        if (sx.stx_mask & STATX_BTIME) {
            info.created = {sx.stx_btime.tv_sec, static_cast<std::int32_t>(sx.stx_btime.tv_nsec)};
        } else {
            info.created = info.modified;
        }
        return 0;
    }
    if (errno != ENOSYS) return errno;
#endif
    struct stat st;
    if (::fstatat(dirFd, path, &st, flags) != 0) return errno;
    info.kind = fsKindOfMode(st.st_mode);
    info.size = static_cast<std::int64_t>(st.st_size);
    info.mode = st.st_mode & 07777;
    info.modified = {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    info.accessed = {st.st_atim.tv_sec, static_cast<std::int32_t>(st.st_atim.tv_nsec)};
    info.created = info.modified;
    return 0;
}

// Fills info for the entry `name` of an open folder (or a whole path with AT_FDCWD).
int fsInfoAt(int dirFd, const char* path, std::string_view name, bool followLinks, FileInfo& info) {
    info = FileInfo{};
    FileInfo own;
    const int e = fsStat(dirFd, path, false, own);
    if (e != 0) return e;
    if (own.kind == FileKind::link) {
        info.isLink = true;
        if (followLinks) {
            FileInfo target;
            if (fsStat(dirFd, path, true, target) == 0) {
                own = target;
            }
            // A dangling link stays a link.
        }
    }
    info.kind = own.kind;
    info.size = own.kind == FileKind::folder ? 0 : own.size;
    info.mode = own.mode;
    info.modified = own.modified;
    info.created = own.created;
    info.accessed = own.accessed;
    info.readOnly = (own.mode & S_IWUSR) == 0;
    info.hidden = fsIsHiddenName(name);
    return 0;
}

}  // namespace

bool getFileInfo(std::string_view diskPath, FileInfo& info, bool followLinks,
                 std::uint32_t* error) {
    info = FileInfo{};
    if (!fsPathUsable(diskPath, error)) return false;
    const std::string path(diskPath);
    const int e = fsInfoAt(AT_FDCWD, path.c_str(), fsLastName(path), followLinks, info);
    if (e != 0) {
        info = FileInfo{};
        return fsFail(error, e);
    }
    return fsSucceed(error);
}

FileKind fileKind(std::string_view diskPath, bool followLinks) {
    FileInfo info;
    return getFileInfo(diskPath, info, followLinks) ? info.kind : FileKind::none;
}

bool pathExists(std::string_view diskPath, bool followLinks) {
    return fileKind(diskPath, followLinks) != FileKind::none;
}

bool isFolder(std::string_view diskPath) { return fileKind(diskPath, true) == FileKind::folder; }

bool setReadOnly(std::string_view diskPath, bool readOnly, std::uint32_t* error) {
    if (!fsPathUsable(diskPath, error)) return false;
    const std::string path(diskPath);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fsFail(error, errno);
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(path.c_str(), mode) != 0) return fsFail(error, errno);
    return fsSucceed(error);
}

bool removeFile(std::string_view diskPath, std::uint32_t* error) {
    if (!fsPathUsable(diskPath, error)) return false;
    const std::string path(diskPath);
    if (::unlink(path.c_str()) != 0) {
        // Linux reports EISDIR (or EPERM on some systems) for a folder.
        const int e = errno;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return fsFail(error, EACCES);
        }
        return fsFail(error, e);
    }
    return fsSucceed(error);
}

bool removeFolder(std::string_view diskPath, std::uint32_t* error) {
    if (!fsPathUsable(diskPath, error)) return false;
    std::string path(diskPath);
    // rmdir would follow a trailing slash through a link; the link is not a folder here.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        return fsFail(error, ENOTDIR);
    }
    if (::rmdir(path.c_str()) != 0) {
        return fsFail(error, errno == EEXIST ? ENOTEMPTY : errno);
    }
    return fsSucceed(error);
}

bool createFolder(std::string_view diskPath, std::uint32_t* error) {
    if (!fsPathUsable(diskPath, error)) return false;
    const std::string path(diskPath);
    if (::mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST) {
            fsSetError(error, kFileErrorAlreadyExists);
            return false;
        }
        return fsFail(error, errno);
    }
    return fsSucceed(error);
}

bool copyFileContents(std::string_view from, std::string_view to, bool replace,
                      std::uint32_t* error) {
    if (!fsPathUsable(from, error) || !fsPathUsable(to, error)) return false;
    File source;
    if (!source.open(from, kFileAccessRead | kFileSequential, FileDisposition::openExisting)) {
        fsSetError(error, source.error());
        return false;
    }
    struct stat st;
    if (::fstat(source.nativeHandle(), &st) != 0) return fsFail(error, errno);
    const std::string targetPath(to);
    struct stat existing;
    if (::stat(targetPath.c_str(), &existing) == 0 && existing.st_dev == st.st_dev &&
        existing.st_ino == st.st_ino) {
        // Copying a file onto itself would truncate it first.
        fsSetError(error, kFileErrorSharingViolation);
        return false;
    }
    File target;
    if (!target.open(to, kFileAccessWrite,
                     replace ? FileDisposition::createAlways : FileDisposition::createNew)) {
        fsSetError(error, target.error());
        return false;
    }
    auto buffer = std::make_unique<char[]>(65536);
    std::uint32_t failure = kFileErrorNone;
    for (;;) {
        const std::int64_t got = source.read(buffer.get(), 65536);
        if (source.hasError()) {
            failure = source.error();
            break;
        }
        if (got == 0) break;
        if (target.write(buffer.get(), static_cast<std::size_t>(got)) != got) {
            failure = target.hasError() ? target.error() : kFileErrorWriteFault;
            break;
        }
    }
    if (failure == kFileErrorNone && ::fchmod(target.nativeHandle(), st.st_mode & 07777) != 0) {
        failure = fileErrorFromErrno(errno);
    }
    if (failure == kFileErrorNone && !target.close()) failure = target.error();
    if (failure != kFileErrorNone) {
        target.close();
        ::unlink(targetPath.c_str());
        fsSetError(error, failure);
        return false;
    }
    return fsSucceed(error);
}

bool movePath(std::string_view from, std::string_view to, bool replace, std::uint32_t* error) {
    if (!fsPathUsable(from, error) || !fsPathUsable(to, error)) return false;
    const std::string source(from), target(to);
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return fsFail(error, errno);
    int result;
    if (replace) {
        result = ::rename(source.c_str(), target.c_str());
    } else {
        result = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the exclusive rename: check first (racy but rare).
            struct stat existing;
            if (::lstat(target.c_str(), &existing) == 0) {
                fsSetError(error, kFileErrorAlreadyExists);
                return false;
            }
            result = ::rename(source.c_str(), target.c_str());
        }
    }
    if (result == 0) return fsSucceed(error);
    const int e = errno;
    if (e == EEXIST || e == ENOTEMPTY) {
        fsSetError(error, kFileErrorAlreadyExists);
        return false;
    }
    if (e != EXDEV || !S_ISREG(st.st_mode)) return fsFail(error, e);
    // Another file system: copy, keep the time, then remove the source.
    if (!copyFileContents(source, target, replace, error)) {
        if (error && *error == kFileErrorFileExists) *error = kFileErrorAlreadyExists;
        return false;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    if (::unlink(source.c_str()) != 0) {
        const int unlinkError = errno;
        ::unlink(target.c_str());
        return fsFail(error, unlinkError);
    }
    return fsSucceed(error);
}

bool renameNoReplace(std::string_view from, std::string_view to, std::uint32_t* error) {
    if (!fsPathUsable(from, error) || !fsPathUsable(to, error)) return false;
    const std::string source(from), target(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return fsSucceed(error);
    int e = errno;
    if (e == EEXIST) {
        fsSetError(error, kFileErrorAlreadyExists);
        return false;
    }
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP && e != EOPNOTSUPP) return fsFail(error, e);
    // No exclusive rename here. A hard link fails on an existing name, so the new name
    // is taken exactly once; only then does the old name go.
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return fsFail(error, errno);
    if (!S_ISREG(st.st_mode)) {
        fsSetError(error, kFileErrorNotSupported);
        return false;
    }
    if (::link(source.c_str(), target.c_str()) != 0) {
        e = errno;
        if (e == EEXIST) {
            fsSetError(error, kFileErrorAlreadyExists);
            return false;
        }
        if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK) {
            fsSetError(error, kFileErrorNotSupported);
            return false;
        }
        return fsFail(error, e);
    }
    if (::unlink(source.c_str()) != 0) {
        e = errno;
        // Leave the file under its old name only, as before the call.
        ::unlink(target.c_str());
        return fsFail(error, e);
    }
    return fsSucceed(error);
}

bool createSymbolicLink(std::string_view target, std::string_view linkPath, std::uint32_t* error) {
    if (!fsPathUsable(target, error) || !fsPathUsable(linkPath, error)) return false;
    if (::symlink(std::string(target).c_str(), std::string(linkPath).c_str()) != 0) {
        if (errno == EEXIST) {
            fsSetError(error, kFileErrorAlreadyExists);
            return false;
        }
        return fsFail(error, errno);
    }
    return fsSucceed(error);
}

bool readSymbolicLink(std::string_view linkPath, std::string& target, std::uint32_t* error) {
    target.clear();
    if (!fsPathUsable(linkPath, error)) return false;
    const std::string path(linkPath);
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return fsFail(error, errno);
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        if (buffer.size() >= (1u << 20)) return fsFail(error, ENAMETOOLONG);
        buffer.resize(buffer.size() * 2);
    }
    target = std::move(buffer);
    return fsSucceed(error);
}

bool resolvePath(std::string_view diskPath, std::string& resolved, std::uint32_t* error) {
    resolved.clear();
    if (!fsPathUsable(diskPath, error)) return false;
    char* result = ::realpath(std::string(diskPath).c_str(), nullptr);
    if (!result) return fsFail(error, errno);
    resolved = result;
    std::free(result);
    return fsSucceed(error);
}

std::string currentFolder() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string absolutePath(std::string_view diskPath) {
    std::string full;
    if (diskPath.empty() || diskPath[0] != '/') {
        full = currentFolder();
        if (full.empty()) return {};
        full += '/';
    }
    full += diskPath;
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

bool setCurrentFolder(std::string_view diskPath, std::uint32_t* error) {
    if (!fsPathUsable(diskPath, error)) return false;
    if (::chdir(std::string(diskPath).c_str()) != 0) return fsFail(error, errno);
    return fsSucceed(error);
}

bool listFolder(std::string_view diskPath, std::vector<FolderEntry>& entries,
                const ListOptions& options, std::uint32_t* error) {
    entries.clear();
    if (!fsPathUsable(diskPath, error)) return false;
    const std::string path(diskPath);
    const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return fsFail(error, errno);
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        const int e = errno;
        ::close(dirFd);
        return fsFail(error, e);
    }
    int failure = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            failure = errno;
            break;
        }
        const std::string_view diskName(entry->d_name);
        if (diskName == "." || diskName == "..") continue;
        FolderEntry item;
        if (!nameFromDisk(diskName, item.name)) {
            if (options.warnSkipped) {
                std::fprintf(stderr,
                             "warning: skipping \"%s\" in \"%s\": its name has no form in the "
                             "program's code page\n",
                             entry->d_name, path.c_str());
            }
            continue;
        }
        if (!options.pattern.empty() && !matchesWildcard(options.pattern, item.name)) continue;
        item.diskName = diskName;
        // An entry removed since readdir saw it is simply left out.
        if (fsInfoAt(dirFd, entry->d_name, diskName, options.followLinks, item.info) != 0) {
            continue;
        }
        entries.push_back(std::move(item));
    }
    ::closedir(dir);
    if (failure != 0) {
        entries.clear();
        return fsFail(error, failure);
    }
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return compareNames(a.name, b.name) < 0;
    });
    return fsSucceed(error);
}

}  // namespace Platform
