#include "platform/files/privatefolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files/fileerror.h"
#include "platform/files/specialfolders.h"

namespace Platform {

namespace {

// Deeper trees are refused rather than risking the descriptor limit.
constexpr int kPrivateFolderMaxDepth = 256;

bool privateFail(std::uint32_t* error, std::uint32_t code) {
    if (error) *error = code;
    return false;
}

bool privateSucceed(std::uint32_t* error) {
    if (error) *error = kFileErrorNone;
    return true;
}

bool privateUsable(std::string_view path, std::uint32_t* error) {
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return privateFail(error, kFileErrorInvalidName);
    return true;
}

std::string privateTrimmed(std::string_view path) {
    std::string text(path);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Removes everything inside the open folder `folder`; the descriptor stays open.
bool privateEmptyFolder(int folder, int depth, std::uint32_t* error) {
    if (depth > kPrivateFolderMaxDepth) return privateFail(error, kFileErrorInvalidName);
    const int listing = ::dup(folder);
    if (listing < 0) return privateFail(error, fileErrorFromErrno(errno));
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        const int reason = errno;
        ::close(listing);
        return privateFail(error, fileErrorFromErrno(reason));
    }
    // Names first, removal afterwards: unlinking while reading may skip entries.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);

    bool complete = true;
    const auto failed = [&](int reason) {
        privateFail(error, fileErrorFromErrno(reason));
        complete = false;
    };
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) failed(errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child =
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                failed(errno);
                continue;
            }
            const bool emptied = privateEmptyFolder(child, depth + 1, error);
            ::close(child);
            if (!emptied) {
                complete = false;
                continue;
            }
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                failed(errno);
        } else if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            failed(errno);
        }
    }
    return complete;
}

}  // namespace

std::string userCacheFolder() {
    const char* value = std::getenv("XDG_CACHE_HOME");
    if (value && value[0] == '/') return privateTrimmed(value);
    const std::string home = homeFolder();
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/.cache";
}

bool createPrivateFolder(std::string_view diskPath, std::uint32_t* error, bool mayExist) {
    if (!privateUsable(diskPath, error)) return false;
    const std::string path = privateTrimmed(diskPath);
    if (::mkdir(path.c_str(), 0700) == 0) return privateSucceed(error);
    if (errno != EEXIST) return privateFail(error, fileErrorFromErrno(errno));
    if (!mayExist) return privateFail(error, kFileErrorAlreadyExists);
    // Open without following a link, then judge the object itself.
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return privateFail(error, kFileErrorAccessDenied);
    struct stat st;
    bool ok = ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(folder, 0700) == 0;
    ::close(folder);
    return ok ? privateSucceed(error) : privateFail(error, kFileErrorAccessDenied);
}

bool createFolderTreePrivate(std::string_view diskPath, std::uint32_t* error) {
    if (!privateUsable(diskPath, error)) return false;
    const std::string path = privateTrimmed(diskPath);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? privateSucceed(error)
                                   : privateFail(error, kFileErrorAlreadyExists);
    }
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        !createFolderTreePrivate(std::string_view(path).substr(0, slash), error)) {
        return false;
    }
    if (::mkdir(path.c_str(), 0700) == 0) return privateSucceed(error);
    // Someone else may have made it meanwhile.
    if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return privateSucceed(error);
    return privateFail(error, fileErrorFromErrno(errno));
}

bool removeTreeNoFollow(std::string_view diskPath, std::uint32_t* error) {
    if (!privateUsable(diskPath, error)) return false;
    const std::string path = privateTrimmed(diskPath);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? privateSucceed(error)
                               : privateFail(error, fileErrorFromErrno(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return privateFail(error, fileErrorFromErrno(errno));
        return privateSucceed(error);
    }
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return privateFail(error, fileErrorFromErrno(errno));
    const bool emptied = privateEmptyFolder(folder, 0, error);
    ::close(folder);
    if (!emptied) return false;
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
        return privateFail(error, fileErrorFromErrno(errno));
    return privateSucceed(error);
}

}  // namespace Platform
