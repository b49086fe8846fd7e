#include "frame/source/base/fpluginwrapper.h"

CM_DEFINE_CLASS(FViewComponent, CmObject);

FPluginWrapper::FPluginWrapper(const char* category, CreateFunction function)
    : name(category), create(function) {}

FPluginWrapper::FPluginWrapper(const Krelthorn::FUID& interface, CreateFunction function)
    : interfaceId(interface), create(function) {}

bool FPluginWrapper::answersInterface(Krelthorn::FUnknown* object) const {
    if (!object || !interfaceId.isValid()) return false;
    void* answer = nullptr;
    if (object->queryInterface(interfaceId.toTUID(), &answer) != Krelthorn::kResultOk || !answer)
        return false;
    // Only the answer matters; the reference it carries goes back at once.
    static_cast<Krelthorn::FUnknown*>(answer)->release();
    return true;
}

FViewComponent::FViewComponent(const char* objectClassName, const char* kindName,
                               const char* titleText, CreateFunction function)
    : title(titleText), objectClass(objectClassName), kind(kindName), create(function) {}

bool FViewComponent::matchesExactly(const CmObject* object, const char* wantedKind) const {
    return object && kind.compareChars(wantedKind) == 0 && object->isTypeOf(objectClass.getText());
}

bool FViewComponent::matchesKindOf(const CmObject* object, const char* wantedKind) const {
    return object && kind.compareChars(wantedKind) == 0 && object->isA(objectClass.getText());
}
