#pragma once
// MInsertCommand and MRemoveCommand: the undoable commands that put an event into its
// container node and take it out again (a part's events, a track's parts). Both change
// the node through a write accessor of the node and, unless made bare, tell the event
// that it now lives (no longer lives) in the container and, for the active project,
// that it becomes active (inactive).
//
// References: an insert command in state new or undone, and a remove command in state
// performed, hold the event's reference while the event lies outside the project; with
// kOwnsEvent the destructor releases it then. The container is not referenced: the
// history that keeps a command lives no longer than the project tree.
//
// Threading: UI thread only, like every command.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/mcommand.h"

class CmContainer;
class MAccessor;
class MDataNode;
class MEvent;
class MRoot;

// The container's write accessor for one change: releasing it (at the end of the scope
// or by reset) publishes the node's changes. None for a null container or a node kind
// without storage. Shared by the commands that change a node's events.
CmRef<MAccessor> mOpenWriteAccess(MDataNode* container);

// The container belongs to the project that is active now.
bool mInActiveProject(const MDataNode* container);

// Adds the container to the node list and the event to the event list (each if given).
void mCollectOne(CmContainer* nodes, CmContainer* events, MDataNode* container, MEvent* event);

// Gives the event its name followed by " %02d", counting up from one more than the
// number of events of its class in the root's tree until no such event bears the name;
// names are compared in `compareMode` (a string compare mode). Nothing without a name.
void mGiveUniqueName(MRoot* root, MEvent* event, std::int32_t compareMode);

class MInsertCommand : public MCommand {
    CM_DECLARE_CLASS(MInsertCommand, MCommand)
public:
    // Only the node changes: no activate or deactivate, no attachTo or detachFrom.
    static constexpr std::uint16_t kBare = kClassOption1;
    // The first execution gives the event a name unique in its root (the bit is
    // cleared when used).
    static constexpr std::uint16_t kUniqueName = kClassOption2;

    // The class record's form: no event, no container.
    MInsertCommand() noexcept = default;
    // Takes over the caller's reference to the event (state new, options 3).
    MInsertCommand(MEvent* event, MDataNode* container) noexcept;
    // Every field; a reference of its own when the copy holds the event.
    MInsertCommand(const MInsertCommand& other);
    // Releases the event when it holds it (see above).
    ~MInsertCommand() override;

    // The container into the node list, the event into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override;

    MEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }
    // Whether the command holds the event's reference now.
    bool holdsEvent() const noexcept;

private:
    MEvent* event = nullptr;
    MDataNode* container = nullptr;  // not referenced
    bool inProject = false;  // a successful execution put the event into the container
};

class MRemoveCommand : public MCommand {
    CM_DECLARE_CLASS(MRemoveCommand, MCommand)
public:
    static constexpr std::uint16_t kBare = kClassOption1;

    MRemoveCommand() noexcept = default;
    // Takes no reference: the project holds the event until the command runs.
    MRemoveCommand(MEvent* event, MDataNode* container) noexcept;
    MRemoveCommand(const MRemoveCommand& other);
    ~MRemoveCommand() override;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Checks that the node grants write access and holds the event before the event is
    // told anything; an event that is not there is left alone and the command is
    // neither recorded nor owning.
    void execute() override;
    void undo() override;

    MEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }
    bool holdsEvent() const noexcept;

private:
    MEvent* event = nullptr;
    MDataNode* container = nullptr;  // not referenced
    bool removed = false;  // a successful execution took the event out
};
