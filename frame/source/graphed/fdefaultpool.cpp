#include "frame/source/graphed/fdefaultpool.h"

#include <algorithm>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "platform/files/filesystem.h"

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(FDefaultPool, CmObject);

namespace {

// The interface cell of the name in a value node, or null.
FStringIDAttribute* defaultPoolCellOf(FAttributes* node, const char* name) {
    if (!node || !name) return nullptr;
    CmArray* list = node->getAttributeList();
    if (!list) return nullptr;
    for (int32 i = 0; i < list->getCount(); ++i) {
        auto* cell = static_cast<FStringIDAttribute*>(list->at(i));
        if (cell->getName().compareChars(name, Krelthorn::kCompareCaseSensitive) == 0) return cell;
    }
    return nullptr;
}

}  // namespace

// Registration of the pool's class ids with the host's creator list, deferred to the
// start-up registrar run.
struct FDefaultPoolRegistration {
    static void run() { FDefaultPool::registerClassIds(); }
};

namespace {
const FClassRegistrar fDefaultPoolRegistrar(&FDefaultPoolRegistration::run);
}  // namespace

void FDefaultPool::registerClassIds() {
    registerCreateFunction(kProgramPoolClassId, &FDefaultPool::programInterfaceFunction);
    registerCreateFunction(kProgramPoolClassId2, &FDefaultPool::programInterfaceFunction);
    registerCreateFunction(kPrivatePoolClassId, &FDefaultPool::createPrivatePool);
}

Krelthorn::FUnknown* FDefaultPool::programInterfaceFunction() { return getProgramInterface(); }

Krelthorn::FUnknown* FDefaultPool::createPrivatePool() {
    // The new pool's one reference goes to the caller through its file face.
    auto* pool = new FDefaultPool;
    return &pool->fileFace;
}

FDefaultPool& FDefaultPool::program() {
    static FDefaultPool pool{ProgramTag{}};
    return pool;
}

Krelthorn::IDefaults* FDefaultPool::getProgramInterface() { return &program().defaultsFace; }

FDefaultPool::FDefaultPool(const FDefaultPool& other)
    : CmObject(other),
      autoSavers(other.autoSavers),
      loadedCallbacks(other.loadedCallbacks),
      saveCallbacks(other.saveCallbacks),
      loaded(other.loaded),
      disabled(other.disabled),
      registryNumber(other.registryNumber) {
    sections.reserve(other.sections.size());
    for (FDefaults* section : other.sections)
        sections.push_back(new FDefaults(*section));
}

FDefaultPool::~FDefaultPool() {
    removeAllSections();
    dropPendingAutoSavers();
}

std::uint32_t FDefaultPool::addRefCount() { return programWide ? 1u : CmObject::addRefCount(); }

std::uint32_t FDefaultPool::releaseCount() { return programWide ? 1u : CmObject::releaseCount(); }

Krelthorn::tresult FDefaultPool::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid) {
        if (Krelthorn::uidEquals(iid, Krelthorn::IDefaults::iid) ||
            Krelthorn::uidEquals(iid, kProgramPoolClassId) ||
            Krelthorn::uidEquals(iid, kProgramPoolClassId2)) {
            addRefCount();
            *obj = static_cast<Krelthorn::IDefaults*>(&defaultsFace);
            return Krelthorn::kResultOk;
        }
        if (!programWide && (Krelthorn::uidEquals(iid, Krelthorn::IDefaultsFile::iid) ||
                             Krelthorn::uidEquals(iid, kPrivatePoolClassId))) {
            addRefCount();
            *obj = static_cast<Krelthorn::IDefaultsFile*>(&fileFace);
            return Krelthorn::kResultOk;
        }
    }
    return CmObject::queryInterface(iid, obj);
}

// --- sections ---

FDefaults* FDefaultPool::sectionAt(int32 index) const noexcept {
    return index >= 0 && static_cast<size_t>(index) < sections.size() ? sections[index] : nullptr;
}

FDefaults* FDefaultPool::getSection(const char* name, int32 number, bool create) {
    if (disabled || !name || !*name) return nullptr;
    for (FDefaults* section : sections) {
        if (section->getName().compareChars(name, Krelthorn::kCompareDefault) != 0) continue;
        if (section->getNumber() == number) return section;
        // Another layout: its values are of no use, but whoever holds the section keeps
        // a valid one, so it is emptied in place instead of being replaced.
        section->clearValues();
        section->setNumber(number);
        return create ? section : nullptr;
    }
    if (!create) return nullptr;
    auto* section = new FDefaults(name, number);
    const auto at =
        std::upper_bound(sections.begin(), sections.end(), section,
                         [](const FDefaults* a, const FDefaults* b) { return a->compare(b) < 0; });
    sections.insert(at, section);
    return section;
}

bool FDefaultPool::removeSection(const char* name, int32 number) {
    if (!name) return false;
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        if ((*it)->getName().compareChars(name, Krelthorn::kCompareDefault) == 0 &&
            (*it)->getNumber() == number) {
            FDefaults* section = *it;
            sections.erase(it);
            section->releaseCount();
            return true;
        }
    }
    return false;
}

void FDefaultPool::removeAllSections() {
    std::vector<FDefaults*> old;
    old.swap(sections);
    for (FDefaults* section : old)
        section->releaseCount();
}

void FDefaultPool::dropPendingAutoSavers() {
    if (pendingAutoSavers) pendingAutoSavers->releaseCount();
    pendingAutoSavers = nullptr;
}

bool FDefaultPool::setObject(const char* section, int32 number, const char* name,
                             CmObject* object) {
    FDefaults* found = getSection(section, number, true);
    if (!found) {
        if (object) object->releaseCount();
        return false;
    }
    return found->setObject(name, object);
}

CmObject* FDefaultPool::getObject(const char* section, int32 number, const char* name,
                                  const char* className) {
    FDefaults* found = getSection(section, number, true);
    return found ? found->getObject(name, className) : nullptr;
}

bool FDefaultPool::setInt(const char* section, const char* name, int32 value) {
    FDefaults* found = getSection(section, 0, true);
    return found && found->setInt(name, value);
}

bool FDefaultPool::queryInt(const char* section, const char* name, int32& value) {
    FDefaults* found = getSection(section, 0, true);
    return found && found->queryInt(name, value);
}

bool FDefaultPool::queryInt64(const char* section, const char* name, int64& value) {
    FDefaults* found = getSection(section, 0, true);
    return found && found->queryInt64(name, value);
}

bool FDefaultPool::queryFloat(const char* section, const char* name, double& value) {
    FDefaults* found = getSection(section, 0, true);
    return found && found->queryFloat(name, value);
}

void FDefaultPool::addAutoSaver(CmObject* object) {
    if (object) autoSavers.push_back(object);
}

void FDefaultPool::addLoadedCallback(Callback function) {
    if (function) loadedCallbacks.push_back(function);
}

void FDefaultPool::addSaveCallback(Callback function) {
    if (function) saveCallbacks.push_back(function);
}

// --- persistence ---

bool FDefaultPool::storeAttributes(FAttributes& node) {
    for (FDefaults* section : sections) {
        if (section->isEmpty()) continue;
        if (!node.queueMember("Entries", section, false)) return false;
    }
    if (autoSavers.empty()) return true;
    CmRef<FAttributes> savers(new FAttributes);
    for (CmObject* saver : autoSavers) {
        CmRef<FAttributes> child(new FAttributes);
        if (!saver->storeAttributes(*child)) continue;
        if (savers->setObject(saver->getClassName(), child.get(), true)) (void)child.detach();
    }
    if (!node.setObject("AutoSavers", savers.get(), true)) return false;
    (void)savers.detach();
    return true;
}

bool FDefaultPool::restoreAttributes(FAttributes& node) {
    removeAllSections();
    while (FAttributes* entry = node.unqueueSubAttributes("Entries")) {
        auto* section = new FDefaults;
        section->restoreAttributes(*entry);
        entry->releaseCount();
        sections.push_back(section);
    }
    dropPendingAutoSavers();
    pendingAutoSavers = node.getSubAttributes("AutoSavers");
    if (pendingAutoSavers) pendingAutoSavers->addRefCount();
    return true;
}

std::string FDefaultPool::settingsFilePath() {
    CmRef<FNPath> path(new FNPath(kFileName, FNPath::kSettingsFolder, kPathFile, nullptr, false));
    FString folder;
    if (!path->getFolder(folder) || !folder.getText() || !*folder.getText()) return {};
    char text[FNPath::kMaxPath + 1];
    if (!path->getNativePath(text, sizeof(text)) || !text[0]) return {};
    return Platform::toDiskPath(text);
}

bool FDefaultPool::loadFromFolder(const std::string& folder) {
    if (folder.empty()) return false;
    return loadFromPath(folder + "/" + kFileName);
}

bool FDefaultPool::loadFromPath(const std::string& diskPath) {
    if (diskPath.empty() || !Platform::pathExists(diskPath)) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (FAttributeXmlArchive::readAttributesFromXmlPath(diskPath, kRootName, *node))
        return restoreAttributes(*node);
    // An unreadable file is the user's only copy of the settings: keep it aside rather
    // than have the next save overwrite it, and start empty.
    removeAllSections();
    dropPendingAutoSavers();
    Platform::movePath(diskPath, diskPath + kBadSuffix, true);
    return false;
}

bool FDefaultPool::loadFile() { return loadFromPath(settingsFilePath()); }

void FDefaultPool::finishLoading() {
    if (pendingAutoSavers) {
        for (CmObject* saver : autoSavers) {
            if (FAttributes* child = pendingAutoSavers->getSubAttributes(saver->getClassName()))
                saver->restoreAttributes(*child);
        }
        dropPendingAutoSavers();
    }
    // A function may add another; indices keep the walk valid.
    for (size_t i = 0; i < loadedCallbacks.size(); ++i)
        loadedCallbacks[i]();
    loaded = true;
}

bool FDefaultPool::saveToFolder(const std::string& folder, bool runCallbacks) {
    if (folder.empty()) return false;
    return saveToPath(folder + "/" + kFileName, runCallbacks);
}

bool FDefaultPool::saveToPath(const std::string& diskPath, bool runCallbacks) {
    if (!loaded) return false;
    if (runCallbacks)
        for (size_t i = 0; i < saveCallbacks.size(); ++i)
            saveCallbacks[i]();
    CmRef<FAttributes> node(new FAttributes);
    if (!storeAttributes(*node)) return false;
    return FAttributeXmlArchive::saveAttributesToXmlPath(diskPath, kRootName, *node);
}

bool FDefaultPool::save(bool runCallbacks) {
    if (!loaded) return false;
    const std::string path = settingsFilePath();
    return !path.empty() && saveToPath(path, runCallbacks);
}

void FDefaultPool::clearAndDisable() {
    removeAllSections();
    autoSavers.clear();
    dropPendingAutoSavers();
    disabled = true;
}

// --- IDefaults ---

bool FDefaultPool::DefaultsFace::setInt(const char* section, const char* name, int32 value) {
    FDefaults* found = pool.getSection(section, 0, true);
    return found && found->setInt(name, value);
}

bool FDefaultPool::DefaultsFace::queryInt(const char* section, const char* name, int32& value) {
    FDefaults* found = pool.getSection(section, 0, true);
    return found && found->queryInt(name, value);
}

bool FDefaultPool::DefaultsFace::setFloat(const char* section, const char* name, double value) {
    FDefaults* found = pool.getSection(section, 0, true);
    return found && found->setFloat(name, value);
}

bool FDefaultPool::DefaultsFace::queryFloat(const char* section, const char* name, double& value) {
    FDefaults* found = pool.getSection(section, 0, true);
    return found && found->queryFloat(name, value);
}

bool FDefaultPool::DefaultsFace::setString(const char* section, const char* name,
                                           const char* text) {
    FDefaults* found = pool.getSection(section, 0, true);
    return found && found->setString(name, text);
}

const char* FDefaultPool::DefaultsFace::getString(const char* section, const char* name) {
    FDefaults* found = pool.getSection(section, 0, true);
    return found ? found->getString(name) : nullptr;
}

Krelthorn::tresult FDefaultPool::DefaultsFace::setObject(const char* section, const char* name,
                                                         Krelthorn::FUnknown* object) {
    FDefaults* found = pool.getSection(section, 0, true);
    if (!object) return 0;
    if (!found || !name) {
        object->release();
        return 0;
    }
    // Only the private id tells our objects apart: any component may answer the
    // all-zero id, with any pointer.
    if (CmObject* own = cmObjectBehind(object)) {
        found->setObject(name, own);
        return 0;
    }
    // A foreign interface: a cell of its own, never written to the file.
    if (!found->setInt(name, 0)) {
        object->release();
        return 0;
    }
    FStringIDAttribute* cell = defaultPoolCellOf(found->getValues(), name);
    if (cell)
        cell->setInterface(object, FAttributeValue::kOwned);
    else
        object->release();
    return 0;
}

Krelthorn::FUnknown* FDefaultPool::DefaultsFace::getObject(const char* section, const char* name) {
    FDefaults* found = pool.getSection(section, 0, true);
    if (!found) return nullptr;
    if (CmObject* object = found->getObject(name)) return object;
    FStringIDAttribute* cell = defaultPoolCellOf(found->getValues(), name);
    return cell ? cell->getInterface() : nullptr;
}

// --- IDefaultsFile ---

bool FDefaultPool::FileFace::load(const char* fileName, const char* rootName) {
    return FAttributeXmlArchive::readObjectFromXmlFile(fileName, rootName, &pool);
}

bool FDefaultPool::FileFace::save(const char* fileName, const char* rootName) {
    return FAttributeXmlArchive::saveObjectToXmlFile(fileName, rootName, &pool, false);
}
