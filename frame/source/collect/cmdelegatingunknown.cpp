#include "frame/source/collect/cmdelegatingunknown.h"

#include <cstdlib>

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmodule.h"
#include "frame/source/base/fplugincomponent.h"
#include "frame/source/base/fuid.h"
#include "frame/source/base/iattributestorable.h"
#include "frame/source/collect/cmuid.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::IAttributeStorable;
using Krelthorn::kResultOk;

CM_DEFINE_CLASS(CmDelegatingUnknown, CmObject);

namespace {

constexpr char kDelegatingDataName[] = "ObjData";

// The instance's storable face with a reference for the caller, or null.
IAttributeStorable* delegatingStorableOf(Krelthorn::FUnknown* instance) {
    if (!instance) return nullptr;
    void* found = nullptr;
    if (instance->queryInterface(IAttributeStorable::iid, &found) != kResultOk) return nullptr;
    return static_cast<IAttributeStorable*>(found);
}

// Releases the queried interface when the holder goes.
class DelegatingStorableRef {
public:
    explicit DelegatingStorableRef(IAttributeStorable* held) noexcept : held(held) {}
    DelegatingStorableRef(const DelegatingStorableRef&) = delete;
    DelegatingStorableRef& operator=(const DelegatingStorableRef&) = delete;
    ~DelegatingStorableRef() {
        if (held) held->release();
    }
    IAttributeStorable* operator->() const noexcept { return held; }
    explicit operator bool() const noexcept { return held != nullptr; }

private:
    IAttributeStorable* held;
};

}  // namespace

CmDelegatingUnknown::CmDelegatingUnknown(Krelthorn::FUnknown* instance, FModuleBase* module)
    : instance(instance), module(module) {
    if (module) {
        module->addRefCount();
        module->addUse();
    }
}

CmDelegatingUnknown::CmDelegatingUnknown(const CmDelegatingUnknown& other)
    : CmObject(other), instance(other.instance), module(other.module) {
    if (instance) instance->addRef();
    if (module) {
        module->addRefCount();
        module->addUse();
    }
}

CmDelegatingUnknown::~CmDelegatingUnknown() { dropInstance(); }

void CmDelegatingUnknown::dropInstance() {
    Krelthorn::FUnknown* oldInstance = instance;
    FModuleBase* oldModule = module;
    instance = nullptr;
    module = nullptr;
    // The instance goes before its library may be unloaded.
    if (oldInstance) oldInstance->release();
    if (oldModule) {
        oldModule->releaseUse();
        oldModule->releaseCount();
    }
}

Krelthorn::tresult CmDelegatingUnknown::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!instance) {
        if (obj) *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    return instance->queryInterface(iid, obj);
}

bool CmDelegatingUnknown::isEqual(const CmObject* other) const {
    if (other && other->isA("CmDelegatingUnknown") &&
        static_cast<const CmDelegatingUnknown*>(other)->module == module)
        return true;
    return CmObject::isEqual(other);
}

bool CmDelegatingUnknown::recreateInstance(const Krelthorn::TUID cid) {
    dropInstance();
    FComponentRegistry& registry = FComponentRegistry::getInstance();
    Krelthorn::FUnknown* made = registry.createPluginInstanceByClassId(cid, false);
    if (!made) return false;
    // The registry recorded the bare instance with a use of its module. The wrapper takes
    // both over, so that its copies and its destructor give them back like any other
    // wrapper's; left in the registry's list, the use would never be returned and the
    // list would keep the instance's address after the wrapper released it.
    FComponentDescription* description = registry.findDescriptionByClassId(cid);
    if (description && description->isA("FPluginComponent")) {
        auto* component = static_cast<FPluginComponent*>(description);
        if (component->removeInstance(made) && component->getModule()) {
            module = component->getModule();
            module->addRefCount();
        }
    }
    instance = made;
    return true;
}

bool CmDelegatingUnknown::storeAttributes(FAttributes& attributes) {
    DelegatingStorableRef storable(delegatingStorableOf(instance));
    if (!storable) return false;
    Krelthorn::TUID cid = {};
    if (storable->getClassId(cid) != kResultOk) return false;
    CmUID uid(cid);
    if (!uid.storeAttributes(attributes)) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (storable->storeState(node->getInterface()) != kResultOk) return false;
    return attributes.setObject(kDelegatingDataName, node.detach(), true);
}

bool CmDelegatingUnknown::restoreAttributes(FAttributes& attributes) {
    const char* text = attributes.getStringChars(CmUID::kAttributeName);
    Krelthorn::FUID cid;
    if (!text || !cid.fromString(text)) return false;
    if (!recreateInstance(cid.toTUID())) return false;
    DelegatingStorableRef storable(delegatingStorableOf(instance));
    if (!storable) return false;
    FAttributes* data = attributes.getSubAttributes(kDelegatingDataName);
    if (!data) return false;
    return storable->restoreState(data->getInterface()) == kResultOk;
}

bool CmDelegatingUnknown::writeBinary(FBinaryArchive& archive) {
    DelegatingStorableRef storable(delegatingStorableOf(instance));
    if (!storable) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (storable->storeState(node->getInterface()) != kResultOk) return false;
    Krelthorn::TUID cid = {};
    if (storable->getClassId(cid) != kResultOk) return false;
    CmUID uid(cid);
    if (!uid.writeBinary(archive)) return false;
    return node->writeObject(archive);
}

bool CmDelegatingUnknown::readBinary(FBinaryArchive& archive) {
    CmUID uid;
    if (!uid.readBinary(archive)) return false;
    if (!recreateInstance(uid.getUID().toTUID())) return false;
    DelegatingStorableRef storable(delegatingStorableOf(instance));
    if (!storable) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (!node->readObject(archive)) return false;
    return storable->restoreState(node->getInterface()) == kResultOk;
}
