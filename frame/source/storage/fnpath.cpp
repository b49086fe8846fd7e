#include "frame/source/storage/fnpath.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frame/source/base/cmstring.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fdefaultpaths.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/diskpath.h"
#include "platform/files/filesystem.h"
#include "platform/files/specialfolders.h"

CM_DEFINE_CLASS(FNPath, FPath);

namespace {

using Krelthorn::int32;

constexpr char fnpathSeparator = FPath::kSeparator;
// Counters above this are not taken from names, so counting on can never overflow.
constexpr int32 fnpathMaxCounter = 999999999;

// Plug-ins ask the host for a new empty native path under either path identifier.
Krelthorn::FUnknown* fnpathCreateInterface() {
    auto* path = new (std::nothrow) FNPath;
    return path ? static_cast<Krelthorn::IHostPath*>(path) : nullptr;
}

void fnpathRegisterCreateFunctions() {
    registerCreateFunction(Krelthorn::IHostPath::iid, &fnpathCreateInterface);
    registerCreateFunction(Krelthorn::IHostPath::iidAlternate, &fnpathCreateInterface);
}

const FClassRegistrar fnpathRegistrar(fnpathRegisterCreateFunctions);

bool fnpathEndsWithSeparator(const FString& text) {
    const int32 length = text.length();
    return length > 0 && text.getText()[length - 1] == fnpathSeparator;
}

// The disk path of a path text; empty for texts that name nothing here (drive
// letters, network shares). An empty text is the current folder.
std::string fnpathDiskPath(const FString& text) {
    if (text.length() == 0) return ".";
    return Platform::toDiskPath(std::string_view(text.getText(), text.length()));
}

// Anything of that name (a file, a folder, a dangling link) blocks creating the item,
// whatever kind the path asks for.
bool fnpathExists(FNPath& path) { return FNFileSystem::program().fileExists(&path); }

// The folder of the text and every missing level above it.
bool fnpathCreateFolders(const FString& folderText) {
    FNPath folder(folderText.getText(), kPathFolder);
    folder.setKind(kPathFolder);
    return FNFileSystem::program().createFolder(&folder);
}

// The trailing decimal digits of a text as a number: -1 when there are none, -2 when
// they are too large to count on from.
Krelthorn::int64 fnpathTrailingNumber(const char* text, int32 length, int32& digitsStart) {
    int32 start = length;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    digitsStart = start;
    if (start == length) return -1;
    Krelthorn::int64 value = 0;
    for (int32 i = start; i < length; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > fnpathMaxCounter) return -2;
    }
    return value;
}

// Whether a folder entry belongs to the family of the base name: it may differ only in
// the base's last three characters or end early.
bool fnpathEntryCounts(const std::string& entry, const FString& base) {
    const int32 baseLength = base.length();
    const char* b = base.getText();
    for (int32 i = 0; i < baseLength; ++i) {
        if (i >= static_cast<int32>(entry.size())) return true;
        if (Krelthorn::String::toUpperChar(entry[static_cast<size_t>(i)]) !=
            Krelthorn::String::toUpperChar(b[i]))
            return i >= baseLength - 3;
    }
    return true;
}

// The largest "number + 1" of the base's family in the folder; 0 when none counts.
int32 fnpathHighestInFolder(const FString& folder, const FString& base) {
    const std::string disk = fnpathDiskPath(folder);
    if (disk.empty()) return 0;
    std::vector<Platform::FolderEntry> entries;
    Platform::ListOptions options;
    options.warnSkipped = false;
    if (!Platform::listFolder(disk, entries, options)) return 0;
    int32 best = 0;
    for (const Platform::FolderEntry& entry : entries) {
        if (entry.name.empty() || !fnpathEntryCounts(entry.name, base)) continue;
        FPath probe(entry.name.c_str(), "", kPathFile);
        FString stem;
        probe.getNameWithoutExtension(stem, false);
        int32 digitsStart = 0;
        const Krelthorn::int64 number =
            fnpathTrailingNumber(stem.getText(), stem.length(), digitsStart);
        if (number >= 0 && number < fnpathMaxCounter && number + 1 > best)
            best = static_cast<int32>(number + 1);
    }
    return best;
}

void fnpathCutBase(FString& base, int32 limit) {
    if (limit < 0) limit = 0;
    if (base.length() > limit) base.remove(limit);
}

void fnpathSlashesToBackslashes(FString& text) { text.replaceChar('/', fnpathSeparator); }

// A non-empty folder of a named path ends with a separator.
void fnpathCompleteFolder(FString& folder, const FString& name) {
    if (folder.length() > 0 && name.length() > 0 && !fnpathEndsWithSeparator(folder))
        folder.appendRepeated(fnpathSeparator, 1);
}

bool fnpathSameText(const FString& a, const FString& b) {
    return a.compare(b, Krelthorn::kCompareCaseInsensitive) == 0;
}

}  // namespace

FNPath::FNPath(const char* name, const FPath& parent, Krelthorn::int16 kind) : FPath(kind) {
    setName(name);
    folder = parent.folderText();
    // A root parent ("\", "C:\", "C:") has no name: appending an empty name and a
    // separator would make "\\", a network-share text.
    if (folder.length() > 0 && !fnpathEndsWithSeparator(folder))
        folder.appendRepeated(fnpathSeparator, 1);
    if (parent.getName().length() > 0) {
        folder.append(parent.getName());
        folder.appendRepeated(fnpathSeparator, 1);
    }
}

FNPath::FNPath(const char* text, Krelthorn::int16 kind) : FPath(kind) { setNativePath(text); }

FNPath::FNPath(const FNPath& base, const FNPath& target) : FPath(kPathFile) {
    makeRelativeTo(base, target);
}

FNPath::FNPath(const char* name, Krelthorn::int32 location, Krelthorn::int16 kind,
               const char* subFolder, bool create)
    : FPath(kind) {
    setName(name);
    setSpecialFolder(location, subFolder, create);
}

FNPath::FNPath(const FNPath& other) : FPath(other), cachedSize(other.cachedSize) {}

FNPath& FNPath::operator=(const FNPath& other) {
    if (this != &other) {
        name = other.name;
        kind = other.kind;
        fileType.assign(other.fileType);
        folder = other.folder;
    }
    return *this;
}

bool FNPath::operator==(const FNPath& other) const {
    return fnpathSameText(name, other.name) && fnpathSameText(folder, other.folder);
}

bool FNPath::isEqual(const CmObject* other) const {
    if (!other || !other->isA("FNPath")) return false;
    return *this == *static_cast<const FNPath*>(other);
}

std::int32_t FNPath::compare(const CmObject* other) const {
    if (!other || !other->isA("FNPath")) return -1;
    const auto* path = static_cast<const FNPath*>(other);
    const int32 byFolder = folder.compare(path->folder, Krelthorn::kCompareCaseInsensitive);
    if (byFolder != 0) return byFolder;
    return name.compare(path->name, Krelthorn::kCompareCaseInsensitive);
}

// --- stored forms ---

bool FNPath::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const bool written = writeArchive(name, archive) && fileType.writeBinary(archive) &&
                         stream->writeInt32(1) && stream->writeInt16(kind) &&
                         writeArchive(folder, archive);
    return written && archive.getError() == 0;
}

bool FNPath::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    // A failed name or file type fails the read: the old form reported success here
    // and handed out a half-read path.
    if (!readArchive(name, archive)) return false;
    if (!fileType.readBinary(archive)) return false;
    int32 version = 0;
    Krelthorn::int16 storedKind = 0;
    if (!stream->readInt32(version) || !stream->readInt16(storedKind)) return false;
    kind = storedKind;
    FString storedFolder;
    if (version == 0) {
        // A location record of an old format; nothing of it is used.
        Krelthorn::int16 word = 0;
        Krelthorn::int32 dword = 0;
        char block[32];
        if (!stream->readInt16(word) || !stream->readInt32(dword) || !stream->readInt16(word) ||
            stream->readRaw(block, sizeof block) != static_cast<Krelthorn::int64>(sizeof block))
            return false;
    } else if (version == 1 || version == 2) {
        if (!readArchive(storedFolder, archive)) return false;
        if (version == 2) fnpathSlashesToBackslashes(storedFolder);
    } else {
        return false;
    }
    folder = static_cast<FString&&>(storedFolder);
    fnpathCompleteFolder(folder, name);
    return archive.getError() == 0;
}

bool FNPath::storeAttributes(FAttributes& attributes) {
    bool stored = attributes.setString("Name", name, true);
    if (folder.length() > 0) stored = attributes.setString("Path", folder, true) && stored;
    if (kind != kPathFile) stored = attributes.setInt("Type", kind) && stored;
    if (!isFolder() && fileType.hasTypeInformation())
        stored = attributes.storeMember("FileType", &fileType) && stored;
    return stored;
}

bool FNPath::restoreAttributes(FAttributes& attributes) {
    FString storedName;
    if (!attributes.getString("Name", storedName)) return false;
    name = static_cast<FString&&>(storedName);
    FString storedFolder;
    attributes.getString("Path", storedFolder);
    Krelthorn::uint32 pathType = 1;
    attributes.getUInt32("PathType", pathType);
    if (pathType != 1) fnpathSlashesToBackslashes(storedFolder);
    folder = static_cast<FString&&>(storedFolder);
    Krelthorn::int16 storedKind = kPathFile;
    attributes.getInt16("Type", storedKind);
    kind = storedKind;
    if (!isFolder() && attributes.getSubAttributes("FileType"))
        attributes.restoreMember("FileType", &fileType);
    fnpathCompleteFolder(folder, name);
    return true;
}

// --- FPath overrides ---

bool FNPath::makeUnique() {
    if (name.length() == 0) name.assignChars("Untitled");
    if (!fnpathExists(*this)) return true;

    const FString original(name);
    FString extension;
    const bool hasExtension = getExtension(extension);
    FString base;
    getNameWithoutExtension(base, false);
    if (base.length() == 0) base.assignChars("file");

    int32 counter = 1;
    int32 digitsStart = 0;
    const Krelthorn::int64 number =
        fnpathTrailingNumber(base.getText(), base.length(), digitsStart);
    // A number too large to count on from stays part of the base.
    if (number >= 0 && number < fnpathMaxCounter && digitsStart > 0 &&
        base.getText()[digitsStart - 1] == '-') {
        counter = static_cast<int32>(number + 1);
        base.remove(digitsStart - 1);
    }

    int32 limit = hasExtension ? kMaxPath - 4 - extension.length() : kMaxPath - 3;
    if (counter > 100) limit -= 2;
    fnpathCutBase(base, limit);

    // The folder is scanned once, on the first collision of a file; folders just count.
    if (!isFolder()) {
        const int32 highest = fnpathHighestInFolder(folder, base);
        if (highest >= 1) {
            counter = highest;
            if (counter > 100) fnpathCutBase(base, limit - 2);
        }
    }

    char numberText[16];
    for (int32 tries = 0; tries < kMaxUniqueTries && counter <= fnpathMaxCounter;
         ++tries, ++counter) {
        std::snprintf(numberText, sizeof numberText, "-%02d", static_cast<int>(counter));
        FString candidate(base);
        candidate.appendChars(numberText);
        if (hasExtension) {
            candidate.appendRepeated('.', 1);
            candidate.append(extension);
        }
        name = static_cast<FString&&>(candidate);
        if (!fnpathExists(*this)) return true;
    }
    // Every name tried exists: say so instead of handing back a taken name.
    name = original;
    return false;
}

void FNPath::applyExtension(bool replace) {
    if (extensionStart(true) >= 0 && fileType.hasTypeInformation()) return;
    const FString& typeExtension = fileType.getExtension();
    // Without an extension to apply, a bare dot would only damage the name.
    if (typeExtension.length() == 0) return;
    if (replace) {
        const int32 start = extensionStart(false);
        if (start > 0) name.remove(start - 1);
    }
    // The whole name stays below the path limit (259 characters with the dot).
    const int32 limit = kMaxPath - 2 - typeExtension.length();
    if (name.length() > limit) name.remove(limit < 0 ? 0 : limit);
    name.appendRepeated('.', 1);
    name.append(typeExtension);
}

void FNPath::determineFileType(bool probeContent) {
    fileType.clear();
    if (isFolder()) return;
    const int32 start = extensionStart(true);
    FString extension;
    if (start >= 0) extension.assignChars(name.getText() + start);
    if (extension.length() > 0) {
        if (const FFileType* known = FFileType::findRegisteredType(extension.getText())) {
            fileType.assign(*known);
            return;
        }
    }
    if (probeContent) {
        FNFileSystem& fileSystem = FNFileSystem::program();
        if (FStream* stream =
                fileSystem.openFile(this, FFileSystem::kRead | FFileSystem::kShareRead, nullptr)) {
            const FFileType* found = FFileType::detectType(*stream);
            fileSystem.closeStream(stream);
            if (found) {
                fileType.assign(*found);
                return;
            }
        }
    }
    setFileTypeFromExtension(extension.length() > 0 ? extension.getText() : nullptr);
}

bool FNPath::isAbsolute() const { return FNFileSystem::program().isAbsolutePath(this); }

void FNPath::setPath(const char* text, Krelthorn::int16 newKind) {
    kind = newKind;
    setNativePath(text);
}

bool FNPath::isRoot(const char* text) const { return FNFileSystem::program().isRootText(text); }

// --- native operations ---

bool FNPath::makeLegal(char replacement) {
    FNFileSystem::program().makeLegalFileName(name, replacement);
    FNFileSystem::makeLegalFolderText(folder, replacement);
    return true;
}

bool FNPath::getNativePath(char* buffer, Krelthorn::int32 capacity) const {
    if (!buffer || capacity <= 0) return false;
    buffer[0] = 0;
    const int32 length = folder.length() + name.length();
    if (length >= kMaxPath || length >= capacity) return false;
    std::memcpy(buffer, folder.getText(), static_cast<size_t>(folder.length()));
    std::memcpy(buffer + folder.length(), name.getText(), static_cast<size_t>(name.length()) + 1);
    return true;
}

bool FNPath::setNativePath(const char* text) {
    if (!text) return false;
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(kMaxNativeText)) return false;
    FString work(text);
    fnpathSlashesToBackslashes(work);
    if (work.length() > 1 && work.getText()[0] == '.' && work.getText()[1] == fnpathSeparator)
        work.remove(0, 2);
    // A root keeps its own form ("\", "C:\"); elsewhere a trailing separator goes.
    FNFileSystem& fileSystem = FNFileSystem::program();
    if (!fileSystem.isRootText(work.getText()) && fnpathEndsWithSeparator(work))
        work.remove(work.length() - 1, 1);
    if (fileSystem.isRootText(work.getText())) {
        folder = static_cast<FString&&>(work);
        name = FString();
        kind = kPathFolder;
        return true;
    }
    const int32 last = work.findLastChar(fnpathSeparator, Krelthorn::kCompareCaseSensitive);
    if (last >= 0) {
        name.assignChars(work.getText() + last + 1);
        work.remove(last + 1);
        folder = static_cast<FString&&>(work);
    } else {
        name = static_cast<FString&&>(work);
    }
    return true;
}

CmRef<FNPath> FNPath::createAbsolute(const FNPath& base) const {
    if (isAbsolute()) return CmRef<FNPath>();
    CmRef<FNPath> result(new FNPath(base));
    result->fileType.assign(fileType);
    const int32 steps = countParentSteps();
    for (int32 i = 0; i < steps; ++i)
        result->ascend();
    if (name.compareChars(".", Krelthorn::kCompareCaseSensitive) == 0) return result;
    if (name.compareChars("..", Krelthorn::kCompareCaseSensitive) == 0) {
        result->ascend();
        return result;
    }
    const int32 skip = steps * 3 < folder.length() ? steps * 3 : folder.length();
    const char* rest = folder.getText() + skip;
    while (*rest) {
        const char* end = std::strchr(rest, fnpathSeparator);
        const size_t count = end ? static_cast<size_t>(end - rest) : std::strlen(rest);
        if (count > 0) {
            FString component(rest, static_cast<int32>(count));
            result->descend(component.getText(), kPathFolder);
        }
        rest += count;
        if (*rest) ++rest;
    }
    result->descend(name.getText(), kind);
    return result;
}

bool FNPath::makeAbsolute(const FNPath& base) {
    CmRef<FNPath> result = createAbsolute(base);
    if (!result) return false;
    *this = *result;
    return true;
}

bool FNPath::makeRelative(const FNPath& base) {
    if (!isAbsolute()) return false;
    FNPath relative;
    if (!relative.makeRelativeTo(base, *this)) return false;
    *this = relative;
    return true;
}

bool FNPath::makeRelativeTo(const FNPath& base, const FNPath& target) {
    if (!base.isFolder() || !target.isAbsolute()) return false;
    if (base == target) {
        folder = FString();
        name.assignChars(".");
        kind = target.kind;
        fileType.assign(target.fileType);
        return true;
    }
    FNPath parent(target);
    // A target without a parent folder has nothing to be relative to.
    if (!parent.ascend()) {
        *this = target;
        return true;
    }
    const bool parentWasRoot = parent.isRootPath();
    FString relative;
    bool found = parent == base;
    while (!found) {
        if (!parentWasRoot) {
            FString step(parent.name);
            step.appendRepeated(fnpathSeparator, 1);
            relative.insert(0, step);
            if (!parent.ascend()) {
                *this = target;
                return true;
            }
        }
        FNPath ancestor(base);
        for (int32 distance = 0;; ++distance) {
            if (ancestor == parent) {
                for (int32 i = 0; i < distance; ++i)
                    relative.insertChars(0, "..\\");
                found = true;
                break;
            }
            if (!ancestor.ascend()) break;
        }
        if (!found && parentWasRoot) {
            *this = target;
            return true;
        }
    }
    folder = static_cast<FString&&>(relative);
    name = target.name;
    kind = target.kind;
    fileType.assign(target.fileType);
    return true;
}

Krelthorn::int32 FNPath::countParentSteps() const {
    const char* text = folder.getText();
    const int32 length = folder.length();
    int32 steps = 0;
    for (int32 i = 0; i + 1 < length && text[i] == '.' && text[i + 1] == '.'; i += 3)
        ++steps;
    return steps;
}

bool FNPath::setSpecialFolder(Krelthorn::int32 location, const char* subFolder, bool create) {
    std::string disk;
    switch (location) {
        case kTemporaryFolder:
            disk = Platform::temporaryFolder();
            break;
        case kApplicationFolder:
            disk = Platform::programFolder();
            break;
        // The per-user settings folder is named after the program by the UI controller;
        // while no controller exists there is none.
        case kSettingsFolder: {
            if (!gController) return false;
            FString settings;
            UController::getUserSettingsFolder().getFullPath(settings);
            if (settings.length() == 0) return false;
            disk = Platform::toDiskPath(settings.getText());
            break;
        }
        // This system has no system folder of that kind.
        default:
            return false;
    }
    if (disk.empty()) return false;
    std::string text;
    if (!Platform::fromDiskPath(disk, text)) return false;
    FString newFolder(text.c_str());
    if (!Platform::isFolder(disk) && (!create || !fnpathCreateFolders(newFolder))) return false;
    if (!fnpathEndsWithSeparator(newFolder)) newFolder.appendRepeated(fnpathSeparator, 1);
    if (subFolder && *subFolder) {
        newFolder.appendChars(subFolder);
        if (create && !fnpathCreateFolders(newFolder)) return false;
        if (!fnpathEndsWithSeparator(newFolder)) newFolder.appendRepeated(fnpathSeparator, 1);
    }
    folder = static_cast<FString&&>(newFolder);
    return true;
}

bool FNPath::saveAsDefault(const char* key) const {
    if (!key || !*key) return false;
    FString full;
    getFullPath(full);
    return writeDefaultPathText(key, full.getText());
}

bool FNPath::loadDefault(const char* key) {
    FString text;
    if (!key || !readDefaultPathText(key, text)) return false;
    FNPath stored(kPathFile);
    stored.setNativePath(text.getText());
    name = stored.name;
    folder = stored.folder;
    fileType.assign(stored.fileType);
    return true;
}
