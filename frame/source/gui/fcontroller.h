#pragma once
// FController: the standard base of dialog, editor, property-panel and preview
// controllers. It is a controller (IController), a counted object (CmObject, count 1 at
// creation) and, for components, a host controller (Krelthorn::IHostController).
//
// One count serves all three faces: retain/release of the controller, addRef/release
// of the object and of the host-controller interface. Messages reach the class's one
// handler (handleMessage) whether they come as a controller request or as an object
// message, so a subclass answers them in one place. getValue is left to subclasses.
//
// Threading: UI thread only, apart from the count (see CmObject).

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ihostcontroller.h"
#include "frame/source/gui/icontroller.h"

class FController : public IController, public CmObject, public Krelthorn::IHostController {
    CM_DECLARE_ABSTRACT_CLASS(FController, CmObject)
public:
    FController() noexcept = default;
    FController(const FController& other) noexcept : IController(other), CmObject(other) {}
    FController& operator=(const FController&) = delete;
    ~FController() override = default;

    // --- Krelthorn::FUnknown (object and host-controller interface alike) ---
    // IHostController::iid answers the host-controller interface with a reference
    // added; every other identifier as for any CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    // Also the controller's release: the object is destroyed at 0.
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- IController ---
    void retain() override { addRefCount(); }
    CmObject* getObject() override { return this; }
    // The object's message handler; subclasses override this one function.
    std::int32_t handleMessage(FMessage* message) override {
        return CmObject::handleMessage(message);
    }
    UValue* getValue(const char* name) override = 0;

    // --- Krelthorn::IHostController ---
    // getValue's answer converted for the component: the wrapper of the first value
    // converter registered along the value's class chain, else the value's own
    // interface; one reference for the caller. Null when there is no such value.
    Krelthorn::IValue* getHostValue(const char* name) noexcept override;

    Krelthorn::IHostController* getHostInterface() noexcept { return this; }
};
