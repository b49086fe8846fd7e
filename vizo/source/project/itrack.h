#pragma once
// Krelthorn::ITrack and Krelthorn::ITrack2: a track of the project as plug-ins and other
// components see it, next to its project-object face. Results: 0 done, 1 nothing to
// report, COM-style codes (kInvalidArgument, kInternalError) otherwise.
//
// Both interfaces are one face: ITrack2 adds one slot to ITrack, and a track answers
// either id with the same pointer. The id a track was once also asked under
// (0x8130805F...) is the project-object id, so it stays with the project-object face;
// ITrack is reached through the id below.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them, add only at the end of
// ITrack2.
//
// Threading: the UI thread, like the project model behind it.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IAutomation;
class IParameter;

class ITrack : public FUnknown {
public:
    // The parameter of that name, borrowed: the track's controller first, else the
    // controller of its device; null when neither knows the name.
    virtual IParameter* getParameter(const char* name) = 0;
    // 1 when the track's time runs in seconds (or another linear unit), 0 when musical.
    virtual int32 isTimeLinear() = 0;
    // Switches the track between linear and musical time. The context is the program's
    // edit context (kInvalidArgument without one); with a project edit the change is
    // added to it, else it is done at once outside the undo history.
    virtual tresult setTimeLinear(FUnknown* context, bool linear, FUnknown* projectEdit) = 0;
    // The track's automation, borrowed; null without any.
    virtual IAutomation* getAutomation() = 0;
    // The device the track plays through, borrowed; null without any.
    virtual FUnknown* getDevice() = 0;
    // 0 and the time extent of the track's content in seconds; 1 when there is none.
    virtual tresult getRange(double& start, double& end) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xF6A70299, 0x032B4AE7, 0x9954EFB9, 0x8C88FBC9);

protected:
    ~ITrack() = default;
};

class ITrack2 : public ITrack {
public:
    // Reserved; answers 0.
    virtual tresult reserved() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xF6A70299, 0x032B4AE7, 0x9954EFB9, 0x8C88FBC9);

protected:
    ~ITrack2() = default;
};

}  // namespace Krelthorn
