#include "frame/source/base/fcomponentregistry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/base/fmodule.h"
#include "frame/source/base/fplugincomponent.h"
#include "frame/source/collect/cmdelegatingunknown.h"
#include "frame/source/collect/fregistry.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/umenu.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"

using Krelthorn::FUID;
using Krelthorn::int32;
using Krelthorn::PClassInfo;
using Krelthorn::PClassInfo2;
using Krelthorn::PFactoryInfo;

namespace {

// The program's registry while it exists; its interface's create function answers null
// once it is gone.
FComponentRegistry* programComponentRegistry = nullptr;
bool componentRegistryGone = false;

// The longest class path and location text a location provider may hand over.
constexpr int32 kComponentLocationSize = 1024;

// Copies a text into a fixed field, cut to fit and always zero-terminated; the rest of
// the field is zero.
void componentCopyBounded(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    if (!text || size == 0) return;
    std::size_t length = 0;
    while (length + 1 < size && text[length])
        ++length;
    std::memcpy(field, text, length);
}

// Makes a field a library filled safe to read as a text: its last byte becomes zero.
template <std::size_t N>
void componentTerminate(char (&field)[N]) {
    field[N - 1] = 0;
}

void componentTerminateClassInfo(PClassInfo2& info) {
    componentTerminate(info.category);
    componentTerminate(info.name);
    componentTerminate(info.subCategories);
    componentTerminate(info.vendor);
    componentTerminate(info.version);
    componentTerminate(info.sdkVersion);
}

void componentTerminateFactoryInfo(PFactoryInfo& info) {
    componentTerminate(info.vendor);
    componentTerminate(info.url);
    componentTerminate(info.email);
}

// The entry name of one field of a cached class: "Class %02i - %s".
Krelthorn::String componentClassEntry(int32 classIndex, const char* field) {
    Krelthorn::String entry;
    entry.printf("Class %02i - %s", static_cast<int>(classIndex), field);
    return entry;
}

Krelthorn::String componentAvailabilitySection(const char* category) {
    Krelthorn::String sectionName;
    sectionName.printf(FComponentRegistry::kAvailabilityFormat, category ? category : "");
    return sectionName;
}

bool componentCategoryEquals(const FComponentDescription* description, const char* category) {
    return Krelthorn::String(description->getCategory()).compareChars(category) == 0;
}

bool componentValidId(const Krelthorn::TUID classId) { return classId && FUID(classId).isValid(); }

// The value path of "Path" in the shared-components key.
FNPath componentSharedPathValue() {
    Krelthorn::String text(FComponentRegistry::kSharedComponentsKey);
    text.appendChars("\\Path");
    return FNPath(text.getText(), kPathFile);
}

bool componentRegistryPreInitialize() {
    // The registry only refers to the record, which lives until the program ends.
    FFileType::registerType(
        const_cast<FFileType*>(&FComponentRegistry::getInstance().getFileType()));
    return true;
}

const FPreInitializer componentRegistryPreInitializer(componentRegistryPreInitialize,
                                                      "FComponentRegistry", 0);

Krelthorn::FUnknown* componentRegistryInterface() {
    if (componentRegistryGone) return nullptr;
    return static_cast<Krelthorn::IComponentRegistry*>(&FComponentRegistry::getInstance());
}

void componentRegistryRegisterInterface() {
    registerCreateFunction(Krelthorn::IComponentRegistry::iid, componentRegistryInterface);
}

const FClassRegistrar componentRegistryRegistrar(componentRegistryRegisterInterface);

}  // namespace

FComponentRegistry& FComponentRegistry::getInstance() {
    static FComponentRegistry registry("Components");
    programComponentRegistry = &registry;
    return registry;
}

FComponentRegistry::FComponentRegistry(const char* scannerName)
    : FModuleScanner(scannerName), descriptions(new CmLinkedList), extensions(new CmLinkedList) {
    descriptions->setOwnership(kCmOwning);
    extensions->setOwnership(kCmOwning);
}

FComponentRegistry::~FComponentRegistry() {
    if (this == programComponentRegistry) {
        programComponentRegistry = nullptr;
        componentRegistryGone = true;
    }
    // The descriptions refer to the modules the scanner owns: they go first.
    descriptions.reset();
    extensions.reset();
}

// ---------------------------------------------------------------------------------------
// Registration

bool FComponentRegistry::registerClass(const char* category, const char* className, int32 flags,
                                       CreateFunction create, const Krelthorn::TUID classId) {
    const FUID id(classId);
    return addDescription(new FComponentDescription(category, className, flags, create, &id));
}

bool FComponentRegistry::addDescription(FComponentDescription* description) {
    if (!description) return false;
    const Krelthorn::String sectionName = componentAvailabilitySection(description->getCategory());
    if (FDefaults* section = getDefaultPool().getSection(sectionName.getText(), 0, false)) {
        int32 stored = 1;
        if (section->queryInt(description->getClassNameText(), stored))
            description->setAvailable(stored != 0);
    }
    if (!descriptions->insertSorted(description)) {
        description->releaseCount();
        return false;
    }
    return true;
}

void FComponentRegistry::addClassInfoListener(IClassInfoListener* listener) {
    if (listener) listeners.push_back(listener);
}

void FComponentRegistry::removeClassInfoListener(IClassInfoListener* listener) {
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found != listeners.end()) listeners.erase(found);
}

// ---------------------------------------------------------------------------------------
// Look-up

template <typename Visit>
void FComponentRegistry::forCategory(const char* category, Visit&& visit) const {
    if (!category) return;
    bool inRun = false;
    for (auto walker = descriptions->newIterator(); !walker->isDone();) {
        auto* description = static_cast<FComponentDescription*>(walker->next());
        if (componentCategoryEquals(description, category)) {
            inRun = true;
            if (visit(description)) return;
        } else if (inRun) {
            return;
        }
    }
}

int32 FComponentRegistry::countCategory(const char* category) {
    scan();
    int32 count = 0;
    forCategory(category, [&count](FComponentDescription*) {
        ++count;
        return false;
    });
    return count;
}

FComponentDescription* FComponentRegistry::findDescriptionAt(const char* category,
                                                             int32 index) const {
    FComponentDescription* found = nullptr;
    if (index < 0) return nullptr;
    int32 position = 0;
    forCategory(category, [&](FComponentDescription* description) {
        if (position++ != index) return false;
        found = description;
        return true;
    });
    return found;
}

const char* FComponentRegistry::getClassNameAt(const char* category, int32 index) const {
    const FComponentDescription* description = findDescriptionAt(category, index);
    return description ? description->getClassNameText() : nullptr;
}

int32 FComponentRegistry::getFlagsAt(const char* category, int32 index) const {
    const FComponentDescription* description = findDescriptionAt(category, index);
    return description ? description->getFlags() : 1;
}

FComponentDescription* FComponentRegistry::findDescription(const char* category,
                                                           const char* className) const {
    if (!className) return nullptr;
    FComponentDescription* found = nullptr;
    forCategory(category, [&](FComponentDescription* description) {
        if (Krelthorn::String(description->getClassNameText())
                .compareChars(className, Krelthorn::kCompareCaseInsensitive) != 0)
            return false;
        found = description;
        return true;
    });
    return found;
}

FComponentDescription* FComponentRegistry::findDescriptionByClassId(
    const Krelthorn::TUID classId) const {
    // The all-zero identifier means "none": it never names a description.
    if (!componentValidId(classId)) return nullptr;
    const FUID wanted(classId);
    for (auto walker = descriptions->newIterator(); !walker->isDone();) {
        auto* description = static_cast<FComponentDescription*>(walker->next());
        if (description->getClassId() == wanted) return description;
    }
    return nullptr;
}

FComponentDescription* FComponentRegistry::findDescriptionByIndex(const char* category,
                                                                  int32 number) const {
    FComponentDescription* found = nullptr;
    forCategory(category, [&](FComponentDescription* description) {
        if (description->getIndexValue() != number) return false;
        found = description;
        return true;
    });
    return found;
}

FComponentDescription* FComponentRegistry::findDescriptionForObject(const CmObject* object,
                                                                    const char* category) const {
    if (!object) return nullptr;
    FComponentDescription* exact = nullptr;
    std::vector<FComponentDescription*> others;
    forCategory(category, [&](FComponentDescription* description) {
        if (object->isTypeOf(description->getClassNameText())) {
            exact = description;
            return true;
        }
        others.push_back(description);
        return false;
    });
    if (exact) return exact;
    for (FComponentDescription* description : others)
        if (object->isA(description->getClassNameText())) return description;
    return nullptr;
}

bool FComponentRegistry::isAvailableByClassId(const Krelthorn::TUID classId) const {
    const FComponentDescription* description = findDescriptionByClassId(classId);
    return description && description->isAvailable();
}

const char* FComponentRegistry::getClassNameByClassId(const Krelthorn::TUID classId) const {
    const FComponentDescription* description = findDescriptionByClassId(classId);
    return description ? description->getClassNameText() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Choices

UMenu* FComponentRegistry::makeClassMenu(const char* category, CmObject* target) const {
    CmRef<UMenu> menu(new UMenu);
    int32 position = 0;
    forCategory(category, [&](FComponentDescription* description) {
        const char* className = description->getClassNameText();
        UMenuItem* item = menu->addNewItem(className ? className : "", position++, target);
        if (item && description->getClassId().isValid()) {
            char idText[FUID::kStringSize];
            description->getClassId().toString(idText);
            item->setName(idText);
        }
        return false;
    });
    if (menu->countItems() == 0) return nullptr;
    return menu.detach();
}

UStringListValue* FComponentRegistry::makeClassNameValue(const char* category) const {
    CmRef<UStringListValue> value(new UStringListValue);
    forCategory(category, [&](FComponentDescription* description) {
        value->addString(description->getClassNameText());
        return false;
    });
    if (value->countStrings() == 0) return nullptr;
    return value.detach();
}

// ---------------------------------------------------------------------------------------
// Creation

CmObject* FComponentRegistry::createInstance(CmObject* context, const char* category,
                                             const char* className) {
    FComponentDescription* description = findDescription(category, className);
    return description ? description->createInstance(context) : nullptr;
}

CmObject* FComponentRegistry::createInstanceAt(CmObject* context, const char* category,
                                               int32 index) {
    FComponentDescription* description = findDescriptionAt(category, index);
    return description ? description->createInstance(context) : nullptr;
}

CmObject* FComponentRegistry::createInstanceByClassId(CmObject* context,
                                                      const Krelthorn::TUID classId) {
    FComponentDescription* description = findDescriptionByClassId(classId);
    return description ? description->createInstance(context) : nullptr;
}

CmObject* FComponentRegistry::createInstanceForObject(CmObject* object, const char* category) {
    FComponentDescription* description = findDescriptionForObject(object, category);
    return description ? description->createInstance(object) : nullptr;
}

Krelthorn::FUnknown* FComponentRegistry::createPluginInstanceByClassId(
    const Krelthorn::TUID classId, bool wrapped) {
    FComponentDescription* description = findDescriptionByClassId(classId);
    if (!description || !description->isA("FPluginComponent")) return nullptr;
    return static_cast<FPluginComponent*>(description)->createPluginInstance(wrapped);
}

namespace {

CmObject* componentKeepKind(CmObject* made, const char* kindName) {
    if (made && !(kindName && made->isA(kindName))) {
        made->releaseCount();
        return nullptr;
    }
    return made;
}

}  // namespace

CmObject* FComponentRegistry::createInstanceOfKind(const char* kindName, CmObject* context,
                                                   const char* category, const char* className) {
    return componentKeepKind(createInstance(context, category, className), kindName);
}

CmObject* FComponentRegistry::createInstanceOfKindAt(const char* kindName, CmObject* context,
                                                     const char* category, int32 index) {
    return componentKeepKind(createInstanceAt(context, category, index), kindName);
}

CmObject* FComponentRegistry::createInstanceOfKindByClassId(const char* kindName, CmObject* context,
                                                            const Krelthorn::TUID classId) {
    return componentKeepKind(createInstanceByClassId(context, classId), kindName);
}

// ---------------------------------------------------------------------------------------
// Modules and settings

Krelthorn::String FComponentRegistry::defaultSharedComponentsFolder() {
    // No common program-files folder exists here; the system-wide library folder of the
    // maker takes its place.
    return Krelthorn::String("\\usr\\lib\\Krelthorn\\Shared Components");
}

int32 FComponentRegistry::scanSharedComponents() {
    Krelthorn::String folder = defaultSharedComponentsFolder();
    const FNPath valuePath = componentSharedPathValue();
    FString stored;
    if (FRegistry::getString(FRegistry::kLocalMachine, valuePath, stored))
        folder.assign(stored);
    else
        FRegistry::setString(FRegistry::kLocalMachine, valuePath, folder.getText());
    if (folder.length() == 0) return 0;
    FNPath path(kPathFolder);
    if (!path.setNativePath(folder.getText())) return 0;
    path.setKind(kPathFolder);
    return scanFolder(path, nullptr);
}

void FComponentRegistry::saveAvailability(const char* category) {
    scan();
    const Krelthorn::String sectionName = componentAvailabilitySection(category);
    FDefaults* section = nullptr;
    forCategory(category, [&](FComponentDescription* description) {
        if (!section) section = getDefaultPool().getSection(sectionName.getText(), 0, true);
        if (section)
            section->setInt(description->getClassNameText(), description->isAvailable() ? 1 : 0);
        return false;
    });
}

bool FComponentRegistry::hasFailed(const FPath& modulePath) const {
    return failedModules && failedModules->containsEqual(&modulePath);
}

void FComponentRegistry::addFailed(const FPath& modulePath) {
    if (hasFailed(modulePath)) return;
    if (!failedModules) {
        failedModules.reset(new CmLinkedList);
        failedModules->setOwnership(kCmOwning);
    }
    CmObject* copy = modulePath.clone();
    if (copy && !failedModules->append(copy)) copy->releaseCount();
}

CmObject* FComponentRegistry::createItem(const FPath& path) {
    return new (std::nothrow) FModule(&path);
}

const FPath* FComponentRegistry::getItemPath(const CmObject* item) const {
    if (item && item->isA("FModuleBase")) return static_cast<const FModuleBase*>(item)->getPath();
    return FModuleScanner::getItemPath(item);
}

bool FComponentRegistry::getItemName(const CmObject* item, Krelthorn::String& itemName) const {
    if (item && item->isA("FModuleBase")) {
        static_cast<const FModuleBase*>(item)->getName(itemName);
        return true;
    }
    return FModuleScanner::getItemName(item, itemName);
}

FPluginComponent* FComponentRegistry::addPluginClass(FModule* module, const PClassInfo2& info,
                                                     const char* pathText,
                                                     const char* locationText) {
    auto* component = new (std::nothrow) FPluginComponent(module, info, pathText);
    if (!component) return nullptr;
    component->setLocation(locationText);
    return addDescription(component) ? component : nullptr;
}

bool FComponentRegistry::readCachedClass(const FDefaults& section, int32 classIndex,
                                         PClassInfo2& info) const {
    std::memset(&info, 0, sizeof info);
    const char* cid = section.getString(componentClassEntry(classIndex, "CID").getText());
    FUID id;
    if (!cid || !id.fromString(cid)) return false;
    id.toTUID(info.cid);
    int32 cardinality = 0;
    if (!section.queryInt(componentClassEntry(classIndex, "Cardinality").getText(), cardinality))
        return false;
    info.cardinality = cardinality;
    const char* category = section.getString(componentClassEntry(classIndex, "Category").getText());
    const char* name = section.getString(componentClassEntry(classIndex, "Name").getText());
    if (!category || !name) return false;
    componentCopyBounded(info.category, sizeof info.category, category);
    componentCopyBounded(info.name, sizeof info.name, name);
    int32 classFlags = 0;
    if (section.queryInt(componentClassEntry(classIndex, "ClassFlags").getText(), classFlags))
        info.classFlags = static_cast<Krelthorn::uint32>(classFlags);
    componentCopyBounded(
        info.subCategories, sizeof info.subCategories,
        section.getString(componentClassEntry(classIndex, "SubCategories").getText()));
    componentCopyBounded(info.vendor, sizeof info.vendor,
                         section.getString(componentClassEntry(classIndex, "Vendor").getText()));
    componentCopyBounded(info.version, sizeof info.version,
                         section.getString(componentClassEntry(classIndex, "Version").getText()));
    componentCopyBounded(
        info.sdkVersion, sizeof info.sdkVersion,
        section.getString(componentClassEntry(classIndex, "SdkVersion").getText()));
    return true;
}

bool FComponentRegistry::restoreItem(FDefaults& section, CmObject* item) {
    if (!item || !item->isA("FModule")) return false;
    auto* module = static_cast<FModule*>(item);

    PFactoryInfo factoryInfo;
    std::memset(&factoryInfo, 0, sizeof factoryInfo);
    componentCopyBounded(factoryInfo.vendor, sizeof factoryInfo.vendor,
                         section.getString("Vendor"));
    componentCopyBounded(factoryInfo.url, sizeof factoryInfo.url, section.getString("Url"));
    componentCopyBounded(factoryInfo.email, sizeof factoryInfo.email, section.getString("Email"));
    factoryInfo.flags = section.getInt("Flags");
    module->setFactoryInfo(factoryInfo);
    if (factoryInfo.flags & PFactoryInfo::kClassesDiscardable) return false;

    // The count comes from a file the user can edit: it must be sane and match the
    // class entries stored, one for each index and none beyond.
    const int32 classCount = section.getInt("NumClasses");
    if (classCount <= 0 || classCount > kMaxCachedClasses) return false;
    if (section.getString(componentClassEntry(classCount, "CID").getText())) return false;
    std::vector<PClassInfo2> classes(static_cast<std::size_t>(classCount));
    for (int32 i = 0; i < classCount; ++i)
        if (!readCachedClass(section, i, classes[static_cast<std::size_t>(i)])) return false;

    Krelthorn::String location;
    if (const FPath* path = module->getPath()) getRelativeName(*path, location);
    for (int32 i = 0; i < classCount; ++i) {
        const PClassInfo2& info = classes[static_cast<std::size_t>(i)];
        if (findDescriptionByClassId(info.cid)) continue;
        if (!addPluginClass(module, info, nullptr, location.getText())) continue;
        for (IClassInfoListener* listener : std::vector<IClassInfoListener*>(listeners))
            listener->classRestored(module, info, i, section);
    }
    return true;
}

bool FComponentRegistry::fetchClassInfo(Krelthorn::IPluginFactory* factory,
                                        Krelthorn::IPluginFactory2* factory2, int32 classIndex,
                                        PClassInfo2& info) {
    std::memset(&info, 0, sizeof info);
    Krelthorn::tresult result;
    if (factory2) {
        result = factory2->getClassInfo2(classIndex, &info);
    } else {
        // The short form is the start of the extended one.
        PClassInfo shortInfo;
        std::memset(&shortInfo, 0, sizeof shortInfo);
        result = factory->getClassInfo(classIndex, &shortInfo);
        std::memcpy(&info, &shortInfo, sizeof shortInfo);
    }
    componentTerminateClassInfo(info);
    return result == Krelthorn::kResultOk;
}

bool FComponentRegistry::storeItem(FDefaults& section, CmObject* item) {
    if (!item || !item->isA("FModule")) return false;
    auto* module = static_cast<FModule*>(item);
    const FPath* path = module->getPath();
    if (!path || hasFailed(*path)) return false;

    bool stored = false;
    Krelthorn::IPluginFactory* factory = module->getFactory(true);
    const int32 classCount = factory ? factory->countClasses() : 0;
    if (factory && classCount > 0) {
        PFactoryInfo factoryInfo;
        std::memset(&factoryInfo, 0, sizeof factoryInfo);
        factory->getFactoryInfo(&factoryInfo);
        componentTerminateFactoryInfo(factoryInfo);
        module->setFactoryInfo(factoryInfo);
        const bool discardable = (factoryInfo.flags & PFactoryInfo::kClassesDiscardable) != 0;
        section.setString("Vendor", factoryInfo.vendor);
        section.setString("Url", factoryInfo.url);
        section.setString("Email", factoryInfo.email);
        section.setInt("Flags", factoryInfo.flags);
        section.setInt("NumClasses", discardable ? -1 : classCount);

        Krelthorn::IPluginFactory2* factory2 = nullptr;
        if (factory->queryInterface(Krelthorn::IPluginFactory2::iid,
                                    reinterpret_cast<void**>(&factory2)) != Krelthorn::kResultOk)
            factory2 = nullptr;
        Krelthorn::String location;
        getRelativeName(*path, location);
        for (int32 i = 0; i < classCount; ++i) {
            PClassInfo2 info;
            if (!fetchClassInfo(factory, factory2, i, info)) continue;
            if (findDescriptionByClassId(info.cid)) continue;
            if (!discardable) {
                char cidText[FUID::kStringSize];
                FUID(info.cid).toString(cidText);
                section.setString(componentClassEntry(i, "CID").getText(), cidText);
                section.setInt(componentClassEntry(i, "Cardinality").getText(), info.cardinality);
                section.setString(componentClassEntry(i, "Category").getText(), info.category);
                section.setString(componentClassEntry(i, "Name").getText(), info.name);
                section.setInt(componentClassEntry(i, "ClassFlags").getText(),
                               static_cast<int32>(info.classFlags));
                section.setString(componentClassEntry(i, "SubCategories").getText(),
                                  info.subCategories);
                section.setString(componentClassEntry(i, "Vendor").getText(), info.vendor);
                section.setString(componentClassEntry(i, "Version").getText(), info.version);
                section.setString(componentClassEntry(i, "SdkVersion").getText(), info.sdkVersion);
            }
            if (!addPluginClass(module, info, nullptr, location.getText())) continue;
            for (IClassInfoListener* listener : std::vector<IClassInfoListener*>(listeners))
                listener->classStored(module, info, i, section);
            stored = true;
        }
        if (factory2) factory2->release();
    }
    module->releaseUse();
    if (!stored) addFailed(*path);
    return stored;
}

// ---------------------------------------------------------------------------------------
// Plug-in wrappers

CmLinkedList& FComponentRegistry::getPluginWrappers() {
    static CmLinkedList wrappers;
    wrappers.setOwnership(kCmOwning);
    return wrappers;
}

void FComponentRegistry::registerPluginWrapper(const char* category,
                                               FPluginWrapper::CreateFunction create) {
    auto* wrapper = new FPluginWrapper(category, create);
    if (!getPluginWrappers().append(wrapper)) wrapper->releaseCount();
}

void FComponentRegistry::registerPluginWrapperForInterface(const Krelthorn::TUID interfaceId,
                                                           FPluginWrapper::CreateFunction create) {
    auto* wrapper = new FPluginWrapper(FUID(interfaceId), create);
    if (!getPluginWrappers().append(wrapper)) wrapper->releaseCount();
}

CmObject* FComponentRegistry::createWrappedPlugin(Krelthorn::FUnknown* object) {
    if (!object) return nullptr;
    for (auto walker = getPluginWrappers().newIterator(); !walker->isDone();) {
        auto* wrapper = static_cast<FPluginWrapper*>(walker->next());
        if (!wrapper->getInterfaceId().isValid() || !wrapper->getCreate()) continue;
        if (!wrapper->answersInterface(object)) continue;
        // The temporary stands for the object without a module; it holds its own
        // reference, which goes with it.
        object->addRef();
        CmRef<CmDelegatingUnknown> temporary(new CmDelegatingUnknown(object, nullptr));
        return wrapper->getCreate()(temporary.get(), nullptr);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Object extensions

void FComponentRegistry::registerObjectExtension(const char* objectClass, const char* kind,
                                                 const char* title,
                                                 FViewComponent::CreateFunction create) {
    auto* extension = new FViewComponent(objectClass, kind, title, create);
    if (!extensions->append(extension)) extension->releaseCount();
}

CmObject* FComponentRegistry::createObjectExtension(CmObject* object, CmObject* argument,
                                                    const char* kind, int32 index) {
    if (!object || !kind) return nullptr;
    // One counter for both passes: exact classes first, then classes the object derives
    // from, so that for index 0 an extension for the exact class wins.
    int32 counter = 0;
    for (auto walker = extensions->newIterator(); !walker->isDone();) {
        auto* extension = static_cast<FViewComponent*>(walker->next());
        if (!extension->matchesExactly(object, kind)) continue;
        if (counter != index) {
            ++counter;
            continue;
        }
        if (!extension->getCreate()) continue;
        if (CmObject* made = extension->getCreate()(object, argument)) return made;
    }
    for (auto walker = extensions->newIterator(); !walker->isDone();) {
        auto* extension = static_cast<FViewComponent*>(walker->next());
        if (!extension->matchesKindOf(object, kind)) continue;
        if (counter != index) {
            ++counter;
            continue;
        }
        return extension->getCreate() ? extension->getCreate()(object, argument) : nullptr;
    }
    return nullptr;
}

int32 FComponentRegistry::countObjectExtensions(const CmObject* object, const char* kind) const {
    if (!object || !kind) return 0;
    int32 count = 0;
    for (auto walker = extensions->newIterator(); !walker->isDone();)
        if (static_cast<FViewComponent*>(walker->next())->matchesKindOf(object, kind)) ++count;
    return count;
}

const char* FComponentRegistry::getObjectExtensionTitle(const CmObject* object, const char* kind,
                                                        int32 index) const {
    if (!object || !kind || index < 0) return nullptr;
    int32 position = 0;
    for (auto walker = extensions->newIterator(); !walker->isDone();) {
        auto* extension = static_cast<FViewComponent*>(walker->next());
        if (!extension->matchesKindOf(object, kind)) continue;
        if (position++ == index) return extension->getTitle().getText();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Krelthorn::IComponentRegistry

Krelthorn::tresult FComponentRegistry::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && (Krelthorn::uidEquals(iid, Krelthorn::IComponentRegistry::iid) ||
                Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid))) {
        *obj = static_cast<Krelthorn::IComponentRegistry*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

int32 FComponentRegistry::countClasses(const char* category) { return countCategory(category); }

const char* FComponentRegistry::getClassName(const char* category, int32 index) {
    return getClassNameAt(category, index);
}

Krelthorn::FUnknown* FComponentRegistry::createPluginInstance(const char* category,
                                                              const char* className) {
    if (!category || !className) return nullptr;
    if (std::strcmp(category, "UID") == 0) {
        FUID id;
        if (!id.fromString(className)) return nullptr;
        return createPluginInstanceByClassId(id.toTUID(), false);
    }
    FComponentDescription* description = findDescription(category, className);
    if (!description || !description->isA("FPluginComponent")) return nullptr;
    return static_cast<FPluginComponent*>(description)->createPluginInstance(false);
}

Krelthorn::tresult FComponentRegistry::releasePluginInstance(Krelthorn::FUnknown* object) {
    if (!object) return Krelthorn::kInvalidArgument;
    Krelthorn::FUnknown* identity = nullptr;
    if (object->queryInterface(Krelthorn::FUnknown::iid, reinterpret_cast<void**>(&identity)) ==
            Krelthorn::kResultOk &&
        identity) {
        // Only the pointer is needed: the extra reference goes back at once.
        identity->release();
        for (auto walker = descriptions->newIterator(); !walker->isDone();) {
            auto* description = static_cast<FComponentDescription*>(walker->next());
            if (!description->isA("FPluginComponent")) continue;
            auto* component = static_cast<FPluginComponent*>(description);
            if (!component->removeInstance(identity)) continue;
            object->release();
            if (FModule* module = component->getModule()) module->releaseUse();
            return Krelthorn::kResultOk;
        }
    }
    object->release();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FComponentRegistry::registerFactoryClasses(
    Krelthorn::IPluginFactory* factory, Krelthorn::FUnknown* locationProvider) {
    if (!factory) return Krelthorn::kInvalidArgument;
    FModule* module = nullptr;
    for (auto walker = getItems().newIterator(); !walker->isDone();) {
        CmObject* item = walker->next();
        if (!item->isA("FModule")) continue;
        if (static_cast<FModule*>(item)->getFactory(false) == factory) {
            module = static_cast<FModule*>(item);
            break;
        }
    }
    if (!module) return Krelthorn::kInvalidArgument;

    Krelthorn::IPluginFactory2* factory2 = nullptr;
    if (factory->queryInterface(Krelthorn::IPluginFactory2::iid,
                                reinterpret_cast<void**>(&factory2)) != Krelthorn::kResultOk)
        factory2 = nullptr;
    Krelthorn::IClassLocationProvider* provider = nullptr;
    if (locationProvider && locationProvider->queryInterface(Krelthorn::IClassLocationProvider::iid,
                                                             reinterpret_cast<void**>(&provider)) !=
                                Krelthorn::kResultOk)
        provider = nullptr;

    const int32 classCount = factory->countClasses();
    for (int32 i = 0; i < classCount; ++i) {
        PClassInfo2 info;
        if (!fetchClassInfo(factory, factory2, i, info)) continue;
        if (findDescriptionByClassId(info.cid)) continue;
        char classPath[kComponentLocationSize] = {};
        char classLocation[kComponentLocationSize] = {};
        if (provider) {
            if (provider->getClassPath(&info, classPath, kComponentLocationSize) !=
                Krelthorn::kResultOk)
                classPath[0] = 0;
            if (provider->getClassLocation(&info, classLocation, kComponentLocationSize) !=
                Krelthorn::kResultOk)
                classLocation[0] = 0;
            classPath[kComponentLocationSize - 1] = 0;
            classLocation[kComponentLocationSize - 1] = 0;
        }
        addPluginClass(module, info, classPath, classLocation);
    }
    if (provider) provider->release();
    if (factory2) factory2->release();
    return Krelthorn::kResultOk;
}
