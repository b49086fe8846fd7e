#pragma once
// MSplitCommand: cuts one event (a part, an audio event, a note ...) at one or more
// global positions and replaces it by the pieces. The event makes the pieces itself
// (its split), and only on the first execution; afterwards the command is a plain
// replace command that exchanges the event for the recorded pieces and back.
//
// A split never marks the container's changed range as new content (markExtent false).
// A split the event refuses makes the whole command a no-op that is not recorded; a
// virtual-group member cut at one position outside it is replaced by a copy instead, so
// that its group can be divided at the position.
//
// References: the context is copied at construction and held; positions are plain
// values. Everything else as the replace command.
//
// Threading: UI thread only, like every command.

#include "frame/source/base/ctlinkedlist.h"
#include "vizo/source/project/mreplacecommand.h"

class MContext;
class MDataNode;
class MEvent;

class MSplitCommand : public MReplaceCommand {
    CM_DECLARE_CLASS(MSplitCommand, MReplaceCommand)
public:
    // The class record's form: no context, no positions.
    MSplitCommand() noexcept = default;
    // Cuts the event at one global position, seen through (a copy of) the context; the
    // context's node is the container. The event stays the caller's (it is in the
    // project).
    MSplitCommand(MEvent* event, MContext* context, double position);
    // Pieces the caller has cut already: no context, no positions; runs as a replace
    // command. Takes over the caller's references to the new events.
    MSplitCommand(MDataNode* container, MEvent* oldEvent, MEvent* newEvent,
                  MEvent* secondNewEvent);
    // The replace part, the positions and a reference of its own to the context.
    MSplitCommand(const MSplitCommand& other);
    ~MSplitCommand() override;

    // Keeps the positions ascending; a position already stored is not added again.
    void addPosition(double position);
    CmTLinkedList<double>* getSplitPositions() override { return &positions; }

    // The first execution makes the pieces (see the class comment); every other one is
    // the replace command's.
    void execute() override;

    MContext* getContext() const noexcept { return context; }

private:
    // Cuts the old event at every position into newEvents; false when the event
    // refuses (the pieces made so far are then released).
    bool makePieces();

    MContext* context = nullptr;  // one reference
    CmTLinkedList<double> positions;
};
