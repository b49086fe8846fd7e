#include "frame/source/graphed/fpresetlist.h"

#include <cstring>
#include <memory>
#include <string>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/graphed/fpreset.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/ffileiterator.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;

CM_DEFINE_CLASS(FPresetList, CmObject);
CM_DEFINE_CLASS(FPresetListOwnFile, FPresetList);
CM_DEFINE_CLASS(FFilePresetList, FPresetList);

namespace {

// Older stored data names the in-memory list by its earlier name.
CmClassRecord fPresetListOldNameRecord("PPresetList", FPresetList::classRecord);

bool presetListRegisterFileType() {
    // The registry only refers to the record, which lives until the program ends.
    return FFileType::registerType(const_cast<FFileType*>(&presetFileType()));
}

// After the general XML type, which keeps answering for the plain extension.
const FPreInitializer presetListPreInitializer(&presetListRegisterFileType, "FPresetList", 1);

constexpr int32 kPresetGrowthStep = 10;

bool presetNameCharIsLegal(unsigned char c) noexcept {
    if (c < 0x20 || c == 0x7F) return false;
    // The five bytes the code page leaves unassigned stand for C1 control characters.
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return false;
    // Separators and the drive colon would leave the folder; wildcards would make a
    // folder listing match other entries.
    return c != '/' && c != '\\' && c != ':' && c != '*' && c != '?';
}

// The entry's name without its extension.
Krelthorn::String presetBaseName(const FPath& path) {
    FString base;
    if (!path.getNameWithoutExtension(base, false)) base.assign(path.getName());
    return Krelthorn::String(base);
}

// Whether `path` lies directly in `folder` (its final parent is that folder).
bool presetPathIsDirectlyIn(const FNPath& path, const FNPath& folder) {
    FNPath parent(path);
    if (!parent.ascend()) return false;
    return parent.isEqual(&folder);
}

FNPath* presetPathOf(FPreset* preset) {
    CmObject* object = preset ? preset->getObject() : nullptr;
    return object && object->isA("FNPath") ? static_cast<FNPath*>(object) : nullptr;
}

}  // namespace

bool isLegalPresetName(const char* name) noexcept {
    if (!name || !*name) return false;
    const std::size_t length = std::strlen(name);
    if (length > static_cast<std::size_t>(kMaxPresetNameLength)) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (!presetNameCharIsLegal(static_cast<unsigned char>(name[i]))) return false;
    }
    // Covers "." and ".." as well.
    const char first = name[0];
    const char last = name[length - 1];
    return first != ' ' && first != '.' && last != ' ' && last != '.';
}

const FFileType& presetFileType() {
    static const FFileType type("Krelthorn Preset File", "TEXT", "xml", "xml");
    return type;
}

// --- FPresetList ---

FPresetList::FPresetList() : presets(0, kPresetGrowthStep), subLists(0, kPresetGrowthStep) {
    presets.setOwnership(kCmOwning);
    subLists.setOwnership(kCmOwning);
}

FPresetList::FPresetList(const char* listName) : FPresetList() { name.assignChars(listName); }

FPresetList::FPresetList(const FPresetList& other)
    : CmObject(other), name(other.name), presets(other.presets), subLists(other.subLists) {}

FPresetList::~FPresetList() = default;

int32 FPresetList::countPresets() { return presets.getCount(); }

FPreset* FPresetList::getPreset(int32 index) const {
    return static_cast<FPreset*>(presets.at(index));
}

const char* FPresetList::getPresetName(int32 index) {
    FPreset* preset = getPreset(index);
    return preset ? preset->getName().getText() : nullptr;
}

CmObject* FPresetList::getPresetObject(int32 index) {
    FPreset* preset = getPreset(index);
    return preset ? preset->getObject() : nullptr;
}

bool FPresetList::renamePreset(int32 index, const char* newName) {
    FPreset* preset = getPreset(index);
    if (!preset || !preset->isModifiable() || !newName) return false;
    if (!preset->setName(newName)) return false;
    preset->setRenamed(true);
    return true;
}

bool FPresetList::isPresetModifiable(int32 index) {
    FPreset* preset = getPreset(index);
    return preset && preset->isModifiable();
}

bool FPresetList::isPresetRenamed(int32 index) {
    FPreset* preset = getPreset(index);
    return preset && preset->isRenamed();
}

void FPresetList::clearPresetRenamed(int32 index) {
    if (FPreset* preset = getPreset(index)) preset->setRenamed(false);
}

int32 FPresetList::addPreset(CmObject* object, const char* presetName, bool modifiable,
                             int32 index) {
    const int32 count = presets.getCount();
    if (index < -1 || index > count) {
        if (object) object->releaseCount();
        return -1;
    }
    auto* preset = new FPreset(presetName, object, modifiable ? FPreset::kModifiable : 0u);
    const int32 position = index == -1 ? count : index;
    if (!presets.insertAt(position, preset)) {
        preset->releaseCount();
        return -1;
    }
    return position;
}

bool FPresetList::removePreset(int32 index) {
    FPreset* preset = getPreset(index);
    if (!preset || !preset->isModifiable()) return false;
    return presets.removeAt(index);
}

bool FPresetList::removeFixedPresets() {
    bool removed = false;
    for (int32 i = presets.getCount() - 1; i >= 0; --i) {
        if (!getPreset(i)->isModifiable()) {
            presets.removeAt(i);
            removed = true;
        }
    }
    return removed;
}

bool FPresetList::collectPresetObjects(CmContainer& container) {
    for (int32 i = 0; i < presets.getCount(); ++i) {
        if (CmObject* object = getPreset(i)->getObject()) container.add(object);
    }
    return true;
}

void FPresetList::retainList() {}

void FPresetList::releaseList() {}

int32 FPresetList::countSubLists() { return subLists.getCount(); }

FPresetList* FPresetList::getSubList(int32 index) {
    return static_cast<FPresetList*>(subLists.at(index));
}

FPresetList* FPresetList::findSubList(const char* listName) {
    if (!listName) return nullptr;
    for (int32 i = 0; i < subLists.getCount(); ++i) {
        auto* list = static_cast<FPresetList*>(subLists.at(i));
        if (list->name.compareChars(listName) == 0) return list;
    }
    return nullptr;
}

FPresetList* FPresetList::addSubList(const char* listName) {
    auto* list = new FPresetList(listName);
    if (!subLists.add(list)) {
        list->releaseCount();
        return nullptr;
    }
    return list;
}

int32 FPresetList::getKind() { return kMemoryList; }

void FPresetList::removeAll() {
    presets.removeAll();
    subLists.removeAll();
}

void FPresetList::merge(FPresetList& readList) {
    if (&readList == this) return;
    // The presets move: this list takes over the read list's references.
    for (int32 i = 0; i < readList.presets.getCount(); ++i) {
        CmObject* preset = readList.presets.at(i);
        if (!presets.add(preset)) preset->releaseCount();
    }
    readList.presets.setOwnership(kCmReferencesOnly);
    readList.presets.removeAll();
    readList.presets.setOwnership(kCmOwning);

    for (int32 i = 0; i < readList.subLists.getCount(); ++i) {
        auto* readSub = static_cast<FPresetList*>(readList.subLists.at(i));
        if (FPresetList* own = findSubList(readSub->name.getText())) {
            own->merge(*readSub);
        } else {
            readSub->addRefCount();
            if (!subLists.add(readSub)) readSub->releaseCount();
        }
    }
    readList.subLists.removeAll();
}

bool FPresetList::hasStoredContent() const {
    for (int32 i = 0; i < presets.getCount(); ++i) {
        const FPreset* preset = getPreset(i);
        if (preset->isModifiable() && preset->getObject()) return true;
    }
    for (int32 i = 0; i < subLists.getCount(); ++i) {
        if (static_cast<const FPresetList*>(subLists.at(i))->hasStoredContent()) return true;
    }
    return false;
}

bool FPresetList::storeAttributes(FAttributes& node) {
    if (!hasStoredContent()) return false;
    node.setString("ID", name, true);
    for (int32 i = 0; i < presets.getCount(); ++i) {
        FPreset* preset = getPreset(i);
        if (preset->isModifiable() && preset->getObject()) node.queueMember("Presets", preset, false);
    }
    // A sub-list with nothing to store refuses and is left out of the queue.
    for (int32 i = 0; i < subLists.getCount(); ++i)
        node.queueMember("SubLists", subLists.at(i), false);
    return true;
}

bool FPresetList::restoreAttributes(FAttributes& node) {
    removeAll();
    Krelthorn::String id;
    if (!node.getString("ID", id)) return false;
    name = id;
    node.resetQueue("Presets");
    node.resetQueue("SubLists");
    while (FAttributes* entry = node.unqueueSubAttributes("Presets")) {
        CmRef<FAttributes> held(entry);
        CmRef<FPreset> preset(new FPreset);
        if (!preset->restoreAttributes(*entry) || !presets.add(preset.get())) {
            node.resetQueue("Presets");
            break;
        }
        (void)preset.detach();  // now the array's
    }
    while (FAttributes* entry = node.unqueueSubAttributes("SubLists")) {
        CmRef<FAttributes> held(entry);
        CmRef<FPresetList> list(new FPresetList);
        if (!list->restoreAttributes(*entry) || !subLists.add(list.get())) {
            node.resetQueue("SubLists");
            break;
        }
        (void)list.detach();
    }
    return true;
}

bool FPresetList::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !writeArchive(name, archive)) return false;
    // The form of an owning linked-list record: mode, count, then each element.
    int32 stored = 0;
    for (int32 i = 0; i < presets.getCount(); ++i) {
        if (getPreset(i)->isModifiable()) ++stored;
    }
    if (!stream->writeInt16(static_cast<Krelthorn::int16>(kCmOwning)) ||
        !stream->writeInt32(stored))
        return false;
    for (int32 i = 0; i < presets.getCount(); ++i) {
        FPreset* preset = getPreset(i);
        if (preset->isModifiable() && !archive.writeObject(preset)) return false;
    }
    return true;
}

bool FPresetList::readBinary(FBinaryArchive& archive) {
    removeAll();
    if (!readArchive(name, archive)) return false;
    CmLinkedList read;
    const bool complete = read.readBinary(archive);
    // What arrived is kept even when the record broke off.
    std::unique_ptr<CmIterator> walk = read.newIterator();
    while (CmObject* element = walk->next()) {
        if (!element->isA("FPreset")) continue;
        element->addRefCount();
        if (!presets.add(element)) element->releaseCount();
    }
    return complete;
}

// --- FFilePresetList ---

FFilePresetList::FFilePresetList() = default;

FFilePresetList::FFilePresetList(const FNPath& folderPath, const char* documentType)
    : folder(new FNPath(folderPath)), scanned(false) {
    folder->setKind(kPathFolder);
    name.assign(folder->getName());
    if (documentType) {
        type.assignChars(documentType);
    } else {
        type.assign(name);
        for (int32 i = 0; i < type.length(); ++i) {
            if (type.getText()[i] == ' ') type.replaceChars(i, 1, "_");
        }
    }
}

FFilePresetList::FFilePresetList(const FFilePresetList& other)
    : FPresetList(other),
      folder(other.folder),
      type(other.type),
      scanned(other.scanned) {
    if (folder) folder->addRefCount();
}

FFilePresetList::~FFilePresetList() {
    if (folder) folder->releaseCount();
}

Krelthorn::String FFilePresetList::documentRoot() const {
    Krelthorn::String root(type);
    root.appendChars("Preset");
    return root;
}

void FFilePresetList::sortPresets() { presets.sort(); }

CmRef<FNPath> FFilePresetList::presetFilePath(const char* presetName) const {
    if (!folder || !isLegalPresetName(presetName)) return {};
    Krelthorn::String fileName(presetName);
    fileName.appendChars(".");
    fileName.append(presetFileType().getExtension());
    CmRef<FNPath> path(new FNPath(fileName.getText(), *folder, kPathFile));
    if (path->getName().compare(fileName, Krelthorn::kCompareCaseSensitive) != 0 ||
        !presetPathIsDirectlyIn(*path, *folder))
        return {};
    path->setFileType(presetFileType());
    return path;
}

void FFilePresetList::scanFolder() {
    if (scanned) return;
    scanned = true;
    if (!folder) return;
    std::unique_ptr<FFileIterator> walk = FNFileSystem::program().newIterator(folder, false);
    if (!walk) return;
    while (FPath* entry = walk->next()) {
        if (!entry->isA("FNPath") || entry->isHidden()) continue;
        auto* native = static_cast<FNPath*>(entry);
        if (entry->isFolder()) {
            auto* list = new FFilePresetList(*native, type.getText());
            if (!subLists.add(list)) list->releaseCount();
        } else if (entry->isFile() && presetFileType().matches(entry->fileTypeRecord())) {
            const Krelthorn::String baseName = presetBaseName(*entry);
            auto* preset = new FPreset(baseName.getText(), new FNPath(*native), FPreset::kModifiable);
            if (!presets.add(preset)) preset->releaseCount();
        }
    }
    sortPresets();
}

int32 FFilePresetList::countPresets() {
    scanFolder();
    return FPresetList::countPresets();
}

const char* FFilePresetList::getPresetName(int32 index) {
    scanFolder();
    return FPresetList::getPresetName(index);
}

CmObject* FFilePresetList::getPresetObject(int32 index) {
    scanFolder();
    FNPath* path = presetPathOf(getPreset(index));
    std::string disk;
    if (!path || !FNFileSystem::diskPathOf(path, disk)) return nullptr;
    CmRef<FAttributes> node(new FAttributes);
    if (!FAttributeXmlArchive::readAttributesFromXmlPath(disk, documentRoot().getText(), *node))
        return nullptr;
    return node->getObject("Preset");
}

bool FFilePresetList::renamePreset(int32 index, const char* newName) {
    scanFolder();
    FPreset* preset = getPreset(index);
    FNPath* path = presetPathOf(preset);
    if (!path || !preset->isModifiable() || !isLegalPresetName(newName)) return false;
    Krelthorn::String fileName(newName);
    const Krelthorn::String& oldName = path->getName();
    const int32 dot = oldName.findLastChar('.');
    if (dot > 0) fileName.appendChars(oldName.getText() + dot);
    if (!FNFileSystem::program().renameFile(path, fileName.getText())) return false;
    preset->setName(newName);
    preset->setRenamed(true);
    return true;
}

bool FFilePresetList::isPresetModifiable(int32 index) {
    scanFolder();
    return FPresetList::isPresetModifiable(index);
}

bool FFilePresetList::isPresetRenamed(int32 index) {
    scanFolder();
    return FPresetList::isPresetRenamed(index);
}

void FFilePresetList::clearPresetRenamed(int32 index) {
    scanFolder();
    FPresetList::clearPresetRenamed(index);
}

int32 FFilePresetList::addPreset(CmObject* object, const char* presetName, bool modifiable,
                                 int32 /*index*/) {
    if (!object) return -1;
    CmRef<FNPath> path = presetFilePath(presetName);
    if (!path) return -1;
    FNFileSystem& files = FNFileSystem::program();
    // An existing preset file is never overwritten here.
    if (files.fileExists(path.get())) return -1;
    scanFolder();

    CmRef<FAttributes> node(new FAttributes);
    node->setInt("Can Modify", modifiable ? 1 : 0);
    object->addRefCount();
    if (!node->setObject("Preset", object, true)) {
        object->releaseCount();
        return -1;
    }
    std::string disk;
    if (!files.createFolder(folder) || !FNFileSystem::diskPathOf(path.get(), disk) ||
        !FAttributeXmlArchive::saveAttributesToXmlPath(disk, documentRoot().getText(), *node))
        return -1;

    auto* preset = new FPreset(presetName, path.detach(),
                               modifiable ? FPreset::kModifiable : 0u);
    if (!presets.add(preset)) {
        preset->releaseCount();
        return -1;
    }
    sortPresets();
    return presets.indexOfIdentical(preset);
}

bool FFilePresetList::removePreset(int32 index) {
    scanFolder();
    FPreset* preset = getPreset(index);
    FNPath* path = presetPathOf(preset);
    if (!path || !preset->isModifiable()) return false;
    if (!FNFileSystem::program().removeFile(path)) return false;
    return presets.removeAt(index);
}

bool FFilePresetList::removeFixedPresets() {
    scanFolder();
    return FPresetList::removeFixedPresets();
}

bool FFilePresetList::collectPresetObjects(CmContainer& /*container*/) { return false; }

void FFilePresetList::retainList() { addRefCount(); }

void FFilePresetList::releaseList() {
    if (getRefCount() <= 1 && folderListSet) {
        CmContainer* set = folderListSet;
        folderListSet = nullptr;
        set->remove(this);
    }
    releaseCount();
}

int32 FFilePresetList::countSubLists() {
    scanFolder();
    return FPresetList::countSubLists();
}

FPresetList* FFilePresetList::getSubList(int32 index) {
    scanFolder();
    return FPresetList::getSubList(index);
}

FPresetList* FFilePresetList::findSubList(const char* listName) {
    scanFolder();
    return FPresetList::findSubList(listName);
}

FPresetList* FFilePresetList::addSubList(const char* listName) {
    scanFolder();
    if (!folder || !isLegalPresetName(listName)) return nullptr;
    FNPath subFolder(listName, *folder, kPathFolder);
    if (!presetPathIsDirectlyIn(subFolder, *folder)) return nullptr;
    // The parent's type keeps the files readable when the folder is read again.
    auto* list = new FFilePresetList(subFolder, type.getText());
    if (!subLists.add(list)) {
        list->releaseCount();
        return nullptr;
    }
    return list;
}
