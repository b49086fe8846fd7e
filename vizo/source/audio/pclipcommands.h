#pragma once
// Undoable changes of a clip's properties (name, musical description, loop points,
// slices, quantize grid, transpose lock, root key, time-stretch settings), of its warp
// scale and single warp tabs, and of an audio event's description, pitch factor and
// stretch factor.
//
// Most commands keep one value and exchange it with the target's on every execution,
// so undo and redo are one more execution. The tab insert and remove commands and the
// quantize command have undo steps of their own.
//
// References: clips, events and data nodes are borrowed (plain pointers; the history
// that keeps a command lives no longer than the project). What a command keeps for
// undo (slice lists, warp scales) is held with one reference and released by its
// destructor. A warp tab belongs to whoever does not have it in the scale at the
// moment: the insert command while the tab is out of the scale, the remove command
// while it has taken the tab out; the move command never owns its tab.
//
// Every class has a record with MCommand as its parent, a create function for an empty
// command, class version 0, and is never stored.
//
// Threading: UI thread only, like every command.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/project/mcommand.h"

class AiffRexData;
class MAccessor;
class MAudioEvent;
class MDataNode;
class PAudioClip;
class PAudioWarpScale;
class PWarpTab;

// What the clip commands share: the clip they change, which is the only affected node.
// No class record of its own: each command's record names MCommand as its parent.
class PClipPropertyCommand : public MCommand {
public:
    // Change bits of the clip's data node that only these commands set.
    static constexpr std::uint32_t kChangeWarpScale = 0x10000;
    static constexpr std::uint32_t kChangeQuantize = 0x100000;

    PClipPropertyCommand(const PClipPropertyCommand&) = default;
    ~PClipPropertyCommand() override = default;

    // The clip into the node list; no events.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void undo() override { execute(); }

    PAudioClip* getClip() const noexcept { return clip; }

protected:
    PClipPropertyCommand() noexcept = default;
    explicit PClipPropertyCommand(PAudioClip* target) noexcept : clip(target) {}

    // For uniteWith, whose caller has checked that `newer` is of exactly this class.
    bool hasSameClip(const MCommand* newer) const noexcept;
    // The clip's change bits, its whole range marked changed, its dependents told.
    void clipChanged(std::uint32_t bits);

    PAudioClip* clip = nullptr;
};

// What the event commands share: the event they change and the data node that holds
// it, which are the affected objects.
class PAudioEventPropertyCommand : public MCommand {
public:
    PAudioEventPropertyCommand(const PAudioEventPropertyCommand&) = default;
    ~PAudioEventPropertyCommand() override = default;

    // The node into the node list, the event into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void undo() override { execute(); }

    MAudioEvent* getEvent() const noexcept { return event; }
    MDataNode* getNode() const noexcept { return node; }

protected:
    PAudioEventPropertyCommand() noexcept = default;
    PAudioEventPropertyCommand(MAudioEvent* target, MDataNode* holder) noexcept
        : event(target), node(holder) {}

    bool hasSameTarget(const MCommand* newer) const noexcept;

    MAudioEvent* event = nullptr;
    MDataNode* node = nullptr;
};

// Renames the clip through its pool, which may rename the clip's file or refuse. A clip
// outside any pool is left alone. Whether the pool renamed it or not, the command keeps
// the name it found, so its next execution gives the clip that name. Never unites.
class MAudioClipRenameCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(MAudioClipRenameCommand, MCommand)
public:
    MAudioClipRenameCommand() noexcept = default;
    MAudioClipRenameCommand(PAudioClip* clip, const char* name);
    MAudioClipRenameCommand(const MAudioClipRenameCommand&) = default;
    ~MAudioClipRenameCommand() override = default;

    void execute() override;

    const Krelthorn::String& getName() const noexcept { return name; }

private:
    Krelthorn::String name;
};

// Exchanges the event's description text under the node's write access; without write
// access nothing changes and no undo step is left. Never unites.
class MAEDescriptionCommand : public PAudioEventPropertyCommand {
    CM_DECLARE_CLASS(MAEDescriptionCommand, MCommand)
public:
    MAEDescriptionCommand() noexcept = default;
    MAEDescriptionCommand(MAudioEvent* event, MDataNode* node, const char* text);
    MAEDescriptionCommand(const MAEDescriptionCommand&) = default;
    ~MAEDescriptionCommand() override = default;

    void execute() override;

    const Krelthorn::String& getText() const noexcept { return text; }

private:
    Krelthorn::String text;
};

// The clip's musical signature. Unites with a later one on the same clip.
class PAudioSignatureCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PAudioSignatureCommand, MCommand)
public:
    PAudioSignatureCommand() noexcept = default;
    PAudioSignatureCommand(PAudioClip* clip, Krelthorn::int32 numerator,
                           Krelthorn::int32 denominator) noexcept;
    PAudioSignatureCommand(const PAudioSignatureCommand&) = default;
    ~PAudioSignatureCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    Krelthorn::int32 getNumerator() const noexcept { return numerator; }
    Krelthorn::int32 getDenominator() const noexcept { return denominator; }

private:
    Krelthorn::int32 numerator = 0;
    Krelthorn::int32 denominator = 0;
};

// The clip's musical length in bars and beats. Unites with a later one on the same clip.
class PAudioBeatsCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PAudioBeatsCommand, MCommand)
public:
    PAudioBeatsCommand() noexcept = default;
    PAudioBeatsCommand(PAudioClip* clip, Krelthorn::int32 bars, Krelthorn::int32 beats) noexcept;
    PAudioBeatsCommand(const PAudioBeatsCommand&) = default;
    ~PAudioBeatsCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    Krelthorn::int32 getBars() const noexcept { return bars; }
    Krelthorn::int32 getBeats() const noexcept { return beats; }

private:
    Krelthorn::int32 bars = 0;
    Krelthorn::int32 beats = 0;
};

// The clip's loop points in sample frames. Unites with a later one on the same clip.
class PAudioLoopPointsCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PAudioLoopPointsCommand, MCommand)
public:
    PAudioLoopPointsCommand() noexcept = default;
    PAudioLoopPointsCommand(PAudioClip* clip, Krelthorn::int64 start, Krelthorn::int64 end) noexcept;
    PAudioLoopPointsCommand(const PAudioLoopPointsCommand&) = default;
    ~PAudioLoopPointsCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    Krelthorn::int64 getLoopStart() const noexcept { return loopStart; }
    Krelthorn::int64 getLoopEnd() const noexcept { return loopEnd; }

private:
    Krelthorn::int64 loopStart = 0;
    Krelthorn::int64 loopEnd = 0;
};

// The clip's slice list (null: none). Never unites.
class PAudioSliceCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PAudioSliceCommand, MCommand)
public:
    PAudioSliceCommand() noexcept = default;
    // Takes over the caller's reference to `slices` (may be null).
    PAudioSliceCommand(PAudioClip* clip, AiffRexData* slices) noexcept;
    // Shares the slice list with a reference of its own.
    PAudioSliceCommand(const PAudioSliceCommand& other) noexcept;
    PAudioSliceCommand& operator=(const PAudioSliceCommand&) = delete;
    ~PAudioSliceCommand() override;

    void execute() override;

    // Not referenced for the caller.
    AiffRexData* getSlices() const noexcept { return slices; }

private:
    AiffRexData* slices = nullptr;  // one reference
};

// The clip's warp scale (null: none). Unites with a later one on the same clip.
class PWarpScaleSetCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PWarpScaleSetCommand, MCommand)
public:
    PWarpScaleSetCommand() noexcept = default;
    // Takes over the caller's reference to `scale` (may be null).
    PWarpScaleSetCommand(PAudioClip* clip, PAudioWarpScale* scale) noexcept;
    PWarpScaleSetCommand(const PWarpScaleSetCommand& other) noexcept;
    PWarpScaleSetCommand& operator=(const PWarpScaleSetCommand&) = delete;
    ~PWarpScaleSetCommand() override;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    // Not referenced for the caller.
    PAudioWarpScale* getWarpScale() const noexcept { return warpScale; }

private:
    PAudioWarpScale* warpScale = nullptr;  // one reference
};

// Inserts a tab into the clip's warp scale; undo takes it out again, redo executes.
// Nothing happens without a warp scale. Never unites.
class PWarpInsertTabCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PWarpInsertTabCommand, MCommand)
public:
    PWarpInsertTabCommand() noexcept = default;
    // Takes over the caller's reference to the new tab.
    PWarpInsertTabCommand(PAudioClip* clip, PWarpTab* tab) noexcept;
    // Holds a reference of its own to the tab when the original holds one.
    PWarpInsertTabCommand(const PWarpInsertTabCommand& other) noexcept;
    PWarpInsertTabCommand& operator=(const PWarpInsertTabCommand&) = delete;
    // Releases the tab while the scale does not hold it through this command.
    ~PWarpInsertTabCommand() override;

    void execute() override;
    void undo() override;
    void redo() override { execute(); }

    PWarpTab* getTab() const noexcept { return tab; }
    // Whether the command holds a reference to its tab (the tab is out of the scale).
    bool ownsTab() const noexcept { return owned; }

private:
    PWarpTab* tab = nullptr;
    bool owned = false;  // a reference held while the tab is out of the scale
};

// Takes a tab out of the clip's warp scale; undo puts it back, redo executes. Nothing
// happens without a warp scale. Never unites.
class PWarpRemoveTabCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PWarpRemoveTabCommand, MCommand)
public:
    PWarpRemoveTabCommand() noexcept = default;
    // The tab stays the scale's until the command takes it out.
    PWarpRemoveTabCommand(PAudioClip* clip, PWarpTab* tab) noexcept;
    PWarpRemoveTabCommand(const PWarpRemoveTabCommand& other) noexcept;
    PWarpRemoveTabCommand& operator=(const PWarpRemoveTabCommand&) = delete;
    // Releases the tab while it is taken out of the scale.
    ~PWarpRemoveTabCommand() override;

    void execute() override;
    void undo() override;
    void redo() override { execute(); }

    PWarpTab* getTab() const noexcept { return tab; }
    bool ownsTab() const noexcept { return owned; }

private:
    PWarpTab* tab = nullptr;
    bool owned = false;  // a reference held while the tab is out of the scale
};

// Exchanges a tab's position and warped position with the kept ones. The new values are
// held between the neighbouring tabs of the scale, so the scale stays in order. With a
// negative kept value nothing changes. Unites with a later move of the same tab of the
// same clip.
class PWarpMoveTabCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PWarpMoveTabCommand, MCommand)
public:
    PWarpMoveTabCommand() noexcept = default;
    // The tab stays borrowed.
    PWarpMoveTabCommand(PAudioClip* clip, PWarpTab* tab, double position, double warped) noexcept;
    PWarpMoveTabCommand(const PWarpMoveTabCommand&) = default;
    ~PWarpMoveTabCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    PWarpTab* getTab() const noexcept { return tab; }
    double getPosition() const noexcept { return position; }
    double getWarped() const noexcept { return warped; }

private:
    double position = 0.0;
    double warped = 0.0;
    PWarpTab* tab = nullptr;  // borrowed
};

// The event's pitch factor (1.0 removes it from the event) under the node's write access.
// Unites with a later one on the same event and node.
class PAudioPitchCommand : public PAudioEventPropertyCommand {
    CM_DECLARE_CLASS(PAudioPitchCommand, MCommand)
public:
    PAudioPitchCommand() noexcept = default;
    PAudioPitchCommand(MAudioEvent* event, MDataNode* node, double factor) noexcept;
    PAudioPitchCommand(const PAudioPitchCommand&) = default;
    ~PAudioPitchCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    double getFactor() const noexcept { return factor; }

private:
    double factor = 1.0;
};

// The event's stretch factor (1.0 removes it from the event) under the node's write
// access. Unites with a later one on the same event and node.
class PAudioStretchCommand : public PAudioEventPropertyCommand {
    CM_DECLARE_CLASS(PAudioStretchCommand, MCommand)
public:
    PAudioStretchCommand() noexcept = default;
    PAudioStretchCommand(MAudioEvent* event, MDataNode* node, double factor) noexcept;
    PAudioStretchCommand(const PAudioStretchCommand&) = default;
    ~PAudioStretchCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    double getFactor() const noexcept { return factor; }

private:
    double factor = 1.0;
};

// Sets the clip's quantize grid and swing and gives it a warp scale built anew from its
// grid definition; undo gives back the former grid, swing and the very warp scale the
// clip had. Unites with a later one on the same clip.
//
// Grid is the index of the quantize step, 1920 / 2^grid ticks; kNoGrid stands for none.
// Grid kNoGrid and swing 0 are stored as absent settings.
class PAudioSetQuantizeCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PAudioSetQuantizeCommand, MCommand)
public:
    static constexpr Krelthorn::int32 kNoGrid = 8;

    PAudioSetQuantizeCommand() noexcept = default;
    PAudioSetQuantizeCommand(PAudioClip* clip, Krelthorn::int32 grid, float swing) noexcept;
    PAudioSetQuantizeCommand(const PAudioSetQuantizeCommand& other) noexcept;
    PAudioSetQuantizeCommand& operator=(const PAudioSetQuantizeCommand&) = delete;
    ~PAudioSetQuantizeCommand() override;

    void execute() override;
    void undo() override;
    void redo() override { execute(); }
    bool uniteWith(MCommand* newer) override;

    Krelthorn::int32 getGrid() const noexcept { return grid; }
    float getSwing() const noexcept { return swing; }
    // Not referenced for the caller; null before the first execution.
    PAudioWarpScale* getFormerWarpScale() const noexcept { return formerScale; }

private:
    PAudioWarpScale* formerScale = nullptr;  // one reference
    Krelthorn::int32 grid = kNoGrid;
    float swing = 0.0f;
};

// Sets or clears the clip's transpose lock under the clip's own write access. Unites
// with a later one on the same clip.
class PAudioClipTransposeLockCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PAudioClipTransposeLockCommand, MCommand)
public:
    PAudioClipTransposeLockCommand() noexcept = default;
    PAudioClipTransposeLockCommand(PAudioClip* clip, bool lock) noexcept;
    PAudioClipTransposeLockCommand(const PAudioClipTransposeLockCommand&) = default;
    ~PAudioClipTransposeLockCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    bool getLock() const noexcept { return lock; }

private:
    bool lock = false;
};

// The clip's root key (a 16-bit value; -1 for none) under the clip's own write access.
// The current key leaves no undo step. Unites with a later one on the same clip.
class PAudioRootKeyCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PAudioRootKeyCommand, MCommand)
public:
    PAudioRootKeyCommand() noexcept = default;
    PAudioRootKeyCommand(PAudioClip* clip, Krelthorn::int32 rootKey) noexcept;
    PAudioRootKeyCommand(const PAudioRootKeyCommand&) = default;
    ~PAudioRootKeyCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    Krelthorn::int32 getRootKey() const noexcept { return rootKey; }

private:
    Krelthorn::int32 rootKey = 0;
};

// The clip's time-stretch settings: preset, grain size, warp overlap and variance. It
// has no constructor with values: it is made through its class record and given its
// clip and values afterwards. Unites with a later one on the same clip.
class PAudioStretchPresetCommand : public PClipPropertyCommand {
    CM_DECLARE_CLASS(PAudioStretchPresetCommand, MCommand)
public:
    PAudioStretchPresetCommand() noexcept = default;
    PAudioStretchPresetCommand(const PAudioStretchPresetCommand&) = default;
    ~PAudioStretchPresetCommand() override = default;

    void execute() override;
    bool uniteWith(MCommand* newer) override;

    void setClip(PAudioClip* target) noexcept { clip = target; }
    void setSettings(Krelthorn::int32 newPreset, Krelthorn::int32 newGrainSize, double newOverlap,
                     double newVariance) noexcept;

    Krelthorn::int32 getPreset() const noexcept { return preset; }
    Krelthorn::int32 getGrainSize() const noexcept { return grainSize; }
    double getOverlap() const noexcept { return overlap; }
    double getVariance() const noexcept { return variance; }

private:
    Krelthorn::int32 preset = 0;
    Krelthorn::int32 grainSize = 0;
    double overlap = 0.0;
    double variance = 0.0;
};
