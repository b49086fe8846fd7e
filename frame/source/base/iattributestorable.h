#pragma once
// Krelthorn::IAttributeStorable: a plug-in object that can name its class and save and
// restore its state in an attribute node, so that a host can store it and make it again
// later from the class identifier. Results: 0 on success.
//
// The slot order after the three operations of FUnknown (getClassId, storeState,
// restoreState) is binary interface with plug-in libraries: do not change it.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/iattributes.h"

namespace Krelthorn {

class IAttributeStorable : public FUnknown {
public:
    // Writes the 16 bytes of the object's class identifier.
    virtual tresult getClassId(TUID cid) = 0;
    virtual tresult storeState(IAttributes* attributes) = 0;
    virtual tresult restoreState(IAttributes* attributes) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xDC2E3248, 0xF6514E35, 0xA75FA4C2, 0xD8FEAC26);

protected:
    ~IAttributeStorable() = default;
};

}  // namespace Krelthorn
