#pragma once
// Krelthorn::IAttributeSet: a flat set of named values (integers, floats, texts, byte
// blocks and objects) as components outside the framework see it. Names are
// zero-terminated 8-bit texts compared byte by byte.
//
// Results: kResultOk (0) for success or "yes", kResultFalse (1) for failure or "no",
// kInvalidArgument (0x80070057) for a null name or out-pointer where one is required.
//
// The slot order after the three operations of FUnknown (setInt, getIntChecked, getInt,
// setFloat, getFloatChecked, getFloat, setString, getString, contains, removeEntry,
// isEmpty, copyTo, setBinary, getBinaryData, getBinary, setObject, getObject) and the
// argument types are binary interface with plug-in libraries: do not change them.
//
// Threading: a set is used by one thread at a time.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IAttributeSet : public FUnknown {
public:
    // Setters create the entry when absent and replace its value otherwise.
    virtual tresult setInt(const char* name, int64 value) = 0;
    // kResultFalse when absent; otherwise kResultOk with the value as getInt gives it.
    virtual tresult getIntChecked(const char* name, int64* value) = 0;
    // The integer, or a text entry parsed as a decimal integer; 0 otherwise or when absent.
    virtual int64 getInt(const char* name) = 0;
    virtual tresult setFloat(const char* name, double value) = 0;
    // kResultFalse when absent; otherwise kResultOk with the value as getFloat gives it.
    virtual tresult getFloatChecked(const char* name, double* value) = 0;
    // The float, or a text entry scanned as a float; 0.0 otherwise or when absent.
    virtual double getFloat(const char* name) = 0;
    // The text is copied (null counts as the empty text).
    virtual tresult setString(const char* name, const char* text) = 0;
    // Borrowed from the set, valid until the entry changes; null when absent or not text.
    virtual const char* getString(const char* name) = 0;
    virtual tresult contains(const char* name) = 0;
    // kResultFalse when absent.
    virtual tresult removeEntry(const char* name) = 0;
    virtual tresult isEmpty() = 0;
    // Writes every integer, float and text entry into `other` under the same name;
    // byte blocks and objects are not copied.
    virtual tresult copyTo(IAttributeSet* other) = 0;
    // A copy of `size` bytes; kResultFalse for a null name or data or size 0.
    virtual tresult setBinary(const char* name, const void* data, uint32 size) = 0;
    // The bytes of a byte-block entry holding at least `minimumSize` bytes; null otherwise.
    // Borrowed from the set.
    virtual const void* getBinaryData(const char* name, uint32 minimumSize) = 0;
    // The bytes (borrowed) and their count of a byte-block entry; kResultFalse otherwise
    // or for a null argument.
    virtual tresult getBinary(const char* name, const void** data, uint32* size) = 0;
    // A framework object is kept borrowed (no reference: it must outlive the entry);
    // any other interface is kept with a reference of the set's own.
    virtual tresult setObject(const char* name, FUnknown* object) = 0;
    // The framework object of the entry (through its root interface), no reference
    // added; null when absent or when the entry holds no framework object.
    virtual FUnknown* getObject(const char* name) = 0;

    static const TUID iid;

protected:
    ~IAttributeSet() = default;
};

// The second identifier under which the host registers its attribute set; the set
// answers it, like IAttributeSet::iid, with its IAttributeSet table.
extern const TUID kAttributeSetClassId;

}  // namespace Krelthorn
