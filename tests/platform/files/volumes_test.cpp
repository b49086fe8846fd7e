#include "platform/files/volumes.h"

#include <gtest/gtest.h>

#include "platform/files/fileerror.h"
#include "tests/platform/files/filestestfolder.h"

namespace {

TEST(Volumes, ParseMountInfo) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "23 22 0:5 / /proc rw,nosuid - proc proc rw\n"
        "24 22 8:17 / /media/user/My\\040Stick rw master:3 - vfat /dev/sdb1 rw\n"
        "25 22 0:40 / /mnt/share ro - cifs //srv/share rw\n"
        "26 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
        "27 22 8:2 / /data rw - xfs /dev/sda2 ro\n"
        "28 22 8:3 / /data rw - btrfs /dev/sda3 rw\n"
        "garbage line\n"
        "29 22 8:4 / /short rw\n";
    std::vector<Platform::VolumeInfo> volumes;
    ASSERT_TRUE(Platform::parseMountInfo(text, volumes));
    ASSERT_EQ(volumes.size(), 6u);
    EXPECT_EQ(volumes[0].mountPoint, "/");
    EXPECT_EQ(volumes[0].device, "/dev/sda1");
    EXPECT_EQ(volumes[0].fileSystemType, "ext4");
    EXPECT_EQ(volumes[0].kind, Platform::kVolumeFixed);
    EXPECT_FALSE(volumes[0].readOnly);
    EXPECT_EQ(volumes[1].fileSystemType, "proc");
    EXPECT_EQ(volumes[2].mountPoint, "/media/user/My Stick");
    EXPECT_EQ(volumes[2].label, "My Stick");
    EXPECT_EQ(volumes[2].kind, Platform::kVolumeRemovable);
    EXPECT_EQ(volumes[3].kind, Platform::kVolumeRemote);
    EXPECT_TRUE(volumes[3].readOnly);  // mount option
    EXPECT_EQ(volumes[4].kind, Platform::kVolumeOptical);
    // The later mount on /data hides the earlier one.
    EXPECT_EQ(volumes[5].mountPoint, "/data");
    EXPECT_EQ(volumes[5].fileSystemType, "btrfs");
    EXPECT_FALSE(volumes[5].readOnly);
}

TEST(Volumes, PseudoFileSystemsAreNotListed) {
    for (const char* type : {"proc", "sysfs", "cgroup2", "tmpfs", "devpts", "squashfs"}) {
        EXPECT_TRUE(Platform::isPseudoFileSystem(type)) << type;
    }
    for (const char* type : {"ext4", "xfs", "btrfs", "vfat", "nfs4", "overlay"}) {
        EXPECT_FALSE(Platform::isPseudoFileSystem(type)) << type;
    }
    std::vector<Platform::VolumeInfo> volumes;
    ASSERT_TRUE(Platform::listVolumes(volumes));
    for (const auto& volume : volumes) {
        EXPECT_FALSE(Platform::isPseudoFileSystem(volume.fileSystemType)) << volume.mountPoint;
        EXPECT_NE(volume.kind & 126u, 0u);
    }
    std::vector<Platform::VolumeInfo> none;
    ASSERT_TRUE(Platform::listVolumes(none, Platform::kVolumeRamDisk));
    EXPECT_TRUE(none.empty());
}

TEST(Volumes, FindVolumeOfAFolder) {
    FilesTest::TempFolder dir;
    Platform::VolumeInfo volume;
    ASSERT_TRUE(Platform::findVolume(dir.path(), volume));
    ASSERT_FALSE(volume.mountPoint.empty());
    EXPECT_EQ(dir.path().compare(0, volume.mountPoint.size(), volume.mountPoint) == 0 ||
                  volume.mountPoint == "/",
              true);
    ASSERT_TRUE(Platform::findVolume("/proc/self", volume));
    EXPECT_EQ(volume.fileSystemType, "proc");
}

TEST(Volumes, FreeSpace) {
    FilesTest::TempFolder dir;
    std::uint64_t available = 0, total = 0;
    std::uint32_t error = 1;
    ASSERT_TRUE(Platform::getFreeSpace(dir.path(), available, total, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
    EXPECT_FALSE(Platform::getFreeSpace(dir / "none", available, total, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
    EXPECT_EQ(total, 0u);
}

}  // namespace
