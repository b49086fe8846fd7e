#include "vizo/source/audio/pgridcommands.h"

#include <algorithm>
#include <cmath>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/storage/fattributes.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/pgriddefinition.h"

CM_DEFINE_ABSTRACT_CLASS(MGridCommand, MCommand);
CM_DEFINE_CLASS(MGridBaseTempoCommand, MGridCommand);
CM_DEFINE_CLASS(MGridSigCommand, MGridCommand);
CM_DEFINE_CLASS(MGridOffsetCommand, MGridCommand);
CM_DEFINE_CLASS(MGridTempiCommand, MGridCommand);
CM_DEFINE_CLASS(MGridVariationCommand, MGridCommand);
CM_DEFINE_CLASS(MGridRemovePositionCommand, MGridCommand);
CM_DEFINE_CLASS(MGridSetCommand, MGridCommand);

namespace {

// The clip follows its grid through the grid's dependents.
void gridTell(PGridDefinition* grid) { grid->changed(kCmChanged); }

}  // namespace

// ---------------------------------------------------------------- MGridCommand

void MGridCommand::collectAffected(CmContainer* nodes, CmContainer*) {
    if (nodes && clip) nodes->add(clip);
}

// ---------------------------------------------------------------- MGridBaseTempoCommand

MGridBaseTempoCommand::MGridBaseTempoCommand(PGridDefinition* target, PAudioClip* owner,
                                             float value) noexcept
    : MGridCommand(target, owner), tempo(value) {}

void MGridBaseTempoCommand::execute() {
    if (!grid || !clip) {
        setUndoable(false);
        return;
    }
    const float kept = grid->getTempo();
    grid->setTempo(tempo);
    if (grid->getTempo() == kept) {
        setUndoable(false);  // nothing to undo
        return;
    }
    tempo = kept;
    gridTell(grid);
}

bool MGridBaseTempoCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<MGridBaseTempoCommand*>(newer);
    return other && other->clip == clip;
}

// ---------------------------------------------------------------- MGridSigCommand

MGridSigCommand::MGridSigCommand(PGridDefinition* target, PAudioClip* owner,
                                 Krelthorn::int32 newNumerator,
                                 Krelthorn::int32 newDenominator) noexcept
    : MGridCommand(target, owner), numerator(newNumerator), denominator(newDenominator) {}

void MGridSigCommand::execute() {
    if (!grid || !clip) {
        setUndoable(false);
        return;
    }
    const Krelthorn::int32 keptNumerator = grid->getNumerator();
    const Krelthorn::int32 keptDenominator = grid->getDenominator();
    grid->setSignature(numerator, denominator);
    if (grid->getNumerator() == keptNumerator && grid->getDenominator() == keptDenominator) {
        setUndoable(false);
        return;
    }
    numerator = keptNumerator;
    denominator = keptDenominator;
    gridTell(grid);
}

bool MGridSigCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<MGridSigCommand*>(newer);
    return other && other->clip == clip;
}

// ---------------------------------------------------------------- MGridOffsetCommand

MGridOffsetCommand::MGridOffsetCommand(PGridDefinition* target, PAudioClip* owner,
                                       double seconds) noexcept
    : MGridCommand(target, owner), offset(seconds) {}

void MGridOffsetCommand::execute() {
    if (!grid || !clip) {
        setUndoable(false);
        return;
    }
    const double kept = grid->getOffset();
    grid->setOffset(offset);
    if (grid->getOffset() == kept) {
        setUndoable(false);
        return;
    }
    offset = kept;
    gridTell(grid);
}

bool MGridOffsetCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<MGridOffsetCommand*>(newer);
    return other && other->clip == clip;
}

// ---------------------------------------------------------------- MGridTempiCommand

MGridTempiCommand::MGridTempiCommand(PGridDefinition* target, PAudioClip* owner,
                                     Krelthorn::int32 index, float value) noexcept
    : MGridCommand(target, owner), bar(index), tempo(value) {}

void MGridTempiCommand::execute() {
    if (!grid || !clip || bar < 0 || !std::isfinite(tempo) ||
        static_cast<Krelthorn::int64>(grid->getBeats()) <
            static_cast<Krelthorn::int64>(grid->getNumerator()) * bar) {
        setUndoable(false);  // the grid does not reach the bar
        return;
    }
    float kept = grid->getTempo();
    const bool keptMarked = grid->getTempoAt(static_cast<Krelthorn::int64>(bar), kept);
    if (marked) {
        if (keptMarked && kept == std::max(tempo, 1.0f)) {
            setUndoable(false);
            return;
        }
        grid->setTempoAt(bar, tempo);
    } else {
        // The bar had no mark of its own: the base tempo removes the one given since.
        grid->setTempoAt(bar, grid->getTempo());
    }
    tempo = kept;
    marked = keptMarked;
    gridTell(grid);
}

bool MGridTempiCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<MGridTempiCommand*>(newer);
    return other && other->bar == bar && other->grid == grid && other->clip == clip;
}

// ---------------------------------------------------------------- MGridVariationCommand

MGridVariationCommand::MGridVariationCommand(PGridDefinition* target, PAudioClip* owner,
                                             Krelthorn::int32 index, Krelthorn::int32 r,
                                             double seconds) noexcept
    : MGridCommand(target, owner), line(index), resolution(r), time(seconds) {}

void MGridVariationCommand::execute() {
    if (!grid || !clip || !std::isfinite(time)) {
        setUndoable(false);
        return;
    }
    const bool keptMarked = grid->findVariation(line, resolution) >= 0;
    const double kept = grid->linePosition(line, resolution);
    if (marked && keptMarked && kept == time) {
        setUndoable(false);  // already there
        return;
    }
    Krelthorn::int32 pins = 0;
    if (marked) {
        pins = grid->moveLine(line, resolution, time);
    } else {
        // The line had no mark: taking it away gives back its time between the
        // neighbours (once their pins are gone as well).
        grid->removeVariation(line, resolution);
    }
    if (pinnedBefore) grid->removeVariation(static_cast<Krelthorn::int64>(line) - 1, resolution);
    if (pinnedAfter) grid->removeVariation(static_cast<Krelthorn::int64>(line) + 1, resolution);
    time = kept;
    marked = keptMarked;
    pinnedBefore = (pins & PGridDefinition::kPinnedPrevious) != 0;
    pinnedAfter = (pins & PGridDefinition::kPinnedNext) != 0;
    gridTell(grid);
}

bool MGridVariationCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<MGridVariationCommand*>(newer);
    return other && other->line == line && other->resolution == resolution &&
           other->grid == grid && other->clip == clip;
}

// ---------------------------------------------------------------- MGridRemovePositionCommand

MGridRemovePositionCommand::MGridRemovePositionCommand(PGridDefinition* target,
                                                       PAudioClip* owner,
                                                       Krelthorn::int32 index,
                                                       Krelthorn::int32 r) noexcept
    : MGridCommand(target, owner), line(index), resolution(r) {}

void MGridRemovePositionCommand::execute() {
    if (!grid || !clip) {
        setUndoable(false);
        return;
    }
    time = grid->linePosition(line, resolution);
    if (!grid->removeVariation(line, resolution)) {
        // Nothing removed: an undo would pin a line that was never marked.
        setUndoable(false);
        return;
    }
    gridTell(grid);
}

void MGridRemovePositionCommand::undo() {
    if (!grid || !clip || time < 0.0) return;
    const Krelthorn::int32 pins = grid->moveLine(line, resolution, time);
    if ((pins & PGridDefinition::kPinnedPrevious) != 0)
        grid->removeVariation(static_cast<Krelthorn::int64>(line) - 1, resolution);
    if ((pins & PGridDefinition::kPinnedNext) != 0)
        grid->removeVariation(static_cast<Krelthorn::int64>(line) + 1, resolution);
    gridTell(grid);
}

// ---------------------------------------------------------------- MGridSetCommand

MGridSetCommand::MGridSetCommand(PGridDefinition* target, PAudioClip* owner,
                                 FAttributes* newState) noexcept
    : MGridCommand(target, owner), state(newState) {
    if (state) state->addRefCount();
}

MGridSetCommand::MGridSetCommand(const MGridSetCommand& other) noexcept
    : MGridCommand(other), state(other.state) {
    if (state) state->addRefCount();
}

MGridSetCommand::~MGridSetCommand() {
    if (state) state->releaseCount();
}

void MGridSetCommand::execute() {
    if (!grid || !clip || !state) {
        setUndoable(false);
        return;
    }
    auto* found = new FAttributes;
    grid->storeAttributes(*found);
    grid->restoreAttributes(*state);
    // Everything may differ now: the clip resynchronises tempo, marks, signature, beats,
    // lines and offset.
    grid->addChanges(PGridDefinition::kChangedTempo | PGridDefinition::kChangedTempoMarks |
                     PGridDefinition::kChangedSignature | PGridDefinition::kChangedBeats |
                     PGridDefinition::kChangedVariations | PGridDefinition::kChangedOffset);
    state->releaseCount();
    state = found;
    gridTell(grid);
}
