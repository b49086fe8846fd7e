#pragma once
// The alert as other modules and plug-ins see it: a short message with up to three
// buttons, answered with the number of the pressed button. The host's one instance is
// created by its class identifier, which is also the interface identifier. It crosses
// the library boundary: the slot order must not change.
//
// Threading: both operations may be called from any thread except an audio thread; the
// caller blocks until the user has answered.

#include "frame/source/base/funknown.h"

namespace Krelthorn {

// Slot order after the three of FUnknown: warning, ask.
class IAlertService : public FUnknown {
public:
    // 1, 2 or 3 for the pressed button (in argument order), 0 when the alert was closed
    // without one. Null buttons are left out; a null first button shows "OK".
    virtual int32 warning(const char* message, const char* button1, const char* button2,
                          const char* button3) = 0;
    // As warning; with `dontShowAgain` the alert shows a check box whose state it
    // writes there.
    virtual int32 ask(const char* message, const char* button1, const char* button2,
                      const char* button3, bool* dontShowAgain) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xB7FD1214, 0x5ABD4388, 0x9FB6E6EA, 0x803FEAC0);

protected:
    ~IAlertService() = default;
};

}  // namespace Krelthorn
