#include "vizo/source/project/mmovecommands.h"

#include "frame/source/base/cmcontainer.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/transport/ttime.h"

CM_DEFINE_CLASS(MMoveInsideCommand, MCommand);
CM_DEFINE_CLASS(MMoveCommand, MCommand);
CM_DEFINE_CLASS(MSimpleMoveCommand, MCommand);
CM_DEFINE_CLASS(MShiftCommand, MCommand);
CM_DEFINE_CLASS(MSizeCommand, MCommand);
CM_DEFINE_CLASS(MSizeStartCommand, MSizeCommand);
CM_DEFINE_CLASS(MMoveStartCommand, MSizeStartCommand);
CM_DEFINE_CLASS(MSizeEndCommand, MSizeCommand);
CM_DEFINE_CLASS(MMoveEndCommand, MSizeEndCommand);
CM_DEFINE_CLASS(MOffsetCommand, MSizeCommand);
CM_DEFINE_CLASS(MLengthCommand, MSizeCommand);

namespace {

// Opens the container for a new start of the event and marks its events changed. None
// without an event or write access; the access stays open while the caller holds it.
CmRef<MAccessor> mMoveOpenStartChange(MEvent* event, MDataNode* container) {
    CmRef<MAccessor> access = mOpenWriteAccess(container);
    if (!event || !access) return CmRef<MAccessor>();
    container->addChangeFlags(MDataNode::kChangeEvents);
    return access;
}

// A global time (seconds) expressed in the event's domain.
double mMoveInDomain(const TTimeDomain& eventDomain, double global) {
    return TTime(TTimeDomain(), global).getValueIn(eventDomain);
}

bool mMoveSameDomain(const MContext& context, const TTimeDomain& eventDomain) {
    return eventDomain.isSameAs(context.getDomain());
}

}  // namespace

// --- MMoveInsideCommand ---

MMoveInsideCommand::MMoveInsideCommand(MEvent* target, MDataNode* holder, double newStart,
                                       std::int32_t newPriority, std::int32_t newVertical) noexcept
    : event(target), container(holder), start(newStart), vertical(newVertical), priority(newPriority) {}

void MMoveInsideCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

void MMoveInsideCommand::execute() {
    // The accessor comes first: a move that cannot be made must leave the event as it
    // was, active included.
    CmRef<MAccessor> access = mOpenWriteAccess(container);
    if (!event || !access) {
        setUndoable(false);
        return;
    }
    const double previousStart = event->getStart();
    const std::int32_t previousVertical = vertical >= 0 ? event->getVertical() : -1;
    const std::int32_t previousPriority = event->getPriority();

    const bool deactivated = mInActiveProject(container);
    if (deactivated) event->deactivate();

    container->addChangeFlags(MDataNode::kChangeEvents);
    const bool wasThere = access->remove(event);
    event->setStart(start);
    if (vertical >= 0) event->setVertical(vertical);
    event->setPriority(priority);
    if (wasThere) access->add(event);
    access.reset();
    // Whatever was found, the event leaves as active as it came.
    if (deactivated) event->activate();

    start = previousStart;
    priority = previousPriority;
    vertical = previousVertical;
}

bool MMoveInsideCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<const MMoveInsideCommand*>(newer);
    return other && other->event == event && other->container == container;
}

// --- MMoveCommand ---

MMoveCommand::MMoveCommand(MEvent* target, MDataNode* from, MDataNode* to, double newStart,
                           std::int32_t newPriority) noexcept
    : event(target), source(from), destination(to), start(newStart), priority(newPriority) {}

void MMoveCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, destination, event);
    if (nodes && source) nodes->add(source);
}

bool MMoveCommand::transfer(MDataNode* from, MDataNode* to) {
    if (!event) return false;
    CmRef<MAccessor> target = mOpenWriteAccess(to);
    CmRef<MAccessor> origin = mOpenWriteAccess(from);
    if (!target || !origin) return false;
    // An event that is not where the command expects it is left alone: adding it
    // elsewhere would put it into two containers.
    if (!origin->remove(event)) return false;
    const double previousStart = event->getStart();
    const std::int32_t previousPriority = event->getPriority();
    event->setStart(start);
    event->setPriority(priority);
    if (!target->add(event)) {
        // Back where it came from, as it was.
        event->setStart(previousStart);
        event->setPriority(previousPriority);
        origin->add(event);
        return false;
    }
    start = previousStart;
    priority = previousPriority;
    return true;
}

void MMoveCommand::execute() {
    if (!transfer(source, destination)) setUndoable(false);
}

void MMoveCommand::undo() { transfer(destination, source); }

// --- MSimpleMoveCommand ---

MSimpleMoveCommand::MSimpleMoveCommand(MEvent* target, MDataNode* holder, double newStart) noexcept
    : event(target), container(holder), start(newStart) {}

void MSimpleMoveCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

void MSimpleMoveCommand::execute() {
    const CmRef<MAccessor> access = mMoveOpenStartChange(event, container);
    if (!access) {
        setUndoable(false);
        return;
    }
    const double previous = event->getStart();
    // Only an event that was in the container goes back into it.
    const bool wasThere = access->remove(event);
    event->setStart(start);
    if (wasThere) access->add(event);
    start = previous;
}

bool MSimpleMoveCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<const MSimpleMoveCommand*>(newer);
    return other && other->event == event && other->container == container;
}

// --- MShiftCommand ---

MShiftCommand::MShiftCommand(MEvent* target, MDataNode* holder, double newStart) noexcept
    : event(target), container(holder), start(newStart) {}

void MShiftCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

void MShiftCommand::execute() {
    const CmRef<MAccessor> access = mMoveOpenStartChange(event, container);
    if (!access) {
        setUndoable(false);
        return;
    }
    const double previous = event->getStart();
    // Both the old and the new range are redrawn.
    container->extendByEvent(event, true);
    event->setStart(start);
    container->extendByEvent(event, true);
    container->changed(kCmChanged);
    start = previous;
}

// --- MSizeCommand ---

MSizeCommand::MSizeCommand() noexcept { setOption(kChangeAll, true); }

MSizeCommand::MSizeCommand(MEvent* target, MDataNode* holder, double newStart, double newLength,
                           double newOffset, bool adjustValue) noexcept
    : start(newStart), length(newLength), offset(newOffset), adjust(adjustValue), event(target),
      container(holder) {
    setOption(kChangeAll, true);
}

MSizeCommand::MSizeCommand(MEvent* target, const MContext* context) noexcept
    : event(target), container(context ? context->getNode() : nullptr) {
    setOption(kChangeAll, true);
    if (event) {
        start = event->getStart();
        length = event->getLength();
        offset = event->getOffset();
    }
}

void MSizeCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, container, event);
}

void MSizeCommand::execute() {
    if (!event) {
        setUndoable(false);
        return;
    }
    const bool changesStart = hasOption(kChangeStart);
    const bool changesLength = hasOption(kChangeLength);
    const bool changesOffset = hasOption(kChangeOffset);
    const double oldStart = event->getStart();
    const double oldLength = event->getLength();
    const double oldOffset = event->getOffset();
    if ((!changesStart || oldStart == start) && (!changesLength || oldLength == length) &&
        (!changesOffset || oldOffset == offset)) {
        setUndoable(false);  // nothing would change
        return;
    }
    CmRef<MAccessor> access = mOpenWriteAccess(container);
    if (!access) {
        setUndoable(false);
        return;
    }

    // A new start re-sorts the event; otherwise only its old range is marked changed.
    bool wasThere = false;
    if (changesStart) {
        wasThere = access->remove(event);
        event->setStart(start);
        if (adjust && state == kStatePerformed) event->endMove(oldStart - start);
    } else {
        container->extendByEvent(event, true);
    }
    if (changesLength) event->setLength(length);
    if (changesOffset) event->setOffset(offset);

    start = oldStart;
    length = oldLength;
    offset = oldOffset;

    if (changesStart) {
        if (wasThere) access->add(event);
    } else if (changesLength) {
        container->extendByEvent(event, true);
    }
}

bool MSizeCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<const MSizeCommand*>(newer);
    return other && other->event == event && other->container == container &&
           (other->getOptions() & kChangeAll) == (getOptions() & kChangeAll);
}

// --- the commands made from an edit context ---

MSizeStartCommand::MSizeStartCommand(MEvent* target, MContext* context, double x)
    : MSizeCommand(target, context) {
    if (!target || !context) return;
    start = x;
    const TTimeDomain domain = context->timeDomainOf(target);
    const double oldOffset = target->getOffset();
    const double oldLength = target->getLength();
    if (mMoveSameDomain(*context, domain)) {
        const double d = x - target->getStart();
        offset = oldOffset + d;
        length = oldLength - d;
        return;
    }
    const double a = context->eventStart(target);
    const double b = context->localToGlobal(x);
    if (domain.getType() == TTimeDomain::kSeconds) {
        const double d = b - a;
        offset = oldOffset + d;
        length = oldLength - d;
    } else if (domain.isMusical()) {
        // The end is kept in the event's own ticks, not in seconds: with the tempo
        // changing in between, the two differ.
        const double startTicks = mMoveInDomain(domain, a);
        const double newStartTicks = mMoveInDomain(domain, b);
        const double endTicks = mMoveInDomain(domain, context->eventEnd(target));
        offset = oldOffset + (newStartTicks - startTicks);
        length = endTicks - newStartTicks;
    } else {
        const double d = mMoveInDomain(domain, b) - mMoveInDomain(domain, a);
        offset = oldOffset + d;
        length = oldLength - d;
    }
}

MMoveStartCommand::MMoveStartCommand(MEvent* target, MContext* context, double x)
    : MSizeStartCommand(target, context, x) {
    setOption(kChangeOffset, false);
}

MSizeEndCommand::MSizeEndCommand(MEvent* target, MContext* context, double x,
                                 std::optional<double> globalStart)
    : MSizeCommand(target, context) {
    setOption(kChangeStart | kChangeOffset, false);
    if (!target || !context) return;
    const TTimeDomain domain = context->timeDomainOf(target);
    if (mMoveSameDomain(*context, domain)) {
        const double from = globalStart ? context->globalToLocal(*globalStart) : target->getStart();
        length = x - from;
        return;
    }
    const double from = globalStart ? *globalStart : context->eventStart(target);
    length = mMoveInDomain(domain, context->localToGlobal(x)) - mMoveInDomain(domain, from);
}

MMoveEndCommand::MMoveEndCommand(MEvent* target, MContext* context, double x)
    : MSizeEndCommand(target, context, x) {
    setOption(kChangeOffset, true);
    if (!target || !context) return;
    const TTimeDomain domain = context->timeDomainOf(target);
    if (mMoveSameDomain(*context, domain)) {
        offset = target->getOffset() + (target->getStart() + target->getLength() - x);
        return;
    }
    offset = target->getOffset() + (mMoveInDomain(domain, context->eventEnd(target)) -
                                     mMoveInDomain(domain, context->localToGlobal(x)));
}

MOffsetCommand::MOffsetCommand() noexcept { setOption(kChangeStart | kChangeLength, false); }

MOffsetCommand::MOffsetCommand(MEvent* target, MDataNode* holder, double newOffset) noexcept
    : MSizeCommand(target, holder, 0.0, 0.0, newOffset, false) {
    setOption(kChangeStart | kChangeLength, false);
}

MLengthCommand::MLengthCommand() noexcept { setOption(kChangeStart | kChangeOffset, false); }

MLengthCommand::MLengthCommand(MEvent* target, MDataNode* holder, double newLength) noexcept
    : MSizeCommand(target, holder, 0.0, newLength, 0.0, false) {
    setOption(kChangeStart | kChangeOffset, false);
}
