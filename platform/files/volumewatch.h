#pragma once
// Noticing volumes that are mounted and unmounted, by comparing the mount table
// (/proc/self/mountinfo) from one look to the next. The owner looks on a timer of its
// event loop; the table can be replaced by another source (tests give a fake one).
//
// Volumes are those listVolumes would list: pseudo and memory file systems are left
// out. A volume counts as the same while its mount point, device and file-system type
// stay; a different medium at the same mount point is an unmount and a mount.
//
// Threading: one thread at a time per object.

#include <functional>
#include <string>
#include <vector>

namespace Platform {

// Fills the text of the mount table; false when it cannot be read.
using MountInfoSource = std::function<bool(std::string& text)>;

// The system's table of this process: /proc/self/mountinfo.
bool readMountInfo(std::string& text);

class VolumeWatch {
public:
    // An empty source reads the system's table.
    explicit VolumeWatch(MountInfoSource source = {});

    void setSource(MountInfoSource source);

    // Takes the volumes mounted now as the starting point; false when the table cannot
    // be read (then the first poll that reads it takes its starting point and reports
    // nothing).
    bool start();
    // Forgets the starting point; later polls report nothing until start.
    void stop();
    bool isActive() const noexcept { return active; }

    // The mount points (disk paths) of the volumes that vanished and of those that
    // appeared since the last look, each in table order. False, with both empty and
    // nothing changed, when the watch is not active or the table cannot be read.
    bool poll(std::vector<std::string>& mounted, std::vector<std::string>& unmounted);

private:
    struct Mounted {
        std::string mountPoint;
        std::string device;
        std::string fileSystemType;
        bool operator==(const Mounted&) const = default;
    };
    bool readText(std::string& text) const;
    static void parseVolumes(const std::string& text, std::vector<Mounted>& volumes);

    MountInfoSource source;
    std::string lastText;
    std::vector<Mounted> lastVolumes;
    bool active = false;
    bool haveStart = false;
};

}  // namespace Platform
