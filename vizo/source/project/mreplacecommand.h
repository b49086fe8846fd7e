#pragma once
// MReplaceCommand: exchanges a set of events of one container node for another set in
// one undoable step (pieces of a cut, the result of gluing or of processing audio). When
// an old event is a member of a virtual group, the first execution groups the new events
// again: each new event joins the new group (made for the old group) whose range it
// overlaps most, so that the pieces of grouped events stay grouped with the pieces of
// their former partners.
//
// During one change of the project every executed and undone replace command is listed
// in a program-wide registry, and the virtual groups split by them are collected; the
// end of the change (runEndOfChange, called by the root's post-change step) drops the
// new groups left with fewer than two members and takes the split groups out of the
// project. The registry holds a reference to each command, so that a command released
// in the middle of a change (an aborted macro) stays valid until the change ends.
//
// References: the command holds the events and groups that lie outside the project:
// with kOwnsEvent, after a replacement the old events and the dissolved groups, before
// it (and after undo) the new events and the created groups. The container is borrowed.
// A first execution that changes nothing releases the new events and owns nothing.
//
// Threading: UI thread only, like every command.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/ctlinkedlist.h"
#include "vizo/source/project/mcommand.h"

class CmContainer;
class MDataNode;
class MEvent;
class MRoot;

class MReplaceCommand : public MCommand {
    CM_DECLARE_CLASS(MReplaceCommand, MCommand)
public:
    // Temporary attributes of a group made for an interval between split positions: its
    // begin and end in global time, kept until the end of the change.
    static constexpr std::uint32_t kGroupBeginId = 0x6E674247;  // "GBgn"
    static constexpr std::uint32_t kGroupEndId = 0x646E4547;    // "GEnd"
    // The end of the last interval between split positions.
    static constexpr double kOpenIntervalEnd = 1e50;

    // The class record's form: no container, no events.
    MReplaceCommand() noexcept = default;
    // Either event may be none; the command takes over the caller's reference to the
    // new event (see addNewEvent).
    MReplaceCommand(MDataNode* container, MEvent* oldEvent, MEvent* newEvent);
    // Every field; a reference of its own to everything it would release.
    MReplaceCommand(const MReplaceCommand& other);
    // Releases what it holds (see above). A registered command is not destroyed before
    // the change ends: the registry holds it.
    ~MReplaceCommand() override;

    // The global positions at which the old events are cut, ascending; none here.
    virtual CmTLinkedList<double>* getSplitPositions() { return nullptr; }

    // An event the container holds now and that leaves it (borrowed).
    void addOldEvent(MEvent* event);
    // An event that enters the container; the command takes over the caller's reference.
    // It is given the root of the first old event when that has one.
    void addNewEvent(MEvent* event);
    void setMarkExtent(bool on) noexcept { markExtent = on; }
    bool getMarkExtent() const noexcept { return markExtent; }

    // The container into the node list, every new and every old event into the event
    // list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without write access to the container, or when an old event is not in it, nothing
    // changes and the command is not recorded.
    void execute() override;
    void undo() override;

    MDataNode* getContainer() const noexcept { return container; }
    const CmLinkedList& getNewEvents() const noexcept { return newEvents; }
    const CmLinkedList& getOldEvents() const noexcept { return oldEvents; }
    const CmLinkedList& getCreatedGroups() const noexcept { return createdGroups; }
    const CmLinkedList& getDissolvedGroups() const noexcept { return dissolvedGroups; }

    // Within the current change: for a performed command whose new events hold the
    // event, its old events; for any other registered command whose old events hold it,
    // its new events. Appended to `out`; whether any command matched.
    static bool findReplacements(MEvent* event, CmContainer& out);
    // Closes the current change (the root's post-change step): new groups with fewer
    // than two members are dissolved and released, split groups leave the project, the
    // registry is emptied. `root` is used for groups that no longer know theirs; may be
    // none. Nothing happens when no replace command ran since the last call.
    static void runEndOfChange(MRoot* root);
    // The number of commands registered in the current change.
    static std::int32_t registeredCount();

protected:
    // Releases the new events (and the created groups) and empties the list: for a
    // first execution that made pieces and failed before the replacement.
    void dropNewEvents();

    CmLinkedList newEvents;        // see References
    CmLinkedList oldEvents;
    CmLinkedList createdGroups;    // MVirtualGroupEvent
    CmLinkedList dissolvedGroups;  // MVirtualGroupEvent

private:
    // Step one of execute and undo: joins the registry (once).
    void enterRegistry();
    // The grouping of the new events for the old events' virtual groups (first run).
    void regroup(MRoot* root);
    // Exchanges `leaving` for `entering` in the container; false (nothing changed) when
    // the node grants no write access or does not hold every leaving event.
    bool exchange(CmLinkedList& leaving, CmLinkedList& entering);

    MDataNode* container = nullptr;  // borrowed
    bool markExtent = true;
    bool replaced = false;  // the new events are in the container, the old ones out
};
