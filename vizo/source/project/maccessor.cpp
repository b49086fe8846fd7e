#include "vizo/source/project/maccessor.h"

#include <cmath>

#include "frame/source/base/flock.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"

CM_DEFINE_CLASS(MAccessor, CmObject);

Krelthorn::tresult MAccessor::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (!iid) {
        *obj = nullptr;
        return Krelthorn::kInvalidArgument;
    }
    if (Krelthorn::uidEquals(iid, Krelthorn::IProjectIterator::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IProjectIterator*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

void MAccessor::seek(double time) {
    if (isDone()) {
        first();
        if (isDone()) return;
    }
    MEvent* event = current();
    if (!event || event->getStart() == time) return;
    if (time < event->getStart()) {
        // Back until an event starts at or before the time.
        for (;;) {
            previous();
            if (isDone()) {
                first();
                return;
            }
            event = current();
            if (event && event->getStart() <= time) return;
        }
    }
    for (;;) {
        next();
        if (isDone()) {
            last();
            return;
        }
        event = current();
        if (!event) return;
        const double start = event->getStart();
        if (start == time) return;
        if (start > time) {
            previous();
            return;
        }
    }
}

MEvent* MAccessor::seekNearest(double time) {
    seek(time);
    MEvent* result = next();
    if (!result || time <= result->getStart()) return result;
    MEvent* following = current();
    // A tie goes to the earlier event.
    if (following &&
        std::fabs(following->getStart() - time) < std::fabs(time - result->getStart()))
        return following;
    return result;
}

void MAccessor::setFilter(MEventFilter* newFilter) {
    filter = newFilter;
    first();
}

bool MAccessor::accepts(MEvent* event) const { return !filter || filter->accept(event); }

Krelthorn::IProjectObject* MAccessor::nextObject() {
    MEvent* event = next();
    return event ? static_cast<Krelthorn::IProjectObject*>(event) : nullptr;
}

Krelthorn::IProjectObject* MAccessor::objectAt(std::int32_t index) {
    MEvent* event = at(index);
    return event ? static_cast<Krelthorn::IProjectObject*>(event) : nullptr;
}

void MAccessor::holdRootLock(FRwLock* rootLock) {
    heldLock = nullptr;
    if (!rootLock || (mode != kRead && mode != kWrite)) return;
    heldLock = rootLock;
    if (mode == kWrite)
        heldLock->lockExclusive();
    else
        heldLock->lockShared();
}

void MAccessor::releaseRootLock() {
    if (!heldLock) return;
    if (mode == kWrite)
        heldLock->unlockExclusive();
    else
        heldLock->unlockShared();
    heldLock = nullptr;
}
