#pragma once
// Krelthorn::IPlugController and Krelthorn::IPlugController4: what a component (a
// plug-in's edit controller, or any code that knows only interfaces) offers to the
// values it listens to. IPlugController hears about every edit of such a value;
// IPlugController4, when offered as well, hears the start and end of edit gestures.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: called on the UI thread, where the values live.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ivalue.h"

namespace Krelthorn {

class IPlugController : public FUnknown {
public:
    // The component's own value of that name in *value (with a reference for the
    // caller): kResultOk when found, kResultFalse otherwise.
    virtual tresult getValue(const char* name, IValue2** value) = 0;
    // A value this component listens to was edited; `tag` is the value's tag.
    virtual tresult valueChanged(IValue2* value, int32 tag) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x3D951CE4, 0x11F84ECE, 0xAE3262A6, 0x132EBD69);

protected:
    ~IPlugController() = default;
};

class IPlugController4 : public FUnknown {
public:
    virtual tresult beginEdit(IValue2* value) = 0;
    virtual tresult endEdit(IValue2* value) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xDEA3E0F7, 0xDCC44CF2, 0x92D6E1FD, 0xDFCF400C);

protected:
    ~IPlugController4() = default;
};

}  // namespace Krelthorn
