#include "vizo/source/marker/mmarkercommands.h"

#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/marker/mmarkertrack.h"

CM_DEFINE_CLASS(MMarkerIdCommand, MCommand);

namespace {

MMarkerTrackEvent* mkidTrackOf(MEvent* event) {
    return event && event->isA("MMarkerTrackEvent") ? static_cast<MMarkerTrackEvent*>(event) : nullptr;
}

}  // namespace

MMarkerIdCommand::MMarkerIdCommand(MMarkerEvent* target, MEvent* track, std::int32_t newId)
    : marker(target), markerTrack(track), id(newId), range(target && target->isA("MRangeMarkerEvent")) {}

void MMarkerIdCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, markerTrack ? markerTrack->getNode() : nullptr, marker);
}

void MMarkerIdCommand::execute() {
    MMarkerTrackEvent* track = mkidTrackOf(markerTrack);
    MDataNode* node = track ? track->getNode() : nullptr;
    if (!marker || !node) {
        setUndoable(false);
        return;
    }
    const std::int32_t old = marker->getIdValue();

    // The look-ups walk the node under the shared side of the root's lock; each releases
    // it before it answers, so the write accessor below never waits for this thread.
    MMarkerEvent* holder = nullptr;
    const bool idFree = range ? track->isCycleMarkerIdFree(id) : track->isMarkerIdFree(id);
    if (!idFree) {
        holder = range ? static_cast<MMarkerEvent*>(track->findCycleMarkerById(id)) : track->findMarker(id);
        if (!holder || !holder->canDelete()) {
            // Refused: nothing changes and the step is not recorded.
            setUndoable(false);
            return;
        }
    }

    CmRef<MAccessor> access = mOpenWriteAccess(node);
    if (!access) {
        setUndoable(false);
        return;
    }
    if (holder) {
        holder->setId(old);
        node->extendByEvent(holder, true);
    }
    marker->setId(id);
    node->extendByEvent(marker, true);
    id = old;
}
