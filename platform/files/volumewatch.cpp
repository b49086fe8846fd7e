#include "platform/files/volumewatch.h"

#include <algorithm>
#include <utility>

#include "platform/files/file.h"
#include "platform/files/volumes.h"

namespace Platform {

bool readMountInfo(std::string& text) { return readWholeFile("/proc/self/mountinfo", text); }

VolumeWatch::VolumeWatch(MountInfoSource source) : source(std::move(source)) {}

void VolumeWatch::setSource(MountInfoSource newSource) { source = std::move(newSource); }

bool VolumeWatch::readText(std::string& text) const {
    text.clear();
    return source ? source(text) : readMountInfo(text);
}

void VolumeWatch::parseVolumes(const std::string& text, std::vector<Mounted>& volumes) {
    volumes.clear();
    std::vector<VolumeInfo> table;
    parseMountInfo(text, table);
    for (VolumeInfo& volume : table) {
        if (isPseudoFileSystem(volume.fileSystemType)) continue;
        volumes.push_back(Mounted{std::move(volume.mountPoint), std::move(volume.device),
                                  std::move(volume.fileSystemType)});
    }
}

bool VolumeWatch::start() {
    active = true;
    haveStart = false;
    lastVolumes.clear();
    if (!readText(lastText)) {
        lastText.clear();
        return false;
    }
    parseVolumes(lastText, lastVolumes);
    haveStart = true;
    return true;
}

void VolumeWatch::stop() {
    active = false;
    haveStart = false;
    lastText.clear();
    lastVolumes.clear();
}

bool VolumeWatch::poll(std::vector<std::string>& mounted, std::vector<std::string>& unmounted) {
    mounted.clear();
    unmounted.clear();
    if (!active) return false;
    std::string text;
    if (!readText(text)) return false;
    // The common case on a timer: nothing changed, nothing to parse.
    if (haveStart && text == lastText) return true;
    std::vector<Mounted> now;
    parseVolumes(text, now);
    if (!haveStart) {
        // The table could not be read at start: this look is the starting point.
        haveStart = true;
        lastText = std::move(text);
        lastVolumes = std::move(now);
        return true;
    }
    for (const Mounted& old : lastVolumes) {
        if (std::find(now.begin(), now.end(), old) == now.end()) unmounted.push_back(old.mountPoint);
    }
    for (const Mounted& volume : now) {
        if (std::find(lastVolumes.begin(), lastVolumes.end(), volume) == lastVolumes.end())
            mounted.push_back(volume.mountPoint);
    }
    lastText = std::move(text);
    lastVolumes = std::move(now);
    return true;
}

}  // namespace Platform
