#include "frame/source/storage/ffilearchive.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/source/base/cmtime.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/ufilearchivelocalhook.h"
#include "platform/files/diskpath.h"
#include "platform/files/privatefolder.h"
#include "platform/files/specialfolders.h"
#include "platform/registry/registrystore.h"

using namespace Krelthorn;

CM_DEFINE_ABSTRACT_CLASS(FFileArchiveNode, CmILink);
CM_DEFINE_CLASS(FFileArchive, FFileSystem);
CM_DEFINE_CLASS(FFileArchiveSubStream, FStreamProxy);
CM_DEFINE_CLASS(FFileArchiveIterator, FFileIterator);

namespace {

// Trees deeper than this are not walked further (no format needs it; a hostile file
// must not exhaust the stack).
constexpr int32 kArchiveMaxDepth = 512;

constexpr char kArchiveCacheFolderName[] = "~Cache";
constexpr char kArchiveDefaultCacheName[] = "File Archive";

FNFileSystem& archiveNative() { return FNFileSystem::program(); }

// The non-empty components of a backslash-separated text, optionally trimmed of white
// space the way names are trimmed everywhere else.
std::vector<std::string> archiveSplit(const FString& text, bool trimmed) {
    std::vector<std::string> parts;
    const std::string_view all(text.getText());
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find(FPath::kSeparator, at);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view part = all.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        if (!trimmed) {
            parts.emplace_back(part);
            continue;
        }
        String name(part.data(), static_cast<int32>(part.size()));
        name.trim();
        if (name.length() > 0) parts.emplace_back(name.getText());
    }
    return parts;
}

FString archiveFullText(const FPath& path) {
    FString full;
    path.getFullPath(full);
    return full;
}

// A node is gone when it or one of its folders carries the removed mark.
bool archiveIsGone(const FFileArchiveNode* node) {
    for (int32 depth = 0; node && depth <= kArchiveMaxDepth; node = node->getParent(), ++depth) {
        if (node->isRemoved()) return true;
    }
    return false;
}

// The first child of that name that is not removed; with `anyState` a removed one when
// there is no other.
FFileArchiveNode* archiveChildNamed(const FFileArchiveNode& folder, const char* name,
                                    bool anyState) {
    FFileArchiveNode* removed = nullptr;
    for (CmILink* link = folder.getChildren().getHead(); link; link = link->getNextLink()) {
        auto* child = static_cast<FFileArchiveNode*>(link);
        if (child->getName().compareChars(name, kCompareCaseInsensitive) != 0) continue;
        if (!child->isRemoved()) return child;
        if (!removed) removed = child;
    }
    return anyState ? removed : nullptr;
}

// 16-bit hash of a path text that names a persistent cache folder.
uint32 archiveCacheHash(const char* text) {
    uint32 hash = 0;
    for (const char* p = text; *p; ++p)
        hash = (hash * 64u + static_cast<unsigned char>(*p)) % 65535u;
    return hash;
}

bool archiveFolderFromDisk(const std::string& disk, FNPath& folder) {
    std::string text;
    if (!Platform::fromDiskPath(disk, text)) return false;
    folder.setPath(text.c_str(), kPathFolder);
    return true;
}

bool archiveDiskOf(const FPath* path, std::string& disk) {
    return FNFileSystem::diskPathOf(path, disk);
}

// The native folder that receives an extraction, or null.
FNPath* archiveNativeFolder(FPath* path) {
    if (!path || !path->isA("FNPath")) return nullptr;
    return static_cast<FNPath*>(path);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// FFileArchiveNode

FFileArchiveNode::FFileArchiveNode() noexcept { children.setOwnership(kCmOwning); }

FFileArchiveNode::FFileArchiveNode(const FFileArchiveNode& other)
    : CmILink(other),
      parent(other.parent),
      localState(other.localState),
      localFile(other.localFile) {
    children.setOwnership(kCmOwning);
}

FFileArchiveNode::~FFileArchiveNode() { removeAllChildren(); }

bool FFileArchiveNode::isEqual(const CmObject* other) const {
    if (!other || !other->isA("FFileArchiveNode")) return false;
    const auto* node = static_cast<const FFileArchiveNode*>(other);
    return node->isFolder() == isFolder() &&
           getName().compare(node->getName(), kCompareCaseInsensitive) == 0;
}

std::int32_t FFileArchiveNode::compare(const CmObject* other) const {
    if (!other || !other->isA("FFileArchiveNode")) return CmObject::compare(other);
    const auto* node = static_cast<const FFileArchiveNode*>(other);
    if (isFolder() != node->isFolder()) return isFolder() ? -1 : 1;
    const int32 order = getName().compare(node->getName(), kCompareCaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool FFileArchiveNode::appendChild(FFileArchiveNode* child) {
    if (!child || child == this || child->isLinked()) return false;
    if (!children.append(child)) return false;
    child->parent = this;
    return true;
}

bool FFileArchiveNode::removeChild(FFileArchiveNode* child) {
    if (!child || child->parent != this) return false;
    child->parent = nullptr;
    if (children.remove(child)) return true;
    child->parent = this;
    return false;
}

void FFileArchiveNode::removeAllChildren() {
    // Level by level instead of destructor by destructor: a deeply nested tree from a
    // hostile file must not exhaust the stack. A node someone else still holds keeps its
    // subtree and loses only its parent.
    std::vector<FFileArchiveNode*> pending;
    while (CmILink* link = children.removeFirst())
        pending.push_back(static_cast<FFileArchiveNode*>(link));
    while (!pending.empty()) {
        FFileArchiveNode* node = pending.back();
        pending.pop_back();
        node->parent = nullptr;
        if (node->getRefCount() == 1) {
            while (CmILink* link = node->children.removeFirst())
                pending.push_back(static_cast<FFileArchiveNode*>(link));
        }
        node->releaseCount();
    }
}

FFileArchiveNode* FFileArchiveNode::findChild(const char* name) const {
    if (!name) return nullptr;
    return archiveChildNamed(*this, name, true);
}

void FFileArchiveNode::setRemoved(bool removed) noexcept {
    localState = removed ? (localState | kRemoved) : (localState & ~uint32(kRemoved));
}

void FFileArchiveNode::setHasLocalCopy(bool local) noexcept {
    localState = local ? (localState | kLocalCopy) : (localState & ~uint32(kLocalCopy));
}

void FFileArchiveNode::setLocalFile(FNPath* file) { localFile = CmRef<FNPath>::share(file); }

// ---------------------------------------------------------------------------------------
// FFileArchive

FFileArchive::FFileArchive() noexcept = default;

FFileArchive::FFileArchive(const FNPath& archivePath) : path(new FNPath(archivePath)) {}

FFileArchive::FFileArchive(FStream* archiveStream) : stream(archiveStream) {
    if (stream) stream->addRefCount();
}

FFileArchive::~FFileArchive() {
    FFileArchive::close();
    adoptStream(nullptr);
    removeCacheFolder();
}

void FFileArchive::adoptStream(FStream* newStream) {
    FStream* old = stream;
    stream = newStream;
    if (!old || old == newStream) return;
    if (path && old->isA("FFileStream")) {
        archiveNative().closeStream(old);
    } else {
        old->releaseCount();
    }
}

void FFileArchive::adoptRoot(FFileArchiveNode* newRoot) { root.reset(newRoot); }

bool FFileArchive::isPlainEntryName(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') return false;
    }
    return true;
}

// --- lookup and paths ---

FFileArchiveNode* FFileArchive::findNode(FPath* entry) const {
    if (!entry || !root) return nullptr;
    const std::vector<std::string> parts = archiveSplit(archiveFullText(*entry), false);
    FFileArchiveNode* node = root.get();
    for (const std::string& part : parts) {
        node = archiveChildNamed(*node, part.c_str(), true);
        if (!node) return nullptr;
    }
    return node;
}

FFileArchiveNode* FFileArchive::makePath(FPath* entry) {
    if (!entry) return nullptr;
    const std::vector<std::string> folders =
        archiveSplit(entry->isFolder() ? archiveFullText(*entry) : entry->folderText(), true);
    FString fileName(entry->getName());
    fileName.trim();
    if (!entry->isFolder() && fileName.length() == 0) return nullptr;
    // Every name may become a file name in the cache folder: check them all first.
    for (const std::string& part : folders) {
        if (!isPlainEntryName(part.c_str())) return nullptr;
    }
    if (!entry->isFolder() && !isPlainEntryName(fileName.getText())) return nullptr;
    if (static_cast<int32>(folders.size()) > kArchiveMaxDepth) return nullptr;

    if (!root) {
        FFileArchiveNode* made = createNode(true);
        if (!made) return nullptr;
        adoptRoot(made);
    }
    FFileArchiveNode* node = root.get();
    for (const std::string& part : folders) {
        FFileArchiveNode* child = archiveChildNamed(*node, part.c_str(), false);
        if (child && !child->isFolder()) return nullptr;  // a file stands in the way
        if (!child) {
            child = createNode(true);
            if (!child) return nullptr;
            child->setName(part.c_str());
            if (!node->appendChild(child)) {
                child->releaseCount();
                return nullptr;
            }
        }
        node = child;
    }
    if (entry->isFolder()) return node;
    FFileArchiveNode* file = createNode(false);
    if (!file) return nullptr;
    file->setName(fileName.getText());
    if (!node->appendChild(file)) {
        file->releaseCount();
        return nullptr;
    }
    return file;
}

CmRef<FPath> FFileArchive::getEntryPath(const FFileArchiveNode* node) const {
    if (!node) return {};
    if (!node->getParent()) return CmRef<FPath>(new FPath("", "\\", kPathFolder));
    std::vector<const FFileArchiveNode*> chain;
    for (const FFileArchiveNode* up = node->getParent(); up; up = up->getParent()) {
        if (static_cast<int32>(chain.size()) > kArchiveMaxDepth) return {};
        chain.push_back(up);
    }
    FString folder;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        folder.append((*it)->getName());
        folder.appendChars("\\");
    }
    return CmRef<FPath>(new FPath(node->getName().getText(), folder.getText(),
                                  node->isFolder() ? kPathFolder : kPathFile));
}

CmRef<FNPath> FFileArchive::getLocalPath(FPath* entry, FFileArchiveNode* node) {
    if (node && node->getLocalFile()) return CmRef<FNPath>::share(node->getLocalFile());
    // The node's own path, so that every spelling of an entry finds the same copy on a
    // case-sensitive disk.
    CmRef<FPath> own = node ? getEntryPath(node) : CmRef<FPath>::share(entry);
    if (!own) return {};
    FString entryText = archiveFullText(*own);
    const std::vector<std::string> parts = archiveSplit(entryText, false);
    if (parts.empty()) return {};
    for (const std::string& part : parts) {
        if (!isPlainEntryName(part.c_str())) return {};
    }
    FNPath* cache = getCacheFolder();
    if (!cache) return {};
    FString text = archiveFullText(*cache);
    for (const std::string& part : parts) {
        text.appendChars("\\");
        text.appendChars(part.c_str());
    }
    if (text.length() >= kMaxLocalPath) return {};
    CmRef<FNPath> local(new FNPath(text.getText(), kPathFile));
    return local;
}

int32 FFileArchive::countNodeFiles(const FFileArchiveNode* node, bool countFolders, bool recursive,
                                   int64* totalSize) const {
    if (!node) return 0;
    int32 count = 0;
    // Explicit stack: (folder, depth).
    std::vector<std::pair<const FFileArchiveNode*, int32>> pending{{node, 0}};
    while (!pending.empty()) {
        const auto [folder, depth] = pending.back();
        pending.pop_back();
        for (CmILink* link = folder->getChildren().getHead(); link; link = link->getNextLink()) {
            const auto* child = static_cast<const FFileArchiveNode*>(link);
            if (child->isRemoved()) continue;
            if (child->isFolder()) {
                if (countFolders) ++count;
                if (recursive && depth < kArchiveMaxDepth) pending.emplace_back(child, depth + 1);
            } else {
                ++count;
                if (totalSize) *totalSize += child->getUnpackedSize();
            }
        }
    }
    return count;
}

// --- cache folder ---

FNPath* FFileArchive::getCacheFolder() {
    if (!cacheFolder && !makeCacheFolder()) return nullptr;
    return cacheFolder.get();
}

bool FFileArchive::makeCacheFolder() {
    const bool persistent = (flags & kPersistentCache) != 0 && path;
    std::string base;
    if (persistent) {
        // Stable from run to run, so it lives below the user's own cache root.
        base = Platform::userCacheFolder();
        if (base.empty() || !Platform::createFolderTreePrivate(base)) return false;
        for (const char* level : {Platform::kProgramMaker, Platform::kProgramProduct}) {
            base += "/" + Platform::nameToDisk(level);
            if (!Platform::createPrivateFolder(base)) return false;
        }
    } else {
        base = Platform::temporaryFolder();
        if (base.empty()) return false;
    }
    base += "/";
    base += kArchiveCacheFolderName;
    if (!Platform::createPrivateFolder(base)) return false;

    FNPath parent(kPathFolder);
    if (!archiveFolderFromDisk(base, parent)) return false;
    String name(path ? path->getName().getText() : kArchiveDefaultCacheName);
    if (name.length() == 0) name.assignChars(kArchiveDefaultCacheName);
    if (persistent) {
        String prefix;
        prefix.printf("(%04X)", archiveCacheHash(archiveFullText(*path).getText()));
        name.insert(0, prefix);
    }
    archiveNative().makeLegalFileName(name);

    CmRef<FNPath> folder(new FNPath(name.getText(), parent, kPathFolder));
    std::string disk;
    if (persistent) {
        if (!archiveDiskOf(folder.get(), disk) || !Platform::createPrivateFolder(disk))
            return false;
    } else {
        // A fresh folder of its own: another archive of the same name gets another one.
        for (int32 attempt = 0;; ++attempt) {
            if (attempt >= 16 || !folder->makeUnique() || !archiveDiskOf(folder.get(), disk))
                return false;
            if (Platform::createPrivateFolder(disk, nullptr, false)) break;
        }
    }
    cacheFolder = folder;
    cacheIsPersistent = persistent;
    return true;
}

void FFileArchive::removeCacheFolder() {
    if (!cacheFolder) return;
    if (!cacheIsPersistent) {
        std::string disk;
        if (archiveDiskOf(cacheFolder.get(), disk)) Platform::removeTreeNoFollow(disk);
    }
    cacheFolder.reset();
}

// --- the file-system interface ---

FStream* FFileArchive::openLocalFile(FFileArchiveNode* node, uint32 mode, int32* error) {
    CmRef<FNPath> local = getLocalPath(nullptr, node);
    if (!local) return nullptr;
    if (node->getLocalFile()) mode |= kShareRead;
    return archiveNative().openFile(local.get(), mode, error);
}

FStream* FFileArchive::openFile(FPath* entry, uint32 mode, int32* error) {
    if (!entry || !entry->isFile() || !stream) return nullptr;
    FFileArchiveNode* node = findNode(entry);
    if (node) {
        if (archiveIsGone(node) || node->isFolder()) return nullptr;
        if ((mode & kWrite) && !node->hasLocalCopy()) {
            CmRef<FNPath> local = getLocalPath(entry, node);
            if (!local) return nullptr;
            if (node->getSize() <= 0) {
                // Nothing to copy out: the local copy starts empty.
                FStream* empty = archiveNative().createFile(local.get(), kWrite, error);
                if (!empty) return nullptr;
                archiveNative().closeStream(empty);
            } else {
                CmRef<FPath> source = getEntryPath(node);
                if (!source || !copyFileBetween(*this, source.get(), archiveNative(), local.get(),
                                                nullptr, true, error))
                    return nullptr;
            }
            node->setHasLocalCopy(true);
        }
        if (node->hasLocalCopy()) return openLocalFile(node, mode, error);
        if (node->getOffset() >= 0 && node->getSize() > 0) return openEntryStream(node);
        return nullptr;
    }
    if ((flags & kPersistentCache) && path) {
        // A copy left by an earlier run stands for an entry the archive does not have yet.
        CmRef<FNPath> local = getLocalPath(entry, nullptr);
        if (!local || !archiveNative().fileExists(local.get())) return nullptr;
        node = makePath(entry);
        if (!node) return nullptr;
        node->setHasLocalCopy(true);
        return archiveNative().openFile(local.get(), mode, error);
    }
    return nullptr;
}

FStream* FFileArchive::createFile(FPath* entry, uint32 mode, int32* error) {
    if (!entry || !entry->isFile()) return nullptr;
    FFileArchiveNode* node = findNode(entry);
    if (node && node->isFolder() && !archiveIsGone(node)) return nullptr;
    bool made = false;
    if (!node || archiveIsGone(node)) {
        node = makePath(entry);
        if (!node) return nullptr;
        made = true;
    }
    CmRef<FNPath> local = getLocalPath(entry, node);
    FStream* created = local ? archiveNative().createFile(local.get(), mode, error) : nullptr;
    if (!created) {
        // No entry without bytes behind it.
        if (made && node->getParent()) node->getParent()->removeChild(node);
        return nullptr;
    }
    node->setHasLocalCopy(true);
    return created;
}

bool FFileArchive::closeStream(FStream* closing) {
    if (!closing) return false;
    if (closing->isA("FFileStream")) return archiveNative().closeStream(closing);
    // Entry streams (and streams stacked on them) close with their last reference.
    closing->releaseCount();
    return true;
}

bool FFileArchive::removeFile(FPath* entry) {
    FFileArchiveNode* node = findNode(entry);
    if (!node || archiveIsGone(node) || node == root.get()) return false;
    if (node->hasLocalCopy()) {
        CmRef<FNPath> local = getLocalPath(entry, node);
        if (!local) return false;
        // A file of the user's (an overlay file) is only forgotten; copies in the cache go.
        const bool ours = !node->getLocalFile() || (cacheFolder && local->isInside(*cacheFolder));
        if (ours && archiveNative().fileExists(local.get()))
            archiveNative().removeFile(local.get());
        node->setLocalFile(nullptr);
        node->setHasLocalCopy(false);
    }
    node->setRemoved(true);
    return true;
}

bool FFileArchive::fileExists(FPath* entry) {
    const FFileArchiveNode* node = findNode(entry);
    return node && !archiveIsGone(node);
}

bool FFileArchive::renameFile(FPath* entry, const char* newName) {
    FFileArchiveNode* node = findNode(entry);
    if (!node || archiveIsGone(node) || !node->getParent()) return false;
    if (!isPlainEntryName(newName)) return false;
    FFileArchiveNode* sibling = archiveChildNamed(*node->getParent(), newName, false);
    if (sibling && sibling != node) return false;
    // Copies in the cache are found by the entry's path: keep them where they are.
    std::vector<FFileArchiveNode*> pending{node};
    while (!pending.empty()) {
        FFileArchiveNode* next = pending.back();
        pending.pop_back();
        if (next->hasLocalCopy() && !next->getLocalFile()) {
            CmRef<FNPath> local = getLocalPath(nullptr, next);
            if (local) next->setLocalFile(local.get());
        }
        if (pending.size() > 100000) break;
        for (CmILink* link = next->getChildren().getHead(); link; link = link->getNextLink())
            pending.push_back(static_cast<FFileArchiveNode*>(link));
    }
    node->setName(newName);
    return true;
}

bool FFileArchive::getFileTimes(FPath* entry, CmTime& modified, CmTime& created) {
    FFileArchiveNode* node = findNode(entry);
    if (!node || archiveIsGone(node)) return false;
    if (node->hasLocalCopy()) {
        CmRef<FNPath> local = getLocalPath(entry, node);
        return local && archiveNative().getFileTimes(local.get(), modified, created);
    }
    return path && archiveNative().getFileTimes(path.get(), modified, created);
}

int64 FFileArchive::getStreamSize(FStream* sized) {
    if (!sized) return 0;
    if (sized->isA("FFileStream")) return archiveNative().getStreamSize(sized);
    if (sized->isA("FStreamProxy")) {
        const int64 length = static_cast<FStreamProxy*>(sized)->getLength();
        return length < 0 ? 0 : length;
    }
    return 0;
}

int64 FFileArchive::getFileSize(FPath* entry) {
    FFileArchiveNode* node = findNode(entry);
    if (!node || archiveIsGone(node)) return 0;
    if (node->hasLocalCopy()) {
        CmRef<FNPath> local = getLocalPath(entry, node);
        return local ? archiveNative().getFileSize(local.get()) : 0;
    }
    return node->isFolder() ? 0 : node->getSize();
}

std::unique_ptr<FFileIterator> FFileArchive::newIterator(FPath* folder, bool) {
    const FFileArchiveNode* node = findNode(folder);
    if (!node || archiveIsGone(node) || !node->isFolder()) return nullptr;
    return std::make_unique<FFileArchiveIterator>(*this, folder);
}

// --- the archive's own operations ---

bool FFileArchive::createFromFolder(FPath*, int32, UProgressHook*, const FUID*) { return false; }

bool FFileArchive::open() {
    if (path) {
        adoptStream(nullptr);
        adoptStream(archiveNative().openFile(path.get(), kRead | kShareRead));
    }
    return stream != nullptr;
}

bool FFileArchive::save(int32, FPath*, UProgressHook*) { return false; }

bool FFileArchive::close() {
    if (path) adoptStream(nullptr);
    adoptRoot(nullptr);
    return true;
}

bool FFileArchive::scanCache(bool createMissing) {
    if (!path) return false;
    FString stem;
    if (!path->getNameWithoutExtension(stem, false) || stem.length() == 0) return false;
    CmRef<FNPath> overlay(new FNPath(*path));
    overlay->setKind(kPathFolder);
    overlay->setName(stem.getText());
    if (!archiveNative().folderExists(overlay.get())) return false;
    const FString overlayText = archiveFullText(*overlay);

    // Explicit stack of (folder, depth); links are not entered by the native iterator.
    std::vector<std::pair<CmRef<FPath>, int32>> pending;
    pending.emplace_back(CmRef<FPath>::share(overlay.get()), 0);
    while (!pending.empty()) {
        auto [folder, depth] = std::move(pending.back());
        pending.pop_back();
        std::unique_ptr<FFileIterator> iterator = archiveNative().newIterator(folder.get(), true);
        if (!iterator) continue;
        iterator->reset();
        while (FPath* found = iterator->next()) {
            if (!found->isA("FNPath")) continue;
            if (found->isFolder()) {
                if (depth < kArchiveMaxDepth)
                    pending.emplace_back(CmRef<FPath>(new FNPath(*static_cast<FNPath*>(found))),
                                         depth + 1);
                continue;
            }
            if (found->isShortcut()) continue;
            const FString full = archiveFullText(*found);
            if (full.compareCharsN(overlayText.getText(), overlayText.length(),
                                   kCompareCaseInsensitive) != 0)
                continue;
            FPath entry(full.getText() + overlayText.length(), kPathFile);
            FFileArchiveNode* node = findNode(&entry);
            if (node && (archiveIsGone(node) || node->isFolder())) node = nullptr;
            if (!node && createMissing) node = makePath(&entry);
            if (!node) continue;
            CmRef<FNPath> file(new FNPath(*static_cast<FNPath*>(found)));
            node->setHasLocalCopy(true);
            node->setLocalFile(file.get());
        }
    }
    return true;
}

bool FFileArchive::extractFile(FPath* entry, FPath* destinationFolder, UProgressHook* hook) {
    FNPath* destination = archiveNativeFolder(destinationFolder);
    if (!destination || !entry || entry->isFolder()) return false;
    // The name becomes a file name in the destination: it must stay there.
    if (!isPlainEntryName(entry->getName().getText())) return false;
    CmRef<FNPath> target(new FNPath(entry->getName().getText(), *destination, kPathFile));
    return copyFileBetween(*this, entry, archiveNative(), target.get(), hook, true) != nullptr;
}

bool FFileArchive::extractFolder(FPath* entryFolder, FPath* destinationFolder,
                                 UProgressHook* hook) {
    FNPath* destination = archiveNativeFolder(destinationFolder);
    if (!destination || !entryFolder || !entryFolder->isFolder()) return false;
    FFileArchiveNode* node = findNode(entryFolder);
    if (!node || archiveIsGone(node) || !node->isFolder()) return false;

    CmRef<FNPath> target(new FNPath(*destination));
    if (node->getName().length() > 0) {
        if (!isPlainEntryName(node->getName().getText())) return false;
        target.reset(new FNPath(node->getName().getText(), *destination, kPathFolder));
        if (!archiveNative().createFolder(target.get())) return false;
    }

    bool cancelled = false;
    bool* cancelFlag = nullptr;
    bool ownFlag = false;
    if (hook) {
        int64 total = 0;
        countNodeFiles(node, false, true, &total);
        int32 scale = 1;
        if (total >= 0x80000000LL) {
            int64 divisor = 10;
            while (total / divisor > 0x7FFFFFFFLL)
                divisor *= 10;
            scale = static_cast<int32>(divisor);
        }
        hook->setScale(scale);
        // The caller's own flag wins; ours is taken away again before it goes.
        cancelFlag = hook->getCancelFlag();
        if (!cancelFlag) {
            cancelFlag = &cancelled;
            ownFlag = true;
            hook->setCancelFlag(cancelFlag);
        }
        hook->setText("");
        hook->setMinimum(0);
        hook->setMaximum(static_cast<int32>(total / scale));
        hook->setProgress(0);
        hook->begin();
    }
    const bool result = extractFolderInto(node, *target, hook, cancelFlag, 0);
    if (hook) {
        hook->end();
        if (ownFlag) hook->setCancelFlag(nullptr);
    }
    return result;
}

bool FFileArchive::extractFolderInto(FFileArchiveNode* folder, FNPath& destination,
                                     UProgressHook* hook, bool* cancelFlag, int32 depth) {
    if (depth > kArchiveMaxDepth) return false;
    for (CmILink* link = folder->getChildren().getHead(); link; link = link->getNextLink()) {
        if (cancelFlag && *cancelFlag) return true;
        auto* child = static_cast<FFileArchiveNode*>(link);
        if (child->isRemoved()) continue;
        if (child->isFolder()) {
            if (!isPlainEntryName(child->getName().getText())) return false;
            CmRef<FNPath> sub(new FNPath(child->getName().getText(), destination, kPathFolder));
            if (!archiveNative().createFolder(sub.get())) return false;
            if (!extractFolderInto(child, *sub, hook, cancelFlag, depth + 1)) return false;
            continue;
        }
        CmRef<FPath> entry = getEntryPath(child);
        if (!entry) return false;
        bool extracted = false;
        if (hook) {
            hook->setText(child->getName().getText());
            UFileArchiveLocalHook local(hook);
            extracted = extractFile(entry.get(), &destination, &local);
        } else {
            extracted = extractFile(entry.get(), &destination, nullptr);
        }
        if (!extracted) return cancelFlag && *cancelFlag;
    }
    return true;
}

bool FFileArchive::extractAll(FPath* destinationFolder, UProgressHook* hook) {
    FPath rootPath("\\", kPathFolder);
    return extractFolder(&rootPath, destinationFolder, hook);
}

bool FFileArchive::setLocalFile(FPath* entry, FNPath* file) {
    if (!entry || !entry->isFile() || !file) return false;
    FFileArchiveNode* node = findNode(entry);
    if (node && archiveIsGone(node)) node = nullptr;
    if (!node) node = makePath(entry);
    if (!node || node->isFolder()) return false;
    node->setHasLocalCopy(true);
    node->setLocalFile(file);
    return true;
}

FFileArchiveNode* FFileArchive::createNode(bool) { return nullptr; }

FStream* FFileArchive::openEntryStream(FFileArchiveNode* node) {
    // A window without a size would run on into whatever follows the entry.
    if (!node || node->isFolder() || node->getOffset() < 0 || node->getSize() <= 0) return nullptr;
    if ((flags & kOwnHandle) && path) {
        if (FStream* handle = archiveNative().openFile(path.get(), kRead | kShareRead))
            return new FFileArchiveSubStream(this, handle, node->getOffset(), node->getSize());
    }
    if (!stream) return nullptr;
    return new FStreamProxy(stream, node->getOffset(), node->getSize(), kRead);
}

// ---------------------------------------------------------------------------------------
// FFileArchiveSubStream

FFileArchiveSubStream::FFileArchiveSubStream(FFileArchive* owner, FStream* handle, int64 start,
                                             int64 length)
    : FStreamProxy(handle, start, length, FFileSystem::kRead),
      archive(CmRef<FFileArchive>::share(owner)),
      handle(handle) {
    if (archive) archive->openEntryStreams.fetch_add(1, std::memory_order_relaxed);
}

FFileArchiveSubStream::~FFileArchiveSubStream() {
    if (handle) {
        if (handle->isA("FFileStream")) {
            archiveNative().closeStream(handle);
        } else {
            handle->releaseCount();
        }
    }
    if (archive) archive->openEntryStreams.fetch_sub(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// FFileArchiveIterator

FFileArchiveIterator::FFileArchiveIterator(const FFileArchive& archive, FPath* folder) {
    if (folder) {
        folderPath.reset(new FPath(*folder));
        this->folder = folderPath.get();
    }
    FFileArchiveNode* node = archive.findNode(folder);
    if (!node || !node->isFolder()) return;
    CmRef<FPath> own = archive.getEntryPath(node);
    if (!own) return;
    prefix = archiveFullText(*own);
    if (prefix.length() == 0 || prefix.getText()[prefix.length() - 1] != FPath::kSeparator)
        prefix.appendChars("\\");
    folderNode = CmRef<FFileArchiveNode>::share(node);
    cursor = firstVisible(node->getChildren().getHead());
}

FFileArchiveNode* FFileArchiveIterator::firstVisible(CmILink* from) const {
    for (CmILink* link = from; link; link = link->getNextLink()) {
        auto* node = static_cast<FFileArchiveNode*>(link);
        if (!node->isRemoved()) return node;
    }
    return nullptr;
}

FPath* FFileArchiveIterator::describe(FFileArchiveNode* node) {
    if (!node) {
        currentPath.reset();
        return nullptr;
    }
    currentPath.reset(new FPath(node->getName().getText(), prefix.getText(),
                                node->isFolder() ? kPathFolder : kPathFile));
    return currentPath.get();
}

FPath* FFileArchiveIterator::current() { return describe(cursor); }

FPath* FFileArchiveIterator::next() {
    FFileArchiveNode* at = cursor;
    if (at) cursor = firstVisible(at->getNextLink());
    return describe(at);
}

void FFileArchiveIterator::reset() {
    cursor = folderNode ? firstVisible(folderNode->getChildren().getHead()) : nullptr;
}
