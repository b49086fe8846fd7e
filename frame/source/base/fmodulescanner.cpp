#include "frame/source/base/fmodulescanner.h"

#include <string>

#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfileiterator.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "platform/files/filesystem.h"

namespace {

constexpr char kScannerSeparator = '\\';

// The file's last modification as one integer (nanoseconds since 1970, UTC), so that a
// library rebuilt within the same second still counts as changed; 0 when unknown.
Krelthorn::int64 scannerModificationStamp(const FPath& path) {
    std::string disk;
    if (!FNFileSystem::diskPathOf(&path, disk)) return 0;
    Platform::FileInfo info;
    if (!Platform::getFileInfo(disk, info) || !info.isFile()) return 0;
    return info.modified.seconds * 1000000000LL + info.modified.nanoseconds;
}

// The full text of a folder path without a trailing separator (the root keeps its one).
Krelthorn::String scannerFolderText(const FPath& folder) {
    FString text;
    folder.getFullPath(text);
    if (text.length() > 1 && text.getText()[text.length() - 1] == kScannerSeparator)
        text.remove(text.length() - 1, 1);
    return Krelthorn::String(text);
}

// Whether `text` lies inside the folder `root` (case ignored): `root` is a prefix that
// ends at a separator of `text`, so "\x\Components" does not contain "\x\ComponentsOld".
bool scannerIsInside(const Krelthorn::String& text, const Krelthorn::String& root) {
    const Krelthorn::int32 rootLength = root.length();
    if (rootLength == 0 || text.length() < rootLength) return false;
    if (text.compareN(root, rootLength, Krelthorn::kCompareCaseInsensitive) != 0) return false;
    if (text.length() == rootLength) return true;
    return root.getText()[rootLength - 1] == kScannerSeparator ||
           text.getText()[rootLength] == kScannerSeparator;
}

}  // namespace

FModuleScanner::FModuleScanner(const char* scannerName)
    : items(new CmLinkedList), name(scannerName) {
    items->setOwnership(kCmOwning);
}

FModuleScanner::~FModuleScanner() = default;

const FFileType& FModuleScanner::getFileType() const {
    static const FFileType moduleType("Module", "shlb", "dll", "so");
    return moduleType;
}

bool FModuleScanner::accepts(FPath& path) {
    if (path.isA("FNPath") && path.isKind3()) return true;
    if (path.isFolder()) return false;
    return path.getFileType().matches(getFileType());
}

CmObject* FModuleScanner::createItem(const FPath& /*path*/) { return nullptr; }

bool FModuleScanner::restoreItem(FDefaults& /*section*/, CmObject* /*item*/) { return false; }

bool FModuleScanner::storeItem(FDefaults& /*section*/, CmObject* /*item*/) { return true; }

const FPath* FModuleScanner::getItemPath(const CmObject* item) const {
    if (item && item->isA("FPath")) return static_cast<const FPath*>(item);
    return nullptr;
}

bool FModuleScanner::getItemName(const CmObject* item, Krelthorn::String& itemName) const {
    itemName.assignChars("");
    const FPath* path = getItemPath(item);
    if (!path) return false;
    FString title;
    if (!path->getNameWithoutExtension(title, false)) return false;
    itemName.assign(title);
    return true;
}

Krelthorn::int32 FModuleScanner::scan() {
    if (scanned) return 0;
    scanned = true;
    CmRef<FNPath> folder = getOwnFolder();
    if (!folder) return 0;
    return walk(*folder, nullptr);
}

Krelthorn::int32 FModuleScanner::rescan() {
    scanned = false;
    return scan();
}

Krelthorn::int32 FModuleScanner::scanFolder(const FPath& folder, const FFileType* type) {
    if (!folder.isA("FNPath")) return 0;
    return walk(static_cast<const FNPath&>(folder), type);
}

Krelthorn::int32 FModuleScanner::walk(const FNPath& root, const FFileType* type) {
    std::string disk;
    if (!FNFileSystem::diskPathOf(&root, disk) || !Platform::isFolder(disk)) return 0;
    // A scan started from inside another (a plug-in registering more) gets the outer
    // root back afterwards.
    CmRef<FNPath> outerRoot = currentRoot;
    currentRoot.reset(new FNPath(root));
    currentRoot->setKind(kPathFolder);
    Krelthorn::int32 added = 0;
    FNFolderWalker walker(currentRoot.get());
    while (FNPath* entry = walker.next()) {
        if (entry->isFolder()) continue;
        const bool taken = type ? entry->getFileType().matches(*type) : accepts(*entry);
        if (taken && fileOne(*entry)) ++added;
    }
    currentRoot = outerRoot;
    return added;
}

bool FModuleScanner::addFile(const FPath& path) { return fileOne(path); }

bool FModuleScanner::fileOne(const FPath& path) {
    CmRef<CmObject> item(createItem(path));
    if (!item) return false;
    if (items->findEqual(item.get())) return false;
    if (tryRestore(item.get()) || store(item.get())) {
        // The list took over the reference.
        (void)item.detach();
        return true;
    }
    return false;
}

bool FModuleScanner::tryRestore(CmObject* item) {
    const FPath* path = getItemPath(item);
    if (!path) return false;
    const Krelthorn::String key = makeCacheKey(*path);
    FDefaults* section = getDefaultPool().getSection(key.getText(), cacheIndex, true);
    if (!section) return false;
    const Krelthorn::int64 stored = section->getInt64(kLastModifiedEntry);
    const Krelthorn::int64 stamp = scannerModificationStamp(*path);
    if (stamp != 0 && stored == stamp && restoreItem(*section, item)) {
        items->append(item);
        return true;
    }
    getDefaultPool().removeSection(key.getText(), cacheIndex);
    return false;
}

bool FModuleScanner::store(CmObject* item) {
    const FPath* path = getItemPath(item);
    if (!path) return false;
    const Krelthorn::String key = makeCacheKey(*path);
    FDefaults* section = getDefaultPool().getSection(key.getText(), cacheIndex, true);
    if (!section) return false;
    if (storeItem(*section, item)) {
        section->setInt64(kLastModifiedEntry, scannerModificationStamp(*path));
        items->append(item);
        return true;
    }
    // Whatever was written stays useless without a stamp; drop it.
    getDefaultPool().removeSection(key.getText(), cacheIndex);
    return false;
}

Krelthorn::String FModuleScanner::makeCacheKey(const FPath& path) const {
    FString title;
    path.getNameWithoutExtension(title, false);
    Krelthorn::String key(name);
    CmRef<FNPath> own = getOwnFolder();
    const Krelthorn::String root = own ? scannerFolderText(*own) : Krelthorn::String();
    const Krelthorn::String& folder = path.folderText();
    if (own && scannerIsInside(folder, root)) {
        // The rest of the folder text starts with the separator after the root.
        Krelthorn::int32 rest = root.length();
        if (root.getText()[rest - 1] == kScannerSeparator) --rest;
        key.appendChars(folder.getText() + rest);
        if (key.length() == name.length()) key.appendRepeated(kScannerSeparator, 1);
    } else {
        key.appendRepeated(kScannerSeparator, 1);
    }
    key.append(title);
    return key;
}

bool FModuleScanner::getRelativeName(const FPath& itemPath, Krelthorn::String& relative) const {
    relative.assignChars("");
    if (!currentRoot) return false;
    const Krelthorn::String root = scannerFolderText(*currentRoot);
    Krelthorn::String text;
    if (itemPath.isFile() || itemPath.isKind3()) {
        text.assign(itemPath.folderText());
        if (text.length() > 1 && text.getText()[text.length() - 1] == kScannerSeparator)
            text.remove(text.length() - 1, 1);
    } else {
        FString full;
        itemPath.getFullPath(full);
        text.assign(full);
    }
    if (!scannerIsInside(text, root)) return false;
    Krelthorn::int32 start = root.length();
    if (start < text.length() && text.getText()[start] == kScannerSeparator) ++start;
    relative.assignChars(text.getText() + start);
    return true;
}

CmObject* FModuleScanner::takeItemAt(Krelthorn::int32 index) {
    CmObject* item = items->at(index);
    if (!item) return nullptr;
    item->addRefCount();
    items->removeAt(index);
    return item;
}

Krelthorn::int32 FModuleScanner::indexOfItemNamed(const char* text) const {
    Krelthorn::int32 position = 0;
    Krelthorn::String itemName;
    for (auto walker = items->newIterator(); !walker->isDone(); walker->next(), ++position) {
        if (getItemName(walker->current(), itemName) && itemName.compareChars(text) == 0)
            return position;
    }
    return -1;
}

CmObject* FModuleScanner::findItemNamed(const char* text) const {
    const Krelthorn::int32 position = indexOfItemNamed(text);
    return position < 0 ? nullptr : items->at(position);
}

void FModuleScanner::setProgramFolder(const FNPath* folder) {
    programFolder.reset(folder ? new FNPath(*folder) : nullptr);
}

CmRef<FNPath> FModuleScanner::getOwnFolder() const {
    if (programFolder) {
        FNPath parent(*programFolder);
        parent.setKind(kPathFolder);
        return CmRef<FNPath>(new FNPath(name.getText(), parent, kPathFolder));
    }
    CmRef<FNPath> own(
        new FNPath(name.getText(), FNPath::kApplicationFolder, kPathFolder, nullptr, false));
    if (own->folderText().length() == 0) return CmRef<FNPath>();
    return own;
}

FDefaultPool& FModuleScanner::getDefaultPool() const {
    return defaultPool ? *defaultPool : FDefaultPool::program();
}
