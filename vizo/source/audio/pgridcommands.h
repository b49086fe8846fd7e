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

// Base tempo.
class MGridBaseTempoCommand : public MCommand {
    CM_DECLARE_CLASS(MGridBaseTempoCommand, MCommand)
public:
    MGridBaseTempoCommand() noexcept = default;
    MGridBaseTempoCommand(PGridDefinition* grid, PAudioClip* clip, float tempo) noexcept;
    MGridBaseTempoCommand(const MGridBaseTempoCommand&) = default;
    ~MGridBaseTempoCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    float getTempo() const noexcept { return tempo; }

private:
    PGridDefinition* grid = nullptr;  // not referenced
    PAudioClip* clip = nullptr;       // not referenced
    float tempo = 0.0f;
};

// Time signature.
class MGridSigCommand : public MCommand {
    CM_DECLARE_CLASS(MGridSigCommand, MCommand)
public:
    MGridSigCommand() noexcept = default;
    MGridSigCommand(PGridDefinition* grid, PAudioClip* clip, Krelthorn::int32 numerator,
                    Krelthorn::int32 denominator) noexcept;
    MGridSigCommand(const MGridSigCommand&) = default;
    ~MGridSigCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    Krelthorn::int32 getNumerator() const noexcept { return numerator; }
    Krelthorn::int32 getDenominator() const noexcept { return denominator; }

private:
    PGridDefinition* grid = nullptr;
    PAudioClip* clip = nullptr;
    Krelthorn::int32 numerator = 0;
    Krelthorn::int32 denominator = 0;
};

// Upbeat (seconds of audio before the first bar line).
class MGridOffsetCommand : public MCommand {
    CM_DECLARE_CLASS(MGridOffsetCommand, MCommand)
public:
    MGridOffsetCommand() noexcept = default;
    MGridOffsetCommand(PGridDefinition* grid, PAudioClip* clip, double offset) noexcept;
    MGridOffsetCommand(const MGridOffsetCommand&) = default;
    ~MGridOffsetCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    double getOffset() const noexcept { return offset; }

private:
    PGridDefinition* grid = nullptr;
    PAudioClip* clip = nullptr;
    double offset = 0.0;
};

// Tempo of one bar (bar 0: the base tempo). A bar the grid does not reach changes nothing.
class MGridTempiCommand : public MCommand {
    CM_DECLARE_CLASS(MGridTempiCommand, MCommand)
public:
    MGridTempiCommand() noexcept = default;
    MGridTempiCommand(PGridDefinition* grid, PAudioClip* clip, Krelthorn::int32 bar,
                      float tempo) noexcept;
    MGridTempiCommand(const MGridTempiCommand&) = default;
    ~MGridTempiCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    Krelthorn::int32 getBar() const noexcept { return bar; }
    float getTempo() const noexcept { return tempo; }

private:
    PGridDefinition* grid = nullptr;
    PAudioClip* clip = nullptr;
    Krelthorn::int32 bar = 0;
    float tempo = 0.0f;
    // Whether `tempo` belongs to a mark of the bar; without one the next execution
    // removes the bar's mark instead.
    bool marked = true;
};

// Moves line n of resolution r to a time (seconds from the grid start). Moving a line
// pins its unmarked neighbours; the next execution (undo) removes those pins again.
class MGridVariationCommand : public MCommand {
    CM_DECLARE_CLASS(MGridVariationCommand, MCommand)
public:
    MGridVariationCommand() noexcept = default;
    MGridVariationCommand(PGridDefinition* grid, PAudioClip* clip, Krelthorn::int32 line,
                          Krelthorn::int32 resolution, double time) noexcept;
    MGridVariationCommand(const MGridVariationCommand&) = default;
    ~MGridVariationCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    double getTime() const noexcept { return time; }

private:
    PGridDefinition* grid = nullptr;
    PAudioClip* clip = nullptr;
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
class MGridRemovePositionCommand : public MCommand {
    CM_DECLARE_CLASS(MGridRemovePositionCommand, MCommand)
public:
    MGridRemovePositionCommand() noexcept = default;
    MGridRemovePositionCommand(PGridDefinition* grid, PAudioClip* clip, Krelthorn::int32 line,
                               Krelthorn::int32 resolution) noexcept;
    MGridRemovePositionCommand(const MGridRemovePositionCommand&) = default;
    ~MGridRemovePositionCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override;
    void redo() override { execute(); }

    double getTime() const noexcept { return time; }

private:
    PGridDefinition* grid = nullptr;
    PAudioClip* clip = nullptr;
    Krelthorn::int32 line = 0;
    Krelthorn::int32 resolution = 0;
    double time = -1.0;
};

// Replaces the whole grid by a stored state (the grid's attribute form); each execution
// swaps the held state with the grid's.
class MGridSetCommand : public MCommand {
    CM_DECLARE_CLASS(MGridSetCommand, MCommand)
public:
    MGridSetCommand() noexcept = default;
    // Takes a reference to `state`.
    MGridSetCommand(PGridDefinition* grid, PAudioClip* clip, FAttributes* state) noexcept;
    MGridSetCommand(const MGridSetCommand& other) noexcept;
    MGridSetCommand& operator=(const MGridSetCommand&) = delete;
    ~MGridSetCommand() override;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }

    FAttributes* getState() const noexcept { return state; }

private:
    PGridDefinition* grid = nullptr;
    PAudioClip* clip = nullptr;
    FAttributes* state = nullptr;  // referenced
};
