#pragma once
// Shuffle mode edits a container of events as a gapless sequence: when an event leaves a
// place everything behind it moves back by its length, when it arrives everything behind
// the arrival point moves on, and an event dropped into the middle of another lands on
// the nearer of its edges.
//
// The two shuffle commands move everything behind a point. They decide which events
// move only when they first run, from the project as it is then (after the commands
// before them in the same edit ran), and record one move per event; undo and redo
// replay the recorded moves.
//
// The planning functions decide the drop position and build the shuffle move of a block
// of events inside one container or into another one. A block is a list of events of
// one container in the order of the user's selection.
//
// References: nodes, reference events and exclusions are borrowed: the history that
// keeps a command lives no longer than the project.
//
// Threading: UI thread only, like every command.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "vizo/source/project/mcommand.h"

class MCommandPreparer;
class MContext;
class MDataNode;
class MEvent;

// Moves every event of the node that starts at or after the reference event's start (as
// it is when the command first runs) by delta; the reference event itself only when
// `includeReference`.
class MShuffleMoveCommand : public MMacroCommand {
    CM_DECLARE_CLASS(MShuffleMoveCommand, MMacroCommand)
public:
    MShuffleMoveCommand() noexcept = default;
    MShuffleMoveCommand(MDataNode* node, MEvent* referenceEvent, double delta,
                        bool includeReference) noexcept;
    // Every member and a clone of each recorded move.
    MShuffleMoveCommand(const MShuffleMoveCommand& other) = default;
    ~MShuffleMoveCommand() override = default;

    // The first execution records the moves; then the recorded moves run.
    void execute() override;

    MDataNode* getNode() const noexcept { return node; }
    MEvent* getReferenceEvent() const noexcept { return referenceEvent; }
    double getDelta() const noexcept { return delta; }
    bool includesReference() const noexcept { return includeReference; }

private:
    MDataNode* node = nullptr;
    double delta = 0.0;
    MEvent* referenceEvent = nullptr;
    bool includeReference = false;
};

// Moves every event of the node that starts at or after a position, except the
// excluded ones, by delta.
class MShuffleMoveVCommand : public MMacroCommand {
    CM_DECLARE_CLASS(MShuffleMoveVCommand, MMacroCommand)
public:
    MShuffleMoveVCommand() noexcept = default;
    // `firstExclusion` may be none.
    MShuffleMoveVCommand(MDataNode* node, double position, double delta, MEvent* firstExclusion);
    MShuffleMoveVCommand(const MShuffleMoveVCommand& other);
    ~MShuffleMoveVCommand() override = default;

    // Before the first execution only.
    void addExclusion(MEvent* event);

    void execute() override;

    MDataNode* getNode() const noexcept { return node; }
    double getPosition() const noexcept { return position; }
    double getDelta() const noexcept { return delta; }
    const CmLinkedList& getExclusions() const noexcept { return exclusions; }

private:
    MDataNode* node = nullptr;
    double position = 0.0;
    double delta = 0.0;
    CmLinkedList exclusions;  // references only
};

// The length a block event occupies in shuffle mode: the answer of the context's editing
// strategy, else the event's length in the context.
double mShuffleLength(MContext* context, MEvent* event, const CmLinkedList& block);

// Where a block dropped at a context-local position lands: the nearer edge of the event
// found nearest to the position, 0 when the position is nearer 0 than that event's
// start. Unless `absolute`, a target behind the block is reduced by the block's length
// (never below 0). `excludeBlock` keeps the block's own events out of the look-up. An
// empty block, or one with an event excluded from shuffling, keeps the position.
double findShufflePosition(double position, MContext* context, const CmLinkedList& block,
                           bool absolute, bool excludeBlock);

// Adds to the preparer's main macro the commands that move the block to a position of
// its own context, closing its gaps and opening one at the target; a vertical delta
// moves the events vertically too. False, with nothing added, when an event of the
// block is locked or excluded from shuffling.
bool shuffleMoveEvents(MCommandPreparer& preparer, const CmLinkedList& block, MContext* context,
                       double position, bool snap, std::int32_t verticalDelta);

// The same from one context into another; lengths count in the target's domain.
bool shuffleMoveEventsTo(MCommandPreparer& preparer, const CmLinkedList& block, MContext* from,
                         MContext* to, double position, bool snap);
