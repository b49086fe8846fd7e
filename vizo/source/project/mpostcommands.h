#pragma once
// Post commands: macro commands whose sub-commands depend on what the rest of an edit
// did, so they can only be worked out once the edit's other commands have run. They are
// made empty while an edit is prepared (into the command preparer's post macro), build
// their sub-commands from the project as it stands when they first run, and from then on
// are ordinary macros: undo and redo replay exactly what was recorded, whatever changed
// in the project meanwhile.
//
// MRemoveOverlapsPostCommand trims or removes the events of a context that the edit's
// events now overlap (optionally first clearing the overlaps among those events).
// MRemoveRangePostCommand clears a range of a context through the editing strategy of
// the context's event.
//
// References: each holds one reference to its context until it first runs, then none.
// The listed events are borrowed: the edit that placed them keeps them alive.
//
// Threading: UI thread only, like every command.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "vizo/source/project/mcommand.h"

class MContext;
class MEvent;

class MRemoveOverlapsPostCommand : public MMacroCommand {
    CM_DECLARE_CLASS(MRemoveOverlapsPostCommand, MMacroCommand)
public:
    // The message an overlapped event is asked before it is cut; an answer of 1 keeps it
    // whole. Its object argument "Others" is the list of the edit's events.
    static constexpr const char* kMsgShouldKeepOverlaps = "Should Keep Overlaps";
    static constexpr const char* kArgOthers = "Others";

    // The class record's form: no context, no events.
    MRemoveOverlapsPostCommand();
    // Takes a reference to the context and lists the event.
    MRemoveOverlapsPostCommand(MContext* context, MEvent* firstEvent);
    // The members, the recorded sub-commands (cloned) and a reference of its own to a
    // context still held.
    MRemoveOverlapsPostCommand(const MRemoveOverlapsPostCommand& other);
    ~MRemoveOverlapsPostCommand() override;

    // Another event the edit placed in the context.
    void addEvent(MEvent* event);
    // Whether the listed events are first made free of overlaps among themselves (a
    // later one is cut at the end of those before it, or removed when they cover it).
    void setSelfOverlaps(bool on) noexcept { selfOverlaps = on; }
    bool getSelfOverlaps() const noexcept { return selfOverlaps; }
    const CmLinkedList& getEvents() const noexcept { return events; }
    MContext* getContext() const noexcept { return context; }

    // The first run builds the trims from the project's state, then every run executes
    // the recorded sub-commands.
    void execute() override;

private:
    void removeSelfOverlaps();
    void removeOverlapsWithOthers();
    void dropContext();

    MContext* context = nullptr;  // one reference until the first run
    bool selfOverlaps = false;
    CmLinkedList events;          // borrowed
};

class MRemoveRangePostCommand : public MMacroCommand {
    CM_DECLARE_CLASS(MRemoveRangePostCommand, MMacroCommand)
public:
    MRemoveRangePostCommand();
    // Takes a reference to the context; the range in global seconds.
    MRemoveRangePostCommand(MContext* context, double start, double length);
    MRemoveRangePostCommand(const MRemoveRangePostCommand& other);
    ~MRemoveRangePostCommand() override;

    MContext* getContext() const noexcept { return context; }
    double getStart() const noexcept { return start; }
    double getLength() const noexcept { return length; }

    // The first run asks the strategy of the context's event to delete the range into
    // this macro, then every run executes the recorded sub-commands.
    void execute() override;

private:
    MContext* context = nullptr;  // one reference until the first run
    double start = 0.0;
    double length = 0.0;
};
