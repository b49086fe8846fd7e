#pragma once
// Krelthorn::IProjectObject and Krelthorn::IProjectObject2: an object of the project
// tree (note, part, track, marker, the project itself) as components outside the model
// see it. Import and export filters and plug-ins read and change events through it.
//
// Results: 0 done, 1 nothing done, kInvalidArgument when a required context is missing
// or of the wrong kind, kNotImplemented for value kinds the object does not keep.
// Contexts and project edits are passed as the FUnknown of the program's own objects.
// Times are global project times in seconds; a time getter without a usable context
// answers -1.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them, add only at the end of
// IProjectObject2.
//
// Threading: the UI thread, like the project model behind it.

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IProjectIterator;

class IProjectObject : public FUnknown {
public:
    // Whether the object is of a kind ("track", "part", ...; letter case ignored).
    virtual bool isKind(const char* kind) = 0;
    // Pending changes of the object's node: 0x1 name, 0x2 users, 0x4 children,
    // 0x8 a changed time range, 0x10 content.
    virtual int32 getNodeChanges() = 0;
    // A copy with one reference for the caller (modes as the event's copy); null when
    // none is made.
    virtual IProjectObject* copy(int32 mode) = 0;

    // Extra attributes under outside names. An interface value's reference is taken
    // over by the object (its owned mark is cleared so that the caller's value does not
    // release it again).
    virtual tresult setAttribute(const char* name, TaggedValue& value, bool persistent) = 0;
    // Texts are handed out as copies the value owns; objects borrowed.
    virtual tresult getAttribute(const char* name, TaggedValue& value) = 0;
    virtual tresult hasAttribute(const char* name) = 0;
    virtual tresult removeAttribute(const char* name) = 0;

    // Null for an object without a name.
    virtual const char* getName() = 0;
    virtual tresult setName(FUnknown* context, const char* name, FUnknown* edit) = 0;
    virtual bool isSelected() = 0;
    virtual tresult setSelected(FUnknown* context, bool selected) = 0;
    virtual bool isMuted() = 0;
    virtual tresult setMuted(FUnknown* context, bool muted, FUnknown* edit) = 0;
    virtual int32 getPriority() = 0;
    virtual tresult setPriority(FUnknown* context, int32 priority, FUnknown* edit) = 0;
    virtual int32 getVertical() = 0;
    virtual tresult setVertical(FUnknown* context, int32 vertical, FUnknown* edit) = 0;
    virtual double getStart(FUnknown* context) = 0;
    virtual tresult setStart(FUnknown* context, double start, FUnknown* edit) = 0;
    virtual double getLength(FUnknown* context) = 0;
    virtual tresult setLength(FUnknown* context, double length, FUnknown* edit) = 0;
    virtual double getEnd(FUnknown* context) = 0;
    virtual tresult setEnd(FUnknown* context, double end, FUnknown* edit) = 0;
    virtual double getOffset(FUnknown* context) = 0;
    virtual tresult setOffset(FUnknown* context, double offset, FUnknown* edit) = 0;
    // A walk over the children with one reference for the caller; null without any.
    virtual IProjectIterator* newChildIterator() = 0;
    // The object that holds this one, borrowed; null at the top.
    virtual IProjectObject* getContainer() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x8130805F, 0x2EC74F5C, 0x884AF726, 0x58D766CE);

protected:
    ~IProjectObject() = default;
};

class IProjectObject2 : public IProjectObject {
public:
    // 0 and the colour as 0xRRGGBB, 1 when the object has no colour of its own.
    virtual tresult getColor(int32& rgb) = 0;
    virtual tresult setColor(FUnknown* context, int32 rgb, FUnknown* edit) = 0;
    // Kinds: 0 locked, 1 position locked, 2 size locked, 3 the project is temporary,
    // 4 resizable, 5 deletable, 6 mutable, 7 copyable, 8 temporary; others false.
    virtual bool getProperty(int32 kind) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x46F5510A, 0xB0394018, 0x91CDE6E7, 0x89A1E8EE);

protected:
    ~IProjectObject2() = default;
};

}  // namespace Krelthorn
