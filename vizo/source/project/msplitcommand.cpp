#include "vizo/source/project/msplitcommand.h"

#include <vector>

#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"

CM_DEFINE_CLASS(MSplitCommand, MReplaceCommand);

MSplitCommand::MSplitCommand(MEvent* event, MContext* editContext, double position)
    : MReplaceCommand(editContext ? editContext->getNode() : nullptr, event, nullptr),
      context(editContext ? static_cast<MContext*>(editContext->clone()) : nullptr) {
    setMarkExtent(false);
    positions.append(position);
}

MSplitCommand::MSplitCommand(MDataNode* container, MEvent* oldEvent, MEvent* newEvent,
                             MEvent* secondNewEvent)
    : MReplaceCommand(container, oldEvent, newEvent) {
    setMarkExtent(false);
    addNewEvent(secondNewEvent);
}

MSplitCommand::MSplitCommand(const MSplitCommand& other)
    : MReplaceCommand(other), context(other.context) {
    if (context) context->addRefCount();
    auto walk = const_cast<CmTLinkedList<double>&>(other.positions).newIterator();
    while (!walk->isDone()) positions.append(*walk->next());
}

MSplitCommand::~MSplitCommand() {
    if (context) context->releaseCount();
}

void MSplitCommand::addPosition(double position) {
    // A few positions at most: the list is rebuilt in order.
    std::vector<double> ordered;
    ordered.reserve(static_cast<std::size_t>(positions.getCount()) + 1);
    bool placed = false;
    auto walk = positions.newIterator();
    while (!walk->isDone()) {
        const double stored = *walk->next();
        if (stored == position) return;
        if (!placed && position < stored) {
            ordered.push_back(position);
            placed = true;
        }
        ordered.push_back(stored);
    }
    if (!placed) ordered.push_back(position);
    positions.removeAll();
    for (double value : ordered) positions.append(value);
}

bool MSplitCommand::makePieces() {
    auto* oldEvent = static_cast<MEvent*>(oldEvents.getFirst());
    if (!oldEvent) return false;
    const std::int32_t count = positions.getCount();
    const bool selectRight = oldEvent->isSelectedFlag() && count == 1;

    MEvent* current = oldEvent;
    MEvent* right = nullptr;
    auto walk = positions.newIterator();
    while (!walk->isDone()) {
        const double position = *walk->next();
        MEvent* left = nullptr;
        right = nullptr;
        const bool cut = current->split(context, position, left, right);
        if (current != oldEvent) current->releaseCount();
        current = nullptr;
        if (!cut) {
            if (left) left->releaseCount();
            if (right) right->releaseCount();
            right = nullptr;
            if (count > 1 || (oldEvent->getFlags() & MEvent::kGroupMember) == 0) return false;
            // One position outside a group member: a copy stands in for it, so that
            // its group can still be divided at the position.
            const double start = context->eventStart(oldEvent);
            const double end = context->eventEnd(oldEvent);
            if (position >= start && position <= end) return false;
            MEvent* copied = oldEvent->copy(2);
            if (!copied) return false;
            addNewEvent(copied);
            break;
        }
        if (left) addNewEvent(left);
        if (walk->isDone() || !right) break;
        current = right;
    }
    if (right) {
        addNewEvent(right);
        if (selectRight) right->setSelected(true);
    }
    return true;
}

void MSplitCommand::execute() {
    if (state != kStateNew || !context) {
        MReplaceCommand::execute();
        return;
    }
    if (!makePieces()) {
        setUndoable(false);
        dropNewEvents();
        setOption(kOwnsEvent, false);
        return;
    }
    MReplaceCommand::execute();
}
