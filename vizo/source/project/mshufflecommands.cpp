#include "vizo/source/project/mshufflecommands.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mmovecommands.h"

CM_DEFINE_CLASS(MShuffleMoveCommand, MMacroCommand);
CM_DEFINE_CLASS(MShuffleMoveVCommand, MMacroCommand);

namespace {

// The events of the node that start at or after `from`, in the node's order, that the
// test lets through. The walk's read lock is gone when this returns: the moves made from
// the list take the root's lock exclusively.
template <class Test>
std::vector<MEvent*> shufCollectFrom(MDataNode* node, double from, Test&& moves) {
    std::vector<MEvent*> found;
    if (!node) return found;
    CmRef<MAccessor> walk(node->createAccessor(MAccessor::kRead));
    if (!walk) return found;
    walk->first();
    while (MEvent* event = walk->next())
        if (event->getStart() >= from && moves(event)) found.push_back(event);
    return found;
}

// One move inside the node per event, keeping each event's priority and vertical place.
void shufRecordMoves(MMacroCommand& macro, MDataNode* node, const std::vector<MEvent*>& events,
                     double delta) {
    for (MEvent* event : events)
        macro.addCommand(
            new MMoveInsideCommand(event, node, event->getStart() + delta, event->getPriority(), -1));
}

// The events of a block, in the block's order.
std::vector<MEvent*> shufEventsOf(const CmLinkedList& block) {
    std::vector<MEvent*> events;
    events.reserve(static_cast<std::size_t>(block.getCount()));
    for (auto it = block.newIterator(); !it->isDone();) {
        CmObject* object = it->next();
        if (object && object->isA("MEvent")) events.push_back(static_cast<MEvent*>(object));
    }
    return events;
}

struct ShufBlockMeasure {
    bool refused = false;  // an event carries one of the refusing flags
    double earliest = std::numeric_limits<double>::infinity();
    double length = 0.0;  // the sum of the shuffle lengths
};

ShufBlockMeasure shufMeasureBlock(MContext* context, const CmLinkedList& block,
                                  const std::vector<MEvent*>& events, std::uint32_t refusing) {
    ShufBlockMeasure measure;
    for (MEvent* event : events) {
        if ((event->getFlags() & refusing) != 0) {
            measure.refused = true;
            return measure;
        }
        measure.earliest = std::min(measure.earliest, event->getStart());
        measure.length += mShuffleLength(context, event, block);
    }
    return measure;
}

// The vertical place a move gives: unchanged (-1) without a delta. A place above the top
// one is the top one: a negative value would tell the move to leave the place alone.
std::int32_t shufVerticalAfter(MEvent* event, std::int32_t delta) {
    if (delta == 0) return -1;
    const std::int64_t moved = static_cast<std::int64_t>(event->getVertical()) + delta;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(moved, 0, std::numeric_limits<std::int32_t>::max()));
}

constexpr std::uint32_t kShufRefusing = MEvent::kPositionLocked | MEvent::kNoShuffle;

}  // namespace

// --- MShuffleMoveCommand ---

MShuffleMoveCommand::MShuffleMoveCommand(MDataNode* container, MEvent* reference, double distance,
                                         bool moveReference) noexcept
    : node(container), delta(distance), referenceEvent(reference), includeReference(moveReference) {}

void MShuffleMoveCommand::execute() {
    // The moves are decided once, from the project as the edit's earlier commands left
    // it; later runs replay exactly those.
    if (state == kStateNew && isEmpty() && referenceEvent) {
        const std::vector<MEvent*> moving =
            shufCollectFrom(node, referenceEvent->getStart(), [this](MEvent* event) {
                return includeReference || event != referenceEvent;
            });
        shufRecordMoves(*this, node, moving, delta);
    }
    MMacroCommand::execute();
}

// --- MShuffleMoveVCommand ---

MShuffleMoveVCommand::MShuffleMoveVCommand(MDataNode* container, double from, double distance,
                                           MEvent* firstExclusion)
    : node(container), position(from), delta(distance) {
    if (firstExclusion) exclusions.append(firstExclusion);
}

MShuffleMoveVCommand::MShuffleMoveVCommand(const MShuffleMoveVCommand& other)
    : MMacroCommand(other), node(other.node), position(other.position), delta(other.delta),
      exclusions(other.exclusions) {}

void MShuffleMoveVCommand::addExclusion(MEvent* event) {
    if (event && state == kStateNew) exclusions.append(event);
}

void MShuffleMoveVCommand::execute() {
    if (state == kStateNew && isEmpty()) {
        // A block dragged in shuffle mode excludes all its events: a set keeps the walk
        // linear.
        std::unordered_set<const CmObject*> excluded;
        for (auto it = exclusions.newIterator(); !it->isDone();) excluded.insert(it->next());
        const std::vector<MEvent*> moving = shufCollectFrom(node, position, [&excluded](MEvent* event) {
            return excluded.count(static_cast<CmObject*>(event)) == 0;
        });
        shufRecordMoves(*this, node, moving, delta);
    }
    MMacroCommand::execute();
}

// --- planning ---

double mShuffleLength(MContext* context, MEvent* event, const CmLinkedList& /*block*/) {
    if (!event) return 0.0;
    if (!context) return event->getLength();
    if (const MEditMethods* strategy = context->getTimeDomainProvider())
        return strategy->getEventLength(context, event);
    return context->eventLengthInContext(event);
}

double findShufflePosition(double position, MContext* context, const CmLinkedList& block,
                           bool absolute, bool excludeBlock) {
    if (block.isEmpty() || !context) return position;
    const ShufBlockMeasure measure =
        shufMeasureBlock(context, block, shufEventsOf(block), MEvent::kNoShuffle);
    if (measure.refused) return position;

    MEvent* found = nullptr;
    if (MDataNode* node = context->getNode()) {
        MNegativeIdentityFilter notInBlock(block);
        CmRef<MAccessor> walk(node->createAccessor(MAccessor::kRead));
        if (walk) {
            if (excludeBlock) walk->setFilter(&notInBlock);
            found = walk->seekNearest(position);
        }
    }
    if (!found) return 0.0;

    const double start = found->getStart();
    const double end = context->eventLocalEnd(found);
    double candidate = start;
    if (position > end) {
        candidate = end;
    } else if (position > start) {
        candidate = position - start <= end - position ? start : end;
    } else if (start - position > position) {
        return 0.0;
    }
    if (absolute || start <= measure.earliest) return candidate;
    // The block lies before the drop point: its leaving closes a gap of its length first.
    return std::max(0.0, candidate - measure.length);
}

bool shuffleMoveEvents(MCommandPreparer& preparer, const CmLinkedList& block, MContext* context,
                       double position, bool snap, std::int32_t verticalDelta) {
    MDataNode* node = context ? context->getNode() : nullptr;
    if (!node) return false;
    const std::vector<MEvent*> events = shufEventsOf(block);
    const ShufBlockMeasure measure = shufMeasureBlock(context, block, events, kShufRefusing);
    if (measure.refused) return false;
    if (snap) position = findShufflePosition(position, context, block, false, true);
    if (measure.length <= 0.0) return true;

    if (position == measure.earliest) {
        if (verticalDelta == 0) return true;
        for (MEvent* event : events)
            preparer.addCommand(new MMoveInsideCommand(event, node, event->getStart(), event->getPriority(),
                                                       shufVerticalAfter(event, verticalDelta)));
        return true;
    }

    for (MEvent* event : events)
        preparer.addCommand(
            new MShuffleMoveCommand(node, event, -mShuffleLength(context, event, block), false));
    auto* opening = new MShuffleMoveVCommand(node, position, measure.length, nullptr);
    for (MEvent* event : events) opening->addExclusion(event);
    preparer.addCommand(opening);
    double running = position;
    for (MEvent* event : events) {
        preparer.addCommand(new MMoveInsideCommand(event, node, running, event->getPriority(),
                                                   shufVerticalAfter(event, verticalDelta)));
        running += mShuffleLength(context, event, block);
    }
    return true;
}

bool shuffleMoveEventsTo(MCommandPreparer& preparer, const CmLinkedList& block, MContext* from,
                         MContext* to, double position, bool snap) {
    MDataNode* source = from ? from->getNode() : nullptr;
    MDataNode* target = to ? to->getNode() : nullptr;
    if (!source || !target) return false;
    const std::vector<MEvent*> events = shufEventsOf(block);
    for (MEvent* event : events)
        if ((event->getFlags() & kShufRefusing) != 0) return false;

    // Each event takes the span its start and end cover in the target's domain.
    std::vector<double> lengths;
    lengths.reserve(events.size());
    double sum = 0.0;
    for (MEvent* event : events) {
        const double length =
            to->globalToLocal(from->eventEnd(event)) - to->globalToLocal(from->eventStart(event));
        lengths.push_back(length);
        sum += length;
    }
    if (snap) position = findShufflePosition(position, to, block, true, true);
    if (sum <= 0.0) return true;

    for (MEvent* event : events)
        preparer.addCommand(
            new MShuffleMoveCommand(source, event, -mShuffleLength(from, event, block), false));
    auto* opening = new MShuffleMoveVCommand(target, position, sum, nullptr);
    for (MEvent* event : events) opening->addExclusion(event);
    preparer.addCommand(opening);
    double running = position;
    for (std::size_t i = 0; i < events.size(); ++i) {
        preparer.addCommand(
            new MMoveCommand(events[i], source, target, running, target->nextPriority()));
        running += lengths[i];
    }
    return true;
}
