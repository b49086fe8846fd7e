#pragma once
// The root interface of every object that crosses the plug-in boundary. The slot
// order (queryInterface, addRef, release) and the absence of a virtual destructor
// are part of the binary interface with plug-in libraries: do not change them.

#include <cstring>

#include "ftypes.h"

// Brace initialiser of a TUID from the four 32-bit words of an identifier's text form,
// in the stored byte order: the first word and the two halves of the second little-endian
// (the GUID layout), the last two words big-endian.
#define KRELTHORN_UID(l1, l2, l3, l4)                                                       \
    {                                                                                       \
        static_cast<char>((l1)&0xFF), static_cast<char>(((l1) >> 8) & 0xFF),                \
            static_cast<char>(((l1) >> 16) & 0xFF), static_cast<char>(((l1) >> 24) & 0xFF), \
            static_cast<char>(((l2) >> 16) & 0xFF), static_cast<char>(((l2) >> 24) & 0xFF), \
            static_cast<char>((l2)&0xFF), static_cast<char>(((l2) >> 8) & 0xFF),            \
            static_cast<char>(((l3) >> 24) & 0xFF), static_cast<char>(((l3) >> 16) & 0xFF), \
            static_cast<char>(((l3) >> 8) & 0xFF), static_cast<char>((l3)&0xFF),            \
            static_cast<char>(((l4) >> 24) & 0xFF), static_cast<char>(((l4) >> 16) & 0xFF), \
            static_cast<char>(((l4) >> 8) & 0xFF), static_cast<char>((l4)&0xFF)             \
    }

namespace Krelthorn {

class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

    static const TUID iid;

protected:
    ~FUnknown() = default;
};

// The all-zero identifier: asking an object for it yields the framework object behind
// an interface pointer, without adding a reference.
extern const TUID kNullUID;

// Compares two identifiers as their two 8-byte halves.
inline bool uidEquals(const TUID a, const TUID b) noexcept { return std::memcmp(a, b, 16) == 0; }

}  // namespace Krelthorn
