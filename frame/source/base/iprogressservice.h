#pragma once
// Krelthorn::IProgressService: the progress window as components see it. A component
// opens one window, reports into it while its long operation runs, and closes it.
// Components make the service through the host class list under the interface's own
// identifier, which is also its class identifier.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: the UI thread only; every update keeps the interface alive, so messages of
// other windows may be handled inside the calls.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

// Every operation but open answers this while no window is open.
constexpr tresult kProgressNotOpen = static_cast<tresult>(0x8000FFFFu);

class IProgressService : public FUnknown {
public:
    // The kinds open accepts; any other kind answers kResultFalse and opens nothing.
    enum Kind : int32 {
        kTimed = 1,      // one bar with an estimate of the remaining time
        kMultiStep = 2,  // a step line and bar above the inner bar
        kAnimated = 3    // one bar for an operation whose length is not known
    };

    // Opens a window of the kind, not shown yet. `cancelFlag` (may be null) belongs to
    // the caller: the window's Abort button sets it. kInternalError when a window is
    // open already or the program is quitting.
    virtual tresult open(int32 kind, const char* title, bool* cancelFlag) = 0;
    // The range and number of the bar: the step bar of a multi-step window.
    virtual tresult setMin(int32 value) = 0;
    virtual tresult setMax(int32 value) = 0;
    virtual tresult setValue(int32 value) = 0;
    // The information line; the step line of a multi-step window.
    virtual tresult setText(const char* text) = 0;
    // The inner bar's maximum of a multi-step window; kResultFalse for other kinds.
    virtual tresult setInnerMax(int32 value) = 0;
    // Moves the inner bar (the only bar of single-step windows) by `delta`.
    virtual tresult advance(int32 delta) = 0;
    // Kept for multi-step windows, which show no information line; kResultFalse for
    // other kinds.
    virtual tresult setInnerText(const char* text) = 0;
    virtual tresult show() = 0;
    virtual tresult close() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x01D5F6C2, 0x64DE4441, 0x839296BF, 0xC2654EDF);

protected:
    ~IProgressService() = default;
};

}  // namespace Krelthorn
