#include "frame/source/base/fmodule.h"

#include <cstring>
#include <string>

#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "platform/files/diskpath.h"
#include "platform/kernel/dynamiclibrary.h"

using Krelthorn::int32;

CM_DEFINE_CLASS(FModuleBase, CmObject);
CM_DEFINE_CLASS(FModule, FModuleBase);

namespace {

FPath* fmoduleCopyPath(const FPath* path) {
    return path ? static_cast<FPath*>(path->clone()) : nullptr;
}

// Folder and name of a native path as a disk path; empty when it has none. The length
// limit is the system's (kMaxLibraryPath), not the old 259 characters, which real
// plug-in folders exceed.
std::string fmoduleDiskPath(const FPath* path) {
    if (!path || !path->isA("FNPath")) return {};
    std::string text(path->folderText().getText());
    text += path->getName().getText();
    if (text.empty() || text.size() > Platform::kMaxLibraryPath) return {};
    std::string disk;
    if (!Platform::toDiskPath(text, disk)) return {};
    return disk;
}

}  // namespace

// --- FModuleBase ---

FModuleBase::FModuleBase(const FPath* path) : path(fmoduleCopyPath(path)) {}

FModuleBase::FModuleBase(const FModuleBase& other)
    : CmObject(other), path(fmoduleCopyPath(other.path)), flags(other.flags) {}

FModuleBase::~FModuleBase() {
    // Only a plain FModuleBase can still be loaded here (FModule unloads in its own
    // destructor); this runs the base's unload.
    if (library) unload();
    if (path) path->releaseCount();
}

CmObject* FModuleBase::clone() const { return new FModuleBase(*this); }

bool FModuleBase::isEqual(const CmObject* other) const {
    if (other && other->isA("FModuleBase")) {
        const auto* module = static_cast<const FModuleBase*>(other);
        if (path && module->path && path->isEqual(module->path)) return true;
    }
    return CmObject::isEqual(other);
}

int32 FModuleBase::addUse() { return ++useCount; }

int32 FModuleBase::releaseUse() {
    // The count never goes below 0: a stray release must not let a later pair of uses
    // unload the library while one of them is still alive.
    if (useCount > 0) --useCount;
    if (useCount > 0) return useCount;
    if (!isResident()) unload();
    return 0;
}

Krelthorn::String& FModuleBase::getName(Krelthorn::String& name) const {
    FString bare;
    if (path) path->getNameWithoutExtension(bare, false);
    name.assign(bare);
    return name;
}

bool FModuleBase::load() {
    // Loading twice would take a second handle that no unload gives back.
    if (library) return true;
    const std::string disk = fmoduleDiskPath(path);
    if (!disk.empty()) library = Platform::openLibrary(disk);
    if (library) {
        auto init =
            reinterpret_cast<Krelthorn::InitModuleProc>(getProcedure(Krelthorn::kInitModuleEntry));
        if (init && !init()) {
            // The library refused to start: it gets no ExitDll.
            Platform::closeLibrary(library);
            library = nullptr;
        }
    }
    if (library && onLoaded()) return true;
    unload();
    return false;
}

void FModuleBase::unload() {
    if (!library) return;
    onUnloading();
    auto exit =
        reinterpret_cast<Krelthorn::ExitModuleProc>(getProcedure(Krelthorn::kExitModuleEntry));
    if (exit) exit();
    Platform::closeLibrary(library);
    library = nullptr;
    useCount = 0;
}

bool FModuleBase::onLoaded() { return true; }

void FModuleBase::onUnloading() {}

void* FModuleBase::getProcedure(const char* exportName) const {
    return library ? Platform::findLibrarySymbol(library, exportName) : nullptr;
}

// --- FModule ---

FModule::FModule() noexcept : factoryInfo{} {}

FModule::FModule(const FPath* path) : FModuleBase(path), factoryInfo{} {}

FModule::FModule(const FModule& other) : FModuleBase(other), factoryInfo(other.factoryInfo) {}

FModule::~FModule() {
    // Here the factory is still released by this class's onUnloading.
    unload();
}

CmObject* FModule::clone() const { return new FModule(*this); }

bool FModule::onLoaded() {
    auto entry =
        reinterpret_cast<Krelthorn::GetFactoryProc>(getProcedure(Krelthorn::kFactoryEntry));
    if (!entry) return false;
    factory = entry();
    return factory != nullptr;
}

void FModule::onUnloading() {
    if (factory) {
        Krelthorn::IPluginFactory* held = factory;
        factory = nullptr;
        held->release();
    }
}

Krelthorn::IPluginFactory* FModule::getFactory(bool loadIfNeeded) {
    if (!factory && loadIfNeeded) load();
    return factory;
}

void FModule::setFactoryInfo(const Krelthorn::PFactoryInfo& info) {
    std::memcpy(&factoryInfo, &info, sizeof factoryInfo);
    if (info.flags & Krelthorn::PFactoryInfo::kComponentNonDiscardable) setResident();
}
