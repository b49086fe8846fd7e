#pragma once
// Searching the undo history for the actions that belong to a clip's process history,
// and the program setting that decides whether processes which keep a clip's length
// still clear the regions, hitpoints and markers of the range they processed.
//
// The identifiers are small search keys for GActionProcessorBase::findAction: each
// holds what it looks for (not counted; the caller keeps it alive for the search) and
// tests one undo action at a time.
//
// The clip's own editing of its history (clearHistory, canModifyEntry, modifyEntry,
// reconstruct and the "TestConstraints" answer) lives in paudiocliphistory.cpp, declared
// in paudioclip.h.
//
// Threading: UI thread only, like the action processors they search.

#include <cstdint>

#include "frame/source/gui/gactionprocessor.h"

class GAction;
class MCommand;
class MEvent;
class PAudioCommand;

// Finds the undo action that holds the process command, alone or inside a macro. When
// it finds a macro whose other commands touch events outside the command's clip, it
// notes that: such an action stands for more than the process and must not simply be
// deleted with the history entry.
class PRemoveCommandIdentifier : public GActionIdentifier {
public:
    explicit PRemoveCommandIdentifier(PAudioCommand* command) noexcept : command(command) {}

    bool matches(GAction* action) override;

    // Set by a match through a macro that also affects an event of another node.
    bool touchesOthers() const noexcept { return othersTouched; }
    PAudioCommand* getCommand() const noexcept { return command; }

private:
    PAudioCommand* command = nullptr;  // not counted
    bool othersTouched = false;
};

// Finds the undo action that holds the process command, alone or inside a macro.
class PFindCommandIdentifier : public GActionIdentifier {
public:
    explicit PFindCommandIdentifier(PAudioCommand* command) noexcept : command(command) {}

    bool matches(GAction* action) override;

    PAudioCommand* getCommand() const noexcept { return command; }

private:
    PAudioCommand* command = nullptr;  // not counted
};

// Finds an undo action (or one nested in it) whose command affected the event.
class MEventActionIdentifier : public GActionIdentifier {
public:
    explicit MEventActionIdentifier(MEvent* event) noexcept : event(event) {}

    bool matches(GAction* action) override;

    MEvent* getEvent() const noexcept { return event; }

private:
    MEvent* event = nullptr;  // not counted
};

// The on/off preference "Remove Regions/Markers on all Offline Processes".
namespace PAudioClipHistory {

inline constexpr const char* kRemoveMarkersName = "Remove Regions/Markers on all Offline Processes";
inline constexpr const char* kRemoveMarkersSection = "Audio";
inline constexpr const char* kRemoveMarkersKey = "remove Markers on Processing";

// Adds the preference to the program's preference manager under "Editing" / "Audio"
// (off unless the defaults hold a value). False without a manager or when it is there
// already.
bool registerRemoveMarkersPreference();
// The preference's value; false when it is off or missing.
bool removeMarkersOnProcessing();

}  // namespace PAudioClipHistory
