#pragma once
// Krelthorn::IProjectInformation and the listener interfaces Krelthorn::IProjectNotification
// and Krelthorn::IProjectNotification2: how components that only know interfaces see the
// open projects and hear when one is added, removed, activated or deactivated, or is
// about to be closed.
//
// A project is handed over as the root's Krelthorn::IProjectObject part (the project
// itself is an object of the tree); a listener may ask it for further interfaces.
// Listener answers: 0 (or kNotImplemented) for nothing done; canCloseProject answers
// kRefuseClose to keep the project open.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them, add only at the end of
// the newest interface.
//
// Threading: the UI thread only.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "vizo/source/project/iprojectobject.h"

namespace Krelthorn {

class IProjectNotification : public FUnknown {
public:
    static constexpr tresult kRefuseClose = 1;

    virtual tresult projectActivated(IProjectObject* project) = 0;
    virtual tresult projectDeactivated(IProjectObject* project) = 0;
    // Told before the project is listed by IProjectInformation.
    virtual tresult projectAdded(IProjectObject* project) = 0;
    virtual tresult projectRemoved(IProjectObject* project) = 0;
    virtual tresult canCloseProject(IProjectObject* project) = 0;

protected:
    ~IProjectNotification() = default;
};

// Offered through queryInterface by listeners that want to hear of an activation before
// the project itself activates.
class IProjectNotification2 : public IProjectNotification {
public:
    virtual tresult projectWillActivate(IProjectObject* project) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x6D44B63C, 0x743E46DB, 0x86595E1E, 0xC99A6A83);

protected:
    ~IProjectNotification2() = default;
};

class IProjectInformation : public FUnknown {
public:
    virtual int32 getProjectCount() = 0;
    // Null outside 0..count-1. Not counted for the caller.
    virtual IProjectObject* getProject(int32 index) = 0;
    // Null when no project is active. Not counted for the caller.
    virtual IProjectObject* getActiveProject() = 0;
    // Listeners are not counted; a listener removes itself before it goes away.
    virtual tresult addProjectNotification(IProjectNotification* listener) = 0;
    virtual tresult removeProjectNotification(IProjectNotification* listener) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x93D09A97, 0x93054304, 0xBD680673, 0x4BABA5C2);

protected:
    ~IProjectInformation() = default;
};

}  // namespace Krelthorn
