#pragma once
// The two ways a MIDI effect plug-in hands out its settings: IPlugChunk, its whole state
// as one opaque block of bytes, and IPlugParameterList, a list of named parameters
// (Krelthorn::IParameter objects, some also offering Krelthorn::IValue).
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: called on the thread that stores and restores the host object.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ivalue.h"

class IPlugChunk : public Krelthorn::FUnknown {
public:
    // The plug-in's class identifier into 16 bytes.
    virtual Krelthorn::tresult getClassId(Krelthorn::TUID classId) = 0;
    // 0 when the plug-in took the state.
    virtual Krelthorn::tresult setChunk(const void* data, Krelthorn::int32 size) = 0;
    // With a null buffer only the size; otherwise up to *size bytes into the buffer. 0 for
    // success.
    virtual Krelthorn::tresult getChunk(void* buffer, Krelthorn::int32* size) = 0;

    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0xD105EECD, 0x26684A1A, 0xAE419754, 0x3F283A07);

protected:
    ~IPlugChunk() = default;
};

class IPlugParameterList : public Krelthorn::FUnknown {
public:
    // Two operations the state transfer does not use; they belong to the plug-ins'
    // hosting.
    virtual Krelthorn::tresult reserved1() = 0;
    virtual Krelthorn::tresult reserved2() = 0;
    virtual Krelthorn::int32 getParameterCount() = 0;
    // The zero-terminated name into a buffer of kNameSize bytes; 0 when it holds the name.
    virtual Krelthorn::tresult getParameterName(Krelthorn::int32 index, char* name) = 0;
    // The parameter with a reference for the caller, or null.
    virtual Krelthorn::tresult getParameter(Krelthorn::int32 index,
                                            Krelthorn::IParameter** parameter) = 0;

    static constexpr Krelthorn::int32 kNameSize = 128;
    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0x98BF7D48, 0xCCE94D51, 0xBC0C72BA, 0xC2D5A511);

protected:
    ~IPlugParameterList() = default;
};
