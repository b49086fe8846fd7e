#pragma once
// The mounted file systems that hold the user's files, and free space.
//
// Volumes come from /proc/self/mountinfo. Pseudo file systems are left out: kernel
// interfaces (proc, sysfs, cgroup, devpts, …), memory-only ones (tmpfs, devtmpfs,
// ramfs: their contents vanish and /run, /dev/shm are not places for documents) and
// read-only package images (squashfs). The same mount point listed twice (a mount
// over another) counts once, as its last mount.
//
// Threading: safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// Kinds as the callers' volume masks know them.
enum VolumeKind : std::uint32_t {
    kVolumeUnknown = 0,
    kVolumeFixed = 2,
    kVolumeRemovable = 4,  // mounted under /media or /run/media
    kVolumeOptical = 8,    // iso9660, udf
    kVolumeRamDisk = 16,   // never listed (tmpfs is a pseudo file system here)
    kVolumeRemote = 32,    // nfs, cifs, smb, sshfs and other network file systems
};

struct VolumeInfo {
    std::string mountPoint;      // disk path
    std::string device;          // mount source, e.g. /dev/sda1
    std::string fileSystemType;  // e.g. ext4, fuse.sshfs
    std::string label;           // last name of the mount point ("" for "/")
    VolumeKind kind = kVolumeUnknown;
    bool readOnly = false;
};

// Every volume whose kind is in the mask (126: all), in mountinfo order. False when
// mountinfo cannot be read.
bool listVolumes(std::vector<VolumeInfo>& volumes, std::uint32_t kindMask = 126);

// The mounted file system a disk path lies on (the longest mount point containing its
// absolute form, pseudo file systems included); false when none is found.
bool findVolume(std::string_view diskPath, VolumeInfo& volume);

// Whether a file-system type is one listVolumes leaves out.
bool isPseudoFileSystem(std::string_view fileSystemType) noexcept;

// Bytes available to the caller and total bytes of the file system holding the path.
bool getFreeSpace(std::string_view diskPath, std::uint64_t& available, std::uint64_t& total,
                  std::uint32_t* error = nullptr);

// Parses mountinfo text; exposed for tests. Escapes (\040 …) in paths are decoded.
bool parseMountInfo(std::string_view text, std::vector<VolumeInfo>& volumes);

}  // namespace Platform
