#pragma once
// Small companions of the project root's track-wide operations.
//
// PNodesRemoveIdentifier: the action identifier the root searches its undo history with
// before it removes events for good. It claims every recorded action whose command
// touches one of the events or data nodes being removed, so that undo and redo can never
// reach them. A macro of several sub-commands loses the sub-commands that touch them
// (kept here until the identifier goes) and is claimed only when nothing is left of it.
//
// MTrackSorter: one device-side track record with its mixer index as the sort key, the
// element of the ordered array the mixer numbering keeps.
//
// Threading: the UI thread, like the undo history and the records they work on.

#include <cstdint>
#include <unordered_set>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/gui/gactionprocessor.h"

class GAction;
class MDataNode;
class MEvent;
class MTrack;

class PNodesRemoveIdentifier : public GActionIdentifier {
public:
    PNodesRemoveIdentifier();
    PNodesRemoveIdentifier(const PNodesRemoveIdentifier&) = delete;
    PNodesRemoveIdentifier& operator=(const PNodesRemoveIdentifier&) = delete;
    // Releases the sub-commands taken out and the references on nodes and events.
    ~PNodesRemoveIdentifier() override;

    // Each is held with a reference of its own, once; null is ignored.
    void addNode(MDataNode* node);
    void addEvent(MEvent* event);

    // The action's "Command" (none: false). A macro with more than one sub-command loses
    // the sub-commands that touch a listed node or event (searched through nested macros,
    // each sub-command asked once); true when that leaves it empty. Any other command is
    // claimed when one of the nodes or events it touches is listed here.
    bool matches(GAction* action) override;

    // Sub-commands taken out of macros so far (owned).
    const CmLinkedList& getTakenCommands() const noexcept { return taken; }
    const CmLinkedList& getNodes() const noexcept { return nodes; }
    const CmLinkedList& getEvents() const noexcept { return events; }
    // Releases the three lists' contents.
    void clear();

private:
    CmLinkedList taken;   // owning
    CmLinkedList nodes;   // sharing
    CmLinkedList events;  // sharing
    // The same objects for look-up: a removal lists every event below a track, and
    // each recorded command is compared with all of them.
    std::unordered_set<const CmObject*> nodeSet;
    std::unordered_set<const CmObject*> eventSet;
};

class MTrackSorter {
public:
    MTrackSorter() noexcept = default;
    // The key is read once, here: the bound mixer channel's index, else the record's own.
    explicit MTrackSorter(MTrack* trackRecord);

    MTrack* getRecord() const noexcept { return record; }
    std::int32_t getKey() const noexcept { return key; }

    // By key only, so that an ordered array keeps equal keys in arrival order.
    bool operator<(const MTrackSorter& other) const noexcept { return key < other.key; }
    bool operator==(const MTrackSorter& other) const noexcept {
        return record == other.record && key == other.key;
    }

private:
    MTrack* record = nullptr;  // not referenced: the track holds it
    std::int32_t key = 0;
};
