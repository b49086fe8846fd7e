#pragma once
// Krelthorn::IProjectContext: the edit context of an editor as components outside the
// model see it. It derives contexts for the content of an event, names the context it
// was derived from and the event it looks into, and converts between seconds and
// musical ticks through the project's tempo track (480 ticks to the quarter note).
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them, add only at the end.
//
// Threading: the UI thread, like the project model behind it.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IProjectObject2;

class IProjectContext : public FUnknown {
public:
    // A context for the content of the object (an event that owns a data node) with one
    // reference for the caller; null for anything else.
    virtual IProjectContext* createChildContext(FUnknown* object) = 0;
    // The context this one was derived from, borrowed; null when there is none.
    virtual IProjectContext* getSourceContext() = 0;
    // The event the context looks into, borrowed; null when there is none.
    virtual IProjectObject2* getEvent() = 0;
    virtual double secondsToPpq(double seconds) = 0;
    virtual double ppqToSeconds(double ticks) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x73809DC7, 0x6E6043DA, 0x9877F80F, 0x1675C995);

protected:
    ~IProjectContext() = default;
};

}  // namespace Krelthorn
