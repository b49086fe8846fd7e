#include "platform/files/volumewatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kWatchRoot = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
const std::string kWatchProc = "23 22 0:5 / /proc rw - proc proc rw\n";
const std::string kWatchStick = "24 22 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n";
const std::string kWatchOtherStick = "24 22 8:33 / /media/user/STICK rw - vfat /dev/sdc1 rw\n";
const std::string kWatchDisc = "25 22 11:0 / /media/user/My\\040Disc ro - iso9660 /dev/sr0 ro\n";
const std::string kWatchShm = "26 22 0:6 / /dev/shm rw - tmpfs tmpfs rw\n";

// A mount table a test changes between looks.
struct WatchTable {
    std::string text;
    bool readable = true;
    Platform::MountInfoSource source() {
        return [this](std::string& out) {
            out = text;
            return readable;
        };
    }
};

TEST(VolumeWatchTest, ReportsWhatChangedBetweenLooks) {
    struct Row {
        const char* label;
        std::string table;
        std::vector<std::string> mounted;
        std::vector<std::string> unmounted;
    };
    const Row rows[] = {
        {"nothing changed", kWatchRoot + kWatchProc, {}, {}},
        {"a stick arrives", kWatchRoot + kWatchProc + kWatchStick, {"/media/user/STICK"}, {}},
        {"pseudo file systems are no volumes", kWatchRoot + kWatchStick + kWatchShm, {}, {}},
        {"a disc arrives, the stick leaves", kWatchRoot + kWatchDisc,
         {"/media/user/My Disc"}, {"/media/user/STICK"}},
        {"another medium at the same place", kWatchRoot + kWatchDisc + kWatchOtherStick,
         {"/media/user/STICK"}, {}},
        {"a stick is swapped", kWatchRoot + kWatchDisc + kWatchStick,
         {"/media/user/STICK"}, {"/media/user/STICK"}},
        {"everything leaves", kWatchRoot, {}, {"/media/user/My Disc", "/media/user/STICK"}},
    };
    WatchTable table{kWatchRoot + kWatchProc};
    Platform::VolumeWatch watch(table.source());
    ASSERT_TRUE(watch.start());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        table.text = row.table;
        std::vector<std::string> mounted{"stale"}, unmounted{"stale"};
        ASSERT_TRUE(watch.poll(mounted, unmounted));
        EXPECT_EQ(mounted, row.mounted);
        EXPECT_EQ(unmounted, row.unmounted);
    }
}

TEST(VolumeWatchTest, AnUnreadableTableChangesNothing) {
    WatchTable table{kWatchRoot};
    Platform::VolumeWatch watch(table.source());
    ASSERT_TRUE(watch.start());
    table.readable = false;
    table.text = kWatchRoot + kWatchStick;
    std::vector<std::string> mounted, unmounted;
    EXPECT_FALSE(watch.poll(mounted, unmounted));
    table.readable = true;
    ASSERT_TRUE(watch.poll(mounted, unmounted));
    EXPECT_EQ(mounted, std::vector<std::string>{"/media/user/STICK"});
}

TEST(VolumeWatchTest, AStartWithoutATableTakesTheFirstLookAsItsStart) {
    WatchTable table{kWatchRoot + kWatchStick};
    table.readable = false;
    Platform::VolumeWatch watch(table.source());
    EXPECT_FALSE(watch.start());
    table.readable = true;
    std::vector<std::string> mounted, unmounted;
    ASSERT_TRUE(watch.poll(mounted, unmounted));
    EXPECT_TRUE(mounted.empty());  // not every volume at once
    table.text = kWatchRoot;
    ASSERT_TRUE(watch.poll(mounted, unmounted));
    EXPECT_EQ(unmounted, std::vector<std::string>{"/media/user/STICK"});
}

TEST(VolumeWatchTest, AStoppedWatchReportsNothing) {
    WatchTable table{kWatchRoot};
    Platform::VolumeWatch watch(table.source());
    std::vector<std::string> mounted, unmounted;
    EXPECT_FALSE(watch.poll(mounted, unmounted));  // never started
    ASSERT_TRUE(watch.start());
    watch.stop();
    EXPECT_FALSE(watch.isActive());
    table.text = kWatchRoot + kWatchStick;
    EXPECT_FALSE(watch.poll(mounted, unmounted));
    EXPECT_TRUE(mounted.empty());
}

TEST(VolumeWatchTest, TheSystemTableReadsAndHoldsTheRoot) {
    std::string text;
    ASSERT_TRUE(Platform::readMountInfo(text));
    EXPECT_NE(text.find(" / "), std::string::npos);
    Platform::VolumeWatch watch;
    ASSERT_TRUE(watch.start());
    std::vector<std::string> mounted, unmounted;
    EXPECT_TRUE(watch.poll(mounted, unmounted));
}

}  // namespace
