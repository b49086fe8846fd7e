#include "vizo/source/project/mrootidentifiers.h"

#include <memory>

#include "frame/source/gui/gaction.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mtrack.h"

namespace {

using RootIdsSet = std::unordered_set<const CmObject*>;

// Whether any element of `found` is in `listed` (the very object).
bool rootIdsAnyListed(const CmLinkedList& found, const RootIdsSet& listed) {
    if (listed.empty()) return false;
    for (std::unique_ptr<CmIterator> it = found.newIterator(); !it->isDone(); it->next()) {
        if (listed.count(it->current()) != 0) return true;
    }
    return false;
}

bool rootIdsTouches(MCommand* command, const RootIdsSet& nodes, const RootIdsSet& events) {
    CmLinkedList touchedNodes;
    CmLinkedList touchedEvents;
    command->collectAffected(&touchedNodes, &touchedEvents);
    return rootIdsAnyListed(touchedNodes, nodes) || rootIdsAnyListed(touchedEvents, events);
}

// Takes every sub-command that touches a listed object out of the macro into `taken`
// (with a reference of its own), nested macros included; a nested macro left empty goes
// too. One walk: asking the macro once per listed object would cost the product of a
// large removal and a large recorded edit. Whether anything was taken.
bool rootIdsExtract(MMacroCommand& macro, const RootIdsSet& nodes, const RootIdsSet& events,
                    CmLinkedList& taken) {
    bool removed = false;
    macro.removeCommandsIf([&](MCommand* sub) {
        if (sub->isA("MMacroCommand")) {
            auto* nested = static_cast<MMacroCommand*>(sub);
            if (!rootIdsExtract(*nested, nodes, events, taken)) return false;
            removed = true;
            return nested->isEmpty();
        }
        if (!rootIdsTouches(sub, nodes, events)) return false;
        sub->addRefCount();
        if (!taken.add(sub)) sub->releaseCount();
        removed = true;
        return true;
    });
    return removed;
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
    if (node && nodeSet.insert(node).second) nodes.add(node);
}

void PNodesRemoveIdentifier::addEvent(MEvent* event) {
    if (event && eventSet.insert(event).second) events.add(event);
}

void PNodesRemoveIdentifier::clear() {
    taken.removeAll();
    nodes.removeAll();
    events.removeAll();
    nodeSet.clear();
    eventSet.clear();
}

bool PNodesRemoveIdentifier::matches(GAction* action) {
    MCommand* command = MCommand::commandOf(action);
    if (!command) return false;
    if (command->isA("MMacroCommand")) {
        auto* macro = static_cast<MMacroCommand*>(command);
        // The owning list takes the reference of each command taken out; they stay alive
        // until the identifier goes, after the removal.
        if (macro->getCount() > 1)
            return rootIdsExtract(*macro, nodeSet, eventSet, taken) && macro->isEmpty();
    }
    return rootIdsTouches(command, nodeSet, eventSet);
}

// --- MTrackSorter ---

MTrackSorter::MTrackSorter(MTrack* trackRecord)
    : record(trackRecord), key(trackRecord ? trackRecord->getMixerIndex() : 0) {}
