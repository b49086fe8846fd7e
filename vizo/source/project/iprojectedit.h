#pragma once
// Krelthorn::IProjectEdit and Krelthorn::IProjectEdit2: how a component outside the
// project model changes a project in undoable steps. The component makes an edit through
// the host class list (either identifier below), chooses how its edits are applied,
// hands it edits and commits it under a description, which names the undo step.
//
// Krelthorn::IProjectEditCommand: an edit of the component's own that takes part in the
// undo history (handed in through IProjectEdit2::addCommand).
//
// Modes of an edit: 0 collect (everything runs at the commit, as one undo step), 1
// perform (each edit runs at once; the commit records them as one step), 2 direct (each
// edit runs at once, outside the undo history). Any other value drops what is handed in.
//
// Arguments that denote project objects (contexts, events, tracks, the project, a
// transfer matrix) must be the program's own objects as it handed them out; anything
// else is answered with kInvalidArgument (0x80070057). Success is kResultOk.
//
// References: insertEvent takes over one reference of the caller to the event when it
// answers kResultOk (a new event belongs to the project from then on; the project's own
// marker track is the exception, the edit takes its own reference to it); every other
// argument is borrowed. copyRange hands out the matrix with one reference for the caller.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them, add only at the end of
// IProjectEdit2 (IProjectEditCommand: at its end).
//
// Threading: the UI thread, like the project model behind it.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IHostList;
class IProjectEditCommand;

class IProjectEdit : public FUnknown {
public:
    // While edits are collected, only mode 2 and the mode the collection began in are
    // accepted (kInvalidArgument otherwise); at any other time every value.
    virtual tresult setEditMode(int32 mode) = 0;
    // Closes the collected edits: mode 0 runs and records them, mode 1 records them,
    // other modes drop them. The project (when it is one) receives the undo step; else
    // the program's history. Always kResultOk.
    virtual tresult commitEdit(FUnknown* project, const char* description) = 0;

    // Also the class identifier of the program's edit object.
    static constexpr TUID iid = KRELTHORN_UID(0x42E223C4, 0x52714ED7, 0xBCCB98F3, 0xAA4C5CC3);

protected:
    ~IProjectEdit() = default;
};

class IProjectEdit2 : public IProjectEdit {
public:
    // Into the context's node: a track into a track list; any other event when the
    // context's editing strategy accepts it. An event that lies in the project already
    // is refused (moveEvent moves it), and so are the tempo and signature tracks.
    virtual tresult insertEvent(FUnknown* context, FUnknown* event) = 0;
    virtual tresult removeEvent(FUnknown* context, FUnknown* event) = 0;
    // From one context's node into another's, at the event's own start.
    virtual tresult moveEvent(FUnknown* fromContext, FUnknown* toContext, FUnknown* event) = 0;
    // To the index of the context's track list.
    virtual tresult moveTrack(FUnknown* context, FUnknown* track, int32 index) = 0;
    // A copy of the project between two times (seconds); kInternalError (0x80004005)
    // when there is nothing to copy.
    virtual tresult copyRange(FUnknown* project, double start, double end, FUnknown** matrix) = 0;
    // Options: 0x1, 0x2, 0x4, 0x8, 0x10, 0x20 select the paste variants; others ignored.
    virtual tresult pasteRange(FUnknown* project, FUnknown* matrix, double position, int32 options) = 0;
    // insertTime and removeRange answer kResultFalse and change nothing when a track of
    // the project refuses the edit (an empty range, an event that may not move).
    virtual tresult insertTime(FUnknown* project, double position, double length) = 0;
    // closeGap: later material moves back by end - start; else only the range is cleared.
    virtual tresult removeRange(FUnknown* project, double start, double end, bool closeGap) = 0;
    // The edit keeps its own reference to the command. Always kResultOk.
    virtual tresult addCommand(IProjectEditCommand* command) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x5BEB6177, 0x82854048, 0xB0B827C2, 0x7565D272);

protected:
    ~IProjectEdit2() = default;
};

class IProjectEditCommand : public FUnknown {
public:
    // kResultOk when the edit was done; any other answer voids the whole undo step.
    virtual tresult execute() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    // Appends the project objects the edit changes (as the program handed them out).
    virtual void getAffectedObjects(IHostList* list) = 0;

protected:
    ~IProjectEditCommand() = default;
};

}  // namespace Krelthorn
