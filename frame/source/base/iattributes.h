#pragma once
// Krelthorn::IAttributes: an attribute-tree node as components outside the framework see
// it, with values passed as TaggedValue (1 integer, 2 float, 4 text, 8 interface; 0x10:
// the value owns its text or reference). Results: kResultOk (0) on success, kResultFalse
// (1) otherwise.
//
// The slot order after the three operations of FUnknown (set, queue, setBinary, get,
// unqueue, getQueueCount, resetQueue, resetAllQueues, getBinary, getBinarySize) and the
// argument types are binary interface with plug-in libraries: do not change them.
//
// Threading: a node is used by one thread at a time.

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IAttributes : public FUnknown {
public:
    // Integer, float, text (copied) or object. An object given with the 0x10 flag is
    // taken over: the flag is cleared in `value`, so the caller no longer releases it.
    virtual tresult set(const char* name, TaggedValue& value) = 0;
    // Appends to the list of that name (created on first use), with the same rules for
    // the 0x10 flag as set.
    virtual tresult queue(const char* name, TaggedValue& value) = 0;
    // With `copy` the bytes are copied; without it the node points to the caller's
    // bytes, which must outlive it.
    virtual tresult setBinary(const char* name, const void* data, int32 size, bool copy) = 0;
    // The value of that name; a text or object is borrowed from the node. `value` is
    // cleared first, and only when the name holds a value of a known kind.
    virtual tresult get(const char* name, TaggedValue& value) = 0;
    // The next entry of the list of that name; 1 at its end (the list then starts over)
    // or when there is no list.
    virtual tresult unqueue(const char* name, TaggedValue& value) = 0;
    // Entries of the list of that name; 0 when there is none.
    virtual int32 getQueueCount(const char* name) = 0;
    // The list of that name reads from its first entry again.
    virtual tresult resetQueue(const char* name) = 0;
    // Every list of the whole tree reads from its first entry again.
    virtual tresult resetAllQueues() = 0;
    // Copies the first `size` bytes of the block of that name; 1 when it holds fewer.
    virtual tresult getBinary(const char* name, void* data, int32 size) = 0;
    // Bytes of the block of that name; 0 when there is none.
    virtual int32 getBinarySize(const char* name) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x60F9C034, 0xE5A7427D, 0x8FD993A2, 0x882B8DA0);

protected:
    ~IAttributes() = default;
};

}  // namespace Krelthorn
