// Undoable changes to a clip's grid definition.
//
// Each command refers to the grid and to the clip owning it (neither referenced),
// swaps its stored value with the grid's on every execution (so undo and redo are one
// more execution), and ends by telling the grid's dependents (CmObject::changed with
// kCmChanged) so that the clip can follow. Without a grid or clip, a command does
// nothing and leaves no undo step; so does one whose value is already the grid's.
// Successive drags of the same value unite into one undo step: the older command keeps
// the value found first.

#pragma once

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/project/mcommand.h"

class FAttributes;
class PAudioClip;
class PGridDefinition;

// What every grid command holds: the grid it changes and the clip that owns it (neither
// referenced). The clip is the affected object; undo and redo run execute again.
class MGridCommand : public MCommand {
    CM_DECLARE_ABSTRACT_CLASS(MGridCommand, MCommand)
public:
    MGridCommand() noexcept = default;
    MGridCommand(PGridDefinition* target, PAudioClip* owner) noexcept : grid(target), clip(owner) {}
    MGridCommand(const MGridCommand&) = default;
    ~MGridCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void undo() override { execute(); }

protected:
    PGridDefinition* grid = nullptr;
    PAudioClip* clip = nullptr;
};

// Base tempo.
class MGridBaseTempoCommand : public MGridCommand {
    CM_DECLARE_CLASS(MGridBaseTempoCommand, MGridCommand)
public:
    MGridBaseTempoCommand() noexcept = default;
    MGridBaseTempoCommand(PGridDefinition* grid, PAudioClip* clip, float tempo) noexcept;
    MGridBaseTempoCommand(const MGridBaseTempoCommand&) = default;
    ~MGridBaseTempoCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    float getTempo() const noexcept { return tempo; }

private:
    float tempo = 0.0f;
};

// Time signature.
class MGridSigCommand : public MGridCommand {
    CM_DECLARE_CLASS(MGridSigCommand, MGridCommand)
public:
    MGridSigCommand() noexcept = default;
    MGridSigCommand(PGridDefinition* grid, PAudioClip* clip, Krelthorn::int32 numerator,
                    Krelthorn::int32 denominator) noexcept;
    MGridSigCommand(const MGridSigCommand&) = default;
    ~MGridSigCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    Krelthorn::int32 getNumerator() const noexcept { return numerator; }
    Krelthorn::int32 getDenominator() const noexcept { return denominator; }

private:
    Krelthorn::int32 numerator = 0;
    Krelthorn::int32 denominator = 0;
};

// Upbeat (seconds of audio before the first bar line).
class MGridOffsetCommand : public MGridCommand {
    CM_DECLARE_CLASS(MGridOffsetCommand, MGridCommand)
public:
    MGridOffsetCommand() noexcept = default;
    MGridOffsetCommand(PGridDefinition* grid, PAudioClip* clip, double offset) noexcept;
    MGridOffsetCommand(const MGridOffsetCommand&) = default;
    ~MGridOffsetCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    double getOffset() const noexcept { return offset; }

private:
    double offset = 0.0;
};

// Tempo of one bar (bar 0: the base tempo). A bar the grid does not reach changes nothing.
class MGridTempiCommand : public MGridCommand {
    CM_DECLARE_CLASS(MGridTempiCommand, MGridCommand)
public:
    MGridTempiCommand() noexcept = default;
    MGridTempiCommand(PGridDefinition* grid, PAudioClip* clip, Krelthorn::int32 bar,
                      float tempo) noexcept;
    MGridTempiCommand(const MGridTempiCommand&) = default;
    ~MGridTempiCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    Krelthorn::int32 getBar() const noexcept { return bar; }
    float getTempo() const noexcept { return tempo; }

private:
    Krelthorn::int32 bar = 0;
    float tempo = 0.0f;
    // Whether `tempo` belongs to a mark of the bar; without one the next execution
    // removes the bar's mark instead.
    bool marked = true;
};

// Moves line n of resolution r to a time (seconds from the grid start). Moving a line
// pins its unmarked neighbours; the next execution (undo) removes those pins again.
class MGridVariationCommand : public MGridCommand {
    CM_DECLARE_CLASS(MGridVariationCommand, MGridCommand)
public:
    MGridVariationCommand() noexcept = default;
    MGridVariationCommand(PGridDefinition* grid, PAudioClip* clip, Krelthorn::int32 line,
                          Krelthorn::int32 resolution, double time) noexcept;
    MGridVariationCommand(const MGridVariationCommand&) = default;
    ~MGridVariationCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    double getTime() const noexcept { return time; }

private:
    Krelthorn::int32 line = 0;
    Krelthorn::int32 resolution = 0;
    bool pinnedBefore = false;
    bool pinnedAfter = false;
    double time = 0.0;
    // Whether `time` belongs to a mark of the line; without one the next execution
    // removes the line's mark instead of moving it.
    bool marked = true;
};

// Removes the variation mark of line n of resolution r; undo pins the line at the time
// it had.
class MGridRemovePositionCommand : public MGridCommand {
    CM_DECLARE_CLASS(MGridRemovePositionCommand, MGridCommand)
public:
    MGridRemovePositionCommand() noexcept = default;
    MGridRemovePositionCommand(PGridDefinition* grid, PAudioClip* clip, Krelthorn::int32 line,
                               Krelthorn::int32 resolution) noexcept;
    MGridRemovePositionCommand(const MGridRemovePositionCommand&) = default;
    ~MGridRemovePositionCommand() override = default;

    void execute() override;
    void undo() override;
    void redo() override { execute(); }

    double getTime() const noexcept { return time; }

private:
    Krelthorn::int32 line = 0;
    Krelthorn::int32 resolution = 0;
    double time = -1.0;
};

// Replaces the whole grid by a stored state (the grid's attribute form); each execution
// swaps the held state with the grid's.
class MGridSetCommand : public MGridCommand {
    CM_DECLARE_CLASS(MGridSetCommand, MGridCommand)
public:
    MGridSetCommand() noexcept = default;
    // Takes a reference to `state`.
    MGridSetCommand(PGridDefinition* grid, PAudioClip* clip, FAttributes* state) noexcept;
    MGridSetCommand(const MGridSetCommand& other) noexcept;
    MGridSetCommand& operator=(const MGridSetCommand&) = delete;
    ~MGridSetCommand() override;

    void execute() override;

    FAttributes* getState() const noexcept { return state; }

private:
    FAttributes* state = nullptr;  // referenced
};
