#pragma once
// The root interface of every object that crosses the plug-in boundary. The slot
// order (queryInterface, addRef, release) and the absence of a virtual destructor
// are part of the binary interface with plug-in libraries: do not change them.

#include <cstring>

#include "ftypes.h"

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
