#include "frame/source/storage/fnfileiterator.h"

#include <string>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/ihostpath.h"
#include "platform/files/diskpath.h"
#include "platform/files/volumes.h"

CM_DEFINE_CLASS(FNFileIterator, FFileIterator);

const Krelthorn::TUID FNFileIterator::cid =
    KRELTHORN_UID(0x9F005FE3, 0xEACC4DF2, 0xB38D0B6B, 0x2C7FFC21);

namespace {

const FClassRegistrar fniHostRegistrar([] {
    registerCreateFunction(FNFileIterator::cid, &FNFileIterator::createInstance);
});

bool fniHasWildcard(const FString& name) {
    const char* text = name.getText();
    for (Krelthorn::int32 i = 0; i < name.length(); ++i)
        if (text[i] == '*' || text[i] == '?') return true;
    return false;
}

bool fniEndsWithLnk(const std::string& name) {
    if (name.size() < 4) return false;
    const std::string tail = name.substr(name.size() - 4);
    return Krelthorn::String(tail.c_str())
               .compareChars(".lnk", Krelthorn::kCompareCaseInsensitive) == 0;
}

}  // namespace

FNFileIterator::FNFileIterator(FPath* folder, bool mode) : FFileIterator(folder), mode(mode) {
    // The iterator lists its own copy, so the caller's path may go away.
    if (folder && folder->isA("FNPath"))
        listed = CmRef<FNPath>(new FNPath(*static_cast<FNPath*>(folder)));
    this->folder = listed.get();
    reset();
}

FNFileIterator::FNFileIterator(const FNFileIterator& other)
    : FFileIterator(other), mode(other.mode) {
    // The clone lists on its own: nothing of the other's listing is shared.
    if (other.listed) listed = CmRef<FNPath>(new FNPath(*other.listed));
    folder = listed.get();
    reset();
}

void FNFileIterator::reset() {
    entries.clear();
    position = 0;
    ended = true;
    base.reset();
    if (!listed) return;

    Platform::ListOptions options;
    options.followLinks = false;
    if (fniHasWildcard(listed->getName())) {
        // "folder\*.wav": the pattern picks entries of the folder.
        options.pattern = listed->getName().getText();
        base = CmRef<FNPath>(new FNPath(listed->folderText().getText(), kPathFolder));
    } else {
        base = CmRef<FNPath>(new FNPath(*listed));
    }
    base->setKind(kPathFolder);

    std::string disk;
    if (!FNFileSystem::diskPathOf(base.get(), disk) ||
        !Platform::listFolder(disk, entries, options))
        return;
    ended = entries.empty();
}

bool FNFileIterator::isCurrentLink() const noexcept {
    return !ended && position < entries.size() && entries[position].info.isLink;
}

FPath* FNFileIterator::current() {
    if (ended || !base || position >= entries.size()) return nullptr;
    const Platform::FolderEntry& found = entries[position];

    Krelthorn::int16 kind = kPathFile;
    if (found.info.isLink) {
        // A link is never entered: one to a folder (or to nothing) is a shortcut.
        std::string disk;
        FNPath target(found.name.c_str(), *base, kPathFile);
        const bool toFile = FNFileSystem::diskPathOf(&target, disk) &&
                            Platform::fileKind(disk, true) == Platform::FileKind::file;
        kind = toFile ? kPathFile : kPathShortcut;
    } else if (found.info.kind == Platform::FileKind::folder) {
        kind = kPathFolder;
    }
    if (fniEndsWithLnk(found.name)) kind = kPathShortcut;

    // The real name is kept: on this system names differ by case.
    entry = *base;
    entry.descend(found.name.c_str(), kind);
    entry.setCachedSize(kind == kPathFolder ? -1
                                            : static_cast<Krelthorn::int32>(
                                                  static_cast<Krelthorn::uint32>(found.info.size)));
    entry.setHidden(found.info.hidden);
    entry.determineFileType(false);
    return &entry;
}

FPath* FNFileIterator::next() {
    FPath* result = current();
    if (!result) return nullptr;
    ++position;
    if (position >= entries.size()) ended = true;
    return result;
}

Krelthorn::FUnknown* FNFileIterator::createInstance() {
    return static_cast<Krelthorn::IHostFileIterator*>(new FNFileIterator);
}

Krelthorn::tresult FNFileIterator::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, cid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IHostFileIterator*>(this);
        return Krelthorn::kResultOk;
    }
    return FFileIterator::queryInterface(iid, obj);
}

Krelthorn::tresult FNFileIterator::init(Krelthorn::FUnknown* folderPath, Krelthorn::int32 newMode) {
    auto* native = static_cast<FNPath*>(objectFromUnknown(folderPath, "FNPath"));
    if (!native) return Krelthorn::kInvalidArgument;
    listed = CmRef<FNPath>(new FNPath(*native));
    folder = listed.get();
    mode = newMode != 0;
    reset();
    return Krelthorn::kResultOk;
}

Krelthorn::IHostPath* FNFileIterator::nextEntry() {
    FPath* found = next();
    return found ? static_cast<Krelthorn::IHostPath*>(found) : nullptr;
}

Krelthorn::tresult FNFileIterator::rewind() {
    reset();
    return Krelthorn::kResultOk;
}

// --- FNFolderWalker ---

FNFolderWalker::FNFolderWalker(std::uint32_t volumeKindMask) {
    addVolumes(volumeKindMask);
    reset();
}

FNFolderWalker::FNFolderWalker(const FNPath* root) {
    if (root)
        roots.emplace_back(new FNPath(*root));
    else
        addVolumes(FNFileSystem::kAllVolumes);
    reset();
}

FNFolderWalker::FNFolderWalker(const CmContainer* list) {
    if (list) {
        for (auto it = list->newIterator(); !it->isDone(); it->next()) {
            CmObject* element = it->current();
            if (element && element->isA("FNPath"))
                roots.emplace_back(new FNPath(*static_cast<FNPath*>(element)));
        }
    }
    if (roots.empty()) addVolumes(FNFileSystem::kAllVolumes);
    reset();
}

void FNFolderWalker::addVolumes(std::uint32_t mask) {
    std::vector<Platform::VolumeInfo> volumes;
    if (!Platform::listVolumes(volumes, mask)) return;
    for (const auto& volume : volumes) {
        std::string text;
        if (Platform::fromDiskPath(volume.mountPoint, text))
            roots.emplace_back(new FNPath(text.c_str(), kPathFolder));
    }
}

void FNFolderWalker::reset() {
    iterator.reset();
    currentFolder.reset();
    pending.clear();
    for (const auto& root : roots) {
        CmRef<FNPath> copy(new FNPath(*root));
        copy->setKind(kPathFolder);
        pending.push_back(copy);
    }
}

FNPath* FNFolderWalker::next() {
    for (;;) {
        if (!iterator) {
            if (pending.empty()) return nullptr;
            CmRef<FNPath> folder = pending.front();
            pending.pop_front();
            std::string disk;
            if (!FNFileSystem::diskPathOf(folder.get(), disk) || !Platform::isFolder(disk))
                continue;
            currentFolder = folder;
            iterator = std::make_unique<FNFileIterator>(currentFolder.get(), false);
        }
        FPath* found = iterator->next();
        if (!found) {
            iterator.reset();
            currentFolder.reset();
            continue;
        }
        // Links never have kind folder here, so the walk cannot run in a circle.
        if (found->isFolder() && found->isVisible())
            pending.push_front(CmRef<FNPath>(new FNPath(*static_cast<FNPath*>(found))));
        return static_cast<FNPath*>(found);
    }
}
