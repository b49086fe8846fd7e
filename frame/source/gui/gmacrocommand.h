#pragma once
// GMacroCommand: a user-defined command of the category "Macro" that fires a list of
// other commands (its steps) in order. The playback counts as one edit: every action
// that the steps leave with an action processor is gathered into one collecting action,
// which the first processor that recorded during the playback stores once at its end,
// so a single Undo reverts the whole macro. A macro played as a step of another adds
// its steps' actions to the outer playback.
//
// Steps hold a reference to their command, and a step whose command is no longer
// registered with the program's command manager (removed, or replaced by a re-read
// key-commands file) is skipped. A step that would make a macro reach itself is
// refused, so playback always ends and the references never form a cycle.
//
// Threading: UI thread only, like every command.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/gui/gcommandmanager.h"

class GMacroCommand : public GCommand {
    CM_DECLARE_CLASS(GMacroCommand, GCommand)
public:
    static constexpr const char* kCategory = "Macro";
    // Macros played inside each other beyond this depth are not played.
    static constexpr std::int32_t kMaxNesting = 64;

    // Empty name, display text and keys; no steps.
    GMacroCommand();
    // A null or empty display text reads as the translation of the name.
    GMacroCommand(const char* name, const char* displayText);
    // Display text: the translated name; a non-empty key becomes the first default key.
    GMacroCommand(const char* name, const UKeyCode& key);
    // The command's texts, keys and flags, and the same steps (references added).
    GMacroCommand(const GMacroCommand& other);
    ~GMacroCommand() override = default;

    // --- steps; each answers whether the list changed ---
    // Refused for null and for a command that is this macro or a macro reaching it.
    bool addStep(GCommand* command);
    // 0..count (count appends); refused as addStep, and for an index out of range.
    bool insertStep(GCommand* command, std::int32_t index);
    // The first step holding that very object.
    bool removeStep(GCommand* command);
    bool removeStepAt(std::int32_t index);
    // The command of that category and name in the global command manager; false when
    // there is no such command (or it is not a step).
    bool removeStepByName(const char* category, const char* name);
    std::int32_t countSteps() const noexcept { return steps.getCount(); }
    // Not counted; null out of range.
    GCommand* stepAt(std::int32_t index) const;
    const CmLinkedList& getSteps() const noexcept { return steps; }
    // Whether the command is a step of this macro or of a macro among its steps, at any
    // depth.
    bool reaches(const GCommand* command) const;

    // Plays the steps with the packed key. 0 without steps, while a modal window is up,
    // for a macro reached again during its own playback and beyond kMaxNesting. Otherwise 1 when the
    // outermost playback gathered any action, else the last fired step's answer. A step
    // answering -1 ends the playback.
    std::int32_t fire(std::int32_t packedKey) override;
    // False without steps; otherwise the first playable step's canFire with no message.
    bool canFire(FMessage* message) override;

    // Whether the step's command is still the one registered with the global manager
    // under its category (always true while there is no global manager).
    static bool isRegistered(const GCommand* command);

private:
    CmLinkedList steps;  // sharing: a reference per step
    bool playing = false;
};
