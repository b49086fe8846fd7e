#pragma once
// FInProcessCopyHandles: the objects an in-process copy refers to by handle. While an
// object is duplicated inside the running program (written and read back through
// archives marked with FInProcessCopyScope), a writer may store a handle in place of an
// object it only refers to, and the reader turns the handle back into that object. The
// table holds a reference to every object it hands out until the scope closes, so a
// handle never names a freed object, and a reader refuses a handle this scope did not
// hand out (bytes of another copy, or forged ones).
//
// Open one on the stack around both the write and the read of one copy. Scopes nest; the
// innermost one of the thread is in use.
//
// Threading: per thread; a copy on another thread never sees this thread's handles.

#include <cstdint>
#include <map>

class CmObject;

class FInProcessCopyHandles {
public:
    FInProcessCopyHandles();
    FInProcessCopyHandles(const FInProcessCopyHandles&) = delete;
    FInProcessCopyHandles& operator=(const FInProcessCopyHandles&) = delete;
    // Releases the references it holds.
    ~FInProcessCopyHandles();

    // Whether a scope is open on this thread.
    static bool isOpen() noexcept;
    // The handle of the object (a reference is kept for the scope); 0 for none or when no
    // scope is open.
    static std::uint64_t handleFor(CmObject* object);
    // The object of a handle (borrowed). `known` is true for 0 (no object) and for a
    // handle of the open scope; an unknown handle, or any handle without a scope, gives
    // null with `known` false.
    static CmObject* objectFor(std::uint64_t handle, bool& known);

private:
    std::map<std::uint64_t, CmObject*> byHandle;  // one reference each
    std::map<CmObject*, std::uint64_t> byObject;
    std::uint64_t next = 1;
    FInProcessCopyHandles* outer;
};
