#include "vizo/source/project/mrootidentifiers.h"

#include <memory>

#include "frame/source/gui/gaction.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mtrack.h"

namespace {

// Whether any element of `found` is held by `listed` (the very object).
bool rootIdsAnyListed(const CmLinkedList& found, const CmLinkedList& listed) {
    for (std::unique_ptr<CmIterator> it = found.newIterator(); !it->isDone(); it->next()) {
        if (listed.contains(it->current())) return true;
    }
    return false;
}

}  // namespace

// --- PNodesRemoveIdentifier ---

PNodesRemoveIdentifier::PNodesRemoveIdentifier() {
    taken.setOwnership(kCmOwning);
    nodes.setOwnership(kCmSharing);
    events.setOwnership(kCmSharing);
}

PNodesRemoveIdentifier::~PNodesRemoveIdentifier() { clear(); }

void PNodesRemoveIdentifier::addNode(MDataNode* node) {
    if (node && !nodes.contains(node)) nodes.add(node);
}

void PNodesRemoveIdentifier::addEvent(MEvent* event) {
    if (event && !events.contains(event)) events.add(event);
}

void PNodesRemoveIdentifier::clear() {
    taken.removeAll();
    nodes.removeAll();
    events.removeAll();
}

bool PNodesRemoveIdentifier::matches(GAction* action) {
    MCommand* command = MCommand::commandOf(action);
    if (!command) return false;
    if (command->isA("MMacroCommand")) {
        auto* macro = static_cast<MMacroCommand*>(command);
        if (macro->getCount() > 1) {
            // The owning list takes the reference the macro adds for each command it hands
            // out; they stay alive until the identifier goes, after the removal.
            for (std::unique_ptr<CmIterator> it = nodes.newIterator(); !it->isDone(); it->next()) {
                if (macro->extractCommandsAffecting(static_cast<MDataNode*>(it->current()), nullptr, &taken) &&
                    macro->isEmpty())
                    return true;
            }
            for (std::unique_ptr<CmIterator> it = events.newIterator(); !it->isDone(); it->next()) {
                if (macro->extractCommandsAffecting(nullptr, static_cast<MEvent*>(it->current()), &taken) &&
                    macro->isEmpty())
                    return true;
            }
            return false;
        }
    }
    CmLinkedList touchedNodes;
    CmLinkedList touchedEvents;
    command->collectAffected(&touchedNodes, &touchedEvents);
    return rootIdsAnyListed(touchedNodes, nodes) || rootIdsAnyListed(touchedEvents, events);
}

// --- MTrackSorter ---

MTrackSorter::MTrackSorter(MTrack* trackRecord)
    : record(trackRecord), key(trackRecord ? trackRecord->getMixerIndex() : 0) {}
