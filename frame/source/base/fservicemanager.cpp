#include "frame/source/base/fservicemanager.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fcomponentdescription.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/uhostapplication.h"

namespace {

// The context services are initialised with when their category names none.
Krelthorn::FUnknown* serviceDefaultContext() {
    return UHostApplication::program().getHostContext();
}

}  // namespace

// ---- FServiceCategory ----------------------------------------------------------------------

FServiceCategory::FServiceCategory(const char* categoryName, Krelthorn::FUnknown* categoryContext)
    : name(categoryName) {
    setContext(categoryContext);
}

FServiceCategory::FServiceCategory(const FServiceCategory& other)
    : CmObject(other), name(other.name) {
    setContext(other.context);
}

FServiceCategory::~FServiceCategory() { setContext(nullptr); }

void FServiceCategory::setContext(Krelthorn::FUnknown* newContext) {
    if (newContext) newContext->addRef();
    Krelthorn::FUnknown* old = context;
    context = newContext;
    if (old) old->release();
}

// ---- FServiceEntry -------------------------------------------------------------------------

FServiceEntry::FServiceEntry(Krelthorn::IPluginBase* runningService, CmObject* madeInstance,
                             const Krelthorn::FUID& id) noexcept
    : service(runningService), instance(madeInstance), classId(id) {}

FServiceEntry::~FServiceEntry() {
    if (service) {
        service->terminate();
        service->release();
    }
    if (instance) instance->releaseCount();
}

Krelthorn::tresult FServiceEntry::terminateService() {
    if (!service) return Krelthorn::kResultOk;
    const Krelthorn::tresult result = service->terminate();
    if (result != Krelthorn::kResultOk) return result;
    service->release();
    service = nullptr;
    return result;
}

// ---- FServiceManager -----------------------------------------------------------------------

FServiceManager& FServiceManager::getServiceManager() {
    // The registry is made first, so it outlives the manager at exit.
    static FServiceManager manager(FComponentRegistry::getInstance());
    return manager;
}

FServiceManager::FServiceManager(FComponentRegistry& componentRegistry)
    : registry(componentRegistry) {
    categories.setOwnership(kCmOwning);
    services.setOwnership(kCmOwning);
    auto* category = new FServiceCategory(kDefaultCategory, serviceDefaultContext());
    if (!categories.append(category)) category->releaseCount();
}

FServiceManager::FServiceManager(const FServiceManager& other)
    : CmObject(other), registry(other.registry), categories(other.categories) {
    services.setOwnership(kCmOwning);
}

FServiceManager::~FServiceManager() { services.removeAll(); }

FServiceCategory* FServiceManager::findCategory(const char* name) const {
    for (auto walk = categories.newIterator(); !walk->isDone(); walk->next()) {
        auto* category = static_cast<FServiceCategory*>(walk->current());
        if (category->getName().compareChars(name) == 0) return category;
    }
    return nullptr;
}

void FServiceManager::addServiceCategory(const char* name, Krelthorn::FUnknown* context) {
    if (FServiceCategory* existing = findCategory(name)) {
        if (context) existing->setContext(context);
        return;
    }
    auto* category = new FServiceCategory(name, context ? context : serviceDefaultContext());
    if (!categories.append(category)) category->releaseCount();
}

void FServiceManager::collectServiceComponents(CmContainer& list) const {
    for (auto walk = categories.newIterator(); !walk->isDone(); walk->next()) {
        const char* name = static_cast<FServiceCategory*>(walk->current())->getName().getText();
        const Krelthorn::int32 count = registry.countCategory(name);
        for (Krelthorn::int32 index = 0; index < count; ++index) {
            if (FComponentDescription* description = registry.findDescriptionAt(name, index))
                list.add(description);
        }
    }
}

Krelthorn::int32 FServiceManager::startServices() {
    Krelthorn::int32 started = 0;
    for (auto walk = categories.newIterator(); !walk->isDone(); walk->next()) {
        auto* category = static_cast<FServiceCategory*>(walk->current());
        const char* name = category->getName().getText();
        const Krelthorn::int32 count = registry.countCategory(name);
        for (Krelthorn::int32 index = 0; index < count; ++index) {
            FComponentDescription* description = registry.findDescriptionAt(name, index);
            if (!description || !description->isAvailable()) continue;
            if (startService(description, category->getContext()))
                ++started;
            else
                description->setAvailable(false);  // stays off until the user switches it on
        }
    }
    return started;
}

bool FServiceManager::startService(FComponentDescription* description,
                                   Krelthorn::FUnknown* context) {
    if (!description) return false;
    CmRef<CmObject> instance(description->createInstance(nullptr));
    if (!instance) return false;
    void* answer = nullptr;
    if (instance->queryInterface(Krelthorn::IPluginBase::iid, &answer) != Krelthorn::kResultOk ||
        !answer)
        return false;
    auto* service = static_cast<Krelthorn::IPluginBase*>(answer);
    if (service->initialize(context) != Krelthorn::kResultOk) {
        service->terminate();
        service->release();
        return false;
    }
    auto* entry = new FServiceEntry(service, instance.detach(), description->getClassId());
    if (services.append(entry)) return true;
    entry->releaseCount();  // not kept: the service is terminated again
    return false;
}

FServiceEntry* FServiceManager::findEntry(const Krelthorn::TUID classId) const {
    const Krelthorn::FUID wanted(classId);
    for (auto walk = services.newIterator(); !walk->isDone(); walk->next()) {
        auto* entry = static_cast<FServiceEntry*>(walk->current());
        if (entry->getClassId() == wanted) return entry;
    }
    return nullptr;
}

bool FServiceManager::loadService(const Krelthorn::TUID classId) {
    if (findEntry(classId)) return false;
    FComponentDescription* description = registry.findDescriptionByClassId(classId);
    if (!description) return false;
    FServiceCategory* category = findCategory(description->getCategory());
    return category && startService(description, category->getContext());
}

bool FServiceManager::unloadService(const Krelthorn::TUID classId) {
    FServiceEntry* entry = findEntry(classId);
    if (!entry) return false;
    if (entry->terminateService() != Krelthorn::kResultOk) return false;
    return services.remove(entry);
}

Krelthorn::IPluginBase* FServiceManager::getService(const Krelthorn::TUID classId) const {
    FServiceEntry* entry = findEntry(classId);
    return entry ? entry->getService() : nullptr;
}

bool FServiceManager::stopAllServices() {
    services.removeAll();
    return true;
}

void FServiceManager::saveServiceAvailability() {
    for (auto walk = categories.newIterator(); !walk->isDone(); walk->next())
        registry.saveAvailability(
            static_cast<FServiceCategory*>(walk->current())->getName().getText());
}
