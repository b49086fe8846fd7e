#pragma once
// UDelayedMessage: delivers one message to a target once a delay has passed, checked
// by the UI controller's idle pass. Used to apply the last of a burst of changes once
// the changes stop: cancel the pending one, make a new one.
//
// Life: made waiting (it registers itself as an idle client and, when given, appends
// itself to its owner list). It becomes done when its deadline passes (it sends the
// message through the target's handleMessage), when fire() delivers it early, or when
// its last reference is dropped while it waits, which cancels it: the message is then
// never delivered, and the next idle pass retires the object. Deadlines are 64-bit UI
// clock milliseconds, so they do not wrap.
//
// References: the one reference of construction belongs to the delivery, which drops
// it when the object is delivered or retired. An owner list in mode 1 or 2 holds its
// reference beside it; emptying the list cancels what still waits. An owner list must
// stay alive while one of its objects waits; a cancelled object never touches it again.
//
// Threading: UI thread only. The lock guards the done flag and the owner-list removal
// against a release from inside the target's handler.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/ftypes.h"

class CmContainer;
class FMessage;

class UDelayedMessage : public CmObject {
public:
    // deadline = now + delay. Takes over the caller's reference to `message` (may be
    // null: then nothing is sent). `target` is not owned. `ownerList` (not owned) gets
    // the object appended when given.
    UDelayedMessage(CmObject* target, Krelthorn::int32 delay, FMessage* message,
                    CmContainer* ownerList = nullptr);
    UDelayedMessage(const UDelayedMessage&) = delete;
    UDelayedMessage& operator=(const UDelayedMessage&) = delete;
    // Releases a message that was never delivered.
    ~UDelayedMessage() override;

    // Delivers at once, as when the deadline has passed (nothing is sent when it was
    // cancelled already), and drops the delivery's reference: without another reference
    // the object is gone when fire returns.
    void fire();

    // "Idle": retires the object when its deadline has passed or it was cancelled; 1.
    // Other messages: 0.
    std::int32_t handleMessage(FMessage* message) override;

    // Dropping the last reference while the message waits cancels it (the object stays
    // until the next idle pass retires it); otherwise as CmObject.
    std::uint32_t releaseCount() override;

    bool isDone() const;
    std::int64_t getDeadline() const noexcept { return deadline; }

private:
    // Leaves the idle clients, sends the message unless cancelled, then drops the
    // delivery's reference.
    void deliver();

    FMessage* message;  // owned until delivered or dropped
    std::int64_t deadline;
    CmObject* target;
    mutable FLock lock{"FLock"};
    bool done = false;
    bool registered = false;  // an idle client of a controller
    CmContainer* ownerList;
};
