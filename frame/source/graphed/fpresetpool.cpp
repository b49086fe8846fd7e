#include "frame/source/graphed/fpresetpool.h"

#include <string_view>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fstring.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fpreset.h"
#include "frame/source/graphed/fpresetlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "platform/files/file.h"
#include "platform/files/filesystem.h"
#include "platform/files/specialfolders.h"

using Krelthorn::int32;

CM_DEFINE_CLASS(FPresetPool, CmObject);

FPresetPool* gPresetPool = nullptr;

namespace {

// Factory folders are shallow; the cap only guards against a pathological tree.
constexpr int kPresetPoolCopyDepth = 16;

std::string presetPoolJoin(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

bool presetPoolHasExtension(const std::string& name, std::string_view extension) {
    if (name.size() <= extension.size() + 1) return false;
    const size_t dot = name.size() - extension.size() - 1;
    if (name[dot] != '.') return false;
    return Platform::compareNames(std::string_view(name).substr(dot + 1), extension) == 0;
}

// Copies every file and sub-folder; links are neither followed nor copied, existing
// entries of the destination stay as they are.
void presetPoolCopyTree(const std::string& from, const std::string& to, int depth) {
    if (depth > kPresetPoolCopyDepth) return;
    std::vector<Platform::FolderEntry> entries;
    if (!Platform::listFolder(from, entries)) return;
    for (const Platform::FolderEntry& entry : entries) {
        const std::string source = presetPoolJoin(from, entry.diskName);
        const std::string target = presetPoolJoin(to, entry.diskName);
        if (entry.info.isLink) continue;
        if (entry.info.isFolder()) {
            if (Platform::isFolder(target) || Platform::createFolder(target))
                presetPoolCopyTree(source, target, depth + 1);
        } else if (entry.info.isFile()) {
            Platform::copyFileContents(source, target, false);
        }
    }
}

// A document that exists but cannot be read is the user's only copy of those presets:
// keep it aside rather than have the next save overwrite it.
void presetPoolKeepAside(const std::string& path) {
    Platform::FileInfo info;
    if (!Platform::getFileInfo(path, info) || info.size == 0) return;
    Platform::movePath(path, path + FPresetPool::kBadSuffix, true);
}

// The per-user settings folder as a disk path without a trailing slash; empty while
// the program has none.
std::string presetPoolSettingsFolder() {
    FNPath probe("x", FNPath::kSettingsFolder, kPathFile, nullptr, false);
    FString folder;
    if (!probe.getFolder(folder) || !folder.getText() || !*folder.getText()) return {};
    std::string disk = Platform::toDiskPath(folder.getText());
    while (disk.size() > 1 && disk.back() == '/') disk.pop_back();
    return disk;
}

}  // namespace

// Start-up registration of the program pool with the defaults pool: it loads right after
// the defaults and saves with them.
struct FPresetPoolRegistration {
    static void run() {
        FDefaultPool::program().addLoadedCallback([] { FPresetPool::program().loadAll(); });
        FDefaultPool::program().addSaveCallback([] { FPresetPool::program().saveAll(); });
    }
};

namespace {
const FClassRegistrar fPresetPoolRegistrar(&FPresetPoolRegistration::run);
// The program-wide pointer is set by the module's static initialisation.
[[maybe_unused]] FPresetPool* const fPresetPoolProgram = &FPresetPool::program();
}  // namespace

FPresetPool::FPresetPool() { poolLists.setOwnership(kCmOwning); }

FPresetPool::FPresetPool(const FPresetPool& other) : CmObject(other) {
    poolLists.setOwnership(kCmOwning);
    poolLists.addAll(other.poolLists);
}

FPresetPool::FPresetPool(ProgramTag) : programWide(true) {
    poolLists.setOwnership(kCmOwning);
    gPresetPool = this;
}

FPresetPool::~FPresetPool() {
    // Folder lists outlive the pool in their users' hands: they must not reach back.
    for (int32 i = 0; i < folderLists.getCount(); ++i)
        static_cast<FFilePresetList*>(folderLists.at(i))->setFolderListSet(nullptr);
    folderLists.removeAll();
    if (gPresetPool == this) gPresetPool = nullptr;
}

FPresetPool& FPresetPool::program() {
    static FPresetPool pool{ProgramTag{}};
    return pool;
}

std::uint32_t FPresetPool::addRefCount() { return programWide ? 1u : CmObject::addRefCount(); }

std::uint32_t FPresetPool::releaseCount() { return programWide ? 1u : CmObject::releaseCount(); }

// --- lists ---

FPresetList* FPresetPool::getList(int32 index) const {
    return static_cast<FPresetList*>(poolLists.at(index));
}

FFilePresetList* FPresetPool::getFolderList(int32 index) const {
    return static_cast<FFilePresetList*>(folderLists.at(index));
}

FPresetList* FPresetPool::findList(const char* name) const {
    if (!name) return nullptr;
    for (int32 i = 0; i < poolLists.getCount(); ++i) {
        FPresetList* list = getList(i);
        if (list->getName().compareChars(name) == 0) return list;
    }
    return nullptr;
}

FPresetList* FPresetPool::appendList(const char* name, bool ownFile) {
    FPresetList* list = ownFile ? new FPresetListOwnFile(name) : new FPresetList(name);
    poolLists.append(list);
    return list;
}

FPresetList* FPresetPool::findOrCreateList(const char* name, bool ownFile) {
    if (!name) return nullptr;
    if (FPresetList* found = findList(name)) return found;
    return appendList(name, ownFile);
}

FPresetList* FPresetPool::getPresetList(const char* name, int32 kind, const FNPath* folder) {
    if (!name || !*name || kind < 0) return nullptr;
    if (kind < FPresetList::kFolderList) return findOrCreateList(name, kind == FPresetList::kOwnFileList);

    for (int32 i = 0; i < folderLists.getCount(); ++i) {
        FFilePresetList* list = getFolderList(i);
        if (list->getName().compareChars(name) == 0) {
            list->retainList();
            return list;
        }
    }
    // The name becomes a folder name: it must not lead out of the "Presets" folder.
    if (!isLegalPresetName(name)) return nullptr;
    CmRef<FNPath> path;
    if (folder) {
        FNPath presets(kFolderName, *folder, kPathFolder);
        path.reset(new FNPath(name, presets, kPathFolder));
    } else {
        path.reset(new FNPath(name, FNPath::kSettingsFolder, kPathFolder, kFolderName, true));
        FString made;
        if (!path->getFolder(made) || !made.getText() || !*made.getText()) return nullptr;
    }
    auto* list = new FFilePresetList(*path);
    list->setFolderListSet(&folderLists);
    folderLists.append(list);
    return list;
}

// --- stored forms ---

bool FPresetPool::storeAttributes(FAttributes& node) {
    for (int32 i = 0; i < poolLists.getCount(); ++i) {
        FPresetList* list = getList(i);
        // A list with nothing to store leaves the queue out.
        if (list->getKind() == FPresetList::kMemoryList) node.queueMember(kListsQueue, list, false);
    }
    return true;
}

bool FPresetPool::restoreAttributes(FAttributes& node) {
    for (;;) {
        CmRef<FAttributes> entry(node.unqueueSubAttributes(kListsQueue));
        if (!entry) break;
        CmRef<FPresetList> read(new FPresetList);
        // An unreadable entry (no "ID") adds nothing; the others still count.
        if (!read->restoreAttributes(*entry)) continue;
        mergeReadList(*read);
    }
    return true;
}

bool FPresetPool::readBinary(FBinaryArchive& archive) {
    CmRef<CmLinkedList> read(new CmLinkedList);
    const bool complete = read->readBinary(archive);
    // What was read before a failure is kept: it is all there is of those presets.
    for (int32 i = 0; i < read->getCount(); ++i) {
        CmObject* element = read->at(i);
        if (!element || !element->isA("FPresetList")) continue;
        mergeReadList(*static_cast<FPresetList*>(element));
    }
    return complete;
}

bool FPresetPool::readLegacyFile(const std::string& diskPath) {
    std::string data;
    if (!Platform::readWholeFile(diskPath, data)) return false;
    if (data.size() > static_cast<size_t>(0x7FFFFFFF)) return false;
    CmRef<FMemoryStream> stream(new FMemoryStream(data.empty() ? nullptr : data.data(),
                                                  static_cast<int32>(data.size())));
    FBinaryObjectArchive archive(stream.get(), false);
    return readBinary(archive);
}

void FPresetPool::mergeReadList(FPresetList& read) {
    FPresetList* target = findList(read.getName().getText());
    if (!target) target = appendList(read.getName().getText(), false);
    target->merge(read);
}

// --- files ---

bool FPresetPool::writeListFile(const std::string& folder, FPresetList* list) {
    const char* name = list->getName().getText();
    // The list's name comes from a stored file: it must not lead out of the folder.
    if (!isLegalPresetName(name)) return false;
    CmRef<FAttributes> document(new FAttributes);
    // A list with nothing to store still replaces its old file, so removed presets stay
    // removed.
    document->storeMember(kListMember, list);
    const std::string path =
        presetPoolJoin(folder, Platform::nameToDisk(std::string(name) + "." + kListExtension));
    return FAttributeXmlArchive::saveAttributesToXmlPath(path, kRootName, *document);
}

bool FPresetPool::saveToFolder(const std::string& folder) {
    if (poolLists.getCount() == 0) return true;
    if (folder.empty()) return false;
    bool written = true;
    {
        CmRef<FAttributes> document(new FAttributes);
        document->storeMember(kPoolMember, this);
        const std::string path =
            presetPoolJoin(folder, std::string(kDocumentName) + "." + kDocumentExtension);
        written = FAttributeXmlArchive::saveAttributesToXmlPath(path, kRootName, *document);
    }
    for (int32 i = 0; i < poolLists.getCount(); ++i) {
        FPresetList* list = getList(i);
        if (list->getKind() == FPresetList::kOwnFileList && !writeListFile(folder, list))
            written = false;
    }
    return written;
}

bool FPresetPool::loadFromFolder(const std::string& folder) {
    if (folder.empty()) return false;
    bool read = false;
    const std::string documentPath =
        presetPoolJoin(folder, std::string(kDocumentName) + "." + kDocumentExtension);
    if (Platform::fileKind(documentPath) == Platform::FileKind::file) {
        CmRef<FAttributes> document(new FAttributes);
        if (FAttributeXmlArchive::readAttributesFromXmlPath(documentPath, kRootName, *document)) {
            if (FAttributes* pool = document->getSubAttributes(kPoolMember)) restoreAttributes(*pool);
        } else {
            presetPoolKeepAside(documentPath);
        }
        read = true;
    }

    std::vector<Platform::FolderEntry> entries;
    Platform::listFolder(folder, entries);
    for (const Platform::FolderEntry& entry : entries) {
        if (!entry.info.isFile() || !presetPoolHasExtension(entry.name, kListExtension)) continue;
        const std::string path = presetPoolJoin(folder, entry.diskName);
        CmRef<FAttributes> document(new FAttributes);
        if (!FAttributeXmlArchive::readAttributesFromXmlPath(path, kRootName, *document)) {
            presetPoolKeepAside(path);
            continue;
        }
        FAttributes* member = document->getSubAttributes(kListMember);
        if (!member) continue;
        CmRef<FPresetListOwnFile> list(new FPresetListOwnFile);
        if (!list->restoreAttributes(*member)) continue;
        const char* name = list->getName().getText();
        if (!name || !*name) continue;
        findOrCreateList(name, true)->merge(*list);
        read = true;
    }
    return read;
}

bool FPresetPool::loadAllFrom(const std::string& userSettingsFolder,
                              const std::string& programFolder, FDefaultPool& defaults) {
    const std::string userPresets =
        userSettingsFolder.empty() ? std::string() : presetPoolJoin(userSettingsFolder, kFolderName);
    const std::string programPresets =
        programFolder.empty() ? std::string() : presetPoolJoin(programFolder, kFolderName);

    if (!userPresets.empty() && !Platform::pathExists(userPresets, false) &&
        !programPresets.empty() && Platform::isFolder(programPresets)) {
        if (Platform::createFolder(userPresets)) presetPoolCopyTree(programPresets, userPresets, 0);
    }

    bool read = !userPresets.empty() && loadFromFolder(userPresets);
    if (!read && !programPresets.empty()) read = loadFromFolder(programPresets);
    if (!read && !programFolder.empty()) {
        // The legacy file lies in the program folder, which is not the user's to change:
        // it stays, and the user's defaults remember that it was imported.
        int32 imported = 0;
        const bool done = defaults.queryInt(kDefaultsSection, kLegacyImportedKey, imported) && imported != 0;
        const std::string legacy = presetPoolJoin(programFolder, kLegacyFileName);
        if (!done && Platform::fileKind(legacy) == Platform::FileKind::file) {
            read = readLegacyFile(legacy);
            defaults.setInt(kDefaultsSection, kLegacyImportedKey, 1);
        }
    }
    runLoadedCallbacks();
    return read;
}

void FPresetPool::loadAll() {
    loadAllFrom(presetPoolSettingsFolder(), Platform::programFolder(), FDefaultPool::program());
}

bool FPresetPool::saveAllTo(const std::string& userSettingsFolder) {
    if (poolLists.getCount() == 0) return true;
    if (userSettingsFolder.empty()) return false;
    const std::string presets = presetPoolJoin(userSettingsFolder, kFolderName);
    if (!Platform::isFolder(presets) && !Platform::createFolder(presets)) return false;
    return saveToFolder(presets);
}

bool FPresetPool::saveAll() { return saveAllTo(presetPoolSettingsFolder()); }

// --- callbacks ---

void FPresetPool::addLoadedCallback(Callback function) {
    if (function) loadedCallbacks.push_back(function);
}

void FPresetPool::runLoadedCallbacks() {
    // A callback may register another; indices keep the walk valid.
    for (size_t i = 0; i < loadedCallbacks.size(); ++i)
        loadedCallbacks[i]();
}
