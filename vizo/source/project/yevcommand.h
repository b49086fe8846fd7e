#pragma once
// YevCommand: carries an edit of a component outside the project model
// (Krelthorn::IProjectEditCommand) through the command protocol, so that the component's
// edit is executed, undone and redone like every other command and joins the undo step
// of the edit it was handed to.
//
// The outside command decides whether its edit was done: any answer of its execute but
// kResultOk (and a missing outside command) voids the macro the command runs in, so a
// half-done component edit is never recorded. Its affected objects count only when they
// are the program's own events.
//
// Every call into the component is guarded: an exception coming back counts as a failed
// execute and is otherwise swallowed.
//
// Threading: UI thread only, like every command.

#include "vizo/source/project/iprojectedit.h"
#include "vizo/source/project/mcommand.h"

class CmContainer;

class YevCommand : public MCommand {
    CM_DECLARE_CLASS(YevCommand, MCommand)
public:
    // The class record's form: no outside command.
    YevCommand() noexcept = default;
    // Takes a reference of its own to the outside command (none is allowed).
    explicit YevCommand(Krelthorn::IProjectEditCommand* command);
    // State, options and the outside command, with a reference of its own.
    YevCommand(const YevCommand& other);
    YevCommand& operator=(const YevCommand&) = delete;
    ~YevCommand() override;

    // Only the event list is served: the program's events among the outside command's
    // affected objects.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Undoable when the outside command answers kResultOk; otherwise not undoable and
    // aborting its macro.
    void execute() override;
    void undo() override;
    void redo() override;

    // Borrowed; none when the command carries none.
    Krelthorn::IProjectEditCommand* getOutsideCommand() const noexcept { return outside; }

private:
    Krelthorn::IProjectEditCommand* outside = nullptr;  // one reference
};
