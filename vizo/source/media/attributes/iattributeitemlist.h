#pragma once
// KrMedia::IAttributeItemList: an ordered list of attribute sets, held as the object value
// of keys such as "AudioChannelList", "AudioHitpointList" and "AudioREXSliceList" (one
// item per channel, hitpoint or slice).
//
// The slot order after the three operations of FUnknown (getItemCount, getItemAt,
// appendItem) and the argument types are binary interface with plug-in libraries: do
// not change them.
//
// Threading: none; whoever shares a list between threads guards it.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "vizo/source/media/attributes/iattributes.h"

namespace KrMedia {

class IAttributeItemList : public Krelthorn::FUnknown {
public:
    virtual Krelthorn::int32 getItemCount() = 0;
    // The item, borrowed (no reference added); null for an index outside 0..count-1.
    virtual IAttributes* getItemAt(Krelthorn::int32 index) = 0;
    // Appends the item with a reference of the list's own, so the caller may go on
    // filling it. kInvalidArgument for null; kInternalError when memory runs out.
    virtual Krelthorn::tresult appendItem(IAttributes* item) = 0;

    // Also the identifier under which the host class list makes new empty lists.
    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0x43B90FE1, 0x5FB74712, 0xA842121E, 0xF2FB4CC0);

protected:
    ~IAttributeItemList() = default;
};

}  // namespace KrMedia
