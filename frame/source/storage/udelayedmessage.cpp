#include "frame/source/storage/udelayedmessage.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/ucontroller.h"

UDelayedMessage::UDelayedMessage(CmObject* target, Krelthorn::int32 delay, FMessage* message,
                                 CmContainer* ownerList)
    : message(message),
      deadline(UController::getTickCount() + delay),
      target(target),
      ownerList(ownerList) {
    if (UController* controller = gController) {
        controller->addIdleClient(this);
        registered = true;
    }
    if (ownerList) ownerList->add(this);
}

UDelayedMessage::~UDelayedMessage() {
    if (message) message->releaseCount();
}

bool UDelayedMessage::isDone() const {
    FLockGuard guard(lock);
    return done;
}

std::uint32_t UDelayedMessage::releaseCount() {
    {
        FLockGuard guard(lock);
        // The last reference of a waiting message: cancel instead of destroying. The
        // delivery keeps that reference until the next idle pass retires the object.
        // Without a controller no idle pass would come, so the object goes now.
        if (!done && registered && getRefCount() == 1) {
            done = true;
            // Whoever cancelled may free the list before the retiring pass.
            ownerList = nullptr;
            return 0;
        }
    }
    return CmObject::releaseCount();
}

std::int32_t UDelayedMessage::handleMessage(FMessage* received) {
    if (!received || !received->hasName(kMsgIdle)) return 0;
    {
        FLockGuard guard(lock);
        if (!done && UController::getTickCount() < deadline) return 1;
    }
    deliver();
    return 1;
}

void UDelayedMessage::fire() { deliver(); }

void UDelayedMessage::deliver() {
    if (registered) {
        if (UController* controller = gController) controller->removeIdleClient(this);
        registered = false;
    }
    FMessage* sending = nullptr;
    {
        FLockGuard guard(lock);
        if (!done) {
            done = true;
            sending = message;
            message = nullptr;
            if (ownerList) {
                // Taken out without losing the object: a list that owns or shares its
                // elements would release it on removal.
                const std::uint16_t mode = ownerList->getOwnership();
                if (mode == kCmOwning || mode == kCmSharing) CmObject::addRefCount();
                if (!ownerList->remove(this) && (mode == kCmOwning || mode == kCmSharing))
                    CmObject::releaseCount();
                ownerList = nullptr;
            }
        }
    }
    if (sending) {
        if (target) target->handleMessage(sending);
        sending->releaseCount();
    }
    if (message) {
        message->releaseCount();
        message = nullptr;
    }
    CmObject::releaseCount();
}
