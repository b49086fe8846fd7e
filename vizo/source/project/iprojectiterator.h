#pragma once
// Krelthorn::IProjectIterator: a walk over the children of a project node as components
// see it. Each step hands out the project-object interface of an event, borrowed: it is
// valid while the iterator lives and the event stays in the node; a component that keeps
// it takes a reference of its own.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: as the accessor behind it says; it holds the project's lock of its mode.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IProjectObject;

class IProjectIterator : public FUnknown {
public:
    // The current object; the walk then moves to the next one. Null when done.
    virtual IProjectObject* nextObject() = 0;
    virtual bool isDone() = 0;
    virtual void first() = 0;
    virtual void last() = 0;
    virtual int32 count() = 0;
    // Null out of range.
    virtual IProjectObject* objectAt(int32 index) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x2C3A2954, 0xFC2D443F, 0x8E8F4EBC, 0x23124F68);

protected:
    ~IProjectIterator() = default;
};

}  // namespace Krelthorn
