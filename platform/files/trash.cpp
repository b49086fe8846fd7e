#include "platform/files/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/files/file.h"
#include "platform/files/fileerror.h"
#include "platform/files/filesystem.h"
#include "platform/files/specialfolders.h"
#include "platform/files/volumes.h"

namespace Platform {

namespace {

constexpr int kTrashMaxTries = 10000;

bool trashFail(std::uint32_t* error, std::uint32_t value) {
    if (error) *error = value;
    return false;
}

// mkdir -p with private folders; true when the whole path is a folder afterwards.
bool trashEnsureFolders(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !trashEnsureFolders(path.substr(0, slash))) {
        return false;
    }
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The Path key holds the path as a URL path: bytes outside the unreserved set escaped.
std::string trashEscapePath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string trashDeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The trash for an item on the device `device`: the home trash when it lies on that
// device, else the top of the item's file system.
bool trashFolderFor(const std::string& absolute, dev_t device, std::string& trash) {
    const std::string home = homeTrashFolder();
    if (!home.empty() && trashEnsureFolders(home)) {
        struct stat st;
        if (::stat(home.c_str(), &st) == 0 && st.st_dev == device) {
            trash = home;
            return true;
        }
    }
    VolumeInfo volume;
    if (!findVolume(absolute, volume)) return false;
    const std::string top = volume.mountPoint == "/" ? "" : volume.mountPoint;
    trash = top + "/.Trash-" + std::to_string(::getuid());
    if (!trashEnsureFolders(trash)) return false;
    struct stat st;
    return ::lstat(trash.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           st.st_dev == device;
}

}  // namespace

std::string homeTrashFolder() {
    const std::string share = userShareFolder();
    return share.empty() ? std::string() : share + "/Trash";
}

bool moveToTrash(std::string_view diskPath, std::uint32_t* error, std::string* trashedAs) {
    if (trashedAs) trashedAs->clear();
    if (diskPath.empty() || diskPath.find('\0') != std::string_view::npos) {
        return trashFail(error, diskPath.empty() ? kFileErrorPathNotFound : kFileErrorInvalidName);
    }
    std::string absolute = absolutePath(diskPath);
    {
        // The Path key names the real folder: resolve the parent, keep the item's own name
        // (a link is trashed as the link).
        const std::size_t slash = absolute.rfind('/');
        std::string parent;
        if (slash > 0 && resolvePath(absolute.substr(0, slash), parent)) {
            absolute = (parent == "/" ? "" : parent) + absolute.substr(slash);
        }
    }
    struct stat item;
    if (::lstat(absolute.c_str(), &item) != 0) return trashFail(error, fileErrorFromErrno(errno));
    if (absolute == "/") return trashFail(error, kFileErrorAccessDenied);

    std::string trash;
    if (!trashFolderFor(absolute, item.st_dev, trash)) {
        return trashFail(error, kFileErrorAccessDenied);
    }
    const std::string filesFolder = trash + "/files";
    const std::string infoFolder = trash + "/info";
    if (!trashEnsureFolders(filesFolder) || !trashEnsureFolders(infoFolder)) {
        return trashFail(error, kFileErrorAccessDenied);
    }
    // A folder inside the trash must not be moved into it.
    if (trash.compare(0, absolute.size(), absolute) == 0 &&
        (trash.size() == absolute.size() || trash[absolute.size()] == '/')) {
        return trashFail(error, kFileErrorAccessDenied);
    }

    const std::string name = absolute.substr(absolute.rfind('/') + 1);
    const std::string info = "[Trash Info]\nPath=" + trashEscapePath(absolute) +
                             "\nDeletionDate=" + trashDeletionDate() + "\n";
    for (int attempt = 1; attempt <= kTrashMaxTries; ++attempt) {
        const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
        const std::string infoPath = infoFolder + "/" + candidate + ".trashinfo";
        const std::string target = filesFolder + "/" + candidate;
        // The info file is the reservation of the name (created exclusively).
        File infoFile;
        if (!infoFile.open(infoPath, kFileAccessWrite, FileDisposition::createNew)) {
            if (infoFile.error() == kFileErrorFileExists) continue;
            return trashFail(error, infoFile.error());
        }
        const bool written =
            infoFile.write(info.data(), info.size()) == static_cast<std::int64_t>(info.size()) &&
            infoFile.flush() && infoFile.close();
        if (!written) {
            const std::uint32_t failure = infoFile.error();
            infoFile.close();
            ::unlink(infoPath.c_str());
            return trashFail(error, failure ? failure : kFileErrorWriteFault);
        }
        std::uint32_t moveError = kFileErrorNone;
        if (movePath(absolute, target, false, &moveError)) {
            if (trashedAs) *trashedAs = target;
            if (error) *error = kFileErrorNone;
            return true;
        }
        ::unlink(infoPath.c_str());
        // A leftover file without its info file takes the name: try the next one.
        if (moveError != kFileErrorAlreadyExists) return trashFail(error, moveError);
    }
    return trashFail(error, kFileErrorAlreadyExists);
}

}  // namespace Platform
