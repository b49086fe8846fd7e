#include "frame/source/storage/fnfilesystem.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/farchivemanager.h"
#include "frame/source/storage/ffilearchive.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfileiterator.h"
#include "frame/source/storage/ihostpath.h"
#include "frame/source/storage/utimer.h"
#include "platform/files/diskpath.h"
#include "platform/files/file.h"
#include "platform/files/fileerror.h"
#include "platform/files/filesystem.h"
#include "platform/files/shell.h"
#include "platform/files/trash.h"
#include "platform/files/volumes.h"
#include "platform/files/volumewatch.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint64;

// The one object is handed out by the class record as well: never a second one.
CmClassRecord FNFileSystem::classRecord(
    "FNFileSystem", &FFileSystem::classRecord,
    []() -> CmObject* { return &FNFileSystem::program(); },
    static_cast<std::uint16_t>(sizeof(FNFileSystem)));

const Krelthorn::TUID Krelthorn::IHostFileSystem::iid =
    KRELTHORN_UID(0xD1CCC1FE, 0xBF6D42A6, 0x95A96CEF, 0x42D118DA);
const Krelthorn::TUID Krelthorn::IHostFileSystem::iidAlternate =
    KRELTHORN_UID(0x35CC2C94, 0x8D664ED8, 0xB21EEBC1, 0x3B6CD996);

namespace {

FNFileSystem* gNativeFileSystem = nullptr;

// Components reach the native file system by asking for either identifier.
const FClassRegistrar fnfsHostRegistrar([] {
    registerCreateFunction(Krelthorn::IHostFileSystem::iid, &FNFileSystem::createHostInstance);
    registerCreateFunction(Krelthorn::IHostFileSystem::iidAlternate,
                           &FNFileSystem::createHostInstance);
});

FNPath* fnfsHostPath(Krelthorn::FUnknown* unknown) {
    return static_cast<FNPath*>(objectFromUnknown(unknown, "FNPath"));
}

Krelthorn::tresult fnfsResult(bool ok) {
    return ok ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

// Folders deeper than this are not walked: a native text stops far earlier.
constexpr int32 kFnfsMaxDepth = 256;

FNPath* fnfsNative(FPath* path) noexcept {
    return path && path->isA("FNPath") ? static_cast<FNPath*>(path) : nullptr;
}

uint32 fnfsAccess(uint32 mode, bool opening) {
    uint32 access = 0;
    if (mode & FFileSystem::kRead) access |= Platform::kFileAccessRead;
    if (mode & FFileSystem::kWrite) access |= Platform::kFileAccessWrite;
    if (access == 0) access = opening ? Platform::kFileAccessRead : Platform::kFileAccessWrite;
    if (opening && (mode & FFileSystem::kDirect) && (mode & FFileSystem::kWrite))
        access |= Platform::kFileWriteThrough;
    if (opening && (mode & FFileSystem::kSequential)) access |= Platform::kFileSequential;
    return access;
}

// Opens with the mode's meaning; kMakeWritable gives a refused write one more try after
// clearing the read-only state.
bool fnfsOpen(Platform::File& file, const std::string& disk, uint32 mode,
              Platform::FileDisposition disposition, bool opening, uint32& error) {
    if (file.open(disk, fnfsAccess(mode, opening), disposition)) return true;
    error = file.error();
    if ((mode & FFileSystem::kMakeWritable) && (mode & FFileSystem::kWrite) &&
        error == Platform::kFileErrorAccessDenied &&
        Platform::fileKind(disk, false) == Platform::FileKind::file &&
        Platform::setReadOnly(disk, false)) {
        file.clearError();
        if (file.open(disk, fnfsAccess(mode, opening), disposition)) return true;
        error = file.error();
    }
    return false;
}

void fnfsSetError(int32* out, uint32 error) {
    if (out) *out = static_cast<int32>(error);
}

// A copy of the entry as a path in `folder`.
CmRef<FNPath> fnfsChild(const FNPath& folder, const Platform::FolderEntry& entry) {
    const bool isFolder = entry.info.kind == Platform::FileKind::folder && !entry.info.isLink;
    return CmRef<FNPath>(
        new FNPath(entry.name.c_str(), folder, isFolder ? kPathFolder : kPathFile));
}

bool fnfsList(const FNPath& folder, std::vector<Platform::FolderEntry>& entries) {
    std::string disk;
    if (!FNFileSystem::diskPathOf(&folder, disk)) return false;
    Platform::ListOptions options;
    options.followLinks = false;
    return Platform::listFolder(disk, entries, options);
}

bool fnfsIsRealFolder(const Platform::FolderEntry& entry) {
    return entry.info.kind == Platform::FileKind::folder && !entry.info.isLink;
}

// Hands a new path to a container: a sharing container adds its own reference, so ours
// goes; an owning one keeps ours; in mode 0 the caller takes it over.
bool fnfsAddNew(CmContainer& list, CmRef<FNPath> path) {
    if (!list.add(path.get())) return false;
    if (list.getOwnership() == kCmSharing) return true;
    (void)path.detach();
    return true;
}

// Whether `path` is `folder` or lies below it, by whole components (a plain text prefix
// would take "\a\bc" for a part of "\a\b"). Names compare without case.
bool fnfsWithin(const FNPath& path, const FNPath& folder) {
    FString inner, outer;
    path.getFullPath(inner);
    folder.getFullPath(outer);
    const int32 length = outer.length();
    if (length == 0 || inner.length() < length ||
        inner.compareN(outer, length, Krelthorn::kCompareCaseInsensitive) != 0)
        return false;
    return inner.length() == length || outer.getText()[length - 1] == '\\' ||
           inner.getText()[length] == '\\';
}

// The registered archive a path points into and the path inside it; false for every
// other path (then the native handling applies).
bool fnfsArchiveOf(const FPath* path, FFileArchive*& archive, CmRef<FPath>& inner) {
    archive = nullptr;
    if (!path) return false;
    FArchiveManager* manager = FArchiveManager::peekInstance();
    if (!manager || manager->countArchives() == 0) return false;
    archive = manager->getFileSystem(path);
    if (!archive) return false;
    inner = manager->toArchivePath(path);
    if (!inner) archive = nullptr;
    return archive != nullptr;
}

// A path that names an archive entry but no registered archive: nothing on disk.
bool fnfsIsArchiveText(const char* text) {
    if (FArchiveManager::isArchiveUrlText(text)) return true;
    const FArchiveManager* manager = FArchiveManager::peekInstance();
    return manager && manager->countArchives() > 0 && manager->isRegisteredText(text);
}

CmTime fnfsLocalTime(const Platform::FileTime& time) {
    int64 seconds = time.seconds - CmTime::kUnixSecondsAt1901;
    if (seconds < 0) seconds = 0;
    if (seconds > static_cast<int64>(UINT32_MAX)) seconds = UINT32_MAX;
    return CmTime::fromSeconds(static_cast<uint32>(seconds)).toLocal();
}

}  // namespace

FNFileSystem& FNFileSystem::program() {
    static FNFileSystem* const made = gNativeFileSystem ? gNativeFileSystem : new FNFileSystem();
    return gNativeFileSystem ? *gNativeFileSystem : *made;
}

FNFileSystem* FNFileSystem::getInstance() noexcept { return gNativeFileSystem; }

FNFileSystem::FNFileSystem()
    : defaultPath(new FNPath(kPathFile)), volumeListeners(new CmLinkedList) {
    if (!gNativeFileSystem) gNativeFileSystem = this;
}

FNFileSystem::~FNFileSystem() {
    if (gNativeFileSystem == this) gNativeFileSystem = nullptr;
    stopVolumeTimer();  // shell integration
    volumeListeners->removeAll();
    for (FStream* stream : archiveStreams)
        stream->releaseCount();
}

bool FNFileSystem::diskPathOf(const FPath* path, std::string& disk, std::uint32_t* error) {
    disk.clear();
    if (!path || !path->isA("FNPath")) {
        if (error) *error = Platform::kFileErrorInvalidParameter;
        return false;
    }
    char text[FNPath::kMaxPath + 1];
    if (!static_cast<const FNPath*>(path)->getNativePath(text, sizeof text) || text[0] == 0) {
        if (error) *error = Platform::kFileErrorInvalidName;
        return false;
    }
    // Archive URLs are served by their archives; on disk they would turn into odd
    // relative names.
    if (fnfsIsArchiveText(text)) {
        if (error) *error = Platform::kFileErrorInvalidName;
        return false;
    }
    return Platform::toDiskPath(text, disk, error);
}

// --- FFileSystem ---

namespace {

// The native path of a file and its disk path; null, with the error set, for a folder,
// a path of another file system or a text that names nothing on disk.
FNPath* fnfsFilePath(FPath* path, std::string& disk, int32* error) {
    fnfsSetError(error, 0);
    FNPath* native = fnfsNative(path);
    uint32 failure = Platform::kFileErrorInvalidParameter;
    if (!native || native->isFolder() || !FNFileSystem::diskPathOf(native, disk, &failure)) {
        fnfsSetError(error, failure);
        return nullptr;
    }
    return native;
}

}  // namespace

FStream* FNFileSystem::createFile(FPath* path, uint32 mode, int32* error) {
    std::string disk;
    FNPath* native = fnfsFilePath(path, disk, error);
    if (!native) return nullptr;
    uint32 failure = 0;
    CmRef<FNPath> parent(new FNPath(*native));
    if (parent->ascend()) createFolder(parent.get());

    Platform::File file;
    if (!fnfsOpen(file, disk, mode, Platform::FileDisposition::createAlways, false, failure)) {
        fnfsSetError(error, failure);
        return nullptr;
    }
    auto* stream = new FFileStream(native, mode, std::move(file));
    stream->setFileType(native->fileTypeRecord());
    return stream;
}

FStream* FNFileSystem::openFile(FPath* path, uint32 mode, int32* error) {
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (!(mode & kDirect) && fnfsArchiveOf(path, archive, inner)) {
        fnfsSetError(error, 0);
        // Entries are read through their URL; a write would land nowhere the caller
        // could find it again.
        if (mode & kWrite) {
            fnfsSetError(error, Platform::kFileErrorAccessDenied);
            return nullptr;
        }
        FStream* stream = archive->openFile(inner.get(), kRead | kShareRead, error);
        if (stream) {
            std::lock_guard<std::mutex> hold(archiveStreamLock);
            if (archiveStreams.insert(stream).second) stream->addRefCount();
        }
        return stream;
    }
    std::string disk;
    FNPath* native = fnfsFilePath(path, disk, error);
    if (!native) return nullptr;
    uint32 failure = 0;
    Platform::File file;
    if (!fnfsOpen(file, disk, mode, Platform::FileDisposition::openExisting, true, failure)) {
        fnfsSetError(error, failure);
        return nullptr;
    }
    auto* stream = new FFileStream(native, mode, std::move(file));
    stream->setFileType(native->fileTypeRecord());
    return stream;
}

bool FNFileSystem::closeStream(FStream* stream) {
    // Entry streams of archives (handed out by openFile for archive URLs) hold their
    // own resources: releasing them closes them. Streams of others are left alone.
    if (stream) {
        std::unique_lock<std::mutex> hold(archiveStreamLock);
        if (archiveStreams.erase(stream) != 0) {
            hold.unlock();
            stream->releaseCount();  // ours
            stream->releaseCount();  // the caller's
            return true;
        }
    }
    if (!stream || !stream->isA("FFileStream")) return false;
    auto* fileStream = static_cast<FFileStream*>(stream);
    // A failed close can mean lost data: the caller hears of it.
    const bool closed = fileStream->close();
    if (fileStream->getMode() & (kWrite | kShareWrite))
        notifyFileChange(kFileCreated, fileStream->getPath());
    stream->releaseCount();
    return closed;
}

bool FNFileSystem::removeFile(FPath* path) {
    std::string disk;
    if (!diskPathOf(path, disk)) return false;
    bool removed = Platform::removeFile(disk);
    if (!removed && Platform::fileKind(disk, false) == Platform::FileKind::file) {
        Platform::setReadOnly(disk, false);
        removed = Platform::removeFile(disk);
    }
    if (removed) notifyFileChange(kFileRemoved, path);
    return removed;
}

bool FNFileSystem::fileExists(FPath* path) {
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (fnfsArchiveOf(path, archive, inner)) return archive->fileExists(inner.get());
    std::string disk;
    return diskPathOf(path, disk) && Platform::pathExists(disk, false);
}

bool FNFileSystem::renameFile(FPath* path, const char* newName) {
    FNPath* native = fnfsNative(path);
    std::string from;
    if (!native || !newName || !*newName || !diskPathOf(native, from)) return false;

    FNPath target(newName, native->getKind());
    const bool absolute = isAbsolutePath(&target);
    if (!absolute) {
        // A plain name stays in the folder; a relative text would land wherever the
        // process happens to stand.
        const std::string name(newName);
        if (name.find_first_of("\\/") != std::string::npos) return false;
        target = *native;
        target.setName(newName);
    }
    std::string to;
    if (!diskPathOf(&target, to) || !Platform::movePath(from, to, false)) return false;

    CmRef<FNPath> old(new FNPath(*native));
    if (absolute) {
        FString text;
        target.getFullPath(text);
        native->setNativePath(text.getText());
    } else {
        native->setName(newName);
    }
    notifyFileChange(kFileMoved, native, old.get());
    return true;
}

bool FNFileSystem::moveFile(FPath* path, FPath* destination, bool follow) {
    std::string from, to;
    if (!diskPathOf(path, from) || !diskPathOf(destination, to)) return false;
    if (!Platform::pathExists(from, false) || Platform::pathExists(to, false)) return false;
    if (!Platform::movePath(from, to, false)) return false;
    if (follow) {
        FString text;
        destination->getFullPath(text);
        static_cast<FNPath*>(path)->setNativePath(text.getText());
    }
    return true;
}

FPath* FNFileSystem::copyFile(FPath* source, FPath* destination, UProgressHook* hook,
                              int32* error) {
    fnfsSetError(error, 0);
    FNPath* from = fnfsNative(source);
    FNPath* to = fnfsNative(destination);
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (from && to && fnfsArchiveOf(from, archive, inner)) {
        // Out of an archive onto the disk.
        std::string toDisk;
        if (inner->isFolder() || !diskPathOf(to, toDisk)) return nullptr;
        if (Platform::isFolder(toDisk)) {
            to->setKind(kPathFolder);
            to->descend(inner->getName().getText(), kPathFile);
        } else if (to->isFolder()) {
            return nullptr;
        }
        return copyFileBetween(*archive, inner.get(), *this, to, hook, false, error);
    }
    std::string fromDisk, toDisk;
    if (!from || !to || from->isFolder() || !diskPathOf(from, fromDisk) ||
        !diskPathOf(to, toDisk) || Platform::isFolder(fromDisk))
        return nullptr;
    if (Platform::isFolder(toDisk)) {
        to->setKind(kPathFolder);
        to->descend(from->getName().getText(), kPathFile);
    } else if (to->isFolder()) {
        return nullptr;
    }
    return copyFileBetween(*this, from, *this, to, hook, false, error);
}

bool FNFileSystem::createFolder(FPath* path) {
    FNPath* native = fnfsNative(path);
    if (!native) return false;
    CmRef<FNPath> folder(new FNPath(*native));
    if (native->isFile()) {
        if (!folder->ascend()) return false;
        return createFolderChain(*folder, 0);
    }
    folder->setKind(kPathFolder);
    if (!createFolderChain(*folder, 0)) return false;
    native->setKind(kPathFolder);
    return true;
}

bool FNFileSystem::createFolderChain(FNPath& folder, int32 depth) {
    std::string disk;
    if (!diskPathOf(&folder, disk)) return false;
    if (Platform::isFolder(disk)) return true;
    if (folder.isRootPath() || depth > kFnfsMaxDepth) return false;
    CmRef<FNPath> parent(new FNPath(folder));
    if (parent->ascend() && !createFolderChain(*parent, depth + 1)) return false;
    std::uint32_t failure = 0;
    if (!Platform::createFolder(disk, &failure)) {
        // Another thread or process may have made it meanwhile.
        return Platform::isFolder(disk);
    }
    notifyFileChange(kFileCreated, &folder);
    return true;
}

bool FNFileSystem::setCurrentFolder(FPath* path) {
    std::string disk;
    return diskPathOf(path, disk) && Platform::setCurrentFolder(disk);
}

bool FNFileSystem::getVolumeName(FPath* path, Krelthorn::String& name) {
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (fnfsArchiveOf(path, archive, inner)) {
        // The archive file's name; an archive made on a stream has only its URL name.
        FString archiveName;
        if (archive->getPath()) {
            archiveName = archive->getPath()->getName();
        } else {
            FString text;
            path->getFullPath(text);
            FArchiveManager::getArchiveName(text.getText(), archiveName);
        }
        name.assign(archiveName);
        return name.length() > 0;
    }
    std::string disk;
    Platform::VolumeInfo volume;
    if (!diskPathOf(path, disk) || !Platform::findVolume(disk, volume)) return false;
    std::string label;
    if (!volume.label.empty() && Platform::nameFromDisk(volume.label, label) && !label.empty()) {
        for (std::size_t i = 1; i < label.size(); ++i)
            label[i] = Krelthorn::String::toLowerChar(label[i]);
    } else {
        label = getVolumeKindName(volume.kind);
    }
    name.assignChars(label.c_str());
    return !label.empty();
}

bool FNFileSystem::removeFolder(FPath* path, bool recursive) {
    FNPath* native = fnfsNative(path);
    std::string disk;
    if (!native || !diskPathOf(native, disk)) return false;
    if (recursive) {
        // A link named like a folder is removed as the link it is.
        if (Platform::fileKind(disk, false) == Platform::FileKind::link) return removeFile(native);
        if (!removeTree(disk)) return false;
    }
    if (!Platform::removeFolder(disk)) return false;
    notifyFileChange(kFileRemoved, native);
    return true;
}

bool FNFileSystem::removeTree(const std::string& disk) {
    std::vector<Platform::FolderEntry> entries;
    Platform::ListOptions options;
    options.followLinks = false;
    if (!Platform::listFolder(disk, entries, options)) return false;
    std::string text;
    if (!Platform::fromDiskPath(disk, text)) return false;
    FNPath folder(text.c_str(), kPathFolder);
    for (const auto& entry : entries) {
        CmRef<FNPath> child = fnfsChild(folder, entry);
        if (fnfsIsRealFolder(entry)) {
            std::string childDisk;
            if (!diskPathOf(child.get(), childDisk) || !removeTree(childDisk) ||
                !Platform::removeFolder(childDisk))
                return false;
            notifyFileChange(kFileRemoved, child.get());
        } else if (!removeFile(child.get())) {
            return false;
        }
    }
    return true;
}

bool FNFileSystem::getFileTimes(FPath* path, CmTime& modified, CmTime& created) {
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (fnfsArchiveOf(path, archive, inner))
        return archive->getFileTimes(inner.get(), modified, created);
    std::string disk;
    Platform::FileInfo info;
    if (!diskPathOf(path, disk) || !Platform::getFileInfo(disk, info, true)) return false;
    modified = fnfsLocalTime(info.modified);
    created = fnfsLocalTime(info.created);
    return true;
}

int64 FNFileSystem::getStreamSize(FStream* stream) {
    if (!stream || !stream->isA("FFileStream")) return 0;
    const int64 size = static_cast<FFileStream*>(stream)->getSize();
    return size < 0 ? 0 : size;
}

int64 FNFileSystem::getFileSize(FPath* path) {
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (fnfsArchiveOf(path, archive, inner)) return archive->getFileSize(inner.get());
    std::string disk;
    Platform::FileInfo info;
    if (!diskPathOf(path, disk) || !Platform::getFileInfo(disk, info, true) || !info.isFile())
        return 0;
    return info.size;
}

bool FNFileSystem::makeLegalFileName(Krelthorn::String& name, char replacement) {
    bool changed = false;
    if (name.length() > kMaxNameLength) {
        name.remove(kMaxNameLength);
        changed = true;
    }
    const char with = replacement ? replacement : '_';
    std::string text(name.getText(), static_cast<std::size_t>(name.length()));
    for (char& c : text) {
        switch (c) {
            case '\\':
            case '*':
            case '?':
            case '/':
            case ':':
            case '<':
            case '>':
            case '|':
            case '"':
                c = with;
                changed = true;
                break;
            default:
                break;
        }
    }
    if (changed) name.assignChars(text.c_str(), static_cast<int32>(text.size()));
    return changed;
}

std::unique_ptr<FFileIterator> FNFileSystem::newIterator(FPath* folder, bool flag) {
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (fnfsArchiveOf(folder, archive, inner))
        return FArchiveManager::getInstance().newIterator(folder);
    if (!fnfsNative(folder)) return nullptr;
    return std::make_unique<FNFileIterator>(folder, flag);
}

// --- tree operations ---

bool FNFileSystem::copyFolderStructure(FPath* source, FPath* target) {
    FNPath* from = fnfsNative(source);
    FNPath* to = fnfsNative(target);
    if (!from || !to) return false;
    FNPath sourceFolder(*from);
    sourceFolder.setKind(kPathFolder);
    FNPath targetFolder(*to);
    targetFolder.setKind(kPathFolder);
    const bool targetInside = fnfsWithin(targetFolder, sourceFolder);

    FNFolderWalker walker(&sourceFolder);
    while (FNPath* found = walker.next()) {
        if (!found->isFolder()) continue;
        if (targetInside && fnfsWithin(*found, targetFolder)) continue;
        std::vector<std::string> names;
        FNPath up(*found);
        while (!(up == sourceFolder)) {
            names.emplace_back(up.getName().getText());
            if (!up.ascend()) return false;
        }
        CmRef<FNPath> made(new FNPath(targetFolder));
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            made->descend(name->c_str(), kPathFolder);
        if (!createFolder(made.get())) return false;
    }
    return true;
}

void FNFileSystem::copyFolderContents(FPath* source, FPath* target, int32 depth) {
    FNPath* from = fnfsNative(source);
    FNPath* to = fnfsNative(target);
    if (!from || !to) return;
    FNPath sourceFolder(*from);
    sourceFolder.setKind(kPathFolder);
    FNPath targetFolder(*to);
    targetFolder.setKind(kPathFolder);
    copyContentsInto(sourceFolder, targetFolder, depth);
}

bool FNFileSystem::copyContentsInto(FNPath& source, FNPath& target, int32 depth) {
    std::vector<Platform::FolderEntry> entries;
    if (!fnfsList(source, entries)) return false;
    bool complete = true;
    for (const auto& entry : entries) {
        CmRef<FNPath> from = fnfsChild(source, entry);
        CmRef<FNPath> to(
            new FNPath(entry.name.c_str(), target, from->isFolder() ? kPathFolder : kPathFile));
        std::string fromDisk, toDisk;
        if (!diskPathOf(from.get(), fromDisk) || !diskPathOf(to.get(), toDisk)) {
            complete = false;
            continue;
        }
        if (entry.info.isLink) {
            std::string linkText;
            complete = Platform::readSymbolicLink(fromDisk, linkText) &&
                       Platform::createSymbolicLink(linkText, toDisk) && complete;
        } else if (fnfsIsRealFolder(entry)) {
            if (depth == 0) continue;
            // The target itself (or a folder holding it) inside the source would be
            // copied into itself without end.
            if (fnfsWithin(target, *from)) continue;
            if (!createFolder(to.get())) {
                complete = false;
                continue;
            }
            complete = copyContentsInto(*from, *to, depth < 0 ? -1 : depth - 1) && complete;
        } else {
            complete = copyFile(from.get(), to.get()) != nullptr && complete;
        }
    }
    return complete;
}

bool FNFileSystem::removeEmptyFolders(FPath* folder) {
    FNPath* native = fnfsNative(folder);
    if (!native) return false;
    FNPath start(*native);
    start.setKind(kPathFolder);
    return removeEmptyBelow(start);
}

bool FNFileSystem::removeEmptyBelow(FNPath& folder) {
    std::vector<Platform::FolderEntry> entries;
    if (!fnfsList(folder, entries)) return false;
    bool empty = true;
    for (const auto& entry : entries) {
        if (!fnfsIsRealFolder(entry)) {
            empty = false;
            continue;
        }
        CmRef<FNPath> child = fnfsChild(folder, entry);
        if (removeEmptyBelow(*child) && removeFolder(child.get(), false)) continue;
        empty = false;
    }
    return empty;
}

bool FNFileSystem::isFolderEmpty(FPath* folder) {
    if (!fnfsNative(folder)) return false;
    FNFileIterator iterator(folder, true);
    return iterator.current() == nullptr;
}

bool FNFileSystem::moveToRecycleBin(FPath* path) {
    std::string disk;
    if (!diskPathOf(path, disk) || !Platform::moveToTrash(disk)) return false;
    notifyFileChange(kFileRemoved, path);
    return true;
}

bool FNFileSystem::changeFileType(FPath* path, const FFileType& type) {
    FNPath* native = fnfsNative(path);
    std::string from;
    if (!native || !diskPathOf(native, from)) return false;
    FNPath old(*native);
    native->setFileType(type);
    native->applyExtension(true);
    std::string to;
    if (diskPathOf(native, to) && (to == from || Platform::movePath(from, to, false))) {
        if (to != from) notifyFileChange(kFileMoved, native, &old);
        return true;
    }
    // The file kept its name, so the path keeps it too.
    *native = old;
    return false;
}

bool FNFileSystem::folderExists(FPath* path) {
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (fnfsArchiveOf(path, archive, inner)) {
        const FFileArchiveNode* node = archive->findNode(inner.get());
        if (!node || node->isRemoved() || !node->isFolder()) return false;
        path->setKind(kPathFolder);
        return true;
    }
    std::string disk;
    if (!diskPathOf(path, disk) || !Platform::isFolder(disk)) return false;
    path->setKind(kPathFolder);
    return true;
}

void FNFileSystem::findFiles(const char* name, FPath* folder, CmContainer& result) {
    FNPath* native = fnfsNative(folder);
    if (!native || !name) return;
    FNPath start(*native);
    start.setKind(kPathFolder);
    findFilesIn(name, start, result, 0);
}

void FNFileSystem::findFilesIn(const char* name, FNPath& folder, CmContainer& result, int32 depth) {
    if (depth > kFnfsMaxDepth) return;
    std::vector<Platform::FolderEntry> entries;
    if (!fnfsList(folder, entries)) return;
    std::vector<CmRef<FNPath>> folders;
    for (const auto& entry : entries) {
        CmRef<FNPath> child = fnfsChild(folder, entry);
        if (Krelthorn::String(entry.name.c_str()).compareChars(name) == 0)
            fnfsAddNew(result, CmRef<FNPath>(new FNPath(*child)));
        if (fnfsIsRealFolder(entry)) folders.push_back(child);
    }
    // Long searches keep the user interface alive.
    UProgressHook::pumpWhileBusy();
    for (auto& sub : folders)
        findFilesIn(name, *sub, result, depth + 1);
}

bool FNFileSystem::formatFileSize(FPath* path, Krelthorn::String& text, int32 largestUnit) {
    double size = static_cast<double>(getFileSize(path));
    if (size <= 0) return false;
    int32 unit = 1;
    if (largestUnit != 1) {
        while (size > 1024 && unit < largestUnit && unit < 4) {
            size /= 1024;
            ++unit;
        }
    }
    static const char* const kUnits[] = {"Bytes", "KB", "MB", "GB"};
    if (unit == 1) size /= 1000;
    return text.printf("%.3f %s", size, kUnits[unit - 1]);
}

bool FNFileSystem::listVolumes(CmContainer& list, uint32 kindMask) {
    if (kindMask & kVolumeArchive) {
        if (const FArchiveManager* manager = FArchiveManager::peekInstance())
            manager->collectRoots(list);
    }
    std::vector<Platform::VolumeInfo> volumes;
    if (!Platform::listVolumes(volumes, kindMask)) return false;
    for (const auto& volume : volumes) {
        std::string text;
        if (!Platform::fromDiskPath(volume.mountPoint, text)) continue;
        fnfsAddNew(list, CmRef<FNPath>(new FNPath(text.c_str(), kPathFolder)));
    }
    return true;
}

uint32 FNFileSystem::getVolumeKind(FPath* path) {
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (fnfsArchiveOf(path, archive, inner)) return kVolumeArchive;
    std::string disk;
    Platform::VolumeInfo volume;
    if (!diskPathOf(path, disk) || !Platform::findVolume(disk, volume)) return kVolumeUnknown;
    return volume.kind;
}

const char* FNFileSystem::getVolumeKindName(uint32 kind) const {
    switch (kind) {
        case kVolumeFixed:
            return "Harddisk";
        case kVolumeRemovable:
            return "Removable Drive";
        case kVolumeOptical:
            return "Compact Disc";
        case kVolumeRemote:
            return "Network Drive";
        default:
            return "";
    }
}

CmRef<FNPath> FNFileSystem::getVolumeRoot(FPath* path) {
    std::string disk, text;
    Platform::VolumeInfo volume;
    if (!diskPathOf(path, disk) || !Platform::findVolume(disk, volume) ||
        !Platform::fromDiskPath(volume.mountPoint, text))
        return {};
    return CmRef<FNPath>(new FNPath(text.c_str(), kPathFolder));
}

bool FNFileSystem::getFreeSpace(FPath* path, uint64& available, uint64& total) {
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (fnfsArchiveOf(path, archive, inner)) {
        available = 0;
        total = 0;
        return true;
    }
    std::string disk;
    if (!diskPathOf(path, disk)) return false;
    // A path still to be made counts on the volume of its nearest existing folder.
    std::string place = Platform::absolutePath(disk);
    while (!Platform::pathExists(place) && place.size() > 1) {
        const auto slash = place.find_last_of('/');
        place = slash == 0 || slash == std::string::npos ? "/" : place.substr(0, slash);
    }
    std::uint64_t free = 0, all = 0;
    if (!Platform::getFreeSpace(place, free, all)) return false;
    available = free;
    total = all;
    return true;
}

bool FNFileSystem::canWrite(FPath* path) {
    std::string disk;
    Platform::FileInfo info;
    if (!diskPathOf(path, disk) || !Platform::getFileInfo(disk, info, true) || info.readOnly)
        return false;
    Platform::VolumeInfo volume;
    if (Platform::findVolume(disk, volume) &&
        (volume.readOnly || volume.kind == Platform::kVolumeOptical))
        return false;
    return true;
}

bool FNFileSystem::setWritable(FPath* path, bool writable) {
    FNPath* native = fnfsNative(path);
    std::string disk;
    Platform::FileInfo info;
    if (!native || !diskPathOf(native, disk) || !Platform::getFileInfo(disk, info, true))
        return false;
    if (info.readOnly != writable) return false;
    if (Platform::setReadOnly(disk, !writable)) return true;
    if (!writable || native->isRootPath()) return false;
    FNPath parent(*native);
    if (!parent.ascend()) return false;
    setWritable(&parent, true);
    return Platform::setReadOnly(disk, false);
}

bool FNFileSystem::isHidden(FPath* path) {
    if (!path) return true;
    FFileArchive* archive = nullptr;
    CmRef<FPath> inner;
    if (fnfsArchiveOf(path, archive, inner)) return path->isHidden();
    const FString& name = path->getName();
    return name.length() > 0 && name.getText()[0] == '.';
}

bool FNFileSystem::isAbsolutePath(const FPath* path) const {
    if (!path) return false;
    if (FArchiveManager::isArchiveUrl(path)) return true;
    const FString& folder = path->folderText();
    const char* text = folder.getText();
    const int32 length = folder.length();
    if (length > 2 && text[0] == '.' && text[1] == '.') return false;
    if (length >= 1 && text[0] == '\\') return true;
    const auto letter = static_cast<unsigned char>(length >= 1 ? text[0] : 0);
    return length >= 2 && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z') && text[1] == ':';
}

bool FNFileSystem::isRootText(const char* text) const {
    const FArchiveManager* manager = FArchiveManager::peekInstance();
    if (manager && manager->countArchives() > 0 && manager->isRegisteredText(text))
        return FArchiveManager::isArchiveRoot(text);
    return isRootTextOf(text);
}

bool FNFileSystem::isRootTextOf(const char* text) noexcept {
    if (!text) return true;
    const std::string value(text);
    const auto isLetter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    if (value.size() <= 1) return true;
    if (value.size() == 2) return value[1] == ':';
    if (value.size() == 3) return isLetter(value[0]) && value[1] == ':' && value[2] == '\\';
    if (value[0] != '\\' || value[1] != '\\') return false;
    // \\server\share with at most one trailing backslash.
    const auto serverEnd = value.find('\\', 2);
    if (serverEnd == std::string::npos || serverEnd == 2) return false;
    const auto shareEnd = value.find('\\', serverEnd + 1);
    if (shareEnd == serverEnd + 1) return false;
    return shareEnd == std::string::npos || shareEnd == value.size() - 1;
}

void FNFileSystem::notifyFileChange(int32, FPath*, FPath*) {}

// --- non-virtual services ---

bool FNFileSystem::makeLegalFolderText(Krelthorn::String& text, char replacement) {
    std::string value(text.getText(), static_cast<std::size_t>(text.length()));
    std::string result;
    result.reserve(value.size());
    bool changed = false;
    bool colonSeen = false;
    for (char c : value) {
        const char* by = nullptr;
        char single = 0;
        switch (c) {
            case ':':
                if (!colonSeen) {
                    colonSeen = true;
                    result += c;
                    continue;
                }
                single = '_';
                break;
            case '?':
                by = "S";
                break;
            case '*':
                by = "x";
                break;
            case '/':
            case '"':
            case '<':
            case '>':
            case '|':
                single = '_';
                break;
            default:
                result += c;
                continue;
        }
        changed = true;
        if (replacement)
            result += replacement;
        else if (by)
            result += by;
        else
            result += single;
    }
    if (changed) text.assignChars(result.c_str(), static_cast<int32>(result.size()));
    return changed;
}

uint32 FNFileSystem::getVolumeSerialNumber(FPath* path) {
    std::string disk;
    Platform::VolumeInfo volume;
    if (!diskPathOf(path, disk) || !Platform::findVolume(disk, volume)) return 0;
    // FNV-1a over the device and the mount point: stable while the volume is mounted.
    uint32 hash = 2166136261u;
    for (char c : volume.device + '\n' + volume.mountPoint) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

Krelthorn::String FNFileSystem::getErrorText(int32 systemError) {
    return Krelthorn::String(Platform::fileErrorText(static_cast<uint32>(systemError)).c_str());
}

CmRef<FNPath> FNFileSystem::driveRootPath(uint32 driveMask) {
    int32 bit = 0;
    while (bit < 26 && !(driveMask & (1u << bit)))
        ++bit;
    if (bit == 26) return {};
    const char text[3] = {static_cast<char>('A' + bit), ':', 0};
    CmRef<FNPath> root(new FNPath(text, kPathFolder));
    root->setKind(kPathFolder);
    return root;
}

// --- Krelthorn::IHostFileSystem ---

Krelthorn::tresult FNFileSystem::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid &&
        (Krelthorn::uidEquals(iid, Krelthorn::IHostFileSystem::iid) ||
         Krelthorn::uidEquals(iid, Krelthorn::IHostFileSystem::iidAlternate))) {
        *obj = static_cast<Krelthorn::IHostFileSystem*>(this);
        return Krelthorn::kResultOk;
    }
    return FFileSystem::queryInterface(iid, obj);
}

Krelthorn::FUnknown* FNFileSystem::createHostInstance() {
    FNFileSystem* system = getInstance();
    return system ? static_cast<Krelthorn::IHostFileSystem*>(system) : nullptr;
}

Krelthorn::tresult FNFileSystem::createHostFile(Krelthorn::FUnknown* path, int32 mode,
                                                Krelthorn::IBStream** stream) {
    FNPath* native = fnfsHostPath(path);
    if (!native || !stream) return Krelthorn::kInvalidArgument;
    FStream* made = createFile(native, static_cast<uint32>(mode) & 0xF);
    *stream = made ? static_cast<Krelthorn::IBStream*>(made) : nullptr;
    return fnfsResult(made != nullptr);
}

Krelthorn::tresult FNFileSystem::openHostFile(Krelthorn::FUnknown* path, int32 mode,
                                              Krelthorn::IBStream** stream) {
    FNPath* native = fnfsHostPath(path);
    if (!native || !stream) return Krelthorn::kInvalidArgument;
    FStream* opened = openFile(native, static_cast<uint32>(mode) & 0xF);
    *stream = opened ? static_cast<Krelthorn::IBStream*>(opened) : nullptr;
    return fnfsResult(opened != nullptr);
}

Krelthorn::tresult FNFileSystem::closeHostStream(Krelthorn::FUnknown* stream) {
    auto* object = static_cast<FStream*>(objectFromUnknown(stream, "FStream"));
    if (!object) return Krelthorn::kInvalidArgument;
    return fnfsResult(closeStream(object));
}

Krelthorn::tresult FNFileSystem::removeHostPath(Krelthorn::FUnknown* path) {
    FNPath* native = fnfsHostPath(path);
    if (!native) return Krelthorn::kInvalidArgument;
    std::string disk;
    if (diskPathOf(native, disk) && Platform::fileKind(disk, false) == Platform::FileKind::folder)
        return fnfsResult(removeFolder(native, true));
    return fnfsResult(removeFile(native));
}

Krelthorn::tresult FNFileSystem::hostFileExists(Krelthorn::FUnknown* path, int32* exists) {
    FNPath* native = fnfsHostPath(path);
    if (!native) return Krelthorn::kInvalidArgument;
    const bool found = fileExists(native);
    if (exists) *exists = found ? 1 : 0;
    return fnfsResult(found);
}

Krelthorn::tresult FNFileSystem::renameHostFile(Krelthorn::FUnknown* path, const char* newName) {
    FNPath* native = fnfsHostPath(path);
    if (!native || !newName) return Krelthorn::kInvalidArgument;
    return fnfsResult(renameFile(native, newName));
}

Krelthorn::tresult FNFileSystem::moveHostFile(Krelthorn::FUnknown* source,
                                              Krelthorn::FUnknown* target, int32 update) {
    FNPath* from = fnfsHostPath(source);
    FNPath* to = fnfsHostPath(target);
    if (!from || !to) return Krelthorn::kInvalidArgument;
    return fnfsResult(moveFile(from, to, update != 0));
}

Krelthorn::tresult FNFileSystem::makeLegalHostName(char* name) {
    if (!name) return Krelthorn::kInvalidArgument;
    Krelthorn::String text(name);
    if (!makeLegalFileName(text)) return Krelthorn::kResultFalse;
    // The legal name is never longer than the caller's text.
    std::memcpy(name, text.getText(), static_cast<std::size_t>(text.length()) + 1);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FNFileSystem::pathFromUrl(const char* text, Krelthorn::IHostPath** path) {
    if (!text || !path) return Krelthorn::kInvalidArgument;
    *path = static_cast<Krelthorn::IHostPath*>(new FNPath(text, kPathFile));
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FNFileSystem::selectHostFile(int32, const char*, const FileTypeRecord*,
                                                Krelthorn::IHostPath** path) {
    if (path) *path = nullptr;
    return Krelthorn::kResultFalse;
}

Krelthorn::tresult FNFileSystem::hostFolderExists(Krelthorn::FUnknown* path) {
    FNPath* native = fnfsHostPath(path);
    if (!native) return Krelthorn::kInvalidArgument;
    return fnfsResult(folderExists(native));
}

Krelthorn::tresult FNFileSystem::createHostFolder(Krelthorn::FUnknown* path) {
    FNPath* native = fnfsHostPath(path);
    if (!native) return Krelthorn::kInvalidArgument;
    return fnfsResult(createFolder(native));
}

Krelthorn::tresult FNFileSystem::getHostVolumeSerial(Krelthorn::FUnknown* path, uint32* serial) {
    FNPath* native = fnfsHostPath(path);
    if (!native || !serial) return Krelthorn::kInvalidArgument;
    *serial = getVolumeSerialNumber(native);
    return fnfsResult(*serial != 0);
}

Krelthorn::tresult FNFileSystem::selectHostFolder(int32, const char*, Krelthorn::FUnknown*,
                                                  Krelthorn::IHostPath** path) {
    if (path) *path = nullptr;
    return Krelthorn::kResultFalse;
}

Krelthorn::tresult FNFileSystem::getHostFileTime(Krelthorn::FUnknown* path, int32 which,
                                                 Krelthorn::FUnknown* time) {
    FNPath* native = fnfsHostPath(path);
    auto* result = static_cast<CmTime*>(objectFromUnknown(time, "CmTime"));
    if (!native || !result || (which != 0 && which != 1)) return Krelthorn::kInvalidArgument;
    CmTime modified, created;
    if (!getFileTimes(native, modified, created)) return Krelthorn::kResultFalse;
    *result = which == 0 ? created : modified;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FNFileSystem::selectHostFiles(const char*, const FileTypeRecord*, int32, int32,
                                                 Krelthorn::FUnknown*, int32,
                                                 Krelthorn::FUnknown** result) {
    if (result) *result = nullptr;
    return Krelthorn::kResultFalse;
}

// --- shell integration ---

namespace {

// Whether the native text's part after its last dot is "lnk" in any case.
bool fnfsHasShortcutExtension(const char* text) {
    const char* dot = std::strrchr(text, '.');
    return dot && (dot[1] | 0x20) == 'l' && (dot[2] | 0x20) == 'n' && (dot[3] | 0x20) == 'k' &&
           dot[4] == 0;
}

std::string fnfsParentFolder(const std::string& disk) {
    const std::string absolute = Platform::absolutePath(disk);
    const std::size_t slash = absolute.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : absolute.substr(0, slash);
}

}  // namespace

bool FNFileSystem::createShortcut(FPath* target, FPath* location) {
    std::string targetDisk, linkDisk;
    FNPath* place = fnfsNative(location);
    if (!place || !diskPathOf(target, targetDisk)) return false;
    FNPath shortcut(*place);
    FString name(shortcut.getName());
    name.appendChars(".lnk");
    shortcut.setName(name.getText());
    shortcut.setKind(kPathShortcut);
    if (!shortcut.makeUnique() || !diskPathOf(&shortcut, linkDisk)) return false;
    if (!Platform::createShortcut(targetDisk, linkDisk)) return false;
    notifyFileChange(kFileCreated, &shortcut);
    return true;
}

bool FNFileSystem::resolveShortcut(FPath* path) {
    FNPath* native = fnfsNative(path);
    if (!native) return false;
    char text[FNPath::kMaxPath + 1];
    if (!native->getNativePath(text, sizeof text) || !fnfsHasShortcutExtension(text)) return false;
    std::string disk, target, targetText;
    if (!diskPathOf(native, disk) || !Platform::resolveShortcut(disk, target) ||
        !Platform::fromDiskPath(target, targetText) || !native->setNativePath(targetText.c_str()))
        return false;
    native->setKind(Platform::isFolder(target) ? kPathFolder : kPathFile);
    native->fileTypeRecord().clear();
    return true;
}

bool FNFileSystem::openDocument(FPath* application, FPath* document) {
    std::string documentDisk;
    if (!diskPathOf(document, documentDisk)) return false;
    if (application) {
        std::string applicationDisk;
        return diskPathOf(application, applicationDisk) &&
               Platform::openWithApplication(applicationDisk, documentDisk);
    }
    if (!Platform::pathExists(documentDisk)) return false;
    return Platform::openWithDesktop(documentDisk);
}

void FNFileSystem::showInShell(FPath* path) {
    FNPath* native = fnfsNative(path);
    std::string disk;
    if (!native || !diskPathOf(native, disk)) return;
    if (native->isFolder()) {
        if (!Platform::isFolder(disk)) return;
        Platform::openWithDesktop(disk);
        return;
    }
    if (!Platform::pathExists(disk)) return;
    const std::string folder = fnfsParentFolder(disk);
    if (!folder.empty()) Platform::openWithDesktop(folder);
}

bool FNFileSystem::addVolumeListener(CmObject* listener) {
    if (!listener) return false;
    if (volumeListeners->getCount() == 0) {
        if (!volumeWatch) volumeWatch = std::make_unique<Platform::VolumeWatch>();
        volumeWatch->setSource(mountInfoSource);
        volumeWatch->start();
    }
    // Every listener makes sure of the timer: the controller may have come (or been
    // replaced) since the first one.
    startVolumeTimer();
    return volumeListeners->add(listener);
}

bool FNFileSystem::removeVolumeListener(CmObject* listener) {
    if (!listener || !volumeListeners->remove(listener)) return false;
    if (volumeListeners->getCount() == 0) {
        stopVolumeTimer();
        volumeWatch.reset();
    }
    return true;
}

int32 FNFileSystem::countVolumeListeners() const { return volumeListeners->getCount(); }

void FNFileSystem::setMountInfoSource(MountInfoSource source) { mountInfoSource = std::move(source); }

bool FNFileSystem::notifyVolumeChange(const char* name, const FNPath& root) {
    if (!name || (std::strcmp(name, kMsgVolumeMounted) != 0 &&
                  std::strcmp(name, kMsgVolumeUnmounted) != 0))
        return false;
    CmRef<FMessage> message(new FMessage(name));
    message->setObject(kVolumeRootPathArgument, new FNPath(root), true);
    // Over a copy of the list: a listener may leave while the messages go out.
    std::vector<CmObject*> listeners;
    for (std::unique_ptr<CmIterator> it = volumeListeners->newIterator(); !it->isDone(); it->next())
        listeners.push_back(it->current());
    FMessenger* messenger = gMessenger;
    if (!messenger) return false;
    for (CmObject* listener : listeners)
        messenger->post(listener, new FMessage(*message));
    return true;
}

bool FNFileSystem::pollVolumes() {
    if (!volumeWatch || volumeListeners->getCount() == 0) return false;
    std::vector<std::string> mounted, unmounted;
    if (!volumeWatch->poll(mounted, unmounted)) return false;
    auto notify = [this](const char* name, const std::string& mountPoint) {
        std::string text;
        if (!Platform::fromDiskPath(mountPoint, text)) return;
        const FNPath root(text.c_str(), kPathFolder);
        notifyVolumeChange(name, root);
    };
    for (const std::string& point : unmounted)
        notify(kMsgVolumeUnmounted, point);
    for (const std::string& point : mounted)
        notify(kMsgVolumeMounted, point);
    return true;
}

void FNFileSystem::startVolumeTimer() {
    UController* controller = gController;
    if (volumeTimer && volumeTimerOwner == controller) return;
    // A controller that has gone took its timers with it.
    volumeTimer = controller ? controller->addTimer(this, 0, kVolumePollInterval) : nullptr;
    volumeTimerOwner = volumeTimer ? controller : nullptr;
}

void FNFileSystem::stopVolumeTimer() {
    UTimer* timer = volumeTimer;
    UController* owner = volumeTimerOwner;
    volumeTimer = nullptr;
    volumeTimerOwner = nullptr;
    if (timer && owner && owner == gController) owner->removeTimer(timer);
}

std::int32_t FNFileSystem::handleMessage(FMessage* message) {
    if (message && volumeTimer && message->hasName(kMsgTimer) &&
        message->getObject(kMsgTimer) == static_cast<CmObject*>(volumeTimer)) {
        pollVolumes();
        return 1;
    }
    return FFileSystem::handleMessage(message);
}

// --- end of shell integration ---
