#pragma once
// Krelthorn::IOptionMenu: a choice value whose choices are the leaves of a menu, as
// components see it. The value is either the flat index of the chosen leaf or, in tag
// mode, the chosen item's tag.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: the user-interface thread only, like the value behind it.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/imenu.h"

namespace Krelthorn {

// Slot order after the three of FUnknown: setOptionTagMode, isOptionTagMode,
// getOptionMenu, updateOptionRange, rebuildOptionMenu.
class IOptionMenu : public FUnknown {
public:
    virtual tresult setOptionTagMode(bool tagMode) = 0;
    virtual bool isOptionTagMode() = 0;
    // The menu of the choices, no reference added; null without menu.
    virtual IMenu* getOptionMenu() = 0;
    // The range follows the menu: the smallest and largest leaf tag in tag mode, else
    // 0 to the number of leaves minus 1.
    virtual tresult updateOptionRange() = 0;
    // Fills the menu as before it is shown.
    virtual tresult rebuildOptionMenu() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x2E24154E, 0x59204C6F, 0x9F612E40, 0x36CD4D1F);

protected:
    ~IOptionMenu() = default;
};

}  // namespace Krelthorn
