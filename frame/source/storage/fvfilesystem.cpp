#include "frame/source/storage/fvfilesystem.h"

#include <cstring>
#include <utility>
#include <vector>

#include "frame/source/base/cmtime.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_CLASS(FVfsHandler, CmObject);
CM_DEFINE_CLASS(FVFileSystem, FFileSystem);
CM_DEFINE_CLASS(FVFileIterator, FFileIterator);

namespace {

// The program-wide handler list; released with the program.
std::vector<CmRef<FVfsHandler>>& vfsHandlerList() {
    static std::vector<CmRef<FVfsHandler>> handlers;
    return handlers;
}

FString vfsFullText(const FPath* path) {
    FString text;
    if (path) path->getFullPath(text);
    return text;
}

// A component "." or ".." would climb out of the mounted location.
bool vfsHasDotComponent(const FString& text) {
    const char* p = text.getText();
    while (*p) {
        while (*p == FPath::kSeparator)
            ++p;
        const char* start = p;
        while (*p && *p != FPath::kSeparator)
            ++p;
        const auto length = p - start;
        if ((length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.'))
            return true;
    }
    return false;
}

const FVfsHandler* vfsHandlerFor(FPath& location) {
    const FFileType& type = location.getFileType();
    for (const auto& handler : vfsHandlerList()) {
        if (handler->getFileType() && handler->getFileType()->matches(type)) return handler.get();
    }
    return nullptr;
}

}  // namespace

bool registerVfsHandler(const FFileType* fileType, FVfsFactory factory) {
    if (!fileType || !factory) return false;
    vfsHandlerList().emplace_back(new FVfsHandler(fileType, factory));
    return true;
}

int32 countVfsHandlers() { return static_cast<int32>(vfsHandlerList().size()); }

// --- FVFileSystem ---

FVFileSystem::FVFileSystem(FPath* mountedAt, bool readOnly)
    : flags(readOnly ? kReadable : static_cast<Krelthorn::uint8>(kReadable | kWritable)) {
    if (!mountedAt) return;
    location = static_cast<FPath*>(mountedAt->clone());
    if (!location) return;
    if (location->isA("FNPath")) {
        CmRef<FNPath> folder(new FNPath(*static_cast<FNPath*>(location)));
        FNFileSystem& native = FNFileSystem::program();
        if (folder->isFolder() || native.folderExists(folder.get())) {
            folder->setKind(kPathFolder);
            native.addRefCount();
            underlying = &native;
            root = folder.detach();
            return;
        }
    }
    if (const FVfsHandler* handler = vfsHandlerFor(*location))
        underlying = handler->getFactory()(location);
}

FVFileSystem::FVFileSystem(FFileSystem* adopted, bool readOnly) noexcept
    : underlying(adopted),
      flags(readOnly ? kReadable : static_cast<Krelthorn::uint8>(kReadable | kWritable)) {}

FVFileSystem::FVFileSystem(const FVFileSystem& other)
    : FFileSystem(other),
      location(other.location),
      underlying(other.underlying),
      root(other.root),
      flags(other.flags) {
    if (location) location->addRefCount();
    if (underlying) underlying->addRefCount();
    if (root) root->addRefCount();
}

FVFileSystem::~FVFileSystem() {
    if (root) root->releaseCount();
    if (underlying) underlying->releaseCount();
    if (location) location->releaseCount();
}

void FVFileSystem::setWritable(bool writable) noexcept {
    flags = writable ? static_cast<Krelthorn::uint8>(flags | kWritable)
                     : static_cast<Krelthorn::uint8>(flags & ~kWritable);
}

FFileSystem* FVFileSystem::writableUnderlying() const noexcept {
    return isWritable() ? underlying : nullptr;
}

FPath* FVFileSystem::toUnderlying(FPath* path) {
    if (!path) return nullptr;
    const FString text = vfsFullText(path);
    if (vfsHasDotComponent(text)) return nullptr;
    if (!root) return static_cast<FPath*>(path->clone());
    auto* result = new FNPath(*root);
    if (text.length() == 0 || path->isRootPath()) return result;

    const char* p = text.getText();
    while (*p) {
        while (*p == FPath::kSeparator)
            ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != FPath::kSeparator)
            ++p;
        const char* rest = p;
        while (*rest == FPath::kSeparator)
            ++rest;
        const bool last = *rest == 0;
        const FString component(start, static_cast<int32>(p - start));
        result->descend(component.getText(), last && path->isFile()
                                                 ? static_cast<Krelthorn::int16>(kPathFile)
                                                 : static_cast<Krelthorn::int16>(kPathFolder));
    }
    if (path->isFile()) result->setFileType(path->fileTypeRecord());
    return result;
}

FPath* FVFileSystem::fromUnderlying(FPath* path) {
    if (!path) return nullptr;
    if (!root) return static_cast<FPath*>(path->clone());
    const FString rootText = vfsFullText(root);
    FString folder(path->folderText());
    const int32 length = rootText.length();
    // Only a leading root, ending at a component boundary, is removed; a path outside
    // the root keeps its folder.
    if (length > 0 && folder.length() >= length &&
        folder.compareCharsN(rootText.getText(), length, Krelthorn::kCompareCaseInsensitive) == 0 &&
        (folder.length() == length || folder.getText()[length] == FPath::kSeparator ||
         rootText.getText()[length - 1] == FPath::kSeparator)) {
        folder.remove(0, length);
        if (folder.length() == 0 || folder.getText()[0] != FPath::kSeparator)
            folder.insertChars(0, "\\");
    }
    auto* result = new FPath(path->getName().getText(), folder.getText(), path->getKind());
    result->setFileType(path->fileTypeRecord());
    return result;
}

bool FVFileSystem::copyFolderFiles(FFileSystem& source, FPath* folder, FFileSystem& destination,
                                   UProgressHook* hook) {
    std::unique_ptr<FFileIterator> entries = source.newIterator(folder, true);
    if (!entries) return true;
    if (hook) hook->begin();
    bool copied = true;
    entries->reset();
    // next hands out each entry once, the first included.
    while (FPath* entry = entries->next()) {
        if (entry->isFolder()) continue;
        if (!copyFileBetween(source, entry, destination, entry, hook, true)) {
            copied = false;
            break;
        }
    }
    if (hook) hook->end();
    return copied;
}

// --- FFileSystem ---

FStream* FVFileSystem::createFile(FPath* path, uint32 mode, int32* error) {
    FFileSystem* target = writableUnderlying();
    if (!target) return nullptr;
    CmRef<FPath> translated(toUnderlying(path));
    return translated ? target->createFile(translated.get(), mode, error) : nullptr;
}

FStream* FVFileSystem::openFile(FPath* path, uint32 mode, int32* error) {
    if (!underlying) return nullptr;
    // Opening for writing changes the location as much as creating does.
    if ((mode & kWrite) && !isWritable()) return nullptr;
    CmRef<FPath> translated(toUnderlying(path));
    return translated ? underlying->openFile(translated.get(), mode, error) : nullptr;
}

bool FVFileSystem::closeStream(FStream* stream) {
    return underlying ? underlying->closeStream(stream) : false;
}

bool FVFileSystem::removeFile(FPath* path) {
    FFileSystem* target = writableUnderlying();
    CmRef<FPath> translated(target ? toUnderlying(path) : nullptr);
    return translated && target->removeFile(translated.get());
}

bool FVFileSystem::fileExists(FPath* path) {
    CmRef<FPath> translated(underlying ? toUnderlying(path) : nullptr);
    return translated && underlying->fileExists(translated.get());
}

bool FVFileSystem::renameFile(FPath* path, const char* newName) {
    FFileSystem* target = writableUnderlying();
    CmRef<FPath> translated(target ? toUnderlying(path) : nullptr);
    return translated && target->renameFile(translated.get(), newName);
}

bool FVFileSystem::moveFile(FPath* path, FPath* destination, bool follow) {
    FFileSystem* target = writableUnderlying();
    if (!target) return false;
    CmRef<FPath> from(toUnderlying(path));
    CmRef<FPath> to(toUnderlying(destination));
    if (!from || !to || !target->moveFile(from.get(), to.get(), follow)) return false;
    if (follow && path) {
        CmRef<FPath> moved(fromUnderlying(from.get()));
        if (moved) *path = *moved;
    }
    return true;
}

FPath* FVFileSystem::copyFile(FPath* source, FPath* destination, UProgressHook* hook,
                              int32* error) {
    // The copy writes into this file system, so it needs the writable bit.
    FFileSystem* target = writableUnderlying();
    if (!target) return nullptr;
    CmRef<FPath> from(toUnderlying(source));
    CmRef<FPath> to(toUnderlying(destination));
    if (!from || !to || !target->copyFile(from.get(), to.get(), hook, error)) return nullptr;
    return destination;
}

bool FVFileSystem::createFolder(FPath* path) {
    FFileSystem* target = writableUnderlying();
    CmRef<FPath> translated(target ? toUnderlying(path) : nullptr);
    return translated && target->createFolder(translated.get());
}

FPath* FVFileSystem::selectFolder(const char* title, FPath* start) {
    FFileSystem* target = writableUnderlying();
    if (!target) return nullptr;
    CmRef<FPath> translated(start ? toUnderlying(start) : nullptr);
    CmRef<FPath> chosen(target->selectFolder(title, translated.get()));
    return chosen ? fromUnderlying(chosen.get()) : nullptr;
}

FPath* FVFileSystem::selectExistingFolder(const char*, FPath*) { return nullptr; }

bool FVFileSystem::setCurrentFolder(FPath* path) {
    CmRef<FPath> translated(underlying ? toUnderlying(path) : nullptr);
    return translated && underlying->setCurrentFolder(translated.get());
}

bool FVFileSystem::getVolumeName(FPath* path, Krelthorn::String& name) {
    CmRef<FPath> translated(underlying ? toUnderlying(path) : nullptr);
    if (!translated) {
        name.assignChars("");
        return false;
    }
    return underlying->getVolumeName(translated.get(), name);
}

bool FVFileSystem::removeFolder(FPath* path, bool recursive) {
    FFileSystem* target = writableUnderlying();
    CmRef<FPath> translated(target ? toUnderlying(path) : nullptr);
    return translated && target->removeFolder(translated.get(), recursive);
}

bool FVFileSystem::getFileTimes(FPath* path, CmTime& modified, CmTime& created) {
    CmRef<FPath> translated(underlying ? toUnderlying(path) : nullptr);
    return translated && underlying->getFileTimes(translated.get(), modified, created);
}

int64 FVFileSystem::getStreamSize(FStream* stream) {
    return underlying ? underlying->getStreamSize(stream) : 0;
}

int64 FVFileSystem::getFileSize(FPath* path) {
    CmRef<FPath> translated(underlying ? toUnderlying(path) : nullptr);
    return translated ? underlying->getFileSize(translated.get()) : 0;
}

bool FVFileSystem::makeLegalFileName(Krelthorn::String& name, char replacement) {
    return underlying ? underlying->makeLegalFileName(name, replacement) : false;
}

std::unique_ptr<FFileIterator> FVFileSystem::newIterator(FPath* folder, bool flag) {
    if (!underlying) return nullptr;
    CmRef<FPath> translated(toUnderlying(folder));
    if (!translated || !underlying->fileExists(translated.get())) return nullptr;
    std::unique_ptr<FFileIterator> inner = underlying->newIterator(translated.get(), flag);
    if (!inner) return nullptr;
    return std::make_unique<FVFileIterator>(this, std::move(inner), translated.detach());
}

// --- FVFileIterator ---

FVFileIterator::FVFileIterator(FVFileSystem* owner, std::unique_ptr<FFileIterator> walker,
                               FPath* translated) noexcept
    : FFileIterator(translated),
      fileSystem(owner),
      inner(std::move(walker)),
      translatedFolder(translated) {}

FVFileIterator::FVFileIterator(const FVFileIterator& other)
    : FFileIterator(other),
      fileSystem(other.fileSystem),
      entry(other.entry),
      translatedFolder(other.translatedFolder) {
    if (other.inner) inner.reset(static_cast<FFileIterator*>(other.inner->clone()));
    if (entry) entry->addRefCount();
    if (translatedFolder) translatedFolder->addRefCount();
}

FVFileIterator::~FVFileIterator() {
    // The inner iterator walks the translated folder: it goes first.
    inner.reset();
    if (entry) entry->releaseCount();
    if (translatedFolder) translatedFolder->releaseCount();
}

FPath* FVFileIterator::current() { return entry; }

FPath* FVFileIterator::next() {
    if (entry) {
        entry->releaseCount();
        entry = nullptr;
    }
    if (!inner || !fileSystem) return nullptr;
    if (FPath* found = inner->next()) entry = fileSystem->fromUnderlying(found);
    return entry;
}

void FVFileIterator::reset() {
    if (inner) inner->reset();
}
