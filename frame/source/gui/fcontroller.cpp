#include "frame/source/gui/fcontroller.h"

#include "frame/source/gui/uvalue.h"

CM_DEFINE_ABSTRACT_CLASS(FController, CmObject);

Krelthorn::tresult FController::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IHostController::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IHostController*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

Krelthorn::IValue* FController::getHostValue(const char* name) noexcept {
    // A component calls this: nothing may escape into its code.
    try {
        return UValue::getValueInterface(getValue(name));
    } catch (...) {
        return nullptr;
    }
}
