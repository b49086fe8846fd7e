#pragma once
// The virtual-group commands: undoable creation and dissolution of a virtual group of
// the project root.
//
// MVGroupCreateCommand collects the events to group, makes the group at its first
// execution and afterwards only takes the same group out of the root's list and puts it
// back. MVGroupRemoveCommand dissolves the group an event belongs to, found when the
// command is made.
//
// References: the root and the collected events are borrowed (the history that keeps a
// command lives no longer than the project). The group's reference belongs to the root's
// list while the group is in it, and to the command while it is not (after an undo of the
// creation, or while dissolved); a command that holds it releases it when it goes.
//
// After every change the members' containers mark the members changed, so every view
// showing one draws it again.
//
// Threading: UI thread only, like every command.

#include "frame/source/base/cmlinkedlist.h"
#include "vizo/source/project/mcommand.h"

class CmContainer;
class MEvent;
class MRoot;
class MVirtualGroupEvent;

// Marks each member of the group changed in its container (no content bit) and reports
// the change to the container's dependents. Nothing for none.
void touchVirtualGroupMembers(MVirtualGroupEvent* group);

class MVGroupCreateCommand : public MCommand {
    CM_DECLARE_CLASS(MVGroupCreateCommand, MCommand)
public:
    // No root: executing records nothing.
    MVGroupCreateCommand() noexcept;
    // An empty member list for the root's groups.
    explicit MVGroupCreateCommand(MRoot* root) noexcept;
    // The same root, members and group; a group the source holds gets a reference of the
    // copy's own.
    MVGroupCreateCommand(const MVGroupCreateCommand& other);
    // Releases the group when the command holds it.
    ~MVGroupCreateCommand() override;

    [[nodiscard]] static MVGroupCreateCommand* create(MRoot* root) { return new MVGroupCreateCommand(root); }

    // Adds the event unless it is already listed (or null). Used before the first
    // execution only.
    void addMember(MEvent* event);

    // The events only: every member of the group, then the group itself.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // First time: without members or when the root makes no group, not recorded;
    // otherwise a new group of the root holds the members that are in no group yet (a
    // group that would hold none is taken back and nothing is recorded), and the member
    // list is emptied. Redo: the same group goes back into the root's list. Then the
    // members are touched.
    void execute() override;
    // The members are touched and the group leaves the root's list (its members lose
    // their mark).
    void undo() override;

    MRoot* getRoot() const noexcept { return root; }
    // None before the first execution. Borrowed.
    MVirtualGroupEvent* getGroup() const noexcept { return group; }
    const CmLinkedList& getMembers() const noexcept { return members; }
    // Whether the command holds the group's reference (the group is not in the project).
    bool holdsGroup() const noexcept { return owned; }

private:
    CmLinkedList members;  // references only
    MRoot* root = nullptr;  // borrowed
    MVirtualGroupEvent* group = nullptr;
    bool owned = false;  // the group's reference is the command's
};

class MVGroupRemoveCommand : public MCommand {
    CM_DECLARE_CLASS(MVGroupRemoveCommand, MCommand)
public:
    // No root and no group: executing records nothing.
    MVGroupRemoveCommand() noexcept = default;
    // The group the event belongs to among the root's groups, possibly none.
    MVGroupRemoveCommand(MRoot* root, MEvent* event);
    // The same root and group; a group the source holds gets a reference of the copy's own.
    MVGroupRemoveCommand(const MVGroupRemoveCommand& other);
    // Releases the group when the command holds it.
    ~MVGroupRemoveCommand() override;

    [[nodiscard]] static MVGroupRemoveCommand* create(MRoot* root, MEvent* event) {
        return new MVGroupRemoveCommand(root, event);
    }

    // The events only: every member of the group, then the group itself.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without a group (or one no longer in the root's list) not recorded; otherwise the
    // group leaves the root's list and its members are touched.
    void execute() override;
    // The group goes back into the root's list and its members are touched.
    void undo() override;

    MRoot* getRoot() const noexcept { return root; }
    MVirtualGroupEvent* getGroup() const noexcept { return group; }
    bool holdsGroup() const noexcept { return owned; }

private:
    MRoot* root = nullptr;  // borrowed
    MVirtualGroupEvent* group = nullptr;
    bool owned = false;  // the group's reference is the command's
};
