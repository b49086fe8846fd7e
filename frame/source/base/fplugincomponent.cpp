#include "frame/source/base/fplugincomponent.h"

#include <cstring>
#include <memory>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmodule.h"
#include "frame/source/base/fpluginwrapper.h"
#include "frame/source/collect/cmdelegatingunknown.h"
#include "frame/source/storage/fnpath.h"

namespace {

// The texts of a record from a library are not trusted to be terminated.
void pluginComponentCopyField(Krelthorn::String& target, const char* field, std::size_t size) {
    const void* end = std::memchr(field, 0, size);
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size;
    target.assignChars(field, static_cast<Krelthorn::int32>(length));
}

}  // namespace

FPluginComponent::FPluginComponent(FModule* owner, const Krelthorn::PClassInfo2& info,
                                   const char* pathText)
    : module(owner) {
    pluginComponentCopyField(className, info.name, sizeof info.name);
    pluginComponentCopyField(category, info.category, sizeof info.category);
    classId.fromTUID(info.cid);
    classFlags = info.classFlags;
    pluginComponentCopyField(subCategories, info.subCategories, sizeof info.subCategories);
    pluginComponentCopyField(version, info.version, sizeof info.version);
    pluginComponentCopyField(sdkVersion, info.sdkVersion, sizeof info.sdkVersion);
    flags = info.cardinality == 1 ? 1 : kManyInstances;
    pluginComponentCopyField(classVendor, info.vendor, sizeof info.vendor);
    if (pathText && *pathText) pathOverride = new FNPath(pathText, kPathFile);
}

FPluginComponent::FPluginComponent(const FPluginComponent& other)
    : FComponentDescription(other),
      module(other.module),
      pathOverride(other.pathOverride),
      classVendor(other.classVendor) {
    if (pathOverride) pathOverride->addRefCount();
}

FPluginComponent::~FPluginComponent() {
    if (pathOverride) pathOverride->releaseCount();
}

const char* FPluginComponent::getVendor() const {
    if (classVendor.length() > 0) return classVendor.getText();
    if (!module) return "";
    const Krelthorn::PFactoryInfo& info = module->getFactoryInfo();
    pluginComponentCopyField(vendorText, info.vendor, sizeof info.vendor);
    return vendorText.length() > 0 ? vendorText.getText() : "";
}

const char* FPluginComponent::getWebsite() const {
    if (classVendor.length() > 0 || !module) return "";
    const Krelthorn::PFactoryInfo& info = module->getFactoryInfo();
    pluginComponentCopyField(websiteText, info.url, sizeof info.url);
    return websiteText.length() > 0 ? websiteText.getText() : "";
}

const char* FPluginComponent::getContact() const {
    if (classVendor.length() > 0 || !module) return "";
    const Krelthorn::PFactoryInfo& info = module->getFactoryInfo();
    pluginComponentCopyField(contactText, info.email, sizeof info.email);
    return contactText.length() > 0 ? contactText.getText() : "";
}

const char* FPluginComponent::getFileName() const {
    const FPath* path = getPath();
    const char* name = path ? path->getName().getText() : nullptr;
    return name ? name : "";
}

const FPath* FPluginComponent::getPath() const {
    if (pathOverride) return pathOverride;
    return module ? module->getPath() : nullptr;
}

Krelthorn::FUnknown* FPluginComponent::createFromFactory() {
    if (!module) return nullptr;
    Krelthorn::IPluginFactory* factory = module->getFactory(true);
    if (!factory) return nullptr;
    void* made = nullptr;
    const Krelthorn::tresult result =
        factory->createInstance(classId.toTUID(), Krelthorn::FUnknown::iid, &made);
    if (result != Krelthorn::kResultOk || !made) {
        // A factory that fails yet hands something out still gave us its reference.
        if (made) static_cast<Krelthorn::FUnknown*>(made)->release();
        return nullptr;
    }
    return static_cast<Krelthorn::FUnknown*>(made);
}

Krelthorn::FUnknown* FPluginComponent::createPluginInstance(bool wrapped) {
    Krelthorn::FUnknown* instance = createFromFactory();
    if (!instance) return nullptr;
    if (wrapped) return new CmDelegatingUnknown(instance, module);
    if (!instances.add(instance)) {
        instance->release();
        return nullptr;
    }
    module->addUse();
    return instance;
}

CmObject* FPluginComponent::createInstance(CmObject* /*context*/) {
    Krelthorn::FUnknown* instance = createFromFactory();
    if (!instance) return nullptr;
    CmRef<CmDelegatingUnknown> wrapped(new CmDelegatingUnknown(instance, module));

    bool anyApplied = false;
    const CmLinkedList& wrappers = FComponentRegistry::getPluginWrappers();
    for (auto walk = wrappers.newIterator(); !walk->isDone(); walk->next()) {
        auto* wrapper = static_cast<FPluginWrapper*>(walk->current());
        if (!wrapper || !wrapper->create) continue;
        // An interface wrapper has an empty name: it must not apply to every component
        // whose category happens to be empty as well.
        const bool byName = wrapper->name.length() > 0 && wrapper->name.compare(category) == 0;
        if (!byName && !wrapper->answersInterface(wrapped.get())) continue;
        anyApplied = true;
        // The wrapper adds whatever reference it keeps; ours goes with `wrapped`.
        if (CmObject* host = wrapper->create(wrapped.get(), this)) {
            available = true;
            return host;
        }
    }
    if (anyApplied) return nullptr;
    available = true;
    return wrapped.detach();
}

bool FPluginComponent::removeInstance(Krelthorn::FUnknown* identity) {
    return identity && instances.remove(identity);
}

bool FPluginComponent::containsInstance(Krelthorn::FUnknown* identity) const {
    return identity && instances.indexOf(identity) >= 0;
}
