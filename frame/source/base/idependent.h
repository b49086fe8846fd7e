#pragma once
// The dependents interfaces shared with plug-ins. Slot order and the absence of virtual
// destructors are part of the binary interface with plug-in libraries: do not change
// them.
//
// IDependent: something that wants to hear about changes of another object.
// IDependencyRegistry: the host's registry of such dependents, also creatable under its
// interface id as a class id.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IDependent : public FUnknown {
public:
    // Slot 3. `changedUnknown` is the changed object's identity; it is only borrowed.
    virtual void update(FUnknown* changedUnknown, int32 message) = 0;

    // FUID(0x10812F28, 0x1F264176, 0xB8A501D3, 0xFE8D37A8)
    static const TUID iid;

protected:
    ~IDependent() = default;
};

class IDependencyRegistry : public FUnknown {
public:
    // Slots 3 to 6. Results: kResultOk, or kResultFalse for a null object identity (and
    // a null dependent where one is taken).
    virtual tresult addDependent(FUnknown* object, IDependent* dependent) = 0;
    virtual tresult removeDependent(FUnknown* object, IDependent* dependent) = 0;
    virtual tresult signalChange(FUnknown* object, int32 message) = 0;
    virtual tresult deferChange(FUnknown* object, int32 message) = 0;

    // FUID(0x202A15E7, 0x720D4D97, 0x81BA91F9, 0x9AFCCA4C); also the class id under which
    // the host creates the registry.
    static const TUID iid;

protected:
    ~IDependencyRegistry() = default;
};

}  // namespace Krelthorn
