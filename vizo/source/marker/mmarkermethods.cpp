#include "vizo/source/marker/mmarkermethods.h"

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mrange.h"

namespace {

bool mkmIsMarker(const MEvent* event) { return event && event->isA("MMarkerEvent"); }

// The markers to walk, as borrowed pointers: the caller's accessor (taken over), else a
// read accessor over the node. The accessor is released before any command is made.
std::vector<MEvent*> mkmSnapshot(MDataNode* node, MAccessor* given) {
    std::vector<MEvent*> events;
    CmRef<MAccessor> walker(given ? given : node ? node->createAccessor(MAccessor::kRead) : nullptr);
    if (!walker) return events;
    walker->first();
    while (MEvent* event = walker->next()) events.push_back(event);
    return events;
}

void mkmMove(MCommandPreparer* preparer, MDataNode* node, MEvent* marker, double start) {
    preparer->addCommand(new MMoveInsideCommand(marker, node, start, marker->getPriority(), -1));
}

// A size command that changes only what `bits` names (the offset never).
void mkmSize(MCommandPreparer* preparer, MDataNode* node, MEvent* marker, double start,
             double length, std::uint16_t bits) {
    auto* command = new MSizeCommand(marker, node, start, length, 0.0, false);
    command->setOption(MSizeCommand::kChangeAll, false);
    command->setOption(bits, true);
    preparer->addCommand(command);
}

}  // namespace

MMarkerTrackEditMethods* MMarkerTrackEditMethods::instance() {
    static MMarkerTrackEditMethods shared;
    return &shared;
}

MMarkerTrackEvent* MMarkerTrackEditMethods::markerTrackOf(const MContext* context) {
    if (!context) return nullptr;
    for (MEvent* candidate : {context->getTrack(), context->getEvent()})
        if (candidate && candidate->isA("MMarkerTrackEvent"))
            return static_cast<MMarkerTrackEvent*>(candidate);
    return nullptr;
}

bool MMarkerTrackEditMethods::acceptsEvent(MEvent* event, MContext* /*context*/) {
    return mkmIsMarker(event);
}

bool MMarkerTrackEditMethods::prepareEvent(MContext* context, MEvent* event) {
    MMarkerTrackEvent* track = markerTrackOf(context);
    if (!track || !mkmIsMarker(event)) return false;
    auto* marker = static_cast<MMarkerEvent*>(event);
    if (marker->getIdValue() == 0)
        marker->setId(marker->isPointEvent() ? track->nextFreeMarkerId()
                                             : track->nextFreeCycleMarkerId());
    return true;
}

MEvent* MMarkerTrackEditMethods::placeEvent(MContext* context, MEvent* event, double position) {
    if (!mkmIsMarker(event)) return nullptr;
    if (context) context->moveEventStart(event, position, false);
    prepareEvent(context, event);
    return event;
}

MEvent* MMarkerTrackEditMethods::createEvent(MContext* context, std::uint8_t kind) {
    MMarkerTrackEvent* track = markerTrackOf(context);
    if (!track) return nullptr;
    if (kind != 0) {
        auto* range = new MRangeMarkerEvent;
        range->setId(track->nextFreeCycleMarkerId());
        return range;
    }
    auto* marker = new MMarkerEvent;
    marker->setId(track->nextFreeMarkerId());
    return marker;
}

bool MMarkerTrackEditMethods::insertTime(MCommandPreparer* preparer, MContext* context,
                                         const MRange* range, bool testOnly,
                                         bool keepLocalDistance, MAccessor* accessor,
                                         BarsOperation* /*barsOperation*/) {
    CmRef<MAccessor> given(accessor);
    MDataNode* node = context ? context->getNode() : nullptr;
    if (!range || !node || (!testOnly && !preparer)) return false;
    const double at = range[1].start;
    const double inserted = range[1].end - at;
    if (!(inserted > 0.0)) return false;
    const double localInserted =
        keepLocalDistance ? context->globalToLocal(at + inserted) - context->globalToLocal(at) : 0.0;

    for (MEvent* marker : mkmSnapshot(node, given.detach())) {
        if (!marker->canDelete()) continue;
        const double globalStart = context->eventStart(marker);
        if (globalStart >= at) {
            if (marker->isPositionLocked()) return false;
            if (testOnly) return true;
            const double start = keepLocalDistance ? marker->getStart() + localInserted
                                                   : context->globalToLocal(globalStart + inserted);
            mkmMove(preparer, node, marker, start);
        } else if (!marker->isPointEvent() && context->eventEnd(marker) > at) {
            // A range across the insert point takes the inserted time in.
            if (testOnly) return true;
            const double length =
                keepLocalDistance
                    ? marker->getLength() + localInserted
                    : context->eventLengthFromGlobal(marker, context->eventLength(marker) + inserted);
            mkmSize(preparer, node, marker, marker->getStart(), length, MSizeCommand::kChangeLength);
        }
    }
    return !testOnly;
}

bool MMarkerTrackEditMethods::deleteTime(MCommandPreparer* preparer, MContext* context,
                                         double start, double length, bool testOnly,
                                         bool keepLocalDistance, MAccessor* accessor,
                                         BarsOperation* /*barsOperation*/) {
    CmRef<MAccessor> given(accessor);
    MDataNode* node = context ? context->getNode() : nullptr;
    if (!node || (!testOnly && !preparer)) return false;
    if (!(length > 0.0)) return false;
    const double end = start + length;
    const double localStart = context->globalToLocal(start);
    const double localEnd = context->globalToLocal(end);
    const double localDeleted = localEnd - localStart;

    for (MEvent* marker : mkmSnapshot(node, given.detach())) {
        if (!marker->canDelete()) continue;
        const double from = context->eventStart(marker);
        const double to = marker->isPointEvent() ? from : context->eventEnd(marker);
        const double ownStart = marker->getStart();
        const double ownEnd = ownStart + marker->getLength();
        if (from >= end) {
            if (marker->isPositionLocked()) return false;
            if (testOnly) return true;
            mkmMove(preparer, node, marker,
                    keepLocalDistance ? ownStart - localDeleted
                                      : context->globalToLocal(from - length));
        } else if (from >= start && to <= end) {
            if (testOnly) return true;
            preparer->removeEvent(marker, context, false, false);
        } else if (marker->isPointEvent()) {
            continue;
        } else if (from < start && to > start) {
            // Reaches into the deleted time from before: loses what lay inside it.
            if (testOnly) return true;
            const double kept = (localStart - ownStart) + (to > end ? ownEnd - localEnd : 0.0);
            mkmSize(preparer, node, marker, ownStart, kept, MSizeCommand::kChangeLength);
        } else if (from < end && to > end) {
            // Starts inside the deleted time: what lies after it stays, from the cut on.
            if (testOnly) return true;
            mkmSize(preparer, node, marker, localStart, ownEnd - localEnd,
                    MSizeCommand::kChangeStart | MSizeCommand::kChangeLength);
        }
    }
    return !testOnly;
}

bool MMarkerTrackEditMethods::canSplit(const MEvent* /*event*/) const { return false; }
