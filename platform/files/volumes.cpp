#include "platform/files/volumes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/files/file.h"
#include "platform/files/fileerror.h"
#include "platform/files/filesystem.h"

namespace Platform {

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string volumeUnescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool volumeHasOption(std::string_view options, std::string_view option) {
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        if (options.substr(0, comma) == option) return true;
        if (comma == std::string_view::npos) break;
        options.remove_prefix(comma + 1);
    }
    return false;
}

VolumeKind volumeKindOf(std::string_view type, std::string_view mountPoint) {
    static constexpr std::string_view remote[] = {
        "nfs",        "nfs4",        "cifs",       "smb3",
        "smbfs",      "ncpfs",       "afs",        "ceph",
        "glusterfs",  "9p",          "fuse.sshfs", "fuse.rclone",
        "davfs",      "fuse.davfs2", "lustre",     "fuse.glusterfs",
        "fuse.cephfs"};
    for (std::string_view r : remote) {
        if (type == r) return kVolumeRemote;
    }
    if (type == "iso9660" || type == "udf") return kVolumeOptical;
    if (mountPoint.substr(0, 7) == "/media/" || mountPoint.substr(0, 11) == "/run/media/") {
        return kVolumeRemovable;
    }
    return kVolumeFixed;
}

bool volumeReadMountInfo(std::vector<VolumeInfo>& volumes) {
    std::string text;
    if (!readWholeFile("/proc/self/mountinfo", text)) return false;
    return parseMountInfo(text, volumes);
}

}  // namespace

bool isPseudoFileSystem(std::string_view type) noexcept {
    static constexpr std::string_view pseudo[] = {
        "proc",        "sysfs",      "cgroup",   "cgroup2",     "devtmpfs",
        "devpts",      "tmpfs",      "ramfs",    "securityfs",  "pstore",
        "bpf",         "debugfs",    "tracefs",  "configfs",    "fusectl",
        "mqueue",      "hugetlbfs",  "autofs",   "binfmt_misc", "efivarfs",
        "rpc_pipefs",  "nsfs",       "squashfs", "selinuxfs",   "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.lxcfs", "nfsd"};
    for (std::string_view p : pseudo) {
        if (type == p) return true;
    }
    return false;
}

bool parseMountInfo(std::string_view text, std::vector<VolumeInfo>& volumes) {
    volumes.clear();
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::vector<std::string_view> fields;
        while (!line.empty()) {
            const std::size_t space = line.find(' ');
            if (space != 0) fields.push_back(line.substr(0, space));
            if (space == std::string_view::npos) break;
            line.remove_prefix(space + 1);
        }
        // id parent major:minor root mount-point options [optional…] - type source super
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
        VolumeInfo volume;
        volume.mountPoint = volumeUnescape(fields[4]);
        volume.fileSystemType = volumeUnescape(fields[dash + 1]);
        volume.device = volumeUnescape(fields[dash + 2]);
        const std::string_view superOptions = dash + 3 < fields.size() ? fields[dash + 3] : "";
        volume.readOnly = volumeHasOption(fields[5], "ro") || volumeHasOption(superOptions, "ro");
        const std::size_t slash = volume.mountPoint.rfind('/');
        volume.label =
            slash == std::string::npos ? volume.mountPoint : volume.mountPoint.substr(slash + 1);
        volume.kind = volumeKindOf(volume.fileSystemType, volume.mountPoint);
        // A later mount on the same point hides the earlier one.
        for (auto it = volumes.begin(); it != volumes.end(); ++it) {
            if (it->mountPoint == volume.mountPoint) {
                volumes.erase(it);
                break;
            }
        }
        volumes.push_back(std::move(volume));
    }
    return true;
}

bool listVolumes(std::vector<VolumeInfo>& volumes, std::uint32_t kindMask) {
    std::vector<VolumeInfo> all;
    volumes.clear();
    if (!volumeReadMountInfo(all)) return false;
    for (VolumeInfo& volume : all) {
        if (isPseudoFileSystem(volume.fileSystemType)) continue;
        if ((volume.kind & kindMask) == 0) continue;
        // Containers bind single files (/etc/hosts …); only folders hold user files.
        struct stat st;
        if (::stat(volume.mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        volumes.push_back(std::move(volume));
    }
    return true;
}

bool findVolume(std::string_view diskPath, VolumeInfo& volume) {
    volume = VolumeInfo{};
    std::string path;
    if (!resolvePath(diskPath, path)) path = absolutePath(diskPath);
    if (path.empty()) return false;
    std::vector<VolumeInfo> all;
    if (!volumeReadMountInfo(all)) return false;
    std::size_t best = 0;
    bool found = false;
    for (VolumeInfo& candidate : all) {
        const std::string& mount = candidate.mountPoint;
        const bool contains =
            mount == "/" || path == mount ||
            (path.size() > mount.size() && path.compare(0, mount.size(), mount) == 0 &&
             path[mount.size()] == '/');
        if (contains && (!found || mount.size() >= best)) {
            best = mount.size();
            volume = candidate;
            found = true;
        }
    }
    return found;
}

bool getFreeSpace(std::string_view diskPath, std::uint64_t& available, std::uint64_t& total,
                  std::uint32_t* error) {
    available = 0;
    total = 0;
    if (diskPath.empty() || diskPath.find('\0') != std::string_view::npos) {
        if (error) *error = diskPath.empty() ? kFileErrorPathNotFound : kFileErrorInvalidName;
        return false;
    }
    struct statvfs sv;
    if (::statvfs(std::string(diskPath).c_str(), &sv) != 0) {
        if (error) *error = fileErrorFromErrno(errno);
        return false;
    }
    const std::uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
    available = static_cast<std::uint64_t>(sv.f_bavail) * unit;
    total = static_cast<std::uint64_t>(sv.f_blocks) * unit;
    if (error) *error = kFileErrorNone;
    return true;
}

}  // namespace Platform
