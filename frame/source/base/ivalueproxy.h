#pragma once
// Krelthorn::IValueProxy: a value that shows and edits another value (its source), as
// components see it. The host's value proxies implement it beside IValue2.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: as the object behind it says; values belong to the UI thread.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ivalue.h"

namespace Krelthorn {

class IValueProxy : public FUnknown {
public:
    // Makes the value the source; null detaches. Only the host's own values can be
    // sources: any other object detaches the proxy and answers kInvalidArgument.
    virtual tresult setSourceInterface(IValue* value) = 0;
    // The source's value interface, or null; no reference added.
    virtual IValue2* getSourceInterface() = 0;
    // The end of the chain of proxies, or null; no reference added.
    virtual IValue2* getRootSourceInterface() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xE09F2028, 0x15234077, 0xA8B1351A, 0x0EF3AB90);

protected:
    ~IValueProxy() = default;
};

}  // namespace Krelthorn
