#pragma once
// FModuleResource: names one resource built into a loaded module, by number or by name,
// and reports its size, opens it as a read-only memory stream or loads it as a cursor.
// Callers make it on the stack for one look-up.
//
// The module is the native handle of a loaded library (see platform/kernel/
// moduleresources.h); null means the program itself. The name is not copied: it must
// outlive the descriptor.
//
// Threading: one thread at a time per descriptor; look-ups themselves may run anywhere.

#include "frame/source/base/ftypes.h"

class FMemoryStream;

class FModuleResource {
public:
    enum Kind : Krelthorn::int32 {
        kCursor = 1,
        kRawData = 2,
    };

    // A numbered resource (no name).
    FModuleResource(Krelthorn::int32 kind, Krelthorn::int32 number, void* module = nullptr) noexcept
        : kind(kind), number(number), module(module) {}
    // A named resource (number -1).
    FModuleResource(Krelthorn::int32 kind, const char* name, void* module = nullptr) noexcept
        : kind(kind), name(name), module(module) {}
    virtual ~FModuleResource() = default;

    // The known size when above 0; otherwise, for raw data only, looks the resource up
    // and records its size. 0 when the module or the resource is missing, and for a
    // cursor whose size is not known (a cursor is never looked up here).
    Krelthorn::int32 getSize();

    // A new stream (one reference, the caller releases it) over the raw-data resource of
    // this name, else number, whatever the descriptor's kind; records the size. The stream
    // does not own the bytes, which stay valid while the module is loaded, and refuses to
    // write them. Null when the module or the resource is missing.
    FMemoryStream* openStream();

    // Cursors need the user-interface layer, which is not part of this build yet: no
    // cursor is loaded and the answer is always null.
    void* loadCursor();

    Krelthorn::int32 getKind() const noexcept { return kind; }
    Krelthorn::int32 getNumber() const noexcept { return number; }
    const char* getName() const noexcept { return name; }
    void* getModule() const noexcept { return module; }

private:
    Krelthorn::int32 kind;
    Krelthorn::int32 number = -1;
    const char* name = nullptr;
    void* module;
    Krelthorn::int32 size = 0;
};
