#pragma once
// Krelthorn::IMedium: the face of one project medium (a pool item such as an audio clip)
// for code that needs the pool's view of it without knowing its class: its file, its
// name, a free list of named values kept with it, its record and creation marks, its
// pool and the time position it originated at.
//
// Slot order after the three operations of FUnknown is fixed: do not change it.
//
// Threading: UI thread, like the media behind it.

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/storage/ihostpath.h"

namespace Krelthorn {

class IMedium : public FUnknown {
public:
    // The file as a native path, no reference added; null when the medium has none or
    // its file is not a native path.
    virtual IHostPath* getPath() = 0;
    // The native path behind the interface becomes the file: kResultOk; kResultFalse
    // for anything else (the file stays).
    virtual tresult setPath(IHostPath* path) = 0;
    // The medium's name, cut to the capacity and always terminated (empty when it has
    // none); kInvalidArgument without a buffer.
    virtual tresult getName(char* buffer, int32 capacity) = 0;
    // Keeps an integer, a 64-bit float, a text (copied) or an interface (counted)
    // under the name. A new entry made with `persistent` false is never stored with the
    // medium; an existing entry keeps its marks. kNotImplemented for another kind.
    virtual tresult setAttribute(const char* name, TaggedValue& value, bool persistent) = 0;
    // Empties the value, then fills it with the entry. Texts and interfaces are lent as
    // the medium holds them (not copied, no reference added). kResultFalse when absent
    // or when an object entry holds nothing; kNotImplemented for another kind.
    virtual tresult getAttribute(const char* name, TaggedValue& value) = 0;
    // kResultOk when present (removed), kResultFalse when absent.
    virtual tresult hasAttribute(const char* name) = 0;
    virtual tresult removeAttribute(const char* name) = 0;
    // Renames the file through the medium's pool: kResultOk or kResultFalse;
    // kInternalError when the medium belongs to no pool.
    virtual tresult rename(const char* newName, bool interactive) = 0;
    // The file was recorded into the project.
    virtual void markRecorded() = 0;
    // The file was made for the project.
    virtual void markCreated() = 0;
    // The pool's interface, no reference added; null outside a pool.
    virtual FUnknown* getPool() = 0;
    // Seconds; 0 when unknown.
    virtual double getOriginTime() = 0;
    virtual void setOriginTime(double seconds) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x5B0E2C71, 0x93A44D6F, 0x8E1B27C4, 0x6D30F9A2);

protected:
    ~IMedium() = default;
};

}  // namespace Krelthorn
