#pragma once
// UProgressIntValue: the integer value behind a progress bar. Long operations run on the
// UI thread, where no message loop turns while they work; every number set on this value
// keeps the interface alive (keepInterfaceAlive), so windows repaint and buttons can be
// pressed while the operation goes on. The pump throttles itself: between its passes a
// change costs two tick reads and a queue check.
//
// Threading: the UI thread only. keepInterfaceAlive re-enters the message loop: the
// handlers of a message it dispatches run inside the long operation and must not start
// another long operation on the same data.

#include "frame/source/gui/uintvalue.h"

// One step of the program's busy pump (UBusyPump::program()): a full pass (one message
// taken and dispatched) at most every 250 ms or at once for a waiting mouse button,
// otherwise a light pass (deferred changes, one paint, one timer) at most every 30 ms.
void keepInterfaceAlive();

class UProgressIntValue : public UIntValue {
    CM_DECLARE_CLASS(UProgressIntValue, UIntValue)
public:
    // 0..1; the progress windows widen the range through their bars.
    UProgressIntValue();
    UProgressIntValue(const UProgressIntValue& other) = default;
    UProgressIntValue& operator=(const UProgressIntValue&) = delete;
    ~UProgressIntValue() override = default;

    // As UIntValue (constrain, store, notify on a change), then keepInterfaceAlive, also
    // when the number did not change: the operation still wants the interface alive.
    void setInt(Krelthorn::int32 number) override;
};
