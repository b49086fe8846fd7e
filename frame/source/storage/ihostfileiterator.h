#pragma once
// Krelthorn::IHostFileIterator: a host folder listing as plug-in modules see it.
// Results: kResultOk (0) success, kResultFalse (1) failure.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: one thread at a time.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IHostPath;

class IHostFileIterator : public FUnknown {
public:
    // The folder is a host native path given through any of its interfaces (else
    // kInvalidArgument); the listing starts again.
    virtual tresult init(FUnknown* folder, int32 mode) = 0;
    // The next entry's path face, owned by the iterator and valid until it moves;
    // null at the end.
    virtual IHostPath* nextEntry() = 0;
    virtual tresult rewind() = 0;

protected:
    ~IHostFileIterator() = default;
};

}  // namespace Krelthorn
