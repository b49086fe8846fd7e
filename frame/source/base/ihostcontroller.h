#pragma once
// Krelthorn::IHostController: what a component sees of a host controller. It asks the
// controller for the host's value of a name, converted into the form handed to
// components.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: UI thread only, where controllers and their values live.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ivalue.h"

namespace Krelthorn {

class IHostController : public FUnknown {
public:
    // The value of that name with one reference for the caller, who releases it; null
    // when the controller has no such value.
    virtual IValue* getHostValue(const char* name) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x3D497BEB, 0xE27E4F5E, 0x92F692F9, 0x3D6B6ADA);

protected:
    ~IHostController() = default;
};

}  // namespace Krelthorn
